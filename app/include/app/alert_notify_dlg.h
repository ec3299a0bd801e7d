#pragma once
// The Alert Notification dialog: which alert types of the selected printers
// are monitored. It edits the caller's CWFAlertDlgList in place; the caller
// applies the list after OK.
#include "framework/controls.h"
#include "framework/dialog.h"
#include "wfresdll_ids.h"

class CWFAlertDlgList;

using wfresdll::IDC_ALERT_ADD;
using wfresdll::IDC_ALERT_CLEAR_ALL;
using wfresdll::IDC_ALERT_MONITOR_ALL;
using wfresdll::IDC_ALERT_MONITORED;
using wfresdll::IDC_ALERT_REMOVE;
using wfresdll::IDC_ALERT_TYPES;
using wfresdll::IDD_ALERT_NOTIFICATION;

class CWFAlertNotifyDlg : public CDialog {
 public:
  CWFAlertNotifyDlg(CWFAlertDlgList* list, CWnd* parent);

  BOOL OnInitDialog() override;
  // The (control, help id) pairs, ending with 0, 0.
  static const DWORD* HelpIDs();

 protected:
  void OnAdd();
  void OnRemove();
  void OnMonitorAll();
  void OnClearAll();
  LRESULT OnHelp(WPARAM, LPARAM helpInfo);
  LRESULT OnHelpContextMenu(WPARAM window, LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  CListBox* box(UINT id) { return static_cast<CListBox*>(GetDlgItem(id)); }
  // Every selected entry of `from` (all of them with `all`) gets `state`.
  void setStates(UINT from, bool all, int state);
  void fillMonitored();
  void fitExtent(CListBox* list);
  CString helpFile() const;

  CWFAlertDlgList* m_pList;
};
