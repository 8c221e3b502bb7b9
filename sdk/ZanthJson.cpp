/*
 * Converts between JSON text and the SDK records with rapidjson. Reading goes through ParseObject,
 * which rejects anything but an object, and then through the Read overloads, which copy a member
 * only if its type fits. Writing streams members straight into a buffer in the order of the calls.
 * Redacted and ParseDecimal stand apart: one prepares a reply for the log, the other reads the
 * plain numeric codes that some replies carry.
 */
#include "sdk/ZanthJson.h"

#include <fmt/format.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <charconv>
#include <stdexcept>

namespace SDK::ZanthSDK {

namespace {

using rapidjson::Document;
using rapidjson::Value;

// Throws in two cases: text that does not parse, and text such as [1] that parses but has another
// root type. Callers can then look members up without checking the root again.
Document ParseObject(std::string_view json) {
    Document doc;
    doc.Parse(json.data(), json.size());
    if (doc.HasParseError())
        throw std::runtime_error(fmt::format("{} (at offset {})",
                                             rapidjson::GetParseError_En(doc.GetParseError()),
                                             doc.GetErrorOffset()));
    if (!doc.IsObject())
        throw std::runtime_error("the JSON text is not an object");
    return doc;
}

// The three overloads are picked by the type of the output variable. A missing or mistyped member
// leaves that variable as it was, so defaults must be in place beforehand. The explicit length
// keeps strings with embedded zero characters whole.
void Read(const Value& obj, const char* name, std::string& out) {
    auto it = obj.FindMember(name);
    if (it != obj.MemberEnd() && it->value.IsString())
        out.assign(it->value.GetString(), it->value.GetStringLength());
}

// IsInt accepts only whole numbers that fit 32 signed bits, so 1.0, "1" and 3000000000 all leave
// the output unchanged.
void Read(const Value& obj, const char* name, std::int32_t& out) {
    auto it = obj.FindMember(name);
    if (it != obj.MemberEnd() && it->value.IsInt())
        out = it->value.GetInt();
}

void Read(const Value& obj, const char* name, bool& out) {
    auto it = obj.FindMember(name);
    if (it != obj.MemberEnd() && it->value.IsBool())
        out = it->value.GetBool();
}

// Goes through an integer that starts as the current enum value, so a missing member writes the
// same value back. The number is not compared with the known enumerators.
template <class E>
void ReadEnum(const Value& obj, const char* name, E& out) {
    auto value = static_cast<std::int32_t>(out);
    Read(obj, name, value);
    out = static_cast<E>(value);
}

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// Valid only between StartObject and EndObject, as it writes one key and its value into the open
// object.
void Member(Writer& w, const char* name, const std::string& value) {
    w.Key(name);
    w.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

}  // namespace

// Member names are matched exactly, including case. The record owns copies of its strings, so it
// stays valid after the document is destroyed.
SDKInitInfo ZanthJson::ParseInitInfo(std::string_view json) {
    const Document doc = ParseObject(json);
    SDKInitInfo info;
    ReadEnum(doc, "result", info.result);
    Read(doc, "message", info.message);
    Read(doc, "appId", info.appId);
    Read(doc, "appKey", info.appKey);
    Read(doc, "curChannelId", info.curChannelId);
    Read(doc, "gameChannelId", info.gameChannelId);
    Read(doc, "haveExitConfirm", info.haveExitConfirm);
    Read(doc, "canSwitchAccount", info.canSwitchAccount);
    Read(doc, "canLogout", info.canLogout);
    Read(doc, "sdkBaseInfoJson", info.sdkBaseInfoJson);
    return info;
}

// An object without "suc" still parses and yields a record with suc at its default, so callers
// must look at that field and not take a normal return as a successful login.
SDKLoginResult ZanthJson::ParseLoginResult(std::string_view json) {
    const Document doc = ParseObject(json);
    SDKLoginResult login;
    Read(doc, "suc", login.suc);
    Read(doc, "message", login.message);
    Read(doc, "userID", login.userID);
    Read(doc, "sdkUserID", login.sdkUserID);
    Read(doc, "username", login.username);
    Read(doc, "sdkUsername", login.sdkUsername);
    Read(doc, "token", login.token);
    Read(doc, "extension", login.extension);
    Read(doc, "state", login.state);
    Read(doc, "sdkBaseInfoJson", login.sdkBaseInfoJson);
    return login;
}

// Numeric-looking fields are written as strings too, so a level of 12 appears as
// "nRoleLevel":"12".
std::string ZanthJson::Serialize(const SDKRoleInfo& r) {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    Member(w, "nServerId", r.nServerId);
    Member(w, "sServerName", r.sServerName);
    Member(w, "nRoleId", r.nRoleId);
    Member(w, "sRoleName", r.sRoleName);
    Member(w, "nRoleBalance", r.nRoleBalance);
    Member(w, "nRoleVipLevel", r.nRoleVipLevel);
    Member(w, "nRoleLevel", r.nRoleLevel);
    Member(w, "sRoleGender", r.sRoleGender);
    Member(w, "sRolePower", r.sRolePower);
    Member(w, "nRoleCreateTime", r.nRoleCreateTime);
    Member(w, "nRoleProfessionId", r.nRoleProfessionId);
    Member(w, "nRoleProfessionName", r.nRoleProfessionName);
    Member(w, "nPartyId", r.nPartyId);
    Member(w, "sPartyName", r.sPartyName);
    Member(w, "nPartyRoleId", r.nPartyRoleId);
    Member(w, "sPartyRoleName", r.sPartyRoleName);
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

// With the single entry a=1 the result is {"a":"1","End":"end"}. Lengths are passed for keys and
// values alike, so embedded zero characters are kept and escaped.
std::string ZanthJson::ReportData(const StringMap& data) {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    for (const auto& [key, value] : data) {
        w.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
        w.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
    }
    Member(w, "End", "end");
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

// Reports bad text by an empty result instead of throwing, so building a log line cannot stop the
// reply from being handled. For the member "token", {"token":"abc","suc":true} becomes
// {"token":"***","suc":true}; a value of another type is replaced as well, and members inside
// nested objects are left alone.
std::optional<std::string> ZanthJson::Redacted(std::string_view json, const char* member) {
    Document doc;
    doc.Parse(json.data(), json.size());
    if (doc.HasParseError() || !doc.IsObject())
        return std::nullopt;
    auto it = doc.FindMember(member);
    if (it != doc.MemberEnd())
        it->value.SetString("***");
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    doc.Accept(w);
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::int32_t ZanthJson::ParseDecimal(std::string_view text) {
    std::string_view t = text;
    while (!t.empty() &&
           (t.front() == ' ' || t.front() == '\t' || t.front() == '\r' || t.front() == '\n'))
        t.remove_prefix(1);
    while (!t.empty() &&
           (t.back() == ' ' || t.back() == '\t' || t.back() == '\r' || t.back() == '\n'))
        t.remove_suffix(1);
    // from_chars does not accept a leading plus, so one is removed here: "+12" gives 12. The look
    // at the next character keeps "+-5" from turning into a valid -5, and a lone "+" is left to
    // fail below.
    if (t.size() > 1 && t.front() == '+' && t[1] != '-')
        t.remove_prefix(1);
    std::int32_t value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    // Requiring the parse to end at the last character rejects "12a", and the error code rejects
    // values beyond 32 bits such as 3000000000. The message quotes the text before trimming.
    if (t.empty() || ec != std::errc() || end != t.data() + t.size())
        throw std::invalid_argument("'" + std::string(text) + "' is not a decimal 32-bit integer");
    return value;
}

}  // namespace SDK::ZanthSDK
