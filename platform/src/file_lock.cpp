/*
 * Holds a descriptor on a lock file and takes open-file-description record locks on it through
 * fcntl. open creates the file if it is missing, refuses a symlink through O_NOFOLLOW, and hands
 * the descriptor to a FileLock. The try and lock methods all go through take, which picks a single
 * attempt, a blocking wait or timed polling from ms. A zeroed flock starting at SEEK_SET with
 * length 0 covers the whole file. These locks belong to the descriptor, so two FileLock objects in
 * one process contend like separate processes.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/clock.h"

namespace wf {

std::optional<FileLock> FileLock::open(const std::filesystem::path& path, std::string* error) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) {
    const int cause = errno;
    if (error) *error = "cannot open lock " + path.string() + ": " + std::strerror(cause);
    // strerror and the string building may overwrite errno, so the open failure is put back for
    // the caller.
    errno = cause;
    return std::nullopt;
  }
  return FileLock(std::move(fd));
}

FileLock::FileLock(FileLock&&) noexcept = default;
FileLock& FileLock::operator=(FileLock&&) noexcept = default;
FileLock::~FileLock() = default;

bool FileLock::take(short type, std::uint32_t ms) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  // A timeout of zero makes one non-blocking attempt.
  if (ms == 0) return ::fcntl(fd_.get(), F_OFD_SETLK, &fl) == 0;
  if (ms == kInfinite) {
    // The blocking wait is restarted when a signal interrupts it, and gives up on any other error.
    while (::fcntl(fd_.get(), F_OFD_SETLKW, &fl) != 0) {
      if (errno != EINTR) return false;
    }
    return true;
  }
  // Timed: poll with a short back-off; these locks are held only briefly.
  auto deadline = deadlineAfter(ms);
  auto pause = std::chrono::microseconds(50);
  for (;;) {
    if (::fcntl(fd_.get(), F_OFD_SETLK, &fl) == 0) return true;
    // EAGAIN and EACCES mean another description holds a conflicting lock, so polling goes on; any
    // other error ends it.
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    // The pause doubles from 50 µs through 100, 200 and so on, and stops growing at 5000 µs.
    pause = std::min(pause * 2, std::chrono::microseconds(5000));
  }
}

bool FileLock::tryShared() {
  return take(F_RDLCK, 0);
}
bool FileLock::tryExclusive() {
  return take(F_WRLCK, 0);
}
bool FileLock::lockShared(std::uint32_t ms) {
  return take(F_RDLCK, ms);
}
bool FileLock::lockExclusive(std::uint32_t ms) {
  return take(F_WRLCK, ms);
}

void FileLock::unlock() {
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  ::fcntl(fd_.get(), F_OFD_SETLK, &fl);
}

bool FileLock::lockedElsewhere() const {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  // Asking with a write lock reports any conflicting lock, shared or exclusive, held through
  // another description; this descriptor's own locks are not reported.
  return ::fcntl(fd_.get(), F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

}  // namespace wf
