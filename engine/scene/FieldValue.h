#pragma once
// Serialised component fields in a neutral form: what a field holds (FieldType) and one value
// of it (FieldValue). Scene files, clones and the script binding all go through this form, so a
// component type declares its fields once.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <variant>
#include <vector>

#include "engine/core/Math.h"
#include "engine/scene/AssetRef.h"

namespace Engine {

class Object;
class Component;
class SceneObject;

enum class FieldKind : int {
    Bool,
    Int,
    Int64,
    Float,
    Double,
    String,
    Vector2,
    Vector3,
    Vector4,
    Quaternion,
    Color,
    Rect,
    Enum,          // stored as an integer; named values when the enum is registered
    Asset,         // AssetRef
    ObjectRef,     // Ref<SceneObject>
    ComponentRef,  // Ref<SomeComponent>
    List,          // std::vector of one of the above
    Record,        // a struct of named members (held as a List in member order)
};

struct FieldType;

struct RecordMember {
    std::string name;
    const FieldType* type = nullptr;
};

struct FieldType {
    FieldKind kind = FieldKind::Bool;
    const FieldType* element = nullptr;  // List
    // ComponentRef: whether an object is the referenced component type, that type's component
    // on an object (a reference to an object means its component), and the type's name.
    bool (*accepts)(const Object&) = nullptr;
    Component* (*findOn)(SceneObject&) = nullptr;
    std::string (*targetName)() = nullptr;
    const std::type_info* enumType = nullptr;            // Enum
    const std::vector<RecordMember>* members = nullptr;  // Record

    // "float", "list<Vector3>", "Ref<Spinner>", ...
    std::string Describe() const;
};

// A reference value: a live object, or (while a file is being read) the id it names there.
struct ObjectRefValue {
    std::weak_ptr<Object> object;
    std::optional<std::int64_t> fileId;
    bool IsNull() const { return !fileId && object.expired(); }
};

struct FieldValue {
    using List = std::vector<FieldValue>;
    // Int, Int64 and Enum are held as int64; Float and Double as double.
    using Storage =
        std::variant<std::monostate, bool, std::int64_t, double, std::string, Vector2, Vector3,
                     Vector4, Quaternion, Color, Rect, AssetRef, ObjectRefValue, List>;
    Storage data;

    FieldValue() = default;
    template <class V>
    requires(!std::is_same_v<std::decay_t<V>, FieldValue> && std::is_constructible_v<Storage, V&&>)
        FieldValue(V&& v)
        : data(std::forward<V>(v)) {}

    template <class V>
    const V* As() const {
        return std::get_if<V>(&data);
    }
    // "bool", "number", "string", "Vector3", "list", "reference", "none", ...
    std::string KindName() const;
};

// A value that does not fit its field; the message says what was expected.
class FieldTypeError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace Engine
