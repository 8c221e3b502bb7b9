// Writes a Lua value as JSON text with RapidJSON's writers.
#pragma once

#include <rapidjson/stringbuffer.h>
#include <lua.hpp>

#include <string_view>
#include <vector>

struct RapidjsonOptions {
    bool pretty = false;
    bool sortKeys = false;
    // Unmarked empty tables are objects unless this is set.
    bool emptyTableAsArray = false;
};

class RapidjsonEncoder {
  public:
    // Same limit as the decoder, so whatever one accepts the other does too.
    static constexpr size_t kMaxDepth = 1024;

    RapidjsonEncoder(lua_State* L, RapidjsonOptions options);

    // Appends the value at idx to out. Values JSON cannot hold (functions, NaN, cycles, too
    // deep) raise a Lua error; out is then incomplete.
    void Encode(int idx, rapidjson::StringBuffer& out);

  private:
    template <class Writer>
    void Value(Writer& writer, int idx);
    template <class Writer>
    void Table(Writer& writer, int idx);
    template <class Writer>
    void Object(Writer& writer, int idx);
    template <class Writer>
    void SortedObject(Writer& writer, int idx);

    // Whether an unmarked table is a sequence 1..n; sets length when it is.
    bool IsSequence(int idx, lua_Integer& length);
    // The JSON text of the key at idx. Numbers are formatted into scratch.
    std::string_view KeyText(int idx, char (&scratch)[40]);

    lua_State* L_;
    RapidjsonOptions options_;
    // Tables being written, outermost first: the current depth and the cycle check.
    std::vector<const void*> path_;
};
