#pragma once
// Frame time as scripts and components see it. Written by the frame loop only.

#include <cstdint>

namespace Engine {

struct Time {
    static inline float deltaTime = 0.0f;          // scaled time of the current frame
    static inline float unscaledDeltaTime = 0.0f;  // real time of the current frame
    static inline float fixedDeltaTime = 0.02f;    // length of one fixed step
    static inline float timeScale = 1.0f;
    static inline double time = 0.0;           // scaled time since start
    static inline double unscaledTime = 0.0;   // unscaled time since start
    static inline double fixedTime = 0.0;      // scaled time of the current fixed step
    static inline double realtimeSinceStartup = 0.0;
    static inline std::int64_t frameCount = 0;  // frames started so far; 1 during the first
    static inline bool inFixedStep = false;

    // A copy of frameCount that any thread may read (the log's stderr sink uses it): the
    // thread that publishes (the frame loop's, once per frame) reads frameCount itself, other
    // threads read the last published value. Before the first publish every thread reads
    // frameCount.
    static std::int64_t SafeFrameCount();
    static void PublishFrameCount();  // frame loop, after advancing frameCount

    static void Reset();
};

}  // namespace Engine
