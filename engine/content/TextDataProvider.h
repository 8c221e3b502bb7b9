#pragma once
// Provider of whole text files: catalogs, their hash and signature files. A remote id is
// fetched over HTTP(S) into memory, a local one read on a worker thread. The result is an
// Engine::TextAsset with the file's bytes.

#include <string>

#include "engine/content/ResourceProvider.h"

namespace Engine::Content {

class TextDataProvider : public ResourceProvider {
  public:
    static constexpr const char* kId = "Nexil.TextDataProvider";
    explicit TextDataProvider(std::string providerId = kId) : id_(std::move(providerId)) {}
    const std::string& ProviderId() const override { return id_; }
    void Provide(ProvideHandle handle) override;

    // Largest file accepted (catalogs of big games stay well below).
    static constexpr std::int64_t kMaxBytes = 64ll << 20;

  private:
    std::string id_;
};

}  // namespace Engine::Content
