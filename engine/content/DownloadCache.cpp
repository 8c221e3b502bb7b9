/*
 * Turns a bundle name and hash into file paths under one folder, and judges from file sizes alone
 * how much of a bundle is still to be fetched. The object holds nothing but the folder path, so
 * each query looks at the disk again. A download writes to PartPath, and Commit then hashes that
 * file and renames it to CachedPath; the later IsCached test compares only the size.
 */
#include "engine/content/DownloadCache.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "engine/content/Catalog.h"
#include "engine/content/ContentError.h"
#include "engine/content/ContentHash.h"
#include "engine/core/Files.h"

namespace fs = std::filesystem;

namespace Engine::Content {

namespace {

void CheckNames(const std::string& bundleName, const std::string& hash) {
    if (!Catalog::IsSafeName(bundleName))
        throw ContentError(fmt::format("bundle name \"{}\" is not a safe file name", bundleName));
    if (!IsSha256Hex(hash))
        throw ContentError(
            fmt::format("bundle {}: \"{}\" is not a SHA-256 hash", bundleName, hash));
}

// Gives -1 when the size cannot be read, which keeps a missing file distinct from an empty one.
std::int64_t FileSize(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? -1 : static_cast<std::int64_t>(size);
}

}  // namespace

std::string DownloadCache::CachedPath(const std::string& bundleName,
                                      const std::string& hash) const {
    CheckNames(bundleName, hash);
    return Files::Join(Files::Join(folder_, bundleName), hash + ".bundle");
}

std::string DownloadCache::PartPath(const std::string& bundleName, const std::string& hash) const {
    CheckNames(bundleName, hash);
    return Files::Join(Files::Join(folder_, bundleName), hash + ".part");
}

bool DownloadCache::IsCached(const std::string& bundleName, const std::string& hash,
                             std::int64_t size) const {
    return FileSize(CachedPath(bundleName, hash)) == size;
}

std::int64_t DownloadCache::PartialSize(const std::string& bundleName,
                                        const std::string& hash) const {
    // The clamp turns the -1 of a missing part into 0, so callers can use the result as a resume
    // offset.
    return std::max<std::int64_t>(0, FileSize(PartPath(bundleName, hash)));
}

// With size 1000, a part of 400 bytes leaves 600 to fetch, while a part of 1000 counts as nothing
// and gives 1000.
std::int64_t DownloadCache::BytesToDownload(const std::string& bundleName, const std::string& hash,
                                            std::int64_t size) const {
    if (IsCached(bundleName, hash, size))
        return 0;
    const std::int64_t partial = PartialSize(bundleName, hash);
    // A part as long as the whole (or longer) failed its check and is fetched again.
    return partial < size ? size - partial : size;
}

void DownloadCache::Commit(const std::string& bundleName, const std::string& hash,
                           std::int64_t size) const {
    const std::string part = PartPath(bundleName, hash);
    const std::int64_t actual = FileSize(part);
    // Always throws, so no check below runs after a failed one. The removal's own error is
    // ignored, which lets the real reason reach the caller.
    auto reject = [&](const std::string& why) {
        std::error_code ec;
        fs::remove(part, ec);
        throw ContentError(fmt::format("bundle {}: {}", bundleName, why));
    };
    // Compared before hashing because it is cheap; a missing part shows up here as -1 bytes.
    if (actual != size)
        reject(fmt::format("received {} bytes, the catalog says {}", actual, size));
    const std::string actualHash = Sha256HexOfFile(part);
    if (actualHash != hash)
        reject(fmt::format("content hash {} does not match the catalog's {}", actualHash, hash));
    std::error_code ec;
    // Both paths lie in the same bundle folder, so this is a plain rename and no half-copied file
    // appears under the final name.
    fs::rename(part, CachedPath(bundleName, hash), ec);
    if (ec)
        reject(fmt::format("cannot move the download into the cache: {}", ec.message()));
}

bool DownloadCache::ClearBundle(const std::string& bundleName) const {
    // Must come before the join, since the path built from this name is deleted recursively.
    if (!Catalog::IsSafeName(bundleName))
        return false;
    std::error_code ec;
    return fs::remove_all(Files::Join(folder_, bundleName), ec) > 0;
}

void DownloadCache::Clear() const {
    Files::RemoveAll(folder_);
}

}  // namespace Engine::Content
