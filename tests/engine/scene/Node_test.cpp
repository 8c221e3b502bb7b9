// Node maths against values worked out by hand (left-handed, y up, forward = +z).

#include <gtest/gtest.h>

#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "tests/support/EngineFixture.h"

namespace {

using namespace Engine;

// Builds small hierarchies through Make and checks what each node reports in world and local
// space. The tests go from composing a parent's scale, rotation and translation, to changing
// parents, to sibling order and path lookup, to moves and turns in either space. Expectations
// within a test depend on the calls before them, because the same nodes are moved, re-parented or
// reordered as it proceeds. Vectors are compared per component within kEps, since rotations leave
// small rounding errors.
constexpr float kEps = 1e-4f;

// The argument is copied into v_, so an expression with side effects runs once. The do/while
// wrapper makes the macro a single statement that is valid after an unbraced if, and #actual puts
// the tested expression into the failure text.
#define EXPECT_VEC3_NEAR(actual, ex, ey, ez)              \
    do {                                                  \
        const Vector3 v_ = (actual);                      \
        EXPECT_NEAR(v_.x, (ex), kEps) << #actual << ".x"; \
        EXPECT_NEAR(v_.y, (ey), kEps) << #actual << ".y"; \
        EXPECT_NEAR(v_.z, (ez), kEps) << #actual << ".z"; \
    } while (0)

using NodeTest = Nexil::Testing::EngineFixture;

// Parents with worldPositionStays=false, so a new node keeps its local values and takes its world
// placement from the parent.
Node& Make(const char* name, Node* parent = nullptr) {
    Node& n = SceneObject::Create(name).node();
    if (parent)
        n.SetParent(parent, false);
    return n;
}

TEST_F(NodeTest, WorldPlacementComposesTranslationRotationAndScale) {
    Node& parent = Make("P");
    parent.SetLocalPosition({10, 0, 0});
    parent.SetLocalEulerAngles({0, 90, 0});  // +z turns into +x
    parent.SetLocalScale({2, 2, 2});
    Node& child = Make("C", &parent);
    child.SetLocalPosition({0, 0, 1});

    // The child's offset is scaled, then rotated, then translated: (0,0,1) becomes (0,0,2), then
    // (2,0,0), then (12,0,0). Another order would give another point.
    EXPECT_VEC3_NEAR(child.position(), 12, 0, 0);
    EXPECT_VEC3_NEAR(child.forward(), 1, 0, 0);
    EXPECT_VEC3_NEAR(child.right(), 0, 0, -1);
    EXPECT_VEC3_NEAR(parent.TransformPoint({0, 0, 1}), 12, 0, 0);
    EXPECT_VEC3_NEAR(parent.InverseTransformPoint({12, 0, 0}), 0, 0, 1);
    EXPECT_VEC3_NEAR(parent.TransformDirection({0, 0, 1}), 1, 0, 0);  // no scale
    EXPECT_VEC3_NEAR(parent.InverseTransformDirection({1, 0, 0}), 0, 0, 1);
    EXPECT_VEC3_NEAR(parent.TransformVector({0, 0, 1}), 2, 0, 0);  // with scale
    EXPECT_VEC3_NEAR(parent.InverseTransformVector({2, 0, 0}), 0, 0, 1);
    child.SetLocalScale({1, 3, 1});
    // Scales multiply per axis, here 2 * (1,3,1), and the next check shows that the world rotation
    // is not disturbed by it.
    EXPECT_VEC3_NEAR(child.lossyScale(), 2, 6, 2);
    EXPECT_VEC3_NEAR(child.eulerAngles(), 0, 90, 0);

    // World setters go through the parent; cached matrices follow later parent moves.
    child.SetPosition({0, 0, 0});
    // The parent's transform is undone in reverse: (0,0,0) - (10,0,0) is (-10,0,0), rotating back
    // gives (0,0,-10), and dividing by 2 gives -5.
    EXPECT_VEC3_NEAR(child.localPosition(), 0, 0, -5);
    parent.SetPosition({20, 0, 0});
    // The local offset of -5 is kept, so the child lands at 20 + 2 * -5 = 10. A matrix cached
    // before the parent moved would still give 0.
    EXPECT_VEC3_NEAR(child.position(), 10, 0, 0);
    const Vector3 viaMatrix = Vector3(child.localToWorldMatrix() * Vector4(0, 0, 0, 1));
    EXPECT_VEC3_NEAR(viaMatrix, 10, 0, 0);
    EXPECT_VEC3_NEAR(Vector3(child.worldToLocalMatrix() * Vector4(10, 0, 0, 1)), 0, 0, 0);
    // The quaternion takes w first, so this is the identity. To face +z in the world the child
    // must cancel the parent's 90 degree yaw, and -90 is reported as 270.
    child.SetRotation(Quaternion(1, 0, 0, 0));
    EXPECT_VEC3_NEAR(child.localEulerAngles(), 0, 270, 0);
}

TEST_F(NodeTest, SetParentKeepsWorldOrLocalPlacement) {
    Node& parent = Make("P");
    parent.SetLocalPosition({5, 0, 0});
    parent.SetLocalEulerAngles({0, 0, 90});  // +x turns into +y
    parent.SetLocalScale({2, 2, 2});

    Node& kept = Make("Kept");
    kept.SetLocalPosition({1, 1, 0});
    // Keeping the world placement means rewriting the local values: the parent's scale of 2 is
    // cancelled by a local scale of 0.5, and its roll by an opposite one.
    kept.SetParent(&parent, true);
    EXPECT_VEC3_NEAR(kept.position(), 1, 1, 0);
    EXPECT_VEC3_NEAR(kept.eulerAngles(), 0, 0, 0);
    EXPECT_VEC3_NEAR(kept.lossyScale(), 1, 1, 1);
    EXPECT_VEC3_NEAR(kept.localScale(), 0.5f, 0.5f, 0.5f);

    Node& local = Make("Local");
    local.SetLocalPosition({1, 0, 0});
    local.SetParent(&parent, false);
    EXPECT_VEC3_NEAR(local.localPosition(), 1, 0, 0);
    // With the local values kept, the world position changes: (1,0,0) scales to (2,0,0), turns to
    // (0,2,0) and shifts by 5 in x.
    EXPECT_VEC3_NEAR(local.position(), 5, 2, 0);

    local.SetParent(nullptr, true);
    EXPECT_VEC3_NEAR(local.localPosition(), 5, 2, 0);
    EXPECT_EQ(local.parent(), nullptr);

    // A node may not become its own parent or the child of its own descendant, as either would
    // close a loop. The refused calls leave the existing link between kept and parent intact.
    EXPECT_THROW(parent.SetParent(&parent), std::invalid_argument);
    EXPECT_THROW(parent.SetParent(&kept), std::invalid_argument);
    EXPECT_EQ(kept.parent(), &parent);
}

TEST_F(NodeTest, SiblingOrderAndPathLookup) {
    Node& root = Make("R");
    Node& a = Make("a", &root);
    Node& b = Make("b", &root);
    Node& c = Make("c", &root);
    Node& x = Make("x", &b);
    EXPECT_EQ(root.childCount(), 3);
    EXPECT_EQ(c.GetSiblingIndex(), 2);

    // Order goes from a,b,c to c,a,b. Node a is then already at index 1, so the next call must
    // change nothing.
    c.SetAsFirstSibling();
    a.SetSiblingIndex(1);
    EXPECT_EQ(root.GetChild(0), &c);
    EXPECT_EQ(root.GetChild(1), &a);
    EXPECT_EQ(root.GetChild(2), &b);
    // Moving b to the front gives b,c,a, and moving it to the end gives c,a,b again, with the
    // others closing up each time.
    b.SetSiblingIndex(0);
    b.SetAsLastSibling();
    EXPECT_EQ(b.GetSiblingIndex(), 2);
    EXPECT_THROW(root.GetChild(3), std::out_of_range);

    EXPECT_EQ(root.Find("b/x"), &x);
    EXPECT_EQ(root.Find("b"), &b);
    EXPECT_EQ(root.Find("x"), nullptr);  // direct children only
    EXPECT_EQ(root.Find("b/y"), nullptr);
    EXPECT_TRUE(x.IsChildOf(root));
    EXPECT_FALSE(root.IsChildOf(x));
    EXPECT_EQ(x.root(), &root);

    // World roots are siblings too.
    Node& other = Make("Other");
    // Only R and Other count, since a, b, c and x have parents. It is an ASSERT because front()
    // below needs a non-empty list.
    ASSERT_EQ(World::Roots().size(), 2u);
    other.SetAsFirstSibling();
    EXPECT_EQ(World::Roots().front(), &other);
    EXPECT_EQ(root.GetSiblingIndex(), 1);

    // Re-parenting moves the node to the end of its new parent's children.
    a.SetParent(&other);
    EXPECT_EQ(root.childCount(), 2);
    EXPECT_EQ(other.GetChild(0), &a);
}

TEST_F(NodeTest, TranslateRotateAndLookAt) {
    Node& n = Make("N");
    n.SetLocalEulerAngles({0, 90, 0});
    n.Translate({0, 0, 1});  // along its own forward, which is +x
    EXPECT_VEC3_NEAR(n.position(), 1, 0, 0);
    n.Translate({0, 0, 1}, Space::World);
    EXPECT_VEC3_NEAR(n.position(), 1, 0, 1);

    // Self rotates about the node's own axes, World about the world's.
    Node& parent = Make("P");
    parent.SetLocalEulerAngles({0, 0, 90});
    Node& self = Make("S", &parent);
    Node& world = Make("W", &parent);
    self.Rotate({0, 90, 0}, Space::Self);
    world.Rotate({0, 90, 0}, Space::World);
    // A Self turn applies before the parent's roll: forward goes +z to +x by the yaw, then +x to
    // +y by the roll. A World turn applies after it, so the roll leaves +z alone and the yaw takes
    // it to +x.
    EXPECT_VEC3_NEAR(self.forward(), 0, 1, 0);
    EXPECT_VEC3_NEAR(self.up(), -1, 0, 0);
    EXPECT_VEC3_NEAR(world.forward(), 1, 0, 0);
    EXPECT_VEC3_NEAR(world.up(), 0, 0, 1);

    Node& looker = Make("L");
    looker.SetLocalPosition({1, 0, 1});
    looker.LookAt({11, 0, 1});
    EXPECT_VEC3_NEAR(looker.forward(), 1, 0, 0);
    EXPECT_VEC3_NEAR(looker.eulerAngles(), 0, 90, 0);
    looker.LookAt(n);  // n sits at the looker's own position: nothing to look at
    // A zero-length direction defines no rotation, so the one from the previous LookAt has to
    // survive.
    EXPECT_VEC3_NEAR(looker.forward(), 1, 0, 0);

    Node& orbit = Make("O");
    orbit.SetLocalPosition({2, 0, 0});
    orbit.RotateAround({1, 0, 0}, {0, 1, 0}, 90);
    // The offset from the pivot point, (1,0,0), turns into (0,0,-1), giving (1,0,-1). The node's
    // own rotation turns by the same 90 degrees.
    EXPECT_VEC3_NEAR(orbit.position(), 1, 0, -1);
    EXPECT_VEC3_NEAR(orbit.eulerAngles(), 0, 90, 0);
}

}  // namespace
