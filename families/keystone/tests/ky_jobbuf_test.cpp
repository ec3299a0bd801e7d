// The Keystone job-buffering page and its progress dialog, over a printer
// the fake broker plays: its summary, partition and port requests, its
// power-on reset, and the alerts that confirm each change.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/notebook_messages.h"
#include "framework/controls.h"
#include "framework/global_memory.h"
#include "framework/scripted_shell.h"
#include "keystone/ky_family.h"
#include "keystone/ky_icon.h"
#include "keystone/ky_jobbuf.h"
#include "meridian/meridian_family.h"
#include "platform/clock.h"
#include "platform/message_queue.h"
#include "platform/scope_guard.h"
#include "prtgui/prt_open_dlg.h"
#include "prtgui/prt_open_frame.h"
#include "test_fixture.h"

namespace wf::testing {
namespace {

using keystone::PortMasks;

TEST(KeystonePorts, KindsBitsAndPortsFoldAsTheMasksSay) {
  // Kinds 0 to 3 map to bits 0x01 to 0x08 and kind 5 to 0x20; kinds 4, 6 and 99 get no bit, and
  // bits 0x10 and 0x40 map back to kind 0.
  const struct {
    std::uint32_t kind;
    std::uint16_t bit;
  } kinds[] = {{0, 0x01}, {1, 0x02}, {2, 0x04}, {3, 0x08}, {4, 0}, {5, 0x20}, {6, 0}, {99, 0}};
  for (const auto& k : kinds) {
    EXPECT_EQ(keystone::portBit(k.kind), k.bit) << k.kind;
    if (k.bit) {
      EXPECT_EQ(keystone::portId(k.bit), k.kind);
    }
  }
  EXPECT_EQ(keystone::portId(0x10), 0u);
  EXPECT_EQ(keystone::portId(0x40), 0u);

  // foldSummary makes three masks from the first n entries: a bit per listed kind, then the kinds
  // whose third field is set, then those whose fourth is. With n = 4 the kinds are 0, 1, 4, 5,
  // giving 0x23, 0x21 and 0x03; n = 99 is clamped to the five entries and adds kind 3's 0x08 to
  // each.
  const std::vector<RM_JOBBUFFSUMMARY> ports = {
      {0, 0, 1, 1}, {0, 1, 0, 1}, {0, 4, 1, 1}, {0, 5, 1, 0}, {0, 3, 1, 1}};
  EXPECT_EQ(keystone::foldSummary(ports, 4), (PortMasks{0x23, 0x21, 0x03})) << "kind 4 is in no mask";
  EXPECT_EQ(keystone::foldSummary(ports, 99), (PortMasks{0x2B, 0x29, 0x0B})) << "no entry past the array";
  EXPECT_EQ(keystone::foldSummary(ports, 0), PortMasks{});
}

TEST(KeystonePorts, TheScrollRuleClampsAndSnapsToTenPercent) {
  // A line or page step moves ten points and the result is clamped to 0..100 and snapped to a
  // multiple of ten: page-left from 15 gives 0, from 50 gives 40, and a thumb at 150 gives 100. A
  // thumb at 5 lands on 0 coming from 20 but on 10 coming from 0 or 5. SB_ENDSCROLL and an unknown
  // code leave 37 as it is, unsnapped.
  const struct {
    UINT code;
    int thumb, from, to;
  } cases[] = {{SB_THUMBTRACK, 5, 20, 0},     {SB_THUMBTRACK, 5, 0, 10},
               {SB_PAGERIGHT, 0, 95, 100},    {SB_THUMBPOSITION, 5, 5, 10},
               {SB_LINELEFT, 0, 10, 0},       {SB_LINERIGHT, 0, 0, 10},
               {SB_PAGELEFT, 0, 15, 0},       {SB_PAGELEFT, 0, 5, 0},
               {SB_LINELEFT, 0, 0, 0},        {SB_LINERIGHT, 0, 100, 100},
               {SB_LEFT, 0, 60, 0},           {SB_RIGHT, 0, 60, 100},
               {SB_THUMBTRACK, 150, 20, 100}, {SB_PAGELEFT, 0, 50, 40},
               {SB_ENDSCROLL, 0, 37, 37},     {42, 80, 37, 37}};
  for (const auto& c : cases)
    EXPECT_EQ(keystone::scrolledPercent(c.code, c.thumb, c.from), c.to)
        << "code " << c.code << " thumb " << c.thumb << " from " << c.from;
}

// The printer's job buffering as the fake broker answers it.
struct JobBufferingPrinter {
  // One summary entry: port kind, then its active and set flags, sent in that order; a reset
  // copies set into active.
  struct Port {
    std::uint8_t kind, active, set;
  };
  // The percent the summary reports and a partition request replaces.
  int percent = 0;
  std::vector<Port> ports;
  // Requests it refuses (by operation: 5 summary, 6 partition, 7 port; 49 reset).
  std::vector<int> refused;
  // Each request handled, in order: "summary", "partition N", "port K ON" or "reset"; a refused
  // summary, partition or port request is not logged, a refused reset is.
  std::vector<std::string> log;
  // The kind of the confirming alert it owes (0: none) and its result word.
  BYTE owed = 0;
  // A nonzero word here leads to the error box 49034/49025 in the failure test.
  ULONG confirmResult = 0;

  void install() {
    // The responder captures this, so the object must keep its address; assigning a fresh value to
    // it keeps the installation valid.
    fakebce::setResponder(
        [this](std::uint32_t code, const std::string& request) { return answer(code, request); });
  }
  // Replies carry a leading byte the object drops, then a status byte (1 refused, 0 done), then
  // the operation's data.
  fakebce::Reply answer(std::uint32_t code, const std::string& request) {
    const auto refuses = [&](int op) {
      return std::find(refused.begin(), refused.end(), op) != refused.end();
    };
    // The power-on reset makes the set flags active; refused, it fails with an error response
    // rather than a status byte.
    if (code == WFPrtObj::DC_POR) {
      log.push_back("reset");
      if (refuses(49)) return {BCE_ERR_ERROR_RESPONSE, {}};
      for (Port& p : ports) p.active = p.set;
      return {0, std::string(1, '\0')};
    }
    // Any other call, or an empty request, succeeds with no data.
    if (code != kResMgmtRequest || request.empty()) return {0, {}};
    const int op = static_cast<std::uint8_t>(request[0]);
    std::string reply(1, '\0');  // the first byte the object drops
    if (refuses(op)) return {0, reply + '\x01'};
    reply += '\0';
    // Summary data: percent, entry count, then kind, active, set per port; percent 20 with one
    // port {0, 1, 1} gives bytes 0, 0, 20, 1, 0, 1, 1.
    if (op == 5) {
      log.push_back("summary");
      reply += static_cast<char>(percent);
      reply += static_cast<char>(ports.size());
      for (const Port& p : ports)
        reply += {static_cast<char>(p.kind), static_cast<char>(p.active), static_cast<char>(p.set)};
    } else if (op == 6 && request.size() >= 2) {
      percent = static_cast<std::uint8_t>(request[1]);
      log.push_back("partition " + std::to_string(percent));
      // Only a nonzero partition owes the confirming alert 82; a partition of 0 owes none.
      if (percent != 0) owed = 82;
    } else if (op == 7 && request.size() >= 3) {
      const int kind = static_cast<std::uint8_t>(request[1]), on = static_cast<std::uint8_t>(request[2]);
      log.push_back("port " + std::to_string(kind) + " " + std::to_string(on));
      for (Port& p : ports)
        if (p.kind == kind) p.set = static_cast<std::uint8_t>(on);
      // A port change owes alert 83 even when no port of that kind is listed.
      owed = 83;
    }
    return {0, reply};
  }
};

// A scripted object whose requests reach the fake broker.
class TalkingPrtObj : public ScriptedPrtObj {
 public:
  using ScriptedPrtObj::ScriptedPrtObj;
  BOOL isBidiActive() override { return TRUE; }
};

class KeystoneJobBufTest : public PrinterFixture {
 protected:
  // Printer handle shared by the object, its broker info and the alert records.
  static constexpr std::uint16_t kHandle = 80;
  // Connection bit added by default; without it the user is no administrator and the page only
  // shows.
  static constexpr ULONG kAdmin = 0x8000;

  void SetUp() override {
    PrinterFixture::SetUp();
    InitMeridianGuiDLL(nullptr, &RegisterDLL);
    InitKeystoneGuiDLL(nullptr, &RegisterDLL);
    wf::setTimeScaleForTest(0.001);
    // Kinds 0, 1 and 5, none active or set, unless a test replaces them.
    printer_.ports = {{0, 0, 0}, {1, 0, 0}, {5, 0, 0}};
    printer_.install();
  }
  void TearDown() override {
    // Closes any notebook still open so its windows go before the fixture's teardown.
    if (CPrtOpenFrame* frame = icon_ ? icon_->GetOpenFrame() : nullptr) frame->SendMessage(WM_CLOSE, 0, 0);
    PrinterFixture::TearDown();
  }
  // The Keystone printer on LPT3 with a disk of `diskMegabytes`.
  void make(ULONG diskMegabytes, ULONG connections = BCE_NET_LOCAL | kAdmin) {
    auto owned = std::make_unique<TalkingPrtObj>(kHandle, 7);
    owned->caps = localPrinter(kHandle, "LPT3", 7)->caps;
    owned->deviceChars.model = "Corvane Vireo N 17";
    object_ = add(std::move(owned));
    // Megabytes shifted by 20 give bytes (100 gives 104857600), all of it free; 0 makes a printer
    // without a disk.
    object_->storage.diskSize = object_->storage.diskFree = diskMegabytes << 20;
    fakebce::setPrtInfoFor(kHandle, prtInfo(kHandle, "LPT3", connections, 3));
    list_.NewPrinterIcon(object_, nullptr);
    icon_ = dynamic_cast<CWFKstoneIcon*>(icons().back());
    ASSERT_NE(icon_, nullptr);
    icon_->UpdateStorageOptions();
  }
  // Opens the notebook on the job-buffering page and lets it read the printer.
  void open() {
    ASSERT_TRUE(icon_->OpenPrinterA(0));
    CPrtOpenDlg* notebook = icon_->GetOpenFrame()->GetNotebook();
    // Stops at the first page that is a CKYJobBuf and makes it active, which starts its first
    // reading.
    for (int i = 0; i < notebook->GetPageCount() && !page_; ++i) {
      if ((page_ = dynamic_cast<CKYJobBuf*>(notebook->GetPage(i)))) {
        ASSERT_TRUE(notebook->SetActivePage(i));
      }
    }
    ASSERT_NE(page_, nullptr);
    // Runs the queued reading so the page shows the printer's answer.
    runQueuedWork();
  }
  CString family(UINT id) { return icon_->familyString(id); }
  CString shown(int id) {
    CString text;
    page_->GetDlgItem(id)->GetWindowText(text);
    return text;
  }
  bool enabled(int id) { return page_->GetDlgItem(id)->IsWindowEnabled() != FALSE; }
  int checked(int id) { return static_cast<CButton*>(page_->GetDlgItem(id))->GetCheck(); }
  // SetCheck sends no notification, so the click is sent by hand as the page would get it.
  void tick(int id, int on) {
    static_cast<CButton*>(page_->GetDlgItem(id))->SetCheck(on);
    page_->SendMessage(WM_COMMAND, MAKELONG(id, BN_CLICKED), 0);
  }
  void scroll(UINT code, int thumb = 0) {
    // The thumb position rides in the high word and scroll bar 49002's handle in lParam.
    page_->SendMessage(WM_HSCROLL, MAKELONG(code, thumb), page_->GetDlgItem(49002)->GetSafeHwnd());
  }
  // Clicks 49021, the button the tests see enabled only after a change.
  void apply() { page_->SendMessage(WM_COMMAND, MAKELONG(49021, BN_CLICKED), 0); }

  // What reached the progress dialog, in order: its steps and its close.
  struct Step {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Step&) const = default;
  };
  // Runs the dialog's work, its posts and the printer's confirming alerts
  // until nothing moves; true when the dialog closed itself (WM_CLOSE).
  bool drive(CDialog& dialog) {
    // Each pass empties the worker queue, then the message queue, then hands over at most one owed
    // alert; a pass that did nothing ends the loop. Each worker's label is recorded before it
    // runs.
    bool closed = false;
    for (bool moved = true; moved;) {
      moved = false;
      while (!app_.ThreadMgrQIsEmpty()) {
        std::unique_ptr<CWFThread> item(app_.ThreadMgrQRemoveHead());
        labels_.push_back(item->GetString().str());
        item->m_pfnProc(item->m_pParam);
        moved = true;
      }
      wf::Message m;
      while (wf::peekMessage(m, wf::PeekMode::Remove)) {
        // All messages are dispatched, but only the dialog's own WM_CLOSE and its WM_KY_JB range
        // are noted.
        if (m.hwnd == dialog.GetSafeHwnd()) {
          if (m.message == WM_CLOSE) closed = true;
          if (m.message >= WM_KY_JBARMED && m.message <= WM_KY_JBERROR)
            steps_.push_back({m.message, m.wParam, m.lParam});
        }
        wf::dispatchMessage(m);
        moved = true;
      }
      // exchange clears the debt first, so each alert is confirmed once even when confirming leads
      // to a request that owes another.
      if (BYTE kind = std::exchange(printer_.owed, 0)) {
        confirm(kind, printer_.confirmResult);
        moved = true;
      }
    }
    return closed;
  }
  // The printer's resource alert of `kind` reaches the icon.
  void confirm(BYTE kind, ULONG result) {
    // Files the record under a fresh key, 201 onward, so the alert built with that key finds it.
    WFPrtObj::DEVICEMGMTALERTDATA record;
    record.kind = kind;
    record.result = result;
    const USHORT key = ++key_;
    object_->resAlerts[key] = record;
    CWFAlert a(kHandle, object_, key, 1525, CWFAlert::NOT_PROCESSED, 0, 0, FALSE, FALSE, FALSE, FALSE);
    icon_->ProcessResMgmtAlert(&a);
  }
  // Applies the page; the dialog (when one runs) is driven to its end, and
  // closed as its user would when it waits. True when it closed itself.
  bool applyAndDrive(bool* ran = nullptr) {
    // The dialog runs modally inside apply, so its handler drives it there and then cancels it, as
    // a user would when it waits.
    bool closed = false, started = false;
    dialogs_.on(541, [&](CDialog& d) {
      started = true;
      closed = drive(d);
      d.SendMessage(WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED), 0);
    });
    apply();
    if (ran) *ran = started;
    // Runs the reading or other work left queued once the dialog is over.
    runQueuedWork();
    return closed;
  }
  std::vector<std::pair<std::string, std::string>> boxes() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& call : shell_.messageBox.calls()) out.emplace_back(call.caption, call.text);
    return out;
  }
  // Expected caption and text, taken from the family's strings.
  std::pair<std::string, std::string> box(UINT caption, UINT text) {
    return {family(caption).str(), family(text).str()};
  }
  // How many calls to that function the fake broker recorded.
  static int bceCalls(const char* function) { return static_cast<int>(fakebce::callsOf(function).size()); }

  wf::fw::ScriptedShell shell_;
  wf::fw::ScriptedDialogs dialogs_;
  JobBufferingPrinter printer_;
  ScriptedPrtObj* object_ = nullptr;
  CWFKstoneIcon* icon_ = nullptr;
  CKYJobBuf* page_ = nullptr;
  // Worker labels, in the order drive ran them.
  std::vector<std::string> labels_;
  std::vector<Step> steps_;
  // Last alert key; confirm pre-increments it.
  USHORT key_ = 200;
};

// 49015 is kind 0 (0x01), 49016 kind 1 and 49020 kind 5 (0x20).
constexpr int kPortBoxes[] = {49015, 49016, 49017, 49018, 49020};

TEST_F(KeystoneJobBufTest, WithoutADiskEverythingButTheStaticTextsIsDisabled) {
  make(0);
  printer_.percent = 0;
  open();
  EXPECT_EQ(printer_.log, std::vector<std::string>{"summary"}) << "one reading for the first activation";
  for (auto [id, text] : {std::pair{49004, "0"}, {49007, "0.00"}, {49010, "0"}, {49013, "0.00"}})
    EXPECT_EQ(shown(id), text) << id;
  // The scroll bar, all port boxes, apply, undo and some texts go grey without a disk.
  for (int id : {49002, 49015, 49016, 49017, 49018, 49020, 49021, 49022, 49003, 49004, 49013, 49046, 49055})
    EXPECT_FALSE(enabled(id)) << id;
  scroll(SB_PAGERIGHT);
  EXPECT_EQ(page_->GetNewPercent(), 0) << "nothing to scroll without a disk";
}

// The status line tells of the reading while its page is in front: from the
// moment it is asked, not from when a worker gets to it, and no longer once
// the user has gone to another page while the printer is still answering.
TEST_F(KeystoneJobBufTest, TheStatusLineTellsOfTheReadingOnlyOnItsPage) {
  make(100);
  printer_.percent = 20;
  open();
  CPrtOpenDlg* notebook = icon_->GetOpenFrame()->GetNotebook();
  const CString reading = family(49043);
  EXPECT_EQ(notebook->GetMessageA(), icon_->GetStatus()) << "the first reading is done";

  // A reread whose printer answers only when let.
  std::promise<void> let;
  // Shared so the blocked responder and the guard can both wait on or release it.
  std::shared_future<void> answered = let.get_future().share();
  std::promise<void> reached;
  std::atomic<bool> first{true};
  // Every broker call waits for let; the first also signals that it was reached.
  fakebce::setResponder([&](std::uint32_t code, const std::string& request) {
    if (first.exchange(false)) reached.set_value();
    answered.wait_for(std::chrono::minutes(2));
    return printer_.answer(code, request);
  });
  page_->QueryJBInfo();
  EXPECT_EQ(notebook->GetMessageA(), reading);
  ASSERT_FALSE(app_.ThreadMgrQIsEmpty());
  std::unique_ptr<CWFThread> item(app_.ThreadMgrQRemoveHead());
  // The reading runs on its own thread so the main thread can deliver posts while the printer
  // keeps it waiting.
  std::thread worker([&item] { item->m_pfnProc(item->m_pParam); });
  // Releases the printer and joins the worker even when an assertion returns early, then
  // reinstalls the plain responder.
  const wf::ScopeGuard joined([&] {
    let.set_value();
    worker.join();
    printer_.install();
  });
  // Waits until the worker is blocked inside the broker.
  ASSERT_EQ(reached.get_future().wait_for(std::chrono::minutes(1)), std::future_status::ready);
  // Only the posts: work the other page queues would wait on the same printer.
  const auto deliver = [] {
    wf::Message m;
    while (wf::peekMessage(m, wf::PeekMode::Remove)) wf::dispatchMessage(m);
  };
  deliver();
  EXPECT_EQ(notebook->GetMessageA(), reading) << "still reading on its page";

  int other = -1;
  // The first other page that has a window.
  for (int i = 0; i < notebook->GetPageCount() && other < 0; ++i)
    if (notebook->GetPage(i) != page_ && notebook->GetPage(i)->m_hWnd) other = i;
  ASSERT_GE(other, 0);
  ASSERT_TRUE(notebook->SetActivePage(other));
  deliver();
  EXPECT_EQ(notebook->GetMessageA(), icon_->GetStatus()) << "another page: the printer's status";
}

TEST_F(KeystoneJobBufTest, ThePageShowsThePrinterAndFollowsTheScrollBarAndTheBoxes) {
  make(100);
  printer_.percent = 20;
  printer_.ports = {{0, 1, 1}, {5, 0, 0}};
  open();
  EXPECT_EQ(shown(49004), "20");
  EXPECT_EQ(shown(49007), "20.00");
  EXPECT_EQ(shown(49010), "20");
  EXPECT_EQ(shown(49013), "100.00");
  EXPECT_EQ(static_cast<CScrollBar*>(page_->GetDlgItem(49002))->GetScrollPos(), 20);
  // The ports are kinds 0 and 5, so only the first and last boxes are enabled, and kind 0, set, is
  // the only one ticked.
  const bool present[] = {true, false, false, false, true};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(enabled(kPortBoxes[i]), present[i]) << kPortBoxes[i];
    EXPECT_EQ(checked(kPortBoxes[i]), i == 0 ? 1 : 0) << kPortBoxes[i];
  }
  EXPECT_FALSE(enabled(49021)) << "nothing changed yet";
  EXPECT_FALSE(enabled(49022));

  // A thumb at 5 coming from 20 snaps down to 0, then coming from 0 up to 10, as the scroll rule
  // test shows.
  scroll(SB_THUMBTRACK, 5);
  EXPECT_EQ(shown(49004), "0");
  EXPECT_EQ(shown(49007), "0.00");
  EXPECT_TRUE(enabled(49021));
  scroll(SB_THUMBTRACK, 5);
  EXPECT_EQ(shown(49004), "10");
  scroll(SB_THUMBTRACK, 20);
  EXPECT_FALSE(enabled(49021)) << "back where the printer is";
  tick(49020, 1);
  // Kind 0's 0x01 from the printer plus kind 5's 0x20.
  EXPECT_EQ(page_->GetWantedPorts(), 0x21);
  EXPECT_TRUE(enabled(49021));
  EXPECT_TRUE(enabled(49022));

  // Undo reads the printer again and drops the edits.
  page_->SendMessage(WM_COMMAND, MAKELONG(49022, BN_CLICKED), 0);
  runQueuedWork();
  EXPECT_EQ(page_->GetWantedPorts(), 0x01);
  EXPECT_EQ(checked(49020), 0);
  EXPECT_FALSE(enabled(49021));
}

TEST_F(KeystoneJobBufTest, AUserWhoIsNoAdministratorOnlyLooks) {
  make(100, BCE_NET_LOCAL);
  printer_.percent = 30;
  open();
  EXPECT_EQ(shown(49004), "30");
  // The read-only text stays enabled; only the controls that change things go grey.
  EXPECT_TRUE(enabled(49004));
  for (int id : {49002, 49015, 49016, 49020, 49021}) EXPECT_FALSE(enabled(id)) << id;
  scroll(SB_PAGERIGHT);
  EXPECT_EQ(page_->GetNewPercent(), 30);
}

TEST_F(KeystoneJobBufTest, ARefusedReadingLeavesThePageAndAClosedPageDropsTheResults) {
  make(100);
  printer_.percent = 40;
  open();
  // Refuses the next summary; the page keeps the 40 it showed.
  printer_.refused = {5};
  printer_.percent = 60;
  page_->QueryJBInfo();
  runQueuedWork();
  EXPECT_EQ(shown(49010), "40");

  // A reading whose page is gone: its results are dropped with the post.
  printer_.refused.clear();
  // Global blocks alive before the reading; an equal count afterwards means its result was freed
  // though its page was gone.
  const std::size_t blocks = wf::fw::liveGlobalBlocks();
  page_->QueryJBInfo();
  icon_->GetOpenFrame()->SendMessage(WM_CLOSE, 0, 0);
  runQueuedWork();
  EXPECT_EQ(icon_->GetOpenFrame(), nullptr);
  EXPECT_EQ(wf::fw::liveGlobalBlocks(), blocks);
  // The page went with the frame.
  page_ = nullptr;
}

TEST_F(KeystoneJobBufTest, NoPartitionWithAPortTickedIsRefusedAndStartsNothing) {
  make(100);
  printer_.percent = 20;
  open();
  // SB_LEFT asks for 0 percent while port 0 gets ticked.
  scroll(SB_LEFT);
  tick(49015, 1);
  bool ran = true;
  applyAndDrive(&ran);
  EXPECT_FALSE(ran);
  EXPECT_EQ(boxes(), (std::vector{box(49036, 49026)}));
  EXPECT_EQ(shell_.messageBox.calls().front().style, UINT(MB_OK | MB_ICONEXCLAMATION));
  // Only the opening summary: no request reached the printer.
  EXPECT_EQ(printer_.log, std::vector<std::string>{"summary"});
}

TEST_F(KeystoneJobBufTest, AnUnansweredPartitionQuestionStartsNothing) {
  make(100);
  open();
  scroll(SB_THUMBPOSITION, 30);
  // Cancel answers the partition question.
  shell_.messageBox.script(IDCANCEL);
  bool ran = true;
  applyAndDrive(&ran);
  EXPECT_FALSE(ran);
  EXPECT_EQ(boxes(), (std::vector{box(49030, 49022)}));
  EXPECT_EQ(printer_.log, std::vector<std::string>{"summary"});
}

TEST_F(KeystoneJobBufTest, ANewPartitionAndTwoPortsRunStepByStepUpToTheReset) {
  make(100);
  printer_.percent = 0;
  open();
  scroll(SB_THUMBTRACK, 20);
  tick(49015, 1);
  tick(49016, 1);
  // Captures before apply, to count those the run adds.
  const int capturesBefore = bceCalls("BceCaptureAlerts");
  shell_.messageBox.script(IDOK);   // the partition question
  shell_.messageBox.script(IDYES);  // the reset question
  EXPECT_TRUE(applyAndDrive());
  // Each change is followed by a summary reading; the reset comes last, and a final reading
  // follows it.
  EXPECT_EQ(printer_.log, (std::vector<std::string>{"summary", "partition 20", "summary", "port 0 1",
                                                    "summary", "port 1 1", "summary", "reset", "summary"}));
  // Each alert carries its kind in lParam, 82 for the partition and 83 per port; the two port
  // steps and the reset carry 0, 0x01 and 0x03 as port 0 and then port 1 change.
  EXPECT_EQ(steps_, (std::vector<Step>{{WM_KY_JBARMED, 0, 0},
                                       {WM_KY_JBPARTITION, 0, 0},
                                       {WM_KY_JBALERT, 0, 82},
                                       {WM_KY_JBPORTCHANGE, 0, 0},
                                       {WM_KY_JBALERT, 0, 83},
                                       {WM_KY_JBPORTCHANGE, 0, 0x01},
                                       {WM_KY_JBALERT, 0, 83},
                                       {WM_KY_JBPOR, 0, 0x03}}));
  EXPECT_EQ(boxes(), (std::vector{box(49030, 49022), box(49037, 49027)}));
  // Each worker is labeled with the printer's model and port and the function it runs.
  EXPECT_EQ(
      labels_,
      (std::vector<std::string>{
          "[Corvane Vireo N 17 - LPT3] ArmRMAlertsNotify()", "[Corvane Vireo N 17 - LPT3] DoPartition()",
          "[Corvane Vireo N 17 - LPT3] DoAlert()", "[Corvane Vireo N 17 - LPT3] DoPortChange()",
          "[Corvane Vireo N 17 - LPT3] DoAlert()", "[Corvane Vireo N 17 - LPT3] DoPortChange()",
          "[Corvane Vireo N 17 - LPT3] DoAlert()", "[Corvane Vireo N 17 - LPT3] DoPOR()"}));
  // Released around the reset, then taken again with the armed mask.
  EXPECT_EQ(bceCalls("BceReleaseAlerts"), 1);
  const auto captures = fakebce::callsOf("BceCaptureAlerts");
  ASSERT_EQ(static_cast<int>(captures.size()), capturesBefore + 2) << "arming, then after the reset";
  EXPECT_TRUE(captures.back().netMask & 0x1000);
  EXPECT_TRUE(icon_->GetRMFormat()) << "a new partition formats the disk";
  // The page read the printer again.
  EXPECT_EQ(shown(49010), "20");
  EXPECT_EQ(checked(49015), 1);
  EXPECT_EQ(checked(49016), 1);
  EXPECT_FALSE(enabled(49021));
}

TEST_F(KeystoneJobBufTest, ANotebookClosedUnderTheDialogEndsTheDialogFirst) {
  make(100);
  printer_.percent = 20;
  open();
  tick(49015, 1);
  bool ran = false;
  CPrtOpenFrame* frame = icon_->GetOpenFrame();
  dialogs_.on(541, [&](CDialog& d) {
    ran = true;
    runQueuedWork();  // armed
    runQueuedWork();  // the port change sent; its confirmation still owed
    EXPECT_EQ(printer_.owed, 83);
    frame->SendMessage(WM_CLOSE, 0, 0);
    EXPECT_EQ(icon_->GetOpenFrame(), frame) << "not under the running dialog";
  });
  const std::size_t blocks = wf::fw::liveGlobalBlocks();
  apply();
  EXPECT_TRUE(ran);
  // The close comes again once the dialog's loop returned; the page's
  // reading then finds no page.
  runQueuedWork();
  EXPECT_EQ(icon_->GetOpenFrame(), nullptr);
  page_ = nullptr;
  confirm(83, 0);  // late: its window is gone
  runQueuedWork();
  // No global block is left from the work that outlived the dialog.
  EXPECT_EQ(wf::fw::liveGlobalBlocks(), blocks);
  // The late confirmation for a gone window shows no box.
  EXPECT_TRUE(shell_.messageBox.calls().empty());
}

TEST_F(KeystoneJobBufTest, TheArmedDialogChoosesItsFirstStep) {
  make(100);
  open();
  const struct {
    int n, k;
    std::uint16_t w, a, s;
    std::vector<Step> first;
  } cases[] = {{20, 0, 0, 0, 0, {{WM_KY_JBPARTITION, 0, 0}}},
               {0, 20, 0, 0, 0x02, {{WM_KY_JBPORTCHANGE, 0, 0x02}}},
               {0, 20, 0x01, 0, 0, {{WM_KY_JBPORTCHANGE, 0, 0}}},
               {0, 20, 0, 0x01, 0, {{WM_KY_JBPARTITION, 0, 0}}},
               {20, 20, 0x03, 0, 0x01, {{WM_KY_JBPORTCHANGE, 0, 0x01}}},
               {20, 20, 0x01, 0x03, 0x01, {{WM_KY_JBPOR, 0x03, 0x01}}},
               {20, 20, 0x01, 0x01, 0x01, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.n << "/" << c.k << " " << c.w << " " << c.a << " " << c.s);
    // Each row's five values go to the dialog, paired with the one step the armed answer posts; an
    // empty list means it posts none.
    CKYJBStatus dialog(page_, icon_, c.n, c.k, c.w, c.a, c.s);
    ASSERT_TRUE(dialog.Create(541, page_));
    // Create queued the arming work; it runs here directly.
    std::unique_ptr<CWFThread> arming(app_.ThreadMgrQRemoveHead());
    ASSERT_NE(arming, nullptr);
    arming->m_pfnProc(arming->m_pParam);
    // The armed answer is handled; the step it chooses is only noted.
    std::vector<Step> posted;
    wf::Message m;
    while (wf::peekMessage(m, wf::PeekMode::Remove)) {
      if (m.hwnd != dialog.GetSafeHwnd()) continue;
      if (m.message == WM_KY_JBARMED)
        wf::dispatchMessage(m);
      else
        posted.push_back({m.message, m.wParam, m.lParam});
    }
    EXPECT_EQ(posted, c.first);
    // Destroyed so the next row starts with no dialog left.
    dialog.DestroyWindow();
  }
}

TEST_F(KeystoneJobBufTest, FailuresEndInOneErrorBoxAndTheClosedDialog) {
  const struct {
    const char* what;
    std::vector<int> refused;
    ULONG confirmResult;
    std::int32_t captureResult;
    UINT caption, text;
  } cases[] = {{"partition refused", {6}, 0, 0, 49031, 49023},
               {"a refused change is confirmed", {}, 1, 0, 49034, 49025},
               {"reset refused", {49}, 0, 0, 49038, 49028},
               {"ten refused captures", {}, 0, -5, 49050, 49051}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    make(100);
    // Fresh printer; the responder from SetUp still points at this object.
    printer_ = {};
    printer_.percent = 20;
    printer_.ports = {{0, 0, 0}};
    printer_.refused = c.refused;
    printer_.confirmResult = c.confirmResult;
    open();
    // From 20, a page right asks for 30.
    scroll(SB_PAGERIGHT);
    tick(49015, 1);
    int capturesAtReset = 0;
    // When the reset question shows, later captures are made to fail and the count so far is kept.
    shell_.messageBox.respondWith([&](const wf::fw::MessageBoxRequest& r) {
      if (r.text == family(49027).str()) {
        fakebce::setCaptureResult(c.captureResult);
        capturesAtReset = bceCalls("BceCaptureAlerts");
      }
      return (r.style & MB_YESNO) ? IDYES : IDOK;
    });
    applyAndDrive();
    // Restores successful captures for the next case.
    fakebce::setCaptureResult(0);
    const auto shownBoxes = boxes();
    ASSERT_FALSE(shownBoxes.empty());
    EXPECT_EQ(shownBoxes.back(), box(c.caption, c.text));
    EXPECT_EQ(shell_.messageBox.calls().back().style, UINT(MB_OK | MB_ICONEXCLAMATION));
    if (c.captureResult != 0) {
      EXPECT_EQ(bceCalls("BceCaptureAlerts") - capturesAtReset, 10) << "ten tries";
    }
    if (c.refused == std::vector<int>{49}) {
      EXPECT_EQ(bceCalls("BceCaptureAlerts") - capturesAtReset, 1) << "captured again after a refused reset";
      EXPECT_EQ(bceCalls("BceReleaseAlerts"), 1);
    }
    // The next case starts afresh.
    icon_->GetOpenFrame()->SendMessage(WM_CLOSE, 0, 0);
    runQueuedWork();
    // Deletes the icon so make can list a new one.
    list_.DeleteAllPrinters();
    fakebce::reset();
    printer_.install();
    shell_.messageBox.respondWith(nullptr);
    page_ = nullptr;
    icon_ = nullptr;
    steps_.clear();
  }
}

TEST_F(KeystoneJobBufTest, WorkersWithoutTheirIconOrPrinterObjectReport) {
  make(100);
  CWnd target;
  // A bare window to receive what the workers post.
  ASSERT_TRUE(target.CreateEx(0, "JBTarget", "jb", WS_OVERLAPPED, 0, 0, 10, 10, 0));
  const HWND window = target.GetSafeHwnd();
  auto posted = [&] {
    std::vector<Step> out;
    wf::Message m;
    while (wf::peekMessage(m, wf::PeekMode::Remove))
      if (m.hwnd == window) out.push_back({m.message, m.wParam, m.lParam});
    return out;
  };
  // The icon is listed but its printer object is gone: nothing was sent,
  // so nothing may pass for confirmed.
  forget(kHandle);
  using keystone::AlertRequest;
  using keystone::PartitionRequest;
  using keystone::PortRequest;
  using keystone::ResetRequest;
  for (int percent : {0, 20}) {
    // Both a zero and a nonzero partition report the partition error.
    CKYJBStatus::DoPartition(new PartitionRequest{kHandle, window, percent});
    EXPECT_EQ(posted(), (std::vector<Step>{{WM_KY_JBERROR, 49031, 49023}})) << percent;
  }
  CKYJBStatus::DoPortChange(new PortRequest{kHandle, window, 0x01, 0});
  // A port change that differs reports its own caption, 49032, with the partition text.
  EXPECT_EQ(posted(), (std::vector<Step>{{WM_KY_JBERROR, 49032, 49023}}));
  CKYJBStatus::DoPortChange(new PortRequest{kHandle, window, 0x01, 0x01});
  EXPECT_EQ(posted(), (std::vector<Step>{{WM_KY_JBALERT, 0, 0}})) << "no port differs";
  CKYJBStatus::DoAlert(new AlertRequest{kHandle, window, 20, 0});
  EXPECT_EQ(posted(), (std::vector<Step>{{WM_KY_JBERROR, 49034, 49025}}));
  // DoAlert also logs its failure.
  EXPECT_EQ(app_.logLines().back(), "BADDISKALERTTITLE from DoAlert()\n");
  CKYJBStatus::DoPOR(new ResetRequest{kHandle, window});
  // A reset without its object closes the window rather than reporting an error.
  EXPECT_EQ(posted(), (std::vector<Step>{{WM_CLOSE, 0, 0}}));
  // A printer no longer listed.
  CKYJBStatus::DoPOR(new ResetRequest{999, window});
  EXPECT_EQ(posted(), (std::vector<Step>{{WM_KY_JBERROR, 49038, 49028}}));
  // An unlisted printer fails the partition the same way a missing object does.
  CKYJBStatus::DoPartition(new PartitionRequest{999, window, 20});
  EXPECT_EQ(posted(), (std::vector<Step>{{WM_KY_JBERROR, 49031, 49023}}));
  target.DestroyWindow();
}

TEST_F(KeystoneJobBufTest, AnErrorWhileAnErrorBoxShowsClosesWithoutASecondBox) {
  make(100);
  open();
  // Two dialogs whose arguments make a partition their first step.
  CKYJBStatus first(page_, icon_, 20, 0, 0, 0, 0), second(page_, icon_, 20, 0, 0, 0, 0);
  ASSERT_TRUE(first.Create(541, page_));
  ASSERT_TRUE(second.Create(541, page_));
  // Runs both arming workers.
  runQueuedWork();
  first.ShowWindow(SW_SHOW);
  second.ShowWindow(SW_SHOW);
  bool secondShown = true;
  shell_.messageBox.respondWith([&](const wf::fw::MessageBoxRequest&) {
    // While the first error box is open, the second dialog meets an error of its own.
    second.OnError(49034, 49025);
    secondShown = second.IsWindowVisible() != FALSE;
    return IDOK;
  });
  first.OnError(49031, 49023);
  EXPECT_EQ(boxes(), (std::vector{box(49031, 49023)}));
  EXPECT_FALSE(secondShown) << "the second dialog closed all the same";
  first.DestroyWindow();
  second.DestroyWindow();
}

}  // namespace
}  // namespace wf::testing
