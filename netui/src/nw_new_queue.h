#pragma once
// "Create Queue": the name of a new print queue, checked as it is typed.
#include "framework/cstring.h"
#include "wf_dialog.h"

namespace wf::netui {

class NWNewQueue : public CWFDialog {
  DECLARE_DYNAMIC(NWNewQueue)
 public:
  explicit NWNewQueue(CWnd* parent = nullptr);

  const DWORD* GetHelpIDs() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;

  CString m_strName;

 private:
  void OnNameChange();
  CString previous_;
  bool writing_ = false;
  DECLARE_MESSAGE_MAP()
};

}  // namespace wf::netui
