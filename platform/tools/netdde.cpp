// netdde: the NetDDE agent. Its window tells the peer transport that NetDDE
// is up; the conversations themselves need nothing of it here. It ends once
// nobody holds the users lock, so no run leaves one behind.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/netdde.h"
#include "platform/scenario.h"
#include "platform/start_failure.h"
#include "platform/window_messages.h"

namespace {

volatile std::sig_atomic_t gNetDdeStop = 0;

void onNetDdeSignal(int) {
  gNetDdeStop = 1;
}

constexpr std::uint32_t kUsersPoll = 100;  // system ms between looks at the users lock

// The value of `key` in the scenario's [netdde] section; empty when none.
std::string netDdeSetting(const wf::Scenario& scenario, const std::string& key) {
  for (const auto& line : scenario.section("netdde")) {
    std::string name, value;
    if (wf::splitScenarioEntry(line, name, value) && name == key) return value;
  }
  return std::string();
}

}  // namespace

int main() {
  std::string error;
  auto scenario = wf::loadScenario(&error);
  if (!scenario) {
    std::fprintf(stderr, "netdde: scenario: %s\n", error.c_str());
    return 1;
  }
  // What an earlier start said no longer holds.
  wf::clearStartFailure(wf::kNetDdeProgram);
  // "present = 0": the agent does not come up on this computer.
  if (netDdeSetting(*scenario, "present") == "0") return 0;
  auto users = wf::openNetDdeUsersLock(&error);
  if (!users) {
    std::fprintf(stderr, "netdde: users lock: %s\n", error.c_str());
    return 1;
  }
  // Nobody uses it (anymore), or another agent runs: nothing to do.
  auto agent = wf::openNetDdeAgentLock(&error);
  if (!agent) {
    std::fprintf(stderr, "netdde: agent lock: %s\n", error.c_str());
    return 1;
  }
  if (users->tryExclusive() || !agent->tryExclusive()) return 0;
  // "up after = MS": a start as slow as on a loaded machine, in real milliseconds.
  const std::string upAfter = netDdeSetting(*scenario, "up after");
  if (!upAfter.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(upAfter.c_str())));
  wf::Hwnd window = wf::createWindow(
      wf::kNetDdeWindowClass, [](wf::Hwnd, std::uint32_t, wf::WParam, wf::LParam) { return wf::LResult{0}; });
  // Its starters read why it did not come up.
  if (!window) {
    const std::string why = "cannot make its window: " + wf::windowCreationFailure();
    std::fprintf(stderr, "netdde: %s\n", why.c_str());
    wf::tellStartFailure(wf::kNetDdeProgram, why);
    return 1;
  }
  std::signal(SIGTERM, onNetDdeSignal);
  std::signal(SIGINT, onNetDdeSignal);
  while (!gNetDdeStop && !users->tryExclusive()) {
    wf::Message m;
    while (wf::peekMessage(m, wf::PeekMode::Remove)) wf::dispatchMessage(m);
    wf::sleepFor(kUsersPoll);
  }
  wf::destroyWindow(window);
  return 0;
}
