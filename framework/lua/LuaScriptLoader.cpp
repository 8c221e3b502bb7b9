/*
 * Finds script bytes for require and turns script references into module names. Loader converts a
 * module name to a path and LoadFromAB tries the override folder first, then the content bundles,
 * decoding tagged text. GetLuaFilePath goes the opposite way, from a runtime key through the
 * content locators to a dotted name, and remembers the result in a cache shared by all loaders.
 */
#include "framework/lua/LuaScriptLoader.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "engine/content/ContentSystem.h"
#include "engine/core/BuiltinResources.h"
#include "engine/core/Files.h"
#include "engine/core/Log.h"
#include "framework/assets/AssetReferenceLua.h"
#include "framework/assets/SyncAssets.h"
#include "framework/lua/LuaCrypto.h"

namespace Nexil {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kEditorSourcePrefixLength = 14;  // "Assets/LuaSrc/"

bool StartsWith(const std::string& s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

LuaScriptLoader::LuaScriptLoader(std::string luaDevPath, std::string luaExt)
    : _luaDevPath(std::move(luaDevPath)), _luaExt(std::move(luaExt)) {
    _luaPathCache.clear();
}

// With the extension ".lua", "ui.login.LoginView" becomes "ui/login/LoginView.lua".
std::optional<std::string> LuaScriptLoader::Loader(const std::string& filepath) const {
    std::string path = filepath;
    std::replace(path.begin(), path.end(), '.', '/');
    return LoadFromAB(path + _luaExt);
}

// Checks the text of the path first, then the real location on disk, because neither check alone
// catches both ".." and links.
bool LuaScriptLoader::StaysInOverrideFolder(const std::string& filepath) const {
    if (filepath.empty() || filepath.front() == '/' || filepath.front() == '\\' ||
        filepath.find('\0') != std::string::npos)
        return false;
    std::size_t start = 0;
    while (start <= filepath.size()) {
        const std::size_t end = filepath.find_first_of("/\\", start);
        const std::size_t stop = end == std::string::npos ? filepath.size() : end;
        // Only a whole component equal to ".." is refused: "ui/../x.lua" fails, "ui/a..b.lua"
        // passes.
        if (filepath.compare(start, stop - start, "..") == 0 && stop - start == 2)
            return false;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // A link inside the folder may still point elsewhere.
    std::error_code ec;
    // The weakly canonical form resolves links in the part that exists and accepts a missing
    // remainder, so a module without an override file is not an error.
    const fs::path base = fs::weakly_canonical(fs::path(_luaDevPath), ec);
    if (ec)
        return false;
    const fs::path full = fs::weakly_canonical(base / fs::path(filepath), ec);
    if (ec)
        return false;
    auto b = base.begin();
    auto f = full.begin();
    // Compared component by component, so a sibling such as "LuaSrc2" does not match "LuaSrc" as a
    // plain string prefix would.
    for (; b != base.end(); ++b, ++f) {
        if (b->empty())
            continue;  // the trailing separator of the folder
        if (f == full.end() || *b != *f)
            return false;
    }
    return true;
}

std::optional<std::string> LuaScriptLoader::LoadFromAB(const std::string& filepath) const {
    if (checkOverride_) {
        if (!StaysInOverrideFolder(filepath)) {
            Engine::Log::Error("LuaScriptLoader: refusing the override path of '" + filepath +
                               "': it leaves " + _luaDevPath);
        } else {
            // Plain concatenation, so the folder must end in a separator.
            const std::string overridePath = _luaDevPath + filepath;
            if (Engine::Files::Exists(overridePath) && !Engine::Files::IsDirectory(overridePath))
                return Engine::Files::ReadAll(overridePath);  // a read failure reaches require
        }
    }
    // A missing asset and a failure to build the key both end here as a logged error and none. A
    // refused override path also arrives here and can still be served from the bundles.
    try {
        auto asset = SyncAssets::LoadAsset<Engine::TextAsset>(filepath);
        // Untagged scripts are plain; only tagged ones need the key.
        if (asset->bytes.compare(0, LuaCrypto::kTag.size(), LuaCrypto::kTag) == 0)
            if (auto decoded = LuaCrypto::Decode(asset->bytes))
                return decoded;
        return asset->bytes;
    } catch (const std::exception& e) {
        Engine::Log::Error(e.what());
    }
    return std::nullopt;
}

std::string LuaScriptLoader::GetLuaLocation(const std::string& runtimeKey) {
    Engine::Content::LocationList locations;
    for (const auto& locator : Engine::Content::ContentSystem::ResourceLocators())
        if (locator->Locate(runtimeKey, Engine::Content::ResourceType::Any(), locations) &&
            !locations.empty())
            return locations.front()->InternalId();
    Engine::Log::Error("can't find lua file, guid:" + runtimeKey);
    return "";
}

std::string LuaScriptLoader::GetLuaFilePath(const AssetReferenceLua& luaref) {
    const std::string key = luaref.RuntimeKey();
    if (key.empty())
        return "";
    if (auto it = _luaPathCache.find(key); it != _luaPathCache.end())
        return it->second;
    std::string location = GetLuaLocation(key);
    if (location.size() >= 5) {
        const std::size_t start = StartsWith(location, "Assets/") ? kEditorSourcePrefixLength : 0;
        // For "Assets/LuaSrc/ui/login/LoginView.lua" (36 characters) this takes 36 - 4 - 14 = 18
        // characters from position 14, "ui/login/LoginView". The size test keeps the unsigned
        // subtraction from wrapping on shorter paths.
        location = start + 4 <= location.size()
                       ? location.substr(start, location.size() - 4 - start)
                       : std::string();
        std::replace(location.begin(), location.end(), '/', '.');
    }
    // Failed lookups are cached as "" too, so an unknown key is searched and logged once, and
    // stays unknown until the cache is emptied.
    _luaPathCache[key] = location;
    return location;
}

}  // namespace Nexil
