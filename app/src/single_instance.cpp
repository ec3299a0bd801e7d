// One instance per user: the first start runs, a later one hands its window
// name over, waiting first for an instance that is still starting or for the
// end of one that is closing.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "app/instance_claim.h"
#include "app/wf_app.h"
#include "framework/cstring.h"
#include "framework/wnd.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/window_messages.h"
#include "wfresdll_ids.h"

namespace {

constexpr const char* kFrameClass = "WrenfieldMainFrame";
// How long a start waits for an instance still starting to take names, and
// for one that closes to end: its shutdown's own bound (a worker's 2
// minutes, the inventory's and the enumeration callbacks' 5 s each, the
// steps' pauses) and a margin.
constexpr std::uint32_t kStartingWait = 120'000;
constexpr std::uint32_t kClosingWait = 180'000;
constexpr std::uint32_t kLookAgain = 100;

std::string inSeconds(std::uint32_t ms) {
  return std::to_string(ms / 1000) + " s";
}

}  // namespace

bool CWFApp::claimSingleInstance() {
  std::string why;
  m_instance = wf::app::InstanceClaim::open(&why);
  // Without the runtime directory nothing is shared: the start goes on and
  // the broker says what is wrong with it.
  if (!m_instance) return true;
  std::optional<std::chrono::steady_clock::time_point> startingSince, closingSince;
  const auto waitedPast = [](auto& since, std::uint32_t bound) {
    if (!since) since = std::chrono::steady_clock::now();
    return std::chrono::steady_clock::now() - *since > wf::scaled(bound);
  };
  for (;; wf::sleepFor(kLookAgain)) {
    switch (m_instance->look()) {
      case wf::app::InstanceClaim::Found::Claimed:
        return true;
      case wf::app::InstanceClaim::Found::Closing:
        if (!waitedPast(closingSince, kClosingWait)) continue;
        why = "the Wrenfield that is closing did not end within " + inSeconds(kClosingWait);
        break;
      case wf::app::InstanceClaim::Found::Running:
        switch (HandleSecondInstance(m_firstWindowName.c_str(), &why)) {
          case HandOver::Taken:
            m_secondInstance = TRUE;
            return false;
          case HandOver::NotNow:
            if (!waitedPast(startingSince, kStartingWait)) continue;
            why = "the Wrenfield already running opened no window to take it within " + inSeconds(kStartingWait);
            break;
          case HandOver::Failed:
            break;
        }
        break;
    }
    m_secondInstance = TRUE;
    m_startFailed = true;
    tellHandOverFailure(why);
    return false;
  }
}

CWFApp::HandOver CWFApp::HandleSecondInstance(const CString& name, std::string* why) {
  const HWND running = FindWindow(kFrameClass, nullptr);
  if (!running) return HandOver::NotNow;
  // One start at a time, so that the instance reads the name this one wrote.
  if (!m_instance || !m_instance->takeHandOverTurn()) return HandOver::NotNow;
  HandOver result = HandOver::Failed;
  if (!RegisterPrevInstFile(name)) {
    const std::string reason = wf::registryFailureReason();
    *why = "the window name cannot be handed to the Wrenfield already running: " +
           (reason.empty() ? std::string("the registry refused it") : reason);
  } else if (const auto answer = wf::sendMessage(running, WM_WF_PREVINSTANCE, 0, 0)) {
    result = *answer == WF_PREVINSTANCE_TAKEN ? HandOver::Taken : HandOver::NotNow;
  } else if (!wf::isWindow(running)) {
    result = HandOver::NotNow;  // the window closed meanwhile: its program ends or has another
  } else {
    *why = "the Wrenfield already running did not answer within " + inSeconds(wf::kSendMessageWait);
  }
  m_instance->endHandOverTurn();
  return result;
}

void CWFApp::tellHandOverFailure(const std::string& why) {
  std::fprintf(stderr, "wrenfld: %s\n", why.c_str());
  // The box's words come from the resource library, which a start that hands
  // over has not loaded.
  if (!loadResources()) return;
  CString text;
  AfxFormatString2(text, wfresdll::IDS_WINDOW_NOT_OPENED, m_firstWindowName.c_str(), why.c_str());
  Error(static_cast<const char*>(text));
}

LRESULT CWFApp::TakeHandedOverName() {
  if (!m_takesNames) return WF_PREVINSTANCE_NOT_NOW;
  // Read while the start that wrote it waits (the next one writes over it).
  QueueWindowName(FindPrevInstFile());
  return WF_PREVINSTANCE_TAKEN;
}

void CWFApp::NoteClosing() {
  m_takesNames = false;
  if (m_instance) m_instance->announceClosing();
}
