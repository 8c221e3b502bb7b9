// A real Lua state with the "rapidjson" module preloaded and bound to the global `json`.
#pragma once

#include "engine/lua/modules/LuaModules.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <memory>
#include <string>

class RapidjsonLuaFixture : public ::testing::Test {
  protected:
    RapidjsonLuaFixture() : state_(luaL_newstate()) {
        luaL_openlibs(L());
        luaL_getsubtable(L(), LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
        lua_pushcfunction(L(), luaopen_rapidjson);
        lua_setfield(L(), -2, "rapidjson");
        lua_pop(L(), 1);
        EXPECT_EQ(Run("json = require 'rapidjson'"), "");
    }

    lua_State* L() { return state_.get(); }

    // Runs a chunk under pcall. Returns its results through tostring joined by '|', or
    // "error: <message>" when it raised one.
    std::string Run(const std::string& code) {
        const int base = lua_gettop(L());
        if (luaL_loadbuffer(L(), code.data(), code.size(), "=test") != LUA_OK ||
            lua_pcall(L(), 0, LUA_MULTRET, 0) != LUA_OK) {
            std::string message = "error: " + std::string(lua_tostring(L(), -1));
            lua_settop(L(), base);
            return message;
        }
        std::string joined;
        for (int i = base + 1; i <= lua_gettop(L()); ++i) {
            size_t length = 0;
            const char* s = luaL_tolstring(L(), i, &length);
            joined += (i > base + 1 ? "|" : "") + std::string(s, length);
            lua_pop(L(), 1);
        }
        lua_settop(L(), base);
        return joined;
    }

  private:
    struct Closer {
        void operator()(lua_State* L) const { lua_close(L); }
    };
    std::unique_ptr<lua_State, Closer> state_;
};
