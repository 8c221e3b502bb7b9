#pragma once
// Files and folders. Failures that a caller waits for throw std::runtime_error naming the path.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Engine::Files {

bool Exists(const std::string& path);
bool IsDirectory(const std::string& path);
std::string ReadAll(const std::string& path);                  // throws when unreadable
std::optional<std::string> TryReadAll(const std::string& path);  // none when unreadable
void WriteAll(const std::string& path, std::string_view data);  // creates parent folders
// Writes a temporary file beside `path`, flushes it to disk and renames it over `path`, so a
// crash leaves either the old or the new contents, never a mix.
void WriteAtomic(const std::string& path, std::string_view data);
void CreateDirectories(const std::string& path);
void Remove(const std::string& path);     // a file or an empty folder; missing is fine
void RemoveAll(const std::string& path);  // recursively; missing is fine
// Relative, '/'-separated paths of the files and folders in `folder` ("a.txt", "sub",
// "sub/b.txt" when recursive), sorted; a missing folder gives an empty list.
std::vector<std::string> List(const std::string& folder, bool recursive = false);
std::string Join(std::string_view a, std::string_view b);  // a + "/" + b (one separator)
std::string FileName(std::string_view path);                // after the last '/'
std::string Extension(std::string_view path);  // last extension of the file name: ".lua" or ""
std::string WithoutExtension(std::string_view path);  // the path without Extension(path)

}  // namespace Engine::Files
