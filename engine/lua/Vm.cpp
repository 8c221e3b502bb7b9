/*
 * Owns a Lua state from creation to close and runs chunks in it. The constructor ties the state to
 * its Vm, opens the libraries, then installs print, the custom module searcher and the class
 * roots. Run loads and calls a chunk under a message handler and hands the results back as Values.
 * References dropped by the host wait in the shared link until Tick frees their registry slots.
 * Dispose refuses to close while calls run or functions are held; the destructor closes
 * regardless.
 */
#include "engine/lua/Vm.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>

#include "engine/core/Log.h"
#include "engine/lua/Call.h"
#include "engine/lua/ErrorText.h"
#include "engine/lua/MathTypes.h"
#include "engine/lua/VmClasses.h"

namespace Engine::Lua {

namespace {

// An error outside any protected call: thrown to the host instead of aborting.
int Panic(lua_State* L) {
    const char* message = lua_tostring(L, -1);
    // Copied before the pop, since the pointer is good only while the message stays on the stack.
    std::string text = message != nullptr ? message : "(error object is not a string)";
    lua_pop(L, 1);
    // The error reset the stack of the thread it happened on.
    Vm::From(L).Link()->callThreadReady = false;
    throw LuaException("unprotected Lua error: " + text, {});
}

// print(...): the arguments as tostring() gives them, joined by tabs, to the engine log.
int Print(lua_State* L) {
    const int count = lua_gettop(L);
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    for (int i = 1; i <= count; ++i) {
        if (i > 1) {
            luaL_addchar(&buffer, '\t');
        }
        luaL_tolstring(L, i, nullptr);
        luaL_addvalue(&buffer);
    }
    luaL_pushresult(&buffer);
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    // A C++ exception must not unwind through Lua's frames, so it becomes a Lua error here.
    try {
        Engine::Log::Info(std::string_view(text, length));
    } catch (const std::exception& e) {
        return RaiseException(L, e);
    }
    return 0;
}

std::string_view ChunkMode(bool binary) {
    return binary ? "bt" : "t";
}

}  // namespace

// package.searchers entry that asks the host's loaders.
int SearchCustomLoaders(lua_State* L) {
    Vm& vm = Vm::From(L);
    const std::string name = luaL_checkstring(L, 1);
    std::optional<LoadedChunk> chunk;
    try {
        for (const Vm::Loader& loader : vm.loaders_) {
            chunk = loader(name);
            if (chunk) {
                break;
            }
        }
    } catch (const std::exception& e) {
        return RaiseException(L, e);
    }
    if (!chunk) {
        // A string result makes require go on to the next searcher and adds the text to its final
        // error.
        lua_pushfstring(L, "no custom loader has module '%s'", name.c_str());
        return 1;
    }
    const int status =
        luaL_loadbufferx(L, chunk->bytes.data(), chunk->bytes.size(), chunk->chunkName.c_str(),
                         ChunkMode(vm.binaryChunks_).data());
    if (status != LUA_OK) {
        return luaL_error(L, "error loading module '%s' from custom loader:\n\t%s", name.c_str(),
                          lua_tostring(L, -1));
    }
    // require passes this second result to the loaded chunk as an extra argument after the module
    // name.
    lua_pushstring(L, chunk->chunkName.c_str());
    return 2;
}

Vm::Vm() : link_(std::make_shared<VmLink>()) {
    RegisterMathTypes();
    L_ = luaL_newstate();
    if (L_ == nullptr) {
        throw std::bad_alloc();
    }
    *static_cast<Vm**>(lua_getextraspace(L_)) = this;
    // Panic finds the Vm through the extra space, so that pointer is stored first. New threads
    // copy the main thread's extra space, which lets From work on them too.
    lua_atpanic(L_, &Panic);
    link_->state = L_;
    link_->vm = this;
    try {
        luaL_openlibs(L_);
        link_->callThread = lua_newthread(L_);
        luaL_ref(L_, LUA_REGISTRYINDEX);  // anchors it for the VM's lifetime
        classes_ = std::make_unique<VmClasses>(L_);
        InstallBaseLibrary();
        classes_->InstallRoots(L_);
    } catch (...) {
        // The destructor does not run when a constructor throws, so the state is closed here.
        Close();
        throw;
    }
}

Vm::~Vm() {
    Close();
}

void Vm::InstallBaseLibrary() {
    lua_pushcfunction(L_, &Print);
    lua_setglobal(L_, "print");

    // Custom loaders go right after package.preload, before the file searchers.
    lua_getglobal(L_, "package");
    lua_getfield(L_, -1, "searchers");
    const auto count = static_cast<lua_Integer>(lua_rawlen(L_, -1));
    // Shifts from the back so no entry is overwritten: with four searchers, 4 moves to 5, 3 to 4
    // and 2 to 3, which frees slot 2.
    for (lua_Integer i = count; i >= 2; --i) {
        lua_rawgeti(L_, -1, i);
        lua_rawseti(L_, -2, i + 1);
    }
    lua_pushcfunction(L_, &SearchCustomLoaders);
    lua_rawseti(L_, -2, 2);
    lua_pop(L_, 2);
}

void Vm::Close() {
    if (L_ == nullptr) {
        return;
    }
    link_->MarkClosed();
    link_->state = nullptr;
    lua_State* L = L_;
    // A null L_ makes later calls return at once, as when the destructor follows Dispose.
    L_ = nullptr;
    lua_close(L);
    // Finalizers run inside lua_close and can still reach Classes() through Vm::From, so this
    // object goes last.
    classes_.reset();
}

void Vm::Tick() {
    if (L_ == nullptr) {
        return;
    }
    for (const VmLink::Released& released : link_->TakeReleased()) {
        ReleaseRef(released.ref, released.isFunction);
    }
}

void Vm::ReleaseRef(int ref, bool isFunction) {
    if (isFunction) {
        auto it = link_->functionHolders.find(ref);
        if (it != link_->functionHolders.end()) {
            // Function slots are shared and counted: with two holders, the first release lowers
            // the count to 1 and returns, the second reaches 0 and frees the slot.
            if (--it->second > 0) {
                return;
            }
            link_->functionHolders.erase(it);
        }
        // Drop the function -> slot half of the two-way record.
        if (lua_rawgeti(L_, LUA_REGISTRYINDEX, ref) == LUA_TFUNCTION) {
            lua_pushnil(L_);
            lua_rawset(L_, LUA_REGISTRYINDEX);
        } else {
            lua_pop(L_, 1);
        }
    }
    // Comes last: it overwrites the slot, and the function stored there was the key of the reverse
    // record.
    luaL_unref(L_, LUA_REGISTRYINDEX, ref);
}

void Vm::Dispose() {
    if (L_ == nullptr) {
        return;
    }
    if (link_->callDepth > 0) {
        throw std::logic_error("cannot dispose the Lua VM from inside one of its own calls");
    }
    Tick();
    const int held = link_->heldFunctions.load();
    if (held > 0) {
        throw DisposeRefusedError("cannot dispose the Lua VM: " + std::to_string(held) +
                                  " Lua function reference(s) still held by host callables");
    }
    Close();
}

void Vm::RegisterBuiltin(std::string_view name, lua_CFunction open) {
    luaL_getsubtable(L_, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
    lua_pushcfunction(L_, open);
    lua_setfield(L_, -2, std::string(name).c_str());
    lua_pop(L_, 1);
}

void Vm::AddLoader(Loader loader) {
    loaders_.push_back(std::move(loader));
}

std::vector<Value> Vm::DoString(std::string_view code, std::string_view chunkName) {
    return Run(code, chunkName);
}

std::vector<Value> Vm::DoBytes(std::span<const std::uint8_t> bytes, std::string_view chunkName) {
    return Run({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, chunkName);
}

std::vector<Value> Vm::Run(std::string_view bytes, std::string_view chunkName) {
    if (L_ == nullptr) {
        throw std::logic_error("the Lua VM was disposed");
    }
    lua_State* L = link_->CallState();
    CallDepthScope depth(*link_, L);
    // Slots above base: the handler at base + 1, then the chunk, whose results replace it from
    // base + 2 on.
    const int base = lua_gettop(L);
    Detail::EnsureStack(L, base, 2);
    lua_pushcfunction(L, &Detail::MessageHandler);
    const std::string name(chunkName);
    int status = luaL_loadbufferx(L, bytes.data(), bytes.size(), name.c_str(),
                                  ChunkMode(binaryChunks_).data());
    if (status == LUA_OK) {
        status = lua_pcall(L, 0, LUA_MULTRET, base + 1);
    }
    if (status != LUA_OK) {
        Detail::ThrowCallError(L, base, status);
    }
    std::vector<Value> results;
    const int top = lua_gettop(L);
    // With base 0 and three results the top is 4, and 4 - 0 - 1 gives 3; the handler is not
    // counted.
    results.reserve(static_cast<size_t>(top - base - 1));
    for (int i = base + 2; i <= top; ++i) {
        results.push_back(Value::FromStack(L, i));
    }
    lua_settop(L, base);
    return results;
}

void Vm::FullGc() {
    if (L_ != nullptr) {
        lua_gc(L_, LUA_GCCOLLECT);
    }
}

std::size_t Vm::MemoryInUse() const {
    if (L_ == nullptr) {
        return 0;
    }
    // LUA_GCCOUNT gives whole kilobytes and LUA_GCCOUNTB the remaining bytes: 23 and 512 make
    // 24064.
    return static_cast<std::size_t>(lua_gc(L_, LUA_GCCOUNT)) * 1024 +
           static_cast<std::size_t>(lua_gc(L_, LUA_GCCOUNTB));
}

std::vector<HeldFunction> Vm::HeldFunctions() const {
    std::vector<HeldFunction> held;
    if (L_ == nullptr) {
        return held;
    }
    lua_State* L = L_;
    const int base = lua_gettop(L);
    Detail::EnsureStack(L, base, 4);
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX) != 0) {
        // A held function is recorded both ways, slot to function and function to slot. Requiring
        // both leaves out functions that other code keeps in the registry under integer keys.
        if (lua_isinteger(L, -2) && lua_type(L, -1) == LUA_TFUNCTION) {
            const lua_Integer key = lua_tointeger(L, -2);
            lua_pushvalue(L, -1);
            const bool recorded =
                lua_rawget(L, LUA_REGISTRYINDEX) == LUA_TNUMBER && lua_tointeger(L, -1) == key;
            lua_pop(L, 1);
            if (recorded) {
                lua_Debug info{};
                lua_pushvalue(L, -1);
                lua_getinfo(L, ">S", &info);
                held.push_back({static_cast<int>(key), info.short_src, info.linedefined});
            }
        }
        // lua_next needs the key left on the stack.
        lua_pop(L, 1);
    }
    lua_settop(L, base);
    // Registry traversal has no fixed order; sorting by slot makes the result stable.
    std::sort(held.begin(), held.end(),
              [](const HeldFunction& a, const HeldFunction& b) { return a.ref < b.ref; });
    return held;
}

}  // namespace Engine::Lua
