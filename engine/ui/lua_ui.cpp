// Script surface of engine/ui. Components are held weakly like every scene object; an event is
// reached through its component (button.onClick:AddListener(f)) and lives as long as it. A Lua
// listener keeps its function referenced until it is removed or its component goes away.

#include "engine/ui/lua_ui.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/lua/Lua.h"
#include "engine/lua/MathTypes.h"
#include "engine/scene/RefConverter.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/lua_scene.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"

namespace Engine {

namespace {

// The event of a component, observed through the component's own lifetime.
template <class E, class C>
std::shared_ptr<E> EventOf(C& component, E C::*event) {
    // Aliasing constructor: the pointer addresses the event but shares the component's reference
    // count, so nothing is allocated and a weak handle made from it expires with the component.
    // The component must already be owned by a shared_ptr.
    return std::shared_ptr<E>(component.shared_from_this(), &(component.*event));
}

// A listener made from a Lua function, recognisable when the script removes it again.
template <class... A>
struct LuaListener {
    // Compared with the script's function on removal, which is why this is a named struct and not
    // a lambda.
    Lua::Callable<void(A...)> function;
    void operator()(const std::remove_cvref_t<A>&... args) const { function(args...); }
};

// A lists the plain argument types, and the event passes them by const reference. The resulting
// type has to be exactly that of the component's member: std::string gives UIEvent<const
// std::string&>, as in Text::onLinkClick, and no arguments give UIEvent<>, as in Button::onClick.
template <class... A>
void RegisterEvent(const std::string& fullName) {
    using Event = UIEvent<const A&...>;
    using Listener = LuaListener<A...>;
    // The predicate covers an owner that is marked destroyed while something still keeps its
    // memory alive.
    Lua::Class<Event>(fullName)
        .HeldWeakly(+[](const Event& e) { return e.ownerDestroyed(); })
        .Method("AddListener",
                [](Event& e, Lua::Callable<void(A...)> f) {
                    // Refused here so the error reaches the script that made the call, not a later
                    // Invoke, where it would only be logged.
                    if (!f)
                        throw std::invalid_argument("AddListener needs a function");
                    // The returned id is dropped, since scripts remove a listener by its function.
                    e.AddListener(Listener{std::move(f)});
                },
                {"call"})
        .Method("RemoveListener",
                [](Event& e, const Lua::Callable<void(A...)>& f) {
                    // The search runs from the newest entry and stops at the first match: a
                    // function added twice needs two removals. When nothing matches, the call does
                    // nothing.
                    e.RemoveListenerIf([&f](const typename Event::Listener& l) {
                        // target() gives null when the std::function holds another type, so
                        // listeners added from C++ are skipped. RemoveAllListeners makes no such
                        // distinction and drops them too.
                        const Listener* lua = l.template target<Listener>();
                        return lua != nullptr && lua->function == f;
                    });
                },
                {"call"})
        .Method("RemoveAllListeners", &Event::RemoveAllListeners)
        .Method("Invoke", [](const Event& e, const A&... args) { e.Invoke(args...); })
        .Property("listenerCount",
                  [](const Event& e) { return static_cast<int>(e.ListenerCount()); });
}

void RegisterText() {
    // start and length are a 0-based byte range in shownText. For Go <link="a">here</link> the
    // shown text is "Go here", with start 3 and length 4, which in Lua is string.sub(s, 4, 7).
    Lua::Class<TextLink>("Engine.TextLink")
        .ByValue()
        .Field("target", &TextLink::target)
        .Property("start", [](const TextLink& l) { return static_cast<int>(l.start); })
        .Property("length", [](const TextLink& l) { return static_cast<int>(l.length); });
    RegisterEvent<std::string>("Engine.UIStringEvent");
    // The links getter returns a copy of the list, so a later change of text, which rebuilds the
    // links, does not alter a list already fetched.
    Lua::Class<Text>("Engine.Text")
        .Base<Component>()
        .HeldWeakly()
        .Property(
            "text", [](const Text& t) -> const std::string& { return t.text(); },
            [](Text& t, std::string text) { t.SetText(std::move(text)); })
        .Property("richText", &Text::richText, &Text::SetRichText)
        .Property("shownText", [](const Text& t) -> const std::string& { return t.shownText(); })
        .Field("color", &Text::color)
        .Field("fontSize", &Text::fontSize)
        .Property("links", [](const Text& t) { return t.links(); })
        .Property("onLinkClick", [](Text& t) { return EventOf(t, &Text::onLinkClick); })
        // 0-based, as the host's lists are.
        .Method("ClickLink",
                [](Text& t, int index) {
                    // A negative index gives false before the cast, which would turn -1 into a
                    // huge unsigned value.
                    return index >= 0 && t.ClickLink(static_cast<std::size_t>(index));
                },
                {"index"})
        .Method("ClickLink", [](Text& t, const std::string& target) { return t.ClickLink(target); },
                {"target"});
}

// These enum names are listed separately from those given to the component registry, so a new
// enumerator must be added in both places to reach scripts and scene files.
void RegisterImage() {
    Lua::Enum<ImageType>("Engine.ImageType")
        .Value("Simple", ImageType::Simple)
        .Value("Sliced", ImageType::Sliced)
        .Value("Tiled", ImageType::Tiled)
        .Value("Filled", ImageType::Filled);
    Lua::Enum<FillMethod>("Engine.FillMethod")
        .Value("Horizontal", FillMethod::Horizontal)
        .Value("Vertical", FillMethod::Vertical)
        .Value("Radial90", FillMethod::Radial90)
        .Value("Radial180", FillMethod::Radial180)
        .Value("Radial360", FillMethod::Radial360);
    Lua::Class<Image>("Engine.Image")
        .Base<Component>()
        .HeldWeakly()
        .Field("color", &Image::color)
        .Field("type", &Image::type)
        .Field("fillMethod", &Image::fillMethod)
        .Property("fillAmount", &Image::fillAmount, &Image::SetFillAmount)
        .Field("fillOrigin", &Image::fillOrigin)
        .Field("fillClockwise", &Image::fillClockwise)
        .Field("preserveAspect", &Image::preserveAspect);
}

void RegisterButton() {
    Lua::Enum<Transition>("Engine.Transition")
        .Value("None", Transition::None)
        .Value("ColorTint", Transition::ColorTint)
        .Value("SpriteSwap", Transition::SpriteSwap)
        .Value("Animation", Transition::Animation);
    RegisterEvent<>("Engine.UIEvent");
    // Click can pass an empty event because OnPointerClick ignores its argument. When the button
    // accepts the click, the persistent calls run before the onClick listeners.
    Lua::Class<Button>("Engine.Button")
        .Base<Component>()
        .HeldWeakly()
        .Field("interactable", &Button::interactable)
        .Field("transition", &Button::transition)
        .Property("onClick", [](Button& b) { return EventOf(b, &Button::onClick); })
        .Method("IsInteractable", &Button::IsInteractable)
        // What a pointer click does: ignored unless interactable and active.
        .Method("Click", [](Button& b) { b.OnPointerClick({}); });
}

}  // namespace

// The scene surface goes first because the UI classes name Component as their base. If a
// registration throws, call_once leaves the flag unset, and the next call starts again from the
// top.
void RegisterLuaUI() {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterLuaScene();
        RegisterText();
        RegisterImage();
        RegisterButton();
    });
}

}  // namespace Engine
