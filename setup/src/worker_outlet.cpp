/*
 * Keeps the main window and the splash behind one mutex, so worker threads can post to them and
 * show or hide the splash while the end detaches them. After closeAndDestroyWindows, post returns
 * false and the splash calls do nothing.
 */
#include "setup/worker_outlet.h"

#include <mutex>
#include <utility>

namespace wf::setup {

void WorkerOutlet::open(CWnd* window, CWnd* splash) {
  std::lock_guard lock(mutex_);
  window_ = window;
  splash_ = splash;
}

bool WorkerOutlet::post(UINT message) {
  std::lock_guard lock(mutex_);
  return window_ && window_->PostMessage(message);
}

void WorkerOutlet::showSplash(bool shown) {
  std::lock_guard lock(mutex_);
  if (splash_ && splash_->m_hWnd) splash_->ShowWindow(shown ? SW_SHOW : SW_HIDE);
}

HWND WorkerOutlet::splashHandle() {
  std::lock_guard lock(mutex_);
  return splash_ ? splash_->m_hWnd : 0;
}

void WorkerOutlet::closeAndDestroyWindows() {
  CWnd* window;
  CWnd* splash;
  {
    std::lock_guard lock(mutex_);
    window = std::exchange(window_, nullptr);
    splash = std::exchange(splash_, nullptr);
  }
  // Both windows are destroyed after the lock is released, so no outlet call waits behind
  // DestroyWindow.
  if (splash && splash->m_hWnd) splash->DestroyWindow();
  if (window && window->m_hWnd) window->DestroyWindow();
}

}  // namespace wf::setup
