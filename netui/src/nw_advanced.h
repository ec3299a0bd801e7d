#pragma once
// The NetWare advanced settings (item 5, NWADVANCED) as the four "NetWare
// Advanced Settings" dialogs show them: which dialog an adapter gets, the
// record's fields as dialog values and back, and the dialogs' common base.
// Each dialog names its controls, in exchange order, in one table.
#include <array>
#include <memory>
#include <optional>
#include <span>

#include "transports/common/net_items.h"
#include "wf_dialog.h"

namespace wf::netui {

// The dialogs' values: check boxes 0 or 1, the broadcast radio 0 Single
// Routes, 1 All Routes, -1 none.
struct NWAdvValues {
  int directedSaps = 0;
  int broadcastSaps = 0;
  int sapsEnabled = 0;
  int frameBit0 = 0;  // FrameTypes bits 0-3: Ethernet Type II, 802.3, 802.2, SNAP;
  int frameBit1 = 0;  // Token-Ring TR, TR Source Routed, TR SNAP, TR SNAP Source Routed
  int frameBit2 = 0;
  int frameBit3 = 0;
  int packetSigning = 0;
  int checksums = 0;
  int broadcastRoute = -1;
  int gsqTime = 0;    // GsqWord1, "Initial GSQ Time"
  int gsqCount = 0;   // GsqWord2, "Initial GSQ Count"
  int gsqSteady = 0;  // GsqWord3, "Steady State GSQ Time"
};

enum class NWAdvKind { TokenRing, Ethernet, EthernetExtended, TokenRingExtended };

// By the adapter's media (1 Token-Ring, 2 Ethernet) and whether its NetWare
// settings are kept in NVRAM; none for another media.
std::optional<NWAdvKind> advancedDialogFor(std::uint8_t media, std::uint8_t nvramAdapter);

NWAdvValues advancedValues(const wf::net::NWADVANCED& record);
// The record again from `read` and what the dialog of `kind` shows; fields it
// does not show stay as read.
wf::net::NWADVANCED advancedRecord(const wf::net::NWADVANCED& read, const NWAdvValues& values,
                                   NWAdvKind kind);

// One control of a dialog, in exchange order.
struct NWAdvControl {
  enum Kind { Check, Radio, Number } kind;
  int id;
  int NWAdvValues::*member;
  int low = 0, high = 0;  // a number's range
};

struct NWAdvLayout {
  int templateId;
  NWAdvKind kind;
  std::span<const NWAdvControl> controls;
  const DWORD* help;
};

class NWAdvDialog : public CWFDialog {
  DECLARE_DYNAMIC(NWAdvDialog)
 public:
  NWAdvDialog(const NWAdvLayout& layout, CWnd* parent);

  const DWORD* GetHelpIDs() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;

  NWAdvKind kind() const { return layout_.kind; }

  NWAdvValues m_values;
  BYTE ChangesAllowed = 1;     // 0: shown, nothing can be changed
  int HidePacketSettings = 0;  // extended dialogs in RPRINTER mode

 private:
  void OnChange(UINT id);
  void OnNumberChange();
  const NWAdvLayout& layout_;
  DECLARE_MESSAGE_MAP()
};

// The dialog of `kind`, filled from `record`.
std::unique_ptr<NWAdvDialog> makeAdvancedDialog(NWAdvKind kind, const wf::net::NWADVANCED& record,
                                                CWnd* parent);

}  // namespace wf::netui
