#pragma once
// A serialisable reference to one asset by its content id (guid); the content system looks it
// up by its runtime key. AssetReferenceT<T> ties the reference to an asset kind.

#include <string>
#include <utility>

#include "engine/content/ResourceType.h"

namespace Engine::Content {

class AssetReference {
  public:
    AssetReference() = default;
    explicit AssetReference(std::string guid) : guid_(std::move(guid)) {}
    virtual ~AssetReference() = default;

    const std::string& AssetGUID() const { return guid_; }
    // The key lookups use: the guid.
    virtual std::string RuntimeKey() const { return guid_; }
    bool RuntimeKeyIsValid() const { return !RuntimeKey().empty(); }
    // Whether the asset at `path` may be assigned to this reference (editing tools ask).
    virtual bool ValidateAsset(const std::string& path) const {
        (void)path;
        return true;
    }

  private:
    std::string guid_;
};

template <class T>
class AssetReferenceT : public AssetReference {
  public:
    using AssetReference::AssetReference;
    static ResourceType AssetType() { return {AssetKindOf<T>::value, AssetForm::Single}; }
};

}  // namespace Engine::Content
