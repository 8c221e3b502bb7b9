#pragma once
// One Lua VM: its lifetime, chunks, modules, globals and the release of host-held references.
// Main thread only, except that references may be dropped on any thread.

#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/lua/Converter.h"
#include "engine/lua/LuaException.h"
#include "engine/lua/Value.h"
#include "engine/lua/VmLink.h"

namespace Engine::Lua {

class VmClasses;

// What a custom loader returns for `require`.
struct LoadedChunk {
    std::string bytes;
    std::string chunkName;
};

// A function that a host callable still holds, as debug.getinfo sees it.
struct HeldFunction {
    int ref = 0;
    std::string source;  // short source ("bootstrap.lua", "[string \"chunk\"]")
    int line = 0;        // line where the function is defined
};

class Vm {
  public:
    using Loader = std::function<std::optional<LoadedChunk>(const std::string& moduleName)>;

    Vm();
    ~Vm();
    Vm(const Vm&) = delete;
    Vm& operator=(const Vm&) = delete;

    // The VM that owns a state (any of its threads).
    static Vm& From(lua_State* L) { return **static_cast<Vm**>(lua_getextraspace(L)); }

    // Raw access for hand-written bindings; null after Dispose().
    lua_State* State() const { return L_; }
    const std::shared_ptr<VmLink>& Link() const { return link_; }
    VmClasses& Classes() { return *classes_; }

    // Releases the registry slots of the references dropped since the last tick.
    void Tick();
    // Closes the VM. Refused (DisposeRefusedError, VM unchanged) while host callables hold Lua
    // functions, and (std::logic_error) from inside one of the VM's own calls.
    void Dispose();
    bool Disposed() const { return L_ == nullptr; }

    // A native module that `require(name)` opens (package.preload).
    void RegisterBuiltin(std::string_view name, lua_CFunction open);
    // Consulted by `require` in the order added, after package.preload and before the file
    // searchers. A loader that has no such module returns nullopt.
    void AddLoader(Loader loader);
    // Text chunks only unless allowed: precompiled chunks are not verified by Lua and a
    // malformed one can corrupt memory.
    void AllowBinaryChunks(bool allowed) { binaryChunks_ = allowed; }

    // Runs a chunk and returns its results. Lua errors become LuaException.
    std::vector<Value> DoString(std::string_view code, std::string_view chunkName = "chunk");
    std::vector<Value> DoBytes(std::span<const std::uint8_t> bytes, std::string_view chunkName);

    // Plain indexed read of the global table with the whole key ("a.b" is one key). Nil reads
    // as an empty reference/callable or nullopt; any other mismatch throws std::runtime_error.
    template <class T>
    T GetGlobal(std::string_view key);
    template <class T>
    void SetGlobal(std::string_view key, const T& value);

    void FullGc();
    std::size_t MemoryInUse() const;

    // Functions held by host callables, by registry slot.
    std::vector<HeldFunction> HeldFunctions() const;
    int HeldFunctionCount() const { return link_->heldFunctions.load(); }

  private:
    friend int SearchCustomLoaders(lua_State* L);

    std::vector<Value> Run(std::string_view bytes, std::string_view chunkName);
    void ReleaseRef(int ref, bool isFunction);
    void InstallBaseLibrary();
    void Close();

    lua_State* L_ = nullptr;
    std::shared_ptr<VmLink> link_;
    std::unique_ptr<VmClasses> classes_;
    std::vector<Loader> loaders_;
    bool binaryChunks_ = false;
};

template <class T>
T Vm::GetGlobal(std::string_view key) {
    lua_State* L = L_;
    if (L == nullptr) {
        throw std::logic_error("the Lua VM was disposed");
    }
    const int top = lua_gettop(L);
    lua_pushglobaltable(L);
    lua_pushlstring(L, key.data(), key.size());
    lua_gettable(L, -2);
    typename Converter<T>::Storage value{};
    const bool ok = Converter<T>::Read(L, -1, value);
    const char* typeName = luaL_typename(L, -1);
    if (!ok) {
        std::string message = "global '" + std::string(key) + "' is a " + typeName +
                              " value, expected " + Converter<T>::TypeName();
        lua_settop(L, top);
        throw std::runtime_error(message);
    }
    T result(std::move(value));
    lua_settop(L, top);
    return result;
}

template <class T>
void Vm::SetGlobal(std::string_view key, const T& value) {
    lua_State* L = L_;
    if (L == nullptr) {
        throw std::logic_error("the Lua VM was disposed");
    }
    lua_pushglobaltable(L);
    lua_pushlstring(L, key.data(), key.size());
    Converter<T>::Push(L, value);
    lua_settable(L, -3);
    lua_pop(L, 1);
}

}  // namespace Engine::Lua
