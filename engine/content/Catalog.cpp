/*
 * Converts the content catalog between JSON text, plain data and a locator that can be searched by
 * key. Parse checks the text strictly and stops at the first fault with a CatalogError, while
 * Write produces the same format from data. CreateLocator relies on what Parse has established,
 * such as non-empty key lists and dependency indices within range, and does not check it again.
 * Bundles come before assets in both Parse and CreateLocator, because assets refer to bundles by
 * index.
 */
#include "engine/content/Catalog.h"

#include <fmt/format.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <set>

#include "engine/content/BundleSizeData.h"
#include "engine/content/ContentError.h"
#include "engine/content/ContentHash.h"

namespace Engine::Content {

namespace {

// Upper limit in bytes for one string field or one asset key.
constexpr std::size_t kMaxText = 4096;

[[noreturn]] void Fail(const std::string& source, const std::string& what) {
    throw CatalogError(fmt::format("catalog {}: {}", source, what));
}

// Rejects members outside the allowed list, so a misspelled optional field is reported instead of
// being silently ignored. Callers must have checked that the value is an object.
void CheckKeys(const rapidjson::Value& object, std::initializer_list<const char*> allowed,
               const std::string& source, const std::string& where) {
    for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
        // Built with the explicit length, so a name containing a NUL character is compared whole
        // and cannot pass as its shorter prefix.
        const std::string_view name(it->name.GetString(), it->name.GetStringLength());
        bool known = false;
        for (const char* a : allowed)
            known = known || name == a;
        if (!known)
            Fail(source, fmt::format("{}: unknown field \"{}\"", where, name));
    }
}

// An absent optional field yields an empty string, which callers cannot tell from one that is
// present but empty. A field that is present must pass the type and length checks even when it is
// optional.
std::string String(const rapidjson::Value& object, const char* name, const std::string& source,
                   const std::string& where, bool required = true) {
    const auto it = object.FindMember(name);
    if (it == object.MemberEnd()) {
        if (required)
            Fail(source, fmt::format("{}: \"{}\" is missing", where, name));
        return "";
    }
    if (!it->value.IsString())
        Fail(source, fmt::format("{}: \"{}\" must be a string", where, name));
    if (it->value.GetStringLength() > kMaxText)
        Fail(source, fmt::format("{}: \"{}\" is too long", where, name));
    return std::string(it->value.GetString(), it->value.GetStringLength());
}

// The reference points into the parsed document and is valid only as long as that document lives.
// A missing member and one of the wrong type give the same error.
const rapidjson::Value& Array(const rapidjson::Value& object, const char* name,
                              const std::string& source, const std::string& where) {
    const auto it = object.FindMember(name);
    if (it == object.MemberEnd() || !it->value.IsArray())
        Fail(source, fmt::format("{}: \"{}\" must be an array", where, name));
    return it->value;
}

// Passes the length explicitly, so text with embedded NUL characters is written in full.
template <class Writer>
void WriteString(Writer& w, const char* key, const std::string& value) {
    w.Key(key);
    w.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
}

}  // namespace

// Works byte by byte, so non-ASCII characters fail. Path separators are outside the set, and the
// two directory names are refused although their characters are allowed: "ui_1f2e.bundle" passes,
// "a/b" and ".." do not.
bool Catalog::IsSafeName(std::string_view name) {
    if (name.empty() || name.size() > 128 || name == "." || name == "..")
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '-'))
            return false;
    return true;
}

CatalogData Catalog::Parse(std::string_view json, const std::string& source) {
    rapidjson::Document doc;
    doc.Parse(json.data(), json.size());
    if (doc.HasParseError())
        Fail(source, fmt::format("malformed JSON at offset {}: {}", doc.GetErrorOffset(),
                                 rapidjson::GetParseError_En(doc.GetParseError())));
    if (!doc.IsObject())
        Fail(source, "the top level must be an object");
    CheckKeys(
        doc,
        {"format", "version", "locatorId", "contentVersion", "remoteHash", "bundles", "assets"},
        source, "catalog");
    if (String(doc, "format", source, "catalog") != "nexil-catalog")
        Fail(source, "\"format\" must be \"nexil-catalog\"");
    const auto version = doc.FindMember("version");
    // The order of the tests matters: GetInt may only be called once the member exists and is
    // known to be an integer. A value written as 1.0 is refused, as RapidJSON reads it as a
    // double.
    if (version == doc.MemberEnd() || !version->value.IsInt() || version->value.GetInt() != 1)
        Fail(source, "\"version\" must be 1");
    CatalogData data;
    data.locatorId = String(doc, "locatorId", source, "catalog");
    if (!IsSafeName(data.locatorId))
        Fail(source, fmt::format("locatorId \"{}\" is not a safe name", data.locatorId));
    data.contentVersion = String(doc, "contentVersion", source, "catalog", false);
    data.remoteHash = String(doc, "remoteHash", source, "catalog", false);

    // Bundle names seen so far. Each name becomes a key and a primary key in the locator, so a
    // repeated one would be ambiguous.
    std::set<std::string> names;
    const auto& bundles = Array(doc, "bundles", source, "catalog");
    for (rapidjson::SizeType i = 0; i < bundles.Size(); ++i) {
        const std::string where = fmt::format("bundles[{}]", i);
        const auto& b = bundles[i];
        if (!b.IsObject())
            Fail(source, where + ": must be an object");
        CheckKeys(b, {"name", "internalId", "provider", "size", "hash"}, source, where);
        CatalogBundle bundle;
        bundle.name = String(b, "name", source, where);
        if (!IsSafeName(bundle.name))
            Fail(source, fmt::format("{}: name \"{}\" is not a safe name", where, bundle.name));
        if (!names.insert(bundle.name).second)
            Fail(source, fmt::format("{}: bundle \"{}\" appears twice", where, bundle.name));
        bundle.internalId = String(b, "internalId", source, where);
        bundle.provider = String(b, "provider", source, where);
        const auto size = b.FindMember("size");
        // Zero is accepted. Fractions and values beyond 64 signed bits fail IsInt64.
        if (size == b.MemberEnd() || !size->value.IsInt64() || size->value.GetInt64() < 0)
            Fail(source, where + ": \"size\" must be a non-negative integer");
        bundle.size = size->value.GetInt64();
        bundle.hash = String(b, "hash", source, where);
        if (!IsSha256Hex(bundle.hash))
            Fail(source, where + ": \"hash\" must be 64 lowercase hex digits");
        data.bundles.push_back(std::move(bundle));
    }

    const auto& assets = Array(doc, "assets", source, "catalog");
    for (rapidjson::SizeType i = 0; i < assets.Size(); ++i) {
        const std::string where = fmt::format("assets[{}]", i);
        const auto& a = assets[i];
        if (!a.IsObject())
            Fail(source, where + ": must be an object");
        CheckKeys(a, {"internalId", "type", "provider", "keys", "dependencies"}, source, where);
        CatalogAsset asset;
        asset.internalId = String(a, "internalId", source, where);
        asset.type = String(a, "type", source, where);
        const auto type = ResourceType::Parse(asset.type);
        // Any and Bundle are kinds ResourceType can express, but an asset entry has to name a
        // concrete asset type. CreateLocator later dereferences the result of parsing this same
        // text, relying on this check.
        if (!type || type->kind == AssetKind::Any || type->kind == AssetKind::Bundle)
            Fail(source, fmt::format("{}: unknown type \"{}\"", where, asset.type));
        asset.provider = String(a, "provider", source, where);
        const auto& keys = Array(a, "keys", source, where);
        // At least one key is required because the first one becomes the primary key of the
        // location.
        if (keys.Empty())
            Fail(source, where + ": \"keys\" must not be empty");
        // Repeated keys within an asset are accepted here; CreateLocator registers each of them
        // once.
        for (const auto& k : keys.GetArray()) {
            if (!k.IsString() || k.GetStringLength() == 0 || k.GetStringLength() > kMaxText)
                Fail(source, where + ": keys must be non-empty strings");
            asset.keys.emplace_back(k.GetString(), k.GetStringLength());
        }
        // The field may be left out, which means no dependencies, but if present it must be an
        // array. With three bundles the valid indices are 0 to 2; the sign is tested before the
        // cast, which would turn -1 into a huge number.
        if (a.HasMember("dependencies")) {
            for (const auto& d : Array(a, "dependencies", source, where).GetArray()) {
                if (!d.IsInt() || d.GetInt() < 0 ||
                    static_cast<std::size_t>(d.GetInt()) >= data.bundles.size())
                    Fail(source, where + ": a dependency is not a bundle index");
                asset.dependencies.push_back(d.GetInt());
            }
        }
        data.assets.push_back(std::move(asset));
    }
    return data;
}

// Keeps the order of the vectors and a fixed order of fields, which makes the output repeatable.
// Nothing is validated here, so data that Parse would refuse is still written.
std::string Catalog::Write(const CatalogData& data) {
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buffer);
    w.SetIndent(' ', 2);
    w.SetFormatOptions(rapidjson::kFormatSingleLineArray);
    w.StartObject();
    WriteString(w, "format", "nexil-catalog");
    w.Key("version");
    w.Int(1);
    WriteString(w, "locatorId", data.locatorId);
    WriteString(w, "contentVersion", data.contentVersion);
    // Left out when empty; Parse reads the missing field back as an empty string. The content
    // version, by contrast, is written even when empty.
    if (!data.remoteHash.empty())
        WriteString(w, "remoteHash", data.remoteHash);
    w.Key("bundles");
    w.StartArray();
    for (const CatalogBundle& b : data.bundles) {
        w.StartObject();
        WriteString(w, "name", b.name);
        WriteString(w, "internalId", b.internalId);
        WriteString(w, "provider", b.provider);
        w.Key("size");
        w.Int64(b.size);
        WriteString(w, "hash", b.hash);
        w.EndObject();
    }
    w.EndArray();
    w.Key("assets");
    w.StartArray();
    for (const CatalogAsset& a : data.assets) {
        w.StartObject();
        WriteString(w, "internalId", a.internalId);
        WriteString(w, "type", a.type);
        WriteString(w, "provider", a.provider);
        w.Key("keys");
        w.StartArray();
        for (const std::string& k : a.keys)
            w.String(k.c_str(), static_cast<rapidjson::SizeType>(k.size()));
        w.EndArray();
        w.Key("dependencies");
        w.StartArray();
        for (int d : a.dependencies)
            w.Int(d);
        w.EndArray();
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

// Makes a single pass from left to right and does not scan inserted values again, so braces inside
// a value stay as they are. For "{RuntimePath}/ui" the braces are at 0 and 12, the name is the 11
// characters between them, and the scan resumes at 13.
std::string Catalog::Expand(const std::string& text,
                            const std::map<std::string, std::string>& variables) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t open = text.find('{', pos);
        if (open == std::string::npos) {
            out.append(text, pos, std::string::npos);
            break;
        }
        const std::size_t close = text.find('}', open);
        // An opening brace that is never closed is not a placeholder; the rest of the text is
        // copied unchanged.
        if (close == std::string::npos) {
            out.append(text, pos, std::string::npos);
            break;
        }
        out.append(text, pos, open - pos);
        const std::string name = text.substr(open + 1, close - open - 1);
        const auto it = variables.find(name);
        // An empty value counts as missing, so an unset path raises an error instead of producing
        // an id that lacks its prefix.
        if (it == variables.end() || it->second.empty())
            throw CatalogError(
                fmt::format("\"{}\" names {{{}}}, which has no value here", text, name));
        out += it->second;
        pos = close + 1;
    }
    return out;
}

std::shared_ptr<ResourceLocationMap> Catalog::CreateLocator(
    const CatalogData& data, const std::map<std::string, std::string>& variables) {
    auto map = std::make_shared<ResourceLocationMap>(data.locatorId);
    // Parallel to data.bundles: position i holds the location of bundle i, which is what the
    // dependency indices of the assets refer to.
    std::vector<LocationPtr> bundles;
    bundles.reserve(data.bundles.size());
    for (const CatalogBundle& b : data.bundles) {
        auto size = std::make_shared<const BundleSizeData>(b.name, b.hash, b.size);
        auto location = std::make_shared<const ResourceLocation>(
            Expand(b.internalId, variables), b.provider, b.name, ResourceType::Bundle(),
            LocationList{}, std::move(size));
        bundles.push_back(location);
        map->Add(b.name, location);
    }
    for (const CatalogAsset& a : data.assets) {
        LocationList deps;
        // Assets share the bundle's location object instead of getting a copy. The order is kept,
        // because the first bundle dependency is the one searched for the entry.
        for (int d : a.dependencies)
            deps.push_back(bundles[static_cast<std::size_t>(d)]);
        auto location = std::make_shared<const ResourceLocation>(
            Expand(a.internalId, variables), a.provider, a.keys.front(),
            *ResourceType::Parse(a.type), std::move(deps));
        // Adds the location once for each distinct key: keys "a", "b", "a" lead to two Add calls,
        // not three.
        std::set<std::string> seen;
        for (const std::string& key : a.keys)
            if (seen.insert(key).second)
                map->Add(key, location);
    }
    return map;
}

}  // namespace Engine::Content
