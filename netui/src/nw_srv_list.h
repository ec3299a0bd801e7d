#pragma once
// "Adapter's Server List": the file servers the adapter is attached to
// (item 11), with its mode and connection state at each when asked.
#include <cstdint>
#include <string>

#include "framework/cstring.h"
#include "wf_dialog.h"

namespace wf::netui {

// The server's list line: the name, then with `showStatus` "Servicing" or
// "Searching" by bit 0 and the connection state of the high nibble, each
// followed by one space.
std::string serverStatusLine(const std::string& name, std::uint8_t flags, bool showStatus);

class NWSrvList : public CWFDialog {
  DECLARE_DYNAMIC(NWSrvList)
 public:
  explicit NWSrvList(CWnd* parent = nullptr);

  const DWORD* GetHelpIDs() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;

  USHORT m_nPrinter = 0;
  CString m_strLoginName;
  int m_nShowStatus = 0;
};

}  // namespace wf::netui
