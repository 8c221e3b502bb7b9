#pragma once

// Reads the wire form of a message type straight into a new Lua table, using the compact
// schema and its interned field names. Unknown fields are skipped; malformed input is a Lua
// error that names the offset.

#include "engine/lua/modules/PbSchema.h"
#include "engine/lua/modules/PbState.h"
#include "engine/lua/modules/PbWireReader.h"

#include <lua.hpp>

class PbDecoder {
  public:
    PbDecoder(lua_State* L, PbState& state) : L_(L), state_(state) {}

    // Pushes the decoded table.
    void Decode(const PbType& type, const char* data, size_t size);

    static constexpr int kMaxDepth = 100;

  private:
    void DecodeMessage(const PbType& type, PbWireReader& r, int table, int depth, bool fresh);
    void DecodeMapEntry(const PbField& f, PbWireReader& r, int map, int depth);
    void PushNested(const PbType& type, PbWireReader& r, int depth);
    void PushValue(const PbField& f, PbWireReader& r);
    void PushMapDefault(const PbField& f, int depth);
    void FillDefaults(const PbType& type, int table, const uint64_t* seen);
    bool WantsDefaults(const PbType& type) const;
    [[noreturn]] void Fail(const PbWireReader& r, const char* what, const PbField* f);
    [[noreturn]] void FailWireType(const PbWireReader& r, const PbField& f, uint32_t wireType);

    lua_State* L_;
    PbState& state_;
    const char* origin_ = nullptr;
};
