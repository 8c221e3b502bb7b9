/*
 * Lays out a rectangle relative to its parent's rectangle. Anchors, pivot, anchored position and
 * size delta are the inputs; Layout turns them into the node's local position and rect_, and the
 * setters end by calling it. When rect_ changes, UpdateRect lays out the child RectNodes, so a
 * resize travels down the tree. A direct move runs the other way: the position is taken as given
 * and the anchored position is derived from it.
 */
#include "engine/scene/RectNode.h"

namespace Engine {

Rect RectNode::parentRect() const {
    if (auto* p = dynamic_cast<const RectNode*>(parent()))
        return p->rect_;
    return {};
}

void RectNode::AnchorPoints(Vector2& a, Vector2& b) const {
    const Rect p = parentRect();
    const Vector2 min(p.x, p.y), size(p.width, p.height);
    a = min + anchorMin_ * size;
    b = min + anchorMax_ * size;
}

void RectNode::UpdateRect(Vector2 a, Vector2 b) {
    const Vector2 size = (b - a) + sizeDelta_;
    // The rect is relative to the pivot, which is the node's local origin: width 100 with pivot
    // 0.5 starts at x = -50.
    const Rect r{-pivot_.x * size.x, -pivot_.y * size.y, size.x, size.y};
    // If only the position changed, the children need no layout, because they follow through the
    // world matrix. This also ends the recursion early.
    if (r == rect_)
        return;
    rect_ = r;
    // Children are anchored to this rect.
    for (Node* child : children())
        if (auto* rc = dynamic_cast<RectNode*>(child))
            rc->Layout();
}

void RectNode::Layout() {
    Vector2 a, b;
    AnchorPoints(a, b);
    // The pivot fraction picks a reference point between the anchors: anchors at -25 and 25 with
    // pivot 0.5 give 0, and an anchored position of 10 puts the node at x = 10. OnLocalPositionSet
    // solves the same equation for the anchored position.
    const Vector2 p = a + (b - a) * pivot_ + anchoredPosition_;
    SetLocalPositionFromLayout({p.x, p.y, localPosition().z});
    UpdateRect(a, b);
}

void RectNode::OnLocalPositionSet() {
    Vector2 a, b;
    AnchorPoints(a, b);
    anchoredPosition_ = Vector2(localPosition()) - (a + (b - a) * pivot_);
}

void RectNode::OnParentChanged(bool worldPositionStays) {
    if (worldPositionStays) {
        // The placement was kept; the anchored position follows from it.
        OnLocalPositionSet();
        // The position stayed, but the size depends on the distance between the anchors, which the
        // new parent's rect may have changed.
        Vector2 a, b;
        AnchorPoints(a, b);
        UpdateRect(a, b);
    } else {
        Layout();
    }
}

void RectNode::SetAnchorMin(Vector2 v) {
    anchorMin_ = v;
    Layout();
}

void RectNode::SetAnchorMax(Vector2 v) {
    anchorMax_ = v;
    Layout();
}

void RectNode::SetPivot(Vector2 v) {
    pivot_ = v;
    Layout();
}

void RectNode::SetAnchoredPosition(Vector2 v) {
    anchoredPosition_ = v;
    Layout();
}

void RectNode::SetSizeDelta(Vector2 v) {
    sizeDelta_ = v;
    Layout();
}

// Moves the lower-left corner while the upper-right stays put. With pivot 0.5, an offset of 10
// shrinks the size by 10 and shifts the pivot by 5, so the right edge moves by 5 - 5 = 0.
// SetOffsetMax mirrors this, weighting the shift by the pivot itself.
void RectNode::SetOffsetMin(Vector2 v) {
    const Vector2 offset = v - offsetMin();
    sizeDelta_ -= offset;
    anchoredPosition_ += offset * (Vector2(1) - pivot_);
    Layout();
}

void RectNode::SetOffsetMax(Vector2 v) {
    const Vector2 offset = v - offsetMax();
    sizeDelta_ += offset;
    anchoredPosition_ += offset * pivot_;
    Layout();
}

std::array<Vector3, 4> RectNode::GetLocalCorners() const {
    const Rect r = rect_;
    // The order is lower left, upper left, upper right, lower right, and GetWorldCorners keeps it.
    return {Vector3(r.xMin(), r.yMin(), 0), Vector3(r.xMin(), r.yMax(), 0),
            Vector3(r.xMax(), r.yMax(), 0), Vector3(r.xMax(), r.yMin(), 0)};
}

std::array<Vector3, 4> RectNode::GetWorldCorners() const {
    auto corners = GetLocalCorners();
    for (auto& c : corners)
        c = TransformPoint(c);
    return corners;
}

void RectNode::SetSizeWithCurrentAnchors(RectAxis axis, float size) {
    const int i = static_cast<int>(axis);
    const Rect p = parentRect();
    const float parentSize = i == 0 ? p.width : p.height;
    // Solves size = anchor span + size delta: in a parent 200 wide with anchors 0 and 1, a width
    // of 150 needs a delta of -50.
    sizeDelta_[i] = size - (anchorMax_[i] - anchorMin_[i]) * parentSize;
    Layout();
}

void RectNode::SetInsetAndSizeFromParentEdge(RectEdge edge, float inset, float size) {
    const int i = (edge == RectEdge::Top || edge == RectEdge::Bottom) ? 1 : 0;
    const bool farEdge = edge == RectEdge::Top || edge == RectEdge::Right;
    const float anchor = farEdge ? 1.0f : 0.0f;
    // Both anchors collapse onto the edge, so on this axis the size no longer depends on the
    // parent's. The other axis is untouched.
    anchorMin_[i] = anchor;
    anchorMax_[i] = anchor;
    sizeDelta_[i] = size;
    // Places the pivot so that the edge ends up at the inset: inset 10, size 40 and pivot 0.5 give
    // 30 from a near edge and -30 from a far one, where the sign points back into the parent.
    anchoredPosition_[i] = farEdge ? -inset - size * (1.0f - pivot_[i]) : inset + size * pivot_[i];
    Layout();
}

}  // namespace Engine
