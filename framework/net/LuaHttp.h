#pragma once
// HTTP for scripts: GET and POST with form parameters, and pictures as sprites, each request a
// routine on the one LuaHttp component that checks its web request once per frame and hands
// the result to the script's callbacks on the main thread. Every request gets a handle (1, 2,
// ...) under which its two callbacks wait; CancelCallback forgets them, the quit of the
// application forgets all of them, and a request whose callbacks are gone delivers nothing.
//
// HTTPS is always verified against the configured authorities ("net.caBundle", "net.caPath")
// or the system's; shouldBypassHttpsVerification is kept for scripts that set it and ignored.
// Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/lua/Callable.h"
#include "engine/lua/FunctionRef.h"
#include "engine/net/WebClient.h"
#include "engine/render/Sprite.h"
#include "framework/net/SceneSingleton.h"

namespace Nexil {

class LuaHttp : public SceneSingleton<LuaHttp> {
  public:
    using Params = std::map<std::string, std::string>;
    // success(result): the body as text, or the sprite of GetSprite.
    using SuccessCallback = Engine::Lua::FunctionRef;
    // fail(error, code): the error text and the HTTP status (0 when no response arrived).
    using FailCallback = Engine::Lua::Callable<void(std::string, std::int32_t)>;

    static constexpr std::int32_t DefaultTimeout = 8;

    // Each returns the request's handle at once; the result arrives in a later frame.
    static std::int32_t Get(const std::string& url, SuccessCallback success, FailCallback fail,
                            std::int32_t timeout = DefaultTimeout,
                            const std::optional<Params>& param = std::nullopt);
    // Note the order: param before timeout. Throws (no handle issued) without a param map.
    static std::int32_t Post(const std::string& url, SuccessCallback success, FailCallback fail,
                             const std::optional<Params>& param,
                             std::int32_t timeout = DefaultTimeout);
    static std::int32_t GetSprite(const std::string& url, SuccessCallback success,
                                  FailCallback fail);
    // Forgets both callbacks of the handle; the request runs on and then delivers nothing.
    static void CancelCallback(std::int32_t handle);

    static bool shouldBypassHttpsVerification();
    static void SetShouldBypassHttpsVerification(bool value);

    // The URL a GET requests: the form-encoded pairs after '?' (or '&' when the URL has a
    // query already); an empty map still adds the separator; no map leaves the URL as is.
    static std::string BuildGetUrl(const std::string& url, const std::optional<Params>& param);
    // Handles whose callbacks are still registered.
    static std::size_t RegisteredCount();

    void Init() override;
    void OnDestroy() override;

  private:
    enum class Result { Text, Sprite };

    static std::int32_t MarkDown(SuccessCallback success, FailCallback fail);
    static std::int32_t Start(Engine::WebRequest request, Result result, SuccessCallback success,
                              FailCallback fail);
    Engine::Routine RequestImp(std::int32_t id, Engine::WebRequest request, Result result);
    static void CallbackLua(std::int32_t id, const Engine::WebResponse& req,
                            std::shared_ptr<Engine::Sprite> res);
    // A request that never got going: fail(text, 0), so the script does not wait forever.
    static void FailToStart(std::int32_t id, const std::string& text);

    std::unique_ptr<Engine::WebClient> client_;
};

}  // namespace Nexil
