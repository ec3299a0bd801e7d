// The TCP/IP page: item 10 read at opening, the host name record Apply
// writes, the duplicate-name answer, and the trap destinations' dialogs.
#include <QApplication>

#include <cstring>
#include <string>
#include <vector>

#include "adapter_fixture.h"
#include "framework/controls.h"
#include "gui_pump.h"
#include "ip_page.h"
#include "ip_trap_dest.h"
#include "ip_trap_list.h"

namespace wf::netui::testing {
namespace {

// Value passed as netMask when queueing every fake answer in this file; hostRecordsSent also
// filters recorded writes on it.
constexpr UINT kIp = 2;

// Builds a host-name reply: a 32-bit length that counts the address, the name and its terminator,
// then the four address bytes, then the name and a NUL. For "pb-ip" the length field is 10 and the
// whole reply is 14 bytes.
std::string hostReply(const std::string& name, wf::net::IpAddress address = {10, 1, 1, 20}) {
  std::string bytes = bytesOf(static_cast<uint32_t>(name.size() + 5));
  bytes.append(reinterpret_cast<const char*>(address.data()), 4);
  return bytes + name + '\0';
}

// The count is written as given, apart from how many destinations are filled, so a test can claim
// more or fewer entries than it supplies. Slots past the supplied destinations stay zero from the
// value-initialised list.
std::string trapListReply(uint16_t count, std::vector<wf::net::IpAddress> destinations) {
  wf::net::IPTRAPLIST list{};
  list.count = count;
  for (std::size_t i = 0; i < destinations.size(); ++i)
    std::memcpy(list.destination[i], destinations[i].data(), 4);
  return bytesOf(list);
}

// Builds one trap entry as the adapter would answer it for item 15, with the address bytes copied
// and the condition mask as given.
wf::net::IPTRAPENTRY trapEntry(uint32_t index, wf::net::IpAddress address, uint32_t mask) {
  wf::net::IPTRAPENTRY e{};
  e.index = index;
  std::memcpy(e.ipAddress, address.data(), 4);
  e.conditionMask = mask;
  return e;
}

class IpPageTest : public AdapterFixture {
 protected:
  // Queues the answer for the item-10 read the page makes when shown, so the queueing has to come
  // before show. Every test built on it starts from the same name and the address 10.1.1.20.
  NPPIP& openPage(const std::string& reply) {
    fakebce::pushGetNetInfo(kPrinter, kIp, 10, netAnswer(0, reply));
    NPPIP& page = makePage<NPPIP>();
    page.m_nPrinter = kPrinter;
    show(page);
    return page;
  }
  static void apply(CWnd& page) { pressOwn(page, IDOK); }
  static void cancel(CWnd& page) { pressOwn(page, IDCANCEL); }
  // ASSERT_NE in a void helper returns from the helper only; the calling test goes on and fails on
  // the recorded assertion.
  static void type(CWnd& page, int id, const char* text) {
    auto* edit = dynamic_cast<CEdit*>(page.GetDlgItem(id));
    ASSERT_NE(edit, nullptr) << id;
    edit->TypeText(text);
  }
  // Keeps only item-10 writes for this netMask, so host-name records are counted apart from any
  // trap writes.
  static std::vector<std::string> hostRecordsSent() {
    std::vector<std::string> sent;
    for (const auto& call : fakebce::callsOf("BceSetNetInfo"))
      if (call.netMask == kIp && call.code == 10) sent.push_back(call.request);
    return sent;
  }
};

// Button 3 is hidden rather than disabled, which lets its command still be sent, as the traps test
// does. Apply and Cancel stay off until the name edit changes.
TEST_F(IpPageTest, OpeningShowsTheAddressAndHostNameWithTheTrapsButtonHidden) {
  NPPIP& page = openPage(hostReply("pb-ip"));
  EXPECT_EQ(textOf(page, 1011).str(), "pb-ip");
  EXPECT_EQ(textOf(page, 1075).str(), "10.1.1.20");
  EXPECT_FALSE(page.GetDlgItem(3)->IsWindowVisible());
  EXPECT_TRUE(page.GetDlgItem(3)->IsWindowEnabled()) << "hidden, not disabled";
  EXPECT_FALSE(enabled(page, IDOK));
  EXPECT_FALSE(enabled(page, IDCANCEL));
  const auto gets = fakebce::callsOf("BceGetNetInfo");
  ASSERT_EQ(gets.size(), 1u);
  // The opening read asks with a 100-byte request buffer.
  EXPECT_EQ(gets[0].request.size(), 100u);
  EXPECT_EQ(broker().module, nullptr) << "released after the read";
  type(page, 1011, "pb-ip2");
  EXPECT_TRUE(enabled(page, IDOK));
  EXPECT_TRUE(enabled(page, IDCANCEL));
}

// A character other than a digit or dot runs notice 2150 once. It still counts as a change and
// enables Apply and Cancel. A valid address afterwards runs no further notice.
TEST_F(IpPageTest, AnAddressWithAForeignCharacterShowsTheInvalidSettingNotice) {
  NPPIP& page = openPage(hostReply("pb-ip"));
  page.SetDlgItemText(1075, "10.1.1.2x");
  EXPECT_EQ(dialogs_.runs(2150), 1);
  EXPECT_TRUE(enabled(page, IDOK));
  EXPECT_TRUE(enabled(page, IDCANCEL));
  page.SetDlgItemText(1075, "10.1.1.21");
  EXPECT_EQ(dialogs_.runs(2150), 1) << "digits and dots only";
}

TEST_F(IpPageTest, TheHiddenTrapsButtonsCommandOpensTheTrapListForThePage) {
  NPPIP& page = openPage(hostReply("pb-ip"));
  // Queues the item-14 list read that the trap dialog makes on opening. With a count of 1, only
  // the first destination is listed.
  fakebce::pushGetNetInfo(kPrinter, kIp, 14, netAnswer(0, trapListReply(1, {{10, 1, 1, 99}})));
  std::string host, address, line;
  // Records what the trap list was given by the page, and its first line, then leaves with Cancel
  // so the modal loop ends.
  dialogs_.on(2213, [&](CDialog& box) {
    auto& traps = static_cast<IPTrapList&>(box);
    host = traps.m_strHostName.str();
    address = traps.m_strIPAddress.str();
    CString t;
    static_cast<CListBox*>(box.GetDlgItem(1257))->GetText(0, t);
    line = t.str();
    box.SendMessage(WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED), 0);
  });
  page.SendMessage(WM_COMMAND, MAKELONG(3, BN_CLICKED), 0);
  EXPECT_EQ(dialogs_.runs(2213), 1);
  EXPECT_EQ(host, "pb-ip");
  EXPECT_EQ(address, "10.1.1.20");
  EXPECT_EQ(line, "01: 10.1.1.99") << "read for this page's printer";
}

// A nonzero status on the opening read leaves the name edit itself disabled, as well as Apply and
// Cancel.
TEST_F(IpPageTest, AFailedReadLeavesTheNameApplyAndCancelDisabled) {
  fakebce::NetAnswer fail = netAnswer(5);
  fakebce::pushGetNetInfo(kPrinter, kIp, 10, fail);
  NPPIP& page = makePage<NPPIP>();
  page.m_nPrinter = kPrinter;
  show(page);
  EXPECT_FALSE(enabled(page, 1011));
  EXPECT_FALSE(enabled(page, IDOK));
  EXPECT_FALSE(enabled(page, IDCANCEL));
  EXPECT_FALSE(page.GetDlgItem(3)->IsWindowVisible());
}

// hostReply("abc") is 12 bytes; dropping the NUL leaves 11, so the name must end at the span's end
// rather than at a terminator.
TEST_F(IpPageTest, TheHostReplyIsReadWithinTheBytesReturned) {
  // The name runs to the end of the reply: cut there, never read past.
  std::string full = hostReply("abc");
  full.pop_back();
  const auto cut = readHostReply(std::span(reinterpret_cast<const uint8_t*>(full.data()), full.size()));
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->hostName, "abc");
  EXPECT_EQ(cut->address, (wf::net::IpAddress{10, 1, 1, 20}));
  // Seven bytes are one short of the length field plus address, so no reply is read.
  EXPECT_FALSE(readHostReply(std::span(reinterpret_cast<const uint8_t*>(full.data()), 7)));
  // Every prefix length is tried. Only prefixes of at least 8 bytes, the length field and the
  // address, give a value; a name is cut to whatever follows them.
  for (std::size_t n = 0; n <= full.size(); ++n) {
    std::vector<uint8_t> exact(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    const auto read = readHostReply(exact);
    EXPECT_EQ(read.has_value(), n >= 8) << n;
  }
}

// For 79 'h' the request is 4 + 4 + 79 + 1 = 88 bytes and the length field 79 + 5 = 84. For the
// empty name it is 9 bytes with a length of 5, and the page then shows the name the adapter
// answers on a second read.
TEST_F(IpPageTest, ApplyWritesTheNameWithItsLengthsAndAnEmptyNameShowsTheAdaptersOwn) {
  const struct {
    std::string typed;
    std::size_t requestBytes;
    uint32_t lengthField;
    std::string shownAfter;
  } cases[] = {
      {std::string(79, 'h'), 88, 84, std::string(79, 'h')},
      {"", 9, 5, "adapter-own"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.size());
    // Each case starts from a cleared fake, so the call counts checked below cover this case only.
    fakebce::reset();
    fakebce::pushGetNetInfo(kPrinter, kIp, 10, netAnswer(0, hostReply("pb-ip")));
    // Answers the re-read that only the empty-name case makes; in the 79-character case it stays
    // unused, which is why the read count differs per case.
    fakebce::pushGetNetInfo(kPrinter, kIp, 10, netAnswer(0, hostReply("adapter-own")));
    fakebce::pushSetNetInfo(kPrinter, kIp, 10, netAnswer(0));
    NPPIP& page = makePage<NPPIP>();
    page.m_nPrinter = kPrinter;
    show(page);
    page.SetDlgItemText(1011, c.typed.c_str());
    apply(page);
    const auto sent = hostRecordsSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].size(), c.requestBytes);
    uint32_t length = 0;
    std::memcpy(&length, sent[0].data(), 4);
    EXPECT_EQ(length, c.lengthField);
    EXPECT_EQ(sent[0].substr(4, 4), std::string("\x0A\x01\x01\x14", 4)) << "the address as read";
    EXPECT_EQ(sent[0].substr(8), c.typed + '\0');
    EXPECT_EQ(textOf(page, 1011).str(), c.shownAfter);
    EXPECT_EQ(page.m_strHostName.str(), c.shownAfter);
    EXPECT_EQ(fakebce::callsOf("BceGetNetInfo").size(), c.typed.empty() ? 2u : 1u);
    EXPECT_FALSE(enabled(page, IDOK));
    EXPECT_FALSE(enabled(page, IDCANCEL));
    EXPECT_EQ(broker().module, nullptr);
    // A successful write leaves both buttons off, the broker released and no update notice shown.
    EXPECT_FALSE(waitUpdateShown());
  }
}

TEST_F(IpPageTest, ADuplicateNameLeftWithCancelBringsTheOldNameBack) {
  NPPIP& page = openPage(hostReply("pb-ip2"));
  // This write status makes the page run dialog 2208 instead of the generic failure notice.
  fakebce::pushSetNetInfo(kPrinter, kIp, 10, netAnswer(0xFB8C));
  dialogs_.on(2208, press(IDCANCEL));
  type(page, 1011, "IP-TWO");
  apply(page);
  EXPECT_EQ(dialogs_.runs(2208), 1);
  EXPECT_EQ(textOf(page, 1011).str(), "pb-ip2");
  EXPECT_EQ(page.m_strHostName.str(), "pb-ip2");
  EXPECT_FALSE(enabled(page, IDOK));
  EXPECT_FALSE(enabled(page, IDCANCEL));
  // Cancel in 2208 restores the name held from the opening read; item 10 is not read again.
  EXPECT_EQ(fakebce::callsOf("BceGetNetInfo").size(), 1u) << "no re-read";
}

// OK in 2208 keeps the typed name on screen, but the member keeps the old one. Cancel stays
// enabled, and pressing it puts the held name back.
TEST_F(IpPageTest, ADuplicateNameLeftWithOkKeepsItShownWithCancelToUndoIt) {
  NPPIP& page = openPage(hostReply("pb-ip2"));
  fakebce::pushSetNetInfo(kPrinter, kIp, 10, netAnswer(0xFB8C));
  dialogs_.on(2208, press(IDOK));
  type(page, 1011, "IP-TWO");
  apply(page);
  EXPECT_EQ(textOf(page, 1011).str(), "IP-TWO");
  EXPECT_EQ(page.m_strHostName.str(), "pb-ip2");
  EXPECT_FALSE(enabled(page, IDOK));
  EXPECT_TRUE(enabled(page, IDCANCEL));
  cancel(page);
  EXPECT_EQ(textOf(page, 1011).str(), "pb-ip2");
  EXPECT_FALSE(enabled(page, IDCANCEL));
}

// A failed write with status 5 runs notice 2177, yet the member takes the typed name. Apply and
// Cancel stay on so the write can be retried.
TEST_F(IpPageTest, AFailedWriteKeepsTheTypedNameAndApplyEnabled) {
  NPPIP& page = openPage(hostReply("pb-ip"));
  fakebce::pushSetNetInfo(kPrinter, kIp, 10, netAnswer(5));
  type(page, 1011, "other");
  apply(page);
  EXPECT_EQ(dialogs_.runs(2177), 1) << "the wrapper asked";
  EXPECT_EQ(page.m_strHostName.str(), "other");
  EXPECT_TRUE(enabled(page, IDOK));
  EXPECT_TRUE(enabled(page, IDCANCEL));
  EXPECT_FALSE(waitUpdateShown());
  EXPECT_EQ(broker().module, nullptr);
}

// ---- Trap destinations ----

TEST(TrapListReader, CountsAreClampedAndShortRepliesZeroFilled) {
  // A count of 65535 is clamped to 64, the list's capacity, while the first destination is still
  // read from the full reply.
  const auto full = trapListReply(65535, {{10, 1, 1, 99}});
  const auto* bytes = reinterpret_cast<const uint8_t*>(full.data());
  const auto list = readTrapList(std::span(bytes, full.size()));
  EXPECT_EQ(list.count, 64);
  EXPECT_EQ(list.destination[0][3], 99);
  // Eight bytes reach only into the first destination: its byte 1 comes from the reply, and byte 2
  // lies past it and stays zero.
  const auto shortList = readTrapList(std::span(bytes, 8));
  EXPECT_EQ(shortList.destination[0][1], 1);
  EXPECT_EQ(shortList.destination[0][2], 0) << "past the reply";
  // An empty span gives a zero count rather than failing.
  EXPECT_EQ(readTrapList({}).count, 0);
}

TEST(TrapListReader, FuzzedRepliesNeverReadPastTheirBytes) {
  // A linear congruential generator from a fixed seed makes the 2000 random replies the same on
  // every run. Lengths 0 to 299 fall both short of and beyond a full list.
  uint32_t seed = 12345;
  for (int round = 0; round < 2000; ++round) {
    seed = seed * 1103515245 + 12345;
    const std::size_t n = seed % 300;
    std::vector<uint8_t> reply(n);
    for (auto& b : reply) {
      seed = seed * 1103515245 + 12345;
      b = static_cast<uint8_t>(seed >> 16);
    }
    const auto list = readTrapList(reply);
    ASSERT_LE(list.count, 64);
    for (std::size_t i = 0; i < list.count; ++i) {
      // Every listed index must give a two-digit, one-based prefix: index 0 gives "01: " and index
      // 9 gives "10: ".
      const std::string line = trapLine(i, list.destination[i], "UNDEFINED");
      ASSERT_EQ(line.substr(0, 4), (i < 9 ? "0" : "") + std::to_string(i + 1) + ": ");
    }
  }
}

TEST(TrapListReader, LinesNameTheAddressOrUndefined) {
  const uint8_t set[4] = {192, 168, 0, 7};
  const uint8_t undefined[4] = {10, 0, 0, 0};
  EXPECT_EQ(trapLine(0, set, "UNDEFINED"), "01: 192.168.0.7");
  EXPECT_EQ(trapLine(63, undefined, "UNDEFINED"), "64: UNDEFINED");
}

// Returns an empty string when the dialog has no control with that id.
CString trapText(CWnd& box, int id) {
  CString text;
  if (CWnd* item = box.GetDlgItem(id)) item->GetWindowText(text);
  return text;
}

class TrapDialogsTest : public NetUIFixture {
 protected:
  // Any run of dialogs 2177 or 2180 is answered with Cancel, so a notice raised during a test
  // cannot block the modal loop.
  void SetUp() override {
    NetUIFixture::SetUp();
    dialogs_.on(2177, press(IDCANCEL));
    dialogs_.on(2180, press(IDCANCEL));
  }
  static std::vector<std::string> lines(CDialog& box) {
    std::vector<std::string> out;
    auto* list = static_cast<CListBox*>(box.GetDlgItem(1257));
    for (int i = 0; i < list->GetCount(); ++i) {
      CString t;
      list->GetText(i, t);
      out.push_back(t.str());
    }
    return out;
  }
  static void pressIn(CDialog& box, int id) { box.SendMessage(WM_COMMAND, MAKELONG(id, BN_CLICKED), 0); }
  static void select(CDialog& box, int index) {
    static_cast<CListBox*>(box.GetDlgItem(1257))->UserSelect(index);
  }
  // Every write in these tests must be an item-15 entry of exactly entry size. The copy is bounded
  // by the shorter length, so an odd-sized request fails the size check instead of overrunning.
  static std::vector<wf::net::IPTRAPENTRY> entriesSent() {
    std::vector<wf::net::IPTRAPENTRY> sent;
    for (const auto& call : fakebce::callsOf("BceSetNetInfo")) {
      EXPECT_EQ(call.code, 15u);
      wf::net::IPTRAPENTRY e{};
      EXPECT_EQ(call.request.size(), sizeof e);
      std::memcpy(&e, call.request.data(), std::min(sizeof e, call.request.size()));
      sent.push_back(e);
    }
    return sent;
  }
  // The printer has to be set before DoModal, because the list is read as the dialog opens.
  int run(IPTrapList& dialog) {
    dialog.m_nPrinter = kPrinter;
    return static_cast<int>(dialog.DoModal());
  }
};

TEST_F(TrapDialogsTest, NoDestinationsListNothingAndModifyAndClearDoNothing) {
  // The count is 0 although a destination is supplied, so nothing is listed. Button 3 (modify) and
  // button 4 (clear) then have no entry to act on.
  fakebce::pushGetNetInfo(kPrinter, kIp, 14, netAnswer(0, trapListReply(0, {{10, 1, 1, 99}})));
  std::vector<std::string> shown{"x"};
  bool okEnabled = true;
  dialogs_.on(2213, [&](CDialog& box) {
    shown = lines(box);
    pressIn(box, 3);
    pressIn(box, 4);
    okEnabled = box.GetDlgItem(IDOK)->IsWindowEnabled();
    // With nothing changed OK is disabled and its command does not end the dialog; the following
    // Cancel does, so the result is IDCANCEL.
    pressIn(box, IDOK);
    pressIn(box, IDCANCEL);
  });
  IPTrapList dialog;
  EXPECT_EQ(run(dialog), IDCANCEL);
  EXPECT_TRUE(shown.empty());
  EXPECT_FALSE(okEnabled);
  EXPECT_EQ(dialogs_.runs(2214), 0);
  EXPECT_EQ(fakebce::callsOf("BceGetNetInfo").size(), 1u);
  // The list read uses a 262-byte request.
  EXPECT_EQ(fakebce::callsOf("BceGetNetInfo")[0].request.size(), 262u);
  EXPECT_TRUE(entriesSent().empty());
  EXPECT_EQ(broker().module, nullptr);
}

TEST_F(TrapDialogsTest, AFailedListReadClosesAsCancelled) {
  // A failed list read ends the dialog as cancelled before it is ever shown.
  fakebce::pushGetNetInfo(kPrinter, kIp, 14, netAnswer(5));
  IPTrapList dialog;
  EXPECT_EQ(run(dialog), IDCANCEL);
  EXPECT_EQ(dialogs_.runs(2213), 0) << "never shown to the user";
  EXPECT_EQ(broker().module, nullptr);
}

TEST_F(TrapDialogsTest, ModifyReadsAnEntryOnceAndOkWritesItWithTheUnshownBitsKept) {
  fakebce::pushGetNetInfo(kPrinter, kIp, 14, netAnswer(0, trapListReply(2, {{10, 1, 1, 5}, {0, 0, 0, 0}})));
  // Mask 0xF0000201 has bits 0 and 9 and the top four bits set; bit 2, shown by checkbox 1267, is
  // clear, so the box starts unchecked.
  fakebce::pushGetNetInfo(kPrinter, kIp, 15, netAnswer(0, bytesOf(trapEntry(0, {10, 1, 1, 5}, 0xF0000201))));
  fakebce::pushSetNetInfo(kPrinter, kIp, 15, netAnswer(0));
  std::vector<std::string> before, after;
  std::vector<std::string> titles;
  std::vector<int> jam;
  int editorRuns = 0;
  dialogs_.on(2214, [&](CDialog& box) {
    CString title;
    box.GetWindowText(title);
    titles.push_back(title.str());
    EXPECT_EQ(trapText(box, 1260).str(), "10");
    EXPECT_EQ(trapText(box, 1263).str(), "5") << "the entry as held";
    EXPECT_FALSE(box.GetDlgItem(IDOK)->IsWindowEnabled());
    jam.push_back(static_cast<CButton*>(box.GetDlgItem(1267))->GetCheck());
    // The first editor run is cancelled, the second edits. Both show the held entry, because the
    // entry is read only once and kept.
    if (editorRuns++ == 0) {
      pressIn(box, IDCANCEL);
      return;
    }
    static_cast<CEdit*>(box.GetDlgItem(1263))->TypeText("9");
    static_cast<CEdit*>(box.GetDlgItem(1263))->TypeText("99");
    // Checking 1267 sets bit 2 and unchecking 1265 clears bit 0: 0xF0000201 - 0x1 + 0x4 =
    // 0xF0000204.
    static_cast<CButton*>(box.GetDlgItem(1267))->Click();
    static_cast<CButton*>(box.GetDlgItem(1265))->Click();  // clears bit 0
    EXPECT_TRUE(box.GetDlgItem(IDOK)->IsWindowEnabled());
    pressIn(box, IDOK);
  });
  dialogs_.on(2213, [&](CDialog& box) {
    before = lines(box);
    select(box, 0);
    // Opens the editor on the selected entry; the handler above cancels this first run.
    pressIn(box, 3);  // cancelled
    select(box, 0);
    // A double click opens the editor just as button 3 does.
    static_cast<CListBox*>(box.GetDlgItem(1257))->UserDoubleClick(0);
    after = lines(box);
    EXPECT_TRUE(box.GetDlgItem(IDOK)->IsWindowEnabled());
    pressIn(box, IDOK);
  });
  IPTrapList dialog;
  EXPECT_EQ(run(dialog), IDOK);
  EXPECT_EQ(before, (std::vector<std::string>{"01: 10.1.1.5", "02: UNDEFINED"}));
  EXPECT_EQ(after, (std::vector<std::string>{"01: 10.1.1.99", "02: UNDEFINED"}));
  EXPECT_EQ(titles,
            (std::vector<std::string>{"Configure Trap Destination #1", "Configure Trap Destination #1"}));
  EXPECT_EQ(jam, (std::vector<int>{0, 0}));
  int entryReads = 0;
  for (const auto& call : fakebce::callsOf("BceGetNetInfo"))
    if (call.code == 15) {
      ++entryReads;
      // The entry read names its index in the first four bytes of the request.
      EXPECT_EQ(call.request.substr(0, 4), bytesOf(uint32_t{0}));
    }
  EXPECT_EQ(entryReads, 1);
  const auto sent = entriesSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].index, 0u);
  EXPECT_EQ(sent[0].ipAddress[3], 99);
  EXPECT_EQ(sent[0].conditionMask, 0xF0000204u) << "bits 9-31 as read, jam on, output full off";
  EXPECT_EQ(broker().module, nullptr);
}

TEST_F(TrapDialogsTest, TwoChangesAreWrittenInOrderAndAFailureStopsTheRest) {
  // Entries are cleared in the order 2 then 0, but writes go by list position: entry 0 is written
  // first.
  fakebce::pushGetNetInfo(kPrinter, kIp, 14,
                          netAnswer(0, trapListReply(3, {{10, 1, 1, 5}, {10, 1, 1, 6}, {10, 1, 1, 7}})));
  // Only one write answer is queued, and it fails with status 5, so entry 2 is never written. The
  // dialog still closes with IDOK.
  fakebce::pushSetNetInfo(kPrinter, kIp, 15, netAnswer(5));
  dialogs_.on(2213, [&](CDialog& box) {
    select(box, 2);
    pressIn(box, 4);
    select(box, 0);
    pressIn(box, 4);
    EXPECT_EQ(lines(box), (std::vector<std::string>{"01: UNDEFINED", "02: 10.1.1.6", "03: UNDEFINED"}));
    pressIn(box, IDOK);
  });
  IPTrapList dialog;
  EXPECT_EQ(run(dialog), IDOK);
  const auto sent = entriesSent();
  ASSERT_EQ(sent.size(), 1u) << "the first failed: the second is not written";
  EXPECT_EQ(sent[0].index, 0u);
  EXPECT_EQ(sent[0].ipAddress[0], 0);
  // Clearing an entry needs no entry read; only the list read is made.
  EXPECT_TRUE(fakebce::callsOf("BceGetNetInfo").size() == 1u) << "clearing reads nothing";
}

TEST_F(TrapDialogsTest, AnEmptyFourthOctetSavedListsTheDestinationUndefined) {
  fakebce::pushGetNetInfo(kPrinter, kIp, 14, netAnswer(0, trapListReply(1, {{10, 1, 1, 5}})));
  fakebce::pushGetNetInfo(kPrinter, kIp, 15, netAnswer(0, bytesOf(trapEntry(0, {10, 1, 1, 5}, 0x1))));
  fakebce::pushSetNetInfo(kPrinter, kIp, 15, netAnswer(0));
  dialogs_.on(2214, [](CDialog& box) {
    // Emptying the fourth octet saves it as 0, which the list then shows as UNDEFINED.
    static_cast<CEdit*>(box.GetDlgItem(1263))->TypeText("");
    pressIn(box, IDOK);
  });
  std::vector<std::string> after;
  dialogs_.on(2213, [&](CDialog& box) {
    select(box, 0);
    pressIn(box, 3);
    after = lines(box);
    pressIn(box, IDOK);
  });
  IPTrapList dialog;
  EXPECT_EQ(run(dialog), IDOK);
  EXPECT_EQ(after, std::vector<std::string>{"01: UNDEFINED"});
  const auto sent = entriesSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].ipAddress[3], 0);
}

TEST_F(TrapDialogsTest, CancelWritesNothing) {
  fakebce::pushGetNetInfo(kPrinter, kIp, 14, netAnswer(0, trapListReply(1, {{10, 1, 1, 5}})));
  dialogs_.on(2213, [&](CDialog& box) {
    select(box, 0);
    // A cleared entry is only held in the dialog until OK; Cancel drops it with no write.
    pressIn(box, 4);
    pressIn(box, IDCANCEL);
  });
  IPTrapList dialog;
  EXPECT_EQ(run(dialog), IDCANCEL);
  EXPECT_TRUE(entriesSent().empty());
}

class TrapDestTest : public NetUIFixture {
 protected:
  // Runs the editor for destination 3 with `body`, the window active so the focus can move.
  void runEditor(const std::function<void(IPTrapDest&)>& body) {
    dialogs_.on(2214, [&](CDialog& box) {
      // The dialog must be visible and in front for focus changes to happen; the pump waits until
      // the application reports an active window.
      box.ShowWindow(SW_SHOW);
      box.SetForegroundWindow();
      ASSERT_TRUE(wf::fw::testing::pumpUntil([&] { return QApplication::activeWindow() != nullptr; }));
      body(static_cast<IPTrapDest&>(box));
      // Cancel always closes the editor after the body, so DoModal returns whatever the body did.
      box.SendMessage(WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED), 0);
    });
    IPTrapDest editor;
    // The destination is zero-based: 2 gives the title "#3".
    editor.m_nDestination = 2;
    editor.DoModal();
  }
  // Focus is set first, so typed keystrokes go where the focus rules expect them.
  static void typeInto(CDialog& box, int id, std::initializer_list<const char*> keystrokes) {
    auto* edit = static_cast<CEdit*>(box.GetDlgItem(id));
    edit->SetFocus();
    for (const char* text : keystrokes) edit->TypeText(text);
  }
  // Gives 0 when no window has focus.
  static int focusId() {
    CWnd* focus = CWnd::GetFocus();
    return focus ? focus->GetDlgCtrlID() : 0;
  }
};

TEST_F(TrapDestTest, OctetsMoveTheFocusOnAtADotOrThreeDigits) {
  const struct {
    int field;
    std::vector<const char*> keys;
    std::string left;
    int focus;
  } cases[] = {
      {1260, {"1", "10", "10."}, "10", 1261},
      {1260, {"1", "19", "192"}, "192", 1261},
      {1262, {"2", "25", "255"}, "255", 1263},
      {1263, {"7", "70", "70."}, "70", 1265},
      {1263, {"0"}, "", 1263},
      {1261, {"."}, "", 1261},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.left + " in " + std::to_string(c.field));
    std::string left;
    int focus = 0;
    runEditor([&](IPTrapDest& box) {
      auto* edit = static_cast<CEdit*>(box.GetDlgItem(c.field));
      edit->SetFocus();
      wf::fw::testing::pumpUntil([&] { return focusId() == c.field; });
      for (const char* key : c.keys) edit->TypeText(key);
      // Waits up to 2000 for the focus move; where focus stays, the condition already holds.
      wf::fw::testing::pumpUntil([&] { return focusId() == c.focus; }, 2000);
      left = trapText(box, c.field).str();
      focus = focusId();
    });
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(focus, c.focus);
  }
  // No keystroke in these cases beeps.
  EXPECT_TRUE(shell_.sound.calls().empty());
}

TEST_F(TrapDestTest, AForeignCharacterOrANumberAbove255BeepsAndPutsTheTextBack) {
  std::vector<std::string> left;
  bool okEnabled = false;
  CString title;
  runEditor([&](IPTrapDest& box) {
    box.GetWindowText(title);
    EXPECT_FALSE(box.GetDlgItem(IDOK)->IsWindowEnabled());
    auto* edit = static_cast<CEdit*>(box.GetDlgItem(1260));
    // "1a" beeps and puts "1" back; "256", above 255, beeps and puts "12" back. The valid change
    // still enables OK.
    edit->TypeText("1");
    edit->TypeText("1a");
    left.push_back(trapText(box, 1260).str());
    edit->TypeText("12");
    edit->TypeText("256");
    left.push_back(trapText(box, 1260).str());
    okEnabled = box.GetDlgItem(IDOK)->IsWindowEnabled();
  });
  EXPECT_EQ(title.str(), "Configure Trap Destination #3");
  EXPECT_EQ(left, (std::vector<std::string>{"1", "12"}));
  EXPECT_TRUE(okEnabled);
  const auto sounds = shell_.sound.calls();
  ASSERT_EQ(sounds.size(), 2u);
  EXPECT_EQ(sounds[0].frequency, 1000u);
  EXPECT_EQ(sounds[0].durationMs, 1000u);
}

TEST_F(TrapDestTest, TheNineBoxesMapBitsZeroToEightAndKeepTheRest) {
  IPTrapDest editor;
  // The low nine bits of 0xFFFFFE05 are 0x005, so boxes 0 and 2 are checked and the rest are
  // clear.
  editor.setConditions(0xFFFFFE05);
  EXPECT_EQ(editor.m_conditions, (std::array<int, 9>{1, 0, 1, 0, 0, 0, 0, 0, 0}));
  editor.m_conditions = {0, 1, 0, 0, 0, 0, 0, 0, 1};
  // Bits 9-31 of the old mask (0xFFFFFE00) are kept, and boxes 1 and 8 add 0x2 and 0x100, giving
  // 0xFFFFFF02.
  EXPECT_EQ(editor.conditionMask(0xFFFFFE05), 0xFFFFFF02u);
}

}  // namespace
}  // namespace wf::netui::testing
