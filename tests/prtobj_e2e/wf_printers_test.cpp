// The wf-printers tool run as a user runs it: bad arguments, a runtime
// directory the platform refuses, and no printer to reach, also for several
// copies started at once. Each ends with a message that says why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "child_process.h"
#include "eventually.h"
#include "platform/clock.h"
#include "hostile_places.h"
#include "test_dirs.h"
#include "ui_snapshot_reader.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct ToolRun {
  pid_t pid = -1;
  fs::path out;
  fs::path err;
};

ToolRun startTool(std::vector<std::string> args, int copy = 0, const std::string& program = "wf-printers") {
  const fs::path tool = fs::read_symlink("/proc/self/exe").parent_path() / program;
  ToolRun run;
  run.out = wf::testing::testDataRoot() / (program + "." + std::to_string(copy) + ".out");
  run.err = wf::testing::testDataRoot() / (program + "." + std::to_string(copy) + ".err");
  fs::create_directories(run.err.parent_path());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, run.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, run.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  args.insert(args.begin(), tool.string());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  EXPECT_EQ(posix_spawn(&run.pid, tool.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

// Exit code (-1 for a signal) and standard error.
std::pair<int, std::string> finish(const ToolRun& run) {
  int status = 0;
  ::waitpid(run.pid, &status, 0);
  std::ifstream in(run.err);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, {std::istreambuf_iterator<char>(in), {}}};
}

TEST(WfPrintersTool, RefusalsAndFailuresSayWhy) {
  const struct {
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  } cases[] = {
      {{"--watch", "abc"}, 2, "whole number of seconds"},
      {{"--watch", "-1"}, 2, "whole number of seconds"},
      {{"--watch", "4294967296"}, 2, "whole number of seconds"},
      {{"--watch", "4294968"}, 1, "no printer could be reached"},  // a long watch is taken, not cut short
      {{}, 1, "no printer could be reached"},
  };
  for (const auto& c : cases) {
    auto [code, err] = finish(startTool(c.args));
    EXPECT_EQ(code, c.exitCode) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
  ::chmod(wf::testing::testRuntimeDir().c_str(), 0755);
  auto [code, err] = finish(startTool({}));
  EXPECT_EQ(code, 1);
  EXPECT_NE(err.find("wf-printers: the broker cannot start: refusing directory " +
                     wf::testing::testRuntimeDir().string() + ": mode 755 lets others in"),
            std::string::npos)
      << err;
}

TEST(WfPrintersTool, AScenarioThatIsNoFileIsToldAndPassedOver) {
  const fs::path scenario = wf::testing::testDataRoot() / "world.scenario";
  ::setenv("WRENFIELD_SCENARIO", scenario.c_str(), 1);
  ::setenv("WRENFIELD_TRACE", "1", 1);
  for (const auto& place : wf::testing::hostilePlaces()) {
    SCOPED_TRACE(place.what);
    wf::testing::makeHostile(place.kind, scenario);
    auto [code, err] = finish(startTool({"--netware"}));
    EXPECT_EQ(code, 1) << err;
    EXPECT_NE(err.find("no printer could be reached"), std::string::npos) << err;
    // The stand-ins of the spooler and the NetWare client each say why.
    EXPECT_NE(err.find("spooler: scenario not used: " + scenario.string() + ": "), std::string::npos) << err;
    EXPECT_NE(err.find("cornwthk: scenario " + scenario.string() + ": "), std::string::npos) << err;
  }
}

// No WRENFIELD_SCENARIO, no running world, no scenario in the data root:
// every stand-in goes on with an empty world, and the trace says so once.
TEST(WfPrintersTool, NoWorldAtAllIsToldOnceInTheTrace) {
  fs::create_directories(wf::testing::testDataRoot());
  ::chmod(wf::testing::testDataRoot().c_str(), 0700);
  ::unsetenv("WRENFIELD_SCENARIO");
  ::setenv("WRENFIELD_TRACE", "1", 1);
  auto [code, err] = finish(startTool({"--all"}));
  ::unsetenv("WRENFIELD_TRACE");
  EXPECT_EQ(code, 1) << err;
  // Each process says it for itself: the peer transport's helper, too.
  const std::string told = "scenario: wf-printers has no world: " +
                           (wf::testing::testDataRoot() / "scenario").string() +
                           " does not exist, WRENFIELD_SCENARIO is not set and no wf-world runs in this "
                           "runtime directory";
  const auto first = err.find(told);
  EXPECT_NE(first, std::string::npos) << err;
  EXPECT_EQ(err.find("scenario: wf-printers has no world", first + 1), std::string::npos)
      << "told more than once:\n" << err;
}

// wf-printers and wrenfld on the runtime directory `dir`: each ends with its
// failure status and says, after its name, what `told` gives for it; wrenfld
// shows its start-up box with the reason, which goes before it to its log.
void expectEveryProgramTells(const fs::path& dir, const std::map<std::string, std::string>& told) {
  ::chmod(wf::testing::testDataRoot().c_str(), 0700);  // the data root keeps wrenfld's log
  ::setenv("WRENFIELD_RUNTIME_DIR", dir.c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("WRENFIELD_TIME_SCALE", "0.05", 1);
  const fs::path snapshot = wf::testing::testDataRoot() / (dir.filename().string() + ".snapshot");
  const fs::path answers = wf::testing::testDataRoot() / "ui.answers";
  const fs::path log = wf::testing::testDataRoot() / "drives" / "c" / "wf32.log";
  std::ofstream(answers) << "box: 1\n";
  fs::remove(log);
  ::setenv("WRENFIELD_UI_SNAPSHOT", snapshot.c_str(), 1);
  ::setenv("WRENFIELD_UI_ANSWERS", answers.c_str(), 1);
  for (const auto& [program, words] : told) {
    SCOPED_TRACE(program);
    auto [code, err] = finish(startTool({}, 0, program));
    EXPECT_EQ(code, 1) << err;
    EXPECT_NE(err.find(program + ": " + words), std::string::npos) << err;
  }
  ::unsetenv("WRENFIELD_TIME_SCALE");
  ::unsetenv("WRENFIELD_UI_SNAPSHOT");
  ::unsetenv("WRENFIELD_UI_ANSWERS");
  const auto boxes = wf::testing::snapshotLines(snapshot, "box");
  // The box carries the reason after its own text (one line in the snapshot).
  const std::string unable = "Wrenfield was unable to initialize properly.  " + told.at("wrenfld");
  EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(), [&](const wf::testing::SnapshotFields& box) {
    return box.size() == 3 && box[0] == "Wrenfield" && box[1].starts_with(unable) && box[2] == "1";
  })) << ::testing::PrintToString(boxes);
  std::ifstream logged(log);
  const std::string lines{std::istreambuf_iterator<char>(logged), {}};
  EXPECT_NE(lines.find(told.at("wrenfld")), std::string::npos) << lines;
}

// Each program that maps shared memory in the runtime directory ends with
// its failure status and says that the directory is full.
TEST(WfPrintersTool, AFullRuntimeDirectoryIsToldByEveryProgram) {
  std::string why;
  const auto full = wf::testing::mountFullTmpfs(wf::testing::testDataRoot() / "full", &why);
  if (!full) GTEST_SKIP() << "no tmpfs of our own: " << why;
  const std::string told =
      "the broker cannot start: runtime directory full: " + full->string() + "/shm/bcemem_apphandles.map: ";
  expectEveryProgramTells(*full, {{"wf-printers", told}, {"wrenfld", told}});
}

// A directory too small for the broker's printer-handle table (6 MiB), or
// with room for the broker's tables but not for a window's (516 KiB): each
// program names the directory and says that it is full.
TEST(WfPrintersTool, ANearlyFullRuntimeDirectoryIsToldByEveryProgram) {
  struct Room {
    const char* size;
    const char* what;  // the file that does not fit, below the directory
    const char* printerWords;
    const char* wrenfldWords;
  };
  const Room rooms[] = {
      {"64k", "/shm/bcemem_printerhandles.map", "the broker cannot start: ", "the broker cannot start: "},
      {"256k", "/shm/bcemem_printerhandles.map", "the broker cannot start: ", "the broker cannot start: "},
      {"6400k", "/win/", "cannot make its window: ", "the alert service cannot start: "},
  };
  for (const Room& room : rooms) {
    SCOPED_TRACE(room.size);
    std::string why;
    const auto nearlyFull = wf::testing::mountTmpfs(
        wf::testing::testDataRoot() / (std::string("room-") + room.size), "size=" + std::string(room.size), &why);
    if (!nearlyFull) GTEST_SKIP() << "no tmpfs of our own: " << why;
    const std::string full = "runtime directory full: " + nearlyFull->string() + room.what;
    expectEveryProgramTells(*nearlyFull, {{"wf-printers", room.printerWords + full},
                                          {"wrenfld", room.wrenfldWords + full}});
  }
}

// The first to start is the primary and may end first: the others still end,
// each saying why it found nothing.
TEST(WfPrintersTool, SeveralStartedAtOnceAllEnd) {
  std::vector<ToolRun> runs;
  for (int i = 0; i < 3; ++i) runs.push_back(startTool({}, i));
  for (const ToolRun& run : runs) {
    auto [code, err] = finish(run);
    EXPECT_EQ(code, 1) << err;
    // A copy that comes after the primary has left is refused: it says so.
    EXPECT_TRUE(err.find("no printer could be reached") != std::string::npos ||
                err.find("refused the registration") != std::string::npos)
        << err;
  }
}

// A primary that never registers: the copy waits its while, then says in
// words why the broker refused it.
TEST(WfPrintersTool, ARefusedRegistrationIsExplainedInWords) {
  auto primary = wf::testing::ChildProcess::withCommands("prtobj");
  ASSERT_EQ(primary.call("ping").rfind("ok pong", 0), 0u);
  ::setenv("WRENFIELD_TIME_SCALE", "0.01", 1);
  auto [code, err] = finish(startTool({}));
  ::unsetenv("WRENFIELD_TIME_SCALE");
  EXPECT_EQ(code, 1);
  EXPECT_EQ(err,
            "wf-printers: the broker refused the registration (-12: no application slot was free, or the "
            "broker's primary program did not register or answer in time)\n");
}

// The window sockets of the runtime directory: one per process that made a window.
int windowSockets() {
  int n = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(wf::testing::testRuntimeDir() / "win", ec))
    n += entry.path().extension() == ".sock";
  return n;
}

// Copies started together while the primary is still setting up (its
// process holds the broker's tables, its registration is still to come)
// wait for it, so every one registers; the primary outlives the round, as
// the broker promises nothing to a copy that asks after it has gone.
TEST(WfPrintersTool, CopiesStartedWhileThePrimarySetsUpAllRegister) {
  constexpr int kRounds = 5, kCopies = 5;
  // Their wait for the primary (50 s) outlasts the longest this test takes
  // before the primary registers; this process keeps its own pace.
  (void)wf::timeScale();
  ::setenv("WRENFIELD_TIME_SCALE", "10", 1);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto primary = wf::testing::ChildProcess::withCommands("prtobj");
    ASSERT_EQ(primary.call("ping").rfind("ok pong", 0), 0u);  // attached: it holds the tables
    std::vector<ToolRun> runs;
    for (int i = 0; i < kCopies; ++i) runs.push_back(startTool({}, i));
    // Each copy makes its window just before it asks to register: the
    // primary registers once they all ask (or, should that never be seen,
    // after the wait's bound, which is no failure of theirs).
    (void)wf::testing::eventually([] { return windowSockets() >= kCopies; });
    EXPECT_EQ(primary.call("register"), "ok 0");
    for (int i = 0; i < kCopies; ++i) {
      auto [code, err] = finish(runs[i]);
      std::ifstream out(runs[i].out);
      const std::string said{std::istreambuf_iterator<char>(out), {}};
      EXPECT_EQ(said.rfind("registered with the broker as application ", 0), 0u)
          << "copy " << i << ", exit " << code << ": " << err;
    }
  }
  ::unsetenv("WRENFIELD_TIME_SCALE");
}

}  // namespace
