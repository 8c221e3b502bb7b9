#pragma once
// The custom loader behind `require`: a module's bytes from the development override folder
// (when enabled) or, synchronously, from the content bundles, unscrambled. Also maps a script
// reference held by a scene component back to its module name. Main thread only.

#include <optional>
#include <string>
#include <unordered_map>

namespace Nexil {

class AssetReferenceLua;

class LuaScriptLoader {
  public:
    // Empties the class-wide module-name cache.
    LuaScriptLoader(std::string luaDevPath, std::string luaExt);

    bool CheckOverride() const { return checkOverride_; }
    void SetCheckOverride(bool value) { checkOverride_ = value; }

    // `require`'s module name: every "." becomes "/", then the extension is appended.
    std::optional<std::string> Loader(const std::string& filepath) const;
    // The override file (its bytes as stored), else the text asset at the address `filepath`
    // (unscrambled when tagged); none after logging why.
    std::optional<std::string> LoadFromAB(const std::string& filepath) const;

    const std::string& LuaDevPath() const { return _luaDevPath; }
    const std::string& LuaExt() const { return _luaExt; }

    // Module name of a script reference ("ui.login.LoginView"), "" when it has no key or is
    // unknown; cached by runtime key until the next loader is built.
    static std::string GetLuaFilePath(const AssetReferenceLua& luaref);
    // Internal id of the first location of the key in the first locator that knows it; ""
    // and an error in the log otherwise.
    static std::string GetLuaLocation(const std::string& runtimeKey);

    static void ClearCache() { _luaPathCache.clear(); }

  private:
    // False for a path that would read outside the override folder.
    bool StaysInOverrideFolder(const std::string& filepath) const;

    std::string _luaDevPath;
    std::string _luaExt;
    bool checkOverride_ = false;
    static inline std::unordered_map<std::string, std::string> _luaPathCache{100};
};

}  // namespace Nexil
