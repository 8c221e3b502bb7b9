/*
 * Maps layer numbers to names and back through one shared table of 32 strings. Names() creates the
 * table on first use and fills in the built-in entries, and every lookup or rename goes through
 * it. Reset drops the table, so names set by a game are lost and the next access starts from the
 * built-in ones.
 */
#include "engine/scene/Layers.h"

#include <array>
#include <memory>
#include <stdexcept>

#include "engine/scene/SceneState.h"

namespace Engine {

namespace {

// Slot 3 is empty, so IsBuiltin is false for it and it can be named like the layers from 6 up.
constexpr std::array<const char*, 6> kBuiltin = {"Default", "TransparentFX", "Ignore Raycast",
                                                 "",        "Water",         "UI"};

std::unique_ptr<std::array<std::string, Layers::kCount>> gNames;

std::array<std::string, Layers::kCount>& Names() {
    SceneState::Touch();
    if (!gNames) {
        gNames = std::make_unique<std::array<std::string, Layers::kCount>>();
        for (std::size_t i = 0; i < kBuiltin.size(); ++i)
            (*gNames)[i] = kBuiltin[i];
    }
    return *gNames;
}

bool IsBuiltin(int layer) {
    return layer >= 0 && layer < static_cast<int>(kBuiltin.size()) && kBuiltin[layer][0] != '\0';
}

}  // namespace

int Layers::NameToLayer(std::string_view name) {
    // Unnamed layers are stored as empty strings, so without this check an empty name would match
    // the first unnamed layer.
    if (name.empty())
        return -1;
    auto& names = Names();
    for (int i = 0; i < kCount; ++i)
        if (names[i] == name)
            return i;
    return -1;
}

std::string Layers::LayerToName(int layer) {
    if (layer < 0 || layer >= kCount)
        return {};
    return Names()[layer];
}

void Layers::SetLayerName(int layer, std::string name) {
    if (layer < 0 || layer >= kCount)
        throw std::out_of_range("layer " + std::to_string(layer) + " is outside 0..31");
    if (IsBuiltin(layer))
        throw std::invalid_argument("layer " + std::to_string(layer) + " is built in");
    // Giving a layer the name it already has passes, since the match is the layer itself. An empty
    // name finds no match, so it passes too and clears the layer's name.
    const int other = NameToLayer(name);
    if (other >= 0 && other != layer)
        throw std::invalid_argument("layer name \"" + name + "\" is already layer " +
                                    std::to_string(other));
    Names()[layer] = std::move(name);
}

// "Default" and "Water" are layers 0 and 4, so together they give 1 | 16 = 17. Layer 31 sets the
// sign bit, which makes the mask negative.
int Layers::GetMask(std::initializer_list<std::string_view> names) {
    int mask = 0;
    for (auto n : names) {
        const int layer = NameToLayer(n);
        if (layer >= 0)
            mask |= 1 << layer;
    }
    return mask;
}

void Layers::Reset() {
    gNames.reset();
}

}  // namespace Engine
