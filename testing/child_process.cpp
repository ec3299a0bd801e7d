/*
 * Starts a helper program from the module directory with pipes on its standard input and output,
 * sends it one-line commands and reads one-line answers within a real-time deadline. ChildAnswer
 * splits an answer into success and its fields, or an error text. Answer bytes are buffered across
 * reads, so anything past the line returned waits for the next read. kill, stop and waitExit share
 * reaped_ and status_, so the child is waited for at most once, and the destructor sends SIGKILL
 * only while it is still unreaped.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <sstream>
#include <stdexcept>

#include "platform/module.h"

namespace wf::testing {

// "ok 1 a" gives ok with fields 1 and a; "err bad data" gives error "bad data"; any other head, a
// bare "err" or an empty line keeps the whole line as the error.
ChildAnswer ChildAnswer::parse(std::string_view line) {
  ChildAnswer a;
  std::istringstream words{std::string(line)};
  std::string head;
  words >> head;
  a.ok = head == "ok";
  if (!a.ok) {
    const auto rest = line.find_first_not_of(' ', head.size());
    a.error =
        head == "err" && rest != std::string_view::npos ? std::string(line.substr(rest)) : std::string(line);
    return a;
  }
  for (std::string w; words >> w;) a.fields.push_back(w);
  return a;
}

const std::string& ChildAnswer::field(std::size_t i) const {
  if (i >= fields.size()) throw std::out_of_range("answer has no field " + std::to_string(i));
  return fields[i];
}

// Base 0 reads "0x1F" as hex, "017" as octal and "42" as decimal; text that is no number throws
// from stoll.
std::int64_t ChildAnswer::number(std::size_t i) const {
  return std::stoll(field(i), nullptr, 0);
}

// Base 16 accepts the digits with or without 0x; the result is cut to 32 bits.
std::uint32_t ChildAnswer::hex(std::size_t i) const {
  return static_cast<std::uint32_t>(std::stoul(field(i), nullptr, 16));
}

ChildProcess::ChildProcess() : ChildProcess("wf-testchild", {"platform"}) {}

ChildProcess ChildProcess::withCommands(const std::string& module) {
  return ChildProcess("wf-testchild", {module});
}

ChildProcess::ChildProcess(const std::string& name, std::vector<std::string> args) {
  int in[2], out[2];
  // O_CLOEXEC closes the original pipe ends at exec, while the dup2 copies on 0 and 1 survive it;
  // the UniqueFd owners close the child's ends in this process on return, so the reader sees end
  // of file once the helper exits.
  if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  UniqueFd inRead(in[0]), inWrite(in[1]);
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  UniqueFd outRead(out[0]), outWrite(out[1]);
  const std::string program = (moduleDirectory() / name).string();
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // An exec failure ends the child with 127, which the caller later sees as "err child gone".
  if (pid_ == 0) {
    ::dup2(inRead.get(), 0);
    ::dup2(outWrite.get(), 1);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  toChild_ = std::move(inWrite);
  fromChild_ = std::move(outRead);
}

// The moved-from object is left with pid -1 and marked reaped, so its destructor signals nothing.
ChildProcess::ChildProcess(ChildProcess&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      toChild_(std::move(o.toChild_)),
      fromChild_(std::move(o.fromChild_)),
      buffered_(std::move(o.buffered_)),
      reaped_(std::exchange(o.reaped_, true)),
      status_(o.status_) {}

ChildProcess::~ChildProcess() {
  if (!reaped_) kill(SIGKILL);
}

namespace {

// Writes to the helper's input. A helper that has ended closed it: the write
// fails with EPIPE instead of raising SIGPIPE, which would end the test
// program rather than fail the one call.
bool writeAll(int fd, const std::string& bytes) {
  // SIGPIPE is blocked on this thread only; on EPIPE the pending signal is taken with a zero wait,
  // so restoring the old mask does not deliver it.
  sigset_t pipe, old;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &old);
  const ssize_t n = ::write(fd, bytes.data(), bytes.size());
  if (n < 0 && errno == EPIPE) {
    const timespec none{0, 0};
    while (::sigtimedwait(&pipe, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  // A partial write counts as a failure.
  return n == static_cast<ssize_t>(bytes.size());
}

}  // namespace

std::string ChildProcess::call(const std::string& command, int realMs) {
  if (!writeAll(toChild_.get(), command + "\n")) return "err child gone";
  return readLine(realMs);
}

ChildAnswer ChildProcess::ask(const std::string& command, int realMs) {
  return ChildAnswer::parse(call(command, realMs));
}

// An interrupted or empty poll loops back to recount the time left; only whole lines are returned,
// and end of file gives "err child gone".
std::string ChildProcess::readLine(int realMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
  for (;;) {
    if (auto nl = buffered_.find('\n'); nl != std::string::npos) {
      std::string answer = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return answer;
    }
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    if (left <= 0) return "err timeout";
    pollfd p{fromChild_.get(), POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(fromChild_.get(), buf, sizeof buf);
    if (n <= 0) return "err child gone";
    buffered_.append(buf, static_cast<size_t>(n));
  }
}

// Blocks in waitExit until the signalled child is reaped.
void ChildProcess::kill(int signal) {
  if (reaped_ || pid_ <= 0) return;
  ::kill(pid_, signal);
  waitExit();
}

// True only when the child is seen stopped; if it exited instead, its status is stored and it
// counts as reaped.
bool ChildProcess::stop() {
  if (reaped_ || pid_ <= 0 || ::kill(pid_, SIGSTOP) != 0) return false;
  int status = 0;
  pid_t waited;
  while ((waited = ::waitpid(pid_, &status, WUNTRACED)) < 0 && errno == EINTR) {
  }
  if (waited == pid_ && WIFSTOPPED(status)) return true;
  if (waited == pid_) {
    reaped_ = true;
    status_ = status;
  }
  return false;
}

// Later calls return the stored status without waiting again.
int ChildProcess::waitExit() {
  if (!reaped_ && pid_ > 0) {
    while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
  return status_;
}

}  // namespace wf::testing
