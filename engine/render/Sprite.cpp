/*
 * Builds a sprite in one step, checking the arguments first so that a bad one throws before any
 * sprite exists.
 */
#include "engine/render/Sprite.h"

#include <stdexcept>

namespace Engine {

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture2D> texture, Rect rect, Vector2 pivot,
                                       float pixelsPerUnit) {
    if (!texture)
        throw std::invalid_argument("Sprite::Create: no texture");
    // The negated comparison refuses NaN as well as zero and negative values; size() divides by
    // this number.
    if (!(pixelsPerUnit > 0.0f))
        throw std::invalid_argument("Sprite::Create: pixelsPerUnit must be positive");
    // A rect ending exactly on the texture's edge passes; an empty one does not.
    if (rect.x < 0 || rect.y < 0 || rect.width <= 0 || rect.height <= 0 ||
        rect.xMax() > static_cast<float>(texture->width()) ||
        rect.yMax() > static_cast<float>(texture->height()))
        throw std::invalid_argument("Sprite::Create: the rect is not inside the texture");
    auto sprite = std::make_shared<Sprite>();
    sprite->texture_ = std::move(texture);
    sprite->rect_ = rect;
    sprite->pivot_ = pivot;
    sprite->pixelsPerUnit_ = pixelsPerUnit;
    return sprite;
}

}  // namespace Engine
