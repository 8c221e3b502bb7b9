/*
 * Maintains the tree of nodes and converts between local and world placement. The local position,
 * rotation and scale are what is stored; both world matrices are caches, filled when read and
 * invalidated down the tree by MarkDirty. World-space setters convert into the parent's space and
 * finish in the local setters. Hierarchy edits find the list that holds a node through Siblings,
 * whose answer depends on the current parent_.
 */
#include "engine/scene/Node.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

namespace Engine {

// --- hierarchy

std::vector<Node*>* Node::Siblings() const {
    if (parent_)
        return &parent_->children_;
    // A parentless node has siblings only while its object is in the world and not destroyed.
    // Otherwise the result is null, as for the root of a detached copy, and callers must test for
    // it.
    if (sceneObject().inWorld_ && !sceneObject().IsDestroyed())
        return &World::RootList();
    return nullptr;
}

// Checks come first, so a rejected call leaves the tree unchanged. Then the world placement is
// captured, the links are switched, the local placement is optionally recomputed, and caches and
// listeners are updated.
void Node::SetParent(Node* parent, bool worldPositionStays) {
    if (parent == parent_)
        return;
    if (parent) {
        // IsChildOf also accepts the node itself, so this one test covers both cases. A cycle
        // would make the parent walks in root(), rotation() and IsChildOf endless.
        if (parent->IsChildOf(*this))
            throw std::invalid_argument(fmt::format("cannot parent \"{}\" under \"{}\": {}", name(),
                                                    parent->name(),
                                                    parent == this ? "itself" : "its own child"));
        if (parent->sceneObject().inWorld_ != sceneObject().inWorld_)
            throw std::invalid_argument(fmt::format(
                "cannot parent \"{}\" under \"{}\": one is in the world, the other in a template",
                name(), parent->name()));
        if (parent->IsDestroyed() || parent->sceneObject().destroying_)
            throw std::invalid_argument(
                fmt::format("cannot parent \"{}\" under destroyed \"{}\"", name(), parent->name()));
    }
    // Must be read before parent_ changes, because all three are computed through the old
    // ancestors.
    const Vector3 worldPos = position();
    const Quaternion worldRot = rotation();
    const Vector3 worldScale = lossyScale();

    // Siblings() follows parent_, so this call yields the old list and the one after the
    // assignment yields the new. The node becomes the last sibling there.
    if (auto* siblings = Siblings())
        std::erase(*siblings, this);
    parent_ = parent;
    if (auto* siblings = Siblings())
        siblings->push_back(this);

    if (worldPositionStays) {
        localPosition_ = parent ? parent->InverseTransformPoint(worldPos) : worldPos;
        localRotation_ = parent ? glm::inverse(parent->rotation()) * worldRot : worldRot;
        // Dividing by the parent's world scale keeps the node's own: world scale 3 under a parent
        // scaled by 2 gives local 1.5. On an axis where the parent's scale is zero, the local
        // scale stays as it was.
        const Vector3 ps = parent ? parent->lossyScale() : Vector3(1);
        for (int i = 0; i < 3; ++i)
            if (ps[i] != 0.0f)
                localScale_[i] = worldScale[i] / ps[i];
    }
    MarkDirty();
    // Called once links and placement are final, because RectNode's override reads the new
    // parent's rect.
    OnParentChanged(worldPositionStays);
    SceneObject& owner = sceneObject();
    if (owner.inWorld_ && !owner.destroying_)
        World::RefreshActive(owner);
}

Node* Node::root() {
    Node* n = this;
    while (n->parent_)
        n = n->parent_;
    return n;
}

Node* Node::GetChild(int index) const {
    if (index < 0 || index >= childCount())
        throw std::out_of_range(
            fmt::format("child index {} out of range ({} children)", index, childCount()));
    return children_[index];
}

// Empty parts are skipped, so "a//b" equals "a/b", and a path with no names in it returns null
// rather than this node. Among children with equal names the first in sibling order is taken, with
// no backtracking if the rest of the path fails below it.
Node* Node::Find(std::string_view path) const {
    const Node* at = this;
    while (!path.empty()) {
        const auto slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        if (part.empty())
            continue;
        const Node* next = nullptr;
        for (Node* child : at->children_)
            if (child->name() == part) {
                next = child;
                break;
            }
        if (!next)
            return nullptr;
        at = next;
    }
    return at == this ? nullptr : const_cast<Node*>(at);
}

// A node without a sibling list reports 0.
int Node::GetSiblingIndex() const {
    auto* siblings = Siblings();
    if (!siblings)
        return 0;
    auto it = std::find(siblings->begin(), siblings->end(), this);
    return it == siblings->end() ? 0 : static_cast<int>(it - siblings->begin());
}

void Node::SetSiblingIndex(int index) {
    auto* siblings = Siblings();
    if (!siblings)
        return;
    // Removed before clamping, so the range is counted without this node: with three siblings, two
    // remain and 0 to 2 are valid, 2 meaning the end.
    std::erase(*siblings, this);
    index = std::clamp(index, 0, static_cast<int>(siblings->size()));
    siblings->insert(siblings->begin() + index, this);
}

void Node::SetAsLastSibling() {
    // The full count is one past the last slot once the node is taken out; SetSiblingIndex clamps
    // it.
    if (auto* siblings = Siblings())
        SetSiblingIndex(static_cast<int>(siblings->size()));
}

bool Node::IsChildOf(const Node& ancestor) const {
    for (const Node* n = this; n; n = n->parent_)
        if (n == &ancestor)
            return true;
    return false;
}

void Node::DetachChildren() {
    // Iterates over a copy, since each SetParent call erases the child from children_.
    auto children = children_;
    for (Node* child : children)
        child->SetParent(nullptr, true);
}

// The replacement takes over this node's slot in place, so sibling order is kept. Siblings()
// relies on parent_, so the swap has to happen before parent_ is cleared. No parent-change hook
// runs.
void Node::TransferTo(Node& to) {
    to.localPosition_ = localPosition_;
    to.localRotation_ = localRotation_;
    to.localScale_ = localScale_;
    to.parent_ = parent_;
    if (auto* siblings = Siblings())
        std::replace(siblings->begin(), siblings->end(), this, &to);
    to.children_ = std::move(children_);
    children_.clear();
    for (Node* child : to.children_)
        child->parent_ = &to;
    parent_ = nullptr;
    to.dirty_ = false;  // so that the walk reaches the adopted children
    to.MarkDirty();
}

// --- placement

void Node::MarkDirty() {
    // A dirty node's descendants are dirty too, so an already dirty node stops the walk.
    if (dirty_)
        return;
    dirty_ = true;
    inverseDirty_ = true;
    for (Node* child : children_)
        child->MarkDirty();
}

const Matrix4x4& Node::localToWorldMatrix() const {
    if (dirty_) {
        // Scale applies first, then rotation, then translation: with position (1,0,0), no rotation
        // and scale 2, the local point (1,0,0) lands at (3,0,0) in the parent's space.
        Matrix4x4 local = glm::translate(Matrix4x4(1.0f), localPosition_) *
                          glm::mat4_cast(localRotation_) * glm::scale(Matrix4x4(1.0f), localScale_);
        // The recursion cleans every ancestor before this node's flag is cleared. So a clean node
        // never sits below a dirty one, which is what lets MarkDirty stop early.
        localToWorld_ = parent_ ? parent_->localToWorldMatrix() * local : local;
        dirty_ = false;
        inverseDirty_ = true;
    }
    return localToWorld_;
}

const Matrix4x4& Node::worldToLocalMatrix() const {
    // Must come before the flag test, because refreshing the world matrix sets inverseDirty_. The
    // separate flag means the inverse is computed only when it is asked for.
    const Matrix4x4& m = localToWorldMatrix();
    if (inverseDirty_) {
        worldToLocal_ = glm::inverse(m);
        inverseDirty_ = false;
    }
    return worldToLocal_;
}

// The hook lets RectNode derive its anchored position from a direct move.
// SetLocalPositionFromLayout leaves the hook out, for positions that were themselves computed from
// the anchors.
void Node::SetLocalPosition(Vector3 p) {
    localPosition_ = p;
    MarkDirty();
    OnLocalPositionSet();
}

void Node::SetLocalPositionFromLayout(Vector3 p) {
    // An unchanged position leaves the cached matrices of the whole subtree valid.
    if (p == localPosition_)
        return;
    localPosition_ = p;
    MarkDirty();
}

Vector3 Node::position() const {
    const Matrix4x4& m = localToWorldMatrix();
    return Vector3(m[3]);
}

void Node::SetPosition(Vector3 p) {
    SetLocalPosition(parent_ ? parent_->InverseTransformPoint(p) : p);
}

void Node::SetLocalRotation(Quaternion q) {
    // Normalising keeps rounding errors from building up when rotations are multiplied in
    // repeatedly.
    localRotation_ = glm::normalize(q);
    MarkDirty();
}

// Built from the local rotations rather than taken from the matrix, so scale along the chain has
// no influence. Each ancestor multiplies from the left, because its rotation applies after the
// child's.
Quaternion Node::rotation() const {
    Quaternion q = localRotation_;
    for (const Node* n = parent_; n; n = n->parent_)
        q = n->localRotation_ * q;
    return q;
}

void Node::SetRotation(Quaternion q) {
    SetLocalRotation(parent_ ? glm::inverse(parent_->rotation()) * q : q);
}

void Node::SetLocalScale(Vector3 s) {
    localScale_ = s;
    MarkDirty();
}

Vector3 Node::lossyScale() const {
    // The world matrix with the world rotation taken out; its diagonal is the scale.
    const glm::mat3 m = glm::mat3(localToWorldMatrix());
    // Only the diagonal is used; the shear that arises when a rotated node sits under a
    // non-uniformly scaled parent is dropped.
    const glm::mat3 r = glm::mat3_cast(glm::inverse(rotation())) * m;
    return {r[0][0], r[1][1], r[2][2]};
}

void Node::SetPositionAndRotation(Vector3 p, Quaternion q) {
    SetPosition(p);
    SetRotation(q);
}

Vector3 Node::TransformPoint(Vector3 p) const {
    // With w = 1 the translation applies; TransformVector uses w = 0, which leaves it out.
    return Vector3(localToWorldMatrix() * Vector4(p, 1.0f));
}

Vector3 Node::InverseTransformPoint(Vector3 p) const {
    return Vector3(worldToLocalMatrix() * Vector4(p, 1.0f));
}

Vector3 Node::TransformDirection(Vector3 d) const {
    return rotation() * d;
}

Vector3 Node::InverseTransformDirection(Vector3 d) const {
    return glm::inverse(rotation()) * d;
}

Vector3 Node::TransformVector(Vector3 v) const {
    return Vector3(localToWorldMatrix() * Vector4(v, 0.0f));
}

Vector3 Node::InverseTransformVector(Vector3 v) const {
    return Vector3(worldToLocalMatrix() * Vector4(v, 0.0f));
}

// Self uses TransformDirection, so the distance is in world units: (0,0,1) moves a node one unit
// forward even if it is scaled by 2.
void Node::Translate(Vector3 translation, Space relativeTo) {
    SetPosition(position() +
                (relativeTo == Space::Self ? TransformDirection(translation) : translation));
}

void Node::Rotate(Vector3 eulerAngles, Space relativeTo) {
    const Quaternion q = EulerToQuaternion(eulerAngles);
    // Multiplying on the right turns about the node's own axes, multiplying the world rotation on
    // the left turns about the world axes.
    if (relativeTo == Space::Self)
        SetLocalRotation(localRotation_ * q);
    else
        SetRotation(q * rotation());
}

void Node::Rotate(Vector3 axis, float angle, Space relativeTo) {
    const Quaternion q = AngleAxis(angle, axis);
    if (relativeTo == Space::Self)
        SetLocalRotation(localRotation_ * q);
    else
        SetRotation(q * rotation());
}

void Node::RotateAround(Vector3 point, Vector3 axis, float angle) {
    const Quaternion q = AngleAxis(angle, axis);
    // Rotates the offset from the point: around the origin, a half turn about y takes a node at
    // (2,0,0) to (-2,0,0). The orientation then turns by the same amount, so the node keeps the
    // same side towards the point.
    SetPosition(point + q * (position() - point));
    SetRotation(q * rotation());
}

void Node::LookAt(Vector3 worldPosition, Vector3 worldUp) {
    const Vector3 dir = worldPosition - position();
    // A target at almost the same position gives no usable direction, so the rotation is left as
    // it is.
    if (glm::length(dir) < 1e-6f)
        return;
    SetRotation(LookRotation(dir, worldUp));
}

}  // namespace Engine
