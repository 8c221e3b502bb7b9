/*
 * Drives FrameLoop on simulated clocks, where each frame lasts exactly 1/fps, so step counts and
 * times can be worked out in advance. Handlers registered with On are called by phase inside
 * RunFrame, and Run repeats frames until a limit or a quit request. The loop shares global state
 * with its handlers: it advances Time, applies fed input and runs posted work. Time settings such
 * as timeScale are therefore changed between frames and take effect in the next one.
 */
#include "engine/core/FrameLoop.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/Input.h"
#include "engine/core/Log.h"
#include "engine/core/MainThreadDispatcher.h"
#include "engine/core/Time.h"
#include "tests/support/EngineFixture.h"

using namespace Engine;

namespace {

class FrameLoopTest : public Nexil::Testing::EngineFixture {
  protected:
    // Adds one handler per phase with the default order. Handlers that a test adds to the same
    // phase afterwards log after the phase name, as "space down" follows "Input".
    void Record(FrameLoop& loop) {
        const std::pair<FramePhase, const char*> phases[] = {
            {FramePhase::Input, "Input"},       {FramePhase::Start, "Start"},
            {FramePhase::FixedUpdate, "Fixed"}, {FramePhase::Update, "Update"},
            {FramePhase::Routines, "Routines"}, {FramePhase::Dispatcher, "Dispatcher"},
            {FramePhase::LateUpdate, "Late"},   {FramePhase::Gui, "Gui"},
            {FramePhase::EndOfFrame, "End"},
        };
        // The init-capture copies the pointer, since C++17 does not let a lambda capture a
        // structured binding by name. The pointer stays valid after the array is gone because it
        // refers to a string literal.
        for (auto [phase, name] : phases)
            loop.On(phase, [this, n = name] { log.push_back(n); });
    }
    std::vector<std::string> log;
};

}  // namespace

TEST_F(FrameLoopTest, PhasesRunInTheDocumentedOrder) {
    FrameLoop loop;  // simulated 60 fps
    Record(loop);
    loop.On(FramePhase::Input,
            [this] { log.push_back(Input::GetKeyDown(KeyCode::Space) ? "space down" : "no key"); });
    // Fed before the frame, the press must be visible to handlers of the Input phase. It counts as
    // key down for one frame only, so the second frame logs "no key".
    InputFeed::KeyPress(KeyCode::Space);
    MainThreadDispatcher::Post([this] { log.push_back("posted"); });

    loop.RunFrame();  // 1/60 s: no fixed step yet
    // Start appears twice even without a fixed step: once as its own phase and once more just
    // before Update. Posted work runs ahead of the Dispatcher handlers.
    EXPECT_EQ(log,
              (std::vector<std::string>{"Input", "space down", "Start", "Start", "Update",
                                        "Routines", "posted", "Dispatcher", "Late", "Gui", "End"}));
    log.clear();
    loop.RunFrame();  // 2/60 s: one fixed step (0.02)
    EXPECT_EQ(log, (std::vector<std::string>{"Input", "no key", "Start", "Fixed", "Start", "Update",
                                             "Routines", "Dispatcher", "Late", "Gui", "End"}));
    EXPECT_TRUE(MainThreadDispatcher::IsMainThread());
}

TEST_F(FrameLoopTest, TimeAdvancesFromTheClock) {
    FrameLoop loop(std::make_unique<SimulatedClock>(50.0));
    // Starts at -1 so a handler that never ran is noticed. The expected 1 means the count goes up
    // before the Input phase.
    std::int64_t frameInInput = -1;
    loop.On(FramePhase::Input, [&] { frameInInput = Time::frameCount; });
    loop.RunFrame();
    EXPECT_EQ(frameInInput, 1);
    EXPECT_EQ(Time::frameCount, 1);
    EXPECT_FLOAT_EQ(Time::deltaTime, 0.02f);
    EXPECT_FLOAT_EQ(Time::unscaledDeltaTime, 0.02f);
    // Halves only scaled time: the next frame adds 0.01 to time, giving 0.03, while unscaledTime
    // reaches 0.04.
    Time::timeScale = 0.5f;
    loop.RunFrame();
    EXPECT_FLOAT_EQ(Time::deltaTime, 0.01f);
    EXPECT_NEAR(Time::time, 0.03, 1e-6);
    EXPECT_NEAR(Time::unscaledTime, 0.04, 1e-6);
    EXPECT_NEAR(Time::realtimeSinceStartup, 0.04, 1e-9);
    EXPECT_EQ(Time::frameCount, 2);
}

TEST_F(FrameLoopTest, DeltaTimeIsCappedAtMaximumDeltaTime) {
    FrameLoop loop(std::make_unique<SimulatedClock>(2.0));  // 0.5 s frames
    loop.RunFrame();
    EXPECT_FLOAT_EQ(Time::unscaledDeltaTime, 0.5f);
    // The cap cuts scaled time only; unscaledDeltaTime keeps the full 0.5 s. The time that was cut
    // is dropped from Time::time as well.
    EXPECT_FLOAT_EQ(Time::deltaTime, FrameLoop::maximumDeltaTime);
    EXPECT_NEAR(Time::time, FrameLoop::maximumDeltaTime, 1e-6);
}

// Fixed steps per simulated second are the same at every frame rate; Start runs before every
// step except the first of a frame (that one follows the frame's Start phase).
class FixedStepRates : public FrameLoopTest, public ::testing::WithParamInterface<double> {};

TEST_P(FixedStepRates, FiftyStepsPerSecond) {
    const double fps = GetParam();
    FrameLoop loop(std::make_unique<SimulatedClock>(fps));
    int steps = 0;
    bool flagsRight = true;
    double lastFixed = 0.0;
    std::vector<int> stepsPerFrame;
    loop.On(FramePhase::FixedUpdate, [&] {
        ++steps;
        // Within a step deltaTime must equal fixedDeltaTime exactly, and fixedTime must grow
        // without passing time. Since lastFixed begins at 0, the first step already has to report
        // a time above zero.
        flagsRight = flagsRight && Time::inFixedStep && Time::deltaTime == Time::fixedDeltaTime &&
                     Time::fixedTime > lastFixed && Time::fixedTime <= Time::time + 1e-6;
        lastFixed = Time::fixedTime;
    });
    int starts = 0;
    loop.On(FramePhase::Start, [&] {
        ++starts;
        // Start also runs between two steps of one frame, so the loop has to lower inFixedStep
        // after each step and not just after the last.
        flagsRight = flagsRight && !Time::inFixedStep;
    });
    loop.On(FramePhase::Update, [&] { flagsRight = flagsRight && !Time::inFixedStep; });
    // As many frames as the rate makes one simulated second. The cast drops fractions, so the
    // rates need to be whole numbers.
    const int frames = static_cast<int>(fps);
    for (int i = 0; i < frames; ++i) {
        const int before = steps;
        const int startsBefore = starts;
        loop.RunFrame();
        const int n = steps - before;
        stepsPerFrame.push_back(n);
        // Two runs happen in every frame, plus one before each step after the first. At 10 fps n
        // is 5, giving 2 + 4 = 6; with no step max keeps the term at 0, giving 2.
        EXPECT_EQ(starts - startsBefore, 2 + std::max(n - 1, 0)) << "frame " << i;
    }
    // The count is exact, so rounding in the summed frame times may not lose the last step and
    // give 49. At 10 fps it also requires maximumDeltaTime to be no less than 0.1 s.
    EXPECT_EQ(steps, 50) << "at " << fps << " fps";
    EXPECT_TRUE(flagsRight);
    EXPECT_NEAR(Time::fixedTime, 1.0, 1e-5);
    if (fps == 10.0) {
        for (int n : stepsPerFrame)
            EXPECT_EQ(n, 5);
    }
    // Frame and step have the same length here, so rounding drift would show as a frame with no
    // step followed by one with two.
    if (fps == 50.0) {
        for (int n : stepsPerFrame)
            EXPECT_EQ(n, 1);
    }
}

// Covers rates below, equal to and above the 50 steps per second, so frames with several steps,
// one step and none all occur.
INSTANTIATE_TEST_SUITE_P(Rates, FixedStepRates, ::testing::Values(10.0, 30.0, 50.0, 60.0, 144.0));

TEST_F(FrameLoopTest, TimeScaleZeroRunsNoFixedSteps) {
    FrameLoop loop;
    int steps = 0;
    loop.On(FramePhase::FixedUpdate, [&] { ++steps; });
    Time::timeScale = 0.0f;
    for (int i = 0; i < 120; ++i)
        loop.RunFrame();
    EXPECT_EQ(steps, 0);
    EXPECT_EQ(Time::time, 0.0);
    EXPECT_NEAR(Time::unscaledTime, 2.0, 1e-9);
    Time::timeScale = 1.0f;
    for (int i = 0; i < 60; ++i)
        loop.RunFrame();
    // The two seconds spent at scale zero are not caught up; doing so would add 100 steps to these
    // 50.
    EXPECT_EQ(steps, 50);
}

TEST_F(FrameLoopTest, HandlersRunByOrderThenInsertion) {
    FrameLoop loop;
    loop.On(FramePhase::Update, [this] { log.push_back("b0"); });
    // The last argument is the order, lower first. Handlers without one fall between -5 and 10 and
    // keep their order of insertion.
    loop.On(
        FramePhase::Update, [this] { log.push_back("late"); }, 10);
    loop.On(
        FramePhase::Update, [this] { log.push_back("early"); }, -5);
    loop.On(FramePhase::Update, [this] { log.push_back("b1"); });
    loop.RunFrame();
    EXPECT_EQ(log, (std::vector<std::string>{"early", "b0", "b1", "late"}));
}

TEST_F(FrameLoopTest, HandlersMayAddAndRemoveHandlersDuringAPhase) {
    FrameLoop loop;
    // Declared ahead of the handlers because the first one reads both ids by reference, and On
    // returns each id only after its handler is stored.
    FrameLoop::HandlerId second = 0, self = 0;
    self = loop.On(FramePhase::Update, [&] {
        log.push_back("first");
        loop.Remove(second);  // not yet run: must not run
        // The calls after this still use the lambda's captures, so the loop must keep the running
        // function alive until it returns.
        loop.Remove(self);    // itself: safe
        loop.On(FramePhase::Update, [&] { log.push_back("added"); });
        loop.On(FramePhase::LateUpdate, [&] { log.push_back("added late"); });
    });
    second = loop.On(FramePhase::Update, [&] { log.push_back("second"); });
    loop.On(FramePhase::Update, [&] { log.push_back("third"); });
    loop.RunFrame();
    // A handler added to the phase now running waits for the next frame, while one added to a
    // later phase runs in this frame.
    EXPECT_EQ(log, (std::vector<std::string>{"first", "third", "added late"}));
    log.clear();
    loop.RunFrame();
    EXPECT_EQ(log, (std::vector<std::string>{"third", "added", "added late"}));
}

TEST_F(FrameLoopTest, HandlerExceptionIsLoggedAndThePhaseGoesOn) {
    FrameLoop loop;
    std::vector<std::string> exceptions;
    Log::AddListener([&](const std::string& m, const std::string&, LogType t) {
        if (t == LogType::Exception)
            exceptions.push_back(m);
    });
    loop.On(FramePhase::Update, [] { throw std::runtime_error("handler failed"); });
    loop.On(FramePhase::Update, [this] { log.push_back("next"); });
    loop.RunFrame();
    EXPECT_EQ(log, (std::vector<std::string>{"next"}));
    ASSERT_EQ(exceptions.size(), 1u);
    // The logged message has to carry both the phase name and the exception's own text.
    EXPECT_NE(exceptions[0].find("Update"), std::string::npos);
    EXPECT_NE(exceptions[0].find("handler failed"), std::string::npos);
}

TEST_F(FrameLoopTest, RunStopsAfterTheFrameInWhichQuitWasRequested) {
    FrameLoop loop;
    Record(loop);
    loop.On(FramePhase::Update, [] {
        if (Time::frameCount == 3)
            Application::Quit(7);
    });
    // The return value is the number of frames run. Quit comes during Update of frame 3, yet that
    // frame still finishes, as the closing "End" shows.
    EXPECT_EQ(loop.Run(100), 3);
    EXPECT_EQ(log.back(), "End");
    EXPECT_EQ(Application::ExitCode(), 7);
    // The request stays set, so a new Run stops before its first frame.
    EXPECT_EQ(loop.Run(100), 0);
}

TEST_F(FrameLoopTest, RunHonoursTheFrameLimit) {
    FrameLoop loop;
    EXPECT_EQ(loop.Run(25), 25);
    EXPECT_EQ(Time::frameCount, 25);
}
