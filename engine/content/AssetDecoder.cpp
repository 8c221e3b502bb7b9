/*
 * Decodes one bundle entry, and where asked its sub-assets, into shared assets packed in a
 * std::any. AssetDecoder::Load checks that the entry exists and picks a decoder by the kind of the
 * requested type; Collect and DecodeSprites gather the items, and Shape wraps them in the
 * container that the form asks for. Nothing is cached here, so each call decodes again, and
 * failures leave as exceptions rather than as an empty result.
 */
#include "engine/content/AssetDecoder.h"

#include <fmt/format.h>
#include <rapidjson/document.h>

#include <memory>
#include <vector>

#include "engine/content/ContentError.h"
#include "engine/core/BuiltinResources.h"
#include "engine/core/Files.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/Template.h"

namespace Engine::Content {

namespace {

// For "data/level.json" the file is "level.json" and the name "level"; the bytes are kept as read,
// which is why text and bytes requests can share this decoder.
std::shared_ptr<TextAsset> DecodeText(const ContentBundle& bundle, const std::string& entry) {
    auto asset = std::make_shared<TextAsset>();
    asset->file = Files::FileName(entry);
    asset->name = Files::WithoutExtension(asset->file);
    asset->bytes = bundle.Read(entry);
    return asset;
}

std::shared_ptr<Texture2D> DecodeTexture(const ContentBundle& bundle, const std::string& entry) {
    auto texture = std::make_shared<Texture2D>();
    if (!texture->LoadImage(bundle.Read(entry)))
        throw ContentError(
            fmt::format("bundle {}: {} is not a PNG or JPEG image", bundle.name(), entry));
    texture->SetName(Files::WithoutExtension(Files::FileName(entry)));
    return texture;
}

// Takes integers as well as fractions and narrows them to float; a quoted "3" is refused. The
// message names no entry, since DecodeSpriteDefinition adds that.
float Number(const rapidjson::Value& v) {
    if (!v.IsNumber())
        throw ContentError("a number was expected");
    return static_cast<float>(v.GetDouble());
}

// Builds one sprite from its JSON definition over a texture that is already decoded. Each member
// is optional, and a missing one keeps its default, so {} gives a sprite over the whole texture.
std::shared_ptr<Sprite> DecodeSpriteDefinition(const ContentBundle& bundle,
                                               const std::string& entry,
                                               const std::shared_ptr<Texture2D>& texture) {
    const std::string text = bundle.Read(entry, 1 << 20);
    rapidjson::Document doc;
    doc.Parse(text.data(), text.size());
    const std::string where = fmt::format("bundle {}: sprite {}", bundle.name(), entry);
    // The object check must come before the member lookups, as FindMember may only be called on a
    // JSON object.
    if (doc.HasParseError() || !doc.IsObject())
        throw ContentError(where + ": not a JSON object");
    // Errors raised inside, from Number or from creating the sprite, are rethrown with the bundle
    // and entry in front, so that the message tells which definition is wrong.
    try {
        Rect rect{0, 0, static_cast<float>(texture->width()),
                  static_cast<float>(texture->height())};
        Vector2 pivot{0.5f, 0.5f};
        float ppu = 100.0f;
        if (auto it = doc.FindMember("rect"); it != doc.MemberEnd()) {
            if (!it->value.IsArray() || it->value.Size() != 4)
                throw ContentError("\"rect\" must be [x, y, width, height]");
            rect = {Number(it->value[0]), Number(it->value[1]), Number(it->value[2]),
                    Number(it->value[3])};
        }
        if (auto it = doc.FindMember("pivot"); it != doc.MemberEnd()) {
            if (!it->value.IsArray() || it->value.Size() != 2)
                throw ContentError("\"pivot\" must be [x, y]");
            pivot = {Number(it->value[0]), Number(it->value[1])};
        }
        if (auto it = doc.FindMember("pixelsPerUnit"); it != doc.MemberEnd())
            ppu = Number(it->value);
        auto sprite = Sprite::Create(texture, rect, pivot, ppu);
        // Keeps what follows the first '#': "icons.png#gear" becomes "gear". Without a '#', npos +
        // 1 wraps to 0 and the whole entry is the name.
        sprite->SetName(entry.substr(entry.find('#') + 1));
        return sprite;
    } catch (const std::exception& e) {
        throw ContentError(fmt::format("{}: {}", where, e.what()));
    }
}

// Decodes the picture once and shares it among its sprites. With `all` false it stops after the
// first definition, so an error in a later one shows up only in array and list requests.
std::vector<std::shared_ptr<Sprite>> DecodeSprites(const ContentBundle& bundle,
                                                   const std::string& path, bool all) {
    auto texture = DecodeTexture(bundle, path);
    std::vector<std::shared_ptr<Sprite>> out;
    const auto subs = bundle.SubAssetEntries(path);
    // Without definitions the picture itself is the one sprite and takes the texture's name.
    if (subs.empty()) {
        auto sprite = Sprite::Create(texture, Rect{0, 0, static_cast<float>(texture->width()),
                                                   static_cast<float>(texture->height())});
        sprite->SetName(texture->name());
        out.push_back(std::move(sprite));
        return out;
    }
    for (const std::string& entry : subs) {
        out.push_back(DecodeSpriteDefinition(bundle, entry, texture));
        if (!all)
            break;
    }
    return out;
}

std::shared_ptr<Template> DecodeTemplate(const ContentBundle& bundle, const std::string& entry) {
    return Template::FromText(bundle.Read(entry), bundle.name() + ":" + entry);
}

// The type held by the std::any depends on the form: shared_ptr<T>, AssetArray<T> or a vector of
// shared_ptr<T>. A reader must any_cast to exactly that type.
template <class T>
std::any Shape(AssetForm form, std::vector<std::shared_ptr<T>> items) {
    switch (form) {
        case AssetForm::Single:
            return items.empty() ? std::shared_ptr<T>() : items.front();
        case AssetForm::Array:
            return AssetArray<T>{std::move(items)};
        case AssetForm::List:
            return items;
    }
    return {};
}

// Puts the entry itself first and its sub-assets after it. A single request skips the sub-assets
// altogether, so they are neither read nor decoded.
template <class T, class Decode>
std::any Collect(const ContentBundle& bundle, const std::string& path, AssetForm form,
                 Decode&& decode) {
    std::vector<std::shared_ptr<T>> items;
    items.push_back(decode(path));
    if (form != AssetForm::Single)
        for (const std::string& entry : bundle.SubAssetEntries(path))
            items.push_back(decode(entry));
    return Shape<T>(form, std::move(items));
}

}  // namespace

// The kind and form in `type` decide the type inside the result. A kind without a decoder leaves
// the switch and reaches the throw at the end.
std::any AssetDecoder::Load(const ContentBundle& bundle, const std::string& path,
                            const ResourceType& type) {
    if (!bundle.Contains(path))
        throw ContentError(fmt::format("bundle {} has no asset {}", bundle.name(), path));
    switch (type.kind) {
        case AssetKind::Text:
        case AssetKind::Bytes:
            return Collect<TextAsset>(bundle, path, type.form,
                                      [&](const std::string& e) { return DecodeText(bundle, e); });
        case AssetKind::Texture:
            // Sub-asset entries of a picture define sprites, not textures.
            return Shape<Texture2D>(type.form, {DecodeTexture(bundle, path)});
        case AssetKind::Sprite:
            // Any form but Single asks for all the sprites.
            return Shape<Sprite>(type.form,
                                 DecodeSprites(bundle, path, type.form != AssetForm::Single));
        case AssetKind::Template:
            // A template has no sub-assets here, so an array or list holds exactly one item.
            return Shape<Template>(type.form, {DecodeTemplate(bundle, path)});
        case AssetKind::Any:
        case AssetKind::Bundle:
            break;
    }
    throw ContentError(
        fmt::format("bundle {}: {} cannot be loaded as {}", bundle.name(), path, type.Name()));
}

}  // namespace Engine::Content
