/*
 * Tests the lifecycle of the netdde agent started through winExec. A test writes a scenario file
 * under the data root, takes the users lock shared, starts the program, and then polls with
 * eventually until the agent count or window state settles. runningAgents counts processes whose
 * comm is netdde and whose environment carries this test's runtime directory. Holding the lock
 * keeps one agent and its window alive, and releasing it lets the agent end. A scenario with
 * "present = 0" makes the agent end without a window, and a malformed one makes it exit with
 * status 1.
 */
#include "platform/netdde.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "child_process.h"
#include "eventually.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/runtime_dir.h"
#include "platform/window_messages.h"

namespace wf {
namespace {

namespace fs = std::filesystem;

// The agents of this test's runtime directory, counted from /proc.
int runningAgents() {
  // Only agents started with exactly this runtime directory in their environment are counted, so
  // agents of other test runs on the host are ignored.
  const std::string mine = "WRENFIELD_RUNTIME_DIR=" + runtimeDir()->string();
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    // A process that vanished or whose comm cannot be read fails the read and is skipped.
    if (!(comm >> name) || name != "netdde") continue;
    std::ifstream environ(entry.path() / "environ");
    std::string variable;
    // environ holds NUL-separated entries, and each one equal to this directory's entry adds one
    // to the count.
    while (std::getline(environ, variable, '\0')) {
      if (variable == mine) ++count;
    }
  }
  return count;
}

void writeNetddeScenario(const std::string& text) {
  // The scenario file is overwritten whole, and each test writes it before calling winExec.
  std::ofstream(*dataRoot() / "scenario") << text;
}

// The users lock held shared inside the inner block keeps the agent alive, and leaving the block
// releases it.
TEST(NetDdeAgent, OneAgentRunsWhileItIsUsedAndEndsAfter) {
  {
    auto users = openNetDdeUsersLock();
    ASSERT_TRUE(users && users->lockShared(kNetDdeUsersWait));
    // A result above 31 is taken as a successful start.
    EXPECT_GT(winExec(kNetDdeProgram, SW_SHOWNA), 31u);
    ASSERT_TRUE(testing::eventually([] { return findWindow(kNetDdeWindowClass) != 0; }));
    const Hwnd first = findWindow(kNetDdeWindowClass);
    // A second start finds the window and ends.
    EXPECT_GT(winExec(kNetDdeProgram, SW_SHOWNA), 31u);
    // The count settling at one shows that the second start ended instead of running alongside the
    // first.
    ASSERT_TRUE(testing::eventually([] { return runningAgents() == 1; }));
    EXPECT_EQ(findWindow(kNetDdeWindowClass), first);
  }
  // Once the lock is released, both the process and its window must go.
  EXPECT_TRUE(testing::eventually([] { return runningAgents() == 0 && !findWindow(kNetDdeWindowClass); }));
}

TEST(NetDdeAgent, AnAbsentAgentEndsWithoutItsWindow) {
  // With present = 0 the agent ends even though the lock is held, and it never makes its window.
  writeNetddeScenario("[netdde]\npresent = 0\n");
  auto users = openNetDdeUsersLock();
  ASSERT_TRUE(users && users->lockShared(kNetDdeUsersWait));
  EXPECT_GT(winExec(kNetDdeProgram, SW_SHOWNA), 31u);
  EXPECT_TRUE(testing::eventually([] { return runningAgents() == 0; }));
  EXPECT_EQ(findWindow(kNetDdeWindowClass), 0u);
}

// The starter's look comes after its pause even when the pause is far shorter
// than the agent's start; an agent that will not come is not waited for.
TEST(NetDdeAgent, TheStarterWaitsForALateWindowButNotForAnAgentThatEnded) {
  // Timing is scaled down for both rounds and set back to 1 after the loop.
  setTimeScaleForTest(0.001);
  for (const bool present : {true, false}) {
    SCOPED_TRACE(present);
    writeNetddeScenario(present ? "" : "[netdde]\npresent = 0\n");
    auto users = openNetDdeUsersLock();
    ASSERT_TRUE(users && users->lockShared(kNetDdeUsersWait));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_GT(winExec(kNetDdeProgram, SW_SHOWNA), 31u);
    // netDdeAgentCameUp must report true for a present agent and false for an absent one.
    EXPECT_EQ(netDdeAgentCameUp(600), present);
    if (!present) {
      // The absent case must return well within 8 seconds of real time, so it does not wait out
      // the full pause.
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
    }
    // The lock is released before the next round, so each round starts with no agent running.
    users.reset();
    EXPECT_TRUE(testing::eventually([] { return runningAgents() == 0; }));
  }
  setTimeScaleForTest(1);
}

TEST(NetDdeAgent, AMalformedScenarioRefusesTheStart) {
  // The key has no [netdde] section header, which the agent treats as malformed.
  writeNetddeScenario("present = 1\n");
  testing::ChildProcess agent("netdde");
  const int status = agent.waitExit();
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(findWindow(kNetDdeWindowClass), 0u);
}

}  // namespace
}  // namespace wf
