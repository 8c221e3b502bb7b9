/*
 * Turns an input script into a list of steps ordered by frame and replays it against the engine.
 * Parse reads the line format itself and hands a JSON array to ParseJson; both split presses into
 * down and up steps and then sort. Replay keeps two cursors over the same list: FeedInput sends
 * key, touch and mouse steps, RunActions carries out click, pause, resume and quit, and each
 * passes over the other's steps. The cursors only move forward, so callers must pass frames in
 * rising order, and a script plays once.
 */
#include "player/InputScript.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <fmt/format.h>
#include <algorithm>
#include <charconv>
#include <map>
#include <sstream>
#include <stdexcept>

#include "engine/core/Application.h"
#include "engine/core/Files.h"
#include "engine/core/Log.h"

namespace Nexil::Player {
namespace {

using Kind = InputStep::Kind;

// Both formats look commands up here, so a new entry reaches the two parsers at once and each
// switch needs a case for it. Names are case-sensitive.
const std::map<std::string, Kind>& Commands() {
    static const std::map<std::string, Kind> commands = {
        {"key", Kind::Key},
        {"keydown", Kind::KeyDown},
        {"keyup", Kind::KeyUp},
        {"touch", Kind::Touch},
        {"touchbegin", Kind::TouchBegin},
        {"touchmove", Kind::TouchMove},
        {"touchend", Kind::TouchEnd},
        {"mousemove", Kind::MouseMove},
        {"mousedown", Kind::MouseDown},
        {"mouseup", Kind::MouseUp},
        {"click", Kind::Click},
        {"pause", Kind::Pause},
        {"resume", Kind::Resume},
        {"quit", Kind::Quit},
    };
    return commands;
}

// The line format passes a line number; ParseJson, through Key, passes the position of the step in
// the array.
[[noreturn]] void Fail(const std::string& source, int line, const std::string& what) {
    throw std::runtime_error(fmt::format("{}:{}: {}", source, line, what));
}

// The whole word must be a number that fits T. For an int, "12a" and "1.5" stop before the end of
// the word and fail, "+5" fails because from_chars takes no plus sign, and a value out of range
// sets ec. Negative numbers pass, so callers check ranges themselves.
template <typename T>
T Number(const std::string& word, const std::string& source, int line, const char* what) {
    T value{};
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size()) {
        Fail(source, line, fmt::format("{} must be a number, got '{}'", what, word));
    }
    return value;
}

Engine::KeyCode Key(const std::string& name, const std::string& source, int line) {
    auto key = Engine::KeyCodeFromName(name);
    if (!key) {
        Fail(source, line, fmt::format("unknown key '{}'", name));
    }
    return *key;
}

// Presses and taps become a down step and an up step one frame later.
void Expand(InputStep step, std::vector<InputStep>& out) {
    // Key and Touch are replaced here and never reach the stored steps. A key step at frame 10
    // becomes KeyDown at 10 and KeyUp at 11, with the same key, finger and position.
    if (step.kind == Kind::Key || step.kind == Kind::Touch) {
        // The copy must be taken before step.kind changes, because the up step derives its own
        // kind from the original one.
        InputStep up = step;
        step.kind = step.kind == Kind::Key ? Kind::KeyDown : Kind::TouchBegin;
        up.kind = up.kind == Kind::Key ? Kind::KeyUp : Kind::TouchEnd;
        up.frame += 1;
        out.push_back(step);
        out.push_back(up);
        return;
    }
    out.push_back(step);
}

}  // namespace

InputScript InputScript::Parse(const std::string& text, const std::string& sourceName) {
    // No valid line starts with '[', since a line begins with a frame number, so the first
    // non-blank character is enough to tell the formats apart. Blank text gives a script without
    // steps.
    auto first = text.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && text[first] == '[') {
        return ParseJson(text, sourceName);
    }
    InputScript script;
    std::istringstream lines(text);
    std::string raw;
    int lineNo = 0;
    while (std::getline(lines, raw)) {
        // Counted before blank and comment lines are skipped, so errors show the line number of
        // the file.
        ++lineNo;
        // Everything from the first '#' is dropped, even inside a click's object name; a name
        // containing '#' needs the JSON format.
        if (auto hash = raw.find('#'); hash != std::string::npos) {
            raw.resize(hash);
        }
        std::istringstream words(raw);
        std::vector<std::string> w;
        for (std::string word; words >> word;) {
            w.push_back(word);
        }
        if (w.empty()) {
            continue;
        }
        if (w.size() < 2) {
            Fail(sourceName, lineNo, "expected '<frame> <command> ...'");
        }
        InputStep step;
        step.line = lineNo;
        step.frame = Number<std::int64_t>(w[0], sourceName, lineNo, "the frame");
        if (step.frame < 1) {
            Fail(sourceName, lineNo, "frames count from 1");
        }
        auto command = Commands().find(w[1]);
        if (command == Commands().end()) {
            Fail(sourceName, lineNo, fmt::format("unknown command '{}'", w[1]));
        }
        step.kind = command->second;
        // The count leaves out the frame and the command, hence the 2. "12 touch 100 200" has four
        // words and satisfies need(2, ...).
        auto need = [&](std::size_t count, const char* usage) {
            if (w.size() != count + 2) {
                Fail(sourceName, lineNo, fmt::format("'{}' takes {}", w[1], usage));
            }
        };
        // The index is that of the word in the line: 0 is the frame, 1 the command, and arguments
        // start at 2.
        auto number = [&](std::size_t i, const char* what) {
            return Number<float>(w[i], sourceName, lineNo, what);
        };
        switch (step.kind) {
            case Kind::Key:
            case Kind::KeyDown:
            case Kind::KeyUp:
                need(1, "a key name");
                step.key = Key(w[2], sourceName, lineNo);
                break;
            case Kind::Touch:
            case Kind::MouseMove:
                need(2, "x and y");
                step.position = {number(2, "x"), number(3, "y")};
                break;
            case Kind::TouchBegin:
            case Kind::TouchMove:
            case Kind::TouchEnd:
                need(3, "a finger, x and y");
                step.finger = Number<int>(w[2], sourceName, lineNo, "the finger");
                step.position = {number(3, "x"), number(4, "y")};
                break;
            case Kind::MouseDown:
            case Kind::MouseUp:
                need(1, "a mouse button");
                // The finger field also carries the mouse button, and for quit the exit code;
                // FeedInput and RunActions read it by kind.
                step.finger = Number<int>(w[2], sourceName, lineNo, "the button");
                break;
            case Kind::Click: {
                if (w.size() < 3) {
                    Fail(sourceName, lineNo, "'click' takes an object name");
                }
                // Object names may contain spaces: keep the rest of the line as written.
                auto at = raw.find(w[1]) + w[1].size();
                // The frame word is a number, so the first match of the command is the command
                // itself. In "30 click Play Button " it starts at 3 and ends at 8; the name runs
                // from 9 to 19, giving "Play Button" without the trailing space. The word count
                // checked above ensures that there is a name to find.
                auto begin = raw.find_first_not_of(" \t", at);
                auto end = raw.find_last_not_of(" \t\r");
                step.object = raw.substr(begin, end - begin + 1);
                break;
            }
            case Kind::Quit:
                if (w.size() > 3) {
                    Fail(sourceName, lineNo, "'quit' takes at most an exit code");
                }
                step.finger = w.size() == 3 ? Number<int>(w[2], sourceName, lineNo, "the code") : 0;
                break;
            case Kind::Pause:
            case Kind::Resume:
                need(0, "no arguments");
                break;
        }
        Expand(step, script.steps_);
    }
    // Lines may come in any frame order, and expanded up steps can land after later lines, so
    // sorting waits until all are read.
    script.Sort();
    return script;
}

// Follows the same rules as the line format but reads named members. Errors in a step give its
// position in the array, counted from 1, because JSON steps have no line number of their own.
InputScript InputScript::ParseJson(const std::string& text, const std::string& sourceName) {
    rapidjson::Document doc;
    doc.Parse(text.c_str(), text.size());
    if (doc.HasParseError()) {
        throw std::runtime_error(fmt::format("{}: invalid JSON at offset {}: {}", sourceName,
                                             doc.GetErrorOffset(),
                                             rapidjson::GetParseError_En(doc.GetParseError())));
    }
    if (!doc.IsArray()) {
        throw std::runtime_error(sourceName + ": expected an array of steps");
    }
    InputScript script;
    int index = 0;
    for (const auto& item : doc.GetArray()) {
        ++index;
        const std::string where = fmt::format("step {}", index);
        // Always throws, which the lambdas below rely on: they dereference the member right after
        // a failed check has called it.
        auto fail = [&](const std::string& what) {
            throw std::runtime_error(fmt::format("{}: {}: {}", sourceName, where, what));
        };
        if (!item.IsObject()) {
            fail("expected an object");
        }
        // Returns null for a missing member, which lets optional ones fall back to a default. One
        // that is present still goes through number() and must have the right type.
        auto member = [&](const char* name) -> const rapidjson::Value* {
            auto it = item.FindMember(name);
            return it == item.MemberEnd() ? nullptr : &it->value;
        };
        auto number = [&](const char* name) -> double {
            const auto* v = member(name);
            if (!v || !v->IsNumber()) {
                fail(fmt::format("'{}' must be a number", name));
            }
            return v->GetDouble();
        };
        // Hides the function's text parameter for the rest of the loop body.
        auto text = [&](const char* name) -> std::string {
            const auto* v = member(name);
            if (!v || !v->IsString()) {
                fail(fmt::format("'{}' must be a string", name));
            }
            return v->GetString();
        };
        InputStep step;
        step.line = index;
        // The cast drops the fraction, so 2.9 becomes frame 2, and 0.5 becomes 0 and is refused
        // below.
        step.frame = static_cast<std::int64_t>(number("frame"));
        if (step.frame < 1) {
            fail("frames count from 1");
        }
        auto command = Commands().find(text("do"));
        if (command == Commands().end()) {
            fail(fmt::format("unknown command '{}'", text("do")));
        }
        step.kind = command->second;
        switch (step.kind) {
            case Kind::Key:
            case Kind::KeyDown:
            case Kind::KeyUp:
                step.key = Key(text("key"), sourceName, index);
                break;
            case Kind::TouchBegin:
            case Kind::TouchMove:
            case Kind::TouchEnd:
                // Finger, button and exit code are optional here and default to 0, whereas the
                // line format demands the finger and the button.
                step.finger = member("finger") ? static_cast<int>(number("finger")) : 0;
                // Touch steps with a finger also need x and y, read by the shared case below.
                [[fallthrough]];
            case Kind::Touch:
            case Kind::MouseMove:
                step.position = {static_cast<float>(number("x")), static_cast<float>(number("y"))};
                break;
            case Kind::MouseDown:
            case Kind::MouseUp:
                step.finger = member("button") ? static_cast<int>(number("button")) : 0;
                break;
            case Kind::Click:
                step.object = text("object");
                break;
            case Kind::Quit:
                step.finger = member("code") ? static_cast<int>(number("code")) : 0;
                break;
            case Kind::Pause:
            case Kind::Resume:
                break;
        }
        Expand(step, script.steps_);
    }
    script.Sort();
    return script;
}

// The path doubles as the source name in parse errors. Failure to read or parse is thrown, and
// GamePlayer::Run turns it into exit code 2.
InputScript InputScript::Load(const std::string& path) {
    auto text = Engine::Files::TryReadAll(path);
    if (!text) {
        throw std::runtime_error("cannot read the input script '" + path + "'");
    }
    return Parse(*text, path);
}

// The sort must be stable so that steps of one frame keep their script order. Pressing a key at
// frame 10 and again at 11 gives down 10, up 11, down 11, up 12; swapping the two steps of frame
// 11 would press the key before releasing it.
void InputScript::Sort() {
    std::stable_sort(steps_.begin(), steps_.end(),
                     [](const InputStep& a, const InputStep& b) { return a.frame < b.frame; });
}

namespace {

// Names the actions and treats all other kinds as input. A new action kind has to be added here,
// or RunActions would skip it.
bool IsInput(Kind kind) {
    return kind != Kind::Click && kind != Kind::Pause && kind != Kind::Resume && kind != Kind::Quit;
}

}  // namespace

void InputScript::FeedInput(std::int64_t frame) {
    using Engine::InputFeed;
    // Takes every step due up to this frame, not just those equal to it, so steps of a skipped
    // frame are sent late rather than lost. Passed steps are not visited again.
    for (; nextInput_ < steps_.size() && steps_[nextInput_].frame <= frame; ++nextInput_) {
        const InputStep& s = steps_[nextInput_];
        switch (s.kind) {
            case Kind::KeyDown:
                InputFeed::KeyDown(s.key);
                break;
            case Kind::KeyUp:
                InputFeed::KeyUp(s.key);
                break;
            case Kind::TouchBegin:
                InputFeed::TouchBegin(s.finger, s.position);
                break;
            case Kind::TouchMove:
                InputFeed::TouchMove(s.finger, s.position);
                break;
            case Kind::TouchEnd:
                InputFeed::TouchEnd(s.finger, s.position);
                break;
            case Kind::MouseMove:
                InputFeed::MouseMove(s.position);
                break;
            case Kind::MouseDown:
                InputFeed::MouseButton(s.finger, true);
                break;
            case Kind::MouseUp:
                InputFeed::MouseButton(s.finger, false);
                break;
            default:
                break;  // actions, and presses expanded at parse time
        }
    }
}

void InputScript::RunActions(std::int64_t frame, const ClickHandler& click) {
    // Uses its own cursor, because the Input phase of a frame runs after FeedInput has already
    // moved past that frame's steps.
    for (; nextAction_ < steps_.size() && steps_[nextAction_].frame <= frame; ++nextAction_) {
        const InputStep& s = steps_[nextAction_];
        if (IsInput(s.kind)) {
            continue;
        }
        switch (s.kind) {
            case Kind::Pause:
                Engine::Application::SetPaused(true);
                break;
            case Kind::Resume:
                Engine::Application::SetPaused(false);
                break;
            case Kind::Quit:
                Engine::Application::Quit(s.finger);
                break;
            case Kind::Click:
                // An empty handler is treated like an object that was not found. The error is
                // logged and the script goes on with its next step.
                if (!click || !click(s.object)) {
                    Engine::Log::Error(
                        fmt::format("input script: frame {}: no active object named '{}' to click",
                                    frame, s.object));
                }
                break;
            default:
                break;
        }
    }
}

}  // namespace Nexil::Player
