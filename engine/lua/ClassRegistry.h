#pragma once
// The process-wide registry of exposed classes. Classes are registered once, on the main
// thread, before the VMs that use them are created; each VM installs them lazily.

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/lua/ClassInfo.h"

namespace Engine::Lua {

class ClassRegistry {
  public:
    static ClassRegistry& Global();

    // Creates the class, or returns it when `fullName` is already registered for the same C++
    // type (a second builder adds members). Throws std::logic_error for a different type.
    ClassInfo& Open(const std::string& fullName, std::type_index type, const ClassInfo** slot);

    const ClassInfo* Find(std::string_view fullName) const;
    const ClassInfo* FindByType(std::type_index type) const;
    const ClassInfo* ById(std::uint32_t id) const { return classes_.at(id).get(); }
    std::size_t Count() const { return classes_.size(); }
    // True when some class's full name starts with `name` + ".".
    bool IsNamespace(std::string_view name) const;
    // First segments of all full names (namespace roots and top-level classes).
    std::vector<std::string> Roots() const;
    // All classes ordered by full name.
    std::vector<const ClassInfo*> Sorted() const;

    // An operation of `declaring` that scripts also call as a method of the class in `target`.
    void AddExtension(const ClassInfo* const* target, const std::string& name,
                      const MethodSet* set);
    const MethodSet* FindExtension(const ClassInfo* target, std::string_view name) const;
    std::vector<std::pair<std::string, const MethodSet*>> ExtensionsOf(
        const ClassInfo* target) const;

    // Lua language-server annotations of every registered class.
    std::string Annotations() const;
    void WriteAnnotations(const std::string& path) const;

  private:
    std::deque<std::unique_ptr<ClassInfo>> classes_;
    std::map<std::string, ClassInfo*, std::less<>> byName_;
    std::unordered_map<std::type_index, ClassInfo*> byType_;
    std::set<std::string, std::less<>> namespaces_;
    std::map<const ClassInfo* const*, std::map<std::string, const MethodSet*, std::less<>>>
        extensions_;
};

}  // namespace Engine::Lua
