/*
 * Lets a test set up content state by hand, without packing real bundles. CatalogBuilder collects
 * bundles and assets in a CatalogData; InstallCatalogs writes each builder to a JSON file, names
 * the files in settings.json and starts the content system on them. CacheBundle then plants a file
 * under the path that the builder's name and hash lead to, so a bundle can count as downloaded
 * with no host involved. It asks the content system for its cache, so it is called after the
 * catalogs are installed. LogRecorder works apart from these and only captures log lines.
 */
#pragma once
// Helpers for the asset facade tests: hand-made catalogs installed as the app's built-in
// catalogs (for plans whose keys and sizes matter) and a log recorder.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/content/BundleProvider.h"
#include "engine/content/BundledAssetProvider.h"
#include "engine/content/Catalog.h"
#include "engine/content/ContentHash.h"
#include "engine/content/ContentSystem.h"
#include "engine/content/DownloadCache.h"
#include "engine/core/Application.h"
#include "engine/core/BuiltinResources.h"
#include "engine/core/Files.h"
#include "engine/core/Log.h"
#include "engine/core/Settings.h"
#include "engine/lua/Lua.h"

namespace Nexil::Testing {

// Every log line with its type, while it lives.
class LogRecorder {
  public:
    LogRecorder() {
        // The callback holds this object's address, so it must be removed before the object goes
        // away; the destructor does that.
        id_ = Engine::Log::AddListener(
            [this](const std::string& m, const std::string&, Engine::LogType t) {
                lines.push_back({m, t});
            });
    }
    ~LogRecorder() { Engine::Log::RemoveListener(id_); }
    // A copy would remove the same listener id a second time, while the callback went on filling
    // the original's lines.
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    struct Line {
        std::string text;
        Engine::LogType type;
    };
    std::vector<Line> lines;
    bool Has(const std::string& text, Engine::LogType type) const {
        for (const Line& l : lines)
            if (l.text == text && l.type == type)
                return true;
        return false;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const Line& l : lines)
            out.push_back(l.text);
        return out;
    }

  private:
    Engine::Log::ListenerId id_{};
};

// A catalog written by hand: bundles named as given, remote unless asked otherwise.
class CatalogBuilder {
  public:
    explicit CatalogBuilder(std::string locatorId) { data_.locatorId = std::move(locatorId); }

    // Returns the bundle's index, to be passed on as a dependency in Asset: the first call gives
    // 0, the second 1.
    int Bundle(const std::string& name, std::int64_t size, bool remote = true) {
        Engine::Content::CatalogBundle b;
        b.name = name;
        b.internalId = (remote ? "{RemoteLoadPath}/" : "{RuntimePath}/") + name + ".bundle";
        b.provider = Engine::Content::BundleProvider::kId;
        b.size = size;
        // The hash is taken from the name, not from any content, so CacheBundle can work out the
        // same cache path from the name alone.
        b.hash = Engine::Content::Sha256Hex(name);
        data_.bundles.push_back(b);
        return static_cast<int>(data_.bundles.size()) - 1;
    }
    void Asset(const std::string& internalId, std::vector<std::string> keys,
               std::vector<int> dependencies = {}) {
        Engine::Content::CatalogAsset a;
        a.internalId = internalId;
        a.type = "text";
        a.provider = Engine::Content::BundledAssetProvider::kId;
        a.keys = std::move(keys);
        a.dependencies = std::move(dependencies);
        data_.assets.push_back(a);
    }
    const Engine::Content::CatalogData& data() const { return data_; }

  private:
    Engine::Content::CatalogData data_;
};

// Writes the catalogs under <app>/content (earlier ones win lookups) and the app's settings.
inline void InstallCatalogs(const std::vector<CatalogBuilder>& catalogs,
                            const std::string& remoteLoadPath = "http://127.0.0.1:9/Android") {
    // Builds the inside of a JSON array in the order given: locator ids A and B become "A.json",
    // "B.json". Two builders with the same locator id would write to the same file.
    std::string list;
    for (const CatalogBuilder& c : catalogs) {
        const std::string file = c.data().locatorId + ".json";
        Engine::Files::WriteAll(Engine::Application::appPath() + "/content/" + file,
                                Engine::Content::Catalog::Write(c.data()));
        list += (list.empty() ? "\"" : ", \"") + file + "\"";
    }
    Engine::Files::WriteAll(Engine::Application::appPath() + "/settings.json",
                            fmt::format(R"({{"content": {{"catalogs": [{}], "remoteLoadPath": "{}",
                                           "progressLine": false}}}})",
                                        list, remoteLoadPath));
    // The reset stands between the write and Initialize so that start-up reads the new file and
    // not settings loaded earlier.
    Engine::Settings::Reset();
    auto init = Engine::Content::ContentSystem::Initialize();
    ASSERT_EQ(init.Status(), Engine::Content::OperationStatus::Succeeded) << init.ErrorText();
    init.Release();
}

// Puts a complete copy of a catalog bundle into the download cache.
inline void CacheBundle(const std::string& name, std::int64_t size) {
    // The file has the right path and length but holds only the letter x, so it suits plans that
    // go by name and size, not loading.
    const auto& cache = Engine::Content::ContentSystem::Cache();
    Engine::Files::WriteAll(cache.CachedPath(name, Engine::Content::Sha256Hex(name)),
                            std::string(static_cast<std::size_t>(size), 'x'));
}

}  // namespace Nexil::Testing
