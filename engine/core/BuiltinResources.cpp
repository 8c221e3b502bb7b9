/*
 * Finds a resource file under the app folder and returns its bytes together with the name of the
 * file picked. Load turns away unsuitable names before it touches the disk, lists a single folder,
 * chooses by stem or exact name and then reads the choice. No match and an unreadable file both
 * give an empty optional.
 */
#include "engine/core/BuiltinResources.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/Files.h"

namespace Engine {

namespace {

bool SafeName(const std::string& name) {
    if (name.empty() || name.front() == '/')
        return false;
    std::size_t start = 0;
    // The bound is <= so that a trailing slash is seen: for "a/" the second pass starts at 2, the
    // size, finds an empty part and rejects the name.
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view part(name.data() + start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

std::string BuiltinResources::Folder() {
    return Files::Join(Application::appPath(), "resources");
}

std::optional<TextAsset> BuiltinResources::Load(const std::string& name) {
    if (!SafeName(name))
        return std::nullopt;
    const auto slash = name.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? Folder() : Files::Join(Folder(), name.substr(0, slash));
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);

    std::vector<std::string> stemMatches;  // "<base>.<ext>"
    bool exact = false;
    for (const std::string& file : Files::List(folder)) {
        if (Files::IsDirectory(Files::Join(folder, file)))
            continue;
        if (file == base)
            exact = true;
        // For base "bootstrap.lua", the file "bootstrap.lua.txt" has that stem and is collected,
        // while "bootstrap.lua" itself has the stem "bootstrap" and counts only as the exact
        // match.
        if (!Files::Extension(file).empty() && Files::WithoutExtension(file) == base)
            stemMatches.push_back(file);
    }
    std::string chosen;
    if (!stemMatches.empty()) {
        // List is sorted; ".txt" goes first.
        auto txt = std::find(stemMatches.begin(), stemMatches.end(), base + ".txt");
        chosen = txt != stemMatches.end() ? *txt : stemMatches.front();
    } else if (exact) {
        chosen = base;
    } else {
        return std::nullopt;
    }
    auto bytes = Files::TryReadAll(Files::Join(folder, chosen));
    if (!bytes)
        return std::nullopt;
    return TextAsset{name, chosen, std::move(*bytes)};
}

}  // namespace Engine
