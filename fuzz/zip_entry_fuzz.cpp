// Bundle bytes: opening the zip and loading every entry as each kind of asset must fail with
// an exception for bad data and never crash or allocate without bound.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "engine/content/AssetDecoder.h"
#include "engine/content/ContentBundle.h"
#include "engine/content/ContentError.h"
#include "engine/content/ZipArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Engine::Content;
    std::unique_ptr<ZipArchive> archive;
    try {
        archive = ZipArchive::OpenMemory(std::string(reinterpret_cast<const char*>(data), size),
                                         "fuzz.bundle");
    } catch (const ContentError&) {
        return 0;
    }
    ContentBundle bundle("fuzz", std::move(archive));
    const ResourceType types[] = {
        ResourceType::Of(AssetKind::Text),     ResourceType::Of(AssetKind::Bytes, AssetForm::Array),
        ResourceType::Of(AssetKind::Texture),  ResourceType::Of(AssetKind::Sprite, AssetForm::List),
        ResourceType::Of(AssetKind::Template),
    };
    for (const std::string& entry : bundle.EntryNames()) {
        for (const ResourceType& type : types) {
            try {
                AssetDecoder::Load(bundle, entry, type);
            } catch (const std::exception&) {
            }
        }
    }
    return 0;
}
