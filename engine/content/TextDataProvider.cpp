/*
 * Loads a whole file into a TextAsset, choosing the route by the id. A remote id goes to the web
 * client, whose callback completes the handle; any other id is a path read by a worker job, which
 * posts its outcome to the main thread. Both routes share one size limit and end in a single
 * Complete call carrying either the text or an error.
 */
#include "engine/content/TextDataProvider.h"

#include <fmt/format.h>

#include <filesystem>

#include "engine/content/ContentError.h"
#include "engine/content/ResourceManager.h"
#include "engine/core/BuiltinResources.h"
#include "engine/core/Files.h"
#include "engine/net/WebClient.h"
#include "engine/net/WorkerThreads.h"

namespace Engine::Content {

namespace {

std::shared_ptr<TextAsset> MakeText(const std::string& id, std::string bytes) {
    auto text = std::make_shared<TextAsset>();
    std::string file = Files::FileName(id);
    // A query is cut off before the names are derived, so catalog.json?v=2 becomes catalog.json.
    if (const auto q = file.find('?'); q != std::string::npos)
        file.resize(q);
    text->file = file;
    text->name = Files::WithoutExtension(file);
    text->bytes = std::move(bytes);
    return text;
}

}  // namespace

void TextDataProvider::Provide(ProvideHandle handle) {
    const std::string id = handle.InternalId();
    ResourceManager& manager = handle.Manager();
    if (ResourceLocation::IsRemote(id)) {
        WebRequest request = WebRequest::Get(id);
        request.maxBodyBytes = kMaxBytes;
        request.timeoutSeconds = 120;
        manager.Web().Send(std::move(request), [handle, id](WebResponse response) {
            if (!response.Ok()) {
                handle.Complete(
                    {}, false,
                    MakeError<DownloadError>(fmt::format(
                        "download of {} failed: {}", id,
                        response.error.empty() ? fmt::format("HTTP {}", response.statusCode)
                                               : response.error)));
                return;
            }
            handle.Complete(MakeText(id, std::move(response.body)), true);
        });
        return;
    }
    // The job holds the manager by reference, so the manager must outlive it; handle and id are
    // copies.
    manager.Workers().Post([&manager, handle, id] {
        std::shared_ptr<TextAsset> text;
        std::exception_ptr error;
        std::error_code ec;
        const auto size = std::filesystem::file_size(id, ec);
        // A missing file already fails here through ec, and an oversized one is refused before its
        // bytes are loaded.
        if (ec)
            error = MakeError<ContentError>(fmt::format("cannot read {}: {}", id, ec.message()));
        else if (size > static_cast<std::uintmax_t>(kMaxBytes))
            error =
                MakeError<ContentError>(fmt::format("{} is larger than {} bytes", id, kMaxBytes));
        else if (auto bytes = Files::TryReadAll(id))
            text = MakeText(id, std::move(*bytes));
        else
            error = MakeError<ContentError>(fmt::format("cannot read {}", id));
        manager.PostToMain([handle, text, error] {
            if (error)
                handle.Complete({}, false, error);
            else
                handle.Complete(text, true);
        });
    });
}

}  // namespace Engine::Content
