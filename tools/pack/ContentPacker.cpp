/*
 * Turns a pack file and a source folder into bundles, catalogs and the list of built-in bundles.
 * BuildContent loads the pack file and the keys, CollectAssets expands the entries into a sorted
 * list of files with types and lookup keys, and then each group that has members becomes one zip
 * whose hash goes into its file name. The catalog grows alongside and is serialised once, so both
 * copies, the hash and the signature rest on the same text. Pack file, keys and asset list are
 * checked before old app output is cleared; images and sprite rects are checked later, while
 * bundles are built.
 */
#include "tools/pack/ContentPacker.h"

#include <fmt/format.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "engine/content/Catalog.h"
#include "engine/content/CatalogSignature.h"
#include "engine/content/ContentHash.h"
#include "engine/content/ResourceType.h"
#include "engine/core/Files.h"
#include "engine/render/Texture2D.h"
#include "framework/lua/LuaCrypto.h"
#include "tools/pack/PackError.h"
#include "tools/pack/PackFile.h"
#include "tools/pack/ZipWriter.h"

namespace fs = std::filesystem;
using Engine::Content::Catalog;
using Engine::Content::CatalogAsset;
using Engine::Content::CatalogBundle;
using Engine::Content::CatalogData;
using Engine::Content::CatalogSignature;
using Engine::Files::Join;

namespace Nexil::Pack {

namespace {

// One file to pack, with the settings of its entry and its group already merged. BuildContent
// needs no further look at the pack entries.
struct Asset {
    std::string projectPath;
    std::string sourcePath;
    std::string group;
    std::string type;
    // The address comes first, then the content id, then "lua" for scripts, then group labels and
    // entry labels, without repeats.
    std::vector<std::string> keys;
    std::vector<PackSprite> sprites;
    // True for .lua files below luaSource; only these are scrambled and need the settings file.
    bool script = false;
};

std::string TypeByExtension(const std::string& path) {
    std::string ext = Engine::Files::Extension(path);
    // Lower-casing makes "Hero.PNG" a texture just like "hero.png". The cast to unsigned char
    // keeps tolower defined for bytes above 127.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (ext == ".lua" || ext == ".txt" || ext == ".json" || ext == ".csv" || ext == ".xml")
        return "text";
    if (ext == ".png" || ext == ".jpg" || ext == ".jpeg")
        return "texture";
    return "bytes";
}

// Describes one sprite of a picture as JSON. Without a rect the sprite covers the whole picture: a
// 64x32 image gives [0, 0, 64, 32]. The fields are written in a fixed order, so equal sprites give
// equal bytes.
std::string SpriteJson(const PackSprite& s, int width, int height) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("rect");
    w.StartArray();
    const float rect[4] = {s.hasRect ? s.rect[0] : 0.0f, s.hasRect ? s.rect[1] : 0.0f,
                           s.hasRect ? s.rect[2] : static_cast<float>(width),
                           s.hasRect ? s.rect[3] : static_cast<float>(height)};
    for (float v : rect)
        w.Double(v);
    w.EndArray();
    w.Key("pivot");
    w.StartArray();
    w.Double(s.pivot[0]);
    w.Double(s.pivot[1]);
    w.EndArray();
    w.Key("pixelsPerUnit");
    w.Double(s.pixelsPerUnit);
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

// A linear search instead of a set keeps the keys in the order they were added. A label that
// repeats the address or another label is dropped.
void AddKey(std::vector<std::string>& keys, const std::string& key) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end())
        keys.push_back(key);
}

// Removes what an earlier run wrote into an app folder of ours.
void ClearOutputs(const std::string& folder) {
    std::error_code ec;
    // A missing folder is normal on a first run and leaves nothing to clear.
    if (!fs::is_directory(folder, ec))
        return;
    // The walk does not enter subfolders, and files with other names stay. That is why the
    // platform folder below the content folder needs a call of its own.
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file() &&
            (Engine::Files::Extension(name) == ".bundle" || name.rfind("catalog", 0) == 0))
            fs::remove(e.path(), ec);
    }
}

// Turns a file error into a PackError, so callers see a failed write as the same type as a bad
// input.
void Write(const std::string& path, const std::string& bytes) {
    try {
        Engine::Files::WriteAll(path, bytes);
    } catch (const std::exception& e) {
        throw PackError(e.what());
    }
}

// Expands every entry into single files and settles type, address and keys for each. Both the
// project path and the address must be unique across the whole pack, not just within one entry or
// group.
std::vector<Asset> CollectAssets(const PackFile& pack, const std::string& sourceDir) {
    std::vector<Asset> assets;
    std::map<std::string, std::string> addresses;  // address -> project path
    std::set<std::string> files;
    for (std::size_t i = 0; i < pack.entries.size(); ++i) {
        const PackEntry& entry = pack.entries[i];
        const std::string where = fmt::format("entries[{}]", i);
        const std::string full = Join(sourceDir, entry.path);
        std::vector<std::string> paths;
        if (Engine::Files::IsDirectory(full)) {
            // An address names one asset and sprites describe one picture, so neither can be
            // shared out over the files of a folder.
            if (!entry.address.empty() || !entry.sprites.empty())
                throw PackError(fmt::format(
                    "{}: \"address\" and \"sprites\" need a single file, {} is a folder", where,
                    entry.path));
            for (const std::string& rel : Engine::Files::List(full, true))
                if (!Engine::Files::IsDirectory(Join(full, rel)))
                    paths.push_back(entry.path + "/" + rel);
        } else if (Engine::Files::Exists(full)) {
            paths.push_back(entry.path);
        } else {
            throw PackError(
                fmt::format("{}: {} does not exist in {}", where, entry.path, sourceDir));
        }
        // FindGroup cannot return null here, because Parse rejects an entry whose group is
        // unknown.
        const PackGroup& group = *pack.FindGroup(entry.group);
        for (const std::string& path : paths) {
            // '#' separates the picture's path from the sprite name in bundle entries such as
            // "ui/a.png#icon", so a path containing it would be ambiguous.
            if (path.find('#') != std::string::npos)
                throw PackError(
                    fmt::format("{}: {}: '#' is not allowed in asset paths", where, path));
            // A folder entry and a file entry may overlap; the second one to reach a file is
            // refused, so each file lands in exactly one group.
            if (!files.insert(path).second)
                throw PackError(fmt::format("{}: {} is listed by two entries", where, path));
            Asset a;
            a.projectPath = path;
            a.sourcePath = Join(sourceDir, path);
            a.group = group.name;
            a.sprites = entry.sprites;
            // The added slash stops "Assets/LuaSrc2/a.lua" from matching "Assets/LuaSrc". With an
            // empty luaSource the prefix is "/", which matches nothing because entry paths never
            // start with a slash.
            const std::string luaPrefix = pack.luaSource + "/";
            a.script = Engine::Files::Extension(path) == ".lua" && path.rfind(luaPrefix, 0) == 0;
            // An explicit type wins, then the presence of sprites, and the extension decides only
            // when neither is given.
            a.type = !entry.type.empty() ? entry.type
                                         : (!a.sprites.empty() ? "sprite" : TypeByExtension(path));
            const auto type = Engine::Content::ResourceType::Parse(a.type);
            // Any and Bundle do parse as types but are refused as the type of a packed file.
            if (!type || type->kind == Engine::Content::AssetKind::Any ||
                type->kind == Engine::Content::AssetKind::Bundle)
                throw PackError(fmt::format("{}: unknown type \"{}\"", where, a.type));
            if (!a.sprites.empty() && type->kind != Engine::Content::AssetKind::Sprite)
                throw PackError(
                    fmt::format("{}: sprites need the type sprite, not {}", where, a.type));
            // With luaSource "Assets/LuaSrc", the script "Assets/LuaSrc/ui/main.lua" gets the
            // address "ui/main.lua"; the extension stays. Other files default to their full
            // project path.
            const std::string address = !entry.address.empty() ? entry.address
                                        : a.script             ? path.substr(luaPrefix.size())
                                                               : path;
            // emplace leaves an existing element untouched, so it->second is the path that took
            // the address first and the message can name both files.
            if (auto [it, fresh] = addresses.emplace(address, path); !fresh)
                throw PackError(
                    fmt::format("duplicate address \"{}\": {} and {}", address, it->second, path));
            AddKey(a.keys, address);
            AddKey(a.keys, ContentId(path));
            if (a.script)
                AddKey(a.keys, "lua");
            for (const std::string& l : group.labels)
                AddKey(a.keys, l);
            for (const std::string& l : entry.labels)
                AddKey(a.keys, l);
            assets.push_back(std::move(a));
        }
    }
    // Sorting removes any influence of entry order and folder listing order on the bundles and the
    // catalog. Paths are unique, so there are no ties.
    std::sort(assets.begin(), assets.end(),
              [](const Asset& x, const Asset& y) { return x.projectPath < y.projectPath; });
    return assets;
}

}  // namespace

std::string ContentId(const std::string& projectPath) {
    // Only the path goes into the hash, so editing a file keeps its id and moving it changes the
    // id. The prefix keeps the value apart from a plain hash of the path; altering it would change
    // every id. 32 of the 64 hex digits are kept.
    return Engine::Content::Sha256Hex("nexil-content-id\n" + projectPath).substr(0, 32);
}

PackResult BuildContent(const PackOptions& options) {
    if (!Engine::Files::IsDirectory(options.sourceDir))
        throw PackError(fmt::format("the source folder {} does not exist", options.sourceDir));
    const PackFile pack = PackFile::Load(options.packFile);
    if (options.signingKeyPath.empty())
        throw PackError("a signing key (Ed25519 private key, PEM) is needed to sign the catalog");
    const auto pem = Engine::Files::TryReadAll(options.signingKeyPath);
    if (!pem)
        throw PackError(fmt::format("the signing key {} cannot be read", options.signingKeyPath));
    PackResult result;
    result.version = pack.version;
    try {
        // Deriving the public key this early also shows that the PEM is usable before any output
        // is touched.
        result.publicKey = CatalogSignature::PublicKeyOf(*pem);
    } catch (const std::exception& e) {
        throw PackError(fmt::format("{}: {}", options.signingKeyPath, e.what()));
    }

    const std::vector<Asset> assets = CollectAssets(pack, options.sourceDir);
    std::optional<ScrambleKey> key;
    // The settings file is required only if at least one script is packed. The dereference of key
    // in the group loop relies on the same condition.
    if (std::any_of(assets.begin(), assets.end(), [](const Asset& a) { return a.script; })) {
        if (options.settingsPath.empty())
            throw PackError(
                "Lua scripts are packed: the settings file with \"scripts.scramble\" is needed "
                "(--settings)");
        try {
            key = ScrambleKey::FromSettingsFile(options.settingsPath);
        } catch (const std::exception& e) {
            throw PackError(e.what());
        }
    }

    const std::string appContent = Join(Join(options.outDir, "app"), "content");
    const std::string appBundles = Join(appContent, pack.platform);
    const std::string remote = Join(Join(options.outDir, "remote"), pack.platform);
    // The app's folders hold one build; the content host keeps every version it was given.
    ClearOutputs(appContent);
    ClearOutputs(appBundles);

    CatalogData catalog;
    catalog.locatorId = pack.locatorId;
    catalog.contentVersion = std::to_string(pack.version);
    // Doubled braces are fmt's escape for single ones: version 1042 gives
    // "{RemoteLoadPath}/catalog_1042.hash", with the placeholder left in the text.
    catalog.remoteHash = fmt::format("{{RemoteLoadPath}}/catalog_{}.hash", pack.version);
    std::vector<std::string> builtInFiles;
    for (const PackGroup& group : pack.groups) {
        ZipWriter zip;
        std::vector<const Asset*> members;
        for (const Asset& a : assets) {
            if (a.group != group.name)
                continue;
            members.push_back(&a);
            const auto bytes = Engine::Files::TryReadAll(a.sourcePath);
            if (!bytes)
                throw PackError(fmt::format("{} cannot be read", a.sourcePath));
            if (a.script) {
                zip.Add(a.projectPath, LuaCrypto::Encode(*bytes, *key));
                ++result.scriptCount;
            } else {
                zip.Add(a.projectPath, *bytes);
            }
            // CollectAssets has already refused types that do not parse, so the optional holds a
            // value.
            const auto kind = Engine::Content::ResourceType::Parse(a.type)->kind;
            if (kind == Engine::Content::AssetKind::Texture ||
                kind == Engine::Content::AssetKind::Sprite) {
                Engine::Texture2D texture;
                // Plain textures are decoded too, though only sprites use the size, so a broken
                // image stops the build here.
                if (!texture.LoadImage(*bytes))
                    throw PackError(fmt::format("{} is not a PNG or JPEG image", a.projectPath));
                for (const PackSprite& s : a.sprites) {
                    // Touching the edge is allowed: in a 64x64 picture, x 48 with width 16 ends at
                    // 64 and passes, while width 17 ends at 65 and fails.
                    if (s.hasRect &&
                        (s.rect[0] < 0 || s.rect[1] < 0 || s.rect[2] <= 0 || s.rect[3] <= 0 ||
                         s.rect[0] + s.rect[2] > static_cast<float>(texture.width()) ||
                         s.rect[1] + s.rect[3] > static_cast<float>(texture.height())))
                        throw PackError(
                            fmt::format("{}: sprite \"{}\" lies outside the {}x{} picture",
                                        a.projectPath, s.name, texture.width(), texture.height()));
                    zip.Add(a.projectPath + "#" + s.name,
                            SpriteJson(s, texture.width(), texture.height()));
                }
            }
        }
        // A group without files yields no bundle file and no catalog entry.
        if (members.empty())
            continue;
        // The final name contains the hash of the finished zip, so the zip goes to a temporary
        // file first and is read back to be hashed.
        const std::string staging = Join(options.outDir, group.name + ".bundle.tmp");
        zip.Write(staging);
        const std::string bytes = Engine::Files::ReadAll(staging);
        Engine::Files::Remove(staging);
        const std::string hash = Engine::Content::Sha256Hex(bytes);
        // The first 16 hex digits tell builds of a group apart, so changed content gets a new name
        // and does not replace a bundle that an older remote catalog refers to.
        const std::string file = fmt::format("{}_{}.bundle", group.name, hash.substr(0, 16));
        // A local group goes only into the app, a remote one only to the remote folder, and a
        // remote one with builtIn to both. The last kind therefore adds two paths to
        // result.bundles.
        const bool inApp = group.local || group.builtIn;
        if (inApp) {
            Write(Join(appBundles, file), bytes);
            result.bundles.push_back(Join(appBundles, file));
            builtInFiles.push_back(file);
        }
        if (!group.local) {
            Write(Join(remote, file), bytes);
            result.bundles.push_back(Join(remote, file));
        }
        CatalogBundle bundle;
        bundle.name = group.name;
        // A remote bundle keeps its remote id even when a copy ships in the app. The local form
        // names the platform folder, the remote form does not.
        bundle.internalId = group.local ? fmt::format("{{RuntimePath}}/{}/{}", pack.platform, file)
                                        : fmt::format("{{RemoteLoadPath}}/{}", file);
        bundle.provider = group.sync ? "Nexil.SyncBundleProvider" : "Nexil.BundleProvider";
        bundle.size = static_cast<std::int64_t>(bytes.size());
        bundle.hash = hash;
        // Taken before push_back, so it is the position the bundle is about to get. Skipped groups
        // use up no index.
        const int index = static_cast<int>(catalog.bundles.size());
        catalog.bundles.push_back(std::move(bundle));
        for (const Asset* a : members) {
            CatalogAsset entry;
            entry.internalId = a->projectPath;
            entry.type = a->type;
            entry.provider =
                group.sync ? "Nexil.SyncBundledAssetProvider" : "Nexil.BundledAssetProvider";
            entry.keys = a->keys;
            entry.dependencies = {index};
            catalog.assets.push_back(std::move(entry));
        }
    }
    result.assetCount = assets.size();

    // This one string is hashed, signed and written to both places. Serialising again for any of
    // them would risk a hash or signature that does not fit the file.
    const std::string json = Catalog::Write(catalog);
    const std::string hash = Engine::Content::Sha256Hex(json);
    result.builtInCatalog = Join(appContent, "catalog.json");
    Write(result.builtInCatalog, json);
    Write(Join(appContent, "catalog.hash"), hash);
    result.remoteCatalog = Join(remote, fmt::format("catalog_{}.json", pack.version));
    Write(result.remoteCatalog, json);
    Write(Join(remote, fmt::format("catalog_{}.hash", pack.version)), hash);
    try {
        // The signature covers the JSON text itself, not its hash, and is written only next to the
        // remote catalog.
        Write(Join(remote, fmt::format("catalog_{}.sig", pack.version)),
              CatalogSignature::Sign(*pem, json));
    } catch (const std::exception& e) {
        throw PackError(fmt::format("{}: {}", options.signingKeyPath, e.what()));
    }

    // For version 1042 and one bundle the text is "1042", then
    // "ui_<hash>.bundle|ui_<hash>.bundle". Both sides match because the app copy keeps the remote
    // file name.
    std::string list = std::to_string(pack.version) + "\n";
    for (const std::string& f : builtInFiles)
        list += f + "|" + f + "\n";
    Write(Join(Join(Join(options.outDir, "app"), "resources"), "local_asset_bundles.txt"), list);
    return result;
}

}  // namespace Nexil::Pack
