/*
 * Composes the what() text of the binding's exceptions, joining a Lua error's message and
 * traceback while keeping both separately readable.
 */
#include "engine/lua/LuaException.h"

namespace Engine::Lua {

namespace {
std::string Join(const std::string& message, const std::string& traceback) {
    return traceback.empty() ? message : message + "\n" + traceback;
}
}  // namespace

// The base class initializes first, so Join still sees both strings before the members move from
// them.
LuaException::LuaException(std::string message, std::string traceback)
    : std::runtime_error(Join(message, traceback)),
      message_(std::move(message)),
      traceback_(std::move(traceback)) {}

DestroyedObjectError::DestroyedObjectError(const std::string& className)
    : std::runtime_error("attempt to access a destroyed " + className) {}

}  // namespace Engine::Lua
