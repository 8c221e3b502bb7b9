#pragma once

// Entry points of the native Lua libraries built into the VM. Register them with
// package.preload (or luaL_requiref) under the names in the comments.

struct lua_State;

int luaopen_rapidjson(lua_State* L);  // "rapidjson"
int luaopen_pb(lua_State* L);         // "pb"
int luaopen_pb_unsafe(lua_State* L);  // "pb.unsafe"
int luaopen_pb_slice(lua_State* L);   // "pb.slice"
