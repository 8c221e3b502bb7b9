#pragma once
// A timed list of input events and application requests that drives a headless run.
//
// Text form, one step a line ('#' starts a comment):
//   <frame> key <KeyName>             press: down at <frame>, up one frame later
//   <frame> keydown|keyup <KeyName>
//   <frame> touch <x> <y>             tap with finger 0: begins at <frame>, ends one frame later
//   <frame> touchbegin|touchmove|touchend <finger> <x> <y>
//   <frame> mousemove <x> <y>
//   <frame> mousedown|mouseup <button>
//   <frame> click <object name...>    a click on the active object of that name
//   <frame> pause | resume | quit [exit code]
// JSON form: an array of objects {"frame": N, "do": "<command>", ...} with the arguments as
// members: "key", "x", "y", "finger", "button", "object", "code".

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Input.h"
#include "engine/core/Math.h"

namespace Nexil::Player {

struct InputStep {
    enum class Kind {
        Key,
        KeyDown,
        KeyUp,
        Touch,
        TouchBegin,
        TouchMove,
        TouchEnd,
        MouseMove,
        MouseDown,
        MouseUp,
        Click,
        Pause,
        Resume,
        Quit
    };
    std::int64_t frame = 0;
    Kind kind = Kind::Key;
    Engine::KeyCode key = Engine::KeyCode::None;
    int finger = 0;  // also the mouse button, and the exit code of quit
    Engine::Vector2 position{};
    std::string object;
    int line = 0;  // where it came from, for messages
};

class InputScript {
  public:
    // Throws std::runtime_error naming the source and line of the first bad step.
    static InputScript Parse(const std::string& text, const std::string& sourceName);
    static InputScript Load(const std::string& path);

    // Clicks are delegated: returns false when no active object of that name exists.
    using ClickHandler = std::function<bool(const std::string& objectName)>;

    // Fed input takes effect at the next frame's input phase, so the driver feeds the input
    // steps of frame N at the end of frame N-1 and runs the other steps (clicks, pause,
    // resume, quit) during frame N. Steps of earlier frames that were missed run too.
    void FeedInput(std::int64_t frame);
    void RunActions(std::int64_t frame, const ClickHandler& click);
    // Both at once, for drivers without that distinction.
    void Apply(std::int64_t frame, const ClickHandler& click) {
        FeedInput(frame);
        RunActions(frame, click);
    }
    bool Finished() const { return nextInput_ >= steps_.size() && nextAction_ >= steps_.size(); }
    const std::vector<InputStep>& Steps() const { return steps_; }

  private:
    static InputScript ParseJson(const std::string& text, const std::string& sourceName);
    void Sort();
    std::vector<InputStep> steps_;
    std::size_t nextInput_ = 0;
    std::size_t nextAction_ = 0;
};

}  // namespace Nexil::Player
