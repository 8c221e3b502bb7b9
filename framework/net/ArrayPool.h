#pragma once
// A thread-safe pool of arrays in 18 power-of-two size classes (8 to 1,048,576 elements). Rent
// and Return may run on different threads at once; each size class has its own spin lock, held
// only around the count test and the queue operation. Rented arrays keep whatever they held.
//
// An array is a std::vector<T> whose size() is its length; moving it in and out of the pool
// keeps its storage, so a pooled size is allocation-free after warm-up.

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/core/StateReset.h"
#include "framework/net/MinimumQueue.h"
#include "framework/net/SpinLock.h"

namespace Nexil {

template <class T>
class ArrayPool {
  public:
    using Array = std::vector<T>;

    static constexpr std::int32_t DefaultMaxNumberOfArraysPerBucket = 50;
    static constexpr std::int32_t BucketCount = 18;
    // Above this, rounding up to a power of two no longer fits an int32.
    static constexpr std::int32_t MaxRequestLength = 1 << 30;

    ArrayPool() = default;
    ArrayPool(const ArrayPool&) = delete;
    ArrayPool& operator=(const ArrayPool&) = delete;

    // The process-wide instance for T. Engine resets empty its buckets.
    static ArrayPool& Shared() {
        static ArrayPool* shared = [] {
            auto* pool = new ArrayPool;  // never destroyed: returns may come from late threads
            Engine::StateReset::Register(std::string("Nexil::ArrayPool<") + typeid(T).name() + ">",
                                         [pool] { pool->Clear(); });
            return pool;
        }();
        return *shared;
    }

    // The zero-length array handed out for Rent(0); returning it does nothing.
    static const Array& EmptyArray() {
        static const Array empty;
        return empty;
    }

    // An array of CalculateSize(minimumLength) elements (lengths above the largest class are
    // allocated and never pooled). Throws std::out_of_range("minimumLength ...") for a negative
    // length or one above 2^30.
    Array Rent(std::int32_t minimumLength) {
        if (minimumLength < 0 || minimumLength > MaxRequestLength) {
            throw std::out_of_range("minimumLength: must be between 0 and " +
                                    std::to_string(MaxRequestLength) + ", got " +
                                    std::to_string(minimumLength));
        }
        if (minimumLength == 0) {
            return EmptyArray();
        }
        const std::int32_t size = CalculateSize(minimumLength);
        const std::int32_t index = GetQueueIndex(size);
        if (index != -1) {
            Bucket& bucket = buckets_[static_cast<std::size_t>(index)];
            Array found;
            {
                std::lock_guard lock(bucket.lock);
                if (bucket.queue.Count() > 0) {
                    found = bucket.queue.Dequeue();
                }
            }
            if (!found.empty()) {
                return found;
            }
        }
        return Array(static_cast<std::size_t>(size));
    }

    // Takes an array back. Lengths that are not exactly a size class are dropped; a class
    // that already holds more than 50 arrays drops it too (so a class holds at most 51).
    void Return(Array&& array, bool clearArray = false) {
        if (array.empty() || array.size() > static_cast<std::size_t>(MaxRequestLength)) {
            return;
        }
        const std::int32_t index = GetQueueIndex(static_cast<std::int32_t>(array.size()));
        if (index == -1) {
            return;
        }
        if (clearArray) {
            std::fill(array.begin(), array.end(), T());
        }
        Bucket& bucket = buckets_[static_cast<std::size_t>(index)];
        std::lock_guard lock(bucket.lock);
        if (bucket.queue.Count() <= DefaultMaxNumberOfArraysPerBucket) {
            bucket.queue.Enqueue(std::move(array));
        }
    }

    // The size class of a request: the next power of two, at least 8 (1..8 -> 8, 9 -> 16,
    // 1000 -> 1024). Throws std::out_of_range above 2^30, where the rounding would overflow.
    static std::int32_t CalculateSize(std::int32_t size) {
        if (size > MaxRequestLength) {
            throw std::out_of_range("size: must be at most " + std::to_string(MaxRequestLength) +
                                    ", got " + std::to_string(size));
        }
        std::uint32_t v = static_cast<std::uint32_t>(size) - 1u;
        v |= v >> 1;
        v |= v >> 2;
        v |= v >> 4;
        v |= v >> 8;
        v |= v >> 16;
        const auto rounded = static_cast<std::int32_t>(v + 1u);
        return rounded <= 8 ? 8 : rounded;
    }

    // The bucket of an exact length (8 -> 0 ... 1,048,576 -> 17), or -1.
    static std::int32_t GetQueueIndex(std::int32_t size) {
        if (size < 8 || size > (8 << (BucketCount - 1)) || (size & (size - 1)) != 0) {
            return -1;
        }
        std::int32_t index = 0;
        while ((8 << index) != size) {
            ++index;
        }
        return index;
    }

    // Free arrays held by one bucket.
    std::int32_t CountInBucket(std::int32_t index) const {
        const Bucket& bucket = buckets_.at(static_cast<std::size_t>(index));
        std::lock_guard lock(bucket.lock);
        return bucket.queue.Count();
    }

    // Lets go of every free array.
    void Clear() {
        for (Bucket& bucket : buckets_) {
            MinimumQueue<Array> emptied(4);
            {
                std::lock_guard lock(bucket.lock);
                std::swap(bucket.queue, emptied);
            }
        }
    }

  private:
    // One cache line per bucket, so threads on different size classes do not share one.
    struct alignas(64) Bucket {
        mutable SpinLock lock;
        MinimumQueue<Array> queue{4};
    };
    std::array<Bucket, BucketCount> buckets_;
};

}  // namespace Nexil
