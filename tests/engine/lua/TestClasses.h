/*
 * Supplies the host types that the Lua tests call and binds them to script names. Statics holds
 * the state that host code and scripts share, including the list that owns the tree nodes, while
 * several empty structs just carry groups of static functions. RegisterTestClasses does the
 * binding once per process, so a fixture can call it before each test, and Statics::Reset brings
 * the shared state back to its defaults in between. Many bound lambdas return a label, a count or
 * a type code, from which a test can tell which overload ran or what a conversion produced.
 */
#pragma once
// Small host classes exposed to Lua for the binding tests. Registered once per process.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/Math.h"
#include "engine/lua/Lua.h"

namespace Nexil::Testing {

struct Counter {
    Counter() = default;
    explicit Counter(int v) : value(v) {}
    // Returns the new total, so Add(3) on a counter of 5 gives 8 and leaves value at 8.
    int Add(int n) { return value += n; }
    std::string Label() const { return "counter " + std::to_string(value); }
    int value = 0;
};

// The virtual destructor makes the type polymorphic, so the real class can be found from a base
// pointer and a derived object can be deleted through one.
struct Component {
    virtual ~Component() = default;
    std::string GetTag() const { return tag; }
    std::string tag = "component";
    bool enabled = true;
};

// Extra exists here and not in the base, so a script that can call it has been given the derived
// class.
struct Behaviour : Component {
    int Extra() const { return 99; }
};

// A scene-like node: owned by the host, observed weakly by Lua.
struct TreeNode : std::enable_shared_from_this<TreeNode> {
    // Nodes must be created with make_shared or otherwise owned by a shared_ptr, because
    // TraverseUpUntil calls shared_from_this, which throws on an unowned node.
    explicit TreeNode(std::string n) : name(std::move(n)) {}
    virtual ~TreeNode() = default;
    std::string name;
    // Weak, so a child does not keep its parent alive. When the parent is gone, lock() gives null
    // and the node reads as having none.
    std::weak_ptr<TreeNode> parent;
    bool destroyed = false;  // marked now, released at the end of the frame
};

struct RectTreeNode : TreeNode {
    using TreeNode::TreeNode;
    float width = 0;
};

// The values have gaps, so a conversion that used the position of a name instead of its value
// would show.
enum class Mood { Calm = 1, Angry = 5 };

// Process-wide state that outlives any single test, which is why the fixture resets it in both
// SetUp and TearDown.
struct Statics {
    static inline bool IsAlive = false;
    static inline int version = 7;
    // This slot and the two events below can hold Lua functions, so they have to be emptied while
    // the Vm still exists. The fixture's TearDown resets Statics before it destroys the Vm.
    static inline Engine::Lua::Callable<void(bool)> InitPipeLineNotify;
    static inline Engine::Lua::Event<> UpdateEvent;
    static inline Engine::Lua::Event<int, std::string> Changed;
    // Owns the nodes that Find searches. Erasing an entry destroys the node unless something else
    // holds a share.
    static inline std::vector<std::shared_ptr<TreeNode>> scene;

    static void Reset() {
        IsAlive = false;
        version = 7;
        InitPipeLineNotify.Reset();
        UpdateEvent.Clear();
        Changed.Clear();
        scene.clear();
    }
};

// This struct and the empty ones after it have no instances in use; each gives Class a distinct
// type under which to register static functions.
struct Overloads {};
struct Outputs {};
struct Failures {};
struct NodeExtensions {};
struct Convert {};
struct ZanthManager {};
struct TopLevel {};

// Gives the overloads a common std::string result, so the text a script receives names the
// overload that was chosen.
inline std::string Pick(std::string what) {
    return what;
}

inline void RegisterTestClasses() {
    static std::once_flag once;
    // Every fixture SetUp comes through here, and the flag keeps the same names from being
    // registered a second time.
    std::call_once(once, [] {
        using namespace Engine::Lua;
        using Engine::Vector3;

        // Counter() starts at 0 and Counter(5) at 5.
        Class<Counter>("Nexil.Test.Counter")
            .Constructor<>()
            .Constructor<int>({"value"})
            .Method("Add", &Counter::Add, {"n"})
            .Method("Label", &Counter::Label)
            .Field("value", &Counter::value);

        // The Pick overloads differ in argument types or count alone, and each returns its own
        // label. Single has just one candidate, in contrast to the overloaded name.
        Class<Overloads>("Nexil.Test.Overloads")
            .StaticMethod("Pick", [](int) { return Pick("int"); })
            .StaticMethod("Pick", [](double) { return Pick("number"); })
            .StaticMethod("Pick", [](std::string_view) { return Pick("string"); })
            .StaticMethod("Pick", [](int, const std::string&) { return Pick("int,string"); })
            .StaticMethod("Pick", [](bool) { return Pick("bool"); })
            .StaticMethod("Pick", [](const Counter&) { return Pick("counter"); })
            .StaticMethod("Pick", [](const std::vector<int>&) { return Pick("list"); })
            .StaticMethod("Single", [](int a, int b) { return a * b; }, {"a", "b"})
            .StaticMethod(
                "CS2LuaEvent",
                [](int id, Counter* go, std::optional<std::map<std::string, std::string>> p) {
                    // For id 3, an object and a map of two entries this gives "3:go:2"; with
                    // neither it gives "3:none:nomap". An empty map gives ":0", which keeps it
                    // distinct from an absent one.
                    return std::to_string(id) + (go ? ":go" : ":none") +
                           (p ? ":" + std::to_string(p->size()) : ":nomap");
                },
                {"eventId", "go", "param"});

        Class<Outputs>("Nexil.Test.Outputs")
            .StaticMethod("RuntimeType",
                          [](bool& isEditor, bool& isAndroid, bool& isIos) {
                              // All three references are overwritten and none is read, so whatever
                              // they held on entry does not matter.
                              isEditor = false;
                              isAndroid = true;
                              isIos = false;
                          })
            .StaticMethod("TryParse",
                          [](std::string_view text, int& value) {
                              // Set before the loop so that empty text also leaves a defined 0.
                              value = 0;
                              for (char c : text) {
                                  if (c < '0' || c > '9') {
                                      // Discards the digits read so far: "4x" has reached 4 here
                                      // and must report 0 together with false. A sign or a space
                                      // ends up here too.
                                      value = 0;
                                      return false;
                                  }
                                  // "42" goes from 0 to 4 and then to 4 * 10 + 2 = 42.
                                  value = value * 10 + (c - '0');
                              }
                              // Empty text passes the loop without a bad character but is still no
                              // number.
                              return !text.empty();
                          },
                          {"text"})
            .StaticMethod("Hit",
                          [](float x, Out<Vector3> point, std::string& label) {
                              // Both outputs are set even when the result is false: x = 0 gives
                              // the zero vector, "left" and false, while x = 2 gives (2,0,0),
                              // "right" and true.
                              point = Vector3(x, 0, 0);
                              label = x > 0 ? "right" : "left";
                              return x != 0;
                          },
                          {"x"});

        // Throw needs its explicit int return type, since a body that only throws would be deduced
        // as void. Apply calls back into Lua and adds 1, so a function that doubles turns 3 into
        // 7. DisposeVm disposes of the Vm from inside a call that this Vm is running.
        Class<Failures>("Nexil.Test.Failures")
            .StaticMethod("Throw",
                          [](const std::string& why) -> int { throw std::runtime_error(why); })
            .StaticMethod("Apply", [](const Callable<int(int)>& f, int x) { return f(x) + 1; },
                          {"f", "x"})
            .StaticMethod("DisposeVm", [](lua_State* L) { Vm::From(L).Dispose(); });

        // Version is bound through a getter alone, whereas IsAlive and InitPipeLineNotify are
        // bound by address, so access goes to the static variables themselves.
        Class<Statics>("Nexil.Test.Statics")
            .StaticField("IsAlive", &Statics::IsAlive)
            .StaticField("InitPipeLineNotify", &Statics::InitPipeLineNotify)
            .StaticProperty("Version", [] { return Statics::version; })
            .StaticEvent("UpdateEvent", &Statics::UpdateEvent)
            .StaticEvent("Changed", &Statics::Changed);

        // No constructor is bound, so scripts obtain a component through a derived class. tag is
        // reached through GetTag and is not bound as a field.
        Class<Component>("Nexil.Test.Component")
            .Field("enabled", &Component::enabled)
            .Method("GetTag", &Component::GetTag);
        Class<Behaviour>("Nexil.Test.Behaviour")
            .Base<Component>()
            .Constructor<>()
            .Method("Extra", &Behaviour::Extra)
            .StaticMethod("MakeAsComponent", []() -> std::shared_ptr<Component> {
                // Creates a Behaviour but returns it as its base, so the binding has to look at
                // the object's real class for Extra to be found.
                return std::make_shared<Behaviour>();
            });

        // The predicate tells the binding when a node that still exists must already count as
        // destroyed. The parent getter returns a null pointer for a root.
        Class<TreeNode>("Engine.TestNode")
            .HeldWeakly([](const TreeNode& n) { return n.destroyed; })
            .Property("name", [](const TreeNode& n) { return n.name; })
            .Property("parent", [](const TreeNode& n) { return n.parent.lock(); })
            .StaticMethod("Find",
                          [](const std::string& name) -> TreeNode* {
                              // Searches in scene order, so the first of several nodes with the
                              // same name wins. The raw pointer passes no ownership to the caller,
                              // and an unknown name yields null.
                              for (auto& n : Statics::scene) {
                                  if (n->name == name) {
                                      return n.get();
                                  }
                              }
                              return nullptr;
                          },
                          {"name"})
            .StaticMethod("NameOf", [](TreeNode* n) { return n != nullptr ? n->name : "<none>"; });
        // Passes no predicate of its own; the destroyed mark is still honoured through the one
        // registered for TreeNode.
        Class<RectTreeNode>("Engine.TestRectNode")
            .Base<TreeNode>()
            .HeldWeakly()
            .Field("width", &RectTreeNode::width);

        Class<NodeExtensions>("TestTransformEx")
            .Extension("TraverseUpUntil",
                       [](TreeNode& node, const Callable<bool(TreeNode*)>& rule) -> TreeNode* {
                           // Starts at the node itself, not at its parent. Holding a shared_ptr
                           // keeps the current node alive while the rule runs, even if the script
                           // causes the scene to drop it.
                           for (std::shared_ptr<TreeNode> n = node.shared_from_this(); n;
                                n = n->parent.lock()) {
                               if (rule(n.get())) {
                                   return n.get();
                               }
                           }
                           return nullptr;
                       },
                       {"rule"})
            .Extension("Depth", [](const TreeNode& node) {
                int depth = 0;
                // Counts the ancestors: 0 for a root, and 2 for a button inside a panel inside a
                // root.
                for (auto p = node.parent.lock(); p; p = p->parent.lock()) {
                    ++depth;
                }
                return depth;
            });

        Enum<Mood>("Nexil.Test.Mood").Value("Calm", Mood::Calm).Value("Angry", Mood::Angry);
        // The dotted name places the class two tables deep, while TestTopLevel below has no dot.
        Class<ZanthManager>("SDK.ZanthSDK.ZanthManager").StaticMethod("Describe", [](Mood m) {
            return m == Mood::Angry ? "angry" : "calm";
        });
        Class<TopLevel>("TestTopLevel").StaticMethod("Name", [] { return "top"; });

        Class<Convert>("Nexil.Test.Convert")
            .StaticMethod("Echo", [](const std::map<std::string, std::string>& m) { return m; })
            .StaticMethod("Kinds",
                          [](const std::unordered_map<std::string, Value>& m) {
                              // Stores the type code of each value and not the value itself, so a
                              // script can compare kinds as plain numbers.
                              std::map<std::string, int> kinds;
                              for (const auto& [k, v] : m) {
                                  kinds[k] = v.Type();
                              }
                              return kinds;
                          })
            .StaticMethod("Sum",
                          [](const std::vector<std::int64_t>& v) {
                              std::int64_t s = 0;
                              for (auto x : v) {
                                  s += x;
                              }
                              return s;
                          })
            .StaticMethod("Words",
                          [](std::string_view s) {
                              std::vector<std::string> words;
                              std::size_t start = 0;
                              // The comparison includes the end, so a trailing space yields a
                              // final empty word and an empty string yields one empty word.
                              while (start <= s.size()) {
                                  // After the last space find returns npos, which min cuts down to
                                  // the text's length. For "a bb" the words span 0 to 1 and 2 to
                                  // 4; start then becomes 5, beyond the size of 4, and the loop
                                  // ends.
                                  const auto end = std::min(s.find(' ', start), s.size());
                                  words.emplace_back(s.substr(start, end - start));
                                  start = end + 1;
                              }
                              return words;
                          })
            .StaticMethod("Reverse",
                          [](std::vector<std::uint8_t> b) {
                              // The bytes were taken by value, so they can be reversed in place
                              // and returned.
                              std::reverse(b.begin(), b.end());
                              return b;
                          })
            .StaticMethod("Length",
                          [](const std::optional<std::string>& s) -> std::optional<int> {
                              // Keeps "no string" apart from an empty one, which has length 0.
                              if (!s) {
                                  return std::nullopt;
                              }
                              return static_cast<int>(s->size());
                          })
            .StaticMethod("Byte", [](std::uint8_t v) { return v; })
            .StaticMethod("U64", [](std::uint64_t v) { return v; })
            .StaticMethod("Double", [](const Vector3& v) { return v * 2.0f; })
            .StaticMethod("Grid", [](const std::map<std::string, std::vector<int>>& m) {
                // Adds up the row lengths, so rows may differ: two cells and one cell give 3.
                std::size_t cells = 0;
                for (const auto& [k, row] : m) {
                    cells += row.size();
                }
                return cells;
            });
    });
}

}  // namespace Nexil::Testing
