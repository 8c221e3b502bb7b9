/*
 * Signs catalog bytes with Ed25519 and checks such signatures through OpenSSL. Private keys travel
 * as PEM text, while public keys and signatures travel as base64 of their raw bytes. A key from
 * GeneratePrivateKeyPem can be given to Sign and PublicKeyOf, and their results are what Verify
 * takes together with the same data. Verify answers false for unusable input, whereas the signing
 * side throws ContentError.
 */
#include "engine/content/CatalogSignature.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include "engine/content/ContentError.h"

namespace Engine::Content {

namespace {

// Each OpenSSL type has its own free function; these deleters bind them to unique_ptr so that
// early returns and exceptions release the objects.
struct PkeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct BioDeleter {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct PkeyCtxDeleter {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

Pkey ReadPrivateKey(std::string_view pem) {
    // The BIO reads directly from the caller's text without copying it, so that text must stay
    // valid until the key has been read.
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    Pkey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        throw ContentError("the signing key is not an Ed25519 private key in PEM");
    return key;
}

// Returns a narrower view of the same text. It lets a value read from a file end in a newline;
// whitespace in the middle is left for the decoder to reject.
std::string_view Trim(std::string_view s) {
    while (!s.empty() &&
           (s.front() == ' ' || s.front() == '\n' || s.front() == '\r' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

std::string CatalogSignature::Base64Encode(std::string_view bytes) {
    // Four characters for every three bytes begun, plus one for the NUL that EVP_EncodeBlock
    // appends. A 64-byte signature needs 4 * 22 + 1 = 89, and the resize below drops the NUL to
    // leave 88.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::optional<std::string> CatalogSignature::Base64Decode(std::string_view text) {
    text = Trim(text);
    // The upper bound also keeps the length within int for the OpenSSL call.
    if (text.size() % 4 != 0 || text.size() > (1u << 20))
        return std::nullopt;
    for (char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '/' || c == '='))
            return std::nullopt;
    std::string out(text.size() / 4 * 3 + 1, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0)
        return std::nullopt;
    // Worked example: a 64-byte signature is 88 characters ending in two padding signs, which
    // decode to 66 bytes, less 2. A 32-byte key is 44 characters with one sign: 33, less 1.
    std::size_t length = static_cast<std::size_t>(n);
    // EVP_DecodeBlock counts the padding as zero bytes.
    if (!text.empty() && text.back() == '=')
        --length;
    if (text.size() >= 2 && text[text.size() - 2] == '=')
        --length;
    out.resize(length);
    return out;
}

bool CatalogSignature::Verify(std::string_view publicKeyBase64, std::string_view data,
                              std::string_view signatureBase64) {
    const auto rawKey = Base64Decode(publicKeyBase64);
    const auto signature = Base64Decode(signatureBase64);
    // Raw Ed25519 public keys are 32 bytes and signatures 64.
    if (!rawKey || rawKey->size() != 32 || !signature || signature->size() != 64)
        return false;
    Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                         reinterpret_cast<const unsigned char*>(rawKey->data()),
                                         rawKey->size()));
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    // No digest is named because Ed25519 does its own hashing; the whole message is therefore
    // passed in one call.
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Only 1 means a valid signature. Other results, including negative error codes, must count as
    // failure, so the value is not used as a boolean.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature->data()),
                            signature->size(), reinterpret_cast<const unsigned char*>(data.data()),
                            data.size()) == 1;
}

std::string CatalogSignature::Sign(std::string_view privateKeyPem, std::string_view data) {
    Pkey key = ReadPrivateKey(privateKeyPem);
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    std::string signature(64, '\0');
    // Goes in as the room available and comes back as the number of bytes written.
    std::size_t length = signature.size();
    if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
        throw ContentError("signing the catalog failed");
    signature.resize(length);
    return Base64Encode(signature);
}

std::string CatalogSignature::PublicKeyOf(std::string_view privateKeyPem) {
    Pkey key = ReadPrivateKey(privateKeyPem);
    std::string raw(32, '\0');
    std::size_t length = raw.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(raw.data()),
                                    &length) != 1)
        throw ContentError("cannot read the public half of the signing key");
    raw.resize(length);
    return Base64Encode(raw);
}

std::string CatalogSignature::GeneratePrivateKeyPem() {
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter> ctx(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    EVP_PKEY* raw = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1)
        throw ContentError("generating an Ed25519 key failed");
    // Takes ownership at once, so the key is freed if a later step throws.
    Pkey key(raw);
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
    // With no cipher given, the key is written unencrypted and can be read back without a
    // passphrase.
    if (PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw ContentError("writing the key failed");
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    // The data belongs to the BIO and has no terminating NUL, so it is copied by length before the
    // BIO is freed.
    return std::string(data, static_cast<std::size_t>(n));
}

}  // namespace Engine::Content
