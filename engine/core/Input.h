#pragma once
// Keys, touches and the mouse as scripts read them, fed headless through InputFeed. Fed events
// take effect at the next frame's input phase, so "down this frame" means exactly one frame.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"

namespace Engine {

enum class KeyCode : int {
    None = 0,
    Backspace = 8, Tab = 9, Return = 13, Escape = 27, Space = 32,
    Alpha0 = 48, Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
    A = 97, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Delete = 127,
    UpArrow = 273, DownArrow, RightArrow, LeftArrow,
    F1 = 282, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    LeftShift = 304, RightShift = 303, LeftControl = 306, RightControl = 305,
    LeftAlt = 308, RightAlt = 307,
    Mouse0 = 323, Mouse1, Mouse2,
};

// "Escape", "A", "Alpha1", "F5", ... (case-insensitive); none for an unknown name.
std::optional<KeyCode> KeyCodeFromName(std::string_view name);
std::string KeyCodeName(KeyCode key);

enum class TouchPhase : int { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Canceled = 4 };

struct Touch {
    int fingerId = 0;
    Vector2 position{};
    Vector2 deltaPosition{};
    TouchPhase phase = TouchPhase::Began;
    int tapCount = 1;
};

class Input {
public:
    static bool GetKey(KeyCode key);
    static bool GetKeyDown(KeyCode key);
    static bool GetKeyUp(KeyCode key);
    static bool anyKey();
    static bool anyKeyDown();

    static int touchCount();
    static Touch GetTouch(int index);  // throws std::out_of_range for a bad index
    static const std::vector<Touch>& touches();

    static bool GetMouseButton(int button);
    static bool GetMouseButtonDown(int button);
    static bool GetMouseButtonUp(int button);
    static Vector3 mousePosition();

    // Frame loop: applies the events fed since the last frame.
    static void BeginFrame();
    static void Reset();
};

// Headless input source. Any thread may feed; events queue until the next input phase
// (Input::BeginFrame), which applies them in feeding order with one rule: each key, mouse
// button and finger changes at most once per frame, so a later event for it (and every event
// for it after that) waits for the next frame. KeyDown + KeyUp fed together is a press.
// Touches: Began in the frame applied, then Stationary; Moved for one frame (with
// deltaPosition) when moved to another position; Ended for one frame, then removed. A move or
// end of an unknown finger, a begin of an active one, a down of a held key or an up of a
// released one is ignored. Mouse moves wait behind deferred mouse-button events.
class InputFeed {
public:
    static void KeyDown(KeyCode key);
    static void KeyUp(KeyCode key);
    static void KeyPress(KeyCode key);  // down this frame, up the next
    static void TouchBegin(int fingerId, Vector2 position);
    static void TouchMove(int fingerId, Vector2 position);
    static void TouchEnd(int fingerId, Vector2 position);
    static void MouseMove(Vector2 position);
    static void MouseButton(int button, bool down);  // buttons 0..6 (KeyCode Mouse0 + button)
};

}  // namespace Engine
