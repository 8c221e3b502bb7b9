#pragma once
// How the location sets of several keys combine (numbering is part of the script API).

namespace Engine::Content {

enum class MergeMode : int {
    UseFirst = 0,      // the locations of the first key that has any
    Union = 1,         // every location of every key, first occurrence kept
    Intersection = 2,  // the locations that every key has
};

}  // namespace Engine::Content
