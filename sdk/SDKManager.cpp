/*
 * Fans script requests out to a list of SDK objects and brings their results back as string maps.
 * Everything works on one State behind S(): ReqInit fills the list from the registry, requests
 * walk a copy of it and pick objects by dynamic_cast, and results leave through NotifyLua. Two
 * queues bridge gaps in timing: one holds events until a script callback exists, the other holds
 * messages for the SDKs until ReqInit has created and started them. Before ReqInit the list is
 * empty, so requests reach no SDK.
 */
#include "sdk/SDKManager.h"

#include <deque>
#include <memory>
#include <stdexcept>
#include <utility>

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/StateReset.h"
#include "sdk/ISDKAccountLoginNotify.h"
#include "sdk/ISDKAds.h"
#include "sdk/ISDKCustomService.h"
#include "sdk/ISDKHelper.h"
#include "sdk/ISDKLogin.h"
#include "sdk/ISDKMsgReceiver.h"
#include "sdk/ISDKUpload.h"
#include "sdk/ITrackAnalyseEventTyped.h"
#include "sdk/ITrackAnalyseEventTypeless.h"
#include "sdk/ITrackAttributeEvent.h"
#include "sdk/SDKImpRegistry.h"

namespace SDK {

namespace {

// Pairs an instance with its registry name, because ForEachNamed selects by that name. The shared
// pointer lets each copy of the list keep its instances alive.
struct Implementation {
    std::string className;
    std::shared_ptr<ISDKImp> imp;
};

struct State {
    std::vector<Implementation> _sdks;
    // Decides the route in SendMsgToSDK: queue while false, direct delivery once true.
    bool _allSdkCreated = false;
    // Success reports since ReqInit last rebuilt the list; NotifyInitSuccess compares it with the
    // size of _sdks.
    int _initSucCount = 0;
    int SdkType = 0;
    // None until the first SetupSdkType, which stores a string even when it is given none.
    std::optional<std::string> AdvType;
    bool Enabled = false;
    // Once an implementation has asked for it, this stays raised until Reset.
    bool LoginSdkBeforePlay = false;
    SDKManager::NotifyCallback _callbackFunc;
    std::deque<StringMap> _notifyLuaQueue;
    std::deque<std::pair<std::string, StringMap>> _SDKMsgQueue;
    // Stays set after an answer, so a later init result calls it again.
    SDKManager::InitCallback _sdkInitCallback;
};

// The state is created on first use and never deleted, so its destructor can't run at process
// exit, when other static objects may already be gone. The second static runs its lambda once,
// which ties Reset to the engine's state reset whichever operation comes first.
State& S() {
    static auto* state = new State;
    static const bool registered = [] {
        Engine::StateReset::Register("SDK::SDKManager", [] { SDKManager::Reset(); });
        return true;
    }();
    (void)registered;
    return *state;
}

// Calls fn on every implementation that offers interface I, in creation order. The list is
// copied first: an implementation may start a new initialisation from inside a request.
template <class I, class F>
void ForEach(F&& fn) {
    const std::vector<Implementation> sdks = S()._sdks;
    for (const auto& entry : sdks)
        if (auto* i = dynamic_cast<I*>(entry.imp.get()))
            fn(*i);
}

// ForEach with a name filter: a given name must equal className exactly, case included. An unknown
// name reaches nobody and raises no error.
template <class I, class F>
void ForEachNamed(const std::optional<std::string>& sdkName, F&& fn) {
    const std::vector<Implementation> sdks = S()._sdks;
    for (const auto& entry : sdks) {
        if (sdkName && !sdkName->empty() && *sdkName != entry.className)
            continue;
        if (auto* i = dynamic_cast<I*>(entry.imp.get()))
            fn(*i);
    }
}

void AnswerInit(bool ok) {
    // A copy: the callback may replace itself.
    if (auto callback = S()._sdkInitCallback)
        callback(ok);
}

const char* BoolText(bool b) {
    return b ? "true" : "false";
}

}  // namespace

// Each event leaves the queue before delivery, so a callback that calls SetCallbackFunc itself
// can't receive the same event twice. The loop tests the callback again on every round: if it
// uninstalls itself after the first of three events, the other two stay queued.
void SDKManager::SetCallbackFunc(NotifyCallback callback) {
    State& s = S();
    s._callbackFunc = std::move(callback);
    while (s._callbackFunc && !s._notifyLuaQueue.empty()) {
        StringMap next = std::move(s._notifyLuaQueue.front());
        s._notifyLuaQueue.pop_front();
        // The copy keeps the running function object alive if the callback replaces itself.
        auto current = s._callbackFunc;
        current(next);
    }
}

// Drops this manager's references to the SDKs; an object with another owner lives on. The init
// callback, SdkType and AdvType are kept, unlike in Reset.
void SDKManager::Cleanup() {
    State& s = S();
    s._notifyLuaQueue.clear();
    s._SDKMsgQueue.clear();
    s._sdks.clear();
    s.Enabled = false;
    s._callbackFunc = nullptr;
}

void SDKManager::Log(const std::string& msg) {
    Engine::Log::Info("SDK:" + msg);
}

// A null callback leaves an earlier one in place, which then gets the answer.
void SDKManager::ReqInit(InitCallback callback) {
    if (callback)
        S()._sdkInitCallback = std::move(callback);
    ReqInit();
}

// With at least one instance, the answer comes later from NotifyInitSuccess or NotifyInitFailed.
// In the editor, or when no instance was created, the callback gets false before this returns.
void SDKManager::ReqInit() {
    State& s = S();
    // No SDK exists inside the editor.
    if (!Engine::Application::isEditor()) {
        s._sdks.clear();
        s._initSucCount = 0;
        s._allSdkCreated = false;
        for (const auto& entry : SDKImpRegistry::Entries()) {
            if (!entry.create)
                continue;
            if (auto imp = entry.create())
                s._sdks.push_back({entry.className, std::move(imp)});
        }
        // Creation and start are separate passes because an instance may report success from
        // within its own ReqInit, and NotifyInitSuccess must then see the full list. With two
        // instances handled in one pass, the first would already match at 1 == 1. The copy
        // protects the loop if an implementation clears or rebuilds the list.
        const std::vector<Implementation> created = s._sdks;
        for (const auto& entry : created) {
            entry.imp->ReqInit();
            if (auto* login = dynamic_cast<ISDKLogin*>(entry.imp.get()))
                if (login->LoginSdkBeforePlay())
                    s.LoginSdkBeforePlay = true;
        }
        // Messages sent while the instances start are still queued and come out below, when all
        // receivers exist. The flag is set before the loop, so a message that a receiver sends
        // from there is delivered directly.
        s._allSdkCreated = true;
        while (!s._SDKMsgQueue.empty()) {
            // Moved into locals first, since pop_front destroys the element.
            auto [name, param] = std::move(s._SDKMsgQueue.front());
            s._SDKMsgQueue.pop_front();
            ForEach<ISDKMsgReceiver>(
                [&](ISDKMsgReceiver& r) { r.OnMsgReceiveFromSDK(name, param); });
        }
        s.Enabled = !created.empty();
        if (s.Enabled)
            return;  // the answer comes through the notify operations
    }
    AnswerInit(false);
}

void SDKManager::ReqLogin(const SDKParam& param) {
    ForEach<ISDKLogin>([&](ISDKLogin& i) { i.ReqLogin(param); });
}

void SDKManager::ReqLogout(const SDKParam& param) {
    ForEach<ISDKLogin>([&](ISDKLogin& i) { i.ReqLogout(param); });
}

// Written out because ForEach can't stop at the first yes.
bool SDKManager::ReqShowExitConfirm() {
    const std::vector<Implementation> sdks = S()._sdks;
    for (const auto& entry : sdks)
        if (auto* login = dynamic_cast<ISDKLogin*>(entry.imp.get()))
            if (login->ReqShowExitConfirm())
                return true;
    return false;
}

// Each login implementation is told to exit, after being asked whether that closes the
// application. One yes is enough to skip the Quit here; an empty list leads straight to it.
void SDKManager::ReqExit() {
    bool autoCloses = false;
    ForEach<ISDKLogin>([&](ISDKLogin& i) {
        if (i.WillExitAutoCloseApp())
            autoCloses = true;
        i.ReqExit();
    });
    if (!autoCloses)
        Engine::Application::Quit();
}

// No early stop: implementations after the first that shows its service still get the request.
bool SDKManager::ReqShowCustomService(const SDKParam& param) {
    bool shown = false;
    ForEach<ISDKCustomService>([&](ISDKCustomService& i) {
        if (i.ShowCustomService(param))
            shown = true;
    });
    return shown;
}

void SDKManager::ReqPlayAds(const SDKParam& param) {
    ForEach<ISDKAds>([&](ISDKAds& i) { i.ReqPlayAds(param); });
}

bool SDKManager::IsRewardedVideoAvailable() {
    const std::vector<Implementation> sdks = S()._sdks;
    for (const auto& entry : sdks)
        if (auto* ads = dynamic_cast<ISDKAds*>(entry.imp.get()))
            if (ads->IsRewardedVideoAvailable())
                return true;
    return false;
}

void SDKManager::EvRegisterAccount(const SDKParam& role) {
    ForEach<ISDKUpload>([&](ISDKUpload& i) { i.EvRegisterAccount(role); });
}

void SDKManager::EvCreateRole(const SDKParam& role) {
    ForEach<ISDKUpload>([&](ISDKUpload& i) { i.EvCreateRole(role); });
}

void SDKManager::EvRoleEnterGame(const SDKParam& role) {
    ForEach<ISDKUpload>([&](ISDKUpload& i) { i.EvRoleEnterGame(role); });
}

void SDKManager::EvRoleUpdate(const SDKParam& role) {
    ForEach<ISDKUpload>([&](ISDKUpload& i) { i.EvRoleUpdate(role); });
}

void SDKManager::EvCustom(const std::string& evName, const SDKParam& param) {
    ForEach<ISDKUpload>([&](ISDKUpload& i) { i.EvCustom(evName, param); });
}

void SDKManager::EvLoginAccount(const SDKParam& param) {
    ForEach<ISDKAccountLoginNotify>([&](ISDKAccountLoginNotify& i) { i.EvLoginAccount(param); });
}

// The first helper in creation order decides and later ones aren't asked. Without a helper the URL
// comes back unchanged.
std::string SDKManager::GetFixUrl(const std::string& url) {
    const std::vector<Implementation> sdks = S()._sdks;
    for (const auto& entry : sdks)
        if (auto* helper = dynamic_cast<ISDKHelper*>(entry.imp.get()))
            return helper->GetFixUrl(url);
    return url;
}

void SDKManager::TrackAttributeEvent(const std::string& evName, const std::string& sdkName,
                                     const SDKParam& param) {
    ForEachNamed<ITrackAttributeEvent>(
        sdkName, [&](ITrackAttributeEvent& i) { i.TrackAttributeEvent(evName, param); });
}

// Given "level" = 5 and "time:DateTime" = 60, the result holds "level" = 5 and "time" = 00:01:00
// on 1 January 1970. A key such as "time:Date" disappears without an error.
AnalyseMap SDKManager::ConvertTyped(const AnalyseMap& param) {
    AnalyseMap out;
    for (const auto& [key, value] : param) {
        const auto colon = key.find(':');
        if (colon == std::string::npos) {
            out[key] = value;
            continue;
        }
        // The second ':'-separated part names the type.
        const auto next = key.find(':', colon + 1);
        // In "time:DateTime:x" the colons sit at 4 and 13, so the length is 13 - 4 - 1 = 8, which
        // gives "DateTime"; the rest is ignored.
        const std::string type =
            key.substr(colon + 1, next == std::string::npos ? std::string::npos : next - colon - 1);
        if (type != "DateTime")
            continue;
        // get_if matches the stored alternative exactly, so a double is refused even when it holds
        // a whole number.
        const auto* seconds = std::get_if<std::int64_t>(&value);
        if (!seconds)
            throw std::invalid_argument("SDKManager.TrackAnalyseEventTyped: the value of '" + key +
                                        "' must be an integer of Unix seconds");
        // A plain "time" sorts before "time:DateTime" in the map, so when both are present the
        // converted value replaces the plain one.
        out[key.substr(0, colon)] = DateTime(std::chrono::seconds(*seconds));
    }
    return out;
}

// Conversion runs once per receiver, inside the loop. A bad value therefore throws only if some
// implementation matches, and before the first of them gets the event.
void SDKManager::TrackAnalyseEventTyped(const std::string& evName, const AnalyseMap& param,
                                        const std::optional<std::string>& sdkName) {
    ForEachNamed<ITrackAnalyseEventTyped>(sdkName, [&](ITrackAnalyseEventTyped& i) {
        i.TrackAnalyseEvent(evName, ConvertTyped(param));
    });
}

void SDKManager::TrackAnalyseEventTypeless(const std::string& evName, const SDKParam& param,
                                           const std::optional<std::string>& sdkName) {
    ForEachNamed<ITrackAnalyseEventTypeless>(
        sdkName, [&](ITrackAnalyseEventTypeless& i) { i.TrackAnalyseEvent(evName, param); });
}

int SDKManager::SdkType() {
    return S().SdkType;
}

const std::optional<std::string>& SDKManager::AdvType() {
    return S().AdvType;
}

bool SDKManager::Enabled() {
    return S().Enabled;
}

bool SDKManager::LoginSdkBeforePlay() {
    return S().LoginSdkBeforePlay;
}

void SDKManager::SetupSdkType(int sdkType, const std::optional<std::string>& advType) {
    S().SdkType = sdkType;
    S().AdvType = advType.value_or("");
}

// param is this function's own copy, so the caller's map stays as it was. An "event" entry already
// in it is overwritten.
void SDKManager::NotifyLua(const std::string& key, StringMap param) {
    param["event"] = key;
    State& s = S();
    if (auto callback = s._callbackFunc)
        callback(param);
    else
        s._notifyLuaQueue.push_back(std::move(param));
}

// Once the instances exist, a message that no implementation receives is dropped, not queued.
void SDKManager::SendMsgToSDK(const std::string& msgName, const StringMap& param) {
    if (S()._allSdkCreated)
        ForEach<ISDKMsgReceiver>(
            [&](ISDKMsgReceiver& r) { r.OnMsgReceiveFromSDK(msgName, param); });
    else
        S()._SDKMsgQueue.emplace_back(msgName, param);
}

// With two implementations the first report makes the count 1 and returns; the second makes it 2,
// which answers the init callback and then sends the "init" event. The equality test means a
// surplus report does nothing.
void SDKManager::NotifyInitSuccess() {
    State& s = S();
    ++s._initSucCount;
    if (s._initSucCount != static_cast<int>(s._sdks.size()))
        return;
    AnswerInit(true);
    NotifyLua("init", {{"res", "success"}});
}

// Waits for no count: each failure is reported at once, even if other implementations succeed.
void SDKManager::NotifyInitFailed() {
    AnswerInit(false);
    NotifyLua("init", {{"res", "failed"}});
}

void SDKManager::NotifyLoginSuccess(const std::string& uri, bool isGuestAcc) {
    NotifyLua("login", {{"res", "success"}, {"uri", uri}, {"isGuest", BoolText(isGuestAcc)}});
}

void SDKManager::NotifyLoginFailed() {
    NotifyLua("login", {{"res", "failed"}});
}

void SDKManager::NotifyLoginCanceled() {
    NotifyLua("login", {{"res", "canceled"}});
}

// A bar precedes each type, the first included: "a" and "b" become "|a|b", and no types give an
// empty string.
void SDKManager::NotifyLoginChooseType(const std::vector<std::string>& types) {
    std::string joined;
    for (const auto& t : types)
        joined += "|" + t;
    NotifyLua("login", {{"res", "chooseType"}, {"types", joined}});
}

void SDKManager::NotifySwitchAccountSuccess(const std::string& uri) {
    NotifyLua("switchAccount", {{"res", "success"}, {"url", uri}});
}

void SDKManager::NotifySwitchAccountFailed(const std::string& msg) {
    NotifyLua("switchAccount", {{"res", "failed"}, {"message", msg}});
}

void SDKManager::NotifyLogoutSuccess(bool checkAutoLogin) {
    NotifyLua("logout", {{"res", "success"}, {"checkAutoLogin", BoolText(checkAutoLogin)}});
}

void SDKManager::NotifyShowExitConfirmFailed() {
    NotifyLua("showExitConfirmFailed", {});
}

// Queued events are kept, and new ones join them until a callback is installed again.
void SDKManager::ReleaseScriptCallbacks() {
    S()._callbackFunc = nullptr;
    S()._sdkInitCallback = nullptr;
}

std::size_t SDKManager::ImplementationCount() {
    return S()._sdks.size();
}

std::size_t SDKManager::QueuedNotificationCount() {
    return S()._notifyLuaQueue.size();
}

int SDKManager::InitSuccessCount() {
    return S()._initSucCount;
}

// The old state ends up in the local and dies at the closing brace, after S() already holds the
// empty one. An SDK destructor that calls back into SDKManager thus finds a consistent, empty
// state.
void SDKManager::Reset() {
    // Implementations may hold engine objects: drop them before the scene goes.
    State fresh;
    std::swap(S(), fresh);
}

}  // namespace SDK
