/*
 * Copies a scene object and its descendants in two passes that share one CloneState. The first
 * pass, Build::Run, creates detached objects with their nodes and components, parent before child,
 * and records which copy belongs to which original. The second pass copies the saved fields pair
 * by pair, with Remap redirecting references through the recorded map. The source is only read.
 */
#include "engine/scene/HierarchyCloner.h"

#include <unordered_map>

#include "engine/scene/SceneObject.h"

namespace Engine {

namespace {

// The map is keyed by original address and holds shared ownership, because ObjectRefValue needs a
// weak_ptr to the copy. The raw pointers in pairs stay valid while out owns the copied objects.
struct CloneState {
    std::unordered_map<const Object*, std::shared_ptr<Object>> map;
    std::vector<std::pair<const Component*, Component*>> pairs;
    std::vector<std::shared_ptr<SceneObject>> out;
};

// A reference to something outside the hierarchy is not in the map and keeps its target; an
// expired one is left alone. Recursing into lists also covers records, which are held as lists.
void Remap(FieldValue& value, const CloneState& state) {
    if (auto* ref = std::get_if<ObjectRefValue>(&value.data)) {
        if (auto target = ref->object.lock()) {
            auto it = state.map.find(target.get());
            if (it != state.map.end())
                ref->object = it->second;
        }
    } else if (auto* list = std::get_if<FieldValue::List>(&value.data)) {
        for (auto& item : *list)
            Remap(item, state);
    }
}

}  // namespace

std::vector<std::shared_ptr<SceneObject>> HierarchyCloner::Clone(const SceneObject& original) {
    CloneState state;
    struct Build {
        static void Run(const SceneObject& src, Node* parent, CloneState& state) {
            auto dst = SceneObject::CreateDetached(src.name_, src.node_->type());
            dst->tag_ = src.tag_;
            dst->layer_ = src.layer_;
            dst->activeSelf_ = src.activeSelf_;
            state.map[&src] = dst;
            // Slot 0 of components_ is the node, created together with the object, so it is mapped
            // here and the loop below starts at 1.
            state.map[src.node_] = dst->components_.front();
            state.pairs.emplace_back(src.node_, dst->node_);
            for (std::size_t i = 1; i < src.components_.size(); ++i) {
                const Component& c = *src.components_[i];
                // A component being destroyed gets no copy and no map entry, so a copied reference
                // to it still points at the original.
                if (c.destroying_)
                    continue;
                Component& copy = dst->AddComponentOfType(c.type());
                state.map[&c] = dst->components_.back();
                state.pairs.emplace_back(&c, &copy);
            }
            // Passing false leaves the local placement alone instead of recomputing it from world
            // values.
            if (parent)
                dst->node_->SetParent(parent, false);
            // Taken before dst is moved into out, after which dst is empty. The children need this
            // pointer as their parent.
            Node* node = dst->node_;
            state.out.push_back(std::move(dst));
            for (const Node* child : src.node_->children())
                if (!child->sceneObject().destroying_)
                    Run(child->sceneObject(), node, state);
        }
    };
    Build::Run(original, nullptr, state);

    // Fields after the whole hierarchy exists, so references inside it can be remapped.
    for (auto [src, dst] : state.pairs) {
        dst->enabled_ = src->enabled_;
        for (const FieldInfo& field : src->type().fields()) {
            // A field that isn't saved keeps the value the new component was created with.
            if (!field.saved)
                continue;
            FieldValue value = field.get(*src);
            Remap(value, state);
            field.set(*dst, value);
        }
    }
    // The explicit move is needed because a member of a local variable is not moved implicitly on
    // return; the vector would be copied.
    return std::move(state.out);
}

}  // namespace Engine
