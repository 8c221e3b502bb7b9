#pragma once
// A reference to content by address: stored by the scene, resolved by the content system.

#include <string>

namespace Engine {

struct AssetRef {
    std::string address;
    std::string guid;
    bool empty() const { return address.empty() && guid.empty(); }
    friend bool operator==(const AssetRef&, const AssetRef&) = default;
};

}  // namespace Engine
