#pragma once
// A host-held Lua function. Typed calls go through Callable<Sig>; this class offers the untyped
// calls and the two buffer calls of the TCP client.

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/lua/Converter.h"
#include "engine/lua/Reference.h"

namespace Engine::Lua {

class FunctionRef : public Reference {
  public:
    FunctionRef() = default;
    // Main thread: the function at `index`; nil gives an empty reference; any other value
    // throws std::invalid_argument.
    static FunctionRef FromStack(lua_State* L, int index);

    // Calls with no arguments, dropping the results. Lua errors become LuaException.
    void Call() const;
    // Call(), then releases this handle (also when the call fails).
    void CallAndRelease();

    // Calls f(id, bufferLen, <the first bufferLen bytes of buffer as one string>, index) with
    // no results; the bytes go from the buffer straight into the Lua string.
    void CallCustomTcpCallback(std::int64_t id, std::int64_t bufferLen,
                               std::span<const std::uint8_t> buffer, std::int64_t index) const;
    // Calls f() and copies its string result (a number converts) into buffer at offset;
    // returns the byte count (0 when the result is neither). A copy past the end of buffer
    // throws std::out_of_range. `len` is what the caller expects; the string decides.
    std::size_t FillSendMsgHack(std::span<std::uint8_t> buffer, std::size_t offset,
                                std::size_t len) const;

    // Only for a non-empty reference.
    VmLink& Link() const { return *cell_->Link(); }

  private:
    friend class Value;
    friend struct Converter<FunctionRef>;
    explicit FunctionRef(Reference r) : Reference(std::move(r)) {}
};

}  // namespace Engine::Lua
