// The conversation with the installer, against the stand-in as a process:
// the test thread is setup's window thread, its queue pumped by hand.
#include "setup/installer_link.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "eventually.h"
#include "platform/dde_wire.h"
#include "platform/message_queue.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/process_list.h"
#include "platform/runtime_dir.h"
#include "platform/unique_fd.h"
#include "platform/window_messages.h"

namespace wf::setup {
namespace {

std::vector<std::string> installerLogLines() {
  std::vector<std::string> lines;
  std::ifstream in(*runtimeDir() / "cinstall.log");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The pids of the installers started, in the order they started.
std::vector<int> installerPids() {
  std::vector<int> pids;
  for (const auto& line : installerLogLines())
    if (line.rfind("start ", 0) == 0) pids.push_back(std::stoi(line.substr(6)));
  return pids;
}

int installerStarts() {
  return static_cast<int>(installerPids().size());
}

// Runs the callbacks waiting for this thread until `done` holds.
template <class Done>
bool pumpUntil(Done done) {
  return wf::testing::eventually([&] {
    Message m;
    while (peekMessage(m, PeekMode::Remove)) dispatchMessage(m);
    return done();
  });
}

std::string installerCommand(const std::string& arguments) {
  return (moduleDirectory() / "cinstall").string() + " " + arguments;
}

// Starts an installer as a user would, not setup's child, and waits for its service.
bool startInstallerAlone(const std::string& arguments) {
  return winExec(installerCommand(arguments).c_str(), SW_SHOWNORMAL) > 32 && wf::testing::eventually([] {
           const auto lines = installerLogLines();
           return std::find(lines.begin(), lines.end(), "registered") != lines.end();
         });
}

// An installer that speaks the conversation's wire itself, from a thread of
// the test, so that what it sends, and in which order, is fixed: it accepts
// the connection, answers the advise loop's request with the frames
// `answer` gives, then waits for setup to end the conversation.
class WireInstaller {
 public:
  using Answer = std::function<std::vector<ddewire::Frame>(const ddewire::Frame& asked)>;
  // With `hangUp`, it ends the conversation right after its answer.
  explicit WireInstaller(Answer answer, bool hangUp = false) : answer_(std::move(answer)), hangUp_(hangUp) {
    // Where DDE finds a service: under its name in lower case.
    const auto path = runtimePath("dde/cinstall");
    if (!path) return;
    // A directory of the runtime's is private.
    std::filesystem::create_directories(path->parent_path());
    std::filesystem::permissions(path->parent_path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    path_ = *path;
    ::unlink(path_.c_str());  // an earlier installer's
    listener_ = UniqueFd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path->c_str(), sizeof addr.sun_path - 1);
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_.get(), 1) != 0)
      return;
    serving_ = std::thread([this] { serve(); });
  }
  ~WireInstaller() {
    ::shutdown(listener_.get(), SHUT_RDWR);
    if (conversation_) ::shutdown(conversation_.get(), SHUT_RDWR);
    if (serving_.joinable()) serving_.join();
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  bool listening() const { return serving_.joinable(); }

  static ddewire::Frame reply(const ddewire::Frame& asked, std::uint32_t status) {
    return {ddewire::Kind::Reply, asked.format, asked.transaction, status, {}, {}};
  }
  static ddewire::Frame restartAsked(const ddewire::Frame& asked) {
    return {ddewire::Kind::AdviseData, asked.format, 0, 0, kInstallerItem, {'1', 0}};
  }

 private:
  std::optional<ddewire::Frame> receive() {
    std::vector<std::uint8_t> bytes(ddewire::kMaxFrame);
    const ssize_t n = ::recv(conversation_.get(), bytes.data(), bytes.size(), 0);
    if (n <= 0) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(n));
    return ddewire::decode(bytes, nullptr);
  }
  void send(const ddewire::Frame& frame) {
    if (const auto bytes = ddewire::encode(frame))
      ::send(conversation_.get(), bytes->data(), bytes->size(), MSG_NOSIGNAL);
  }
  void serve() {
    conversation_ = UniqueFd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!conversation_) return;
    for (auto frame = receive(); frame; frame = receive()) {
      if (frame->kind == ddewire::Kind::Connect) send({ddewire::Kind::ConnectAck, 0, 0, 0, {}, {}});
      if (frame->kind != ddewire::Kind::AdviseStart) continue;
      for (const ddewire::Frame& sent : answer_(*frame)) send(sent);
      if (hangUp_) {
        ::shutdown(conversation_.get(), SHUT_RDWR);
        return;
      }
    }
  }

  Answer answer_;
  bool hangUp_;
  std::filesystem::path path_;
  UniqueFd listener_, conversation_;
  std::thread serving_;
};

TEST(InstallerLink, CommandLinesWithAndWithoutTheLocalFlag) {
  EXPECT_EQ(installerCommandLine("C:\\COR1A2B.TMP", "/q", "/mnt/disk/", "restart", true),
            "C:\\COR1A2B.TMP\\cinstall.exe -l /q -d /mnt/disk/ restart");
  EXPECT_EQ(installerCommandLine("C:\\COR1A2B.TMP", "/q", "/mnt/disk/", "restart", false),
            "C:\\COR1A2B.TMP\\cinstall.exe /q -d /mnt/disk/ restart");
}

TEST(InstallerLink, StartsTheInstallerFollowsItsAdviseAndEndsAtItsDisconnect) {
  InstallerLink link;
  ASSERT_TRUE(link.initialize());
  int disconnects = 0, started = 0;
  link.onDisconnect = [&] { ++disconnects; };
  ASSERT_TRUE(link.connect(installerCommand("restart work=300"), [&] { ++started; }));
  EXPECT_EQ(started, 1);
  EXPECT_TRUE(link.connected());
  ASSERT_TRUE(pumpUntil([&] { return disconnects > 0; }));
  EXPECT_EQ(disconnects, 1);
  EXPECT_TRUE(link.rebootPending());
  EXPECT_FALSE(link.connected());
  link.end();
  link.waitWhileInstallerRuns();
  EXPECT_EQ(countProcesses(kInstallerExe), 0);
  EXPECT_EQ(installerStarts(), 1);
  const auto end = link.startedInstallerEnd();
  ASSERT_TRUE(end);
  EXPECT_EQ(end->exitStatus, 0);
  EXPECT_EQ(end->signal, 0);
}

// The conversation ends as well when the installer dies in it: only its
// status tells the two apart.
TEST(InstallerLink, TheStartedInstallersEndIsKnownWhenItDiesInTheConversation) {
  InstallerLink link;
  ASSERT_TRUE(link.initialize());
  bool ended = false;
  link.onDisconnect = [&] { ended = true; };
  ASSERT_TRUE(link.connect(installerCommand("die"), {}));
  ASSERT_TRUE(pumpUntil([&] { return ended; }));
  link.end();
  link.waitWhileInstallerRuns();
  const auto end = link.startedInstallerEnd();
  ASSERT_TRUE(end);
  EXPECT_EQ(end->exitStatus, 3);
}

TEST(InstallerLink, ARunningInstallerIsNotStartedAgain) {
  ASSERT_TRUE(startInstallerAlone("work=200"));
  InstallerLink link;
  ASSERT_TRUE(link.initialize());
  bool ended = false;
  link.onDisconnect = [&] { ended = true; };
  int started = 0;
  ASSERT_TRUE(link.connect(installerCommand("work=200"), [&] { ++started; }));
  EXPECT_EQ(started, 0);
  ASSERT_TRUE(pumpUntil([&] { return ended; }));
  EXPECT_FALSE(link.rebootPending());
  link.end();
  link.waitWhileInstallerRuns();
  EXPECT_EQ(installerStarts(), 1);
  EXPECT_FALSE(link.startedInstallerEnd()) << "joined, not started: its end cannot be known";
}

bool processExists(int pid) {
  return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// Registering only after the last try, the installer would wait for good
// for the conversation setup gave up; setup ends it instead.
TEST(InstallerLink, AnInstallerThatAnswersOnlyAfterTheLastTryIsEnded) {
  InstallerLink link;
  ASSERT_TRUE(link.initialize());
  EXPECT_FALSE(link.connect(installerCommand("late=600000"), {}));
  EXPECT_NE(link.failure().find("never answered"), std::string::npos) << link.failure();
  EXPECT_NE(link.failure().find(kInstallerEnded), std::string::npos) << link.failure();
  const auto pids = installerPids();
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_FALSE(processExists(pids[0]));
  EXPECT_EQ(countProcesses(kInstallerExe), 0);
  EXPECT_FALSE(link.startedInstallerEnd()) << "ended by setup: nothing to judge";
  if (processExists(pids[0])) ::kill(pids[0], SIGKILL);  // failed: leave nothing behind
}

// An installer that accepts and hangs up before its advise loop stands is
// no answer: met first (registered before setup came), it does not fail the
// installer setup then starts; started by setup, it fails with its reason.
TEST(InstallerLink, AnInstallerThatHangsUpIsNoAnswer) {
  ASSERT_TRUE(startInstallerAlone("drop"));
  InstallerLink link;
  ASSERT_TRUE(link.initialize());
  int disconnects = 0, started = 0;
  link.onDisconnect = [&] { ++disconnects; };
  ASSERT_TRUE(link.connect(installerCommand("restart work=300"), [&] { ++started; })) << link.failure();
  EXPECT_EQ(started, 1);
  ASSERT_TRUE(pumpUntil([&] { return disconnects > 0; }));
  EXPECT_TRUE(link.rebootPending());
  link.end();
  link.waitWhileInstallerRuns();
  EXPECT_EQ(installerStarts(), 2);
  const auto end = link.startedInstallerEnd();
  ASSERT_TRUE(end);
  EXPECT_EQ(end->exitStatus, 0);

  InstallerLink dropped;
  ASSERT_TRUE(dropped.initialize());
  dropped.onDisconnect = [&] { ++disconnects; };
  EXPECT_FALSE(dropped.connect(installerCommand("drop-advise"), {}));
  EXPECT_NE(dropped.failure().find(std::string("answered as \"Cinstall\", then ") + kHungUp),
            std::string::npos)
      << dropped.failure();
  EXPECT_EQ(disconnects, 1) << "a hung-up conversation is no installation's end";
  dropped.end();
  dropped.waitWhileInstallerRuns();
  EXPECT_EQ(installerStarts(), 3);
}

// Every way a try can end, including those only a race of the two
// processes gives (an answer to the connection taken after its end).
TEST(InstallerLink, WhatATryCameTo) {
  struct Case {
    const char* what;
    TryReport report;
    TryOutcome outcome;
  };
  const Case cases[] = {
      {"nobody", {.connected = false, .connectError = DMLERR_NO_CONV_ESTABLISHED}, TryOutcome::NoAnswer},
      {"accepted and gone before its answer was taken",
       {.connected = false, .connectError = DMLERR_SERVER_DIED},
       TryOutcome::HungUp},
      {"the loop stood", {.connected = true, .adviseStood = true}, TryOutcome::Kept},
      {"the loop stood, the conversation ended at once",
       {.connected = true, .adviseStood = true, .endedWhileAsked = true},
       TryOutcome::Kept},
      {"the loop refused", {.connected = true, .adviseError = DMLERR_NOTPROCESSED}, TryOutcome::Kept},
      {"the loop not answered in time", {.connected = true, .adviseError = DMLERR_ADVACKTIMEOUT}, TryOutcome::Kept},
      {"not answered in time, ended meanwhile",
       {.connected = true, .adviseError = DMLERR_ADVACKTIMEOUT, .endedWhileAsked = true},
       TryOutcome::HungUp},
      {"refused, ended meanwhile",
       {.connected = true, .adviseError = DMLERR_NOTPROCESSED, .endedWhileAsked = true},
       TryOutcome::HungUp},
      {"ended while the loop was asked for",
       {.connected = true, .adviseError = DMLERR_NO_CONV_ESTABLISHED},
       TryOutcome::HungUp},
      {"ended before the loop was asked for", {.connected = true, .adviseError = DMLERR_NO_ERROR}, TryOutcome::HungUp},
  };
  for (const Case& c : cases) EXPECT_EQ(judgeTry(c.report), c.outcome) << c.what;
}

// The restart asked for in advise data sent before the answer to the loop's
// request came is the installer's all the same.
TEST(InstallerLink, AdviseDataBeforeTheLoopsAnswerAsksForTheRestart) {
  WireInstaller installer([](const ddewire::Frame& asked) {
    return std::vector{WireInstaller::restartAsked(asked), WireInstaller::reply(asked, DDE_FACK)};
  });
  ASSERT_TRUE(installer.listening());
  InstallerLink link;
  ASSERT_TRUE(link.initialize());
  int started = 0;
  ASSERT_TRUE(link.connect(installerCommand("no-service"), [&] { ++started; })) << link.failure();
  EXPECT_EQ(started, 0) << "the installer answered the first try";
  EXPECT_TRUE(link.connected());
  EXPECT_TRUE(link.rebootPending());
  link.end();
}

// An installer that ends the conversation as soon as its advise loop
// stands has ended the installation, whether its end reaches setup while
// the loop is still asked for or after: setup hears that end once and waits
// for no other. Which of the two comes is the processes' race (most tries
// meet the first), so the installer is met a number of times.
TEST(InstallerLink, AnInstallerGoneAsItsLoopStoodHasEndedTheInstallation) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    SCOPED_TRACE(attempt);
    WireInstaller installer(
        [](const ddewire::Frame& asked) { return std::vector{WireInstaller::reply(asked, DDE_FACK)}; }, true);
    ASSERT_TRUE(installer.listening());
    InstallerLink link;
    ASSERT_TRUE(link.initialize());
    int ends = 0;
    link.onDisconnect = [&] { ++ends; };
    ASSERT_TRUE(link.connect(installerCommand("no-service"), {})) << link.failure();
    ASSERT_TRUE(pumpUntil([&] { return ends > 0; })) << "setup waits for an end that came already";
    EXPECT_FALSE(link.connected());
    EXPECT_EQ(ends, 1);
    link.end();
  }
}

// Found hung up before setup started its own, an installer says nothing of
// the one setup started: that one never answered.
TEST(InstallerLink, AHangUpBeforeTheStartIsNotSaidOfTheStartedInstaller) {
  ASSERT_TRUE(startInstallerAlone("drop"));
  InstallerLink link;
  ASSERT_TRUE(link.initialize());
  int started = 0;
  EXPECT_FALSE(link.connect(installerCommand("no-service work=100"), [&] { ++started; }));
  EXPECT_EQ(started, 1);
  EXPECT_NE(link.failure().find("never answered"), std::string::npos) << link.failure();
  EXPECT_EQ(link.failure().find(kHungUp), std::string::npos) << link.failure();
  link.end();
  link.waitWhileInstallerRuns();
}

TEST(InstallerLink, NoInstallerAfterTheThirdTry) {
  InstallerLink link;
  ASSERT_TRUE(link.initialize());
  int started = 0;
  EXPECT_FALSE(link.connect(installerCommand("no-service work=100"), [&] { ++started; }));
  EXPECT_EQ(started, 1);
  EXPECT_FALSE(link.connected());
  // A program that cannot be started is not waited for.
  EXPECT_FALSE(link.connect((moduleDirectory() / "no-such-installer").string(), [&] { ++started; }));
  EXPECT_EQ(started, 1);
  link.end();
  link.waitWhileInstallerRuns();
}

}  // namespace
}  // namespace wf::setup
