#pragma once
// The persistent key-value store (ints, floats and strings with defaults). Kept in memory,
// written atomically to "prefs.json" under the persistent data folder by Save() and at shutdown.
// A value keeps its type: GetInt on a float or string key gives the default. The file is
//   {"format": "nexil-prefs", "version": 1,
//    "values": {"level": {"int": 3}, "volume": {"float": 0.5}, "name": {"string": "x"}}}
// A corrupt or unreadable file logs a warning and the store starts empty. Save() failures are
// logged as errors (the values stay in memory). With no persistent data folder set the store
// is in memory only. Meant for the main thread; calls from other threads are serialised.

#include <string>

namespace Engine {

class KeyValueStore {
public:
    static int GetInt(const std::string& key, int defaultValue = 0);
    static float GetFloat(const std::string& key, float defaultValue = 0.0f);
    static std::string GetString(const std::string& key, const std::string& defaultValue = "");
    static void SetInt(const std::string& key, int value);
    static void SetFloat(const std::string& key, float value);
    static void SetString(const std::string& key, const std::string& value);
    static bool HasKey(const std::string& key);
    static void DeleteKey(const std::string& key);
    static void DeleteAll();
    static void Save();

    // The file is read on first use from the folder current at that time.
    static std::string FilePath();
    // Forgets the in-memory state (the next use reads the file again).
    static void Reset();
};

}  // namespace Engine
