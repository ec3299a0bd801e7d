/*
 * Logs the port in to a server chosen from a combo box. The combo is filled from `m_servers`, and
 * `m_strServer` is preselected and added if it is missing. OK stays disabled until a name, the
 * password or the server selection changes. OnOK sends the login block and, on success or on a
 * login state it can accept, makes the chosen server current through takeServer. `m_strServer` is
 * "FAIL" from the start of each attempt until a server is taken.
 */
#include "nw_srv_login.h"

#include <algorithm>

#include "broker_binding.h"
#include "cornetui_ids.h"
#include "framework/controls.h"
#include "framework/ddx.h"
#include "notices.h"
#include "nw_blocks.h"

namespace wf::netui {
namespace {

constexpr int kLoginMaxChars = 47;
constexpr UINT kLoginProtocol = 1;
constexpr uint16_t kLoggedInUser = 0xFC16;
constexpr uint16_t kLoggedInSupervisor = 0xFC17;

}  // namespace

IMPLEMENT_DYNAMIC(NWSrvLogin, CDialog)
BEGIN_MESSAGE_MAP(NWSrvLogin, CDialog)
ON_EN_CHANGE(cornetui::IDC_LOGIN_NAME_EDIT, OnEdited)
ON_EN_CHANGE(cornetui::IDC_PASSWORD_EDIT, OnEdited)
ON_CBN_SELCHANGE(cornetui::IDC_SERVER_COMBO, OnEdited)
END_MESSAGE_MAP()

NWSrvLogin::NWSrvLogin(CWnd* parent) : CDialog(cornetui::IDD_NW_SRV_LOGIN, parent) {}

void NWSrvLogin::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, cornetui::IDC_LOGIN_NAME_EDIT, m_strLoginName);
  DDV_MaxChars(dx, m_strLoginName, kLoginMaxChars);
  DDX_Text(dx, cornetui::IDC_PASSWORD_EDIT, m_strPassword);
  DDV_MaxChars(dx, m_strPassword, kLoginMaxChars);
}

BOOL NWSrvLogin::OnInitDialog() {
  const BOOL result = CDialog::OnInitDialog();
  if (auto* list = dynamic_cast<CComboBox*>(GetDlgItem(cornetui::IDC_SERVER_COMBO))) {
    list->ResetContent();
    // At most 512 entries come from `m_servers`, plus one more only if `m_strServer` is not among
    // them.
    const std::size_t n = std::min(m_servers.size(), kLoginServersMax);
    for (std::size_t i = 0; i < n; ++i) list->AddString(m_servers[i].c_str());
    int at = list->FindStringExact(-1, m_strServer);
    if (at < 0) at = list->AddString(m_strServer);
    list->SetCurSel(at);
  }
  if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(FALSE);
  return result;
}

void NWSrvLogin::OnEdited() {
  if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(TRUE);
}

// The result of setting the current server is not checked; the dialog closes with OK either way.
void NWSrvLogin::takeServer() {
  wf::net::NWLOGIN name{};
  putNWName(name.Server, sizeof name.Server, m_strServer.str());
  BceSetNetInfoRetry(m_nPrinter, kLoginProtocol, wf::net::kItemNwCurrentServer, name.Server,
                     sizeof name.Server, this);
  EndDialog(IDOK);
}

void NWSrvLogin::OnOK() {
  CWnd* ok = GetDlgItem(IDOK);
  // Pressing Enter while OK is disabled does nothing.
  if (ok && !ok->IsWindowEnabled()) return;
  if (!UpdateData(TRUE)) return;
  auto* list = dynamic_cast<CComboBox*>(GetDlgItem(cornetui::IDC_SERVER_COMBO));
  const int selected = list ? list->GetCurSel() : -1;
  CString chosen;
  if (selected >= 0) list->GetLBText(selected, chosen);
  m_strServer = kLoginFailed;
  // With no server selected, the dialog closes with OK and the result "FAIL".
  if (selected < 0) {
    EndDialog(IDOK);
    return;
  }
  wf::net::NWLOGIN login{};
  putNWName(login.Server, sizeof login.Server, chosen.str());
  putNWName(login.LoginName, sizeof login.LoginName, m_strLoginName.str());
  putNWName(login.Password, sizeof login.Password, m_strPassword.str());
  if (BceSetNetInfoRetry(m_nPrinter, kLoginProtocol, wf::net::kItemNwLogin, &login, sizeof login, this)) {
    m_strServer = chosen;
    takeServer();
    return;
  }
  const uint16_t code = static_cast<uint16_t>(broker().lastResult);
  // A zero code leaves the dialog open for another try, with the result still "FAIL".
  if (code == 0) return;
  // For the user-rights code, confirming keeps the dialog open to log in again, while declining
  // takes the server anyway. The supervisor code takes the server directly.
  if (code == kLoggedInUser) {
    if (NWSrvLoginUser(this).DoModal() == IDOK) return;  // Login again
  } else if (code != kLoggedInSupervisor) {
    if (NtcLoginFailed(this).DoModal() == IDOK) return;  // its Retry ends it with IDOK
    EndDialog(IDOK);
    return;
  }
  m_strServer = chosen;
  takeServer();
}

}  // namespace wf::netui
