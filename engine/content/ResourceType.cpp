/*
 * Converts resource types to and from their text names and decides which located types can serve a
 * request. Name and Parse share the kKinds table, so a new kind needs a row there to be parsed and
 * named correctly.
 */
#include "engine/content/ResourceType.h"

#include <array>
#include <utility>

namespace Engine::Content {

namespace {

constexpr std::array<std::pair<AssetKind, std::string_view>, 7> kKinds{{
    {AssetKind::Any, "any"},
    {AssetKind::Bundle, "bundle"},
    {AssetKind::Text, "text"},
    {AssetKind::Bytes, "bytes"},
    {AssetKind::Texture, "texture"},
    {AssetKind::Sprite, "sprite"},
    {AssetKind::Template, "template"},
}};

std::optional<AssetKind> KindNamed(std::string_view name) {
    for (const auto& [kind, n] : kKinds)
        if (n == name)
            return kind;
    return std::nullopt;
}

std::string_view KindName(AssetKind kind) {
    for (const auto& [k, n] : kKinds)
        if (k == kind)
            return n;
    // A kind without a row in the table is named like Any.
    return "any";
}

}  // namespace

std::string ResourceType::Name() const {
    const std::string k(KindName(kind));
    switch (form) {
        case AssetForm::Array:
            return k + "[]";
        case AssetForm::List:
            return "list<" + k + ">";
        case AssetForm::Single:
            break;
    }
    return k;
}

std::optional<ResourceType> ResourceType::Parse(std::string_view name) {
    AssetForm form = AssetForm::Single;
    // The size check keeps a bare "[]" from counting as an array of nothing; "sprite[]" becomes
    // "sprite".
    if (name.size() > 2 && name.substr(name.size() - 2) == "[]") {
        form = AssetForm::Array;
        name.remove_suffix(2);
    } else if (name.size() > 6 && name.substr(0, 5) == "list<" && name.back() == '>') {
        form = AssetForm::List;
        // Cuts the five characters of "list<" and the closing bracket: "list<sprite>" has 12
        // characters, so 6 remain from position 5.
        name = name.substr(5, name.size() - 6);
    }
    const auto kind = KindNamed(name);
    // Collections of any or bundle are refused, as is a nested form: "text[][]" leaves "text[]",
    // which is no kind.
    if (!kind ||
        (form != AssetForm::Single && (*kind == AssetKind::Any || *kind == AssetKind::Bundle)))
        return std::nullopt;
    return ResourceType{*kind, form};
}

// Only kinds are compared, so a request for sprite[] accepts a texture location. Any accepts
// everything as a request, but a location of type Any serves only requests for Any.
bool ResourceType::Accepts(const ResourceType& located) const {
    if (kind == AssetKind::Any)
        return true;
    auto textual = [](AssetKind k) { return k == AssetKind::Text || k == AssetKind::Bytes; };
    if (textual(kind) && textual(located.kind))
        return true;
    // A picture is a texture and the sprites cut from it.
    auto picture = [](AssetKind k) { return k == AssetKind::Texture || k == AssetKind::Sprite; };
    if (picture(kind) && picture(located.kind))
        return true;
    return kind == located.kind;
}

}  // namespace Engine::Content
