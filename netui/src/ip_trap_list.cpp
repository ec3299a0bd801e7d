/*
 * Shows the SNMP trap destinations of one printer adapter and writes back the ones the user
 * changed. OnInitDialog reads the whole list in one request and adds one line per destination.
 * Modify reads the chosen entry on first use (holdEntry), edits it in an IPTrapDest box and keeps
 * the result in m_entries; Clear blanks the entry in m_entries directly. Both mark the index in
 * m_changed and enable OK. OK then writes only the marked entries, in index order, while the
 * please-wait box is up.
 */
#include "ip_trap_list.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "broker_binding.h"
#include "cornetui_ids.h"
#include "framework/ddx.h"
#include "ip_trap_dest.h"
#include "notices.h"

namespace wf::netui {
namespace {

// Protocol number passed with every net-info read and write this dialog makes.
constexpr UINT kTrapProtocol = 2;
// Length of the two-digit "NN: " prefix that trapLine writes; OnClear keeps this many leading
// characters of the old line.
constexpr std::size_t kTrapLinePrefix = 4;  // "NN: "

// Control id and help topic pairs, ended by 0, 0.
constexpr DWORD kTrapListHelp[] = {IDOK, 5003, IDCANCEL, 5005, 0, 0};

// Loaded from the string table at each call; shown for a destination whose fourth octet is 0.
CString undefinedText() {
  CString text;
  text.LoadString(cornetui::IDS_TRAP_UNDEFINED);
  return text;
}

}  // namespace

// Copies at most one record's worth of bytes into a zeroed record, so a short reply leaves the
// remaining fields 0. The count is then clamped, so callers may index destination[] by any i below
// it.
wf::net::IPTRAPLIST readTrapList(std::span<const std::uint8_t> reply) {
  wf::net::IPTRAPLIST list{};
  if (!reply.empty()) std::memcpy(&list, reply.data(), std::min(reply.size(), sizeof list));
  list.count = std::min<std::uint16_t>(list.count, wf::net::kIpTrapDestinations);
  return list;
}

std::string trapLine(std::size_t index, const std::uint8_t (&address)[4], const std::string& undefined) {
  char prefix[8];
  std::snprintf(prefix, sizeof prefix, "%02zu: ", index + 1);
  if (address[3] == 0) return prefix + undefined;
  return prefix + wf::net::dottedAddress({address[0], address[1], address[2], address[3]});
}

IMPLEMENT_DYNAMIC(IPTrapList, CWFDialog)
BEGIN_MESSAGE_MAP(IPTrapList, CWFDialog)
ON_BN_CLICKED(cornetui::IDC_MODIFY_DESTINATION, OnModify)
ON_LBN_DBLCLK(cornetui::IDC_TRAP_DESTINATIONS_LIST, OnModify)
ON_BN_CLICKED(cornetui::IDC_CLEAR_DESTINATION, OnClear)
END_MESSAGE_MAP()

IPTrapList::IPTrapList(CWnd* parent) : CWFDialog(cornetui::IDD_IP_TRAP_LIST, parent) {}

const DWORD* IPTrapList::GetHelpIDs() {
  return kTrapListHelp;
}

void IPTrapList::DoDataExchange(CDataExchange* dx) {
  CWFDialog::DoDataExchange(dx);
  DDX_Control(dx, cornetui::IDC_TRAP_DESTINATIONS_LIST, m_list);
  DDX_Text(dx, cornetui::IDC_TRAP_HOST_EDIT, m_strHostName);
  DDV_MaxChars(dx, m_strHostName, 79);
  DDX_Text(dx, cornetui::IDC_IP_ADDRESS_EDIT, m_strIPAddress);
  // 15 characters is the length of the longest dotted address, 255.255.255.255.
  DDV_MaxChars(dx, m_strIPAddress, 15);
}

BOOL IPTrapList::OnInitDialog() {
  if (!CWFDialog::OnInitDialog()) return FALSE;
  if (!LoadBceFunctions()) {
    EndDialog(IDCANCEL);
    return TRUE;
  }
  // Each opening clears the change marks and the entry cache, so every entry is read anew the
  // first time it is touched.
  m_changed.fill(0);
  held_.fill(false);
  std::array<std::uint8_t, sizeof(wf::net::IPTRAPLIST)> reply{};
  // In: the buffer size; out: the reply's length, which is clamped to the buffer again before
  // parsing.
  USHORT length = static_cast<USHORT>(reply.size());
  if (!BceGetNetInfoRetry(m_nPrinter, kTrapProtocol, wf::net::kItemIpTrapList, reply.data(), &length, nullptr,
                          this)) {
    // The read failed after the functions were loaded, so they are freed before the dialog ends.
    FreeBceFunctions();
    EndDialog(IDCANCEL);
    return TRUE;
  }
  m_trapList = readTrapList(std::span(reply.data(), std::min<std::size_t>(length, reply.size())));
  m_list.ResetContent();
  const std::string undefined = undefinedText().str();
  // List line i stands for destination i; OnModify and OnClear use the selection as the
  // destination index.
  for (std::size_t i = 0; i < m_trapList.count; ++i)
    m_list.AddString(trapLine(i, m_trapList.destination[i], undefined).c_str());
  UpdateData(FALSE);
  // OK stays disabled until a Modify or Clear changes something; OnOK checks this state.
  if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(FALSE);
  return TRUE;
}

bool IPTrapList::holdEntry(std::size_t index) {
  // The request carries the index, and the reply overwrites the same record. Only a successful
  // read is cached, so a failed one is tried again on the next Modify.
  if (held_[index]) return true;
  wf::net::IPTRAPENTRY entry{};
  entry.index = static_cast<std::uint32_t>(index);
  USHORT length = sizeof entry;
  if (!BceGetNetInfoRetry(m_nPrinter, kTrapProtocol, wf::net::kItemIpTrapEntry, &entry, &length, nullptr,
                          this))
    return false;
  m_entries[index] = entry;
  held_[index] = true;
  return true;
}

void IPTrapList::replaceLine(int index, const CString& line) {
  m_list.DeleteString(static_cast<UINT>(index));
  m_list.AddString(line);
}

void IPTrapList::OnModify() {
  const int selected = m_list.GetCurSel();
  if (selected < 0 || selected >= static_cast<int>(wf::net::kIpTrapDestinations)) return;
  const auto i = static_cast<std::size_t>(selected);
  IPTrapDest editor(this);
  // If the entry cannot be read, the editor never opens and nothing is marked.
  if (!holdEntry(i)) return;
  wf::net::IPTRAPENTRY& entry = m_entries[i];
  for (std::size_t k = 0; k < 4; ++k) editor.m_octets[k] = std::to_string(entry.ipAddress[k]).c_str();
  editor.setConditions(entry.conditionMask);
  editor.m_nDestination = selected;
  if (editor.DoModal() != IDOK) return;
  UpdateData(TRUE);
  entry.index = static_cast<std::uint32_t>(i);
  for (std::size_t k = 0; k < 4; ++k)
    entry.ipAddress[k] = static_cast<std::uint8_t>(std::atoi(editor.m_octets[k].str().c_str()));
  // Only the nine condition bits come from the editor; the mask's other bits are kept.
  entry.conditionMask = editor.conditionMask(entry.conditionMask);
  m_changed[i] = 1;
  replaceLine(selected, trapLine(i, entry.ipAddress, undefinedText().str()).c_str());
  UpdateData(FALSE);
  if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(TRUE);
}

// Clears without reading the entry. The other fields of m_entries[i] stay as held, or 0 for an
// entry not read this opening.
void IPTrapList::OnClear() {
  const int selected = m_list.GetCurSel();
  if (selected < 0 || selected >= static_cast<int>(wf::net::kIpTrapDestinations)) return;
  const auto i = static_cast<std::size_t>(selected);
  CString old;
  m_list.GetText(selected, old);
  replaceLine(selected, (old.str().substr(0, kTrapLinePrefix) + undefinedText().str()).c_str());
  m_changed[i] = 1;
  wf::net::IPTRAPENTRY& entry = m_entries[i];
  entry.index = static_cast<std::uint32_t>(i);
  std::memset(entry.ipAddress, 0, sizeof entry.ipAddress);
  // (1u << 9) - 1 is 0x1FF, the nine condition bits; a mask of 0x1203 becomes 0x1200.
  entry.conditionMask &= ~((1u << kTrapConditions) - 1);
  if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(TRUE);
}

void IPTrapList::OnOK() {
  CWnd* ok = GetDlgItem(IDOK);
  // With OK disabled nothing has changed, so an IDOK command, such as Enter, leaves the dialog
  // open.
  if (ok && !ok->IsWindowEnabled()) return;
  // The box is hidden afterwards only if this call created it; a box shown by another operation
  // stays up.
  const bool shown = ShowWaitUpdate(this) == 1;
  // The first failed write ends the loop.
  for (std::size_t i = 0; i < wf::net::kIpTrapDestinations; ++i) {
    if (!m_changed[i]) continue;
    if (!BceSetNetInfoRetry(m_nPrinter, kTrapProtocol, wf::net::kItemIpTrapEntry, &m_entries[i],
                            sizeof m_entries[i], this))
      break;
  }
  if (shown) HideWaitUpdate();
  if (ok) ok->EnableWindow(FALSE);
  EndDialog(IDOK);
  FreeBceFunctions();
}

void IPTrapList::OnCancel() {
  EndDialog(IDCANCEL);
  FreeBceFunctions();
}

}  // namespace wf::netui
