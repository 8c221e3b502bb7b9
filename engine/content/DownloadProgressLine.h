#pragma once
// One line on stderr for the downloads that run, when stderr is a terminal: bytes received,
// rate and files left; redrawn at most a few times a second and cleared when all are done.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace Engine::Content {

class DownloadProgressLine {
  public:
    explicit DownloadProgressLine(bool wanted);
    bool Enabled() const { return enabled_; }
    void Show(std::size_t filesLeft, std::int64_t received, std::int64_t total);
    // Counts a finished file towards the rate.
    void Finished(std::int64_t bytes);
    void Clear();

  private:
    using Clock = std::chrono::steady_clock;
    bool enabled_;
    bool shown_ = false;
    Clock::time_point lastDraw_{};
    Clock::time_point rateStart_{};
    std::int64_t rateBase_ = 0;  // bytes of finished files since rateStart_
};

}  // namespace Engine::Content
