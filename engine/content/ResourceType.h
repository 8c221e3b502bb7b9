#pragma once
// What a location holds and what a load asks for: a kind of asset (text, texture, ...) in one
// of three forms: one asset, an array or a list of the sub-assets stored at one path. In
// catalogs a type is written "text", "sprite[]" or "list<sprite>".

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {
struct TextAsset;
class Texture2D;
class Sprite;
class Template;
}  // namespace Engine

namespace Engine::Content {

class BundleResource;

enum class AssetKind : int { Any, Bundle, Text, Bytes, Texture, Sprite, Template };
enum class AssetForm : int { Single, Array, List };

struct ResourceType {
    AssetKind kind = AssetKind::Any;
    AssetForm form = AssetForm::Single;

    static ResourceType Any() { return {}; }
    static ResourceType Bundle() { return {AssetKind::Bundle, AssetForm::Single}; }
    static ResourceType Of(AssetKind kind, AssetForm form = AssetForm::Single) {
        return {kind, form};
    }

    // "any", "bundle", "text", "bytes", "texture", "sprite", "template", "sprite[]",
    // "list<sprite>".
    std::string Name() const;
    static std::optional<ResourceType> Parse(std::string_view name);
    // A location of type `located` can serve a request for this type: Any takes everything;
    // otherwise the kinds must match (text and bytes serve each other, and so do texture and
    // sprite), whatever the forms.
    bool Accepts(const ResourceType& located) const;
    bool IsText() const { return kind == AssetKind::Text && form == AssetForm::Single; }
    friend bool operator==(const ResourceType&, const ResourceType&) = default;
};

// The element kind of the C++ types that loads produce.
template <class T>
struct AssetKindOf;
template <>
struct AssetKindOf<Engine::TextAsset> {
    static constexpr AssetKind value = AssetKind::Text;
};
template <>
struct AssetKindOf<Engine::Texture2D> {
    static constexpr AssetKind value = AssetKind::Texture;
};
template <>
struct AssetKindOf<Engine::Sprite> {
    static constexpr AssetKind value = AssetKind::Sprite;
};
template <>
struct AssetKindOf<Engine::Template> {
    static constexpr AssetKind value = AssetKind::Template;
};
template <>
struct AssetKindOf<BundleResource> {
    static constexpr AssetKind value = AssetKind::Bundle;
};

// An array of sub-assets; a plain vector of them is the list form.
template <class T>
struct AssetArray {
    std::vector<std::shared_ptr<T>> items;
};

// The requested type for the result type of a typed load:
//   std::shared_ptr<T> -> T, AssetArray<T> -> T[], std::vector<std::shared_ptr<T>> -> list<T>.
template <class R>
struct RequestOf;
template <class T>
struct RequestOf<std::shared_ptr<T>> {
    using Element = T;
    static ResourceType Type() { return {AssetKindOf<T>::value, AssetForm::Single}; }
};
template <class T>
struct RequestOf<AssetArray<T>> {
    using Element = T;
    static ResourceType Type() { return {AssetKindOf<T>::value, AssetForm::Array}; }
};
template <class T>
struct RequestOf<std::vector<std::shared_ptr<T>>> {
    using Element = T;
    static ResourceType Type() { return {AssetKindOf<T>::value, AssetForm::List}; }
};

// What a typed load of T gives: std::shared_ptr<T> for an asset class, the array or list
// itself for AssetArray<U> and std::vector<std::shared_ptr<U>>.
template <class T>
struct LoadResultOf {
    using type = std::shared_ptr<T>;
};
template <class U>
struct LoadResultOf<AssetArray<U>> {
    using type = AssetArray<U>;
};
template <class U>
struct LoadResultOf<std::vector<std::shared_ptr<U>>> {
    using type = std::vector<std::shared_ptr<U>>;
};

}  // namespace Engine::Content
