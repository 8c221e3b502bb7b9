#pragma once
// RectNode: the node of a UI object, a rectangle laid out against its parent's rectangle.
//
// With the parent's rect P (in the parent's local space) and the anchors given as fractions of
// P, the anchor points are A = P.min + anchorMin * P.size and B = P.min + anchorMax * P.size.
// Then size = (B - A) + sizeDelta, the pivot sits at A + (B - A) * pivot + anchoredPosition
// (that is localPosition.xy), and rect = (-pivot * size, size) relative to the pivot.
// A parent that is not a RectNode counts as a zero-size rect at its origin.

#include <array>

#include "engine/scene/Node.h"

namespace Engine {

enum class RectAxis : int { Horizontal = 0, Vertical = 1 };
enum class RectEdge : int { Left = 0, Right = 1, Top = 2, Bottom = 3 };

class RectNode : public Node {
  public:
    RectNode() = default;

    const Vector2& anchorMin() const { return anchorMin_; }
    void SetAnchorMin(Vector2 v);
    const Vector2& anchorMax() const { return anchorMax_; }
    void SetAnchorMax(Vector2 v);
    // Moving the pivot keeps anchoredPosition, so the rectangle moves around it.
    const Vector2& pivot() const { return pivot_; }
    void SetPivot(Vector2 v);
    const Vector2& anchoredPosition() const { return anchoredPosition_; }
    void SetAnchoredPosition(Vector2 v);
    const Vector2& sizeDelta() const { return sizeDelta_; }
    void SetSizeDelta(Vector2 v);
    // Edges relative to the anchor points (lower-left and upper-right).
    Vector2 offsetMin() const { return anchoredPosition_ - sizeDelta_ * pivot_; }
    void SetOffsetMin(Vector2 v);
    Vector2 offsetMax() const { return anchoredPosition_ + sizeDelta_ * (Vector2(1) - pivot_); }
    void SetOffsetMax(Vector2 v);

    // In local space, relative to the pivot.
    Rect rect() const { return rect_; }
    // Bottom-left, top-left, top-right, bottom-right.
    std::array<Vector3, 4> GetLocalCorners() const;
    std::array<Vector3, 4> GetWorldCorners() const;

    // Keeps the anchors and sets the size along one axis.
    void SetSizeWithCurrentAnchors(RectAxis axis, float size);
    // Anchors the rectangle to one edge of the parent, `inset` from it, `size` across.
    void SetInsetAndSizeFromParentEdge(RectEdge edge, float inset, float size);

    // The rectangle this node lays out against.
    Rect parentRect() const;

  protected:
    void OnLocalPositionSet() override;
    void OnParentChanged(bool worldPositionStays) override;

  private:
    // Anchor points A and B in the parent's space.
    void AnchorPoints(Vector2& a, Vector2& b) const;
    // localPosition from anchoredPosition; rect from the anchors and sizeDelta.
    void Layout();
    void UpdateRect(Vector2 a, Vector2 b);

    Vector2 anchorMin_{0.5f, 0.5f};
    Vector2 anchorMax_{0.5f, 0.5f};
    Vector2 pivot_{0.5f, 0.5f};
    Vector2 anchoredPosition_{0, 0};
    Vector2 sizeDelta_{100, 100};
    Rect rect_{-50, -50, 100, 100};
};

}  // namespace Engine
