/*
 * Wraps std::filesystem, file streams and POSIX calls behind free functions that take plain
 * strings. Exists, IsDirectory and TryReadAll report trouble through their result, while the
 * functions that must succeed turn errors into exceptions that name the path. Both write functions
 * create the parent folder first. The path functions at the end work on text alone and treat only
 * '/' as a separator.
 */
#include "engine/core/Files.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace Engine::Files {

namespace {

[[noreturn]] void Fail(const char* what, const std::string& path, const std::error_code& ec) {
    throw std::runtime_error(fmt::format("Files::{}: {}: {}", what, path, ec.message()));
}

[[noreturn]] void FailErrno(const char* what, const std::string& path, int err) {
    throw std::runtime_error(fmt::format("Files::{}: {}: {}", what, path, std::strerror(err)));
}

void CreateParent(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty())
        CreateDirectories(parent.string());
}

// The process id separates processes, the counter separates calls within one, and the random part
// guards against leftovers of an earlier process with the same id. Staying in the target's folder
// keeps the later rename within one file system.
std::string TempNameBeside(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 rng{std::random_device{}()};
    return fmt::format("{}.tmp-{}-{}-{:08x}", path, ::getpid(), counter.fetch_add(1), rng());
}

}  // namespace

bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool IsDirectory(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

std::optional<std::string> TryReadAll(const std::string& path) {
    // On some platforms a stream opens a folder without an error, so folders are ruled out first.
    if (IsDirectory(path))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string data;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size > 0) {
        data.resize(static_cast<std::size_t>(size));
        in.seekg(0, std::ios::beg);
        in.read(data.data(), size);
        // The file may shrink between measuring and reading, so the string is cut to the bytes
        // that really arrived.
        data.resize(static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad())
        return std::nullopt;
    return data;
}

std::string ReadAll(const std::string& path) {
    if (IsDirectory(path))
        throw std::runtime_error("Files::ReadAll: " + path + ": is a folder");
    // Cleared so that the message can't show an error left by earlier work. When it is still 0
    // after the failure, the text falls back to "cannot read".
    errno = 0;
    auto data = TryReadAll(path);
    if (!data) {
        const int e = errno;
        throw std::runtime_error(
            fmt::format("Files::ReadAll: {}: {}", path, e ? std::strerror(e) : "cannot read"));
    }
    return std::move(*data);
}

void WriteAll(const std::string& path, std::string_view data) {
    CreateParent(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        FailErrno("WriteAll", path, errno);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    // Buffered data may reach the file only here, so the stream is checked again after closing to
    // catch a late error such as a full disk.
    out.close();
    if (!out)
        FailErrno("WriteAll", path, errno);
}

void WriteAtomic(const std::string& path, std::string_view data) {
    CreateParent(path);
    const std::string temp = TempNameBeside(path);
    // O_EXCL makes the call fail if the temporary name already exists, instead of writing into
    // another writer's file.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        FailErrno("WriteAtomic", path, errno);
    auto failAndClean = [&](int err) {
        ::unlink(temp.c_str());
        FailErrno("WriteAtomic", path, err);
    };
    const char* p = data.data();
    std::size_t left = data.size();
    // One write may take only part of the data: of 10000 bytes with 4096 accepted, the next pass
    // starts 4096 further on with 5904 left.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Saved before close, which may overwrite errno and so hide the real cause.
            const int err = errno;
            ::close(fd);
            failAndClean(err);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // The contents must be on disk before the rename, or a crash could leave the final name on
    // incomplete data.
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        failAndClean(err);
    }
    if (::close(fd) != 0)
        failAndClean(errno);
    if (::rename(temp.c_str(), path.c_str()) != 0)
        failAndClean(errno);
    // Make the rename itself durable (best effort: not every file system allows it).
    const fs::path parent = fs::path(path).parent_path();
    const std::string folder = parent.empty() ? std::string(".") : parent.string();
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        (void)::fsync(dfd);
        ::close(dfd);
    }
}

void CreateDirectories(const std::string& path) {
    if (path.empty())
        return;
    std::error_code ec;
    fs::create_directories(path, ec);
    // An error is forgiven when the folder is there anyway, for example because another process
    // created it meanwhile.
    if (ec && !IsDirectory(path))
        Fail("CreateDirectories", path, ec);
    if (!IsDirectory(path))
        throw std::runtime_error("Files::CreateDirectories: " + path + ": not a folder");
}

void Remove(const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        Fail("Remove", path, ec);
}

void RemoveAll(const std::string& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        Fail("RemoveAll", path, ec);
}

std::vector<std::string> List(const std::string& folder, bool recursive) {
    std::vector<std::string> out;
    if (!IsDirectory(folder))
        return out;
    std::error_code ec;
    const fs::path base(folder);
    if (recursive) {
        // increment(ec) replaces ++, which would throw its own exception type. An error ends the
        // loop and is reported below with the folder's name.
        for (fs::recursive_directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec))
            out.push_back(it->path().lexically_relative(base).generic_string());
    } else {
        for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec))
            out.push_back(it->path().filename().generic_string());
    }
    if (ec)
        Fail("List", folder, ec);
    // Directory iteration has no specified order. BuiltinResources::Load depends on this sort when
    // it takes the first match.
    std::sort(out.begin(), out.end());
    return out;
}

std::string Join(std::string_view a, std::string_view b) {
    if (a.empty())
        return std::string(b);
    if (b.empty())
        return std::string(a);
    std::string out(a);
    // "a/" with "/b" gives "a/b", dropping one slash, and "a" with "b" gets one added.
    const bool aSlash = out.back() == '/';
    const bool bSlash = b.front() == '/';
    if (aSlash && bSlash)
        out.append(b.substr(1));
    else if (aSlash || bSlash)
        out.append(b);
    else
        out.append("/").append(b);
    return out;
}

std::string FileName(std::string_view path) {
    const auto slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string Extension(std::string_view path) {
    const std::string name = FileName(path);
    const auto dot = name.find_last_of('.');
    // A dot at index 0 belongs to a hidden name such as ".profile", which has no extension. ".."
    // needs its own test because its last dot is at index 1.
    if (dot == std::string::npos || dot == 0 || name == "..")
        return {};
    return name.substr(dot);
}

std::string WithoutExtension(std::string_view path) {
    const std::string ext = Extension(path);
    return std::string(path.substr(0, path.size() - ext.size()));
}

}  // namespace Engine::Files
