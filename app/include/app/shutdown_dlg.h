#pragma once
// The dialog shown while the program shuts down: a turning icon and the
// step the shutdown worker is at. It closes once the worker has ended.
#include <vector>

#include "framework/dialog.h"
#include "framework/win_thread.h"
#include "wfresdll_ids.h"

class CWFApp;

class CShutdownDlg : public CDialog {
 public:
  explicit CShutdownDlg(CWFApp* app) : CDialog(wfresdll::IDD_SHUTDOWN, nullptr), m_app(app) {}

  // Shows the string `textId` as the step under way; from any thread.
  void ShowStep(UINT textId);

  // Which icons the animation set, in order.
  static std::vector<UINT> shownIcons();
  // The system-menu commands greyed while the dialog was up, in menu order.
  static std::vector<UINT> greyedSystemCommands();

 protected:
  BOOL OnInitDialog() override;
  void OnTimer(UINT_PTR id);
  void OnClose();
  LRESULT OnShowStep(WPARAM textId, LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  CWFApp* m_app;
  UINT m_icon = 104;
  HICON m_icons[6] = {};
  HANDLE m_worker = nullptr;
};
