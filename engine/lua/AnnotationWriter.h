#pragma once
// Writes the exposed API as Lua language-server annotations (---@class, ---@field, ---@param,
// ---@return), so script authors get completion and checks.

#include <string>

namespace Engine::Lua {

class ClassInfo;
class ClassRegistry;
class MethodSet;
class Overload;

class AnnotationWriter {
  public:
    explicit AnnotationWriter(const ClassRegistry& registry) : registry_(registry) {}
    std::string Write() const;

  private:
    void WriteEnum(std::string& out, const ClassInfo& cls) const;
    void WriteClass(std::string& out, const ClassInfo& cls) const;
    // `selfName` set: written as a method of that class (obj:Name); otherwise as Owner.Name.
    void WriteFunction(std::string& out, const std::string& owner, const std::string& name,
                       const MethodSet& set, bool asMethod) const;
    static std::string FunType(const Overload& o, bool asMethod, const std::string& owner);

    const ClassRegistry& registry_;
};

}  // namespace Engine::Lua
