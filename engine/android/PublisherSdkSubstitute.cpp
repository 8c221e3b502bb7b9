/*
 * Turns a JSON configuration into ready-made answers and replays them when the host calls the
 * activity. FromJson validates each section and stores an answer as a reply method, a payload
 * string and a delay. Install puts the object behind a desktop bridge, and Call then checks the
 * argument count, records the call and passes the matching stored answer to Send. The JSON is not
 * consulted after parsing, so a call only chooses among stored answers.
 */
#include "engine/android/PublisherSdkSubstitute.h"

#include <fmt/format.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <initializer_list>
#include <stdexcept>
#include <string_view>

#include "engine/android/DesktopJavaBridge.h"
#include "engine/android/JavaError.h"
#include "engine/core/Files.h"
#include "engine/core/Log.h"
#include "engine/core/MainThreadDispatcher.h"
#include "engine/core/Routine.h"
#include "engine/scene/SceneObject.h"

namespace Engine::Android {

namespace {

using rapidjson::Value;

std::string Write(const Value& v) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    v.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// Reads one section and checks it holds only the members it may have.
class Section {
  public:
    // Only the path is copied. The value and the source name are held by reference, so the parsed
    // document and the caller's string must outlive the section.
    Section(const Value& v, std::string path, const std::string& source)
        : v_(v), path_(std::move(path)), source_(source) {
        if (!v_.IsObject())
            Fail("must be an object");
    }

    // Throws at the first member that is not listed, so a misspelt key stops the load instead of
    // quietly leaving a default in force.
    void Allow(std::initializer_list<std::string_view> names) const {
        for (auto& m : v_.GetObject()) {
            std::string_view name(m.name.GetString(), m.name.GetStringLength());
            bool known = false;
            for (auto n : names)
                known = known || n == name;
            if (!known)
                throw std::runtime_error(
                    fmt::format("{}: unknown member '{}' in {}", source_, name, path_));
        }
    }
    bool Has(const char* name) const { return v_.HasMember(name); }
    // Null means the member is absent. A non-null result points into the document and is valid
    // only while that document lives unchanged.
    const Value* Get(const char* name) const {
        auto it = v_.FindMember(name);
        return it == v_.MemberEnd() ? nullptr : &it->value;
    }
    // Only an absent member gives the fallback. A present one of another type fails, including
    // null and 1.0, which the parser stores as a double.
    int Int(const char* name, int fallback) const {
        const Value* m = Get(name);
        if (!m)
            return fallback;
        if (!m->IsInt())
            Fail(fmt::format("member '{}' must be an integer", name));
        return m->GetInt();
    }
    bool Bool(const char* name, bool fallback) const {
        const Value* m = Get(name);
        if (!m)
            return fallback;
        if (!m->IsBool())
            Fail(fmt::format("member '{}' must be true or false", name));
        return m->GetBool();
    }
    // Unlike Int and Bool this has no fallback: an absent member is an error too. The explicit
    // length keeps text after an embedded NUL.
    std::string String(const char* name) const {
        const Value* m = Get(name);
        if (!m || !m->IsString())
            Fail(fmt::format("member '{}' must be a string", name));
        return std::string(m->GetString(), m->GetStringLength());
    }
    const Value& Object(const char* name) const {
        const Value* m = Get(name);
        if (!m || !m->IsObject())
            Fail(fmt::format("member '{}' must be an object", name));
        return *m;
    }
    // The fallback passes the same check, so the result is zero or more whichever value was used.
    int Delay(int fallback) const {
        const int d = Int("delayFrames", fallback);
        if (d < 0)
            Fail("delayFrames must not be negative");
        return d;
    }
    [[noreturn]] void Fail(const std::string& what) const {
        throw std::runtime_error(fmt::format("{}: {}: {}", source_, path_, what));
    }

  private:
    const Value& v_;
    std::string path_;
    const std::string& source_;
};

}  // namespace

std::shared_ptr<PublisherSdkSubstitute> PublisherSdkSubstitute::FromJson(
    const std::string& json, const std::string& sourceName) {
    rapidjson::Document doc;
    doc.Parse(json.data(), json.size());
    if (doc.HasParseError())
        throw std::runtime_error(fmt::format("{}: invalid JSON at offset {}: {}", sourceName,
                                             doc.GetErrorOffset(),
                                             rapidjson::GetParseError_En(doc.GetParseError())));
    Section root(doc, "the configuration", sourceName);
    root.Allow({"activity", "delayFrames", "exitConfirm", "init", "login", "switchAccount",
                "logout", "upload", "exit"});

    // The constructor is private, which rules out make_shared. Handing the new object to a
    // shared_ptr also sets up the ownership that shared_from_this in Install relies on.
    auto sub = std::shared_ptr<PublisherSdkSubstitute>(new PublisherSdkSubstitute);
    sub->hasActivity_ = root.Bool("activity", true);
    // Read before the sections because it is their default. With 3 here and 0 in "login", login
    // answers with delay 0 and an "init" without its own delay answers after 3 frames.
    const int delay = root.Delay(1);

    // A record section: {"record": {...}} or {"failure": "text"}.
    auto recordOrFailure = [&](const char* name, const char* recordMethod,
                               const char* failureMethod,
                               const Value* exitConfirm) -> std::optional<Answer> {
        if (!root.Has(name))
            return std::nullopt;
        Section s(*root.Get(name), name, sourceName);
        s.Allow({"record", "failure", "delayFrames"});
        // Equal flags mean that both members are present or neither is, and both cases are
        // rejected.
        if (s.Has("record") == s.Has("failure"))
            s.Fail("needs exactly one of 'record' and 'failure'");
        Answer a;
        a.delayFrames = s.Delay(delay);
        if (s.Has("failure")) {
            a.method = failureMethod;
            a.payload = s.String("failure");
            return a;
        }
        rapidjson::Document record;
        // A deep copy with its own allocator, so that the edits below leave the parsed document as
        // it was.
        record.CopyFrom(s.Object("record"), record.GetAllocator());
        if (exitConfirm) {
            // AddMember does not look for an existing name, so the old member is removed first. A
            // record holding 0 with exitConfirm true is written with a single haveExitConfirm of
            // 1.
            record.RemoveMember("haveExitConfirm");
            record.AddMember("haveExitConfirm", exitConfirm->GetBool() ? 1 : 0,
                             record.GetAllocator());
        }
        a.method = recordMethod;
        a.payload = Write(record);
        return a;
    };

    // The type is checked here because recordOrFailure calls GetBool without a test of its own.
    // When the member is absent, whatever haveExitConfirm the record carries is left alone.
    const Value* exitConfirm = root.Get("exitConfirm");
    if (exitConfirm && !exitConfirm->IsBool())
        root.Fail("member 'exitConfirm' must be true or false");
    sub->init_ = recordOrFailure("init", "SDK_onInitResult", "SDK_onInitFailed", exitConfirm);
    sub->login_ = recordOrFailure("login", "SDK_onAuthResult", "SDK_onLoginFailed", nullptr);

    if (root.Has("switchAccount")) {
        Section s(*root.Get("switchAccount"), "switchAccount", sourceName);
        s.Allow({"result", "record", "delayFrames"});
        const int d = s.Delay(delay);
        // The payload is just the number as decimal text. Call later compares it with "0" to
        // decide whether the login record follows.
        sub->switchResult_ = Answer{"SDK_onSwitchAccount", std::to_string(s.Int("result", 0)), d};
        if (s.Has("record"))
            sub->switchLogin_ = Answer{"SDK_onAuthResult", Write(s.Object("record")), d};
    }
    if (root.Has("logout")) {
        Section s(*root.Get("logout"), "logout", sourceName);
        s.Allow({"result", "delayFrames"});
        sub->logout_ = Answer{"SDK_onLogout", std::to_string(s.Int("result", 0)), s.Delay(delay)};
    }
    if (root.Has("upload")) {
        Section s(*root.Get("upload"), "upload", sourceName);
        s.Allow({"result", "delayFrames"});
        // Only the number is kept, since the full payload also depends on which upload method is
        // called.
        sub->uploadResult_ = s.Int("result", 0);
        sub->uploadDelay_ = s.Delay(delay);
    }
    if (root.Has("exit")) {
        Section s(*root.Get("exit"), "exit", sourceName);
        s.Allow({"confirm", "delayFrames"});
        // Set even when confirm is false. That leaves exit_ empty while marking the silence as
        // intended, so Call gives no warning for a cancelled dialog.
        sub->exitConfigured_ = true;
        if (s.Bool("confirm", true))
            sub->exit_ = Answer{"SDK_onExitSuccessful", "", s.Delay(delay)};
    }
    return sub;
}

std::shared_ptr<PublisherSdkSubstitute> PublisherSdkSubstitute::FromFile(const std::string& path) {
    return FromJson(Files::ReadAll(path), path);
}

std::shared_ptr<DesktopJavaBridge> PublisherSdkSubstitute::Install() {
    auto bridge = std::make_shared<DesktopJavaBridge>();
    // Without an activity the bridge is still made current; it just has no current activity set.
    if (hasActivity_)
        bridge->SetCurrentActivity(shared_from_this());
    JavaBridge::SetCurrent(bridge);
    return bridge;
}

// Delay 0 takes the bridge's own posting path, while a positive delay waits in a main-thread
// routine and then messages the object directly.
void PublisherSdkSubstitute::Send(const Answer& answer) const {
    if (answer.delayFrames == 0) {
        JavaBridge::PostToScene(kReplyObject, answer.method, answer.payload);
        return;
    }
    // The answer is captured by copy because the caller's object may be gone once the frames have
    // passed. The upload answer, for one, is a temporary in Call.
    MainThreadDispatcher::PostRoutine([answer]() -> Routine {
        co_await WaitFrames{answer.delayFrames};
        SceneObject::SendMessageTo(kReplyObject, answer.method, answer.payload);
    });
}

void PublisherSdkSubstitute::SendOrWarn(const std::optional<Answer>& answer,
                                        const std::string& method) const {
    if (answer)
        Send(*answer);
    else
        Log::Warning(fmt::format("PublisherSdkSubstitute: no answer configured for {}", method));
}

// Each known method follows the same order: check the argument count, record the call, then
// answer. A call with a wrong count or an unknown name throws before it is recorded, so it does
// not appear in Calls().
void PublisherSdkSubstitute::Call(const std::string& method, const std::vector<std::string>& args) {
    // Java looks a method up by its signature, so a wrong number of arguments is reported as a
    // missing method.
    auto expect = [&](std::size_t count) {
        if (args.size() != count)
            throw JavaError(fmt::format("java.lang.NoSuchMethodError: {} with {} arguments", method,
                                        args.size()));
    };
    Log::Info(fmt::format("PublisherSdkSubstitute: {}", method));
    if (method == "doInitSDK") {
        expect(0);
        calls_.push_back({method, args});
        SendOrWarn(init_, method);
    } else if (method == "doLogin") {
        expect(0);
        calls_.push_back({method, args});
        SendOrWarn(login_, method);
    } else if (method == "doSwitchAccount") {
        expect(0);
        calls_.push_back({method, args});
        SendOrWarn(switchResult_, method);
        // The new account's login record is sent only for result 0, and after the switch result.
        // With result 1 the host gets the switch result alone.
        if (switchResult_ && switchResult_->payload == "0" && switchLogin_)
            Send(*switchLogin_);
    } else if (method == "doLogout") {
        expect(0);
        calls_.push_back({method, args});
        SendOrWarn(logout_, method);
    } else if (method == "uploadRoleInfoWhenCreate" || method == "uploadRoleInfoWhenUpdate" ||
               method == "uploadRoleInfoWhenLogin") {
        expect(1);
        calls_.push_back({method, args});
        // The name was matched above, so the last branch can only be the Login variant. A
        // configured result of 0 for uploadRoleInfoWhenCreate is sent as "0|100".
        const int whatCase = method.ends_with("Create")   ? 100
                             : method.ends_with("Update") ? 200
                                                          : 300;
        if (uploadResult_)
            Send({"SDK_onUploadRoleInfoResult", fmt::format("{}|{}", *uploadResult_, whatCase),
                  uploadDelay_});
        else
            SendOrWarn(std::nullopt, method);
    } else if (method == "doExit") {
        expect(0);
        calls_.push_back({method, args});
        if (exit_)
            Send(*exit_);
        else if (!exitConfigured_)
            SendOrWarn(std::nullopt, method);
    } else if (method == "doReportData" || method == "onVelmorEvent") {
        // These calls are recorded and get neither an answer nor a warning.
        expect(2);
        calls_.push_back({method, args});
    } else {
        throw JavaError("java.lang.NoSuchMethodError: " + method);
    }
}

}  // namespace Engine::Android
