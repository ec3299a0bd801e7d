#pragma once
// The main program's file dialog: the framework's file dialog with a help
// id, centred over its owner.
#include "common/common_export.h"
#include "framework/file_dialog.h"

// The help id of the main program's file dialogs.
constexpr int kBrowseHelpId = 302;

class WF_COMMON_EXPORT CWFBrowse : public CFileDialog {
 public:
  // `helpId` is kept as the dialog's help id (the main program gives
  // kBrowseHelpId).
  CWFBrowse(BOOL open, const char* defaultExtension, const char* fileName, DWORD flags, const char* filter,
            int helpId, CWnd* parent);

  BOOL OnInitDialog() override;
  // The dialog's title; empty: the platform's default.
  void SetTitle(const char* title) { m_request.title = title ? title : ""; }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
};
