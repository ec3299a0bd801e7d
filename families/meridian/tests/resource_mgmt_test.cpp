// Disk and flash management on the Meridian icon: arming and listing both
// devices, the listing's alerts, the operation workers and their results,
// and the waiting windows' locks.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <tuple>

#include "common/notebook_messages.h"
#include "framework/global_memory.h"
#include "framework/scripted_shell.h"
#include "gui_pump.h"
#include "meridian/res_mgmt_item.h"
#include "meridian_fixture.h"
#include "platform/message_queue.h"

namespace wf::testing {
namespace {

// The printer handle shared by the fixture: SetUp adds the Meridian icon under it, `printer_` is
// looked up by it, and each alert built here carries it.
constexpr std::uint16_t kHandle = 21;

// What a window was posted: the message and, for text, the text (the
// block freed as a receiver must); for an item, "item <device> <name>".
class Receiver : public CWnd {
 public:
  using Entry = std::pair<UINT, std::string>;
  // Returns a copy taken under the lock, so a caller can iterate it without holding the mutex
  // while more messages are recorded.
  std::vector<Entry> received() {
    std::lock_guard lock(m_);
    return received_;
  }
  void clear() {
    std::lock_guard lock(m_);
    received_.clear();
  }
  // Counts over one copy from received(), so the whole count takes the lock only once.
  int count(UINT message) {
    int n = 0;
    for (const Entry& e : received()) n += e.first == message;
    return n;
  }
  // Messages below WM_USER, and WM_WF_UPDATEPAGE, go to default handling and are not recorded;
  // every other user message is recorded, with empty text unless one of the two branches below
  // fills it.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message < WM_USER || message == WM_WF_UPDATEPAGE) return CWnd::WindowProc(message, wParam, lParam);
    std::string what;
    // A zero lParam on these messages skips the block and records empty text, which is where the
    // expected {WM_WF_MESSAGE, ""} entries in the tests come from.
    if ((message == WM_WF_MESSAGE || message == WM_WF_RESOPRESULT) && lParam) {
      auto block = reinterpret_cast<HGLOBAL>(lParam);
      what = static_cast<const char*>(GlobalLock(block));
      GlobalUnlock(block);
      GlobalFree(block);
    } else if (message == WM_WF_RESNEWITEM) {
      // The posted item belongs to the receiver: its device and name are recorded as "item
      // <device> <name>" and then it is deleted.
      auto* item = reinterpret_cast<CWFResMgmtItem*>(lParam);
      what = "item " + std::to_string(item->GetResourceID()) + " " + item->GetName().str();
      delete item;
    }
    // The lock is held only for the append; reading and freeing the block or item happen before
    // it.
    std::lock_guard lock(m_);
    received_.emplace_back(message, what);
    return 0;
  }

 private:
  std::mutex m_;
  std::vector<Entry> received_;
};

// Builds a listing entry of kind 16 with entryFlag set; `more` 0 marks a device's last entry, as
// the first test shows: the flash entry with 0 is what brings WM_WF_RESQUERYDISK.
WFPrtObj::DEVICEMGMTALERTDATA entry(const char* text, BYTE more = 1) {
  WFPrtObj::DEVICEMGMTALERTDATA r;
  r.kind = 16;
  r.moreEntries = more;
  r.entryFlag = 1;
  r.entry = text;
  return r;
}
// A result record with only kind and result set; the tests expect a result of 0 to give the "done"
// text and a nonzero result the "failed" text.
WFPrtObj::DEVICEMGMTALERTDATA outcome(BYTE kind, ULONG result) {
  WFPrtObj::DEVICEMGMTALERTDATA r;
  r.kind = kind;
  r.result = result;
  return r;
}

class ResourceMgmtTest : public MeridianFixture {
 protected:
  // Creates three recording windows, with the notebook as a child of the frame, and scales time
  // down to 0.001; TearDown sets it back to 1.0.
  void SetUp() override {
    MeridianFixture::SetUp();
    icon_ = addMeridian(kHandle, "LPT1");
    ASSERT_NE(icon_, nullptr);
    printer_ = printer(kHandle);
    ASSERT_TRUE(frame_.CreateEx(0, "ResFrame", "frame", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, 0));
    ASSERT_TRUE(notebook_.CreateEx(0, "ResNotebook", "notebook", WS_CHILD, 0, 0, 100, 100, frame_.m_hWnd));
    ASSERT_TRUE(dialog_.CreateEx(0, "ResDialog", "dialog", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, 0));
    wf::setTimeScaleForTest(0.001);
  }
  void TearDown() override {
    wf::setTimeScaleForTest(1.0);
    // The dialog handle is cleared only while an icon remains, and pump() then drains posted
    // messages before the windows they target are destroyed.
    if (!icons().empty()) icon_->SetOpenDlgHandle(0);
    pump();
    dialog_.DestroyWindow();
    notebook_.DestroyWindow();
    frame_.DestroyWindow();
    MeridianFixture::TearDown();
  }
  // Sets each device's free space equal to its size. A device with size 0 is not listed: flash 0
  // lists only device 1, and both 0 end the listing with no request.
  void storage(ULONG flash, ULONG disk) {
    printer_->storage.flashSize = flash;
    printer_->storage.flashFree = flash;
    printer_->storage.diskSize = disk;
    printer_->storage.diskFree = disk;
  }
  // The page's side: the notebook open and its list ready.
  void openPage() {
    // Both this handle and the list flag are needed for items to reach the notebook;
    // ItemsAreDropped… clears each one in turn and no item arrives.
    icon_->SetOpenDlgHandle(notebook_.m_hWnd);
    icon_->SetRMListView(TRUE);
  }
  // Dispatches whatever is already queued and returns once the queue is empty; it never waits for
  // more.
  void pump() {
    wf::Message m;
    while (wf::peekMessage(m, wf::PeekMode::Remove)) wf::dispatchMessage(m);
  }
  // The printer reports `record` under a new key; the alert path takes it.
  UINT alert(const WFPrtObj::DEVICEMGMTALERTDATA& record) {
    // Keys start at 101 and each call takes a fresh one, so an earlier record in resAlerts is
    // never overwritten.
    const USHORT key = ++key_;
    printer_->resAlerts[key] = record;
    CWFAlert a(kHandle, printer_, key, 1525, CWFAlert::NOT_PROCESSED, 0, 0, FALSE, FALSE, FALSE, FALSE);
    // Returns the alert path's result, then pumps so that the posted messages reach the receivers
    // before the test reads them.
    const UINT handled = icon_->ProcessResMgmtAlert(&a);
    pump();
    return handled;
  }
  // rfind(prefix, 0) == 0 is a prefix test: this keeps the device requests and leaves out the
  // alert queries.
  std::vector<std::string> requests() {
    std::vector<std::string> out;
    for (const std::string& c : printer_->calls())
      if (c.rfind("bidiDevice", 0) == 0 && c.rfind("bidiDeviceQueryAlert", 0) != 0) out.push_back(c);
    return out;
  }
  // Counts only the BceCaptureAlerts calls whose netMask has bit 0x1000 set.
  static int captures() {
    int n = 0;
    for (const auto& call : fakebce::calls())
      n += call.function == "BceCaptureAlerts" && (call.netMask & 0x1000);
    return n;
  }
  // Each message box is recorded as "text|caption", the same form listingError() builds.
  std::vector<std::string> boxes() {
    std::vector<std::string> out;
    for (const auto& call : shell_.messageBox.calls()) out.push_back(call.text + "|" + call.caption);
    return out;
  }
  // The resource text must contain "%s"; only its first occurrence is replaced with `name`.
  static std::string named(UINT id, const char* name) {
    std::string format = text(id).str();
    format.replace(format.find("%s"), 2, name);
    return format;
  }
  std::string listingError() { return text(40056).str() + "|" + text(40057).str(); }

  wf::fw::ScriptedShell shell_;
  CWFMeridianIcon* icon_ = nullptr;
  ScriptedPrtObj* printer_ = nullptr;
  Receiver frame_;
  Receiver notebook_;
  Receiver dialog_;
  USHORT key_ = 100;
};

using Posted = std::vector<Receiver::Entry>;

// ---- Arming and listing ----

TEST_F(ResourceMgmtTest, FlashIsListedFirstThenTheDiskUntilTheLastEntry) {
  // Both sizes are nonzero, so flash (device 2) is listed first and the disk (device 1) follows.
  storage(2048, 100000);
  openPage();
  icon_->ActivateResMgmtAlerts(TRUE);
  EXPECT_EQ(runQueuedWork(), std::vector<std::string>{"[Corvane Vireo 12 - LPT1] ArmRMAlerts()"});
  EXPECT_EQ(captures(), 1);
  EXPECT_TRUE(icon_->AreRMAlertsOn());
  // Arming starts the flash listing at once, and no new listing is allowed while it runs.
  EXPECT_EQ(requests(), std::vector<std::string>{"bidiDeviceFileListing 2"});
  EXPECT_FALSE(icon_->IsNewListingAllowed());
  EXPECT_EQ(notebook_.received(), (Posted{{WM_WF_MESSAGE, text(40060).str()}}));
  notebook_.clear();

  EXPECT_EQ(alert(entry("2;logo.ovl;L1;overlay;1024;Company logo")), 0x20u);
  // more=0 ends the flash part; because the disk size is nonzero, the notebook gets
  // WM_WF_RESQUERYDISK and text 40061 rather than the listing's end.
  alert(entry("2;form.mac;F2;macro;512;Invoice form", 0));
  EXPECT_EQ(notebook_.received(), (Posted{{WM_WF_RESNEWITEM, "item 2 logo.ovl"},
                                          {WM_WF_RESNEWITEM, "item 2 form.mac"},
                                          {WM_WF_RESQUERYDISK, ""},
                                          {WM_WF_MESSAGE, text(40061).str()}}));
  notebook_.clear();

  // The page answers the query by asking for the disk.
  icon_->StartDeviceList(1);
  EXPECT_EQ(requests().back(), "bidiDeviceFileListing 1");
  alert(entry("1;sans.fnt;S3;font;100000;Sans serif family", 0));
  // The disk's last entry ends the whole listing: a message with empty text, then
  // WM_WF_RESLISTINGDONE.
  EXPECT_EQ(notebook_.received(), (Posted{{WM_WF_MESSAGE, text(40061).str()},
                                          {WM_WF_RESNEWITEM, "item 1 sans.fnt"},
                                          {WM_WF_MESSAGE, ""},
                                          {WM_WF_RESLISTINGDONE, ""}}));
  EXPECT_TRUE(icon_->IsRefreshAllowed());
  EXPECT_EQ(notebook_.count(WM_WF_RESQUERYDISK), 0);
}

TEST_F(ResourceMgmtTest, OneDeviceIsListedAloneAndNoneEndsAtOnce) {
  struct Case {
    ULONG flash, disk;
    std::vector<std::string> requests;
    bool doneAtOnce;
  } cases[] = {{0, 100000, {"bidiDeviceFileListing 1"}, false}, {0, 0, {}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disk);
    storage(c.flash, c.disk);
    openPage();
    const std::size_t before = requests().size();
    icon_->ActivateResMgmtAlerts(TRUE);
    runQueuedWork();
    const std::vector<std::string> all = requests();
    // Printer calls pile up across iterations, so only the requests made after `before` are
    // compared.
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()), c.requests);
    EXPECT_EQ(notebook_.count(WM_WF_RESLISTINGDONE), c.doneAtOnce ? 1 : 0);
    if (!c.doneAtOnce) {
      alert(entry("1;a.fnt;A;font;10;Alpha", 0));
      EXPECT_EQ(notebook_.count(WM_WF_RESLISTINGDONE), 1);
    }
    EXPECT_EQ(notebook_.count(WM_WF_RESQUERYDISK), 0);
    EXPECT_TRUE(icon_->IsRefreshAllowed());
    // Refresh ends this case's listing, so the next case can arm and list again.
    icon_->OnRefresh();
    pump();
    notebook_.clear();
  }
}

TEST_F(ResourceMgmtTest, ArmingTwiceListsAgainWithoutWaitingOrCapturing) {
  storage(0, 500);
  openPage();
  icon_->ActivateResMgmtAlerts(TRUE);
  runQueuedWork();
  alert(entry("1;a.fnt;A;font;10;Alpha", 0));
  icon_->ActivateResMgmtAlerts(TRUE);
  runQueuedWork();
  // The second arming, with alerts already on, lists again but does not capture again.
  EXPECT_EQ(captures(), 1);
  EXPECT_EQ(requests(), (std::vector<std::string>{"bidiDeviceFileListing 1", "bidiDeviceFileListing 1"}));
}

TEST_F(ResourceMgmtTest, ARefusedCaptureEndsTheListingAndTheNextActivationCapturesAgain) {
  storage(2048, 0);
  openPage();
  fakebce::setCaptureResult(-5);
  icon_->ActivateResMgmtAlerts(TRUE);
  runQueuedWork();
  EXPECT_EQ(boxes(), std::vector<std::string>{listingError()});
  EXPECT_FALSE(icon_->AreRMAlertsOn());
  EXPECT_TRUE(icon_->IsRefreshAllowed());
  // A refused capture posts the same two messages that end a finished listing.
  EXPECT_EQ(notebook_.received(), (Posted{{WM_WF_MESSAGE, ""}, {WM_WF_RESLISTINGDONE, ""}}));
  EXPECT_TRUE(requests().empty());

  fakebce::setCaptureResult(0);
  icon_->ActivateResMgmtAlerts(TRUE);
  runQueuedWork();
  // The count reaches 2 because the refused capture left the alerts off, so this activation
  // captures again.
  EXPECT_EQ(captures(), 2);
  EXPECT_EQ(requests(), std::vector<std::string>{"bidiDeviceFileListing 2"});
}

// The page goes as its destructor makes it go.
TEST_F(ResourceMgmtTest, AListingServesTheNotebookThatAskedAndEndsWithItsPage) {
  // Disarms, marks the list not ready and clears the open handle, in that order.
  auto closePage = [&] {
    icon_->ActivateResMgmtAlerts(FALSE);
    icon_->SetRMListView(FALSE);
    icon_->SetOpenDlgHandle(0);
  };
  storage(2048, 0);
  openPage();
  icon_->ActivateResMgmtAlerts(TRUE);
  // Closed and opened again while the arming waits: the new notebook has
  // no page listing, so it hears of no reading and nothing is asked.
  closePage();
  // A different notebook is registered before the queued arming runs, so the arming finds no ready
  // list for it.
  icon_->SetOpenDlgHandle(dialog_.m_hWnd);
  runQueuedWork();
  pump();
  EXPECT_TRUE(dialog_.received().empty());
  EXPECT_TRUE(notebook_.received().empty());
  EXPECT_TRUE(requests().empty());
  EXPECT_TRUE(icon_->IsNewListingAllowed());

  // Its own page asks: it is told, and the flash is listed.
  icon_->SetRMListView(TRUE);
  icon_->ActivateResMgmtAlerts(TRUE);
  runQueuedWork();
  pump();
  EXPECT_EQ(dialog_.received(), (Posted{{WM_WF_MESSAGE, text(40060).str()}}));
  EXPECT_EQ(requests(), std::vector<std::string>{"bidiDeviceFileListing 2"});

  // Closed before the listing's end: no entry can come any more, so the
  // next page may list at once.
  closePage();
  // The queued disarming runs here; afterwards the alerts are off and a new listing is allowed,
  // with no wait for the unfinished one.
  runQueuedWork();
  EXPECT_FALSE(icon_->AreRMAlertsOn());
  EXPECT_TRUE(icon_->IsNewListingAllowed());
  openPage();
  icon_->ActivateResMgmtAlerts(TRUE);
  runQueuedWork();
  EXPECT_EQ(requests(), (std::vector<std::string>{"bidiDeviceFileListing 2", "bidiDeviceFileListing 2"}));
}

TEST_F(ResourceMgmtTest, ArmingKeepsClassesArmedMeanwhileAndDisarmingClearsOnlyItsOwn) {
  storage(0, 0);
  icon_->ActivateResMgmtAlerts(TRUE);
  // Armed after the request was queued: the worker must keep it.
  ALERTS armed{0x10180};
  // Applies a second arm request, for mask 0x10180, before the queued activation runs. The
  // activation then adds 0x1000, giving 0x10180 | 0x1000 = 0x11180, and disarming removes only
  // 0x1000, leaving 0x10180.
  icon_->ApplyArmRequest(icon_->IssueArmSequence(), TRUE, &armed, armed.mask);
  runQueuedWork();
  EXPECT_EQ(icon_->GetActiveAlerts().mask, 0x11180u);
  icon_->ActivateResMgmtAlerts(FALSE);
  runQueuedWork();
  EXPECT_EQ(icon_->GetActiveAlerts().mask, 0x10180u);
  EXPECT_FALSE(icon_->AreRMAlertsOn());
}

TEST_F(ResourceMgmtTest, ListingFailuresShowTheBoxAndEndOrSkip) {
  storage(2048, 0);
  openPage();
  icon_->ActivateResMgmtAlerts(TRUE);
  runQueuedWork();
  notebook_.clear();

  // An entry the request object cannot parse is skipped; the listing goes on.
  alert(entry("2;short;entry"));
  EXPECT_EQ(boxes(), std::vector<std::string>{listingError()});
  EXPECT_FALSE(icon_->IsNewListingAllowed());
  // Device 3 is neither flash nor disk, so a second box is shown.
  alert(entry("3;odd.fnt;O;font;1;Unknown device"));
  EXPECT_EQ(boxes().size(), 2u);
  alert(entry("2;ok.fnt;K;font;12K;Twelve", 1));
  EXPECT_EQ(notebook_.received(), (Posted{{WM_WF_RESNEWITEM, "item 2 ok.fnt"}}));

  // A record the request object refuses is not queued.
  const USHORT before = key_;
  // No record is stored under this key, so the call returns 0, shows a box and queues nothing.
  CWFAlert unknown(kHandle, printer_, before + 50, 1525, CWFAlert::NOT_PROCESSED, 0, 0, FALSE, FALSE, FALSE,
                   FALSE);
  EXPECT_EQ(icon_->ProcessResMgmtAlert(&unknown), 0u);
  EXPECT_EQ(boxes().size(), 3u);
  EXPECT_EQ(icon_->GetResMgmtAlerts().GetCount(), 0);

  // A failed listing ends it.
  auto failed = entry("", 0);
  // A nonzero result with entryFlag cleared marks a failed listing: a box, then the listing ends
  // with an empty message.
  failed.result = 7;
  failed.entryFlag = 0;
  alert(failed);
  EXPECT_EQ(boxes().size(), 4u);
  EXPECT_TRUE(icon_->IsRefreshAllowed());
  EXPECT_EQ(notebook_.received().back(), (Receiver::Entry{WM_WF_MESSAGE, ""}));
  // Entries after the end are dropped.
  notebook_.clear();
  // After the end, a further entry posts nothing.
  alert(entry("2;late.fnt;L;font;1;Late", 0));
  EXPECT_TRUE(notebook_.received().empty());
}

TEST_F(ResourceMgmtTest, PasswordFilesNeverReachThePageAndRefreshEndsTheListing) {
  storage(2048, 0);
  openPage();
  icon_->ActivateResMgmtAlerts(TRUE);
  runQueuedWork();
  notebook_.clear();
  // Neither of these two password files reaches the notebook.
  alert(entry("2;readpassword.password;R;data;8;Read"));
  alert(entry("2;writepassword.password;W;data;8;Write"));
  EXPECT_TRUE(notebook_.received().empty());

  // Refresh ends the open listing: an empty message, refresh allowed again, alerts off.
  icon_->OnRefresh();
  pump();
  EXPECT_EQ(notebook_.received(), (Posted{{WM_WF_MESSAGE, ""}}));
  EXPECT_TRUE(icon_->IsRefreshAllowed());
  EXPECT_FALSE(icon_->AreRMAlertsOn());
}

TEST_F(ResourceMgmtTest, ItemsAreDroppedWhenTheNotebookIsClosedOrTheListNotReady) {
  storage(2048, 0);
  openPage();
  icon_->ActivateResMgmtAlerts(TRUE);
  runQueuedWork();
  notebook_.clear();
  icon_->SetRMListView(FALSE);
  alert(entry("2;a.fnt;A;font;1;A"));
  icon_->SetRMListView(TRUE);
  icon_->SetOpenDlgHandle(0);
  alert(entry("2;b.fnt;B;font;1;B"));
  EXPECT_TRUE(notebook_.received().empty());
  EXPECT_EQ(notebook_.count(WM_WF_RESNEWITEM), 0);
}

// ---- Operations and their results ----

TEST_F(ResourceMgmtTest, ResultsGoToTheRegisteredDialogWithTheStoredName) {
  // Arguments are display name, file name, source device, target device and flag; the request
  // strings below show them as "file source target flag".
  icon_->CopyResource("Company logo", "logo.ovl", 2, 1, FALSE);
  icon_->CopyResource("Sans serif family", "sans.fnt", 1, 2, TRUE);
  icon_->DeleteResource("Invoice form", "form.mac", 2);
  icon_->FormatResource(2);
  runQueuedWork();
  EXPECT_EQ(requests(), (std::vector<std::string>{"bidiDeviceCopyFile logo.ovl 2 1 0",
                                                  "bidiDeviceCopyFile sans.fnt 1 2 1",
                                                  "bidiDeviceDeleteFile form.mac 2", "bidiDeviceFormat 2"}));
  // The formatted device's name from GetRMFmtDev() is the name used in the format texts.
  const std::string flash = icon_->GetRMFmtDev().str();
  EXPECT_FALSE(flash.empty());
  struct Case {
    BYTE kind;
    std::function<void(HWND)> enroll;
    UINT failed, done;
    std::string name;
  } cases[] = {{17, [this](HWND w) { icon_->SetRMDelWindow(w); }, 40044, 40045, "Invoice form"},
               {18, [this](HWND w) { icon_->SetRMMoveWindow(w); }, 40039, 40040, "Sans serif family"},
               {19, [this](HWND w) { icon_->SetRMFmtWindow(w); }, 40047, 40048, flash},
               {20, [this](HWND w) { icon_->SetRMCopyWindow(w); }, 40036, 40037, "Company logo"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    // None registered: dropped, its text freed.
    const std::size_t blocks = wf::fw::liveGlobalBlocks();
    alert(outcome(c.kind, 0));
    EXPECT_EQ(wf::fw::liveGlobalBlocks(), blocks);
    EXPECT_TRUE(dialog_.received().empty());
    c.enroll(dialog_.m_hWnd);
    alert(outcome(c.kind, 0));
    alert(outcome(c.kind, 3));
    // The done text (result 0) comes first, then the failed text (result 3), each filled in with
    // the name stored when the operation started.
    EXPECT_EQ(dialog_.received(), (Posted{{WM_WF_RESOPRESULT, named(c.done, c.name.c_str())},
                                          {WM_WF_RESOPRESULT, named(c.failed, c.name.c_str())}}));
    EXPECT_TRUE(notebook_.received().empty());
    c.enroll(0);
    dialog_.clear();
  }
}

TEST_F(ResourceMgmtTest, ARefusedRequestTellsItsDialogAndTheWorkerEndsWithOne) {
  struct Case {
    const char* request;
    std::function<void()> start;
    std::function<void(HWND)> enroll;
    std::string text;
  } cases[] = {
      {"bidiDeviceCopyFile", [this] { icon_->CopyResource("Logo", "logo.ovl", 2, 1, FALSE); },
       [this](HWND w) { icon_->SetRMCopyWindow(w); }, named(40036, "Logo")},
      {"bidiDeviceCopyFile", [this] { icon_->CopyResource("Sans", "sans.fnt", 1, 2, TRUE); },
       [this](HWND w) { icon_->SetRMMoveWindow(w); }, named(40039, "Sans")},
      {"bidiDeviceDeleteFile", [this] { icon_->DeleteResource("Form", "form.mac", 1); },
       [this](HWND w) { icon_->SetRMDelWindow(w); }, named(40044, "Form")},
      {"bidiDeviceFormat", [this] { icon_->FormatResource(1); }, [this](HWND w) { icon_->SetRMFmtWindow(w); },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    // Makes the named printer request return -5 for this case only.
    printer_->rejects = {{c.request, -5}};
    c.enroll(dialog_.m_hWnd);
    c.start();
    // The worker is taken off the queue and run on this thread; for a refused request it returns 1
    // and posts the failed text to its dialog.
    std::unique_ptr<CWFThread> work(app_.ThreadMgrQRemoveHead());
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(work->m_pfnProc(work->m_pParam), 1u);
    pump();
    // The format case leaves its text empty, because the device name is known only after
    // FormatResource(1) has stored it.
    const std::string expected = c.text.empty() ? named(40047, icon_->GetRMFmtDev().str().c_str()) : c.text;
    EXPECT_EQ(dialog_.received(), (Posted{{WM_WF_RESOPRESULT, expected}}));
    c.enroll(0);
    dialog_.clear();
  }
  // Accepted: nothing until the printer's alert.
  printer_->rejects.clear();
  icon_->SetRMDelWindow(dialog_.m_hWnd);
  icon_->DeleteResource("Form", "form.mac", 1);
  std::unique_ptr<CWFThread> work(app_.ThreadMgrQRemoveHead());
  // An accepted request returns 0 and posts nothing; the result arrives only with the printer's
  // alert.
  EXPECT_EQ(work->m_pfnProc(work->m_pParam), 0u);
  pump();
  EXPECT_TRUE(dialog_.received().empty());
  icon_->SetRMDelWindow(0);
}

TEST_F(ResourceMgmtTest, AGetOnAnotherThreadWaitsForTheRelease) {
  icon_->SetRMCopyWindow(dialog_.m_hWnd);
  // The Get holds the copy window's lock until ReleaseRMCopyWindow(), so SetRMCopyWindow on
  // another thread blocks until then.
  EXPECT_EQ(icon_->GetRMCopyWindow(), dialog_.m_hWnd);
  std::atomic<bool> got{false};
  std::thread other([&] {
    icon_->SetRMCopyWindow(0);
    got = true;
  });
  // The other thread cannot change the window while it is held here.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(got);
  icon_->ReleaseRMCopyWindow();
  other.join();
  EXPECT_TRUE(got);
  EXPECT_EQ(icon_->GetRMCopyWindow(), HWND(0));
  // Releases the hold taken by the Get just before it.
  icon_->ReleaseRMCopyWindow();
}

TEST(ResMgmtItem, KeepsTheEntryAndCountsItsSizeDigits) {
  WFPrtObj::DEVICEDIRECTORYDATA d;
  d.device = 2;
  d.name = "logo.ovl";
  d.id = "L1";
  d.type = "overlay";
  d.size = "12K";
  d.description = std::string(500, 'x');
  CWFResMgmtItem item(d, "Flash");
  EXPECT_EQ(item.GetResourceID(), 2u);
  EXPECT_EQ(item.GetResourceName(), "Flash");
  // The size digits are counted from "12K" as 12; the text size itself is kept unchanged.
  EXPECT_EQ(item.GetSizeD(), 12u);
  EXPECT_EQ(item.GetSize(), "12K");
  // All 500 characters of the description are kept.
  EXPECT_EQ(item.GetDescription().GetLength(), 500);
  d.size = "none";
  // A size with no digits, "none", counts as 0.
  EXPECT_EQ(CWFResMgmtItem(d, "").GetSizeD(), 0u);
  // A default-built item has an empty name.
  EXPECT_TRUE(CWFResMgmtItem().GetName().IsEmpty());
}

}  // namespace
}  // namespace wf::testing
