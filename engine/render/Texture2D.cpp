/*
 * Keeps a picture as one byte array, four bytes per pixel, reads PNG or JPEG into it and writes it
 * out as PNG. Single pixel access goes through Offset, which clamps coordinates, while the bulk
 * methods walk the array in order. The float methods convert colours and build on the byte
 * methods. Image files start with the top row and this array with the bottom one, so LoadImage and
 * EncodeToPNG both flip the rows.
 */
#include "engine/render/Texture2D.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

// The image codecs are compiled here only, private to this file.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#include <stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

namespace Engine {

namespace {

// Clamps, then rounds to the nearest step: 0.5 gives 127.5 and so 128, while 1.7 gives 255.
std::uint8_t ToByte(float v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

Color ToColor(Color32 c) {
    return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}

Color32 ToColor32(Color c) {
    return {ToByte(c.r), ToByte(c.g), ToByte(c.b), ToByte(c.a)};
}

void CheckSize(int width, int height) {
    if (width < 0 || height < 0 || width > Texture2D::kMaxSide || height > Texture2D::kMaxSide)
        throw std::invalid_argument("Texture2D: size out of range");
}

}  // namespace

Texture2D::Texture2D(int width, int height) : width_(width), height_(height) {
    CheckSize(width, height);
    // Alpha is 0 here too, unlike a default Color32, whose alpha is 255. A side of 0 leaves the
    // array empty.
    rgba_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
}

// Needs a non-empty texture, since clamping up to width_ - 1 has no valid range at width 0;
// GetPixel32 and SetPixel32 test that first. With width 4, pixel (2, 1) starts at byte (1 * 4 + 2)
// * 4 = 24.
std::size_t Texture2D::Offset(int x, int y) const {
    x = std::clamp(x, 0, width_ - 1);
    y = std::clamp(y, 0, height_ - 1);
    return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
            static_cast<std::size_t>(x)) *
           4;
}

Color32 Texture2D::GetPixel32(int x, int y) const {
    if (rgba_.empty())
        return {0, 0, 0, 0};
    const std::uint8_t* p = rgba_.data() + Offset(x, y);
    return {p[0], p[1], p[2], p[3]};
}

void Texture2D::SetPixel32(int x, int y, Color32 c) {
    if (rgba_.empty())
        return;
    std::uint8_t* p = rgba_.data() + Offset(x, y);
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = c.a;
}

Color Texture2D::GetPixel(int x, int y) const {
    return ToColor(GetPixel32(x, y));
}

void Texture2D::SetPixel(int x, int y, Color color) {
    SetPixel32(x, y, ToColor32(color));
}

std::vector<Color32> Texture2D::GetPixels32() const {
    std::vector<Color32> out(rgba_.size() / 4);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = {rgba_[i * 4], rgba_[i * 4 + 1], rgba_[i * 4 + 2], rgba_[i * 4 + 3]};
    return out;
}

void Texture2D::SetPixels32(const std::vector<Color32>& colors) {
    // Checked before the first write, so a wrong count leaves the pixels as they were.
    if (colors.size() != rgba_.size() / 4)
        throw std::invalid_argument("Texture2D::SetPixels32: expected width * height colours");
    for (std::size_t i = 0; i < colors.size(); ++i) {
        rgba_[i * 4] = colors[i].r;
        rgba_[i * 4 + 1] = colors[i].g;
        rgba_[i * 4 + 2] = colors[i].b;
        rgba_[i * 4 + 3] = colors[i].a;
    }
}

std::vector<Color> Texture2D::GetPixels() const {
    std::vector<Color> out;
    out.reserve(rgba_.size() / 4);
    for (const Color32& c : GetPixels32())
        out.push_back(ToColor(c));
    return out;
}

void Texture2D::SetPixels(const std::vector<Color>& colors) {
    if (colors.size() != rgba_.size() / 4)
        throw std::invalid_argument("Texture2D::SetPixels: expected width * height colours");
    std::vector<Color32> bytes;
    bytes.reserve(colors.size());
    for (const Color& c : colors)
        bytes.push_back(ToColor32(c));
    SetPixels32(bytes);
}

bool Texture2D::LoadImage(std::span<const std::uint8_t> bytes) {
    // stb_image takes the length as an int, so longer input is refused before the cast below.
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX))
        return false;
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int length = static_cast<int>(bytes.size());
    int w = 0, h = 0, channels = 0;
    // Check the header first so that a forged size never allocates.
    if (!stbi_info_from_memory(data, length, &w, &h, &channels) || w <= 0 || h <= 0 ||
        w > kMaxSide || h > kMaxSide)
        return false;
    // The last argument asks for four channels whatever the file holds, so a row is w * 4 bytes.
    stbi_uc* pixels = stbi_load_from_memory(data, length, &w, &h, &channels, 4);
    if (!pixels)
        return false;
    const std::size_t row = static_cast<std::size_t>(w) * 4;
    std::vector<std::uint8_t> rgba(row * static_cast<std::size_t>(h));
    // The file's first row is the top one; ours is the bottom one.
    for (int y = 0; y < h; ++y)
        std::memcpy(rgba.data() + static_cast<std::size_t>(h - 1 - y) * row,
                    pixels + static_cast<std::size_t>(y) * row, row);
    stbi_image_free(pixels);
    // The members change only here, after the steps that can fail, so a false return keeps the old
    // image.
    width_ = w;
    height_ = h;
    rgba_ = std::move(rgba);
    return true;
}

bool Texture2D::LoadImage(const std::string& bytes) {
    return LoadImage(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::vector<std::uint8_t> Texture2D::EncodeToPNG() const {
    std::vector<std::uint8_t> out;
    if (width_ == 0 || height_ == 0)
        return out;
    const int stride = width_ * 4;
    // Start at our top row and walk down, so the file's first row is the top one.
    const std::uint8_t* top = rgba_.data() + static_cast<std::size_t>(height_ - 1) * stride;
    // The writer takes a plain function pointer, so the lambda captures nothing and gets the
    // vector through context.
    auto sink = [](void* context, void* data, int size) {
        auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes->insert(bytes->end(), p, p + size);
    };
    // The negative stride steps back one row at a time: for 2 by 3 pixels, rows start at bytes 16,
    // 8 and 0.
    if (!stbi_write_png_to_func(sink, &out, width_, height_, 4, top, -stride))
        out.clear();
    return out;
}

}  // namespace Engine
