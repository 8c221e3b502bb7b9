// Catalog JSON from a content host: parsing and turning it into a locator must reject bad
// input with CatalogError and never crash, hang or accept unsafe names.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/content/Catalog.h"
#include "engine/content/ContentError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view json(reinterpret_cast<const char*>(data), size);
    try {
        const auto catalog = Engine::Content::Catalog::Parse(json, "fuzz");
        for (const auto& b : catalog.bundles)
            if (!Engine::Content::Catalog::IsSafeName(b.name))
                __builtin_trap();
        auto locator = Engine::Content::Catalog::CreateLocator(
            catalog,
            {{"RuntimePath", "/app/content"}, {"RemoteLoadPath", "http://127.0.0.1/Android"}});
        Engine::Content::LocationList found;
        for (const auto& key : locator->Keys())
            locator->Locate(key, Engine::Content::ResourceType::Any(), found);
        // What was parsed writes back to a catalog that parses to the same data.
        const std::string again = Engine::Content::Catalog::Write(catalog);
        if (Engine::Content::Catalog::Write(Engine::Content::Catalog::Parse(again, "again")) !=
            again)
            __builtin_trap();
    } catch (const Engine::Content::CatalogError&) {
    }
    return 0;
}
