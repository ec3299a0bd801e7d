/*
 * Reads a snapshot file back as records of tab-separated fields, then filters them by kind or
 * groups them under the "window" record they follow. snapshotRecords splits each line, and every
 * other function here starts from its output. Records that come before the first window belong to
 * no window.
 */
#include "ui_snapshot_reader.h"

#include <fstream>
#include <utility>

namespace wf::testing {

namespace {

SnapshotFields splitAtTabs(const std::string& line) {
  SnapshotFields fields;
  std::size_t start = 0;
  // Each tab ends a field, so "a\t\tb" gives {"a", "", "b"}.
  for (std::size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  // The text after the last tab is always kept, so a line with no tab gives one field and "a\t"
  // ends with an empty field.
  fields.push_back(line.substr(start));
  return fields;
}

std::vector<SnapshotFields> fieldsAfterKind(const std::vector<SnapshotFields>& records, std::string_view kind) {
  std::vector<SnapshotFields> lines;
  // Indexing [0] is sound because splitAtTabs returns at least one field for any line.
  for (const SnapshotFields& record : records)
    if (record[0] == kind) lines.emplace_back(record.begin() + 1, record.end());
  return lines;
}

}  // namespace

std::vector<SnapshotFields> snapshotRecords(const std::filesystem::path& snapshot) {
  std::vector<SnapshotFields> records;
  // A file that cannot be opened yields no lines, so the result is empty.
  std::ifstream in(snapshot);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) records.push_back(splitAtTabs(line));
  return records;
}

std::vector<SnapshotFields> snapshotLines(const std::filesystem::path& snapshot, std::string_view kind) {
  return fieldsAfterKind(snapshotRecords(snapshot), kind);
}

std::vector<SnapshotFields> SnapshotWindow::lines(std::string_view kind) const {
  return fieldsAfterKind(records, kind);
}

std::vector<SnapshotWindow> snapshotWindows(const std::filesystem::path& snapshot) {
  std::vector<SnapshotWindow> windows;
  // The records are moved into their window, so the temporary vector is left with emptied entries.
  for (SnapshotFields& record : snapshotRecords(snapshot)) {
    if (record[0] == "window")
      windows.push_back({SnapshotFields(record.begin() + 1, record.end()), {}});
    else if (!windows.empty())
      windows.back().records.push_back(std::move(record));
  }
  return windows;
}

}  // namespace wf::testing
