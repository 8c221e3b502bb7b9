/*
 * Ties string names to members of the two boot components, so that the component registry can
 * reach them by name. Fields take pointers to data members, messages take pointers to member
 * functions. Each string is a literal of its own: renaming a C++ member leaves the registered name
 * as it was.
 */
#include "framework/boot/BootComponents.h"

#include "engine/anim/Animator.h"
#include "engine/scene/ComponentRegistry.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "framework/boot/AgreementStart.h"
#include "framework/boot/UILaunch.h"

namespace Nexil::Boot {

void RegisterBootComponents() {
    Engine::ComponentRegistry::Register<AgreementStart>("AgreementStart")
        .Field("g_AgreementVersion", &AgreementStart::g_AgreementVersion)
        .Field("mWinAgreement", &AgreementStart::mWinAgreement)
        .Field("mAnimtor", &AgreementStart::mAnimtor)
        .Field("mLinkText", &AgreementStart::mLinkText)
        .Message("onButtonAgree", &AgreementStart::onButtonAgree)
        .Message("onButtonDisagree", &AgreementStart::onButtonDisagree)
        .Message("onClickLink", &AgreementStart::onClickLink);

    // justEnterGame is not among the fields: it is a std::function, which
    // LuaAdapter::InitAssetPipeline or a script assigns at run time.
    Engine::ComponentRegistry::Register<UILaunch>("UILaunch")
        .Field("nodeBG", &UILaunch::nodeBG)
        .Field("nodeLogo", &UILaunch::nodeLogo)
        .Field("nodeLoading", &UILaunch::nodeLoading)
        .Field("animtorLogo", &UILaunch::animtorLogo)
        .Field("imgLoadingBar", &UILaunch::imgLoadingBar)
        .Field("textTips", &UILaunch::textTips)
        .Field("textDots", &UILaunch::textDots)
        .Message("resetLanguage", &UILaunch::resetLanguage)
        .Message("onInitAssetsPipelineStart", &UILaunch::onInitAssetsPipelineStart)
        .Message("onInitAssetsPipelineEnd", &UILaunch::onInitAssetsPipelineEnd);
}

}  // namespace Nexil::Boot
