/*
 * Runs the launch screen as two timed phases, logo then loading, both driven from Update through
 * Advance. The game starts when the later of two events arrives: the logo running out or
 * onInitAssetsPipelineEnd. Whichever comes first leaves a flag that the other one reads, so both
 * paths end in doStartGame. The loading phase appears only if the logo ends while a started
 * pipeline is still running.
 */
#include "framework/boot/UILaunch.h"

#include <algorithm>

#include "engine/anim/Animator.h"
#include "engine/core/Log.h"
#include "engine/core/StateReset.h"
#include "engine/core/Time.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"

namespace {

void SetShown(const Engine::Ref<Engine::Node>& node, bool shown) {
    if (Engine::Node* n = node.Get())
        n->sceneObject().SetActive(shown);
}

}  // namespace

const UILaunch::TextDict UILaunch::cnTextDict = {{1, "正在检查游戏资源，请稍等"}};
const UILaunch::TextDict UILaunch::znTextDict = {{1, "正在檢查遊戲資源，請稍等"}};
const UILaunch::TextDict UILaunch::enTextDict = {{1, "Checking game resources"}};

UILaunch* UILaunch::getInstance() {
    return _instance.Get();
}

void UILaunch::Awake() {
    Engine::Log::Info("UILaunch: Awake");
    // _instance is static and would outlive a state reset, so the reset hook empties it.
    Engine::StateReset::Register("framework.boot.UILaunch", [] { _instance = nullptr; });
    _instance = Engine::Ref<UILaunch>(this);
    m_textDict = &cnTextDict;
    if (!textTips) {
        Engine::Log::Error("UILaunch: textTips is not set");
        return;
    }
    textTips->SetText("");
    SetShown(nodeLogo, true);
    SetShown(nodeLoading, false);
    if (Engine::Image* bar = imgLoadingBar.Get())
        bar->SetFillAmount(0.0f);
    // Returning here, as for a missing textTips, leaves m_playLogoAnim false, so
    // onInitAssetsPipelineEnd starts the game without waiting for a logo.
    if (!animtorLogo) {
        Engine::Log::Error("UILaunch: animtorLogo is not set");
        return;
    }
    animtorLogo->SetEnabled(true);
    animtorLogo->Advance(0.0f);
    // The logo phase ends before the clip does: a clip of 2 s gives 1.7 s.
    m_logoAnimLength = 0.85f * animtorLogo->GetCurrentAnimatorStateInfo(0).length;
    m_logoAnimTime = 0.0f;
    m_playLogoAnim = true;
    m_playLoadingAnim = false;
}

void UILaunch::Start() {
    // A language chosen before Start, for instance by LuaAdapter::Init, is kept. resetLanguage
    // redraws a tip only once one is set, so the first tip has to come from here.
    if (m_curLanguageId.empty())
        resetLanguage("cn");
    if (m_curTipsTextId <= 0)
        setTips(1);
}

void UILaunch::Update() {
    Advance(Engine::Time::deltaTime);
}

void UILaunch::Advance(float seconds) {
    if (m_playLogoAnim) {
        m_logoAnimTime += seconds;
        // onLogoAnimEnd may switch the loading phase on, in which case the block below already
        // runs in this same call.
        if (m_logoAnimTime > m_logoAnimLength)
            onLogoAnimEnd();
    }
    if (m_playLoadingAnim) {
        m_curAnimTime += seconds;
        // Ten seconds of eased progress: at 2.5 s t is 0.25 and m_progress 0.156, at 5 s both are
        // 0.5. The bar is scaled to stop at 0.97, because the real end of the pipeline is not
        // known here.
        const float t = std::clamp(m_curAnimTime / 10.0f, 0.0f, 1.0f);
        m_progress = 3.0f * t * t - 2.0f * t * t * t;
        if (Engine::Image* bar = imgLoadingBar.Get())
            bar->SetFillAmount(m_progress * 0.97f);
        static const char* const kDots[] = {"", ".", "..", "..."};
        // Whole seconds pick the dots: 5.6 s truncates to 5, and 5 % 4 shows one dot.
        if (Engine::Text* dots = textDots.Get())
            dots->SetText(kDots[static_cast<int>(m_curAnimTime) % 4]);
    }
}

void UILaunch::resetLanguage(const std::string& languageId) {
    if (languageId.empty())
        return;
    if (languageId == "zn")
        m_textDict = &znTextDict;
    else if (languageId == "en")
        m_textDict = &enTextDict;
    else
        m_textDict = &cnTextDict;
    // The id is stored as given, even when it fell back to the "cn" texts.
    m_curLanguageId = languageId;
    if (m_curTipsTextId > 0)
        setTips(m_curTipsTextId);
}

void UILaunch::setTips(int textId) {
    auto it = m_textDict->find(textId);
    // An unknown id keeps both the shown text and m_curTipsTextId, so a later language change
    // redraws the old tip.
    if (it == m_textDict->end())
        return;
    m_curTipsTextId = textId;
    if (Engine::Text* tips = textTips.Get())
        tips->SetText(it->second);
}

void UILaunch::onLogoAnimEnd() {
    Engine::Log::Info("UILaunch: onLogoAnimEnd");
    m_playLogoAnim = false;
    SetShown(nodeBG, true);
    SetShown(nodeLogo, false);
    // With no pipeline started there is nothing to show yet; onInitAssetsPipelineEnd will start
    // the game later.
    if (!m_isInitAssetsPipelineStarted)
        return;
    if (m_isInitAssetsPipelineEnd)
        doStartGame();
    else
        startLoadingAnim();
}

void UILaunch::startLoadingAnim() {
    Engine::Log::Info("UILaunch: startLoadingAnim");
    SetShown(nodeLogo, false);
    SetShown(nodeLoading, true);
    if (Engine::Animator* animator = animtorLogo.Get())
        animator->SetEnabled(false);
    m_progress = 0.0f;
    m_curAnimTime = 0.0f;
    m_playLoadingAnim = true;
    if (Engine::Image* bar = imgLoadingBar.Get())
        bar->SetFillAmount(0.0f);
}

void UILaunch::onInitAssetsPipelineStart() {
    Engine::Log::Info("UILaunch: onInitAssetsPipelineStart");
    m_isInitAssetsPipelineStarted = true;
}

void UILaunch::onInitAssetsPipelineEnd() {
    Engine::Log::Info("UILaunch: onInitAssetsPipelineEnd");
    m_isInitAssetsPipelineEnd = true;
    endLoadingAnim();
    // While the logo still plays, onLogoAnimEnd finds m_isInitAssetsPipelineEnd set and starts the
    // game instead.
    if (!m_playLogoAnim)
        doStartGame();
}

void UILaunch::endLoadingAnim() {
    Engine::Log::Info("UILaunch: endLoadingAnim");
    m_playLoadingAnim = false;
    m_progress = 1.0f;
    m_curAnimTime = 0.0f;
}

void UILaunch::doStartGame() {
    Engine::Log::Info("UILaunch: doStartGame");
    // Cleared before the call: the action may set a new one, and it runs at most once.
    std::function<void()> enter = std::move(justEnterGame);
    // A moved-from std::function is in an unspecified state, so it is emptied explicitly.
    justEnterGame = nullptr;
    if (enter)
        enter();
}
