#pragma once

// Writes a Lua table as the wire form of a message type, straight from the compact schema.
// Fields are written in number order, as libprotobuf writes them.

#include "engine/lua/modules/PbSchema.h"
#include "engine/lua/modules/PbState.h"
#include "engine/lua/modules/PbWireWriter.h"

#include <lua.hpp>

#include <string>

class PbEncoder {
  public:
    PbEncoder(lua_State* L, const PbState& state, std::string& out)
        : L_(L), state_(state), writer_(out) {}

    // Appends the message in the table at `index` to the output; a Lua error on bad values.
    void Encode(const PbType& type, int index);

    static constexpr int kMaxDepth = 100;

  private:
    struct Scalar {
        uint64_t bits = 0;
        const char* data = nullptr;
        size_t size = 0;
    };

    void EncodeMessage(const PbType& type, int index, int depth);
    void EncodeSingle(const PbField& f, int index, int depth);
    void EncodeRepeated(const PbField& f, int index, int depth);
    void EncodeMap(const PbField& f, int index, int depth);
    void EncodeNested(const PbField& f, int index, int depth);
    // Converts the value at `index` to its wire form; true when it is the zero value.
    bool ToScalar(const PbField& f, int index, Scalar& out);
    void WriteScalar(const PbField& f, const Scalar& s);
    [[noreturn]] void Fail(const PbField& f, int index, const char* expected);

    lua_State* L_;
    const PbState& state_;
    PbWireWriter writer_;
};
