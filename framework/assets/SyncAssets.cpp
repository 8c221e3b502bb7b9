/*
 * Registers the two sync providers, opens the gate for synchronous loads and instantiates objects
 * that must be complete when the call returns. InitDone has to run first: until it sets
 * s_Initialized, Instantiate throws. A finished operation's result is tested by IsNull, and a null
 * one goes to NullResult, which throws with the operation's error text. Both static flags are
 * shared with LoadAsset in the header and cleared by Reset.
 */
#include "framework/assets/SyncAssets.h"

#include "engine/core/Log.h"
#include "engine/core/StateReset.h"
#include "engine/scene/Ref.h"
#include "engine/scene/SceneObject.h"
#include "framework/assets/SyncBundleProvider.h"
#include "framework/assets/SyncBundledAssetProvider.h"

namespace Nexil {

namespace {

// The function-local static runs the registration on the first call only, so InitDone and
// SetForceLoadAssetsSync can both call this and still leave one hook.
void RegisterReset() {
    static const bool registered = [] {
        Engine::StateReset::Register("Nexil::SyncAssets", [] { SyncAssets::Reset(); });
        return true;
    }();
    (void)registered;
}

}  // namespace

void SyncAssets::InitDone() {
    RegisterReset();
    RegisterProviders();
    s_Initialized = true;
}

void SyncAssets::SetForceLoadAssetsSync(bool value) {
    // The flag may be set before InitDone, so the reset hook is needed here too; without it a
    // reset could leave the flag on.
    RegisterReset();
    s_forceLoadAssetsSync = value;
    Engine::Log::Warning(std::string("****************************************\n") +
                         "SyncAssets.forceLoadAssetsSync = " + (value ? "True" : "False") +
                         "\n****************************************");
}

void SyncAssets::RegisterProviders() {
    Engine::Content::ContentSystem::RegisterProvider(std::make_shared<SyncBundleProvider>());
    Engine::Content::ContentSystem::RegisterProvider(std::make_shared<SyncBundledAssetProvider>());
}

bool SyncAssets::IsNull(const std::any& result) {
    if (!result.has_value())
        return true;
    // The pointer form of any_cast matches the exact held type and gives null otherwise, so each
    // result type needs its own test.
    if (const auto* ref = std::any_cast<Engine::Ref<Engine::SceneObject>>(&result))
        return *ref == nullptr;
    // The typed loads give shared pointers; an empty one is a null result.
    if (const auto* p = std::any_cast<std::shared_ptr<Engine::TextAsset>>(&result))
        return !*p;
    if (const auto* p = std::any_cast<std::shared_ptr<Engine::Texture2D>>(&result))
        return !*p;
    if (const auto* p = std::any_cast<std::shared_ptr<Engine::Sprite>>(&result))
        return !*p;
    if (const auto* p = std::any_cast<std::shared_ptr<Engine::Template>>(&result))
        return !*p;
    // A held value of another type, such as an array or list, counts as a result even when it has
    // no elements.
    return false;
}

void SyncAssets::NullResult(const char* what, const std::string& key,
                            const Engine::Content::OperationHandle& handle) {
    std::string message = what + key;
    if (handle.OperationException())
        message += " Exception: " + handle.ErrorText();
    throw SyncAssetsError(message);
}

Engine::SceneObject* SyncAssets::Instantiate(const std::string& key, Engine::Node* parent,
                                             bool instantiateInWorldSpace) {
    if (!s_Initialized)
        throw SyncAssetsError(kNotInitialised);
    auto handle = Engine::Content::ContentSystem::InstantiateAsync(key, parent,
                                                                   instantiateInWorldSpace, true);
    if (handle.IsDone()) {
        if (!IsNull(handle.OperationHandle::Result()))
            return handle.Result().Get();
        NullResult("Sync Instantiate has null result ", key, handle);
    }
    // Reported as failed, so no object may appear later on its own.
    handle.Release();
    throw SyncAssetsError("Sync Instantiate failed to finish! " + key);
}

void SyncAssets::Reset() {
    s_Initialized = false;
    s_forceLoadAssetsSync = false;
}

}  // namespace Nexil
