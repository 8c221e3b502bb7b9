// The module's Lua surface: every class under its full name, byte arrays as strings.

#include <gtest/gtest.h>

#include "tests/framework/net/NetTestSupport.h"

namespace Nexil::Testing {
namespace {

// Adds nothing to TcpFixture; the test needs its VM with the network module registered.
class LuaNetTest : public TcpFixture {};

// Calls the bindings from a single script, so the checks also cover how values cross between Lua
// and C++: strings with zero bytes, nil, tables and multiple results.
TEST_F(LuaNetTest, ClassesAreReachableUnderTheirFullNames) {
    // Short input to ToHexString is padded on the left to 16 bytes, so two bytes give 28 zeros and
    // then 0aff. The stream writers return a new buffer and the next offset, because Lua strings
    // cannot change in place: two bytes at offset 1 lead to 3, and four more lead to 7. Their last
    // argument selects big-endian when true, so 0x01020304 written with false appears as 4, 3, 2,
    // 1. Calls expected to fail go through pcall, which needs the object passed explicitly, as in
    // pcall(pool.Rent, pool, -1).
    Run(R"(
        local H, Z = Nexil.HashUtil, Nexil.ZipUtil
        assert(H.ToHexString('\10\255') == string.rep('0', 28) .. '0aff')
        assert(H.ToHexString(nil) == '')
        assert(H.GetMD5('abc') == '900150983cd24fb0d6963f7d28e17f72')
        assert(H.GetHash('abc') == 'a9993e364706816aba3e25717850c26c9cd0d89d')
        assert(H.Base64Decode(H.Base64Encode('a\0b')) == 'a\0b')
        assert(not pcall(H.Base64Decode, '!!'))
        local text = string.rep('nexil ', 100)
        assert(Z.UnGZipBytes(Z.GZipBytes(text)) == text)
        assert(Z.UnGZipBytes(Z.GZipBytes('')) == '')

        assert(Nexil.JsonHelper.FormatJson('{"a":[1]}', 0) == '{"a": [1]}')
        assert(Nexil.JsonHelper.INDENT_STRING == '    ')
        assert(JsonArrayHelper.GetJsonArray('') == nil)
        local list = JsonArrayHelper.GetJsonArray('[1, "two", [3]]')
        assert(list[1] == 1 and list[2] == 'two' and list[3][1] == 3)
        assert(JsonArrayHelper.ArrayToJson({1, 2}) == '{"array":[1,2]}')

        assert(Nexil.StringEx.AppendLineAsWin('a') == 'a\r\n')
        assert(Nexil.StringEx.AppendLineAsWin('a', 'b') == 'ab\r\n')
        assert(Nexil.IOUtils.DirectoryExist('/') and not Nexil.IOUtils.FileExist('/no/such/file'))

        local buff, offset = Nexil.MemoryStreamEx.WriteUINT16(string.rep('\0', 8), 0x1234, 1, true)
        assert(buff == '\0\x12\x34\0\0\0\0\0' and offset == 3)
        buff, offset = Nexil.MemoryStreamEx.WriteUINT32(buff, 0x01020304, offset, false)
        assert(buff == '\0\x12\x34\4\3\2\1\0' and offset == 7)
        local v, after = Nexil.MemoryStreamEx.ReadUINT16('\x12\x34', 0, true)
        assert(v == 0x1234 and after == 2)
        assert(not pcall(Nexil.MemoryStreamEx.WriteUINT32, 'abc', 1, 0, true))

        local pool = Nexil.ArrayPool.Shared
        assert(#pool:Rent(27) == 32 and pool:Rent(0) == '')
        assert(Nexil.ArrayPool.CalculateSize(1000) == 1024 and Nexil.ArrayPool.GetQueueIndex(8) == 0)
        assert(not pcall(pool.Rent, pool, -1))

        local q = Nexil.MinimumQueue(0)
        q:Enqueue('a') q:Enqueue({7})
        assert(q.Count == 2 and q:Peek() == 'a' and q:Dequeue() == 'a' and q:Dequeue()[1] == 7)
        local ok, err = pcall(q.Dequeue, q)
        assert(not ok and tostring(err):find('EmptyQueue'))

        assert(Nexil.MsgHeader.Len == 27 and Nexil.MsgHeader().Msgid == -1)
        assert(Nexil.TcpClient.STREAM_BUFF_LEN == 65535)
    )");
}

}  // namespace
}  // namespace Nexil::Testing
