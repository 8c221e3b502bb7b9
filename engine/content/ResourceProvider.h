#pragma once
// A provider loads the resource of a location. The content system picks it by the location's
// provider id and hands it a ProvideHandle; the provider completes the handle, at once or later
// from the main thread.

#include <any>
#include <string>

#include "engine/content/ProvideHandle.h"

namespace Engine::Content {

class ResourceProvider {
  public:
    virtual ~ResourceProvider() = default;
    virtual const std::string& ProviderId() const = 0;
    virtual void Provide(ProvideHandle handle) = 0;
    // The operation that loaded `asset` was released; the default drops the reference.
    virtual void Release(const ResourceLocation& location, std::any& asset) {
        (void)location;
        asset.reset();
    }
};

}  // namespace Engine::Content
