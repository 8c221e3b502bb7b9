/*
 * Keeps a process-wide list of class names and their creators, in registration order, which
 * Entries hands out and Reset empties.
 */
#include "sdk/SDKImpRegistry.h"

#include <utility>

#include "engine/core/StateReset.h"

namespace SDK {

namespace {

std::vector<SDKImpRegistry::Entry>& Store() {
    // Created on first use and never destroyed, so it is usable during static initialization and
    // shutdown.
    static auto* entries = new std::vector<SDKImpRegistry::Entry>;
    return *entries;
}

}  // namespace

void SDKImpRegistry::Register(std::string className, Creator create) {
    Engine::StateReset::Register("SDK::SDKImpRegistry", [] { SDKImpRegistry::Reset(); });
    for (auto& e : Store())
        if (e.className == className) {
            // A repeated name replaces the creator but keeps its place in the order.
            e.create = std::move(create);
            return;
        }
    Store().push_back({std::move(className), std::move(create)});
}

// Returns a copy, so later registrations don't disturb a caller's loop.
std::vector<SDKImpRegistry::Entry> SDKImpRegistry::Entries() {
    return Store();
}

void SDKImpRegistry::Reset() {
    Store().clear();
}

}  // namespace SDK
