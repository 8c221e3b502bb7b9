// The script view: SDK.SDKManager from real Lua, with the desktop substitute playing the
// publisher SDK (what the demo runs).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/android/PublisherSdkSubstitute.h"
#include "engine/core/Log.h"
#include "engine/lua/Lua.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/SceneObject.h"
#include "sdk/SdkHost.h"
#include "tests/support/EngineFixture.h"

namespace {

using ::testing::HasSubstr;

// Runs script code in a real Lua VM against SDK.SDKManager while the substitute answers the SDK
// calls from the JSON given in SetUp. Replies arrive as frames pass, so a test sends a request
// through vm_, advances with Frames and reads the outcome back with Eval.
class SdkLuaTest : public Nexil::Testing::EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        SDK::RegisterLuaClasses();
        SDK::RegisterImplementations();
        runtime_ = std::make_unique<Engine::Runtime>();
        Engine::SceneObject::Create("LuaAdapter");
        // The outer delayFrames of 1 serves init; login overrides it with 2. Channel 3 from the
        // init record comes back later as SdkType and as channel=3 in the login path.
        sdk_ = Engine::Android::PublisherSdkSubstitute::FromJson(R"({
            "delayFrames": 1,
            "init": {"record": {"result": 0, "curChannelId": 3, "gameChannelId": "c3",
                                "appKey": "k", "canSwitchAccount": 0, "canLogout": 1}},
            "login": {"record": {"suc": true, "userID": 5, "sdkUserID": "u5",
                                 "token": "x&y"}, "delayFrames": 2}
        })",
                                                                 "sdk.json");
        sdk_->Install();
        vm_ = std::make_unique<Engine::Lua::Vm>();
    }
    // The SDK's references to Lua callbacks go first, while the VM still exists, because a VM
    // whose callbacks are still held refuses disposal.
    void TearDown() override {
        SDK::ReleaseLuaReferences();
        vm_.reset();
        runtime_.reset();
        EngineFixture::TearDown();
    }
    // A missing or non-string first result gives the marker text, so it can't be mistaken for an
    // empty string; scripts therefore wrap booleans and nil in tostring.
    std::string Eval(const std::string& code) {
        auto results = vm_->DoString(code, "test");
        return results.empty() || results[0].Type() != LUA_TSTRING ? "<not a string>"
                                                                   : results[0].AsString();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i)
            runtime_->RunFrame();
    }

    std::unique_ptr<Engine::Runtime> runtime_;
    std::shared_ptr<Engine::Android::PublisherSdkSubstitute> sdk_;
    std::unique_ptr<Engine::Lua::Vm> vm_;
};

TEST_F(SdkLuaTest, ScriptsInitialiseAndLogInThroughTheSubstitute) {
    EXPECT_EQ(Eval(R"(
        local M = SDK.SDKManager
        return tostring(M.Enabled) .. " " .. tostring(M.AdvType) .. " " .. M.SdkType)"),
              "false nil 0");
    // log is a global, so the later chunks run by Eval can read it. pairs has no fixed order,
    // hence the sort before the keys are joined.
    vm_->DoString(R"(
        log = {}
        SDK.SDKManager.SetCallbackFunc(function(e)
            local keys = {}
            for k, v in pairs(e) do keys[#keys + 1] = k .. "=" .. v end
            table.sort(keys)
            log[#log + 1] = table.concat(keys, ",")
        end)
        SDK.SDKManager.ReqInit(function(ok) log[#log + 1] = "init callback " .. tostring(ok) end)
    )",
                  "test");
    Frames(2);
    EXPECT_EQ(Eval("return table.concat(log, ';')"),
              "canLogout=1,canSwitchAccount=0,event=evSDKZanthQuell,gameChannelId=c3,sdkbaseinfo=;"
              "init callback true;event=init,res=success");
    // After init AdvType is an empty string instead of nil, which the brackets make visible.
    EXPECT_EQ(Eval(R"(
        local M = SDK.SDKManager
        return table.concat({tostring(M.Enabled), "[" .. M.AdvType .. "]", M.SdkType,
                             tostring(M.LoginSdkBeforePlay), tostring(M.ReqShowExitConfirm())}, " "))"),
              "true [] 3 true false");

    vm_->DoString("log = {} SDK.SDKManager.ReqLogin({})", "test");
    Frames(2);
    EXPECT_EQ(Eval("return table.concat(log, ';')"), "");  // two frames after the drain
    // Login's delay of two frames runs out on the third frame, not the second.
    Frames(1);
    EXPECT_EQ(Eval("return table.concat(log, ';')"),
              "event=evSDKZanthQuell,sdkbaseinfo=;"
              "event=login,isGuest=false,res=success,"
              "uri=/login_zanth_sdk?uid=5&openId=u5&channel=3&token=x%26y&adv_type=");
    ASSERT_EQ(sdk_->Calls().size(), 2u);
    EXPECT_EQ(sdk_->Calls()[1].method, "doLogin");
}

TEST_F(SdkLuaTest, FailedRequestsRaiseLuaErrors) {
    // pcall turns a raised Lua error into its message text, so a C++ matcher can check it; a call
    // that succeeds gives 'no error'.
    const auto errorOf = [&](const std::string& call) {
        return Eval("local ok, e = pcall(function() " + call +
                    " end) return ok and 'no error' or tostring(e)");
    };
    vm_->DoString("SDK.SDKManager.ReqInit()", "test");
    Frames(2);
    EXPECT_THAT(errorOf("SDK.SDKManager.EvCreateRole({serverID = '1'})"),
                HasSubstr("the role table has no key 'serverName'"));
    EXPECT_THAT(errorOf("SDK.SDKManager.ReqLogin(3)"),
                HasSubstr("invalid arguments to SDK.SDKManager.ReqLogin!"));
    EXPECT_THAT(errorOf("SDK.SDKManager.TrackAnalyseEventTyped('ev', {t = {}}, 'SDKZanthQuell')"),
                HasSubstr("must be a boolean, a number or a string"));
    // No implementation of this system takes typed events: nothing converts, nothing fails.
    EXPECT_EQ(errorOf("SDK.SDKManager.TrackAnalyseEventTyped('ev', {['t:DateTime'] = 'x'})"),
              "no error");
    EXPECT_EQ(sdk_->Calls().size(), 1u);  // only the init reached the SDK
}

TEST_F(SdkLuaTest, TheHostCanDisposeTheVmOnceTheSdkLetGoOfItsCallbacks) {
    vm_->DoString(R"(
        SDK.SDKManager.SetCallbackFunc(function(e) end)
        SDK.SDKManager.ReqInit(function(ok) end)
    )",
                  "test");
    // No frame runs in this test, so the init callback is still waiting, along with the one from
    // SetCallbackFunc, when Dispose is tried.
    vm_->Tick();
    EXPECT_THROW(vm_->Dispose(), Engine::Lua::DisposeRefusedError);
    // Once the references are dropped and the VM has ticked again, the same Dispose succeeds.
    // TearDown later repeats the release.
    SDK::ReleaseLuaReferences();
    vm_->Tick();
    EXPECT_NO_THROW(vm_->Dispose());
}

}  // namespace
