/*
 * Isolates tests by resetting engine state on both sides: SetUp resets before creating a randomly
 * named folder and pointing the application paths into it, TearDown before deleting that folder.
 */
#include "tests/support/EngineFixture.h"

#include <filesystem>
#include <random>

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/StateReset.h"

namespace Nexil::Testing {

void EngineFixture::SetUp() {
    Engine::StateReset::ResetAll();
    Engine::Log::EnableStderr(false);
    std::random_device rd;
    auto dir = std::filesystem::temp_directory_path() /
               ("nexil-test-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    tempDir_ = dir.string();
    Engine::Application::SetPersistentDataPath(tempDir_ + "/persistent");
    Engine::Application::SetAppPath(tempDir_ + "/app");
}

void EngineFixture::TearDown() {
    Engine::StateReset::ResetAll();
    Engine::Log::EnableStderr(false);
    // With an error_code, remove_all reports a failed deletion there instead of throwing, so
    // leftover files don't fail the test.
    std::error_code ec;
    std::filesystem::remove_all(tempDir_, ec);
}

std::string EngineFixture::SourcePath(const std::string& relative) {
    return std::string(NEXIL_SOURCE_DIR) + "/" + relative;
}

}  // namespace Nexil::Testing
