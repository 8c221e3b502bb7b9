#pragma once
// A Lua function as a typed host callable, e.g. Callable<void(float, float)>. Copies share one
// registry slot; the function stays referenced until the last copy is dropped (any thread) and
// the VM ticks. Calls run on the main thread; a Lua error becomes LuaException (text and
// traceback). An empty callable (bound from nil) must not be called: test it first.

#include <lua.hpp>

#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "engine/lua/Call.h"
#include "engine/lua/Converter.h"
#include "engine/lua/FunctionRef.h"
#include "engine/lua/Push.h"

namespace Engine::Lua {

template <class Sig>
class Callable;

template <class R, class... A>
class Callable<R(A...)> {
  public:
    Callable() = default;
    explicit Callable(FunctionRef function) : function_(std::move(function)) {}

    explicit operator bool() const { return !function_.Empty(); }
    bool Empty() const { return function_.Empty(); }
    const FunctionRef& Function() const { return function_; }
    void Reset() { function_.Release(); }

    R operator()(A... args) const;

    friend bool operator==(const Callable& a, const Callable& b) {
        return a.function_ == b.function_;
    }

  private:
    FunctionRef function_;
};

template <class R, class... A>
R Callable<R(A...)>::operator()(A... args) const {
    function_.State();  // throws when empty or when the VM is gone
    VmLink& link = function_.Link();
    constexpr int kResults = Detail::PushedCount<R>();
    // Outermost calls run on the call thread (message handler at 1, nothing else); nested
    // ones push a handler on the running thread.
    const bool outermost = link.callDepth == 0;
    lua_State* L = outermost ? link.ReadyCallThread() : link.active;
    const int base = outermost ? 1 : lua_gettop(L);
    CallDepthScope depth(link, L);
    if (outermost) {
        if constexpr (sizeof...(A) + 3 > LUA_MINSTACK) {
            Detail::GrowStack(L, static_cast<int>(sizeof...(A)) + 3);
        }
    } else {
        Detail::EnsureStack(L, base, static_cast<int>(sizeof...(A)) + 3);
        lua_pushcfunction(L, &Detail::MessageHandler);
    }
    const int handler = outermost ? 1 : base + 1;
    lua_rawgeti(L, LUA_REGISTRYINDEX, function_.RegistryRef());
    int argc = 0;
    try {
        argc = (0 + ... + Detail::PushAs<A>(L, args));
    } catch (const std::exception&) {
        lua_settop(L, base);
        throw;
    }
    const int status = lua_pcall(L, argc, kResults, handler);
    if (status != LUA_OK) {
        Detail::ThrowCallError(L, base, status);
    }
    if constexpr (std::is_void_v<R>) {
        if (!outermost) {
            lua_settop(L, base);
        }
    } else {
        typename Converter<std::remove_cvref_t<R>>::Storage value{};
        if (!Converter<std::remove_cvref_t<R>>::Read(L, -1, value)) {
            std::string message = std::string("Lua callable returned a ") + luaL_typename(L, -1) +
                                  " value, expected " +
                                  Converter<std::remove_cvref_t<R>>::TypeName();
            lua_settop(L, base);
            throw std::runtime_error(message);
        }
        R result(std::move(value));
        lua_settop(L, base);
        return result;
    }
}

// A Lua function (or nil) where a callable is expected.
template <class Sig>
struct Converter<Callable<Sig>> : ValueConverter {
    using Storage = Callable<Sig>;
    static constexpr int kLuaType = LUA_TFUNCTION;
    static bool Read(lua_State* L, int index, Storage& out) {
        FunctionRef function;
        if (!Converter<FunctionRef>::Read(L, index, function)) {
            return false;
        }
        out = Storage(std::move(function));
        return true;
    }
    static void Push(lua_State* L, const Storage& value) {
        Converter<FunctionRef>::Push(L, value.Function());
    }
    static std::string TypeName();
};

namespace Detail {
template <class Sig>
struct CallableDoc;
template <class R, class... A>
struct CallableDoc<R(A...)> {
    static std::string Text() {
        std::string text = "fun(";
        int i = 0;
        [[maybe_unused]] auto add = [&](const std::string& type) {
            ++i;
            text += (i > 1 ? ", p" : "p") + std::to_string(i) + ": " + type;
        };
        (add(DeclaredTypeName<A>()), ...);
        text += ")";
        if constexpr (!std::is_void_v<R>) {
            text += ": " + DeclaredTypeName<R>();
        }
        return text;
    }
};
}  // namespace Detail

template <class Sig>
std::string Converter<Callable<Sig>>::TypeName() {
    return "(" + Detail::CallableDoc<Sig>::Text() + ")?";
}

// std::function parameters are bound the same way (a Lua function, or nil for empty).
template <class R, class... A>
struct Converter<std::function<R(A...)>> : ValueConverter {
    using Storage = std::function<R(A...)>;
    static constexpr int kLuaType = LUA_TFUNCTION;
    static bool Read(lua_State* L, int index, Storage& out) {
        Callable<R(A...)> callable;
        if (!Converter<Callable<R(A...)>>::Read(L, index, callable)) {
            return false;
        }
        if (callable) {
            out = [callable](A... args) -> R { return callable(std::forward<A>(args)...); };
        } else {
            out = nullptr;
        }
        return true;
    }
    static std::string TypeName() { return Converter<Callable<R(A...)>>::TypeName(); }
};

}  // namespace Engine::Lua
