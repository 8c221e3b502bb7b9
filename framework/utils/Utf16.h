#pragma once
// UTF-8 <-> UTF-16 for text that is matched per UTF-16 code unit. Malformed input (bad bytes,
// overlong forms, encoded surrogates, lone surrogates) becomes U+FFFD, one per bad sequence.

#include <string>
#include <string_view>

namespace Nexil::Utils {

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace Nexil::Utils
