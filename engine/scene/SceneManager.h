#pragma once
// Scene loads: the world's objects are replaced by a scene file's, except those kept across
// loads (Object::DontDestroyOnLoad).

#include <string>
#include <vector>

namespace Engine {

class SceneObject;

class SceneManager {
  public:
    // The file is read and checked first; when it fails (SceneFileError) the world is left as
    // it was. Otherwise every object not kept across loads is destroyed (OnDisable, OnDestroy),
    // then the file's objects join the world. Returns the new roots.
    static std::vector<SceneObject*> LoadScene(const std::string& path);
    // The scene file loaded last ("" before the first load).
    static const std::string& activeScenePath();

    static void Reset();
};

}  // namespace Engine
