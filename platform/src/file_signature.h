#pragma once
// What tells one version of a file from another without reading it: its
// identity, size and times.
#include <sys/stat.h>

#include <ctime>
#include <filesystem>

namespace wf {

struct FileSignature {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};

  bool operator==(const FileSignature& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
           ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

// A file that cannot be looked at for another reason than being missing
// counts as existing, with nothing else known.
FileSignature signatureOf(const std::filesystem::path& file);

}  // namespace wf
