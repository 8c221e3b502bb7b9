/*
 * Opens zip archives from a path or from bytes in memory and reads whole entries out of them. Both
 * ways of opening end by indexing the entry names, after which the index stays unchanged and reads
 * go from name to archive position to data. The object owns the libzip handle from the moment it
 * is stored, so a later exception still closes it. Failures surface as ContentError.
 */
#include "engine/content/ZipArchive.h"

#include <fmt/format.h>
#include <zip.h>

#include "engine/content/ContentError.h"

namespace Engine::Content {

namespace {

std::string ErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

// Opened without ZIP_CHECKCONS: that check reads every local header up front and doubles the
// cost of loading small assets, while reads still verify sizes and CRCs, remote bundles are
// hash-checked before they enter the cache and built-in ones ship with the app.
std::unique_ptr<ZipArchive> ZipArchive::OpenFile(const std::string& path) {
    int code = 0;
    zip* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!archive)
        throw ContentError(fmt::format("cannot open bundle {}: {}", path, ErrorText(code)));
    std::unique_ptr<ZipArchive> z(new ZipArchive);
    z->name_ = path;
    z->archive_ = archive;
    z->Index();
    return z;
}

std::unique_ptr<ZipArchive> ZipArchive::OpenMemory(std::string bytes, const std::string& name) {
    std::unique_ptr<ZipArchive> z(new ZipArchive);
    z->name_ = name;
    // The bytes must be in place before the source is created: libzip is given a pointer into
    // memory_ and, with the 0 flag, neither copies nor frees it.
    z->memory_ = std::move(bytes);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source =
        zip_source_buffer_create(z->memory_.data(), z->memory_.size(), 0, &error);
    if (!source) {
        const std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw ContentError(fmt::format("cannot open bundle {}: {}", name, text));
    }
    zip* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) {
        // A failed open leaves the source with the caller; after a successful one the archive owns
        // it.
        zip_source_free(source);
        const std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw ContentError(fmt::format("cannot open bundle {}: {}", name, text));
    }
    zip_error_fini(&error);
    z->archive_ = archive;
    z->Index();
    return z;
}

ZipArchive::~ZipArchive() {
    // Null when opening failed. Discarding closes without writing, and runs before memory_ is
    // destroyed.
    if (archive_)
        zip_discard(archive_);
}

// Stores each entry's position in the archive, which can differ from its place in names_: for a/,
// a/x the folder is skipped, so a/x is first in names_ but maps to 1.
void ZipArchive::Index() {
    const zip_int64_t count = zip_get_num_entries(archive_, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* n = zip_get_name(archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (!n)
            continue;
        std::string entry(n);
        if (entry.empty() || entry.back() == '/')
            continue;
        // The first of two entries with one name wins.
        if (index_.emplace(entry, static_cast<std::uint64_t>(i)).second)
            names_.push_back(std::move(entry));
    }
}

std::string ZipArchive::Read(const std::string& entry, std::uint64_t maxBytes) const {
    const auto it = index_.find(entry);
    if (it == index_.end())
        throw ContentError(fmt::format("bundle {} has no entry {}", name_, entry));
    // The lookup above needs no lock, but the libzip handle is shared by all reads.
    std::lock_guard lock(mutex_);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_, it->second, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        throw ContentError(fmt::format("bundle {}: cannot read entry {}", name_, entry));
    if (st.size > maxBytes)
        throw ContentError(
            fmt::format("bundle {}: entry {} is larger than {} bytes", name_, entry, maxBytes));
    // Declared after the lock, so the entry is closed before the mutex is released.
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive_, it->second, 0));
    if (!file)
        throw ContentError(fmt::format("bundle {}: cannot open entry {}: {}", name_, entry,
                                       zip_strerror(archive_)));
    std::string out(static_cast<std::size_t>(st.size), '\0');
    std::size_t done = 0;
    while (done < out.size()) {
        const zip_int64_t n = zip_fread(file.get(), out.data() + done, out.size() - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    // A further read must find the end: the data may not be longer than recorded either.
    char extra = 0;
    // With 10 bytes recorded, an eleventh gives tail 1 and a short read gives -1; both are
    // rejected. An empty entry skips the loop and passes with tail 0.
    const zip_int64_t tail = done == out.size() ? zip_fread(file.get(), &extra, 1) : -1;
    if (done != out.size() || tail != 0)
        throw ContentError(fmt::format("bundle {}: entry {} is damaged: {}", name_, entry,
                                       zip_file_strerror(file.get())));
    return out;
}

}  // namespace Engine::Content
