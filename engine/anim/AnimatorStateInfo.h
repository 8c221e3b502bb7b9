#pragma once
// What GetCurrentAnimatorStateInfo reports about a layer's current state.

#include <cstdint>
#include <string>
#include <string_view>

namespace Engine {

struct AnimatorStateInfo {
    std::string name;             // the state's name ("" when the layer has no states)
    int shortNameHash = 0;        // Animator::StringToHash(name)
    int fullPathHash = 0;         // Animator::StringToHash(layer name + "." + name)
    float normalizedTime = 0.0f;  // elapsed / length; the integer part counts completed plays
    float length = 0.0f;          // seconds
    bool loop = false;

    bool IsName(std::string_view n) const { return n == name; }
};

}  // namespace Engine
