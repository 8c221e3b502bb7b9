// The SDK manager with plain C++ implementations: creation, the init count, the two queues,
// routing by capability, the name filter and typed tracking.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Application.h"
#include "sdk/ISDKCustomService.h"
#include "sdk/ISDKHelper.h"
#include "sdk/ISDKLogin.h"
#include "sdk/ISDKMsgReceiver.h"
#include "sdk/ITrackAnalyseEventTyped.h"
#include "sdk/ITrackAttributeEvent.h"
#include "sdk/SDKImpRegistry.h"
#include "sdk/SDKManager.h"
#include "tests/support/EngineFixture.h"

namespace {

using namespace SDK;
using ::testing::ElementsAre;

// One journal for all the fake SDKs, so the order of calls across them can be checked and not just
// the calls to each. SetUp empties it, and tests clear it again to leave out the entries of
// ReqInit.
std::vector<std::string> gJournal;

// Offers login, messages, custom service, URL fixing and both tracking kinds.
struct FullSdk : ISDKLogin,
                 ISDKMsgReceiver,
                 ISDKCustomService,
                 ISDKHelper,
                 ITrackAttributeEvent,
                 ITrackAnalyseEventTyped {
    explicit FullSdk(std::string n) : name(std::move(n)) {}
    void Rec(const std::string& what) { gJournal.push_back(name + "." + what); }

    void ReqInit() override { Rec("ReqInit"); }
    // Not recorded, and neither is GetFixUrl, so these calls never appear in an expected journal.
    bool LoginSdkBeforePlay() override { return loginFirst; }
    void ReqLogin(const SDKParam&) override {
        // Recorded before the throw, so the journal shows that the call arrived even when it
        // fails.
        Rec("ReqLogin");
        if (throwOnLogin)
            throw std::runtime_error("login exploded");
    }
    void ReqLogout(const SDKParam&) override { Rec("ReqLogout"); }
    bool ReqShowExitConfirm() override {
        Rec("ReqShowExitConfirm");
        return exitConfirm;
    }
    void ReqExit() override { Rec("ReqExit"); }
    bool WillExitAutoCloseApp() override {
        Rec("WillExitAutoCloseApp");
        return autoClose;
    }
    // Every message sent in these tests must carry the key k, because at throws when it is
    // missing.
    void OnMsgReceiveFromSDK(const std::string& msg, const StringMap& p) override {
        Rec("Msg:" + msg + "=" + p.at("k"));
    }
    bool ShowCustomService(const SDKParam&) override {
        Rec("ShowCustomService");
        return customService;
    }
    std::string GetFixUrl(const std::string& url) override { return url + "?fixed-by=" + name; }
    void TrackAttributeEvent(const std::string& ev, const SDKParam&) override {
        Rec("Attribute:" + ev);
    }
    // Keeps the last parameters it was given, so a test can compare them after the manager has
    // converted them.
    void TrackAnalyseEvent(const std::string& ev, const AnalyseMap& p) override {
        Rec("Typed:" + ev);
        typed = p;
    }

    std::string name;
    // The answers default to false; a test switches on single ones after ReqInit has created the
    // instance.
    bool loginFirst = false, exitConfirm = false, autoClose = false, customService = false;
    bool throwOnLogin = false;
    AnalyseMap typed;
};

// Offers nothing but initialisation.
struct BareSdk : ISDKImp {
    void ReqInit() override { gJournal.push_back("Bare.ReqInit"); }
};

class SDKManagerTest : public Nexil::Testing::EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        gJournal.clear();
    }
    // Registers FirstSdk and SecondSdk (new instances at every ReqInit).
    void RegisterTwo() {
        // The creator stores the new instance and returns the same pointer, so the test can set
        // flags on the very object the manager uses. first and second stay null until ReqInit runs
        // the creators.
        SDKImpRegistry::Register("FirstSdk",
                                 [this] { return first = std::make_shared<FullSdk>("First"); });
        SDKImpRegistry::Register("SecondSdk",
                                 [this] { return second = std::make_shared<FullSdk>("Second"); });
    }
    // Installing the callback also delivers what was queued before it, so events can fill up
    // during this call.
    void Listen() {
        SDKManager::SetCallbackFunc([this](const StringMap& m) { events.push_back(m); });
    }

    std::shared_ptr<FullSdk> first, second;
    std::vector<StringMap> events;
};

// Notifications raised with no callback installed wait in a queue and are delivered, oldest first,
// as soon as one is set.
TEST_F(SDKManagerTest, NotificationsRaisedBeforeTheCallbackArriveInOrder) {
    SDKManager::NotifyLoginFailed();
    SDKManager::NotifyLoginChooseType({"x", "y"});
    // The event name passed as the first argument wins over an event key in the map; the expected
    // custom entry below shows it.
    SDKManager::NotifyLua("custom", {{"event", "overwritten"}, {"k", "v"}});
    SDKManager::SetCallbackFunc(nullptr);  // keeps the queue
    EXPECT_EQ(SDKManager::QueuedNotificationCount(), 3u);
    // The queue is emptied within this call, without a frame or an update in between.
    Listen();
    EXPECT_EQ(SDKManager::QueuedNotificationCount(), 0u);
    EXPECT_THAT(events,
                ElementsAre(StringMap{{"event", "login"}, {"res", "failed"}},
                            StringMap{{"event", "login"}, {"res", "chooseType"}, {"types", "|x|y"}},
                            StringMap{{"event", "custom"}, {"k", "v"}}));
    // Installed: delivered at once.
    SDKManager::NotifyLogoutSuccess(true);
    // Each type is written with a bar in front of it, so x and y give |x|y and an empty list gives
    // an empty string, not a missing key.
    SDKManager::NotifyLoginChooseType({});
    EXPECT_EQ(events.at(3),
              (StringMap{{"event", "logout"}, {"res", "success"}, {"checkAutoLogin", "true"}}));
    EXPECT_EQ(events.at(4).at("types"), "");
}

// The manager counts successes against the number of implementations: with two registered, the
// first success stays silent and the second one answers.
TEST_F(SDKManagerTest, InitSucceedsOnlyWhenEveryImplementationReportedSuccess) {
    RegisterTwo();
    Listen();
    std::vector<bool> answers;
    SDKManager::ReqInit([&](bool ok) { answers.push_back(ok); });
    EXPECT_THAT(gJournal, ElementsAre("First.ReqInit", "Second.ReqInit"));
    // The manager counts as enabled as soon as it has implementations, before any of them has
    // reported success.
    EXPECT_TRUE(SDKManager::Enabled());
    SDKManager::NotifyInitSuccess();
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(events.empty());
    SDKManager::NotifyInitSuccess();
    EXPECT_THAT(answers, ElementsAre(true));
    EXPECT_THAT(events, ElementsAre(StringMap{{"event", "init"}, {"res", "success"}}));

    // A new init, without a callback: new instances, count from zero, the stored callback
    // answers. One failure answers at once; a later success of the other says nothing.
    answers.clear();
    events.clear();
    // Holding on to the old instance keeps its memory in use, so the new one cannot get the same
    // address and the comparison below is reliable.
    auto oldFirst = first;
    SDKManager::ReqInit();
    EXPECT_NE(first, oldFirst);
    EXPECT_EQ(SDKManager::InitSuccessCount(), 0);
    // One failure settles the init at once, without waiting for the other implementation. The
    // success that follows must add neither an answer nor an event.
    SDKManager::NotifyInitFailed();
    SDKManager::NotifyInitSuccess();
    EXPECT_THAT(answers, ElementsAre(false));
    EXPECT_THAT(events, ElementsAre(StringMap{{"event", "init"}, {"res", "failed"}}));
}

// With nothing to initialise the caller still gets its answer, false and at once, but listeners
// get no init event. Without that answer a game waiting for the SDK would wait for good.
TEST_F(SDKManagerTest, InitWithoutAnyImplementationAnswersFalseAndNotifiesNothing) {
    struct Case {
        const char* name;
        bool registerNullCreator;
        bool editor;
    };
    for (const Case c : {Case{"nothing registered", false, false},
                         Case{"a creator that returns none", true, false},
                         Case{"inside the editor", true, true}}) {
        SCOPED_TRACE(c.name);
        // Every row starts from an empty registry, or the null creator of the second row would
        // still be there in the third.
        SDKImpRegistry::Reset();
        events.clear();
        int creatorCalls = 0;
        if (c.registerNullCreator)
            SDKImpRegistry::Register("NoSdk", [&]() -> std::shared_ptr<ISDKImp> {
                ++creatorCalls;
                return nullptr;
            });
        // The platform has to be set before ReqInit. On the editor platform the manager does not
        // even call the creators.
        Engine::Application::SetPlatform(c.editor ? Engine::RuntimePlatform::LinuxEditor
                                                  : Engine::RuntimePlatform::LinuxPlayer);
        Listen();
        std::vector<bool> answers;
        SDKManager::ReqInit([&](bool ok) { answers.push_back(ok); });
        EXPECT_THAT(answers, ElementsAre(false));
        EXPECT_TRUE(events.empty());
        EXPECT_FALSE(SDKManager::Enabled());
        // The conjunction is evaluated before the conditional, so the three rows expect 0, 1 and 0
        // calls.
        EXPECT_EQ(creatorCalls, c.registerNullCreator && !c.editor ? 1 : 0);
    }
}

TEST_F(SDKManagerTest, RequestsReachTheImplementationsThatOfferThem) {
    // Registered first on purpose: every request below has to pass over an implementation that
    // lacks the capability and go on to the next.
    SDKImpRegistry::Register("BareSdk", [] { return std::make_shared<BareSdk>(); });
    RegisterTwo();
    SDKManager::ReqInit();
    gJournal.clear();

    first->exitConfirm = true;
    second->exitConfirm = true;
    // Both would say yes, but asking stops at the first one that does, so the player never sees
    // two exit dialogs.
    EXPECT_TRUE(SDKManager::ReqShowExitConfirm());
    EXPECT_THAT(gJournal, ElementsAre("First.ReqShowExitConfirm"));  // stops at the first true

    gJournal.clear();
    second->customService = true;
    // First is asked and declines, so the request moves on to Second, which accepts.
    EXPECT_TRUE(SDKManager::ReqShowCustomService(std::nullopt));
    EXPECT_THAT(gJournal, ElementsAre("First.ShowCustomService", "Second.ShowCustomService"));

    EXPECT_FALSE(SDKManager::IsRewardedVideoAvailable());  // no ads implementation
    // Only one suffix is added: the first implementation that can fix URLs decides, and the
    // results are not chained.
    EXPECT_EQ(SDKManager::GetFixUrl("u"), "u?fixed-by=First");

    // Exiting: the manager quits only when no implementation closes the app itself.
    gJournal.clear();
    SDKManager::ReqExit();
    EXPECT_THAT(gJournal, ElementsAre("First.WillExitAutoCloseApp", "First.ReqExit",
                                      "Second.WillExitAutoCloseApp", "Second.ReqExit"));
    EXPECT_TRUE(Engine::Application::QuitRequested());
    // Clears the quit request of the first half; otherwise the check after the second ReqExit
    // would see the old one.
    Engine::Application::Reset();
    // A single implementation that closes the app itself is enough to keep the manager from
    // quitting.
    second->autoClose = true;
    SDKManager::ReqExit();
    EXPECT_FALSE(Engine::Application::QuitRequested());

    // An implementation's exception ends the request there and reaches the caller.
    gJournal.clear();
    first->throwOnLogin = true;
    // Second never gets the login request, since the exception leaves the loop at First.
    EXPECT_THROW(SDKManager::ReqLogin(StringMap{}), std::runtime_error);
    EXPECT_THAT(gJournal, ElementsAre("First.ReqLogin"));
}

// Messages sent before ReqInit are held back, because there is no receiver yet. They are delivered
// once all ReqInit calls are done, message by message, each one to every receiver before the next.
TEST_F(SDKManagerTest, MessagesWaitUntilEveryImplementationWasCreated) {
    RegisterTwo();
    SDKManager::SendMsgToSDK("a", {{"k", "1"}});
    SDKManager::SendMsgToSDK("b", {{"k", "2"}});
    EXPECT_TRUE(gJournal.empty());
    SDKManager::ReqInit();
    // The queue has been emptied by now, so this message goes out at once and still arrives after
    // a and b.
    SDKManager::SendMsgToSDK("c", {{"k", "3"}});
    EXPECT_THAT(gJournal,
                ElementsAre("First.ReqInit", "Second.ReqInit", "First.Msg:a=1", "Second.Msg:a=1",
                            "First.Msg:b=2", "Second.Msg:b=2", "First.Msg:c=3", "Second.Msg:c=3"));
}

TEST_F(SDKManagerTest, TrackingFiltersByClassNameAndConvertsDateTimes) {
    RegisterTwo();
    SDKManager::ReqInit();
    gJournal.clear();
    // The filter compares the name used at registration, SecondSdk, and not the fake's own label
    // Second. An empty name reaches every implementation.
    SDKManager::TrackAttributeEvent("buy", "SecondSdk", StringMap{});
    SDKManager::TrackAttributeEvent("sell", "", StringMap{});
    EXPECT_THAT(gJournal, ElementsAre("Second.Attribute:buy", "First.Attribute:sell",
                                      "Second.Attribute:sell"));

    gJournal.clear();
    // A key may carry a type after a colon. DateTime turns whole seconds since 1970 into a date
    // and time under the bare name, and a third part is ignored. An entry with another type is
    // dropped, so time:Other does not overwrite time. Keys without a colon pass through unchanged.
    SDKManager::TrackAnalyseEventTyped("ev",
                                       {{"time:DateTime", std::int64_t{0}},
                                        {"later:DateTime:ignored", std::int64_t{86400 + 3661}},
                                        {"level", std::int64_t{12}},
                                        {"time:Other", std::string("dropped")},
                                        {"name", std::string("x")}});
    EXPECT_THAT(gJournal, ElementsAre("First.Typed:ev", "Second.Typed:ev"));
    // 86400 + 3661 seconds are one day, one hour, one minute and one second, so later becomes
    // 1970-01-02 01:01:01.
    const AnalyseMap expected = {
        {"time", DateTime{}},  // 1970-01-01 00:00:00 UTC
        {"later",
         DateTime(std::chrono::sys_days{std::chrono::year{1970} / 1 / 2} + std::chrono::hours(1) +
                  std::chrono::minutes(1) + std::chrono::seconds(1))},
        {"level", std::int64_t{12}},
        {"name", std::string("x")}};
    EXPECT_EQ(second->typed, expected);

    // A DateTime entry must hold an integer. Text is refused even when it reads as a number, and
    // so is a floating-point value below; neither is rounded or dropped.
    EXPECT_THROW(SDKManager::TrackAnalyseEventTyped("ev", {{"t:DateTime", std::string("0")}}),
                 std::invalid_argument);
    EXPECT_THROW(SDKManager::TrackAnalyseEventTyped("ev", {{"t:DateTime", 1.5}}),
                 std::invalid_argument);
}

TEST_F(SDKManagerTest, CleanupForgetsImplementationsQueuesAndTheCallback) {
    RegisterTwo();
    first = nullptr;
    // The flag is set inside the creator, so it is already on when the manager first gets the
    // object during ReqInit.
    SDKImpRegistry::Register("FirstSdk", [this] {
        first = std::make_shared<FullSdk>("First");
        first->loginFirst = true;
        return first;
    });
    SDKManager::ReqInit();
    // The type is unset until SetupSdkType is called; a missing second argument is then stored as
    // an empty string, so the two states can be told apart.
    EXPECT_EQ(SDKManager::AdvType(), std::nullopt);
    SDKManager::SetupSdkType(7, std::nullopt);
    EXPECT_EQ(SDKManager::AdvType(), std::optional<std::string>(""));
    // Queued first and delivered by Listen, which accounts for the single event that is still
    // counted after Cleanup.
    SDKManager::NotifyLoginFailed();
    Listen();
    SDKManager::Cleanup();
    // The callback is gone, so this goes to the queue as it did before any was installed, and
    // events does not grow.
    SDKManager::NotifyLoginCanceled();  // no callback any more: queued
    EXPECT_EQ(SDKManager::QueuedNotificationCount(), 1u);
    EXPECT_EQ(events.size(), 1u);
    EXPECT_FALSE(SDKManager::Enabled());
    EXPECT_EQ(SDKManager::ImplementationCount(), 0u);
    gJournal.clear();
    // With no implementations left a request is simply not passed to anyone, and it does not
    // throw.
    SDKManager::ReqLogin(std::nullopt);
    EXPECT_TRUE(gJournal.empty());
    // Kept through Cleanup.
    EXPECT_EQ(SDKManager::SdkType(), 7);
    // No implementation is left to ask, so this answer must have been stored before Cleanup, while
    // First with loginFirst set still existed.
    EXPECT_TRUE(SDKManager::LoginSdkBeforePlay());
}

}  // namespace
