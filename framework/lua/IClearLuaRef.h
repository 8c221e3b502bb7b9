#pragma once
// The contract of every host object that keeps Lua tables or functions: the host asks each
// registered one to let go before it disposes the VM.

namespace Nexil {

class IClearLuaRef {
  public:
    virtual ~IClearLuaRef() = default;
    // Releases every Lua reference the object holds. Must not unregister the object: the host
    // calls it while walking its registry.
    virtual void ClearLuaRef() = 0;
};

}  // namespace Nexil
