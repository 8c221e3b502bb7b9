#include "engine/core/Math.h"

#include <cmath>

namespace Engine {

namespace {

constexpr float kEpsilon = 1e-6f;

float WrapDegrees(float degrees) {
    float d = std::fmod(degrees, 360.0f);
    if (d < 0.0f)
        d += 360.0f;
    if (d >= 360.0f)
        d = 0.0f;  // -tiny + 360 rounds to 360
    return d;
}

}  // namespace

Quaternion EulerToQuaternion(Vector3 e) {
    // Applied Z first, then X, then Y: q = qy * qx * qz (rotation of column vectors).
    const Quaternion qx = glm::angleAxis(glm::radians(e.x), Vector3(1, 0, 0));
    const Quaternion qy = glm::angleAxis(glm::radians(e.y), Vector3(0, 1, 0));
    const Quaternion qz = glm::angleAxis(glm::radians(e.z), Vector3(0, 0, 1));
    return qy * qx * qz;
}

Vector3 QuaternionToEuler(Quaternion q) {
    const float len = glm::length(q);
    if (len < kEpsilon)
        return {0, 0, 0};
    q /= len;
    // R = Ry(b) Rx(a) Rz(c); R(row, col) with glm's column-major m[col][row]:
    //   R(1,2) = -sin a, R(0,2) = sin b cos a, R(2,2) = cos b cos a,
    //   R(1,0) = cos a sin c, R(1,1) = cos a cos c.
    const glm::mat3 m = glm::mat3_cast(q);
    auto R = [&](int row, int col) { return m[col][row]; };
    const float sinA = glm::clamp(-R(1, 2), -1.0f, 1.0f);
    float a, b, c;
    if (std::fabs(sinA) < 0.9999995f) {
        a = std::asin(sinA);
        b = std::atan2(R(0, 2), R(2, 2));
        c = std::atan2(R(1, 0), R(1, 1));
    } else {
        // Gimbal lock (x = +-90): only b +- c is defined; put it all into y.
        a = sinA > 0 ? glm::half_pi<float>() : -glm::half_pi<float>();
        b = std::atan2(-R(2, 0), R(0, 0));
        c = 0.0f;
    }
    return {WrapDegrees(glm::degrees(a)), WrapDegrees(glm::degrees(b)),
            WrapDegrees(glm::degrees(c))};
}

Quaternion LookRotation(Vector3 forward, Vector3 up) {
    if (glm::length(forward) < kEpsilon)
        return Quaternion(1, 0, 0, 0);
    const Vector3 f = glm::normalize(forward);
    Vector3 r = glm::cross(up, f);
    if (glm::length(r) < kEpsilon) {
        // Forward parallel to up: the shortest rotation from +z to forward.
        const Vector3 z(0, 0, 1);
        const Vector3 axis = glm::cross(z, f);
        if (glm::length(axis) < kEpsilon)
            return f.z > 0 ? Quaternion(1, 0, 0, 0)
                           : glm::angleAxis(glm::pi<float>(), Vector3(0, 1, 0));
        return glm::angleAxis(std::acos(glm::clamp(glm::dot(z, f), -1.0f, 1.0f)),
                              glm::normalize(axis));
    }
    r = glm::normalize(r);
    const Vector3 u = glm::cross(f, r);
    return glm::normalize(glm::quat_cast(glm::mat3(r, u, f)));
}

Quaternion AngleAxis(float degrees, Vector3 axis) {
    if (glm::length(axis) < kEpsilon)
        return Quaternion(1, 0, 0, 0);
    return glm::angleAxis(glm::radians(degrees), glm::normalize(axis));
}

}  // namespace Engine
