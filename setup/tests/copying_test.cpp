/*
 * Tests the copying stage of setup. The fixture writes a file list and source files into a disk
 * directory under the data root, and makes a temporary directory under its Windows-style name.
 * Each test then calls copyDistribution, runCopying or the removal functions and checks three
 * things: the files that land in the host path mapSystemPath gives for that name, the notices
 * passed to the callback, and the reason left in why_. Because `copy` rewrites the list on every
 * call, one test can run several lists against the same target.
 */
#include "setup/copying.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dllres_ids.h"
#include "hostile_places.h"
#include "platform/lz.h"
#include "platform/paths.h"
#include "platform/runtime_dir.h"
#include "recording_ui.h"
#include "setup/file_list.h"

namespace wf::setup {
namespace {

namespace fs = std::filesystem;

// Truncates so that rewriting a file replaces its old contents outright; binary mode keeps each
// byte as given.
void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sets times in whole seconds with zero nanoseconds, so a test compares st_mtim.tv_sec exactly; an
// ASSERT inside a void helper ends only this helper on failure.
void setTimes(const fs::path& path, long access, long modification) {
  const struct timespec times[2] = {{access, 0}, {modification, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Collects bare file names, directories included, so results compare against plain name sets
// whatever the target path is.
std::set<std::string> namesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

class SetupCopying : public ::testing::Test {
 protected:
  // temporary_ keeps the Windows-form name, which notices and messages are matched against, while
  // target_ is the host path used to look at files.
  void SetUp() override {
    disk_ = *dataRoot() / "disk";
    fs::create_directories(disk_);
    auto made = makeTemporaryDirectory();
    ASSERT_TRUE(made);
    temporary_ = *made;
    target_ = *mapSystemPath(temporary_);
  }

  // The list is written fresh and read back each time, and why_ is cleared so a reason cannot
  // outlive its call; notices_ keeps accumulating, so tests clear it themselves. The result holds
  // the source path of the file that ended copying, or nullopt.
  std::optional<std::string> copy(const std::string& listText) {
    writeBytes(disk_ / kFileListName, listText);
    auto list = readFileList((disk_ / kFileListName).string());
    EXPECT_TRUE(list);
    why_.clear();
    return copyDistribution(
        disk_.string() + "/", temporary_, *list,
        [this](const std::string& text) { notices_.push_back(text); }, &why_);
  }
  // Builds the path copyDistribution reports for a failed file; a backslash is no separator on
  // POSIX, so source("..\\outside.txt") is one component under disk_.
  std::string source(const std::string& name) const { return (disk_ / name).string(); }

  fs::path disk_, target_;
  std::string temporary_;
  std::vector<std::string> notices_;
  std::string why_;
};

// The name is C:\COR plus four upper-case hex digits plus .TMP, and a second call must choose
// another name while the first directory still exists.
TEST_F(SetupCopying, TheTemporaryDirectoryIsANewDirectoryOnTheWindowsDrive) {
  EXPECT_TRUE(std::regex_match(temporary_, std::regex(R"(C:\\COR[0-9A-F]{4}\.TMP)"))) << temporary_;
  EXPECT_TRUE(fs::is_directory(target_));
  EXPECT_TRUE(fs::is_empty(target_));
  auto second = makeTemporaryDirectory();
  ASSERT_TRUE(second);
  EXPECT_NE(*second, temporary_);
}

// Each '_' name is copied as is and also expanded beside it: the 'L' passed to lzCompress gives
// DRIVER.DLL, and the 'T' gives readme.txt.
TEST_F(SetupCopying, CompressedFilesLandBesideTheirExpansionWithTheSourcesTimes) {
  writeBytes(disk_ / "DRIVER.DL_", lzCompress("driver bytes", 'L'));
  setTimes(disk_ / "DRIVER.DL_", 1'000'000, 2'000'000);
  writeBytes(disk_ / "readme.tx_", lzCompress("read me", 'T'));
  writeBytes(disk_ / "EMPTY.DAT", "");
  writeBytes(disk_ / "NOTHING.DA_", lzCompress("", 'T'));
  writeBytes(disk_ / "cinstall.exe", "#!/bin/sh\n");
  fs::permissions(disk_ / "cinstall.exe", fs::perms::owner_all);

  // The first list line is the installer's line, not a file, and setupwf.lst names the list
  // itself, which is copied too.
  EXPECT_EQ(
      copy("restart work=10\nsetupwf.lst\nDRIVER.DL_\nreadme.tx_\nEMPTY.DAT\nNOTHING.DA_\ncinstall.exe\n"),
      std::nullopt);
  EXPECT_TRUE(notices_.empty());
  EXPECT_EQ(namesIn(target_),
            (std::set<std::string>{"DRIVER.DL_", "DRIVER.DLL", "readme.tx_", "readme.txt", "EMPTY.DAT",
                                   "NOTHING.DA_", "NOTHING.DAT", "cinstall.exe", "setupwf.lst"}));
  // An empty compressed payload still yields an empty expanded file, just as the plain EMPTY.DAT
  // is copied empty.
  EXPECT_EQ(fs::file_size(target_ / "NOTHING.DAT"), 0u);
  EXPECT_EQ(readBytes(target_ / "DRIVER.DLL"), "driver bytes");
  EXPECT_EQ(readBytes(target_ / "DRIVER.DL_"), readBytes(disk_ / "DRIVER.DL_"));
  EXPECT_EQ(readBytes(target_ / "readme.txt"), "read me");
  EXPECT_EQ(readBytes(target_ / "setupwf.lst"), readBytes(disk_ / kFileListName));
  // Both the copy and its expansion keep the source's modification time of 2,000,000, not the time
  // of copying.
  for (const char* name : {"DRIVER.DL_", "DRIVER.DLL"}) {
    struct stat st {};
    ASSERT_EQ(::stat((target_ / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 2'000'000) << name;
  }
  // The owner execute bit set on the source survives the copy.
  EXPECT_EQ(fs::status(target_ / "cinstall.exe").permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);
}

// A target that already exists is neither overwritten nor reported, whether it would come from
// expansion or from a plain copy.
TEST_F(SetupCopying, FilesAlreadyThereAreLeftAlone) {
  writeBytes(disk_ / "DRIVER.DL_", lzCompress("new driver", 'L'));
  writeBytes(target_ / "DRIVER.DLL", "old driver");
  writeBytes(disk_ / "PLAIN.TXT", "new");
  writeBytes(target_ / "PLAIN.TXT", "old");
  EXPECT_EQ(copy("line 1\nDRIVER.DL_\nPLAIN.TXT\n"), std::nullopt);
  EXPECT_EQ(readBytes(target_ / "DRIVER.DLL"), "old driver");
  EXPECT_EQ(readBytes(target_ / "PLAIN.TXT"), "old");
  EXPECT_TRUE(notices_.empty());
}

TEST_F(SetupCopying, TheFirstFailedFileEndsTheCopyingAndTheListComesLast) {
  std::string truncated = lzCompress(std::string(5000, 'x') + "tail of the driver", 'L');
  truncated.resize(truncated.size() - 5);
  writeBytes(disk_ / "BROKEN.DL_", truncated);
  writeBytes(disk_ / "GOOD.TXT", "good");
  writeBytes(disk_ / "AFTER.TXT", "after");
  // The list names itself first, yet is expanded only after every other file.
  EXPECT_EQ(copy("line 1\nsetupwf.lst\nGOOD.TXT\nBROKEN.DL_\nAFTER.TXT\n"), source("BROKEN.DL_"));
  ASSERT_EQ(notices_.size(), 1u);
  // The target in the notice is temporary_ joined with a backslash to the expanded name.
  EXPECT_EQ(notices_[0],
            "Error -3\nExpanding " + source("BROKEN.DL_") + "\nTo " + temporary_ + "\\BROKEN.DLL");
  EXPECT_EQ(namesIn(target_), (std::set<std::string>{"GOOD.TXT", "BROKEN.DL_"}));
}

// A name leading out of the disk or holding '/' fails without a notice, and so does a missing
// compressed file but with one notice. A missing plain file only draws a notice, and copying goes
// on to return nullopt.
TEST_F(SetupCopying, BadEntriesFailOrAreReported) {
  struct Case {
    const char* what;
    std::string list;
    std::optional<std::string> failed;
    std::size_t notices;
  };
  writeBytes(*dataRoot() / "outside.txt", "outside");
  const Case cases[] = {
      {"a name leading out", "line 1\n..\\outside.txt\n", source("..\\outside.txt"), 0},
      {"a separator", "line 1\nsub/x.txt\n", source("sub/x.txt"), 0},
      {"a missing compressed file", "line 1\nMISSING.DL_\n", source("MISSING.DL_"), 1},
      {"a missing plain file", "line 1\nMISSING.TXT\n", std::nullopt, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    notices_.clear();
    EXPECT_EQ(copy(c.list), c.failed);
    EXPECT_EQ(notices_.size(), c.notices);
    for (const std::string& notice : notices_) EXPECT_EQ(notice.rfind("Error 2\nCopying ", 0), 0u) << notice;
  }
  // Empty because the last case, a missing plain file, sets no reason and `copy` cleared the
  // earlier one.
  EXPECT_EQ(why_, "");
  EXPECT_TRUE(fs::is_empty(target_));
  EXPECT_EQ(readBytes(*dataRoot() / "outside.txt"), "outside");
  // Repeated alone so that why_ still holds the reason for leaving the installation directory.
  copy("line 1\n..\\outside.txt\n");
  EXPECT_EQ(why_, source("..\\outside.txt") + ": names a file outside the installation directory");
}

// Files are removed even when only owner-readable; the results are Win32 codes,
// ERROR_FILE_NOT_FOUND once the directory is gone and ERROR_DIR_NOT_EMPTY when a subdirectory
// stays.
TEST_F(SetupCopying, TheTemporaryDirectoryIsEmptiedAndRemoved) {
  writeBytes(target_ / "A.TXT", "a");
  writeBytes(target_ / "LOCKED.TXT", "b");
  fs::permissions(target_ / "LOCKED.TXT", fs::perms::owner_read);
  EXPECT_EQ(removeTemporaryDirectory(temporary_), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_FALSE(fs::exists(target_));
  EXPECT_EQ(removeTemporaryDirectory(temporary_), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  auto other = makeTemporaryDirectory();
  ASSERT_TRUE(other);
  fs::create_directory(*mapSystemPath(*other) / "SUBDIR");
  EXPECT_EQ(removeTemporaryDirectory(*other), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
}

std::string setupText(UINT id) {
  switch (id) {
    case dllres::IDS_CAPTION:
      return "Setup";
    case dllres::IDS_DIRECTORY_NOT_EMPTY:
      return "Not empty";
    case dllres::IDS_DIRECTORY_NOT_FOUND:
      return "Not found";
    case dllres::IDS_REMOVAL_CAPTION:
      return "Clean-up";
    case dllres::IDS_COULD_NOT_REMOVE:
      return "Could not remove %s (100%)";
    default:
      return "";
  }
}

// Three runs. A good list leaves copied true, the first list line as installerArgument, nothing
// shown, and the current directory set to the made one. A broken expansion shows the notice, then
// a task-modal unpack box. A missing list shows nothing, keeps the directory, and sets why to the
// path plus the system's error text.
TEST_F(SetupCopying, ACopyingRunKeepsItsDirectoryAndShowsTheFailedFile) {
  RecordingUi ui;
  writeBytes(disk_ / kFileListName, "restart work=10\nGOOD.TXT\n");
  writeBytes(disk_ / "GOOD.TXT", "good");
  CopyRun run = runCopying(disk_.string() + "/", setupText, ui);
  EXPECT_TRUE(run.copied);
  EXPECT_EQ(run.installerArgument, "restart work=10");
  EXPECT_TRUE(ui.shown.empty());
  const fs::path made = *mapSystemPath(run.temporaryDirectory);
  EXPECT_EQ(fs::current_path(), made);
  EXPECT_EQ(readBytes(made / "GOOD.TXT"), "good");

  std::string truncated = lzCompress("a driver that is cut short", 'L');
  truncated.resize(truncated.size() - 3);
  writeBytes(disk_ / "BROKEN.DL_", truncated);
  writeBytes(disk_ / kFileListName, "line 1\nBROKEN.DL_\n");
  run = runCopying(disk_.string() + "/", setupText, ui);
  EXPECT_FALSE(run.copied);
  EXPECT_NE(run.temporaryDirectory, "");
  ASSERT_EQ(ui.shown.size(), 2u);
  EXPECT_EQ(ui.shown[0].rfind("box Setup: Error -3\nExpanding ", 0), 0u) << ui.shown[0];
  EXPECT_EQ(ui.shown[1], "box Setup: Error attempting to unpack " + source("BROKEN.DL_") + " [task-modal]");

  fs::remove(disk_ / kFileListName);
  ui.shown.clear();
  run = runCopying(disk_.string() + "/", setupText, ui);
  EXPECT_FALSE(run.copied);
  EXPECT_TRUE(fs::is_directory(*mapSystemPath(run.temporaryDirectory)));
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_EQ(run.why, (disk_ / kFileListName).string() + ": No such file or directory");
}

// The first clean-up removes the directory and returns true. Later failures show "Not found" for a
// missing directory and "Not empty" for one holding a subdirectory.
TEST_F(SetupCopying, CleanUpShowsWhyTheDirectoryStays) {
  RecordingUi ui;
  writeBytes(target_ / "A.TXT", "a");
  EXPECT_TRUE(cleanUpTemporaryDirectory(temporary_, setupText, ui));
  EXPECT_FALSE(cleanUpTemporaryDirectory(temporary_, setupText, ui));
  auto other = makeTemporaryDirectory();
  ASSERT_TRUE(other);
  fs::create_directory(*mapSystemPath(*other) / "SUBDIR");
  EXPECT_FALSE(cleanUpTemporaryDirectory(*other, setupText, ui));
  EXPECT_EQ(ui.shown, (std::vector<std::string>{"box Setup: Not found", "box Setup: Not empty"}));

  // Any other reason names the directory: here a file stands where it was.
  fs::remove(*mapSystemPath(*other) / "SUBDIR");
  fs::remove(*mapSystemPath(*other));
  // A regular file now stands at the directory's name, so the failure is neither of the two above
  // and is shown under the removal caption.
  writeBytes(*mapSystemPath(*other), "not a directory");
  ui.shown.clear();
  EXPECT_FALSE(cleanUpTemporaryDirectory(*other, setupText, ui));
  EXPECT_EQ(ui.shown, std::vector<std::string>{"box Clean-up: Could not remove " + *other + " (100%)"});
}

// A FIFO and a device fail as not regular files without blocking on an open. A '_' name that is
// not compressed is still copied as is before its expansion fails. In every case AFTER.TXT is
// never reached and no notice is given.
TEST_F(SetupCopying, FilesThatCannotBeInstalledFailWithTheirReasonAndNothingWaits) {
  const fs::path fifo = disk_ / "PIPE.TXT";
  testing::makeHostile(testing::Hostile::fifo, fifo);
  testing::makeHostile(testing::Hostile::device, disk_ / "ZERO.TXT");
  writeBytes(disk_ / "GOOD.TXT", "good");
  writeBytes(disk_ / "GARBAGE.EX_", "MZ, a program that was never compressed");
  writeBytes(disk_ / "EMPTY.EX_", "");
  // One byte short of the signature: not compressed either.
  writeBytes(disk_ / "SHORT.EX_", lzCompress("x", 'E').substr(0, 7));
  struct Case {
    const char* name;
    std::string why;
    std::set<std::string> copied;  // besides GOOD.TXT
  };
  const Case cases[] = {
      {"PIPE.TXT", ": is not a regular file", {}},
      {"ZERO.TXT", ": is not a regular file", {}},
      // Copied as is first, as every file is; never taken for its expansion.
      {"GARBAGE.EX_", ": not a compressed file, though its name ends in '_'", {"GARBAGE.EX_"}},
      {"EMPTY.EX_", ": empty, though its name ends in '_'", {"EMPTY.EX_"}},
      {"SHORT.EX_", ": not a compressed file, though its name ends in '_'", {"SHORT.EX_"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The target is recreated so that each case's name set reflects that case alone.
    fs::remove_all(target_);
    fs::create_directory(target_);
    notices_.clear();
    std::optional<std::string> failed;
    testing::expectNoWaitOn(
        fifo, [&] { failed = copy("line 1\nGOOD.TXT\n" + std::string(c.name) + "\nAFTER.TXT\n"); });
    EXPECT_EQ(failed, source(c.name));
    EXPECT_EQ(why_, source(c.name) + c.why);
    EXPECT_TRUE(notices_.empty());
    std::set<std::string> expected = c.copied;
    expected.insert("GOOD.TXT");
    EXPECT_EQ(namesIn(target_), expected);
  }
}

// The list bound is kFileListBytes, which the message gives as 1048576. A list of exactly that
// many bytes is accepted and one byte more is refused. A list of only line ends counts as copied.
TEST_F(SetupCopying, AListThatCannotBeReadFailsTheRunWithItsReason) {
  RecordingUi ui;
  const fs::path list = disk_ / kFileListName;
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string why;  // empty: copied
  };
  const Case cases[] = {
      {"missing", [&] { fs::remove(list); }, list.string() + ": No such file or directory"},
      {"a FIFO", [&] { testing::makeHostile(testing::Hostile::fifo, list); },
       list.string() + ": is not a regular file"},
      {"empty", [&] { writeBytes(list, ""); }, list.string() + ": empty, not even the installer's line"},
      {"one line end", [&] { writeBytes(list, "\n"); }, ""},
      {"one byte under the bound", [&] { writeBytes(list, std::string(kFileListBytes - 1, '\n')); }, ""},
      {"at the bound", [&] { writeBytes(list, std::string(kFileListBytes, '\n')); }, ""},
      {"one byte over the bound", [&] { writeBytes(list, std::string(kFileListBytes + 1, '\n')); },
       list.string() + ": larger than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removed first so that each arrange step starts from no list, which also lets the FIFO be
    // created at that path.
    fs::remove(list);
    c.arrange();
    CopyRun run;
    testing::expectNoWaitOn(list, [&] { run = runCopying(disk_.string() + "/", setupText, ui); });
    EXPECT_EQ(run.copied, c.why.empty());
    EXPECT_EQ(run.why, c.why);
    // Told by the window with its failure box, not here.
    EXPECT_TRUE(ui.shown.empty());
  }
}

// A failed file's reason is shown as a "why" entry before its unpack box. A stop requested before
// the run begins means copied is false and GOOD.TXT is never copied.
TEST_F(SetupCopying, AFailedFileIsToldBeforeItsUnpackBoxAndAStopEndsTheRun) {
  RecordingUi ui;
  writeBytes(disk_ / "GARBAGE.EX_", "not compressed");
  writeBytes(disk_ / kFileListName, "line 1\nGARBAGE.EX_\n");
  CopyRun run = runCopying(disk_.string() + "/", setupText, ui);
  EXPECT_FALSE(run.copied);
  EXPECT_EQ(ui.shown,
            (std::vector<std::string>{
                "why " + source("GARBAGE.EX_") + ": not a compressed file, though its name ends in '_'",
                "box Setup: Error attempting to unpack " + source("GARBAGE.EX_") + " [task-modal]"}));

  writeBytes(disk_ / "GOOD.TXT", "good");
  writeBytes(disk_ / kFileListName, "line 1\nGOOD.TXT\n");
  std::stop_source stop;
  stop.request_stop();
  ui.shown.clear();
  run = runCopying(disk_.string() + "/", setupText, ui, stop.get_token());
  EXPECT_FALSE(run.copied);
  EXPECT_FALSE(fs::exists(*mapSystemPath(run.temporaryDirectory) / "GOOD.TXT"));
}

}  // namespace
}  // namespace wf::setup
