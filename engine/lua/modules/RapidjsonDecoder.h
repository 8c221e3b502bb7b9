// Builds Lua values straight from RapidJSON's SAX events, with no DOM in between.
#pragma once

#include <rapidjson/rapidjson.h>
#include <lua.hpp>

#include <cstdint>
#include <string_view>
#include <vector>

class RapidjsonDecoder {
  public:
    // Deeper documents are refused; matches the encoder so what one accepts the other does too.
    static constexpr size_t kMaxDepth = 1024;

    // Decodes the whole of text. On success pushes the value and returns true; on failure pushes
    // the error message ("<reason> (<byte offset>)") and returns false. objectMeta and arrayMeta
    // are stack indices of the marker metatables given to decoded objects and arrays.
    static bool Decode(lua_State* L, std::string_view text, int objectMeta, int arrayMeta);

    // SAX handler interface of rapidjson::GenericReader. Numbers arrive as RawNumber.
    bool Null();
    bool Bool(bool b);
    // Never called with kParseNumbersAsStringsFlag; the reader's interface still needs them.
    bool Int(int) { return false; }
    bool Uint(unsigned) { return false; }
    bool Int64(int64_t) { return false; }
    bool Uint64(uint64_t) { return false; }
    bool Double(double) { return false; }
    bool RawNumber(const char* str, rapidjson::SizeType length, bool copy);
    bool String(const char* str, rapidjson::SizeType length, bool copy);
    bool StartObject();
    bool Key(const char* str, rapidjson::SizeType length, bool copy);
    bool EndObject(rapidjson::SizeType memberCount);
    bool StartArray();
    bool EndArray(rapidjson::SizeType elementCount);

  private:
    struct Frame {
        bool array;
        lua_Integer count;
    };

    RapidjsonDecoder(lua_State* L, int objectMeta, int arrayMeta);

    bool Start(bool array);
    bool End();
    // Stores the value on top of the stack into the open container, if any.
    bool Attach();

    lua_State* L_;
    int objectMeta_;
    int arrayMeta_;
    std::vector<Frame> frames_;
    bool tooDeep_ = false;
    bool numberTooBig_ = false;
};
