// The animator as scripts see it: state info, explicit updates and Play from real Lua.

#include <gtest/gtest.h>

#include "engine/anim/AnimComponents.h"
#include "engine/anim/Animator.h"
#include "engine/anim/lua_anim.h"
#include "engine/scene/SceneFile.h"
#include "engine/scene/SceneObject.h"
#include "tests/engine/scene/LuaSceneFixture.h"

namespace Nexil::Testing {
namespace {

using namespace Engine;

// Runs a Lua script against an animator loaded from a scene file, to show that the binding gives
// the same state info, hashes and timing as the C++ side. The Lua binding is registered before the
// base fixture is set up and the component types after it, and both must be in place before the
// scene is loaded and the script runs.
class LuaAnimTest : public LuaSceneFixture {
  protected:
    void SetUp() override {
        RegisterLuaAnim();
        LuaSceneFixture::SetUp();
        RegisterAnimComponents();
    }
};

TEST_F(LuaAnimTest, ScriptsReadStatesAndDriveTheAnimator) {
    SceneFile::LoadFromText(R"({"objects": [{"name": "Logo", "components": [
      {"type": "Engine.Animator", "fields": {"layers": [{"name": "Base", "states": [
        {"name": "Show", "length": 2, "next": "Hold"}, {"name": "Hold", "length": 1, "loop": true}]}]}}]}]})",
                            "logo.json");
    // Handed over from C++ so that the script compares its own hashes with the native value
    // instead of a copied number.
    vm().SetGlobal("showHash", Animator::StringToHash("Show"));
    // Show lasts 2 s, so 1.5 s gives 0.75. One more second makes 2.5 s, which ends Show and leaves
    // 0.5 s in the 1 s Hold. Had the speed of 0.5 applied to the explicit update, Hold would be at
    // 0. A layer index out of range has to reach the script as a Lua error.
    Run(R"(
        local a = Engine.SceneObject.Find('Logo'):GetComponent(Engine.Animator)
        eq(a.layerCount, 1, 'layers')
        a:Update(0)
        local info = a:GetCurrentAnimatorStateInfo(0)
        eq(info.name, 'Show', 'default state')
        eq(info.length, 2, 'length')
        eq(info.loop, false, 'loop')
        eq(info.shortNameHash, showHash, 'hash as in C++')
        eq(Engine.Animator.StringToHash('Show'), showHash, 'StringToHash')
        eq(info:IsName('Show'), true, 'IsName')
        a:Update(1.5)
        near(a:GetCurrentAnimatorStateInfo(0).normalizedTime, 0.75, 'advanced')
        a.speed = 0.5  -- only the per-frame advance is scaled
        a:Update(1)
        eq(a:GetCurrentAnimatorStateInfo(0).name, 'Hold', 'moved on')
        near(a:GetCurrentAnimatorStateInfo(0).normalizedTime, 0.5, 'left-over time')
        a:Play('Show', 0, 0.25)
        near(a:GetCurrentAnimatorStateInfo(0).normalizedTime, 0.25, 'Play with a time')
        a:Play('Hold')
        eq(a:GetCurrentAnimatorStateInfo(0).name, 'Hold', 'Play')
        fails(function() a:GetCurrentAnimatorStateInfo(1) end, 'has no layer 1')
    )");
}

}  // namespace
}  // namespace Nexil::Testing
