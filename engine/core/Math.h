#pragma once
// Value types shared by the engine and the scripts. Left-handed, y up; Euler angles are in
// degrees and applied Z, then X, then Y (the convention game scripts are written against).

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace Engine {

using Vector2 = glm::vec2;
using Vector3 = glm::vec3;
using Vector4 = glm::vec4;
using Quaternion = glm::quat;  // glm stores w, x, y, z; construct with Quaternion(w, x, y, z)
using Matrix4x4 = glm::mat4;

// Constructors rather than aggregates, so emplace-style construction works on every compiler.
struct Color {
    float r = 0, g = 0, b = 0, a = 1;
    constexpr Color() = default;
    constexpr Color(float red, float green, float blue, float alpha = 1)
        : r(red), g(green), b(blue), a(alpha) {}
    friend bool operator==(const Color&, const Color&) = default;
};

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    constexpr Rect() = default;
    constexpr Rect(float left, float bottom, float w, float h)
        : x(left), y(bottom), width(w), height(h) {}
    float xMin() const { return x; }
    float yMin() const { return y; }
    float xMax() const { return x + width; }
    float yMax() const { return y + height; }
    Vector2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
    bool Contains(Vector2 p) const { return p.x >= x && p.x < xMax() && p.y >= y && p.y < yMax(); }
    friend bool operator==(const Rect&, const Rect&) = default;
};

Quaternion EulerToQuaternion(Vector3 eulerDegrees);
Vector3 QuaternionToEuler(Quaternion q);  // each angle in [0, 360)
Quaternion LookRotation(Vector3 forward, Vector3 up = {0, 1, 0});
Quaternion AngleAxis(float degrees, Vector3 axis);

}  // namespace Engine
