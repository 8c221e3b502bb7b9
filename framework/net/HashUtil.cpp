/*
 * Hashes files, streams and byte spans with OpenSSL, writes bytes as hex, and converts to and from
 * Base64. The digest functions go through a Digest, which starts the calling thread's context on
 * construction, takes data through Update and ends with one final step. Because that context is
 * shared, only one Digest may be in use on a thread at a time. Digest and read failures surface as
 * std::runtime_error.
 */
#include "framework/net/HashUtil.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace Nexil {

namespace {

struct MdFree {
    void operator()(EVP_MD* md) const { EVP_MD_free(md); }
};
struct CtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// Fetched once: an implicit fetch on every digest would take the provider lock each time.
const EVP_MD* Md(const char* name) {
    // Every name other than "MD5" selects SHA-1, so another algorithm needs its own branch and its
    // own static here.
    if (std::string_view(name) == "MD5") {
        static const std::unique_ptr<EVP_MD, MdFree> md5(EVP_MD_fetch(nullptr, "MD5", nullptr));
        return md5.get();
    }
    static const std::unique_ptr<EVP_MD, MdFree> sha1(EVP_MD_fetch(nullptr, "SHA1", nullptr));
    return sha1.get();
}

// One context per thread, reused: digests run on socket threads and the main thread.
EVP_MD_CTX* Context() {
    thread_local std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
    return ctx.get();
}

class Digest {
  public:
    explicit Digest(const char* name) : ctx_(Context()) {
        const EVP_MD* md = Md(name);
        // EVP_DigestInit_ex starts the reused context afresh, so data left by a digest abandoned
        // after an exception does not reach this one. A null md means the fetch gave nothing, and
        // the static in Md keeps that null for later calls.
        if (md == nullptr || ctx_ == nullptr || EVP_DigestInit_ex(ctx_, md, nullptr) != 1) {
            throw std::runtime_error(std::string("HashUtil: ") + name + " is not available");
        }
    }
    void Update(const void* data, std::size_t size) {
        // An empty span may carry a null pointer, so zero-sized updates are not passed to OpenSSL.
        if (size > 0 && EVP_DigestUpdate(ctx_, data, size) != 1) {
            throw std::runtime_error("HashUtil: digest update failed");
        }
    }
    std::vector<std::uint8_t> Final() {
        // The buffer has room for the largest digest; the real size, 20 bytes for SHA-1 or 16 for
        // MD5, comes back in size and trims it.
        std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
        unsigned int size = 0;
        if (EVP_DigestFinal_ex(ctx_, out.data(), &size) != 1) {
            throw std::runtime_error("HashUtil: digest final failed");
        }
        out.resize(size);
        return out;
    }

  private:
    EVP_MD_CTX* ctx_;
};

std::string HashStream(const char* name, std::istream& in) {
    Digest digest(name);
    std::vector<char> chunk(64 * 1024);
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        // The last read usually comes up short and sets the fail bit along with eof, so gcount,
        // not the chunk size, says how much to hash. A file of 100000 bytes arrives as 65536 and
        // then 34464.
        digest.Update(chunk.data(), static_cast<std::size_t>(in.gcount()));
    }
    // Reaching the end also stops the loop; bad() singles out a real read error, so the digest of
    // a partial read is not returned.
    if (in.bad()) {
        throw std::runtime_error("HashUtil: read error");
    }
    return HashUtil::ToHexString(digest.Final());
}

std::string HashFile(const char* name, const std::string& filePath) {
    std::ifstream in(filePath, std::ios::binary);
    if (!in) {
        throw std::runtime_error("HashUtil: cannot open " + filePath);
    }
    return HashStream(name, in);
}

std::string HashBytes(const char* name, std::span<const std::uint8_t> bytes) {
    Digest digest(name);
    digest.Update(bytes.data(), bytes.size());
    return HashUtil::ToHexString(digest.Final());
}

}  // namespace

std::string HashUtil::GetHashOfFile(const std::string& filePath) {
    return HashFile("SHA1", filePath);
}

std::string HashUtil::GetHash(std::istream& fs) {
    std::string hash = HashStream("SHA1", fs);
    // Reached only after a complete digest, as a read error throws out of HashStream first. For a
    // stream that is not a file the cast gives null and nothing is closed.
    if (auto* file = dynamic_cast<std::ifstream*>(&fs)) {
        file->close();
    }
    return hash;
}

std::string HashUtil::GetHash(std::string_view s) {
    return HashBytes("SHA1", {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

std::string HashUtil::GetHash(std::span<const std::uint8_t> data) {
    return HashBytes("SHA1", data);
}

std::string HashUtil::GetMD5OfFile(const std::string& filePath) {
    return HashFile("MD5", filePath);
}

std::string HashUtil::GetMD5(std::span<const std::uint8_t> bytes) {
    return HashBytes("MD5", bytes);
}

std::array<std::uint8_t, 16> HashUtil::ComputeMD5(std::span<const std::uint8_t> bytes) {
    Digest digest("MD5");
    digest.Update(bytes.data(), bytes.size());
    std::array<std::uint8_t, 16> out{};
    unsigned int size = 0;
    // Finishes straight into the array instead of going through Final and its vector. Context() is
    // the same context the digest holds, since both calls run on this thread.
    if (EVP_DigestFinal_ex(Context(), out.data(), &size) != 1 || size != out.size()) {
        throw std::runtime_error("HashUtil: MD5 final failed");
    }
    return out;
}

std::string HashUtil::ToHexString(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(std::max<std::size_t>(bytes.size() * 2, 32));
    for (std::uint8_t b : bytes) {
        hex.push_back(kDigits[b >> 4]);
        hex.push_back(kDigits[b & 0x0F]);
    }
    // MD5 and SHA-1 digests already have 32 and 40 digits, so this affects shorter input: the
    // single byte 0x0A becomes 30 zeros and then "0a", and an empty span becomes 32 zeros.
    if (hex.size() < 32) {
        hex.insert(0, 32 - hex.size(), '0');
    }
    return hex;
}

std::string HashUtil::Base64Encode(std::string_view plainText) {
    // Each started group of 3 bytes gives 4 characters, so 4 bytes need 8. EVP_EncodeBlock also
    // writes a closing NUL, which lands on the string's own terminator.
    std::string out(4 * ((plainText.size() + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                        reinterpret_cast<const unsigned char*>(plainText.data()),
                                        static_cast<int>(plainText.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::string HashUtil::Base64Decode(std::string_view encodedString) {
    std::string text;
    text.reserve(encodedString.size());
    for (char c : encodedString) {
        if (!std::isspace(static_cast<unsigned char>(c))) {
            text.push_back(c);
        }
    }
    if (text.size() % 4 != 0) {
        throw std::invalid_argument("HashUtil: Base64 text length is not a multiple of 4");
    }
    std::size_t padding = 0;
    // At most two '=' count as padding. For "====" that leaves padding at 2 with the first '=' at
    // index 0, so the check below rejects it.
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    // '=' only at the very end: EVP_DecodeBlock would read one in the middle as zero bits.
    if (text.find('=') < text.size() - padding) {
        throw std::invalid_argument("HashUtil: '=' inside Base64 text");
    }
    std::string out(text.size() / 4 * 3, '\0');
    const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                        reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()));
    if (written < 0) {
        throw std::invalid_argument("HashUtil: invalid Base64 text");
    }
    // EVP_DecodeBlock counts 3 bytes for every 4 characters, padding included. "TQ==" reports 3
    // and has 2 padding characters, which leaves the single byte "M".
    out.resize(static_cast<std::size_t>(written) - padding);
    return out;
}

}  // namespace Nexil
