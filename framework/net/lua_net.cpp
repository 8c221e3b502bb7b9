// Script surface of framework/net. Byte arrays cross as Lua strings, so operations that fill
// an array in place return the new bytes instead (followed by the advanced offset, as output
// parameters are).

#include "framework/net/lua_net.h"

#include <rapidjson/stringbuffer.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/lua/Lua.h"
#include "engine/lua/modules/RapidjsonDecoder.h"
#include "engine/lua/modules/RapidjsonEncoder.h"
#include "framework/net/ArrayPool.h"
#include "framework/net/HashUtil.h"
#include "framework/net/IOUtils.h"
#include "framework/net/JsonArrayHelper.h"
#include "framework/net/JsonHelper.h"
#include "framework/net/MemoryStreamEx.h"
#include "framework/net/MinimumQueue.h"
#include "framework/net/MsgHeader.h"
#include "framework/net/StringEx.h"
#include "framework/net/TcpClient.h"
#include "framework/net/ZipUtil.h"

namespace Nexil {

namespace {

namespace Lua = Engine::Lua;
using Bytes = std::vector<std::uint8_t>;
using BytePool = ArrayPool<std::uint8_t>;
using ValueQueue = MinimumQueue<Lua::Value>;

// Views the string's memory without copying it, so the span is valid only while that string lives.
// The adapters below use it inside the call that received the argument and don't keep it.
std::span<const std::uint8_t> AsBytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Writable counterpart, picked by overload resolution for a non-const std::string lvalue. The
// write adapters rely on it: they own a copy of the script's string and let MemoryStreamEx change
// that copy.
std::span<std::uint8_t> AsBytes(std::string& s) {
    return {reinterpret_cast<std::uint8_t*>(s.data()), s.size()};
}

// Default arguments are lost when a function's address is taken, so the short form of a call needs
// its own lambda. That is why Return is registered twice, once with the array alone and once with
// the flag. Peek goes through a lambda with a deduced return type, so the script gets a value and
// not a reference into the queue.
void RegisterPool() {
    // The explicit reference return type of Shared matters: a plain lambda would deduce a value
    // type, and scripts would not reach the one shared pool.
    Lua::Class<BytePool>("Nexil.ArrayPool")
        .StaticProperty("Shared", []() -> BytePool& { return BytePool::Shared(); })
        .StaticProperty("EmptyArray", [] { return BytePool::EmptyArray(); })
        .StaticProperty("DefaultMaxNumberOfArraysPerBucket",
                        [] { return BytePool::DefaultMaxNumberOfArraysPerBucket; })
        .StaticMethod("CalculateSize", &BytePool::CalculateSize, {"size"})
        .StaticMethod("GetQueueIndex", &BytePool::GetQueueIndex, {"size"})
        .Method("Rent", &BytePool::Rent, {"minimumLength"})
        .Method("Return", [](BytePool& pool, Bytes array) { pool.Return(std::move(array)); },
                {"array"})
        .Method("Return",
                [](BytePool& pool, Bytes array, bool clearArray) {
                    // The vector was built for this call from the script's string, so it can be
                    // moved into the pool without another copy. Clearing touches that vector; the
                    // Lua string the script still holds stays as it was.
                    pool.Return(std::move(array), clearArray);
                },
                {"array", "clearArray"});

    // A queue of any Lua values.
    Lua::Class<ValueQueue>("Nexil.MinimumQueue")
        .Constructor<std::int32_t>({"capacity"})
        .Property("Count", &ValueQueue::Count)
        .Method("Peek", [](const ValueQueue& q) { return q.Peek(); })
        .Method("Enqueue", [](ValueQueue& q, Lua::Value item) { q.Enqueue(std::move(item)); },
                {"item"})
        .Method("Dequeue", &ValueQueue::Dequeue);
}

// JSON arrays become Lua sequences through the built-in "rapidjson" module's codec.
int GetJsonArray(lua_State* L) {
    std::size_t length = 0;
    // Nil and a missing argument are tested first because luaL_checklstring would raise an error
    // for them. Numbers pass the check too, since Lua converts them to strings.
    const char* json = lua_isnoneornil(L, 1) ? nullptr : luaL_checklstring(L, 1, &length);
    // Empty text gives nil like a missing argument. Wrapped, it would become { "array": }, which
    // is not valid JSON, and the script would get an error instead.
    if (json == nullptr || length == 0) {
        lua_pushnil(L);
        return 1;
    }
    // The text becomes the value of one member, so the decoder sees an object at the root whatever
    // the text holds. For example, [1,2] becomes { "array": [1,2]}, and the script receives the
    // table {1,2}.
    const std::string wrapped = "{ \"array\": " + std::string(json, length) + "}";
    lua_newtable(L);
    // An absolute index keeps naming this table while the decoder pushes more values. The same
    // table is passed for both table arguments.
    const int meta = lua_gettop(L);
    if (!RapidjsonDecoder::Decode(L, wrapped, meta, meta)) {
        // lua_error raises the value on top of the stack, so a failed Decode has to leave its
        // error there.
        return lua_error(L);
    }
    // Reads the member back out of the decoded object, which must be on top here. Returning 1
    // hands over the topmost value, so the helper table and the wrapper need no popping.
    lua_getfield(L, -1, "array");
    return 1;
}

// The result keeps the wrapper: {1,2} is written as an object with the sequence under "array".
// Feeding it to GetJsonArray therefore gives a table with an "array" field, not the bare sequence.
int ArrayToJson(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_createtable(L, 0, 1);
    // Pushes a second reference to the argument, not a copy of its contents. lua_setfield pops it
    // again, which leaves the wrapper on top, where lua_gettop finds it for the encoder.
    lua_pushvalue(L, 1);
    lua_setfield(L, -2, "array");
    rapidjson::StringBuffer buffer;
    RapidjsonEncoder(L, RapidjsonOptions{}).Encode(lua_gettop(L), buffer);
    // Lua copies the bytes by length, so the local buffer may go away when the function returns.
    lua_pushlstring(L, buffer.GetString(), buffer.GetSize());
    return 1;
}

// Functions whose parameters convert directly are bound by address. Lambdas stand where a string
// has to be viewed as bytes, a default argument has to apply or a result has to be returned as new
// text.
void RegisterCodecs() {
    // UnGZipBytes is exposed without maxLength, so a script call runs with the default, the
    // largest std::size_t.
    Lua::Class<ZipUtil>("Nexil.ZipUtil")
        .StaticMethod("GZipBytes",
                      [](std::string_view in) { return ZipUtil::GZipBytes(AsBytes(in)); },
                      {"inBytes"})
        .StaticMethod("UnGZipBytes",
                      [](std::string_view in) { return ZipUtil::UnGZipBytes(AsBytes(in)); },
                      {"inBytes"});

    Lua::Class<HashUtil>("Nexil.HashUtil")
        .StaticMethod("GetHashOfFile", &HashUtil::GetHashOfFile, {"filePath"})
        .StaticMethod("GetHash", [](std::string_view s) { return HashUtil::GetHash(s); }, {"s"})
        .StaticMethod("GetMD5OfFile", &HashUtil::GetMD5OfFile, {"filePath"})
        .StaticMethod("GetMD5",
                      [](std::string_view bytes) { return HashUtil::GetMD5(AsBytes(bytes)); },
                      {"bytes"})
        .StaticMethod("ToHexString",
                      [](std::optional<std::string> bytes) {
                          // The optional lets a script pass nil, which gives an empty string just
                          // as an empty byte string should. The dereference happens only after the
                          // test.
                          return bytes ? HashUtil::ToHexString(AsBytes(*bytes)) : std::string();
                      },
                      {"bytes"})
        .StaticMethod("Base64Encode", &HashUtil::Base64Encode, {"plainText"})
        .StaticMethod("Base64Decode", &HashUtil::Base64Decode, {"encodedString"});

    // The constant is turned into a std::string for the script. FormatJson appears twice so that
    // maxIndentLv may be left out, in which case the C++ default applies.
    Lua::Class<JsonHelper>("Nexil.JsonHelper")
        .StaticProperty("INDENT_STRING", [] { return std::string(JsonHelper::INDENT_STRING); })
        .StaticMethod("FormatJson",
                      [](std::string_view str) { return JsonHelper::FormatJson(str); }, {"str"})
        .StaticMethod("FormatJson", &JsonHelper::FormatJson, {"str", "maxIndentLv"});

    // Registered without the Nexil prefix, so scripts find it under the bare name. Both functions
    // are raw because they build or read Lua tables on the stack themselves.
    Lua::Class<JsonArrayHelper>("JsonArrayHelper")
        .RawStatic("GetJsonArray", &GetJsonArray)
        .RawStatic("ArrayToJson", &ArrayToJson);

    Lua::Class<IOUtils>("Nexil.IOUtils")
        .StaticMethod("DirectoryCreate", &IOUtils::DirectoryCreate, {"dir"})
        .StaticMethod("DirectoryExist", &IOUtils::DirectoryExist, {"dir"})
        .StaticMethod("DirectoryMove", &IOUtils::DirectoryMove, {"src", "dst"})
        .StaticMethod("DirectoryDelete", &IOUtils::DirectoryDelete, {"dir"})
        .StaticMethod("FileExist", &IOUtils::FileExist, {"path"})
        .StaticMethod("FileMove", &IOUtils::FileMove, {"src", "dst"})
        .StaticMethod("FileDelete", &IOUtils::FileDelete, {"path"})
        .StaticMethod("FileCopy", &IOUtils::FileCopy, {"src", "dst"})
        .StaticMethod("ReadTextFromResources", &IOUtils::ReadTextFromResources, {"fileName"});

    // Lua strings are immutable: the helpers return the extended text.
    Lua::Class<StringEx>("Nexil.StringEx")
        .StaticMethod("AppendLineAsWin",
                      [](std::string sb) { return StringEx::AppendLineAsWin(sb); }, {"sb"})
        .StaticMethod(
            "AppendLineAsWin",
            [](std::string sb, std::string_view str) { return StringEx::AppendLineAsWin(sb, str); },
            {"sb", "str"});
}

// Makes one adapter for both integer widths. The function is a template argument, so the lambda
// captures nothing, and each instantiation calls its writer directly.
template <auto Write>
auto WriteArray() {
    // Text and offset are taken by value: the writer changes these local copies, and the script
    // must use the returned pair to see the effect.
    return [](std::string buff, std::uint32_t value, std::int32_t offset, bool littleEndian) {
        Write(AsBytes(buff), value, offset, littleEndian);
        // Built after the write, so it carries the changed bytes and the offset as the writer left
        // it. The buffer is moved because it is not used again.
        return std::tuple<std::string, std::int32_t>(std::move(buff), offset);
    };
}

template <auto Read>
auto ReadArray() {
    return [](std::string_view buff, std::int32_t offset, bool littleEndian) {
        // The read stays a statement of its own because it changes offset by reference. Inside the
        // tuple's argument list the order of evaluation would be unspecified, and the old offset
        // could be returned.
        const auto value = Read(AsBytes(buff), offset, littleEndian);
        // Both widths return the value as 32 bits, so a 16-bit result is widened without change.
        return std::tuple<std::uint32_t, std::int32_t>(value, offset);
    };
}

// The function pointer types spell out the exact signatures that the adapters are instantiated
// with. Offsets are non-const references there, which is what lets a read or write report how far
// it went.
void RegisterTcp() {
    using W = void (*)(std::span<std::uint8_t>, std::uint32_t, std::int32_t&, bool);
    using R16 = std::uint16_t (*)(std::span<const std::uint8_t>, std::int32_t&, bool);
    using R32 = std::uint32_t (*)(std::span<const std::uint8_t>, std::int32_t&, bool);
    // These must be constant expressions, since they are used as template arguments of WriteArray
    // and ReadArray.
    constexpr W write16 = &MemoryStreamEx::WriteUINT16;
    constexpr W write32 = &MemoryStreamEx::WriteUINT32;
    constexpr R16 read16 = &MemoryStreamEx::ReadUINT16;
    constexpr R32 read32 = &MemoryStreamEx::ReadUINT32;
    Lua::Class<MemoryStreamEx>("Nexil.MemoryStreamEx")
        .StaticMethod("WriteUINT16", WriteArray<write16>(),
                      {"buff", "value", "offset", "littleEndian"})
        .StaticMethod("WriteUINT32", WriteArray<write32>(),
                      {"buff", "value", "offset", "littleEndian"})
        .StaticMethod("WriteByte",
                      [](std::string buff, std::uint8_t value, std::int32_t offset) {
                          // Same contract as WriteArray, but written out here because a single
                          // byte has no byte order and so no littleEndian argument.
                          MemoryStreamEx::WriteByte(AsBytes(buff), value, offset);
                          return std::tuple<std::string, std::int32_t>(std::move(buff), offset);
                      },
                      {"buff", "value", "offset"})
        .StaticMethod("ReadUINT16", ReadArray<read16>(), {"buff", "offset", "littleEndian"})
        .StaticMethod("ReadUINT32", ReadArray<read32>(), {"buff", "offset", "littleEndian"});

    Lua::Class<MsgHeader>("Nexil.MsgHeader")
        .Constructor<>()
        .StaticProperty("Len", [] { return MsgHeader::Len; })
        .Field("Msglen", &MsgHeader::Msglen)
        .Field("Index", &MsgHeader::Index)
        .Field("Msgziped", &MsgHeader::Msgziped)
        .Field("Msgid", &MsgHeader::Msgid)
        .Property("checkCode", [](const MsgHeader& h) {
            // The range constructor copies by position, so zero bytes inside the code are kept.
            // The property has a getter only; scripts can't assign it.
            return std::string(h.checkCode.begin(), h.checkCode.end());
        });

    // The two-argument Connect leaves disableNagle at its C++ default. The handlers are plain
    // fields, so a script installs a callback by assigning it. LastMsgIndex has a getter only,
    // while MaxReceiveBodyLength can also be set.
    Lua::Class<TcpClient>("Nexil.TcpClient")
        .Constructor<>()
        .Method(
            "Connect",
            [](TcpClient& c, const std::string& host, std::int32_t port) { c.Connect(host, port); },
            {"iporhost", "port"})
        .Method("Connect", &TcpClient::Connect, {"iporhost", "port", "disableNagle"})
        .Method("Send", &TcpClient::Send, {"msgid", "msgLen"})
        .Method("SetParam", &TcpClient::SetParam, {"a", "b", "m", "x"})
        .Method("GetParam", &TcpClient::GetParam)
        .Method("CloseSocket", &TcpClient::CloseSocket)
        .Method("DisConnect", &TcpClient::DisConnect)
        .Method("Dispose", &TcpClient::Dispose)
        .Method("GetIpV6", &TcpClient::GetIpV6, {"hostOrHostName"})
        .StaticMethod("GetHostAddresses", &TcpClient::GetHostAddresses, {"address"})
        .StaticProperty("LastMsgIndex", &TcpClient::LastMsgIndex)
        .StaticProperty("STREAM_BUFF_LEN", [] { return TcpClient::STREAM_BUFF_LEN; })
        .Property("MaxReceiveBodyLength", &TcpClient::MaxReceiveBodyLength,
                  &TcpClient::SetMaxReceiveBodyLength)
        .Field("ErrHandler", &TcpClient::ErrHandler)
        .Field("ConnectHandler", &TcpClient::ConnectHandler)
        .Field("MsgHanderFunc", &TcpClient::MsgHanderFunc)
        .Field("PullSendMsgFunc", &TcpClient::PullSendMsgFunc);
}

}  // namespace

void RegisterLuaNet() {
    static std::once_flag once;
    // If a registration throws, std::call_once leaves the flag unset and passes the exception on,
    // so the next call starts again with the first group.
    std::call_once(once, [] {
        RegisterPool();
        RegisterCodecs();
        RegisterTcp();
    });
}

}  // namespace Nexil
