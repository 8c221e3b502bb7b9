/*
 * Draws a single terminal line that is overwritten in place, with an average rate measured since
 * the current batch began. Show does the drawing and ends the batch when no files are left;
 * Finished carries completed bytes over into the rate.
 */
#include "engine/content/DownloadProgressLine.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>

namespace Engine::Content {

namespace {

std::string Bytes(double n) {
    if (n >= 1024.0 * 1024.0)
        return fmt::format("{:.1f} MiB", n / (1024.0 * 1024.0));
    if (n >= 1024.0)
        return fmt::format("{:.1f} KiB", n / 1024.0);
    return fmt::format("{:.0f} B", n);
}

}  // namespace

DownloadProgressLine::DownloadProgressLine(bool wanted)
    : enabled_(wanted && isatty(STDERR_FILENO) == 1) {}

// Show adds this sum to its `received`, so that argument must not include files already counted
// here.
void DownloadProgressLine::Finished(std::int64_t bytes) {
    rateBase_ += bytes;
}

void DownloadProgressLine::Show(std::size_t filesLeft, std::int64_t received, std::int64_t total) {
    if (!enabled_)
        return;
    const auto now = Clock::now();
    // Handled ahead of the redraw limit so the line vanishes at once, and the next batch starts
    // its own rate.
    if (filesLeft == 0) {
        Clear();
        rateBase_ = 0;
        rateStart_ = {};
        return;
    }
    if (rateStart_ == Clock::time_point{})
        rateStart_ = now;
    // After Clear, shown_ is false and the next call draws without waiting.
    if (shown_ && now - lastDraw_ < std::chrono::milliseconds(250))
        return;
    lastDraw_ = now;
    const double seconds = std::chrono::duration<double>(now - rateStart_).count();
    // 3 MiB finished plus 1 MiB received over 2 s gives 2.0 MiB/s; the first 0.05 s show 0 rather
    // than a wild figure.
    const double rate = seconds > 0.05 ? static_cast<double>(rateBase_ + received) / seconds : 0.0;
    std::fprintf(stderr, "\r\033[Kcontent: %s of %s, %s/s, %zu file%s left",
                 Bytes(static_cast<double>(received)).c_str(),
                 Bytes(static_cast<double>(total)).c_str(), Bytes(rate).c_str(), filesLeft,
                 filesLeft == 1 ? "" : "s");
    std::fflush(stderr);
    shown_ = true;
}

void DownloadProgressLine::Clear() {
    if (!shown_)
        return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    shown_ = false;
}

}  // namespace Engine::Content
