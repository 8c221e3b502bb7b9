/*
 * Rewrites the shortest scientific form of a double as plain decimal or compact exponent text. The
 * standard library supplies the digits and the exponent; the code then only places the point, so
 * no rounding happens here. The returned view points into the caller's buffer, and d must be
 * finite because infinity and NaN have no digits to split.
 */
#include "engine/lua/modules/RapidjsonDouble.h"

#include <charconv>
#include <cstring>
#include <string>

std::string_view FormatRapidjsonDouble(double d, char (&buffer)[40]) {
    // Scientific without a precision gives the shortest round-trip digits: "-d.ddde+XX".
    char scientific[40];
    const char* end =
        std::to_chars(scientific, scientific + sizeof scientific, d, std::chars_format::scientific)
            .ptr;
    const char* p = scientific;
    char* out = buffer;
    if (*p == '-') {
        *out++ = *p++;
    }
    std::string digits(1, *p++);
    if (*p == '.') {
        for (++p; *p != 'e'; ++p) {
            digits += *p;
        }
    }
    int exponent = 0;
    // from_chars rejects a leading plus but accepts a minus, so only the plus is stepped over.
    std::from_chars(p[1] == '+' ? p + 2 : p + 1, end, exponent);

    const int n = static_cast<int>(digits.size());
    // The value is digits * 10^k; the decimal point sits after the first kk digits.
    const int kk = exponent + 1;
    const int k = kk - n;
    const auto put = [&out](std::string_view text) {
        std::memcpy(out, text.data(), text.size());
        out += text.size();
    };
    // 1e20 has kk = 21 and k = 20: the digit, twenty zeros and ".0".
    if (k >= 0 && kk <= 21) {
        put(digits);
        put(std::string(k, '0'));
        put(".0");
    } else if (kk > 0 && kk <= 21) {
        // 1234.5 has digits 12345 and kk = 4, so the point falls inside them.
        put(std::string_view(digits).substr(0, kk));
        put(".");
        put(std::string_view(digits).substr(kk));
    } else if (kk > -6 && kk <= 0) {
        // 0.001 has kk = -2, hence two zeros after the point.
        put("0.");
        put(std::string(-kk, '0'));
        put(digits);
    } else {
        put(std::string_view(digits).substr(0, 1));
        if (n > 1) {
            put(".");
            put(std::string_view(digits).substr(1));
        }
        put("e");
        out = std::to_chars(out, buffer + sizeof buffer, kk - 1).ptr;
    }
    return {buffer, static_cast<size_t>(out - buffer)};
}
