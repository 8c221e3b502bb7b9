/*
 * Runs one small state machine per layer. SetLayers rebuilds layers_ and playing_ together, and
 * the other methods rely on both having the same length, since one index serves both. Update
 * scales the frame time and hands it to Advance, which moves every layer on through AdvanceLayer;
 * Play overwrites a layer's current state, and GetCurrentAnimatorStateInfo reads it. States refer
 * to each other by name and are looked up by a linear search, so with duplicate names the first
 * one wins.
 */
#include "engine/anim/Animator.h"

#include <fmt/format.h>

#include <cstdint>
#include <stdexcept>

#include "engine/core/Log.h"
#include "engine/core/Time.h"

namespace Engine {

namespace {

int FindState(const AnimatorLayer& layer, std::string_view name) {
    for (std::size_t i = 0; i < layer.states.size(); ++i)
        if (layer.states[i].name == name)
            return static_cast<int>(i);
    return -1;
}

// Gives -1 only for a layer without states, the value that makes AdvanceLayer and
// GetCurrentAnimatorStateInfo leave the layer alone.
int DefaultState(const AnimatorLayer& layer) {
    if (layer.states.empty())
        return -1;
    const int found = FindState(layer, layer.defaultState);
    return found >= 0 ? found : 0;
}

}  // namespace

void Animator::SetLayers(std::vector<AnimatorLayer> layers) {
    layers_ = std::move(layers);
    playing_.assign(layers_.size(), Playing{});
    for (std::size_t i = 0; i < layers_.size(); ++i) {
        playing_[i].state = DefaultState(layers_[i]);
        for (const AnimatorState& s : layers_[i].states)
            if (!s.next.empty() && FindState(layers_[i], s.next) < 0)
                Log::Warning(
                    fmt::format("Animator: state '{}' of layer '{}' goes on to unknown "
                                "state '{}'; it stays when it ends",
                                s.name, layers_[i].name, s.next));
    }
}

void Animator::AdvanceLayer(const AnimatorLayer& layer, Playing& playing, float seconds) const {
    if (playing.state < 0)
        return;
    // Elapsed time is not wrapped for a looping state: 2.5 seconds into a 1-second loop reads as
    // normalizedTime 2.5.
    playing.elapsed += seconds;
    // Each state is passed through at most once per call, so a chain of very short (or
    // zero-length) states cannot stall the frame; the rest of the time stays in the last one.
    for (std::size_t hops = 0; hops < layer.states.size(); ++hops) {
        const AnimatorState& s = layer.states[static_cast<std::size_t>(playing.state)];
        // A looping state never moves on, even when it names a next state.
        if (s.loop || s.next.empty() || playing.elapsed < s.length)
            return;
        const int next = FindState(layer, s.next);
        if (next < 0)
            return;  // an unknown next state: stay where it is
        // The overshoot carries over: 0.7 seconds into a 0.5-second state enters the next one at
        // about 0.2.
        playing.elapsed -= s.length;
        playing.state = next;
    }
}

void Animator::Advance(float seconds) {
    for (std::size_t i = 0; i < layers_.size(); ++i)
        AdvanceLayer(layers_[i], playing_[i], seconds);
}

void Animator::Update() {
    // Speed applies only here; a direct Advance(1) moves one second whatever the speed is.
    Advance(Time::deltaTime * speed);
}

AnimatorStateInfo Animator::GetCurrentAnimatorStateInfo(int layer) const {
    if (layer < 0 || layer >= layerCount())
        throw std::out_of_range(fmt::format("Animator on '{}' has no layer {} ({} layers)", name(),
                                            layer, layerCount()));
    const AnimatorLayer& l = layers_[static_cast<std::size_t>(layer)];
    const Playing& p = playing_[static_cast<std::size_t>(layer)];
    AnimatorStateInfo info;
    if (p.state < 0)
        return info;
    const AnimatorState& s = l.states[static_cast<std::size_t>(p.state)];
    info.name = s.name;
    info.shortNameHash = StringToHash(s.name);
    info.fullPathHash = StringToHash(l.name + "." + s.name);
    info.length = s.length;
    info.loop = s.loop;
    // A zero-length state is over as soon as it is entered.
    info.normalizedTime = s.length > 0.0f ? p.elapsed / s.length : 1.0f;
    return info;
}

bool Animator::Play(std::string_view stateName, int layer, float normalizedTime) {
    // A layer number beyond the last one matches nothing and ends in the warning, where
    // GetCurrentAnimatorStateInfo would throw.
    for (int i = 0; i < layerCount(); ++i) {
        if (layer >= 0 && i != layer)
            continue;
        const AnimatorLayer& l = layers_[static_cast<std::size_t>(i)];
        const int state = FindState(l, stateName);
        if (state < 0)
            continue;
        Playing& p = playing_[static_cast<std::size_t>(i)];
        p.state = state;
        const float length = l.states[static_cast<std::size_t>(state)].length;
        // Converts to seconds: 0.5 in a 2-second state starts at 1 second. Playing the current
        // state again restarts it.
        p.elapsed = normalizedTime > 0.0f ? normalizedTime * length : 0.0f;
        return true;
    }
    Log::Warning(
        fmt::format("Animator on '{}': no state '{}' on {}", name(), stateName,
                    layer < 0 ? std::string("any layer") : fmt::format("layer {}", layer)));
    return false;
}

int Animator::StringToHash(std::string_view name) {
    std::uint32_t h = 2166136261u;
    // The unsigned char keeps bytes above 127 from being sign-extended into the upper bits, which
    // would change the hash.
    for (unsigned char c : name) {
        h ^= c;
        h *= 16777619u;
    }
    return static_cast<int>(h);
}

}  // namespace Engine
