#pragma once
// Handles to operations of the content system. A handle is a cheap copy that does not count as
// a reference of its own: the operation starts with one reference (the handle the call
// returned); Acquire adds one, Release drops one, and at zero the operation releases what it
// loaded and every handle to it turns invalid. Main thread only.

#include <any>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/content/AsyncOperation.h"

namespace Engine::Content {

class OperationHandle {
  public:
    OperationHandle() = default;
    explicit OperationHandle(std::shared_ptr<AsyncOperation> op)
        : op_(std::move(op)), version_(op_ ? op_->Version() : 0) {}

    bool IsValid() const { return op_ && op_->Version() == version_; }
    // The getters below throw ContentError on an invalid handle.
    OperationStatus Status() const { return Op().Status(); }
    bool IsDone() const { return Op().IsDone(); }
    const std::any& Result() const { return Op().Result(); }
    std::exception_ptr OperationException() const { return Op().Exception(); }
    std::string ErrorText() const { return Op().ErrorText(); }
    float PercentComplete() const { return Op().PercentComplete(); }
    DownloadStatus GetDownloadStatus() const { return Op().GetDownloadStatus(); }
    int ReferenceCount() const { return IsValid() ? op_->ReferenceCount() : 0; }
    const std::string& DebugName() const { return Op().DebugName(); }

    // Main thread: at once when complete, otherwise from the content system's update.
    void Completed(std::function<void(OperationHandle)> callback) const;
    // Runs the content system's update until the operation is done; returns the result.
    const std::any& WaitForCompletion() const;

    // One more reference; returns this handle.
    OperationHandle Acquire() const;
    void Release() const;

    const std::shared_ptr<AsyncOperation>& operation() const { return op_; }
    friend bool operator==(const OperationHandle& a, const OperationHandle& b) {
        return a.op_ == b.op_ && a.version_ == b.version_;
    }

  protected:
    AsyncOperation& Op() const;

  private:
    std::shared_ptr<AsyncOperation> op_;
    int version_ = 0;
};

// The typed result of a handle: the value when the result holds that type; a list collected
// by a group operation is converted element by element; otherwise an empty value.
template <class T>
struct ResultCast {
    static T From(const std::any& value) {
        if (const T* v = std::any_cast<T>(&value))
            return *v;
        return T{};
    }
};
template <class U>
struct ResultCast<std::vector<std::shared_ptr<U>>> {
    static std::vector<std::shared_ptr<U>> From(const std::any& value) {
        using List = std::vector<std::shared_ptr<U>>;
        if (const List* v = std::any_cast<List>(&value))
            return *v;
        List out;
        if (const auto* items = std::any_cast<std::vector<std::any>>(&value))
            for (const std::any& item : *items)
                out.push_back(ResultCast<std::shared_ptr<U>>::From(item));
        return out;
    }
};

template <class T>
class Handle : public OperationHandle {
  public:
    Handle() = default;
    explicit Handle(OperationHandle h) : OperationHandle(std::move(h)) {}
    T Result() const { return ResultCast<T>::From(OperationHandle::Result()); }
    T WaitForCompletion() const {
        return ResultCast<T>::From(OperationHandle::WaitForCompletion());
    }
    void Completed(std::function<void(Handle<T>)> callback) const {
        OperationHandle::Completed(
            [cb = std::move(callback)](OperationHandle h) { cb(Handle<T>(h)); });
    }
};

}  // namespace Engine::Content
