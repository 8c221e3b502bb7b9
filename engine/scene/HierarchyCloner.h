#pragma once
// Deep copy of an object's hierarchy outside the world, through the registered field
// descriptors: references into the copied hierarchy point at the copies, others stay.

#include <memory>
#include <vector>

namespace Engine {

class SceneObject;

class HierarchyCloner {
  public:
    // The copies, root first (depth first, sibling order). Nothing is in the world yet.
    static std::vector<std::shared_ptr<SceneObject>> Clone(const SceneObject& original);
};

}  // namespace Engine
