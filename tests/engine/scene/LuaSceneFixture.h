#pragma once
// A fresh VM with every engine class per test, with the Lua check helpers of LuaChecks.h.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/lua/Lua.h"
#include "engine/scene/lua_scene.h"
#include "tests/engine/lua/LuaChecks.h"
#include "tests/support/EngineFixture.h"

namespace Nexil::Testing {

class LuaSceneFixture : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        Engine::RegisterEngineLuaClasses();
        vm_ = std::make_unique<Engine::Lua::Vm>();
        vm_->DoString(kLuaCheckHelpers, "checks");
    }
    void TearDown() override {
        vm_.reset();
        EngineFixture::TearDown();
    }

    Engine::Lua::Vm& vm() { return *vm_; }
    void Run(const std::string& code) { RunChecked(*vm_, code); }

  private:
    std::unique_ptr<Engine::Lua::Vm> vm_;
};

}  // namespace Nexil::Testing
