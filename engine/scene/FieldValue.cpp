/*
 * Produces the text used when a scene field and a value don't fit together, and throws the
 * matching exception. FieldType::Describe names the expected side and can recurse into list
 * elements, while FieldValue::KindName names whichever alternative the value holds. Mismatch and
 * OutOfRange put these names into the message of a FieldTypeError, so a caller that reports a bad
 * value does not continue past the call.
 */
#include "engine/scene/FieldValue.h"

#include <fmt/format.h>

#include "engine/scene/FieldTraits.h"

namespace Engine {

// Absent details still give text: a reference without targetName reads "Ref<Component>", a list
// without element "list<?>" and a record without members "{}".
std::string FieldType::Describe() const {
    switch (kind) {
        case FieldKind::Bool:
            return "bool";
        case FieldKind::Int:
            return "int";
        case FieldKind::Int64:
            return "int64";
        case FieldKind::Float:
            return "float";
        case FieldKind::Double:
            return "double";
        case FieldKind::String:
            return "string";
        case FieldKind::Vector2:
            return "Vector2";
        case FieldKind::Vector3:
            return "Vector3";
        case FieldKind::Vector4:
            return "Vector4";
        case FieldKind::Quaternion:
            return "Quaternion";
        case FieldKind::Color:
            return "Color";
        case FieldKind::Rect:
            return "Rect";
        case FieldKind::Enum:
            return "enum";
        case FieldKind::Asset:
            return "AssetRef";
        case FieldKind::ObjectRef:
            return "Ref<SceneObject>";
        case FieldKind::ComponentRef:
            return "Ref<" + (targetName ? targetName() : std::string("Component")) + ">";
        case FieldKind::List:
            return "list<" + (element ? element->Describe() : "?") + ">";
        case FieldKind::Record: {
            std::string out = "{";
            // The text starts as "{", so a length above 1 means a member has been written and a
            // separator is due: members x and y give "{x, y}". Member types are left out.
            if (members)
                for (const RecordMember& m : *members)
                    out += (out.size() > 1 ? ", " : "") + m.name;
            return out + "}";
        }
    }
    // Reached only when kind holds a number outside the enumerators. The switch has no default
    // label, so compilers can warn when a new kind lacks a case.
    return "?";
}

std::string FieldValue::KindName() const {
    // One overload per alternative of Storage, since std::visit must be able to call the visitor
    // with each of them. Names are coarser than in Describe: Int, Int64 and Enum share one
    // alternative and all read "integer".
    struct Names {
        std::string operator()(std::monostate) const { return "none"; }
        std::string operator()(bool) const { return "bool"; }
        std::string operator()(std::int64_t) const { return "integer"; }
        std::string operator()(double) const { return "number"; }
        std::string operator()(const std::string&) const { return "string"; }
        std::string operator()(const Vector2&) const { return "Vector2"; }
        std::string operator()(const Vector3&) const { return "Vector3"; }
        std::string operator()(const Vector4&) const { return "Vector4"; }
        std::string operator()(const Quaternion&) const { return "Quaternion"; }
        std::string operator()(const Color&) const { return "Color"; }
        std::string operator()(const Rect&) const { return "Rect"; }
        std::string operator()(const AssetRef&) const { return "AssetRef"; }
        std::string operator()(const ObjectRefValue&) const { return "reference"; }
        std::string operator()(const List&) const { return "list"; }
    };
    return std::visit(Names{}, data);
}

namespace FieldDetail {

void Mismatch(const FieldType& expected, const FieldValue& got) {
    throw FieldTypeError(fmt::format("expected {}, got {}", expected.Describe(), got.KindName()));
}

// The value did arrive as an integer, so the message shows the number itself rather than its kind.
void OutOfRange(const FieldType& expected, std::int64_t value) {
    throw FieldTypeError(fmt::format("{} is out of range for {}", value, expected.Describe()));
}

}  // namespace FieldDetail

}  // namespace Engine
