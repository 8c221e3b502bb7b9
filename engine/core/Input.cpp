/*
 * Turns raw key, mouse and touch events into state that stays constant between two BeginFrame
 * calls. InputFeed methods append events to a queue under a mutex; Input::BeginFrame takes the
 * queue on the main thread, applies the events in order and leaves the results for the Input
 * getters. Each key, button or finger changes at most once per frame, and later events for it are
 * carried over, so a quick press and release is still seen as both. BeginFrame must run once per
 * frame before the getters are read.
 */
#include "engine/core/Input.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Engine {

namespace {

// Size of the key arrays, which are indexed directly by key code. ValidKey must pass before any
// indexing; it accepts 1 to 511.
constexpr int kKeySlots = 512;
constexpr int kMouseButtons = 7;  // Mouse0..Mouse6

// Key events use only code, touch events use code and position, and mouse moves use only position.
struct Event {
    enum class Kind { KeyDown, KeyUp, TouchBegin, TouchMove, TouchEnd, MouseMove } kind;
    int code = 0;  // key code (mouse buttons as Mouse0 + button) or finger id
    Vector2 position{};
};

struct InputState {
    std::mutex feedMutex;  // guards `fed` only; everything else is main-thread state
    std::vector<Event> fed;

    std::vector<Event> carried;  // deferred to the next frame by the one-change rule
    std::array<bool, kKeySlots> held{};
    std::array<bool, kKeySlots> down{};
    std::array<bool, kKeySlots> up{};
    std::vector<Touch> touches;
    Vector2 mouse{};
};

// Allocated on first use and never deleted, so it stays usable while other static objects are
// destroyed at exit.
InputState& S() {
    static InputState* state = new InputState;
    return *state;
}

bool ValidKey(int code) {
    return code > 0 && code < kKeySlots;
}

// The feeding side touches nothing but the queue, so it may run on any thread; checks on the event
// wait until Apply.
void Feed(Event e) {
    InputState& s = S();
    std::lock_guard lock(s.feedMutex);
    s.fed.push_back(e);
}

bool IsMouseButton(int code) {
    return code >= static_cast<int>(KeyCode::Mouse0) &&
           code < static_cast<int>(KeyCode::Mouse0) + kMouseButtons;
}

// The pointer goes into the vector and holds only until touches are added or erased.
Touch* FindTouch(std::vector<Touch>& touches, int finger) {
    for (auto& t : touches)
        if (t.fingerId == finger)
            return &t;
    return nullptr;
}

// Applies one event; returns true when it changed a key, button or finger.
bool Apply(InputState& s, const Event& e) {
    switch (e.kind) {
        case Event::Kind::KeyDown:
            // A repeated KeyDown for a held key is dropped, so key repeat from the source doesn't
            // produce a second down state.
            if (!ValidKey(e.code) || s.held[e.code])
                return false;
            s.held[e.code] = true;
            s.down[e.code] = true;
            return true;
        case Event::Kind::KeyUp:
            // A release without a press is ignored, for example one that arrives after Reset
            // cleared the held keys.
            if (!ValidKey(e.code) || !s.held[e.code])
                return false;
            s.held[e.code] = false;
            s.up[e.code] = true;
            return true;
        case Event::Kind::TouchBegin: {
            // A finger id can begin again only after its ended touch was erased. An end and a new
            // begin fed together work because the begin is carried to the next frame, where
            // BeginFrame erases first.
            if (FindTouch(s.touches, e.code))
                return false;
            Touch t;
            t.fingerId = e.code;
            t.position = e.position;
            t.phase = TouchPhase::Began;
            s.touches.push_back(t);
            return true;
        }
        case Event::Kind::TouchMove: {
            Touch* t = FindTouch(s.touches, e.code);
            if (!t || t->position == e.position)
                return false;
            // The delta must be taken before position is overwritten. BeginFrame has zeroed it and
            // a finger changes once per frame, so it covers the whole frame's movement.
            t->deltaPosition = e.position - t->position;
            t->position = e.position;
            t->phase = TouchPhase::Moved;
            return true;
        }
        case Event::Kind::TouchEnd: {
            Touch* t = FindTouch(s.touches, e.code);
            if (!t)
                return false;
            t->deltaPosition = e.position - t->position;
            t->position = e.position;
            // The touch stays in the list so that this frame's readers can see the end; the next
            // BeginFrame removes it.
            t->phase = TouchPhase::Ended;
            return true;
        }
        case Event::Kind::MouseMove:
            s.mouse = e.position;
            // Reported as no change, so several moves can apply in one frame and the last one
            // wins.
            return false;
    }
    return false;
}

const std::vector<std::pair<std::string, KeyCode>>& KeyNames() {
    static const auto* names = [] {
        auto* v = new std::vector<std::pair<std::string, KeyCode>>{
            {"None", KeyCode::None},
            {"Backspace", KeyCode::Backspace},
            {"Tab", KeyCode::Tab},
            {"Return", KeyCode::Return},
            {"Escape", KeyCode::Escape},
            {"Space", KeyCode::Space},
            {"Delete", KeyCode::Delete},
            {"UpArrow", KeyCode::UpArrow},
            {"DownArrow", KeyCode::DownArrow},
            {"RightArrow", KeyCode::RightArrow},
            {"LeftArrow", KeyCode::LeftArrow},
            {"LeftShift", KeyCode::LeftShift},
            {"RightShift", KeyCode::RightShift},
            {"LeftControl", KeyCode::LeftControl},
            {"RightControl", KeyCode::RightControl},
            {"LeftAlt", KeyCode::LeftAlt},
            {"RightAlt", KeyCode::RightAlt},
        };
        // The loops from here on add i to the first code of a run, so "Alpha3" becomes Alpha0 + 3.
        // The enum must keep the digits, letters, function keys and mouse buttons consecutive.
        for (int i = 0; i <= 9; ++i)
            v->emplace_back("Alpha" + std::to_string(i),
                            static_cast<KeyCode>(static_cast<int>(KeyCode::Alpha0) + i));
        for (int i = 0; i < 26; ++i)
            v->emplace_back(std::string(1, static_cast<char>('A' + i)),
                            static_cast<KeyCode>(static_cast<int>(KeyCode::A) + i));
        for (int i = 0; i < 12; ++i)
            v->emplace_back("F" + std::to_string(i + 1),
                            static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + i));
        for (int i = 0; i < 3; ++i)
            v->emplace_back("Mouse" + std::to_string(i),
                            static_cast<KeyCode>(static_cast<int>(KeyCode::Mouse0) + i));
        return v;
    }();
    return *names;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The cast matters because tolower is undefined for negative char values.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::optional<KeyCode> KeyCodeFromName(std::string_view name) {
    for (const auto& [n, code] : KeyNames())
        if (EqualsIgnoreCase(n, name))
            return code;
    return std::nullopt;
}

// A key without a table entry gives its number as text, which KeyCodeFromName doesn't read back.
std::string KeyCodeName(KeyCode key) {
    for (const auto& [n, code] : KeyNames())
        if (code == key)
            return n;
    return std::to_string(static_cast<int>(key));
}

// ---- Input ---------------------------------------------------------------------------------

bool Input::GetKey(KeyCode key) {
    return ValidKey(static_cast<int>(key)) && S().held[static_cast<int>(key)];
}
bool Input::GetKeyDown(KeyCode key) {
    return ValidKey(static_cast<int>(key)) && S().down[static_cast<int>(key)];
}
bool Input::GetKeyUp(KeyCode key) {
    return ValidKey(static_cast<int>(key)) && S().up[static_cast<int>(key)];
}

// Mouse buttons count too, since they share the held array with the keys.
bool Input::anyKey() {
    const auto& held = S().held;
    return std::find(held.begin(), held.end(), true) != held.end();
}

bool Input::anyKeyDown() {
    const auto& down = S().down;
    return std::find(down.begin(), down.end(), true) != down.end();
}

int Input::touchCount() {
    return static_cast<int>(S().touches.size());
}

// Returns a copy, which stays as it is when the next frame changes the list.
Touch Input::GetTouch(int index) {
    const auto& touches = S().touches;
    if (index < 0 || index >= static_cast<int>(touches.size()))
        throw std::out_of_range("Input.GetTouch: index " + std::to_string(index) +
                                " out of range (touchCount " + std::to_string(touches.size()) +
                                ")");
    return touches[static_cast<std::size_t>(index)];
}

// Refers to the live list, so its contents change with the next BeginFrame or Reset.
const std::vector<Touch>& Input::touches() {
    return S().touches;
}

namespace {
KeyCode MouseKey(int button) {
    return static_cast<KeyCode>(static_cast<int>(KeyCode::Mouse0) + button);
}
}  // namespace

// The range check keeps a button such as -1 from being read as the key code just below Mouse0.
bool Input::GetMouseButton(int button) {
    return button >= 0 && button < kMouseButtons && GetKey(MouseKey(button));
}
bool Input::GetMouseButtonDown(int button) {
    return button >= 0 && button < kMouseButtons && GetKeyDown(MouseKey(button));
}
bool Input::GetMouseButtonUp(int button) {
    return button >= 0 && button < kMouseButtons && GetKeyUp(MouseKey(button));
}

Vector3 Input::mousePosition() {
    return {S().mouse.x, S().mouse.y, 0.0f};
}

void Input::BeginFrame() {
    InputState& s = S();
    // Last frame's one-frame states end.
    s.down.fill(false);
    s.up.fill(false);
    std::erase_if(s.touches, [](const Touch& t) {
        return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
    });
    // Fingers still down start the frame as stationary; a move or end applied below replaces that.
    for (auto& t : s.touches) {
        t.phase = TouchPhase::Stationary;
        t.deltaPosition = {};
    }

    // Carried events go ahead of newly fed ones to keep the order in which they arrived. The clear
    // is needed because a moved-from vector has no specified contents.
    std::vector<Event> events = std::move(s.carried);
    s.carried.clear();
    {
        // The lock covers only the copy, so feeding threads don't wait while events are applied.
        std::lock_guard lock(s.feedMutex);
        events.insert(events.end(), s.fed.begin(), s.fed.end());
        s.fed.clear();
    }

    // Sources: key codes (mouse buttons included) and fingers (offset past the key range).
    auto source = [](const Event& e) -> long long {
        switch (e.kind) {
            case Event::Kind::KeyDown:
            case Event::Kind::KeyUp:
                return e.code;
            case Event::Kind::MouseMove:
                return -1;
            default:
                // The offset keeps even negative finger ids clear of key codes: the lowest int id
                // gives 2147484160, above the largest int.
                return static_cast<long long>(kKeySlots) + 0x100000000LL + e.code;
        }
    };
    // If Space goes down and up before one frame, the down applies and marks the key as changed,
    // and the up is carried. GetKeyDown is true in this frame and GetKeyUp in the next.
    std::set<long long> changed, deferred;
    bool mouseDeferred = false;
    for (const Event& e : events) {
        const long long src = source(e);
        bool defer;
        if (e.kind == Event::Kind::MouseMove)
            defer = mouseDeferred;
        else
            defer = changed.count(src) || deferred.count(src);
        if (defer) {
            s.carried.push_back(e);
            if (e.kind != Event::Kind::MouseMove)
                deferred.insert(src);
            const bool isKey = e.kind == Event::Kind::KeyDown || e.kind == Event::Kind::KeyUp;
            // Later pointer moves wait behind a held-back move or button event, so the pointer
            // can't overtake a click that was fed first.
            if (e.kind == Event::Kind::MouseMove || (isKey && IsMouseButton(e.code)))
                mouseDeferred = true;
            continue;
        }
        // Only an event that had an effect uses up the source's change. After an ignored KeyDown
        // for a held key, the KeyUp behind it still applies in this frame.
        if (Apply(s, e))
            changed.insert(src);
    }
}

// Held keys and touches vanish without an up or ended state, so code that waits for a release
// won't see one.
void Input::Reset() {
    InputState& s = S();
    {
        std::lock_guard lock(s.feedMutex);
        s.fed.clear();
    }
    s.carried.clear();
    s.held.fill(false);
    s.down.fill(false);
    s.up.fill(false);
    s.touches.clear();
    s.mouse = {};
}

// ---- InputFeed -----------------------------------------------------------------------------

void InputFeed::KeyDown(KeyCode key) {
    Feed({Event::Kind::KeyDown, static_cast<int>(key), {}});
}
void InputFeed::KeyUp(KeyCode key) {
    Feed({Event::Kind::KeyUp, static_cast<int>(key), {}});
}

// The pair spreads over two frames through the one-change rule. If the key is already held, the
// down is ignored and the up applies in the first frame.
void InputFeed::KeyPress(KeyCode key) {
    InputState& s = S();
    std::lock_guard lock(s.feedMutex);  // both halves together, nothing in between
    s.fed.push_back({Event::Kind::KeyDown, static_cast<int>(key), {}});
    s.fed.push_back({Event::Kind::KeyUp, static_cast<int>(key), {}});
}

void InputFeed::TouchBegin(int fingerId, Vector2 position) {
    Feed({Event::Kind::TouchBegin, fingerId, position});
}
void InputFeed::TouchMove(int fingerId, Vector2 position) {
    Feed({Event::Kind::TouchMove, fingerId, position});
}
void InputFeed::TouchEnd(int fingerId, Vector2 position) {
    Feed({Event::Kind::TouchEnd, fingerId, position});
}
void InputFeed::MouseMove(Vector2 position) {
    Feed({Event::Kind::MouseMove, 0, position});
}

// Buttons are fed as key codes, button 1 as Mouse0 + 1, so GetKey sees them as well. Buttons
// outside 0 to 6 are dropped.
void InputFeed::MouseButton(int button, bool down) {
    if (button < 0 || button >= kMouseButtons)
        return;
    const int code = static_cast<int>(KeyCode::Mouse0) + button;
    Feed({down ? Event::Kind::KeyDown : Event::Kind::KeyUp, code, {}});
}

}  // namespace Engine
