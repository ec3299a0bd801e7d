#pragma once
// The transaction log of a simulator: the latest lines kept in memory for
// tests, every line appended to the scenario's log file when one is named.
// A simulator that runs for long logs every frame of every connection, so
// memory keeps a bounded window, not the whole history.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/log_file.h"

namespace wf::sim {

class SimLog {
 public:
  static constexpr std::size_t kKeptLines = 10'000;

  // Only a regular file is taken, so a FIFO or device named as the log never blocks.
  bool openFile(const std::filesystem::path& file, std::string* error = nullptr) {
    std::lock_guard g(mutex_);
    file_ = LogFile::openPath(file, LogFile::Mode::Append, error);
    return file_.has_value();
  }
  void record(const std::string& line) {
    std::lock_guard g(mutex_);
    lines_.push_back(line);
    if (lines_.size() > kKeptLines) lines_.pop_front();
    if (file_) file_->append(line + "\n");
    logged_.notify_all();
  }
  // The latest kKeptLines lines, oldest first.
  std::vector<std::string> lines() const {
    std::lock_guard g(mutex_);
    return {lines_.begin(), lines_.end()};
  }
  // Waits up to `ms` system milliseconds for a line containing `text`.
  bool waitFor(std::string_view text, std::uint32_t ms) const {
    std::unique_lock g(mutex_);
    return logged_.wait_until(g, deadlineAfter(ms), [&] {
      for (const std::string& line : lines_)
        if (line.find(text) != std::string::npos) return true;
      return false;
    });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable logged_;
  std::deque<std::string> lines_;
  std::optional<LogFile> file_;
};

}  // namespace wf::sim
