/*
 * Runs the wf-printers program that sits next to the test executable, with standard error on a
 * pseudo-terminal and standard output on a pipe, and collects both into strings while the test
 * waits. Each waiting method loops over readSome, which polls both descriptors for up to 100 ms
 * and appends what arrived. It stops when its text shows up, when the descriptors it reads have
 * ended, or when a real-time deadline passes. The pipe can be prefilled so that only one line
 * fits, and readSome drops those filler bytes before they reach out(). Once finish has reaped the
 * program, interrupt and the destructor send it nothing.
 */
#include "tool_on_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

extern char** environ;

namespace prtobje2e {

namespace {

constexpr auto kPatience = std::chrono::minutes(2);

}  // namespace

ToolOnTerminal::ToolOnTerminal(std::vector<std::string> args, std::optional<std::string> roomFor) {
  int pipeFds[2];
  EXPECT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  outRead_.reset(pipeFds[0]);
  wf::UniqueFd outWrite(pipeFds[1]);
  if (roomFor) {
    // The filler leaves exactly roomFor's size free. With a 65536-byte pipe and a 45-byte line,
    // 65491 '#' bytes go in first, so the program's second write blocks until the test reads.
    filler_ = static_cast<std::size_t>(::fcntl(outWrite.get(), F_GETPIPE_SZ)) - roomFor->size();
    const std::string filler(filler_, '#');
    EXPECT_EQ(::write(outWrite.get(), filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));
  }
  int terminal = -1, side = -1;
  EXPECT_EQ(::openpty(&terminal, &side, nullptr, nullptr, nullptr), 0);
  terminalFd_.reset(terminal);
  wf::UniqueFd sideFd(side);
  ::fcntl(terminal, F_SETFD, FD_CLOEXEC);
  ::fcntl(side, F_SETFD, FD_CLOEXEC);

  const std::string tool =
      (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "wf-printers").string();
  args.insert(args.begin(), tool);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outWrite.get(), 1);
  // Only standard error goes to the terminal, and standard input is inherited.
  posix_spawn_file_actions_adddup2(&actions, side, 2);
  EXPECT_EQ(::posix_spawn(&pid_, tool.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
}

ToolOnTerminal::~ToolOnTerminal() {
  // Still running or unreaped, so it is killed and reaped so that no zombie is left behind.
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status_, 0);
  }
}

bool ToolOnTerminal::readSome(int realMs) {
  pollfd fds[2] = {{outRead_.get(), POLLIN, 0}, {terminalFd_.get(), POLLIN, 0}};
  // Nothing ready within realMs counts as no progress.
  if (::poll(fds, 2, realMs) <= 0) return false;
  char bytes[4096];
  if (fds[0].revents) {
    const ssize_t n = ::read(outRead_.get(), bytes, sizeof bytes);
    if (n <= 0) outRead_.reset();
    // Filler bytes come first in the pipe and may span many 4096-byte reads. With filler_ at 5000,
    // a read of 4096 bytes skips all of them and leaves 904; the next read drops 904 before
    // appending the rest.
    const std::size_t skipped = std::min(filler_, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    filler_ -= skipped;
    if (n > 0) out_.append(bytes + skipped, static_cast<std::size_t>(n) - skipped);
  }
  if (fds[1].revents) {
    // A terminal whose every writer has gone reads as an error.
    const ssize_t n = ::read(terminalFd_.get(), bytes, sizeof bytes);
    if (n <= 0) terminalFd_.reset();
    if (n > 0) terminal_.append(bytes, static_cast<std::size_t>(n));
  }
  return true;
}

bool ToolOnTerminal::walkEnded() {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    const auto looking = terminal_.find("looking for printers");
    // The walk has ended only when a newline follows the "looking for printers" text, because the
    // count is written on that same line.
    if (looking != std::string::npos && terminal_.find('\n', looking) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= deadline || (!outRead_ && !terminalFd_)) return false;
    readSome(100);
  }
}

bool ToolOnTerminal::walkFound(std::size_t count) {
  const std::string counted = ": " + std::to_string(count) + " found";
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    if (const auto looking = terminal_.find("looking for printers"); looking != std::string::npos) {
      // A count that appears only once the line has ended does not count.
      if (terminal_.find('\n', looking) != std::string::npos) return false;
      if (terminal_.find(counted, looking) != std::string::npos) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline || (!outRead_ && !terminalFd_)) return false;
    readSome(100);
  }
}

std::string ToolOnTerminal::readLine() {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    // lineStart_ marks the next unread line, so out_ keeps every byte read for out().
    if (const auto end = out_.find('\n', lineStart_); end != std::string::npos) {
      std::string line = out_.substr(lineStart_, end - lineStart_);
      lineStart_ = end + 1;
      return line;
    }
    if (std::chrono::steady_clock::now() >= deadline || !outRead_) return "";
    readSome(100);
  }
}

void ToolOnTerminal::interrupt(int signal) {
  if (pid_ > 0 && !reaped_) ::kill(pid_, signal);
}

int ToolOnTerminal::finish() {
  // Until it ends (a helper it started may hold the pipe or the terminal
  // longer), then what it left unread.
  const auto deadline = std::chrono::steady_clock::now() + 2 * kPatience;
  while (!reaped_) {
    readSome(100);
    // The program is polled without blocking so that reading can go on and a helper holding the
    // pipe cannot stall it. After the deadline it is killed, and the loop then reaps it.
    reaped_ = ::waitpid(pid_, &status_, WNOHANG) == pid_;
    if (!reaped_ && std::chrono::steady_clock::now() >= deadline) {
      ADD_FAILURE() << "wf-printers did not end";
      ::kill(pid_, SIGKILL);
    }
  }
  // Drains whatever is still buffered, stopping at the first poll with nothing ready.
  while (readSome(0)) {
  }
  return status_;
}

}  // namespace prtobje2e
