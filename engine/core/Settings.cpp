/*
 * Answers typed lookups by dotted path from one parsed JSON document and a map of text overrides.
 * A getter takes the lock, makes sure the document is loaded, tries the override for the exact
 * path and only then walks the document. Override text is parsed at each lookup by the rules of
 * the getter that asks. Loading replaces the document but leaves the overrides in place; Reset
 * clears both.
 */
#include "engine/core/Settings.h"

#include <fmt/format.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>

#include "engine/core/Application.h"
#include "engine/core/Files.h"
#include "engine/core/Log.h"

namespace Engine {

namespace {

// The mutex is recursive, so a thread that already holds it can enter another Settings method
// without deadlock.
struct SettingsState {
    std::recursive_mutex mutex;
    bool loaded = false;
    std::string source;
    rapidjson::Document doc;
    std::map<std::string, std::string> overrides;
    SettingsState() { doc.SetObject(); }
};

// Created on first use and never deleted, so it stays usable from destructors that run at program
// exit.
SettingsState& S() {
    static SettingsState* state = new SettingsState;
    return *state;
}

std::string SettingsPath() {
    return Files::Join(Application::appPath(), "settings.json");
}

// Parses into a local document and swaps it in only on success, so a throw leaves the earlier
// document, source and loaded flag as they were.
void LoadText(SettingsState& s, const std::string& json, const std::string& sourceName) {
    rapidjson::Document doc;
    doc.Parse(json.data(), json.size());
    if (doc.HasParseError()) {
        const std::size_t offset = std::min(doc.GetErrorOffset(), json.size());
        const std::size_t line =
            1 + static_cast<std::size_t>(std::count(json.begin(), json.begin() + offset, '\n'));
        const std::size_t lineStart = json.rfind('\n', offset == 0 ? 0 : offset - 1);
        const std::size_t column =
            lineStart == std::string::npos || offset == 0 ? offset + 1 : offset - lineStart;
        throw std::runtime_error(fmt::format(
            "Settings: {}: malformed JSON at offset {} (line {}, column {}): {}", sourceName,
            offset, line, column, rapidjson::GetParseError_En(doc.GetParseError())));
    }
    if (!doc.IsObject())
        throw std::runtime_error(
            fmt::format("Settings: {}: the top level must be a JSON object", sourceName));
    s.doc.Swap(doc);
    s.source = sourceName;
    s.loaded = true;
}

void LoadFile(SettingsState& s) {
    const std::string path = SettingsPath();
    if (!Files::Exists(path)) {
        // A missing file still counts as loaded, so getters don't look for it again.
        s.doc.SetObject();
        s.source = path;
        s.loaded = true;
        return;
    }
    LoadText(s, Files::ReadAll(path), path);
}

void EnsureLoaded(SettingsState& s) {
    if (s.loaded)
        return;
    try {
        LoadFile(s);
    } catch (const std::exception& e) {
        Log::Error(e.what());
        // After a failure the empty object is marked as loaded, so the error is logged once and
        // not by every later getter.
        s.doc.SetObject();
        s.loaded = true;
    }
}

// Follows the path one part at a time: "hosts.0" takes member "hosts", then element 0 of that
// array. Returns null when a part is missing or the path goes on below a plain value. A key that
// itself contains a dot can't be reached. The result points into s.doc, so it is valid only until
// the document is replaced; use it under the lock.
const rapidjson::Value* Find(const SettingsState& s, const std::string& path) {
    const rapidjson::Value* v = &s.doc;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = std::min(path.find('.', start), path.size());
        const std::string part = path.substr(start, dot - start);
        if (v->IsObject()) {
            auto it = v->FindMember(rapidjson::StringRef(part.data(), part.size()));
            if (it == v->MemberEnd())
                return nullptr;
            v = &it->value;
        } else if (v->IsArray()) {
            std::size_t index = 0;
            auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), index);
            // The whole part must be a number within the array: "1x", "-1" and an empty part all
            // fail.
            if (ec != std::errc{} || end != part.data() + part.size() || part.empty() ||
                index >= v->Size())
                return nullptr;
            v = &(*v)[static_cast<rapidjson::SizeType>(index)];
        } else {
            return nullptr;
        }
        if (dot >= path.size())
            return v;
        start = dot + 1;
    }
}

// Matches the full path only: an override of "a" is not seen by a lookup of "a.b".
const std::string* Override(const SettingsState& s, const std::string& path) {
    auto it = s.overrides.find(path);
    return it == s.overrides.end() ? nullptr : &it->second;
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return std::string(text);
}

}  // namespace

void Settings::Load() {
    SettingsState& s = S();
    std::lock_guard lock(s.mutex);
    LoadFile(s);
}

void Settings::LoadFromText(const std::string& json, const std::string& sourceName) {
    SettingsState& s = S();
    std::lock_guard lock(s.mutex);
    LoadText(s, json, sourceName);
}

bool Settings::Has(const std::string& path) {
    SettingsState& s = S();
    std::lock_guard lock(s.mutex);
    EnsureLoaded(s);
    // Checks presence, not type: a JSON null or a value of an unexpected type counts too.
    return Override(s, path) || Find(s, path);
}

std::string Settings::GetString(const std::string& path, const std::string& defaultValue) {
    SettingsState& s = S();
    std::lock_guard lock(s.mutex);
    EnsureLoaded(s);
    if (const auto* o = Override(s, path))
        return *o;
    const auto* v = Find(s, path);
    return v && v->IsString() ? std::string(v->GetString(), v->GetStringLength()) : defaultValue;
}

long long Settings::GetInt(const std::string& path, long long defaultValue) {
    SettingsState& s = S();
    std::lock_guard lock(s.mutex);
    EnsureLoaded(s);
    // An override that doesn't parse gives the default, not the file's value. " 12 " reads as 12;
    // "12.5" stops at the dot and is rejected.
    if (const auto* o = Override(s, path)) {
        const std::string text = Trim(*o);
        long long value = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        return ec == std::errc{} && end == text.data() + text.size() && !text.empty()
                   ? value
                   : defaultValue;
    }
    const auto* v = Find(s, path);
    if (!v || !v->IsNumber())
        return defaultValue;
    if (v->IsInt64())
        return v->GetInt64();
    if (v->IsDouble()) {
        const double d = v->GetDouble();
        // Accepts a number written as 3.0 but not 2.5. The bounds lie just inside the range of
        // long long, so the cast can't overflow.
        if (std::trunc(d) == d && d >= -9.2e18 && d <= 9.2e18)
            return static_cast<long long>(d);
    }
    return defaultValue;
}

double Settings::GetNumber(const std::string& path, double defaultValue) {
    SettingsState& s = S();
    std::lock_guard lock(s.mutex);
    EnsureLoaded(s);
    if (const auto* o = Override(s, path)) {
        const std::string text = Trim(*o);
        // strtod converts nothing from empty text and leaves end at its start, which would pass
        // the whole-text test below and return 0.
        if (text.empty())
            return defaultValue;
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        return end == text.c_str() + text.size() ? value : defaultValue;
    }
    const auto* v = Find(s, path);
    return v && v->IsNumber() ? v->GetDouble() : defaultValue;
}

bool Settings::GetBool(const std::string& path, bool defaultValue) {
    SettingsState& s = S();
    std::lock_guard lock(s.mutex);
    EnsureLoaded(s);
    if (const auto* o = Override(s, path)) {
        const std::string text = Lower(Trim(*o));
        if (text == "true" || text == "1" || text == "yes" || text == "on")
            return true;
        if (text == "false" || text == "0" || text == "no" || text == "off")
            return false;
        return defaultValue;
    }
    // The document needs a real JSON boolean; a number 1 or a string "true" gives the default
    // here, unlike in an override.
    const auto* v = Find(s, path);
    return v && v->IsBool() ? v->GetBool() : defaultValue;
}

std::vector<std::string> Settings::GetStringList(const std::string& path) {
    SettingsState& s = S();
    std::lock_guard lock(s.mutex);
    EnsureLoaded(s);
    std::vector<std::string> out;
    // Lives at method scope because v may point into it until the loop at the end.
    rapidjson::Document parsed;
    const rapidjson::Value* v = nullptr;
    if (const auto* o = Override(s, path)) {
        const std::string text = Trim(*o);
        if (!text.empty() && text.front() == '[') {
            parsed.Parse(text.data(), text.size());
            if (parsed.HasParseError())
                return out;
            v = &parsed;
        } else {
            // Splits at commas and trims the pieces: "a, b" gives "a" and "b", and "a," gives "a"
            // and an empty string. Empty text gives an empty list.
            std::size_t start = 0;
            while (!text.empty() && start <= text.size()) {
                const std::size_t comma = std::min(text.find(',', start), text.size());
                out.push_back(Trim(std::string_view(text).substr(start, comma - start)));
                start = comma + 1;
            }
            return out;
        }
    } else {
        v = Find(s, path);
    }
    if (!v || !v->IsArray())
        return out;
    for (const auto& item : v->GetArray()) {
        // One item that isn't a string discards the whole list, including the items already read.
        if (!item.IsString())
            return {};
        out.emplace_back(item.GetString(), item.GetStringLength());
    }
    return out;
}

// Does not load the file. The override outlasts later loads, until Reset.
void Settings::Set(const std::string& path, const std::string& value) {
    SettingsState& s = S();
    std::lock_guard lock(s.mutex);
    s.overrides[path] = value;
}

void Settings::Reset() {
    SettingsState& s = S();
    std::lock_guard lock(s.mutex);
    // Makes the next getter read the settings file again.
    s.loaded = false;
    s.source.clear();
    s.doc.SetObject();
    s.overrides.clear();
}

}  // namespace Engine
