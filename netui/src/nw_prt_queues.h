#pragma once
// "Printer (NNN) Configuration": the queues one printer of the adapter's
// print server services, on the print server's file server; several queues
// may be moved at once.
#include "framework/cstring.h"
#include "nw_queues.h"

namespace wf::netui {

class NWPrtQueues : public NWQueues {
  DECLARE_DYNAMIC(NWPrtQueues)
 public:
  explicit NWPrtQueues(CWnd* parent = nullptr);

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;

  CString m_strPrinter;  // the printer's list line, "007: LASER"
};

}  // namespace wf::netui
