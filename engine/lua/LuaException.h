#pragma once
// A Lua error that reached host code: the error text and the Lua traceback where it arose.

#include <stdexcept>
#include <string>

namespace Engine::Lua {

class LuaException : public std::runtime_error {
  public:
    LuaException(std::string message, std::string traceback);

    // The error value as text (without the traceback).
    const std::string& Message() const { return message_; }
    // "stack traceback:\n..." or empty when none was taken (syntax errors, memory errors).
    const std::string& Traceback() const { return traceback_; }

  private:
    std::string message_;
    std::string traceback_;
};

// A script used an object whose host-side owner destroyed it.
class DestroyedObjectError : public std::runtime_error {
  public:
    explicit DestroyedObjectError(const std::string& className);
};

// Dispose() was refused; the VM is unchanged.
class DisposeRefusedError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace Engine::Lua
