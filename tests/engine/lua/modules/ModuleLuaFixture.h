// A real Lua state with the standard libraries, for the built-in native modules' tests.
#pragma once

#include <gtest/gtest.h>
#include <lua.hpp>

#include <memory>
#include <string>

class ModuleLuaFixture : public ::testing::Test {
  protected:
    ModuleLuaFixture() : state_(luaL_newstate()) { luaL_openlibs(L()); }

    lua_State* L() { return state_.get(); }

    // Makes `require(name)` open the module with `open`.
    void Preload(const char* name, lua_CFunction open) {
        luaL_getsubtable(L(), LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
        lua_pushcfunction(L(), open);
        lua_setfield(L(), -2, name);
        lua_pop(L(), 1);
    }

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

    void SetString(const char* name, const std::string& bytes) {
        lua_pushlstring(L(), bytes.data(), bytes.size());
        lua_setglobal(L(), name);
    }

  private:
    struct Closer {
        void operator()(lua_State* L) const { lua_close(L); }
    };
    std::unique_ptr<lua_State, Closer> state_;
};
