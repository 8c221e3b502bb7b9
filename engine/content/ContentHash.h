#pragma once
// Content hashes: SHA-256 as lowercase hex.

#include <string>
#include <string_view>

namespace Engine::Content {

std::string Sha256Hex(std::string_view bytes);
// Streams the file; throws ContentError when it cannot be read.
std::string Sha256HexOfFile(const std::string& path);
// 64 lowercase hex digits.
bool IsSha256Hex(std::string_view text);

}  // namespace Engine::Content
