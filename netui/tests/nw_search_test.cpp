// Configure NetWare: item 18 read at open into the method radios and the
// number edit, the typed number's check, and the record OK sends.
#include <string>

#include "framework/controls.h"
#include "framework/shell_calls.h"
#include "netui_fixture.h"
#include "nw_search.h"

namespace wf::netui::testing {
namespace {

// Builds a canned reply for the fake broker. `rc` is the return code the dialog gets back, and
// `bytes` is the record payload; answers to saves carry no payload, so the payload defaults to
// empty.
fakebce::NetAnswer nwAnswer(int32_t rc, std::string bytes = {}) {
  fakebce::NetAnswer a;
  a.rc = rc;
  a.bytes = std::move(bytes);
  return a;
}

// Lays out an item 18 record the way these tests expect it: one method byte followed by the
// number's characters. For example, record18(0x04, "00000ABC") gives nine bytes, and
// record18(0x04, "00AB") gives only five.
std::string record18(char method, const std::string& number) {
  return std::string(1, method) + number;
}

// The fixture answers the refresh notice (2198) and the number error (2200) with OK, so neither
// box blocks a test; the tests count their runs instead.
class NWSearchTest : public NetUIFixture {
 protected:
  void SetUp() override {
    NetUIFixture::SetUp();
    // The hooks are set before any test queues its own, so a test can read runs(2198) and
    // runs(2200) without installing handlers.
    dialogs_.on(2198, press(IDOK));
    dialogs_.on(2200, press(IDOK));
  }

  // Queues the answer to the dialog's single read of item 18 on handle 0xFFFF with net mask 1; rc
  // 0 makes the read succeed with `bytes` as the record.
  void readSetting(const std::string& bytes) { fakebce::pushGetNetInfo(0xFFFF, 1, 18, nwAnswer(0, bytes)); }

  // What OK sent as item 18, in order.
  static std::vector<std::string> sentRecords() {
    std::vector<std::string> sent;
    // Every save must go to the same handle, mask and item that were read; a mismatch fails the
    // test, but the request is still collected so the order check after it also runs.
    for (const auto& call : fakebce::callsOf("BceSetNetInfo")) {
      EXPECT_EQ(call.handle, 0xFFFFu);
      EXPECT_EQ(call.netMask, 1u);
      EXPECT_EQ(call.code, 18u);
      sent.push_back(call.request);
    }
    return sent;
  }

  // The pointer from GetDlgItem is dereferenced without a check, so these helpers need ids that
  // exist in the dialog template.
  static CButton& button(CDialog& box, int id) { return *static_cast<CButton*>(box.GetDlgItem(id)); }
  static CEdit& number(CDialog& box) { return *static_cast<CEdit*>(box.GetDlgItem(1188)); }
  static CString text(CDialog& box) {
    CString t;
    box.GetDlgItemText(1188, t);
    return t;
  }
  // Sends BN_CLICKED as a WM_COMMAND straight to the dialog rather than clicking the OK button
  // control, so the dialog's OK handler runs through command routing.
  static void ok(CDialog& box) { box.SendMessage(WM_COMMAND, MAKELONG(IDOK, BN_CLICKED), 0); }
};

// Each case pairs a method byte with the radio index it should select. The lowest of the bits
// 0x01, 0x02 and 0x04 wins: 0x06 holds 0x02 and 0x04, so it selects index 1, and 0x07 selects 0.
// Bytes holding none of those three bits, namely 0x00, 0x08 and 0xF8, select nothing (-1).
TEST_F(NWSearchTest, TheMethodByteSelectsByItsLowestKnownBit) {
  const struct {
    BYTE method;
    int index;
  } cases[] = {{0x01, 0}, {0x02, 1}, {0x04, 2}, {0x06, 1}, {0x07, 0}, {0x00, -1}, {0x08, -1}, {0xF8, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.method));
    // Resetting for each case clears the previous case's call log and any unused queued answer, so
    // the single-read check below counts only this case.
    fakebce::reset();
    readSetting(record18(static_cast<char>(c.method), "0000ABCD"));
    // -2 is outside the range the dialog can report, so a value left untouched shows that the 2196
    // hook never ran.
    int shown = -2;
    bool okEnabled = true, editEnabled = false;
    CString numberText;
    // 2196 is the dialog under test. The hook runs while the dialog is modal, captures its state,
    // and then cancels so DoModal returns.
    dialogs_.on(2196, [&](CDialog& box) {
      auto& dialog = static_cast<NWSearch&>(box);
      shown = dialog.m_method;
      // Radios 1185 to 1187 stand for indices 0 to 2. Exactly the radio matching the index is
      // checked, and none is checked when the index is -1.
      for (int id = 1185; id <= 1187; ++id)
        EXPECT_EQ(button(box, id).GetCheck(), id - 1185 == c.index ? BST_CHECKED : BST_UNCHECKED) << id;
      okEnabled = box.GetDlgItem(IDOK)->IsWindowEnabled();
      editEnabled = number(box).IsWindowEnabled();
      numberText = text(box);
      box.SendMessage(WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED), 0);
    });
    NWSearch dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(shown, c.index);
    // OK starts disabled whatever the method, and the number edit is enabled only while the third
    // radio (index 2) is selected.
    EXPECT_FALSE(okEnabled);
    EXPECT_EQ(editEnabled, c.index == 2);
    EXPECT_EQ(numberText.str(), "0000ABCD");
    const auto gets = fakebce::callsOf("BceGetNetInfo");
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(gets[0].handle, 0xFFFFu);
    EXPECT_EQ(gets[0].code, 18u);
    // The read asks with a buffer of 9 bytes, the size of one method byte plus an eight-character
    // number.
    EXPECT_EQ(gets[0].request.size(), 9u) << "asked with 9 bytes";
    EXPECT_TRUE(sentRecords().empty());
    EXPECT_EQ(broker().module, nullptr) << "Cancel frees the broker";
  }
}

// The edit shows typed text in upper case, cut to eight characters. OK sends that text left-padded
// with '0' to eight, under method 0x04 because radio 1187 was chosen. For example, "1a" shows as
// "1A" and is sent as "0000001A"; "123456789" shows and is sent as "12345678".
TEST_F(NWSearchTest, SingleNetworkSendsTheTypedNumberPaddedAndAsksForARefresh) {
  const struct {
    const char* typed;
    const char* shown;  // upper case, at most 8 characters
    const char* sent;
  } cases[] = {{"1a", "1A", "0000001A"}, {"123456789", "12345678", "12345678"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    fakebce::reset();
    // The stored number is all NULs, so the typed text is the edit's only content. Method 0x01
    // makes the click on 1187 a change, which enables OK.
    readSetting(record18(0x01, std::string(8, '\0')));
    fakebce::pushSetNetInfo(0xFFFF, 1, 18, nwAnswer(0));
    // The count is taken before DoModal, so the check below measures only this run's refresh
    // notices.
    const int refreshes = dialogs_.runs(2198);
    CString shown;
    dialogs_.on(2196, [&](CDialog& box) {
      button(box, 1187).Click();
      EXPECT_TRUE(number(box).IsWindowEnabled());
      EXPECT_TRUE(box.GetDlgItem(IDOK)->IsWindowEnabled());
      number(box).TypeText(c.typed);
      shown = text(box);
      ok(box);
    });
    NWSearch dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(shown.str(), c.shown);
    EXPECT_EQ(sentRecords(), std::vector<std::string>{record18(0x04, c.sent)});
    EXPECT_EQ(dialogs_.runs(2198) - refreshes, 1);
    EXPECT_EQ(dialogs_.runs(2200), 0);
    EXPECT_EQ(broker().module, nullptr);
  }
}

// Both stored numbers fail the check on OK: the empty one, and "12XY", which holds characters that
// are not digits.
TEST_F(NWSearchTest, SingleNetworkWithAnEmptyOrForeignNumberStaysOpen) {
  // An empty number, and one read back holding a character no digit.
  for (const std::string& stored : {std::string(8, '\0'), std::string("12XY\0\0\0\0", 8)}) {
    fakebce::reset();
    readSetting(record18(0x04, stored));
    const int before = dialogs_.runs(2200);
    bool stillOpen = false;
    CString shown;
    dialogs_.on(2196, [&](CDialog& box) {
      shown = text(box);
      ok(box);
      // Checked right after OK: the dialog is still the running modal, so the failed check neither
      // closed nor ended it.
      stillOpen = wf::fw::runningModalDialog() == &box;
      box.SendMessage(WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED), 0);
    });
    NWSearch dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // Comparing against c_str() stops at the first NUL, so the expected texts are "" and "12XY".
    EXPECT_EQ(shown.str(), stored.c_str()) << "shown as read";
    EXPECT_TRUE(stillOpen);
    // The check reports its failure through one 2200 box per OK.
    EXPECT_EQ(dialogs_.runs(2200) - before, 1);
    EXPECT_TRUE(sentRecords().empty());
  }
}

// Choosing radio 1186 disables the edit, yet OK still sends the stored number: "12" padded to
// "00000012", under method 0x02.
TEST_F(NWSearchTest, LocalNetworkSendsTheOldNumberPadded) {
  readSetting(record18(0x04, std::string("12\0\0\0\0\0\0", 8)));
  fakebce::pushSetNetInfo(0xFFFF, 1, 18, nwAnswer(0));
  dialogs_.on(2196, [&](CDialog& box) {
    button(box, 1186).Click();
    EXPECT_FALSE(number(box).IsWindowEnabled());
    ok(box);
  });
  NWSearch dialog;
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(sentRecords(), std::vector<std::string>{record18(0x02, "00000012")});
  EXPECT_EQ(dialogs_.runs(2198), 1);
}

// The stored record holds only four number characters. Typing "00AG" is refused because G is not a
// hex digit; the text returns to "00AB" with the caret at the end (start and end both 4). The
// later "00abc" is accepted, uppercased and padded to "00000ABC".
TEST_F(NWSearchTest, ACharacterNoHexDigitIsRefusedAndThePreviousTextComesBack) {
  readSetting(record18(0x04, "00AB"));
  CString after;
  int start = -1, end = -1;
  dialogs_.on(2196, [&](CDialog& box) {
    number(box).TypeText("00AG");
    after = text(box);
    number(box).GetSel(start, end);
    number(box).TypeText("00abc");
    ok(box);
  });
  fakebce::pushSetNetInfo(0xFFFF, 1, 18, nwAnswer(0));
  NWSearch dialog;
  EXPECT_EQ(dialog.DoModal(), IDOK);
  // The single 2200 comes from the refused character, not from OK.
  EXPECT_EQ(dialogs_.runs(2200), 1);
  EXPECT_EQ(after.str(), "00AB");
  EXPECT_EQ(start, 4);
  EXPECT_EQ(end, 4);
  EXPECT_EQ(sentRecords(), std::vector<std::string>{record18(0x04, "00000ABC")});
}

// OK with nothing changed still writes item 18 once, but shows no refresh notice (2198).
TEST_F(NWSearchTest, OkWithoutAChangeSendsButAsksNoRefresh) {
  readSetting(record18(0x02, "0000001A"));
  fakebce::pushSetNetInfo(0xFFFF, 1, 18, nwAnswer(0));
  dialogs_.on(2196, [&](CDialog& box) { ok(box); });
  NWSearch dialog;
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(sentRecords().size(), 1u);
  EXPECT_EQ(dialogs_.runs(2198), 0);
}

TEST_F(NWSearchTest, FailuresCloseWithoutARefreshNotice) {
  // The read fails and its Retry box is cancelled: the dialog closes.
  fakebce::pushGetNetInfo(0xFFFF, 1, 18, nwAnswer(-5));
  // A failed read (rc -5) shows the Retry box 2180; cancelling it closes the dialog with IDCANCEL
  // before 2196 is ever shown.
  dialogs_.on(2180, press(IDCANCEL));
  dialogs_.on(2196, [&](CDialog&) { ADD_FAILURE() << "the dialog stayed open"; });
  {
    NWSearch dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  }
  EXPECT_EQ(broker().module, nullptr) << "a failed open frees the broker";
  // Clears the failing hook so the second half can install its own.
  dialogs_.on(2196, {});

  // The save fails and its Retry box is cancelled: closed with OK, no 2198.
  fakebce::reset();
  readSetting(record18(0x01, "00000000"));
  fakebce::pushSetNetInfo(0xFFFF, 1, 18, nwAnswer(-5));
  // A failed save shows the Retry box 2177 instead; cancelling it still ends the dialog with IDOK,
  // but without the refresh notice.
  dialogs_.on(2177, press(IDCANCEL));
  dialogs_.on(2196, [&](CDialog& box) {
    button(box, 1186).Click();
    ok(box);
  });
  NWSearch saved;
  EXPECT_EQ(saved.DoModal(), IDOK);
  EXPECT_EQ(dialogs_.runs(2177), 1);
  EXPECT_EQ(dialogs_.runs(2198), 0);
  EXPECT_EQ(broker().module, nullptr);
}

TEST_F(NWSearchTest, WithoutTheBrokerNothingIsSelectedAndOkJustCloses) {
  // A broker build lacking one of the procedures binds nothing.
  wf::setModuleSearchPath({WF_SCRIPTED_CORBCE_NO_PRTINFO_DIR});
  dialogs_.on(2180, press(IDCANCEL));
  int method = -2;
  dialogs_.on(2196, [&](CDialog& box) {
    method = static_cast<NWSearch&>(box).m_method;
    button(box, 1186).Click();
    ok(box);
  });
  NWSearch dialog;
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(method, -1);
  // 2180 may appear more than once here, so only a lower bound is checked.
  EXPECT_GE(dialogs_.runs(2180), 1);
  EXPECT_TRUE(fakebce::callsOf("BceGetNetInfo").empty());
  EXPECT_TRUE(fakebce::callsOf("BceSetNetInfo").empty());
  EXPECT_EQ(dialogs_.runs(2198), 0);
}

// F1 on the number edit makes exactly one HELP_WM_HELP call that carries the whole
// control-to-topic table, including IDOK (1) and IDCANCEL (2).
TEST_F(NWSearchTest, F1OnAListedControlGivesItsTopic) {
  readSetting(record18(0x01, "00000000"));
  using Table = std::vector<std::pair<DWORD, DWORD>>;
  dialogs_.on(2196, [&](CDialog& box) {
    HELPINFO info;
    info.iCtrlId = 1188;
    info.hItemHandle = box.GetDlgItem(1188)->GetSafeHwnd();
    box.SendMessage(WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
    box.SendMessage(WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED), 0);
  });
  NWSearch dialog;
  dialog.DoModal();
  const auto calls = shell_.help.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].command, HELP_WM_HELP);
  EXPECT_EQ(
      calls[0].controlTable,
      (Table{{1185, 6902}, {1186, 6903}, {1187, 6904}, {1210, 6905}, {1188, 6906}, {1, 5003}, {2, 5005}}));
}

}  // namespace
}  // namespace wf::netui::testing
