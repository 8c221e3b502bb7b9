// The desktop substitute of the publisher SDK: configuration, answers through the bridge
// object's reply methods, and the delays in frames.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/android/DesktopJavaBridge.h"
#include "engine/android/PublisherSdkSubstitute.h"
#include "engine/core/Files.h"
#include "engine/core/Log.h"
#include "engine/scene/ComponentRegistry.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/SceneObject.h"
#include "tests/support/EngineFixture.h"

namespace {

using namespace Engine;
using Android::PublisherSdkSubstitute;
using ::testing::HasSubstr;
using Reply = std::pair<std::string, std::string>;

constexpr const char* kReplies[] = {"SDK_onInitResult",           "SDK_onInitFailed",
                                    "SDK_onAuthResult",           "SDK_onLoginFailed",
                                    "SDK_onSwitchAccount",        "SDK_onLogout",
                                    "SDK_onUploadRoleInfoResult", "SDK_onExitSuccessful"};

// Stands where the publisher bridge component stands and records what reaches it.
struct ReplyRecorder : Component {
    static inline std::vector<Reply> got;
    // A message handler receives only the payload, not the name it was called by. The index
    // supplies the name at compile time, so On<3> records its payload under "SDK_onLoginFailed".
    template <int I>
    void On(const std::string& payload) {
        got.emplace_back(kReplies[I], payload);
    }
};

class PublisherSdkSubstituteTest : public Nexil::Testing::EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        runtime_ = std::make_unique<Runtime>();
        // Each name must be paired with the handler of the same index; a mismatch would record
        // replies under the wrong name.
        ComponentRegistry::Register<ReplyRecorder>("ReplyRecorder")
            .Message(kReplies[0], &ReplyRecorder::On<0>)
            .Message(kReplies[1], &ReplyRecorder::On<1>)
            .Message(kReplies[2], &ReplyRecorder::On<2>)
            .Message(kReplies[3], &ReplyRecorder::On<3>)
            .Message(kReplies[4], &ReplyRecorder::On<4>)
            .Message(kReplies[5], &ReplyRecorder::On<5>)
            .Message(kReplies[6], &ReplyRecorder::On<6>)
            .Message(kReplies[7], &ReplyRecorder::On<7>);
        // The substitute addresses its replies to an object of this name, so without it nothing
        // would reach the recorder.
        SceneObject::Create(PublisherSdkSubstitute::kReplyObject).AddComponent<ReplyRecorder>();
        ReplyRecorder::got.clear();
        Log::AddListener([this](const std::string& m, const std::string&, LogType t) {
            if (t == LogType::Warning)
                warnings_.push_back(m);
        });
    }
    void TearDown() override {
        runtime_.reset();
        EngineFixture::TearDown();
    }

    // Runs frames until the replies stop coming (at most `frames`); returns the frame of the
    // last one (1-based) or 0.
    int RunUntilQuiet(int frames) {
        int last = 0;
        // Goes through all the frames even after a quiet one, so a late reply still counts. With
        // replies in frames 1 and 4 of 6 the result is 4.
        for (int i = 1; i <= frames; ++i) {
            const auto before = ReplyRecorder::got.size();
            runtime_->RunFrame();
            if (ReplyRecorder::got.size() != before)
                last = i;
        }
        return last;
    }

    std::unique_ptr<Runtime> runtime_;
    std::vector<std::string> warnings_;
};

TEST_F(PublisherSdkSubstituteTest, RejectsBadConfigurationsNamingTheSource) {
    // One broken rule per case: syntax, a misspelt member, two exclusive members together, a
    // negative delay, and wrong value types. The second string is the part of the message that
    // names the problem.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{", "invalid JSON"},
        {R"({"init": {"record": {}}, "logni": {}})", "unknown member 'logni'"},
        {R"({"init": {"record": {}, "failure": "x"}})", "exactly one of 'record' and 'failure'"},
        {R"({"login": {"record": {}, "delayFrames": -1}})", "must not be negative"},
        {R"({"exitConfirm": 1})", "'exitConfirm' must be true or false"},
        {R"({"upload": {"result": "0"}})", "'result' must be an integer"},
        {R"({"exit": []})", "exit: must be an object"},
    };
    for (const auto& [json, expected] : cases) {
        SCOPED_TRACE(json);
        try {
            PublisherSdkSubstitute::FromJson(json, "sdk.json");
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            // The message has to name the source as well as the problem, so that a reader knows
            // which file to correct.
            EXPECT_THAT(e.what(), HasSubstr("sdk.json"));
            EXPECT_THAT(e.what(), HasSubstr(expected));
        }
    }
}

TEST_F(PublisherSdkSubstituteTest, AnswersEachCallThroughTheReplyMethods) {
    const std::string path = TempDir() + "/sdk.json";
    // Each section shows a different form of answer: a full record, a failure text, a bare result
    // code, or both a code and a record. A delay of 0 keeps each answer within the frames run
    // below.
    Files::WriteAll(path, R"({
        "delayFrames": 0,
        "exitConfirm": true,
        "init": {"record": {"result": 0, "curChannelId": 7, "haveExitConfirm": 0}},
        "login": {"failure": "the player closed the dialog"},
        "switchAccount": {"result": 0, "record": {"suc": true, "userID": 9}},
        "logout": {"result": 2},
        "upload": {"result": 1},
        "exit": {"confirm": true}
    })");
    auto sdk = PublisherSdkSubstitute::FromFile(path);
    // Makes the substitute the current bridge, which is how the test gets at it further down.
    sdk->Install();
    struct Case {
        std::string method;
        std::vector<std::string> args;
        std::vector<Reply> replies;
    };
    // The init record says haveExitConfirm 0, but the reply carries 1 because the top-level
    // exitConfirm is true. Switching accounts gives two replies in a fixed order, the result code
    // and then the login record. The configured upload result 1 is joined with a number that
    // depends on which upload method was called: 100, 200 or 300. The last two methods are
    // accepted and answer nothing.
    const std::vector<Case> cases = {
        {"doInitSDK",
         {},
         {{"SDK_onInitResult", R"({"result":0,"curChannelId":7,"haveExitConfirm":1})"}}},
        {"doLogin", {}, {{"SDK_onLoginFailed", "the player closed the dialog"}}},
        {"doSwitchAccount",
         {},
         {{"SDK_onSwitchAccount", "0"}, {"SDK_onAuthResult", R"({"suc":true,"userID":9})"}}},
        {"doLogout", {}, {{"SDK_onLogout", "2"}}},
        {"uploadRoleInfoWhenCreate", {"{}"}, {{"SDK_onUploadRoleInfoResult", "1|100"}}},
        {"uploadRoleInfoWhenUpdate", {"{}"}, {{"SDK_onUploadRoleInfoResult", "1|200"}}},
        {"uploadRoleInfoWhenLogin", {"{}"}, {{"SDK_onUploadRoleInfoResult", "1|300"}}},
        {"doExit", {}, {{"SDK_onExitSuccessful", ""}}},
        {"doReportData", {"ev", R"({"End":"end"})"}, {}},
        {"onVelmorEvent", {"OnRegisterAccount", ""}, {}},
    };
    // Takes the same route as with a real JVM: the player class, its current-activity field, then
    // a method on that object.
    auto bridge = Android::JavaBridge::Current();
    auto cls = bridge->FindClass(Android::kPlayerClass);
    auto activity = bridge->GetStaticObjectField(*cls, Android::kCurrentActivityField);
    ASSERT_NE(activity, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        ReplyRecorder::got.clear();
        bridge->CallVoidMethod(*activity, c.method, c.args);
        // One frame is enough for a delay of 0; the second would show a reply that came twice.
        RunUntilQuiet(2);
        EXPECT_EQ(ReplyRecorder::got, c.replies);
    }
    // Counted before the rejected calls below, so the number matches the table whether or not
    // those are recorded.
    ASSERT_EQ(sdk->Calls().size(), cases.size());
    EXPECT_EQ(sdk->Calls().back().args, (std::vector<std::string>{"OnRegisterAccount", ""}));
    // A known method with an argument too many and an unknown method both end in JavaError, the
    // type the JNI backend throws for a failed lookup.
    EXPECT_THROW(bridge->CallVoidMethod(*activity, "doLogin", {"extra"}), Android::JavaError);
    EXPECT_THROW(bridge->CallVoidMethod(*activity, "doSomethingElse", {}), Android::JavaError);
    EXPECT_TRUE(warnings_.empty());
}

TEST_F(PublisherSdkSubstituteTest, DelaysAnswersByTheConfiguredFrames) {
    // The outer delay of 3 is the default, which login takes over; init sets its own 0 and must
    // not inherit the 3.
    auto sdk = PublisherSdkSubstitute::FromJson(
        R"({"delayFrames": 3, "init": {"record": {"result": 0}, "delayFrames": 0},
            "login": {"record": {"suc": true}}})",
        "sdk.json");
    sdk->Call("doInitSDK", {});
    EXPECT_EQ(RunUntilQuiet(6), 1);  // 0: the next dispatcher drain
    // Leaves only the login reply for the size check at the end.
    ReplyRecorder::got.clear();
    sdk->Call("doLogin", {});
    EXPECT_EQ(RunUntilQuiet(6), 4);  // 3 frames after that drain
    EXPECT_EQ(ReplyRecorder::got.size(), 1u);
}

TEST_F(PublisherSdkSubstituteTest, MissingAnswersAndActivityAreReported) {
    // With "activity" false the player class is still found but its current activity is null, the
    // state in which callers have no object to call.
    auto sdk = PublisherSdkSubstitute::FromJson(
        R"({"activity": false, "exit": {"confirm": false}})", "sdk.json");
    auto bridge = sdk->Install();
    auto cls = bridge->FindClass(Android::kPlayerClass);
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(bridge->GetStaticObjectField(*cls, Android::kCurrentActivityField), nullptr);
    EXPECT_EQ(bridge->FindClass("com.example.Other"), nullptr);

    sdk->Call("doLogin", {});
    sdk->Call("doExit", {});  // the player cancels the channel's dialog: no answer, no warning
    RunUntilQuiet(3);
    EXPECT_TRUE(ReplyRecorder::got.empty());
    // Exactly one warning for two unanswered calls: login has no configuration at all, while the
    // exit without an answer is a configured outcome.
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_THAT(warnings_[0], HasSubstr("no answer configured for doLogin"));
}

}  // namespace
