#pragma once
// The NetDDE agent ("NETDDE.EXE", program `netdde`): while it runs, a window
// of class "NetDDEMainWdw" tells its starters that NetDDE is up. It stays
// while it is used: every starter holds the users lock shared before it
// starts the agent and as long as it needs it; the agent ends once it can
// take that lock exclusively.
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/file_lock.h"
#include "platform/platform_export.h"

namespace wf {

constexpr const char* kNetDdeProgram = "NETDDE.EXE";
constexpr const char* kNetDdeWindowClass = "NetDDEMainWdw";
// How long a starter waits for an agent that is ending to be gone (system ms).
constexpr std::uint32_t kNetDdeUsersWait = 5'000;

// The users lock "netdde/users" below the runtime directory, not yet taken.
WF_PLATFORM_EXPORT std::optional<FileLock> openNetDdeUsersLock(std::string* error = nullptr);
// "netdde/agent": held exclusively by the one running agent.
WF_PLATFORM_EXPORT std::optional<FileLock> openNetDdeAgentLock(std::string* error = nullptr);

// After a starter has run the agent: sleeps `lookAfterMs` system ms, then
// tells whether the agent's window is there. A loaded machine can take longer
// than that to start a process, so while an agent process still runs (and up
// to a few seconds of real time) it keeps looking; an agent that decided not
// to come up has ended by then and is not waited for.
WF_PLATFORM_EXPORT bool netDdeAgentCameUp(std::uint32_t lookAfterMs, std::stop_token stop = {});

}  // namespace wf
