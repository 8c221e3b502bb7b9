/*
 * Runs a Lua function held in the registry under a protected call and reads function arguments for
 * bound host code. The calls share one sequence: check the handle, open a depth scope, push
 * handler and function, push arguments, pcall, then restore the stack. A failed status leaves
 * through an exception, so code after FinishCall sees results of a successful call. The converters
 * at the end wrap or push the same registry handle.
 */
#include "engine/lua/FunctionRef.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "engine/lua/Call.h"

namespace Engine::Lua {

namespace {

// Pushes the message handler and the function; returns the stack base to restore.
int BeginCall(const FunctionRef& f, lua_State* L, int slots) {
    // The handler lands at base + 1, which is the index the callers pass to lua_pcall. The two
    // extra slots are for the handler and the function; slots counts the arguments.
    const int base = lua_gettop(L);
    Detail::EnsureStack(L, base, slots + 2);
    lua_pushcfunction(L, &Detail::MessageHandler);
    lua_rawgeti(L, LUA_REGISTRYINDEX, f.RegistryRef());
    return base;
}

void FinishCall(lua_State* L, int base, int status) {
    if (status != LUA_OK) {
        Detail::ThrowCallError(L, base, status);
    }
}

}  // namespace

FunctionRef FunctionRef::FromStack(lua_State* L, int index) {
    const int type = lua_type(L, index);
    // LUA_TNONE is accepted like nil, so an omitted trailing argument gives an empty reference.
    if (type != LUA_TFUNCTION && type != LUA_TNIL && type != LUA_TNONE) {
        throw std::invalid_argument(std::string("expected a function, got a ") +
                                    lua_typename(L, type));
    }
    return FunctionRef(Reference::FromStack(L, index));
}

void FunctionRef::Call() const {
    // Comes before Link(), which requires a non-empty reference.
    State();
    lua_State* L = Link().CallState();
    CallDepthScope depth(Link(), L);
    const int base = BeginCall(*this, L, 0);
    FinishCall(L, base, lua_pcall(L, 0, 0, base + 1));
    lua_settop(L, base);
}

void FunctionRef::CallAndRelease() {
    // The destructor releases the handle on both paths, after Call() has returned or while its
    // exception unwinds.
    struct ReleaseOnExit {
        FunctionRef& f;
        ~ReleaseOnExit() { f.Release(); }
    } release{*this};
    Call();
}

void FunctionRef::CallCustomTcpCallback(std::int64_t id, std::int64_t bufferLen,
                                        std::span<const std::uint8_t> buffer,
                                        std::int64_t index) const {
    // The sign is tested first because -1 cast to unsigned would become a huge length.
    if (bufferLen < 0 || static_cast<std::uint64_t>(bufferLen) > buffer.size()) {
        throw std::out_of_range("CallCustomTcpCallback: bufferLen " + std::to_string(bufferLen) +
                                " does not fit the " + std::to_string(buffer.size()) +
                                "-byte buffer");
    }
    State();
    lua_State* L = Link().CallState();
    CallDepthScope depth(Link(), L);
    const int base = BeginCall(*this, L, 4);
    lua_pushinteger(L, id);
    lua_pushinteger(L, bufferLen);
    lua_pushlstring(L, reinterpret_cast<const char*>(buffer.data()),
                    static_cast<size_t>(bufferLen));
    lua_pushinteger(L, index);
    FinishCall(L, base, lua_pcall(L, 4, 0, base + 1));
    lua_settop(L, base);
}

std::size_t FunctionRef::FillSendMsgHack(std::span<std::uint8_t> buffer, std::size_t offset,
                                         [[maybe_unused]] std::size_t len) const {
    State();
    lua_State* L = Link().CallState();
    CallDepthScope depth(Link(), L);
    const int base = BeginCall(*this, L, 0);
    FinishCall(L, base, lua_pcall(L, 0, 1, base + 1));
    const int type = lua_type(L, -1);
    std::size_t copied = 0;
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        const char* bytes = lua_tolstring(L, -1, &copied);
        // Subtracting after the offset check avoids overflow in offset + copied. With a 10-byte
        // buffer and offset 8, 2 bytes fit and 3 throw.
        if (offset > buffer.size() || copied > buffer.size() - offset) {
            lua_settop(L, base);
            throw std::out_of_range("FillSendMsgHack: " + std::to_string(copied) +
                                    " bytes at offset " + std::to_string(offset) +
                                    " run past the end of the " + std::to_string(buffer.size()) +
                                    "-byte buffer");
        }
        // The bytes belong to the Lua string on the stack, so they are copied before lua_settop
        // drops it.
        std::memcpy(buffer.data() + offset, bytes, copied);
    }
    lua_settop(L, base);
    return copied;
}

bool Converter<FunctionRef>::Read(lua_State* L, int index, FunctionRef& out) {
    const int type = lua_type(L, index);
    if (type != LUA_TFUNCTION && type != LUA_TNIL && type != LUA_TNONE) {
        // Reports a mismatch instead of throwing as FromStack does, so the calling overload can
        // answer with kMismatch.
        return false;
    }
    out = FunctionRef(Reference::FromStack(L, index));
    return true;
}

void Converter<FunctionRef>::Push(lua_State* L, const FunctionRef& value) {
    value.Push(L);
}

bool Converter<Reference>::Read(lua_State* L, int index, Reference& out) {
    // Accepts a value of whatever type, so this parameter never causes a mismatch.
    out = Reference::FromStack(L, index);
    return true;
}

void Converter<Reference>::Push(lua_State* L, const Reference& value) {
    value.Push(L);
}

}  // namespace Engine::Lua
