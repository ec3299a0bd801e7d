// setup end to end: run offscreen from a copy of the distribution directory
// in the case's data root, with the installer stand-in it ships. What setup
// showed comes from its UI snapshot, what the installer was given and found
// from its log.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "child_process.h"
#include "eventually.h"
#include "hostile_places.h"
#include "platform/registry.h"
#include "platform/window_messages.h"
#include "test_dirs.h"

namespace {

namespace fs = std::filesystem;
using wf::testing::ChildProcess;

constexpr char kDefaultFiles[] = "setupwf.lst\ncinstall.exe\nWRENFLD.EX_\nREADME.TX_\nLICENSE.TXT\n";
constexpr char kAnotherSetupText[] = "Another Setup is already running.";
constexpr char kInstallationKey[] = "Software\\Corvane\\Wrenfield\\1.0\\Settings\\Installation";
constexpr char kFailureText[] = "Setup could not complete the installation.";
// Did not complete: a check, the copying, the installer's start or the installer failed.
constexpr int kSetupFailed = 2;
// 128 + SIGTERM: ended by it, in order.
constexpr int kSetupTerminated = 143;

std::vector<std::string> linesOf(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool anyLineHas(const std::vector<std::string>& lines, const std::string& part) {
  for (const auto& line : lines)
    if (line.find(part) != std::string::npos) return true;
  return false;
}

int countLinesStarting(const std::vector<std::string>& lines, const std::string& start) {
  int count = 0;
  for (const auto& line : lines) count += line.rfind(start, 0) == 0;
  return count;
}

class SetupEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = wf::testing::testDataRoot();
    fs::create_directories(root_);
    ::chmod(root_.c_str(), 0700);
    disk_ = root_ / "disk";
    fs::copy(WF_SETUP_DISK, disk_, fs::copy_options::recursive);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("WRENFIELD_TIME_SCALE", "0.2", 1);
  }
  void TearDown() override {
    if (!shortRoot_.empty()) fs::remove_all(shortRoot_);
    ::unsetenv("WRENFIELD_UI_SNAPSHOT");
    ::unsetenv("WRENFIELD_UI_ANSWERS");
    ::unsetenv("WRENFIELD_TIME_SCALE");
  }

  void writeList(const std::string& firstLine, const std::string& files = kDefaultFiles) {
    std::ofstream(disk_ / "setupwf.lst", std::ios::trunc) << firstLine << '\n' << files;
  }

  // A copy of the distribution in `name` below a directory whose every
  // component fits the 8 characters of a server directory (the data root's
  // do not); its processes still use the case's directories.
  fs::path serverCopy(const std::string& name) {
    if (shortRoot_.empty()) {
      char pattern[] = "/tmp/wfXXXXXX";
      if (!::mkdtemp(pattern)) return {};
      shortRoot_ = pattern;
    }
    fs::copy(disk_, shortRoot_ / name, fs::copy_options::recursive);
    std::ofstream(shortRoot_ / name / "products.ini") << "[Products]\n";
    return shortRoot_ / name;
  }

  // Starts setup from `directory` with its boxes answered in order (OK
  // after those given, unless `unanswered_`: then a box stays; without
  // `scripted_`, no answers file at all); its snapshot is snapshot<n>, its
  // standard error stderr<n>.
  ChildProcess startSetup(const std::vector<int>& answers = {}, const fs::path& directory = {}) {
    const int run = ++runs_;
    const fs::path answersFile = root_ / ("answers" + std::to_string(run));
    {
      std::ofstream out(answersFile);
      for (int answer : answers) out << "box: " << answer << '\n';
      for (int i = 0; i < (unanswered_ ? 0 : 8); ++i) out << "box: 1\n";
    }
    if (scripted_)
      ::setenv("WRENFIELD_UI_ANSWERS", answersFile.c_str(), 1);
    else
      ::unsetenv("WRENFIELD_UI_ANSWERS");
    ::setenv("WRENFIELD_UI_SNAPSHOT", (root_ / ("snapshot" + std::to_string(run))).c_str(), 1);
    const std::string setup = ((directory.empty() ? disk_ : directory) / "setup").string();
    return ChildProcess("/bin/sh", {"-c", "exec \"$0\" 2>\"$1\"", setup, stderrFile(run).string()});
  }
  fs::path stderrFile(int run) const { return root_ / ("stderr" + std::to_string(run)); }
  // What run n said on standard error, less what Qt says of the environment.
  std::vector<std::string> setupSaid(int run) const {
    std::vector<std::string> said;
    for (const auto& line : linesOf(stderrFile(run)))
      if (line.rfind("setup: ", 0) == 0) said.push_back(line);
    return said;
  }
  int runSetup(const std::vector<int>& answers = {}, const fs::path& directory = {}) {
    ChildProcess setup = startSetup(answers, directory);
    const int status = setup.waitExit();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The message boxes run n showed: "caption<TAB>text<TAB>answer".
  std::vector<std::string> boxesOf(int run) const {
    std::vector<std::string> boxes;
    for (const auto& line : linesOf(root_ / ("snapshot" + std::to_string(run))))
      if (line.rfind("box\t", 0) == 0) boxes.push_back(line.substr(4));
    return boxes;
  }

  std::vector<std::string> installerLog() const {
    return linesOf(wf::testing::testRuntimeDir() / "cinstall.log");
  }
  std::vector<std::string> shutdownRequests() const { return linesOf(root_ / "shutdown.log"); }

  std::vector<fs::path> temporaryDirectories() const {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(root_ / "drives" / "c", ec), end; !ec && it != end; it.increment(ec))
      if (it->path().filename().string().rfind("COR", 0) == 0) found.push_back(it->path());
    return found;
  }

  // "RebootFlag" "1", as an installation that asked for a restart leaves it.
  static bool askedForRestartEarlier() {
    wf::HKEY key = nullptr;
    if (wf::RegCreateKeyExA(wf::HKEY_CURRENT_USER, kInstallationKey, 0, nullptr, wf::REG_OPTION_NON_VOLATILE,
                            wf::KEY_ALL_ACCESS, nullptr, &key, nullptr) != wf::ERROR_SUCCESS)
      return false;
    const bool set = wf::RegSetValueExA(key, "RebootFlag", 0, wf::REG_SZ, reinterpret_cast<const BYTE*>("1"),
                                        2) == wf::ERROR_SUCCESS;
    wf::RegCloseKey(key);
    return set;
  }

  std::string rebootFlag() const {
    wf::HKEY key = nullptr;
    if (wf::RegOpenKeyExA(wf::HKEY_CURRENT_USER, kInstallationKey, 0, wf::KEY_READ, &key) !=
        wf::ERROR_SUCCESS)
      return "(no key)";
    char value[64] = {};
    DWORD size = sizeof value, type = 0;
    const bool read = wf::RegQueryValueExA(key, "RebootFlag", nullptr, &type, reinterpret_cast<BYTE*>(value),
                                           &size) == wf::ERROR_SUCCESS;
    wf::RegCloseKey(key);
    return read ? std::string(value) : "(no value)";
  }

  // The snapshot shows a box that waits for its answer.
  bool boxWaits(int run) const {
    return countLinesStarting(linesOf(root_ / ("snapshot" + std::to_string(run))), "toplevel\t#32770\t") > 0;
  }

  // SIGTERM, then the exit status once setup has ended by itself; -1 when
  // it did not end (it is killed then).
  static int terminate(ChildProcess& setup) {
    if (::kill(setup.pid(), SIGTERM) != 0) return -1;
    return statusOnceEnded(setup);
  }
  // The exit status once setup has ended by itself; -1 when it did not end
  // (it is killed then).
  static int statusOnceEnded(ChildProcess& setup) {
    const fs::path stat = "/proc/" + std::to_string(setup.pid()) + "/stat";
    const bool ended = wf::testing::eventually([&] {
      std::ifstream in(stat);
      std::string pid, name, state;
      in >> pid >> name >> state;
      return !in || state == "Z";
    });
    if (!ended) {
      setup.kill(SIGKILL);
      return -1;
    }
    const int status = setup.waitExit();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path root_, disk_, shortRoot_;
  int runs_ = 0;
  bool unanswered_ = false;
  bool scripted_ = true;
};

TEST_F(SetupEndToEnd, InstallsThroughTheInstallerAndRecordsItsRestart) {
  writeList("restart linger=2000");
  ASSERT_EQ(runSetup(), 0);

  const auto log = installerLog();
  ASSERT_EQ(countLinesStarting(log, "start "), 1);
  EXPECT_TRUE(anyLineHas(log, "args -d " + disk_.string() + "/ restart linger=2000"));
  std::vector<std::string> found;
  for (const auto& line : log)
    if (line.rfind("file ", 0) == 0) found.push_back(line.substr(5));
  EXPECT_EQ(found, (std::vector<std::string>{"LICENSE.TXT", "README.TXT", "README.TX_", "WRENFLD.EXE",
                                             "WRENFLD.EX_", "cinstall.exe", "setupwf.lst"}));
  // The expanded program is the one that was compressed.
  EXPECT_TRUE(anyLineHas(log, "cwd " + (root_ / "drives" / "c").string() + "/COR"));
  EXPECT_TRUE(anyLineHas(log, "advise RESET"));
  // Setup waited for the lingering installer before it ended.
  EXPECT_EQ(log.back(), "exit");
  EXPECT_TRUE(temporaryDirectories().empty());
  EXPECT_EQ(shutdownRequests(), std::vector<std::string>{"restart requested by setup"});
  EXPECT_EQ(rebootFlag(), "0");
  EXPECT_TRUE(boxesOf(1).empty());
}

TEST_F(SetupEndToEnd, WithoutARestartNoneIsRequested) {
  writeList("work=100");
  ASSERT_EQ(runSetup(), 0);
  EXPECT_TRUE(anyLineHas(installerLog(), "disconnected"));
  EXPECT_TRUE(shutdownRequests().empty());
  EXPECT_EQ(rebootFlag(), "0");
  EXPECT_TRUE(temporaryDirectories().empty());
}

TEST_F(SetupEndToEnd, ASecondSetupWhileTheFirstEndsShowsAnotherSetupAndCopiesNothing) {
  // The first setup waits for its installer, which stays until released.
  writeList("work=100 hold");
  ChildProcess first = startSetup();
  ASSERT_TRUE(wf::testing::eventually([&] { return anyLineHas(installerLog(), "disconnected"); }));
  ChildProcess second = startSetup();
  // Turned away, the second setup too waits for the installer before it ends.
  const bool turnedAway = wf::testing::eventually([&] { return !boxesOf(2).empty(); });
  std::ofstream(wf::testing::testRuntimeDir() / "cinstall.release");
  const int status = second.waitExit();
  ASSERT_TRUE(turnedAway);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kSetupFailed) << status;
  const auto boxes = boxesOf(2);
  ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
  EXPECT_NE(boxes[0].find(kAnotherSetupText), std::string::npos);
  const int firstStatus = first.waitExit();
  EXPECT_TRUE(WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0) << firstStatus;
  EXPECT_EQ(countLinesStarting(installerLog(), "start "), 1);
  EXPECT_TRUE(temporaryDirectories().empty());
}

TEST_F(SetupEndToEnd, AnInstallerAlreadyRunningIsNotStartedTwice) {
  writeList("restart");
  ChildProcess installer((disk_ / "cinstall.exe").string(), {"work=100"});
  ASSERT_TRUE(wf::testing::eventually([&] { return anyLineHas(installerLog(), "registered"); }));
  ASSERT_EQ(runSetup(), 0);
  const auto log = installerLog();
  EXPECT_EQ(countLinesStarting(log, "start "), 1);
  EXPECT_TRUE(anyLineHas(log, "advise RESET"));
  EXPECT_TRUE(anyLineHas(log, "disconnected"));
  EXPECT_TRUE(boxesOf(1).empty());
  EXPECT_TRUE(temporaryDirectories().empty());
}

TEST_F(SetupEndToEnd, ProductsIniAnsweredYesStartsTheServerInstallation) {
  const fs::path server = serverCopy("server");
  ASSERT_FALSE(server.empty());
  ASSERT_EQ(runSetup({6}, server), 0);
  // Setup starts the server installation and does not wait for it.
  ASSERT_TRUE(wf::testing::eventually([&] {
    const auto lines = installerLog();
    return !lines.empty() && lines.back() == "exit";
  }));
  const auto log = installerLog();
  EXPECT_EQ(countLinesStarting(log, "args "), 1);
  EXPECT_TRUE(anyLineHas(log, "args -s"));
  EXPECT_TRUE(anyLineHas(log, "cwd " + server.string()));
  EXPECT_TRUE(temporaryDirectories().empty());
  ASSERT_EQ(boxesOf(1).size(), 1u) << ::testing::PrintToString(boxesOf(1));  // the question alone
  EXPECT_EQ(boxesOf(1)[0].back(), '6');
}

TEST_F(SetupEndToEnd, ProductsIniAnsweredNoInstallsHereWithL) {
  writeList("work=100");
  std::ofstream(disk_ / "products.ini") << "[Products]\n";
  ASSERT_EQ(runSetup({7}), 0);
  EXPECT_TRUE(anyLineHas(installerLog(), "args -l -d " + disk_.string() + "/ work=100"));
  EXPECT_TRUE(temporaryDirectories().empty());
}

TEST_F(SetupEndToEnd, ServerDirectoryRulesAndAFailedServerStart) {
  // A component of 9 characters: refused before anything starts.
  const fs::path installer = serverCopy("INSTALLER");
  ASSERT_FALSE(installer.empty());
  ASSERT_EQ(runSetup({6}, installer), kSetupFailed);
  auto boxes = boxesOf(1);
  ASSERT_EQ(boxes.size(), 2u) << ::testing::PrintToString(boxes);
  EXPECT_NE(boxes[1].find("Server Directory name must be no more than 8 characters."), std::string::npos);
  EXPECT_TRUE(installerLog().empty());

  // No installer to start: text 19, the directory as it was.
  writeList("", "WRENFLD.EX_\n");
  const fs::path server = serverCopy("server");
  fs::remove(server / "cinstall.exe");
  std::vector<std::string> before;
  for (const auto& entry : fs::directory_iterator(server)) before.push_back(entry.path().filename().string());
  ASSERT_EQ(runSetup({6}, server), kSetupFailed);
  boxes = boxesOf(2);
  ASSERT_EQ(boxes.size(), 2u) << ::testing::PrintToString(boxes);
  EXPECT_NE(boxes[1].find(kFailureText), std::string::npos);
  std::vector<std::string> after;
  for (const auto& entry : fs::directory_iterator(server)) after.push_back(entry.path().filename().string());
  EXPECT_EQ(after, before);
  EXPECT_TRUE(installerLog().empty());
}

TEST_F(SetupEndToEnd, AnInstallerThatNeverAnswersFailsAfterTheThirdTry) {
  writeList("no-service work=200");
  ASSERT_EQ(runSetup(), kSetupFailed);
  const auto boxes = boxesOf(1);
  ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
  EXPECT_NE(boxes[0].find(kFailureText), std::string::npos);
  EXPECT_EQ(countLinesStarting(installerLog(), "connected"), 0);
  EXPECT_EQ(installerLog().back(), "exit");
  EXPECT_TRUE(temporaryDirectories().empty());
}

TEST_F(SetupEndToEnd, AnInstallerRegisteringLateIsFoundAtTheThirdTry) {
  // Real time: the tries are 3 s and 5 s after the start, the service comes
  // 3.5 s after the installer starts.
  ::setenv("WRENFIELD_TIME_SCALE", "1", 1);
  writeList("late=3500 work=100");
  ASSERT_EQ(runSetup(), 0);
  EXPECT_TRUE(anyLineHas(installerLog(), "advise RESET"));
  EXPECT_TRUE(boxesOf(1).empty());
  EXPECT_TRUE(temporaryDirectories().empty());
}

// The installer setup started would answer only after setup's last try:
// setup gives up, ends it and ends, rather than waiting for it for good
// while it waits for the conversation setup gave up.
TEST_F(SetupEndToEnd, AnInstallerAnsweringAfterTheLastTryIsEndedAndSetupEnds) {
  writeList("late=600000");
  ChildProcess setup = startSetup();
  EXPECT_EQ(statusOnceEnded(setup), kSetupFailed);
  const auto said = setupSaid(runs_);
  ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(said);
  EXPECT_NE(said[0].find("never answered as \"Cinstall\"; setup ended it"), std::string::npos) << said[0];
  const auto boxes = boxesOf(runs_);
  ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
  EXPECT_NE(boxes[0].find(kFailureText), std::string::npos) << boxes[0];
  const auto log = installerLog();
  ASSERT_EQ(countLinesStarting(log, "start "), 1) << ::testing::PrintToString(log);
  EXPECT_FALSE(anyLineHas(log, "registered"));
  for (const auto& line : log) {
    if (line.rfind("start ", 0) == 0) {
      EXPECT_NE(::kill(std::stoi(line.substr(6)), 0), 0) << line;
    }
  }
  EXPECT_TRUE(temporaryDirectories().empty());
}

// A stray installer, registered before setup came, accepts setup's first
// try and hangs up; setup starts its own, which finishes the installation.
TEST_F(SetupEndToEnd, AnInstallerThatHungUpOnAnEarlierTryDoesNotFailTheInstallation) {
  writeList("restart work=100");
  ChildProcess stray((disk_ / "cinstall.exe").string(), {"drop"});
  ASSERT_TRUE(wf::testing::eventually([&] { return anyLineHas(installerLog(), "registered"); }));
  ASSERT_EQ(runSetup(), 0) << ::testing::PrintToString(setupSaid(runs_));
  EXPECT_TRUE(setupSaid(runs_).empty()) << ::testing::PrintToString(setupSaid(runs_));
  EXPECT_TRUE(boxesOf(runs_).empty()) << ::testing::PrintToString(boxesOf(runs_));
  const auto log = installerLog();
  EXPECT_EQ(countLinesStarting(log, "start "), 2) << ::testing::PrintToString(log);
  EXPECT_EQ(countLinesStarting(log, "advise RESET"), 1) << ::testing::PrintToString(log);
  EXPECT_EQ(shutdownRequests(), std::vector<std::string>{"restart requested by setup"});
  EXPECT_TRUE(temporaryDirectories().empty());
}

TEST_F(SetupEndToEnd, HostileInstallersEndInTheNormalEnd) {
  struct Case {
    const char* firstLine;
    const char* logged;
    const char* failed;  // what setup says of an installer that ended badly
  };
  const Case cases[] = {
      // Gone in the middle of the conversation: its status says it failed.
      {"die", "dies", "the installer ended with status 3"},
      // Gone before the advise loop stood: at once, whether before or after
      // setup took its answer to the connection, or when the loop is asked for.
      {"drop", "disconnected", "hung up before it finished"},
      {"drop-advise", "disconnected", "hung up before it finished"},
      {"restart flood work=100", "advise", nullptr},  // far more advise data than a message holds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstLine);
    fs::remove(wf::testing::testRuntimeDir() / "cinstall.log");
    writeList(c.firstLine);
    const int status = runSetup();
    EXPECT_TRUE(anyLineHas(installerLog(), c.logged));
    const auto boxes = boxesOf(runs_);
    const auto said = setupSaid(runs_);
    if (c.failed) {
      EXPECT_EQ(status, kSetupFailed);
      ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
      EXPECT_NE(boxes[0].find(kFailureText), std::string::npos) << boxes[0];
      ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(said);
      EXPECT_NE(said[0].find(c.failed), std::string::npos) << said[0];
      EXPECT_EQ(said[0].find("never answered"), std::string::npos) << said[0];
    } else {
      EXPECT_EQ(status, 0);
      EXPECT_TRUE(boxes.empty()) << ::testing::PrintToString(boxes);
      EXPECT_TRUE(said.empty()) << ::testing::PrintToString(said);
    }
    EXPECT_TRUE(temporaryDirectories().empty());
  }
  // Nothing was written beside the distribution.
  EXPECT_FALSE(fs::exists(disk_ / "WRENFLD.EXE"));
}

// An installer killed while setup follows it did not finish the installation.
TEST_F(SetupEndToEnd, AnInstallerKilledWhileSetupFollowsItFailsSetup) {
  writeList("work=600000");
  ChildProcess setup = startSetup();
  std::string pid;
  ASSERT_TRUE(wf::testing::eventually([&] {
    // Answered: setup has its loop, whatever comes after.
    const auto log = installerLog();
    if (!anyLineHas(log, "advise answered")) return false;
    for (const auto& line : log)
      if (line.rfind("start ", 0) == 0) pid = line.substr(6);
    return !pid.empty();
  })) << ::testing::PrintToString(installerLog());
  ASSERT_EQ(::kill(std::stoi(pid), SIGKILL), 0);
  EXPECT_EQ(statusOnceEnded(setup), kSetupFailed);
  EXPECT_EQ(setupSaid(runs_), std::vector<std::string>{"setup: the installer was ended by signal 9"});
  const auto boxes = boxesOf(runs_);
  ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
  EXPECT_NE(boxes[0].find(kFailureText), std::string::npos) << boxes[0];
  EXPECT_TRUE(temporaryDirectories().empty());
}

// Offscreen with no answers file nobody can answer a box: it says its text
// on standard error and takes its default button, so a failure ends setup.
TEST_F(SetupEndToEnd, OffscreenWithNobodyToAnswerTheFailureBoxIsSaidAndSetupEnds) {
  std::ofstream{disk_ / "setupwf.lst"};
  scripted_ = false;
  ChildProcess setup = startSetup();
  EXPECT_EQ(statusOnceEnded(setup), kSetupFailed);
  const auto said = setupSaid(runs_);
  ASSERT_EQ(said.size(), 2u) << ::testing::PrintToString(said);
  EXPECT_NE(said[0].find("empty, not even the installer's line"), std::string::npos) << said[0];
  EXPECT_EQ(said[1].rfind("setup: box \"", 0), 0u) << said[1];
  EXPECT_NE(said[1].find(std::string("\": ") + kFailureText + " (offscreen, nobody to answer: answered OK)"),
            std::string::npos)
      << said[1];
  const auto boxes = boxesOf(runs_);
  ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
  EXPECT_NE(boxes[0].find(std::string(kFailureText) + "\t1"), std::string::npos) << boxes[0];
}

// As every other program, setup names a runtime directory too full for it.
TEST_F(SetupEndToEnd, AFullRuntimeDirectoryIsNamed) {
  writeList("work=100");
  std::string why;
  const auto full = wf::testing::mountFullTmpfs(root_ / "full", &why);
  if (!full) GTEST_SKIP() << "no tmpfs of our own: " << why;
  ::setenv("WRENFIELD_RUNTIME_DIR", full->c_str(), 1);
  const int status = runSetup();
  ::setenv("WRENFIELD_RUNTIME_DIR", wf::testing::testRuntimeDir().c_str(), 1);
  EXPECT_EQ(status, kSetupFailed);
  const auto said = setupSaid(runs_);
  ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(linesOf(stderrFile(runs_)));
  EXPECT_NE(said[0].find("runtime directory full: " + full->string()), std::string::npos) << said[0];
}

// Room for setup's windows but not for the installer's: the installer never
// comes up, and setup names the full directory with it, under one box.
TEST_F(SetupEndToEnd, ARuntimeDirectoryWithNoRoomForTheInstallersWindowsIsNamed) {
  writeList("work=100");
  std::string why;
  const auto nearlyFull = wf::testing::mountTmpfs(root_ / "nearly-full", "size=900k", &why);
  if (!nearlyFull) GTEST_SKIP() << "no tmpfs of our own: " << why;
  ::setenv("WRENFIELD_RUNTIME_DIR", nearlyFull->c_str(), 1);
  const int status = runSetup();
  ::setenv("WRENFIELD_RUNTIME_DIR", wf::testing::testRuntimeDir().c_str(), 1);
  EXPECT_EQ(status, kSetupFailed);
  const auto said = setupSaid(runs_);
  ASSERT_FALSE(said.empty()) << ::testing::PrintToString(linesOf(stderrFile(runs_)));
  EXPECT_NE(said[0].find("never answered"), std::string::npos) << said[0];
  for (const auto& line : said)
    EXPECT_NE(line.find("runtime directory full: " + nearlyFull->string() + ": "), std::string::npos) << line;
  const auto boxes = boxesOf(runs_);
  ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
  EXPECT_NE(boxes[0].find(kFailureText), std::string::npos) << boxes[0];
  EXPECT_TRUE(temporaryDirectories().empty());
}

TEST_F(SetupEndToEnd, ADamagedCompressedFileFailsAndLeavesNothing) {
  const auto size = fs::file_size(disk_ / "WRENFLD.EX_");
  fs::resize_file(disk_ / "WRENFLD.EX_", size / 2);
  ASSERT_EQ(runSetup(), kSetupFailed);
  const auto boxes = boxesOf(1);
  ASSERT_GE(boxes.size(), 2u);
  EXPECT_TRUE(anyLineHas(boxes, "Error attempting to unpack " + disk_.string() + "/WRENFLD.EX_"));
  EXPECT_NE(boxes.back().find(kFailureText), std::string::npos);
  EXPECT_TRUE(installerLog().empty());
  EXPECT_TRUE(temporaryDirectories().empty());
}

TEST_F(SetupEndToEnd, ATextMessageFromElsewhereIsNeverTakenForAnAddress) {
  writeList("work=5000");
  ChildProcess setup = startSetup();
  ASSERT_TRUE(wf::testing::eventually([&] { return anyLineHas(installerLog(), "advise RESET"); }));
  const wf::Hwnd window = wf::findWindow("Setup");
  ASSERT_NE(window, 0u);
  constexpr std::uint32_t kSetText = 0x0400 + 132;
  EXPECT_TRUE(wf::postMessage(window, kSetText, 0, static_cast<wf::LParam>(0xdeadbeef)));
  EXPECT_TRUE(wf::postMessage(window, kSetText, 0, 0));
  const int status = setup.waitExit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(anyLineHas(installerLog(), "disconnected"));
  EXPECT_TRUE(temporaryDirectories().empty());
}

TEST_F(SetupEndToEnd, WithoutItsResourcesOnlyTheEndRunsAndSetupSaysWhy) {
  // A restart an earlier installation asked for is still taken at the end.
  ASSERT_TRUE(askedForRestartEarlier());
  fs::remove(disk_ / "libdllres.so");
  ASSERT_EQ(runSetup(), 1);
  EXPECT_EQ(setupSaid(1), std::vector<std::string>{"setup: resource library \"dllres.dll\": no libdllres.so "
                                                   "beside setup in " +
                                                   disk_.string()});
  EXPECT_TRUE(boxesOf(1).empty());
  EXPECT_TRUE(installerLog().empty());
  EXPECT_TRUE(temporaryDirectories().empty());
  EXPECT_EQ(shutdownRequests(), std::vector<std::string>{"restart requested by setup"});
  EXPECT_EQ(rebootFlag(), "0");

  // Garbage, or a library that is not setup's: told alike.
  std::ofstream(disk_ / "libdllres.so") << "not a library at all";
  ASSERT_EQ(runSetup(), 1);
  ASSERT_EQ(setupSaid(2).size(), 1u);
  EXPECT_TRUE(setupSaid(2)[0].starts_with("setup: resource library \"dllres.dll\": cannot load " +
                                          (disk_ / "libdllres.so").string() + ": "))
      << setupSaid(2)[0];
  fs::copy_file(fs::path(WF_SETUP_LIBRARY), disk_ / "libdllres.so", fs::copy_options::overwrite_existing);
  ASSERT_EQ(runSetup(), 1);
  EXPECT_EQ(setupSaid(3), std::vector<std::string>{
                              "setup: resource library \"dllres.dll\": " + (disk_ / "libdllres.so").string() +
                              " has no text 6, so it is not setup's"});
  EXPECT_TRUE(installerLog().empty());
}

// A resource library cut short on the disk (a broken diskette or download)
// would die of SIGBUS in the loader: it is refused with where it ends, and
// setup ends with 1 having shown and started nothing.
TEST_F(SetupEndToEnd, AResourceLibraryCutShortIsNamedAndSetupEnds1) {
  const fs::path library = disk_ / "libdllres.so";
  const std::uintmax_t whole = fs::file_size(library);
  const std::uintmax_t sizes[] = {1000, 8000, whole / 2};
  int run = 0;
  for (const std::uintmax_t size : sizes) {
    SCOPED_TRACE(size);
    fs::copy_file(fs::path(WF_SETUP_DISK) / "libdllres.so", library, fs::copy_options::overwrite_existing);
    fs::resize_file(library, size);
    ASSERT_EQ(runSetup(), 1);
    ASSERT_EQ(setupSaid(++run).size(), 1u);
    EXPECT_TRUE(setupSaid(run)[0].starts_with("setup: resource library \"dllres.dll\": cannot load " +
                                              library.string() + ": cut short at " + std::to_string(size) +
                                              " bytes: its "))
        << setupSaid(run)[0];
    EXPECT_TRUE(boxesOf(run).empty());
  }
  EXPECT_TRUE(installerLog().empty());
  EXPECT_TRUE(temporaryDirectories().empty());
}

TEST_F(SetupEndToEnd, ListFaultsSayWhatIsWrongBeforeTheirBox) {
  const fs::path list = disk_ / "setupwf.lst";
  const fs::path outside = root_ / "outside.lst";
  std::ofstream(outside) << "restart\nWRENFLD.EX_\n";
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::vector<std::string> boxes;  // the start of each box's text, in order
    std::string said;
  };
  const std::string unpack = "Error attempting to unpack ";
  const Case cases[] = {
      {"a FIFO",
       [&] { ::mkfifo(list.c_str(), 0600); },
       {kFailureText},
       list.string() + ": is not a regular file"},
      {"2.2 MB",
       [&] { std::ofstream(list) << std::string(2'200'000, '\n'); },
       {kFailureText},
       list.string() + ": larger than 1048576 bytes"},
      {"empty",
       [&] { std::ofstream{list}; },
       {kFailureText},
       list.string() + ": empty, not even the installer's line"},
      // Line 1 ends at the NUL, and no file is named: no installer to start.
      {"a NUL alone",
       [&] { std::ofstream(list) << std::string(1, '\0'); },
       {kFailureText},
       "cannot start the installer \""},
      {"a symlink to a list outside naming no installer",
       [&] { fs::create_symlink(outside, list); },
       {kFailureText},
       "cannot start the installer \""},
      {"a FIFO in the list",
       [&] {
         ::mkfifo((disk_ / "PIPE.TXT").c_str(), 0600);
         std::ofstream(list) << "restart\ncinstall.exe\nPIPE.TXT\n";
       },
       {"Could not find " + (disk_ / "PIPE.TXT").string() + " on the installation diskette"},
       (disk_ / "PIPE.TXT").string() + ": is not a regular file"},
      {"garbage named as compressed",
       [&] {
         std::ofstream(disk_ / "README.TX_") << "read me, never compressed";
         std::ofstream(list) << "restart\ncinstall.exe\nREADME.TX_\n";
       },
       {unpack + (disk_ / "README.TX_").string(), kFailureText},
       (disk_ / "README.TX_").string() + ": not a compressed file, though its name ends in '_'"},
      {"empty named as compressed",
       [&] {
         std::ofstream{disk_ / "WRENFLD.EX_"};
         std::ofstream(list) << "restart\ncinstall.exe\nWRENFLD.EX_\n";
       },
       {unpack + (disk_ / "WRENFLD.EX_").string(), kFailureText},
       (disk_ / "WRENFLD.EX_").string() + ": empty, though its name ends in '_'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(list);
    c.arrange();
    ASSERT_EQ(runSetup(), kSetupFailed);
    const auto boxes = boxesOf(runs_);
    ASSERT_EQ(boxes.size(), c.boxes.size()) << ::testing::PrintToString(boxes);
    for (std::size_t i = 0; i < boxes.size(); ++i)
      EXPECT_NE(boxes[i].find("\t" + c.boxes[i]), std::string::npos) << boxes[i];
    const auto said = setupSaid(runs_);
    ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(said);
    EXPECT_TRUE(said[0].starts_with("setup: " + c.said)) << said[0];
    EXPECT_TRUE(installerLog().empty());
    EXPECT_TRUE(temporaryDirectories().empty());
  }
}

TEST_F(SetupEndToEnd, SigtermEndsSetupInEveryState) {
  unanswered_ = true;
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::function<bool(int run)> reached;
    std::size_t boxes;  // at most: the one that waited, ended as cancelled
    bool installerStarted;
  };
  const Case cases[] = {
      // The check thread waits for the server question's answer.
      {"the server question",
       [&] {
         writeList("work=100");
         std::ofstream(disk_ / "products.ini") << "[Products]\n";
       },
       [&](int run) { return boxWaits(run); }, 1, false},
      // The copy thread waits for a notice's answer.
      {"a notice while copying",
       [&] {
         fs::remove(disk_ / "products.ini");
         fs::resize_file(disk_ / "WRENFLD.EX_", fs::file_size(disk_ / "WRENFLD.EX_") / 2);
       },
       [&](int run) { return boxWaits(run); }, 1, false},
      // The window's thread waits for an installer that never answers.
      {"the installer's start",
       [&] {
         fs::copy_file(WF_SETUP_DISK "/WRENFLD.EX_", disk_ / "WRENFLD.EX_",
                       fs::copy_options::overwrite_existing);
         ::setenv("WRENFIELD_TIME_SCALE", "1", 1);
         writeList("no-service work=200");
       },
       [&](int) { return anyLineHas(installerLog(), "start "); }, 0, true},
      // The installer registered; setup has not connected yet (its first
      // try comes 3 s after the start).
      {"an installer not connected yet", [&] { writeList("late=100 hold"); },
       [&](int) { return anyLineHas(installerLog(), "registered"); }, 0, true},
      // The end waits for the installer to leave.
      {"the installer's end",
       [&] {
         ::setenv("WRENFIELD_TIME_SCALE", "0.2", 1);
         writeList("work=100 hold");
       },
       [&](int) { return anyLineHas(installerLog(), "disconnected"); }, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(wf::testing::testRuntimeDir() / "cinstall.log");
    c.arrange();
    ChildProcess setup = startSetup();
    const int run = runs_;
    // Generously: setup checks and copies first, slow on a loaded machine.
    ASSERT_TRUE(wf::testing::eventually([&] { return c.reached(run); }, 300'000))
        << ::testing::PrintToString(installerLog()) << ::testing::PrintToString(setupSaid(run));
    EXPECT_EQ(terminate(setup), kSetupTerminated);
    // Nothing went on: no further box (such as the failure's), no installer
    // started after it, no directory left.
    EXPECT_LE(boxesOf(run).size(), c.boxes) << ::testing::PrintToString(boxesOf(run));
    EXPECT_EQ(countLinesStarting(installerLog(), "start "), c.installerStarted ? 1 : 0)
        << ::testing::PrintToString(installerLog());
    EXPECT_TRUE(temporaryDirectories().empty());
    // The installer it started ends once its setup is gone, unreleased.
    if (c.installerStarted) {
      EXPECT_TRUE(wf::testing::eventually([&] {
        const auto lines = installerLog();
        return !lines.empty() && lines.back() == "exit";
      })) << ::testing::PrintToString(installerLog());
    }
  }
}

}  // namespace
