/*
 * Computes SHA-256 through OpenSSL's EVP calls, in one step for bytes in memory and in pieces for
 * files. Both ways end in Hex, so their results can be compared as plain strings.
 */
#include "engine/content/ContentHash.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include "engine/content/ContentError.h"

namespace Engine::Content {

namespace {

struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Writes the high half of each byte first: 0xAF gives "af". The 32 bytes of a SHA-256 digest
// become 64 characters.
std::string Hex(const unsigned char* digest, unsigned int length) {
    static const char* kDigits = "0123456789abcdef";
    std::string out(length * 2, '0');
    for (unsigned int i = 0; i < length; ++i) {
        out[i * 2] = kDigits[digest[i] >> 4];
        out[i * 2 + 1] = kDigits[digest[i] & 15];
    }
    return out;
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    return Hex(digest, length);
}

std::string Sha256HexOfFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ContentError(fmt::format("cannot read {}", path));
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    std::string buffer(1 << 16, '\0');
    // The last read is usually short and sets the fail bit, yet its bytes count: 70000 bytes
    // arrive as 65536 and then 4464.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto n = in.gcount();
        if (n > 0)
            EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(n));
    }
    // Reaching the end also sets fail and eof, so only the bad bit tells a read error.
    if (in.bad())
        throw ContentError(fmt::format("cannot read {}", path));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    return Hex(digest, length);
}

bool IsSha256Hex(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

}  // namespace Engine::Content
