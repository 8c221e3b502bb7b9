#pragma once
// The app's content settings (settings.json, read through Engine::Settings):
//   "content": {
//     "runtimePath": "content",        built-in content; relative to the app folder
//     "catalogs": ["catalog.json"],    built-in catalogs, relative to runtimePath; the first
//                                      is the main one, earlier ones win key lookups
//     "remoteLoadPath": "http://127.0.0.1:8080/Android",   the content host ({RemoteLoadPath})
//     "cacheFolder": "content",        relative to the persistent data folder
//     "publicKey": "<base64 Ed25519>", checks downloaded catalogs
//     "maxConcurrentDownloads": 8,
//     "progressLine": true             a progress line on stderr when it is a terminal
//   }

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace Engine::Content {

struct ContentSettings {
    std::string runtimePath;
    std::vector<std::string> catalogs;
    std::string remoteLoadPath;
    std::string cacheFolder;
    std::string publicKey;
    std::size_t maxConcurrentDownloads = 8;
    bool progressLine = true;

    static ContentSettings FromSettings();
    std::string BundleCacheFolder() const;   // <cacheFolder>/bundles
    std::string CatalogCacheFolder() const;  // <cacheFolder>/catalogs
    // The catalog placeholders.
    std::map<std::string, std::string> Variables() const;
};

}  // namespace Engine::Content
