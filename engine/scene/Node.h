#pragma once
// Node: the placement of a scene object (every object has exactly one). Parent and ordered
// children, local and world position, rotation and scale; left-handed, y up, forward = +z.
// Euler angles are in degrees. World matrices are cached and recomputed when a node or one of
// its ancestors moved.

#include <string_view>
#include <vector>

#include "engine/core/Math.h"
#include "engine/scene/Component.h"

namespace Engine {

enum class Space : int { World = 0, Self = 1 };

class Node : public Component {
  public:
    Node() = default;

    // --- hierarchy
    Node* parent() const { return parent_; }
    // Throws std::invalid_argument when `parent` is this node or below it, or when it belongs
    // to a template while this node is in the world (or the other way round).
    void SetParent(Node* parent, bool worldPositionStays = true);
    Node* root();
    int childCount() const { return static_cast<int>(children_.size()); }
    Node* GetChild(int index) const;  // throws std::out_of_range
    const std::vector<Node*>& children() const { return children_; }
    // "a/b": the child named a, then its child named b (active or not).
    Node* Find(std::string_view path) const;
    // Index among the siblings (roots of the world are siblings too).
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);  // clamped to the valid range
    void SetAsFirstSibling() { SetSiblingIndex(0); }
    void SetAsLastSibling();
    // This node is `ancestor` or below it.
    bool IsChildOf(const Node& ancestor) const;
    void DetachChildren();

    // --- placement
    const Vector3& localPosition() const { return localPosition_; }
    void SetLocalPosition(Vector3 p);
    Vector3 position() const;
    void SetPosition(Vector3 p);
    const Quaternion& localRotation() const { return localRotation_; }
    void SetLocalRotation(Quaternion q);
    Quaternion rotation() const;
    void SetRotation(Quaternion q);
    Vector3 localEulerAngles() const { return QuaternionToEuler(localRotation_); }
    void SetLocalEulerAngles(Vector3 e) { SetLocalRotation(EulerToQuaternion(e)); }
    Vector3 eulerAngles() const { return QuaternionToEuler(rotation()); }
    void SetEulerAngles(Vector3 e) { SetRotation(EulerToQuaternion(e)); }
    const Vector3& localScale() const { return localScale_; }
    void SetLocalScale(Vector3 s);
    // World scale, exact for unrotated or uniformly scaled chains.
    Vector3 lossyScale() const;
    void SetPositionAndRotation(Vector3 p, Quaternion q);

    Vector3 forward() const { return rotation() * Vector3(0, 0, 1); }
    Vector3 right() const { return rotation() * Vector3(1, 0, 0); }
    Vector3 up() const { return rotation() * Vector3(0, 1, 0); }

    const Matrix4x4& localToWorldMatrix() const;
    const Matrix4x4& worldToLocalMatrix() const;

    Vector3 TransformPoint(Vector3 p) const;
    Vector3 InverseTransformPoint(Vector3 p) const;
    Vector3 TransformDirection(Vector3 d) const;  // rotation only
    Vector3 InverseTransformDirection(Vector3 d) const;
    Vector3 TransformVector(Vector3 v) const;  // rotation and scale
    Vector3 InverseTransformVector(Vector3 v) const;

    // Self: along the node's own axes (rotation, not scale); World: along the world axes.
    void Translate(Vector3 translation, Space relativeTo = Space::Self);
    void Rotate(Vector3 eulerAngles, Space relativeTo = Space::Self);
    void Rotate(Vector3 axis, float angle, Space relativeTo = Space::Self);
    void RotateAround(Vector3 point, Vector3 axis, float angle);
    // Points forward (+z) at the target, keeping up as close to worldUp as possible.
    void LookAt(Vector3 worldPosition, Vector3 worldUp = {0, 1, 0});
    void LookAt(const Node& target, Vector3 worldUp = {0, 1, 0}) {
        LookAt(target.position(), worldUp);
    }

  protected:
    // RectNode keeps its anchored position in step with these.
    virtual void OnLocalPositionSet() {}
    virtual void OnParentChanged(bool /*worldPositionStays*/) {}
    void SetLocalPositionFromLayout(Vector3 p);

  private:
    friend class World;
    friend class SceneObject;

    void MarkDirty();
    std::vector<Node*>* Siblings() const;
    // Moves hierarchy links and placement into `to` (a node replacing this one).
    void TransferTo(Node& to);

    Node* parent_ = nullptr;
    std::vector<Node*> children_;
    Vector3 localPosition_{0, 0, 0};
    Quaternion localRotation_{1, 0, 0, 0};
    Vector3 localScale_{1, 1, 1};
    mutable Matrix4x4 localToWorld_{1.0f};
    mutable Matrix4x4 worldToLocal_{1.0f};
    mutable bool dirty_ = true;
    mutable bool inverseDirty_ = true;
};

}  // namespace Engine
