#pragma once
// A test-and-test-and-set spin lock for critical sections of a few instructions (the pool's
// buckets), where a mutex would cost more than the work it guards.

#include <atomic>
#include <thread>

namespace Nexil {

class SpinLock {
  public:
    void lock() noexcept {
        for (;;) {
            if (!flag_.exchange(true, std::memory_order_acquire)) {
                return;
            }
            int spins = 0;
            while (flag_.load(std::memory_order_relaxed)) {
                // A holder that was preempted must get the core back.
                if (++spins > 64) {
                    std::this_thread::yield();
                    spins = 0;
                }
            }
        }
    }
    bool try_lock() noexcept {
        return !flag_.load(std::memory_order_relaxed) &&
               !flag_.exchange(true, std::memory_order_acquire);
    }
    void unlock() noexcept { flag_.store(false, std::memory_order_release); }

  private:
    std::atomic<bool> flag_{false};
};

}  // namespace Nexil
