#pragma once
// Values exchanged between the scripts, the SDK manager and the SDK implementations.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace SDK {

// Event maps and request parameters: string to string. Booleans travel as "true" / "false".
using StringMap = std::map<std::string, std::string>;
// A request parameter the scripts may leave out (nil).
using SDKParam = std::optional<StringMap>;

// A UTC calendar time, to the second.
using DateTime = std::chrono::sys_seconds;
// One value of a string-to-object map (typed analytics).
using AnalyseValue =
    std::variant<std::monostate, bool, std::int64_t, double, std::string, DateTime>;
using AnalyseMap = std::map<std::string, AnalyseValue>;

}  // namespace SDK
