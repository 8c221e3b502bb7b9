// Script surface of the boot components. Both are scene components, held weakly.
// UILaunch.justEnterGame takes a function; reading it tells whether one is set.

#include "framework/boot/lua_boot.h"

#include <mutex>
#include <optional>
#include <string>

#include "engine/anim/Animator.h"
#include "engine/anim/lua_anim.h"
#include "engine/lua/Lua.h"
#include "engine/scene/RefConverter.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/lua_ui.h"
#include "framework/boot/AgreementStart.h"
#include "framework/boot/UILaunch.h"

namespace Nexil::Boot {

void RegisterLuaBoot() {
    static std::once_flag once;
    // Concurrent callers wait until the first one has finished. If a registration throws, the flag
    // stays unset and the next call tries again.
    std::call_once(once, [] {
        // These come first because the UILaunch fields below refer to Image, Text and Animator
        // objects.
        Engine::RegisterLuaUI();
        Engine::RegisterLuaAnim();
        Engine::Lua::Class<UILaunch>("UILaunch")
            .Base<Engine::Component>()
            .HeldWeakly()
            .StaticMethod("getInstance", &UILaunch::getInstance)
            .Method("onInitAssetsPipelineStart", &UILaunch::onInitAssetsPipelineStart)
            .Method("onInitAssetsPipelineEnd", &UILaunch::onInitAssetsPipelineEnd)
            // nil and "" leave the language as it is.
            .Method("resetLanguage",
                    [](UILaunch& l, const std::optional<std::string>& id) {
                        // A missing id becomes "", which UILaunch::resetLanguage ignores.
                        l.resetLanguage(id.value_or(""));
                    },
                    {"languageId"})
            .Property(
                "justEnterGame",
                [](const UILaunch& l) { return static_cast<bool>(l.justEnterGame); },
                [](UILaunch& l, Engine::Lua::Callable<void()> f) {
                    // The Lua function moves into the closure, so it stays referenced until
                    // justEnterGame is replaced, cleared or run by doStartGame. Setting it from a
                    // script replaces the action installed by LuaAdapter::InitAssetPipeline;
                    // InitPipeLineNotify is then not called through the launch screen. Assigning
                    // nil clears the action, and the launch screen then finishes without calling
                    // anything.
                    if (f)
                        l.justEnterGame = [f = std::move(f)] { f(); };
                    else
                        l.justEnterGame = nullptr;
                })
            .Field("nodeBG", &UILaunch::nodeBG)
            .Field("nodeLogo", &UILaunch::nodeLogo)
            .Field("nodeLoading", &UILaunch::nodeLoading)
            .Field("animtorLogo", &UILaunch::animtorLogo)
            .Field("imgLoadingBar", &UILaunch::imgLoadingBar)
            .Field("textTips", &UILaunch::textTips)
            .Field("textDots", &UILaunch::textDots);

        // The button handlers are exposed here as methods for scripts, while
        // RegisterBootComponents registers the same functions as messages under the same names.
        Engine::Lua::Class<AgreementStart>("AgreementStart")
            .Base<Engine::Component>()
            .HeldWeakly()
            .Field("g_AgreementVersion", &AgreementStart::g_AgreementVersion)
            .Field("mWinAgreement", &AgreementStart::mWinAgreement)
            .Field("mAnimtor", &AgreementStart::mAnimtor)
            .Field("mLinkText", &AgreementStart::mLinkText)
            .Method("onButtonAgree", &AgreementStart::onButtonAgree)
            .Method("onButtonDisagree", &AgreementStart::onButtonDisagree)
            .Method("onClickLink", &AgreementStart::onClickLink, {"link"});
    });
}

}  // namespace Nexil::Boot
