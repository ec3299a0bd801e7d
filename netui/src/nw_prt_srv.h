#pragma once
// "Manage Adapter Queues" of an adapter in RPRINTER mode: a file server and
// its print servers, from which a print server's printers are configured.
#include "framework/controls.h"
#include "framework/cstring.h"
#include "wf_dialog.h"

namespace wf::netui {

class NWPrtSrv : public CWFDialog {
  DECLARE_DYNAMIC(NWPrtSrv)
 public:
  explicit NWPrtSrv(CWnd* parent = nullptr);

  const DWORD* GetHelpIDs() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  USHORT m_nPrinter = 0;
  CString m_strLoginName;  // given to new printers
  CComboBox m_servers;
  CListBox m_printServers;
  CString m_strCurrentServer;

 private:
  void OnServerChosen();
  void OnConfigure();
  void enableControls(BOOL enable);
  // False when item 8 failed with no login state to go on with.
  bool changeServer(const std::string& wanted);
  bool fillPrintServers();
  DECLARE_MESSAGE_MAP()
};

}  // namespace wf::netui
