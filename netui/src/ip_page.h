#pragma once
// "TCP/IP Settings": the page of a printer behind a TCP/IP adapter. It shows
// the adapter's address and changes its host name (item 10 on protocol 2);
// its third button opens the trap destinations, and stays hidden.
#include <optional>
#include <span>

#include "framework/cstring.h"
#include "transports/common/ip_items.h"
#include "wf_dialog.h"

namespace wf::netui {

// Item 10's reply as the page reads it: the address at 4, the name from 8 to
// its NUL or the end of the bytes returned (the length word is not read).
// Null when the reply is too short to hold the address.
std::optional<wf::net::IpHostRecord> readHostReply(std::span<const std::uint8_t> reply);

class NPPIP : public CWFPropertyPage {
  DECLARE_DYNCREATE(NPPIP)
 public:
  NPPIP();

  const DWORD* GetHelpIDs() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  // The page's Apply and Cancel; the notebook's OK runs the same Apply.
  void OnOK() override;
  void OnCancel() override;
  BOOL OnApply() override;

  USHORT m_nPrinter = 0;             // given by the factory
  wf::net::IpAddress m_ipAddress{};  // as last read
  CString m_strHostName;
  CString m_strIPAddress;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void OnHostNameUpdate();
  void OnAddressUpdate();
  void OnSnmpTraps();
  void enableApplyCancel(BOOL apply, BOOL cancel);
  bool applyEnabled();
  // Item 10 as read; null when the read failed.
  std::optional<wf::net::IpHostRecord> readHost();
  DECLARE_MESSAGE_MAP()
};

}  // namespace wf::netui
