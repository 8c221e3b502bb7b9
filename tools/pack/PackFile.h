#pragma once
// The pack file: which source files go into which bundle.
//
//   {
//     "version": 1042,                     content version (integer >= 0): catalog_1042.*
//     "locatorId": "NexilMainContentCatalog",   optional
//     "platform": "Android",               optional; the folder of bundles and remote catalog
//     "luaSource": "Assets/LuaSrc",        optional; scripts are addressed relative to it
//     "groups": [                          one bundle each, named after the group
//       { "name": "luascripts_assets_framework",
//         "local": true,                   built into the app (else served by the content host)
//         "builtIn": false,                a remote group whose copy also ships in the app
//         "sync": true,                    loaded by the sync providers (default true)
//         "labels": ["lua"] }              keys given to every asset of the group
//     ],
//     "entries": [
//       { "path": "Assets/LuaSrc/framework",    a file or a folder (every file below it),
//                                               relative to the source folder
//         "group": "luascripts_assets_framework",
//         "address": "prefabs/hero",       files only; default: the path (scripts: relative
//                                          to luaSource)
//         "type": "template",              default by extension (.lua .txt .json .csv .xml:
//                                          text; .png .jpg .jpeg: texture; else bytes)
//         "labels": ["ui", "3"],
//         "sprites": [ {"name": "a", "rect": [0, 0, 16, 16], "pivot": [0.5, 0.5],
//                       "pixelsPerUnit": 100} ] }   a picture's sprites (type sprite)
//     ]
//   }

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Nexil::Pack {

struct PackGroup {
    std::string name;
    bool local = true;
    bool builtIn = false;
    bool sync = true;
    std::vector<std::string> labels;
};

struct PackSprite {
    std::string name;
    float rect[4] = {0, 0, 0, 0};
    float pivot[2] = {0.5f, 0.5f};
    float pixelsPerUnit = 100.0f;
    bool hasRect = false;
};

struct PackEntry {
    std::string path;
    std::string group;
    std::string address;
    std::string type;
    std::vector<std::string> labels;
    std::vector<PackSprite> sprites;
};

struct PackFile {
    std::int64_t version = 0;
    std::string locatorId = "NexilMainContentCatalog";
    std::string platform = "Android";
    std::string luaSource = "Assets/LuaSrc";
    std::vector<PackGroup> groups;
    std::vector<PackEntry> entries;

    // Throws PackError naming the file and the faulty element.
    static PackFile Parse(const std::string& json, const std::string& sourceName);
    static PackFile Load(const std::string& path);
    const PackGroup* FindGroup(const std::string& name) const;
};

}  // namespace Nexil::Pack
