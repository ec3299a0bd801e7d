/*
 * A property page (PConAdIn) for one network adapter, showing its address and handling address
 * changes, adapter info, reset and flashing. SetAdapterValues fills the record before the page
 * opens, and OnInitDialog enables buttons from the record's Control and Features bits. Edits to
 * the address run OnAddressUpdate, which rejects non-hex input and enables Apply and Cancel. OnOK
 * validates the address and writes the record through the broker with a temporary Control mask.
 * writing_ is set while the code itself writes controls so the edit handler ignores those changes.
 */
#include "adapter_page.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "broker_binding.h"
#include "cornetui_ids.h"
#include "factories.h"
#include "framework/controls.h"
#include "framework/ddx.h"
#include "notices.h"

namespace wf::netui {
namespace {

// Uppercase only: allHex rejects lowercase digits, and addressBytes relies on that when it looks
// each digit up here.
constexpr const char* kHexDigits = "0123456789ABCDEF";
// A broker result that ValidateAdapterAddress treats as "this address is already in use".
constexpr uint16_t kAddressKnown = 0xFB95;

// Control id to topic, shared by the five adapter page classes.
constexpr DWORD kAdapterPageHelp[] = {cornetui::IDC_ADAPTER_ADDRESS_EDIT,
                                      5000,
                                      cornetui::IDC_ADAPTER_ADDRESS_LABEL,
                                      5000,
                                      1,
                                      5003,
                                      cornetui::IDC_SHOW_ADAPTER_INFO,
                                      5004,
                                      cornetui::IDC_FLASH_NETWORK_CARD,
                                      5200,
                                      2,
                                      5005,
                                      cornetui::IDC_PRINTER_TIMEOUT_EDIT,
                                      5001,
                                      cornetui::IDC_PRINTER_TIMEOUT_LABEL,
                                      5001,
                                      1037,
                                      5001,
                                      cornetui::IDC_PRINT_MODE_COMBO,
                                      5002,
                                      cornetui::IDC_PRINT_MODE_LABEL,
                                      5002,
                                      cornetui::IDC_BAUD_RATE_COMBO,
                                      5100,
                                      cornetui::IDC_BAUD_RATE_LABEL,
                                      5100,
                                      cornetui::IDC_DATA_BITS_COMBO,
                                      5101,
                                      cornetui::IDC_DATA_BITS_LABEL,
                                      5101,
                                      cornetui::IDC_DTR,
                                      5102,
                                      cornetui::IDC_XON_XOFF,
                                      5102,
                                      cornetui::IDC_PROTOCOL_GROUP,
                                      5102,
                                      cornetui::IDC_PARITY_COMBO,
                                      5103,
                                      cornetui::IDC_PARITY_LABEL,
                                      5103,
                                      cornetui::IDC_STOP_BITS_COMBO,
                                      5104,
                                      cornetui::IDC_STOP_BITS_LABEL,
                                      5104,
                                      cornetui::IDC_NPAP_ON,
                                      5300,
                                      cornetui::IDC_NPAP_AUTO,
                                      5300,
                                      cornetui::IDC_NPAP_OFF,
                                      5300,
                                      cornetui::IDC_NPAP_MODE_GROUP,
                                      5300,
                                      cornetui::IDC_NPAP_ACTIVE_EDIT,
                                      5301,
                                      cornetui::IDC_NPAP_ACTIVE_LABEL,
                                      5301,
                                      cornetui::IDC_SR_NPAP_MODE_GROUP,
                                      5400,
                                      cornetui::IDC_SR_NPAP_ON,
                                      5400,
                                      cornetui::IDC_SR_NPAP_OFF,
                                      5400,
                                      cornetui::IDC_SET_PASSWORD,
                                      5303,
                                      cornetui::IDC_ADVANCED_SETTINGS,
                                      5302,
                                      cornetui::IDC_RESET_ADAPTER,
                                      5006,
                                      0,
                                      0};

bool allHex(const std::string& s) {
  // An empty string passes, so callers check emptiness or length themselves.
  return s.find_first_not_of(kHexDigits) == std::string::npos;
}

struct AddressRange {
  const char* low;
  const char* high;
};

bool limitedRange(const wf::net::NETADAPTERPARMS& r) {
  return r.Features & 0x01;
}

// The range 2143 shows while typing (any address) and on Apply (the
// Ethernet range then starts at 1: its last digit must not be 0).
AddressRange addressRange(const wf::net::NETADAPTERPARMS& r, bool applying) {
  // Ethernet runs 000000000001 to 7FFFFFFFFFFF on Apply. Other media start at 400000000000, with
  // an upper end of 40007FFFFFFF when limitedRange is true.
  if (r.Media == wf::net::kMediaEthernet) return {applying ? "000000000001" : "000000000000", "7FFFFFFFFFFF"};
  return {"400000000000", limitedRange(r) ? "40007FFFFFFF" : "7FFFFFFFFFFF"};
}

void showBadAddress(const AddressRange& range, CWnd* parent) {
  NtcBadAdAddr notice(parent);
  notice.m_strLow = range.low;
  notice.m_strHigh = range.high;
  notice.DoModal();
}

bool addressInRange(const wf::net::NETADAPTERPARMS& r, const std::string& s) {
  // Expects 12 hex digits, already checked by ValidateAdapterAddress. Example: Ethernet
  // "020000000010" fails on its last digit. On a limited adapter "40008..." fails because its
  // fifth digit is above 7.
  if (r.Media == wf::net::kMediaEthernet) return s[0] >= '0' && s[0] <= '7' && s.back() != '0';
  if (limitedRange(r)) return s.compare(0, 4, "4000") == 0 && s[4] >= '0' && s[4] <= '7';
  return s[0] >= '4' && s[0] <= '7';
}

// Two hex digits make one byte, high digit first; "4000AB123456" gives 40 00 AB 12 34 56.
void addressBytes(const std::string& s, uint8_t (&out)[6]) {
  for (int i = 0; i < 6; ++i)
    out[i] = static_cast<uint8_t>(std::strchr(kHexDigits, s[2 * i]) - kHexDigits) << 4 |
             static_cast<uint8_t>(std::strchr(kHexDigits, s[2 * i + 1]) - kHexDigits);
}

// Page kind 1 is the default. Multi-port classes give 3 for parallel and 5 for serial ports, and
// the 7390 class gives 2 and 4. OnInitDialog and OnOK branch on these numbers.
int pageKindOf(const wf::net::NETADAPTERPARMS& r) {
  switch (r.AdapterClass) {
    case wf::net::kClassMultiPort:
    case wf::net::kClassMultiPortSerial:
      return r.PortType == wf::net::kPortTypeParallel ? 3 : r.PortType == wf::net::kPortTypeSerial ? 5 : 1;
    case wf::net::kClass7390:
      return r.PortType == wf::net::kPortTypeParallel ? 2 : r.PortType == wf::net::kPortTypeSerial ? 4 : 1;
    default:
      return 1;
  }
}

CObject* makeConAdIn(const MakerContext& context) {
  auto* page = new PConAdIn;
  page->SetAdapterValues(context.record, context.printer, context.protocol);
  return page;
}
// The comma expression registers the maker during static initialization. The bool itself is only
// there to hold that call.
const bool conAdInRegistered = (setFactoryMaker(Factory::ConAdIn, &makeConAdIn), true);

}  // namespace

CString adapterAddressText(const uint8_t (&address)[6]) {
  char text[13];
  // Each snprintf writes two digits and a NUL into three bytes. The next call overwrites that NUL,
  // and the last one ends the string at text[12].
  for (int i = 0; i < 6; ++i) std::snprintf(text + 2 * i, 3, "%02X", address[i]);
  return CString(text);
}

IMPLEMENT_DYNCREATE(PConAdIn, CWFPropertyPage)
BEGIN_MESSAGE_MAP(PConAdIn, CWFPropertyPage)
ON_BN_CLICKED(cornetui::IDC_SHOW_ADAPTER_INFO, OnShowAdapterInfoCmd)
ON_BN_CLICKED(cornetui::IDC_RESET_ADAPTER, OnResetAdapterCmd)
ON_BN_CLICKED(cornetui::IDC_FLASH_NETWORK_CARD, OnFlashCmd)
ON_EN_UPDATE(cornetui::IDC_ADAPTER_ADDRESS_EDIT, OnAddressUpdate)
END_MESSAGE_MAP()

PConAdIn::PConAdIn(int templateId) : CWFPropertyPage(templateId) {
  forgetVerifiedAdapters();
}

void PConAdIn::SetAdapterValues(wf::net::NETADAPTERPARMS record, USHORT printer, UINT protocol) {
  m_nPrinter = printer;
  m_nProtocol = protocol;
  m_record = record;
  // Printer 0 with protocol 0 means there is no adapter. The address is cleared and the page kind
  // set to 1, while the applied address and m_uaa are left as they were.
  if (printer == 0 && protocol == 0) {
    m_strAddress.Empty();
    m_nPageKind = 1;
    return;
  }
  m_strAddress = adapterAddressText(record.Address);
  m_strAppliedAddress = m_strAddress;
  m_nPageKind = pageKindOf(record);
  std::copy(std::begin(record.UniversalAddress), std::end(record.UniversalAddress), m_uaa.begin());
}

void PConAdIn::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, cornetui::IDC_ADAPTER_ADDRESS_EDIT, m_strAddress);
  DDV_MaxChars(dx, m_strAddress, 12);
}

const DWORD* PConAdIn::GetHelpIDs() {
  return kAdapterPageHelp;
}

// Keeps the caller's writing_ value, so a call made while writing_ is already set leaves it set.
void PConAdIn::refreshControls() {
  const bool was = writing_;
  writing_ = true;
  UpdateData(FALSE);
  writing_ = was;
}

void PConAdIn::enableItem(int id, BOOL enable) {
  if (CWnd* item = GetDlgItem(id)) item->EnableWindow(enable);
}

void PConAdIn::focusItem(int id) {
  if (CWnd* item = GetDlgItem(id)) GotoDlgCtrl(item);
}

void PConAdIn::enableApplyCancel(BOOL enable) {
  enableItem(IDOK, enable);
  enableItem(IDCANCEL, enable);
}

bool PConAdIn::applyEnabled() {
  CWnd* apply = GetDlgItem(IDOK);
  return apply && apply->IsWindowEnabled();
}

BOOL PConAdIn::OnInitDialog() {
  // The base OnInitDialog runs the data exchange, which fills the edit and raises EN_UPDATE.
  // writing_ keeps OnAddressUpdate from treating that as a user edit.
  writing_ = true;
  const BOOL result = CWFPropertyPage::OnInitDialog();
  writing_ = false;
  if (!result) return result;
  if (auto* edit = dynamic_cast<CEdit*>(GetDlgItem(cornetui::IDC_ADAPTER_ADDRESS_EDIT))) edit->LimitText(12);

  bool supervisor = false;
  if (m_nPrinter == 0 && m_nProtocol == 0) {
    m_record.Features = 0;
    enableItem(cornetui::IDC_SHOW_ADAPTER_INFO, FALSE);
  } else {
    BrokerScope scope;
    wf::net::NETADAPTERINFO info{};
    USHORT length = sizeof info;
    // Supervisor rights need a bound broker, a successful read, a reply at least the size of the
    // structure and a nonzero Supervisor field. Otherwise Control is cleared below, which disables
    // every button that depends on it.
    supervisor = scope.bound() &&
                 BceGetNetInfoRetry(m_nPrinter, m_nProtocol, wf::net::kItemAdapterInfo, &info, &length,
                                    nullptr, this) &&
                 length >= sizeof info && info.Supervisor != 0;
  }
  if (!supervisor) m_record.Control = 0;

  const uint8_t control = m_record.Control;
  const bool portPage7390 = m_nPageKind == 2 || m_nPageKind == 4;
  // Control bit 0x01 allows editing the address and bit 0x10 allows reset and flashing. Features
  // bits 0x02 and 0x04 show whether the adapter supports flashing and reset. On 7390 port pages
  // the flash button ignores both flash tests.
  if (!(control & 0x01)) enableItem(cornetui::IDC_ADAPTER_ADDRESS_EDIT, FALSE);
  if (!portPage7390 && !(m_record.Features & 0x02)) enableItem(cornetui::IDC_FLASH_NETWORK_CARD, FALSE);
  if (!(m_record.Features & 0x04)) enableItem(cornetui::IDC_RESET_ADAPTER, FALSE);
  if (!(control & 0x10)) {
    enableItem(cornetui::IDC_RESET_ADAPTER, FALSE);
    if (!portPage7390) enableItem(cornetui::IDC_FLASH_NETWORK_CARD, FALSE);
  }
  enableApplyCancel(FALSE);
  return result;
}

void PConAdIn::OnAddressUpdate() {
  if (writing_) return;
  enableApplyCancel(TRUE);
  const CString before = m_strAddress;
  UpdateData(TRUE);
  // Only non-hex input is refused while typing. The previous text is put back with writing_ set,
  // so restoring it does not re-enter this handler.
  if (!m_strAddress.IsEmpty() && !allHex(m_strAddress.str())) {
    showBadAddress(addressRange(m_record, false), this);
    m_strAddress = before;
    writing_ = true;
    SetDlgItemText(cornetui::IDC_ADAPTER_ADDRESS_EDIT, before);
    writing_ = false;
    if (auto* edit = dynamic_cast<CEdit*>(GetDlgItem(cornetui::IDC_ADAPTER_ADDRESS_EDIT)))
      edit->SetSel(0, -1);
  }
  focusItem(cornetui::IDC_ADAPTER_ADDRESS_EDIT);
}

BOOL PConAdIn::ValidateAdapterAddress(const CString& text) {
  const AddressRange range = addressRange(m_record, true);
  const std::string& s = text.str();
  bool valid = s.size() == 12 && allHex(s);
  // An all-zero address is accepted with no range or duplicate check, except on the 7390 class
  // where it is invalid.
  if (valid && s == "000000000000") {
    if (m_record.AdapterClass != wf::net::kClass7390) return TRUE;
    valid = false;
  }
  if (valid) valid = addressInRange(m_record, s);
  if (!valid) {
    showBadAddress(range, this);
    return FALSE;
  }

  uint8_t bytes[6];
  addressBytes(s, bytes);
  const bool shown = ShowWaitUpdate(this) == 1;
  auto hide = [shown] {
    if (shown) HideWaitUpdate();
  };
  uint32_t nets = 0;
  if (broker().getNets) broker().getNets(&nets);
  // Each network present in the getNets mask is asked to check the address, in the order 4, 1, 8,
  // 2. A failed request returns FALSE with no notice here. kAddressKnown from any network stops
  // with the duplicate notice.
  for (uint32_t bit : {4u, 1u, 8u, 2u}) {
    if (!(nets & bit)) continue;
    if (!BceSetNetInfoRetry(m_nPrinter, bit, wf::net::kItemAddressCheck, bytes, sizeof bytes, this)) {
      hide();
      return FALSE;
    }
    if (broker().lastResult == kAddressKnown) {
      hide();
      NtcDupAdAddr(this).DoModal();
      return FALSE;
    }
  }
  hide();
  return TRUE;
}

void PConAdIn::OnOK() {
  if (!applyEnabled()) return;
  if (!UpdateData(TRUE)) return;
  // An empty field is applied as the all-zero address.
  if (m_strAddress.IsEmpty()) m_strAddress = "000000000000";

  const uint8_t control = m_record.Control;
  const bool singlePort = m_record.AdapterClass == wf::net::kClassSinglePort ||
                          m_record.AdapterClass == wf::net::kClassSinglePortRuVa1;
  // The mask sent in Control has 0x40 for every class except the single-port ones, plus 0x80 when
  // the address changed. A single-port adapter with an unchanged address gives 0, and nothing is
  // written.
  uint8_t mask = singlePort ? 0 : 0x40;
  bool allZero = false;
  // Every early exit puts the original Control back, because the record is sent with the mask in
  // its place.
  auto refuse = [&] {
    m_record.Control = control;
    focusItem(IDOK);
  };

  BrokerScope scope;
  if (!scope.bound()) {
    m_record.Control = control;
    return;
  }
  if (m_strAddress != m_strAppliedAddress) {
    if (!ValidateAdapterAddress(m_strAddress)) return refuse();
    const uint8_t cls = m_record.AdapterClass;
    // On multi-port and 7390 adapters an address change resets all ports, so the user must confirm
    // it.
    if ((cls == wf::net::kClassMultiPort || cls == wf::net::kClassMultiPortSerial ||
         cls == wf::net::kClass7390) &&
        NtcResetAllPorts(this).DoModal() != IDOK)
      return refuse();
    mask |= 0x80;
    addressBytes(m_strAddress.str(), m_record.Address);
    allZero = std::all_of(std::begin(m_record.Address), std::end(m_record.Address),
                          [](uint8_t b) { return b == 0; });
  }
  m_record.Control = mask;

  const bool shown = ShowWaitUpdate(this) == 1;
  auto hide = [shown] {
    if (shown) HideWaitUpdate();
  };
  if ((m_nPageKind == 3 || m_nPageKind == 5) && (control & 0x02) &&
      !CheckAdapterPassword(m_nPrinter, m_nProtocol, m_uaa, this)) {
    hide();
    return refuse();
  }
  if (mask != 0 && BceSetNetInfoRetry(m_nPrinter, m_nProtocol, wf::net::kItemAdapterParms, &m_record,
                                      sizeof m_record, this)) {
    applied_ = true;
    m_strAppliedAddress = m_strAddress;
    // After an all-zero address is written, the record and both strings show the universal address
    // instead.
    if (allZero) {
      std::copy(std::begin(m_record.UniversalAddress), std::end(m_record.UniversalAddress), m_record.Address);
      m_strAddress = adapterAddressText(m_record.Address);
      m_strAppliedAddress = m_strAddress;
    }
    refreshControls();
    enableApplyCancel(FALSE);
  }
  hide();
  m_record.Control = control;
  focusItem(IDOK);
  CWFPropertyPage::OnOK();
}

void PConAdIn::applyPage() {
  // OnOK may change Address and Control before a write that is refused or fails. Restoring the
  // snapshot when applied_ stays false keeps m_record as it was.
  const wf::net::NETADAPTERPARMS before = m_record;
  applied_ = false;
  OnOK();
  if (!applied_) m_record = before;
}

BOOL PConAdIn::OnApply() {
  applyPage();
  // Always reports success to the sheet, whether or not the write happened.
  return TRUE;
}

void PConAdIn::OnCancel() {
  // Puts back the last applied address and disables Apply and Cancel again.
  m_strAddress = m_strAppliedAddress;
  refreshControls();
  enableApplyCancel(FALSE);
  focusItem(cornetui::IDC_ADAPTER_ADDRESS_EDIT);
  CWFPropertyPage::OnCancel();
}

LRESULT PConAdIn::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // When routePageButtons handles the message, with applyPage and OnCancel as its actions, the
  // base window procedure is skipped.
  if (routePageButtons(
          *this, message, wParam, lParam, [this] { applyPage(); }, [this] { OnCancel(); }))
    return 0;
  return CWFPropertyPage::WindowProc(message, wParam, lParam);
}

void PConAdIn::OnResetAdapter() {
  const uint8_t cls = m_record.AdapterClass;
  // Only multi-port classes with Control bit 0x02 ask for the password before the reset
  // confirmation.
  const bool protectedAdapter =
      (cls == wf::net::kClassMultiPort || cls == wf::net::kClassMultiPortSerial) && (m_record.Control & 0x02);
  if (!protectedAdapter || CheckAdapterPassword(m_nPrinter, m_nProtocol, m_uaa, this)) {
    if (NtcResetAd(this).DoModal() == IDOK) {
      BrokerScope scope;
      // The reset item carries no data. Its result is not checked here.
      if (scope.bound()) BceSetNetInfoRetry(m_nPrinter, m_nProtocol, wf::net::kItemReset, nullptr, 0, this);
    }
  }
  focusItem(cornetui::IDC_RESET_ADAPTER);
}

}  // namespace wf::netui
