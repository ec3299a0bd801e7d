#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

class PerTestDirs : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    std::string tmpl = (fs::temp_directory_path() / "wft-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    caseDir = tmpl;
    ::setenv("WRENFIELD_RUNTIME_DIR", (caseDir / "r").c_str(), 1);
    ::setenv("WRENFIELD_ROOT", (caseDir / "d").c_str(), 1);
    sendChildReportsToTheCase();
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    failOnChildReports();
    std::error_code ec;
    fs::remove_all(caseDir, ec);
  }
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
  ::testing::UnitTest::GetInstance()->listeners().Append(new wf::testing::PerTestDirs);
  return RUN_ALL_TESTS();
}
