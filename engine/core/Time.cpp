/*
 * Holds the frame count published to other threads and restores the clock defaults; SafeFrameCount
 * picks its source by comparing the calling thread with the last publisher.
 */
#include "engine/core/Time.h"

#include <atomic>
#include <thread>

namespace Engine {

namespace {
std::atomic<std::int64_t> gPublishedFrame{0};
std::atomic<std::thread::id> gPublisher{};
}  // namespace

std::int64_t Time::SafeFrameCount() {
    const std::thread::id publisher = gPublisher.load(std::memory_order_acquire);
    if (publisher == std::thread::id{} || publisher == std::this_thread::get_id())
        return frameCount;
    return gPublishedFrame.load(std::memory_order_relaxed);
}

void Time::PublishFrameCount() {
    gPublishedFrame.store(frameCount, std::memory_order_relaxed);
    // Stored after the count, with release order: a thread that sees this publisher through the
    // acquire load also sees that count or a newer one.
    gPublisher.store(std::this_thread::get_id(), std::memory_order_release);
}

void Time::Reset() {
    deltaTime = 0.0f;
    unscaledDeltaTime = 0.0f;
    fixedDeltaTime = 0.02f;
    timeScale = 1.0f;
    time = 0.0;
    unscaledTime = 0.0;
    fixedTime = 0.0;
    realtimeSinceStartup = 0.0;
    frameCount = 0;
    inFixedStep = false;
    gPublishedFrame.store(0);
    gPublisher.store(std::thread::id{});
}

}  // namespace Engine
