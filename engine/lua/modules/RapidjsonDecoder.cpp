#include "engine/lua/modules/RapidjsonDecoder.h"

#include "engine/lua/modules/RapidjsonMarker.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <charconv>
#include <limits>

namespace {

// Iterative: the parser's own stack stays flat whatever the input. Numbers as text: RapidJSON
// 1.1 turns some valid numbers into wrong values (1.8e308 into NaN, tiny ones into huge ones),
// so RawNumber converts them with std::from_chars, which rounds correctly.
constexpr unsigned kParseFlags =
    rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// For a JSON number outside the double range: whether it is too big (rather than too small).
// Only the sign of its decimal order matters, as the two ranges are ~600 orders apart.
bool IsTooBig(std::string_view number) {
    size_t i = number[0] == '-' ? 1 : 0;
    long order = 0;
    bool significant = false;
    for (; i < number.size() && IsDigit(number[i]); ++i) {
        significant = significant || number[i] != '0';
        order += significant ? 1 : 0;
    }
    if (i < number.size() && number[i] == '.') {
        for (++i; i < number.size() && IsDigit(number[i]); ++i) {
            if (!significant && number[i] == '0') {
                --order;
            }
            significant = significant || number[i] != '0';
        }
    }
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        const bool negative = number[i] == '-';
        i += number[i] == '-' || number[i] == '+' ? 1 : 0;
        long exponent = 0;
        for (; i < number.size() && IsDigit(number[i]); ++i) {
            exponent = std::min(exponent * 10 + (number[i] - '0'), 1000000L);
        }
        order += negative ? -exponent : exponent;
    }
    return order > 0;
}

}  // namespace

RapidjsonDecoder::RapidjsonDecoder(lua_State* L, int objectMeta, int arrayMeta)
    : L_(L), objectMeta_(lua_absindex(L, objectMeta)), arrayMeta_(lua_absindex(L, arrayMeta)) {}

bool RapidjsonDecoder::Decode(lua_State* L, std::string_view text, int objectMeta, int arrayMeta) {
    const int base = lua_gettop(L);
    RapidjsonDecoder decoder(L, objectMeta, arrayMeta);
    rapidjson::MemoryStream stream(text.data(), text.size());
    rapidjson::Reader reader;
    const rapidjson::ParseResult result = reader.Parse<kParseFlags>(stream, decoder);
    if (result && stream.Tell() == text.size()) {
        return true;
    }
    lua_settop(L, base);
    if (decoder.numberTooBig_) {
        lua_pushfstring(L, "%s (%I)",
                        rapidjson::GetParseError_En(rapidjson::kParseErrorNumberTooBig),
                        static_cast<lua_Integer>(result.Offset()));
    } else if (decoder.tooDeep_) {
        lua_pushfstring(L, "Nesting deeper than %d levels. (%I)", static_cast<int>(kMaxDepth),
                        static_cast<lua_Integer>(result.Offset()));
    } else if (!result) {
        lua_pushfstring(L, "%s (%I)", rapidjson::GetParseError_En(result.Code()),
                        static_cast<lua_Integer>(result.Offset()));
    } else {
        // The stream reads a NUL byte as its end, so the parser itself misses bytes behind one.
        lua_pushfstring(L, "%s (%I)",
                        rapidjson::GetParseError_En(rapidjson::kParseErrorDocumentRootNotSingular),
                        static_cast<lua_Integer>(stream.Tell()));
    }
    return false;
}

bool RapidjsonDecoder::Attach() {
    if (frames_.empty()) {
        return true;
    }
    Frame& frame = frames_.back();
    if (frame.array) {
        lua_rawseti(L_, -2, ++frame.count);
    } else {
        lua_rawset(L_, -3);
    }
    return true;
}

bool RapidjsonDecoder::Null() {
    lua_pushcfunction(L_, RapidjsonNull);
    return Attach();
}

bool RapidjsonDecoder::Bool(bool b) {
    lua_pushboolean(L_, b);
    return Attach();
}

bool RapidjsonDecoder::RawNumber(const char* str, rapidjson::SizeType length, bool) {
    const char* end = str + length;
    if (std::none_of(str, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; })) {
        lua_Integer i = 0;
        if (std::from_chars(str, end, i).ec == std::errc()) {
            lua_pushinteger(L_, i);
            return Attach();
        }
        // Beyond the integer range: a float, as Lua's own reader makes of such a literal.
    }
    double d = 0;
    if (std::from_chars(str, end, d).ec == std::errc::result_out_of_range) {
        if (IsTooBig({str, length})) {
            numberTooBig_ = true;
            return false;
        }
        d = *str == '-' ? -0.0 : 0.0;
    }
    lua_pushnumber(L_, d);
    return Attach();
}

bool RapidjsonDecoder::String(const char* str, rapidjson::SizeType length, bool) {
    lua_pushlstring(L_, str, length);
    return Attach();
}

bool RapidjsonDecoder::Key(const char* str, rapidjson::SizeType length, bool) {
    lua_pushlstring(L_, str, length);
    return true;
}

bool RapidjsonDecoder::Start(bool array) {
    if (frames_.size() >= kMaxDepth) {
        tooDeep_ = true;
        return false;
    }
    // Per level: the table and a pending key; plus room for the innermost key and value.
    luaL_checkstack(L_, 4, "JSON document too deep");
    lua_newtable(L_);
    lua_pushvalue(L_, array ? arrayMeta_ : objectMeta_);
    lua_setmetatable(L_, -2);
    frames_.push_back({array, 0});
    return true;
}

bool RapidjsonDecoder::End() {
    frames_.pop_back();
    return Attach();
}

bool RapidjsonDecoder::StartObject() {
    return Start(false);
}

bool RapidjsonDecoder::EndObject(rapidjson::SizeType) {
    return End();
}

bool RapidjsonDecoder::StartArray() {
    return Start(true);
}

bool RapidjsonDecoder::EndArray(rapidjson::SizeType) {
    return End();
}
