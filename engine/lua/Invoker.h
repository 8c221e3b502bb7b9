/*
 * Deduces a callable's signature, sorts each parameter into a kind, and builds an Overload whose
 * static entry Lua can call. On a call, the arguments are read into a tuple of storage, the
 * callable is invoked with values forwarded from it, and the result and outputs are pushed while
 * the tuple is still alive. A failed read yields kMismatch instead of an error, which leaves the
 * choice between overloads to the caller. The constructor derives arity, argument types and
 * documentation from the same parameter traits, so they agree with what the call reads.
 */
#pragma once
// Generates the calls from Lua into host functions: one typed entry per signature, arguments
// read straight from the stack into locals (no allocation, no std::function), results pushed
// as the return value followed by each output parameter.
//
// Parameters:
//   lua_State*             the calling state (takes no Lua argument)
//   Out<T>, T& (T not an exposed class)   output parameters: take no Lua argument, pushed
//                          after the return value in declaration order
//   T&, const T& (exposed class)          the object (or value userdata); nil is refused
//   T*, std::shared_ptr<T>, std::weak_ptr<T>  nullable objects; a destroyed object reads nil
//   anything else          by value through Converter<T>

#include <lua.hpp>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/lua/ClassInfo.h"
#include "engine/lua/Converter.h"
#include "engine/lua/ErrorText.h"
#include "engine/lua/Push.h"

namespace Engine::Lua {

// An output parameter: `out = value` writes the result the script receives.
template <class T>
class Out {
  public:
    // Keeps a pointer to storage owned by the running call, so an Out must not be kept after the
    // host function returns.
    explicit Out(T& target) : target_(&target) {}
    // Writes through to the target; assigning a T never makes the Out point elsewhere.
    Out& operator=(const T& value) {
        *target_ = value;
        return *this;
    }
    Out& operator=(T&& value) {
        *target_ = std::move(value);
        return *this;
    }
    T& operator*() const { return *target_; }
    T* operator->() const { return target_; }

  private:
    T* target_;
};

// Parameter names for the annotations, in Lua argument order (self excluded).
struct ParamNames {
    ParamNames() = default;
    ParamNames(std::initializer_list<const char*> names) : names(names.begin(), names.end()) {}
    std::vector<std::string> names;
};

namespace Detail {

template <class... T>
struct TypeList {};

// Splits the type of a call operator into result and parameters. The class type C is dropped,
// since the closure itself is not a Lua argument.
template <class F>
struct CallOperatorTraits;
// Qualifiers, including noexcept, are part of the member function type, so each combination needs
// its own specialization.
#define NEXIL_LUA_CALL_OPERATOR(QUALIFIERS)                \
    template <class R, class C, class... A>                \
    struct CallOperatorTraits<R (C::*)(A...) QUALIFIERS> { \
        using Result = R;                                  \
        using Params = TypeList<A...>;                     \
    };
NEXIL_LUA_CALL_OPERATOR()
NEXIL_LUA_CALL_OPERATOR(const)
NEXIL_LUA_CALL_OPERATOR(noexcept)
NEXIL_LUA_CALL_OPERATOR(const noexcept)
#undef NEXIL_LUA_CALL_OPERATOR

// Result and parameters of a callable; member functions take the object first.
template <class F>
struct FunctionTraits : CallOperatorTraits<decltype(&F::operator())> {};
template <class R, class... A>
struct FunctionTraits<R (*)(A...)> {
    using Result = R;
    using Params = TypeList<A...>;
};
template <class R, class... A>
struct FunctionTraits<R (*)(A...) noexcept> : FunctionTraits<R (*)(A...)> {};
// SELF becomes the first parameter, so the object is read from stack index 1 by the same code as
// an ordinary argument. A const member asks for const C&.
#define NEXIL_LUA_MEMBER(QUALIFIERS, SELF)             \
    template <class R, class C, class... A>            \
    struct FunctionTraits<R (C::*)(A...) QUALIFIERS> { \
        using Result = R;                              \
        using Params = TypeList<SELF, A...>;           \
    };
NEXIL_LUA_MEMBER(, C&)
NEXIL_LUA_MEMBER(const, const C&)
NEXIL_LUA_MEMBER(noexcept, C&)
NEXIL_LUA_MEMBER(const noexcept, const C&)
#undef NEXIL_LUA_MEMBER

template <class T>
struct IsOut : std::false_type {};
template <class T>
struct IsOut<Out<T>> : std::true_type {};

enum class ParamKind { State, Out, OutRef, Object, NullableObject, Plain };

// Picks how a parameter is handled; the order of the tests matters. Exposed classes are recognised
// before the non-const reference test, otherwise T& to an object would be taken for an output. For
// example, int& is OutRef, const std::string& is Plain when std::string is not an exposed class,
// and a pointer to an exposed class is NullableObject.
template <class P>
constexpr ParamKind KindOf() {
    using D = std::remove_cvref_t<P>;
    if constexpr (std::is_same_v<P, lua_State*>) {
        return ParamKind::State;
    } else if constexpr (IsOut<D>::value) {
        return ParamKind::Out;
    } else if constexpr (std::is_lvalue_reference_v<P>) {
        if constexpr (std::is_class_v<D> && kIsClassType<D>) {
            return ParamKind::Object;
        } else if constexpr (!std::is_const_v<std::remove_reference_t<P>>) {
            return ParamKind::OutRef;
        } else {
            return ParamKind::Plain;
        }
    } else if constexpr (kIsObjectPointer<D>) {
        return ParamKind::NullableObject;
    } else {
        return ParamKind::Plain;
    }
}

template <class P, ParamKind K = KindOf<P>()>
struct Param;

template <class P>
struct Param<P, ParamKind::State> {
    static constexpr int kTakes = 0;
    static constexpr bool kIsOut = false;
    using Storage = lua_State*;
    static bool Read(lua_State* L, int, Storage& s) {
        s = L;
        return true;
    }
    static P Forward(Storage& s) { return s; }
};

template <class T>
struct Param<Out<T>, ParamKind::Out> {
    // Takes no stack slot, so the arguments after it keep consecutive indices.
    static constexpr int kTakes = 0;
    static constexpr bool kIsOut = true;
    using Storage = T;
    // Nothing is read from Lua. The tuple value-initializes the storage, so an Out<int> the host
    // never assigns is pushed as 0, and T must be default constructible.
    static bool Read(lua_State*, int, Storage&) { return true; }
    static Out<T> Forward(Storage& s) { return Out<T>(s); }
    static int PushOut(lua_State* L, Storage& s) { return PushAs<T>(L, s); }
    static std::string Type() { return Converter<T>::TypeName(); }
};

template <class P>
struct Param<P, ParamKind::OutRef> {
    using T = std::remove_reference_t<P>;
    static constexpr int kTakes = 0;
    static constexpr bool kIsOut = true;
    using Storage = T;
    // As for Out<T>, the value starts value-initialized, so the host function sees 0 in an int&
    // and not something from the script.
    static bool Read(lua_State*, int, Storage&) { return true; }
    static P Forward(Storage& s) { return s; }
    static int PushOut(lua_State* L, Storage& s) { return PushAs<T>(L, s); }
    static std::string Type() { return Converter<T>::TypeName(); }
};

template <class P>
struct Param<P, ParamKind::Object> {
    using T = std::remove_reference_t<P>;
    using U = std::remove_cv_t<T>;
    static constexpr int kTakes = 1;
    static constexpr int kLuaType = LUA_TUSERDATA;
    static constexpr bool kIsOut = false;
    using Storage = ObjectArg<U>;
    static bool Read(lua_State* L, int index, Storage& s) { return ReadRequired(L, index, s); }
    // Dereferencing relies on Read having succeeded; Call does not forward when a read fails.
    static P Forward(Storage& s) { return *s.ptr; }
    static std::string Type() { return Converter<U>::TypeName(); }
};

template <class P>
struct Param<P, ParamKind::NullableObject> {
    using U = std::remove_cv_t<std::remove_pointer_t<P>>;
    static constexpr int kTakes = 1;
    static constexpr int kLuaType = kAnyLuaType;
    static constexpr bool kIsOut = false;
    using Storage = ObjectArg<U>;
    static bool Read(lua_State* L, int index, Storage& s) { return ReadNullable(L, index, s); }
    static P Forward(Storage& s) { return s.ptr; }
    // The question mark marks the type as nullable in the annotations.
    static std::string Type() { return Converter<U>::TypeName() + "?"; }
};

template <class P>
struct Param<P, ParamKind::Plain> {
    using D = std::remove_cvref_t<P>;
    static constexpr int kTakes = 1;
    static constexpr int kLuaType = Converter<D>::kLuaType;
    static constexpr bool kIsOut = false;
    using Storage = typename Converter<D>::Storage;
    static bool Read(lua_State* L, int index, Storage& s) {
        return Converter<D>::Read(L, index, s);
    }
    // Can move out of the storage, so it must run at most once per parameter and call.
    // decltype(auto) keeps the reference in the first two branches and returns a fresh object in
    // the last.
    static decltype(auto) Forward(Storage& s) {
        if constexpr (std::is_same_v<Storage, D>) {
            if constexpr (std::is_lvalue_reference_v<P>) {
                // A const reference parameter binds to the storage itself, which outlives the
                // invocation.
                return static_cast<const D&>(s);
            } else {
                return std::move(s);
            }
        } else {
            // Here the converter reads into an intermediate type. The D built from it is a
            // temporary that lives until the end of the invoking expression, long enough for a
            // const D& parameter.
            return D(std::move(s));
        }
    }
    static std::string Type() { return Converter<D>::TypeName(); }
};

// Stack index of each parameter's Lua argument (0 for those that take none).
template <class... P>
constexpr std::array<int, sizeof...(P)> ArgIndices() {
    // For (lua_State*, int, Out<int>, std::string) this gives {0, 1, 0, 2}: next advances just for
    // parameters that take an argument.
    std::array<int, sizeof...(P)> indices{};
    int next = 1;
    int i = 0;
    ((indices[i++] = Param<P>::kTakes ? next++ : 0), ...);
    return indices;
}

template <class... P>
constexpr int ArgCount() {
    // Counts self as well when the callable takes one, matching what lua_gettop reports on entry.
    return (0 + ... + Param<P>::kTakes);
}

template <class T>
std::string TypeNameOf() {
    return DeclaredTypeName<T>();
}

template <class P>
TypeNameFn ParamTypeFn() {
    // The branch is resolved at compile time because the lua_State* kind has no Type member to
    // take the address of.
    if constexpr (Param<P>::kTakes == 1 || Param<P>::kIsOut) {
        return &Param<P>::Type;
    } else {
        return nullptr;
    }
}

template <class R>
void AddResultDocs(std::vector<TypeNameFn>& results) {
    using D = std::remove_cvref_t<R>;
    // void adds nothing and a tuple adds one entry per element, in element order.
    if constexpr (std::is_void_v<D>) {
    } else if constexpr (IsTuple<D>::value) {
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (results.push_back(&TypeNameOf<std::tuple_element_t<I, D>>), ...);
        }
        (std::make_index_sequence<std::tuple_size_v<D>>{});
    } else {
        results.push_back(&TypeNameOf<D>);
    }
}

enum class ResultPolicy { Normal, NewObject };

template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};

template <class F, ResultPolicy Policy, class R, class... P>
class OverloadImpl final : public Overload {
  public:
    // The order of the steps fixes the documented order of results: first the return value, then
    // the outputs, as Call pushes them. The callable is moved into this object.
    OverloadImpl(F fn, bool self, const ParamNames& names) : fn_(std::move(fn)) {
        arity = ArgCount<P...>();
        entry = &Entry;
        hasSelf = self;
        [[maybe_unused]] std::size_t named = 0;
        // Starts as true when there is no self, so the first argument is documented as an ordinary
        // parameter.
        [[maybe_unused]] bool skippedSelf = !self;
        (AddParamDoc<P>(names, named, skippedSelf), ...);
        AddResultDocs<R>(results);
        (AddOutDoc<P>(), ...);
        (AddLuaType<P>(), ...);
    }

    // Unlike Entry, this neither checks the argument count nor catches exceptions. The caller has
    // to compare arity first and handle what the host function throws.
    int TryCall(lua_State* L) const override {
        return Call(L, fn_, std::index_sequence_for<P...>{});
    }

    // A captureless callable needs no upvalue: it is made on the spot.
    static int Entry(lua_State* L) {
        // Stays kMismatch when the argument count differs from kArity, so a wrong count and a
        // failed read end in the same place.
        int results = kMismatch;
        try {
            if (lua_gettop(L) == kArity) {
                if constexpr (kStateless) {
                    // The callable is empty, so a fresh instance behaves like the stored one and
                    // saves fetching the upvalue on the successful path.
                    const F fn{};
                    results = Call(L, fn, std::index_sequence_for<P...>{});
                } else {
                    results = Call(L, Self(L)->fn_, std::index_sequence_for<P...>{});
                }
            }
        } catch (const std::exception& e) {
            // Raised inside the handler because the text of what() must still be alive when it is
            // copied into a Lua string. Lua's own errors are not std::exception and pass through
            // this catch untouched.
            return RaiseException(L, e);
        }
        if (results == kMismatch) {
            // Reads upvalue 1 for stateless callables too, so the closure must carry this overload
            // whenever a mismatch can occur.
            Self(L)->set->RaiseMismatch(L);
        }
        return results;
    }

  private:
    template <class Q>
    void AddParamDoc(const ParamNames& names, std::size_t& named, bool& skippedSelf) {
        if constexpr (Param<Q>::kTakes == 1) {
            // The first argument of a member call is recorded as selfType and uses up no name, so
            // the names line up with the arguments after it.
            if (!skippedSelf) {
                skippedSelf = true;
                selfType = ParamTypeFn<Q>();
                return;
            }
            // Missing names are filled in by position: with the single name x and two parameters,
            // the documentation shows x and arg2.
            std::string name =
                named < names.names.size() ? names.names[named] : "arg" + std::to_string(named + 1);
            ++named;
            params.push_back({std::move(name), ParamTypeFn<Q>()});
        }
    }
    template <class Q>
    void AddLuaType() {
        if constexpr (Param<Q>::kTakes == 1) {
            // Qualified because the member template of the same name hides the base class
            // function.
            Overload::AddLuaType(Param<Q>::kLuaType);
        }
    }
    template <class Q>
    void AddOutDoc() {
        if constexpr (Param<Q>::kIsOut) {
            results.push_back(ParamTypeFn<Q>());
        }
    }

    static constexpr int kArity = ArgCount<P...>();
    // Function pointers fail the class test, as the type alone does not tell which function to
    // call. Lambdas with captures are not default constructible. Both go through fn_.
    static constexpr bool kStateless =
        std::is_empty_v<F> && std::is_default_constructible_v<F> && std::is_class_v<F>;

    static const OverloadImpl* Self(lua_State* L) {
        return static_cast<const OverloadImpl*>(lua_touserdata(L, lua_upvalueindex(1)));
    }

    // Requires that arguments start at stack index 1. Results are pushed above them and the return
    // value is their count, as Lua expects from a C function.
    template <std::size_t... I>
    static int Call(lua_State* L, const F& fn, std::index_sequence<I...>) {
        [[maybe_unused]] static constexpr auto kIndex = ArgIndices<P...>();
        std::tuple<typename Param<P>::Storage...> storage;
        // The fold stops at the first failed read, before the host function has run, so a mismatch
        // has no host side effects beyond those of the converters.
        if (!(Param<P>::Read(L, kIndex[I], std::get<I>(storage)) && ...)) {
            return kMismatch;
        }
        int pushed = 0;
        if constexpr (std::is_void_v<R>) {
            std::invoke(fn, Param<P>::Forward(std::get<I>(storage))...);
        } else if constexpr (Policy == ResultPolicy::NewObject) {
            // auto drops references, so a callable returning a reference yields an independent
            // object here.
            auto object = std::invoke(fn, Param<P>::Forward(std::get<I>(storage))...);
            PushNew(L, std::move(object));
            pushed = 1;
        } else {
            // decltype(auto) keeps a returned reference as a reference, so PushAs<R> can see
            // whether the host returned an existing object or a value.
            decltype(auto) result = std::invoke(fn, Param<P>::Forward(std::get<I>(storage))...);
            pushed = PushAs<R>(L, std::forward<decltype(result)>(result));
        }
        ((pushed += PushOutOf<P>(L, std::get<I>(storage))), ...);
        // An int result plus one Out<int> gives 2 when each is pushed as a single value.
        return pushed;
    }

    template <class Q>
    static int PushOutOf(lua_State* L, typename Param<Q>::Storage& s) {
        if constexpr (Param<Q>::kIsOut) {
            return Param<Q>::PushOut(L, s);
        } else {
            return 0;
        }
    }

    template <class T>
    static void PushNew(lua_State* L, T&& object) {
        // A shared_ptr is pushed with a strong hold, so the script's handle keeps the new object
        // alive; other results are handed to PushCopy.
        if constexpr (IsSharedPtr<std::remove_cvref_t<T>>::value) {
            PushShared(L, object, HoldRequest::Strong);
        } else {
            PushCopy(L, std::forward<T>(object));
        }
    }

    F fn_;
};

template <ResultPolicy Policy, class F, class R, class... P>
std::unique_ptr<Overload> MakeOverloadImpl(F fn, bool self, const ParamNames& names,
                                           TypeList<P...>) {
    // The unnamed TypeList argument carries no data; it lets the compiler deduce the pack P.
    return std::make_unique<OverloadImpl<F, Policy, R, P...>>(std::move(fn), self, names);
}

template <ResultPolicy Policy = ResultPolicy::Normal, class F>
std::unique_ptr<Overload> MakeOverload(F fn, bool self, const ParamNames& names) {
    using Traits = FunctionTraits<std::decay_t<F>>;
    return MakeOverloadImpl<Policy, std::decay_t<F>, typename Traits::Result>(
        std::move(fn), self, names, typename Traits::Params{});
}

// A function known at compile time as a captureless callable: its entry needs no upvalue.
template <auto Fn, class R, class... P>
auto FixedImpl(TypeList<P...>) {
    // Fn is a template argument and not a capture, which makes the closure empty and lets Entry
    // build it on the spot. The explicit return type keeps references, which a plain lambda would
    // decay.
    return [](P... p) -> R { return std::invoke(Fn, std::forward<P>(p)...); };
}
template <auto Fn>
auto Fixed() {
    using Traits = FunctionTraits<decltype(Fn)>;
    return FixedImpl<Fn, typename Traits::Result>(typename Traits::Params{});
}

}  // namespace Detail
}  // namespace Engine::Lua
