#pragma once
// "Configure SNMP Destination #": one trap destination's address, typed as
// four octets that move the focus on by themselves, and its nine conditions.
#include <array>
#include <cstdint>

#include "framework/cstring.h"
#include "wf_dialog.h"

namespace wf::netui {

constexpr int kTrapConditions = 9;  // mask bits 0-8; the others stay as read

class IPTrapDest : public CWFDialog {
  DECLARE_DYNAMIC(IPTrapDest)
 public:
  explicit IPTrapDest(CWnd* parent = nullptr);

  const DWORD* GetHelpIDs() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;

  std::array<CString, 4> m_octets;
  std::array<int, kTrapConditions> m_conditions{};
  int m_nDestination = 0;  // 0-based

  // The boxes from a mask, and a mask from the boxes keeping `mask`'s other bits.
  void setConditions(std::uint32_t mask);
  std::uint32_t conditionMask(std::uint32_t mask) const;

 private:
  void OnOctet1() { octetChanged(0); }
  void OnOctet2() { octetChanged(1); }
  void OnOctet3() { octetChanged(2); }
  void OnOctet4() { octetChanged(3); }
  void OnCondition(UINT id);
  void octetChanged(int octet);
  void showOctets();
  bool writing_ = false;
  DECLARE_MESSAGE_MAP()
};

}  // namespace wf::netui
