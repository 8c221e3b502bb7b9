/*
 * Builds templates from scene text, a file or a copied object, each held as an object list with
 * the root in front. Load passes the file's contents through FromText, so both share its check for
 * a single root.
 */
#include "engine/scene/Template.h"

#include <fmt/format.h>

#include <algorithm>

#include "engine/scene/HierarchyCloner.h"
#include "engine/scene/SceneFile.h"
#include "engine/scene/SceneObject.h"

namespace Engine {

std::shared_ptr<Template> Template::FromText(std::string_view json, const std::string& sourceName) {
    auto objects = SceneFile::Parse(json, sourceName);
    const auto roots = std::count_if(objects.begin(), objects.end(),
                                     [](auto& o) { return o->node().parent() == nullptr; });
    if (roots != 1)
        throw SceneFileError(fmt::format("{}: a template needs exactly one root object, found {}",
                                         sourceName, roots));
    auto root = std::find_if(objects.begin(), objects.end(),
                             [](auto& o) { return o->node().parent() == nullptr; });
    // Brings the root to the front and keeps the others in order: [a, b, root, c] becomes [root,
    // a, b, c]. root() returns the front element.
    std::rotate(objects.begin(), root, root + 1);
    auto t = std::make_shared<Template>();
    t->sourceName_ = sourceName;
    t->objects_ = std::move(objects);
    return t;
}

std::shared_ptr<Template> Template::Load(const std::string& path) {
    return FromText(SceneFile::ReadFile(path), path);
}

std::shared_ptr<Template> Template::FromObject(const SceneObject& object) {
    auto t = std::make_shared<Template>();
    t->sourceName_ = object.name();
    // There is no reordering here, so root() relies on Clone putting the copied root first.
    t->objects_ = HierarchyCloner::Clone(object);
    return t;
}

}  // namespace Engine
