#pragma once

// What "pb", "pb.slice" and "pb.unsafe" share inside one VM: the loaded schema, its Lua-side
// tables (interned field and enum names, the type lookup table) and the options. It lives in
// the registry as a userdata and dies with the VM, so nothing here is process-wide.

#include "engine/lua/modules/PbOptions.h"
#include "engine/lua/modules/PbSchema.h"

#include <lua.hpp>

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class PbState {
  public:
    // Pushes the two upvalues every module function is registered with: the state userdata
    // and the type lookup table (type name, with and without the dot -> light userdata).
    static void PushUpvalues(lua_State* L);
    // The state of a function registered with those upvalues.
    static PbState& Get(lua_State* L) {
        return *static_cast<PbState*>(lua_touserdata(L, lua_upvalueindex(1)));
    }
    // The message type named by argument `arg`, or a Lua error.
    static const PbType& CheckType(lua_State* L, int arg);

    // Adds the files of a serialised FileDescriptorSet to the schema. Files already loaded
    // under the same name are replaced. On failure nothing changes, `offset` is the 1-based
    // position of the fault (or one past the end when the set is well-formed but does not
    // build) and `error` says what it is.
    bool Load(lua_State* L, const char* data, size_t size, size_t& offset, std::string& error);
    void ClearAll(lua_State* L);
    // Forgets one message or enum name; false if it is not known.
    bool ClearType(lua_State* L, std::string_view name);

    const PbType* FindType(std::string_view name) const;
    const PbEnum* FindEnum(std::string_view name) const;
    const PbSchema* Schema() const { return schema_.get(); }

    // The defaults table of a type (built once, or set by a script).
    void PushDefaults(lua_State* L, const PbType& type);
    void SetDefaults(lua_State* L, const PbType& type, int index);  // index 0 drops it
    bool HasCustomDefaults(const PbType& type) const { return customDefaults_.count(&type) > 0; }
    void PushDefaultMetatable(lua_State* L, const PbType& type);
    // The default of a singular field, under the current options.
    void PushFieldDefault(lua_State* L, const PbField& field) const;
    void PushEnumName(lua_State* L, const PbEnum& e, int32_t number) const;
    // Cached defaults depend on the options.
    void OptionsChanged(lua_State* L);

    PbOptions options;
    std::string buffer;  // reused by encode
    int busy = 0;        // encode or decode running: the schema must not change

  private:
    friend int PbStateGc(lua_State* L);
    void Install(lua_State* L, std::unique_ptr<PbSchema> schema);
    void ReleaseRefs(lua_State* L);
    void ResetCaches(lua_State* L);
    void CheckIdle(lua_State* L) const;

    std::unique_ptr<PbSchema> schema_;
    std::vector<google::protobuf::FileDescriptorProto> files_;
    std::set<std::string, std::less<>> hidden_;  // cleared names, without the dot
    std::set<const PbType*> customDefaults_;
    int typesRef_ = LUA_NOREF;
    int defaultsRef_ = LUA_NOREF;  // light userdata -> defaults table
    int metaRef_ = LUA_NOREF;      // light userdata -> metatable
};

// Keeps the schema fixed while encode or decode walks it.
class PbBusyScope {
  public:
    explicit PbBusyScope(PbState& state) : state_(state) { ++state_.busy; }
    ~PbBusyScope() { --state_.busy; }
    PbBusyScope(const PbBusyScope&) = delete;
    PbBusyScope& operator=(const PbBusyScope&) = delete;

  private:
    PbState& state_;
};
