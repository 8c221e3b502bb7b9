#pragma once
// The 32 object layers and their names. Built in: 0 "Default", 1 "TransparentFX",
// 2 "Ignore Raycast", 4 "Water", 5 "UI"; a game names the others.

#include <initializer_list>
#include <string>
#include <string_view>

namespace Engine {

class Layers {
  public:
    static constexpr int kCount = 32;

    // -1 for an unknown name.
    static int NameToLayer(std::string_view name);
    // "" for an unnamed or out-of-range layer.
    static std::string LayerToName(int layer);
    // Names (or renames) a layer; throws std::out_of_range outside 0..31 and
    // std::invalid_argument for a built-in layer or a name already used by another layer.
    static void SetLayerName(int layer, std::string name);
    // Bit mask of the named layers (unknown names add nothing).
    static int GetMask(std::initializer_list<std::string_view> names);

    static void Reset();
};

}  // namespace Engine
