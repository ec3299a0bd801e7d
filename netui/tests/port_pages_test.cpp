// The port pages: timeout and print mode, NPAP, the serial lists, what each
// disables, and what their Apply sends.
#include "port_pages.h"
#include "adapter_fixture.h"

namespace wf::netui::testing {
namespace {

// Starts from the parallel record and turns it into a serial port of class `cls`, with NPAP mode
// 0x04, fixed supported and current values for the serial lists, and the serial timeout pair 600
// and 60 that the timeout tests also use.
wf::net::NETADAPTERPARMS serialPort(uint8_t cls) {
  auto r = parallelXle();
  r.AdapterClass = cls;
  r.PortType = wf::net::kPortTypeSerial;
  r.NpapMode = 0x04;
  r.SerialVar5 = 0x0F10;
  r.SerialVar6 = 0x0100;
  r.SerialVar7 = 0xE0;
  r.SerialVar8 = 0x80;
  r.SerialVar9 = 0xF0;
  r.SerialVar10 = 0x10;
  r.SerialVar11 = 0xE0;
  r.SerialVar12 = 0x80;
  r.SerialVar13 = 0xC0;
  r.SerialVar14 = 0x80;
  r.SerialVar3 = 600;
  r.SerialVar4 = 60;
  return r;
}

class PortPagesTest : public AdapterFixture {
 protected:
  template <class Page>
  Page& showPort(const wf::net::NETADAPTERPARMS& r, uint8_t supervisor = 1) {
    fakebce::reset();
    auto& page = makePage<Page>();
    page.SetAdapterValues(r, kPrinter, kIpx);
    answerSupervisor(supervisor);
    show(page);
    fakebce::setNets(0);
    return page;
  }
  // Each 2144 shown, by the maximum in its field.
  void recordMaxTimeouts() {
    // Records the maximum shown in field 1016 of each 2144 box, then dismisses the box with OK so
    // the timeout check can go on.
    dialogs_.on(2144, [this](CDialog& box) {
      maxima_.push_back(textOf(box, 1016).str());
      box.SendMessage(WM_COMMAND, MAKELONG(IDOK, BN_CLICKED), 0);
    });
  }
  std::vector<std::string> maxima_;
};

// For this class the maximum is 600. Typing "600" raises no box, but "601" shows 2144 with 600,
// and both the field and m_nTimeout are clamped to 600.
TEST_F(PortPagesTest, ATimeoutAboveTheMaximumShowsItAndTheFieldTakesIt) {
  recordMaxTimeouts();
  auto r = parallelXle();
  r.AdapterClass = wf::net::kClass7390;
  r.Control = 0x15;
  auto& page = showPort<PConAdP4>(r);
  EXPECT_EQ(textOf(page, 1058).str(), "60");
  page.SetDlgItemText(1058, "600");
  EXPECT_TRUE(maxima_.empty());
  page.SetDlgItemText(1058, "601");
  EXPECT_EQ(maxima_, std::vector<std::string>{"600"});
  EXPECT_EQ(textOf(page, 1058).str(), "600");
  EXPECT_EQ(page.m_nTimeout, 600);

  // The whole number counts: 65,537 is no 1.
  EXPECT_FALSE(CheckTimeout(65537, 600, nullptr));
  EXPECT_TRUE(CheckTimeout(600, 600, nullptr));
  EXPECT_FALSE(CheckTimeout(1, 0, nullptr));
  EXPECT_EQ(maxima_, (std::vector<std::string>{"600", "600", "0"}));
}

TEST_F(PortPagesTest, ApplyRefusesATimeoutAboveTheMaximumAndSendsNothing) {
  recordMaxTimeouts();
  auto r = parallelXle();
  r.AdapterClass = wf::net::kClass7390;
  r.Control = 0x15;
  r.ParallelVar3 = 30;  // the adapter holds a timeout above its own maximum
  // The typed address is not taken in: the record keeps 0x01 as its last byte, and the applied
  // address text stays "0000C04A1001".
  auto& page = showPort<PConAdP4>(r);
  dialogs_.on(2204, press(IDOK));
  page.SetDlgItemText(1065, "0000C04A10AB");
  click(page, IDOK);
  // The refusal happens before the password step: 2144 reports the maximum 30, the 2204 box never
  // appears, and nothing is sent.
  EXPECT_EQ(maxima_, std::vector<std::string>{"30"});
  EXPECT_EQ(dialogs_.runs(2204), 0);
  EXPECT_TRUE(itemsSet().empty());
  EXPECT_EQ(page.m_record.Address[5], 0x01);
  EXPECT_EQ(page.m_strAppliedAddress.str(), "0000C04A1001");
}

// The current mode always shows: one the port does not offer by its name,
// one no name is known for by its number.
TEST_F(PortPagesTest, PrintModesListTheSupportedBitsAndSelectTheCurrentOne) {
  // The named modes map to bits 0x80 (Standard), 0x40 (Enhanced) and 0x20 (Swiftpak). A current
  // value that is not exactly one named bit is appended in hex, as with 0xC0, 0x01 and 0x00. A
  // current named mode is listed even when the supported bits lack it, as with 0x20 under 0xC0.
  const struct {
    uint8_t supported, current;
    std::vector<std::string> listed;
    std::string selected;
  } cases[] = {
      {0xE0, 0x80, {"Standard", "Enhanced", "Swiftpak"}, "Standard"},
      {0xC0, 0x20, {"Standard", "Enhanced", "Swiftpak"}, "Swiftpak"},
      {0x60, 0x40, {"Enhanced", "Swiftpak"}, "Enhanced"},
      {0xE0, 0xC0, {"Standard", "Enhanced", "Swiftpak", "0xC0"}, "0xC0"},
      {0x1F, 0x01, {"0x01"}, "0x01"},
      {0xE0, 0x00, {"Standard", "Enhanced", "Swiftpak", "0x00"}, "0x00"},
  };
  for (const auto& c : cases) {
    auto r = parallelXle();
    r.ParallelVar5 = c.supported;
    r.ParallelVar6 = c.current;
    auto& page = showPort<PConAdPR>(r);
    EXPECT_EQ(listTexts(page, 1018), c.listed) << int(c.supported);
    EXPECT_EQ(selectedText(page, 1018), c.selected) << int(c.current);
  }
}

// NPAP mode 0x82 checks 1023, shows "Yes" in 1019 and enables 1015. After the password, Apply
// sends item 129 with Control 0x40, timeout 120 and mode 0x40. The page's own Control stays 0x17,
// and OK greys out until the next change.
TEST_F(PortPagesTest, TheMultiPortParallelApplySendsTimeoutModeAndNpapAfterThePassword) {
  auto r = parallelXle();
  r.NpapMode = 0x82;
  auto& page = showPort<PConAdPR>(r);
  EXPECT_EQ(page.IsDlgButtonChecked(1023), UINT(BST_CHECKED));
  EXPECT_EQ(textOf(page, 1019).str(), "Yes");
  EXPECT_TRUE(enabled(page, 1015));

  page.SetDlgItemText(1058, "120");
  choose(page, 1018, 1);  // Enhanced
  answerPassword("PBPASS", r);
  dialogs_.on(2163, [](CDialog& box) {
    box.SetDlgItemText(1076, "PBPASS");
    box.SendMessage(WM_COMMAND, MAKELONG(IDOK, BN_CLICKED), 0);
  });
  fakebce::pushSetNetInfo(kPrinter, kIpx, 129, netAnswer(0));
  click(page, IDOK);
  EXPECT_EQ(dialogs_.runs(2163), 1);
  ASSERT_EQ(itemsSet(), std::vector<uint32_t>{129});
  const auto sent = lastRecordSent();
  EXPECT_EQ(sent.Control, 0x40);
  EXPECT_EQ(sent.ParallelVar4, 120);
  EXPECT_EQ(sent.ParallelVar6, 0x40);
  EXPECT_EQ(sent.NpapMode, 0x02) << "the active bit is not written back";
  EXPECT_EQ(page.m_record.Control, 0x17);
  EXPECT_FALSE(enabled(page, IDOK));

  // A second Apply on the same adapter asks no password.
  page.SetDlgItemText(1058, "121");
  click(page, IDOK);
  EXPECT_EQ(dialogs_.runs(2163), 1);
  EXPECT_EQ(itemsSet().size(), 2u);
}

// Only SetAdapterValues runs here, with no page shown. Bit 0x80 alone gives "Yes". Among the low
// bits, 0x02 gives choice 0, 0x04 gives 1 and 0x01 gives 2, with 0x02 ahead of 0x04 as in 0x06.
// Neither 0x80 nor 0x00 holds one of these bits, so both give -1.
TEST_F(PortPagesTest, NpapChoicesFollowTheModeBits) {
  const struct {
    uint8_t mode;
    int choice;
    const char* active;
  } cases[] = {{0x82, 0, "Yes"}, {0x06, 0, "No"},   {0x04, 1, "No"},
               {0x81, 2, "Yes"}, {0x80, -1, "Yes"}, {0x00, -1, "No"}};
  for (const auto& c : cases) {
    auto r = parallelXle();
    r.NpapMode = c.mode;
    PConAdPR page;
    page.SetAdapterValues(r, kPrinter, kIpx);
    EXPECT_EQ(page.m_nNpap, c.choice) << int(c.mode);
    EXPECT_EQ(page.m_strNpapActive.str(), c.active) << int(c.mode);
  }
}

TEST_F(PortPagesTest, WithoutPasswordProtectionSetPasswordIsDisabledAndApplyAsksNothing) {
  auto r = parallelXle();
  // With Control 0x15 instead of the base record's value, 1015 is disabled and Apply skips the
  // password box. Choosing Off (1025) sends NPAP mode 0x01.
  r.Control = 0x15;
  auto& page = showPort<PConAdPR>(r);
  EXPECT_FALSE(enabled(page, 1015));
  fakebce::pushSetNetInfo(kPrinter, kIpx, 129, netAnswer(0));
  click(page, 1025);  // Off
  EXPECT_TRUE(enabled(page, IDOK));
  click(page, IDOK);
  EXPECT_EQ(dialogs_.runs(2163), 0);
  EXPECT_EQ(lastRecordSent().NpapMode, 0x01);
}

TEST_F(PortPagesTest, WithoutRightsEveryPortControlAndApplyAreDisabled) {
  const auto pb = parallelXle();
  // With supervisor answer 0, every port control and OK and Cancel are disabled; only 1039 and
  // 1028 stay usable.
  auto& pr = showPort<PConAdPR>(pb, 0);
  for (int id : {1065, 1058, 1018, 1023, 1024, 1025, 1019, 1015, 1038, 1040, IDOK, IDCANCEL})
    EXPECT_FALSE(enabled(pr, id)) << id;
  EXPECT_TRUE(enabled(pr, 1039));
  EXPECT_TRUE(enabled(pr, 1028));

  auto x = serialPort(wf::net::kClass7390);
  auto& s4 = showPort<PConAdS4>(x, 0);
  for (int id : {1065, 1058, 1055, 1020, 1021, 1022, 1056, 1057, 1040, IDOK, IDCANCEL})
    EXPECT_FALSE(enabled(s4, id)) << id;
  // The click reaches a disabled OK, so no item is set.
  click(s4, IDOK);  // disabled: nothing happens
  EXPECT_TRUE(itemsSet().empty());

  auto& sr = showPort<PConAdSR>(serialPort(wf::net::kClassMultiPortSerial), 0);
  for (int id : {1246, 1247, 1055, 1056, 1015}) EXPECT_FALSE(enabled(sr, id)) << id;
}

TEST_F(PortPagesTest, SerialListsOfferTheSupportedValuesHighestFirst) {
  auto r = serialPort(wf::net::kClass7390);
  r.SerialVar13 = 0x40;
  r.SerialVar14 = 0x40;
  // Two set bits leave list 1020 without a selection, and Apply then writes SerialVar10 back
  // unchanged.
  r.SerialVar10 = 0x30;  // two bits: no selection
  auto& page = showPort<PConAdS4>(r);
  EXPECT_EQ(listTexts(page, 1055), (std::vector<std::string>{"1,200", "2,400", "4,800", "9,600", "115,200"}));
  EXPECT_EQ(selectedText(page, 1055), "9,600");
  EXPECT_EQ(listTexts(page, 1021), (std::vector<std::string>{"None", "Odd", "Even"}));
  EXPECT_EQ(listTexts(page, 1020), (std::vector<std::string>{"5", "6", "7", "8"}));
  EXPECT_EQ(selectedText(page, 1020), "");
  EXPECT_EQ(listTexts(page, 1022), (std::vector<std::string>{"1", "1.5", "2"}));
  EXPECT_FALSE(enabled(page, 1056));
  EXPECT_TRUE(enabled(page, 1057));
  EXPECT_EQ(page.IsDlgButtonChecked(1057), UINT(BST_CHECKED));
  // The serial page has no print mode list (1018).
  EXPECT_EQ(page.GetDlgItem(1018), nullptr);
  EXPECT_EQ(page.GetDlgItem(1038), nullptr) << "the 7390 pages have no flash button";

  choose(page, 1055, 4);
  choose(page, 1021, 2);
  fakebce::pushSetNetInfo(kPrinter, kIpx, 129, netAnswer(0));
  click(page, IDOK);
  const auto sent = lastRecordSent();
  // Choosing "115,200" sends SerialVar6 0x0010, and choosing "Even" sends SerialVar8 0x20.
  EXPECT_EQ(sent.SerialVar6, 0x0010);
  EXPECT_EQ(sent.SerialVar8, 0x20);
  EXPECT_EQ(sent.SerialVar10, 0x30) << "no selection leaves the field";
  EXPECT_EQ(sent.SerialVar14, 0x40);
  EXPECT_EQ(sent.SerialVar4, 60);
  EXPECT_EQ(sent.Control, 0x40);

  // Another selection, then Cancel: the applied values come back.
  choose(page, 1055, 0);
  click(page, IDCANCEL);
  EXPECT_EQ(selectedText(page, 1055), "115,200");
}

// With mode 0x04 and neither 1246 nor 1247 checked, Apply leaves the mode at 0x04; checking 1246
// makes the next Apply send 0x02. The password is answered with an empty string.
TEST_F(PortPagesTest, TheMultiPortSerialNpapLeavesAutoAloneUntilChosen) {
  auto& page = showPort<PConAdSR>(serialPort(wf::net::kClassMultiPortSerial));
  EXPECT_EQ(page.IsDlgButtonChecked(1246), UINT(BST_UNCHECKED));
  EXPECT_EQ(page.IsDlgButtonChecked(1247), UINT(BST_UNCHECKED));
  answerPassword("", page.m_record);
  fakebce::pushSetNetInfo(kPrinter, kIpx, 129, netAnswer(0));
  page.SetDlgItemText(1058, "90");
  click(page, IDOK);
  EXPECT_EQ(lastRecordSent().NpapMode, 0x04);
  EXPECT_EQ(lastRecordSent().SerialVar4, 90);
  click(page, 1246);
  click(page, IDOK);
  EXPECT_EQ(lastRecordSent().NpapMode, 0x02);
}

TEST_F(PortPagesTest, ARefusedApplyThenCancelShowsWhatTheAdapterHas) {
  auto& page = showPort<PConAdPR>(parallelXle());
  // Forgetting verified adapters makes Apply ask for the password again. Cancelling 2163 sends
  // nothing and leaves m_record as read, so Cancel redraws the controls from those values: 60,
  // Standard, and 1023 checked.
  forgetVerifiedAdapters();
  answerPassword("PBPASS", page.m_record);
  dialogs_.on(2163, press(IDCANCEL));
  page.SetDlgItemText(1058, "300");
  choose(page, 1018, 2);
  click(page, 1025);
  click(page, IDOK);
  EXPECT_TRUE(itemsSet().empty());
  EXPECT_EQ(page.m_record.ParallelVar4, 60);
  EXPECT_EQ(page.m_record.ParallelVar6, 0x80);
  EXPECT_EQ(page.m_record.NpapMode, 0x02);
  click(page, IDCANCEL);
  EXPECT_EQ(textOf(page, 1058).str(), "60");
  EXPECT_EQ(selectedText(page, 1018), "Standard");
  EXPECT_EQ(page.IsDlgButtonChecked(1023), UINT(BST_CHECKED));
}

}  // namespace
}  // namespace wf::netui::testing
