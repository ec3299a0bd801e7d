/*
 * Edits an adapter's advanced settings record, read and written through the broker.
 * EditAdvancedSettings reads the record, copies its fields into an AdAdvSet and shows the dialog
 * modally in a loop. Each OK is checked by ParseTcpIpSettings, which parses the three dotted texts
 * and checks that the gateway lies in the address's subnet. A refused check shows the dialog again
 * with the user's edits still in it. A check that passes writes the record back once, and may ask
 * for the adapter password and offer to reset all ports. Inside the dialog, OK starts disabled and
 * only an edit enables it, while the writing_ flag stops the dialog's own text changes from
 * counting as edits.
 */
#include "adapter_advanced.h"

#include <cstdio>
#include <cstring>

#include "adapter_info.h"
#include "broker_binding.h"
#include "cornetui_ids.h"
#include "framework/controls.h"
#include "framework/ddx.h"
#include "notices.h"
#include "port_pages.h"

namespace wf::netui {
namespace {

// Pairs of control id and help id, ended by a 0, 0 pair; several controls share one help id with
// their group or label.
constexpr DWORD kAdvancedHelp[] = {cornetui::IDC_TCP_IP_ADDRESS_EDIT,
                                   5601,
                                   cornetui::IDC_TCP_IP_NETMASK_EDIT,
                                   5602,
                                   cornetui::IDC_TCP_IP_GATEWAY_EDIT,
                                   5603,
                                   cornetui::IDC_CORLINK,
                                   5605,
                                   cornetui::IDC_NETWARE,
                                   5606,
                                   cornetui::IDC_TCP_IP,
                                   5607,
                                   cornetui::IDC_APPLETALK,
                                   5608,
                                   cornetui::IDC_CONTACT_NAME_EDIT,
                                   5610,
                                   cornetui::IDC_CONTACT_NAME_LABEL,
                                   5610,
                                   cornetui::IDC_LOCATION_EDIT,
                                   5611,
                                   cornetui::IDC_LOCATION_LABEL,
                                   5611,
                                   cornetui::IDC_END_JOB_TIMEOUT_EDIT,
                                   5609,
                                   2,
                                   5005,
                                   cornetui::IDC_TCP_IP_SETTINGS_GROUP,
                                   5600,
                                   cornetui::IDC_SET_ACTIVE_PROTOCOLS_GROUP,
                                   5604,
                                   cornetui::IDC_END_JOB_TIMEOUT_GROUP,
                                   5609,
                                   0,
                                   0};

// Bits of both ProtocolsActive and ProtocolsEnabled: the first decides which boxes may be used,
// the second which are checked and is rebuilt from the boxes.
constexpr uint8_t kAdvCorLink = 0x01, kAdvNetWare = 0x02, kAdvAppleTalk = 0x04, kAdvTcpIp = 0x08;

// Exactly four parts of one to three digits; the fourth at most `lastMax`.
bool parseDotted(const std::string& text, int lastMax, uint8_t* out) {
  int part = 0, digits = 0, value = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    // The end of the text is read as a dot, so the last part is closed by the same code as the
    // others.
    const char c = i < text.size() ? text[i] : '.';
    if (c >= '0' && c <= '9') {
      if (++digits > 3) return false;
      value = value * 10 + (c - '0');
      continue;
    }
    // Rejects any other character, an empty part ("1..2.3") and a fifth part ("1.2.3.4.5").
    if (c != '.' || digits == 0 || part == 4) return false;
    if (value > (part == 3 ? lastMax : 255)) return false;
    out[part++] = static_cast<uint8_t>(value);
    digits = value = 0;
  }
  return part == 4;
}

CString dotted(const uint8_t (&octets)[4]) {
  CString text;
  text.Format("%d.%d.%d.%d", octets[0], octets[1], octets[2], octets[3]);
  return text;
}

template <std::size_t N>
void copyText(const CString& text, char (&field)[N]) {
  // Zero-fills the whole field so that a truncated copy is still terminated and no old bytes
  // remain.
  std::memset(field, 0, N);
  std::strncpy(field, text.str().c_str(), N - 1);
}

}  // namespace

BEGIN_MESSAGE_MAP(AdAdvSet, CWFDialog)
ON_EN_UPDATE(cornetui::IDC_TCP_IP_ADDRESS_EDIT, OnIpAddressUpdate)
ON_EN_UPDATE(cornetui::IDC_TCP_IP_NETMASK_EDIT, OnNetmaskUpdate)
ON_EN_UPDATE(cornetui::IDC_TCP_IP_GATEWAY_EDIT, OnGatewayUpdate)
ON_BN_CLICKED(cornetui::IDC_CORLINK, OnProtocolClicked)
ON_BN_CLICKED(cornetui::IDC_NETWARE, OnProtocolClicked)
ON_BN_CLICKED(cornetui::IDC_TCP_IP, OnProtocolClicked)
ON_BN_CLICKED(cornetui::IDC_APPLETALK, OnProtocolClicked)
ON_EN_UPDATE(cornetui::IDC_END_JOB_TIMEOUT_EDIT, OnOtherUpdate)
ON_EN_UPDATE(cornetui::IDC_CONTACT_NAME_EDIT, OnOtherUpdate)
ON_EN_UPDATE(cornetui::IDC_LOCATION_EDIT, OnOtherUpdate)
END_MESSAGE_MAP()

AdAdvSet::AdAdvSet(CWnd* parent) : CWFDialog(cornetui::IDD_AD_ADV_SET, parent) {}

const DWORD* AdAdvSet::GetHelpIDs() {
  return kAdvancedHelp;
}

void AdAdvSet::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, cornetui::IDC_CONTACT_NAME_EDIT, m_strContact);
  DDV_MaxChars(dx, m_strContact, 63);
  DDX_Text(dx, cornetui::IDC_END_JOB_TIMEOUT_EDIT, m_nTimeout);
  DDX_Text(dx, cornetui::IDC_LOCATION_EDIT, m_strLocation);
  DDV_MaxChars(dx, m_strLocation, 63);
  DDX_Check(dx, cornetui::IDC_APPLETALK, m_bAppleTalk);
  DDX_Check(dx, cornetui::IDC_CORLINK, m_bCorLink);
  DDX_Check(dx, cornetui::IDC_NETWARE, m_bNetWare);
  DDX_Check(dx, cornetui::IDC_TCP_IP, m_bTcpIp);
  DDX_Text(dx, cornetui::IDC_TCP_IP_ADDRESS_EDIT, m_strAddress);
  DDV_MaxChars(dx, m_strAddress, 15);
  DDX_Text(dx, cornetui::IDC_TCP_IP_GATEWAY_EDIT, m_strGateway);
  DDV_MaxChars(dx, m_strGateway, 15);
  DDX_Text(dx, cornetui::IDC_TCP_IP_NETMASK_EDIT, m_strNetmask);
  DDV_MaxChars(dx, m_strNetmask, 15);
}

BOOL AdAdvSet::OnInitDialog() {
  // Any edit notification sent while the base class fills the controls is then ignored by the
  // handlers that check writing_, so OK stays disabled.
  writing_ = true;
  CWFDialog::OnInitDialog();
  writing_ = false;
  auto disable = [this](int id) {
    if (CWnd* item = GetDlgItem(id)) item->EnableWindow(FALSE);
  };
  const bool pageMayChange = m_nPageControl & 0x10;
  // The address fields are editable only when the settings' Control has bit 0x08 and the page's
  // Control has bit 0x10.
  if (!((m_nSettingsControl & 0x08) && pageMayChange))
    for (int id : {cornetui::IDC_TCP_IP_ADDRESS_EDIT, cornetui::IDC_TCP_IP_NETMASK_EDIT,
                   cornetui::IDC_TCP_IP_GATEWAY_EDIT})
      disable(id);
  // Protocol boxes, timeout, contact and location need bit 0x04 in the settings as well as the
  // page bit; a box also stays disabled while its protocol is not active.
  if ((m_nSettingsControl & 0x04) && pageMayChange) {
    // The transport the page talks through cannot be switched off from here.
    if (!(m_nActive & kAdvAppleTalk)) disable(cornetui::IDC_APPLETALK);
    if (!(m_nActive & kAdvCorLink) || m_nProtocol == 4 || m_nProtocol == 8) disable(cornetui::IDC_CORLINK);
    if (!(m_nActive & kAdvNetWare) || m_nProtocol == 1) disable(cornetui::IDC_NETWARE);
    if (!(m_nActive & kAdvTcpIp) || m_nProtocol == 2) disable(cornetui::IDC_TCP_IP);
  } else {
    for (int id :
         {cornetui::IDC_CORLINK, cornetui::IDC_NETWARE, cornetui::IDC_TCP_IP, cornetui::IDC_APPLETALK,
          cornetui::IDC_END_JOB_TIMEOUT_EDIT, cornetui::IDC_CONTACT_NAME_EDIT, cornetui::IDC_LOCATION_EDIT})
      disable(id);
  }
  // Together with OnOK, this makes OK (and Enter) do nothing until some edit has been made.
  disable(IDOK);
  return TRUE;
}

void AdAdvSet::enableOk() {
  if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(TRUE);
}

void AdAdvSet::OnAddressUpdate(int id, CString& text) {
  // Ignores the notifications caused by this dialog writing the text itself.
  if (writing_) return;
  m_nChanged = 1;
  enableOk();
  // Holds the value from the last exchange, because UpdateData below overwrites `text` with the
  // control's current contents.
  const CString before = text;
  // A failed exchange (for example, too many characters) returns without the character check.
  if (!UpdateData(TRUE)) return;
  // Only digits and dots pass here; the shape and the ranges are checked later by
  // ParseTcpIpSettings.
  if (text.str().find_first_not_of("0123456789.") == std::string::npos) return;
  NtcBadSetting(this).DoModal();
  text = before;
  // The restoring write raises its own update notification; the flag keeps it from running this
  // check again.
  writing_ = true;
  SetDlgItemText(id, before);
  writing_ = false;
  if (auto* edit = dynamic_cast<CEdit*>(GetDlgItem(id))) edit->SetSel(0, -1);
}

void AdAdvSet::OnProtocolClicked() {
  enableOk();
  m_nChanged = 1;
}

void AdAdvSet::OnOtherUpdate() {
  if (!writing_) enableOk();
}

void AdAdvSet::OnOK() {
  CWnd* ok = GetDlgItem(IDOK);
  // Closes only when an edit has enabled OK.
  if (ok && ok->IsWindowEnabled()) CWFDialog::OnOK();
}

BOOL ParseTcpIpSettings(const AdAdvSet& dialog, TcpIpOctets& out, CWnd* parent) {
  const struct {
    const CString& text;
    int lastMax;
  } parts[] = {{dialog.m_strAddress, 254}, {dialog.m_strNetmask, 255}, {dialog.m_strGateway, 254}};
  for (int i = 0; i < 3; ++i) {
    if (!parseDotted(parts[i].text.str(), parts[i].lastMax, out.data() + 4 * i)) {
      NtcBadSetting(parent).DoModal();
      return FALSE;
    }
  }
  for (int i = 0; i < 4; ++i) {
    if ((out[i] & out[4 + i]) != (out[8 + i] & out[4 + i])) {
      return NtcAddrWarning(parent).DoModal() == IDOK;
    }
  }
  return TRUE;
}

void PConAdPR::EditAdvancedSettings() {
  BrokerScope scope;
  // Without a bound broker scope, or when the read fails, nothing is shown.
  if (!scope.bound()) return;
  wf::net::NETADVANCEDSETTINGS settings{};
  USHORT length = sizeof settings;
  if (!BceGetNetInfoRetry(m_nPrinter, m_nProtocol, wf::net::kItemAdvanced, &settings, &length, nullptr, this))
    return;

  AdAdvSet dialog(this);
  dialog.m_nSettingsControl = settings.Control;
  dialog.m_nPageControl = m_record.Control;
  dialog.m_nActive = settings.ProtocolsActive;
  dialog.m_nProtocol = m_nProtocol;
  dialog.m_strContact = recordText(settings.ContactName);
  dialog.m_strLocation = recordText(settings.Location);
  dialog.m_nTimeout = settings.EndOfJobTimeout;
  // A box starts checked only when its protocol is both active and enabled.
  const uint8_t both = settings.ProtocolsActive & settings.ProtocolsEnabled;
  dialog.m_bAppleTalk = (both & kAdvAppleTalk) != 0;
  dialog.m_bCorLink = (both & kAdvCorLink) != 0;
  dialog.m_bNetWare = (both & kAdvNetWare) != 0;
  dialog.m_bTcpIp = (both & kAdvTcpIp) != 0;
  dialog.m_strAddress = dotted(settings.IpAddress);
  dialog.m_strNetmask = dotted(settings.IpNetmask);
  dialog.m_strGateway = dotted(settings.IpGateway);

  // A change made before a refused run still asks for the reset.
  dialog.m_nChanged = 0;
  for (;;) {
    if (dialog.DoModal() != IDOK) break;
    TcpIpOctets octets{};
    // A refused check shows the same dialog again, so the user's edits are kept.
    if (!ParseTcpIpSettings(dialog, octets, this)) continue;
    std::memcpy(settings.IpAddress, octets.data(), 4);
    std::memcpy(settings.IpNetmask, octets.data() + 4, 4);
    std::memcpy(settings.IpGateway, octets.data() + 8, 4);
    // Rebuilt only from the boxes: the bit of any protocol whose box is unchecked, including an
    // inactive one, is cleared.
    settings.ProtocolsEnabled = static_cast<uint8_t>(
        (dialog.m_bAppleTalk ? kAdvAppleTalk : 0) | (dialog.m_bCorLink ? kAdvCorLink : 0) |
        (dialog.m_bNetWare ? kAdvNetWare : 0) | (dialog.m_bTcpIp ? kAdvTcpIp : 0));
    settings.EndOfJobTimeout = dialog.m_nTimeout;
    copyText(dialog.m_strContact, settings.ContactName);
    copyText(dialog.m_strLocation, settings.Location);

    // The wait display is hidden only when it was shown.
    const bool shown = ShowWaitUpdate(this) == 1;
    // A failed password check leaves without writing and without moving the focus.
    if ((m_record.Control & 0x02) && !CheckAdapterPassword(m_nPrinter, m_nProtocol, m_uaa, this)) {
      if (shown) HideWaitUpdate();
      return;
    }
    const BOOL set =
        BceSetNetInfoRetry(m_nPrinter, m_nProtocol, wf::net::kItemAdvanced, &settings, sizeof settings, this);
    if (shown) HideWaitUpdate();
    const uint8_t cls = m_record.AdapterClass;
    // A reset is offered only after a successful write that changed a protocol or an address, on a
    // multi-port adapter class; the outcome of the reset request is not checked.
    if (set && dialog.m_nChanged &&
        (cls == wf::net::kClassMultiPort || cls == wf::net::kClassMultiPortSerial) &&
        NtcResetAllPorts(this).DoModal() == IDOK)
      BceSetNetInfoRetry(m_nPrinter, m_nProtocol, wf::net::kItemReset, nullptr, 0, this);
    // One write attempt ends the loop, whether or not it succeeded.
    break;
  }
  focusItem(cornetui::IDC_ADVANCED_SETTINGS);
}

}  // namespace wf::netui
