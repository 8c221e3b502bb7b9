#pragma once
// The bundle download cache: <folder>/<bundle name>/<hash>.bundle, one file per version of a
// bundle. A download goes to <hash>.part beside it and is renamed into place only after its
// size and SHA-256 match the catalog, so the cache never serves bad bytes; an interrupted
// .part stays and the next download continues it. Names and hashes are checked before they
// become paths, so a catalog cannot point the cache outside its folder.

#include <cstdint>
#include <string>

namespace Engine::Content {

class DownloadCache {
  public:
    explicit DownloadCache(std::string folder) : folder_(std::move(folder)) {}

    const std::string& folder() const { return folder_; }
    // Throws ContentError for a name or hash that is not safe as a file name.
    std::string CachedPath(const std::string& bundleName, const std::string& hash) const;
    std::string PartPath(const std::string& bundleName, const std::string& hash) const;

    // A verified file of that version is in the cache (its size must be `size`).
    bool IsCached(const std::string& bundleName, const std::string& hash, std::int64_t size) const;
    // Bytes an earlier, interrupted download left (0 when none).
    std::int64_t PartialSize(const std::string& bundleName, const std::string& hash) const;
    // Bytes still to fetch for that version.
    std::int64_t BytesToDownload(const std::string& bundleName, const std::string& hash,
                                 std::int64_t size) const;

    // Checks the .part against size and hash and moves it into the cache. On a mismatch the
    // .part is deleted and ContentError says what did not match. Any thread.
    void Commit(const std::string& bundleName, const std::string& hash, std::int64_t size) const;

    // Removes every cached version of the bundle; true when something was removed.
    bool ClearBundle(const std::string& bundleName) const;
    // Removes the whole cache.
    void Clear() const;

  private:
    std::string folder_;
};

}  // namespace Engine::Content
