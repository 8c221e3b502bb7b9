#pragma once
// Animator: a small state machine per layer, defined by its serialised layers. While enabled
// it advances every layer's current state by the frame time × speed; Advance(seconds) does the
// same by an explicit time (zero evaluates the current state without moving it).

#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/AnimatorLayer.h"
#include "engine/anim/AnimatorStateInfo.h"
#include "engine/scene/Component.h"

namespace Engine {

class Animator : public Component {
  public:
    float speed = 1.0f;

    const std::vector<AnimatorLayer>& layers() const { return layers_; }
    // Every layer restarts in its default state.
    void SetLayers(std::vector<AnimatorLayer> layers);
    int layerCount() const { return static_cast<int>(layers_.size()); }

    void Advance(float seconds);
    // Throws std::out_of_range for a layer that does not exist.
    AnimatorStateInfo GetCurrentAnimatorStateInfo(int layer) const;
    // Starts `stateName` at normalizedTime (negative: from the start) on `layer`, or on the
    // first layer that has the state when layer is -1. Returns false (with a warning in the
    // log) when there is no such state.
    bool Play(std::string_view stateName, int layer = -1, float normalizedTime = -1.0f);

    // A stable 32-bit hash of a state name (FNV-1a).
    static int StringToHash(std::string_view name);

    void Update() override;

  private:
    struct Playing {
        int state = -1;  // index in the layer's states, -1 for none
        float elapsed = 0.0f;
    };
    void AdvanceLayer(const AnimatorLayer& layer, Playing& playing, float seconds) const;

    std::vector<AnimatorLayer> layers_;
    std::vector<Playing> playing_;
};

}  // namespace Engine
