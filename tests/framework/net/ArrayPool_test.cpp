// The shared byte pool's size classes and bucket limits, across threads, and its ring queue.

#include "framework/net/ArrayPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "framework/net/MinimumQueue.h"
#include "tests/support/EngineFixture.h"

namespace Nexil::Testing {
namespace {

using Pool = ArrayPool<std::uint8_t>;

// Exercises the byte pool and the ring queue. A requested length is rounded up to a power of two
// of at least 8, and each class up to 1048576 bytes has a bucket of its own. Return keeps an array
// only if its size is exactly such a class and the bucket has room; otherwise the array is
// dropped. The tests recognise an array by its data pointer, which stays the same when a vector is
// moved.
class ArrayPoolTest : public EngineFixture {};

TEST_F(ArrayPoolTest, SizeClassesAndBuckets) {
    struct Case {
        std::int32_t request;
        std::int32_t size;
        std::int32_t bucket;
    };
    // The bucket is the exponent of the class minus 3: 27 rounds up to 32, which is 2^5, and lands
    // in bucket 2; 1048576 is 2^20 and lands in bucket 17. Larger requests are still rounded up
    // but have no bucket.
    for (const Case& c : std::vector<Case>{{1, 8, 0},
                                           {8, 8, 0},
                                           {9, 16, 1},
                                           {27, 32, 2},
                                           {1000, 1024, 7},
                                           {1025, 2048, 8},
                                           {65535, 65536, 13},
                                           {65562, 131072, 14},
                                           {1048576, 1048576, 17},
                                           {1048577, 2097152, -1},
                                           {2000000, 2097152, -1},
                                           {1 << 30, 1 << 30, -1}}) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(Pool::CalculateSize(c.request), c.size);
        EXPECT_EQ(Pool::GetQueueIndex(c.size), c.bucket);
    }
    EXPECT_EQ(Pool::CalculateSize(0), 8);
    // Here 4 is a power of two but below the smallest class, and 3 << 10 is 3072, a multiple of
    // 1024 that is no power of two.
    for (std::int32_t odd : {0, 4, 7, 100, 1023, 3 << 10}) {
        EXPECT_EQ(Pool::GetQueueIndex(odd), -1) << odd;
    }
    // The next power of two, 2^31, does not fit into an int32.
    EXPECT_THROW(Pool::CalculateSize((1 << 30) + 1), std::out_of_range);
}

TEST_F(ArrayPoolTest, RentReturnsTheSizeClassAndRefusesBadLengths) {
    Pool pool;
    EXPECT_EQ(pool.Rent(27).size(), 32u);
    EXPECT_EQ(pool.Rent(65562).size(), 131072u);
    // A length of 0 is dealt with before rounding, since CalculateSize(0) would give 8.
    EXPECT_TRUE(pool.Rent(0).empty());
    pool.Return(pool.Rent(0));  // the empty array: nothing happens
    for (int i = 0; i < Pool::BucketCount; ++i) {
        EXPECT_EQ(pool.CountInBucket(i), 0);
    }

    auto big = pool.Rent(2000000);
    EXPECT_EQ(big.size(), 2097152u);
    pool.Return(std::move(big));  // above the largest class: dropped

    pool.Return(std::vector<std::uint8_t>(100));  // not a size class: dropped
    for (int i = 0; i < Pool::BucketCount; ++i) {
        EXPECT_EQ(pool.CountInBucket(i), 0);
    }

    try {
        pool.Rent(-1);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        // The message has to name the offending parameter.
        EXPECT_NE(std::string(e.what()).find("minimumLength"), std::string::npos);
    }
    EXPECT_THROW(pool.Rent((1 << 30) + 1), std::out_of_range);
}

TEST_F(ArrayPoolTest, BucketHoldsFiftyOneArraysAndHandsThemOutOldestFirst) {
    Pool pool;
    std::vector<const std::uint8_t*> order;
    for (int i = 0; i < 52; ++i) {
        std::vector<std::uint8_t> array(32);
        // The address is noted before the move, because the vector is left without its buffer once
        // the pool has taken it.
        order.push_back(array.data());
        pool.Return(std::move(array));
    }
    EXPECT_EQ(pool.CountInBucket(2), 51);  // the 52nd was dropped
    // A request for 20 rounds up to 32 and so draws on bucket 2. The first array returned comes
    // out first, and 51 rents empty the bucket exactly.
    for (int i = 0; i < 51; ++i) {
        auto array = pool.Rent(20);
        ASSERT_EQ(array.size(), 32u);
        EXPECT_EQ(array.data(), order[static_cast<std::size_t>(i)]) << i;
    }
    EXPECT_EQ(pool.CountInBucket(2), 0);
}

TEST_F(ArrayPoolTest, ReturnClearsOnRequestEvenWhenTheArrayIsDropped) {
    Pool pool;
    std::vector<std::uint8_t> kept(64, 0xAB);
    const std::uint8_t* keptData = kept.data();
    pool.Return(std::move(kept), true);
    auto again = pool.Rent(64);
    // The same address proves that the zeros come from clearing the returned array and not from a
    // newly allocated one.
    ASSERT_EQ(again.data(), keptData);
    EXPECT_EQ(std::count(again.begin(), again.end(), 0), 64);

    // Without clearing, contents survive the round trip.
    std::fill(again.begin(), again.end(), 0x5A);
    pool.Return(std::move(again));
    EXPECT_EQ(pool.Rent(64)[10], 0x5A);

    // This fills bucket 1 to its limit of 51, so that the next return is refused.
    for (int i = 0; i < 51; ++i) {
        pool.Return(std::vector<std::uint8_t>(16));
    }
    std::vector<std::uint8_t> dropped(16, 0xCD);
    std::uint8_t* droppedData = dropped.data();
    // std::move is only a cast. Return does not move out of its argument when it refuses it, which
    // is why dropped may still be read below.
    pool.Return(std::move(dropped), true);
    EXPECT_EQ(pool.CountInBucket(1), 51);
    // The full bucket did not take it, so it is still ours: zeroed all the same.
    EXPECT_EQ(dropped.data(), droppedData);
    EXPECT_EQ(std::count(dropped.begin(), dropped.end(), 0), 16);
}

TEST_F(ArrayPoolTest, ThreadsRentingAndReturningNeverShareAnArray) {
    Pool pool;
    constexpr int kThreads = 6;
    constexpr int kRounds = 2000;
    std::atomic<int> overlaps{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&pool, &overlaps, t] {
            for (int i = 0; i < kRounds; ++i) {
                // Two size classes per thread, shared with the neighbours.
                const std::int32_t length = (i % 2 == 0) ? 100 : 4000 + t % 2;
                auto array = pool.Rent(length);
                // Each thread has its own non-zero mark, so a foreign write shows up in the count.
                const auto mark = static_cast<std::uint8_t>(t + 1);
                std::fill(array.begin(), array.end(), mark);
                // Yielding between the fill and the count gives another thread the chance to write
                // into the array if both were handed the same one.
                std::this_thread::yield();
                if (std::count(array.begin(), array.end(), mark) !=
                    static_cast<std::ptrdiff_t>(array.size())) {
                    overlaps.fetch_add(1);
                }
                pool.Return(std::move(array));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(overlaps.load(), 0);
    // The buckets are inspected only after the join, when no thread can change them any more.
    EXPECT_LE(pool.CountInBucket(4), 51);
    EXPECT_LE(pool.CountInBucket(9), 51);
    EXPECT_GT(pool.CountInBucket(4), 0);

    // Every array is held exactly once.
    std::set<const std::uint8_t*> distinct;
    // The count is read once, since each Rent lowers it. Renting exactly that many allocates
    // nothing new, so the address of an array freed in the loop cannot come back and look like a
    // duplicate.
    const int held = pool.CountInBucket(4);
    for (int i = 0; i < held; ++i) {
        distinct.insert(pool.Rent(128).data());
    }
    EXPECT_EQ(static_cast<int>(distinct.size()), held);
}

TEST_F(ArrayPoolTest, SharedIsOneInstanceEmptiedByTheEngineReset) {
    EXPECT_EQ(&Pool::Shared(), &Pool::Shared());
    // 256 is 2^8 and belongs in bucket 5.
    Pool::Shared().Return(std::vector<std::uint8_t>(256));
    EXPECT_EQ(Pool::Shared().CountInBucket(5), 1);
    Engine::StateReset::ResetAll();
    EXPECT_EQ(Pool::Shared().CountInBucket(5), 0);
}

TEST(MinimumQueueTest, GrowsWrapsAndFailsWhenEmpty) {
    MinimumQueue<int> queue(0);
    EXPECT_EQ(queue.Capacity(), 0);
    queue.Enqueue(1);
    EXPECT_EQ(queue.Capacity(), 4);
    // Wrap the ring, then grow while head > tail: order must survive the copy.
    queue.Enqueue(2);
    queue.Enqueue(3);
    EXPECT_EQ(queue.Dequeue(), 1);
    EXPECT_EQ(queue.Dequeue(), 2);
    // In the ring of four, 3 sits in slot 2 and the values 4, 5 and 6 go to slots 3, 0 and 1. The
    // ring is then full and wrapped, so adding 7 forces the growth to 8; 8 and 9 bring the count
    // to 7.
    for (int i = 4; i <= 9; ++i) {
        queue.Enqueue(i);
    }
    EXPECT_EQ(queue.Capacity(), 8);
    EXPECT_EQ(queue.Count(), 7);
    EXPECT_EQ(queue.Peek(), 3);
    for (int expected = 3; expected <= 9; ++expected) {
        EXPECT_EQ(queue.Dequeue(), expected);
    }
    try {
        queue.Dequeue();
        FAIL() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "EmptyQueue");
    }
    EXPECT_THROW(queue.Peek(), std::logic_error);
    EXPECT_THROW(MinimumQueue<int>(-1), std::out_of_range);

    struct Grow {
        int from, to;
    };
    // Capacity doubles but grows by at least 4: 1 becomes 5 and 3 becomes 7, while from 4 on
    // doubling is enough and 8 becomes 16.
    for (const Grow& g : std::vector<Grow>{{1, 5}, {2, 6}, {3, 7}, {4, 8}, {8, 16}}) {
        MinimumQueue<int> q(g.from);
        // The loop adds one element more than fits, which causes a single growth.
        for (int i = 0; i <= g.from; ++i) {
            q.Enqueue(i);
        }
        EXPECT_EQ(q.Capacity(), g.to) << g.from;
    }
}

}  // namespace
}  // namespace Nexil::Testing
