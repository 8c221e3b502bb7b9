#pragma once
// What the Lua host does for the SDK layer. The host (the component on the scene object
// "LuaAdapter") calls:
//   RegisterLuaClasses()       once per process, before it creates the VM;
//   RegisterImplementations()  after every engine state reset, before the scripts can call
//                              SDKManager.ReqInit (the channel adapter attaches itself to the
//                              "LuaAdapter" object, which must exist by then);
//   ReleaseLuaReferences()     before it disposes the VM (the SDK layer holds the scripts'
//                              notification and init callbacks).

namespace SDK {

// Exposes SDK.SDKManager to Lua (lua_sdk.cpp).
void RegisterLuaClasses();
// The SDK implementation classes in creation order: SDKZanthQuell.
void RegisterImplementations();
void ReleaseLuaReferences();

}  // namespace SDK
