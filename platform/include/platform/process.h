#pragma once
// Starting the system's helper programs by the names it knows them by
// ("NETDDE.EXE", "c:\wf\setup.exe").
#include <cstdint>
#include <optional>

#include "platform/platform_export.h"
#include "platform/win_types.h"

namespace wf {

constexpr UINT SW_HIDE = 0;
constexpr UINT SW_SHOWNORMAL = 1;
constexpr UINT SW_SHOWNA = 8;

// Starts the program of `commandLine` (its first word, or a quoted first
// part; the rest are its arguments, split at blanks), detached from the
// caller, which never has to reap it. A system path ("c:\...") is mapped; a
// bare name is looked for beside the calling program, in the current
// directory, then on $WRENFIELD_MODULE_PATH, each as given and lower-cased
// without ".exe". Answers a value above 31 when started, 2 when not found,
// 11 when the file cannot be run, 0 when no process could be made. `show`
// is accepted: nothing here has a window to show.
WF_PLATFORM_EXPORT UINT winExec(const char* commandLine, UINT show);

// A program started by startChildProgram: the caller's own child, so the
// caller learns how it ended.
struct ChildProgram {
  UINT result = 0;  // as winExec's
  int pid = -1;     // when started
};
// Starts `commandLine` as winExec does, in a session of its own, but as the
// caller's child: the caller reaps it through childProgramEnd.
WF_PLATFORM_EXPORT ChildProgram startChildProgram(const char* commandLine);

struct ProgramEnd {
  int exitStatus = 0;  // when it returned or called exit
  int signal = 0;      // when a signal ended it
};
// How the child `pid` ended, reaping it; nothing while it runs. Never waits.
WF_PLATFORM_EXPORT std::optional<ProgramEnd> childProgramEnd(int pid);
// Ends the child `pid` and the session's group it leads: SIGTERM, then
// SIGKILL when it has not ended within `graceMs` real milliseconds; reaps it
// and tells how it ended.
WF_PLATFORM_EXPORT ProgramEnd endChildProgram(int pid, unsigned graceMs);

}  // namespace wf
