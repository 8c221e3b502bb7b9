// The JNI backend over a real JVM: the player class, its current activity, calls with string
// arguments, Java exceptions, and replies that come back on the main thread.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Log.h"
#include "engine/scene/ComponentRegistry.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/SceneObject.h"
#include "tests/engine/android/JvmTesting.h"
#include "tests/support/EngineFixture.h"

namespace {

using namespace Engine;

// Checks the JNI bridge end to end: a test calls a Java method through the bridge, the Java side
// answers with a message to the scene object named "Receiver", and the component on it records the
// text and the thread it ran on. Replies are not delivered inside the call. They wait until the
// runtime runs a frame, so the tests call first, then run one frame, then compare. The recorded
// lists are static, because the component is created by the scene while the tests read its results
// from outside, and the fixture empties them before each test.
struct Receiver : Component {
    static inline std::vector<std::string> got;
    static inline std::vector<std::thread::id> threads;
    void OnEcho(const std::string& text) {
        got.push_back(text);
        threads.push_back(std::this_thread::get_id());
    }
};

class JniJavaBridgeTest : public Nexil::Testing::EngineFixture {
  protected:
    // The skip macro returns from this function when there is no JVM, and googletest then leaves
    // out the test body but still runs TearDown, which finds only null pointers for the bridge and
    // its handles.
    void SetUp() override {
        EngineFixture::SetUp();
        NEXIL_SKIP_WITHOUT_JVM();
        runtime_ = std::make_unique<Runtime>();
        ComponentRegistry::Register<Receiver>("Receiver").Message("OnEcho", &Receiver::OnEcho);
        SceneObject::Create("Receiver").AddComponent<Receiver>();
        // Static lists outlive a test, so replies of the test before would otherwise show up here.
        Receiver::got.clear();
        Receiver::threads.clear();
#ifdef NEXIL_JAVA_CLASSPATH
        bridge_ = Nexil::Testing::InstallJvmBridge();
        // Must run before the current-activity field is read below, since the handle taken there
        // has to be non-null. This helper takes the JNI form of a class name with slashes, while
        // the bridge's own FindClass is given dots.
        Nexil::Testing::CallStatic("com/nexil/test/EchoActivity", "install");
        playerClass_ = bridge_->FindClass(Android::kPlayerClass);
        ASSERT_NE(playerClass_, nullptr);
        activity_ = bridge_->GetStaticObjectField(*playerClass_, Android::kCurrentActivityField);
        ASSERT_NE(activity_, nullptr);
#endif
    }
    void TearDown() override {
        // The two Java handles go first, then the bridge they came from, then the runtime.
        activity_.reset();
        playerClass_.reset();
        bridge_.reset();
        runtime_.reset();
        EngineFixture::TearDown();
    }

    std::unique_ptr<Runtime> runtime_;
    std::shared_ptr<Android::JavaBridge> bridge_;
    std::unique_ptr<Android::JavaRef> playerClass_;
    std::unique_ptr<Android::JavaRef> activity_;
};

TEST_F(JniJavaBridgeTest, FindsThePlayerClassAndItsCurrentActivity) {
    EXPECT_EQ(bridge_->FindClass("com.nexil.engine.NoSuchClass"), nullptr);
#ifdef NEXIL_JAVA_CLASSPATH
    Nexil::Testing::CallStatic("com/nexil/test/EchoActivity", "uninstall");
#endif
    // A static field that holds Java null gives a null handle, while a field that does not exist
    // throws, so callers can tell "no activity" from a wrong name.
    EXPECT_EQ(bridge_->GetStaticObjectField(*playerClass_, Android::kCurrentActivityField),
              nullptr);
    EXPECT_THROW(bridge_->GetStaticObjectField(*playerClass_, "noSuchField"), Android::JavaError);
    // The handle taken before keeps the old activity alive and callable.
    bridge_->CallVoidMethod(*activity_, "echo", {"still here"});
    runtime_->RunFrame();
    EXPECT_EQ(Receiver::got, std::vector<std::string>{"still here"});
}

TEST_F(JniJavaBridgeTest, RepliesArriveOnTheMainThreadAtTheNextFrame) {
    struct Case {
        const char* method;
        std::string text;
        std::string expected;
    };
    // Length 13 takes in the literal's closing zero as well, so a NUL in the middle and one at the
    // end must both survive. Without an explicit length the string would stop at the first. The
    // lone FF byte is not valid UTF-8 and comes back as U+FFFD, the bytes EF BF BD, rather than
    // failing the call.
    const std::vector<Case> cases = {
        {"echo", "plain", "plain"},
        {"echo", "", ""},
        {"echo", std::string("h\xC3\xA9 \xF0\x9F\x98\x80 a\0b", 13),
         std::string("h\xC3\xA9 \xF0\x9F\x98\x80 a\0b", 13)},
        {"echo", "bad \xFF byte", "bad \xEF\xBF\xBD byte"},
        {"echoFromThread", "from a Java thread", "from a Java thread"},
    };
    const auto mainThread = std::this_thread::get_id();
    for (const auto& c : cases) {
        // The inner parentheses make a std::string first; adding two character pointers would not
        // compile.
        SCOPED_TRACE(c.method + (": " + c.expected));
        Receiver::got.clear();
        Receiver::threads.clear();
        bridge_->CallVoidMethod(*activity_, c.method, {c.text});
        EXPECT_TRUE(Receiver::got.empty()) << "delivered before the frame";
        runtime_->RunFrame();
        // Fatal on purpose: with no reply, front() on the next line would read an empty vector.
        ASSERT_EQ(Receiver::got, std::vector<std::string>{c.expected});
        EXPECT_EQ(Receiver::threads.front(), mainThread);
    }
}

TEST_F(JniJavaBridgeTest, PassesEveryArgumentAndCallsStaticMethods) {
    // Both calls are made before the single frame, so the expected list also fixes the order of
    // delivery: first call, first reply.
    bridge_->CallVoidMethod(*activity_, "join", {"a", "b"});
    auto echo = bridge_->FindClass("com.nexil.test.EchoActivity");
    ASSERT_NE(echo, nullptr);
    bridge_->CallStaticVoidMethod(*echo, "staticEcho", {"x"});
    runtime_->RunFrame();
    EXPECT_EQ(Receiver::got, (std::vector<std::string>{"a+b", "static x"}));
}

TEST_F(JniJavaBridgeTest, JavaFailuresBecomeJavaErrorsWithTheExceptionText) {
    struct Case {
        const char* method;
        std::vector<std::string> args;
        const char* expected;
    };
    // The first case throws inside the Java method; the other two fail while the method is looked
    // up. "join" exists for two strings, so one argument matches no signature and is reported like
    // an unknown name.
    const std::vector<Case> cases = {
        {"fail", {"boom"}, "java.lang.IllegalStateException: boom"},
        {"noSuchMethod", {}, "java.lang.NoSuchMethodError"},
        {"join", {"only one"}, "java.lang.NoSuchMethodError"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        try {
            bridge_->CallVoidMethod(*activity_, c.method, c.args);
            ADD_FAILURE() << "no JavaError";
        } catch (const Android::JavaError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
    }
    // The JVM is still usable after the exceptions.
    bridge_->CallVoidMethod(*activity_, "echo", {"ok"});
    runtime_->RunFrame();
    // The only entry is "ok", so none of the failed calls left a reply waiting in the queue.
    EXPECT_EQ(Receiver::got, std::vector<std::string>{"ok"});
}

}  // namespace
