/*
 * Passes a provider's answer on to the operation it was made for. Copies of a handle share op_, so
 * each of them completes the same request, at once or later.
 */
#include "engine/content/ProvideHandle.h"

#include "engine/content/ContentError.h"

namespace Engine::Content {

ProvideHandle::ProvideHandle(std::shared_ptr<AsyncOperation> op, LocationPtr location,
                             ResourceType type, std::vector<std::any> dependencies,
                             std::string internalId)
    : op_(std::move(op)),
      location_(std::move(location)),
      type_(type),
      dependencies_(std::move(dependencies)),
      internalId_(std::move(internalId)) {}

// A request for Any on a texture location reports texture, so providers see a concrete kind when
// the location has one.
ResourceType ProvideHandle::Type() const {
    return type_.kind == AssetKind::Any ? location_->Type() : type_;
}

ResourceManager& ProvideHandle::Manager() const {
    return op_->Manager();
}

void ProvideHandle::Complete(std::any result, bool success, std::exception_ptr error) const {
    // A provider may answer after the last reference was released; Fail goes through this check
    // too.
    if (op_->Destroyed())
        return;
    op_->Complete(std::move(result), success, error);
}

void ProvideHandle::Fail(const std::string& message) const {
    Complete({}, false, MakeError<ContentError>(message));
}

void ProvideHandle::SetProgressCallback(std::function<float()> progress) const {
    op_->progress = std::move(progress);
}

void ProvideHandle::SetDownloadStatusCallback(std::function<DownloadStatus()> status) const {
    op_->downloadStatus = std::move(status);
}

}  // namespace Engine::Content
