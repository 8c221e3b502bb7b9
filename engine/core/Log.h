#pragma once
// The engine log: typed messages fanned out to listeners on any thread.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace Engine {

// Numbering is part of the script API (scripts compare against these values).
enum class LogType : int { Error = 0, Assert = 1, Warning = 2, Log = 3, Exception = 4 };

const char* LogTypeName(LogType type);

// Severity rank used by the level filter: Exception/Error/Assert 0, Warning 1, Log 2.
int LogSeverity(LogType type);

class Log {
public:
    using Listener =
        std::function<void(const std::string& message, const std::string& stackTrace, LogType)>;
    using ListenerId = std::uint64_t;

    static void Write(LogType type, std::string_view message, std::string_view stackTrace = {});
    static void Info(std::string_view message) { Write(LogType::Log, message); }
    static void Warning(std::string_view message) { Write(LogType::Warning, message); }
    static void Error(std::string_view message) { Write(LogType::Error, message); }
    static void Exception(std::string_view message, std::string_view stackTrace = {}) {
        Write(LogType::Exception, message, stackTrace);
    }

    // Listeners run on the writing thread, under no engine lock other than the log's own
    // listener-list snapshot; a listener may write to the log again (it is not re-entered):
    // a message written from inside a listener, on that thread, goes to the stderr sink only.
    // A listener that throws is reported on stderr and the others still run. A listener
    // removed while another thread is writing may still receive that one message.
    static ListenerId AddListener(Listener listener);
    static void RemoveListener(ListenerId id);

    // Messages less severe than `lowest` are dropped before they reach any listener.
    static void SetLevel(LogType lowest);
    static LogType Level();

    // The stderr sink ("[frame N] Type: message", then the stack trace, if any, on the
    // following lines); N is Time::SafeFrameCount(). On by default.
    static void EnableStderr(bool enabled);

    // Drops all listeners, restores the default level (LogType::Log: everything) and turns
    // the stderr sink back on.
    static void Reset();
};

}  // namespace Engine
