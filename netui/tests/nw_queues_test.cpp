// The NetWare list blocks and their readers, the name rule, and the queue
// and login dialogs over the scripted broker.
#include <cstring>
#include <string>
#include <vector>

#include "adapter_fixture.h"
#include "framework/controls.h"
#include "nw_blocks.h"
#include "nw_names.h"
#include "nw_new_queue.h"
#include "nw_prt_conf.h"
#include "nw_prt_queues.h"
#include "nw_prt_srv.h"
#include "nw_queues.h"
#include "nw_srv_list.h"
#include "nw_srv_login.h"

namespace wf::netui::testing {
namespace {

// Tests the NetWare block helpers and then drives the queue, new-queue, login,
// printer-configuration, print-server and server-list dialogs against the scripted broker. The
// block helpers covered are the collectors that keep only blocks of one exact length, the readers
// that bound counts and names, queue write batching, printer line and record conversion, and the
// name rule. Each dialog test first pushes broker answers in the order the dialog asks for them:
// get or set, item number, return code and payload. It then registers a handler for the dialog's
// template id and runs DoModal. Afterwards it checks the recorded BceSetNetInfo calls and that the
// broker module handle is null again. kNw is the value passed in the second position of every
// scripted call.
constexpr UINT kNw = 1;

// Builds the raw bytes of a server list block. The default count of 0xFFFF means "use the number
// of names", and any other value lets a test write a count that disagrees with the names given.
// strncpy copies at most 47 characters into each zeroed slot, so every name keeps a terminating
// NUL. Callers pass no more names than the block holds.
std::string serverBlock(const std::vector<std::string>& names, uint16_t count = 0xFFFF) {
  wf::net::NWSERVERLIST list{};
  list.Count = count == 0xFFFF ? static_cast<uint16_t>(names.size()) : count;
  for (std::size_t i = 0; i < names.size(); ++i) std::strncpy(list.Names[i], names[i].c_str(), 47);
  return bytesOf(list);
}

// Same as serverBlock but for a queue block, storing each queue's serviced flag as exactly 1 or 0,
// the only value readers treat as serviced.
std::string queueBlock(const std::vector<std::pair<std::string, bool>>& queues) {
  wf::net::NWQUEUELIST list{};
  list.Count = static_cast<uint16_t>(queues.size());
  for (std::size_t i = 0; i < queues.size(); ++i) {
    std::strncpy(list.Names[i], queues[i].first.c_str(), 47);
    list.Serviced[i] = queues[i].second ? 1 : 0;
  }
  return bytesOf(list);
}

// Returns a 48-byte NUL-padded name slot, the form the dialogs send names in; "FS1" becomes 3
// characters followed by 45 NULs.
std::string name48(const std::string& name) {
  std::string slot(48, '\0');
  slot.replace(0, name.size(), name);
  return slot;
}

// Copies at most N bytes of a byte string into a fixed block; a shorter input leaves the rest of
// the block zero.
template <std::size_t N>
NWBlock<N> blockOf(const std::string& bytes) {
  NWBlock<N> b{};
  std::memcpy(b.data(), bytes.data(), std::min(N, bytes.size()));
  return b;
}

// ---- Blocks ----

TEST(NWBlocks, EachCollectorKeepsBlocksOfItsOwnLengthInArrivalOrder) {
  // The collectors return 1 when they keep a block and 0 when they refuse it. A server block is
  // kept only at its exact size (786 bytes, the same length the print-server collector takes
  // below), so 785, 788 and a null pointer are all refused.
  const std::string a = serverBlock({"FS1"}), b = serverBlock({"FS2"});
  EXPECT_EQ(collectServerBlock(a.data(), static_cast<uint16_t>(a.size())), 1);
  EXPECT_EQ(collectServerBlock(a.data(), 785), 0);
  EXPECT_EQ(collectServerBlock(a.data(), 788), 0);
  EXPECT_EQ(collectServerBlock(nullptr, 786), 0);
  EXPECT_EQ(collectServerBlock(b.data(), static_cast<uint16_t>(b.size())), 1);
  const std::string q = queueBlock({{"Q1", true}});
  // Queue blocks are 788 bytes, so a server-sized length of 786 is refused here.
  EXPECT_EQ(collectQueueBlock(q.data(), 786), 0);
  EXPECT_EQ(collectQueueBlock(q.data(), 788), 1);
  const std::string printer(50, 'x');
  // Printer records are kept only at exactly 49 bytes; one byte short or long is refused.
  for (uint16_t length : {48, 50}) EXPECT_EQ(collectPrinterRecord(printer.data(), length), 0) << length;
  EXPECT_EQ(collectPrinterRecord(printer.data(), 49), 1);
  EXPECT_EQ(collectPrintServerBlock(a.data(), 786), 1);

  // Each take returns everything collected so far and empties that store, so a second take right
  // after comes back empty.
  const auto servers = takeServerBlocks();
  ASSERT_EQ(servers.size(), 2u);
  EXPECT_EQ(serverNames(servers[0]), std::vector<std::string>{"FS1"});
  EXPECT_EQ(serverNames(servers[1]), std::vector<std::string>{"FS2"});
  EXPECT_TRUE(takeServerBlocks().empty()) << "taken once";
  EXPECT_EQ(takeQueueBlocks().size(), 1u);
  EXPECT_EQ(takePrinterRecords().size(), 1u);
  EXPECT_EQ(takePrintServerBlocks().size(), 1u);
}

// A count of 65535 with names that have no NUL must still give 16 names of 48 characters, proving
// the reader clamps to the block's capacity and bounds each name by its slot.
TEST(NWBlocks, CountsAndNamesStayInsideTheBlock) {
  wf::net::NWSERVERLIST list{};
  list.Count = 65535;
  std::memset(list.Names, 'N', sizeof list.Names);  // no NUL anywhere
  const auto names = serverNames(blockOf<kNWServerBlock>(bytesOf(list)));
  ASSERT_EQ(names.size(), 16u);
  EXPECT_EQ(names[15], std::string(48, 'N'));
  // Count 17 is also clamped to 16 entries, and a serviced byte of 2 reads as not serviced.
  wf::net::NWQUEUELIST queues{};
  queues.Count = 17;
  queues.Serviced[0] = 2;  // only 1 means serviced
  queues.Serviced[1] = 1;
  const auto entries = queueEntries(blockOf<kNWQueueBlock>(bytesOf(queues)));
  ASSERT_EQ(entries.size(), 16u);
  EXPECT_FALSE(entries[0].serviced);
  EXPECT_TRUE(entries[1].serviced);
}

TEST(NWBlocks, FuzzedBlocksAndLinesNeverReadPastTheirBytes) {
  // A fixed seed makes the 500 rounds repeat exactly; each step is a linear congruential update
  // whose top 24 bits are returned, and callers keep only the low byte.
  uint32_t seed = 99;
  auto next = [&seed] { return (seed = seed * 1664525 + 1013904223) >> 8; };
  for (int round = 0; round < 500; ++round) {
    NWBlock<kNWQueueBlock> q;
    for (auto& byte : q) byte = static_cast<uint8_t>(next());
    EXPECT_LE(queueEntries(q).size(), 16u);
    NWBlock<kNWServerBlock> s;
    for (auto& byte : s) byte = static_cast<uint8_t>(next());
    for (const auto& name : serverNames(s)) EXPECT_LE(name.size(), 48u);
    NWBlock<kNWPrinterRecord> p;
    for (auto& byte : p) byte = static_cast<uint8_t>(next());
    const NWPrinter printer = printerOf(p);
    EXPECT_LE(printer.name.size(), 48u);
    // Printer lines of 0 to 11 random characters; whenever one parses, its number must fit in
    // 0..255.
    std::string line(next() % 12, ' ');
    for (char& c : line) c = static_cast<char>(next());
    if (const auto parsed = parsePrinterLine(line)) {
      EXPECT_LE(parsed->number, 255);
    }
  }
}

// 17 names need two blocks. Reserved is 0 on every block but the last and 1 on the last, and Count
// gives the number of names in that block (16, then 1).
TEST(NWBlocks, QueueWritesGoInBlocksOfSixteenMarkedLastAtTheEnd) {
  std::vector<std::string> names;
  for (int i = 0; i < 17; ++i) names.push_back("Q" + std::to_string(i));
  const auto blocks = queueWriteBlocks(names);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].Reserved, 0);
  EXPECT_EQ(blocks[0].Count, 16);
  EXPECT_EQ(blocks[1].Reserved, 1);
  EXPECT_EQ(blocks[1].Count, 1);
  EXPECT_EQ(std::string(blocks[1].Names[0]), "Q16");
  // Serviced is 1 for each filled slot and stays 0 after the last name.
  EXPECT_EQ(blocks[1].Serviced[0], 1);
  EXPECT_EQ(blocks[1].Serviced[1], 0);
  // No names give no blocks at all, so nothing is written.
  EXPECT_TRUE(queueWriteBlocks({}).empty());
  // A 60-character name is cut to 47 characters so its 48-byte slot still ends in NUL.
  const auto one = queueWriteBlocks({std::string(60, 'L')});
  EXPECT_EQ(strnlen(one[0].Names[0], 48), 47u) << "cut to leave its NUL";
}

TEST(NWBlocks, PrinterLinesAndRecordsGoBothWays) {
  // Lines are the number in three zero-padded digits, a colon and a space, then the name; parsing
  // reverses this and refuses a two-digit number or a non-numeric prefix.
  EXPECT_EQ(printerLine({7, "LASER"}), "007: LASER");
  const auto parsed = parsePrinterLine("007: LASER");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->number, 7);
  EXPECT_EQ(parsed->name, "LASER");
  EXPECT_FALSE(parsePrinterLine("07: "));
  EXPECT_FALSE(parsePrinterLine("abc: X"));
  // A record carries the printer number in its first byte and the name after it, and printerOf
  // reads the name back out.
  const auto record = printerRecord({12, "PB_PRN"});
  EXPECT_EQ(record[0], 12);
  EXPECT_EQ(printerOf(record).name, "PB_PRN");
}

TEST(NWNames, TheFifteenCharactersAndControlCodesAreRefused) {
  // The string holds the 15 printable refused characters followed by tab, 0x01 and 0x7F; each is
  // tried after a leading "A" so only the one character decides the result.
  for (char c : std::string("\\/:;,*?=<>+[]|\"\t\x01\x7F"))
    EXPECT_TRUE(nwNameRefused(std::string("A") + c)) << int(c);
  // Space, underscore, hyphen and dot pass, and so does an empty name.
  for (const char* fine : {"PB_2", "Q-NEW", "FS1.X", "A B", ""}) EXPECT_FALSE(nwNameRefused(fine)) << fine;
  // One call changes only the first space here, leaving the second one as it was.
  std::string text = "PB 2 3";
  EXPECT_EQ(nwNameUnderscore(text), 2u);
  EXPECT_EQ(text, "PB_2 3");
}

// ---- Dialogs ----

class NWQueuesTest : public AdapterFixture {
 protected:
  // Message boxes 2179 (name already exists) and 2182 are answered OK by default so a test that
  // triggers them does not block.
  void SetUp() override {
    AdapterFixture::SetUp();
    for (UINT id : {2179u, 2182u}) dialogs_.on(id, press(IDOK));
  }
  // Scripts the adapter-info answer with Supervisor set and the given adapter class; every test
  // here that applies queue changes scripts it first.
  static void answerInfo(uint8_t adapterClass) {
    wf::net::NETADAPTERINFO info{};
    info.AdapterClass = adapterClass;
    info.Supervisor = 1;
    fakebce::pushGetNetInfo(kPrinter, kNw, wf::net::kItemAdapterInfo, netAnswer(0, bytesOf(info)));
  }
  // FS1 current with supervisor rights; its queues as given.
  static void scriptOpening(const std::vector<std::string>& queueBlocks, int32_t setServer = 0xFC17) {
    // Answers follow the order the queue dialog asks for them. It first gets item 4 (server list)
    // and item 8 (current server). It then sets item 8 back to that server, and the return code
    // chooses rights: 0xFC17 supervisor, 0xFC16 user, 0xFC18 not logged in. Last it gets item 7
    // (queue blocks) and item 13 (print server name).
    fakebce::NetAnswer servers = netAnswer(0);
    servers.items = {serverBlock({"FS1", "FS2", "FS3"})};
    fakebce::pushGetNetInfo(kPrinter, kNw, 4, servers);
    fakebce::pushGetNetInfo(kPrinter, kNw, 8, netAnswer(0, name48("FS1")));
    fakebce::pushSetNetInfo(kPrinter, kNw, 8, netAnswer(setServer));
    fakebce::NetAnswer queues = netAnswer(0);
    queues.items = queueBlocks;
    fakebce::pushGetNetInfo(kPrinter, kNw, 7, queues);
    fakebce::pushGetNetInfo(kPrinter, kNw, 13, netAnswer(0, name48("PORTBAY_1_P1")));
  }
  // Reads a list box's lines in display order, which lets tests compare sorted contents directly.
  static std::vector<std::string> listOf(CDialog& d, int id) {
    std::vector<std::string> out;
    auto* list = static_cast<CListBox*>(d.GetDlgItem(id));
    for (int i = 0; i < list->GetCount(); ++i) {
      CString t;
      list->GetText(i, t);
      out.push_back(t.str());
    }
    return out;
  }
  // Selects by exact text through UserSelect, so the dialog receives the same selection
  // notification a click would send.
  static void pick(CDialog& d, int id, const std::string& name) {
    auto* list = static_cast<CListBox*>(d.GetDlgItem(id));
    list->UserSelect(list->FindStringExact(-1, name.c_str()));
  }
  // Simulates a button click by sending WM_COMMAND with BN_CLICKED for that control id.
  static void pressIn(CDialog& d, int id) { d.SendMessage(WM_COMMAND, MAKELONG(id, BN_CLICKED), 0); }
  // All recorded set calls in order, as item code and raw request bytes.
  static std::vector<std::pair<uint32_t, std::string>> sets() {
    std::vector<std::pair<uint32_t, std::string>> out;
    for (const auto& c : fakebce::callsOf("BceSetNetInfo")) out.emplace_back(c.code, c.request);
    return out;
  }
  // Decodes every set request for one item as a queue block; each request must be exactly one
  // block long, and a shorter one is zero-filled so the test fails cleanly instead of reading past
  // it.
  static std::vector<wf::net::NWQUEUELIST> blocksSent(uint32_t item) {
    std::vector<wf::net::NWQUEUELIST> out;
    for (const auto& c : fakebce::callsOf("BceSetNetInfo"))
      if (c.code == item) {
        wf::net::NWQUEUELIST b{};
        EXPECT_EQ(c.request.size(), sizeof b);
        std::memcpy(&b, c.request.data(), std::min(sizeof b, c.request.size()));
        out.push_back(b);
      }
    return out;
  }
  // Registers the test body for the queue dialog's template 2171, then runs the dialog modally and
  // returns its result.
  int runQueues(std::function<void(CDialog&)> body) {
    dialogs_.on(2171, std::move(body));
    NWQueues dialog;
    dialog.m_nPrinter = kPrinter;
    return static_cast<int>(dialog.DoModal());
  }
};

TEST_F(NWQueuesTest, OpeningFillsTheServerAndQueueListsAndShowsThePrintServer) {
  // The second block's Q_PS is merged with the first block's unserviced Q_EXT, so several blocks
  // fill one available list.
  scriptOpening({queueBlock({{"Q_PB1", true}, {"Q_EXT", false}}), queueBlock({{"Q_PS", false}})});
  std::vector<std::string> serviced, available, servers;
  std::string current, printServer;
  bool ok = true, release = false;
  int extent = 0;
  EXPECT_EQ(runQueues([&](CDialog& d) {
              serviced = listOf(d, 1111);
              available = listOf(d, 1112);
              auto* combo = static_cast<CComboBox*>(d.GetDlgItem(1005));
              for (int i = 0; i < combo->GetCount(); ++i) {
                CString t;
                combo->GetLBText(i, t);
                servers.push_back(t.str());
              }
              current = static_cast<NWQueues&>(d).m_strCurrentServer.str();
              printServer = textOf(d, 1109).str();
              ok = d.GetDlgItem(IDOK)->IsWindowEnabled();
              release = d.GetDlgItem(6)->IsWindowEnabled();
              extent = static_cast<CListBox*>(d.GetDlgItem(1111))->GetHorizontalExtent();
              pressIn(d, IDCANCEL);
            }),
            IDCANCEL);
  // Serviced queues go to list 1111 and the rest to 1112. OK starts disabled because nothing has
  // changed yet, while the release button (6) is enabled.
  EXPECT_EQ(serviced, std::vector<std::string>{"Q_PB1"});
  EXPECT_EQ(available, (std::vector<std::string>{"Q_EXT", "Q_PS"}));
  EXPECT_EQ(servers, (std::vector<std::string>{"FS1", "FS2", "FS3"}));
  EXPECT_EQ(current, "FS1");
  EXPECT_EQ(printServer, "PORTBAY_1_P1");
  EXPECT_FALSE(ok);
  EXPECT_TRUE(release);
  EXPECT_EQ(extent, 400);
  // Cancelling writes no serviced blocks, and the broker module is released once the dialog ends.
  EXPECT_TRUE(blocksSent(6).empty());
  EXPECT_EQ(broker().module, nullptr);
}

TEST_F(NWQueuesTest, TheCurrentServerCodeAtOpeningDecidesWhatIsUsable) {
  const struct {
    int32_t code;
    int loginUserAnswer;
    bool queuesUsable;
    int loginRuns;
  } cases[] = {
      {0xFC17, IDOK, true, 0},
      {0xFC16, IDCANCEL, false, 0},  // user rights, Cancel: view only
      {0xFC18, IDOK, false, 1},      // not logged in: the login dialog (cancelled)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // Resets the fake broker between cases. Dialog run counts are not reset, so the login count is
    // measured as a difference from loginsBefore.
    fakebce::reset();
    scriptOpening({queueBlock({{"Q_PB1", true}})}, c.code);
    dialogs_.on(2197, press(c.loginUserAnswer));
    dialogs_.on(2194, press(IDCANCEL));
    const int loginsBefore = dialogs_.runs(2194);
    bool queues = false, servers = false;
    runQueues([&](CDialog& d) {
      queues = d.GetDlgItem(1111)->IsWindowEnabled();
      servers = d.GetDlgItem(1005)->IsWindowEnabled();
      pressIn(d, IDCANCEL);
    });
    // The queue list follows the rights, but the server combo stays enabled in every case so
    // another server can still be chosen.
    EXPECT_EQ(queues, c.queuesUsable);
    EXPECT_TRUE(servers);
    EXPECT_EQ(dialogs_.runs(2194) - loginsBefore, c.loginRuns);
    const auto set8 = fakebce::callsOf("BceSetNetInfo");
    ASSERT_FALSE(set8.empty());
    // The first set is always item 8 with the current server, whatever code it returns.
    EXPECT_EQ(set8[0].request, name48("FS1"));
  }
}

TEST_F(NWQueuesTest, SeventeenServicedQueuesAreWrittenAsTwoBlocksAndAReleaseAsItem19) {
  std::vector<std::pair<std::string, bool>> first, second;
  // 18 serviced queues over two blocks; releasing Q27 leaves 17, which must be written as 16 plus
  // 1.
  for (int i = 0; i < 16; ++i) first.push_back({"Q" + std::to_string(10 + i), true});
  second = {{"Q26", true}, {"Q27", true}};
  scriptOpening({queueBlock(first), queueBlock(second)});
  answerInfo(wf::net::kClassSinglePort);
  fakebce::pushSetNetInfo(kPrinter, kNw, 6, netAnswer(0));
  fakebce::pushSetNetInfo(kPrinter, kNw, 19, netAnswer(0));
  EXPECT_EQ(runQueues([&](CDialog& d) {
              pick(d, 1111, "Q27");
              pressIn(d, 6);
              // A released queue moves to the available list at once and enables OK, but nothing
              // is written until OK.
              EXPECT_EQ(listOf(d, 1112), std::vector<std::string>{"Q27"});
              EXPECT_TRUE(d.GetDlgItem(IDOK)->IsWindowEnabled());
              pressIn(d, IDOK);
            }),
            IDOK);
  // After OK, the serviced set goes out as item 6 and the release as item 19, which is one block
  // marked last.
  const auto serviced = blocksSent(6);
  ASSERT_EQ(serviced.size(), 2u);
  EXPECT_EQ(serviced[0].Reserved, 0);
  EXPECT_EQ(serviced[0].Count, 16);
  EXPECT_EQ(serviced[1].Reserved, 1);
  EXPECT_EQ(serviced[1].Count, 1);
  const auto released = blocksSent(19);
  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(std::string(released[0].Names[0]), "Q27");
  EXPECT_EQ(released[0].Reserved, 1);
}

TEST_F(NWQueuesTest, ReleasingThenServicingAgainLeavesNoPendingRelease) {
  scriptOpening({queueBlock({{"Q_PB1", true}, {"Q_EXT", false}})});
  answerInfo(wf::net::kClassSinglePort);
  fakebce::pushSetNetInfo(kPrinter, kNw, 6, netAnswer(0));
  runQueues([&](CDialog& d) {
    // Q_PB1 is released first. The double-click then moves available entry 0, Q_EXT, to serviced,
    // and Q_PB1 is serviced again with button 1106.
    pick(d, 1111, "Q_PB1");
    pressIn(d, 6);
    static_cast<CListBox*>(d.GetDlgItem(1112))->UserDoubleClick(0);  // Q_EXT
    pick(d, 1112, "Q_PB1");
    EXPECT_EQ(static_cast<CListBox*>(d.GetDlgItem(1111))->GetCurSel(), -1)
        << "one selection across both lists";
    pressIn(d, 1106);
    EXPECT_EQ(listOf(d, 1111), (std::vector<std::string>{"Q_EXT", "Q_PB1"}));
    pressIn(d, IDOK);
  });
  // Servicing the released queue again cancels its pending release, so OK writes the serviced
  // blocks but no item 19.
  EXPECT_EQ(blocksSent(6).size(), 1u);
  EXPECT_TRUE(blocksSent(19).empty());
}

TEST_F(NWQueuesTest, CreateSendsANewNameOnlyAndDeleteActsAtOnce) {
  scriptOpening({queueBlock({{"Q_PB1", true}, {"Q_EXT", false}})});
  fakebce::pushSetNetInfo(kPrinter, kNw, 9, netAnswer(0));
  fakebce::pushSetNetInfo(kPrinter, kNw, 10, netAnswer(0));
  // The create dialog is run once per entry: two existing names, an empty name, and a name with a
  // space that the edit turns into Q_NEW.
  std::vector<std::string> typed{"Q_EXT", "Q_PB1", "", "Q NEW"};
  std::size_t run = 0;
  // Each run of the create dialog types the next name and presses OK.
  dialogs_.on(2172, [&](CDialog& d) {
    static_cast<CEdit*>(d.GetDlgItem(1113))->TypeText(typed[run++].c_str());
    pressIn(d, IDOK);
  });
  std::vector<std::string> serviced, available;
  runQueues([&](CDialog& d) {
    for (std::size_t i = 0; i < typed.size(); ++i) pressIn(d, 1105);
    pick(d, 1112, "Q_EXT");
    pressIn(d, 7);
    serviced = listOf(d, 1111);
    available = listOf(d, 1112);
    pressIn(d, IDCANCEL);
  });
  // Only the two duplicates show the exists message 2179; the empty name is dropped silently.
  EXPECT_EQ(dialogs_.runs(2179), 2) << "Q_EXT and Q_PB1 exist";
  // A created queue joins the serviced list, and deleting Q_EXT (button 7) removes it from
  // available straight away.
  EXPECT_EQ(serviced, (std::vector<std::string>{"Q_NEW", "Q_PB1"}));
  EXPECT_TRUE(available.empty());
  std::vector<std::pair<uint32_t, std::string>> expected{
      {8, name48("FS1")}, {9, name48("Q_NEW")}, {10, name48("Q_EXT")}};
  // Create and delete are sent immediately as items 9 and 10, after the opening item-8 set and
  // before any OK.
  EXPECT_EQ(sets(), expected) << "nothing for the duplicate or the empty name";
}

TEST_F(NWQueuesTest, AFailedServiceWriteKeepsTheDialogAndItsReleases) {
  scriptOpening({queueBlock({{"Q_PB1", true}, {"Q_X", true}})});
  answerInfo(wf::net::kClassSinglePort);
  // Item 6 fails with code 5, so the service write does not succeed.
  fakebce::pushSetNetInfo(kPrinter, kNw, 6, netAnswer(5));
  std::vector<std::string> pending;
  bool stillOk = false;
  EXPECT_EQ(runQueues([&](CDialog& d) {
              pick(d, 1111, "Q_X");
              pressIn(d, 6);
              pressIn(d, IDOK);
              pending = static_cast<NWQueues&>(d).m_pendingReleases;
              stillOk = d.GetDlgItem(IDOK)->IsWindowEnabled();
              pressIn(d, IDCANCEL);
            }),
            IDCANCEL);
  // After the failed write the dialog stays open and OK stays enabled. The pending release is kept
  // and item 19 is never sent.
  EXPECT_EQ(pending, std::vector<std::string>{"Q_X"});
  EXPECT_TRUE(stillOk);
  EXPECT_TRUE(blocksSent(19).empty()) << "no release after a failed service write";
}

TEST_F(NWQueuesTest, ChangingServerWithPendingChangesAsksToApplyThem) {
  for (int answer : {IDOK, IDCANCEL}) {
    SCOPED_TRACE(answer);
    fakebce::reset();
    scriptOpening({queueBlock({{"Q_PB1", true}})});
    answerInfo(wf::net::kClassSinglePort);
    fakebce::pushSetNetInfo(kPrinter, kNw, 6, netAnswer(0));
    fakebce::pushSetNetInfo(kPrinter, kNw, 19, netAnswer(0));
    dialogs_.on(2202, press(answer));
    std::string current;
    runQueues([&](CDialog& d) {
      auto* servers = static_cast<CComboBox*>(d.GetDlgItem(1005));
      // Choosing the server that is already current changes nothing, and the only set so far is
      // the one from opening.
      servers->UserSelect(servers->FindStringExact(-1, "FS1"));  // the current one: nothing
      EXPECT_EQ(fakebce::callsOf("BceSetNetInfo").size(), 1u);
      pick(d, 1111, "Q_PB1");
      pressIn(d, 6);
      // Switching away with a pending release shows prompt 2202. OK applies the changes before the
      // switch and Cancel drops them; the pending list is empty either way.
      servers->UserSelect(servers->FindStringExact(-1, "FS2"));
      current = static_cast<NWQueues&>(d).m_strCurrentServer.str();
      EXPECT_TRUE(static_cast<NWQueues&>(d).m_pendingReleases.empty());
      pressIn(d, IDCANCEL);
    });
    EXPECT_EQ(current, "FS2");
    // Item 19 is sent only when the prompt is answered OK. The last set is the item-8 switch to
    // FS2, so any apply comes before it.
    EXPECT_EQ(blocksSent(19).size(), answer == IDOK ? 1u : 0u);
    const auto calls = fakebce::callsOf("BceSetNetInfo");
    EXPECT_EQ(calls.back().request, name48("FS2"));
  }
}

TEST_F(NWQueuesTest, AServerChangeThatReleasedTheBrokerBindsItAgainForTheNext) {
  scriptOpening({queueBlock({{"Q_PB1", true}})});
  // The set for FS2 fails, the set for FS3 succeeds, and FS3 then answers one queue block.
  fakebce::pushSetNetInfo(kPrinter, kNw, 8, netAnswer(5));  // FS2: Cancel in the Retry box
  fakebce::pushSetNetInfo(kPrinter, kNw, 8, netAnswer(0));  // FS3
  fakebce::NetAnswer queues = netAnswer(0);
  queues.items = {queueBlock({{"Q_FS3", true}})};
  fakebce::pushGetNetInfo(kPrinter, kNw, 7, queues);
  bool releasedAfterFailure = false, usableAfterFailure = true;
  std::string current;
  std::vector<std::string> serviced;
  runQueues([&](CDialog& d) {
    auto* servers = static_cast<CComboBox*>(d.GetDlgItem(1005));
    servers->UserSelect(servers->FindStringExact(-1, "FS2"));
    // After the failed switch the broker module is released and the queue list is disabled.
    releasedAfterFailure = broker().module == nullptr;
    usableAfterFailure = d.GetDlgItem(1111)->IsWindowEnabled();
    // Choosing FS3 must bind the broker again before its item-8 set and queue read, which then
    // fill the list with Q_FS3.
    servers->UserSelect(servers->FindStringExact(-1, "FS3"));
    current = static_cast<NWQueues&>(d).m_strCurrentServer.str();
    serviced = listOf(d, 1111);
    pressIn(d, IDCANCEL);
  });
  EXPECT_TRUE(releasedAfterFailure);
  EXPECT_FALSE(usableAfterFailure);
  EXPECT_EQ(current, "FS3");
  EXPECT_EQ(serviced, std::vector<std::string>{"Q_FS3"});
  EXPECT_EQ(sets().back(), (std::pair<uint32_t, std::string>{8, name48("FS3")}));
  EXPECT_EQ(broker().module, nullptr);
}

TEST_F(NWQueuesTest, TwoQueueDialogsKeepTheirOwnReleases) {
  scriptOpening({queueBlock({{"Q_PB1", true}, {"Q_X", true}})});
  answerInfo(wf::net::kClassSinglePort);
  fakebce::pushSetNetInfo(kPrinter, kNw, 6, netAnswer(0));
  fakebce::pushSetNetInfo(kPrinter, kNw, 19, netAnswer(0));
  std::vector<std::string> inner, outerAfter;
  // A second queue dialog is opened as a child while the first still has a pending release of
  // Q_PB1.
  EXPECT_EQ(runQueues([&](CDialog& outer) {
              pick(outer, 1111, "Q_PB1");
              pressIn(outer, 6);
              // Opening answers for the inner dialog, which asks the same sequence again.
              scriptOpening({queueBlock({{"Q_PB1", true}, {"Q_X", true}})});
              // Registered while the outer handler runs, so the inner dialog gets this handler
              // instead of the outer body.
              dialogs_.on(2171, [&](CDialog& d) {
                pick(d, 1111, "Q_X");
                pressIn(d, 6);
                inner = static_cast<NWQueues&>(d).m_pendingReleases;
                pressIn(d, IDCANCEL);
              });
              NWQueues second(&outer);
              second.m_nPrinter = kPrinter;
              second.DoModal();
              // The inner dialog's release of Q_X stays its own; the outer keeps only Q_PB1.
              outerAfter = static_cast<NWQueues&>(outer).m_pendingReleases;
              pressIn(outer, IDOK);  // the second's Cancel freed the broker
            }),
            IDOK);
  EXPECT_EQ(inner, std::vector<std::string>{"Q_X"});
  EXPECT_EQ(outerAfter, std::vector<std::string>{"Q_PB1"});
  // Only the outer OK writes a release: a single item-19 block naming Q_PB1.
  const auto released = blocksSent(19);
  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(released[0].Count, 1);
  EXPECT_EQ(std::string(released[0].Names[0]), "Q_PB1");
  EXPECT_EQ(broker().module, nullptr);
}

TEST_F(NWQueuesTest, CreateQueueTurnsSpacesIntoUnderscoresAndRefusesAColon) {
  std::vector<std::string> shown;
  dialogs_.on(2172, [&](CDialog& d) {
    auto* edit = static_cast<CEdit*>(d.GetDlgItem(1113));
    // A typed space shows as an underscore straight away.
    edit->TypeText("Q ");
    shown.push_back(textOf(d, 1113).str());
    // The colon is refused and the edit keeps its earlier text "Q_".
    edit->TypeText("Q_N:");
    shown.push_back(textOf(d, 1113).str());
    // Pasted text gets every space converted, not just the first.
    d.SetDlgItemText(1113, "A B C");  // a paste
    shown.push_back(textOf(d, 1113).str());
    pressIn(d, IDOK);
  });
  NWNewQueue dialog;
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(shown, (std::vector<std::string>{"Q_", "Q_", "A_B_C"}));
  // Message 2182 is shown once, for the refused colon.
  EXPECT_EQ(dialogs_.runs(2182), 1);
  EXPECT_EQ(dialog.m_strName.str(), "A_B_C");
}

class NWSrvLoginTest : public NWQueuesTest {
 protected:
  // Runs the login dialog with three servers and FS3 chosen. It returns the dialog's server
  // afterwards, which is "FAIL" when no login took place.
  std::string runLogin(int& result) {
    NWSrvLogin login;
    login.m_nPrinter = kPrinter;
    login.m_servers = {"FS1", "FS2", "FS3"};
    login.m_strServer = "FS3";
    result = static_cast<int>(login.DoModal());
    return login.m_strServer.str();
  }
  // OK once; for a dialog that is to stay open, a Cancel queued for its own
  // loop, which a dialog already ended never reads.
  void typeAndOk(bool thenCancel) {
    dialogs_.on(2194, [thenCancel](CDialog& d) {
      // OK starts disabled until a user name is typed.
      EXPECT_FALSE(d.GetDlgItem(IDOK)->IsWindowEnabled());
      static_cast<CEdit*>(d.GetDlgItem(1182))->TypeText("SUPERVISOR");
      static_cast<CEdit*>(d.GetDlgItem(1183))->TypeText("x");
      d.SendMessage(WM_COMMAND, MAKELONG(IDOK, BN_CLICKED), 0);
      if (thenCancel) d.PostMessage(WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED), 0);
    });
  }
};

TEST_F(NWSrvLoginTest, ALoginMakesTheServerCurrent) {
  // The login (item 17) succeeds with supervisor rights, and the follow-up item-8 set makes FS3
  // current.
  fakebce::pushSetNetInfo(kPrinter, kNw, 17, netAnswer(0xFC17));
  fakebce::pushSetNetInfo(kPrinter, kNw, 8, netAnswer(0xFC17));
  typeAndOk(false);
  // The login dialog calls the broker's functions, so they must be loaded before it runs.
  ASSERT_TRUE(LoadBceFunctions());
  int result = 0;
  EXPECT_EQ(runLogin(result), "FS3");
  EXPECT_EQ(result, IDOK);
  const auto calls = sets();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].first, 17u);
  // The login request is three 48-byte slots (server, user, password), 144 bytes in all.
  EXPECT_EQ(calls[0].second, name48("FS3") + name48("SUPERVISOR") + name48("x"));
  EXPECT_EQ(calls[1], (std::pair<uint32_t, std::string>{8, name48("FS3")}));
}

TEST_F(NWSrvLoginTest, FailuresRetryOrGiveFail) {
  const struct {
    int32_t rc;
    UINT box;
    int answer;
    int expectResult;
    std::string expectServer;
    std::size_t sets;
  } cases[] = {
      {1, 2195, 4, IDCANCEL, "FAIL", 1},          // Retry: stays; then Cancel
      {1, 2195, IDCANCEL, IDOK, "FAIL", 1},       // Cancel: closed with OK and "FAIL"
      {0xFC16, 2197, IDOK, IDCANCEL, "FAIL", 1},  // Login again: stays
      {0xFC16, 2197, IDCANCEL, IDOK, "FS3", 2},   // user rights accepted
      {5, 2177, IDCANCEL, IDCANCEL, "FAIL", 1},   // the wrapper's box: stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rc) + " " + std::to_string(c.answer));
    fakebce::reset();
    fakebce::pushSetNetInfo(kPrinter, kNw, 17, netAnswer(c.rc));
    // An item-8 answer is scripted in every case; it is used only when user rights are accepted.
    fakebce::pushSetNetInfo(kPrinter, kNw, 8, netAnswer(0xFC16));
    dialogs_.on(c.box, press(c.answer));
    // A Cancel is queued only for the cases where the login dialog stays open after OK.
    typeAndOk(c.expectResult == IDCANCEL);
    ASSERT_TRUE(LoadBceFunctions());
    int result = 0;
    EXPECT_EQ(runLogin(result), c.expectServer);
    EXPECT_EQ(result, c.expectResult);
    EXPECT_EQ(sets().size(), c.sets);
    // Frees the broker functions loaded for this case so the next case loads them again.
    FreeBceFunctions();
  }
}

TEST_F(NWSrvLoginTest, WithNoServerSelectedOkClosesWithFail) {
  dialogs_.on(2194, [](CDialog& d) {
    // With no server selected, OK closes the dialog with IDOK and "FAIL" and sends no set at all.
    static_cast<CComboBox*>(d.GetDlgItem(1181))->SetCurSel(-1);
    static_cast<CEdit*>(d.GetDlgItem(1182))->TypeText("SUPERVISOR");
    d.SendMessage(WM_COMMAND, MAKELONG(IDOK, BN_CLICKED), 0);
  });
  ASSERT_TRUE(LoadBceFunctions());
  int result = 0;
  EXPECT_EQ(runLogin(result), "FAIL");
  EXPECT_EQ(result, IDOK);
  EXPECT_TRUE(sets().empty());
  FreeBceFunctions();
}

TEST_F(NWQueuesTest, PrinterQueuesAreTitledByThePrinterAndMoveSeveralAtOnce) {
  fakebce::NetAnswer queues = netAnswer(0);
  queues.items = {queueBlock({{"Q1", true}, {"Q2", true}, {"Q3", false}})};
  fakebce::pushGetNetInfo(kPrinter, kNw, 7, queues);
  CString title;
  std::vector<std::string> available;
  dialogs_.on(2185, [&](CDialog& d) {
    d.GetWindowText(title);
    auto* serviced = static_cast<CListBox*>(d.GetDlgItem(1111));
    // Two serviced queues are selected together, and button 6 moves both to the available list in
    // one press.
    serviced->SetSel(0);
    serviced->SetSel(1);
    pressIn(d, 6);
    available = listOf(d, 1112);
    pressIn(d, IDCANCEL);
  });
  NWPrtQueues dialog;
  dialog.m_nPrinter = kPrinter;
  dialog.m_strPrinter = "007: LASER";
  dialog.m_strPrintServer = "PS1";
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  // The title takes the three-digit number from the printer line "007: LASER".
  EXPECT_EQ(title.str(), "Printer (007) Configuration");
  EXPECT_EQ(available, (std::vector<std::string>{"Q1", "Q2", "Q3"}));
  // This dialog has no server list, so it sends no item-8 set.
  EXPECT_TRUE(fakebce::callsOf("BceSetNetInfo").empty()) << "no server list, no server change";

  fakebce::reset();
  // When the queue read fails, DoModal returns IDCANCEL without the dialog's handler ever running.
  fakebce::pushGetNetInfo(kPrinter, kNw, 7, netAnswer(5));
  NWPrtQueues failing;
  failing.m_nPrinter = kPrinter;
  const int before = dialogs_.runs(2185);
  EXPECT_EQ(failing.DoModal(), IDCANCEL);
  EXPECT_EQ(dialogs_.runs(2185), before) << "a failed opening cancels it";
}

}  // namespace
}  // namespace wf::netui::testing

namespace wf::netui::testing {
namespace {

// ---- Print servers, printers, attached servers ----

TEST(NWPrinterNumbers, AddPrinterTakesTheFirstGap) {
  const struct {
    std::vector<int> numbers;
    int next;
  } cases[] = {{{1, 2, 4}, 3}, {{1, 2, 3}, 4}, {{}, 1}, {{2}, 1}, {{1, 3, 4}, 2}};
  for (const auto& c : cases) EXPECT_EQ(nextPrinterNumber(c.numbers), c.next) << c.numbers.size();
}

TEST(NWServerStatus, TheFlagsGiveModeAndConnectionState) {
  const struct {
    uint8_t flags;
    bool show;
    std::string line;
  } cases[] = {
      {0x41, true, "FS1 Servicing Connected "},
      {0x55, true, "FS1 Servicing "},
      {0x00, true, "FS1 Searching Not Connected "},
      {0x10, true, "FS1 Searching Waiting for RIPS "},
      {0x21, true, "FS1 Servicing Waiting to Connect "},
      {0x30, true, "FS1 Searching Connecting "},
      {0x41, false, "FS1"},
  };
  for (const auto& c : cases) EXPECT_EQ(serverStatusLine("FS1", c.flags, c.show), c.line) << int(c.flags);
}

class NWPrintServerTest : public NWQueuesTest {
 protected:
  // A 49-byte printer record as a string, the form the broker returns and the delete request
  // carries.
  static std::string printer49(int number, const std::string& name) {
    const auto record = printerRecord({number, name});
    return std::string(reinterpret_cast<const char*>(record.data()), record.size());
  }
  // The configuration dialog opens by setting item 13 to the print server and then reading item
  // 14, the printer records.
  static void scriptPrinters(const std::vector<std::string>& records) {
    fakebce::pushSetNetInfo(kPrinter, kNw, 13, netAnswer(0));
    fakebce::NetAnswer list = netAnswer(0);
    list.items = records;
    fakebce::pushGetNetInfo(kPrinter, kNw, 14, list);
  }
  // Runs the printer-configuration dialog for print server PS1 with PB as the name given to added
  // printers.
  int runConf(const std::function<void(CDialog&)>& body) {
    dialogs_.on(2184, body);
    NWPrtConf conf;
    conf.m_nPrinter = kPrinter;
    conf.m_strPrintServer = "PS1";
    conf.m_strNewPrinterName = "PB";
    return static_cast<int>(conf.DoModal());
  }
};

TEST_F(NWPrintServerTest, PrinterConfigurationListsRecordsOfFortyNineBytesOnly) {
  // The 48- and 50-byte answers are dropped, and the rest are listed sorted by printer number.
  scriptPrinters({printer49(7, "LASER"), std::string(48, 'x'), std::string(50, 'y'), printer49(2, "INK")});
  std::vector<std::string> lines;
  EXPECT_EQ(runConf([&](CDialog& d) {
              lines = listOf(d, 1167);
              EXPECT_EQ(textOf(d, 1109).str(), "PS1");
              // Delete with nothing selected sends nothing, so the only set left is the opening
              // item 13.
              pressIn(d, 1168);  // nothing selected: nothing
              pressIn(d, 3);
              pressIn(d, IDCANCEL);
            }),
            IDCANCEL);
  EXPECT_EQ(lines, (std::vector<std::string>{"002: INK", "007: LASER"}));
  const auto set = sets();
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0], (std::pair<uint32_t, std::string>{13, name48("PS1")}));
  EXPECT_EQ(broker().module, nullptr);
}

TEST_F(NWPrintServerTest, DeleteSendsTheLinesRecordAndRemovesIt) {
  scriptPrinters({printer49(7, "LASER")});
  // Item 16 deletes a printer; its request is the selected line's full 49-byte record.
  fakebce::pushSetNetInfo(kPrinter, kNw, 16, netAnswer(0));
  std::vector<std::string> lines{"x"};
  runConf([&](CDialog& d) {
    static_cast<CListBox*>(d.GetDlgItem(1167))->UserSelect(0);
    pressIn(d, 1168);
    lines = listOf(d, 1167);
    pressIn(d, IDCANCEL);
  });
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(sets().back(), (std::pair<uint32_t, std::string>{16, printer49(7, "LASER")}));
}

TEST_F(NWPrintServerTest, AddSelectsTheNewPrinterAndOpensItsQueues) {
  scriptPrinters({printer49(1, "A"), printer49(2, "B"), printer49(4, "D")});
  // Add sends item 15 with the new record and then re-reads item 14; the queue read answers the
  // queue dialog that Add then opens.
  fakebce::pushSetNetInfo(kPrinter, kNw, 15, netAnswer(0));
  fakebce::pushSetNetInfo(kPrinter, kNw, 14, netAnswer(0));
  fakebce::NetAnswer queues = netAnswer(0);
  queues.items = {queueBlock({{"Q1", true}})};
  fakebce::pushGetNetInfo(kPrinter, kNw, 7, queues);
  CString title;
  dialogs_.on(2185, [&](CDialog& d) {
    d.GetWindowText(title);
    pressIn(d, IDCANCEL);
  });
  std::vector<std::string> lines;
  runConf([&](CDialog& d) {
    pressIn(d, 4);
    lines = listOf(d, 1167);
    pressIn(d, IDCANCEL);
  });
  // The added printer takes the gap number 3 with the configured name PB and is placed in number
  // order.
  EXPECT_EQ(lines, (std::vector<std::string>{"001: A", "002: B", "003: PB", "004: D"}));
  EXPECT_EQ(title.str(), "Printer (003) Configuration");
  std::vector<uint32_t> items;
  for (const auto& s : sets()) items.push_back(s.first);
  // Opening, Add (15 then 14), Modify (13 then 14).
  EXPECT_EQ(items, (std::vector<uint32_t>{13, 15, 14, 13, 14}));
  // The item-15 request is the record for printer 3 named PB.
  EXPECT_EQ(sets()[1].second, printer49(3, "PB"));
}

TEST_F(NWPrintServerTest, AFailedAddStopsAtItsFirstSet) {
  scriptPrinters({});
  // A failed item 15 ends Add at once: no re-read, no line and no queue dialog.
  fakebce::pushSetNetInfo(kPrinter, kNw, 15, netAnswer(5));
  std::vector<std::string> lines{"x"};
  runConf([&](CDialog& d) {
    pressIn(d, 4);
    lines = listOf(d, 1167);
    pressIn(d, IDCANCEL);
  });
  EXPECT_TRUE(lines.empty());
  std::vector<uint32_t> items;
  for (const auto& s : sets()) items.push_back(s.first);
  EXPECT_EQ(items, (std::vector<uint32_t>{13, 15}));
  EXPECT_EQ(dialogs_.runs(2185), 0);
}

TEST_F(NWPrintServerTest, ThePrintServerDialogListsThePrintServersOfTheCurrentServer) {
  // The print-server dialog gets item 11 (file servers) and item 8 (current server), sets item 8
  // back, and then gets item 12 (print servers).
  fakebce::pushGetNetInfo(kPrinter, kNw, 11, netAnswer(0, serverBlock({"FS1", "FS2"})));
  fakebce::pushGetNetInfo(kPrinter, kNw, 8, netAnswer(0, name48("FS1")));
  fakebce::pushSetNetInfo(kPrinter, kNw, 8, netAnswer(0xFC17));
  fakebce::NetAnswer printServers = netAnswer(0);
  // The 100-byte item is not a server block and is left out of the list.
  printServers.items = {serverBlock({"PS1", "PS2"}), std::string(100, 'z')};
  fakebce::pushGetNetInfo(kPrinter, kNw, 12, printServers);
  scriptPrinters({});
  std::vector<std::string> listed;
  std::string current;
  dialogs_.on(2184, press(IDCANCEL));
  dialogs_.on(2183, [&](CDialog& d) {
    listed = listOf(d, 1004);
    current = static_cast<NWPrtSrv&>(d).m_strCurrentServer.str();
    EXPECT_FALSE(d.GetDlgItem(IDOK)->IsWindowEnabled());
    // Configure (1028) does nothing until a print server is selected; with PS2 selected it opens
    // the printer configuration, which sets item 13 to PS2.
    pressIn(d, 1028);  // nothing selected: nothing
    EXPECT_EQ(dialogs_.runs(2184), 0);
    static_cast<CListBox*>(d.GetDlgItem(1004))->UserSelect(1);
    pressIn(d, 1028);
    pressIn(d, IDCANCEL);
  });
  // A reference of our own tells whether the dialogs left one behind.
  const wf::ModuleHandle held = wf::loadModule(kBrokerLibrary);
  ASSERT_NE(held, nullptr);
  NWPrtSrv dialog;
  dialog.m_nPrinter = kPrinter;
  dialog.m_strLoginName = "PSERV";
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  // Our own reference frees once. A second successful free would mean a reference left behind by
  // the dialogs.
  EXPECT_TRUE(wf::freeModule(held));
  EXPECT_FALSE(wf::freeModule(held)) << "the printer configuration bound the broker a second time";
  EXPECT_EQ(listed, (std::vector<std::string>{"PS1", "PS2"}));
  EXPECT_EQ(current, "FS1");
  EXPECT_EQ(dialogs_.runs(2184), 1);
  EXPECT_EQ(sets().back(), (std::pair<uint32_t, std::string>{13, name48("PS2")}));
  EXPECT_EQ(broker().module, nullptr);
}

TEST_F(NWPrintServerTest, AnotherFileServerNeedsALoginThenListsItsPrintServers) {
  fakebce::pushGetNetInfo(kPrinter, kNw, 11, netAnswer(0, serverBlock({"FS1", "FS2"})));
  fakebce::pushGetNetInfo(kPrinter, kNw, 8, netAnswer(0, name48("FS1")));
  fakebce::pushSetNetInfo(kPrinter, kNw, 8, netAnswer(0xFC17));
  fakebce::NetAnswer first = netAnswer(0), second = netAnswer(0);
  first.items = {serverBlock({"PS1"})};
  second.items = {serverBlock({"PS9"})};
  fakebce::pushGetNetInfo(kPrinter, kNw, 12, first);
  // FS2 answers "not logged in", so the login dialog runs. Its item-17 login is followed by a
  // successful item-8 set and FS2's print-server list.
  fakebce::pushSetNetInfo(kPrinter, kNw, 8, netAnswer(0xFC18));  // FS2: not logged in
  fakebce::pushSetNetInfo(kPrinter, kNw, 17, netAnswer(0));
  fakebce::pushSetNetInfo(kPrinter, kNw, 8, netAnswer(0));
  fakebce::pushGetNetInfo(kPrinter, kNw, 12, second);
  std::string preselected;
  // The login dialog should come up with the chosen server FS2 already selected.
  dialogs_.on(2194, [&](CDialog& d) {
    auto* servers = static_cast<CComboBox*>(d.GetDlgItem(1181));
    CString t;
    if (servers->GetCurSel() >= 0) servers->GetLBText(servers->GetCurSel(), t);
    preselected = t.str();
    static_cast<CEdit*>(d.GetDlgItem(1182))->TypeText("SUPERVISOR");
    static_cast<CEdit*>(d.GetDlgItem(1183))->TypeText("x");
    d.SendMessage(WM_COMMAND, MAKELONG(IDOK, BN_CLICKED), 0);
  });
  std::vector<std::string> listed;
  std::string current;
  bool configure = false;
  dialogs_.on(2183, [&](CDialog& d) {
    auto* servers = static_cast<CComboBox*>(d.GetDlgItem(1005));
    servers->UserSelect(servers->FindStringExact(-1, "FS2"));
    listed = listOf(d, 1004);
    current = static_cast<NWPrtSrv&>(d).m_strCurrentServer.str();
    configure = d.GetDlgItem(1028)->IsWindowEnabled();
    pressIn(d, IDCANCEL);
  });
  NWPrtSrv dialog;
  dialog.m_nPrinter = kPrinter;
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(dialogs_.runs(2194), 1);
  EXPECT_EQ(preselected, "FS2");
  EXPECT_EQ(current, "FS2");
  EXPECT_EQ(listed, std::vector<std::string>{"PS9"});
  // After the login the switch completes: FS2 is current, its print server is listed and configure
  // is enabled.
  EXPECT_TRUE(configure);
  std::vector<std::pair<uint32_t, std::string>> expected{
      {8, name48("FS1")},
      {8, name48("FS2")},
      {17, name48("FS2") + name48("SUPERVISOR") + name48("x")},
      {8, name48("FS2")}};
  EXPECT_EQ(sets(), expected);
  EXPECT_EQ(broker().module, nullptr);
}

TEST_F(NWPrintServerTest, TheServerListShowsStatesOnlyWhenAsked) {
  wf::net::NWSERVERLIST list{};
  list.Count = 2;
  std::strcpy(list.Names[0], "FS1");
  std::strcpy(list.Names[1], "FS2");
  // FS1's flags give Servicing Connected and FS2's give Searching Not Connected, matching the
  // status-line table above.
  list.Flags[0] = 0x41;
  list.Flags[1] = 0x00;
  for (int show : {1, 0}) {
    fakebce::reset();
    fakebce::pushGetNetInfo(kPrinter, kNw, 11, netAnswer(0, bytesOf(list)));
    std::vector<std::string> lines;
    int extent = 0;
    dialogs_.on(2186, [&](CDialog& d) {
      lines = listOf(d, 1169);
      extent = static_cast<CListBox*>(d.GetDlgItem(1169))->GetHorizontalExtent();
      EXPECT_EQ(textOf(d, 1078).str(), "PB");
      pressIn(d, IDOK);
    });
    NWSrvList dialog;
    dialog.m_nPrinter = kPrinter;
    dialog.m_strLoginName = "PB";
    dialog.m_nShowStatus = show;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    if (show)
      EXPECT_EQ(lines,
                (std::vector<std::string>{"FS1 Servicing Connected ", "FS2 Searching Not Connected "}));
    else
      EXPECT_EQ(lines, (std::vector<std::string>{"FS1", "FS2"}));
    // The horizontal extent is 500 whether or not states are shown.
    EXPECT_EQ(extent, 500);
    EXPECT_EQ(broker().module, nullptr);
  }
  fakebce::reset();
  // A failed item-11 read makes DoModal return IDCANCEL without running the dialog's handler.
  fakebce::pushGetNetInfo(kPrinter, kNw, 11, netAnswer(5));
  NWSrvList failing;
  failing.m_nPrinter = kPrinter;
  const int before = dialogs_.runs(2186);
  EXPECT_EQ(failing.DoModal(), IDCANCEL);
  EXPECT_EQ(dialogs_.runs(2186), before);
}

}  // namespace
}  // namespace wf::netui::testing
