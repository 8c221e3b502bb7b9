#pragma once
// The SDK implementation classes the program contains, with their creators, in creation order.
// SDKManager::ReqInit creates one instance per entry. Like the component registry, entries
// are registered by an explicit call (SDK::RegisterImplementations for the built-in ones) and
// dropped by the engine's state reset.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk/ISDKImp.h"

namespace SDK {

class SDKImpRegistry {
  public:
    // Returns the new implementation, or none (that class then contributes nothing).
    using Creator = std::function<std::shared_ptr<ISDKImp>()>;
    struct Entry {
        std::string className;  // simple name, without namespace ("SDKZanthQuell")
        Creator create;
    };

    // A class registered again keeps its place and gets the new creator.
    static void Register(std::string className, Creator create);
    static std::vector<Entry> Entries();
    static void Reset();
};

}  // namespace SDK
