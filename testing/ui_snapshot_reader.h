#pragma once
// The user-interface snapshot a program writes (WRENFIELD_UI_SNAPSHOT), read
// back: each line a record of tab-separated fields, the first its kind
// ("window", "pane", "row", "control", "box", ...). A line that belongs to
// a window follows that window's own line.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace wf::testing {

using SnapshotFields = std::vector<std::string>;

// Every line of the snapshot, split at its tabs; none while none was written.
std::vector<SnapshotFields> snapshotRecords(const std::filesystem::path& snapshot);

// The fields after the kind of every line of `kind`, in order.
std::vector<SnapshotFields> snapshotLines(const std::filesystem::path& snapshot, std::string_view kind);

// A frame window as the snapshot tells it: the fields of its "window" line
// after the kind, and the lines that follow it up to the next window's.
struct SnapshotWindow {
  SnapshotFields fields;
  std::vector<SnapshotFields> records;

  // The fields after the kind of its lines of `kind`.
  std::vector<SnapshotFields> lines(std::string_view kind) const;
};
std::vector<SnapshotWindow> snapshotWindows(const std::filesystem::path& snapshot);

}  // namespace wf::testing
