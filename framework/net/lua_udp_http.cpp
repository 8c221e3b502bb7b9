// Script surface of the datagram endpoint and of HTTP for scripts. Optional trailing arguments
// are separate overloads, so scripts may leave them out.

#include "framework/net/lua_udp_http.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "engine/content/lua_content.h"
#include "engine/lua/Lua.h"
#include "framework/net/LuaHttp.h"
#include "framework/net/UdpNet.h"

namespace Nexil {

namespace {

namespace Lua = Engine::Lua;
using Params = LuaHttp::Params;
using Success = LuaHttp::SuccessCallback;
using Fail = LuaHttp::FailCallback;

// The methods convert without adapters and are bound by address. Received data reaches a script
// through RecvCallback, a field the script assigns.
void RegisterUdp() {
    Lua::Class<UdpNet>("Nexil.UdpNet")
        .Constructor<>()
        .StaticProperty("BufSize", [] { return UdpNet::BufSize; })
        .Method("Server", &UdpNet::Server, {"address", "port"})
        .Method("Client", &UdpNet::Client, {"address", "port"})
        .Method("Send", &UdpNet::Send, {"text"})
        .Method("SetTimeout", &UdpNet::SetTimeout, {"sendTimeout", "recvTimeout"})
        .Method("IsValid", &UdpNet::IsValid)
        .Method("Dispose", &UdpNet::Dispose)
        .Field("RecvCallback", &UdpNet::RecvCallback);
}

// The fourth argument differs between the two verbs: Get takes the timeout there and the
// parameters fifth, while Post takes the parameters fourth and the timeout fifth. Swapping them in
// a script selects a different conversion, not a different overload by name.
void RegisterHttp() {
    Lua::Class<LuaHttp>("Nexil.LuaHttp")
        .StaticMethod("Get",
                      [](const std::string& url, Success success, Fail fail) {
                          // The callbacks arrive by value and are moved on, so the script function
                          // wrappers are not copied again. Timeout and parameters take their C++
                          // defaults.
                          return LuaHttp::Get(url, std::move(success), std::move(fail));
                      },
                      {"url", "success", "fail"})
        .StaticMethod("Get",
                      [](const std::string& url, Success success, Fail fail, std::int32_t timeout) {
                          return LuaHttp::Get(url, std::move(success), std::move(fail), timeout);
                      },
                      {"url", "success", "fail", "timeout"})
        .StaticMethod("Get", &LuaHttp::Get, {"url", "success", "fail", "timeout", "param"})
        .StaticMethod("Post",
                      [](const std::string& url, Success success, Fail fail,
                         const std::optional<Params>& param) {
                          // The optional lets a script pass nil for no parameters.
                          return LuaHttp::Post(url, std::move(success), std::move(fail), param);
                      },
                      {"url", "success", "fail", "param"})
        .StaticMethod("Post", &LuaHttp::Post, {"url", "success", "fail", "param", "timeout"})
        .StaticMethod("GetSprite", &LuaHttp::GetSprite, {"url", "success", "fail"})
        .StaticMethod("CancelCallback", &LuaHttp::CancelCallback, {"handle"})
        .StaticProperty("shouldBypassHttpsVerification", &LuaHttp::shouldBypassHttpsVerification,
                        &LuaHttp::SetShouldBypassHttpsVerification);
}

}  // namespace

// The content registration comes first, so the sprite type is known before the class that delivers
// it. If one step throws, the flag stays unset and a later call repeats the sequence from the
// start.
void RegisterLuaUdpHttp() {
    static std::once_flag once;
    std::call_once(once, [] {
        Engine::Content::RegisterLuaContent();  // Engine.Sprite, the result of GetSprite
        RegisterUdp();
        RegisterHttp();
    });
}

}  // namespace Nexil
