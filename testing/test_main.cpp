#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "own_process.h"
#include "test_dirs.h"

namespace wf::testing {
namespace fs = std::filesystem;

namespace {
fs::path caseDir;

#if defined(__SANITIZE_THREAD__)
// A child process's report would end only the child, which its test may
// take for a printer gone quiet: each case's children write their reports
// into the case's directory, and any there fails the case.
const std::string gTsanOptions = [] {
  const char* options = ::getenv("TSAN_OPTIONS");
  return std::string(options ? options : "");
}();

fs::path childReports() {
  return caseDir / "tsan";
}

// A case's own process (or one it started) keeps the place its case gave.
void sendChildReportsToTheCase() {
  if (gTsanOptions.find("log_path=") != std::string::npos) return;
  const std::string options =
      gTsanOptions + (gTsanOptions.empty() ? "" : ":") + "log_path=" + childReports().string();
  ::setenv("TSAN_OPTIONS", options.c_str(), 1);
}

void failOnChildReports() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(caseDir, ec)) {
    if (entry.path().filename().string().rfind(childReports().filename().string() + ".", 0) != 0) continue;
    std::ifstream file(entry.path());
    std::ostringstream report;
    report << file.rdbuf();
    ADD_FAILURE() << "a child process reported (" << entry.path().filename().string() << "):\n" << report.str();
  }
}
#else
void sendChildReportsToTheCase() {}
void failOnChildReports() {}
#endif

// A case may mount a tmpfs below its directories (in a mount namespace of
// the process's own, hostile_places.h): it goes before they do, deepest
// first, or they could not be removed while the process lives.
void unmountBelow(const fs::path& dir) {
  std::ifstream mounts("/proc/self/mountinfo");
  std::vector<std::string> points;
  const std::string below = dir.string() + "/";
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    if (fields >> id >> parent >> device >> root >> point && point.rfind(below, 0) == 0)
      points.push_back(point);
  }
  for (auto point = points.rbegin(); point != points.rend(); ++point) ::umount2(point->c_str(), MNT_DETACH);
}

// Each case's directories lie in the temporary directory the program
// started with: their paths, sockets' among them, keep their length.
class PerTestDirs : public ::testing::EmptyTestEventListener {
 public:
  explicit PerTestDirs(fs::path temporary) : temporary_(std::move(temporary)) {}

 private:
  void OnTestStart(const ::testing::TestInfo&) override {
    std::string tmpl = (temporary_ / "wft-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    caseDir = tmpl;
    ::setenv("WRENFIELD_RUNTIME_DIR", (caseDir / "r").c_str(), 1);
    ::setenv("WRENFIELD_ROOT", (caseDir / "d").c_str(), 1);
    sendChildReportsToTheCase();
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    failOnChildReports();
    unmountBelow(caseDir);
    std::error_code ec;
    fs::remove_all(caseDir, ec);
    if (ec || fs::exists(caseDir))
      ADD_FAILURE() << "the case's directory " << caseDir << " stays: " << ec.message();
  }

  fs::path temporary_;
};

// The settings directory (XDG_CONFIG_HOME) of the program and every process it starts.
constexpr const char* kConfigDir = "config";

std::string qtRuntimeDir() {
  const passwd* user = ::getpwuid(::geteuid());
  return std::string("runtime-") + (user ? user->pw_name : "");
}

// The program's own temporary directory (TMPDIR for it and every process
// it starts): what a case or an environment writes there and leaves behind
// fails the run once the environments are torn down, and is removed.
class OwnTemporaryDir : public ::testing::EmptyTestEventListener {
 public:
  explicit OwnTemporaryDir(fs::path temporary) : temporary_(std::move(temporary)) {}

 private:
  // Made once the cases are to run: a listing of them makes nothing.
  void OnTestProgramStart(const ::testing::UnitTest&) override {
    std::string tmpl = (temporary_ / "wfp-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    dir_ = tmpl;
    ::setenv("TMPDIR", dir_.c_str(), 1);
    // Qt keeps a file dialog's last folder in the user's settings: ours go with the program.
    ::setenv("XDG_CONFIG_HOME", (dir_ / kConfigDir).c_str(), 1);
  }
  void OnTestIterationEnd(const ::testing::UnitTest&, int) override {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir_, ec)) {
      // Qt's runtime directory without XDG_RUNTIME_DIR: it goes with ours.
      if (entry.path().filename() == qtRuntimeDir() || entry.path().filename() == kConfigDir) continue;
      ADD_FAILURE() << "the tests left " << entry.path().filename() << " in the temporary directory";
      fs::remove_all(entry.path(), ec);
    }
  }
  void OnTestProgramEnd(const ::testing::UnitTest&) override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  fs::path temporary_;
  fs::path dir_;
};
}  // namespace

fs::path testRuntimeDir() {
  return caseDir / "r";
}
fs::path testDataRoot() {
  return caseDir / "d";
}

}  // namespace wf::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
  const std::filesystem::path temporary = std::filesystem::temp_directory_path();
  listeners.Append(new wf::testing::PerTestDirs(temporary));
  // A case's own process leaves its parent's temporary directory to it.
  if (!wf::testing::isCaseProcess()) listeners.Append(new wf::testing::OwnTemporaryDir(temporary));
  return RUN_ALL_TESTS();
}
