/*
 * Lets the user pick a file server from those the adapter is attached to, see its print servers,
 * and open NWPrtConf for one of them. OnInitDialog binds the broker, reads the attached servers
 * into the combo, reads the current server and passes it through changeFileServer, then lists
 * print servers under protocol 1. changeServer enables or disables the controls according to the
 * login outcome and keeps m_strCurrentServer. OK and Cancel release the binding.
 */
#include "nw_prt_srv.h"

#include <array>
#include <cstring>

#include "broker_binding.h"
#include "cornetui_ids.h"
#include "framework/ddx.h"
#include "notices.h"
#include "nw_blocks.h"
#include "nw_prt_conf.h"
#include "nw_server_change.h"

namespace wf::netui {
namespace {

constexpr UINT kPrtSrvProtocol = 1;
constexpr DWORD kPrtSrvHelp[] = {2,
                                 5005,
                                 cornetui::IDC_PRINTER_CONFIGURATION,
                                 0,
                                 cornetui::IDC_FILE_SERVER_LABEL,
                                 0,
                                 cornetui::IDC_PRINT_SERVERS_LABEL,
                                 0,
                                 cornetui::IDC_FILE_SERVER_COMBO,
                                 0,
                                 cornetui::IDC_PRINT_SERVERS_LIST,
                                 0,
                                 0,
                                 0};

}  // namespace

IMPLEMENT_DYNAMIC(NWPrtSrv, CWFDialog)
BEGIN_MESSAGE_MAP(NWPrtSrv, CWFDialog)
ON_CBN_SELCHANGE(cornetui::IDC_FILE_SERVER_COMBO, OnServerChosen)
ON_BN_CLICKED(cornetui::IDC_PRINTER_CONFIGURATION, OnConfigure)
END_MESSAGE_MAP()

NWPrtSrv::NWPrtSrv(CWnd* parent) : CWFDialog(cornetui::IDD_NW_PRT_SRV, parent) {}

const DWORD* NWPrtSrv::GetHelpIDs() {
  return kPrtSrvHelp;
}

void NWPrtSrv::DoDataExchange(CDataExchange* dx) {
  CWFDialog::DoDataExchange(dx);
  DDX_Control(dx, cornetui::IDC_FILE_SERVER_COMBO, m_servers);
  DDX_Control(dx, cornetui::IDC_PRINT_SERVERS_LIST, m_printServers);
}

void NWPrtSrv::enableControls(BOOL enable) {
  for (int id : {cornetui::IDC_PRINT_SERVERS_LIST, cornetui::IDC_FILE_SERVER_COMBO,
                 cornetui::IDC_PRINTER_CONFIGURATION})
    if (CWnd* item = GetDlgItem(id)) item->EnableWindow(enable);
  // Disabling also greys OK, which OnOK then ignores.
  if (!enable)
    if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(FALSE);
}

BOOL NWPrtSrv::OnInitDialog() {
  if (!CWFDialog::OnInitDialog() || !LoadBceFunctions()) return FALSE;
  const bool shown = ShowWaitUpdate(this) == 1;
  // Returns TRUE in every case. A usable dialog has only OK disabled, while a failed one also has
  // its lists and Configure disabled.
  auto stop = [&](bool usable) {
    if (shown) HideWaitUpdate();
    if (usable) {
      if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(FALSE);
    } else {
      enableControls(FALSE);
    }
    return TRUE;
  };
  wf::net::NWSERVERLIST attached{};
  USHORT length = sizeof attached;
  if (!BceGetNetInfoRetry(m_nPrinter, kPrtSrvProtocol, wf::net::kItemNwAttachedServers, &attached, &length,
                          nullptr, this))
    return stop(false);
  // At most kNWBlockEntries names are taken, however large Count is.
  for (std::size_t i = 0; i < std::min<std::size_t>(attached.Count, kNWBlockEntries); ++i)
    m_servers.AddString(nwName(attached.Names[i]).c_str());

  std::array<char, kNWNameBytes> current{};
  length = static_cast<USHORT>(current.size());
  // A failed read is still accepted when the broker's last result is a login state code, and the
  // name buffer is then used as it stands.
  if (!BceGetNetInfoRetry(m_nPrinter, kPrtSrvProtocol, wf::net::kItemNwCurrentServer, current.data(), &length,
                          nullptr, this) &&
      !loginStateCode(static_cast<uint16_t>(broker().lastResult)))
    return stop(false);
  const std::string name(current.data(), strnlen(current.data(), current.size()));
  // A failed change with a non-zero last result still goes on to the lists.
  if (!changeServer(name) && broker().lastResult == 0) return stop(false);
  int at = m_servers.FindStringExact(-1, m_strCurrentServer);
  // Adds the current server when the attached list lacks it, so the combo can always show it.
  if (at < 0) at = m_servers.AddString(m_strCurrentServer);
  m_servers.SetCurSel(at);
  return stop(fillPrintServers());
}

bool NWPrtSrv::changeServer(const std::string& wanted) {
  const ServerChangeResult result = changeFileServer(m_nPrinter, wanted, comboEntries(m_servers), this);
  // Failed disables all controls and returns false. ViewOnly disables all but the server combo,
  // and LoggedIn enables all. Selected and Supervisor leave the controls as they are. Every
  // outcome but Failed records result.server as current.
  switch (result.outcome) {
    case ServerChange::Failed:
      enableControls(FALSE);
      return false;
    case ServerChange::ViewOnly:
      enableControls(FALSE);
      if (CWnd* list = GetDlgItem(cornetui::IDC_FILE_SERVER_COMBO)) list->EnableWindow(TRUE);
      break;
    case ServerChange::LoggedIn:
      enableControls(TRUE);
      break;
    case ServerChange::Selected:
    case ServerChange::Supervisor:
      break;
  }
  m_strCurrentServer = result.server.c_str();
  return true;
}

bool NWPrtSrv::fillPrintServers() {
  m_printServers.ResetContent();
  const bool read = (broker().module || LoadBceFunctions()) &&
                    BceGetNetInfoRetry(m_nPrinter, kPrtSrvProtocol, wf::net::kItemNwNoData12, nullptr,
                                       nullptr, &collectPrintServerBlock, this);
  // Blocks are taken even after a failed read so none are left over, but names are added only when
  // the read succeeded.
  for (const auto& block : takePrintServerBlocks())
    for (const std::string& name : serverNames(block))
      if (read) m_printServers.AddString(name.c_str());
  return read;
}

void NWPrtSrv::OnServerChosen() {
  const int chosen = m_servers.GetCurSel();
  if (chosen < 0) return;
  CString name;
  m_servers.GetLBText(chosen, name);
  if (name == m_strCurrentServer) return;
  // The list is refilled even when the change failed.
  changeServer(name.str());
  fillPrintServers();
}

void NWPrtSrv::OnConfigure() {
  const int selected = m_printServers.GetCurSel();
  if (selected < 0) return;
  NWPrtConf configure(this);
  configure.m_nPrinter = m_nPrinter;
  m_printServers.GetText(selected, configure.m_strPrintServer);
  // The login name becomes the name of any printer added there.
  configure.m_strNewPrinterName = m_strLoginName;
  configure.DoModal();
}

void NWPrtSrv::OnOK() {
  CWnd* ok = GetDlgItem(IDOK);
  if (ok && !ok->IsWindowEnabled()) return;
  FreeBceFunctions();
  EndDialog(IDOK);
}

void NWPrtSrv::OnCancel() {
  FreeBceFunctions();
  EndDialog(IDCANCEL);
}

}  // namespace wf::netui
