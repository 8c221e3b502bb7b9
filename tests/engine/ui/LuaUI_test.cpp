// The UI layer as scripts see it: real Lua wiring buttons and link texts of a real world.

#include <gtest/gtest.h>

#include "engine/core/Log.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/UIComponents.h"
#include "engine/ui/lua_ui.h"
#include "tests/engine/scene/LuaSceneFixture.h"

namespace Nexil::Testing {
namespace {

using namespace Engine;

// Runs Lua chunks against the engine's buttons, texts and images. The checks sit mostly inside the
// scripts, while errors thrown by listeners are caught by the engine and gathered from the log
// into errors, which C++ inspects afterwards. Both the Lua bindings and the component types have
// to be registered before a script can use them.
class LuaUITest : public LuaSceneFixture {
  protected:
    void SetUp() override {
        // The bindings are registered ahead of the base SetUp, the component types and the log
        // listener after it. Keep new set-up steps on the matching side.
        RegisterLuaUI();
        LuaSceneFixture::SetUp();
        RegisterUIComponents();
        Log::AddListener([this](const std::string& m, const std::string&, LogType type) {
            if (type == LogType::Exception || type == LogType::Error)
                errors.push_back(m);
        });
    }
    std::vector<std::string> errors;
};

TEST_F(LuaUITest, ButtonListenersAddRemoveAndSurviveErrors) {
    // Listeners are removed by function value, so a newly written function never matches one added
    // earlier. Click respects interactable, Invoke does not: the blocked click adds nothing to
    // got, and the Invoke after it adds one more 'last', because first has been removed by then.
    Run(R"(
        local b = Engine.SceneObject('Ok'):AddComponent('Engine.Button')
        eq(b.interactable, true, 'interactable')
        eq(b.transition, Engine.Transition.ColorTint, 'transition')
        local got = {}
        local function first() got[#got + 1] = 'first' end
        local function broken() error('broken listener') end
        local function last() got[#got + 1] = 'last' end
        b.onClick:AddListener(first)
        b.onClick:AddListener(broken)
        b.onClick:AddListener(last)
        eq(b.onClick.listenerCount, 3, 'count')
        b:Click()
        eq(table.concat(got, ','), 'first,last', 'an error does not stop the others')
        b.onClick:RemoveListener(first)
        b.onClick:RemoveListener(function() end)  -- not added: nothing happens
        eq(b.onClick.listenerCount, 2, 'removed one')
        b.interactable = false
        b:Click()
        eq(#got, 2, 'not interactable')
        b.onClick:Invoke()
        eq(table.concat(got, ','), 'first,last,last', 'Invoke ignores the state')
        fails(function() b.onClick:AddListener(nil) end, 'needs a function')
        b.onClick:RemoveAllListeners()
        eq(b.onClick.listenerCount, 0, 'cleared')
    )");
    // The broken listener ran twice, once in the first Click and once in Invoke. The blocked click
    // logged nothing, and the refused nil was caught inside the script.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("broken listener"), std::string::npos);
}

TEST_F(LuaUITest, TextLinksImagesAndDestroyedComponents) {
    // Offsets count from 0 in the shown text: 'See ' fills 0 to 3, so 'terms' starts at 4 with
    // length 5. The links table counts from 1 as usual in Lua, but ClickLink takes a 0-based
    // index, so ClickLink(1) raises 'b', which is t.links[2]. A string argument selects by target
    // instead. The event is kept in a local to show that it turns null together with its text, and
    // that using it then raises an error.
    Run(R"(
        local o = Engine.SceneObject('Terms')
        local t = o:AddComponent(Engine.Text)
        t.text = 'See <link="https://x.example">terms</link> and <link="b">b</link>'
        eq(t.shownText, 'See terms and b', 'shown')
        eq(#t.links, 2, 'links')
        eq(t.links[1].target, 'https://x.example', 'target')
        eq(t.links[1].start, 4, 'start')
        eq(t.links[1].length, 5, 'length')
        local clicked = {}
        local ev = t.onLinkClick
        ev:AddListener(function(target) clicked[#clicked + 1] = target end)
        eq(t:ClickLink(1), true, 'by index (0-based)')
        eq(t:ClickLink('https://x.example'), true, 'by target')
        eq(t:ClickLink(5), false, 'no such index')
        eq(t:ClickLink(-1), false, 'negative index')
        eq(table.concat(clicked, ' '), 'b https://x.example', 'targets')

        local img = o:AddComponent('Engine.Image')
        img.type = Engine.ImageType.Filled
        img.fillMethod = Engine.FillMethod.Horizontal
        img.fillAmount = 3
        eq(img.fillAmount, 1, 'clamped')
        eq(img.type, Engine.ImageType.Filled, 'type')

        Engine.Object.DestroyImmediate(o)
        eq(IsNull(t), true, 'the text went with its object')
        eq(IsNull(ev), true, 'and so did its event')
        fails(function() ev:AddListener(function() end) end, 'destroyed')
    )");
}

}  // namespace
}  // namespace Nexil::Testing
