/*
 * Moves 64-bit integers between Lua and protobuf. PbPushInt64 picks an integer or a marked string
 * by mode and size, PbToInt64 reads a stack value, and PbParseInt64 does its string half. The
 * strings pushed here parse back to the same 64 bits.
 */
#include "engine/lua/modules/PbLuaValue.h"

#include <cstdio>
#include <limits>

void PbPushInt64(lua_State* L, uint64_t bits, bool isSigned, PbInt64Mode mode) {
    if (mode == PbInt64Mode::Number) {
        lua_pushinteger(L, static_cast<lua_Integer>(bits));
        return;
    }
    auto s = static_cast<int64_t>(bits);
    // Signedness decides the range: in String mode 3000000000 stays an integer for uint64 but
    // becomes "#3000000000" for int64.
    bool fits32 = isSigned ? (s >= std::numeric_limits<int32_t>::min() &&
                              s <= std::numeric_limits<int32_t>::max())
                           : bits <= std::numeric_limits<uint32_t>::max();
    if (fits32) {
        lua_pushinteger(L, static_cast<lua_Integer>(bits));
        return;
    }
    // The longest form, '#' with 20 more characters and the terminator, takes 22 bytes.
    char buf[32];
    if (mode == PbInt64Mode::HexString) {
        std::snprintf(buf, sizeof buf, "#0x%llx", static_cast<unsigned long long>(bits));
    } else if (isSigned) {
        std::snprintf(buf, sizeof buf, "#%lld", static_cast<long long>(s));
    } else {
        std::snprintf(buf, sizeof buf, "#%llu", static_cast<unsigned long long>(bits));
    }
    lua_pushstring(L, buf);
}

bool PbParseInt64(const char* p, size_t size, int64_t& value) {
    const char* end = p + size;
    if (p < end && *p == '#') {
        ++p;
    }
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        ++p;
    }
    unsigned base = 10;
    // Digits must follow the prefix: a bare "0x" stays decimal and fails at the 'x'.
    if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    if (p == end) {
        return false;
    }
    uint64_t result = 0;
    for (; p < end; ++p) {
        unsigned digit = 0;
        char c = *p;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return false;
        }
        // Tested before multiplying, so nothing overflows: 18446744073709551615 passes, while a
        // last digit of 6 is refused.
        if (result > (std::numeric_limits<uint64_t>::max() - digit) / base) {
            return false;  // does not fit 64 bits
        }
        result = result * base + digit;
    }
    if (negative) {
        // Allows a magnitude of 2^63, the lowest int64. Negating in unsigned arithmetic keeps that
        // case free of signed overflow.
        if (result > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1) {
            return false;
        }
        result = ~result + 1;
    }
    value = static_cast<int64_t>(result);
    return true;
}

// The output is written only on success. A float such as 3.5 is refused, not rounded.
bool PbToInt64(lua_State* L, int index, int64_t& value) {
    switch (lua_type(L, index)) {
        case LUA_TNUMBER: {
            int isInteger = 0;
            lua_Integer v = lua_tointegerx(L, index, &isInteger);
            if (!isInteger) {
                return false;
            }
            value = v;
            return true;
        }
        case LUA_TSTRING: {
            size_t size = 0;
            const char* text = lua_tolstring(L, index, &size);
            return PbParseInt64(text, size, value);
        }
        default:
            return false;
    }
}
