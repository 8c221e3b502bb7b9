#pragma once
// File-system helpers for scripts. Failures throw std::filesystem::filesystem_error or
// std::runtime_error with the path.

#include <string>

namespace Nexil {

class IOUtils {
  public:
    static void DirectoryCreate(const std::string& dir);
    static bool DirectoryExist(const std::string& dir);
    static void DirectoryMove(const std::string& src, const std::string& dst);
    static void DirectoryDelete(const std::string& dir);
    static bool FileExist(const std::string& path);
    // Replaces an existing file at dst; creates dst's folder when missing.
    static void FileMove(const std::string& src, const std::string& dst);
    static void FileDelete(const std::string& path);
    // Creates dst's folder when missing; an existing dst is a failure (not overwritten).
    static void FileCopy(const std::string& src, const std::string& dst);
    // The text of a built-in resource, or "" when there is none.
    static std::string ReadTextFromResources(const std::string& fileName);
};

}  // namespace Nexil
