/*
 * Converts C++ field values to and from FieldValue, choosing the conversion at compile time from
 * the field's type. Each supported FieldTraits offers Type() to describe the field, ToValue to
 * read it and FromValue to write it; the registry's field getters and setters call these. Records
 * and vectors build on the traits of their members and elements, so they nest. FromValue reports a
 * value that does not fit through Mismatch or OutOfRange and assigns its output only once the
 * conversion has succeeded.
 */
#pragma once
// How each C++ field type maps to the neutral FieldValue form. Supported: bool, int,
// int64_t, float, double, std::string, Vector2/3/4, Quaternion, Color, Rect, enums, AssetRef,
// Ref<SceneObject>, Ref<SomeComponent>, records and std::vector of any of these.
//
// A record is a struct that names its members once; files write it as an object:
//
//   struct Listener {
//       Ref<Component> target;
//       std::string method;
//       static auto FieldMembers() {
//           return std::tuple{RecordField("target", &Listener::target),
//                             RecordField("method", &Listener::method)};
//       }
//   };

#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "engine/scene/FieldValue.h"
#include "engine/scene/Ref.h"

namespace Engine {

template <class M, class Enable = void>
struct FieldTraits {
    // The condition depends on M, so it fails only when an unsupported type is actually used, not
    // when this header is parsed.
    static_assert(sizeof(M) == 0, "this field type cannot be serialised");
};

namespace FieldDetail {

// Being noreturn, these end a conversion: the code after a failed test may rely on the value
// having the right form.
[[noreturn]] void Mismatch(const FieldType& expected, const FieldValue& got);
[[noreturn]] void OutOfRange(const FieldType& expected, std::int64_t value);

// The object's type is a template parameter so that GetComponent is looked up at instantiation;
// SceneObject need not be complete in this header.
template <class T, class O>
Component* FindOn(O& object) {
    return object.template GetComponent<T>();
}

// The registered name of a component class (defined with the registry).
template <class T>
std::string ComponentName();

// Types held as-is in the value.
template <class M, FieldKind K>
struct Plain {
    static const FieldType& Type() {
        // One descriptor per field type, living until the program ends, because FieldInfo and
        // enclosing descriptors keep its address.
        static const FieldType type{K};
        return type;
    }
    static FieldValue ToValue(const M& v) { return FieldValue(v); }
    static void FromValue(const FieldValue& v, M& out) {
        if (auto* p = v.As<M>())
            out = *p;
        else
            Mismatch(Type(), v);
    }
};

// Integers travel as 64 bits and are narrowed on the way back. Only the integer form is accepted,
// so a number held as a double goes to Mismatch.
template <class M, FieldKind K>
struct Integer {
    static const FieldType& Type() {
        static const FieldType type{K};
        return type;
    }
    static FieldValue ToValue(M v) { return FieldValue(static_cast<std::int64_t>(v)); }
    static void FromValue(const FieldValue& v, M& out) {
        const std::int64_t* p = v.As<std::int64_t>();
        if (!p)
            Mismatch(Type(), v);
        // For a 32-bit int, 3000000000 exceeds the maximum of 2147483647 and is refused rather
        // than wrapped. For int64_t neither comparison can be true.
        if (*p < std::numeric_limits<M>::min() || *p > std::numeric_limits<M>::max())
            OutOfRange(Type(), *p);
        out = static_cast<M>(*p);
    }
};

template <class M, FieldKind K>
struct Floating {
    static const FieldType& Type() {
        static const FieldType type{K};
        return type;
    }
    static FieldValue ToValue(M v) { return FieldValue(static_cast<double>(v)); }
    static void FromValue(const FieldValue& v, M& out) {
        if (auto* d = v.As<double>())
            out = static_cast<M>(*d);
        else if (auto* i = v.As<std::int64_t>())
            out = static_cast<M>(*i);
        else
            Mismatch(Type(), v);
    }
};

}  // namespace FieldDetail

template <>
struct FieldTraits<bool> : FieldDetail::Plain<bool, FieldKind::Bool> {};
template <>
struct FieldTraits<int> : FieldDetail::Integer<int, FieldKind::Int> {};
template <>
struct FieldTraits<std::int64_t> : FieldDetail::Integer<std::int64_t, FieldKind::Int64> {};
template <>
struct FieldTraits<float> : FieldDetail::Floating<float, FieldKind::Float> {};
template <>
struct FieldTraits<double> : FieldDetail::Floating<double, FieldKind::Double> {};
template <>
struct FieldTraits<std::string> : FieldDetail::Plain<std::string, FieldKind::String> {};
template <>
struct FieldTraits<Vector2> : FieldDetail::Plain<Vector2, FieldKind::Vector2> {};
template <>
struct FieldTraits<Vector3> : FieldDetail::Plain<Vector3, FieldKind::Vector3> {};
template <>
struct FieldTraits<Vector4> : FieldDetail::Plain<Vector4, FieldKind::Vector4> {};
template <>
struct FieldTraits<Quaternion> : FieldDetail::Plain<Quaternion, FieldKind::Quaternion> {};
template <>
struct FieldTraits<Color> : FieldDetail::Plain<Color, FieldKind::Color> {};
template <>
struct FieldTraits<Rect> : FieldDetail::Plain<Rect, FieldKind::Rect> {};
template <>
struct FieldTraits<AssetRef> : FieldDetail::Plain<AssetRef, FieldKind::Asset> {};

template <class E>
struct FieldTraits<E, std::enable_if_t<std::is_enum_v<E>>> {
    static const FieldType& Type() {
        // The type_info goes into the descriptor because it is the key that
        // ComponentRegistry::FindEnum takes to get the names of the values.
        static const FieldType type{FieldKind::Enum, nullptr, nullptr,
                                    nullptr,         nullptr, &typeid(E)};
        return type;
    }
    static FieldValue ToValue(E v) { return FieldValue(static_cast<std::int64_t>(v)); }
    static void FromValue(const FieldValue& v, E& out) {
        // Only a number is converted here, so a name has to be turned into its value beforehand.
        // The number is not compared with the registered names.
        const std::int64_t* p = v.As<std::int64_t>();
        if (!p)
            FieldDetail::Mismatch(Type(), v);
        out = static_cast<E>(*p);
    }
};

template <class T>
struct FieldTraits<Ref<T>> {
    static constexpr bool kObject = std::is_same_v<T, SceneObject>;

    static const FieldType& Type() {
        // Built by a lambda because the callbacks depend on T: looking up a component on an object
        // and naming its class make sense only when T is a component class.
        static const FieldType type = [] {
            FieldType t{kObject ? FieldKind::ObjectRef : FieldKind::ComponentRef};
            // dynamic_cast also lets through classes derived from T, so a Ref<Component> accepts
            // any component.
            t.accepts = [](const Object& o) { return dynamic_cast<const T*>(&o) != nullptr; };
            if constexpr (!kObject) {
                t.findOn = [](SceneObject& o) { return FieldDetail::FindOn<T>(o); };
                // A function rather than a stored string: this descriptor outlives a registry
                // reset, and the name is looked up afresh on each call.
                t.targetName = [] { return FieldDetail::ComponentName<T>(); };
            }
            return t;
        }();
        return type;
    }
    static FieldValue ToValue(const Ref<T>& ref) {
        ObjectRefValue v;
        // The value refers to the target without keeping it alive. An empty or expired reference
        // gives an ObjectRefValue with no object, not a none value.
        if (auto strong = ref.Lock())
            v.object = std::shared_ptr<Object>(strong, strong.get());
        return FieldValue(std::move(v));
    }
    static void FromValue(const FieldValue& v, Ref<T>& out) {
        const ObjectRefValue* r = v.As<ObjectRefValue>();
        if (!r) {
            // Both none and a reference whose target is gone clear the field. Only a live object
            // of the wrong class is a mismatch, and that leaves the field as it was.
            if (v.As<std::monostate>()) {
                out = nullptr;
                return;
            }
            FieldDetail::Mismatch(Type(), v);
        }
        auto object = r->object.lock();
        if (!object) {
            out = nullptr;
            return;
        }
        auto typed = std::dynamic_pointer_cast<T>(object);
        if (!typed)
            FieldDetail::Mismatch(Type(), v);
        out = Ref<T>(typed);
    }
};

template <class S, class M>
struct RecordField {
    // The pointer is kept without copying the text, so pass a string literal or something that
    // lives as long.
    const char* name;
    M S::*member;
};
template <class S, class M>
RecordField(const char*, M S::*) -> RecordField<S, M>;

// Tests only that S::FieldMembers() can be called. A member of an unsupported type fails later, in
// the static_assert of its own traits.
template <class S>
concept FieldRecord = requires {
    S::FieldMembers();
};

template <class S>
struct FieldTraits<S, std::enable_if_t<FieldRecord<S>>> {
    static const FieldType& Type() {
        // Static because the descriptor below stores its address. Filling it calls Type() for the
        // members, so a record must not contain itself, even through a vector: that would re-enter
        // this initialisation while it is still running.
        static const std::vector<RecordMember> members = [] {
            std::vector<RecordMember> out;
            std::apply(
                [&](auto... f) {
                    (out.push_back({f.name, &MemberTraits(f).Type()}), ...);
                },
                S::FieldMembers());
            return out;
        }();
        static const FieldType type = [] {
            FieldType t{FieldKind::Record};
            t.members = &members;
            return t;
        }();
        return type;
    }
    static FieldValue ToValue(const S& record) {
        FieldValue::List out;
        // The comma fold runs left to right, so list positions follow the order in FieldMembers(),
        // which is how FromValue matches them again.
        std::apply(
            [&](auto... f) { (out.push_back(MemberTraits(f).ToValue(record.*f.member)), ...); },
            S::FieldMembers());
        return FieldValue(std::move(out));
    }
    // A member given as none keeps its default (a file may leave members out).
    static void FromValue(const FieldValue& v, S& out) {
        const FieldValue::List* list = v.As<FieldValue::List>();
        // Members are matched by position, so the count must agree: a record with two members
        // needs two entries, with none standing in for one left out.
        if (!list || list->size() != std::tuple_size_v<decltype(S::FieldMembers())>)
            FieldDetail::Mismatch(Type(), v);
        // Work is done on a copy, so a member that throws halfway leaves the caller's record
        // unchanged.
        S result = out;
        std::size_t i = 0;
        std::apply(
            [&](auto... f) {
                ((!(*list)[i].template As<std::monostate>()
                      ? MemberTraits(f).FromValue((*list)[i], result.*f.member)
                      : void(),
                  ++i),
                 ...);
            },
            S::FieldMembers());
        out = std::move(result);
    }

  private:
    // The argument serves only to deduce M from the member pointer; the traits object returned has
    // no state.
    template <class M>
    static FieldTraits<M> MemberTraits(const RecordField<S, M>&) {
        return {};
    }
};

template <class M>
struct FieldTraits<std::vector<M>> {
    using Element = FieldTraits<M>;
    static const FieldType& Type() {
        // Holds the address of the element's descriptor, so a vector of vectors forms a chain of
        // descriptors.
        static const FieldType type{FieldKind::List, &Element::Type()};
        return type;
    }
    static FieldValue ToValue(const std::vector<M>& list) {
        FieldValue::List out;
        out.reserve(list.size());
        for (const auto& item : list)
            out.push_back(Element::ToValue(item));
        return FieldValue(std::move(out));
    }
    static void FromValue(const FieldValue& v, std::vector<M>& out) {
        const FieldValue::List* list = v.As<FieldValue::List>();
        if (!list)
            FieldDetail::Mismatch(Type(), v);
        // The new list replaces the old one entirely: three values loaded into a field of five
        // items leave three. Elements must be default-constructible.
        std::vector<M> result(list->size());
        for (std::size_t i = 0; i < list->size(); ++i) {
            // Converted into a separate variable because result[i] of a vector<bool> is a proxy
            // that cannot bind to bool&. Starting from a fresh M also means that members left out
            // of a record get its defaults, not those of the item previously at that position.
            M item{};
            Element::FromValue((*list)[i], item);
            result[i] = std::move(item);
        }
        out = std::move(result);
    }
};

}  // namespace Engine
