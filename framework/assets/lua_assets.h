#pragma once
// The Lua surface of the assets module.

namespace Nexil {

// Exposes Nexil.AddressableHelper, Nexil.ResourceDownloadInfo, Nexil.CatalogUrlEval,
// Nexil.AssetsCachePool, Nexil.AssetReferenceLua and Nexil.SyncAssets. Main thread, before
// the VMs that use them are created; later calls do nothing.
//
// Content handles, locations and the engine's asset classes are the engine's own classes:
// the operations here hand them over as such, so scripts see them once those are exposed.
void RegisterLuaAssets();

}  // namespace Nexil
