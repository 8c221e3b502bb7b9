// The boot components as scripts see them: the launch screen's instance, language and
// enter-game action, and the gate's fields and link handler, from real Lua.

#include <gtest/gtest.h>

#include <optional>

#include "engine/anim/AnimComponents.h"
#include "engine/core/Application.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/SceneFile.h"
#include "engine/ui/Text.h"
#include "engine/ui/UIComponents.h"
#include "framework/boot/BootComponents.h"
#include "framework/boot/UILaunch.h"
#include "framework/boot/lua_boot.h"
#include "tests/engine/scene/LuaSceneFixture.h"

namespace Nexil::Testing {
namespace {

using namespace Engine;

// Loads a launch screen and an agreement gate, then drives both from Lua chunks and checks the
// outcome between frames. The Lua bindings are registered before the base fixture's set-up and the
// component types after it. A first chunk changes the language, sets the enter-game action and
// reports the asset pipeline as started and ended; the frames run from C++ then let the logo
// finish, and a second chunk sees the action called. Links clicked through the gate are collected
// by the URL hook.
class LuaBootTest : public LuaSceneFixture {
  protected:
    void SetUp() override {
        Boot::RegisterLuaBoot();
        LuaSceneFixture::SetUp();
        RegisterUIComponents();
        RegisterAnimComponents();
        Boot::RegisterBootComponents();
        Application::SetOpenURLHook([this](const std::string& url) { opened.push_back(url); });
    }
    std::vector<std::string> opened;
};

TEST_F(LuaBootTest, ScriptsDriveTheLaunchScreenAndTheGate) {
    Run("eq(UILaunch.getInstance(), nil, 'no launch screen yet')");
    // The gate gets nothing but its version, with no window or text. That is enough for the script
    // to read the field and call the link handler directly.
    SceneFile::LoadFromText(R"({"objects": [
      {"name": "LuaAdapter", "components": [{"type": "AgreementStart",
         "fields": {"g_AgreementVersion": 4}}]},
      {"id": 1, "name": "UILaunch", "components": [
        {"type": "UILaunch", "fields": {"textTips": 2, "animtorLogo": 3}},
        {"type": "Engine.Text", "id": 2},
        {"type": "Engine.Animator", "id": 3, "fields": {"layers": [{"name": "Base",
           "states": [{"name": "Logo", "length": 1}]}]}}]}]})",
                            "boot.json");
    std::optional<Runtime> runtime(std::in_place);
    runtime->RunFrame();
    // The counter is a global, so the callback and the later chunk share it, while the launch
    // screen is a local and has to be fetched again. Reading justEnterGame back gives true or
    // false, not the function.
    Run(R"(
        local launch = UILaunch.getInstance()
        eq(launch.textTips.text, '正在检查游戏资源，请稍等', 'Chinese by default')
        launch:resetLanguage('en')
        launch:resetLanguage(nil)  -- ignored
        eq(launch.textTips.text, 'Checking game resources', 'English')
        entered = 0
        launch.justEnterGame = function() entered = entered + 1 end
        eq(launch.justEnterGame, true, 'set')
        launch:onInitAssetsPipelineStart()
        launch:onInitAssetsPipelineEnd()
        eq(entered, 0, 'waits for the logo')

        local gate = Engine.SceneObject.Find('LuaAdapter'):GetComponent('AgreementStart')
        eq(gate.g_AgreementVersion, 4, 'version field')
        gate:onClickLink('')
        gate:onClickLink('https://privacy.example')
    )");
    // The logo state lasts 1 s and its part ends at 0.85 of that, about 51 frames, so 60 are
    // enough.
    for (int i = 0; i < 60; ++i)
        runtime->RunFrame();
    Run(R"(
        eq(entered, 1, 'entered once the logo ended')
        eq(UILaunch.getInstance().justEnterGame, false, 'used up')
    )");
    // One entry proves two things: the empty link was dropped and the other was opened once.
    EXPECT_EQ(opened, std::vector<std::string>{"https://privacy.example"});
    runtime.reset();
}

}  // namespace
}  // namespace Nexil::Testing
