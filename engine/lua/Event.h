#pragma once
// A class-wide multicast event (host listeners and, through the binding, Lua functions).
// Main thread only. Raising calls the listeners present when it starts, in the order added.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Engine::Lua {

template <class... Args>
class Event {
  public:
    using Handler = std::function<void(Args...)>;
    using ListenerId = std::uint64_t;

    // `key` identifies a listener for RemoveByKey (the binding uses the Lua function).
    ListenerId Add(Handler handler, const void* key = nullptr) {
        const ListenerId id = nextId_++;
        entries_.push_back({id, key, std::make_shared<Handler>(std::move(handler))});
        return id;
    }
    bool Remove(ListenerId id) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->id == id) {
                entries_.erase(it);
                return true;
            }
        }
        return false;
    }
    // Removes the listener added last with `key`.
    bool RemoveByKey(const void* key) {
        for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
            if (it->key == key) {
                entries_.erase(std::next(it).base());
                return true;
            }
        }
        return false;
    }
    void Clear() { entries_.clear(); }
    std::size_t Count() const { return entries_.size(); }

    void Invoke(Args... args) const {
        std::vector<std::shared_ptr<Handler>> snapshot;
        snapshot.reserve(entries_.size());
        for (const auto& e : entries_) {
            snapshot.push_back(e.handler);
        }
        for (const auto& handler : snapshot) {
            (*handler)(args...);
        }
    }

  private:
    struct Entry {
        ListenerId id;
        const void* key;
        std::shared_ptr<Handler> handler;
    };
    std::vector<Entry> entries_;
    ListenerId nextId_ = 1;
};

}  // namespace Engine::Lua
