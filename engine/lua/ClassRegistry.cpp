/*
 * Owns each registered ClassInfo and indexes it by full name, C++ type and id. Open is the only
 * way in: it validates, stores and indexes the descriptor, then publishes it through the caller's
 * slot. Extensions are kept apart, keyed by the address of that slot. Nothing is locked, so
 * registration must be finished before other threads look classes up.
 */
#include "engine/lua/ClassRegistry.h"

#include <fstream>
#include <stdexcept>

#include "engine/lua/AnnotationWriter.h"

namespace Engine::Lua {

ClassRegistry& ClassRegistry::Global() {
    static ClassRegistry registry;
    return registry;
}

ClassInfo& ClassRegistry::Open(const std::string& fullName, std::type_index type,
                               const ClassInfo** slot) {
    if (auto it = byName_.find(fullName); it != byName_.end()) {
        if (it->second->type != type) {
            throw std::logic_error("Lua class " + fullName +
                                   " is already registered for another C++ type");
        }
        return *it->second;
    }
    // The empty test comes first because front() and back() need at least one character.
    if (fullName.empty() || fullName.front() == '.' || fullName.back() == '.') {
        throw std::logic_error("invalid Lua class name '" + fullName + "'");
    }
    // A filled slot under a new name means the type is being exposed twice; reopening the same
    // name has already returned above.
    if (*slot != nullptr) {
        throw std::logic_error("C++ type of " + fullName + " is already exposed as " +
                               (*slot)->fullName);
    }
    // The id is the size before the insertion, hence the index ById reads: the first class gets 0,
    // the second 1. The heap allocation keeps the address fixed for the raw pointers in the maps
    // and the slot.
    auto info =
        std::make_unique<ClassInfo>(fullName, type, static_cast<std::uint32_t>(classes_.size()));
    info->selfSlot = slot;
    ClassInfo& ref = *info;
    classes_.push_back(std::move(info));
    byName_.emplace(fullName, &ref);
    byType_.emplace(type, &ref);
    // A.B.C records A and A.B; the last segment is the class itself and is left out.
    for (auto dot = fullName.find('.'); dot != std::string::npos;
         dot = fullName.find('.', dot + 1)) {
        namespaces_.insert(fullName.substr(0, dot));
    }
    *slot = &ref;
    return ref;
}

const ClassInfo* ClassRegistry::Find(std::string_view fullName) const {
    auto it = byName_.find(fullName);
    return it == byName_.end() ? nullptr : it->second;
}

const ClassInfo* ClassRegistry::FindByType(std::type_index type) const {
    auto it = byType_.find(type);
    return it == byType_.end() ? nullptr : it->second;
}

bool ClassRegistry::IsNamespace(std::string_view name) const {
    return namespaces_.find(name) != namespaces_.end();
}

std::vector<std::string> ClassRegistry::Roots() const {
    std::set<std::string> roots;
    for (const auto& [name, info] : byName_) {
        // Without a dot, find gives npos and substr returns the whole name, so top-level classes
        // count too.
        roots.insert(name.substr(0, name.find('.')));
    }
    return {roots.begin(), roots.end()};
}

std::vector<const ClassInfo*> ClassRegistry::Sorted() const {
    std::vector<const ClassInfo*> sorted;
    sorted.reserve(byName_.size());
    for (const auto& [name, info] : byName_) {
        sorted.push_back(info);
    }
    return sorted;
}

void ClassRegistry::AddExtension(const ClassInfo* const* target, const std::string& name,
                                 const MethodSet* set) {
    // Keying by slot lets an extension be added before its target class is opened. The set is not
    // owned, and a repeated name replaces the earlier one.
    extensions_[target][name] = set;
}

const MethodSet* ClassRegistry::FindExtension(const ClassInfo* target,
                                              std::string_view name) const {
    auto it = extensions_.find(target->selfSlot);
    if (it == extensions_.end()) {
        return nullptr;
    }
    auto m = it->second.find(name);
    return m == it->second.end() ? nullptr : m->second;
}

std::vector<std::pair<std::string, const MethodSet*>> ClassRegistry::ExtensionsOf(
    const ClassInfo* target) const {
    std::vector<std::pair<std::string, const MethodSet*>> found;
    if (auto it = extensions_.find(target->selfSlot); it != extensions_.end()) {
        for (const auto& [name, set] : it->second) {
            found.emplace_back(name, set);
        }
    }
    return found;
}

std::string ClassRegistry::Annotations() const {
    return AnnotationWriter(*this).Write();
}

void ClassRegistry::WriteAnnotations(const std::string& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        throw std::runtime_error("cannot write Lua annotations to " + path);
    }
    out << Annotations();
    // Buffered bytes may fail only when written out, and the destructor would swallow that error.
    if (!out.flush()) {
        throw std::runtime_error("cannot write Lua annotations to " + path);
    }
}

}  // namespace Engine::Lua
