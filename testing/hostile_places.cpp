/*
 * Builds the awkward filesystem objects a file reader must refuse, and tmpfs mounts on which
 * writes fail, then checks readers against them. expectHostilePlacesRefused walks hostilePlaces()
 * and calls makeHostile for each one at the same path, so each kind replaces the one before it.
 * Every tmpfs helper goes through mountTmpfs, which first moves the process into a mount namespace
 * of its own. The full and inode-less variants then use up space or inodes and require that the
 * last failure was ENOSPC.
 */
#include "hostile_places.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "eventually.h"

#include "platform/unique_fd.h"

namespace wf::testing {

const std::vector<HostilePlace>& hostilePlaces() {
  // Only the 100 MB file is marked regular, so it is the one entry a reader with a bound may take.
  static const std::vector<HostilePlace> places = {
      {"a directory", Hostile::directory, false},     {"a FIFO", Hostile::fifo, false},
      {"a character device", Hostile::device, false}, {"a file of 100 MB", Hostile::large, true},
      {"a symlink loop", Hostile::loop, false},
  };
  return places;
}

void makeHostile(Hostile kind, const std::filesystem::path& at) {
  namespace fs = std::filesystem;
  // The loop's second link, removed up front along with `at`, so that a later kind put at the same
  // path leaves no stale link from the loop behind.
  const fs::path partner = fs::path(at) += ".loop";
  fs::remove_all(at);
  fs::remove(partner);
  fs::create_directories(at.parent_path());
  switch (kind) {
    case Hostile::directory:
      fs::create_directory(at);
      break;
    case Hostile::fifo:
      if (::mkfifo(at.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + at.string());
      break;
    case Hostile::device:
      fs::create_symlink("/dev/zero", at);
      break;
    case Hostile::large: {
      // Truncating an empty file up to 100 MiB (104857600 bytes) makes a file of holes, so no data
      // is written.
      const UniqueFd sparse(::open(at.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
      if (!sparse || ::ftruncate(sparse.get(), 100 * 1024 * 1024) != 0)
        throw std::runtime_error("sparse file " + at.string());
      break;
    }
    case Hostile::loop:
      // Each link names the other, so resolving either one never ends.
      fs::create_symlink(partner, at);
      fs::create_symlink(at, partner);
      break;
  }
}

std::optional<std::filesystem::path> mountTmpfs(const std::filesystem::path& at, const std::string& options,
                                                std::string* why) {
  const auto fail = [why](const std::string& what) {
    *why = what + ": " + std::strerror(errno);
    return std::nullopt;
  };
  if (::unshare(CLONE_NEWNS) != 0) return fail("unshare");
  // Made recursively private so that the tmpfs mounted next stays in this namespace and does not
  // propagate to the one the process left.
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return fail("private mounts");
  std::filesystem::create_directories(at);
  if (::mount("tmpfs", at.c_str(), "tmpfs", 0, (options + ",mode=0700").c_str()) != 0)
    return fail("mount " + at.string());
  return at;
}

std::optional<std::filesystem::path> mountFullTmpfs(const std::filesystem::path& at, std::string* why) {
  if (!mountTmpfs(at, "size=64k", why)) return std::nullopt;
  const UniqueFd filler(::open((at / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  const std::string block(4096, 'f');
  // Writes 4 KiB blocks until a write fails; when open failed the loop never runs, and the errno
  // from open is what gets checked.
  while (filler && ::write(filler.get(), block.data(), block.size()) > 0) {
  }
  if (errno != ENOSPC) {
    *why = "fill " + at.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  return at;
}

std::optional<std::filesystem::path> mountTmpfsWithoutInodes(const std::filesystem::path& at,
                                                             std::string* why) {
  if (!mountTmpfs(at, "size=64k,nr_inodes=8", why)) return std::nullopt;
  // Each temporary UniqueFd closes its file at once, and only the inode stays taken; the loop ends
  // at the first open that fails.
  for (int n = 0;
       UniqueFd(::open((at / ("inode" + std::to_string(n))).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
       ++n) {
  }
  if (errno != ENOSPC) {
    *why = "fill the inodes of " + at.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  return at;
}

bool namesInOneLine(const std::string& error, const std::filesystem::path& path) {
  return error.find(path.string()) != std::string::npos && error.find('\n') == std::string::npos;
}

void expectHostilePlacesRefused(const std::filesystem::path& at,
                                const std::function<bool(std::string* error)>& read, bool takesLarge) {
  for (const auto& place : hostilePlaces()) {
    SCOPED_TRACE(place.what);
    makeHostile(place.kind, at);
    std::string error;
    const bool taken = read(&error);
    // Expected taken only for the regular large file with takesLarge set; every other combination
    // must be refused.
    EXPECT_EQ(taken, place.regular && takesLarge);
    if (!taken) {
      EXPECT_TRUE(namesInOneLine(error, at)) << error;
    }
  }
}

void expectNoWaitOn(const std::filesystem::path& fifo, const std::function<void()>& call) {
  std::atomic<bool> returned{false};
  std::thread caller([&] {
    call();
    returned = true;
  });
  // eventually never waits less than its real-time floor (30 s, or 120 s under ThreadSanitizer),
  // so this 2000 only sets the scaled part.
  const bool quick = eventually([&] { return returned.load(); }, 2000);
  // Both ends at once, closed again: a blocked open of either side comes
  // back, and a read after it finds the end.
  while (!returned) {
    const UniqueFd both(::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  caller.join();
  EXPECT_TRUE(quick) << "waited on " << fifo;
}

}  // namespace wf::testing
