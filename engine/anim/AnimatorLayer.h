#pragma once
// The serialised definition of an animator: layers of states. A state plays for `length`
// seconds; when it ends it loops, moves to `next`, or (neither) stays with its normalised
// time growing past 1.

#include <string>
#include <tuple>
#include <vector>

#include "engine/scene/FieldTraits.h"

namespace Engine {

struct AnimatorState {
    std::string name;
    float length = 1.0f;  // seconds
    bool loop = false;
    std::string next;  // empty: none

    static auto FieldMembers() {
        return std::tuple{RecordField("name", &AnimatorState::name),
                          RecordField("length", &AnimatorState::length),
                          RecordField("loop", &AnimatorState::loop),
                          RecordField("next", &AnimatorState::next)};
    }
};

struct AnimatorLayer {
    std::string name;
    std::vector<AnimatorState> states;
    std::string defaultState;  // empty or unknown: the first state

    static auto FieldMembers() {
        return std::tuple{RecordField("name", &AnimatorLayer::name),
                          RecordField("states", &AnimatorLayer::states),
                          RecordField("defaultState", &AnimatorLayer::defaultState)};
    }
};

}  // namespace Engine
