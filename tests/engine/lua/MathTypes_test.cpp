// The engine's value types in scripts.

#include <string>

#include "tests/engine/lua/LuaTestSupport.h"

namespace Nexil::Testing {
namespace {

using MathTypesTest = LuaFixture;

TEST_F(MathTypesTest, VectorArithmeticAndMembers) {
    // The first sum is (1,2,3) + (2,2,2) - (0,0,1) = (3,4,4). Lerp is given 2 and must clamp it to
    // 1, which yields the end point (10,0,0) and not (20,0,0). A failed assert throws out of
    // DoString and ends the test there.
    vm().DoString(
        "local V = Engine.Vector3\n"
        "local a = V(1, 2, 3) + V.one * 2 - V.new(0, 0, 1)\n"
        "assert(a == V(3, 4, 4), tostring(a))\n"
        "assert(2 * V.up == V(0, 2, 0) and -V.right == V.left)\n"
        "assert(V(3, 4, 0).magnitude == 5 and V(0, 0, 9).normalized == V.forward)\n"
        "assert(V.Dot(V(1, 2, 3), V(4, 5, 6)) == 32)\n"
        "assert(V.Cross(V.right, V.up) == V.forward)\n"
        "assert(V.Lerp(V.zero, V(10, 0, 0), 2) == V(10, 0, 0))\n"
        "assert(V(1, 2, 3) / 2 == V(0.5, 1, 1.5))\n"
        "local b = V(1, 1, 1) b.y = 7 b:Normalize()\n"
        "assert(math.abs(b.magnitude - 1) < 1e-6)\n"
        "assert(tostring(V(1, 2.5, -3)) == '(1.00, 2.50, -3.00)')\n"
        "local w = Engine.Vector2(3, 4) assert(w.magnitude == 5 and w.y == 4)\n"
        "assert(Engine.Vector4(1, 2, 3, 4) + Engine.Vector4.one == "
        "Engine.Vector4(2, 3, 4, 5))\n",
        "math");
    // The vector passes into a C++ function and back, so both directions of its conversion are
    // used.
    EXPECT_EQ(EvalString("return tostring(Nexil.Test.Convert.Double(Engine.Vector3(1, 2, 3)))"),
              "(2.00, 4.00, 6.00)");
    // A vector plus a plain number has no matching operator, and the error names the metamethod
    // that refused it.
    EXPECT_EQ(ErrorOf("Engine.Vector3(1, 2, 3) + 1"), "invalid arguments to Engine.Vector3.__add!");
    // Comparing two different value types gives false and does not raise an error.
    EXPECT_EQ(EvalString("return tostring(Engine.Vector3() == Engine.Color())"), "false");
}

TEST_F(MathTypesTest, ColorsQuaternionsAndRects) {
    // Scaling a color also scales its alpha: the default 1 becomes 0.5. Black and white are both
    // opaque, so their midpoint keeps alpha 1. A turn of 90 degrees about up takes forward to
    // right. The angle read back from Euler is checked with a tolerance because it has been
    // through floating-point trigonometry.
    vm().DoString(
        "local C = Engine.Color\n"
        "local c = C(1, 0.5, 0) * 0.5\n"
        "assert(c.r == 0.5 and c.g == 0.25 and c.a == 0.5)\n"
        "assert(C.Lerp(C.black, C.white, 0.5) == C(0.5, 0.5, 0.5, 1))\n"
        "local Q = Engine.Quaternion\n"
        "local q = Q.AngleAxis(90, Engine.Vector3.up)\n"
        "assert(q * Engine.Vector3.forward == Engine.Vector3.right, "
        "tostring(q * Engine.Vector3.forward))\n"
        "assert(Q.identity * q == q and Q.Inverse(q) * q == Q.identity)\n"
        "local e = Q.Euler(0, 90, 0).eulerAngles\n"
        "assert(math.abs(e.y - 90) < 1e-3, tostring(e))\n"
        "local r = Engine.Rect(0, 0, 10, 20)\n"
        "assert(r:Contains(Engine.Vector2(5, 5)) and not r:Contains(Engine.Vector2(11, 5)))\n"
        "assert(r.center == Engine.Vector2(5, 10) and r.xMax == 10)\n",
        "math");
}

}  // namespace
}  // namespace Nexil::Testing
