/*
 * Replaces the world's objects with those parsed from a scene file and keeps the path of the last
 * one loaded in a file-wide string.
 */
#include "engine/scene/SceneManager.h"

#include "engine/scene/SceneFile.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/SceneState.h"
#include "engine/scene/World.h"

namespace Engine {

namespace {
std::string gActivePath;
}

std::vector<SceneObject*> SceneManager::LoadScene(const std::string& path) {
    SceneState::Touch();
    auto objects = SceneFile::Parse(SceneFile::ReadFile(path), path);
    World::DestroyAllExceptKept();
    gActivePath = path;
    // Roots are collected before Adopt, because the move empties the vector they are read from.
    std::vector<SceneObject*> roots;
    for (auto& o : objects)
        if (!o->node().parent())
            roots.push_back(o.get());
    World::Adopt(std::move(objects));
    return roots;
}

const std::string& SceneManager::activeScenePath() {
    return gActivePath;
}

void SceneManager::Reset() {
    gActivePath.clear();
}

}  // namespace Engine
