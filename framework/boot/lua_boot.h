#pragma once
// The Lua surface of the boot components: UILaunch and AgreementStart, at the top level.

namespace Nexil::Boot {

// Main thread, before the VMs that use them are created; later calls do nothing. Registers the
// UI, animation and scene surfaces first.
void RegisterLuaBoot();

}  // namespace Nexil::Boot
