/*
 * Reads the content settings once into plain values, with paths made absolute or joined to their
 * base folders, and derives the cache subfolders and catalog placeholders from them.
 */
#include "engine/content/ContentSettings.h"

#include <algorithm>

#include "engine/core/Application.h"
#include "engine/core/Files.h"
#include "engine/core/Settings.h"

namespace Engine::Content {

namespace {

// An empty path means the base itself and a path starting with '/' replaces it.
std::string Under(const std::string& base, const std::string& path) {
    if (path.empty())
        return base;
    if (path.front() == '/')
        return path;
    return Files::Join(base, path);
}

// Stops at one character so that the root "/" survives.
std::string WithoutTrailingSlash(std::string s) {
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

}  // namespace

ContentSettings ContentSettings::FromSettings() {
    ContentSettings s;
    s.runtimePath = WithoutTrailingSlash(
        Under(Application::appPath(), Settings::GetString("content.runtimePath", "content")));
    // Needs `runtimePath` from above, which relative catalog paths are joined to.
    for (const std::string& c : Settings::GetStringList("content.catalogs"))
        s.catalogs.push_back(Under(s.runtimePath, c));
    // Keeps the list from being empty, which ContentSystem::Initialize relies on when it takes the
    // first catalog.
    if (s.catalogs.empty())
        s.catalogs.push_back(Files::Join(s.runtimePath, "catalog.json"));
    s.remoteLoadPath = WithoutTrailingSlash(Settings::GetString("content.remoteLoadPath"));
    s.cacheFolder = WithoutTrailingSlash(Under(
        Application::persistentDataPath(), Settings::GetString("content.cacheFolder", "content")));
    s.publicKey = Settings::GetString("content.publicKey");
    // Clamped before the cast: 0 becomes 1, 100 becomes 64, and a negative number cannot wrap to a
    // huge unsigned one.
    s.maxConcurrentDownloads = static_cast<std::size_t>(
        std::clamp<long long>(Settings::GetInt("content.maxConcurrentDownloads", 8), 1, 64));
    s.progressLine = Settings::GetBool("content.progressLine", true);
    return s;
}

std::string ContentSettings::BundleCacheFolder() const {
    return Files::Join(cacheFolder, "bundles");
}

std::string ContentSettings::CatalogCacheFolder() const {
    return Files::Join(cacheFolder, "catalogs");
}

std::map<std::string, std::string> ContentSettings::Variables() const {
    return {{"RuntimePath", runtimePath}, {"RemoteLoadPath", remoteLoadPath}};
}

}  // namespace Engine::Content
