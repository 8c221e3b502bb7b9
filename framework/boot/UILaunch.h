#pragma once
// UILaunch: the launch screen. Plays the logo animation, shows a localised tip with an animated
// ellipsis and a loading bar while the host runs its start-up pipeline, and calls the host's
// enter-game action once both the logo and the pipeline are done. The host reaches the last
// created instance through getInstance().

#include <functional>
#include <map>
#include <string>

#include "engine/scene/Component.h"
#include "engine/scene/Ref.h"

namespace Engine {
class Animator;
class Image;
class Node;
class Text;
}  // namespace Engine

class UILaunch : public Engine::Component {
  public:
    using TextDict = std::map<int, std::string>;

    // Serialised (all optional except animtorLogo and textTips).
    Engine::Ref<Engine::Node> nodeBG;
    Engine::Ref<Engine::Node> nodeLogo;
    Engine::Ref<Engine::Node> nodeLoading;
    Engine::Ref<Engine::Animator> animtorLogo;
    Engine::Ref<Engine::Image> imgLoadingBar;
    Engine::Ref<Engine::Text> textTips;
    Engine::Ref<Engine::Text> textDots;

    // Set by the host to its enter-game operation; called at most once, then cleared.
    std::function<void()> justEnterGame;

    // The launch screen created last, or none once it was destroyed.
    static UILaunch* getInstance();

    // Called by the host.
    void onInitAssetsPipelineStart();
    void onInitAssetsPipelineEnd();
    // "cn", "zn" or "en"; any other id shows the "cn" texts; empty is ignored.
    void resetLanguage(const std::string& languageId);

    void Awake() override;
    void Start() override;
    void Update() override;

    // Read-only views for the host's diagnostics and for tests.
    const std::string& curLanguageId() const { return m_curLanguageId; }
    int curTipsTextId() const { return m_curTipsTextId; }
    bool isPlayingLogoAnim() const { return m_playLogoAnim; }
    bool isPlayingLoadingAnim() const { return m_playLoadingAnim; }
    float progress() const { return m_progress; }
    float logoAnimLength() const { return m_logoAnimLength; }

    static const TextDict cnTextDict;
    static const TextDict znTextDict;
    static const TextDict enTextDict;

  private:
    void setTips(int textId);
    void startLoadingAnim();
    void endLoadingAnim();
    void onLogoAnimEnd();
    void doStartGame();
    void Advance(float seconds);

    const TextDict* m_textDict = &cnTextDict;
    std::string m_curLanguageId;
    int m_curTipsTextId = 0;
    bool m_playLogoAnim = false;
    float m_logoAnimTime = 0.0f;
    float m_logoAnimLength = 0.0f;
    bool m_playLoadingAnim = false;
    float m_curAnimTime = 0.0f;
    float m_progress = 0.0f;
    bool m_isInitAssetsPipelineStarted = false;
    bool m_isInitAssetsPipelineEnd = false;

    static inline Engine::Ref<UILaunch> _instance;
};
