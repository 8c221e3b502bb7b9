/*
 * Runs posted jobs on a fixed set of threads sharing one io_context: the constructor starts them
 * in Run, Post queues work, and Stop ends the loops and joins.
 */
#include "engine/net/WorkerThreads.h"

#include <fmt/format.h>
#include <asio/post.hpp>

#include <algorithm>
#include <exception>

#include "engine/core/Log.h"

namespace Engine {

// The work guard exists before the first thread starts; without it, run() would return at once on
// an empty queue and the thread would end.
WorkerThreads::WorkerThreads(std::size_t threadCount) : guard_(asio::make_work_guard(context_)) {
    threadCount = std::max<std::size_t>(threadCount, 1);
    threads_.reserve(threadCount);
    for (std::size_t i = 0; i < threadCount; ++i)
        threads_.emplace_back([this] { Run(); });
}

WorkerThreads::~WorkerThreads() {
    Stop();
}

void WorkerThreads::Run() {
    for (;;) {
        try {
            // Returns normally after Stop. After an exception the loop calls it again, which asio
            // allows without a restart, so a throwing job does not cost a thread.
            context_.run();
            return;
        } catch (const std::exception& e) {
            Log::Error(fmt::format("WorkerThreads: a job threw: {}", e.what()));
        } catch (...) {
            Log::Error("WorkerThreads: a job threw an unknown exception");
        }
    }
}

void WorkerThreads::Post(std::function<void()> job) {
    asio::post(context_, std::move(job));
}

bool WorkerThreads::IsWorkerThread() const {
    const auto self = std::this_thread::get_id();
    return std::any_of(threads_.begin(), threads_.end(),
                       [&](const std::thread& t) { return t.get_id() == self; });
}

void WorkerThreads::Stop() {
    guard_.reset();
    // Makes run() return without draining the queue; releasing the guard alone would let queued
    // jobs finish first.
    context_.stop();
    for (std::thread& t : threads_) {
        if (!t.joinable())
            continue;
        // A job that stops its own pool cannot join itself.
        if (t.get_id() == std::this_thread::get_id())
            t.detach();
        else
            t.join();
    }
    threads_.clear();
}

}  // namespace Engine
