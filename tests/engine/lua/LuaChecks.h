#pragma once
// Lua check helpers for tests that drive the engine from real scripts:
//   eq(actual, expected, what)        == (vectors compare approximately)
//   near(actual, expected, what, tol) numbers within tol (default 1e-4)
//   fails(f, text)                    f() raises an error containing text
// and RunChecked, which turns a Lua error into a test failure with its traceback.

#include <gtest/gtest.h>

#include <string>

#include "engine/lua/Lua.h"

namespace Nexil::Testing {

inline constexpr const char* kLuaCheckHelpers = R"(
    function eq(actual, expected, what)
        if actual ~= expected then
            error(string.format('%s: got %s, expected %s', what or 'value', tostring(actual),
                                tostring(expected)), 2)
        end
    end
    function near(actual, expected, what, tol)
        if type(actual) ~= 'number' or math.abs(actual - expected) > (tol or 1e-4) then
            error(string.format('%s: got %s, expected %s', what or 'value', tostring(actual),
                                tostring(expected)), 2)
        end
    end
    function fails(f, text)
        local ok, e = pcall(f)
        if ok then error('no error, expected one with: ' .. text, 2) end
        if not string.find(tostring(e), text, 1, true) then
            error('error "' .. tostring(e) .. '" lacks: ' .. text, 2)
        end
    end)";

inline void RunChecked(Engine::Lua::Vm& vm, const std::string& code) {
    try {
        vm.DoString(code, "test");
    } catch (const Engine::Lua::LuaException& e) {
        ADD_FAILURE() << e.Message() << "\n" << e.Traceback();
    }
}

}  // namespace Nexil::Testing
