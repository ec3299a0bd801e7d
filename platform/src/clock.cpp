/*
 * Holds the process's time base. It has a millisecond tick counter from the steady clock, a scale
 * factor read once from WRENFIELD_TIME_SCALE that stretches or shrinks every millisecond wait, and
 * a replaceable wall-clock source. scaled and deadlineAfter turn a millisecond count into a
 * steady-clock span or point. msUntil turns a deadline back into a poll-style millisecond count,
 * and sleepFor waits until a deadline or a stop request.
 */
#include "platform/clock.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <mutex>

namespace wf {
using std::chrono::duration;
using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace {

std::atomic<double>& scaleCell() {
  // Read once, on first use. A value that does not parse in full or is not positive gives 1.0, so
  // "0.5x" or "-2" leave times unscaled.
  static std::atomic<double> cell = [] {
    const char* v = std::getenv("WRENFIELD_TIME_SCALE");
    if (!v || !*v) return 1.0;
    char* end = nullptr;
    double d = std::strtod(v, &end);
    return (end && *end == '\0' && d > 0.0) ? d : 1.0;
  }();
  return cell;
}

std::mutex gNowMutex;
std::function<std::time_t()> gNowSource;

}  // namespace

std::uint32_t tickCount() {
  // Counting starts at the first call, and the cast to 32 bits wraps the count after about 49.7
  // days.
  static const auto start = steady_clock::now();
  return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now() - start).count());
}

double timeScale() {
  return scaleCell().load(std::memory_order_relaxed);
}

void setTimeScaleForTest(double scale) {
  scaleCell().store(scale > 0.0 ? scale : 1.0, std::memory_order_relaxed);
}

steady_clock::duration scaled(std::uint32_t ms) {
  // kInfinite maps to the largest duration so deadlineAfter and sleepFor can recognise an
  // unbounded wait.
  if (ms == kInfinite) return steady_clock::duration::max();
  // The scale applies to every bounded wait: 2000 ms at scale 0.5 becomes a 1000 ms span.
  return duration_cast<steady_clock::duration>(duration<double, std::milli>(ms * timeScale()));
}

steady_clock::time_point deadlineAfter(std::uint32_t ms) {
  if (ms == kInfinite) return steady_clock::time_point::max();
  return steady_clock::now() + scaled(ms);
}

int msUntil(steady_clock::time_point deadline) {
  // -1 is poll's value for waiting without a bound.
  if (deadline == steady_clock::time_point::max()) return -1;
  auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
  // Round up so a wait never ends before its deadline.
  if (deadline > steady_clock::now() && left == 0) left = 1;
  // A deadline already past gives 0, and spans beyond int's range are clamped to its maximum.
  return static_cast<int>(std::clamp<long long>(left, 0, std::numeric_limits<int>::max()));
}

bool sleepFor(std::uint32_t ms, std::stop_token stop) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  auto deadline = deadlineAfter(ms);
  if (deadline == steady_clock::time_point::max()) {
    // The predicate is never true, so this wait ends only on a stop request.
    cv.wait(lock, stop, [] { return false; });
    return false;
  }
  // Both ends of the wait return the false predicate, so the result is true only when the deadline
  // passed with no stop requested.
  return !cv.wait_until(lock, stop, deadline, [] { return false; }) && !stop.stop_requested();
}

std::time_t now() {
  std::lock_guard lock(gNowMutex);
  // The mutex lets a test swap the source while other threads read the time.
  return gNowSource ? gNowSource() : std::time(nullptr);
}

void setNowForTest(std::function<std::time_t()> source) {
  std::lock_guard lock(gNowMutex);
  gNowSource = std::move(source);
}

}  // namespace wf
