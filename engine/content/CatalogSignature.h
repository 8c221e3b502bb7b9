#pragma once
// Detached Ed25519 signatures of catalogs. The signature file (catalog_<version>.sig) holds the
// base64 of the 64-byte signature of the exact bytes of catalog_<version>.json. The app's
// settings carry the public key as base64 of its 32 raw bytes ("content.publicKey"); the
// private key stays with whoever builds content (a PEM file given to nexil-pack).

#include <optional>
#include <string>
#include <string_view>

namespace Engine::Content {

class CatalogSignature {
  public:
    // True only for a well-formed key and signature that check against `data`.
    static bool Verify(std::string_view publicKeyBase64, std::string_view data,
                       std::string_view signatureBase64);
    // Throws ContentError for a key that is not an Ed25519 private key in PEM.
    static std::string Sign(std::string_view privateKeyPem, std::string_view data);
    static std::string PublicKeyOf(std::string_view privateKeyPem);  // base64 raw key
    // A new private key in PEM (tools and tests).
    static std::string GeneratePrivateKeyPem();

    static std::string Base64Encode(std::string_view bytes);
    // None for text that is not canonical base64 (whitespace around it is ignored).
    static std::optional<std::string> Base64Decode(std::string_view text);
};

}  // namespace Engine::Content
