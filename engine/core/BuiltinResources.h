#pragma once
// Text and byte resources built into the app: files under <app>/resources, looked up by their
// name without the last extension ("bootstrap.lua" finds "resources/bootstrap.lua.txt").

#include <optional>
#include <string>

namespace Engine {

struct TextAsset {
    std::string name;   // the lookup name ("bootstrap.lua")
    std::string file;   // the file name ("bootstrap.lua.txt")
    std::string bytes;  // the contents, binary-safe
};

class BuiltinResources {
public:
    // Precedence: 1. a file whose name without its last extension equals `name`, ".txt" first,
    // then the others in name order ("bootstrap.lua" -> "bootstrap.lua.txt", then
    // "bootstrap.lua.bytes"); 2. a file named exactly `name`. `name` may contain '/' for a
    // subfolder; names that are absolute or contain ".." find nothing.
    static std::optional<TextAsset> Load(const std::string& name);
    static std::string Folder();  // <app>/resources
};

}  // namespace Engine
