/*
 * Copies the distribution named by the file list into a fresh temporary directory on the Windows
 * drive, expands its compressed files there, and later removes that directory. runCopying makes
 * and enters the directory, reads the list, and hands it to copyDistribution. For each file,
 * copyDistribution copies it as is and then expands it beside the copy. Failures reach the user as
 * boxes through the CheckUi, and a longer reason is told apart. cleanUpTemporaryDirectory empties
 * and removes the directory and chooses its box from the error.
 */
#include "setup/copying.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "dllres_ids.h"
#include "framework/shell_services.h"
#include "platform/ascii_case.h"
#include "platform/file_system.h"
#include "platform/lz.h"
#include "platform/paths.h"
#include "platform/regular_file.h"

namespace wf::setup {

namespace {

namespace fs = std::filesystem;

std::string baseNameOf(const std::string& path) {
  // With no separator, npos + 1 wraps to 0, so the whole path is returned.
  return path.substr(path.find_last_of("\\/") + 1);
}

bool fileExists(const std::string& name) {
  auto path = mapSystemPath(name);
  struct stat st {};
  // lstat also succeeds on a dangling symbolic link, so any entry of that name counts as present.
  return path && ::lstat(path->c_str(), &st) == 0;
}

std::string formatError(const char* format, long error, const std::string& from, const std::string& to) {
  // The 64 characters cover the format's text and the digits of the error.
  std::vector<char> text(64 + from.size() + to.size());
  std::snprintf(text.data(), text.size(), format, error, from.c_str(), to.c_str());
  return text.data();
}

// Expands (or, for a plain file, copies) `source` into the directory unless
// its target is there already; false when the file fails, with *why set
// where no notice said it.
bool expandInto(const std::string& source, const std::string& targetDirectory, const CopyNotice& notice,
                std::string* why) {
  // A name ending in '_' marks a compressed file, for example "APP.EX_".
  const bool compressed = !source.empty() && source.back() == '_';
  // Copied as is, such a file would leave the installer without the program it needs.
  if (auto path = compressed ? mapSystemPath(source) : std::nullopt; path && !isLzCompressedFile(source)) {
    struct stat st {};
    if (const UniqueFd fd = openRegularFile(*path, O_RDONLY); fd && ::fstat(fd.get(), &st) == 0) {
      *why = source + (st.st_size == 0 ? ": empty" : ": not a compressed file") +
             ", though its name ends in '_'";
      return false;
    }
  }
  std::string targetName = baseNameOf(source);
  if (compressed) {
    std::vector<char> expanded(source.size() + 1);
    // The name stored in the compressed header replaces the '_' name, for example "APP.EXE". If
    // the call fails, the compressed name stays.
    if (GetExpandedNameA(source.c_str(), expanded.data()) == TRUE) targetName = baseNameOf(expanded.data());
  }
  const std::string target = inDirectory(targetDirectory, targetName);
  // An expanded file already in place is kept, so a file named twice in the list is expanded only
  // once.
  if (fileExists(target)) return true;
  const INT in = LZOpenFileA(source.c_str(), nullptr, OF_READ);
  // A plain file that cannot be opened was reported by its copy already.
  if (in == LZERROR_BADINHANDLE) return !compressed;
  LONG result = in;
  if (in >= 0) {
    const INT out = LZOpenFileA(target.c_str(), nullptr, OF_CREATE);
    // result holds the negative open error or what LZCopy returned; a negative value means the
    // file failed.
    result = out < 0 ? LZERROR_BADOUTHANDLE : LZCopy(in, out);
    LZClose(in);
    if (out >= 0) LZClose(out);
  }
  if (result < 0) {
    notice(formatError("Error %li\nExpanding %s\nTo %s", result, source, target));
    // The partial target is removed, so a later fileExists check does not take it as done.
    if (auto partial = mapSystemPath(target)) ::unlink(partial->c_str());
    return false;
  }
  // The expanded file takes the source's file times.
  copyFileTimes(source.c_str(), target.c_str());
  return true;
}

}  // namespace

std::optional<std::string> makeTemporaryDirectory() {
  char windows[MAX_PATH];
  if (GetWindowsDirectoryA(windows, sizeof windows) >= sizeof windows) return std::nullopt;
  const char drive[] = {windows[0], ':', '\0'};
  char name[MAX_PATH];
  // With 0 as the unique number, GetTempFileNameA creates an empty file of a new name. The file is
  // then replaced by a 0700 directory of the same name.
  if (GetTempFileNameA(drive, "cor", 0, name) == 0) return std::nullopt;
  auto path = mapSystemPath(name);
  if (!path || ::unlink(path->c_str()) != 0 || ::mkdir(path->c_str(), 0700) != 0) return std::nullopt;
  return std::string(name);
}

std::optional<std::string> copyDistribution(const std::string& sourceDirectory,
                                            const std::string& targetDirectory, const FileList& list,
                                            const CopyNotice& notice, std::string* why,
                                            std::stop_token stop) {
  std::string reason;
  // Passes the reason out when the caller asked for it, and names the file that failed.
  const auto failed = [&](const std::string& source) {
    if (why) *why = reason;
    return source;
  };
  const std::string listSource = sourceDirectory + kFileListName;
  bool listNamesItself = false;
  for (const std::string& token : list.files) {
    const std::string source = sourceDirectory + token;
    reason.clear();
    // The stop is checked before each file, so a stop request ends the run between files, never
    // inside one.
    if (stop.stop_requested()) {
      reason = "stopped before " + source;
      return failed(source);
    }
    // The list itself is compared without regard to ASCII case. It is held back and expanded only
    // once, after all the other files.
    if (equalsIgnoringAsciiCase(source, listSource)) {
      listNamesItself = true;
      continue;
    }
    // A token with a separator or a drive colon, or "." or "..", is refused before anything is
    // copied.
    if (namesAnotherDirectory(token)) {
      reason = source + ": names a file outside the installation directory";
      return failed(source);
    }
    // A FIFO or a device is never waited on, and fails as any file that cannot be installed.
    if (auto path = mapSystemPath(source);
        path && !openRegularFile(*path, O_RDONLY, &reason) && errno == EINVAL)
      return failed(source);
    const std::string target = inDirectory(targetDirectory, token);
    // CopyFileA is told to fail on an existing target, hence the check first. A failed copy only
    // gives a notice, and expandInto then decides whether the file fails the run.
    if (!fileExists(target) && !CopyFileA(source.c_str(), target.c_str(), TRUE))
      notice(formatError("Error %li\nCopying %s as is\nTo %s", static_cast<long>(GetLastError()), source,
                         target));
    if (!expandInto(source, targetDirectory, notice, &reason)) return failed(source);
  }
  reason.clear();
  if (listNamesItself && !expandInto(listSource, targetDirectory, notice, &reason)) return failed(listSource);
  return std::nullopt;
}

void deleteFilesIn(const std::string& directory) {
  auto path = mapSystemPath(directory);
  if (!path) return;
  std::error_code ec;
  // Any error from the iterator ends the walk without a report.
  for (fs::directory_iterator it(*path, ec), end; !ec && it != end; it.increment(ec)) {
    // Subdirectories are left in place, so the removal that follows reports ERROR_DIR_NOT_EMPTY. A
    // link to a directory is unlinked like a file.
    if (it->is_directory(ec) && !it->is_symlink(ec)) continue;
    // The attributes are cleared first so that a read-only file can also be deleted.
    SetFileAttributesA(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
    ::unlink(it->path().c_str());
  }
}

DWORD removeTemporaryDirectory(const std::string& directory) {
  deleteFilesIn(directory);
  // Out of the directory before it goes.
  char windows[MAX_PATH];
  std::error_code ec;
  if (GetWindowsDirectoryA(windows, sizeof windows) < sizeof windows)
    if (auto path = mapSystemPath(windows)) fs::current_path(*path, ec);
  // Returns ERROR_SUCCESS or the system error, which cleanUpTemporaryDirectory turns into a box.
  return RemoveDirectoryA(directory.c_str()) ? static_cast<DWORD>(ERROR_SUCCESS) : GetLastError();
}

CopyRun runCopying(const std::string& sourceDirectory, const std::function<std::string(UINT)>& text,
                   CheckUi& ui, std::stop_token stop) {
  CopyRun run;
  auto made = makeTemporaryDirectory();
  if (!made) {
    // errno is left by the last call that failed in makeTemporaryDirectory.
    run.why = "cannot make a temporary directory on the Windows drive: " + std::string(std::strerror(errno));
    return run;
  }
  run.temporaryDirectory = *made;
  auto path = mapSystemPath(run.temporaryDirectory);
  std::error_code ec;
  // The comma operator runs current_path first and then tests the error code it set.
  if (!path || (fs::current_path(*path, ec), ec)) {
    run.why = "cannot enter the temporary directory " + run.temporaryDirectory + ": " + ec.message();
    return run;
  }
  auto list = readFileList(sourceDirectory + kFileListName, &run.why);
  if (!list) return run;
  // The list's first line is kept for the installer's command line.
  run.installerArgument = list->installerArgument;
  const std::string caption = text(dllres::IDS_CAPTION);
  std::string why;
  auto failed = copyDistribution(
      sourceDirectory, run.temporaryDirectory, *list,
      [&](const std::string& notice) { ui.showBox(notice, caption, MB_OK); }, &why, stop);
  if (failed) {
    if (!why.empty()) ui.tellWhy(why);
    std::vector<char> message(64 + failed->size());
    std::snprintf(message.data(), message.size(), "Error attempting to unpack %s", failed->c_str());
    ui.showBox(message.data(), caption, MB_OK | MB_TASKMODAL);
    return run;
  }
  // copied is set only when every file passed. On the earlier returns the run still names the
  // temporary directory once that directory exists.
  run.copied = true;
  return run;
}

bool cleanUpTemporaryDirectory(const std::string& directory, const std::function<std::string(UINT)>& text,
                               CheckUi& ui) {
  const DWORD error = removeTemporaryDirectory(directory);
  if (error == ERROR_SUCCESS) return true;
  // The error chooses the box: not empty, not found, or any other error with the directory's name
  // put in.
  if (error == static_cast<DWORD>(ERROR_DIR_NOT_EMPTY)) {
    ui.showBox(text(dllres::IDS_DIRECTORY_NOT_EMPTY), text(dllres::IDS_CAPTION), MB_OK);
  } else if (error == static_cast<DWORD>(ERROR_FILE_NOT_FOUND) ||
             error == static_cast<DWORD>(ERROR_PATH_NOT_FOUND)) {
    ui.showBox(text(dllres::IDS_DIRECTORY_NOT_FOUND), text(dllres::IDS_CAPTION), MB_OK);
  } else {
    // Only the directory's name is put in; any other '%' of the text stays as it is.
    std::string message = text(dllres::IDS_COULD_NOT_REMOVE);
    // Only the first "%s" is replaced: "Cannot remove %s" becomes "Cannot remove C:\cor12.tmp".
    if (auto at = message.find("%s"); at != std::string::npos) message.replace(at, 2, directory);
    ui.showBox(message, text(dllres::IDS_REMOVAL_CAPTION), MB_OK);
  }
  return false;
}

}  // namespace wf::setup
