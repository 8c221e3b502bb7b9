/*
 * Registers the channel adapter's creator under the name that tracking calls match, and drops the
 * script callbacks on request.
 */
#include "sdk/SdkHost.h"

#include "sdk/SDKImpRegistry.h"
#include "sdk/SDKManager.h"
#include "sdk/SDKZanthQuell.h"

namespace SDK {

void RegisterImplementations() {
    SDKImpRegistry::Register("SDKZanthQuell", &SDKZanthQuell::CreateInstance);
}

void ReleaseLuaReferences() {
    SDKManager::ReleaseScriptCallbacks();
}

}  // namespace SDK
