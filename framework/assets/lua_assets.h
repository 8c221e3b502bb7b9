#pragma once
// The Lua surface of the assets module.

namespace Nexil {

// Exposes Nexil.AddressableHelper, Nexil.ResourceDownloadInfo, Nexil.CatalogUrlEval,
// Nexil.AssetsCachePool, Nexil.AssetReferenceLua and Nexil.SyncAssets, and with them the
// content system's classes the operations hand over (Engine::Content::RegisterLuaContent).
// Main thread, before the VMs that use them are created; later calls do nothing.
void RegisterLuaAssets();

}  // namespace Nexil
