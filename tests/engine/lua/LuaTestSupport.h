#pragma once
// A fresh VM per test, and a helper that runs a chunk returning one value.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/lua/Lua.h"
#include "tests/engine/lua/TestClasses.h"
#include "tests/support/EngineFixture.h"

namespace Nexil::Testing {

class LuaFixture : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        RegisterTestClasses();
        Statics::Reset();
        vm_ = std::make_unique<Engine::Lua::Vm>();
    }
    void TearDown() override {
        Statics::Reset();
        vm_.reset();
        EngineFixture::TearDown();
    }

    Engine::Lua::Vm& vm() { return *vm_; }
    lua_State* L() { return vm_->State(); }

    // Runs `code` (which returns one value) and gives that value.
    Engine::Lua::Value Eval(const std::string& code) {
        auto results = vm_->DoString(code, "test");
        return results.empty() ? Engine::Lua::Value() : results.front();
    }
    std::string EvalString(const std::string& code) {
        Engine::Lua::Value v = Eval(code);
        return v.Type() == LUA_TSTRING ? v.AsString() : "<" + std::to_string(v.Type()) + ">";
    }
    // The error text a protected call of `call` (Lua expression, a function call) raises.
    std::string ErrorOf(const std::string& call) {
        return EvalString("local ok, e = pcall(function() return " + call +
                          " end) if ok then return 'no error' end return tostring(e)");
    }

  private:
    std::unique_ptr<Engine::Lua::Vm> vm_;
};

}  // namespace Nexil::Testing
