/*
 * Runs the TCP/IP settings page of a printer. On open it reads the host item, shows the address
 * and host name from it, and keeps the address in m_ipAddress. Apply sends a record built from
 * that stored address and the edited name, then handles a duplicate-name reply. When the name sent
 * is empty, it reads the item again to show the name the adapter gave itself. The transport
 * functions are loaded for each read or write and freed afterwards.
 */
#include "ip_page.h"

#include <array>
#include <cstring>

#include "broker_binding.h"
#include "cornetui_ids.h"
#include "factories.h"
#include "framework/controls.h"
#include "framework/ddx.h"
#include "ip_trap_list.h"
#include "notices.h"

namespace wf::netui {
namespace {

constexpr int kIpHostMaxChars = 79;
constexpr int kIpAddressMaxChars = 15;
constexpr UINT kIpProtocol = 2;
constexpr std::size_t kIpHostAddressAt = 4;
constexpr std::size_t kIpHostNameAt = 8;

constexpr DWORD kIpPageHelp[] = {
    cornetui::IDC_IP_ADDRESS_EDIT, 8200, cornetui::IDC_IP_HOST_EDIT, 8100, IDOK, 5003, IDCANCEL, 5005, 0, 0};

// Takes the printer number from the factory context.
CObject* makeNPPIP(const MakerContext& context) {
  auto* page = new NPPIP;
  page->m_nPrinter = context.printer;
  return page;
}
const bool ipPageRegistered = (setFactoryMaker(Factory::NPPIP, &makeNPPIP), true);

}  // namespace

std::optional<wf::net::IpHostRecord> readHostReply(std::span<const std::uint8_t> reply) {
  // At least 8 bytes are needed, so that the four address bytes at offsets 4 to 7 exist.
  if (reply.size() < kIpHostNameAt) return std::nullopt;
  wf::net::IpHostRecord record;
  std::memcpy(record.address.data(), reply.data() + kIpHostAddressAt, record.address.size());
  const auto name = reply.subspan(kIpHostNameAt);
  const std::size_t n = strnlen(reinterpret_cast<const char*>(name.data()), name.size());
  record.hostName.assign(reinterpret_cast<const char*>(name.data()), n);
  return record;
}

IMPLEMENT_DYNCREATE(NPPIP, CWFPropertyPage)
BEGIN_MESSAGE_MAP(NPPIP, CWFPropertyPage)
ON_EN_UPDATE(cornetui::IDC_IP_ADDRESS_EDIT, OnAddressUpdate)
ON_EN_UPDATE(cornetui::IDC_IP_HOST_EDIT, OnHostNameUpdate)
ON_BN_CLICKED(cornetui::IDC_SNMP_TRAPS, OnSnmpTraps)
END_MESSAGE_MAP()

NPPIP::NPPIP() : CWFPropertyPage(cornetui::IDD_P_CON_IP) {}

const DWORD* NPPIP::GetHelpIDs() {
  return kIpPageHelp;
}

void NPPIP::DoDataExchange(CDataExchange* dx) {
  CWFPropertyPage::DoDataExchange(dx);
  DDX_Text(dx, cornetui::IDC_IP_HOST_EDIT, m_strHostName);
  DDV_MaxChars(dx, m_strHostName, kIpHostMaxChars);
  DDX_Text(dx, cornetui::IDC_IP_ADDRESS_EDIT, m_strIPAddress);
  DDV_MaxChars(dx, m_strIPAddress, kIpAddressMaxChars);
}

void NPPIP::enableApplyCancel(BOOL apply, BOOL cancel) {
  if (CWnd* button = GetDlgItem(IDOK)) button->EnableWindow(apply);
  if (CWnd* button = GetDlgItem(IDCANCEL)) button->EnableWindow(cancel);
}

// An enabled Apply button is how OnOK tells that the user edited something.
bool NPPIP::applyEnabled() {
  CWnd* apply = GetDlgItem(IDOK);
  return apply && apply->IsWindowEnabled();
}

std::optional<wf::net::IpHostRecord> NPPIP::readHost() {
  std::array<std::uint8_t, wf::net::kIpHostRecordLength> reply{};
  // The length goes in as the buffer size and comes back as the byte count the transport returned.
  USHORT length = static_cast<USHORT>(reply.size());
  if (!BceGetNetInfoRetry(m_nPrinter, kIpProtocol, wf::net::kItemIpHost, reply.data(), &length, nullptr,
                          this))
    return std::nullopt;
  // The returned length is capped at the buffer size before the reply is parsed.
  return readHostReply(std::span(reply.data(), std::min<std::size_t>(length, reply.size())));
}

BOOL NPPIP::OnInitDialog() {
  if (!CWFPropertyPage::OnInitDialog()) return FALSE;
  // The traps stay reachable through the command; the page never offers them.
  if (CWnd* traps = GetDlgItem(cornetui::IDC_SNMP_TRAPS)) traps->ShowWindow(SW_HIDE);
  if (auto* host = dynamic_cast<CEdit*>(GetDlgItem(cornetui::IDC_IP_HOST_EDIT)))
    host->LimitText(kIpHostMaxChars);
  // Without the transport functions, the page opens with empty fields and its buttons left as they
  // are.
  if (!LoadBceFunctions()) return TRUE;
  const auto record = readHost();
  FreeBceFunctions();
  if (!record) {
    if (CWnd* host = GetDlgItem(cornetui::IDC_IP_HOST_EDIT)) host->EnableWindow(FALSE);
    enableApplyCancel(FALSE, FALSE);
    return TRUE;
  }
  m_ipAddress = record->address;
  m_strIPAddress = wf::net::dottedAddress(record->address).c_str();
  m_strHostName = record->hostName.c_str();
  // Filling the edits raises EN_UPDATE, which enables the buttons, so they are disabled again
  // afterwards.
  UpdateData(FALSE);
  enableApplyCancel(FALSE, FALSE);
  return TRUE;
}

void NPPIP::OnHostNameUpdate() {
  enableApplyCancel(TRUE, TRUE);
}

// The typed address is checked only for stray characters; OnOK never sends it and uses m_ipAddress
// instead.
void NPPIP::OnAddressUpdate() {
  enableApplyCancel(TRUE, TRUE);
  UpdateData(TRUE);
  if (m_strIPAddress.str().find_first_not_of("0123456789.") != std::string::npos)
    NtcBadSetting(this).DoModal();
}

void NPPIP::OnOK() {
  if (!applyEnabled()) return;
  // The old name is kept so it can be restored if the transport reports a duplicate.
  const CString before = m_strHostName;
  UpdateData(TRUE);
  if (!LoadBceFunctions()) return;

  const std::vector<std::uint8_t> record = wf::net::buildIpHostRecord({m_ipAddress, m_strHostName.str()});
  // The wait indicator is hidden only if this call actually showed it.
  const bool shown = ShowWaitUpdate(this) == 1;
  auto hide = [shown] {
    if (shown) HideWaitUpdate();
  };
  if (!BceSetNetInfoRetry(m_nPrinter, kIpProtocol, wf::net::kItemIpHost, record.data(),
                          static_cast<USHORT>(record.size()), this)) {
    hide();
    FreeBceFunctions();
    return;
  }
  bool refused = false;
  bool keptRejected = false;
  // On a duplicate the member reverts to the old name. Cancel shows that name again and skips the
  // base OnOK; any other answer leaves the rejected text in the edit.
  if (broker().lastResult == wf::net::kIpDuplicateHost) {
    const int answer = NtcDupHost(this).DoModal();
    m_strHostName = before;
    if (answer == IDCANCEL) {
      UpdateData(FALSE);
      refused = true;
    } else {
      keptRejected = true;
    }
  }
  if (!refused) {
    // The adapter names itself when given no name.
    if (m_strHostName.IsEmpty()) {
      if (const auto record = readHost()) {
        m_strHostName = record->hostName.c_str();
        UpdateData(FALSE);
      }
    }
    CWFPropertyPage::OnOK();
  }
  // Apply is disabled. Cancel stays enabled only when the rejected text is still showing, so that
  // Cancel can restore the old name.
  enableApplyCancel(FALSE, keptRejected);
  if (CWnd* host = GetDlgItem(cornetui::IDC_IP_HOST_EDIT)) GotoDlgCtrl(host);
  FreeBceFunctions();
  hide();
}

BOOL NPPIP::OnApply() {
  // The notebook's Apply runs the same send and always reports success.
  OnOK();
  return TRUE;
}

void NPPIP::OnCancel() {
  // Pushes the members back into the edits, which discards anything the user typed since the last
  // read or apply.
  UpdateData(FALSE);
  enableApplyCancel(FALSE, FALSE);
  if (CWnd* host = GetDlgItem(cornetui::IDC_IP_HOST_EDIT)) GotoDlgCtrl(host);
  CWFPropertyPage::OnCancel();
}

LRESULT NPPIP::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The page's own Apply and Cancel buttons run OnOK and OnCancel; a message handled there returns
  // 0.
  if (routePageButtons(
          *this, message, wParam, lParam, [this] { OnOK(); }, [this] { OnCancel(); }))
    return 0;
  return CWFPropertyPage::WindowProc(message, wParam, lParam);
}

void NPPIP::OnSnmpTraps() {
  // The trap list receives the page's current name, address and printer number.
  IPTrapList traps(this);
  traps.m_strHostName = m_strHostName;
  traps.m_strIPAddress = m_strIPAddress;
  traps.m_nPrinter = m_nPrinter;
  traps.DoModal();
}

}  // namespace wf::netui
