/*
 * Runs setup's start-up checks in a fixed order and returns a CheckOutcome whose passed flag is
 * set only when all of them got through. The order is: platform, another setup, room for the
 * files, then recording the install location and, when products.ini is present, asking about a
 * server installation. A failing check shows one box through the CheckUi and returns the outcome
 * as far as it was filled. Before the checks that follow, the current directory is made the source
 * directory.
 */
#include "setup/check_sequence.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "dllres_ids.h"
#include "framework/shell_services.h"
#include "platform/paths.h"
#include "setup/checks.h"

namespace wf::setup {

namespace {

// Makes the directory current by its real (mapped) name.
void enterDirectory(const std::string& directory) {
  // An empty directory stands for the root. A path that cannot be mapped, or a change that fails,
  // leaves the current directory as it was, because the error code is dropped.
  if (auto path = mapSystemPath(directory.empty() ? "/" : directory)) {
    std::error_code ec;
    std::filesystem::current_path(*path, ec);
  }
}

// Drops one trailing separator but keeps "/" and a drive root whole: "D:\srv\" becomes "D:\srv",
// while "C:\" stays as it is.
std::string withoutSeparator(const std::string& directory) {
  if (directory.size() > 1 && (directory.back() == '/' || directory.back() == '\\') &&
      !(directory.size() == 3 && directory[1] == ':'))
    return directory.substr(0, directory.size() - 1);
  return directory;
}

}  // namespace

void CheckUi::tellWhy(const std::string& reason) {
  std::fprintf(stderr, "setup: %s\n", reason.c_str());
  std::fflush(stderr);
}

CheckOutcome runChecks(const std::string& modulePath, const std::function<std::string(UINT)>& text,
                       CheckUi& ui) {
  CheckOutcome outcome;
  const std::string caption = text(dllres::IDS_CAPTION);
  // Returns the outcome with passed still false, along with whatever fields were filled before the
  // failure.
  auto fail = [&](const std::string& message, const std::string& boxCaption) {
    ui.showBox(message, boxCaption, MB_OK);
    return outcome;
  };
  if (!platformSupported()) return fail(text(dllres::IDS_NOT_WINDOWS95), caption);

  std::string another = text(dllres::IDS_ANOTHER_SETUP);
  // When the resource library lacks this text, the built-in default is used.
  if (another.empty()) another = kAnotherSetupDefault;
  outcome.sourceDirectory = sourceDirectoryOf(modulePath);
  outcome.installLocation = installLocationOf(modulePath);
  enterDirectory(outcome.sourceDirectory);
  if (anotherSetupRuns()) return fail(another, caption);

  const SpaceNeeded need = spaceNeeded(outcome.sourceDirectory);
  if (need.missingFile) {
    if (!need.why.empty()) ui.tellWhy(need.why);
    const char format[] = "Could not find %s on the installation diskette\nError: %li";
    // The size is the format's own length plus the name plus 24, which leaves room for the digits
    // of the long.
    std::vector<char> message(sizeof format + need.missingFile->size() + 24);
    std::snprintf(message.data(), message.size(), format, need.missingFile->c_str(),
                  static_cast<long>(need.error));
    return fail(message.data(), "File Load Error");
  }
  // When the free space cannot be learned it reads as 0, so any nonzero need fails here.
  if (freeBytesOnWindowsDrive() < need.bytes) return fail(text(dllres::IDS_NO_SPACE), caption);

  recordInstallLocation(outcome.installLocation);
  enterDirectory(outcome.sourceDirectory);

  if (productsIniIn(outcome.sourceDirectory)) {
    outcome.productsIniFound = true;
    // The splash is hidden while the question is up and is shown again whatever the answer.
    ui.showSplash(false);
    const int answer = ui.showBox(text(dllres::IDS_SERVER_QUESTION), caption, MB_YESNO);
    ui.showSplash(true);
    if (answer == IDYES) {
      // A Yes switches to server mode on the source directory without its separator, for example
      // "D:\srv\" becomes "D:\srv".
      outcome.normalMode = false;
      outcome.serverDirectory = withoutSeparator(outcome.sourceDirectory);
    }
  }
  outcome.passed = true;
  return outcome;
}

}  // namespace wf::setup
