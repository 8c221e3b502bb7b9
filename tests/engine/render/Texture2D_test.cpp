// Textures keep RGBA8 pixels that code reads and writes; PNG in and out; sprites cut from them.
#include <gtest/gtest.h>

#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"

namespace Nexil::Testing {
namespace {

using Engine::Color32;
using Engine::Texture2D;

TEST(Texture2DTest, PixelsRoundTripThroughPng) {
    Texture2D t(3, 2);
    t.SetPixel32(0, 0, {255, 0, 0, 255});  // bottom left
    t.SetPixel32(2, 1, {0, 0, 255, 128});  // top right
    t.SetPixel(1, 1, Engine::Color{0, 1, 0, 1});
    EXPECT_EQ(t.GetPixel32(1, 1), (Color32{0, 255, 0, 255}));
    EXPECT_EQ(t.GetPixel32(-5, -5), (Color32{255, 0, 0, 255}));  // clamped to the edge
    const auto png = t.EncodeToPNG();
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png[1], 'P');

    Texture2D back;
    ASSERT_TRUE(back.LoadImage(png));
    EXPECT_EQ(back.width(), 3);
    EXPECT_EQ(back.height(), 2);
    EXPECT_EQ(back.GetPixels32(), t.GetPixels32());
    EXPECT_EQ(back.GetPixel(2, 1).a, 128 / 255.0f);

    std::vector<Engine::Color> colors(6, Engine::Color{1, 1, 1, 1});
    back.SetPixels(colors);
    EXPECT_EQ(back.GetPixel32(0, 1), (Color32{255, 255, 255, 255}));
    EXPECT_THROW(back.SetPixels({}), std::invalid_argument);

    // Not a picture: the texture stays as it was.
    const std::string junk = "\x89PNG not really";
    EXPECT_FALSE(back.LoadImage(junk));
    EXPECT_EQ(back.width(), 3);
}

TEST(SpriteTest, CutsARectangleOfATexture) {
    auto texture = std::make_shared<Texture2D>(64, 32);
    auto sprite = Engine::Sprite::Create(texture, {32, 0, 32, 32}, {0.25f, 0.5f}, 32.0f);
    EXPECT_EQ(sprite->pivot(), Engine::Vector2(8, 16));
    EXPECT_EQ(sprite->size(), Engine::Vector2(1, 1));
    EXPECT_THROW(Engine::Sprite::Create(texture, {40, 0, 32, 32}), std::invalid_argument);
    EXPECT_THROW(Engine::Sprite::Create(texture, {0, 0, 8, 8}, {0.5f, 0.5f}, 0.0f),
                 std::invalid_argument);
    EXPECT_THROW(Engine::Sprite::Create(nullptr, {0, 0, 8, 8}), std::invalid_argument);
}

}  // namespace
}  // namespace Nexil::Testing
