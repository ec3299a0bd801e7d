#pragma once
// "Printer Configuration": the printers of one print server, added,
// deleted, and opened for their queues.
#include <vector>

#include "framework/controls.h"
#include "framework/cstring.h"
#include "wf_dialog.h"

namespace wf::netui {

// The number Add Printer gives: the first position p (from 1) of the sorted
// numbers that does not hold p, else one past the last.
int nextPrinterNumber(const std::vector<int>& sortedNumbers);

class NWPrtConf : public CWFDialog {
  DECLARE_DYNAMIC(NWPrtConf)
 public:
  explicit NWPrtConf(CWnd* parent = nullptr);

  const DWORD* GetHelpIDs() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  USHORT m_nPrinter = 0;
  CString m_strPrintServer;
  CString m_strNewPrinterName;  // the adapter login name
  CListBox m_printers;

 private:
  void OnAdd();
  void OnModify();
  void OnDelete();
  bool bind();
  bool selectPrintServer();
  DECLARE_MESSAGE_MAP()
};

}  // namespace wf::netui
