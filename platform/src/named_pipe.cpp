/*
 * Carries named pipes, named like "\\server\PIPE\name", over Unix domain sockets kept in the
 * runtime directory: byte pipes use stream sockets and message pipes use seqpacket sockets.
 * PipeListener first takes an exclusive lock on a lock file, then binds and listens on the socket.
 * Each connection it accepts, and each one open makes, becomes a NamedPipe around a shared State.
 * That State holds the socket, an eventfd that wakes waits on cancel, and the unread tail of a
 * message longer than the reader's buffer. Calls poll non-blocking sockets until a deadline, a
 * stop request or a cancel, and report DWORD error codes.
 */
#include "platform/named_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "ipc_name.h"
#include "platform/fd_wait.h"
#include "platform/file_lock.h"
#include "platform/file_system.h"
#include "platform/unique_fd.h"

namespace wf {
namespace {

// The pipe part of a name must start with this prefix and go beyond it, so "PIPE\" alone is
// refused.
constexpr std::string_view kPipePrefix = "PIPE\\";

// Only the ASCII letters a to z change, so names match whatever their case; "pipe\Foo" becomes
// "PIPE\FOO", and any other byte passes unchanged.
std::string upperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The encoded server names a subdirectory, and the pipe with its suffix (".sock" or ".lock") names
// the object in it. On nullopt, callers read errno through pathError.
std::optional<std::filesystem::path> pipeObjectPath(const PipeName& name, std::string_view suffix) {
  // A directory per server keeps one server's pipes together.
  const std::string kind = "pipe/" + detail::encodeObjectName(name.server);
  return detail::runtimeObjectPath(kind, name.pipe, suffix, nullptr);
}

// The size test uses >= so the terminating NUL, copied along with the path, always fits in
// sun_path.
bool fillPipeAddress(const std::filesystem::path& path, sockaddr_un& addr) {
  addr = {};
  addr.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.native().size() + 1);
  return true;
}

// Every error out-parameter here is optional; a null pointer means the caller does not want the
// code.
void setPipeError(DWORD* out, DWORD error) {
  if (out) *out = error;
}

// Why no path was made for a pipe: its name, or what the runtime directory
// said (full, refused).
DWORD pathError(int cause) {
  return detail::refusedForItsName(cause) ? static_cast<DWORD>(ERROR_BAD_PATHNAME)
                                          : systemErrorFromErrno(cause);
}

// ceil keeps a short wait from rounding down to 0 ms, and kInfinite becomes -1, meaning no
// deadline. Values that would overflow an int are clamped to INT32_MAX.
int realWaitMs(std::uint32_t ms) {
  if (ms == kInfinite) return -1;
  auto real = std::chrono::ceil<std::chrono::milliseconds>(scaled(ms)).count();
  return static_cast<int>(std::min<long long>(real, INT32_MAX));
}

// Waits for `events` on `fd`; a pipe result when the wait did not succeed.
std::optional<DWORD> waitPipe(int fd, short events, int cancelFd,
                              std::chrono::steady_clock::time_point deadline, std::stop_token stop) {
  switch (waitFdOrCancel(fd, events, cancelFd, msUntil(deadline), stop)) {
    case FdWait::Ready:
      return std::nullopt;
    case FdWait::TimedOut:
      return static_cast<DWORD>(ERROR_TIMEOUT);
    case FdWait::Stopped:
      return static_cast<DWORD>(ERROR_OPERATION_ABORTED);
    case FdWait::Error:
      break;
  }
  // Reached for FdWait::Error.
  return static_cast<DWORD>(ERROR_GEN_FAILURE);
}

// The deadline is fixed once per call, so each retry after EAGAIN or EINTR waits only for the time
// left and never restarts the timeout.
std::chrono::steady_clock::time_point pipeDeadline(std::uint32_t ms) {
  const int real = realWaitMs(ms);
  return real < 0 ? std::chrono::steady_clock::time_point::max()
                  : std::chrono::steady_clock::now() + std::chrono::milliseconds(real);
}

// Adds 1 to the eventfd counter, which wakes anything polling it. The eventfd is non-blocking, so
// this never blocks, and its result is not checked.
void signalCancel(int fd) {
  std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(fd, &one, sizeof one);
}

// These errors mean the other end has closed: reads report them as ERROR_BROKEN_PIPE and writes as
// ERROR_NO_DATA.
bool isPeerGone(int e) {
  return e == EPIPE || e == ECONNRESET || e == ENOTCONN;
}

// The listener's lock file, locked: a listener that ends removes its own, so
// a lock taken on a file no longer at `path` holds nothing and is taken
// again on the file that is. A stale file (its owner killed) is simply taken.
std::optional<FileLock> takeLockFile(const std::filesystem::path& path, DWORD* error) {
  // A lock may land on a file that its listener unlinked between our open and our lock; then the
  // open and lock are retried, up to 16 times.
  for (int attempt = 0; attempt < 16; ++attempt) {
    auto lock = FileLock::open(path);
    if (!lock) {
      setPipeError(error, systemErrorFromErrno(errno));
      return std::nullopt;
    }
    // Another holder of the lock is a live listener for this name.
    if (!lock->tryExclusive()) {
      setPipeError(error, ERROR_PIPE_BUSY);
      return std::nullopt;
    }
    // The device and inode of the locked descriptor are compared with those of the file the path
    // names now; only a match means the lock guards the current file.
    struct stat held {}, named {};
    if (::fstat(lock->fd(), &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
      return lock;
  }
  setPipeError(error, ERROR_PIPE_BUSY);  // listeners coming and going all the while
  return std::nullopt;
}

}  // namespace

// "\\.\pipe\x" gives server "." and pipe "PIPE\X". Fewer than two leading backslashes, or no
// backslash after the server, gives nullopt.
std::optional<PipeName> parsePipeName(std::string_view path) {
  if (path.size() < 3 || path[0] != '\\' || path[1] != '\\') return std::nullopt;
  const auto slash = path.find('\\', 2);
  // A backslash at index 2 would leave the server empty.
  if (slash == std::string_view::npos || slash == 2) return std::nullopt;
  PipeName name{upperAscii(path.substr(2, slash - 2)), upperAscii(path.substr(slash + 1))};
  if (name.pipe.size() <= kPipePrefix.size() || name.pipe.compare(0, kPipePrefix.size(), kPipePrefix) != 0)
    return std::nullopt;
  return name;
}

// Gives nullopt both for a malformed name and when the runtime directory gives no path.
std::optional<std::filesystem::path> pipeSocketPath(std::string_view path) {
  auto name = parsePipeName(path);
  if (!name) return std::nullopt;
  return pipeObjectPath(*name, ".sock");
}

// ---------------------------------------------------------------------------
// A connected end

struct NamedPipe::State {
  // A message pipe's send buffer is set to twice the largest message, and the setsockopt result is
  // ignored. readMode starts equal to the pipe's kind.
  State(UniqueFd f, PipeMode k)
      : fd(std::move(f)), cancelFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), kind(k), readMode(k) {
    if (kind == PipeMode::Message) {
      // Room for the largest message in one piece.
      const int room = static_cast<int>(2 * kPipeMaxMessage);
      ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    }
  }

  // Counts a call in; the descriptors stay open until every call has left.
  struct Use {
    // Counts the call in under useMutex; the destructor's decrement to zero wakes closeWhenIdle.
    explicit Use(State& s) : state(s) {
      std::lock_guard hold(state.useMutex);
      ++state.users;
    }
    ~Use() {
      std::lock_guard hold(state.useMutex);
      if (--state.users == 0) state.idle.notify_all();
    }
    State& state;
  };

  // cancelled is set and the eventfd signalled, so running calls end with ERROR_OPERATION_ABORTED.
  // Then this blocks until users is 0. Nothing clears the flag, so the state is unusable
  // afterwards.
  void closeWhenIdle() {
    cancelled = true;
    signalCancel(cancelFd.get());
    std::unique_lock hold(useMutex);
    idle.wait(hold, [this] { return users == 0; });
  }

  std::optional<DWORD> wait(short events, std::chrono::steady_clock::time_point deadline,
                            std::stop_token stop) {
    return waitPipe(fd.get(), events, cancelFd.get(), deadline, stop);
  }

  // Returns what a single recv gives, which may be less than capacity. A read of 0 bytes means the
  // peer closed; on EAGAIN it waits for POLLIN until the deadline and then tries again.
  DWORD readBytes(char* buffer, std::size_t capacity, std::size_t* got, std::uint32_t ms,
                  std::stop_token stop) {
    const auto deadline = pipeDeadline(ms);
    for (;;) {
      if (cancelled) return ERROR_OPERATION_ABORTED;
      const ssize_t n = ::recv(fd.get(), buffer, capacity, MSG_DONTWAIT);
      if (n > 0) {
        *got = static_cast<std::size_t>(n);
        return ERROR_SUCCESS;
      }
      if (n == 0) return ERROR_BROKEN_PIPE;
      if (errno == EINTR) continue;
      if (isPeerGone(errno)) return ERROR_BROKEN_PIPE;
      if (errno != EAGAIN) return ERROR_GEN_FAILURE;
      if (auto failed = wait(POLLIN, deadline, stop)) return *failed;
    }
  }

  // Hands out the kept tail in pieces. For example, a 100-byte message read into a 40-byte buffer
  // gives 40 (ERROR_MORE_DATA), then 40 (ERROR_MORE_DATA), then 20 (ERROR_SUCCESS), after which
  // rest is cleared.
  DWORD fromRest(char* buffer, std::size_t capacity, std::size_t* got) {
    const std::size_t left = rest.size() - restUsed;
    const std::size_t take = std::min(left, capacity);
    std::memcpy(buffer, rest.data() + restUsed, take);
    restUsed += take;
    *got = take;
    if (take < left) return ERROR_MORE_DATA;
    rest.clear();
    restUsed = 0;
    return ERROR_SUCCESS;
  }

  // A kept tail is served before the socket is read again, so the next message waits until the
  // current one is fully delivered.
  DWORD readMessage(char* buffer, std::size_t capacity, std::size_t* got, std::uint32_t ms,
                    std::stop_token stop) {
    if (!rest.empty()) return fromRest(buffer, capacity, got);
    const auto deadline = pipeDeadline(ms);
    for (;;) {
      if (cancelled) return ERROR_OPERATION_ABORTED;
      // Whole into the scratch buffer, which holds the largest message, so
      // the tail of one longer than the caller's buffer is kept.
      scratch.resize(kPipeMaxMessage);
      // On a seqpacket socket each recv returns one message. The scratch buffer is as large as the
      // largest message, so none is cut short.
      const ssize_t n = ::recv(fd.get(), scratch.data(), scratch.size(), MSG_DONTWAIT);
      if (n > 0) {
        const auto size = static_cast<std::size_t>(n);
        if (size <= capacity) {
          std::memcpy(buffer, scratch.data(), size);
          *got = size;
          return ERROR_SUCCESS;
        }
        rest.assign(scratch.begin(), scratch.begin() + n);
        restUsed = 0;
        return fromRest(buffer, capacity, got);
      }
      // Empty messages are never sent, so nothing read is the end.
      if (n == 0) return ERROR_BROKEN_PIPE;
      if (errno == EINTR) continue;
      if (isPeerGone(errno)) return ERROR_BROKEN_PIPE;
      if (errno != EAGAIN) return ERROR_GEN_FAILURE;
      if (auto failed = wait(POLLIN, deadline, stop)) return *failed;
    }
  }

  // Message writes over kPipeMaxMessage are refused. Empty ones succeed without sending, and that
  // is what lets readMessage treat 0 bytes as the end. Byte writes loop over partial sends until
  // every byte is sent.
  DWORD write(const char* data, std::size_t size, std::uint32_t ms, std::stop_token stop) {
    if (kind == PipeMode::Message && size > kPipeMaxMessage) return ERROR_INVALID_PARAMETER;
    if (kind == PipeMode::Message && size == 0) return ERROR_SUCCESS;
    const auto deadline = pipeDeadline(ms);
    std::size_t done = 0;
    while (done < size) {
      if (cancelled) return ERROR_OPERATION_ABORTED;
      // MSG_NOSIGNAL makes a closed peer give EPIPE, where a plain send would raise SIGPIPE.
      const ssize_t n = ::send(fd.get(), data + done, size - done, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n >= 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (errno == EINTR) continue;
      if (isPeerGone(errno)) return ERROR_NO_DATA;
      if (errno != EAGAIN) return ERROR_GEN_FAILURE;
      // A failed wait during a write is reported as the peer being gone.
      if (auto failed = wait(POLLOUT, deadline, stop))
        return *failed == ERROR_GEN_FAILURE ? ERROR_NO_DATA : *failed;
    }
    return ERROR_SUCCESS;
  }

  UniqueFd fd;
  UniqueFd cancelFd;
  PipeMode kind;
  PipeMode readMode;
  // Checked on every loop turn of a read or write, besides the eventfd that wakes their waits.
  std::atomic<bool> cancelled{false};
  std::mutex readMutex;       // one reader at a time keeps messages and the kept rest whole
  std::mutex writeMutex;      // writes are whole
  std::vector<char> rest;     // the unread tail of a message, under readMutex
  std::vector<char> scratch;  // message reads, under readMutex
  // Bytes of rest already handed out; guarded by readMutex like rest itself.
  std::size_t restUsed = 0;
  std::mutex useMutex;
  std::condition_variable idle;
  // The number of calls in progress, counted by Use under useMutex.
  int users = 0;
};

NamedPipe::NamedPipe(std::shared_ptr<State> state) : state_(std::move(state)) {}
NamedPipe::NamedPipe(NamedPipe&&) noexcept = default;

// The old state is cancelled and waited idle before the other's is taken, so this blocks until
// this pipe's running calls return.
NamedPipe& NamedPipe::operator=(NamedPipe&& other) noexcept {
  if (this != &other) {
    if (state_) state_->closeWhenIdle();
    state_ = std::move(other.state_);
  }
  return *this;
}

// Blocks until every running call on this pipe has returned; the shared State goes when its last
// owner drops it.
NamedPipe::~NamedPipe() {
  if (state_) state_->closeWhenIdle();
}

// A stream socket is tried first, then a seqpacket one. EPROTOTYPE means the listener's socket
// type differs, so the next type is tried; if both differ, or socket() fails, the result is
// ERROR_GEN_FAILURE.
std::optional<NamedPipe> NamedPipe::open(std::string_view path, DWORD* error) {
  auto name = parsePipeName(path);
  auto socketPath = name ? pipeObjectPath(*name, ".sock") : std::nullopt;
  sockaddr_un addr;
  // The name is well formed, but the runtime directory gave no path; errno tells why.
  if (name && !socketPath) {
    setPipeError(error, pathError(errno));
    return std::nullopt;
  }
  if (!socketPath || !fillPipeAddress(*socketPath, addr)) {
    setPipeError(error, ERROR_BAD_PATHNAME);
    return std::nullopt;
  }
  // The listener's socket type is the pipe's kind; a mismatch is refused at once.
  for (const auto& [type, kind] :
       {std::pair{SOCK_STREAM, PipeMode::Byte}, std::pair{SOCK_SEQPACKET, PipeMode::Message}}) {
    UniqueFd fd(::socket(AF_UNIX, type | SOCK_CLOEXEC, 0));
    if (!fd) break;
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      const int e = errno;
      if (e == EPROTOTYPE) continue;
      // Nothing listening (ENOENT, ECONNREFUSED) gives ERROR_FILE_NOT_FOUND, and EAGAIN gives
      // ERROR_PIPE_BUSY.
      setPipeError(error, e == ENOENT || e == ECONNREFUSED ? ERROR_FILE_NOT_FOUND
                          : e == EAGAIN                    ? ERROR_PIPE_BUSY
                                                           : ERROR_GEN_FAILURE);
      return std::nullopt;
    }
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
    setPipeError(error, ERROR_SUCCESS);
    return NamedPipe(std::make_shared<State>(std::move(fd), kind));
  }
  setPipeError(error, ERROR_GEN_FAILURE);
  return std::nullopt;
}

PipeMode NamedPipe::kind() const {
  return state_->kind;
}

// Only the pipe's own kind is accepted, so a byte pipe never reads as messages, nor a message pipe
// as bytes.
DWORD NamedPipe::setReadMode(PipeMode mode) {
  if (mode != state_->kind) return ERROR_INVALID_PARAMETER;
  state_->readMode = mode;
  return ERROR_SUCCESS;
}

// Use counts the call before it takes writeMutex, so closeWhenIdle also waits for writers queued
// on the lock.
DWORD NamedPipe::write(const void* data, std::size_t size, std::uint32_t ms, std::stop_token stop) {
  State::Use use(*state_);
  std::lock_guard hold(state_->writeMutex);
  return state_->write(static_cast<const char*>(data), size, ms, stop);
}

DWORD NamedPipe::read(void* buffer, std::size_t capacity, std::size_t* got, std::uint32_t ms,
                      std::stop_token stop) {
  State::Use use(*state_);
  std::lock_guard hold(state_->readMutex);
  std::size_t count = 0;
  // A zero-capacity message read is allowed: it keeps the whole message in rest and returns 0
  // bytes with ERROR_MORE_DATA.
  const DWORD result = capacity == 0 && state_->readMode == PipeMode::Byte ? ERROR_INVALID_PARAMETER
                       : state_->readMode == PipeMode::Message
                           ? state_->readMessage(static_cast<char*>(buffer), capacity, &count, ms, stop)
                           : state_->readBytes(static_cast<char*>(buffer), capacity, &count, ms, stop);
  // got is set even on failure, to 0 or to what was copied.
  if (got) *got = count;
  return result;
}

// Never blocks: it reads the kept tail only when the read lock is free, and otherwise only peeks
// the socket.
DWORD NamedPipe::peek(std::size_t* available) {
  State::Use use(*state_);
  // A reader waiting on the socket holds the read lock with nothing kept
  // back, so peeking beside it looks at the socket alone.
  std::unique_lock hold(state_->readMutex, std::try_to_lock);
  if (available) *available = 0;
  if (hold.owns_lock() && !state_->rest.empty()) {
    if (available) *available = state_->rest.size() - state_->restUsed;
    return ERROR_SUCCESS;
  }
  // One probe answers whether the pipe is alive; the count costs a second
  // call, made only for a caller that asks for it.
  char probe;
  // MSG_PEEK leaves the byte queued for the next read.
  const ssize_t n = ::recv(state_->fd.get(), &probe, 1, MSG_DONTWAIT | MSG_PEEK);
  if (n == 0 || (n < 0 && isPeerGone(errno))) return ERROR_BROKEN_PIPE;
  if (n < 0 && errno != EAGAIN) return ERROR_GEN_FAILURE;
  if (n > 0 && available) {
    int waiting = 0;
    *available = ::ioctl(state_->fd.get(), FIONREAD, &waiting) == 0 && waiting > 0
                     ? static_cast<std::size_t>(waiting)
                     : 1;
  }
  return ERROR_SUCCESS;
}

// Needs a message pipe in message read mode. The write and the read each get the full ms, so the
// whole call can take up to twice that.
DWORD NamedPipe::transact(const void* out, std::size_t outSize, void* in, std::size_t capacity,
                          std::size_t* got, std::uint32_t ms, std::stop_token stop) {
  if (got) *got = 0;
  if (state_->kind != PipeMode::Message || state_->readMode != PipeMode::Message)
    return ERROR_INVALID_PARAMETER;
  const DWORD sent = write(out, outSize, ms, stop);
  if (sent != ERROR_SUCCESS) return sent;
  return read(in, capacity, got, ms, stop);
}

// Does not wait for calls to return. The pipe stays cancelled, so later reads and writes end with
// ERROR_OPERATION_ABORTED.
void NamedPipe::cancel() {
  state_->cancelled = true;
  signalCancel(state_->cancelFd.get());
}

// ---------------------------------------------------------------------------
// Listener

struct PipeListener::State {
  State(std::filesystem::path p, std::filesystem::path lp, FileLock l, UniqueFd f, PipeMode m)
      : socketPath(std::move(p)),
        lockPath(std::move(lp)),
        liveness(std::move(l)),
        fd(std::move(f)),
        cancelFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
        mode(m) {}
  // Under our liveness lock, so no new listener can have bound the path or
  // taken the lock file yet; one that opened it meanwhile finds it removed.
  ~State() {
    ::unlink(socketPath.c_str());
    ::unlink(lockPath.c_str());
  }

  std::filesystem::path socketPath;
  std::filesystem::path lockPath;
  // Held for the listener's lifetime; a later listen on the same name finds it locked and reports
  // ERROR_PIPE_BUSY.
  FileLock liveness;
  UniqueFd fd;
  UniqueFd cancelFd;
  // The kind given to every pipe this listener accepts.
  PipeMode mode;
};

PipeListener::PipeListener(std::unique_ptr<State> state) : state_(std::move(state)) {}
PipeListener::PipeListener(PipeListener&&) noexcept = default;
PipeListener& PipeListener::operator=(PipeListener&&) noexcept = default;
PipeListener::~PipeListener() = default;

// The order matters: the lock file is locked first, then the leftover socket is unlinked, then the
// new socket is bound. That way a live listener's socket is never removed.
std::optional<PipeListener> PipeListener::listen(std::string_view path, PipeMode mode, DWORD* error) {
  auto name = parsePipeName(path);
  auto socketPath = name ? pipeObjectPath(*name, ".sock") : std::nullopt;
  auto lockPath = socketPath ? pipeObjectPath(*name, ".lock") : std::nullopt;
  sockaddr_un addr;
  if (name && !lockPath) {
    setPipeError(error, pathError(errno));
    return std::nullopt;
  }
  if (!lockPath || !fillPipeAddress(*socketPath, addr)) {
    setPipeError(error, ERROR_BAD_PATHNAME);
    return std::nullopt;
  }
  auto liveness = takeLockFile(*lockPath, error);
  if (!liveness) return std::nullopt;
  // Whatever socket is there was left by a listener that has died.
  ::unlink(socketPath->c_str());
  const int type = mode == PipeMode::Message ? SOCK_SEQPACKET : SOCK_STREAM;
  UniqueFd fd(::socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd || ::fchmod(fd.get(), 0600) != 0 ||
      ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd.get(), 64) != 0) {
    setPipeError(error, systemErrorFromErrno(errno));
    return std::nullopt;
  }
  setPipeError(error, ERROR_SUCCESS);
  return PipeListener(std::make_unique<State>(std::move(*socketPath), std::move(*lockPath), std::move(*liveness),
                                              std::move(fd), mode));
}

// ECONNABORTED means a client left before it was accepted, so accepting is tried again; EAGAIN
// waits on the listening socket until the deadline.
std::optional<NamedPipe> PipeListener::accept(DWORD* error, std::uint32_t ms, std::stop_token stop) {
  const auto deadline = pipeDeadline(ms);
  for (;;) {
    UniqueFd client(::accept4(state_->fd.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (client) {
      setPipeError(error, ERROR_SUCCESS);
      return NamedPipe(std::make_shared<NamedPipe::State>(std::move(client), state_->mode));
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno != EAGAIN) {
      setPipeError(error, ERROR_GEN_FAILURE);
      return std::nullopt;
    }
    if (auto failed = waitPipe(state_->fd.get(), POLLIN, state_->cancelFd.get(), deadline, stop)) {
      setPipeError(error, *failed);
      return std::nullopt;
    }
  }
}

// Only signals the eventfd, which wakes an accept waiting in waitPipe; unlike NamedPipe::cancel,
// no flag is set.
void PipeListener::cancel() {
  signalCancel(state_->cancelFd.get());
}

}  // namespace wf
