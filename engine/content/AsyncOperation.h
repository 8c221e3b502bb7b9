#pragma once
// The shared state of one operation of the content system. Callers hold it through handles
// (OperationHandle); the count of references decides when the operation lets go of what it
// loaded. Main thread only.

#include <any>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Engine::Content {

class ResourceManager;

// Numbering is part of the script API.
enum class OperationStatus : int { None = 0, Succeeded = 1, Failed = 2 };

struct DownloadStatus {
    std::int64_t TotalBytes = 0;
    std::int64_t DownloadedBytes = 0;
    bool IsDone = false;
    float Percent() const {
        if (TotalBytes <= 0)
            return IsDone ? 1.0f : 0.0f;
        return static_cast<float>(static_cast<double>(DownloadedBytes) /
                                  static_cast<double>(TotalBytes));
    }
};

class AsyncOperation : public std::enable_shared_from_this<AsyncOperation> {
  public:
    AsyncOperation(ResourceManager& manager, std::string debugName);
    virtual ~AsyncOperation() = default;
    AsyncOperation(const AsyncOperation&) = delete;
    AsyncOperation& operator=(const AsyncOperation&) = delete;

    OperationStatus Status() const { return status_; }
    bool IsDone() const { return done_; }
    const std::any& Result() const { return result_; }
    std::exception_ptr Exception() const { return exception_; }
    // The exception's message, "" when there is none.
    std::string ErrorText() const;
    float PercentComplete() const;
    DownloadStatus GetDownloadStatus() const;
    int ReferenceCount() const { return refCount_; }
    // Changes when the operation is destroyed, which invalidates every handle to it.
    int Version() const { return version_; }
    bool Destroyed() const { return destroyed_; }
    const std::string& DebugName() const { return debugName_; }
    ResourceManager& Manager() const { return manager_; }

    // Completes once (later calls are ignored). Internal listeners run now; the callbacks of
    // callers run from the manager's next update.
    void Complete(std::any result, bool success, std::exception_ptr error = nullptr);
    // A caller's completion callback: at once when already complete, else from the update
    // after completion.
    void AddCompleted(std::function<void()> callback);
    // An internal listener: runs right at completion (or at once when already complete).
    void OnDone(std::function<void(AsyncOperation&)> listener);

    void Acquire();
    // At zero the operation is destroyed: it runs its destroy action and its handles become
    // invalid.
    void Release();

    std::function<float()> progress;
    std::function<DownloadStatus()> downloadStatus;
    // Runs once, when the count drops to zero, before the result is dropped.
    std::function<void(AsyncOperation&)> destroy;
    bool autoRelease = false;
    // Failures of operations handed to callers are logged; internal ones surface there.
    bool logFailure = false;
    std::any& MutableResult() { return result_; }

    // Manager: runs the callers' callbacks (and the automatic release).
    void FireCompleted();

  private:
    ResourceManager& manager_;
    std::weak_ptr<const void> managerAlive_;  // the manager may go first (state reset)
    std::string debugName_;
    OperationStatus status_ = OperationStatus::None;
    bool done_ = false;
    bool destroyed_ = false;
    std::any result_;
    std::exception_ptr exception_;
    int refCount_ = 1;
    int version_ = 0;
    std::vector<std::function<void()>> completed_;
    std::vector<std::function<void(AsyncOperation&)>> listeners_;
};

// The message of an exception pointer ("" for none).
std::string ExceptionText(const std::exception_ptr& error);
template <class E>
std::exception_ptr MakeError(const std::string& message) {
    return std::make_exception_ptr(E(message));
}

}  // namespace Engine::Content
