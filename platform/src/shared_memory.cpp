#include "platform/shared_memory.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>
#include <string>

#include "ipc_name.h"
#include "mapped_file_guard.h"
#include "platform/clock.h"
#include "platform/file_lock.h"
#include "platform/runtime_dir.h"

namespace wf {

static_assert(std::atomic_ref<std::uint32_t>::is_always_lock_free,
              "shared words must be lock-free to work across processes");

namespace {
// The guard is held for a few system calls at a time.
constexpr std::uint32_t kRemovalGuardWait = 2000;

void setSharedMemoryError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

}  // namespace

std::optional<SharedMemory> SharedMemory::open(std::string_view name, std::size_t size, std::string* error,
                                               const Layout* layout) {
  if (size == 0 || (layout && (layout->atWord + 4) * sizeof(std::uint32_t) > size)) {
    setSharedMemoryError(error, "shared memory of size " + std::to_string(size) + " holds no header");
    return std::nullopt;
  }
  auto dataPath = detail::runtimeObjectPath("shm", name, ".map", error);
  auto guardPath = detail::runtimeObjectPath("shm", name, ".guard", error);
  if (!dataPath || !guardPath) return std::nullopt;

  // The guard makes "take the exclusive lock, reset, step down to shared" one
  // step for everybody else; it is held only for a few system calls, and a
  // holder that dies drops it.
  auto guard = FileLock::open(*guardPath, error);
  if (!guard || !guard->lockExclusive(kInfinite)) {
    if (guard) setSharedMemoryError(error, "cannot take the guard of shared memory " + std::string(name));
    return std::nullopt;
  }
  auto data = FileLock::open(*dataPath, error);
  if (!data) return std::nullopt;
  const int fd = data->fd();

  bool created = false;
  if (data->tryExclusive()) {
    // Nobody maps it: whatever the file holds is left from holders now gone.
    if (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
      setSharedMemoryError(error,
                           "cannot size shared memory " + std::string(name) + ": " + std::strerror(errno));
      return std::nullopt;
    }
    created = true;
  }
  if (!data->tryShared()) {  // converts our exclusive lock, or joins the other holders
    setSharedMemoryError(error, "cannot take the liveness lock of shared memory " + std::string(name));
    return std::nullopt;
  }
  if (!created) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) < size) {
      setSharedMemoryError(error, "shared memory " + std::string(name) + " exists with " +
                                      std::to_string(st.st_size) + " bytes, fewer than the " +
                                      std::to_string(size) + " asked for");
      return std::nullopt;
    }
  }
  // Every holder reserves: the first one's reservation may have failed.
  if (!reserveRuntimeFile(fd, size, *dataPath, error)) return std::nullopt;
  // Mapped through a description of its own: a mapping keeps its file open
  // until the kernel tears the address space down, which may come after the
  // process is reaped, and the liveness lock must go with the process.
  void* base = MAP_FAILED;
  if (const UniqueFd mapFd(::open(dataPath->c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW)); mapFd)
    base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, mapFd.get(), 0);
  if (base == MAP_FAILED) {
    setSharedMemoryError(error,
                         "cannot map shared memory " + std::string(name) + ": " + std::strerror(errno));
    return std::nullopt;
  }
  const int guarded = detail::guardMappedFile(base, size);
  if (guarded < 0) {
    ::munmap(base, size);
    setSharedMemoryError(error, "cannot map shared memory " + std::string(name) + ": this process holds " +
                                    std::to_string(detail::kGuardedMappings) + " blocks already");
    return std::nullopt;
  }
  SharedMemory block(std::move(*data), std::move(*guardPath), std::move(*dataPath), base, size, created);
  block.guarded_ = guarded;
  if (layout && created) {
    const std::uint32_t header[4] = {layout->magic, layout->version, layout->recordSize, layout->records};
    for (std::size_t i = 0; i < 4; ++i) block.word(layout->atWord + i).store(header[i]);
  }
  // Checked under the guard, where the creator's header is whole.
  if (layout && !created) {
    if (std::string why = block.damage(layout); !why.empty()) {
      setSharedMemoryError(error, why);
      block.dataPath_.clear();  // its holders keep it; the guard is ours already
      errno = EPROTO;
      return std::nullopt;
    }
  }
  return block;
}

bool SharedMemory::whole() const {
  return damage().empty();
}

std::string SharedMemory::damage(const Layout* layout) const {
  if (!base_ || guarded_ < 0) return "shared memory " + dataPath_.string() + " is not mapped";
  struct stat st {};
  if (::fstat(holder_.fd(), &st) != 0)
    return "shared memory " + dataPath_.string() + ": " + std::strerror(errno);
  if (static_cast<std::size_t>(st.st_size) < size_) {
    // What a cut takes is gone, also once the file has its size again.
    detail::noteMappedFileCut(guarded_);
    return "shared memory " + dataPath_.string() + " was cut to " + std::to_string(st.st_size) + " of its " +
           std::to_string(size_) + " bytes";
  }
  if (detail::mappedFileCut(guarded_))
    return "shared memory " + dataPath_.string() + " was cut while this process used it";
  if (!layout) return {};
  const std::uint32_t expected[4] = {layout->magic, layout->version, layout->recordSize, layout->records};
  std::uint32_t seen[4];
  for (std::size_t i = 0; i < 4; ++i) seen[i] = word(layout->atWord + i).load();
  if (seen[0] != expected[0])
    return "shared memory " + dataPath_.string() +
           " is not one of this system's (another build's, or damaged)";
  if (seen[1] != expected[1])
    return "shared memory " + dataPath_.string() + " has layout version " + std::to_string(seen[1]) +
           ", this build knows " + std::to_string(expected[1]) + " (another build runs)";
  if (seen[2] != expected[2] || seen[3] != expected[3])
    return "shared memory " + dataPath_.string() + " holds " + std::to_string(seen[3]) + " records of " +
           std::to_string(seen[2]) + " bytes, this build " + std::to_string(expected[3]) + " of " +
           std::to_string(expected[2]) + " (damaged)";
  return {};
}

SharedMemory::SharedMemory(SharedMemory&& o) noexcept
    : holder_(std::move(o.holder_)),
      guardPath_(std::move(o.guardPath_)),
      dataPath_(std::move(o.dataPath_)),
      base_(o.base_),
      size_(o.size_),
      created_(o.created_),
      guarded_(o.guarded_) {
  o.base_ = nullptr;
  o.size_ = 0;
  o.guarded_ = -1;
}

SharedMemory& SharedMemory::operator=(SharedMemory&& o) noexcept {
  if (this != &o) {
    release();
    holder_ = std::move(o.holder_);
    guardPath_ = std::move(o.guardPath_);
    dataPath_ = std::move(o.dataPath_);
    base_ = o.base_;
    size_ = o.size_;
    created_ = o.created_;
    guarded_ = o.guarded_;
    o.base_ = nullptr;
    o.size_ = 0;
    o.guarded_ = -1;
  }
  return *this;
}

SharedMemory::~SharedMemory() {
  release();
}

void SharedMemory::release() {
  if (!base_) return;
  detail::unguardMappedFile(guarded_);
  guarded_ = -1;
  ::munmap(base_, size_);
  base_ = nullptr;
  if (dataPath_.empty()) return;
  // Under the guard nobody joins meanwhile: the exclusive lock means no
  // other holder, and the next opener makes a new file. A guard that stays
  // busy leaves the file to the next creator, who starts it afresh anyway.
  if (auto guard = FileLock::open(guardPath_); guard && guard->lockExclusive(kRemovalGuardWait)) {
    if (holder_.tryExclusive()) ::unlink(dataPath_.c_str());
  }
}

std::atomic_ref<std::uint32_t> SharedMemory::word(std::size_t index) const {
  assert(index < size_ / sizeof(std::uint32_t));
  return std::atomic_ref<std::uint32_t>(static_cast<std::uint32_t*>(base_)[index]);
}

}  // namespace wf
