#pragma once
// The reference to a Lua script asset that scripted behaviours hold. Its runtime key is the
// script's content id; the script loader turns it into a module name through
// AddressableHelper::GetLuaLocation.

#include <string>
#include <utility>

#include "engine/content/AssetReference.h"

namespace Engine {
class Sprite;
}

namespace Nexil {

class AssetReferenceLua : public Engine::Content::AssetReferenceT<Engine::Sprite> {
  public:
    AssetReferenceLua() = default;
    explicit AssetReferenceLua(std::string guid) : AssetReferenceT(std::move(guid)) {}

    // No asset may be assigned through the editor's picker: scripts are set by guid.
    bool ValidateAsset(const std::string& path) const override {
        (void)path;
        return false;
    }
};

}  // namespace Nexil
