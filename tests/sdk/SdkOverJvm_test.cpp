// The channel adapter and the publisher SDK manager against a Java double of the publisher
// SDK's activity, in a real JVM: every request crosses JNI, every reply comes back through the
// player class's native sendMessage and the main-thread dispatcher.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/SceneObject.h"
#include "sdk/SDKManager.h"
#include "sdk/SdkHost.h"
#include "sdk/ZanthJavaBridge.h"
#include "sdk/ZanthManager.h"
#include "tests/engine/android/JvmTesting.h"
#include "tests/support/EngineFixture.h"

namespace {

using namespace SDK;
using Engine::LogType;
using SDK::ZanthSDK::ZanthJavaBridge;
using SDK::ZanthSDK::ZanthManager;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// JNI form of the class name, with slashes instead of dots.
constexpr const char* kDouble = "com/nexil/test/PublisherActivityDouble";
// Logged compares whole lines, so this text must match the prefix the adapter writes character for
// character.
constexpr const char* kPrefix = "SDK-ZanthQuell-Andorid: ";

// Channel 7 returns as SdkType and as channel=7 in the login path. The app key is a marker that
// must not turn up in any log line, and sdkBaseInfoJson is JSON inside a JSON string, hence the
// doubled escaping.
const char* kInitOk = R"({"result":0,"message":"","appId":5,"appKey":"SECRET-APP-KEY",
    "curChannelId":7,"gameChannelId":"g7","canSwitchAccount":1,"canLogout":0,
    "sdkBaseInfoJson":"{\"base\":1}"})";

struct LogLine {
    LogType type;
    std::string text;
};

// Drives the static SDKManager calls and records what comes back: events holds the maps sent to
// the scripts' callback, logs the engine's log lines. A test prepares replies with Answer, makes
// the request, checks Calls, then runs Frame to have the replies delivered. Both vectors grow
// until a test clears them, so loops over cases empty them at the start of each round.
class SdkOverJvmTest : public Nexil::Testing::EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // Comes before the runtime is created. If the macro leaves SetUp here, TearDown still
        // runs, and resetting the empty runtime_ does nothing.
        NEXIL_SKIP_WITHOUT_JVM();
        runtime_ = std::make_unique<Engine::Runtime>();
        Engine::Log::AddListener([this](const std::string& m, const std::string&, LogType t) {
            logs.push_back({t, m});
        });
        Engine::SceneObject::Create("LuaAdapter");
        RegisterImplementations();
#ifdef NEXIL_JAVA_CLASSPATH
        // The bridge has to be in place before the first static Java call. The double then starts
        // with no recorded calls and with its activity installed.
        Nexil::Testing::InstallJvmBridge();
        Nexil::Testing::CallStatic(kDouble, "reset");
        Nexil::Testing::CallStatic(kDouble, "install");
#endif
        SDKManager::SetCallbackFunc([this](const StringMap& m) { events.push_back(m); });
    }
    void TearDown() override {
        runtime_.reset();
        EngineFixture::TearDown();
    }

#ifdef NEXIL_JAVA_CLASSPATH
    // Prepares a reply: when the adapter calls javaMethod, the double sends payload to the handler
    // named by reply. Several replies can be prepared for one method, as the login test does with
    // printLog and SDK_onAuthResult. Handlers run in the next Frame, not during the request.
    void Answer(const std::string& javaMethod, const std::string& reply,
                const std::string& payload) {
        Nexil::Testing::CallStatic(kDouble, "answer", {javaMethod, reply, payload});
    }
    // Makes the Java method throw a RuntimeException carrying message instead of returning
    // normally.
    void Fail(const std::string& javaMethod, const std::string& message) {
        Nexil::Testing::CallStatic(kDouble, "fail", {javaMethod, message});
    }
    // An entry is the method name, followed by its arguments, if it has some, with a tab before
    // each: "doReportData\tpay\t{...}".
    std::vector<std::string> Calls() {
        return Nexil::Testing::StaticStrings(kDouble, "calls");
    }
    void Uninstall() {
        Nexil::Testing::CallStatic(kDouble, "uninstall");
    }
    void Install() {
        Nexil::Testing::CallStatic(kDouble, "install");
    }
    // Forgets the recorded calls but leaves the activity installed, so requests can follow without
    // another Install.
    void ResetDouble() {
        Nexil::Testing::CallStatic(kDouble, "reset");
    }
#else
    void Answer(const std::string&, const std::string&, const std::string&) {}
    void Fail(const std::string&, const std::string&) {}
    std::vector<std::string> Calls() {
        return {};
    }
    void Uninstall() {}
    void Install() {}
    void ResetDouble() {}
#endif

    void Frame() {
        runtime_->RunFrame();
    }
    // A successful init with `record`; the events and logs it raised are dropped.
    void InitWith(const std::string& record) {
        // doInitSDK stays in the recorded calls, so a test that doesn't call ResetDouble
        // afterwards finds it first in Calls.
        Answer("doInitSDK", "SDK_onInitResult", record);
        SDKManager::ReqInit();
        Frame();
        // Guards the back() below, which is undefined on an empty vector. A failed ASSERT returns
        // from this helper alone; the calling test carries on.
        ASSERT_FALSE(events.empty());
        ASSERT_EQ(events.back().at("res"), "success");
        events.clear();
        logs.clear();
    }
    // Needs the exact text and the exact log type, so a message logged at another level doesn't
    // count.
    bool Logged(LogType type, const std::string& text) const {
        for (const auto& l : logs)
            if (l.type == type && l.text == text)
                return true;
        return false;
    }
    // Searches lines of every type for a fragment, which suits checks that a secret was not logged
    // anywhere.
    bool AnyLogContains(const std::string& part) const {
        for (const auto& l : logs)
            if (l.text.find(part) != std::string::npos)
                return true;
        return false;
    }
    std::size_t ErrorCount() const {
        std::size_t n = 0;
        // The comparison yields a bool, which adds 1 for an error or exception line and 0 for the
        // rest.
        for (const auto& l : logs)
            n += l.type == LogType::Error || l.type == LogType::Exception;
        return n;
    }
    // Holds the sixteen keys a role upload requires. The quotes in gameRoleName make the upload
    // test cover JSON escaping as well.
    static StringMap Role() {
        return {{"serverID", "1"},         {"serverName", "North"},
                {"gameRoleID", "77"},      {"gameRoleName", "Ann \"The Axe\""},
                {"gameRoleBalance", "10"}, {"vipLevel", "2"},
                {"gameRoleLevel", "30"},   {"gameRoleGender", "f"},
                {"gameRolePower", "900"},  {"roleCreateTime", "1700000000"},
                {"professionId", "4"},     {"profession", "Smith"},
                {"partyId", "8"},          {"partyName", "Forge"},
                {"partyRoleId", "1"},      {"partyRoleName", "Chief"}};
    }

    std::unique_ptr<Engine::Runtime> runtime_;
    std::vector<StringMap> events;
    std::vector<LogLine> logs;
};

TEST_F(SdkOverJvmTest, InitResultsReachTheScriptsAsEvents) {
    struct Case {
        const char* name;
        const char* reply;
        std::string payload;
        std::vector<StringMap> events;
        LogLine log;
        bool answer;
    };
    // Success raises two events, the channel's details first and then the init result, with the
    // numbers of the reply turned into strings. The failures raise just the result; their reason
    // goes to the log and not to the scripts.
    const std::vector<Case> cases = {
        {"0 successful",
         "SDK_onInitResult",
         kInitOk,
         {{{"event", "evSDKZanthQuell"},
           {"sdkbaseinfo", "{\"base\":1}"},
           {"gameChannelId", "g7"},
           {"canSwitchAccount", "1"},
           {"canLogout", "0"}},
          {{"event", "init"}, {"res", "success"}}},
         {LogType::Log, std::string(kPrefix) + "channel id: 7"},
         true},
        {"1 refused privacy agreement",
         "SDK_onInitResult",
         R"({"result":1})",
         {{{"event", "init"}, {"res", "failed"}}},
         {LogType::Error, std::string(kPrefix) + "Init sdk failed: RefusedPrivacyAgreement"},
         false},
        {"2 init failed",
         "SDK_onInitResult",
         R"({"result":2,"message":"no network"})",
         {{{"event", "init"}, {"res", "failed"}}},
         {LogType::Error, std::string(kPrefix) + "Init sdk failed: no network"},
         false},
        {"init failure reply",
         "SDK_onInitFailed",
         "timeout",
         {{{"event", "init"}, {"res", "failed"}}},
         {LogType::Error,
          std::string(kPrefix) + "Init sdk failed: There was a exception when init sdk: timeout"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetDouble();
        events.clear();
        logs.clear();
        Answer("doInitSDK", c.reply, c.payload);
        // Collecting the answers in a vector also proves that the callback ran exactly once.
        std::vector<bool> answers;
        SDKManager::ReqInit([&](bool ok) { answers.push_back(ok); });
        // The Java call is made at once, while its reply waits for the frame.
        EXPECT_THAT(Calls(), ElementsAre("doInitSDK"));
        EXPECT_THAT(events, IsEmpty()) << "answered before the reply";
        Frame();
        EXPECT_EQ(events, c.events);
        EXPECT_THAT(answers, ElementsAre(c.answer));
        EXPECT_TRUE(Logged(c.log.type, c.log.text));
        EXPECT_TRUE(Logged(LogType::Log, std::string(kPrefix) + c.reply + " called"));
        EXPECT_FALSE(AnyLogContains("SECRET-APP-KEY"));
    }
    // These values come from the first case: the three failures that followed didn't clear the
    // channel or the empty AdvType.
    EXPECT_EQ(SDKManager::SdkType(), 7);
    EXPECT_EQ(SDKManager::AdvType(), std::optional<std::string>(""));
}

TEST_F(SdkOverJvmTest, LoginSuccessBuildsTheLoginPathWithEncodedValues) {
    InitWith(kInitOk);
    Answer("doLogin", "printLog", "java says {hi}");
    // unknownMember checks that a member the adapter doesn't know, even an array, doesn't spoil
    // the parse.
    Answer("doLogin", "SDK_onAuthResult",
           R"({"suc":true,"userID":42,"sdkUserID":"open id/1","token":"a&b=c",
               "sdkBaseInfoJson":"{\"who\":42}","unknownMember":[1,2]})");
    SDKManager::ReqLogin(StringMap{});
    Frame();
    EXPECT_THAT(Calls(), ElementsAre("doInitSDK", "doLogin"));
    // Values are percent-encoded: the space becomes %20, '/' %2F, '&' %26 and '=' %3D. The channel
    // comes from the earlier init, the rest from the login reply.
    const std::string uri =
        "/login_zanth_sdk?uid=42&openId=open%20id%2F1&channel=7&token=a%26b%3Dc&adv_type=";
    EXPECT_THAT(
        events,
        ElementsAre(
            StringMap{{"event", "evSDKZanthQuell"}, {"sdkbaseinfo", "{\"who\":42}"}},
            StringMap{{"event", "login"}, {"res", "success"}, {"uri", uri}, {"isGuest", "false"}}));
    // One value per parameter: '&' and '=' of the token are encoded.
    const std::string query = events.at(1).at("uri").substr(events.at(1).at("uri").find('?') + 1);
    // Five parameters need four separators and five equals signs. An unencoded token would add one
    // of each.
    EXPECT_EQ(std::count(query.begin(), query.end(), '&'), 4);
    EXPECT_EQ(std::count(query.begin(), query.end(), '='), 5);
    EXPECT_TRUE(Logged(LogType::Log, std::string(kPrefix) + "java says {hi}"));
    // The logged path matches the one sent to the scripts except for the token, which is masked.
    EXPECT_TRUE(Logged(LogType::Log, std::string(kPrefix) +
                                         "Login successful! url is /login_zanth_sdk?uid=42&" +
                                         "openId=open%20id%2F1&channel=7&token=***&adv_type="));
    // Both spellings are searched, because a leaked path would carry the encoded token and a
    // leaked payload the raw one.
    EXPECT_FALSE(AnyLogContains("a&b=c"));
    EXPECT_FALSE(AnyLogContains("a%26b%3Dc"));
    EXPECT_EQ(ErrorCount(), 0u);
}

TEST_F(SdkOverJvmTest, LoginFailuresAreLoggedAndReportedWithoutTheirReason) {
    InitWith(kInitOk);
    struct Case {
        const char* reply;
        const char* payload;
        std::vector<StringMap> events;
        std::string error;
    };
    // The last payload lacks its closing brace. It fails to parse although it says suc is true,
    // and then no login event is raised at all, just the logged error.
    const std::vector<Case> cases = {
        {"SDK_onLoginFailed",
         "closed the dialog",
         {{{"event", "login"}, {"res", "failed"}}},
         "Login failed: closed the dialog"},
        {"SDK_onAuthResult",
         R"({"suc":false,"message":"banned","token":"t0k"})",
         {{{"event", "login"}, {"res", "failed"}}},
         "Login failed: banned"},
        {"SDK_onAuthResult",
         R"({"suc":true,"token":"t0k")",
         {},
         "Login successfully but parse json failed : "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        ResetDouble();
        events.clear();
        logs.clear();
        Answer("doLogin", c.reply, c.payload);
        // Having no map at all leads to doLogin, just like the empty map in the success test.
        SDKManager::ReqLogin(std::nullopt);
        Frame();
        EXPECT_EQ(events, c.events);
        bool found = false;
        // Compares the beginning only, since text may follow the expected message, such as details
        // of a parse error.
        for (const auto& l : logs)
            found = found || (l.type == LogType::Error && l.text.starts_with(kPrefix + c.error));
        EXPECT_TRUE(found) << c.error;
        EXPECT_FALSE(AnyLogContains("t0k"));
    }
}

TEST_F(SdkOverJvmTest, SwitchAccountCodes) {
    InitWith(kInitOk);
    struct Case {
        const char* code;
        StringMap event;
        const char* error;
    };
    // Codes 1 and 2 are reported by name; 9 has no name and is passed on as its digits. A null
    // error means that nothing may be logged as an error.
    const std::vector<Case> cases = {
        {"0", {{"event", "switchAccount"}, {"res", "success"}, {"url", ""}}, nullptr},
        {"2",
         {{"event", "switchAccount"}, {"res", "failed"}, {"message", "CurrentChannelNotSupported"}},
         "Switch account failed! error code=: CurrentChannelNotSupported"},
        {"1",
         {{"event", "switchAccount"}, {"res", "failed"}, {"message", "SDKNotInitialized"}},
         "Switch account failed! error code=: SDKNotInitialized"},
        {"9",
         {{"event", "switchAccount"}, {"res", "failed"}, {"message", "9"}},
         "Switch account failed! error code=: 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        ResetDouble();
        events.clear();
        logs.clear();
        Answer("doSwitchAccount", "SDK_onSwitchAccount", c.code);
        // The presence of the switchAccount key, even with an empty value, turns the login request
        // into doSwitchAccount.
        SDKManager::ReqLogin(StringMap{{"switchAccount", ""}});
        EXPECT_THAT(Calls(), ElementsAre("doSwitchAccount"));
        // The flag is up from the request until the reply has been handled, and it drops after
        // failures as well as success.
        EXPECT_TRUE(ZanthManager::Instance().switchAccountFlag());
        Frame();
        EXPECT_FALSE(ZanthManager::Instance().switchAccountFlag());
        EXPECT_THAT(events, ElementsAre(c.event));
        // An unbraced EXPECT before else works because GoogleTest's macros are written to avoid
        // the dangling-else problem.
        if (c.error)
            EXPECT_TRUE(Logged(LogType::Error, std::string(kPrefix) + c.error));
        else
            EXPECT_EQ(ErrorCount(), 0u);
    }
    // A payload that is not a number is an error of the reply; nothing reaches the scripts.
    events.clear();
    logs.clear();
    // Sends straight to the bridge's scene object, bypassing Java, so the result can be checked
    // without running a frame.
    Engine::SceneObject::SendMessageTo(ZanthJavaBridge::kObjectName, "SDK_onSwitchAccount", "x");
    EXPECT_THAT(events, IsEmpty());
    EXPECT_EQ(ErrorCount(), 1u);
}

TEST_F(SdkOverJvmTest, LogoutWithAndWithoutDeleteAccount) {
    InitWith(kInitOk);
    Answer("doLogout", "SDK_onLogout", "0");
    SDKManager::ReqLogout(std::nullopt);
    Frame();
    EXPECT_THAT(Calls(), ElementsAre("doInitSDK", "doLogout"));
    EXPECT_THAT(events, ElementsAre(StringMap{
                            {"event", "logout"}, {"res", "success"}, {"checkAutoLogin", "false"}}));

    events.clear();
    // With deleteAccount in the map the request makes no Java call. The answer prepared for
    // doLogout stays unused, and the recorded calls are the same as before.
    SDKManager::ReqLogout(StringMap{{"deleteAccount", "1"}});
    Frame();
    EXPECT_THAT(Calls(), ElementsAre("doInitSDK", "doLogout"));
    EXPECT_THAT(events, IsEmpty());

    // Codes other than 0 are ignored.
    Engine::SceneObject::SendMessageTo(ZanthJavaBridge::kObjectName, "SDK_onLogout", "2");
    EXPECT_THAT(events, IsEmpty());
}

TEST_F(SdkOverJvmTest, RoleUploadsForTheThreeCases) {
    InitWith(kInitOk);
    // Drops the doInitSDK entry, so the three uploads are the whole list and calls[i] lines up
    // with methods[i].
    ResetDouble();
    // The part before '|' is the result and the part after it the occasion: "0|100" is logged as
    // successful for WhenCreate, "1|200" as gone wrong for WhenUpdate and "2|300" as not
    // initialized for WhenLogin.
    Answer("uploadRoleInfoWhenCreate", "SDK_onUploadRoleInfoResult", "0|100");
    Answer("uploadRoleInfoWhenUpdate", "SDK_onUploadRoleInfoResult", "1|200");
    Answer("uploadRoleInfoWhenLogin", "SDK_onUploadRoleInfoResult", "2|300");
    SDKManager::EvCreateRole(Role());
    SDKManager::EvRoleUpdate(Role());
    SDKManager::EvRoleEnterGame(Role());
    Frame();
    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 3u);
    const char* methods[] = {"uploadRoleInfoWhenCreate", "uploadRoleInfoWhenUpdate",
                             "uploadRoleInfoWhenLogin"};
    // A vector of pairs instead of a map, so the comparison also fixes the order of the members.
    // Values are strings throughout, even for names starting with n.
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"nServerId", "1"},         {"sServerName", "North"},
        {"nRoleId", "77"},          {"sRoleName", "Ann \"The Axe\""},
        {"nRoleBalance", "10"},     {"nRoleVipLevel", "2"},
        {"nRoleLevel", "30"},       {"sRoleGender", "f"},
        {"sRolePower", "900"},      {"nRoleCreateTime", "1700000000"},
        {"nRoleProfessionId", "4"}, {"nRoleProfessionName", "Smith"},
        {"nPartyId", "8"},          {"sPartyName", "Forge"},
        {"nPartyRoleId", "1"},      {"sPartyRoleName", "Chief"}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(methods[i]);
        // Splits the method name from its JSON argument. If there were no tab, npos + 1 would wrap
        // to 0, the whole entry would be parsed as JSON and the parse check would fail.
        const auto tab = calls[i].find('\t');
        ASSERT_EQ(calls[i].substr(0, tab), methods[i]);
        rapidjson::Document doc;
        doc.Parse(calls[i].substr(tab + 1).c_str());
        ASSERT_FALSE(doc.HasParseError());
        std::vector<std::pair<std::string, std::string>> got;
        // A value that isn't a string is recorded as "?", which matches no expected field, and
        // GetString is not called on it.
        for (auto& m : doc.GetObject())
            got.emplace_back(m.name.GetString(), m.value.IsString() ? m.value.GetString() : "?");
        EXPECT_EQ(got, fields);
    }
    EXPECT_TRUE(
        Logged(LogType::Log, std::string(kPrefix) + "Upload role info successful when WhenCreate"));
    EXPECT_TRUE(
        Logged(LogType::Log, std::string(kPrefix) + "Upload role info go wrong when WhenUpdate"));
    EXPECT_TRUE(Logged(
        LogType::Log,
        std::string(kPrefix) + "Upload role info failed as sdk not initialized when WhenLogin"));
    EXPECT_THAT(events, IsEmpty());

    // A role without one of the sixteen keys fails the request; nothing is uploaded.
    StringMap partial = Role();
    // Removes one key and catches the exception by hand, because EXPECT_THROW wouldn't let the
    // test check that the message names the missing key.
    partial.erase("partyRoleName");
    try {
        SDKManager::EvRoleUpdate(partial);
        ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_THAT(e.what(), HasSubstr("partyRoleName"));
    }
    EXPECT_THROW(SDKManager::EvCreateRole(std::nullopt), std::invalid_argument);
    // Still the three uploads from above: both requests failed before reaching Java.
    EXPECT_EQ(Calls().size(), 3u);
}

TEST_F(SdkOverJvmTest, ExitWithAndWithoutTheChannelsConfirmation) {
    // The channel shows its own confirmation: the SDK exits and its answer quits the game.
    std::string withConfirm = kInitOk;
    // Index 1 is just after the opening brace, so the record begins
    // {"haveExitConfirm":1,"result":0 and stays valid JSON.
    withConfirm.insert(1, R"("haveExitConfirm":1,)");
    InitWith(withConfirm);
    Answer("doExit", "SDK_onExitSuccessful", "");
    // Asking is enough to start the exit: doExit is called inside this request, and true tells the
    // game to show no dialog. The quit waits for the channel's answer in the next frame.
    EXPECT_TRUE(SDKManager::ReqShowExitConfirm());
    EXPECT_THAT(Calls(), ElementsAre("doInitSDK", "doExit"));
    EXPECT_FALSE(Engine::Application::QuitRequested());
    Frame();
    EXPECT_TRUE(Engine::Application::QuitRequested());
    EXPECT_TRUE(Logged(LogType::Log, std::string(kPrefix) + "Exit App Successful!"));

    // A reply without haveExitConfirm leaves it 0: the game shows its own dialog.
    Engine::Application::Reset();
    ResetDouble();
    // The second init must overwrite the confirmation setting left by the first one, or the checks
    // below would still see 1.
    InitWith(kInitOk);
    EXPECT_FALSE(ZanthManager::Instance().DoesChannelHasExitConfirmBox());
    EXPECT_FALSE(SDKManager::ReqShowExitConfirm());
    SDKManager::ReqExit();  // the adapter closes the app itself: the manager does not quit
    Frame();
    EXPECT_THAT(Calls(), ElementsAre("doInitSDK"));
    EXPECT_FALSE(Engine::Application::QuitRequested());
    EXPECT_TRUE(Logged(LogType::Log,
                       std::string(kPrefix) + "The current channel dose not have confirm box!"));
}

TEST_F(SdkOverJvmTest, CallBeforeAnyActivityExistsIsLookedUpAgainLater) {
    Uninstall();
    ZanthManager::Instance().Init();
    ZanthJavaBridge* bridge = ZanthManager::javaBridge();
    ASSERT_NE(bridge, nullptr);
    // A missing activity has a result of its own, distinct from a failed call, and logs no error.
    EXPECT_EQ(bridge->CallJavaMember("doLogin", {}), ZanthJavaBridge::kActivityNotFound);
    EXPECT_THAT(Calls(), IsEmpty());
    EXPECT_EQ(ErrorCount(), 0u);
    EXPECT_FALSE(AnyLogContains("Found activity java class!"));

    Install();
    EXPECT_EQ(bridge->CallJavaMember("doLogin", {}), ZanthJavaBridge::kCalled);
    EXPECT_EQ(bridge->CallJavaMember("doLogout", {}), ZanthJavaBridge::kCalled);
    EXPECT_THAT(Calls(), ElementsAre("doLogin", "doLogout"));
    // Two calls succeeded after Install, but the lookup message may appear once. The trailing
    // space belongs to the logged text.
    int found = 0;
    for (const auto& l : logs)
        found += l.text == std::string(kPrefix) + "Found activity java class! ";
    EXPECT_EQ(found, 1);  // the handle is kept

    Fail("doSwitchAccount", "dialog already open");
    // An exception thrown by Java and a method that doesn't exist give the same result; neither
    // escapes as a C++ exception.
    EXPECT_EQ(bridge->CallJavaMember("doSwitchAccount", {}), ZanthJavaBridge::kCallFailed);
    EXPECT_EQ(bridge->CallJavaMember("noSuchMethod", {}), ZanthJavaBridge::kCallFailed);
    EXPECT_TRUE(
        Logged(LogType::Error, std::string(kPrefix) +
                                   "Call java class member function doSwitchAccount "
                                   "failed: java.lang.RuntimeException: dialog already open"));
}

TEST_F(SdkOverJvmTest, DataReportsAndTheRegisterAccountEvent) {
    InitWith(kInitOk);
    ResetDouble();
    // None of these three reaches Java: the first has no data, the second no event name, and the
    // third names a different SDK. The first two are logged as errors.
    SDKManager::TrackAttributeEvent("pay", "", StringMap{});
    SDKManager::TrackAttributeEvent("", "", StringMap{{"a", "1"}});
    SDKManager::TrackAttributeEvent("pay", "OtherSdk", StringMap{{"a", "1"}});
    EXPECT_THAT(Calls(), IsEmpty());
    EXPECT_TRUE(
        Logged(LogType::Error,
               std::string(kPrefix) +
                   "Call DoReportData going wrong: 'data' is null or empty with event pay"));
    EXPECT_TRUE(Logged(
        LogType::Error,
        std::string(kPrefix) + "Call DoReportData going wrong: 'eventName' is null or empty!"));

    // The quotes and the line break in the value test the escaping, and the SDK's own name lets
    // the report through.
    SDKManager::TrackAttributeEvent("pay", "SDKZanthQuell",
                                    StringMap{{"item", "sword \"+1\"\n"}, {"n", "2"}});
    SDKManager::EvRegisterAccount(std::nullopt);
    // In this raw string \" and \n are backslash sequences, as they must appear in the JSON. The
    // End member is added after the caller's entries.
    const std::string json = R"({"item":"sword \"+1\"\n","n":"2","End":"end"})";
    // The register event has an empty parameter, which leaves a tab at the end of its entry.
    EXPECT_THAT(Calls(),
                ElementsAre("doReportData\tpay\t" + json, "onVelmorEvent\tOnRegisterAccount\t"));
    rapidjson::Document doc;
    // Parsing the expected text back confirms that it is valid JSON and restores the original
    // quotes and line break.
    doc.Parse(json.c_str());
    ASSERT_FALSE(doc.HasParseError());
    EXPECT_STREQ(doc["item"].GetString(), "sword \"+1\"\n");
    EXPECT_TRUE(Logged(LogType::Log,
                       std::string(kPrefix) +
                           "Broadcast event to java: EventName=OnRegisterAccount  EventParam="));
}

}  // namespace
