/*
 * Carries an operation from start through completion to destruction. Complete stores the outcome,
 * runs the internal listeners at once and queues the operation with the manager, whose later
 * FireCompleted runs the callers' callbacks. The reference count starts at 1, and the Release that
 * brings it to zero runs the destroy action and drops the result. The manager is reached only
 * while its alive token holds.
 */
#include "engine/content/AsyncOperation.h"

#include <fmt/format.h>

#include "engine/content/ResourceManager.h"
#include "engine/core/Log.h"

namespace Engine::Content {

// Rethrowing is the only way to look inside an exception_ptr; what is not a std::exception gets a
// fixed text.
std::string ExceptionText(const std::exception_ptr& error) {
    if (!error)
        return "";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

AsyncOperation::AsyncOperation(ResourceManager& manager, std::string debugName)
    : manager_(manager), managerAlive_(manager.AliveToken()), debugName_(std::move(debugName)) {}

std::string AsyncOperation::ErrorText() const {
    return ExceptionText(exception_);
}

float AsyncOperation::PercentComplete() const {
    if (done_)
        return 1.0f;
    return progress ? progress() : 0.0f;
}

DownloadStatus AsyncOperation::GetDownloadStatus() const {
    DownloadStatus s = downloadStatus ? downloadStatus() : DownloadStatus{};
    s.IsDone = done_;
    // A success counts as fully downloaded, even if the source last reported 400 of 1000 bytes.
    if (done_ && status_ == OperationStatus::Succeeded)
        s.DownloadedBytes = s.TotalBytes;
    return s;
}

void AsyncOperation::Complete(std::any result, bool success, std::exception_ptr error) {
    if (done_)
        return;
    done_ = true;
    status_ = success ? OperationStatus::Succeeded : OperationStatus::Failed;
    result_ = std::move(result);
    exception_ = error;
    // A failure always carries an exception, so ErrorText has something to report.
    if (!success && !exception_)
        exception_ = MakeError<std::runtime_error>(debugName_ + " failed");
    if (!success && logFailure)
        Log::Error(fmt::format("Content: {} failed: {}", debugName_, ExceptionText(exception_)));
    // Keeps the operation alive while listeners run, since one of them may drop its last owner.
    auto self = shared_from_this();
    auto listeners = std::move(listeners_);
    listeners_.clear();
    for (auto& listener : listeners)
        listener(*this);
    if (!managerAlive_.expired())
        manager_.QueueCompleted(self);
}

void AsyncOperation::AddCompleted(std::function<void()> callback) {
    if (!callback || destroyed_)
        return;
    if (done_) {
        callback();
        return;
    }
    completed_.push_back(std::move(callback));
}

void AsyncOperation::OnDone(std::function<void(AsyncOperation&)> listener) {
    if (done_) {
        listener(*this);
        return;
    }
    listeners_.push_back(std::move(listener));
}

void AsyncOperation::FireCompleted() {
    auto callbacks = std::move(completed_);
    completed_.clear();
    for (auto& cb : callbacks) {
        // Checked before each callback, because an earlier one may have released the operation.
        if (destroyed_)
            break;
        try {
            cb();
        } catch (const std::exception& e) {
            Log::Exception(fmt::format("Content: a completion callback of {} threw: {}", debugName_,
                                       e.what()));
        }
    }
    if (autoRelease && !destroyed_) {
        // Cleared first, so that the automatic reference is given back only once.
        autoRelease = false;
        Release();
    }
}

void AsyncOperation::Acquire() {
    if (!destroyed_)
        ++refCount_;
}

void AsyncOperation::Release() {
    if (destroyed_)
        return;
    if (--refCount_ > 0)
        return;
    // Set before any cleanup, so a Release made from the destroy action returns at once.
    destroyed_ = true;
    ++version_;
    completed_.clear();
    // Clearing the listeners or running the action may drop the last owner; this holds the object
    // until the end.
    auto keep = shared_from_this();
    listeners_.clear();
    if (destroy && !managerAlive_.expired()) {
        auto action = std::move(destroy);
        destroy = nullptr;
        action(*this);
    }
    destroy = nullptr;
    progress = nullptr;
    downloadStatus = nullptr;
    result_.reset();
}

}  // namespace Engine::Content
