// Language-server annotations of the exposed classes.

#include <fstream>
#include <sstream>
#include <string>

#include "tests/engine/lua/LuaTestSupport.h"

namespace Nexil::Testing {
namespace {

// A small class with one member of each kind that the annotation writer handles: a field, a
// method, overloaded static methods and an event shared by the class.
struct Widget {
    std::string title;
    static inline Engine::Lua::Event<int> Clicked;
    bool Resize(int width, int height) { return width > 0 && height > 0; }
};

void RegisterWidget() {
    // The class registry is global to the process, so the flag keeps a second call, for example
    // under repeated test runs, from registering the class again.
    static std::once_flag once;
    std::call_once(once, [] {
        using namespace Engine::Lua;
        Class<Widget>("Doc.Widget")
            .Constructor<>()
            .Field("title", &Widget::title)
            .Method("Resize", &Widget::Resize, {"width", "height"})
            .StaticMethod("Find",
                          [](const std::string&, int& count) -> Widget* {
                              // A non-const reference counts as an output: count is left out of
                              // the parameter names and shows up as the extra integer result in
                              // the annotation.
                              count = 0;
                              // A pointer result may be null, which is why the annotation marks
                              // the returned type with a question mark.
                              return nullptr;
                          },
                          {"name"})
            .StaticMethod("Find", [](int) -> Widget* { return nullptr; }, {"id"})
            .StaticEvent("Clicked", &Widget::Clicked);
    });
}

using AnnotationsTest = LuaFixture;

TEST_F(AnnotationsTest, ClassesAreWrittenAsLanguageServerAnnotations) {
    RegisterWidget();
    const std::string path = TempDir() + "/api.lua";
    Engine::Lua::ClassRegistry::Global().WriteAnnotations(path);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string annotations = text.str();
    // The file must hold the same text that Annotations returns directly.
    EXPECT_EQ(annotations, Engine::Lua::ClassRegistry::Global().Annotations());
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(annotations.rfind("---@meta\n", 0), 0u);
    EXPECT_NE(annotations.find("\nDoc = {}\n"), std::string::npos);

    // The whole block is matched as one string, so its order is fixed as well: fields, event,
    // constructor overload, methods, then new. The two Find registrations share one function
    // entry, where the first gives the signature and the second becomes an overload line.
    const std::string widget =
        "---@class Doc.Widget\n"
        "---@field title string\n"
        "---@field Clicked Engine.Lua.Event\n"
        "---@overload fun(): Doc.Widget\n"
        "Doc.Widget = {}\n"
        "\n"
        "---@param width integer\n"
        "---@param height integer\n"
        "---@return boolean\n"
        "function Doc.Widget:Resize(width, height) end\n"
        "\n"
        "---@overload fun(id: integer): Doc.Widget?\n"
        "---@param name string\n"
        "---@return Doc.Widget?\n"
        "---@return integer\n"
        "function Doc.Widget.Find(name) end\n"
        "\n"
        "---@return Doc.Widget\n"
        "function Doc.Widget.new() end\n";
    EXPECT_NE(annotations.find(widget), std::string::npos) << annotations;

    // The parameters of a callback have no registered names, so they are numbered as p1 and so on,
    // and the callback itself may be nil.
    EXPECT_NE(annotations.find("---@param rule (fun(p1: Engine.TestNode?): boolean)?\n"
                               "---@return Engine.TestNode?\n"
                               "function Engine.TestNode:TraverseUpUntil(rule) end\n"),
              std::string::npos);
    EXPECT_NE(annotations.find("---@enum Nexil.Test.Mood\nNexil.Test.Mood = {\n    Calm = 1,\n"),
              std::string::npos);
    // The base class follows the colon, so editors can offer inherited members.
    EXPECT_NE(annotations.find("---@class Engine.TestRectNode : Engine.TestNode\n"),
              std::string::npos);
    EXPECT_NE(annotations.find("---@operator add(Engine.Vector3): Engine.Vector3\n"
                               "---@operator sub(Engine.Vector3): Engine.Vector3\n"
                               "---@operator mul(number): Engine.Vector3\n"
                               "---@operator div(number): Engine.Vector3\n"
                               "---@operator unm: Engine.Vector3\n"),
              std::string::npos)
        << annotations.substr(annotations.find("---@class Engine.Vector3"), 600);
}

}  // namespace
}  // namespace Nexil::Testing
