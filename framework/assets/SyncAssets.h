#pragma once
// Synchronous loading for code that cannot wait (the script loader inside `require`): starts an
// ordinary load and insists that it has finished when the call returns. Every failure throws
// SyncAssetsError with one of the fixed texts below; nothing else is logged.
//
// The two sync providers must be registered with the content system before content that
// names them loads: RegisterProviders() (InitDone does it as well).

#include <any>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/content/ContentSystem.h"

namespace Engine {
class Node;
class SceneObject;
}  // namespace Engine

namespace Nexil {

class SyncAssetsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class SyncAssets {
  public:
    // The content system finished its initialisation (whatever its status).
    static void InitDone();
    static bool Ready() { return s_Initialized; }
    static bool forceLoadAssetsSync() { return s_forceLoadAssetsSync; }
    // Logs the new value as a warning between rows of asterisks.
    static void SetForceLoadAssetsSync(bool value);

    // T: Engine::TextAsset, Engine::Texture2D, Engine::Sprite, Engine::Template (result
    // std::shared_ptr<T>), or the array and list forms (AssetArray<U>, std::vector of them).
    template <class T>
    static typename Engine::Content::LoadResultOf<T>::type LoadAsset(const std::string& key);
    // Never waits, whatever forceLoadAssetsSync says.
    static Engine::SceneObject* Instantiate(const std::string& key, Engine::Node* parent,
                                            bool instantiateInWorldSpace);

    static void RegisterProviders();
    static void Reset();

    static constexpr const char* kNotInitialised = "Whoa there friend!  We haven't init'd yet!";

  private:
    [[noreturn]] static void NullResult(const char* what, const std::string& key,
                                        const Engine::Content::OperationHandle& handle);
    static bool IsNull(const std::any& result);

    static inline bool s_Initialized = false;
    static inline bool s_forceLoadAssetsSync = false;
};

template <class T>
typename Engine::Content::LoadResultOf<T>::type SyncAssets::LoadAsset(const std::string& key) {
    if (!s_Initialized)
        throw SyncAssetsError(kNotInitialised);
    auto handle = Engine::Content::ContentSystem::LoadAssetAsync<T>(key);
    if (!handle.IsValid())
        throw SyncAssetsError("Sync LoadAsset not valid ! " + key);
    if (s_forceLoadAssetsSync)
        return handle.WaitForCompletion();
    if (handle.IsDone()) {
        if (!IsNull(handle.OperationHandle::Result()))
            return handle.Result();
        NullResult("Sync LoadAsset has null result ", key, handle);
    }
    throw SyncAssetsError("Sync LoadAsset failed to load in a sync way! " + key);
}

}  // namespace Nexil
