#pragma once
// Integer parsing as catalog keys and version files need it: surrounding white space and one
// leading sign are allowed, nothing else (no fraction, no trailing text, no overflow).

#include <charconv>
#include <optional>
#include <string_view>
#include <type_traits>

namespace Nexil {

template <class T>
std::optional<T> ParseInteger(std::string_view text) {
    static_assert(std::is_integral_v<T> && std::is_signed_v<T>);
    constexpr std::string_view kSpace = " \t\n\v\f\r";
    const std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return std::nullopt;
    text = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
    // from_chars takes '-' but not '+'; a sign followed by another sign is not a number.
    if (text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() == '-')
            return std::nullopt;
    }
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace Nexil
