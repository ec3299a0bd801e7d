#pragma once
// The one clock of the system. Every wait, sleep and time-out is given in the
// system's own milliseconds and scaled by WRENFIELD_TIME_SCALE, so tests can
// run the long waits quickly. kInfinite is never scaled.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <stop_token>
#include "platform/platform_export.h"

namespace wf {

constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

// Milliseconds since an arbitrary start, wrapping at 2^32: callers subtract two
// readings in 32 bits, which stays right across the wrap.
WF_PLATFORM_EXPORT std::uint32_t tickCount();

// The factor applied to every wait (default 1; read once from the environment).
WF_PLATFORM_EXPORT double timeScale();
WF_PLATFORM_EXPORT void setTimeScaleForTest(double scale);

// The real duration of a wait of `ms` system milliseconds. kInfinite maps to max().
WF_PLATFORM_EXPORT std::chrono::steady_clock::duration scaled(std::uint32_t ms);

// A point in steady time `ms` system milliseconds from now (max() for kInfinite).
WF_PLATFORM_EXPORT std::chrono::steady_clock::time_point deadlineAfter(std::uint32_t ms);

// Milliseconds (real, unscaled) left until `deadline`, clamped to [0, INT32_MAX]; -1 for max().
WF_PLATFORM_EXPORT int msUntil(std::chrono::steady_clock::time_point deadline);

// Sleeps `ms` system milliseconds. Returns false when woken early by `stop`.
WF_PLATFORM_EXPORT bool sleepFor(std::uint32_t ms, std::stop_token stop = {});

// Calendar time; replaceable in tests of age rules.
WF_PLATFORM_EXPORT std::time_t now();
WF_PLATFORM_EXPORT void setNowForTest(std::function<std::time_t()> source);  // empty restores the real clock

}  // namespace wf
