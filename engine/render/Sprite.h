#pragma once
// A sprite: a rectangle of a texture with a pivot and a scale from pixels to world units.

#include <memory>
#include <string>

#include "engine/core/Math.h"
#include "engine/render/Texture2D.h"

namespace Engine {

class Sprite {
  public:
    // `rect` is in pixels of the texture (origin bottom-left); `pivot` is relative to the
    // rectangle (0,0 bottom-left, 1,1 top-right). Throws std::invalid_argument when the rect
    // does not lie inside the texture or pixelsPerUnit is not positive.
    static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture2D> texture, Rect rect,
                                          Vector2 pivot = {0.5f, 0.5f},
                                          float pixelsPerUnit = 100.0f);

    const std::shared_ptr<Texture2D>& texture() const { return texture_; }
    const Rect& rect() const { return rect_; }
    // The pivot relative to the rectangle, and in pixels from its bottom-left corner.
    Vector2 normalizedPivot() const { return pivot_; }
    Vector2 pivot() const { return {pivot_.x * rect_.width, pivot_.y * rect_.height}; }
    float pixelsPerUnit() const { return pixelsPerUnit_; }
    // Size in world units.
    Vector2 size() const { return {rect_.width / pixelsPerUnit_, rect_.height / pixelsPerUnit_}; }
    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

  private:
    std::shared_ptr<Texture2D> texture_;
    Rect rect_;
    Vector2 pivot_{0.5f, 0.5f};
    float pixelsPerUnit_ = 100.0f;
    std::string name_;
};

}  // namespace Engine
