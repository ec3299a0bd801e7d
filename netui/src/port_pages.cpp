/*
 * Four adapter property pages, each deriving from the one before, load a copy of the adapter
 * record in SetAdapterValues. They show parts of it through combo boxes, radios and a timeout
 * edit, and write the choices back into m_record in OnOK before calling the base OnOK. Combo
 * entries come from bit tables: only bits in the record's supported mask are listed, and each
 * item's data is its bit. Selecting and reading go by that bit, not by index. Every
 * SetAdapterValues, OnOK and OnCancel calls its base, and m_nPageKind picks the controls bound.
 */
#include "port_pages.h"

#include <algorithm>
#include <iterator>

#include "cornetui_ids.h"
#include "factories.h"
#include "framework/ddx.h"
#include "notices.h"

namespace wf::netui {
namespace {

// One entry of a list: the bit of the record's mask and its text, fixed or
// from the string table.
struct BitText {
  // A single bit of the mask; it is also the item data of its combo entry.
  uint16_t bit;
  UINT stringId;
  // When non-null it is the text shown, and stringId, then 0, is not used.
  const char* fixed;
};

constexpr BitText kPrintModes[] = {{0x80, cornetui::IDS_PRINT_MODE_STANDARD, nullptr},
                                   {0x40, cornetui::IDS_PRINT_MODE_ENHANCED, nullptr},
                                   {0x20, cornetui::IDS_PRINT_MODE_SWIFTPAK, nullptr}};
// These masks are 16 bits wide; the other tables fit in 8.
constexpr BitText kBaudRates[] = {{0x8000, 0, "110"},
                                  {0x4000, 0, "150"},
                                  {0x2000, 0, "300"},
                                  {0x1000, 0, "600"},
                                  {0x0800, cornetui::IDS_BAUD_1200, nullptr},
                                  {0x0400, cornetui::IDS_BAUD_2400, nullptr},
                                  {0x0200, cornetui::IDS_BAUD_4800, nullptr},
                                  {0x0100, cornetui::IDS_BAUD_9600, nullptr},
                                  {0x0080, cornetui::IDS_BAUD_19200, nullptr},
                                  {0x0040, cornetui::IDS_BAUD_38400, nullptr},
                                  {0x0020, cornetui::IDS_BAUD_57600, nullptr},
                                  {0x0010, cornetui::IDS_BAUD_115200, nullptr}};
constexpr BitText kParities[] = {{0x80, cornetui::IDS_PARITY_NONE, nullptr},
                                 {0x40, cornetui::IDS_PARITY_ODD, nullptr},
                                 {0x20, cornetui::IDS_PARITY_EVEN, nullptr},
                                 {0x10, cornetui::IDS_PARITY_SPACE, nullptr},
                                 {0x08, cornetui::IDS_PARITY_MARK, nullptr}};
constexpr BitText kDataBits[] = {{0x80, 0, "5"}, {0x40, 0, "6"}, {0x20, 0, "7"}, {0x10, 0, "8"}};
constexpr BitText kStopBits[] = {
    {0x80, 0, "1"}, {0x40, cornetui::IDS_STOP_BITS_1_5, nullptr}, {0x20, 0, "2"}};

template <std::size_t N>
void fillBitList(CComboBox& list, const BitText (&table)[N], uint16_t supported) {
  // The list is cleared first, so a second call replaces the entries instead of appending.
  // Example: supported 0xC0 with kPrintModes lists Standard and Enhanced, with item data 0x80 and
  // 0x40.
  list.ResetContent();
  for (const BitText& entry : table) {
    if (!(supported & entry.bit)) continue;
    CString text;
    if (entry.fixed)
      text = entry.fixed;
    else
      text.LoadString(entry.stringId);
    list.SetItemData(list.AddString(text), entry.bit);
  }
}

// Selects the entry of `current`; none when it is no single listed bit.
void selectBit(CComboBox& list, uint16_t current) {
  // Before the page has a window the combo has none, so nothing is done.
  if (!list.GetSafeHwnd()) return;
  int found = -1;
  for (int i = 0; i < list.GetCount(); ++i)
    if (list.GetItemData(i) == current) found = i;
  list.SetCurSel(found);
}

// Adds `current` when the list lacks it, by its name where the table knows
// it, else as its number: what the adapter holds always shows.
template <std::size_t N>
void listCurrentBit(CComboBox& list, const BitText (&table)[N], uint16_t current) {
  if (!list.GetSafeHwnd()) return;
  // Already listed: nothing to add.
  for (int i = 0; i < list.GetCount(); ++i)
    if (list.GetItemData(i) == current) return;
  CString text;
  const auto known = std::find_if(std::begin(table), std::end(table),
                                  [current](const BitText& entry) { return entry.bit == current; });
  // Example: current 0x10 is not in kPrintModes and is added as "0x10". Current 0x40, when outside
  // the supported mask, is added by its Enhanced name.
  if (known == std::end(table))
    text.Format("0x%02X", static_cast<unsigned>(current));
  else if (known->fixed)
    text = known->fixed;
  else
    text.LoadString(known->stringId);
  list.SetItemData(list.AddString(text), current);
}

// The bit of the selected entry; `current` when nothing is selected.
template <class T>
void readBit(const CComboBox& list, T& current) {
  if (!list.GetSafeHwnd()) return;
  const int index = list.GetCurSel();
  // With no selection `current` is left unchanged. The template lets the function write fields of
  // any width, and the item data is narrowed by cast.
  if (index >= 0) current = static_cast<T>(list.GetItemData(index));
}

template <class Page, Factory F>
CObject* makePortPage(const MakerContext& context) {
  // The adapter values are stored before the page has a window; DoDataExchange and OnInitDialog
  // show them once it is created.
  auto* page = new Page;
  page->SetAdapterValues(context.record, context.printer, context.protocol);
  return page;
}
// Registers one maker per page class while this file's statics are initialised.
const bool portPagesRegistered =
    (setFactoryMaker(Factory::ConAdP4, &makePortPage<PConAdP4, Factory::ConAdP4>),
     setFactoryMaker(Factory::ConAdPR, &makePortPage<PConAdPR, Factory::ConAdPR>),
     setFactoryMaker(Factory::ConAdS4, &makePortPage<PConAdS4, Factory::ConAdS4>),
     setFactoryMaker(Factory::ConAdSR, &makePortPage<PConAdSR, Factory::ConAdSR>), true);

}  // namespace

BOOL CheckTimeout(long timeout, uint16_t maximum, CWnd* parent) {
  // A timeout equal to the maximum passes. Example: with maximum 60, timeout 61 shows the notice
  // with 60 and returns FALSE.
  if (timeout <= maximum) return TRUE;
  NtcMaxTimeout notice(parent);
  notice.m_nMaxTimeout = maximum;
  notice.DoModal();
  return FALSE;
}

// ---- PConAdP4 ----

IMPLEMENT_DYNCREATE(PConAdP4, PConAdIn)
BEGIN_MESSAGE_MAP(PConAdP4, PConAdIn)
ON_EN_UPDATE(cornetui::IDC_PRINTER_TIMEOUT_EDIT, OnTimeoutUpdate)
ON_CBN_SELCHANGE(cornetui::IDC_PRINT_MODE_COMBO, OnSettingChanged)
END_MESSAGE_MAP()

PConAdP4::PConAdP4(int templateId) : PConAdIn(templateId) {}

void PConAdP4::SetAdapterValues(wf::net::NETADAPTERPARMS record, USHORT printer, UINT protocol) {
  PConAdIn::SetAdapterValues(record, printer, protocol);
  // For any other port type m_nTimeout keeps its previous value.
  if (m_record.PortType == wf::net::kPortTypeParallel)
    m_nTimeout = m_record.ParallelVar4;
  else if (m_record.PortType == wf::net::kPortTypeSerial)
    m_nTimeout = m_record.SerialVar4;
}

uint16_t PConAdP4::maximumTimeout() const {
  if (m_record.PortType == wf::net::kPortTypeParallel) return m_record.ParallelVar3;
  if (m_record.PortType == wf::net::kPortTypeSerial) return m_record.SerialVar3;
  // For other port types only a timeout of 0 passes CheckTimeout.
  return 0;
}

void PConAdP4::DoDataExchange(CDataExchange* dx) {
  PConAdIn::DoDataExchange(dx);
  // Page kinds 4 and above bind no print mode combo.
  if (m_nPageKind < 4) DDX_Control(dx, cornetui::IDC_PRINT_MODE_COMBO, m_cbPrintMode);
  DDX_Text(dx, cornetui::IDC_PRINTER_TIMEOUT_EDIT, m_nTimeout);
  DDV_MinMaxInt(dx, m_nTimeout, 0, 999999);
}

void PConAdP4::selectPrintMode() {
  if (!parallelPort()) return;
  // The current mode is added first, so it can always be selected, even when it is outside the
  // supported mask.
  listCurrentBit(m_cbPrintMode, kPrintModes, m_record.ParallelVar6);
  selectBit(m_cbPrintMode, m_record.ParallelVar6);
}

BOOL PConAdP4::OnInitDialog() {
  if (!PConAdIn::OnInitDialog()) return FALSE;
  // Only kinds 2 and 3 carry the print mode combo.
  const bool parallelPage = m_nPageKind == 2 || m_nPageKind == 3;
  if (parallelPage && m_cbPrintMode.GetSafeHwnd()) {
    m_cbPrintMode.ResetContent();
    // On a port that is not parallel the combo is left empty.
    if (parallelPort()) fillBitList(m_cbPrintMode, kPrintModes, m_record.ParallelVar5);
    selectPrintMode();
  }
  // Without bit 0x04 in Control, the timeout and the print mode cannot be edited.
  if (!(m_record.Control & 0x04)) {
    enableItem(cornetui::IDC_PRINTER_TIMEOUT_EDIT, FALSE);
    if (parallelPage) enableItem(cornetui::IDC_PRINT_MODE_COMBO, FALSE);
  }
  return TRUE;
}

void PConAdP4::OnTimeoutUpdate() {
  // Skipped while writing_ is set; otherwise any edit marks the page as changed.
  if (writing_) return;
  enableApplyCancel(TRUE);
  if (!UpdateData(TRUE)) return;
  // An over-large value is put back to the maximum after the notice. Example: with maximum 30,
  // typing 45 shows the notice and the field returns to 30.
  if (!CheckTimeout(m_nTimeout, maximumTimeout(), this)) {
    m_nTimeout = maximumTimeout();
    refreshControls();
  }
  // Focus returns to the edit, also after the notice has closed.
  focusItem(cornetui::IDC_PRINTER_TIMEOUT_EDIT);
}

void PConAdP4::OnOK() {
  if (!applyEnabled() || !UpdateData(TRUE)) return;
  // An over-large timeout aborts the apply with nothing written. Past this check the value lies
  // between 0 and a uint16_t maximum, so the casts below keep it whole.
  if (!CheckTimeout(m_nTimeout, maximumTimeout(), this)) return;
  if (m_record.PortType == wf::net::kPortTypeParallel)
    m_record.ParallelVar4 = static_cast<uint16_t>(m_nTimeout);
  else if (m_record.PortType == wf::net::kPortTypeSerial)
    m_record.SerialVar4 = static_cast<uint16_t>(m_nTimeout);
  // The mode is read back only where the combo was filled.
  if ((m_nPageKind == 2 || m_nPageKind == 3) && parallelPort()) readBit(m_cbPrintMode, m_record.ParallelVar6);
  // The record is updated before the base OnOK, so the base sees the new values.
  PConAdIn::OnOK();
}

void PConAdP4::OnCancel() {
  // The controls are reset from m_record as OnOK last wrote it, which drops unapplied edits.
  if (m_nPageKind == 2 || m_nPageKind == 3) selectPrintMode();
  if (m_record.PortType == wf::net::kPortTypeParallel)
    m_nTimeout = m_record.ParallelVar4;
  else if (m_record.PortType == wf::net::kPortTypeSerial)
    m_nTimeout = m_record.SerialVar4;
  refreshControls();
  PConAdIn::OnCancel();
}

// ---- PConAdPR ----

IMPLEMENT_DYNCREATE(PConAdPR, PConAdP4)
BEGIN_MESSAGE_MAP(PConAdPR, PConAdP4)
ON_BN_CLICKED(cornetui::IDC_NPAP_ON, OnSettingChanged)
ON_BN_CLICKED(cornetui::IDC_NPAP_AUTO, OnSettingChanged)
ON_BN_CLICKED(cornetui::IDC_NPAP_OFF, OnSettingChanged)
ON_BN_CLICKED(cornetui::IDC_ADVANCED_SETTINGS, OnAdvancedCmd)
ON_BN_CLICKED(cornetui::IDC_SET_PASSWORD, OnPasswordCmd)
END_MESSAGE_MAP()

PConAdPR::PConAdPR(int templateId) : PConAdP4(templateId) {}

void PConAdPR::npapFromRecord() {
  const uint8_t mode = m_record.NpapMode;
  // Bits are tested in the order 0x02, 0x04, 0x01, giving radio index 0 (On), 1 (Auto) or 2 (Off);
  // none of them gives -1, which checks no radio. Example: 0x06 gives 0 and 0x84 gives 1.
  m_nNpap = (mode & 0x02) ? 0 : (mode & 0x04) ? 1 : (mode & 0x01) ? 2 : -1;
}

void PConAdPR::SetAdapterValues(wf::net::NETADAPTERPARMS record, USHORT printer, UINT protocol) {
  PConAdP4::SetAdapterValues(record, printer, protocol);
  npapFromRecord();
  // Bit 0x80 of NpapMode is shown as Yes or No.
  m_strNpapActive.LoadString((m_record.NpapMode & 0x80) ? cornetui::IDS_YES : cornetui::IDS_NO);
}

void PConAdPR::DoDataExchange(CDataExchange* dx) {
  PConAdP4::DoDataExchange(dx);
  // Only page kind 3 binds the NPAP controls.
  if (m_nPageKind == 3) {
    DDX_Text(dx, cornetui::IDC_NPAP_ACTIVE_EDIT, m_strNpapActive);
    DDV_MaxChars(dx, m_strNpapActive, 5);
    DDX_Radio(dx, cornetui::IDC_NPAP_ON, m_nNpap);
  }
}

BOOL PConAdPR::OnInitDialog() {
  if (!PConAdP4::OnInitDialog()) return FALSE;
  if (m_nPageKind == 3 && !(m_record.Control & 0x04))
    for (int id : {cornetui::IDC_NPAP_ON, cornetui::IDC_NPAP_AUTO, cornetui::IDC_NPAP_OFF,
                   cornetui::IDC_NPAP_ACTIVE_EDIT})
      enableItem(id, FALSE);
  // Without bit 0x02 in Control, Set Password is disabled on kinds 3 and 5.
  if ((m_nPageKind == 3 || m_nPageKind == 5) && !(m_record.Control & 0x02))
    enableItem(cornetui::IDC_SET_PASSWORD, FALSE);
  return TRUE;
}

void PConAdPR::OnOK() {
  if (!applyEnabled() || !UpdateData(TRUE)) return;
  if (m_nPageKind == 3) {
    // This is the inverse of npapFromRecord. The whole byte is replaced, so bit 0x80 and any other
    // bits are dropped. Example: Auto (1) writes 0x04, and -1 leaves NpapMode unchanged.
    static constexpr uint8_t kModes[] = {0x02, 0x04, 0x01};
    if (m_nNpap >= 0 && m_nNpap < 3) m_record.NpapMode = kModes[m_nNpap];
  }
  PConAdP4::OnOK();
}

void PConAdPR::OnCancel() {
  refreshControls();
  // The radios are reset from the record as it was last written.
  if (m_nPageKind == 3) npapFromRecord();
  PConAdP4::OnCancel();
}

void PConAdPR::SetAdapterPassword() {
  // Focus goes back to the button after the password dialog.
  wf::netui::SetAdapterPassword(m_nPrinter, m_nProtocol, m_uaa, this);
  focusItem(cornetui::IDC_SET_PASSWORD);
}

// ---- PConAdS4 ----

IMPLEMENT_DYNCREATE(PConAdS4, PConAdPR)
BEGIN_MESSAGE_MAP(PConAdS4, PConAdPR)
ON_CBN_SELCHANGE(cornetui::IDC_STOP_BITS_COMBO, OnSettingChanged)
ON_CBN_SELCHANGE(cornetui::IDC_PARITY_COMBO, OnSettingChanged)
ON_CBN_SELCHANGE(cornetui::IDC_DATA_BITS_COMBO, OnSettingChanged)
ON_CBN_SELCHANGE(cornetui::IDC_BAUD_RATE_COMBO, OnSettingChanged)
ON_BN_CLICKED(cornetui::IDC_DTR, OnSettingChanged)
ON_BN_CLICKED(cornetui::IDC_XON_XOFF, OnSettingChanged)
END_MESSAGE_MAP()

PConAdS4::PConAdS4(int templateId) : PConAdPR(templateId) {}

void PConAdS4::SetAdapterValues(wf::net::NETADAPTERPARMS record, USHORT printer, UINT protocol) {
  PConAdPR::SetAdapterValues(record, printer, protocol);
  // 0x80 checks DTR (index 0) and 0x40 checks XON/XOFF (index 1); any other value checks neither.
  m_nHandshake = m_record.SerialVar14 == 0x80 ? 0 : m_record.SerialVar14 == 0x40 ? 1 : -1;
}

void PConAdS4::DoDataExchange(CDataExchange* dx) {
  PConAdPR::DoDataExchange(dx);
  DDX_Control(dx, cornetui::IDC_STOP_BITS_COMBO, m_cbStopBits);
  DDX_Control(dx, cornetui::IDC_PARITY_COMBO, m_cbParity);
  DDX_Control(dx, cornetui::IDC_DATA_BITS_COMBO, m_cbDataBits);
  DDX_Control(dx, cornetui::IDC_BAUD_RATE_COMBO, m_cbBaudRate);
  DDX_Radio(dx, cornetui::IDC_DTR, m_nHandshake);
}

void PConAdS4::selectSerialValues() {
  selectBit(m_cbBaudRate, m_record.SerialVar6);
  selectBit(m_cbParity, m_record.SerialVar8);
  selectBit(m_cbDataBits, m_record.SerialVar10);
  selectBit(m_cbStopBits, m_record.SerialVar12);
}

BOOL PConAdS4::OnInitDialog() {
  if (!PConAdPR::OnInitDialog()) return FALSE;
  // All four combos are filled on the test of the baud combo's window. No listCurrentBit is called
  // here, so a current value outside its supported mask leaves that combo with no selection.
  if (m_cbBaudRate.GetSafeHwnd()) {
    fillBitList(m_cbBaudRate, kBaudRates, m_record.SerialVar5);
    fillBitList(m_cbParity, kParities, m_record.SerialVar7);
    fillBitList(m_cbDataBits, kDataBits, m_record.SerialVar9);
    fillBitList(m_cbStopBits, kStopBits, m_record.SerialVar11);
    selectSerialValues();
  }
  // Bits 0x80 and 0x40 of SerialVar13 gate the DTR and XON/XOFF radios, the same values that OnOK
  // writes to SerialVar14.
  if (!(m_record.SerialVar13 & 0x80)) enableItem(cornetui::IDC_DTR, FALSE);
  if (!(m_record.SerialVar13 & 0x40)) enableItem(cornetui::IDC_XON_XOFF, FALSE);
  if (!(m_record.Control & 0x04))
    for (int id : {cornetui::IDC_BAUD_RATE_COMBO, cornetui::IDC_DATA_BITS_COMBO, cornetui::IDC_PARITY_COMBO,
                   cornetui::IDC_STOP_BITS_COMBO, cornetui::IDC_DTR, cornetui::IDC_XON_XOFF})
      enableItem(id, FALSE);
  return TRUE;
}

void PConAdS4::OnOK() {
  if (!applyEnabled() || !UpdateData(TRUE)) return;
  // With no handshake checked (-1), SerialVar14 keeps its value.
  if (m_nHandshake == 0) m_record.SerialVar14 = 0x80;
  if (m_nHandshake == 1) m_record.SerialVar14 = 0x40;
  // A combo with no selection leaves its field unchanged.
  readBit(m_cbBaudRate, m_record.SerialVar6);
  readBit(m_cbDataBits, m_record.SerialVar10);
  readBit(m_cbParity, m_record.SerialVar8);
  readBit(m_cbStopBits, m_record.SerialVar12);
  PConAdPR::OnOK();
}

void PConAdS4::OnCancel() {
  selectSerialValues();
  PConAdPR::OnCancel();
}

// ---- PConAdSR ----

IMPLEMENT_DYNCREATE(PConAdSR, PConAdS4)
BEGIN_MESSAGE_MAP(PConAdSR, PConAdS4)
ON_BN_CLICKED(cornetui::IDC_SR_NPAP_ON, OnSettingChanged)
ON_BN_CLICKED(cornetui::IDC_SR_NPAP_OFF, OnSettingChanged)
END_MESSAGE_MAP()

PConAdSR::PConAdSR(int templateId) : PConAdS4(templateId) {}

void PConAdSR::serialNpapFromRecord() {
  const uint8_t mode = m_record.NpapMode;
  // This page has no Auto radio. 0x02 gives 0 (On); otherwise 0x01 gives 1 (Off), and 0x04 alone
  // gives -1. Example: 0x03 gives 0 and 0x05 gives 1.
  m_nSerialNpap = (mode & 0x02) ? 0 : (mode & 0x01) ? 1 : -1;
}

void PConAdSR::SetAdapterValues(wf::net::NETADAPTERPARMS record, USHORT printer, UINT protocol) {
  PConAdS4::SetAdapterValues(record, printer, protocol);
  serialNpapFromRecord();
}

void PConAdSR::DoDataExchange(CDataExchange* dx) {
  PConAdS4::DoDataExchange(dx);
  DDX_Radio(dx, cornetui::IDC_SR_NPAP_ON, m_nSerialNpap);
}

BOOL PConAdSR::OnInitDialog() {
  if (!PConAdS4::OnInitDialog()) return FALSE;
  if (!(m_record.Control & 0x04)) {
    enableItem(cornetui::IDC_SR_NPAP_ON, FALSE);
    enableItem(cornetui::IDC_SR_NPAP_OFF, FALSE);
  }
  return TRUE;
}

void PConAdSR::OnOK() {
  if (!applyEnabled() || !UpdateData(TRUE)) return;
  // Replaces the whole NpapMode byte; -1 leaves it unchanged.
  if (m_nSerialNpap == 0) m_record.NpapMode = 0x02;
  if (m_nSerialNpap == 1) m_record.NpapMode = 0x01;
  PConAdS4::OnOK();
}

void PConAdSR::OnCancel() {
  serialNpapFromRecord();
  PConAdS4::OnCancel();
}

}  // namespace wf::netui
