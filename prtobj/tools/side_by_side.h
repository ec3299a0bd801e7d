#pragma once
// Work on a few threads at once whose results are handed over as they come
// in, so that a piece of work that waits (a printer that does not answer)
// costs its own time and holds back no other's result.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace wfprinters {

// Runs `work(i)` for each i below `count`, lowest first. After a result that
// `doubtful` marks, no more work starts until the caller has taken it and
// says whether to go on (goOn) or not (stop): when the broker's primary
// ended, every question from then on would fail the same way. The threads
// end as the work does.
template <class Result>
class SideBySide {
 public:
  static constexpr std::size_t kThreads = 16;

  SideBySide(std::size_t count, std::function<Result(std::size_t)> work,
             std::function<bool(const Result&)> doubtful = nullptr)
      : count_(count), work_(std::move(work)), doubtful_(std::move(doubtful)) {
    for (std::size_t t = 0; t < std::min(count, kThreads); ++t) threads_.emplace_back([this] { run(); });
  }
  SideBySide(const SideBySide&) = delete;
  SideBySide& operator=(const SideBySide&) = delete;
  ~SideBySide() {
    stop();
    for (std::thread& t : threads_) t.join();
  }

  // The next result in, with its i; none once every result of the work
  // started has been handed over and no more starts.
  std::optional<std::pair<std::size_t, Result>> next() {
    std::unique_lock lock(m_);
    changed_.wait(lock, [&] {
      return !ready_.empty() || (handedOver_ == started_ && (stopped_ || started_ == count_));
    });
    if (ready_.empty()) return std::nullopt;
    auto result = std::move(ready_.front());
    ready_.pop_front();
    ++handedOver_;
    return result;
  }
  // A doubtful result taken turned out harmless: work goes on once no other waits to be judged.
  void goOn() {
    {
      std::lock_guard lock(m_);
      --doubts_;
    }
    changed_.notify_all();
  }
  // No more work starts; what runs ends, and its results still come.
  void stop() {
    {
      std::lock_guard lock(m_);
      stopped_ = true;
    }
    changed_.notify_all();
  }

 private:
  void run() {
    for (;;) {
      std::size_t i;
      {
        std::unique_lock lock(m_);
        changed_.wait(lock, [&] { return doubts_ == 0 || stopped_; });
        if (stopped_ || started_ == count_) return;
        i = started_++;
      }
      Result result = work_(i);
      {
        std::lock_guard lock(m_);
        doubts_ += doubtful_ && doubtful_(result);
        ready_.emplace_back(i, std::move(result));
      }
      changed_.notify_all();
    }
  }

  std::mutex m_;
  std::condition_variable changed_;
  std::deque<std::pair<std::size_t, Result>> ready_;
  const std::size_t count_;
  std::size_t started_ = 0;
  std::size_t handedOver_ = 0;
  std::size_t doubts_ = 0;  // doubtful results not yet judged
  bool stopped_ = false;
  const std::function<Result(std::size_t)> work_;
  const std::function<bool(const Result&)> doubtful_;
  std::vector<std::thread> threads_;
};

}  // namespace wfprinters
