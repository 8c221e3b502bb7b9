#pragma once
// AgreementStart: the privacy-agreement gate. When the player has accepted the current
// agreement version it adds the Lua host to its own object at start; otherwise it shows the
// agreement window once the intro animation is 90 % through and adds the host when the player
// agrees, or quits when the player declines.

#include <string>

#include "engine/scene/Component.h"
#include "engine/scene/Ref.h"
#include "engine/ui/UIEvent.h"

namespace Engine {
class Animator;
class SceneObject;
class Text;
}  // namespace Engine

class AgreementStart : public Engine::Component {
  public:
    // The host is added by its registered name: the host depends on the boot components, so
    // the gate cannot name its class.
    static constexpr const char* kHostTypeName = "Nexil.LuaAdapter";

    // Serialised.
    int g_AgreementVersion = 0;
    Engine::Ref<Engine::SceneObject> mWinAgreement;
    Engine::Ref<Engine::Animator> mAnimtor;
    Engine::Ref<Engine::Text> mLinkText;

    // Bound to the window's buttons in the scene.
    void onButtonAgree();
    void onButtonDisagree();
    // Subscribed to the agreement text's link clicks.
    void onClickLink(const std::string& link);

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

    bool shouldShowAgreement() const { return bShouldShowAgreement; }
    bool alreadyShowAgreement() const { return bAlreadyShowAgreement; }

  private:
    bool shouldOpen() const;
    void AddHost();
    void ShowWindow();

    bool bShouldShowAgreement = false;
    bool bAlreadyShowAgreement = false;
    Engine::UIEvent<const std::string&>::ListenerId linkListener_ = 0;
};
