/*
 * Decides where bundles and catalogs are really fetched from. Init reads the table of bundles
 * shipped with the app and installs two callbacks in the content system: one rewrites each
 * location's internal id, the other records the resource version once a catalog is cached. A
 * bundle id goes to its shipped copy if there is one, otherwise to the download base; a text
 * catalog id gets the target version in its file name and then the download base. The callbacks
 * read static settings at call time, so changes to the version or base apply to later requests.
 */
#include "framework/assets/CatalogUrlEval.h"

#include <fmt/format.h>

#include <stdexcept>
#include <string_view>
#include <vector>

#include "engine/content/ContentSystem.h"
#include "engine/content/ResourceLocation.h"
#include "engine/core/BuiltinResources.h"
#include "engine/core/Files.h"
#include "engine/core/Log.h"
#include "engine/core/StateReset.h"
#include "framework/assets/IntegerText.h"

namespace Nexil {

using Engine::Content::AssetKind;
using Engine::Content::ContentSystem;
using Engine::Content::ResourceLocation;

namespace {

// Each character of separators splits on its own. With dropEmpty false there is always at least
// one piece: "a|b|" gives "a", "b" and "", and empty text gives one empty piece, so front() is
// valid.
std::vector<std::string> Split(std::string_view text, std::string_view separators, bool dropEmpty) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(separators, start);
        if (end == std::string_view::npos)
            end = text.size();
        if (!dropEmpty || end > start)
            out.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Throws when the text is not a 64-bit integer; both callers turn that into version 0.
std::int64_t ParseVersion(const std::string& text) {
    const auto v = ParseInteger<std::int64_t>(text);
    if (!v)
        throw std::invalid_argument(fmt::format("'{}' is not a 64-bit integer", text));
    return *v;
}

// Position just after "scheme://" of an absolute http(s) URL, or npos.
std::size_t AuthorityStart(const std::string& url) {
    // The match is case-sensitive and needs a host character right after the scheme, so a third
    // slash there means no authority.
    for (std::string_view scheme : {"http://", "https://"})
        if (url.starts_with(scheme) && url.size() > scheme.size() && url[scheme.size()] != '/')
            return scheme.size();
    return std::string::npos;
}

// RFC 3986 dot-segment removal, so a rewritten URL stays below the download base.
std::string RemoveDotSegments(const std::string& path) {
    // The path must start with '/', which is cut off before splitting. "/a/b/../c/." keeps a and
    // c, then adds an empty segment for the final dot, giving "/a/c/".
    std::vector<std::string> kept;
    const std::vector<std::string> segments = Split(path.substr(1), "/", false);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const std::string& s = segments[i];
        const bool last = i + 1 == segments.size();
        if (s == ".") {
            if (last)
                kept.emplace_back();
        } else if (s == "..") {
            // A ".." at the root has nothing to remove and is ignored: "/../x" becomes "/x".
            if (!kept.empty())
                kept.pop_back();
            if (last)
                kept.emplace_back();
        } else {
            kept.push_back(s);
        }
    }
    std::string out;
    for (const std::string& s : kept)
        out += "/" + s;
    return out.empty() ? "/" : out;
}

bool HasParentSegment(std::string_view path) {
    for (const std::string& s : Split(path, "/\\", false))
        if (s == "..")
            return true;
    return false;
}

// Registered at start-up, so settings changed without an Init are reset as well.
const bool kResetRegistered = [] {
    Engine::StateReset::Register("Nexil::CatalogUrlEval", [] { CatalogUrlEval::Reset(); });
    return true;
}();

}  // namespace

std::string CatalogUrlEval::ResVersionCachePath() {
    return Engine::Files::Join(ContentSystem::CacheFolder(), kResVersionFileName);
}

// Both versions end as 0 when they can't be read. The callbacks are installed even if the shipped
// list is missing; the table is then empty, and bundles go to the download base.
void CatalogUrlEval::Init(std::int64_t& builtinVersion, std::int64_t& cacheVersion) {
    builtinVersion = 0;
    ReadCacheResVersion(cacheVersion);
    const auto list =
        Engine::BuiltinResources::Load(Engine::Files::WithoutExtension(LocalAbConfigName));
    std::unordered_map<std::string, std::string> bundles;
    if (list) {
        // Splitting on either character and dropping empty pieces accepts both line-ending styles
        // and skips blank lines.
        const std::vector<std::string> lines = Split(list->bytes, "\r\n", true);
        if (!lines.empty()) {
            try {
                // The first line holds the version before its first '|'. A bad version is logged,
                // but the bundle lines below are still read.
                builtinVersion = ParseVersion(Split(lines.front(), "|", false).front());
            } catch (const std::exception& e) {
                Engine::Log::Error(
                    fmt::format("CatalogUrlEval: the version line of {} cannot be read: {}",
                                LocalAbConfigName, e.what()));
                builtinVersion = 0;
            }
        }
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const std::vector<std::string> fields = Split(lines[i], "|", false);
            // Maps the bundle's file name to its shipped file name. Shorter lines are skipped,
            // extra fields ignored, and the last of duplicate names wins.
            if (fields.size() >= 2)
                bundles.insert_or_assign(fields[0], fields[1]);
        }
    }
    _localBundles = std::move(bundles);
    ContentSystem::SetInternalIdTransformFunc(
        [](const ResourceLocation& location) { return InternalIdTransFunc(location); });
    InstallCatalogHook();
}

bool CatalogUrlEval::ReadCacheResVersion(std::int64_t& cacheResVersion) {
    cacheResVersion = 0;
    try {
        const std::string path = ResVersionCachePath();
        if (!Engine::Files::Exists(path))
            return false;
        cacheResVersion = ParseVersion(Engine::Files::ReadAll(path));
        return true;
    } catch (const std::exception& e) {
        Engine::Log::Info(
            fmt::format("CatalogUrlEval: cannot read the cached resource version: {}", e.what()));
        cacheResVersion = 0;
        return false;
    }
}

void CatalogUrlEval::SaveCurResVersion() {
    // A negative version suppresses the write; 0 is still written.
    if (DstResVersion < 0)
        return;
    Engine::Files::WriteAll(ResVersionCachePath(), std::to_string(DstResVersion));
}

void CatalogUrlEval::DeleteCacheResVersionFile() {
    try {
        const std::string path = ResVersionCachePath();
        if (Engine::Files::Exists(path))
            Engine::Files::Remove(path);
    } catch (const std::exception& e) {
        Engine::Log::Info(
            fmt::format("CatalogUrlEval: cannot delete the cached resource version: {}", e.what()));
    }
}

// The version file goes along with the bundles, so the next Init doesn't report a version whose
// content was deleted. If clearing the bundle cache throws, the version file and folder are left
// alone.
void CatalogUrlEval::DeleteBundleCache() {
    try {
        ContentSystem::ClearBundleCache();
        DeleteCacheResVersionFile();
        const std::string folder = ContentSystem::CacheFolder();
        if (Engine::Files::IsDirectory(folder))
            Engine::Files::RemoveAll(folder);
    } catch (const std::exception& e) {
        Engine::Log::Info(
            fmt::format("CatalogUrlEval: cannot delete the bundle cache: {}", e.what()));
    }
}

// Leaves the table present but empty and keeps the list's name, whereas Reset also restores the
// default name and drops the table. The installed callbacks remain in both cases.
void CatalogUrlEval::Cleanup() {
    DstResVersion = 0;
    s_resDownloadPath.clear();
    if (_localBundles)
        _localBundles->clear();
}

void CatalogUrlEval::InstallCatalogHook() {
    ContentSystem::SetCatalogCachedHook([] { SaveCurResVersion(); });
}

void CatalogUrlEval::Reset() {
    DstResVersion = 0;
    s_resDownloadPath.clear();
    LocalAbConfigName = "local_asset_bundles.txt";
    _localBundles.reset();
}

// Swaps scheme and host for the download base, keeps path and query, and drops the fragment. If
// the part after the host is "/a/../b.bundle?v=1#x", the result is the base followed by
// "/b.bundle?v=1". The base should have no trailing slash, since the path brings its own.
std::string CatalogUrlEval::ReplaceResDownloadPath(const std::string& path) {
    if (s_resDownloadPath.empty() || !path.starts_with("http"))
        return path;
    // Ids that start with "http" but are no absolute http(s) URL keep their text.
    const std::size_t authority = AuthorityStart(path);
    if (authority == std::string::npos)
        return path;
    const std::size_t fragment = path.find('#', authority);
    const std::string withoutFragment = path.substr(0, fragment);
    const std::size_t pathStart = withoutFragment.find_first_of("/?", authority);
    if (pathStart == std::string::npos)
        return s_resDownloadPath + "/";
    const std::size_t query = withoutFragment.find('?', pathStart);
    std::string uriPath = withoutFragment.substr(pathStart, query - pathStart);
    // When a query follows the host directly, the path is empty and needs its slash.
    if (uriPath.empty() || uriPath.front() != '/')
        uriPath.insert(0, "/");
    const std::string uriQuery =
        query == std::string::npos ? std::string() : withoutFragment.substr(query);
    return s_resDownloadPath + RemoveDotSegments(uriPath) + uriQuery;
}

// An empty result means no shipped copy, and the caller falls back to the download base. For
// "/win/ab.bundle" after the host and a table entry from ab.bundle to ab_1.bundle, the result is
// the runtime path plus "/win/ab_1.bundle".
std::string CatalogUrlEval::BuiltInBundlePath(const std::string& id) {
    if (!_localBundles)
        return "";
    const std::size_t lastSlash = id.rfind('/');
    // The table is keyed by bare file name, so the directory plays no part in the match.
    const auto it = _localBundles->find(id.substr(lastSlash + 1));
    if (it == _localBundles->end())
        return "";
    const std::size_t authority = AuthorityStart(id);
    const std::size_t hostEnd =
        authority == std::string::npos ? std::string::npos : id.find('/', authority);
    if (hostEnd == std::string::npos || hostEnd > lastSlash)
        return "";
    // The length includes both end slashes, so the three parts join without adding any.
    const std::string directory = id.substr(hostEnd, lastSlash - hostEnd + 1);
    const std::string& local = it->second;
    // The built-in copy must stay inside the app's content folder.
    if (HasParentSegment(directory) || local.empty() ||
        local.find_first_of("/\\") != std::string::npos || local == "..") {
        Engine::Log::Warning(fmt::format(
            "CatalogUrlEval: {} is not redirected to a built-in copy outside the content folder",
            id));
        return "";
    }
    return ContentSystem::RuntimePath() + directory + local;
}

std::string CatalogUrlEval::InternalIdTransFunc(const ResourceLocation& location) {
    const std::string& id = location.InternalId();
    if (location.Type().kind == AssetKind::Bundle) {
        if (!id.starts_with("http"))
            return id;
        std::string builtIn = BuiltInBundlePath(id);
        return builtIn.empty() ? ReplaceResDownloadPath(id) : builtIn;
    }
    if ((id.ends_with(".json") || id.ends_with(".hash")) &&
        id.find("/catalog_") != std::string::npos) {
        std::string answer = id;
        if (location.Type().IsText()) {
            Engine::Log::Info("CatalogUrlEval: Try get catalog file : " + id);
            if (DstResVersion >= 1) {
                // With target version 42, "/x/catalog_7.hash" becomes "/x/catalog_42.hash". The
                // checks above guarantee both a slash and an extension dot. Below version 1 the
                // name stays as it is.
                const std::size_t slash = answer.rfind('/');
                const std::size_t dot = answer.rfind('.');
                answer = answer.substr(0, slash + 1) + "catalog_" + std::to_string(DstResVersion) +
                         answer.substr(dot);
            }
            answer = ReplaceResDownloadPath(answer);
            Engine::Log::Info("CatalogUrlEval: Actually get catalog file : " + answer);
        }
        Engine::Log::Info("-------override: " + id + "->" + answer);
        return answer;
    }
    return id;
}

}  // namespace Nexil
