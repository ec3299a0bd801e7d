#pragma once
// A regular file read in whole ranges at given offsets, never past its end:
// for formats whose offsets come from the file itself (libraries read
// without loading them).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "platform/unique_fd.h"

namespace wf {

class BoundedFile {
 public:
  // Opened without blocking; empty for a missing, unreadable or not regular
  // file, *error "<path>: <why>".
  static std::optional<BoundedFile> open(const std::filesystem::path& path, std::string* error = nullptr);

  std::uint64_t size() const { return size_; }
  // The whole range or nothing; a range outside the file is refused.
  bool read(std::uint64_t offset, void* out, std::uint64_t length) const;

 private:
  BoundedFile(UniqueFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}

  UniqueFd fd_;
  std::uint64_t size_ = 0;
};

}  // namespace wf
