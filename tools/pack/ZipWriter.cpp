/*
 * Writes the collected entries to a zip through libzip, with fixed times, modes and compression so
 * that equal entries give equal archives. Failures are thrown as PackError.
 */
#include "tools/pack/ZipWriter.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>

#include "tools/pack/PackError.h"

namespace Nexil::Pack {

namespace {

// 2000-01-01 00:00:00 in DOS date and time fields.
constexpr zip_uint16_t kDosDate = ((2000 - 1980) << 9) | (1 << 5) | 1;
constexpr zip_uint16_t kDosTime = 0;

std::string Reason(zip_t* archive) {
    return archive ? zip_strerror(archive) : "unknown error";
}

}  // namespace

void ZipWriter::Write(const std::string& path) const {
    std::error_code ec;
    // Errors from these two calls are not checked here; a path that cannot be written shows up in
    // the libzip calls.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::filesystem::remove(path, ec);
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw PackError(fmt::format("cannot create {}: {}", path, text));
    }
    auto fail = [&](const std::string& what) {
        // The text is built first because zip_discard frees the archive that holds the error.
        const std::string text = fmt::format("writing {}: {}: {}", path, what, Reason(archive));
        zip_discard(archive);
        throw PackError(text);
    };
    for (const auto& [name, bytes] : entries_) {
        // The last argument 0 leaves the buffer with entries_, which must stay unchanged until
        // zip_close has read it.
        zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        if (!source)
            fail(name);
        const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // zip_file_add takes over the source only on success, so it is freed here after a
            // failure.
            zip_source_free(source);
            fail(name);
        }
        const auto i = static_cast<zip_uint64_t>(index);
        if (zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, 9) != 0 ||
            zip_file_set_dostime(archive, i, kDosTime, kDosDate, 0) != 0 ||
            zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFREG | 0644) << 16) != 0)
            fail(name);
    }
    // libzip writes the data during close. A failed close leaves the archive open, so fail can
    // still discard it.
    if (zip_close(archive) != 0)
        fail("close");
}

}  // namespace Nexil::Pack
