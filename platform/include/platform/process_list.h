#pragma once
// The running programs of this system's machine: the processes of this user
// that share the caller's runtime directory, walked the way the setup program
// walks them. The list is always there (no look-up of the walk's
// functions), but can be made unreadable for tests.
#include <optional>
#include <string>
#include <vector>
#include "platform/platform_export.h"

namespace wf {

struct WF_PLATFORM_EXPORT ProcessEntry {
  int pid = 0;
  // The executable's base name upper-cased, ".EXE" added when it has no
  // extension: "SETUP.EXE", "CINSTALL.EXE".
  std::string exeName;
};

// The caller is among them. Processes that end during the walk are left out.
// Empty when the list cannot be read.
WF_PLATFORM_EXPORT std::optional<std::vector<ProcessEntry>> listProcesses();

// How many of them run the executable `exeName` (compared ignoring case);
// empty when the list cannot be read.
WF_PLATFORM_EXPORT std::optional<int> countProcesses(const std::string& exeName);

WF_PLATFORM_EXPORT void setProcessListUnreadableForTesting(bool unreadable);

}  // namespace wf
