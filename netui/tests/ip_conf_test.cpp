// Configure TCP/IP with its Add and Change dialogs and the About box: the
// list read at open, the number filters and checks of the entry dialogs,
// the items each command sends and what closing sends.

#include <QApplication>
#include <QLabel>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>

#include "framework/controls.h"
#include "framework/menu.h"
#include "framework/shell_calls.h"
#include "ip_conf.h"
#include "ip_list.h"
#include "netui_fixture.h"

namespace wf::netui::testing {
namespace {

// The handle passed to every TCP/IP read and set in these tests; sets() filters on it.
constexpr USHORT kWs = 0xFFFF;
// The net mask of the TCP/IP requests.
constexpr UINT kIp = 2;

// Serializes an entry into one read item, as a string.
std::string entryBytes(const wf::net::IpAdapterEntry& e) {
  const auto bytes = wf::net::buildIpAdapterEntry(e);
  return std::string(bytes.begin(), bytes.end());
}

// An answer with return code rc and, for reads, one item per listed entry.
fakebce::NetAnswer ipAnswer(int32_t rc, std::vector<std::string> items = {}) {
  fakebce::NetAnswer a;
  a.rc = rc;
  a.items = std::move(items);
  return a;
}

using Entry = std::function<void(CDialog&)>;

// Fills the Add or Change dialog's fields as typing would, then presses `button`.
Entry typedEntry(std::array<const char*, 4> numbers, const char* host, const char* community = nullptr,
                 int button = IDOK) {
  // Fields 1007 to 1010 take the four numbers, 1011 the host and 1012 the community. A nullptr
  // leaves that field as the dialog has it, so a reopened dialog keeps its earlier text.
  return [=](CDialog& box) {
    for (int i = 0; i < 4; ++i)
      if (numbers[i]) box.SetDlgItemText(1007 + i, numbers[i]);
    if (host) box.SetDlgItemText(1011, host);
    if (community) box.SetDlgItemText(1012, community);
    box.SendMessage(WM_COMMAND, MAKELONG(button, BN_CLICKED), 0);
  };
}

class IPConfTest : public NetUIFixture {
 protected:
  void SetUp() override {
    NetUIFixture::SetUp();
    // The dialog's icon is the host's.
    host_ = wf::loadModule("WFRESDLL.DLL");
    ASSERT_NE(host_, nullptr);
    ASSERT_TRUE(wf::fw::joinResourceChain(host_));
    // Message dialogs are confirmed with OK, and 2177 and 2180 are cancelled, so a failed request
    // is never retried.
    for (UINT id : {2150u, 2135u, 2133u, 2198u, 2199u, 2132u, 2100u}) dialogs_.on(id, press(IDOK));
    for (UINT id : {2177u, 2180u}) dialogs_.on(id, press(IDCANCEL));
    // Add (2129) and Change (2131) each take the next scripted entry from the queue.
    dialogs_.on(2129, [this](CDialog& box) { nextEntry(box); });
    dialogs_.on(2131, [this](CDialog& box) { nextEntry(box); });
  }

  void TearDown() override {
    wf::fw::leaveResourceChain(host_);
    wf::freeModule(host_);
    NetUIFixture::TearDown();
  }

  void nextEntry(CDialog& box) {
    // With no entry left the dialog is cancelled, so an unplanned reopening ends instead of
    // waiting.
    if (entries_.empty()) return box.SendMessage(WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED), 0), void();
    Entry entry = std::move(entries_.front());
    entries_.pop_front();
    entry(box);
  }

  // Queues the answer to the single read of item 1 made at open, with one item per adapter.
  static void scriptList(std::vector<wf::net::IpAdapterEntry> adapters) {
    std::vector<std::string> items;
    for (const auto& a : adapters) items.push_back(entryBytes(a));
    fakebce::pushGetNetInfo(kWs, kIp, 1, ipAnswer(0, std::move(items)));
  }
  // Queues one answer per code for sets of `item`, used in order.
  static void answerSets(USHORT item, std::initializer_list<int32_t> codes) {
    for (int32_t rc : codes) fakebce::pushSetNetInfo(kWs, kIp, item, ipAnswer(rc));
  }

  static void click(CDialog& box, int id) { box.SendMessage(WM_COMMAND, MAKELONG(id, BN_CLICKED), 0); }
  static CListBox& list(CDialog& box) { return *static_cast<CListBox*>(box.GetDlgItem(1004)); }
  static std::vector<std::string> lines(CDialog& box) {
    std::vector<std::string> out;
    for (int i = 0; i < list(box).GetCount(); ++i) {
      CString t;
      list(box).GetText(i, t);
      out.push_back(t.str());
    }
    return out;
  }
  static void select(CDialog& box, std::initializer_list<const char*> addresses) {
    for (int i = 0; i < list(box).GetCount(); ++i) {
      CString t;
      list(box).GetText(i, t);
      for (const char* a : addresses)
        if (t.str().rfind(std::string(a) + "\t", 0) == 0) list(box).SetSel(i, TRUE);
    }
  }
  // Sets of `item`, as sent.
  static std::vector<std::string> sets(USHORT item) {
    std::vector<std::string> out;
    // Keeps only this handle's IP sets of the given item, in the order they were sent.
    for (const auto& call : fakebce::callsOf("BceSetNetInfo"))
      if (call.handle == kWs && call.netMask == kIp && call.code == item) out.push_back(call.request);
    return out;
  }

  INT_PTR run(std::function<void(CDialog&)> body) {
    // The body runs inside the main dialog 2102 and must close it itself.
    dialogs_.on(2102, std::move(body));
    IPConf dialog;
    return dialog.DoModal();
  }

  std::deque<Entry> entries_;
  HINSTANCE host_ = nullptr;
};

// Fields are address, port, host and community. A list line shows address, community, host and
// port, separated by tabs.
const wf::net::IpAdapterEntry kPrinterA{{10, 1, 1, 5}, "", "alpha", "public"};
const wf::net::IpAdapterEntry kPrinterB{{10, 1, 1, 6}, "LPT7", "beta", "secret"};
const wf::net::IpAdapterEntry kPrinterC{{10, 1, 1, 7}, "", "", "public"};

TEST_F(IPConfTest, OpenListsTheAdaptersSortedInColumnsAndClosingSendsItem5AndQuitsHelp) {
  // B is given first yet listed second, because the list is kept in address order.
  scriptList({kPrinterB, kPrinterA});
  std::vector<std::string> shown;
  std::vector<int> stops;
  bool changeEnabled = false;
  int extent = 0;
  std::vector<std::string> menu;
  HICON dragIcon = nullptr, ownIcon = nullptr;
  EXPECT_EQ(run([&](CDialog& box) {
              shown = lines(box);
              stops = list(box).GetTabStops();
              extent = list(box).GetHorizontalExtent();
              changeEnabled = box.GetDlgItem(1015)->IsWindowEnabled();
              for (const auto& item : wf::fw::viewOfMenu(*box.GetSystemMenu(FALSE)))
                menu.push_back(item.text);
              dragIcon = reinterpret_cast<HICON>(box.SendMessage(WM_QUERYDRAGICON));
              ownIcon = box.GetIcon(TRUE);
              click(box, IDOK);
            }),
            IDOK);
  EXPECT_EQ(shown, (std::vector<std::string>{"10.1.1.5\tpublic\talpha\t", "10.1.1.6\tsecret\tbeta\tLPT7"}));
  EXPECT_EQ(stops, (std::vector<int>{63, 193, 500}));
  EXPECT_EQ(extent, 900);
  EXPECT_TRUE(changeEnabled);
  ASSERT_GE(menu.size(), 2u);
  EXPECT_EQ(menu.back(), "&About ui...");
  EXPECT_EQ(menu[menu.size() - 2], "") << "a separator before it";
  EXPECT_NE(dragIcon, nullptr);
  EXPECT_EQ(dragIcon, ownIcon);

  const auto gets = fakebce::callsOf("BceGetNetInfo");
  ASSERT_EQ(gets.size(), 1u);
  EXPECT_EQ(gets[0].code, 1u);
  // Closing sends item 5 exactly once, with an empty request.
  EXPECT_EQ(sets(5), std::vector<std::string>{""}) << "item 5 once, no data";
  EXPECT_EQ(dialogs_.runs(2198), 0);
  const auto help = shell_.help.calls();
  ASSERT_FALSE(help.empty());
  // The last help call, made on close, must be HELP_QUIT.
  EXPECT_EQ(help.back().command, HELP_QUIT);
  EXPECT_EQ(broker().module, nullptr);
}

TEST_F(IPConfTest, AFailedReadDisablesTheButtonsAndCancels) {
  fakebce::pushGetNetInfo(kWs, kIp, 1, ipAnswer(-3));
  // The dialog ends within its opening: look at it right after.
  struct Watched : IPConf {
    std::vector<bool> enabled;
    BOOL OnInitDialog() override {
      // The base OnInitDialog runs first, so the states read are the ones it left.
      const BOOL result = IPConf::OnInitDialog();
      for (int id : {1000, 1005, 1015}) enabled.push_back(GetDlgItem(id)->IsWindowEnabled());
      return result;
    }
  } dialog;
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(dialog.enabled, (std::vector<bool>{false, false, false}));
  EXPECT_EQ(dialogs_.runs(2180), 1);
  EXPECT_EQ(broker().module, nullptr);
  EXPECT_EQ(sets(5).size(), 1u) << "closing tells the transport all the same";
}

TEST_F(IPConfTest, AnEmptyListLeavesOnlyAddAndAnAddEnablesTheRest) {
  scriptList({});
  answerSets(2, {0});
  entries_.push_back(typedEntry({"157", "0", "65", "254"}, "ab"));
  std::vector<bool> before, after;
  run([&](CDialog& box) {
    // With nothing listed only Add (1000) is enabled; Remove (1005) and Change (1015) become
    // enabled once a line exists.
    for (int id : {1000, 1005, 1015}) before.push_back(box.GetDlgItem(id)->IsWindowEnabled());
    click(box, 1000);
    for (int id : {1000, 1005, 1015}) after.push_back(box.GetDlgItem(id)->IsWindowEnabled());
    click(box, IDOK);
  });
  EXPECT_EQ(before, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(after, (std::vector<bool>{true, true, true}));
  // Host "ab" and community "public": length 4 + 1 + 3 + 7, sent with 19 bytes.
  const auto added = sets(2);
  ASSERT_EQ(added.size(), 1u);
  ASSERT_EQ(added[0].size(), 19u);
  uint32_t length = 0;
  // The first four bytes hold the length of what follows: 19 - 4 = 15.
  std::memcpy(&length, added[0].data(), 4);
  EXPECT_EQ(length, 15u);
  EXPECT_EQ(added[0].substr(4), std::string("\x9d\x00\x41\xfe", 4) + std::string("\0ab\0public\0", 11));
  // A successful Add shows 2198 once.
  EXPECT_EQ(dialogs_.runs(2198), 1);
}

TEST_F(IPConfTest, TypedAddressesAreCheckedWholeBeforeAnythingIsSent) {
  const struct {
    std::array<const char*, 4> numbers;
    bool valid;
  } cases[] = {
      {{"157", "0", "65", "254"}, true},  {{"0", "255", "255", "1"}, true}, {{"157", "0", "65", "0"}, false},
      {{"157", "0", "65", "255"}, false}, {{"256", "0", "65", "1"}, false}, {{"157", "", "65", "1"}, false},
      {{"1a", "0", "65", "1"}, false},    {{"1", "0", "6.", "1"}, false},   {{"-1", "0", "65", "1"}, false},
  };
  for (const auto& c : cases) {
    CString numbers[4];
    for (int i = 0; i < 4; ++i) numbers[i] = c.numbers[i];
    EXPECT_EQ(ipTypedAddress(numbers).has_value(), c.valid)
        << c.numbers[0] << "." << c.numbers[1] << "." << c.numbers[2] << "." << c.numbers[3];
  }
}

TEST_F(IPConfTest, AddShowsItsChecksAndAsksAgainKeepingTheEntries) {
  scriptList({kPrinterA});
  answerSets(2, {0, 0});
  std::vector<std::string> keptHost;
  // The first Add has a last number of 0, which shows 2150 and reopens the dialog.
  entries_.push_back(typedEntry({"10", "1", "1", "0"}, "new", "other"));  // 2150
  // The reopened dialog still holds host "new", but its community is back to "public" instead of
  // the typed "other".
  entries_.push_back([&](CDialog& box) {
    CString host, community;
    box.GetDlgItemText(1011, host);
    box.GetDlgItemText(1012, community);
    keptHost = {host.str(), community.str()};
    typedEntry({nullptr, nullptr, nullptr, "5"}, nullptr)(box);  // listed address, new host: 2135
  });
  // Only field 1010 is typed from here on, so the first three numbers stay 10.1.1 across
  // reopenings.
  entries_.push_back(typedEntry({nullptr, nullptr, nullptr, "9"}, "alpha"));  // listed host: 2135
  entries_.push_back(typedEntry({nullptr, nullptr, nullptr, "9"}, ""));       // taken
  entries_.push_back(typedEntry({"10", "1", "1", "10"}, ""));                 // a second empty host is fine
  std::vector<std::string> shown;
  run([&](CDialog& box) {
    click(box, 1000);
    click(box, 1000);
    shown = lines(box);
    click(box, IDCANCEL);
  });
  EXPECT_EQ(dialogs_.runs(2150), 1);
  EXPECT_EQ(dialogs_.runs(2135), 2);
  EXPECT_EQ(keptHost, (std::vector<std::string>{"new", "public"}))
      << "entries kept, the last community put back";
  EXPECT_EQ(shown, (std::vector<std::string>{"10.1.1.10\tpublic\t\t", "10.1.1.5\tpublic\talpha\t",
                                             "10.1.1.9\tpublic\t\t"}));
  EXPECT_EQ(sets(2).size(), 2u);
}

// The line appears when the set answers 0 or with the code labelled not on the network, which also
// shows 2199. It does not appear when the set fails or the Add is cancelled.
TEST_F(IPConfTest, AnAddListsTheLineOnlyWhenTheTransportTookIt) {
  const struct {
    const char* what;
    std::vector<int32_t> codes;  // the set's answers; empty: the Add is cancelled
    bool listed;
    int notFound;
  } cases[] = {
      {"taken", {0}, true, 0},
      {"not on the network", {static_cast<int32_t>(0xFBB4)}, true, 1},
      {"failed, Retry cancelled", {-5}, false, 0},
      {"cancelled Add", {}, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fakebce::reset();
    // The 2199 handler is reset for each case and then replaced below by one that records the
    // address.
    dialogs_.on(2199, press(IDOK));
    scriptList({});
    for (int32_t rc : c.codes) answerSets(2, {rc});
    // With no codes the entry presses Cancel, so no set is sent.
    entries_.push_back(typedEntry({"10", "9", "9", "9"}, "host", "site", c.codes.empty() ? IDCANCEL : IDOK));
    std::string address;
    std::vector<std::string> shown;
    const int refreshes = dialogs_.runs(2198), notFound = dialogs_.runs(2199);
    dialogs_.on(2199, [&](CDialog& box) {
      // Read while 2199 is open: the address of the Add being reported.
      address = broker().lastAddedAddress;
      click(box, IDOK);
    });
    run([&](CDialog& box) {
      click(box, 1000);
      shown = lines(box);
      click(box, IDOK);
    });
    EXPECT_EQ(shown.size(), c.listed ? 1u : 0u);
    EXPECT_EQ(dialogs_.runs(2198) - refreshes, c.listed ? 1 : 0);
    EXPECT_EQ(dialogs_.runs(2199) - notFound, c.notFound);
    if (c.notFound) {
      EXPECT_EQ(address, "10.9.9.9");
    }
  }
}

TEST_F(IPConfTest, TheNumberFiltersCleanTheFieldsAndMoveTheFocusOn) {
  const struct {
    int edit;
    const char* typed;
    const char* left;
    int focus;     // the field that has the focus after, 0: unchanged
    int warnings;  // 2150 shown
  } cases[] = {
      {1007, "12.", "12", 1008, 0},  {1007, "1a", "1a", 0, 1},   {1008, ".", "", 0, 0},
      {1009, "255", "255", 1010, 0}, {1010, "7.", "7", 1011, 0}, {1008, "b.", "b", 1009, 1},
      {1007, "a.", "a.", 0, 1},      {1009, "25", "25", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const int warnings = dialogs_.runs(2150);
    CString left;
    bool okEnabled = false;
    int focus = 0;
    dialogs_.on(2129, [&](CDialog& box) {
      // The focus is put on 1012 first, so a focus of 1012 afterwards means the filter did not
      // move it.
      box.GetDlgItem(1012)->SetFocus();
      // For example, "12." in 1007 drops the dot, keeps "12" and moves the focus to 1008. "1a"
      // stays as typed with one 2150 and no move. "255" fills 1009's three digits and moves on to
      // 1010.
      static_cast<CEdit*>(box.GetDlgItem(c.edit))->TypeText(c.typed);
      box.GetDlgItemText(c.edit, left);
      okEnabled = box.GetDlgItem(IDOK)->IsWindowEnabled();
      // The dialog is not active yet: the focus its window would give.
      CWnd* focused = box.GetFocusWithin();
      for (int id : {1007, 1008, 1009, 1010, 1011, 1012})
        if (focused && focused == box.GetDlgItem(id)) focus = id;
      click(box, IDCANCEL);
    });
    IPAddAd add;
    EXPECT_EQ(add.DoModal(), IDCANCEL);
    EXPECT_EQ(left.str(), c.left);
    // OK is enabled after any typing, even typing that the filter refuses.
    EXPECT_TRUE(okEnabled);
    EXPECT_EQ(focus, c.focus ? c.focus : 1012);
    EXPECT_EQ(dialogs_.runs(2150) - warnings, c.warnings);
  }
}

TEST_F(IPConfTest, TheEntryDialogsLimitTheirFieldsAndWaitForAChange) {
  for (UINT templateId : {2129u, 2131u}) {
    std::vector<UINT> limits;
    bool okAtOpen = true, okAfter = false, readOnly = false;
    dialogs_.on(templateId, [&](CDialog& box) {
      for (int id : {1007, 1011, 1012})
        limits.push_back(static_cast<CEdit*>(box.GetDlgItem(id))->GetLimitText());
      readOnly = (static_cast<CEdit*>(box.GetDlgItem(1007))->GetStyle() & ES_READONLY) != 0;
      okAtOpen = box.GetDlgItem(IDOK)->IsWindowEnabled();
      static_cast<CEdit*>(box.GetDlgItem(1011))->TypeText("x");
      okAfter = box.GetDlgItem(IDOK)->IsWindowEnabled();
      click(box, IDCANCEL);
    });
    std::unique_ptr<CDialog> dialog;
    if (templateId == 2129)
      dialog = std::make_unique<IPAddAd>();
    else
      dialog = std::make_unique<IPChgAd>();
    dialog->DoModal();
    // The first number takes 3 characters, the host 79 and the community 31, in both dialogs.
    EXPECT_EQ(limits, (std::vector<UINT>{3, 79, 31})) << templateId;
    // The first number is read-only only in Change (2131).
    EXPECT_EQ(readOnly, templateId == 2131);
    EXPECT_FALSE(okAtOpen);
    EXPECT_TRUE(okAfter);
  }
}

TEST_F(IPConfTest, ChangeSends148BytesAndReplacesTheLineOnlyOnSuccess) {
  scriptList({kPrinterA, kPrinterB});
  // The first change set succeeds and the second fails with -5.
  answerSets(3, {0, -5});
  std::vector<std::string> shownNumbers;
  // The other line's host name is refused; then a new community goes through.
  entries_.push_back([&](CDialog& box) {
    // Change opens with the selected line's address split across the four number fields.
    for (int id : {1007, 1008, 1009, 1010}) {
      CString t;
      box.GetDlgItemText(id, t);
      shownNumbers.push_back(t.str());
    }
    // alpha is the other line's host, so 2135 is shown and the dialog reopens.
    typedEntry({nullptr, nullptr, nullptr, nullptr}, "alpha")(box);
  });
  entries_.push_back(typedEntry({nullptr, nullptr, nullptr, nullptr}, "beta", "private"));
  // The failing set shows 2177, which SetUp cancels, and the line keeps beta and private.
  entries_.push_back(typedEntry({nullptr, nullptr, nullptr, nullptr}, "gamma"));  // the set fails
  std::vector<std::string> afterChange, afterFailure;
  dialogs_.on(2177, press(IDCANCEL));
  run([&](CDialog& box) {
    select(box, {"10.1.1.6"});
    // Double-clicking the list opens Change just as the 1015 button does further down.
    box.SendMessage(WM_COMMAND, MAKELONG(1004, LBN_DBLCLK), 0);
    afterChange = lines(box);
    select(box, {"10.1.1.6"});
    click(box, 1015);
    afterFailure = lines(box);
    click(box, IDOK);
  });
  EXPECT_EQ(shownNumbers, (std::vector<std::string>{"10", "1", "1", "6"}));
  EXPECT_EQ(dialogs_.runs(2135), 1);
  const auto changes = sets(3);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].size(), 148u);
  wf::net::IpAdapterEntry expected = kPrinterB;
  expected.community = "private";
  const auto record = wf::net::buildIpChangeRecord(expected);
  // The change record keeps the line's address and port and carries the new community.
  EXPECT_EQ(changes[0], std::string(record.begin(), record.end())) << "address and port as listed";
  EXPECT_EQ(afterChange,
            (std::vector<std::string>{"10.1.1.5\tpublic\talpha\t", "10.1.1.6\tprivate\tbeta\tLPT7"}));
  EXPECT_EQ(afterFailure, afterChange);
  EXPECT_EQ(dialogs_.runs(2198), 0) << "a change alone asks for no refresh";
}

TEST_F(IPConfTest, RemoveWalksTheSelectionBackwardsAndKeepsAdaptersWithAPort) {
  scriptList(
      {kPrinterA, kPrinterB, kPrinterC, wf::net::IpAdapterEntry{{10, 1, 1, 8}, "", "delta", "public"}});
  answerSets(4, {0, 0});
  std::vector<std::string> shown;
  std::vector<int> stillSelected;
  run([&](CDialog& box) {
    // .6 has port LPT7, so it stays listed and is only deselected; .5 and .7 are removed.
    select(box, {"10.1.1.5", "10.1.1.6", "10.1.1.7"});
    click(box, 1005);
    shown = lines(box);
    for (int i = 0; i < list(box).GetCount(); ++i)
      if (list(box).GetSel(i) > 0) stillSelected.push_back(i);
    click(box, IDOK);
  });
  // 2132 asks once for the whole selection, and 2133 shows once.
  EXPECT_EQ(dialogs_.runs(2132), 1);
  EXPECT_EQ(dialogs_.runs(2133), 1);
  EXPECT_EQ(shown, (std::vector<std::string>{"10.1.1.6\tsecret\tbeta\tLPT7", "10.1.1.8\tpublic\tdelta\t"}));
  EXPECT_TRUE(stillSelected.empty()) << "the adapter with a port is deselected";
  const auto removed = sets(4);
  ASSERT_EQ(removed.size(), 2u);
  for (const auto& r : removed) EXPECT_EQ(r.size(), 148u);
  const auto last = wf::net::buildIpChangeRecord(kPrinterC);
  // Removal runs from the last selected line backwards, so .7 is sent first.
  EXPECT_EQ(removed[0], std::string(last.begin(), last.end())) << "last selected first";
  EXPECT_EQ(dialogs_.runs(2198), 0);
}

TEST_F(IPConfTest, RemoveStopsAtAFailureAndNoAnswerKeepsEverything) {
  scriptList({kPrinterA, kPrinterC});
  answerSets(4, {-5});
  std::vector<std::string> afterNo, afterFailure;
  // The first confirmation is answered with Cancel, the second with OK.
  Presses verify({IDCANCEL, IDOK});
  dialogs_.on(2132, verify.action());
  run([&](CDialog& box) {
    select(box, {"10.1.1.5", "10.1.1.7"});
    click(box, 1005);
    // Cancel at the confirmation sends nothing and keeps both lines.
    afterNo = lines(box);
    click(box, 1005);
    // The first removal (.7, the last selected) fails with -5. 2177 is cancelled and .5 is never
    // sent.
    afterFailure = lines(box);
    click(box, IDOK);
  });
  EXPECT_EQ(afterNo.size(), 2u);
  EXPECT_EQ(afterFailure.size(), 2u);
  EXPECT_EQ(sets(4).size(), 1u) << "nothing more after the failure";
  EXPECT_EQ(dialogs_.runs(2177), 1);
}

TEST_F(IPConfTest, TheSystemMenusAboutEntryShowsTheAboutBox) {
  scriptList({});
  std::vector<std::string> aboutTexts;
  std::vector<std::string> lines;
  bool iconShown = false;
  // The middle of a window's client area, on the screen.
  auto centre = [](CWnd& window) {
    CRect client;
    window.GetClientRect(&client);
    CPoint middle{client.Width() / 2, client.Height() / 2};
    window.ClientToScreen(&middle);
    return middle;
  };
  CPoint aboutCentre, ownerCentre;
  dialogs_.on(2100, [&](CDialog& box) {
    CString title;
    box.GetWindowText(title);
    aboutTexts.push_back(title.str());
    // The unnamed controls: the icon first, then the two lines.
    auto* icon = dynamic_cast<CStatic*>(box.GetDlgItem(0xFFFF));
    iconShown = icon && icon->GetIcon() != nullptr;
    // Its texts, read at its first showing: a closed box's window goes only later.
    if (aboutTexts.size() == 1)
      for (const QWidget* window : QApplication::topLevelWidgets())
        if (window->windowTitle() == "About CORNETUI")
          for (const QLabel* label : window->findChildren<QLabel*>())
            if (!label->text().isEmpty()) lines.push_back(label->text().toStdString());
    aboutCentre = centre(box);
    click(box, IDOK);
  });
  run([&](CDialog& box) {
    // The owner is moved to a known place and size so the About box's centre can be compared with
    // its centre.
    box.MoveWindow(40, 30, 500, 320);
    ownerCentre = centre(box);
    // Of the three system commands sent, two bring up the About box, as aboutTexts collects two
    // titles.
    box.SendMessage(WM_SYSCOMMAND, 16, 0);
    box.SendMessage(WM_SYSCOMMAND, 31, 0);
    box.SendMessage(WM_SYSCOMMAND, 32, 0);
    click(box, IDOK);
  });
  EXPECT_EQ(aboutTexts, (std::vector<std::string>{"About CORNETUI", "About CORNETUI"}));
  EXPECT_TRUE(iconShown);
  EXPECT_EQ(lines, (std::vector<std::string>{"CORNETUI Version 1.0",
                                             "Network adapter configuration for Wrenfield"}));
  // Integer halving can leave the two centres one pixel apart.
  EXPECT_LE(std::abs(aboutCentre.x - ownerCentre.x), 1) << "centred on Configure TCP/IP";
  EXPECT_LE(std::abs(aboutCentre.y - ownerCentre.y), 1);
}

TEST_F(IPConfTest, F1OnAListedControlGivesItsTopic) {
  const struct {
    UINT templateId;
    int control;
    DWORD topic;
  } cases[] = {{2102, 1004, 8000}, {2102, 1015, 8002}, {2129, 1010, 8102},
               {2129, 1012, 8101}, {2131, 1008, 8200}, {2131, 1011, 8100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.control);
    fakebce::reset();
    scriptList({});
    // Help calls accumulate across cases, so the first call after `before` belongs to this case.
    const std::size_t before = shell_.help.calls().size();
    auto f1 = [&](CDialog& box) {
      HELPINFO info;
      info.iCtrlId = c.control;
      info.hItemHandle = box.GetDlgItem(c.control)->GetSafeHwnd();
      box.SendMessage(WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
      click(box, IDCANCEL);
    };
    dialogs_.on(c.templateId, f1);
    std::unique_ptr<CDialog> dialog;
    if (c.templateId == 2102) dialog = std::make_unique<IPConf>();
    if (c.templateId == 2129) dialog = std::make_unique<IPAddAd>();
    if (c.templateId == 2131) dialog = std::make_unique<IPChgAd>();
    dialog->DoModal();
    const auto calls = shell_.help.calls();
    ASSERT_GT(calls.size(), before);
    const auto& asked = calls[before];
    EXPECT_EQ(asked.command, HELP_WM_HELP);
    bool found = false;
    // The pair need only appear somewhere in the table; the order and the other entries are not
    // checked.
    for (const auto& [control, topic] : asked.controlTable)
      found = found || (control == DWORD(c.control) && topic == c.topic);
    EXPECT_TRUE(found);
  }
}

}  // namespace
}  // namespace wf::netui::testing
