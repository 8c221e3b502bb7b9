#pragma once
// Base fixture: every test starts and ends with fresh class-wide engine state, a private
// persistent data folder and the stderr log sink silenced.

#include <gtest/gtest.h>

#include <string>

namespace Nexil::Testing {

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A fresh folder for this test, removed afterwards.
    const std::string& TempDir() const { return tempDir_; }
    static std::string SourcePath(const std::string& relative);

private:
    std::string tempDir_;
};

}  // namespace Nexil::Testing
