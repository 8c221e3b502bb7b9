// Script surface of engine/anim. The animator is a scene component, held weakly; its state
// info is a value. Update(seconds) is the explicit advance (Animator::Advance in C++, where
// the name Update is the per-frame moment).

#include "engine/anim/lua_anim.h"

#include <mutex>
#include <string>

#include "engine/anim/Animator.h"
#include "engine/lua/Lua.h"
#include "engine/scene/lua_scene.h"

namespace Engine {

// The once_flag makes repeated and concurrent calls harmless: a second caller waits for the first
// registration to end and then returns.
void RegisterLuaAnim() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The scene's surface goes first because Engine.Animator below names Component as its
        // base.
        RegisterLuaScene();
        // A script gets a snapshot: its fields keep the values of the moment of the query and do
        // not follow the animator.
        Lua::Class<AnimatorStateInfo>("Engine.AnimatorStateInfo")
            .ByValue()
            .ReadOnlyField("name", &AnimatorStateInfo::name)
            .ReadOnlyField("shortNameHash", &AnimatorStateInfo::shortNameHash)
            .ReadOnlyField("fullPathHash", &AnimatorStateInfo::fullPathHash)
            .ReadOnlyField("normalizedTime", &AnimatorStateInfo::normalizedTime)
            .ReadOnlyField("length", &AnimatorStateInfo::length)
            .ReadOnlyField("loop", &AnimatorStateInfo::loop)
            .Method(
                "IsName",
                [](const AnimatorStateInfo& i, const std::string& name) { return i.IsName(name); },
                {"name"});
        // Script Update is bound to Advance, so the given seconds are used as they are, without
        // speed. Play has one overload per argument count because default arguments are not part
        // of a function pointer.
        Lua::Class<Animator>("Engine.Animator")
            .Base<Component>()
            .HeldWeakly()
            .Field("speed", &Animator::speed)
            .Property("layerCount", &Animator::layerCount)
            .Method("Update", &Animator::Advance, {"deltaTime"})
            .Method("GetCurrentAnimatorStateInfo", &Animator::GetCurrentAnimatorStateInfo,
                    {"layerIndex"})
            .Method("Play", [](Animator& a, const std::string& name) { a.Play(name); },
                    {"stateName"})
            .Method("Play",
                    [](Animator& a, const std::string& name, int layer) { a.Play(name, layer); },
                    {"stateName", "layer"})
            .Method("Play",
                    [](Animator& a, const std::string& name, int layer, float normalizedTime) {
                        // The result is dropped in all three overloads, so a script learns of an
                        // unknown state only through the log.
                        a.Play(name, layer, normalizedTime);
                    },
                    {"stateName", "layer", "normalizedTime"})
            .StaticMethod("StringToHash", &Animator::StringToHash, {"name"});
    });
}

}  // namespace Engine
