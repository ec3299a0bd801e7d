// The CorLink page: where its nickname is found and with what rights, and
// what Apply writes over each way the printer is reached.
#include "corlink_page.h"
#include "adapter_fixture.h"

namespace wf::netui::testing {
namespace {

// The pipes bit, used beside kIpx both as the netMask of reads and sets and as a bit in PRTINFO
// connections.
constexpr UINT kPipes = 8;

// Builds the 26-byte nickname record: the text cut to 26 characters, then NUL padding. "OLD" gives
// "OLD" plus 23 NULs, and a text of 26 or more characters leaves no NUL at all.
std::string nickname(const std::string& text) {
  std::string record(26, '\0');
  record.replace(0, std::min<std::size_t>(text.size(), 26), text.substr(0, 26));
  return record;
}

class CorLinkPageTest : public AdapterFixture {
 protected:
  void SetUp() override {
    AdapterFixture::SetUp();
    // Dialog 2207 is dismissed with OK wherever it shows; the duplicate-nickname test counts its
    // runs.
    dialogs_.on(2207, press(IDOK));
  }
  // Sets the ways the printer is reached. kIpx and kPipes are bits of connections, so 4 | 8 means
  // both.
  static void reachedOver(uint32_t connections) {
    PRTINFO info{};
    info.connections = connections;
    fakebce::setPrtInfoFor(kPrinter, info);
  }
  // Queues one adapter-info answer for the given way. Supervisor grants rights there, and
  // AdapterClass decides whether Apply asks for the password.
  static void adapterInfo(UINT bit, uint8_t supervisor, uint8_t adapterClass = wf::net::kClassSinglePort) {
    wf::net::NETADAPTERINFO info{};
    info.Supervisor = supervisor;
    info.AdapterClass = adapterClass;
    fakebce::pushGetNetInfo(kPrinter, bit, wf::net::kItemAdapterInfo, netAnswer(0, bytesOf(info)));
  }
  static void nicknameOver(UINT bit, const std::string& text, int32_t rc = 0) {
    // The nickname is item 5 over IPX and item 1 over any other way; a nonzero rc makes the read
    // fail.
    fakebce::pushGetNetInfo(kPrinter, bit, bit == kIpx ? 5 : 1, netAnswer(rc, nickname(text)));
  }
  static void acceptSet(UINT bit) {
    // Uses the same item choice as nicknameOver; an answer of 0 accepts the set.
    fakebce::pushSetNetInfo(kPrinter, bit, bit == kIpx ? 5 : 1, netAnswer(0));
  }
  NPPCL& showPage() {
    NPPCL& page = makePage<NPPCL>();
    // The printer is set before show because the page reads the adapter while it opens.
    page.m_nPrinter = kPrinter;
    show(page);
    return page;
  }
  static void typeNickname(NPPCL& page, const char* text) {
    // The edit is cleared and then typed into, so its length limit and change notification act as
    // they would for a user.
    page.SetDlgItemText(1064, "");
    static_cast<CEdit*>(page.GetDlgItem(1064))->TypeText(text);
  }
  static void apply(NPPCL& page) {
    // The click is sent with the OK button's window handle as lParam, like a real button
    // notification.
    page.SendMessage(WM_COMMAND, MAKELONG(IDOK, BN_CLICKED), page.GetDlgItem(IDOK)->m_hWnd);
  }
  // Nickname sets, as "bit/item=text".
  static std::vector<std::string> nicknameSets() {
    // Every request must be the full 26-byte record. c_str stops at the first NUL, so a padded
    // "NEW NAME" over IPX prints as "4/5=NEW NAME".
    std::vector<std::string> out;
    for (const auto& call : fakebce::callsOf("BceSetNetInfo")) {
      EXPECT_EQ(call.request.size(), 26u);
      out.push_back(std::to_string(call.netMask) + "/" + std::to_string(call.code) + "=" +
                    std::string(call.request.c_str()));
    }
    return out;
  }
};

// Supervisor rights on a way make that way the one used and make the edit editable. With no rights
// anywhere the nickname is still shown, read-only, from IPX if IPX answers and otherwise from
// pipes.
TEST_F(CorLinkPageTest, TheNicknameIsSoughtWithSupervisorRightsFirstThenWithout) {
  const struct {
    const char* what;
    uint32_t connections;
    uint8_t supervisorIpx, supervisorPipes;
    bool ipxNickname;  // item 5 over IPX answers
    UINT protocol;
    bool editable;
    const char* shown;
  } cases[] = {
      {"supervisor over IPX", 4 | 8, 1, 1, true, kIpx, true, "OVER-IPX"},
      {"supervisor over pipes only", 4 | 8, 0, 1, true, kPipes, true, "OVER-PIPES"},
      {"pipes without IPX", 8, 1, 1, true, kPipes, true, "OVER-PIPES"},
      {"no rights: IPX read through the wrapper", 4 | 8, 0, 0, true, kIpx, false, "OVER-IPX"},
      {"no rights, no IPX answer", 4 | 8, 0, 0, false, kPipes, false, "OVER-PIPES"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case resets the fake and destroys its sheet at the end, so queued answers and the page
    // don't carry into the next case.
    fakebce::reset();
    reachedOver(c.connections);
    adapterInfo(kIpx, c.supervisorIpx);
    adapterInfo(kPipes, c.supervisorPipes);
    nicknameOver(kIpx, "OVER-IPX", c.ipxNickname ? 0 : -4);
    nicknameOver(kPipes, "OVER-PIPES");
    NPPCL& page = showPage();
    EXPECT_EQ(page.m_nProtocol, c.protocol);
    EXPECT_EQ(textOf(page, 1064).str(), c.shown);
    EXPECT_EQ(page.m_strSavedNickname.str(), c.shown);
    EXPECT_EQ(enabled(page, 1064), c.editable);
    // OK and Cancel stay disabled until the nickname is changed.
    EXPECT_FALSE(enabled(page, IDOK));
    EXPECT_FALSE(enabled(page, IDCANCEL));
    // When connections lacks the IPX bit, no read may go over IPX at all.
    if (!(c.connections & kIpx)) {
      for (const auto& call : fakebce::callsOf("BceGetNetInfo")) EXPECT_NE(call.netMask, kIpx);
    }
    EXPECT_EQ(broker().module, nullptr);
    sheet_->DestroyWindow();
    sheet_.reset();
  }
}

TEST_F(CorLinkPageTest, NothingReadableLeavesAnEmptyDisabledPage) {
  // No printer information: Retry asked, then cancelled.
  fakebce::setPrtInfoFor(kPrinter, PRTINFO{}, -8);
  NPPCL& first = showPage();
  EXPECT_EQ(dialogs_.runs(2180), 1);
  // Without printer information the page sends no adapter reads.
  EXPECT_TRUE(fakebce::callsOf("BceGetNetInfo").empty());
  EXPECT_FALSE(enabled(first, 1064));
  sheet_->DestroyWindow();

  // No nickname either way.
  fakebce::reset();
  reachedOver(4 | 8);
  // Both nickname reads fail with -4, so there is nothing to show or edit.
  nicknameOver(kIpx, "", -4);
  nicknameOver(kPipes, "", -4);
  NPPCL& second = showPage();
  EXPECT_TRUE(textOf(second, 1064).IsEmpty());
  EXPECT_FALSE(enabled(second, 1064));
  EXPECT_FALSE(enabled(second, IDOK));
  EXPECT_EQ(broker().module, nullptr);
}

// The record has room for 26 bytes, but the shown text stops at 24. Twenty-six 'N's with no NUL
// give 24 'N's, while an earlier NUL ends the text at that point.
TEST_F(CorLinkPageTest, ANicknameWithoutItsEndIsCutAt24Characters) {
  char record[26];
  std::memset(record, 'N', sizeof record);
  EXPECT_EQ(nicknameText(record).str(), std::string(24, 'N'));
  std::memcpy(record, "SHORT\0", 6);
  EXPECT_EQ(nicknameText(record).str(), "SHORT");
}

// The way with supervisor rights gets the checked write first. The other way, when connected, then
// gets the same record without its answer being checked. With IPX rights the order is 4/5 then
// 8/1; without them it is 8/1 then 4/5.
TEST_F(CorLinkPageTest, ApplyWritesOverItsOwnWayThenRawOverTheOther) {
  const struct {
    const char* what;
    uint32_t connections;
    uint8_t supervisorIpx;
    std::vector<std::string> sets;
  } cases[] = {
      {"IPX, pipes too", 4 | 8, 1, {"4/5=NEW NAME", "8/1=NEW NAME"}},
      {"IPX alone", 4, 1, {"4/5=NEW NAME"}},
      {"pipes, IPX too", 4 | 8, 0, {"8/1=NEW NAME", "4/5=NEW NAME"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fakebce::reset();
    reachedOver(c.connections);
    adapterInfo(kIpx, c.supervisorIpx);
    adapterInfo(kPipes, 1);
    nicknameOver(kIpx, "OLD");
    nicknameOver(kPipes, "OLD");
    // The other way's answer is not looked at.
    fakebce::pushSetNetInfo(kPrinter, c.supervisorIpx ? kPipes : kIpx, c.supervisorIpx ? 1 : 5,
                            netAnswer(-9));
    // The checked way's set is accepted. The other way's -9 answer must bring up no 2177 dialog.
    acceptSet(c.supervisorIpx ? kIpx : kPipes);
    NPPCL& page = showPage();
    typeNickname(page, "NEW NAME");
    EXPECT_TRUE(enabled(page, IDOK));
    EXPECT_TRUE(enabled(page, IDCANCEL));
    apply(page);
    EXPECT_EQ(nicknameSets(), c.sets);
    // A successful Apply makes the typed text the saved nickname and disables OK again.
    EXPECT_EQ(page.m_strSavedNickname.str(), "NEW NAME");
    EXPECT_FALSE(enabled(page, IDOK));
    EXPECT_EQ(dialogs_.runs(2177), 0);
    EXPECT_EQ(broker().module, nullptr);
    EXPECT_FALSE(waitUpdateShown());
    sheet_->DestroyWindow();
    sheet_.reset();
  }
}

TEST_F(CorLinkPageTest, ADuplicateNicknameIsReportedAndKeptForCorrection) {
  reachedOver(4 | 8);
  adapterInfo(kIpx, 1);
  nicknameOver(kIpx, "OLD");
  // A set refused with this code shows 2207 and stops Apply before it reaches the other way.
  fakebce::pushSetNetInfo(kPrinter, kIpx, 5, netAnswer(static_cast<int32_t>(0xFB91)));
  NPPCL& page = showPage();
  typeNickname(page, "TAKEN");
  apply(page);
  EXPECT_EQ(dialogs_.runs(2207), 1);
  EXPECT_EQ(textOf(page, 1064).str(), "TAKEN");
  EXPECT_TRUE(enabled(page, IDOK));
  // The saved value stays the old one, so the Cancel below can restore it.
  EXPECT_EQ(page.m_strSavedNickname.str(), "OLD");
  EXPECT_EQ(nicknameSets(), std::vector<std::string>{"4/5=TAKEN"}) << "a refused name goes no other way";
  EXPECT_FALSE(waitUpdateShown());
  // Cancel brings the saved nickname back.
  page.SendMessage(WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED), page.GetDlgItem(IDCANCEL)->m_hWnd);
  EXPECT_EQ(textOf(page, 1064).str(), "OLD");
  EXPECT_FALSE(enabled(page, IDOK));
}

TEST_F(CorLinkPageTest, AnEmptyNicknameShowsWhatTheAdapterReportsAfter) {
  reachedOver(4);
  adapterInfo(kIpx, 1);
  // Two IPX nickname answers are queued: OLD for the read at open, then the adapter's own name for
  // the read after the set.
  nicknameOver(kIpx, "OLD");
  nicknameOver(kIpx, "ADAPTER-0000C04A");
  acceptSet(kIpx);
  NPPCL& page = showPage();
  typeNickname(page, "");
  // Typing nothing raises no change, so setting "X" and then "" marks the edit changed and enables
  // Apply.
  page.SetDlgItemText(1064, "X");
  page.SetDlgItemText(1064, "");
  apply(page);
  // The empty record is all NULs, so nothing prints after the '='.
  EXPECT_EQ(nicknameSets(), std::vector<std::string>{"4/5="});
  // After the empty set the page reads the nickname again and shows that answer.
  EXPECT_EQ(textOf(page, 1064).str(), "ADAPTER-0000C04A");
  EXPECT_EQ(page.m_strSavedNickname.str(), "ADAPTER-0000C04A");
}

TEST_F(CorLinkPageTest, TheEditTakesAt24Characters) {
  reachedOver(4);
  adapterInfo(kIpx, 1);
  nicknameOver(kIpx, "");
  NPPCL& page = showPage();
  // Twenty-five letters are typed, and the 25th (Y) is refused by the 24-character limit.
  typeNickname(page, "ABCDEFGHIJKLMNOPQRSTUVWXY");
  EXPECT_EQ(textOf(page, 1064).str(), "ABCDEFGHIJKLMNOPQRSTUVWX");
}

// Single-port adapters write at once; the two multi-port classes prompt for the password once on
// Apply.
TEST_F(CorLinkPageTest, MultiPortAdaptersAskTheirPasswordKeyedByTheUniversalAddress) {
  const struct {
    uint8_t adapterClass;
    bool asked;
  } cases[] = {{wf::net::kClassSinglePort, false},
               {wf::net::kClassMultiPort, true},
               {wf::net::kClassMultiPortSerial, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.adapterClass));
    fakebce::reset();
    forgetVerifiedAdapters();
    reachedOver(4);
    // Two adapter-info answers are queued for IPX: this plain one, then the one below whose Node
    // holds a local address.
    adapterInfo(kIpx, 1, c.adapterClass);
    nicknameOver(kIpx, "OLD");
    // A locally set address in use: Node differs from the universal address.
    wf::net::NETADAPTERINFO info{};
    info.Supervisor = 1;
    info.AdapterClass = c.adapterClass;
    // Node is given an address unlike the universal address in the parms record, so a password
    // keyed by Node would not match.
    const uint8_t local[6] = {0x40, 0, 0, 0, 0x12, 0x34};
    std::memcpy(info.Node, local, 6);
    fakebce::pushGetNetInfo(kPrinter, kIpx, wf::net::kItemAdapterInfo, netAnswer(0, bytesOf(info)));
    const auto record = parallelXle();
    // The parms record supplies the universal address with which the password is scrambled and
    // checked.
    fakebce::pushGetNetInfo(kPrinter, kIpx, wf::net::kItemAdapterParms, netAnswer(0, bytesOf(record)));
    answerPassword("SECRET", record);
    acceptSet(kIpx);
    // This script puts the right password straight into field 1076 and presses OK.
    dialogs_.on(2163, [](CDialog& box) {
      box.SetDlgItemText(1076, "SECRET");
      box.SendMessage(WM_COMMAND, MAKELONG(IDOK, BN_CLICKED), 0);
    });
    // Counts are taken as differences because runs() keeps adding up over the loop's cases.
    const int prompts = dialogs_.runs(2163);
    NPPCL& page = showPage();
    typeNickname(page, "NEW");
    apply(page);
    EXPECT_EQ(dialogs_.runs(2163) - prompts, c.asked ? 1 : 0);
    EXPECT_EQ(dialogs_.runs(2162), 0) << "the right password passes";
    EXPECT_EQ(nicknameSets(), std::vector<std::string>{"4/5=NEW"});
    sheet_->DestroyWindow();
    sheet_.reset();
  }
}

TEST_F(CorLinkPageTest, AWrongOrCancelledPasswordWritesNothing) {
  const struct {
    const char* what;
    std::vector<const char*> typed;  // one per prompt; "" cancels
    int prompts, refusals;
  } cases[] = {{"cancelled", {""}, 1, 0}, {"wrong, then cancelled", {"WRONG", ""}, 2, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fakebce::reset();
    forgetVerifiedAdapters();
    reachedOver(4);
    adapterInfo(kIpx, 1, wf::net::kClassMultiPort);
    nicknameOver(kIpx, "OLD");
    const auto record = parallelXle();
    fakebce::pushGetNetInfo(kPrinter, kIpx, wf::net::kItemAdapterParms, netAnswer(0, bytesOf(record)));
    answerPassword("SECRET", record);
    PasswordPrompts typed(c.typed);
    dialogs_.on(2163, typed.action());
    const int prompts = dialogs_.runs(2163), refusals = dialogs_.runs(2162);
    NPPCL& page = showPage();
    typeNickname(page, "NEW");
    apply(page);
    EXPECT_EQ(dialogs_.runs(2163) - prompts, c.prompts);
    EXPECT_EQ(dialogs_.runs(2162) - refusals, c.refusals);
    // Neither case writes anything; the page keeps NEW with OK enabled so Apply can be tried
    // again.
    EXPECT_TRUE(nicknameSets().empty());
    EXPECT_TRUE(enabled(page, IDOK));
    EXPECT_EQ(textOf(page, 1064).str(), "NEW");
    EXPECT_FALSE(waitUpdateShown());
    EXPECT_EQ(broker().module, nullptr);
    sheet_->DestroyWindow();
    sheet_.reset();
  }
}

TEST_F(CorLinkPageTest, ThePageIsMadeByNameAndF1GivesItsTopic) {
  std::unique_ptr<CObject> byName(CRuntimeClass::FromName("NPPCL")->CreateObject());
  // Made through its runtime class name, the object must still be an NPPCL.
  EXPECT_NE(dynamic_cast<NPPCL*>(byName.get()), nullptr);

  reachedOver(4);
  adapterInfo(kIpx, 1);
  nicknameOver(kIpx, "OLD");
  NPPCL& shown = showPage();
  HELPINFO info;
  info.iCtrlId = 1064;
  info.hItemHandle = shown.GetDlgItem(1064)->GetSafeHwnd();
  // F1 on the nickname edit must call help once, passing the page's whole control-to-topic table.
  shown.SendMessage(WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
  const auto calls = shell_.help.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].controlTable,
            (std::vector<std::pair<DWORD, DWORD>>{{1198, 7000}, {1064, 7000}, {1, 5003}, {2, 5005}}));
}

}  // namespace
}  // namespace wf::netui::testing
