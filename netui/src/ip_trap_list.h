#pragma once
// "Setup SNMP Trap Destinations": the adapter's 64 trap destinations (item
// 14), one list line each; a destination is edited with IPTrapDest and
// read (item 15) the first time it is touched. OK writes the changed ones
// in order; Cancel writes nothing.
#include <array>
#include <span>
#include <string>

#include "framework/controls.h"
#include "framework/cstring.h"
#include "transports/common/ip_items.h"
#include "wf_dialog.h"

namespace wf::netui {

// Item 14's reply into a whole record: bytes past the reply are zero and the
// count is at most 64.
wf::net::IPTRAPLIST readTrapList(std::span<const std::uint8_t> reply);
// "NN: a.b.c.d" for destination `index` (0-based), or "NN: " and `undefined`
// when the fourth octet is 0.
std::string trapLine(std::size_t index, const std::uint8_t (&address)[4], const std::string& undefined);

class IPTrapList : public CWFDialog {
  DECLARE_DYNAMIC(IPTrapList)
 public:
  explicit IPTrapList(CWnd* parent = nullptr);

  const DWORD* GetHelpIDs() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  // Set by the page before the dialog runs.
  CString m_strHostName;
  CString m_strIPAddress;
  USHORT m_nPrinter = 0;

  CListBox m_list;
  wf::net::IPTRAPLIST m_trapList{};
  std::array<int, wf::net::kIpTrapDestinations> m_changed{};
  std::array<wf::net::IPTRAPENTRY, wf::net::kIpTrapDestinations> m_entries{};

 private:
  void OnModify();
  void OnClear();
  // Entry `index` as the adapter has it, read once per opening.
  bool holdEntry(std::size_t index);
  void replaceLine(int index, const CString& line);
  std::array<bool, wf::net::kIpTrapDestinations> held_{};
  DECLARE_MESSAGE_MAP()
};

}  // namespace wf::netui
