/*
 * Runs a hidden alert window on a thread of its own and passes every alert message it receives to
 * WFHandleAlertMessage, with WFDeliverAlert as the delivery step. The constructor blocks until the
 * thread has made the window, then hands it to `registerApp`. Each handled message adds a "message
 * result" line under `m_` and updates the atomic count and busy flag, which tests poll. The
 * destructor requests a stop and joins, so the window is destroyed on its own thread.
 */
#include "alert_service.h"

#include <future>

#include "common/alert_delivery.h"
#include "platform/scope_guard.h"
#include "platform/window_messages.h"

namespace wf::testing {

AlertServiceDouble::AlertServiceDouble(std::function<short(HWND)> registerApp) {
  std::promise<HWND> ready;
  auto created = ready.get_future();
  // `ready` is captured by reference; the constructor waits for it at `created.get()` before it
  // can leave.
  thread_ = std::jthread([this, &ready](std::stop_token stop) {
    const HWND window = wf::createWindow("WFAlertService", [this](HWND, std::uint32_t m, WPARAM w, LPARAM l) {
      if (WFIsAlertMessage(m)) handle(m, w, l);
      return LRESULT{0};
    });
    ready.set_value(window);
    wf::Message message;
    while (wf::getMessage(message, stop)) wf::dispatchMessage(message);
    if (window) wf::destroyWindow(window);
  });
  window_ = created.get();
  if (registerApp && window_) appId_ = registerApp(window_);
}

AlertServiceDouble::~AlertServiceDouble() {
  thread_.request_stop();
  thread_.join();
}

std::size_t AlertServiceDouble::handled() const {
  return handled_.load();
}

bool AlertServiceDouble::busy() const {
  return busy_.load();
}

std::vector<std::string> AlertServiceDouble::results() const {
  std::lock_guard lock(m_);
  return results_;
}

void AlertServiceDouble::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  busy_.store(true);
  // The guard is declared before the lock, so the lock is released first and busy turns false only
  // after the result and count are stored.
  const wf::ScopeGuard done([this] { busy_.store(false); });
  WFAppServices* app = WFGetApp();
  const UINT result = WFHandleAlertMessage(app, message, wParam, lParam,
                                           [app](CWFAlert* alert) { return WFDeliverAlert(app, alert); });
  std::lock_guard lock(m_);
  results_.push_back(std::to_string(message) + " " + std::to_string(result));
  // The count is stored after the push and under the lock, so a reader that sees n can read at
  // least n results.
  handled_.store(results_.size());
}

}  // namespace wf::testing
