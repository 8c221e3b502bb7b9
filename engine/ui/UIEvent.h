#pragma once
// UIEvent: the runtime listeners of a UI event (a button's click, a text's link click).
// Listeners run in the order added; the ones present when Invoke starts all run, even if one
// removes another. A listener that throws is logged and the rest still run, so one faulty
// handler cannot swallow a click for everyone else.

#include <cstdint>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/scene/Object.h"

namespace Engine {

template <class... Args>
class UIEvent {
  public:
    using Listener = std::function<void(Args...)>;
    using ListenerId = std::uint64_t;

    // `owner`: the object the event belongs to, so handles held by scripts know when it is
    // gone.
    explicit UIEvent(const Object* owner = nullptr) : owner_(owner) {}
    UIEvent(const UIEvent&) = delete;
    UIEvent& operator=(const UIEvent&) = delete;
    bool ownerDestroyed() const { return owner_ != nullptr && owner_->IsDestroyed(); }

    ListenerId AddListener(Listener listener) {
        const ListenerId id = nextId_++;
        entries_.push_back({id, std::make_shared<Listener>(std::move(listener))});
        return id;
    }
    bool RemoveListener(ListenerId id) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->id == id) {
                entries_.erase(it);
                return true;
            }
        return false;
    }
    // Removes the listener added last among those that `match` accepts (how script bindings
    // find the listener made from a given function).
    bool RemoveListenerIf(const std::function<bool(const Listener&)>& match) {
        for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
            if (match(*it->listener)) {
                entries_.erase(std::next(it).base());
                return true;
            }
        return false;
    }
    void RemoveAllListeners() { entries_.clear(); }
    std::size_t ListenerCount() const { return entries_.size(); }

    void Invoke(Args... args) const {
        std::vector<std::shared_ptr<Listener>> snapshot;
        snapshot.reserve(entries_.size());
        for (const auto& e : entries_)
            snapshot.push_back(e.listener);
        for (const auto& listener : snapshot) {
            try {
                (*listener)(args...);
            } catch (const std::exception& e) {
                Log::Exception(std::string("UI event listener threw: ") + e.what());
            }
        }
    }

  private:
    struct Entry {
        ListenerId id;
        std::shared_ptr<Listener> listener;
    };
    const Object* owner_;
    std::vector<Entry> entries_;
    ListenerId nextId_ = 1;
};

}  // namespace Engine
