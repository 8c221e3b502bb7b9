#pragma once
// SHA-1, MD5 and Base64. Digests are lowercase hex text (see ToHexString).

#include <array>
#include <cstdint>
#include <istream>
#include <span>
#include <string>
#include <string_view>

namespace Nexil {

class HashUtil {
  public:
    // SHA-1 of the file's contents, 40 hex digits. Opens the file for reading only.
    static std::string GetHashOfFile(const std::string& filePath);
    // SHA-1 of the stream from its position to its end; a file stream is closed afterwards.
    static std::string GetHash(std::istream& fs);
    // SHA-1 of the bytes of `s` (its UTF-8 bytes).
    static std::string GetHash(std::string_view s);
    static std::string GetHash(std::span<const std::uint8_t> data);
    // MD5 of the whole file, 32 hex digits.
    static std::string GetMD5OfFile(const std::string& filePath);
    static std::string GetMD5(std::span<const std::uint8_t> bytes);
    // Two lowercase hex digits per byte, left-padded with '0' to at least 32 characters.
    static std::string ToHexString(std::span<const std::uint8_t> bytes);
    // Base64 of the bytes of `plainText` (standard alphabet, '=' padding, no line breaks).
    static std::string Base64Encode(std::string_view plainText);
    // Decodes Base64 text (whitespace is skipped); throws std::invalid_argument for anything
    // that is not Base64. The bytes come back as they are.
    static std::string Base64Decode(std::string_view encodedString);

    // The raw 16-byte MD5 digest (the TCP frames' check code).
    static std::array<std::uint8_t, 16> ComputeMD5(std::span<const std::uint8_t> bytes);
};

}  // namespace Nexil
