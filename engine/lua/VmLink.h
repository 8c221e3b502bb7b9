#pragma once
// State shared by a VM and every reference it handed out. References outlive their VM safely:
// a dropped reference only queues its registry slot here, and the VM's main thread releases the
// queue at its next tick.

#include <lua.hpp>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace Engine::Lua {

class Vm;

class VmLink {
  public:
    struct Released {
        int ref;
        bool isFunction;
    };

    // Main thread only; null once the VM is closed.
    lua_State* state = nullptr;
    Vm* vm = nullptr;
    // Host-to-Lua calls in progress (the VM cannot be closed from inside one), and the Lua
    // thread the outermost of them runs on; nested calls run on the same thread.
    int callDepth = 0;
    lua_State* active = nullptr;
    // A Lua thread kept for outermost calls from the host: its stack holds only the message
    // handler at index 1, so a call needs no stack bookkeeping.
    lua_State* callThread = nullptr;
    bool callThreadReady = false;

    // The thread for an untyped call: the main thread when no call is running, else the one
    // the running call uses.
    lua_State* CallState() const { return callDepth > 0 ? active : state; }
    lua_State* ReadyCallThread() {
        if (!callThreadReady) {
            ResetCallThread();
        }
        return callThread;
    }
    void ResetCallThread();
    // Holders of function references; Dispose() refuses while this is not zero.
    std::atomic<int> heldFunctions{0};
    // Holders per function registry slot (several holders of one function share a slot).
    std::unordered_map<int, int> functionHolders;

    // Any thread.
    void Release(int ref, bool isFunction);
    // Main thread: takes everything released so far.
    std::vector<Released> TakeReleased();
    void MarkClosed();
    bool Closed() const { return closed_.load(std::memory_order_acquire); }

  private:
    std::mutex mutex_;
    std::vector<Released> released_;
    std::atomic<bool> closed_{false};
};

// One host-side holder of a registry slot. Never touches Lua from its destructor, so it may be
// dropped on any thread and while a Lua error unwinds host frames.
class RefCell {
  public:
    RefCell(std::shared_ptr<VmLink> link, int ref, bool isFunction);
    ~RefCell();
    RefCell(const RefCell&) = delete;
    RefCell& operator=(const RefCell&) = delete;

    const std::shared_ptr<VmLink>& Link() const { return link_; }
    int Ref() const { return ref_; }
    bool IsFunction() const { return isFunction_; }

  private:
    std::shared_ptr<VmLink> link_;
    int ref_;
    bool isFunction_;
};

// Counts one host-to-Lua call for its lifetime; the outermost one sets the running thread.
class CallDepthScope {
  public:
    CallDepthScope(VmLink& link, lua_State* L) : link_(link) {
        if (link_.callDepth++ == 0) {
            link_.active = L;
        }
    }
    ~CallDepthScope() {
        if (--link_.callDepth == 0) {
            link_.active = nullptr;
        }
    }
    CallDepthScope(const CallDepthScope&) = delete;
    CallDepthScope& operator=(const CallDepthScope&) = delete;

  private:
    VmLink& link_;
};

}  // namespace Engine::Lua
