#pragma once
// The dialogs of a printer window: its name, its Details columns, the
// choice among open windows, and its printer filter with the stored
// filters it may be saved to and restored from. All modal, parented to
// the printer window.
#include "app/window_filter.h"
#include "framework/cstring.h"
#include "framework/dialog.h"
#include "wfresdll_ids.h"

class CMainFrame;
class CWFListView;

using wfresdll::IDD_DELETE_FILTERS;
using wfresdll::IDD_FILTER;
using wfresdll::IDD_RESTORE_FILTER;
using wfresdll::IDD_SAVE_FILTER;
using wfresdll::IDD_SELECT_COLUMNS;
using wfresdll::IDD_WINDOW_NAME;
using wfresdll::IDD_WINDOWS;

using wfresdll::IDC_DELETE_LIST;
using wfresdll::IDC_FILTER_NAME;
using wfresdll::IDC_RESTORE_LIST;
using wfresdll::IDC_WINDOW_NAME;
using wfresdll::IDC_WINDOWS_LIST;
// The filter dialog's controls.
using wfresdll::IDC_ADDRESS_PATTERN;
using wfresdll::IDC_BIDI_ONLY;
using wfresdll::IDC_CONNECTION_PATTERN;
using wfresdll::IDC_FILTER_DEFAULTS;
using wfresdll::IDC_FILTER_DELETE;
using wfresdll::IDC_FILTER_RESTORE;
using wfresdll::IDC_FILTER_SAVE;
using wfresdll::IDC_HOST_PATTERN;
using wfresdll::IDC_LOGIN_PATTERN;
using wfresdll::IDC_NAME_PATTERN;
using wfresdll::IDC_NICKNAME_PATTERN;
using wfresdll::IDC_PARALLEL;
using wfresdll::IDC_PORTBAY;
using wfresdll::IDC_PORTBAY_XL;
using wfresdll::IDC_SERIAL;
using wfresdll::IDC_SHOW_LOCAL;
using wfresdll::IDC_SHOW_MISSING;
using wfresdll::IDC_SHOW_NETWORK;

// Answers F1 and the context-help request on a control from its table in
// "WRENFLD.HLP" of the program's directory.
class CWFHelpDialog : public CDialog {
 public:
  CWFHelpDialog(UINT templateId, CWnd* parent, const DWORD* helpIds)
      : CDialog(templateId, parent), m_helpIds(helpIds) {}

 protected:
  LRESULT OnHelp(WPARAM, LPARAM info);
  LRESULT OnHelpContextMenu(WPARAM window, LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  const DWORD* m_helpIds;
};

class CSelectColumnsDlg : public CWFHelpDialog {
 public:
  CSelectColumnsDlg(CWFListView* view, CWnd* parent);
  void DoDataExchange(CDataExchange* dx) override;

  int m_columns[8] = {};  // columns 1-8: shown
};

class CWindowNameDlg : public CWFHelpDialog {
 public:
  CWindowNameDlg(CWnd* parent, const CString& name);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;

  CString m_name;
  BOOL m_replace = FALSE;

 protected:
  void OnNameChange();
  DECLARE_MESSAGE_MAP()
};

class CWindowsDlg : public CDialog {
 public:
  explicit CWindowsDlg(CWnd* parent) : CDialog(IDD_WINDOWS, parent) {}
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

  int m_index = -1;  // the chosen window's window-list index
};

class CFilterDlg : public CWFHelpDialog {
 public:
  explicit CFilterDlg(CMainFrame* parent);
  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void OnAddressChange();
  void OnLoginChange();
  void OnDefaults();
  void OnSave();
  void OnRestore();
  void OnDelete();
  DECLARE_MESSAGE_MAP()

 private:
  void show(const WINDOWFILTER& filter);
  WINDOWFILTER read();
  // Removes the first character of `bad` from the edit with a message.
  void refuse(UINT id, const char* allowed, const char* forbidden, UINT message);
  BOOL noStoredFilters();

  CMainFrame* m_pFrame;
};

class CRestoreFilterDlg : public CDialog {
 public:
  explicit CRestoreFilterDlg(CWnd* parent) : CDialog(IDD_RESTORE_FILTER, parent) {}
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

  CString m_name;
};

class CDeleteFiltersDlg : public CDialog {
 public:
  explicit CDeleteFiltersDlg(CWnd* parent) : CDialog(IDD_DELETE_FILTERS, parent) {}
  BOOL OnInitDialog() override;
  void OnOK() override;
};

class CSaveFilterDlg : public CDialog {
 public:
  explicit CSaveFilterDlg(CWnd* parent) : CDialog(IDD_SAVE_FILTER, parent) {}
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;

  CString m_name;
};
