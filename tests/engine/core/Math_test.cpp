/*
 * Checks the rotation helpers, which take degrees, and a few rules of Rect and Color. Rotations
 * are judged mostly by where they send a known vector, or by comparing quaternions without regard
 * to sign. Euler angles apply Z, then X, then Y, and come back in the range from 0 up to but not
 * including 360.
 */
#include "engine/core/Math.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/EngineFixture.h"

using namespace Engine;

namespace {

class MathTest : public Nexil::Testing::EngineFixture {};

void ExpectVec(Vector3 a, Vector3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// Same rotation: q and -q are equal rotations.
void ExpectSameRotation(Quaternion a, Quaternion b, float eps = 1e-4f) {
    // For unit quaternions the dot product is the cosine of half the angle between the rotations.
    // The default tolerance of 1e-4 therefore lets through a difference of about 1.6 degrees, so
    // it is no test of fine precision.
    EXPECT_NEAR(std::fabs(glm::dot(a, b)), 1.0f, eps);
}

const Vector3 kForward{0, 0, 1};

}  // namespace

TEST_F(MathTest, EulerKnownRotations) {
    ExpectVec(EulerToQuaternion({0, 90, 0}) * kForward, {1, 0, 0});
    // A positive X angle tilts forward downwards, to -Y; looking up takes a negative one.
    ExpectVec(EulerToQuaternion({90, 0, 0}) * kForward, {0, -1, 0});
    ExpectVec(EulerToQuaternion({0, 0, 90}) * Vector3(1, 0, 0), {0, 1, 0});
    ExpectVec(EulerToQuaternion({0, 180, 0}) * kForward, {0, 0, -1});
    ExpectVec(EulerToQuaternion({0, 0, 0}) * kForward, kForward);
}

TEST_F(MathTest, EulerOrderIsZThenXThenY) {
    const Vector3 e{30, 45, 60};
    const Quaternion expected =
        AngleAxis(e.y, {0, 1, 0}) * AngleAxis(e.x, {1, 0, 0}) * AngleAxis(e.z, {0, 0, 1});
    ExpectSameRotation(EulerToQuaternion(e), expected);
    // Applying Z, then X, then Y to a vector step by step gives the same result.
    const Vector3 v{0.3f, -0.5f, 0.8f};
    const Vector3 stepwise =
        AngleAxis(e.y, {0, 1, 0}) * (AngleAxis(e.x, {1, 0, 0}) * (AngleAxis(e.z, {0, 0, 1}) * v));
    ExpectVec(EulerToQuaternion(e) * v, stepwise);
    // Order matters here: with Y applied first these would give (1, 0, 0) and (0, 0, -1).
    ExpectVec(EulerToQuaternion({90, 90, 0}) * kForward, {0, -1, 0});
    ExpectVec(EulerToQuaternion({0, 90, 90}) * Vector3(1, 0, 0), {0, 1, 0});
}

TEST_F(MathTest, QuaternionToEulerKnownValuesInRange) {
    ExpectVec(QuaternionToEuler(EulerToQuaternion({0, 90, 0})), {0, 90, 0});
    ExpectVec(QuaternionToEuler(EulerToQuaternion({-30, 0, 0})), {330, 0, 0});
    ExpectVec(QuaternionToEuler(EulerToQuaternion({0, -90, 0})), {0, 270, 0});
    ExpectVec(QuaternionToEuler(EulerToQuaternion({0, 0, 370})), {0, 0, 10});
    ExpectVec(QuaternionToEuler(Quaternion(1, 0, 0, 0)), {0, 0, 0});
    // A slightly negative angle is the edge of the wrap: it may come back as 0 or just below 360,
    // but not as 360 itself.
    const Vector3 e = QuaternionToEuler(EulerToQuaternion({-0.0001f, 0, 0}));
    EXPECT_GE(e.x, 0.0f);
    EXPECT_LT(e.x, 360.0f);
}

TEST_F(MathTest, EulerRoundTrips) {
    for (float x : {-80.f, -45.f, 0.f, 10.f, 60.f, 85.f})
        for (float y : {0.f, 45.f, 135.f, 200.f, 359.f})
            for (float z : {0.f, 30.f, 170.f, 300.f}) {
                const Quaternion q = EulerToQuaternion({x, y, z});
                const Vector3 back = QuaternionToEuler(q);
                for (float c : {back.x, back.y, back.z}) {
                    EXPECT_GE(c, 0.0f);
                    EXPECT_LT(c, 360.0f);
                }
                ExpectSameRotation(EulerToQuaternion(back), q);
                // X stays within 90 degrees of level here, so it comes back unchanged apart from
                // the wrap, for example -80 as 280. Y and Z are checked only through the rotation
                // they give.
                const float wrappedX = x < 0 ? x + 360 : x;
                EXPECT_NEAR(back.x, wrappedX, 1e-2f) << x << " " << y << " " << z;
            }
}

TEST_F(MathTest, GimbalLockStillRoundTripsTheRotation) {
    for (float x : {90.f, -90.f, 270.f}) {
        // At X = 90 or -90 the Y and Z turns share one axis and only their combination can be
        // recovered. The convention is to put it all in Y and leave Z at 0: (90, 30, 40) equals
        // (90, 350, 0), and (-90, 30, 40) equals (270, 70, 0).
        const Quaternion q = EulerToQuaternion({x, 30, 40});
        const Vector3 back = QuaternionToEuler(q);
        ExpectSameRotation(EulerToQuaternion(back), q, 1e-3f);
        EXPECT_NEAR(back.z, 0.0f, 1e-3f);
    }
}

TEST_F(MathTest, LookRotation) {
    ExpectVec(LookRotation({1, 0, 0}) * kForward, {1, 0, 0});
    ExpectVec(LookRotation({1, 0, 0}) * Vector3(0, 1, 0), {0, 1, 0});
    ExpectSameRotation(LookRotation({1, 0, 0}), EulerToQuaternion({0, 90, 0}));
    ExpectSameRotation(LookRotation({0, 0, 1}), Quaternion(1, 0, 0, 0));
    const Vector3 dir = glm::normalize(Vector3(1, 2, 3));
    ExpectVec(LookRotation(dir) * kForward, dir);
    // Up stays in the plane of forward and the requested up.
    const Vector3 up = LookRotation(dir) * Vector3(0, 1, 0);
    EXPECT_NEAR(glm::dot(up, dir), 0.0f, 1e-4f);
    EXPECT_GT(up.y, 0.0f);
    // Forward parallel to up, and zero forward.
    ExpectVec(LookRotation({0, 1, 0}) * kForward, {0, 1, 0});
    ExpectVec(QuaternionToEuler(LookRotation({0, 1, 0})), {270, 0, 0});
    // A zero direction has nothing to look at and gives the identity.
    ExpectSameRotation(LookRotation({0, 0, 0}), Quaternion(1, 0, 0, 0));
}

TEST_F(MathTest, AngleAxis) {
    ExpectVec(AngleAxis(90, {0, 1, 0}) * kForward, {1, 0, 0});
    ExpectVec(AngleAxis(90, {0, 5, 0}) * kForward, {1, 0, 0});  // axis normalised
    ExpectSameRotation(AngleAxis(45, {0, 0, 0}), Quaternion(1, 0, 0, 0));
}

TEST_F(MathTest, RectAndColor) {
    const Rect r{10, 20, 30, 40};
    EXPECT_TRUE(r.Contains({10, 20}));
    // The left and top edges belong to the rectangle but the far ones do not: x = 10 is inside and
    // x = 10 + 30 = 40 is outside.
    EXPECT_FALSE(r.Contains({40, 20}));
    EXPECT_EQ(r.center(), Vector2(25, 40));
    EXPECT_EQ((Color{1, 0, 0, 1}), (Color{1, 0, 0}));
}
