/*
 * Shows, in a list, the file servers the adapter's port is attached to, with each one's mode and
 * connection state when `m_nShowStatus` is non-zero. The whole job happens in OnInitDialog: it
 * loads the broker, reads the attached-server block, fills the list and frees the broker. Nothing
 * is written back. If the load or the read fails, the dialog ends with Cancel, and the broker is
 * freed only after a failed read.
 */
#include "nw_srv_list.h"

#include <algorithm>

#include "broker_binding.h"
#include "cornetui_ids.h"
#include "framework/controls.h"
#include "framework/ddx.h"
#include "nw_blocks.h"

namespace wf::netui {
namespace {

constexpr int kSrvListExtent = 500;
constexpr UINT kSrvListProtocol = 1;
constexpr DWORD kSrvListHelp[] = {cornetui::IDC_SRV_LIST_LOGIN_LABEL,
                                  6900,
                                  cornetui::IDC_ADAPTER_LOGIN_NAME_EDIT,
                                  6900,
                                  cornetui::IDC_ATTACHED_SERVERS_LABEL,
                                  6901,
                                  cornetui::IDC_ATTACHED_SERVERS_LIST,
                                  6901,
                                  0,
                                  0};

// Only high nibbles 0x0 to 0x4 have a label. Any other value gives nullptr, and the status line
// then carries no state word.
const char* connectionState(std::uint8_t flags) {
  switch (flags & 0xF0) {
    case 0x00:
      return "Not Connected";
    case 0x10:
      return "Waiting for RIPS";
    case 0x20:
      return "Waiting to Connect";
    case 0x30:
      return "Connecting";
    case 0x40:
      return "Connected";
    default:
      return nullptr;
  }
}

}  // namespace

// For example, name "FS1" with flags 0x41 gives "FS1 Servicing Connected ", and with flags 0x50 it
// gives "FS1 Searching ".
std::string serverStatusLine(const std::string& name, std::uint8_t flags, bool showStatus) {
  if (!showStatus) return name;
  std::string line = name + " " + ((flags & 0x01) ? "Servicing" : "Searching") + " ";
  if (const char* state = connectionState(flags)) line += std::string(state) + " ";
  return line;
}

IMPLEMENT_DYNAMIC(NWSrvList, CWFDialog)

NWSrvList::NWSrvList(CWnd* parent) : CWFDialog(cornetui::IDD_NW_SRV_LIST, parent) {}

const DWORD* NWSrvList::GetHelpIDs() {
  return kSrvListHelp;
}

void NWSrvList::DoDataExchange(CDataExchange* dx) {
  CWFDialog::DoDataExchange(dx);
  DDX_Text(dx, cornetui::IDC_ADAPTER_LOGIN_NAME_EDIT, m_strLoginName);
  DDV_MaxChars(dx, m_strLoginName, 47);
}

BOOL NWSrvList::OnInitDialog() {
  const BOOL result = CWFDialog::OnInitDialog();
  if (!LoadBceFunctions()) {
    EndDialog(IDCANCEL);
    return result;
  }
  auto* list = dynamic_cast<CListBox*>(GetDlgItem(cornetui::IDC_ATTACHED_SERVERS_LIST));
  if (list) list->ResetContent();
  wf::net::NWSERVERLIST servers{};
  USHORT length = sizeof servers;
  if (!BceGetNetInfoRetry(m_nPrinter, kSrvListProtocol, wf::net::kItemNwAttachedServers, &servers, &length,
                          nullptr, this)) {
    FreeBceFunctions();
    EndDialog(IDCANCEL);
    return result;
  }
  // The count is clamped to kNWBlockEntries, so a larger Count never indexes past the Names and
  // Flags arrays.
  for (std::size_t i = 0; list && i < std::min<std::size_t>(servers.Count, kNWBlockEntries); ++i)
    list->AddString(serverStatusLine(nwName(servers.Names[i]), servers.Flags[i], m_nShowStatus != 0).c_str());
  // A 500-pixel extent lets status lines wider than the list be scrolled.
  if (list) list->SetHorizontalExtent(kSrvListExtent);
  FreeBceFunctions();
  return result;
}

}  // namespace wf::netui
