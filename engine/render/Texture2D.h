#pragma once
// A 2D texture kept as RGBA8 pixels in memory, row 0 at the bottom (the convention scripts use
// for GetPixel). Headless: nothing is uploaded anywhere, code reads and writes the pixels.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/core/Math.h"

namespace Engine {

struct Color32 {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Color32&, const Color32&) = default;
};

class Texture2D {
  public:
    Texture2D() = default;
    // A transparent black texture of the given size (0..16384 on each side).
    Texture2D(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    // Coordinates outside the texture are clamped to the nearest edge pixel.
    Color GetPixel(int x, int y) const;
    void SetPixel(int x, int y, Color color);
    Color32 GetPixel32(int x, int y) const;
    void SetPixel32(int x, int y, Color32 color);
    // Row by row from the bottom row up.
    std::vector<Color> GetPixels() const;
    // Throws std::invalid_argument unless exactly width * height colours are given.
    void SetPixels(const std::vector<Color>& colors);
    std::vector<Color32> GetPixels32() const;
    void SetPixels32(const std::vector<Color32>& colors);
    // The raw RGBA8 bytes, bottom row first.
    const std::vector<std::uint8_t>& data() const { return rgba_; }

    // Decodes PNG or JPEG bytes into this texture (its size becomes the image's). Returns false
    // and leaves the texture unchanged when the bytes are not a supported image.
    bool LoadImage(std::span<const std::uint8_t> bytes);
    bool LoadImage(const std::string& bytes);
    std::vector<std::uint8_t> EncodeToPNG() const;

    // Largest side accepted; bigger images fail to load instead of exhausting memory.
    static constexpr int kMaxSide = 16384;

  private:
    std::size_t Offset(int x, int y) const;
    int width_ = 0;
    int height_ = 0;
    std::string name_;
    std::vector<std::uint8_t> rgba_;
};

}  // namespace Engine
