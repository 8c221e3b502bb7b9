// The device and runtime utilities, in C++ and as the scripts call them.
#include "framework/lua/LuaUtils.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/android/DesktopJavaBridge.h"
#include "engine/android/JavaBridge.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/lua/Lua.h"
#include "engine/scene/lua_scene.h"
#include "framework/lua/ProfilerHelper.h"
#include "framework/lua/lua_device_utils.h"
#include "tests/support/EngineFixture.h"

namespace Nexil::Testing {
namespace {

namespace Lua = Engine::Lua;

// Checks the device and runtime helpers through direct C++ calls and through scripts run in a
// fresh Lua VM. The fixture registers the script bindings before each test and collects the
// messages logged with type Log, so a test can check why a query fell back as well as what it
// returned. Scripts either assert inside the VM or leave their outcome in a global that the C++
// side reads back.
class LuaUtilsTest : public EngineFixture {
  protected:
    // The base fixture comes up first and the bindings are registered before a test body creates
    // its VM. The listener captures this, so it must not outlive the fixture.
    void SetUp() override {
        EngineFixture::SetUp();
        RegisterLuaUtils();
        listener_ = Engine::Log::AddListener(
            [this](const std::string& message, const std::string&, Engine::LogType type) {
                // Warnings and errors are not stored, so Logged() cannot find them.
                if (type == Engine::LogType::Log)
                    infos_.push_back(message);
            });
    }
    // The listener goes before the base teardown; left registered, it would write into infos_ of a
    // destroyed fixture on the next log message.
    void TearDown() override {
        Engine::Log::RemoveListener(listener_);
        EngineFixture::TearDown();
    }
    // A substring search over the stored messages, so a test can pass just the fragment that
    // matters.
    bool Logged(const std::string& part) const {
        for (const auto& line : infos_)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

    std::vector<std::string> infos_;
    Engine::Log::ListenerId listener_ = 0;
};

TEST_F(LuaUtilsTest, IsRegMatchIgnoresCaseAndMatchesAnywhere) {
    struct Case {
        const char* text;
        const char* pattern;
        bool match;
    };
    // The literals are split after \x9c and \xfe because a hex escape takes as many hex digits as
    // follow it: the b and e of "ber" would otherwise become part of the escape.
    const Case cases[] = {
        {"ABC", "b", true},
        {"hello World", "world$", true},
        {"abc", "^b", false},
        {"abc", "x", false},
        {"\xc3\x9c"
         "ber",
         "\xc3\xbc", true},  // U+00DC against U+00FC
        {"\xff\xfe"
         "abc",
         "C", true},  // invalid UTF-8 around the match
        {"", "", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LuaUtils::IsRegMatch(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
    }
    // An unclosed group is an error to the caller, not a plain "no match".
    EXPECT_THROW(LuaUtils::IsRegMatch("abc", "(b"), std::invalid_argument);
}

TEST_F(LuaUtilsTest, BeEmojiTakesSurrogatesAndDingbats) {
    struct Case {
        char16_t unit;
        bool emoji;
    };
    const Case cases[] = {
        {u'\u2702', true}, {u'A', false},      {0xD83D, true},     {0xDC00, true},  {0xDFFF, true},
        {u'\u27B0', true}, {u'\u27B1', false}, {u'\u2701', false}, {0xE000, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LuaUtils::BeEmoji(c.unit), c.emoji) << std::hex << static_cast<int>(c.unit);
    }
    Lua::Vm vm;
    // 0x10000 is one more than a 16-bit unit can hold, so the binding has to raise an error
    // instead of cutting the value down to 0.
    vm.DoString(R"(
        assert(Nexil.LuaUtils.BeEmoji(0x2702) == true)
        assert(Nexil.LuaUtils.BeEmoji(string.byte("a")) == false)
        assert(not pcall(Nexil.LuaUtils.BeEmoji, 0x10000))
        assert(Nexil.LuaUtils.IsRegMatch("ABC", "b") == true)
    )",
                "emoji");
}

TEST_F(LuaUtilsTest, MacAddressPrefersWirelessThenTheLastEthernet) {
    using K = NetInterfaceKind;
    const NetInterface wifi{"wlan0", K::Wireless, "A0B1C2D3E4F5"};
    const NetInterface eth{"eth0", K::Ethernet, "001122334455"};
    const NetInterface eth2{"eth1", K::Ethernet, "00112233AABB"};
    const NetInterface lo{"lo", K::Other, "000000000000"};
    const NetInterface tun{"tun0", K::Other, ""};
    const NetInterface other{"sit0", K::Other, "0A0B0C0D"};
    struct Case {
        std::vector<NetInterface> interfaces;
        std::string expected;
    };
    // Wireless wins in either order. Without it the last Ethernet entry counts, so eth0 then eth1
    // gives 00112233AABB, and a later lo does not displace eth0. With only Other entries, the
    // empty address of tun0 is passed over and the zeros of lo do not replace the address of sit0.
    const Case cases[] = {
        {{wifi, eth}, "A0B1C2D3E4F5"},
        {{eth, wifi}, "A0B1C2D3E4F5"},
        {{lo, eth, tun}, "001122334455"},
        {{eth, eth2}, "00112233AABB"},
        {{eth, lo}, "001122334455"},
        {{tun, other, lo}, "0A0B0C0D"},
        {{tun}, ""},
        {{}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LuaUtils::GetMacAddress(c.interfaces), c.expected);
    }
}

// Reads the real interfaces of the machine, so it needs one that is named lo.
TEST_F(LuaUtilsTest, TheSystemListHasLoopbackAsAnOtherInterface) {
    const auto interfaces = NetInterfaces::List();
    bool loopback = false;
    for (const auto& entry : interfaces) {
        // Addresses are upper-case hex digits with no separators. An empty address also passes,
        // since find_first_not_of returns npos for it.
        EXPECT_EQ(entry.hardwareAddress.find_first_not_of("0123456789ABCDEF"), std::string::npos)
            << entry.name << " " << entry.hardwareAddress;
        if (entry.name == "lo") {
            loopback = true;
            EXPECT_EQ(entry.kind, NetInterfaceKind::Other);
            // Six zero bytes are reported as twelve digits, not as an empty address.
            EXPECT_EQ(entry.hardwareAddress, "000000000000");
        }
    }
    EXPECT_TRUE(loopback);
}

TEST_F(LuaUtilsTest, RuntimeTypeReportsThePlayersPlatform) {
    struct Case {
        Engine::RuntimePlatform platform;
        const char* expected;
    };
    // The flags are editor, Android and iPhone, in that order. The first row reads the current
    // platform while the table is built, before the loop has called SetPlatform, so it still sees
    // the default.
    const Case cases[] = {
        {Engine::Application::platform(), "false false false"},  // the default
        {Engine::RuntimePlatform::Android, "false true false"},
        {Engine::RuntimePlatform::IPhonePlayer, "false false true"},
        {Engine::RuntimePlatform::LinuxEditor, "true false false"},
    };
    for (const Case& c : cases) {
        Engine::Application::SetPlatform(c.platform);
        Lua::Vm vm;
        // The three return values are folded into one string so that a single global carries them
        // all to the comparison.
        vm.DoString(R"(
            local e, a, i = Nexil.LuaUtils.RuntimeType()
            result = string.format("%s %s %s", tostring(e), tostring(a), tostring(i))
        )",
                    "runtime");
        EXPECT_EQ(vm.GetGlobal<std::string>("result"), c.expected);
    }
}

TEST_F(LuaUtilsTest, JavaQueriesFallBackAndLogWhy) {
    // No bridge at all.
    EXPECT_EQ(LuaUtils::GetAndroidID(), "");
    EXPECT_EQ(LuaUtils::GetCountryCode(), "");
    EXPECT_TRUE(Logged("no Java bridge"));

    // With a bridge installed the query gets one step further and fails for a different reason,
    // the lack of an activity.
    auto bridge = std::make_shared<Engine::Android::DesktopJavaBridge>();
    Engine::Android::JavaBridge::SetCurrent(bridge);
    // Dropping the earlier messages keeps the next Logged() checks from being satisfied by the
    // case without a bridge.
    infos_.clear();
    EXPECT_EQ(LuaUtils::GetAndroidID(), "");
    EXPECT_TRUE(Logged("no current activity"));
    // The device tool class is missing: the engine's identifier, which is never logged.
    const std::string id = LuaUtils::GetDeviceIDSafe();
    EXPECT_EQ(id, LuaUtils::DeviceUniqueIdentifier());
    EXPECT_TRUE(Logged("ClassNotFoundException: com.brightfen.ombrel.AndroidTool"));
    // An empty string is found in every line, so the check would fail for an empty identifier
    // although nothing had leaked into the log.
    if (!id.empty()) {
        EXPECT_FALSE(Logged(id));
    }
    EXPECT_EQ(LuaUtils::DeviceUniqueIdentifier(), id) << "stable";
    EXPECT_EQ(LuaUtils::GetIDFV(), "");
}

TEST_F(LuaUtilsTest, GetHostAddressesResolvesOrRaises) {
    const std::string local = LuaUtils::GetHostAddresses("localhost");
    // Whether the IPv4 or the IPv6 loopback comes first depends on the resolver of the machine.
    EXPECT_TRUE(local == "127.0.0.1" || local == "::1") << local;
    EXPECT_EQ(LuaUtils::GetHostAddresses("127.0.0.1"), "127.0.0.1");
    EXPECT_FALSE(LuaUtils::GetHostAddresses("").empty());
    Lua::Vm vm;
    // The .invalid domain is reserved and never resolves. On failure the global failed holds the
    // error text, which must name the host; on success it would be false.
    vm.DoString(R"(
        local ok, err = pcall(Nexil.LuaUtils.GetHostAddresses, "no-such-host.invalid")
        failed = not ok and tostring(err)
    )",
                "resolve");
    EXPECT_NE(vm.GetGlobal<std::string>("failed").find("no-such-host.invalid"), std::string::npos);
}

TEST_F(LuaUtilsTest, IsTypeOfIsExactAndObjectToStringGivesTheTextForm) {
    // Engine.Vector3 and Engine.Vector2 in the script come from this registration, which is done
    // before the VM is created.
    Engine::RegisterEngineLuaClasses();
    Lua::Vm vm;
    // A plain table is no instance of a class, and asking about it gives false instead of an
    // error. EnumToInt hands a number straight through.
    vm.DoString(R"(
        local U = Nexil.LuaUtils
        local v = Engine.Vector3(1, 2, 3)
        assert(U.IsTypeOf(v, Engine.Vector3) == true)
        assert(U.IsTypeOf(v, Engine.Vector2) == false)
        assert(U.IsTypeOf(v, Nexil.LuaUtils) == false)
        assert(U.ObjectToString(3) == "3")
        assert(U.EnumToInt(7) == 7)
        assert(U.IsTypeOf({}, Nexil.LuaUtils) == false)
    )",
                "types");
}

TEST_F(LuaUtilsTest, ProfilerMarkersKeepTheLatestNamePerId) {
    Lua::Vm vm;
    // The second sample for id 1 replaces "load" with "parse". Id 3 is begun without a name and so
    // leaves no entry, and EndSample takes none away.
    vm.DoString(R"(
        local P = Nexil.ProfilerHelper
        P.BeginSample(1, "load")
        P.BeginSample(1, "parse")
        P.BeginSample(2, "draw")
        P.BeginSample(3)
        P.EndSample()
    )",
                "profile");
    const std::map<std::int32_t, std::string> expected{{1, "parse"}, {2, "draw"}};
    // Comparing the whole map also catches an unwanted entry for id 3.
    EXPECT_EQ(ProfilerHelper::StrCache, expected);
}

}  // namespace
}  // namespace Nexil::Testing
