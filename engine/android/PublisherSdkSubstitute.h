#pragma once
// The publisher SDK's activity, played on the desktop from a JSON file. It answers the way the
// Java side does: SendMessage to the bridge object "ZanthQuellJavaBridge" with one string, on
// the main thread, a configured number of frames after the call.
//
//   {
//     "activity": true,        // false: the player class has no current activity
//     "delayFrames": 1,        // default delay: 0 answers at the next dispatcher drain, n that
//                              // many frames after it
//     "exitConfirm": false,    // the channel shows its own exit confirmation
//     "init":   {"record": {"result": 0, "curChannelId": 7, ...}} or {"failure": "text"},
//     "login":  {"record": {"suc": true, "userID": 1, "token": "...", ...}} or {"failure": "t"},
//     "switchAccount": {"result": 0, "record": {login record of the new account}},
//     "logout": {"result": 0},
//     "upload": {"result": 0},
//     "exit":   {"confirm": true}  // false: the player cancels the channel's dialog
//   }
//
// Every section may carry its own "delayFrames". A method whose section is missing is not
// answered (a warning says so). "exitConfirm" sets the init record's haveExitConfirm (1 or 0).
// Unknown members and mistyped values are configuration errors.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/android/DesktopActivity.h"

namespace Engine::Android {

class DesktopJavaBridge;

class PublisherSdkSubstitute final : public DesktopActivity,
                                     public std::enable_shared_from_this<PublisherSdkSubstitute> {
  public:
    static constexpr const char* kReplyObject = "ZanthQuellJavaBridge";

    struct ReceivedCall {
        std::string method;
        std::vector<std::string> args;
    };

    // Throw std::runtime_error naming the source for malformed JSON or a bad configuration.
    static std::shared_ptr<PublisherSdkSubstitute> FromJson(const std::string& json,
                                                            const std::string& sourceName);
    static std::shared_ptr<PublisherSdkSubstitute> FromFile(const std::string& path);

    // Makes a desktop Java bridge the current backend, with this substitute as the current
    // activity (unless the configuration says there is none). Returns that bridge.
    std::shared_ptr<DesktopJavaBridge> Install();

    void Call(const std::string& method, const std::vector<std::string>& args) override;

    // Every call received, in order.
    const std::vector<ReceivedCall>& Calls() const { return calls_; }
    bool HasActivity() const { return hasActivity_; }

  private:
    struct Answer {
        std::string method;
        std::string payload;
        int delayFrames = 1;
    };
    struct Config;
    PublisherSdkSubstitute() = default;
    void Send(const Answer& answer) const;
    void SendOrWarn(const std::optional<Answer>& answer, const std::string& method) const;

    bool hasActivity_ = true;
    std::optional<Answer> init_;
    std::optional<Answer> login_;
    std::optional<Answer> switchResult_;
    std::optional<Answer> switchLogin_;
    std::optional<Answer> logout_;
    std::optional<int> uploadResult_;
    int uploadDelay_ = 1;
    std::optional<Answer> exit_;
    bool exitConfigured_ = false;
    std::vector<ReceivedCall> calls_;
};

}  // namespace Engine::Android
