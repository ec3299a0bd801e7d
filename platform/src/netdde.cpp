/*
 * Opens the named file locks that coordinate NetDDE users and the agent, kept under the runtime
 * directory. It also checks, by polling for the agent's window, whether an agent process came up.
 */
#include "platform/netdde.h"

#include <chrono>
#include <thread>

#include "ipc_name.h"
#include "platform/clock.h"
#include "platform/process_list.h"
#include "platform/window_messages.h"

namespace wf {

namespace {

// Real time, never scaled: it bounds a process start, not a wait of the system.
constexpr auto kAgentStartBound = std::chrono::seconds(10);
constexpr auto kAgentLook = std::chrono::milliseconds(20);

std::optional<FileLock> openNetDdeLock(std::string_view name, std::string* error) {
  auto path = detail::runtimeObjectPath("netdde", name, "", error);
  if (!path) return std::nullopt;
  return FileLock::open(*path, error);
}

}  // namespace

std::optional<FileLock> openNetDdeUsersLock(std::string* error) {
  return openNetDdeLock("users", error);
}

std::optional<FileLock> openNetDdeAgentLock(std::string* error) {
  return openNetDdeLock("agent", error);
}

// Waits lookAfterMs first and then polls every 20 ms for the window. It gives up as soon as no
// agent process runs, the count fails, a stop is requested, or the 10-second bound passes.
bool netDdeAgentCameUp(std::uint32_t lookAfterMs, std::stop_token stop) {
  if (!sleepFor(lookAfterMs, stop)) return false;
  const auto giveUp = std::chrono::steady_clock::now() + kAgentStartBound;
  for (;;) {
    if (findWindow(kNetDdeWindowClass) != 0) return true;
    const auto agents = countProcesses(kNetDdeProgram);
    if (!agents || *agents == 0 || stop.stop_requested() || std::chrono::steady_clock::now() >= giveUp) return false;
    std::this_thread::sleep_for(kAgentLook);
  }
}

}  // namespace wf
