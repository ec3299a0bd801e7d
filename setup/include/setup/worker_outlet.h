#pragma once
// What setup's check and copy threads reach of its windows: the main window
// they post their results to and the splash they hide and show. The end
// has it close and destroy the windows in one step, so a worker left
// running after SIGTERM finds them gone and reports nowhere.
#include <mutex>

#include "framework/wnd.h"
#include "setup/setup_export.h"

namespace wf::setup {

class WF_SETUP_EXPORT WorkerOutlet {
 public:
  void open(CWnd* window, CWnd* splash);
  // False when the outlet is closed: the message went nowhere.
  bool post(UINT message);
  void showSplash(bool shown);
  // The splash a box of a worker is owned by; 0 when none or closed.
  HWND splashHandle();
  // Closes the outlet, then destroys both windows: a report under way ends
  // first, and none reaches them after. Their objects stay the caller's.
  void closeAndDestroyWindows();

 private:
  std::mutex mutex_;
  CWnd* window_ = nullptr;
  CWnd* splash_ = nullptr;
};

}  // namespace wf::setup
