/*
 * Wraps std::filesystem operations in checks that settle missing or already present paths before
 * the disk is changed. The create and delete functions do nothing when there is nothing to do, the
 * moves throw when the source is missing, and moving or copying a file first makes the target's
 * folder.
 */
#include "framework/net/IOUtils.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "engine/core/BuiltinResources.h"

namespace Nexil {

namespace fs = std::filesystem;

namespace {

void CreateParentOf(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    // A bare name such as "a.txt" has an empty parent, which means the current folder and must not
    // be passed to create_directories.
    if (!parent.empty() && !fs::is_directory(parent)) {
        fs::create_directories(parent);
    }
}

}  // namespace

void IOUtils::DirectoryCreate(const std::string& dir) {
    if (!fs::is_directory(dir)) {
        fs::create_directories(dir);
    }
}

bool IOUtils::DirectoryExist(const std::string& dir) {
    // With an error code, a path that cannot be examined yields false instead of an exception.
    std::error_code ec;
    return fs::is_directory(dir, ec);
}

void IOUtils::DirectoryMove(const std::string& src, const std::string& dst) {
    if (!fs::is_directory(src)) {
        throw std::runtime_error("DirectoryMove: no folder " + src);
    }
    // Checked here because a plain rename can replace an empty target folder on some platforms.
    if (fs::exists(dst)) {
        throw std::runtime_error("DirectoryMove: " + dst + " already exists");
    }
    fs::rename(src, dst);
}

void IOUtils::DirectoryDelete(const std::string& dir) {
    // A missing path, or one that names a regular file, is left alone without an error.
    if (fs::is_directory(dir)) {
        fs::remove_all(dir);
    }
}

bool IOUtils::FileExist(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

void IOUtils::FileMove(const std::string& src, const std::string& dst) {
    if (!fs::is_regular_file(src)) {
        throw std::runtime_error("FileMove: no file " + src);
    }
    if (fs::is_regular_file(dst)) {
        fs::remove(dst);
    }
    CreateParentOf(dst);
    fs::rename(src, dst);
}

void IOUtils::FileDelete(const std::string& path) {
    if (fs::is_regular_file(path)) {
        fs::remove(path);
    }
}

void IOUtils::FileCopy(const std::string& src, const std::string& dst) {
    CreateParentOf(dst);
    // copy_options::none fails on an existing target.
    fs::copy_file(src, dst, fs::copy_options::none);
}

std::string IOUtils::ReadTextFromResources(const std::string& fileName) {
    auto asset = Engine::BuiltinResources::Load(fileName);
    return asset ? asset->bytes : std::string();
}

}  // namespace Nexil
