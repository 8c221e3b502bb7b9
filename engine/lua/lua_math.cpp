// Script surface of the engine's value types. They are copied into their userdata (no table
// lookups on field access, no identity); == compares vectors and quaternions approximately,
// as game scripts expect.

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "engine/core/Math.h"
#include "engine/lua/Class.h"
#include "engine/lua/MathTypes.h"

namespace Engine::Lua {

namespace {

// Normalized compares a length with this and Angle a product of two lengths, while Near works on
// squared distances and so compares with its square.
constexpr float kEpsilon = 1e-5f;

// Divides by the length, so (3, 4) with length 5 becomes (0.6, 0.8). A vector of length 1e-5 or
// less gives the zero vector instead, which avoids the NaN components of a division by zero.
template <class V>
V Normalized(const V& v) {
    const float length = glm::length(v);
    return length > kEpsilon ? v / length : V(0.0f);
}

// Vectors count as equal when they are less than 1e-5 apart; comparing squares saves the square
// root. The limit is absolute: 1 and 1.000001 match, 1 and 1.0001 do not, and from 128 upwards
// neighbouring floats are already further apart than the limit. Equality is also not transitive,
// since a chain of small steps can add up to a visible distance.
template <class V>
bool Near(const V& a, const V& b) {
    const V d = a - b;
    return glm::dot(d, d) < kEpsilon * kEpsilon;
}

// Keeps Lerp between its two ends: a t of 1.5 counts as 1 and a t of -0.2 as 0. LerpUnclamped
// leaves this step out and can go past either end.
float Clamp01(float t) {
    return std::clamp(t, 0.0f, 1.0f);
}

// Members shared by the three vector classes.
template <class V>
void AddVectorMembers(Class<V>& c) {
    // Normalize takes its vector by mutable reference and changes it in place, while the
    // normalized property returns a new value. Mul is registered for both operand orders, because
    // v * 2 and 2 * v pass their operands in a different order. Scale, Min and Max work on each
    // component, so Scale of (1, 2) and (3, 4) is (3, 8), unlike Dot, which gives 11.
    c.Property("magnitude", [](const V& v) { return glm::length(v); })
        .Property("sqrMagnitude", [](const V& v) { return glm::dot(v, v); })
        .Property("normalized", [](const V& v) { return Normalized(v); })
        .Method("Normalize", [](V& v) { v = Normalized(v); })
        .StaticProperty("zero", [] { return V(0.0f); })
        .StaticProperty("one", [] { return V(1.0f); })
        .StaticMethod("Dot", [](const V& a, const V& b) { return glm::dot(a, b); })
        .StaticMethod("Distance", [](const V& a, const V& b) { return glm::distance(a, b); })
        .StaticMethod("Lerp",
                      [](const V& a, const V& b, float t) { return a + (b - a) * Clamp01(t); })
        .StaticMethod("LerpUnclamped",
                      [](const V& a, const V& b, float t) { return a + (b - a) * t; })
        .StaticMethod("Scale", [](const V& a, const V& b) { return a * b; })
        .StaticMethod("Min", [](const V& a, const V& b) { return glm::min(a, b); })
        .StaticMethod("Max", [](const V& a, const V& b) { return glm::max(a, b); })
        .Operator(Operator::Add, [](const V& a, const V& b) { return a + b; })
        .Operator(Operator::Sub, [](const V& a, const V& b) { return a - b; })
        .Operator(Operator::Mul, [](const V& a, float s) { return a * s; })
        .Operator(Operator::Mul, [](float s, const V& a) { return a * s; })
        .Operator(Operator::Div, [](const V& a, float s) { return a / s; })
        .Operator(Operator::Unm, [](const V& a) { return -a; })
        .Operator(Operator::Eq, [](const V& a, const V& b) { return Near(a, b); });
}

// Each class first gets the members that depend on its number of components, and AddVectorMembers
// then adds the common ones to the same object. That function takes a mutable reference, which
// cannot bind to a temporary, so the three classes are named variables and not single chains.
void RegisterVectors() {
    Class<Vector2> v2("Engine.Vector2");
    // The constants are getters that build a new vector on each read, so a script that changes the
    // x of Vector2.up alters its own copy and not the constant.
    v2.ByValue()
        .Constructor<>()
        .Constructor<float, float>({"x", "y"})
        .Field("x", &Vector2::x)
        .Field("y", &Vector2::y)
        .StaticProperty("up", [] { return Vector2(0, 1); })
        .StaticProperty("down", [] { return Vector2(0, -1); })
        .StaticProperty("left", [] { return Vector2(-1, 0); })
        .StaticProperty("right", [] { return Vector2(1, 0); })
        .Operator(Operator::ToString,
                  [](const Vector2& v) { return fmt::format("({:.2f}, {:.2f})", v.x, v.y); });
    AddVectorMembers(v2);

    Class<Vector3> v3("Engine.Vector3");
    // The number of arguments picks the constructor, and the form with two numbers fills z with 0.
    // The direction constants make x point right, y up and z forward.
    v3.ByValue()
        .Constructor<>()
        .Factory([](float x, float y) { return Vector3(x, y, 0.0f); }, {"x", "y"})
        .Constructor<float, float, float>({"x", "y", "z"})
        .Field("x", &Vector3::x)
        .Field("y", &Vector3::y)
        .Field("z", &Vector3::z)
        .Method("Set", [](Vector3& v, float x, float y, float z) { v = Vector3(x, y, z); },
                {"x", "y", "z"})
        .StaticProperty("up", [] { return Vector3(0, 1, 0); })
        .StaticProperty("down", [] { return Vector3(0, -1, 0); })
        .StaticProperty("left", [] { return Vector3(-1, 0, 0); })
        .StaticProperty("right", [] { return Vector3(1, 0, 0); })
        .StaticProperty("forward", [] { return Vector3(0, 0, 1); })
        .StaticProperty("back", [] { return Vector3(0, 0, -1); })
        .StaticMethod("Cross", [](const Vector3& a, const Vector3& b) { return glm::cross(a, b); })
        .StaticMethod(
            "Angle",
            [](const Vector3& a, const Vector3& b) {
                // Dividing by both lengths means that neither vector has to be normalised. For (1,
                // 0, 0) and (0, 2, 0) d is 2 and the dot product 0, which gives 90 degrees.
                const float d = glm::length(a) * glm::length(b);
                // A zero vector has no direction, so the angle is reported as 0 and the division
                // by zero is avoided.
                if (d < kEpsilon) {
                    return 0.0f;
                }
                // Rounding can push the quotient of two parallel vectors slightly past 1, where
                // acos returns NaN; the clamp prevents that. The result carries no sign and lies
                // between 0 and 180.
                return glm::degrees(std::acos(std::clamp(glm::dot(a, b) / d, -1.0f, 1.0f)));
            })
        .Operator(Operator::ToString, [](const Vector3& v) {
            // Two decimals are for display only: 0.001 and 0.002 both print as 0.00 and still
            // compare as different.
            return fmt::format("({:.2f}, {:.2f}, {:.2f})", v.x, v.y, v.z);
        });
    AddVectorMembers(v3);

    Class<Vector4> v4("Engine.Vector4");
    // The form with three numbers sets w to 0. Unlike Vector3, this class has no form with two.
    v4.ByValue()
        .Constructor<>()
        .Factory([](float x, float y, float z) { return Vector4(x, y, z, 0.0f); }, {"x", "y", "z"})
        .Constructor<float, float, float, float>({"x", "y", "z", "w"})
        .Field("x", &Vector4::x)
        .Field("y", &Vector4::y)
        .Field("z", &Vector4::z)
        .Field("w", &Vector4::w)
        .Operator(Operator::ToString, [](const Vector4& v) {
            return fmt::format("({:.2f}, {:.2f}, {:.2f}, {:.2f})", v.x, v.y, v.z, v.w);
        });
    AddVectorMembers(v4);
}

// Color does not use AddVectorMembers; its arithmetic is written out by channel and includes
// alpha. No operator clamps its result, so white + white has 2 in every channel. Equality is left
// to the C++ operator of Color and does not go through Near.
void RegisterColor() {
    Class<Color>("Engine.Color")
        .ByValue()
        .Constructor<>()
        .Constructor<float, float, float>({"r", "g", "b"})
        .Constructor<float, float, float, float>({"r", "g", "b", "a"})
        .Field("r", &Color::r)
        .Field("g", &Color::g)
        .Field("b", &Color::b)
        .Field("a", &Color::a)
        .StaticProperty("white",
                        [] {
                            return Color{1, 1, 1, 1};
                        })
        .StaticProperty("black",
                        [] {
                            return Color{0, 0, 0, 1};
                        })
        .StaticProperty("red",
                        [] {
                            return Color{1, 0, 0, 1};
                        })
        .StaticProperty("green",
                        [] {
                            return Color{0, 1, 0, 1};
                        })
        .StaticProperty("blue",
                        [] {
                            return Color{0, 0, 1, 1};
                        })
        .StaticProperty("yellow",
                        [] {
                            // Not the plain sum of red and green: green is 0.92 and blue 0.016
                            // here.
                            return Color{1, 0.92f, 0.016f, 1};
                        })
        .StaticProperty("gray",
                        [] {
                            return Color{0.5f, 0.5f, 0.5f, 1};
                        })
        .StaticProperty("clear",
                        [] {
                            // Black with zero alpha, so Lerp from clear to white passes through
                            // grey: halfway it gives 0.5 in all four channels.
                            return Color{0, 0, 0, 0};
                        })
        .StaticMethod("Lerp",
                      [](const Color& a, const Color& b, float t) {
                          // Clamped once, then used for all four channels. From red to blue with t
                          // at 0.25 the result is (0.75, 0, 0.25, 1).
                          t = Clamp01(t);
                          return Color{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t,
                                       a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
                      })
        .Operator(Operator::Add,
                  [](const Color& a, const Color& b) {
                      return Color{a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a};
                  })
        .Operator(Operator::Sub,
                  [](const Color& a, const Color& b) {
                      return Color{a.r - b.r, a.g - b.g, a.b - b.b, a.a - b.a};
                  })
        .Operator(Operator::Mul,
                  [](const Color& a, const Color& b) {
                      // Multiplying by channel tints a colour: gray * red gives (0.5, 0, 0, 1).
                      return Color{a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
                  })
        .Operator(Operator::Mul,
                  [](const Color& a, float s) {
                      // The factor scales alpha too, so white * 0.5 is half transparent as well as
                      // darker.
                      return Color{a.r * s, a.g * s, a.b * s, a.a * s};
                  })
        .Operator(Operator::Mul,
                  [](float s, const Color& a) {
                      return Color{a.r * s, a.g * s, a.b * s, a.a * s};
                  })
        .Operator(Operator::Div,
                  [](const Color& a, float s) {
                      return Color{a.r / s, a.g / s, a.b / s, a.a / s};
                  })
        .Operator(Operator::Eq, [](const Color& a, const Color& b) { return a == b; })
        .Operator(Operator::ToString, [](const Color& c) {
            return fmt::format("RGBA({:.3f}, {:.3f}, {:.3f}, {:.3f})", c.r, c.g, c.b, c.a);
        });
}

// Scripts give and print the components as x, y, z, w, but the C++ constructor takes w first, so
// the factory reorders them: Quaternion(0, 0, 0, 1) in Lua is the identity, written (1, 0, 0, 0)
// in C++. The form without arguments names the identity outright instead of relying on the default
// constructor.
void RegisterQuaternion() {
    // The order of a product matters: a * b applies b first and then a, and q * v rotates v. A
    // vector on the left of a quaternion has no operator registered here.
    Class<Quaternion>("Engine.Quaternion")
        .ByValue()
        .Factory([] { return Quaternion(1, 0, 0, 0); })
        .Factory([](float x, float y, float z, float w) { return Quaternion(w, x, y, z); },
                 {"x", "y", "z", "w"})
        .Field("x", &Quaternion::x)
        .Field("y", &Quaternion::y)
        .Field("z", &Quaternion::z)
        .Field("w", &Quaternion::w)
        .Property("eulerAngles", [](const Quaternion& q) { return QuaternionToEuler(q); })
        .Property("normalized", [](const Quaternion& q) { return glm::normalize(q); })
        .StaticProperty("identity", [] { return Quaternion(1, 0, 0, 0); })
        .StaticMethod("Euler",
                      [](float x, float y, float z) {
                          // Packs the angles into one vector, so both forms of Euler share the
                          // same conversion.
                          return EulerToQuaternion({x, y, z});
                      },
                      {"x", "y", "z"})
        .StaticMethod("Euler", [](const Vector3& e) { return EulerToQuaternion(e); }, {"euler"})
        .StaticMethod("AngleAxis",
                      [](float degrees, const Vector3& axis) { return AngleAxis(degrees, axis); },
                      {"angle", "axis"})
        .StaticMethod("LookRotation", [](const Vector3& forward) { return LookRotation(forward); },
                      {"forward"})
        .StaticMethod(
            "LookRotation",
            [](const Vector3& forward, const Vector3& up) { return LookRotation(forward, up); },
            {"forward", "upwards"})
        .StaticMethod("Inverse", [](const Quaternion& q) { return glm::inverse(q); })
        .StaticMethod("Dot",
                      [](const Quaternion& a, const Quaternion& b) { return glm::dot(a, b); })
        .Operator(Operator::Mul, [](const Quaternion& a, const Quaternion& b) { return a * b; })
        .Operator(Operator::Mul, [](const Quaternion& q, const Vector3& v) { return q * v; })
        .Operator(Operator::Eq,
                  [](const Quaternion& a, const Quaternion& b) {
                      // q and -q describe the same rotation, and the absolute value makes them
                      // equal. Between unit quaternions the dot product is the cosine of half the
                      // angle between the rotations, so this limit accepts a difference of roughly
                      // 0.16 degrees. It relies on unit length: two copies of a quaternion of
                      // length 0.5 give 0.25 and compare as different.
                      return std::abs(glm::dot(a, b)) > 1.0f - 1e-6f;
                  })
        .Operator(Operator::ToString, [](const Quaternion& q) {
            return fmt::format("({:.5f}, {:.5f}, {:.5f}, {:.5f})", q.x, q.y, q.z, q.w);
        });
}

// The position and size getters build a new Vector2 on each read, so changing the result does not
// move the rectangle; a script writes x, y, width and height for that. Contains also takes a
// Vector3 and ignores its z, so (5, 5, 9) is tested as (5, 5).
void RegisterRect() {
    Class<Rect>("Engine.Rect")
        .ByValue()
        .Constructor<>()
        .Constructor<float, float, float, float>({"x", "y", "width", "height"})
        .Field("x", &Rect::x)
        .Field("y", &Rect::y)
        .Field("width", &Rect::width)
        .Field("height", &Rect::height)
        .Property("xMin", &Rect::xMin)
        .Property("yMin", &Rect::yMin)
        .Property("xMax", &Rect::xMax)
        .Property("yMax", &Rect::yMax)
        .Property("center", &Rect::center)
        .Property("position", [](const Rect& r) { return Vector2(r.x, r.y); })
        .Property("size", [](const Rect& r) { return Vector2(r.width, r.height); })
        .Method("Contains", [](const Rect& r, const Vector2& p) { return r.Contains(p); },
                {"point"})
        .Method("Contains",
                [](const Rect& r, const Vector3& p) { return r.Contains(Vector2(p.x, p.y)); },
                {"point"})
        .Operator(Operator::Eq, [](const Rect& a, const Rect& b) { return a == b; })
        .Operator(Operator::ToString, [](const Rect& r) {
            return fmt::format("(x:{:.2f}, y:{:.2f}, width:{:.2f}, height:{:.2f})", r.x, r.y,
                               r.width, r.height);
        });
}

}  // namespace

// Has its own once flag besides the one in RegisterLuaCore, so it can be called directly, before
// or after that function, without registering a class twice.
void RegisterMathTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterVectors();
        RegisterColor();
        RegisterQuaternion();
        RegisterRect();
    });
}

}  // namespace Engine::Lua
