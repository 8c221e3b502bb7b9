#pragma once
// JSON of the publisher SDK's records. Reading: members missing from the JSON, null or of
// another type keep 0, false or empty; unknown members are ignored; text that is not a JSON
// object throws std::runtime_error with the parser's message and offset (never the text).
// Writing uses a JSON writer, so every string is escaped.

#include <optional>
#include <string>
#include <string_view>

#include "sdk/SDKInitInfo.h"
#include "sdk/SDKLoginResult.h"
#include "sdk/SDKRoleInfo.h"
#include "sdk/SDKTypes.h"

namespace SDK::ZanthSDK {

class ZanthJson {
  public:
    static SDKInitInfo ParseInitInfo(std::string_view json);
    static SDKLoginResult ParseLoginResult(std::string_view json);

    // One object with the sixteen fields in declared order, all strings.
    static std::string Serialize(const SDKRoleInfo& role);
    // {"key":"value",...,"End":"end"}: the entries in map order, then the fixed last member.
    static std::string ReportData(const StringMap& data);

    // The JSON text for a log line, with the value of the top-level member `member` replaced
    // by "***"; none when the text is not a JSON object.
    static std::optional<std::string> Redacted(std::string_view json, const char* member);

    // A decimal 32-bit integer, surrounding spaces allowed; throws std::invalid_argument.
    static std::int32_t ParseDecimal(std::string_view text);
};

}  // namespace SDK::ZanthSDK
