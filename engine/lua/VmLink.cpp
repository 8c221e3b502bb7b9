/*
 * Collects registry slots dropped by RefCell destructors on any thread into a queue guarded by a
 * mutex, which TakeReleased then hands over whole. It also resets the call thread's stack to hold
 * just the message handler.
 */
#include "engine/lua/VmLink.h"

#include "engine/lua/Call.h"

namespace Engine::Lua {

void VmLink::Release(int ref, bool isFunction) {
    if (Closed()) {
        return;
    }
    std::lock_guard lock(mutex_);
    released_.push_back({ref, isFunction});
}

std::vector<VmLink::Released> VmLink::TakeReleased() {
    std::vector<Released> taken;
    std::lock_guard lock(mutex_);
    taken.swap(released_);
    return taken;
}

void VmLink::ResetCallThread() {
    lua_settop(callThread, 0);
    lua_pushcfunction(callThread, &Detail::MessageHandler);
    callThreadReady = true;
}

void VmLink::MarkClosed() {
    // Set before the queue is cleared, so a Release that sees the flag returns without queueing
    // its slot.
    closed_.store(true, std::memory_order_release);
    std::lock_guard lock(mutex_);
    released_.clear();
}

RefCell::RefCell(std::shared_ptr<VmLink> link, int ref, bool isFunction)
    : link_(std::move(link)), ref_(ref), isFunction_(isFunction) {
    if (isFunction_) {
        link_->heldFunctions.fetch_add(1, std::memory_order_relaxed);
    }
}

RefCell::~RefCell() {
    if (isFunction_) {
        link_->heldFunctions.fetch_sub(1, std::memory_order_relaxed);
    }
    link_->Release(ref_, isFunction_);
}

}  // namespace Engine::Lua
