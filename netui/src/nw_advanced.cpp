/*
 * Converts the NWADVANCED record to and from the flat NWAdvValues the dialogs exchange, picks the
 * dialog kind for an adapter and implements the dialog shared by all four kinds.
 * makeAdvancedDialog creates the concrete dialog and fills m_values from the record.
 * DoDataExchange moves m_values to and from the controls in the layout's table, and advancedRecord
 * merges the values back over the record as read. OK starts disabled and only a control change
 * enables it, and only while ChangesAllowed is nonzero.
 */
#include "nw_advanced.h"

#include <iterator>

#include "cornetui_ids.h"
#include "framework/ddx.h"
#include "nw_adv_dialogs.h"

namespace wf::netui {
namespace {

// Bits of the Sap byte: the plain kinds use the directed and broadcast bits, the extended kinds
// only the enabled bit.
constexpr std::uint8_t kSapDirected = 0x01;
constexpr std::uint8_t kSapBroadcast = 0x02;
constexpr std::uint8_t kSapEnabled = 0x80;
// PacketOptions bits, written back only for extended kinds.
constexpr std::uint8_t kPacketSigning = 0x01;
constexpr std::uint8_t kPacketChecksums = 0x02;
// BroadcastType values; the radio's 1 (All Routes) maps to 1 and its 0 (Single Routes) maps to 2.
constexpr std::uint8_t kAllRoutes = 1;
constexpr std::uint8_t kSingleRoutes = 2;

// The index is the FrameTypes bit number. Both conversions walk this one table, so reading and
// writing agree on bit order.
constexpr int NWAdvValues::*kFrameBits[] = {&NWAdvValues::frameBit0, &NWAdvValues::frameBit1,
                                            &NWAdvValues::frameBit2, &NWAdvValues::frameBit3};

bool extended(NWAdvKind kind) {
  return kind == NWAdvKind::EthernetExtended || kind == NWAdvKind::TokenRingExtended;
}

bool tokenRing(NWAdvKind kind) {
  return kind == NWAdvKind::TokenRing || kind == NWAdvKind::TokenRingExtended;
}

}  // namespace

// A nonzero nvramAdapter picks the extended kind. Any media other than these two constants yields
// no dialog.
std::optional<NWAdvKind> advancedDialogFor(std::uint8_t media, std::uint8_t nvramAdapter) {
  if (media == wf::net::kMediaTokenRing)
    return nvramAdapter ? NWAdvKind::TokenRingExtended : NWAdvKind::TokenRing;
  if (media == wf::net::kMediaEthernet)
    return nvramAdapter ? NWAdvKind::EthernetExtended : NWAdvKind::Ethernet;
  return std::nullopt;
}

// Each field is decoded on its own. E.g. Sap 0x83 sets directed, broadcast and enabled all to 1,
// and FrameTypes 0x0A sets frameBit1 and frameBit3. A BroadcastType other than 1 or 2 leaves the
// radio at -1, so no button is checked.
NWAdvValues advancedValues(const wf::net::NWADVANCED& record) {
  NWAdvValues v;
  v.directedSaps = (record.Sap & kSapDirected) ? 1 : 0;
  v.broadcastSaps = (record.Sap & kSapBroadcast) ? 1 : 0;
  v.sapsEnabled = (record.Sap & kSapEnabled) ? 1 : 0;
  for (std::size_t bit = 0; bit < std::size(kFrameBits); ++bit)
    v.*kFrameBits[bit] = (record.FrameTypes >> bit) & 1;
  v.packetSigning = (record.PacketOptions & kPacketSigning) ? 1 : 0;
  v.checksums = (record.PacketOptions & kPacketChecksums) ? 1 : 0;
  v.broadcastRoute = record.BroadcastType == kAllRoutes ? 1 : record.BroadcastType == kSingleRoutes ? 0 : -1;
  v.gsqTime = record.GsqWord1;
  v.gsqCount = record.GsqWord2;
  v.gsqSteady = record.GsqWord3;
  return v;
}

// Starting from a copy of `read` keeps every field this kind does not show.
wf::net::NWADVANCED advancedRecord(const wf::net::NWADVANCED& read, const NWAdvValues& v, NWAdvKind kind) {
  wf::net::NWADVANCED r = read;
  // Sap is rebuilt, not merged. An extended kind writes 0x80 or 0 and clears the directed and
  // broadcast bits. A plain kind writes only those two bits and clears 0x80, e.g. both SAP checks
  // on writes 0x03.
  if (extended(kind))
    r.Sap = v.sapsEnabled ? kSapEnabled : 0;
  else
    r.Sap = static_cast<std::uint8_t>((v.directedSaps ? kSapDirected : 0) |
                                      (v.broadcastSaps ? kSapBroadcast : 0));
  // Clearing first means FrameTypes bits 4 to 7 are always written as 0, whatever the record held.
  r.FrameTypes = 0;
  for (std::size_t bit = 0; bit < std::size(kFrameBits); ++bit)
    if (v.*kFrameBits[bit]) r.FrameTypes |= static_cast<std::uint8_t>(1u << bit);
  // A radio value of -1 matches neither test, so an unset radio keeps BroadcastType as read.
  if (tokenRing(kind)) {
    if (v.broadcastRoute == 1) r.BroadcastType = kAllRoutes;
    if (v.broadcastRoute == 0) r.BroadcastType = kSingleRoutes;
  }
  // PacketOptions is rebuilt from the two checks, clearing any other bits, and the GSQ values are
  // narrowed to 16 bits.
  if (extended(kind)) {
    r.PacketOptions = static_cast<std::uint8_t>((v.packetSigning ? kPacketSigning : 0) |
                                                (v.checksums ? kPacketChecksums : 0));
    r.GsqWord1 = static_cast<std::uint16_t>(v.gsqTime);
    r.GsqWord2 = static_cast<std::uint16_t>(v.gsqCount);
    r.GsqWord3 = static_cast<std::uint16_t>(v.gsqSteady);
  }
  return r;
}

// Clicks in the listed id ranges and edits of the three GSQ fields all reach OnChange, which only
// enables OK.
IMPLEMENT_DYNAMIC(NWAdvDialog, CWFDialog)
BEGIN_MESSAGE_MAP(NWAdvDialog, CWFDialog)
ON_COMMAND_RANGE(cornetui::IDC_ENABLE_PACKET_SIGNING, cornetui::IDC_ENABLE_CHECKSUMS, OnChange)
ON_COMMAND_RANGE(cornetui::IDC_DIRECTED_SAPS, cornetui::IDC_ETHERNET_SNAP, OnChange)
ON_COMMAND_RANGE(cornetui::IDC_ENABLE_SAPS, cornetui::IDC_ENABLE_SAPS, OnChange)
ON_EN_CHANGE(cornetui::IDC_INITIAL_GSQ_TIME_EDIT, OnNumberChange)
ON_EN_CHANGE(cornetui::IDC_INITIAL_GSQ_COUNT_EDIT, OnNumberChange)
ON_EN_CHANGE(cornetui::IDC_STEADY_STATE_GSQ_EDIT, OnNumberChange)
END_MESSAGE_MAP()

NWAdvDialog::NWAdvDialog(const NWAdvLayout& layout, CWnd* parent)
    : CWFDialog(layout.templateId, parent), layout_(layout) {}

// The layout's help table: pairs of control id and help id ending in 0, 0.
const DWORD* NWAdvDialog::GetHelpIDs() {
  return layout_.help;
}

// Binds each table row to its NWAdvValues field through the row's member pointer. A Number is
// range-checked right after its text is exchanged, using the bounds stored in its row.
void NWAdvDialog::DoDataExchange(CDataExchange* dx) {
  CWFDialog::DoDataExchange(dx);
  for (const NWAdvControl& c : layout_.controls) {
    int& value = m_values.*(c.member);
    switch (c.kind) {
      case NWAdvControl::Check:
        DDX_Check(dx, c.id, value);
        break;
      case NWAdvControl::Radio:
        DDX_Radio(dx, c.id, value);
        break;
      case NWAdvControl::Number:
        DDX_Text(dx, c.id, value);
        DDV_MinMaxInt(dx, value, c.low, c.high);
        break;
    }
  }
}

// Runs the base first, then adjusts the windows. A null from GetDlgItem, for an id the template
// lacks, is skipped.
BOOL NWAdvDialog::OnInitDialog() {
  const BOOL result = CWFDialog::OnInitDialog();
  if (!ChangesAllowed) {
    for (const NWAdvControl& c : layout_.controls) {
      if (CWnd* item = GetDlgItem(c.id)) item->EnableWindow(FALSE);
      // A radio group names its first button only.
      if (c.kind == NWAdvControl::Radio)
        if (CWnd* second = GetDlgItem(c.id + 1)) second->EnableWindow(FALSE);
    }
  }
  // Hidden packet controls stay in the control table, so their values are still exchanged.
  if (extended(layout_.kind) && HidePacketSettings)
    for (int id : {cornetui::IDC_ENABLE_PACKET_SIGNING, cornetui::IDC_ENABLE_CHECKSUMS,
                   cornetui::IDC_PACKET_SETTINGS_GROUP})
      if (CWnd* item = GetDlgItem(id)) item->ShowWindow(SW_HIDE);
  // OK starts disabled so the dialog cannot be accepted until a control changes. With
  // ChangesAllowed 0, OnChange returns early and OK is never enabled.
  if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(FALSE);
  return result;
}

void NWAdvDialog::OnChange(UINT) {
  if (!ChangesAllowed) return;
  if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(TRUE);
}

void NWAdvDialog::OnNumberChange() {
  OnChange(0);
}

// Returns without calling the base while an OK control exists and is disabled. With no OK control
// the base runs.
void NWAdvDialog::OnOK() {
  CWnd* ok = GetDlgItem(IDOK);
  if (ok && !ok->IsWindowEnabled()) return;
  CWFDialog::OnOK();
}

// The switch covers the four kinds. m_values is filled from the record before the dialog is
// returned, so the record's settings are in place for the exchange.
std::unique_ptr<NWAdvDialog> makeAdvancedDialog(NWAdvKind kind, const wf::net::NWADVANCED& record,
                                                CWnd* parent) {
  std::unique_ptr<NWAdvDialog> dialog;
  switch (kind) {
    case NWAdvKind::TokenRing:
      dialog = std::make_unique<NWAdvTR>(parent);
      break;
    case NWAdvKind::Ethernet:
      dialog = std::make_unique<NWAdvEth>(parent);
      break;
    case NWAdvKind::EthernetExtended:
      dialog = std::make_unique<NWAdvEthX>(parent);
      break;
    case NWAdvKind::TokenRingExtended:
      dialog = std::make_unique<NWAdvTRX>(parent);
      break;
  }
  dialog->m_values = advancedValues(record);
  return dialog;
}

}  // namespace wf::netui
