/*
 * Runs HTTP requests for Lua scripts and reports each outcome through a success or fail callback.
 * Start files the callbacks under a new handle, then RequestImp runs as a routine that sends the
 * request, waits frame by frame for the response and passes it to CallbackLua. The handle ties
 * these steps together: whoever ends the request takes the callbacks out of the shared maps, so at
 * most one of them runs, once. Start-up failures take the same route through FailToStart.
 */
#include "framework/net/LuaHttp.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/MainThreadDispatcher.h"
#include "engine/core/StateReset.h"

namespace Nexil {

namespace {

struct Callbacks {
    LuaHttp::SuccessCallback success;
    LuaHttp::FailCallback fail;
};

// Class-wide state, main thread only.
struct State {
    std::int32_t id = 0;  // last handle issued
    std::map<std::int32_t, LuaHttp::SuccessCallback> sucs;
    std::map<std::int32_t, LuaHttp::FailCallback> fails;
    bool bypassHttpsVerification = false;
    bool quitHooked = false;
};

State& S() {
    static State state;
    return state;
}

void EnsureHooks() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Handles restart at 1 only with the engine's whole state (a fresh process state).
        Engine::StateReset::Register("Nexil::LuaHttp", [] { S() = State{}; });
    });
    // The flag lives in State, so a state reset clears it and the next MarkDown adds the quit
    // listener again. The reset hook above is registered once per process.
    if (!S().quitHooked) {
        S().quitHooked = true;
        Engine::Application::AddQuitListener([] {
            S().sucs.clear();
            S().fails.clear();
        });
    }
}

// Takes the callbacks of `id` out of both maps (in any case), so a callback that raises or
// cancels cannot leave them behind.
std::optional<Callbacks> Take(std::int32_t id) {
    State& s = S();
    auto suc = s.sucs.find(id);
    auto fail = s.fails.find(id);
    if (suc == s.sucs.end() && fail == s.fails.end()) {
        return std::nullopt;
    }
    // The callables are moved out before their entries are erased, so the caller can run them
    // after the maps have forgotten the handle.
    Callbacks out;
    if (suc != s.sucs.end()) {
        out.success = std::move(suc->second);
        s.sucs.erase(suc);
    }
    if (fail != s.fails.end()) {
        out.fail = std::move(fail->second);
        s.fails.erase(fail);
    }
    return out;
}

// One web request in flight; released (cancelled when unfinished) with its routine, also when
// the routine is stopped early.
struct Flight {
    std::shared_ptr<Engine::WebTransfer> transfer;
    std::optional<Engine::WebResponse> response;
    ~Flight() {
        // Once a response has been stored the transfer is finished, and only an unanswered one
        // needs cancelling. A null transfer means that Send threw or was never reached.
        if (transfer != nullptr && !response) {
            transfer->Cancel();
        }
    }
};

std::string ErrorText(const Engine::WebResponse& r) {
    // Without a transport error the text is built from the status, so a plain 404 reads "HTTP
    // 404".
    if (!r.error.empty()) {
        return r.error;
    }
    return fmt::format("HTTP {}", r.statusCode);
}

void CallFail(const LuaHttp::FailCallback& fail, const std::string& text, std::int32_t code) {
    if (fail) {
        fail(text, code);
    }
}

}  // namespace

bool LuaHttp::shouldBypassHttpsVerification() {
    return S().bypassHttpsVerification;
}

void LuaHttp::SetShouldBypassHttpsVerification(bool value) {
    // The warning appears only when the flag changes from false to true, so repeated sets stay
    // quiet. The value is kept just to be read back.
    if (value && !S().bypassHttpsVerification) {
        Engine::Log::Warning(
            "LuaHttp.shouldBypassHttpsVerification is ignored: HTTPS certificates are always "
            "verified");
    }
    S().bypassHttpsVerification = value;
}

std::string LuaHttp::BuildGetUrl(const std::string& url, const std::optional<Params>& param) {
    if (!param) {
        return url;
    }
    std::string out = url;
    // A URL that already has a query is extended: with k=v, "a" becomes "a?k=v" and "a?x=1"
    // becomes "a?x=1&k=v".
    out += url.find('?') != std::string::npos ? '&' : '?';
    bool first = true;
    for (const auto& [key, value] : *param) {
        if (!first) {
            out += '&';
        }
        first = false;
        out += Engine::WebRequest::UrlEncode(key);
        out += '=';
        out += Engine::WebRequest::UrlEncode(value);
    }
    return out;
}

std::size_t LuaHttp::RegisteredCount() {
    // Counting one map is enough, because MarkDown adds to both and every removal erases the
    // handle from both.
    return S().sucs.size();
}

std::int32_t LuaHttp::MarkDown(SuccessCallback success, FailCallback fail) {
    EnsureHooks();
    State& s = S();
    // Raised before use, so the first handle is 1. Empty callbacks are stored too, which keeps the
    // keys of both maps equal.
    ++s.id;
    s.sucs[s.id] = std::move(success);
    s.fails[s.id] = std::move(fail);
    return s.id;
}

std::int32_t LuaHttp::Get(const std::string& url, SuccessCallback success, FailCallback fail,
                          std::int32_t timeout, const std::optional<Params>& param) {
    Engine::WebRequest request = Engine::WebRequest::Get(BuildGetUrl(url, param));
    // Negative timeouts become 0, the value GetSprite uses.
    request.timeoutSeconds = std::max(timeout, 0);
    return Start(std::move(request), Result::Text, std::move(success), std::move(fail));
}

std::int32_t LuaHttp::Post(const std::string& url, SuccessCallback success, FailCallback fail,
                           const std::optional<Params>& param, std::int32_t timeout) {
    if (!param) {
        // Thrown before Start, so no handle has been issued and no callback is left registered.
        throw std::invalid_argument("LuaHttp.Post: param must be a table of form fields");
    }
    const std::vector<std::pair<std::string, std::string>> fields(param->begin(), param->end());
    Engine::WebRequest request = Engine::WebRequest::PostForm(url, fields);
    request.timeoutSeconds = std::max(timeout, 0);
    return Start(std::move(request), Result::Text, std::move(success), std::move(fail));
}

std::int32_t LuaHttp::GetSprite(const std::string& url, SuccessCallback success,
                                FailCallback fail) {
    Engine::WebRequest request = Engine::WebRequest::Get(url);
    request.timeoutSeconds = 0;  // pictures wait as long as the transfer makes progress
    return Start(std::move(request), Result::Sprite, std::move(success), std::move(fail));
}

void LuaHttp::CancelCallback(std::int32_t handle) {
    // Only the callbacks are forgotten; the transfer itself runs on, and CallbackLua later finds
    // nothing to call. An unknown or finished handle has no effect.
    S().sucs.erase(handle);
    S().fails.erase(handle);
}

std::int32_t LuaHttp::Start(Engine::WebRequest request, Result result, SuccessCallback success,
                            FailCallback fail) {
    // Registered before the routine starts, so that every later failure can find the fail callback
    // by this id.
    const std::int32_t id = MarkDown(std::move(success), std::move(fail));
    try {
        LuaHttp& self = Instance();
        // A result of 0 alone is not treated as a failure; the component must also be inactive.
        // The caller gets a valid handle either way and learns of the failure through the fail
        // callback.
        if (self.StartRoutine(self.RequestImp(id, std::move(request), result)) == 0 &&
            !self.isActiveAndEnabled()) {
            FailToStart(id, "LuaHttp: the component is not active");
        }
    } catch (const std::exception& e) {
        FailToStart(id, e.what());
    }
    return id;
}

void LuaHttp::FailToStart(std::int32_t id, const std::string& text) {
    Engine::Log::Error(fmt::format("LuaHttp: request {} could not start: {}", id, text));
    // Deferred to the next frame: the script gets its handle before any callback runs.
    Engine::MainThreadDispatcher::Post([id, text] {
        // The callbacks are looked up when the posted task runs, so a script that cancels the
        // handle before then hears nothing. Code 0 stands for a request that got no HTTP status.
        if (auto callbacks = Take(id)) {
            CallFail(callbacks->fail, text, 0);
        }
    });
}

Engine::Routine LuaHttp::RequestImp(std::int32_t id, Engine::WebRequest request, Result result) {
    auto flight = std::make_shared<Flight>();
    try {
        if (client_ == nullptr) {
            throw std::runtime_error("LuaHttp: no web client (component not initialised)");
        }
        // The response handler holds only a weak pointer. If the routine is stopped, its Flight is
        // destroyed and cancels the transfer, and a response that still arrives is dropped.
        flight->transfer = client_->Send(
            std::move(request), [weak = std::weak_ptr<Flight>(flight)](Engine::WebResponse r) {
                if (auto f = weak.lock()) {
                    f->response = std::move(r);
                }
            });
    } catch (const std::exception& e) {
        FailToStart(id, e.what());
        co_return;
    }
    while (!flight->response) {
        co_await Engine::NextFrame{};  // checked once per frame
    }
    // Moving the value out leaves the optional engaged, so destroying the Flight on the next line
    // does not cancel the finished transfer.
    const Engine::WebResponse response = std::move(*flight->response);
    flight.reset();  // released before the script runs
    std::shared_ptr<Engine::Sprite> sprite;
    if (result == Result::Sprite && response.Ok()) {
        auto texture = std::make_shared<Engine::Texture2D>();
        // A picture that cannot be decoded counts as a failure although the request succeeded, so
        // the fail callback may receive a code such as 200. Take also removes the unused success
        // callback.
        if (!texture->LoadImage(response.body)) {
            Engine::Log::Error(fmt::format("LuaHttp: {} is not a PNG or JPEG image", response.url));
            if (auto callbacks = Take(id)) {
                CallFail(callbacks->fail, fmt::format("{}: not a PNG or JPEG image", response.url),
                         static_cast<std::int32_t>(response.statusCode));
            }
            co_return;
        }
        // Covers the whole texture, so a 640 by 480 picture gives {0, 0, 640, 480}. The size must
        // be read before the texture is moved into Create.
        const Engine::Rect rect{0.0f, 0.0f, static_cast<float>(texture->width()),
                                static_cast<float>(texture->height())};
        sprite = Engine::Sprite::Create(std::move(texture), rect, {0.5f, 0.5f});
    }
    CallbackLua(id, response, std::move(sprite));
}

void LuaHttp::CallbackLua(std::int32_t id, const Engine::WebResponse& req,
                          std::shared_ptr<Engine::Sprite> res) {
    // Redirect codes below 400 are not failures here, while a status of 0 is one even when there
    // is no error text.
    const bool failed =
        !req.error.empty() || req.cancelled || req.statusCode >= 400 || req.statusCode == 0;
    auto callbacks = Take(id);
    if (!callbacks) {
        return;  // cancelled, or forgotten at quit
    }
    if (failed) {
        CallFail(callbacks->fail, ErrorText(req), static_cast<std::int32_t>(req.statusCode));
        return;
    }
    if (!callbacks->success) {
        return;
    }
    // A null res means that no picture was decoded, and the success callback then gets the
    // response body as a string.
    if (res != nullptr) {
        Engine::Lua::Callable<void(std::shared_ptr<Engine::Sprite>)>(callbacks->success)(
            std::move(res));
    } else {
        Engine::Lua::Callable<void(std::string)>(callbacks->success)(req.body);
    }
}

void LuaHttp::Init() {
    // Until this has run, RequestImp finds no client and reports the request through FailToStart.
    client_ = std::make_unique<Engine::WebClient>();
}

void LuaHttp::OnDestroy() {
    SceneSingleton<LuaHttp>::OnDestroy();
    client_.reset();  // in-flight requests are cancelled and never deliver
}

}  // namespace Nexil
