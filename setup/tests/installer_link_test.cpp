// The conversation with the installer, against the stand-in as a process:
// the test thread is setup's window thread, its queue pumped by hand.
#include "setup/installer_link.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "eventually.h"
#include "platform/message_queue.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/process_list.h"
#include "platform/runtime_dir.h"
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
      {"nobody", {false, DMLERR_NO_CONV_ESTABLISHED}, TryOutcome::NoAnswer},
      {"accepted and gone before its answer was taken", {false, DMLERR_SERVER_DIED}, TryOutcome::HungUp},
      {"the loop stood", {true, 0, true}, TryOutcome::Kept},
      {"the loop stood, the conversation ended at once", {true, 0, true, 0, true}, TryOutcome::Kept},
      {"the loop refused", {true, 0, false, DMLERR_NOTPROCESSED}, TryOutcome::Kept},
      {"the loop not answered in time", {true, 0, false, DMLERR_ADVACKTIMEOUT}, TryOutcome::Kept},
      {"not answered in time, ended meanwhile",
       {true, 0, false, DMLERR_ADVACKTIMEOUT, true},
       TryOutcome::HungUp},
      {"refused, ended meanwhile", {true, 0, false, DMLERR_NOTPROCESSED, true}, TryOutcome::HungUp},
      {"ended while the loop was asked for",
       {true, 0, false, DMLERR_NO_CONV_ESTABLISHED},
       TryOutcome::HungUp},
      {"ended before the loop was asked for", {true, 0, false, DMLERR_NO_ERROR}, TryOutcome::HungUp},
  };
  for (const Case& c : cases) EXPECT_EQ(judgeTry(c.report), c.outcome) << c.what;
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
