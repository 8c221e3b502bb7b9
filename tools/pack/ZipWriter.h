#pragma once
// Writes a zip archive that depends only on its entries: sorted by name, one fixed timestamp,
// fixed attributes, deflate at a fixed level. The same entries give the same bytes.

#include <map>
#include <string>

namespace Nexil::Pack {

class ZipWriter {
  public:
    // Adds or replaces an entry.
    void Add(const std::string& name, std::string bytes) { entries_[name] = std::move(bytes); }
    std::size_t size() const { return entries_.size(); }
    // Writes the archive to `path` (replacing it); throws PackError.
    void Write(const std::string& path) const;

  private:
    std::map<std::string, std::string> entries_;
};

}  // namespace Nexil::Pack
