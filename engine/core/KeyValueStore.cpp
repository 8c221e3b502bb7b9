/*
 * Keeps typed values in one process-wide map and moves them to and from a JSON file. Each read,
 * write or delete takes the lock and calls EnsureLoaded first, which captures the path and parses
 * the file once; after that, calls work on the map alone until Save writes all of it out. Parse
 * and Serialize are two halves of one format, so a change to one needs the other to follow. Reset
 * returns to the unloaded state, and the next use then picks up the folder and file again.
 */
#include "engine/core/KeyValueStore.h"

#include <fmt/format.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <exception>
#include <map>
#include <mutex>
#include <variant>

#include "engine/core/Application.h"
#include "engine/core/Files.h"
#include "engine/core/Log.h"

namespace Engine {

namespace {

constexpr const char* kFileName = "prefs.json";
constexpr const char* kFormat = "nexil-prefs";
constexpr int kVersion = 1;
// Full precision makes a float read back as the exact value that was written; the NaN and Inf flag
// accepts the non-finite numbers that Serialize may write.
constexpr unsigned kParseFlags =
    rapidjson::kParseFullPrecisionFlag | rapidjson::kParseNanAndInfFlag;

using Value = std::variant<int, float, std::string>;

struct StoreState {
    std::recursive_mutex mutex;  // recursive: a log listener may read the store
    bool loaded = false;
    std::string path;  // captured when loaded; empty: memory only
    std::map<std::string, Value> values;
};

// Allocated once and never deleted, so the store stays usable from static destructors at exit.
StoreState& S() {
    static StoreState* state = new StoreState;
    return *state;
}

// Empty when no folder is set, which the rest of the code takes as memory only.
std::string CurrentPath() {
    const std::string& folder = Application::persistentDataPath();
    return folder.empty() ? std::string() : Files::Join(folder, kFileName);
}

// Throws when the document as a whole is unusable, but only warns about and skips a single bad
// entry. Entries gather in a local map that replaces s.values at the end, so a throw leaves the
// store's map as it was.
void Parse(StoreState& s, const std::string& text) {
    rapidjson::Document doc;
    doc.Parse<kParseFlags>(text.data(), text.size());
    if (doc.HasParseError())
        throw std::runtime_error(fmt::format("malformed JSON at offset {}: {}",
                                             doc.GetErrorOffset(),
                                             rapidjson::GetParseError_En(doc.GetParseError())));
    if (!doc.IsObject())
        throw std::runtime_error("the root is not an object");
    auto values = doc.FindMember("values");
    if (values == doc.MemberEnd() || !values->value.IsObject())
        throw std::runtime_error("no \"values\" object");
    std::map<std::string, Value> out;
    for (const auto& m : values->value.GetObject()) {
        const std::string key(m.name.GetString(), m.name.GetStringLength());
        const auto& v = m.value;
        bool ok = false;
        // Exactly one member is required, since its name is the type tag. {"int": 3} is taken,
        // while {"int": 3.5} fails IsInt and is skipped.
        if (v.IsObject() && v.MemberCount() == 1) {
            const auto& typed = *v.MemberBegin();
            const std::string_view type(typed.name.GetString(), typed.name.GetStringLength());
            if (type == "int" && typed.value.IsInt()) {
                out[key] = typed.value.GetInt();
                // A float tag accepts any JSON number, so {"float": 2} loads as 2.0f.
                ok = true;
            } else if (type == "float" && typed.value.IsNumber()) {
                out[key] = static_cast<float>(typed.value.GetDouble());
                ok = true;
            } else if (type == "string" && typed.value.IsString()) {
                out[key] = std::string(typed.value.GetString(), typed.value.GetStringLength());
                ok = true;
            }
        }
        if (!ok)
            Log::Warning(fmt::format("KeyValueStore: {}: skipping the malformed value of \"{}\"",
                                     s.path, key));
    }
    s.values = std::move(out);
}

void EnsureLoaded(StoreState& s) {
    if (s.loaded)
        return;
    // Set before the work below, because a warning logged during loading may reach a listener that
    // reads the store on this thread. That nested call must find the store loaded, or it would
    // start a second load.
    s.loaded = true;
    s.values.clear();
    s.path = CurrentPath();
    // A missing file is the normal first run: the store starts empty without a warning.
    if (s.path.empty() || !Files::Exists(s.path))
        return;
    try {
        const auto text = Files::TryReadAll(s.path);
        if (!text)
            throw std::runtime_error("cannot read the file");
        Parse(s, *text);
    } catch (const std::exception& e) {
        s.values.clear();
        Log::Warning(
            fmt::format("KeyValueStore: {} is corrupt ({}); starting empty", s.path, e.what()));
    }
}

// The map iterates in key order, so equal contents give identical text.
std::string Serialize(const std::map<std::string, Value>& values) {
    rapidjson::StringBuffer buffer;
    // Compact: this rapidjson's PrettyWriter cannot take kWriteNanAndInfFlag.
    rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>,
                      rapidjson::CrtAllocator, rapidjson::kWriteNanAndInfFlag>
        w(buffer);
    w.StartObject();
    w.Key("format");
    w.String(kFormat);
    w.Key("version");
    w.Int(kVersion);
    w.Key("values");
    w.StartObject();
    for (const auto& [key, value] : values) {
        // Lengths are passed explicitly so that keys and strings with embedded zero bytes are kept
        // whole.
        w.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
        w.StartObject();
        if (const int* i = std::get_if<int>(&value)) {
            w.Key("int");
            w.Int(*i);
        } else if (const float* f = std::get_if<float>(&value)) {
            w.Key("float");
            // Widening to double is exact, so the cast back in Parse restores the same float.
            w.Double(static_cast<double>(*f));
        } else {
            const auto& str = std::get<std::string>(value);
            w.Key("string");
            w.String(str.data(), static_cast<rapidjson::SizeType>(str.size()));
        }
        w.EndObject();
    }
    w.EndObject();
    w.EndObject();
    std::string out(buffer.GetString(), buffer.GetSize());
    out.push_back('\n');
    return out;
}

// Returns a copy, made while the lock is held. get_if gives null when the key holds another type:
// with 0.5f stored, Get<int>(key, 7) returns 7.
template <typename T>
T Get(const std::string& key, const T& defaultValue) {
    StoreState& s = S();
    std::lock_guard lock(s.mutex);
    EnsureLoaded(s);
    auto it = s.values.find(key);
    if (it == s.values.end())
        return defaultValue;
    const T* v = std::get_if<T>(&it->second);
    return v ? *v : defaultValue;
}

void Set(const std::string& key, Value value) {
    StoreState& s = S();
    std::lock_guard lock(s.mutex);
    EnsureLoaded(s);
    // Replaces the type along with the value, so SetFloat on an int key makes GetInt return its
    // default from then on.
    s.values[key] = std::move(value);
}

}  // namespace

int KeyValueStore::GetInt(const std::string& key, int defaultValue) {
    return Get<int>(key, defaultValue);
}
float KeyValueStore::GetFloat(const std::string& key, float defaultValue) {
    return Get<float>(key, defaultValue);
}
std::string KeyValueStore::GetString(const std::string& key, const std::string& defaultValue) {
    return Get<std::string>(key, defaultValue);
}

void KeyValueStore::SetInt(const std::string& key, int value) {
    Set(key, value);
}
void KeyValueStore::SetFloat(const std::string& key, float value) {
    Set(key, value);
}
void KeyValueStore::SetString(const std::string& key, const std::string& value) {
    Set(key, value);
}

bool KeyValueStore::HasKey(const std::string& key) {
    StoreState& s = S();
    std::lock_guard lock(s.mutex);
    EnsureLoaded(s);
    return s.values.count(key) != 0;
}

void KeyValueStore::DeleteKey(const std::string& key) {
    StoreState& s = S();
    std::lock_guard lock(s.mutex);
    // Loading first matters: otherwise a later first read would bring the deleted key back from
    // the file.
    EnsureLoaded(s);
    s.values.erase(key);
}

void KeyValueStore::DeleteAll() {
    StoreState& s = S();
    std::lock_guard lock(s.mutex);
    EnsureLoaded(s);
    s.values.clear();
}

void KeyValueStore::Save() {
    StoreState& s = S();
    std::lock_guard lock(s.mutex);
    // Without this, a Save before any other use would write an empty map over the existing values.
    EnsureLoaded(s);
    if (s.path.empty()) {
        Log::Warning("KeyValueStore: no persistent data folder set; values kept in memory only");
        return;
    }
    try {
        Files::WriteAtomic(s.path, Serialize(s.values));
    } catch (const std::exception& e) {
        Log::Error(fmt::format("KeyValueStore: saving failed: {}", e.what()));
    }
}

std::string KeyValueStore::FilePath() {
    StoreState& s = S();
    std::lock_guard lock(s.mutex);
    // Does not trigger a load. Before one, the answer follows the current folder; afterwards it
    // stays at the captured path even if the folder changes.
    return s.loaded ? s.path : CurrentPath();
}

// Changes not yet saved are lost; the file itself is not touched.
void KeyValueStore::Reset() {
    StoreState& s = S();
    std::lock_guard lock(s.mutex);
    s.loaded = false;
    s.path.clear();
    s.values.clear();
}

}  // namespace Engine
