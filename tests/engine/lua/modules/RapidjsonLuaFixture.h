// A real Lua state with the "rapidjson" module preloaded and bound to the global `json`.
#pragma once

#include "engine/lua/modules/LuaModules.h"

#include "tests/engine/lua/modules/ModuleLuaFixture.h"

class RapidjsonLuaFixture : public ModuleLuaFixture {
  protected:
    RapidjsonLuaFixture() {
        Preload("rapidjson", luaopen_rapidjson);
        EXPECT_EQ(Run("json = require 'rapidjson'"), "");
    }
};
