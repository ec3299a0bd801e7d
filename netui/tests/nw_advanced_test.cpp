// The NetWare advanced settings dialogs: which one an adapter gets, the
// record's fields to the controls and back, and when OK may be used.
#include <cstring>
#include <string>
#include <vector>

#include "framework/controls.h"
#include "netui_fixture.h"
#include "nw_advanced.h"

namespace wf::netui::testing {
namespace {

// Checks how the NetWare advanced settings logic picks a dialog kind from media and NVRAM, moves
// an NWADVANCED record into dialog values and back, and drives each dialog through its template.
// advRecord builds records field by field, and sameRecord compares them byte for byte. Pure tests
// call advancedDialogFor, advancedValues and advancedRecord. The fixture tests build a dialog with
// makeAdvancedDialog and register a handler on its template ID before DoModal. That handler reads
// the controls, clicks them and presses OK or Cancel, and the test then rebuilds the record from
// m_values.
wf::net::NWADVANCED advRecord(uint8_t sap, uint8_t frames, uint8_t broadcast, uint8_t packets, uint16_t g1,
                              uint16_t g2, uint16_t g3) {
  return wf::net::NWADVANCED{sap, frames, broadcast, packets, g1, g2, g3};
}

bool sameRecord(const wf::net::NWADVANCED& a, const wf::net::NWADVANCED& b) {
  // Byte comparison covers every field and any padding, so records must come from advRecord
  // (value-initialised aggregate) on both sides.
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Media 1 maps to Token Ring and 2 to Ethernet, and any nonzero NVRAM byte (1 or 5) selects the
// extended variant. Media 0 or 3 yields no dialog at all.
TEST(NWAdvancedRecord, MediaAndNvramChooseTheDialog) {
  const struct {
    uint8_t media, nvram;
    std::optional<NWAdvKind> kind;
  } cases[] = {
      {1, 0, NWAdvKind::TokenRing},         {2, 0, NWAdvKind::Ethernet}, {2, 1, NWAdvKind::EthernetExtended},
      {1, 5, NWAdvKind::TokenRingExtended}, {3, 0, std::nullopt},        {0, 1, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(advancedDialogFor(c.media, c.nvram), c.kind) << int(c.media) << int(c.nvram);
}

// 0xF3 yields directed, broadcast and enabled SAPs all set. The low nibble of 0xF5 comes back as
// frame bits summing to 5, and broadcast type 3 has no radio (-1).
TEST(NWAdvancedRecord, FieldsTheDialogDoesNotShowStayAsRead) {
  const auto read = advRecord(0xF3, 0xF5, 3, 0x03, 30, 10, 90);
  const NWAdvValues v = advancedValues(read);
  EXPECT_EQ(v.directedSaps, 1);
  EXPECT_EQ(v.broadcastSaps, 1);
  EXPECT_EQ(v.sapsEnabled, 1);
  EXPECT_EQ(v.frameBit0 + 2 * v.frameBit1 + 4 * v.frameBit2 + 8 * v.frameBit3, 5);
  EXPECT_EQ(v.broadcastRoute, -1);
  EXPECT_EQ(v.gsqTime, 30);
  EXPECT_EQ(v.gsqCount, 10);
  EXPECT_EQ(v.gsqSteady, 90);

  const struct {
    NWAdvKind kind;
    // Non-extended kinds keep only Sap bits 0 and 1 (0xF3 becomes 0x03), and extended kinds keep
    // only bit 7 (0x80). In every kind FrameTypes drops its high nibble (0xF5 becomes 0x05), and
    // packets and GSQ pass through unchanged.
    wf::net::NWADVANCED built;
  } cases[] = {
      // SAP and frame bits exactly as shown; broadcast type 3 kept with no radio.
      {NWAdvKind::TokenRing, advRecord(0x03, 0x05, 3, 0x03, 30, 10, 90)},
      {NWAdvKind::Ethernet, advRecord(0x03, 0x05, 3, 0x03, 30, 10, 90)},
      // Extended: only "SAPs enabled" remains of Sap.
      {NWAdvKind::EthernetExtended, advRecord(0x80, 0x05, 3, 0x03, 30, 10, 90)},
      {NWAdvKind::TokenRingExtended, advRecord(0x80, 0x05, 3, 0x03, 30, 10, 90)},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(sameRecord(advancedRecord(read, v, c.kind), c.built)) << int(c.kind);
}

TEST(NWAdvancedRecord, TheRadioAndThePacketAndGsqValuesGoBack) {
  // Broadcast 1 shows as route 1, 2 as route 0, and 0 or 3 as -1. An untouched radio must write
  // back the byte exactly as read.
  for (uint8_t broadcast : {0, 1, 2, 3}) {
    const auto read = advRecord(0, 0, broadcast, 0, 5, 1, 5);
    const NWAdvValues v = advancedValues(read);
    EXPECT_EQ(v.broadcastRoute, broadcast == 1 ? 1 : broadcast == 2 ? 0 : -1);
    EXPECT_EQ(advancedRecord(read, v, NWAdvKind::TokenRing).BroadcastType, broadcast)
        << "unchanged when untouched";
  }
  const auto read = advRecord(0x83, 0, 3, 0, 5, 1, 5);
  NWAdvValues v = advancedValues(read);
  v.broadcastRoute = 0;
  v.sapsEnabled = 0;
  v.packetSigning = 1;
  v.gsqTime = 600;
  v.gsqCount = 50;
  v.gsqSteady = 7;
  // With SAPs disabled, 0x83 becomes 0. Route 0 writes broadcast type 2, packet signing sets
  // PacketOptions bit 0, and the GSQ values are copied verbatim.
  EXPECT_TRUE(sameRecord(advancedRecord(read, v, NWAdvKind::TokenRingExtended),
                         advRecord(0, 0, 2, 0x01, 600, 50, 7)));
  v.broadcastRoute = 1;
  EXPECT_EQ(advancedRecord(read, v, NWAdvKind::TokenRing).BroadcastType, 1);
  // Ethernet ignores both the route and packet signing, so the read BroadcastType 3 and
  // PacketOptions 0 survive.
  EXPECT_EQ(advancedRecord(read, v, NWAdvKind::Ethernet).BroadcastType, 3) << "not shown on Ethernet";
  EXPECT_EQ(advancedRecord(read, v, NWAdvKind::Ethernet).PacketOptions, 0) << "packets not shown";
}

class NWAdvancedDialogTest : public NetUIFixture {
 protected:
  // The cast yields null for a control that is not a button.
  static CButton* box(CDialog& d, int id) { return dynamic_cast<CButton*>(d.GetDlgItem(id)); }
  // Simulates a button click by sending BN_CLICKED in WM_COMMAND, the same path the dialog's own
  // command handling takes.
  static void press(CDialog& d, int id) { d.SendMessage(WM_COMMAND, MAKELONG(id, BN_CLICKED), 0); }
};

TEST_F(NWAdvancedDialogTest, EachFrameBitChecksItsOwnBoxAndComesBackFromIt) {
  const struct {
    NWAdvKind kind;
    UINT templateId;
    // The Ethernet templates map bits 0 to 2 to the box IDs in reverse order (1103, 1102, 1101),
    // so each kind needs its own table.
    int boxes[4];  // FrameTypes bits 0-3
  } cases[] = {
      {NWAdvKind::TokenRing, 2169, {1097, 1098, 1099, 1100}},
      {NWAdvKind::Ethernet, 2170, {1103, 1102, 1101, 1104}},
      {NWAdvKind::EthernetExtended, 2210, {1103, 1102, 1101, 1104}},
      {NWAdvKind::TokenRingExtended, 2211, {1097, 1098, 1099, 1100}},
  };
  for (const auto& c : cases) {
    for (int bit = 0; bit < 4; ++bit) {
      SCOPED_TRACE(std::to_string(c.templateId) + " bit " + std::to_string(bit));
      const auto read = advRecord(0x02, static_cast<uint8_t>(1 << bit), 2, 0x02, 20, 3, 40);
      auto dialog = makeAdvancedDialog(c.kind, read, nullptr);
      std::vector<int> checked;
      bool okBefore = true;
      // The handler runs inside DoModal: it records the initial checks and OK state, then unchecks
      // the read bit's box and checks the next one. OK must start disabled because nothing has
      // changed yet.
      dialogs_.on(c.templateId, [&](CDialog& d) {
        for (int id : c.boxes) checked.push_back(box(d, id)->GetCheck());
        okBefore = d.GetDlgItem(IDOK)->IsWindowEnabled();
        box(d, c.boxes[bit])->Click();            // off
        box(d, c.boxes[(bit + 1) % 4])->Click();  // on
        press(d, IDOK);
      });
      ASSERT_EQ(dialog->DoModal(), IDOK);
      std::vector<int> expected(4, 0);
      expected[static_cast<std::size_t>(bit)] = 1;
      EXPECT_EQ(checked, expected);
      EXPECT_FALSE(okBefore);
      // Worked case: bit 3 read, so box 3 goes off and box (3+1)%4 = 0 goes on, giving FrameTypes
      // 1.
      EXPECT_EQ(advancedRecord(read, dialog->m_values, c.kind).FrameTypes, 1 << ((bit + 1) % 4));
    }
  }
}

TEST_F(NWAdvancedDialogTest, ChecksumsInTheExtendedDialogSetPacketBitOne) {
  const auto read = advRecord(0x80, 0x01, 0, 0x00, 20, 3, 40);
  auto dialog = makeAdvancedDialog(NWAdvKind::EthernetExtended, read, nullptr);
  dialogs_.on(2210, [&](CDialog& d) {
    // With Sap 0x80 read, box 1250 starts checked. Clicking 1030 must set only PacketOptions bit 1
    // (0x02) and leave the other fields as read.
    EXPECT_EQ(box(d, 1250)->GetCheck(), 1);
    EXPECT_EQ(d.GetDlgItem(1029)->IsWindowVisible(), TRUE);
    box(d, 1030)->Click();
    press(d, IDOK);
  });
  ASSERT_EQ(dialog->DoModal(), IDOK);
  EXPECT_TRUE(sameRecord(advancedRecord(read, dialog->m_values, NWAdvKind::EthernetExtended),
                         advRecord(0x80, 0x01, 0, 0x02, 20, 3, 40)));
}

TEST_F(NWAdvancedDialogTest, GsqNumbersOutsideTheirRangesKeepTheDialogOpen) {
  const struct {
    int id;
    const char* text;
  } bad[] = {{1252, "0"}, {1252, "51"}, {1251, "4"}, {1253, "601"}, {1251, "x"}};
  for (const auto& c : bad) {
    SCOPED_TRACE(c.text);
    auto dialog =
        makeAdvancedDialog(NWAdvKind::TokenRingExtended, advRecord(0x80, 1, 1, 0, 20, 3, 40), nullptr);
    std::size_t messagesAfterBadOk = 0;
    const auto boxes = shell_.messageBox.calls().size();
    dialogs_.on(2211, [&](CDialog& d) {
      d.SetDlgItemText(c.id, c.text);
      EXPECT_TRUE(d.GetDlgItem(IDOK)->IsWindowEnabled()) << "an edit is a change";
      press(d, IDOK);
      messagesAfterBadOk = shell_.messageBox.calls().size();
      // After the refused OK the dialog is still modal, so a valid value and a second OK must end
      // it with IDOK and exactly one message box shown.
      d.SetDlgItemText(c.id, c.id == 1252 ? "50" : "600");
      press(d, IDOK);
    });
    EXPECT_EQ(dialog->DoModal(), IDOK);
    EXPECT_EQ(messagesAfterBadOk, boxes + 1) << "the message, and the dialog stays for the next OK";
    EXPECT_EQ(shell_.messageBox.calls().size(), boxes + 1);
    EXPECT_EQ(c.id == 1252   ? dialog->m_values.gsqCount
              : c.id == 1251 ? dialog->m_values.gsqTime
                             : dialog->m_values.gsqSteady,
              c.id == 1252 ? 50 : 600);
  }
}

TEST_F(NWAdvancedDialogTest, WithoutChangesAllowedNothingCanBeChangedAndOkStaysOff) {
  auto dialog =
      makeAdvancedDialog(NWAdvKind::TokenRingExtended, advRecord(0x80, 1, 1, 0, 20, 3, 40), nullptr);
  // Must be set before DoModal so initialisation disables every edit, box and OK. A click then
  // neither enables OK nor lets OK close the dialog, leaving Cancel as the only way out.
  dialog->ChangesAllowed = 0;
  std::vector<int> enabled;
  bool okAfter = true;
  dialogs_.on(2211, [&](CDialog& d) {
    for (int id : {1030, 1029, 1250, 1252, 1251, 1095, 1096, 1253, 1097, 1098, 1099, 1100, IDOK})
      enabled.push_back(d.GetDlgItem(id)->IsWindowEnabled());
    box(d, 1097)->Click();
    press(d, IDOK);
    okAfter = d.GetDlgItem(IDOK)->IsWindowEnabled();
    press(d, IDCANCEL);
  });
  EXPECT_EQ(dialog->DoModal(), IDCANCEL);
  EXPECT_EQ(enabled, std::vector<int>(13, 0));
  EXPECT_FALSE(okAfter);
}

TEST_F(NWAdvancedDialogTest, RprinterHidesThePacketSettingsOfTheExtendedDialogs) {
  for (auto [kind, id] :
       {std::pair{NWAdvKind::EthernetExtended, 2210u}, {NWAdvKind::TokenRingExtended, 2211u}}) {
    auto dialog = makeAdvancedDialog(kind, advRecord(0x80, 1, 1, 3, 20, 3, 40), nullptr);
    // Hides the packet controls 1029, 1030 and 1128 but leaves 1250 visible. It is set before
    // DoModal so initialisation applies it.
    dialog->HidePacketSettings = 1;
    std::vector<int> visible;
    dialogs_.on(id, [&](CDialog& d) {
      for (int control : {1029, 1030, 1128, 1250})
        visible.push_back(d.GetDlgItem(control)->IsWindowVisible());
      press(d, IDCANCEL);
    });
    EXPECT_EQ(dialog->DoModal(), IDCANCEL);
    EXPECT_EQ(visible, (std::vector<int>{0, 0, 0, 1})) << id;
  }
}

}  // namespace
}  // namespace wf::netui::testing
