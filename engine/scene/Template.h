#pragma once
// Template: a hierarchy of objects kept as content, outside the world, for Instantiate. Its
// objects never get lifecycle moments; instances are deep copies.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

class SceneObject;

class Template {
  public:
    // A template file: the scene format with exactly one root object. Throws SceneFileError.
    static std::shared_ptr<Template> Load(const std::string& path);
    static std::shared_ptr<Template> FromText(std::string_view json, const std::string& sourceName);
    // A copy of a live hierarchy (references inside it point into the copy).
    static std::shared_ptr<Template> FromObject(const SceneObject& object);

    SceneObject& root() const { return *objects_.front(); }
    const std::string& sourceName() const { return sourceName_; }

  private:
    std::string sourceName_;
    std::vector<std::shared_ptr<SceneObject>> objects_;  // root first
};

}  // namespace Engine
