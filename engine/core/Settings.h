#pragma once
// The app's settings: <app>/settings.json, a JSON object read once. Values are looked up by a
// dotted path ("content.remoteLoadPath"; a numeric part indexes an array: "hosts.0"); a
// missing or mistyped value gives the default (an integral number is accepted by GetInt, any
// number by GetNumber; GetStringList needs an array of strings only). Getters load the file
// on first use when Load was not called; a malformed file is then logged as an error and the
// settings are empty. Thread-safe.

#include <optional>
#include <string>
#include <vector>

namespace Engine {

class Settings {
public:
    // Reads <app>/settings.json (missing file: empty settings). Throws on malformed JSON, with
    // the file name and the parser's offset.
    static void Load();
    static void LoadFromText(const std::string& json, const std::string& sourceName);

    static bool Has(const std::string& path);
    static std::string GetString(const std::string& path, const std::string& defaultValue = "");
    static long long GetInt(const std::string& path, long long defaultValue = 0);
    static double GetNumber(const std::string& path, double defaultValue = 0.0);
    static bool GetBool(const std::string& path, bool defaultValue = false);
    static std::vector<std::string> GetStringList(const std::string& path);
    // Overrides one value (player options); takes precedence over the file. The text is read
    // as the getter asks: GetInt/GetNumber parse it whole, GetBool takes true/false/1/0/yes/no/
    // on/off, GetStringList takes a JSON array of strings or a comma-separated list.
    static void Set(const std::string& path, const std::string& value);

    static void Reset();
};

}  // namespace Engine
