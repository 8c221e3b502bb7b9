#pragma once
// A pool of worker threads around one asio io_context: posted jobs, timers and (later) socket
// completions run there. Work never touches scene objects or the VM; results go to the main
// thread through the main-thread dispatcher or the owner's own queue.

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace Engine {

class WorkerThreads {
  public:
    explicit WorkerThreads(std::size_t threadCount = 2);
    ~WorkerThreads();  // stops and joins; jobs not yet started are dropped
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // Runs `job` on one of the threads. An exception escaping a job is logged as an error.
    void Post(std::function<void()> job);
    asio::io_context& context() { return context_; }
    std::size_t threadCount() const { return threads_.size(); }
    // True on one of this pool's threads.
    bool IsWorkerThread() const;

    // Stops the context and joins the threads (idempotent).
    void Stop();

  private:
    void Run();
    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::vector<std::thread> threads_;
};

}  // namespace Engine
