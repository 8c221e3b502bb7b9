#pragma once
// What a provider gets for one request: the location, the requested type, the loaded
// dependencies and the means to complete the request.

#include <any>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/AsyncOperation.h"
#include "engine/content/ResourceLocation.h"

namespace Engine::Content {

class ResourceManager;

class ProvideHandle {
  public:
    ProvideHandle(std::shared_ptr<AsyncOperation> op, LocationPtr location, ResourceType type,
                  std::vector<std::any> dependencies, std::string internalId);

    const ResourceLocation& Location() const { return *location_; }
    const LocationPtr& LocationPointer() const { return location_; }
    // The requested type (Any: the location's own type).
    ResourceType Type() const;
    // The results of the location's dependencies, in its order.
    const std::vector<std::any>& GetDependencies() const { return dependencies_; }
    // The location's internal id after the content system's internal-id transform.
    const std::string& InternalId() const { return internalId_; }
    ResourceManager& Manager() const;

    // Completes the request. A request whose operation was already released drops the result.
    void Complete(std::any result, bool success, std::exception_ptr error = nullptr) const;
    void Fail(const std::string& message) const;
    void SetProgressCallback(std::function<float()> progress) const;
    void SetDownloadStatusCallback(std::function<DownloadStatus()> status) const;

  private:
    std::shared_ptr<AsyncOperation> op_;
    LocationPtr location_;
    ResourceType type_;
    std::vector<std::any> dependencies_;
    std::string internalId_;
};

}  // namespace Engine::Content
