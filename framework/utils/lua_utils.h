#pragma once
// The Lua surface of the utilities module.

namespace Nexil::Utils {

// Exposes Nexil.Utils.IllegalWordsFilter and Nexil.Utils.InitResult. Main thread, before the
// VMs that use them are created; later calls do nothing.
void RegisterLuaWordsFilter();

}  // namespace Nexil::Utils
