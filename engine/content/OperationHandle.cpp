/*
 * Forwards handle calls to the operation behind them after a version check: once the operation's
 * version differs from the stored one, they throw ContentError.
 */
#include "engine/content/OperationHandle.h"

#include "engine/content/ContentError.h"
#include "engine/content/ResourceManager.h"

namespace Engine::Content {

AsyncOperation& OperationHandle::Op() const {
    if (!IsValid())
        throw ContentError("the operation handle is not valid (released or never set)");
    return *op_;
}

void OperationHandle::Completed(std::function<void(OperationHandle)> callback) const {
    AsyncOperation& op = Op();
    // The stored copy of the handle adds no reference, so the callback can receive a handle that
    // has turned invalid by then.
    op.AddCompleted([h = *this, cb = std::move(callback)] { cb(h); });
}

const std::any& OperationHandle::WaitForCompletion() const {
    AsyncOperation& op = Op();
    op.Manager().WaitFor(op);
    return op.Result();
}

OperationHandle OperationHandle::Acquire() const {
    Op().Acquire();
    return *this;
}

void OperationHandle::Release() const {
    if (!IsValid())
        throw ContentError("releasing an operation handle that is not valid");
    op_->Release();
}

}  // namespace Engine::Content
