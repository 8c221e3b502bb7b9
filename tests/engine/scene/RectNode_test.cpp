// Rectangle layout against values worked out by hand.

#include <gtest/gtest.h>

#include "engine/scene/RectNode.h"
#include "engine/scene/SceneObject.h"
#include "tests/support/EngineFixture.h"

namespace {

using namespace Engine;

// Checks how a rect node's anchors, pivot, size delta and anchored position turn into a rect and a
// local position, and how changes to one side show up in the other. The fixture supplies a root
// and children under it, and most expectations derive from the root's 400 x 300 rect. Later tests
// resize, move and re-parent these nodes and read the results straight back, so layout has to be
// current at each read with no explicit update call in between.
constexpr float kEps = 1e-4f;

// The rect is in the node's own space with the pivot at the origin, so x and y are the lower-left
// corner relative to the pivot, not a position in the parent.
void ExpectRect(const Rect& r, float x, float y, float w, float h) {
    EXPECT_NEAR(r.x, x, kEps);
    EXPECT_NEAR(r.y, y, kEps);
    EXPECT_NEAR(r.width, w, kEps);
    EXPECT_NEAR(r.height, h, kEps);
}

// Leaves z out, because layout is worked out on x and y only.
void ExpectXY(Vector3 v, float x, float y) {
    EXPECT_NEAR(v.x, x, kEps);
    EXPECT_NEAR(v.y, y, kEps);
}

class RectNodeTest : public Nexil::Testing::EngineFixture {
  protected:
    // A 400 x 300 root with its pivot in the middle: its rect is (-200, -150, 400, 300).
    RectNode& Root() {
        RectNode& r = *SceneObject::CreateRect("Root").rectNode();
        r.SetSizeDelta({400, 300});
        return r;
    }
    // Passing false keeps the child's layout values when it is attached, so a test starts from the
    // defaults and sets just what it needs.
    RectNode& Child(RectNode& parent, const char* name = "Child") {
        RectNode& c = *SceneObject::CreateRect(name).rectNode();
        c.SetParent(&parent, false);
        return c;
    }
};

// The five vectors are inputs and the rest is the expected outcome. The position is that of the
// pivot, measured from the parent's pivot.
struct LayoutCase {
    const char* what;
    Vector2 anchorMin, anchorMax, pivot, anchoredPosition, sizeDelta;
    float px, py;          // expected localPosition.xy
    float rx, ry, rw, rh;  // expected rect
};

TEST_F(RectNodeTest, LayoutAgainstTheParentRect) {
    // Size is the anchor span plus sizeDelta, the rect starts at -pivot * size, and the position
    // is the point at the pivot's fraction between the anchors plus anchoredPosition. In the last
    // case, x anchors 0.25 and 0.75 lie at -100 and 100, so the width is 200. Its y anchors lie at
    // 0 and 150, so the centre is at 75.
    const LayoutCase cases[] = {
        {"stretch with insets",
         {0, 0},
         {1, 1},
         {0.5f, 0.5f},
         {0, 0},
         {-20, -40},
         0,
         0,
         -190,
         -130,
         380,
         260},
        {"stretch shifted",
         {0, 0},
         {1, 1},
         {0.5f, 0.5f},
         {10, 5},
         {-20, -40},
         10,
         5,
         -190,
         -130,
         380,
         260},
        {"top-right corner, pivot at the corner",
         {1, 1},
         {1, 1},
         {1, 1},
         {-10, -10},
         {50, 20},
         190,
         140,
         -50,
         -20,
         50,
         20},
        {"bottom-left, pivot bottom-left",
         {0, 0},
         {0, 0},
         {0, 0},
         {5, 5},
         {100, 50},
         -195,
         -145,
         0,
         0,
         100,
         50},
        {"horizontal stretch, pivot at the bottom",
         {0, 0.5f},
         {1, 0.5f},
         {0.5f, 0},
         {0, 10},
         {-100, 30},
         0,
         10,
         -150,
         0,
         300,
         30},
        {"anchors inside the parent",
         {0.25f, 0.5f},
         {0.75f, 1},
         {0.5f, 0.5f},
         {0, 0},
         {0, 0},
         0,
         75,
         -100,
         -75,
         200,
         150},
    };
    RectNode& root = Root();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The children pile up under one root, which is harmless here because each is laid out
        // against the root's rect and not against its siblings.
        RectNode& n = Child(root, c.what);
        n.SetAnchorMin(c.anchorMin);
        n.SetAnchorMax(c.anchorMax);
        n.SetPivot(c.pivot);
        n.SetSizeDelta(c.sizeDelta);
        n.SetAnchoredPosition(c.anchoredPosition);
        ExpectXY(n.localPosition(), c.px, c.py);
        ExpectRect(n.rect(), c.rx, c.ry, c.rw, c.rh);
    }
}

TEST_F(RectNodeTest, NestedLayoutFollowsParentResizeAndMoves) {
    RectNode& root = Root();
    RectNode& panel = Child(root, "Panel");  // stretched with 10 px margins: 380 x 280
    panel.SetAnchorMin({0, 0});
    panel.SetAnchorMax({1, 1});
    panel.SetSizeDelta({-20, -20});
    RectNode& bar = Child(panel, "Bar");  // a 40 px bar along the top of the panel
    bar.SetAnchorMin({0, 1});
    bar.SetAnchorMax({1, 1});
    bar.SetPivot({0.5f, 1});
    bar.SetSizeDelta({0, 40});
    // The width is the panel's 380 plus 0. With the pivot on the top edge the bar hangs below it,
    // from -40 to 0, and the pivot sits at the panel's top, 280 / 2 = 140.
    ExpectRect(bar.rect(), -190, -40, 380, 40);
    ExpectXY(bar.localPosition(), 0, 140);

    // Only the root is touched. The panel becomes 600 - 20 by 400 - 20, and the bar takes its new
    // width of 580 and top of 190 from that, so a stale rect at either level would show.
    root.SetSizeDelta({600, 400});  // the whole chain follows
    ExpectRect(panel.rect(), -290, -190, 580, 380);
    ExpectRect(bar.rect(), -290, -40, 580, 40);
    ExpectXY(bar.localPosition(), 0, 190);

    // World corners through a moved and scaled root.
    root.SetLocalPosition({1000, 500, 0});
    root.SetLocalScale({2, 2, 1});
    const auto corners = bar.GetWorldCorners();  // bottom-left, top-left, top-right, bottom-right
    // In root space the bar spans -290 to 290 in x and 150 to 190 in y. Doubling gives 580, 300
    // and 380, and the root's position is added last.
    ExpectXY(corners[0], 1000 - 580, 500 + 300);
    ExpectXY(corners[1], 1000 - 580, 500 + 380);
    ExpectXY(corners[2], 1000 + 580, 500 + 380);
    ExpectXY(corners[3], 1000 + 580, 500 + 300);
    const auto local = bar.GetLocalCorners();
    // Local corners stay relative to the bar's own pivot, so the root's move and scale do not
    // enter.
    ExpectXY(local[0], -290, -40);
    ExpectXY(local[2], 290, 0);
}

TEST_F(RectNodeTest, OffsetsAndEdgeHelpers) {
    RectNode& root = Root();
    RectNode& n = Child(root);
    n.SetAnchorMin({0, 0});
    n.SetAnchorMax({1, 1});
    n.SetPivot({0.25f, 0.5f});
    // Offsets are distances from the anchor corners to the rect's corners. The rect spans -190 to
    // 170 in x and -130 to 110 in y, hence 360 x 240. Setting the second offset must leave the
    // first one in place.
    n.SetOffsetMin({10, 20});
    n.SetOffsetMax({-30, -40});
    ExpectRect(n.rect(), -90, -120, 360, 240);
    EXPECT_NEAR(n.offsetMin().x, 10, kEps);
    EXPECT_NEAR(n.offsetMax().y, -40, kEps);
    // The size delta is offsetMax minus offsetMin: -30 - 10 = -40.
    EXPECT_NEAR(n.sizeDelta().x, -40, kEps);
    // Left edge at -200 + 10 = -190, pivot a quarter of the way across.
    ExpectXY(n.localPosition(), -190 + 90, -130 + 120);

    RectNode& edge = Child(root, "Edge");
    // Each call settles one axis, so the width of 80 must survive the call for the bottom edge.
    // Adding the rect's edge to the local position gives that edge in parent space: 200 - 10 = 190
    // and -150 + 5 = -145.
    edge.SetInsetAndSizeFromParentEdge(RectEdge::Right, 10, 80);
    edge.SetInsetAndSizeFromParentEdge(RectEdge::Bottom, 5, 30);
    EXPECT_NEAR(edge.localPosition().x + edge.rect().xMax(), 190, kEps);   // 10 from the right
    EXPECT_NEAR(edge.localPosition().y + edge.rect().yMin(), -145, kEps);  // 5 from the bottom
    EXPECT_NEAR(edge.rect().width, 80, kEps);
    EXPECT_NEAR(edge.rect().height, 30, kEps);

    RectNode& sized = Child(root, "Sized");
    sized.SetAnchorMin({0, 0});
    sized.SetAnchorMax({0.5f, 1});
    // Asks for a final size and leaves the anchors alone, so the delta makes up the difference:
    // 150 - 200 = -50 across and 100 - 300 = -200 down.
    sized.SetSizeWithCurrentAnchors(RectAxis::Horizontal, 150);
    sized.SetSizeWithCurrentAnchors(RectAxis::Vertical, 100);
    ExpectRect(sized.rect(), -75, -50, 150, 100);
    EXPECT_NEAR(sized.sizeDelta().x, -50, kEps);
    EXPECT_NEAR(sized.sizeDelta().y, -200, kEps);
}

TEST_F(RectNodeTest, ParentsAndPositionsStayInStep) {
    // Under a plain node the parent rect is zero-size at the origin.
    SceneObject& plain = SceneObject::Create("Plain");
    RectNode& loose = *SceneObject::CreateRect("Loose").rectNode();
    loose.SetParent(&plain.node(), false);
    loose.SetAnchorMin({0, 0});
    loose.SetAnchorMax({1, 1});
    loose.SetSizeDelta({100, 50});
    loose.SetAnchoredPosition({3, 4});
    // Stretching across a zero-size parent adds nothing, so the size delta is the whole size and
    // the anchored position is the local position.
    ExpectRect(loose.rect(), -50, -25, 100, 50);
    ExpectXY(loose.localPosition(), 3, 4);

    // Setting the local position moves the anchored position with it.
    RectNode& root = Root();
    RectNode& n = Child(root);
    n.SetAnchorMin({1, 1});
    n.SetAnchorMax({1, 1});
    n.SetLocalPosition({150, 100, 7});
    // Both anchors lie on the root's corner at (200, 150), so a local position of (150, 100) is
    // (-50, -50) from there. The z value has no anchored counterpart and is simply kept.
    EXPECT_NEAR(n.anchoredPosition().x, -50, kEps);
    EXPECT_NEAR(n.anchoredPosition().y, -50, kEps);
    EXPECT_NEAR(n.localPosition().z, 7, kEps);

    // worldPositionStays=false keeps the layout values; true keeps the world position.
    RectNode& other = Root();
    other.SetLocalPosition({1000, 0, 0});
    n.SetParent(&other, false);
    EXPECT_NEAR(n.anchoredPosition().x, -50, kEps);
    // Both roots have the same size, so the same anchored values give the same local position,
    // while the world position moves by 1000.
    ExpectXY(n.localPosition(), 150, 100);
    const Vector3 world = n.position();
    n.SetParent(&root, true);
    ExpectXY(n.position(), world.x, world.y);
    // World x was 1000 + 150 = 1150. The first root sits at the origin, so that is also the new
    // local x, and the anchor at 200 is subtracted from it.
    EXPECT_NEAR(n.anchoredPosition().x, 1150 - 200, kEps);

    // Adding a RectNode to a plain object replaces its node and keeps the hierarchy.
    SceneObject& upgraded = SceneObject::Create("Up");
    SceneObject& kid = SceneObject::Create("Kid");
    kid.node().SetParent(&upgraded.node());
    upgraded.node().SetParent(&root, false);
    upgraded.node().SetLocalPosition({10, 20, 0});
    // Watches the plain node through the upgrade. The handle must read as null afterwards, since
    // the old node is gone. Plain references to it must not be used past that point, so the checks
    // below fetch nodes again.
    Ref<Node> oldNode(upgraded.node());
    RectNode& promoted = upgraded.AddComponent<RectNode>();
    EXPECT_EQ(upgraded.rectNode(), &promoted);
    EXPECT_TRUE(oldNode == nullptr);
    EXPECT_EQ(promoted.parent(), &root);
    ASSERT_EQ(promoted.childCount(), 1);
    EXPECT_EQ(&promoted.GetChild(0)->sceneObject(), &kid);
    EXPECT_EQ(kid.node().parent(), &promoted);
    ExpectXY(promoted.localPosition(), 10, 20);
    // The promoted node's anchors sit at the root's centre, which is the origin, so the anchored
    // and local y are both 20.
    EXPECT_NEAR(promoted.anchoredPosition().y, 20, kEps);
    EXPECT_EQ(&upgraded.AddComponent<RectNode>(), &promoted);  // one node per object
}

}  // namespace
