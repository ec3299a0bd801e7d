/*
 * Edits one SNMP trap destination: four octet fields and kTrapConditions check boxes. The caller
 * sets m_octets, m_nDestination and the boxes through setConditions, then after DoModal reads the
 * result through conditionMask. Each octet is checked as it is typed and moves focus along when
 * finished. writing_ keeps updates made by the code itself from counting as typing.
 */
#include "ip_trap_dest.h"

#include <cstdlib>
#include <string>

#include "cornetui_ids.h"
#include "framework/controls.h"
#include "framework/ddx.h"
#include "framework/shell_calls.h"

namespace wf::netui {
namespace {

constexpr int kOctetMaxChars = 3;
// The low kTrapConditions bits, one for each check box; with 5 conditions this would be 0x1F.
constexpr std::uint32_t kShownConditions = (1u << kTrapConditions) - 1;

constexpr DWORD kTrapDestHelp[] = {IDOK, 5003, IDCANCEL, 5005, 0, 0};

// What may stand in an octet field: digits and dots, at most 255 once the dots are gone.
bool octetAcceptable(const std::string& text) {
  if (text.find_first_not_of("0123456789.") != std::string::npos) return false;
  std::string digits;
  for (char c : text)
    if (c != '.') digits += c;
  // Empty text is accepted, as is "25.5", because without its dot it reads 255; "256" is rejected.
  return digits.empty() || std::atoi(digits.c_str()) <= 255;
}

}  // namespace

IMPLEMENT_DYNAMIC(IPTrapDest, CWFDialog)
BEGIN_MESSAGE_MAP(IPTrapDest, CWFDialog)
ON_EN_UPDATE(cornetui::IDC_TRAP_OCTET1, OnOctet1)
ON_EN_UPDATE(cornetui::IDC_TRAP_OCTET1 + 1, OnOctet2)
ON_EN_UPDATE(cornetui::IDC_TRAP_OCTET1 + 2, OnOctet3)
ON_EN_UPDATE(cornetui::IDC_TRAP_OCTET1 + 3, OnOctet4)
ON_COMMAND_RANGE(cornetui::IDC_OUTPUT_FULL, cornetui::IDC_OUTPUT_FULL + kTrapConditions - 1, OnCondition)
END_MESSAGE_MAP()

IPTrapDest::IPTrapDest(CWnd* parent) : CWFDialog(cornetui::IDD_IP_TRAP_DEST, parent) {}

const DWORD* IPTrapDest::GetHelpIDs() {
  return kTrapDestHelp;
}

void IPTrapDest::DoDataExchange(CDataExchange* dx) {
  CWFDialog::DoDataExchange(dx);
  for (int i = 0; i < 4; ++i) {
    DDX_Text(dx, cornetui::IDC_TRAP_OCTET1 + i, m_octets[static_cast<std::size_t>(i)]);
    DDV_MaxChars(dx, m_octets[static_cast<std::size_t>(i)], kOctetMaxChars);
  }
  for (int i = 0; i < kTrapConditions; ++i)
    DDX_Check(dx, cornetui::IDC_OUTPUT_FULL + i, m_conditions[static_cast<std::size_t>(i)]);
}

void IPTrapDest::setConditions(std::uint32_t mask) {
  // Bit i of the mask sets check box i; bits above kTrapConditions are ignored.
  for (int i = 0; i < kTrapConditions; ++i) m_conditions[static_cast<std::size_t>(i)] = (mask >> i) & 1;
}

std::uint32_t IPTrapDest::conditionMask(std::uint32_t mask) const {
  // Clears the shown bits and sets them from the boxes, so bits above the shown ones pass through
  // from `mask` unchanged.
  mask &= ~kShownConditions;
  for (int i = 0; i < kTrapConditions; ++i)
    if (m_conditions[static_cast<std::size_t>(i)]) mask |= 1u << i;
  return mask;
}

BOOL IPTrapDest::OnInitDialog() {
  // The base init fills the edits; writing_ keeps the resulting EN_UPDATE from enabling OK.
  writing_ = true;
  const BOOL result = CWFDialog::OnInitDialog();
  writing_ = false;
  if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(FALSE);
  CString title;
  title.LoadString(cornetui::IDS_TRAP_DEST_TITLE);
  // The destination number shown is 1-based, so m_nDestination 0 shows as 1.
  title += std::to_string(m_nDestination + 1).c_str();
  SetWindowText(title);
  return result;
}

void IPTrapDest::showOctets() {
  // The EN_UPDATE raised by rewriting the edits is skipped by octetChanged.
  writing_ = true;
  UpdateData(FALSE);
  writing_ = false;
}

void IPTrapDest::OnCondition(UINT) {
  if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(TRUE);
}

void IPTrapDest::octetChanged(int octet) {
  if (writing_) return;
  if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(TRUE);
  CString& text = m_octets[static_cast<std::size_t>(octet)];
  const CString before = text;
  UpdateData(TRUE);
  const int id = cornetui::IDC_TRAP_OCTET1 + octet;
  auto* edit = dynamic_cast<CEdit*>(GetDlgItem(id));
  // A rejected entry beeps, puts back the previous text and clears the edit's selection.
  if (!octetAcceptable(text.str())) {
    Beep(1000, 1000);
    text = before;
    showOctets();
    if (edit) {
      edit->SetSel(0, -1);
      edit->SetSel(-1, -1);
    }
    return;
  }
  const bool last = octet == 3;
  const std::string typed = text.str();
  bool moveOn = false;
  if (typed.empty()) return;
  // A lone "." is cleared, and so is a "0" in the fourth octet; neither moves focus.
  if (typed == "." || (last && typed == "0")) {
    // A fourth octet of 0 would make the destination undefined.
    text.Empty();
    showOctets();
  } else if (typed.back() == '.') {
    text = typed.substr(0, typed.size() - 1).c_str();
    showOctets();
    moveOn = true;
  } else if (typed.size() == kOctetMaxChars) {
    moveOn = true;
  }
  if (moveOn) {
    // After the fourth octet, focus goes to the first condition check box.
    const int next = last ? cornetui::IDC_OUTPUT_FULL : id + 1;
    if (CWnd* target = GetDlgItem(next)) target->SetFocus();
  }
}

}  // namespace wf::netui
