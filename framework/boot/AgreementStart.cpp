/*
 * Decides at start whether the Lua host may be added at once or the player has to answer first.
 * Start either adds the host or sets a flag that makes Update poll the intro animation; ShowWindow
 * then opens the window and subscribes to its links. From there the button handlers carry on:
 * agreeing adds the host, declining quits. The stored answer and version live in the key-value
 * store.
 */
#include "framework/boot/AgreementStart.h"

#include <fmt/format.h>

#include "engine/anim/Animator.h"
#include "engine/core/Application.h"
#include "engine/core/KeyValueStore.h"
#include "engine/core/Log.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Text.h"

namespace {

constexpr const char* kAgreementKey = "agreement";
constexpr const char* kAgreementVersionKey = "agreementVersion";

}  // namespace

void AgreementStart::Awake() {
    if (Engine::SceneObject* window = mWinAgreement.Get())
        window->SetActive(false);
}

void AgreementStart::Start() {
    if (!shouldOpen()) {
        AddHost();
        return;
    }
    bShouldShowAgreement = true;
}

// Absent keys read as 0. With a required version of 3, a stored version of 3 and answer of 1 skip
// the window; a stored version of 2, or an answer of 0, opens it.
bool AgreementStart::shouldOpen() const {
    return Engine::KeyValueStore::GetInt(kAgreementVersionKey, 0) != g_AgreementVersion ||
           Engine::KeyValueStore::GetInt(kAgreementKey, 0) != 1;
}

void AgreementStart::Update() {
    if (!bShouldShowAgreement || bAlreadyShowAgreement)
        return;
    Engine::Animator* animator = mAnimtor.Get();
    if (!animator || animator->layerCount() == 0) {
        // Without the intro animation there is nothing to wait for; the player must still be
        // able to answer.
        Engine::Log::Error(
            "AgreementStart: mAnimtor is not set or has no layer; showing the agreement at once");
        ShowWindow();
        return;
    }
    // Progress is read from layer 0, which the check above has shown to exist: 0.85 keeps waiting,
    // 0.9 opens the window.
    if (animator->GetCurrentAnimatorStateInfo(0).normalizedTime >= 0.9f)
        ShowWindow();
}

void AgreementStart::ShowWindow() {
    // Set first, so Update stops polling and the link listener is added only once.
    bAlreadyShowAgreement = true;
    if (Engine::SceneObject* window = mWinAgreement.Get())
        window->SetActive(true);
    if (Engine::Text* text = mLinkText.Get()) {
        // The text may outlive the gate: the listener checks that the gate still exists.
        linkListener_ = text->onLinkClick.AddListener(
            [self = Engine::Ref<AgreementStart>(this)](const std::string& link) {
                if (AgreementStart* gate = self.Get())
                    gate->onClickLink(link);
            });
    }
}

void AgreementStart::onClickLink(const std::string& link) {
    if (!link.empty())
        Engine::Application::OpenURL(link);
}

void AgreementStart::onButtonAgree() {
    Engine::KeyValueStore::SetInt(kAgreementKey, 1);
    AddHost();
    if (Engine::SceneObject* window = mWinAgreement.Get())
        window->SetActive(false);
}

void AgreementStart::onButtonDisagree() {
    // The stored 0 makes shouldOpen ask again at the next start.
    Engine::KeyValueStore::SetInt(kAgreementKey, 0);
    Engine::Application::Quit();
}

void AgreementStart::AddHost() {
    // The lookup gives null when the name is not registered; the gate then logs the error and adds
    // nothing.
    const Engine::ComponentType* host = Engine::ComponentRegistry::Find(kHostTypeName);
    if (!host) {
        Engine::Log::Error(fmt::format(
            "AgreementStart: no component type \"{}\" is registered; the Lua host cannot start",
            kHostTypeName));
        return;
    }
    sceneObject().AddComponent(*host);
}

void AgreementStart::OnDestroy() {
    // An id of 0 means ShowWindow never subscribed; the text may also be gone by now, hence the
    // second test.
    if (linkListener_ != 0)
        if (Engine::Text* text = mLinkText.Get())
            text->onLinkClick.RemoveListener(linkListener_);
}
