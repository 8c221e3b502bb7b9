#pragma once
// What the scene knows about one component class: its registered name, how to create it, which
// per-frame moments it overrides and its serialised fields.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "engine/scene/FieldValue.h"

namespace Engine {

class Component;

// The scene's per-phase lists; a component joins the lists of the moments its class overrides.
enum class TickList : int {
    FixedUpdate,
    Update,
    LateUpdate,
    ApplicationPause,
    ApplicationQuit,
    Count
};

struct FieldInfo {
    std::string name;
    const FieldType* type = nullptr;
    std::function<FieldValue(const Component&)> get;
    // Throws FieldTypeError when the value does not fit.
    std::function<void(Component&, const FieldValue&)> set;
    bool saved = true;  // false: accepted when reading files, never written
};

// A method that SceneObject::SendMessage can call by name with one string.
struct MessageInfo {
    std::string name;
    std::function<void(Component&, const std::string&)> call;
};

class ComponentType {
  public:
    ComponentType(std::string name, std::type_index type) : name_(std::move(name)), type_(type) {}

    // The registered name ("Spinner"); an unregistered class gets its C++ name.
    const std::string& name() const { return name_; }
    std::type_index typeIndex() const { return type_; }
    bool registered() const { return registered_; }
    // True for the class itself and classes derived from it.
    bool IsInstance(const Component& c) const { return isInstance_(c); }
    bool CanCreate() const { return static_cast<bool>(create_); }
    bool Overrides(TickList list) const { return overrides_[static_cast<int>(list)]; }
    bool IsNode() const { return isNode_; }

    const std::vector<FieldInfo>& fields() const { return fields_; }
    const FieldInfo* FindField(std::string_view name) const {
        for (auto& f : fields_)
            if (f.name == name)
                return &f;
        return nullptr;
    }

    const std::vector<MessageInfo>& messages() const { return messages_; }
    const MessageInfo* FindMessage(std::string_view name) const {
        for (auto& m : messages_)
            if (m.name == name)
                return &m;
        return nullptr;
    }

  private:
    friend class ComponentRegistry;
    template <class T>
    friend class ComponentTypeBuilder;

    std::string name_;
    std::type_index type_;
    bool registered_ = false;
    bool isNode_ = false;
    bool overrides_[static_cast<int>(TickList::Count)] = {};
    std::function<bool(const Component&)> isInstance_;
    std::function<std::shared_ptr<Component>()> create_;
    std::vector<FieldInfo> fields_;
    std::vector<MessageInfo> messages_;
};

}  // namespace Engine
