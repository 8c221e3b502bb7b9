#pragma once
// Read access to a zip archive (libzip): entries in the archive's order, whole-entry reads.
// One archive may be read from several threads; reads are serialised.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct zip;

namespace Engine::Content {

class ZipArchive {
  public:
    // Throws ContentError naming the file and libzip's reason.
    static std::unique_ptr<ZipArchive> OpenFile(const std::string& path);
    // Keeps its own copy of the bytes.
    static std::unique_ptr<ZipArchive> OpenMemory(std::string bytes, const std::string& name);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    const std::string& name() const { return name_; }
    // Entry names in the archive's order (folders excluded).
    const std::vector<std::string>& EntryNames() const { return names_; }
    bool Contains(const std::string& entry) const { return index_.count(entry) != 0; }
    // The entry's bytes; throws ContentError when it is missing, larger than `maxBytes` or
    // does not decompress to its recorded size and checksum.
    std::string Read(const std::string& entry, std::uint64_t maxBytes = kMaxEntryBytes) const;

    static constexpr std::uint64_t kMaxEntryBytes = 256ull << 20;

  private:
    ZipArchive() = default;
    void Index();
    std::string name_;
    std::string memory_;  // backing bytes of OpenMemory
    zip* archive_ = nullptr;
    std::vector<std::string> names_;
    std::unordered_map<std::string, std::uint64_t> index_;
    mutable std::mutex mutex_;
};

}  // namespace Engine::Content
