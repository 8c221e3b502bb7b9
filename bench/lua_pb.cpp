// pb.encode / pb.decode beside libprotobuf's dynamic-message path on the same schema and bytes.
// The baseline decode parses into a DynamicMessage and walks it with reflection to build the
// same Lua table; the baseline encode fills a DynamicMessage from the Lua table by reflection
// and serialises it.
#include "engine/lua/modules/LuaModules.h"

#include <benchmark/benchmark.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <lua.hpp>

#include <memory>
#include <stdexcept>
#include <string>

namespace gpb = google::protobuf;

namespace {

using Type = gpb::FieldDescriptorProto::Type;

// Appends one field to a message descriptor. typeName is needed for message fields and stays null
// for scalars.
void AddField(gpb::DescriptorProto* m, const char* name, int number, Type type,
              bool repeated = false, const char* typeName = nullptr) {
    auto* f = m->add_field();
    f->set_name(name);
    f->set_number(number);
    f->set_type(type);
    f->set_label(repeated ? gpb::FieldDescriptorProto::LABEL_REPEATED
                          : gpb::FieldDescriptorProto::LABEL_OPTIONAL);
    if (typeName != nullptr) {
        f->set_type_name(typeName);
    }
}

// A 20-field player record with a repeated nested item list.
gpb::FileDescriptorSet BenchSchema() {
    gpb::FileDescriptorSet set;
    auto* file = set.add_file();
    file->set_name("bench.proto");
    file->set_package("bench");
    // Under proto3, repeated scalars such as scores are packed by default and plain singular
    // scalars have no presence. Both facts affect the encoded bytes and the decode walk.
    file->set_syntax("proto3");
    auto* item = file->add_message_type();
    item->set_name("Item");
    AddField(item, "id", 1, gpb::FieldDescriptorProto::TYPE_INT32);
    AddField(item, "name", 2, gpb::FieldDescriptorProto::TYPE_STRING);
    AddField(item, "count", 3, gpb::FieldDescriptorProto::TYPE_INT64);
    auto* p = file->add_message_type();
    p->set_name("Player");
    AddField(p, "id", 1, gpb::FieldDescriptorProto::TYPE_INT32);
    AddField(p, "uid", 2, gpb::FieldDescriptorProto::TYPE_INT64);
    AddField(p, "name", 3, gpb::FieldDescriptorProto::TYPE_STRING);
    AddField(p, "level", 4, gpb::FieldDescriptorProto::TYPE_UINT32);
    AddField(p, "delta", 5, gpb::FieldDescriptorProto::TYPE_SINT32);
    AddField(p, "online", 6, gpb::FieldDescriptorProto::TYPE_BOOL);
    AddField(p, "x", 7, gpb::FieldDescriptorProto::TYPE_DOUBLE);
    AddField(p, "y", 8, gpb::FieldDescriptorProto::TYPE_FLOAT);
    AddField(p, "flags", 9, gpb::FieldDescriptorProto::TYPE_FIXED32);
    AddField(p, "guild", 10, gpb::FieldDescriptorProto::TYPE_STRING);
    AddField(p, "hp", 11, gpb::FieldDescriptorProto::TYPE_INT32);
    AddField(p, "mp", 12, gpb::FieldDescriptorProto::TYPE_INT32);
    AddField(p, "gold", 13, gpb::FieldDescriptorProto::TYPE_INT64);
    AddField(p, "exp", 14, gpb::FieldDescriptorProto::TYPE_INT64);
    AddField(p, "token", 15, gpb::FieldDescriptorProto::TYPE_UINT64);
    AddField(p, "title", 16, gpb::FieldDescriptorProto::TYPE_STRING);
    AddField(p, "vip", 17, gpb::FieldDescriptorProto::TYPE_BOOL);
    AddField(p, "rank", 18, gpb::FieldDescriptorProto::TYPE_INT32);
    AddField(p, "scores", 19, gpb::FieldDescriptorProto::TYPE_INT32, true);
    // The leading dot makes the type name fully qualified, so it resolves from the root to package
    // bench.
    AddField(p, "items", 20, gpb::FieldDescriptorProto::TYPE_MESSAGE, true, ".bench.Item");
    return set;
}

// Every value is non-zero, so proto3 leaves no field off the wire. Some values are demanding: uid
// is 2^53 + 1, which a double cannot hold exactly; token = -1 becomes the largest uint64 and takes
// a ten-byte varint; delta = -42 is zigzag-coded as 83.
const char kPlayer[] = R"(
    local items = {}
    for i = 1, 8 do items[i] = {id = i, name = 'item' .. i, count = i * 1000003} end
    return {
        id = 12345, uid = 9007199254740993, name = 'Nexil Player', level = 87, delta = -42,
        online = true, x = 1024.5, y = -3.25, flags = 0xF0F0, guild = 'Night Watch',
        hp = 15000, mp = 7000, gold = 123456789012, exp = 987654321, token = -1,
        title = 'the Bold', vip = true, rank = 3, scores = {10, 200, 3000, 40000, -5},
        items = items,
    }
)";

// Holds one Lua state plus the prepared inputs of both paths. Each public encode or decode call
// leaves the Lua stack at the height it found.
class LuaPbBench {
  public:
    LuaPbBench() : state_(luaL_newstate()) {
        luaL_openlibs(L());
        // Puts the opener into package.preload, so require 'pb' finds it there without searching
        // for a file.
        luaL_getsubtable(L(), LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
        lua_pushcfunction(L(), luaopen_pb);
        lua_setfield(L(), -2, "pb");
        lua_pop(L(), 1);
        // One descriptor set feeds both sides: its files go into the pool here, and its serialised
        // form is given to pb.load below.
        gpb::FileDescriptorSet set = BenchSchema();
        for (const auto& file : set.file()) {
            pool_.BuildFile(file);
        }
        descriptor_ = pool_.FindMessageTypeByName("bench.Player");
        // The prototype belongs to the factory, while New() returns a separate message that this
        // class owns and reuses.
        message_.reset(factory_.GetPrototype(descriptor_)->New());

        std::string setBytes = set.SerializeAsString();
        lua_pushlstring(L(), setBytes.data(), setBytes.size());
        lua_setglobal(L(), "set");
        // A failed load trips the assert, which Do turns into a C++ exception.
        Do("pb = require 'pb' assert(pb.load(set))");
        // kPlayer contains statements and a return, so it is wrapped in a function and called to
        // serve as an expression.
        Do(std::string("player = (function() ") + kPlayer + " end)()");
        // Encoded once with pb. Both decoders read these bytes, and the baseline encoder's output
        // is compared with them.
        Do("wire = pb.encode('bench.Player', player)");
        lua_getglobal(L(), "pb");
        lua_getfield(L(), -1, "encode");
        // luaL_ref pops the function, which leaves the pb table on top again for the next
        // getfield.
        encodeRef_ = luaL_ref(L(), LUA_REGISTRYINDEX);
        lua_getfield(L(), -1, "decode");
        decodeRef_ = luaL_ref(L(), LUA_REGISTRYINDEX);
        lua_pop(L(), 1);
        lua_getglobal(L(), "player");
        playerRef_ = luaL_ref(L(), LUA_REGISTRYINDEX);
        lua_getglobal(L(), "wire");
        size_t size = 0;
        const char* data = lua_tolstring(L(), -1, &size);
        // Copied before luaL_ref pops the string. The C++ parser reads this copy, while the
        // registry reference keeps the Lua string for pb.decode.
        wire_.assign(data, size);
        wireRef_ = luaL_ref(L(), LUA_REGISTRYINDEX);
    }

    lua_State* L() { return state_.get(); }

    // Pushes function, type name and table, then drops the single result. Going through registry
    // references keeps global lookups out of the timing.
    void PbEncode() {
        lua_rawgeti(L(), LUA_REGISTRYINDEX, encodeRef_);
        lua_pushliteral(L(), "bench.Player");
        lua_rawgeti(L(), LUA_REGISTRYINDEX, playerRef_);
        lua_call(L(), 2, 1);
        lua_pop(L(), 1);
    }

    // Mirrors PbEncode with the wire string as its argument; the decoded table is popped and left
    // to the garbage collector.
    void PbDecode() {
        lua_rawgeti(L(), LUA_REGISTRYINDEX, decodeRef_);
        lua_pushliteral(L(), "bench.Player");
        lua_rawgeti(L(), LUA_REGISTRYINDEX, wireRef_);
        lua_call(L(), 2, 1);
        lua_pop(L(), 1);
    }

    void ReflectionEncode(std::string& out) {
        // Repeated fields are filled by appending, so without this the second call would produce
        // 16 items instead of 8. Reusing the message also lets it keep memory it has already
        // allocated.
        message_->Clear();
        lua_rawgeti(L(), LUA_REGISTRYINDEX, playerRef_);
        // The index is absolute, because FillMessage pushes more values and a relative index would
        // shift.
        FillMessage(*message_, lua_gettop(L()));
        lua_pop(L(), 1);
        out.clear();
        message_->SerializeToString(&out);
    }

    // Does the same job as PbDecode through libprotobuf: parse the wire bytes, build a Lua table
    // from the message, then drop it.
    void ReflectionDecode() {
        message_->Clear();
        if (!message_->ParseFromString(wire_)) {
            throw std::runtime_error("baseline parse failed");
        }
        PushMessage(*message_);
        lua_pop(L(), 1);
    }

    const std::string& Wire() const { return wire_; }

  private:
    // Runs set-up code and throws on failure. The exception copies the message, so it does not
    // depend on the Lua stack afterwards.
    void Do(const std::string& code) {
        if (luaL_dostring(L(), code.c_str()) != LUA_OK) {
            throw std::runtime_error(lua_tostring(L(), -1));
        }
    }

    // Stores the Lua value at index into field f, appending when the field is repeated and
    // assigning otherwise. The switch is on the C++ type, so sint32 shares the int32 case and
    // fixed32 the uint32 case. index must be absolute, since nested messages push onto the stack.
    void SetValue(gpb::Message& m, const gpb::FieldDescriptor* f, int index) {
        const gpb::Reflection* r = m.GetReflection();
        bool repeated = f->is_repeated();
        switch (f->cpp_type()) {
            case gpb::FieldDescriptor::CPPTYPE_INT32: {
                // lua_tointeger yields 0 for a value it cannot convert, and the cast narrows the
                // 64-bit Lua integer to the field's width.
                auto v = static_cast<int32_t>(lua_tointeger(L(), index));
                repeated ? r->AddInt32(&m, f, v) : r->SetInt32(&m, f, v);
                break;
            }
            case gpb::FieldDescriptor::CPPTYPE_INT64: {
                auto v = static_cast<int64_t>(lua_tointeger(L(), index));
                repeated ? r->AddInt64(&m, f, v) : r->SetInt64(&m, f, v);
                break;
            }
            case gpb::FieldDescriptor::CPPTYPE_UINT32: {
                auto v = static_cast<uint32_t>(lua_tointeger(L(), index));
                repeated ? r->AddUInt32(&m, f, v) : r->SetUInt32(&m, f, v);
                break;
            }
            case gpb::FieldDescriptor::CPPTYPE_UINT64: {
                // Lua integers are signed, so the cast reinterprets the bits: token = -1 becomes
                // 18446744073709551615.
                auto v = static_cast<uint64_t>(lua_tointeger(L(), index));
                repeated ? r->AddUInt64(&m, f, v) : r->SetUInt64(&m, f, v);
                break;
            }
            case gpb::FieldDescriptor::CPPTYPE_DOUBLE: {
                double v = lua_tonumber(L(), index);
                repeated ? r->AddDouble(&m, f, v) : r->SetDouble(&m, f, v);
                break;
            }
            case gpb::FieldDescriptor::CPPTYPE_FLOAT: {
                auto v = static_cast<float>(lua_tonumber(L(), index));
                repeated ? r->AddFloat(&m, f, v) : r->SetFloat(&m, f, v);
                break;
            }
            case gpb::FieldDescriptor::CPPTYPE_BOOL: {
                bool v = lua_toboolean(L(), index) != 0;
                repeated ? r->AddBool(&m, f, v) : r->SetBool(&m, f, v);
                break;
            }
            case gpb::FieldDescriptor::CPPTYPE_STRING: {
                size_t size = 0;
                const char* s = lua_tolstring(L(), index, &size);
                // Built with the explicit length, so bytes after an embedded zero are kept. The
                // value has to be a string or a number for lua_tolstring to return a pointer.
                std::string v(s, size);
                repeated ? r->AddString(&m, f, std::move(v)) : r->SetString(&m, f, std::move(v));
                break;
            }
            case gpb::FieldDescriptor::CPPTYPE_MESSAGE:
                // Recurses with the nested table's index. AddMessage and MutableMessage return a
                // submessage owned by m, so there is nothing to free.
                FillMessage(repeated ? *r->AddMessage(&m, f) : *r->MutableMessage(&m, f), index);
                break;
            // Other types, such as enums, are ignored; the bench schema has none.
            default:
                break;
        }
    }

    // Walks the descriptor rather than the Lua table, so table keys that name no field are
    // ignored. table must be an absolute index.
    void FillMessage(gpb::Message& m, int table) {
        const gpb::Descriptor* d = m.GetDescriptor();
        for (int i = 0; i < d->field_count(); ++i) {
            const gpb::FieldDescriptor* f = d->field(i);
            // A missing key leaves the field unset. The nil still has to be popped to keep the
            // stack balanced.
            if (lua_getfield(L(), table, f->name().c_str()) == LUA_TNIL) {
                lua_pop(L(), 1);
                continue;
            }
            int value = lua_gettop(L());
            if (f->is_repeated()) {
                // Elements 1 to n are read, following Lua's numbering; an empty table adds
                // nothing.
                auto n = static_cast<lua_Integer>(lua_rawlen(L(), value));
                for (lua_Integer k = 1; k <= n; ++k) {
                    lua_rawgeti(L(), value, k);
                    SetValue(m, f, lua_gettop(L()));
                    lua_pop(L(), 1);
                }
            } else {
                SetValue(m, f, value);
            }
            // Removes the value pushed by lua_getfield, so the stack does not grow with the number
            // of fields.
            lua_pop(L(), 1);
        }
    }

    // Pushes one value in every case, which the callers rely on when they store it by stack
    // position. k selects an element of a repeated field; -1 means the field is singular.
    void PushValue(const gpb::Message& m, const gpb::FieldDescriptor* f, int k) {
        const gpb::Reflection* r = m.GetReflection();
        bool rep = k >= 0;
        switch (f->cpp_type()) {
            case gpb::FieldDescriptor::CPPTYPE_INT32:
                lua_pushinteger(L(), rep ? r->GetRepeatedInt32(m, f, k) : r->GetInt32(m, f));
                break;
            case gpb::FieldDescriptor::CPPTYPE_INT64:
                lua_pushinteger(L(), rep ? r->GetRepeatedInt64(m, f, k) : r->GetInt64(m, f));
                break;
            case gpb::FieldDescriptor::CPPTYPE_UINT32:
                lua_pushinteger(L(), rep ? r->GetRepeatedUInt32(m, f, k) : r->GetUInt32(m, f));
                break;
            case gpb::FieldDescriptor::CPPTYPE_UINT64:
                // Reverses the cast made when encoding: 18446744073709551615 comes back as -1, as
                // in the player table.
                lua_pushinteger(L(), static_cast<lua_Integer>(rep ? r->GetRepeatedUInt64(m, f, k)
                                                                  : r->GetUInt64(m, f)));
                break;
            case gpb::FieldDescriptor::CPPTYPE_DOUBLE:
                lua_pushnumber(L(), rep ? r->GetRepeatedDouble(m, f, k) : r->GetDouble(m, f));
                break;
            case gpb::FieldDescriptor::CPPTYPE_FLOAT:
                lua_pushnumber(L(), rep ? r->GetRepeatedFloat(m, f, k) : r->GetFloat(m, f));
                break;
            case gpb::FieldDescriptor::CPPTYPE_BOOL:
                lua_pushboolean(L(), rep ? r->GetRepeatedBool(m, f, k) : r->GetBool(m, f));
                break;
            case gpb::FieldDescriptor::CPPTYPE_STRING: {
                // Reflection may place the string here when it cannot return a reference to its
                // own storage, so scratch has to live until lua_pushlstring has copied the bytes.
                std::string scratch;
                const std::string& s = rep ? r->GetRepeatedStringReference(m, f, k, &scratch)
                                           : r->GetStringReference(m, f, &scratch);
                lua_pushlstring(L(), s.data(), s.size());
                break;
            }
            case gpb::FieldDescriptor::CPPTYPE_MESSAGE:
                // Leaves the nested table as the one pushed value.
                PushMessage(rep ? r->GetRepeatedMessage(m, f, k) : r->GetMessage(m, f));
                break;
            default:
                // An unsupported type still pushes something, so the caller's key and value stay
                // paired.
                lua_pushnil(L());
                break;
        }
    }

    // Builds a table from a message and leaves it on top of the stack. PushValue calls back here
    // for submessages, so nesting is handled by recursion.
    void PushMessage(const gpb::Message& m) {
        const gpb::Descriptor* d = m.GetDescriptor();
        const gpb::Reflection* r = m.GetReflection();
        // Reserves a hash slot per field to avoid rehashing while the table is filled.
        lua_createtable(L(), 0, d->field_count());
        for (int i = 0; i < d->field_count(); ++i) {
            const gpb::FieldDescriptor* f = d->field(i);
            // The key goes on before the value because lua_rawset expects the value on top, the
            // key beneath it and, here, the table at -3.
            lua_pushstring(L(), f->name().c_str());
            if (f->is_repeated()) {
                int n = r->FieldSize(m, f);
                lua_createtable(L(), n, 0);
                for (int k = 0; k < n; ++k) {
                    PushValue(m, f, k);
                    // Protobuf counts elements from 0 and Lua from 1, so element 0 is stored at
                    // index 1.
                    lua_rawseti(L(), -2, k + 1);
                }
            } else if (f->has_presence() && !r->HasField(m, f)) {
                // Drops the key already pushed, as no value will follow. The singular fields of
                // this schema are proto3 scalars without presence, so they go to the last branch
                // and appear even when they hold defaults.
                lua_pop(L(), 1);
                continue;
            } else {
                PushValue(m, f, -1);
            }
            lua_rawset(L(), -3);
        }
    }

    // Deleter that lets unique_ptr close the Lua state, which also frees everything held by the
    // registry references below.
    struct Closer {
        void operator()(lua_State* L) const { lua_close(L); }
    };
    std::unique_ptr<lua_State, Closer> state_;
    // Members are destroyed in reverse order: the message first, then the factory that supplied
    // its type, then the pool with the descriptors. Reordering these declarations would break
    // that.
    gpb::DescriptorPool pool_;
    gpb::DynamicMessageFactory factory_{&pool_};
    // Points into pool_ and is not owned.
    const gpb::Descriptor* descriptor_ = nullptr;
    std::unique_ptr<gpb::Message> message_;
    std::string wire_;
    // Keys into the Lua registry, set once in the constructor and valid while the state is open.
    int encodeRef_ = LUA_NOREF;
    int decodeRef_ = LUA_NOREF;
    int playerRef_ = LUA_NOREF;
    int wireRef_ = LUA_NOREF;
};

// Built on first use and shared by all four benchmarks, so they work on the same schema, table and
// bytes.
LuaPbBench& Bench() {
    static LuaPbBench bench;
    return bench;
}

void BM_PbEncode(benchmark::State& state) {
    LuaPbBench& b = Bench();
    for (auto _ : state) {
        b.PbEncode();
    }
    state.SetItemsProcessed(state.iterations());
    // Shows the size of the encoded message beside the timing.
    state.SetLabel(std::to_string(b.Wire().size()) + " bytes");
}

void BM_LibprotobufReflectionEncode(benchmark::State& state) {
    LuaPbBench& b = Bench();
    std::string out;
    for (auto _ : state) {
        b.ReflectionEncode(out);
        benchmark::DoNotOptimize(out.data());
    }
    // Compares the last output with the bytes from pb.encode, outside the timed loop. A mismatch
    // would mean that the two encoders did different work and their times could not be compared.
    if (out != b.Wire()) {
        state.SkipWithError("baseline bytes differ from pb.encode");
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PbDecode(benchmark::State& state) {
    LuaPbBench& b = Bench();
    for (auto _ : state) {
        b.PbDecode();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_LibprotobufReflectionDecode(benchmark::State& state) {
    LuaPbBench& b = Bench();
    for (auto _ : state) {
        // Throws if the parse fails, so a completed run has parsed the bytes in each iteration.
        b.ReflectionDecode();
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_PbEncode);
BENCHMARK(BM_LibprotobufReflectionEncode);
BENCHMARK(BM_PbDecode);
BENCHMARK(BM_LibprotobufReflectionDecode);

}  // namespace

BENCHMARK_MAIN();
