// Objects in Lua: weakly held objects detected after their owner drops them, one userdata per
// object, extension methods, and script-owned objects freed by the collector.

#include <memory>
#include <string>

#include "tests/engine/lua/LuaTestSupport.h"

namespace Nexil::Testing {
namespace {

// Builds the chain button, panel, root, where each node points weakly at its parent and
// Statics::scene holds the owning references.
class ObjectLifetimeTest : public LuaFixture {
  protected:
    void SetUp() override {
        LuaFixture::SetUp();
        root_ = std::make_shared<TreeNode>("root");
        auto panel = std::make_shared<RectTreeNode>("panel");
        panel->width = 120;
        panel->parent = root_;
        auto button = std::make_shared<TreeNode>("button");
        button->parent = panel;
        // The order matters: tests take the button with back() or pop_back() and the panel with
        // index 1. Once SetUp returns, the scene is the sole owner of the panel and the button, so
        // removing an entry destroys that node.
        Statics::scene = {root_, panel, button};
    }
    // A second share in the root, which keeps it alive independently of the scene.
    std::shared_ptr<TreeNode> root_;
};

TEST_F(ObjectLifetimeTest, ADestroyedObjectIsDetectedOnEveryAccess) {
    // The node is stored in a global so that later chunks use the same userdata after the host
    // object has gone.
    vm().DoString(
        "button = Engine.TestNode.Find('button')\n"
        "assert(button.name == 'button' and not IsNull(button) and not button:IsNull())");
    Statics::scene.pop_back();  // the owner destroys the button
    EXPECT_EQ(EvalString("return tostring(IsNull(button)) .. tostring(button:IsNull())"),
              "truetrue");
    // Both a property read and a method call must raise this error, because there is no object
    // left to use.
    EXPECT_EQ(ErrorOf("button.name"), "attempt to access a destroyed Engine.TestNode");
    EXPECT_EQ(ErrorOf("button:Depth()"), "attempt to access a destroyed Engine.TestNode");
    // Where an object may be none, a destroyed one reads as none.
    EXPECT_EQ(EvalString("return Engine.TestNode.NameOf(button)"), "<none>");
    // nil counts as null, whereas a value type such as a vector has no owner to lose and does not.
    EXPECT_EQ(EvalString("return tostring(IsNull(nil)) .. tostring(IsNull(Engine.Vector3()))"),
              "truefalse");
}

TEST_F(ObjectLifetimeTest, AnObjectMarkedDestroyedIsNullBeforeItsOwnerReleasesIt) {
    vm().DoString("panel = Engine.TestNode.Find('panel')");
    // The scene still owns the panel here, so its weak reference has not expired and the flag
    // alone makes it null.
    Statics::scene[1]->destroyed = true;  // a subclass object; the mark is the base's
    EXPECT_EQ(EvalString("return tostring(IsNull(panel)) .. tostring(panel:IsNull())"), "truetrue");
    EXPECT_EQ(ErrorOf("panel.width"), "attempt to access a destroyed Engine.TestRectNode");
}

TEST_F(ObjectLifetimeTest, LuaDoesNotKeepWeaklyHeldObjectsAlive) {
    // Watches the button without sharing in it. If the userdata in 'kept' held a share, the node
    // would outlive pop_back and expired() would be false.
    std::weak_ptr<TreeNode> watch = Statics::scene.back();
    vm().DoString("kept = Engine.TestNode.Find('button')");
    Statics::scene.pop_back();
    EXPECT_TRUE(watch.expired());
}

TEST_F(ObjectLifetimeTest, OneObjectIsOneLuaValue) {
    // Find returns a raw pointer and parent a shared one, yet both must give the same userdata.
    // rawequal and the lookup t[c] ignore any __eq metamethod, so equal but separate userdata
    // would fail here.
    EXPECT_EQ(
        EvalString("local a, b = Engine.TestNode.Find('panel'), Engine.TestNode.Find('panel')\n"
                   "local c = Engine.TestNode.Find('button').parent\n"
                   "local t = {[a] = 1}\n"
                   "return tostring(a == b) .. tostring(rawequal(a, c)) .. t[c] .. "
                   "tostring(a == Engine.TestNode.Find('root'))"),
        "truetrue1false");
}

TEST_F(ObjectLifetimeTest, ExtensionOperationsAreMethodsOfTheExtendedClassAndItsSubclasses) {
    // The rule receives the button first and then the panel, where it stops. The result is
    // declared as a TreeNode pointer, but p.width works, so the value carries its real class. The
    // last call passes the node explicitly to the same extension.
    EXPECT_EQ(EvalString("local b = Engine.TestNode.Find('button')\n"
                         "local p = b:TraverseUpUntil(function(n) return n.name == 'panel' end)\n"
                         "return p.name .. ' ' .. p.width .. ' ' .. p:Depth() .. ' ' .. b:Depth() "
                         ".. ' ' .. TestTransformEx.Depth(b)"),
              "panel 120.0 1 2 2");
    // A rule that is never satisfied walks past the root, and the null result arrives as nil.
    EXPECT_EQ(EvalString("return tostring(Engine.TestNode.Find('button'):TraverseUpUntil("
                         "function(n) return false end))"),
              "nil");
    // A number cannot serve as the rule. The message names the class that declares the extension,
    // not the node's class.
    EXPECT_EQ(ErrorOf("Engine.TestNode.Find('root'):TraverseUpUntil(1)"),
              "invalid arguments to TestTransformEx.TraverseUpUntil!");
}

TEST_F(ObjectLifetimeTest, ScriptOwnedObjectsAreFreedByTheCollector) {
    // The first counter is unreachable once the chunk ends, while the second stays alive through
    // its global.
    vm().DoString("local c = Nexil.Test.Counter(5) held = Nexil.Test.Counter(6)");
    std::shared_ptr<Counter> held;
    {
        // Takes a C++ share of the counter from the userdata and then removes the pushed value,
        // which would otherwise keep the userdata reachable during the collection.
        lua_getglobal(L(), "held");
        ASSERT_TRUE(Engine::Lua::Converter<std::shared_ptr<Counter>>::Read(L(), -1, held));
        lua_pop(L(), 1);
    }
    EXPECT_EQ(held->value, 6);
    // The count covers the test's own share and the userdata's. Clearing the global only makes the
    // userdata unreachable; the full collection then releases exactly one share.
    const long before = held.use_count();
    vm().DoString("held = nil");
    vm().FullGc();
    EXPECT_EQ(held.use_count(), before - 1) << "the userdata let go of its share";
}

TEST_F(ObjectLifetimeTest, ConstSharedPointersReadTheSameObject) {
    vm().DoString("held = Nexil.Test.Counter(7) notAnObject = 3");
    std::shared_ptr<Counter> mutableOne;
    std::shared_ptr<const Counter> constOne;
    lua_getglobal(L(), "held");
    ASSERT_TRUE(Engine::Lua::Converter<std::shared_ptr<Counter>>::Read(L(), -1, mutableOne));
    // Reading through a pointer to const must yield the very same object and not a copy.
    ASSERT_TRUE(Engine::Lua::Converter<std::shared_ptr<const Counter>>::Read(L(), -1, constOne));
    lua_pop(L(), 1);
    EXPECT_EQ(constOne.get(), mutableOne.get());
    EXPECT_EQ(constOne->value, 7);
    lua_getglobal(L(), "notAnObject");
    // A number is no object, so Read reports false and does not raise an error.
    EXPECT_FALSE(Engine::Lua::Converter<std::shared_ptr<const Counter>>::Read(L(), -1, constOne));
    lua_pop(L(), 1);
}

}  // namespace
}  // namespace Nexil::Testing
