#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "eventually.h"
#include "platform/paths.h"
#include "platform/runtime_dir.h"

namespace wf {
namespace {

namespace fs = std::filesystem;

// A program that writes its arguments and its parent's pid to its first argument.
void writeRecorder(const fs::path& at, bool executable = true) {
  fs::create_directories(at.parent_path());
  std::ofstream(at)
      << "#!/bin/sh\nout=$1\nshift\necho \"$* ppid=$PPID\" > \"$out.tmp\"\nmv \"$out.tmp\" \"$out\"\n";
  fs::permissions(at, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
}

std::string waitForText(const fs::path& file) {
  testing::eventually([&] { return fs::exists(file); });
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class WinExecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = *dataRoot() / "programs";
    fs::create_directories(dir);
    ::setenv("WRENFIELD_MODULE_PATH", ("/nonexistent:" + dir.string()).c_str(), 1);
  }
  void TearDown() override { ::unsetenv("WRENFIELD_MODULE_PATH"); }
  fs::path dir;
};

TEST_F(WinExecTest, BareNamesAreFoundAsGivenOrLowerCasedWithoutExe) {
  writeRecorder(dir / "recorder");
  const fs::path out = dir / "out1";
  EXPECT_GT(winExec(("RECORDER.EXE " + out.string() + " a  b").c_str(), SW_SHOWNA), 31u);
  // Started apart from us: its parent is not this process, and nothing is left to reap.
  const std::string text = waitForText(out);
  EXPECT_EQ(text.substr(0, 4), "a b ");
  EXPECT_NE(text, "a b ppid=" + std::to_string(::getpid()) + "\n");
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  writeRecorder(dir / "Mixed.exe");
  EXPECT_GT(winExec(("Mixed.exe " + (dir / "out2").string() + " x").c_str(), SW_SHOWNA), 31u);
  EXPECT_EQ(waitForText(dir / "out2").substr(0, 2), "x ");
}

TEST_F(WinExecTest, SystemPathsAreMapped) {
  auto mapped = mapSystemPath("c:\\tools\\run.exe");
  ASSERT_TRUE(mapped);
  writeRecorder(*mapped);
  const fs::path out = dir / "out";
  EXPECT_GT(winExec(("C:\\TOOLS\\RUN.EXE " + out.string() + " mapped").c_str(), SW_SHOWNA), 31u);
  EXPECT_EQ(waitForText(out).substr(0, 7), "mapped ");
}

TEST_F(WinExecTest, MissingOrUnrunnableProgramsAreTold) {
  EXPECT_EQ(winExec("NOSUCH.EXE", SW_SHOWNA), 2u);
  EXPECT_EQ(winExec("", SW_SHOWNA), 2u);
  EXPECT_EQ(winExec(nullptr, SW_SHOWNA), 2u);
  EXPECT_EQ(winExec("c:\\missing\\prog.exe", SW_SHOWNA), 2u);
  // Not executable: not taken on the search path, refused by exec as a system path.
  writeRecorder(dir / "plain", false);
  EXPECT_EQ(winExec("plain", SW_SHOWNA), 2u);
  auto mapped = mapSystemPath("c:\\plain.exe");
  ASSERT_TRUE(mapped);
  writeRecorder(*mapped, false);
  EXPECT_EQ(winExec("c:\\plain.exe", SW_SHOWNA), 11u);
}

// A child that ends on SIGTERM is reaped with it; one that ignores it is
// killed once the grace is over. Either way the process it started in its
// group goes too.
TEST_F(WinExecTest, AnEndedChildAndItsGroupAreGone) {
  std::ofstream(dir / "stays")
      << "#!/bin/sh\n[ \"$1\" = deaf ] && trap '' TERM\nsleep 600 &\n"
         "echo $! > \"$2.tmp\"\nmv \"$2.tmp\" \"$2\"\nwhile :; do sleep 0.05; done\n";
  fs::permissions(dir / "stays", fs::perms::owner_all);
  struct Case {
    const char* how;
    int endedBy;
  };
  for (const Case& c : {Case{"hears", SIGTERM}, Case{"deaf", SIGKILL}}) {
    SCOPED_TRACE(c.how);
    const fs::path ready = dir / (std::string(c.how) + ".pid");
    const ChildProgram child =
        startChildProgram(("stays " + std::string(c.how) + " " + ready.string()).c_str());
    ASSERT_GT(child.result, 31u);
    const int grandchild = std::stoi(waitForText(ready));
    const ProgramEnd end = endChildProgram(child.pid, 200);
    EXPECT_EQ(end.signal, c.endedBy);
    EXPECT_FALSE(childProgramEnd(child.pid)) << "reaped already";
    // Ended: gone, or a zombie until whoever adopted it reaps it.
    const bool ended = testing::eventually([&] {
      std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
      std::string pid, name, state;
      stat >> pid >> name >> state;
      return !stat || state == "Z";
    });
    EXPECT_TRUE(ended);
    if (!ended) ::kill(grandchild, SIGKILL);  // leave nothing behind
  }
}

}  // namespace
}  // namespace wf
