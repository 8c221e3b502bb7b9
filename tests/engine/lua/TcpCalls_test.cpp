// The two buffer calls of the TCP client: results, overruns and errors, always leaving the Lua
// stack as they found it.

#include <array>
#include <string>

#include "tests/engine/lua/LuaTestSupport.h"

namespace Nexil::Testing {
namespace {

using Engine::Lua::FunctionRef;
using Engine::Lua::LuaException;

// Runs each call on a stack that already holds values, so that a push or pop too many shows up as
// a changed top.
class TcpCallsTest : public LuaFixture {
  protected:
    void SetUp() override {
        LuaFixture::SetUp();
        // onMessage keeps its arguments in a global for a later chunk to check, and pull returns
        // whatever reply holds at that moment, so a test changes the answer by assigning reply.
        vm().DoString(
            "received = nil\n"
            "function onMessage(id, len, body, index)\n"
            "  received = {id = id, len = len, body = body, index = index}\n"
            "end\n"
            "function failing() error('handler broke') end\n"
            "reply = 'abc'\n"
            "function pull() return reply end\n",
            "net.lua");
        // Some unrelated values on the stack, as a host caller may have.
        lua_pushinteger(L(), 1);
        lua_pushliteral(L(), "x");
        // The level, here 2, to which the stack must return after every call, whether it succeeds
        // or throws.
        top_ = lua_gettop(L());
    }
    void TearDown() override {
        // Must come before the base TearDown, which destroys the Vm that L() reads from.
        lua_settop(L(), 0);
        LuaFixture::TearDown();
    }
    int top_ = 0;
};

TEST_F(TcpCallsTest, MessageCallbackGetsTheBufferPrefixAsOneString) {
    auto onMessage = vm().GetGlobal<FunctionRef>("onMessage");
    // With a length of 4 the trailing 'z' bytes must not reach the script. The 0 and 0xff inside
    // the prefix show that the body is passed by length and as raw bytes.
    const std::array<std::uint8_t, 8> buffer = {'h', 0, 'i', 0xff, 'z', 'z', 'z', 'z'};
    onMessage.CallCustomTcpCallback(1001, 4, buffer, 7);
    EXPECT_EQ(lua_gettop(L()), top_);
    vm().DoString(
        "assert(received.id == 1001 and received.len == 4 and received.index == 7)\n"
        "assert(received.body == 'h\\0i\\255', #received.body)\n"
        "assert(math.type(received.id) == 'integer')");

    // The buffer has 8 bytes, so 9 is too long, and a negative length is refused in the same way.
    EXPECT_THROW(onMessage.CallCustomTcpCallback(1, 9, buffer, 0), std::out_of_range);
    EXPECT_THROW(onMessage.CallCustomTcpCallback(1, -1, buffer, 0), std::out_of_range);
    EXPECT_EQ(lua_gettop(L()), top_);

    auto failing = vm().GetGlobal<FunctionRef>("failing");
    try {
        // A length of 0 is valid, so the handler does run and its own error is what comes out,
        // along with a traceback.
        failing.CallCustomTcpCallback(1, 0, buffer, 0);
        FAIL() << "no exception";
    } catch (const LuaException& e) {
        EXPECT_NE(e.Message().find("handler broke"), std::string::npos);
        EXPECT_NE(e.Traceback().find("stack traceback:"), std::string::npos);
    }
    EXPECT_EQ(lua_gettop(L()), top_);
}

TEST_F(TcpCallsTest, SendFillCopiesTheStringResultAtTheOffset) {
    auto pull = vm().GetGlobal<FunctionRef>("pull");
    std::array<std::uint8_t, 8> buffer{};
    // Three bytes starting at offset 2 fill positions 2 to 4, and the bytes around them stay zero.
    EXPECT_EQ(pull.FillSendMsgHack(buffer, 2, 3), 3u);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string("\0\0abc\0\0\0", 8));
    EXPECT_EQ(lua_gettop(L()), top_);

    vm().DoString("reply = 12345");  // converts to its text
    EXPECT_EQ(pull.FillSendMsgHack(buffer, 0, 5), 5u);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 5), "12345");

    vm().DoString("reply = {}");  // neither: nothing copied
    // A non-zero fill makes any unwanted write visible, both here and in the overrun checks below.
    buffer.fill(7);
    EXPECT_EQ(pull.FillSendMsgHack(buffer, 0, 4), 0u);
    EXPECT_EQ(buffer[0], 7);
    EXPECT_EQ(lua_gettop(L()), top_);

    vm().DoString("reply = 'abcdef'");
    // Offset 3 plus 6 bytes ends at 9, one past the 8 available. In the next call the offset
    // itself is already beyond the end.
    EXPECT_THROW(pull.FillSendMsgHack(buffer, 3, 6), std::out_of_range);
    EXPECT_THROW(pull.FillSendMsgHack(buffer, 9, 6), std::out_of_range);
    EXPECT_EQ(buffer[3], 7) << "nothing is written on overrun";
    EXPECT_EQ(lua_gettop(L()), top_);

    // A script error must also restore the stack on its way out as an exception.
    EXPECT_THROW(vm().GetGlobal<FunctionRef>("failing").FillSendMsgHack(buffer, 0, 1),
                 LuaException);
    EXPECT_EQ(lua_gettop(L()), top_);
}

}  // namespace
}  // namespace Nexil::Testing
