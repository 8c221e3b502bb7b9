/*
 * Keeps the items in a circular array, read at head_ and written at tail_. The two indexes are
 * equal both when the ring is empty and when it is full, so size_ tells these cases apart. Enqueue
 * enlarges a full array, which moves the items to its start in queue order; Dequeue never shrinks
 * it.
 */
#pragma once
// A first-in-first-out ring queue that grows by doubling (at least by MinimumGrow slots). No
// lock of its own: the pool touches each queue only under its bucket's lock.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace Nexil {

template <class T>
class MinimumQueue {
  public:
    static constexpr std::int32_t MinimumGrow = 4;
    static constexpr std::int32_t GrowFactor = 200;  // percent

    // Zero is allowed: the first Enqueue then finds size_ equal to capacity_ and grows to 4 slots
    // before it writes.
    explicit MinimumQueue(std::int32_t capacity) {
        if (capacity < 0) {
            throw std::out_of_range("capacity: must not be negative, got " +
                                    std::to_string(capacity));
        }
        array_ = std::make_unique<T[]>(static_cast<std::size_t>(capacity));
        capacity_ = capacity;
    }

    std::int32_t Count() const { return size_; }
    std::int32_t Capacity() const { return capacity_; }

    // The reference points into the array, so it must not be used after a Dequeue or an Enqueue
    // that grows.
    const T& Peek() const {
        if (size_ == 0) {
            ThrowForEmptyQueue();
        }
        return array_[head_];
    }

    void Enqueue(T item) {
        // Must precede the write, since growing replaces the array and resets tail_.
        if (size_ == capacity_) {
            Grow();
        }
        array_[tail_] = std::move(item);
        MoveNext(tail_);
        ++size_;
    }

    T Dequeue() {
        if (size_ == 0) {
            ThrowForEmptyQueue();
        }
        T removed = std::move(array_[head_]);
        array_[head_] = T();  // the slot lets go of what it held
        MoveNext(head_);
        --size_;
        return removed;
    }

  private:
    void Grow() {
        // Computed in 64 bits so the product cannot overflow. Capacity 3 gives 6, below the
        // minimum of 7, so 7 is used; capacity 10 gives 20.
        std::int64_t newCapacity = static_cast<std::int64_t>(capacity_) * GrowFactor / 100;
        if (newCapacity < static_cast<std::int64_t>(capacity_) + MinimumGrow) {
            newCapacity = capacity_ + MinimumGrow;
        }
        SetCapacity(static_cast<std::int32_t>(newCapacity));
    }

    void SetCapacity(std::int32_t capacity) {
        auto grown = std::make_unique<T[]>(static_cast<std::size_t>(capacity));
        if (size_ > 0) {
            if (head_ < tail_) {
                std::move(&array_[head_], &array_[head_] + size_, &grown[0]);
            } else {
                // The items wrap, or the ring is full with head_ == tail_. With capacity 4 and
                // both at 3, slot 3 moves to 0, then slots 0..2 to 1..3.
                std::move(&array_[head_], &array_[0] + capacity_, &grown[0]);
                std::move(&array_[0], &array_[0] + tail_, &grown[capacity_ - head_]);
            }
        }
        array_ = std::move(grown);
        capacity_ = capacity;
        head_ = 0;
        tail_ = size_ == capacity ? 0 : size_;
    }

    [[noreturn]] static void ThrowForEmptyQueue() { throw std::logic_error("EmptyQueue"); }

    void MoveNext(std::int32_t& index) const {
        ++index;
        if (index == capacity_) {
            index = 0;
        }
    }

    std::unique_ptr<T[]> array_;
    std::int32_t capacity_ = 0;
    std::int32_t head_ = 0;
    std::int32_t tail_ = 0;
    std::int32_t size_ = 0;
};

}  // namespace Nexil
