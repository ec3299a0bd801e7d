/*
 * Tests runChecks from start to end against a Disk1 directory under the data root. Free space,
 * platform id and process list are set through testing overrides. Each case starts with A.EXE and
 * B.DL_ of 100 000 bytes each and 450 000 bytes free, which is exactly enough. Each test then
 * checks three things: what RecordingUi recorded, whether the checks passed, and whether the
 * installation key was written.
 */
#include "setup/check_sequence.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "dllres_ids.h"
#include "framework/shell_services.h"
#include "hostile_places.h"
#include "named_program.h"
#include "platform/file_system.h"
#include "platform/process_list.h"
#include "platform/registry.h"
#include "platform/runtime_dir.h"
#include "recording_ui.h"
#include "setup/checks.h"
#include "setup/file_list.h"

namespace wf::setup {
namespace {

namespace fs = std::filesystem;

// Looks texts up by id the way CSetupApp::text does: an id missing from the map yields an empty
// string.
std::string dllresText(UINT id) {
  static const std::map<UINT, std::string> texts = {{dllres::IDS_CAPTION, "Setup"},
                                                    {dllres::IDS_NOT_WINDOWS95, "Needs Windows 95"},
                                                    {dllres::IDS_NO_SPACE, "No room"},
                                                    {dllres::IDS_SERVER_QUESTION, "Server?"},
                                                    {dllres::IDS_ANOTHER_SETUP, "Another one"}};
  auto it = texts.find(id);
  return it == texts.end() ? std::string() : it->second;
}

class SetupCheckSequence : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_ = *dataRoot() / "Disk1";
    fs::create_directories(disk_);
    module_ = (disk_ / "setup").string();
    // A.EXE and B.DL_ of 100 000 bytes need 450 000.
    for (const char* name : {"A.EXE", "B.DL_"}) {
      std::ofstream(disk_ / name) << "";
      fs::resize_file(disk_ / name, 100'000);
    }
    std::ofstream(disk_ / kFileListName) << "installer argument\nA.EXE\nB.DL_\n";
    // 450 000 equals what the two files need, so the space check passes at its limit; the case
    // with 449 999 free shows that one byte less fails.
    setFreeDiskSpaceForTesting(450'000);
  }
  // Resets every override so later tests see real values; the case loop below also calls it by
  // hand.
  void TearDown() override {
    setFreeDiskSpaceForTesting(std::nullopt);
    setPlatformIdForTesting(std::nullopt);
    setProcessListUnreadableForTesting(false);
  }

  CheckOutcome run() { return runChecks(module_, dllresText, ui_); }
  // Only the key's existence is checked, not the RebootFlag value in it.
  static bool flagWritten() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kInstallationKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }

  fs::path disk_;
  std::string module_;
  RecordingUi ui_;
};

TEST_F(SetupCheckSequence, PassingChecksRecordTheLocationAndEnterTheSourceDirectory) {
  CheckOutcome outcome = run();
  EXPECT_TRUE(outcome.passed);
  EXPECT_TRUE(ui_.shown.empty());
  EXPECT_TRUE(outcome.normalMode);
  EXPECT_FALSE(outcome.productsIniFound);
  EXPECT_EQ(outcome.sourceDirectory, disk_.string() + "/");
  // installLocation is the whole disk directory upper-cased, with no trailing separator, unlike
  // sourceDirectory.
  EXPECT_EQ(outcome.installLocation, [&] {
    std::string upper = disk_.string();
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
  }());
  // Passing checks move the process's working directory to the disk.
  EXPECT_EQ(fs::current_path(), disk_);
  EXPECT_TRUE(flagWritten());
}

TEST_F(SetupCheckSequence, TheFirstFailureShowsItsBoxAndEndsTheChecks) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::vector<std::string> shown;
  };
  const std::string missing = (disk_ / "C.EXE").string();
  const fs::path fifo = disk_ / "PIPE.EXE";
  const Case cases[] = {
      {"platform id 2",
       [] { setPlatformIdForTesting(VER_PLATFORM_WIN32_NT); },
       {"box Setup: Needs Windows 95"}},
      {"unreadable process list",
       [] { setProcessListUnreadableForTesting(true); },
       {"box Setup: Another one"}},
      {"449 999 bytes free", [] { setFreeDiskSpaceForTesting(449'999); }, {"box Setup: No room"}},
      {"a missing file",
       [&] { std::ofstream(disk_ / kFileListName) << "installer argument\nA.EXE\nC.EXE\nB.DL_\n"; },
       {"why " + missing + ": No such file or directory",
        "box File Load Error: Could not find " + missing + " on the installation diskette\nError: 2"}},
      // Never waited on: there, but no file to install.
      {"a FIFO",
       [&] {
         testing::makeHostile(testing::Hostile::fifo, fifo);
         std::ofstream(disk_ / kFileListName) << "installer argument\nA.EXE\nPIPE.EXE\nB.DL_\n";
       },
       {"why " + fifo.string() + ": is not a regular file",
        "box File Load Error: Could not find " + fifo.string() + " on the installation diskette\nError: 5"}},
  };
  // SetUp and TearDown run again for each case, so one case's override or rewritten list does not
  // carry into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    ui_.shown.clear();
    c.arrange();
    CheckOutcome outcome;
    // Every case runs under expectNoWaitOn with the FIFO path, even the cases that never create
    // it.
    testing::expectNoWaitOn(fifo, [&] { outcome = run(); });
    EXPECT_FALSE(outcome.passed);
    EXPECT_EQ(ui_.shown, c.shown);
    // A failed check leaves the installation key unwritten.
    EXPECT_FALSE(flagWritten());
    TearDown();
  }
}

TEST_F(SetupCheckSequence, ASecondSetupIsTurnedAwayWithTheDefaultTextWhenItHasNone) {
  // Two programs named setup are running; checks_test shows that one alone does not count as
  // another setup.
  testing::NamedProgram first("one/setup"), second("two/setup");
  ASSERT_TRUE(testing::runsItsImage(first, "setup"));
  ASSERT_TRUE(testing::runsItsImage(second, "setup"));
  // Every id except the caption gives an empty text, so the refusal box shows
  // kAnotherSetupDefault.
  CheckOutcome outcome = runChecks(
      module_, [](UINT id) { return id == dllres::IDS_CAPTION ? "Setup" : ""; }, ui_);
  EXPECT_FALSE(outcome.passed);
  EXPECT_EQ(ui_.shown, std::vector<std::string>{std::string("box Setup: ") + kAnotherSetupDefault});
}

TEST_F(SetupCheckSequence, ProductsIniAsksForTheServerInstallationBehindTheSplash) {
  std::ofstream(disk_ / "products.ini") << "[products]\n";
  // IDNO keeps normal mode with an empty server directory; IDYES leaves normal mode and records
  // the disk directory without its trailing separator.
  for (int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer);
    ui_.shown.clear();
    ui_.answers = {answer};
    CheckOutcome outcome = run();
    EXPECT_TRUE(outcome.passed);
    EXPECT_TRUE(outcome.productsIniFound);
    // The question is asked with the splash hidden, and the splash is shown again afterwards, in
    // that order.
    EXPECT_EQ(ui_.shown,
              (std::vector<std::string>{"splash hidden", "box Setup: Server? [yes/no]", "splash shown"}));
    EXPECT_EQ(outcome.normalMode, answer == IDNO);
    EXPECT_EQ(outcome.serverDirectory, answer == IDYES ? disk_.string() : "");
  }
}

}  // namespace
}  // namespace wf::setup
