// The printer window's commands end to end: the application starts as the
// program does (the broker's primary, the printer manager, the family
// modules, the first window and its whole enumeration) and the printers on
// the local ports are simulated in the same process. Each case runs in a
// process of its own started with the case's runtime directory, since the
// broker keeps the directory of its first use for the process.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <semaphore>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/list_view.h"
#include "app/main_frame.h"
#include "app/private_messages.h"
#include "app/wf_app.h"
#include "app/window_list.h"
#include "broker/corbce.h"
#include "broker/tests/mock_transport/mock_transport.h"
#include "child_process.h"
#include "common/notebook_messages.h"
#include "common/printer_icon.h"
#include "common/printer_list.h"
#include "common/quick_dlg.h"
#include "common/wait_guards.h"
#include "configure_items.h"
#include "corip32/corip32_test.h"
#include "cornwthk/cornwthk.h"
#include "eventually.h"
#include "framework/control_bars.h"
#include "framework/controls.h"
#include "framework/printer_properties.h"
#include "framework/scripted_shell.h"
#include "own_process.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/regular_file.h"
#include "platform/spooler.h"
#include "platform/window_messages.h"
#include "prtgui/prt_open_dlg.h"
#include "prtgui/prt_open_frame.h"
#include "sim/printer/port_server.h"
#include "sim/printer/profile.h"
#include "test_dirs.h"
#include "tidewater/tw_op_panel.h"
#include "tidewater/tw_paper_font_dlg.h"
#include "tidewater/tw_present_dlg.h"
#include "wfresdll_ids.h"

namespace {

namespace fs = std::filesystem;
namespace sim = wf::sim;
using wf::testing::eventually;

constexpr UINT kRefresh = 32778, kTestPage = 32774, kQuickSetupSend = 32781, kDriverProperties = 32783;
const char* const kQuickSetupDone = "Quick Setup has completed successfully.";

void dispatch() {
  QCoreApplication::processEvents();
  wf::Message m;
  while (wf::peekMessage(m, wf::PeekMode::Remove)) wf::dispatchMessage(m);
}

// Descriptors of this process open on `file`.
int openOn(const fs::path& file) {
  int count = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec))
    count += fs::read_symlink(entry.path(), ec) == file;
  return count;
}

class AppEndToEnd : public ::testing::Test {
 protected:
  // Runs `body` in a new process of this program that keeps this case's
  // directories; passes when the body passed there.
  void inOwnProcess(void (AppEndToEnd::*body)()) {
    wf::testing::inOwnProcess(
        [&] {
          (this->*body)();
          finish();
        },
        std::stod(wf::testing::kEndToEndTimeScale));
  }
  void finish() {
    if (app_) {
      app_->GetWFWindowList()->RemoveAllWindows(CWFWindowList::REMOVE_AND_DESTROY);
      app_->m_pMainWnd = nullptr;
      app_->ExitInstance();
      app_.reset();
    }
    for (auto& server : servers_) server.reset();
    if (world_) {
      world_->call("quit", 100);
      EXPECT_EQ(world_->waitExit(), 0);
      world_.reset();
    }
  }
  fs::path runtimeDir() const { return std::getenv("WRENFIELD_RUNTIME_DIR"); }

  void serve(int port, const std::string& profileName) {
    auto profile = sim::loadProfile(fs::path(WF_SIM_PROFILE_DIR) / (profileName + ".profile"));
    ASSERT_TRUE(profile) << profileName;
    servers_[port] = sim::PortServer::start(port, std::make_shared<sim::PrinterModel>(std::move(*profile)));
    ASSERT_TRUE(servers_[port]) << port;
  }
  // The application with its first window, once the whole enumeration shows `printers`.
  void start(int printers) {
    app_ = std::make_unique<CWFApp>();
    ASSERT_TRUE(app_->InitInstance()) << ::testing::PrintToString(boxTexts());
    frame_ = dynamic_cast<CMainFrame*>(app_->m_pMainWnd);
    ASSERT_NE(frame_, nullptr);
    ASSERT_TRUE(eventually([&] {
      dispatch();
      return !app_->GetGlobalEnumState() && view()->GetItemCount() == printers;
    })) << frame_->GetView()->GetItemCount();
  }
  CWFListView* view() { return frame_->GetView(); }
  // The application in a network world, its enumeration done (and some printer found).
  void startInNetUIWorld(bool printers = true) {
    app_ = std::make_unique<CWFApp>();
    ASSERT_TRUE(app_->InitInstance()) << ::testing::PrintToString(boxTexts());
    frame_ = dynamic_cast<CMainFrame*>(app_->m_pMainWnd);
    ASSERT_NE(frame_, nullptr);
    ASSERT_TRUE(eventually([&] {
      dispatch();
      return !app_->GetGlobalEnumState() && app_->GetEnumSpecCount() == 0 &&
             (!printers || view()->GetItemCount() > 0);
    }));
    ASSERT_NE(app_->GetNetSetDLL(), nullptr);
  }
  // `program` playing the shipped `scenario`, which the program reads too;
  // its `ready` awaited. Quit by finish().
  void startWorld(const char* program, const char* scenario) {
    const fs::path world = fs::path(WF_SIM_SCENARIO_DIR) / scenario;
    ::setenv("WRENFIELD_SCENARIO", world.c_str(), 1);
    world_ = std::make_unique<wf::testing::ChildProcess>(program, std::vector<std::string>{world.string()});
    ASSERT_EQ(world_->readLine(), "ready");
  }
  wf::testing::ChildProcess& world() { return *world_; }
  // The printer of the window that the transport of `bit` names `name`,
  // once it is there.
  CWFPrinterIcon* printerNamed(uint32_t bit, const std::string& name) {
    CWFPrinterIcon* found = nullptr;
    eventually([&] {
      dispatch();
      for (int i = 0; i < view()->GetItemCount() && !found; ++i)
        if (CWFPrinterIcon* icon = view()->GetPrinterAt(i); icon && printerName(icon, bit) == name)
          found = icon;
      return found != nullptr;
    });
    return found;
  }
  // The application started in a network world, and its printer that the
  // transport of `bit` names `name`; null (and a failure) without it.
  CWFPrinterIcon* startWithPrinter(uint32_t bit, const std::string& name) {
    startInNetUIWorld();
    if (HasFatalFailure()) return nullptr;
    CWFPrinterIcon* icon = printerNamed(bit, name);
    if (!icon) ADD_FAILURE() << name << " is not among " << printerNames(bit);
    return icon;
  }
  // Every printer's name by that transport, for failure messages.
  std::string printerNames(uint32_t bit) {
    std::string names;
    for (int i = 0; i < view()->GetItemCount(); ++i)
      names += "'" + printerName(view()->GetPrinterAt(i), bit) + "' ";
    return names;
  }
  static std::string printerName(CWFPrinterIcon* icon, uint32_t bit) {
    char name[BCE_NAME_LENGTH] = {}, second[BCE_NAME_LENGTH] = {};
    return BceGetPrinterName(icon->GetPrinterHandle(), bit, name, second) == BCE_OK ? name : "";
  }
  // The printer's notebook opened on `pageView`, once its active page of
  // run-time class `className` has its window.
  CPropertyPage* openPage(CWFPrinterIcon* icon, UINT pageView, const std::string& className) {
    icon->OpenPrinterA(pageView);
    CPropertyPage* page = nullptr;
    const bool shown = eventually([&] {
      dispatch();
      page = icon->GetOpenFrame() ? icon->GetOpenFrame()->GetNotebook()->GetActivePage() : nullptr;
      return page && page->GetSafeHwnd() && page->GetRuntimeClass()->m_lpszClassName == className;
    });
    EXPECT_TRUE(shown) << className << ": " << ::testing::PrintToString(boxTexts());
    return shown ? page : nullptr;
  }
  // A click on the page's button as its notebook would pass it on.
  static void press(CWnd* page, int id) {
    page->SendMessage(WM_COMMAND, MAKELONG(id, BN_CLICKED),
                      static_cast<LPARAM>(page->GetDlgItem(id)->GetSafeHwnd()));
  }
  static std::string textOf(CWnd* window, int id) {
    CString text;
    window->GetDlgItem(id)->GetWindowText(text);
    return text.str();
  }
  // An entry dialog's answer: `text` typed into edit `id`, then OK.
  static wf::fw::DialogAction typedThenOk(int id, std::string text) {
    return [id, text](CDialog& box) {
      static_cast<CEdit*>(box.GetDlgItem(id))->TypeText(text.c_str());
      box.SendMessage(WM_COMMAND, MAKELONG(IDOK, BN_CLICKED), 0);
    };
  }
  static std::vector<std::string> linesOf(CWnd* window, int id) {
    std::vector<std::string> lines;
    auto* list = static_cast<CListBox*>(window->GetDlgItem(id));
    for (int i = 0; i < list->GetCount(); ++i) {
      CString line;
      list->GetText(i, line);
      lines.push_back(line.str());
    }
    return lines;
  }
  static std::string selectedOf(CWnd* window, int id) {
    auto* combo = static_cast<CComboBox*>(window->GetDlgItem(id));
    CString text;
    if (combo->GetCurSel() >= 0) combo->GetLBText(combo->GetCurSel(), text);
    return text.str();
  }
  static void typeOver(CWnd* window, int id, const char* text) {
    auto* edit = static_cast<CEdit*>(window->GetDlgItem(id));
    edit->SetSel(0, -1);
    edit->TypeText(text);
  }
  // The NetWare dialogs' boxes: PB's password "PBPASS", Yes to the reset
  // question, OK to notices; the wrapper's retry boxes Cancel (counted, so a
  // failed request shows).
  static void answerNetWareBoxes(wf::fw::ScriptedDialogs& dialogs) {
    dialogs.on(2163, [](CDialog& box) {
      box.SetDlgItemText(1076, "PBPASS");
      box.SendMessage(WM_COMMAND, MAKELONG(IDOK, BN_CLICKED), 0);
    });
    for (UINT id : {2201u, 2182u}) dialogs.on(id, [](CDialog& box) { box.EndDialog(IDOK); });
    for (UINT id : {2177u, 2180u}) dialogs.on(id, [](CDialog& box) { box.EndDialog(IDCANCEL); });
  }
  // The NetWare page of the printer that Cornw32 names `name`, the program
  // started in the world already running; its boxes answered as
  // answerNetWareBoxes does. Null (and a failure) without it.
  CPropertyPage* netWarePage(const std::string& name, wf::fw::ScriptedDialogs& dialogs) {
    CWFPrinterIcon* icon = startWithPrinter(BCE_NET_NETWARE, name);
    if (!icon) return nullptr;
    answerNetWareBoxes(dialogs);
    return openPage(icon, WF_VIEW_NETWARE, "NWConf");
  }
  // The NetWare client stand-in's world as it stands.
  static std::string clientWorld() {
    const wf::ModuleHandle client = wf::loadModule("Cornwthk.DLL");
    const auto text =
        client ? wf::moduleEntryAs<decltype(&CornwthkWorldText)>(client, "CornwthkWorldText") : nullptr;
    std::string world(text ? text(nullptr, 0) : 0, '\0');
    if (text) text(world.data(), static_cast<uint32_t>(world.size() + 1));
    if (client) wf::freeModule(client);
    return world;
  }
  // The text of one [netware.bindery.<server>] section of that world.
  static std::string binderyOf(const std::string& world, const std::string& server) {
    const std::string header = "[netware.bindery." + server + "]\n";
    const auto start = world.find(header);
    if (start == std::string::npos) return "";
    const auto end = world.find("\n[", start + header.size());
    return world.substr(start + header.size(),
                        end == std::string::npos ? std::string::npos : end + 1 - start - header.size());
  }
  // The text commands adapter `id` took, in order, from the simulator's log
  // ("<id> in 83C1 <from> <bytes>"): each tag, a port switch as "ports on"
  // or "ports off".
  static std::vector<std::string> textCommandsOf(const fs::path& log, const std::string& id) {
    std::vector<std::string> commands;
    const auto text = wf::readRegularFile(log, 1 << 22);
    if (!text) return commands;
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string who, way, socket, from;
      if (!(words >> who >> way >> socket >> from) || who != id || way != "in" || socket != "83C1") continue;
      std::string bytes;
      for (std::string hex; words >> hex;) bytes += static_cast<char>(std::stoi(hex, nullptr, 16));
      const std::string tag = bytes.substr(0, std::min<std::size_t>(bytes.find('\0'), 21));
      if (tag == "LPA Polling Control" && bytes.size() > 22)
        commands.push_back(bytes[22] ? "ports on" : "ports off");
      else
        commands.push_back(tag);
    }
    return commands;
  }
  void selectAll() {
    for (int i = 0; i < view()->GetItemCount(); ++i) view()->SetItemState(i, LVIS_SELECTED, LVIS_SELECTED);
  }
  std::vector<std::string> boxTexts() const {
    std::vector<std::string> texts;
    for (const auto& call : shell_.messageBox.calls()) texts.push_back(call.text);
    return texts;
  }
  std::string longName(int item) {
    CWFPrinterIcon* icon = view()->GetPrinterAt(item);
    return icon ? icon->GetLongName().str() : std::string();
  }
  // The Quick Setup progress dialogs open now, in creation order.
  static std::vector<CQuickDlg*> progressDialogs() {
    std::vector<CQuickDlg*> found;
    for (HWND hwnd : GetTopLevelWindows())
      if (auto* dialog = dynamic_cast<CQuickDlg*>(CWnd::FromHandlePermanent(hwnd)))
        found.insert(found.begin(), dialog);
    return found;
  }

 public:
  // The cases, each run by its test in a process of its own.
  void RefreshFindsThePrinterAgainAndKeepsOneIcon();
  void APrimaryThatWentBeforeTheFirstWindowIsTakenOverOnce();
  void AnotherEnumerationsEndLeavesTheRecoveryWalkGoing();
  void APrinterWhoseBorrowFailsIsArmedOnceItCanBe();
  void ATestPageThatCannotBePrintedSaysSo();
  void QuickSetupFilesThatDoNotMatch();
  void AMatchingQuickSetupFileGoesToEverySelectedPrinterInTurn();
  void DriverPropertiesShowTheQueueOfThePrintersPort();
  void TidewaterMenuCommandsOpenTheNotebookOnTheirPages();
  void TheConfigureMenuComesFromTheNetworkLibrary();
  void ConfigureNetWareWritesTheSearchSettingOfTheTransport();
  void ConfigurePeerToPeerChangesThePeerTransportsLists();
  void ConfigureCorLinkChangesTheCorLinkTransportsLists();
  void ConfigureTcpIpChangesTheIpTransportsAdapterList();
  void WorkstationListsReachScriptedTransportsAsRecords();
  void TheCorLinkPageChangesTheNicknameOverBothWays();
  void TheCorLinkPageRenamesAnAdapterThroughCorcl32();
  void TheNetWarePageRenamesPbAndChangesItsServers();
  void ManageQueuesOnPbServicesAQueueAndChangesServers();
  void TheExternalAdaptersNetWarePageRetriesPastABusyPort();
  void TheNetWarePageNeverRestartsPbUnderAPrintingPort();
  void TheTcpIpPageRenamesTheAdapterAndKeepsATakenNameOut();

 protected:
  wf::fw::ScriptedShell shell_;
  std::unique_ptr<CWFApp> app_;
  CMainFrame* frame_ = nullptr;
  std::unique_ptr<sim::PortServer> servers_[10];
  std::unique_ptr<wf::testing::ChildProcess> world_;
};

void AppEndToEnd::RefreshFindsThePrinterAgainAndKeepsOneIcon() {
  serve(1, "generic-7301");
  start(1);
  view()->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
  frame_->SendMessage(WM_COMMAND, kRefresh, 0);
  // The refreshed printer replaces its icon in the windows, which waits for this thread.
  EXPECT_EQ(app_->GetEnumSpecCount(), 1);
  view()->SetItemState(0, 0, LVIS_SELECTED);
  ASSERT_TRUE(eventually([&] {
    dispatch();
    return app_->GetEnumSpecCount() == 0 && view()->GetSelectedCount() == 1;
  })) << "the end of the last refresh selects an item again";
  EXPECT_EQ(view()->GetItemCount(), 1);
  EXPECT_EQ(app_->GetPrinterList()->GetIcons().size(), 1u);
  EXPECT_FALSE(view()->GetPrinterAt(0)->IsGhost());
}

void AppEndToEnd::ATestPageThatCannotBePrintedSaysSo() {
  // The program's directory has no VERIFY.TXT to print.
  serve(1, "generic-7301");
  start(1);
  ASSERT_FALSE(fs::exists(fs::path(app_->GetProgramDirectory()) / "VERIFY.TXT"));
  view()->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
  frame_->SendMessage(WM_COMMAND, kTestPage, 0);
  ASSERT_TRUE(eventually([&] {
    dispatch();
    return !boxTexts().empty();
  }));
  EXPECT_EQ(boxTexts(),
            std::vector<std::string>{"The test page could not be printed on " + longName(0) + "."});
  EXPECT_EQ(shell_.messageBox.calls()[0].caption, "Test Page");
}

void AppEndToEnd::QuickSetupFilesThatDoNotMatch() {
  serve(1, "generic-7301");
  serve(2, "generic-7301");
  start(2);
  const fs::path foreign = runtimeDir() / "foreign.psf";
  std::ofstream(foreign) << "not a Quick Setup file";
  const fs::path missing = runtimeDir() / "missing.psf";
  const std::string warningStart = "For Quick Setup to work properly";
  auto mismatch = [&](int item) {
    return "The Quick Setup file and the printer " + longName(item) + " do not match.";
  };

  struct Case {
    const char* what;
    std::vector<int> selected;
    std::vector<std::string> files;  // the file dialog's answers, then Cancel
    int dialogs;
    std::vector<int> mismatched;  // items, in box order
  };
  const Case cases[] = {
      {"one printer: the dialog opens again", {0}, {foreign.string(), missing.string()}, 3, {0, 0}},
      {"two printers: one pass", {0, 1}, {foreign.string()}, 1, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    wf::fw::ScriptedShell shell;
    for (int i = 0; i < view()->GetItemCount(); ++i) view()->SetItemState(i, 0, LVIS_SELECTED);
    for (int item : c.selected) view()->SetItemState(item, LVIS_SELECTED, LVIS_SELECTED);
    for (const std::string& file : c.files) shell.fileDialog.script({IDOK, file});
    frame_->SendMessage(WM_COMMAND, kQuickSetupSend, 0);
    dispatch();
    EXPECT_EQ(static_cast<int>(shell.fileDialog.calls().size()), c.dialogs);
    std::vector<std::string> expected;
    for (int item : c.mismatched) expected.push_back(mismatch(item));
    std::vector<std::string> shown;
    for (const auto& call : shell.messageBox.calls()) shown.push_back(call.text);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().rfind(warningStart, 0), 0u) << shown.front();
    EXPECT_EQ(std::vector<std::string>(shown.begin() + 1, shown.end()), expected);
    EXPECT_TRUE(progressDialogs().empty());
    EXPECT_EQ(openOn(foreign), 0) << "the file is closed on every path";
  }
}

void AppEndToEnd::AMatchingQuickSetupFileGoesToEverySelectedPrinterInTurn() {
  serve(1, "generic-7301");
  serve(2, "generic-7301");
  start(2);
  const fs::path file = runtimeDir() / "settings.psf";
  fs::copy_file(fs::path(WF_PRTOBJ_TEST_DATA) / "generic-7301.psf", file);
  selectAll();
  shell_.fileDialog.script({IDOK, file.string()});
  frame_->SendMessage(WM_COMMAND, kQuickSetupSend, 0);
  const std::vector<CQuickDlg*> running = progressDialogs();
  ASSERT_EQ(running.size(), 2u);
  RECT first{}, second{};
  running[0]->GetWindowRect(&first);
  running[1]->GetWindowRect(&second);
  EXPECT_EQ(second.left - first.left, 15) << "numbered 1 and 2: the second cascades";
  EXPECT_EQ(second.top - first.top, 15);
  ASSERT_TRUE(eventually([&] {
    dispatch();
    return progressDialogs().empty();
  })) << "each ends and the view deletes it";
  EXPECT_EQ(shell_.fileDialog.calls().size(), 1u);
  const std::vector<std::string> texts = boxTexts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[1], kQuickSetupDone);
  EXPECT_EQ(texts[2], kQuickSetupDone);
  EXPECT_EQ(openOn(file), 0);
}

// The broker's word that the primary went, come while the program was
// starting and had no window to tell: the start acts on it, and the
// window's later message starts no second recovery.
void AppEndToEnd::APrimaryThatWentBeforeTheFirstWindowIsTakenOverOnce() {
  serve(1, "generic-7301");
  app_ = std::make_unique<CWFApp>();
  app_->NotePrimaryGone();
  ASSERT_TRUE(app_->InitInstance()) << ::testing::PrintToString(boxTexts());
  frame_ = dynamic_cast<CMainFrame*>(app_->m_pMainWnd);
  ASSERT_NE(frame_, nullptr);
  EXPECT_TRUE(app_->IsPrimaryLost()) << "the start registered again and walks for the recovery";
  ASSERT_TRUE(eventually([&] {
    dispatch();
    return !app_->IsPrimaryLost() && !app_->GetGlobalEnumState() && view()->GetItemCount() == 1;
  }));
  frame_->SendMessage(WM_WF_PRIVATE_PRIMARYGONE, 0, 0);
  EXPECT_FALSE(app_->IsPrimaryLost()) << "the word was acted on once";
}

TEST_F(AppEndToEnd, APrimaryThatWentBeforeTheFirstWindowIsTakenOverOnce) {
  inOwnProcess(&AppEndToEnd::APrimaryThatWentBeforeTheFirstWindowIsTakenOverOnce);
}

// While a recovery's walk runs, the end of another enumeration (a refresh,
// a saved window's walk, an earlier recovery's) neither ends it nor says the
// printers are watched: the pane says so until the walk's first printer is
// watched again, and the walk ends with its own end. The walk's messages
// wait in the queue until the case dispatches them.
void AppEndToEnd::AnotherEnumerationsEndLeavesTheRecoveryWalkGoing() {
  serve(1, "generic-7301");
  start(1);
  CStatusBar* pane = dynamic_cast<CStatusBar*>(frame_->GetMessageBar());
  ASSERT_NE(pane, nullptr);
  CString notWatched;
  notWatched.LoadString(wfresdll::IDS_PRINTERS_NOT_WATCHED);
  app_->NotePrimaryGone();
  frame_->SendMessage(WM_WF_PRIVATE_PRIMARYGONE, 0, 0);
  ASSERT_TRUE(app_->IsPrimaryLost()) << "registered again, its walk runs";
  for (const WPARAM other : {WPARAM{0}, WPARAM{1000}}) {
    frame_->SendMessage(WM_WF_ENUMCOMPLETE, other, 0);
    EXPECT_TRUE(app_->IsPrimaryLost()) << "the end of walk " << other << " ended the recovery's";
    EXPECT_EQ(pane->GetPaneText(0), notWatched);
  }
  ASSERT_TRUE(eventually([&] {
    dispatch();
    return !app_->IsPrimaryLost();
  }));
  EXPECT_NE(pane->GetPaneText(0), notWatched);
  EXPECT_EQ(view()->GetItemCount(), 1);
  // Each entry of the recovery is a line of its own after its time stamp.
  std::ifstream log(fs::path(std::getenv("WRENFIELD_ROOT")) / "drives" / "c" / "wf32.log");
  std::vector<std::string> entries;
  for (std::string line; std::getline(log, line);)
    if (line.size() > 18) entries.push_back(line.substr(18));
  for (const char* entry : {"The printer service's primary went away: registering again",
                            "Registered again as application 0", "Printers are watched again"})
    EXPECT_EQ(std::count(entries.begin(), entries.end(), entry), 1) << entry << "\n"
                                                                    << ::testing::PrintToString(entries);
}

TEST_F(AppEndToEnd, AnotherEnumerationsEndLeavesTheRecoveryWalkGoing) {
  inOwnProcess(&AppEndToEnd::AnotherEnumerationsEndLeavesTheRecoveryWalkGoing);
}

// A printer whose object cannot be borrowed when it is to be armed again
// (the borrow times out while another thread holds the object's lock) is
// armed once it can be, by the walk's own report of it: the printer is told
// to send its alerts again.
void AppEndToEnd::APrinterWhoseBorrowFailsIsArmedOnceItCanBe() {
  serve(1, "generic-7301");
  start(1);
  sim::PrinterModel& printer = servers_[1]->printer();
  ASSERT_TRUE(eventually([&] {
    dispatch();
    return printer.enabledAlerts() != 0;
  })) << "armed at the start";
  const std::uint32_t armed = printer.enabledAlerts();
  CWFPrinterIcon* icon = app_->GetPrinterList()->GetIcons().at(0);
  std::binary_semaphore taken{0}, done{0};
  std::thread holder([&] {
    wf::HeldWait lock(*icon->iconMutex("PrtObjLock"));
    taken.release();
    done.acquire();
  });
  taken.acquire();
  app_->NotePrimaryGone();
  frame_->SendMessage(WM_WF_PRIVATE_PRIMARYGONE, 0, 0);
  ASSERT_TRUE(app_->IsPrimaryLost()) << "registered again, its walk waits for the printer's object";
  EXPECT_NE(printer.enabledAlerts(), armed) << "the old registration's capture was released";
  // The program's first recovery is number 1.
  app_->RearmPrinter(icon->GetPrinterHandle(), 1);
  done.release();
  holder.join();
  EXPECT_TRUE(eventually([&] {
    dispatch();
    return !app_->IsPrimaryLost() && printer.enabledAlerts() == armed;
  })) << std::hex << printer.enabledAlerts() << " instead of " << armed;
}

TEST_F(AppEndToEnd, APrinterWhoseBorrowFailsIsArmedOnceItCanBe) {
  inOwnProcess(&AppEndToEnd::APrinterWhoseBorrowFailsIsArmedOnceItCanBe);
}

TEST_F(AppEndToEnd, RefreshFindsThePrinterAgainAndKeepsOneIcon) {
  inOwnProcess(&AppEndToEnd::RefreshFindsThePrinterAgainAndKeepsOneIcon);
}

TEST_F(AppEndToEnd, ATestPageThatCannotBePrintedSaysSo) {
  inOwnProcess(&AppEndToEnd::ATestPageThatCannotBePrintedSaysSo);
}

TEST_F(AppEndToEnd, QuickSetupFilesThatDoNotMatch) {
  inOwnProcess(&AppEndToEnd::QuickSetupFilesThatDoNotMatch);
}

TEST_F(AppEndToEnd, AMatchingQuickSetupFileGoesToEverySelectedPrinterInTurn) {
  inOwnProcess(&AppEndToEnd::AMatchingQuickSetupFileGoesToEverySelectedPrinterInTurn);
}

void AppEndToEnd::DriverPropertiesShowTheQueueOfThePrintersPort() {
  serve(1, "generic-7301");
  start(1);
  wf::spool::Spooler& spooler = wf::spool::spooler();
  spooler.addPort("LPT1:");
  spooler.addDriver("Office Driver", "OFFICE.DRV", "Plain Port Monitor");
  spooler.addPrinter("Office Queue", "LPT1:", "Office Driver");
  wf::fw::ScriptedPrinterProperties sheets;
  view()->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
  frame_->SendMessage(WM_COMMAND, kDriverProperties, 0);
  const auto shown = sheets.calls();
  ASSERT_EQ(shown.size(), 1u) << ::testing::PrintToString(boxTexts());
  EXPECT_EQ(shown[0].parent, view()->GetSafeHwnd());
  EXPECT_EQ(shown[0].name, "Office Queue");
  EXPECT_EQ(shown[0].port, "LPT1:");
  EXPECT_EQ(shown[0].driver, "Office Driver");
}

TEST_F(AppEndToEnd, DriverPropertiesShowTheQueueOfThePrintersPort) {
  inOwnProcess(&AppEndToEnd::DriverPropertiesShowTheQueueOfThePrintersPort);
}

// The Tidewater printer's context-menu commands open its notebook on their
// pages: the remote operator panel, then the family's own pages, each
// command turning the open notebook to its page.
void AppEndToEnd::TidewaterMenuCommandsOpenTheNotebookOnTheirPages() {
  struct Case {
    UINT command;
    bool (*isPage)(CPropertyPage*);
    int fromLast;  // the page's place counted from the notebook's end; 0: not checked
  };
  const Case cases[] = {
      {32772, [](CPropertyPage* p) { return dynamic_cast<CTwOpPanel*>(p) != nullptr; }, 0},
      {50167, [](CPropertyPage* p) { return dynamic_cast<CTwPaperFont*>(p) != nullptr; }, 3},
      {50168, [](CPropertyPage* p) { return dynamic_cast<CTwPresentDlg*>(p) != nullptr; }, 2},
  };
  serve(2, "tidewater-pagecrest2");
  start(1);
  CWFPrinterIcon* icon = view()->GetPrinterAt(0);
  ASSERT_NE(icon, nullptr);
  view()->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    view()->SendMessage(WM_COMMAND, c.command, 0);
    ASSERT_TRUE(eventually([&] {
      dispatch();
      return icon->GetOpenFrame() != nullptr &&
             c.isPage(icon->GetOpenFrame()->GetNotebook()->GetActivePage());
    })) << ::testing::PrintToString(boxTexts());
    CPrtOpenDlg* notebook = icon->GetOpenFrame()->GetNotebook();
    if (c.fromLast) {
      EXPECT_EQ(notebook->GetActiveIndex(), notebook->GetPageCount() - c.fromLast);
    }
  }
  EXPECT_TRUE(boxTexts().empty());
}

TEST_F(AppEndToEnd, TidewaterMenuCommandsOpenTheNotebookOnTheirPages) {
  inOwnProcess(&AppEndToEnd::TidewaterMenuCommandsOpenTheNotebookOnTheirPages);
}

// The network library beside the program builds the Configure popup from
// the broker's transports: TCP/IP from the IP stand-in, NetWare while FS1's
// login has supervisor rights, CorLink because CORCL32 knows no server (the
// workstation then counts as administrator), Peer To Peer whenever the peer
// transport loads; no adapter grants IPX supervisor rights, so no IPX entry.
void AppEndToEnd::TheConfigureMenuComesFromTheNetworkLibrary() {
  const fs::path world = fs::path(WF_SIM_SCENARIO_DIR) / "netui-world.scenario";
  ::setenv("WRENFIELD_SCENARIO", world.c_str(), 1);
  wf::testing::ChildProcess adapters("wf-adapter-sim", {world.string()});
  ASSERT_EQ(adapters.readLine(), "ready");
  startInNetUIWorld();
  if (HasFatalFailure()) return;
  using Items = std::vector<std::string>;
  EXPECT_EQ(wf::testing::openConfigure(frame_),
            (Items{"&Properties...#32771", "-", "&TCP/IP#32821", "&NetWare#32820", "&CorLink#32822",
                   "P&eer To Peer#32823"}));

  const wf::ModuleHandle client = wf::loadModule("Cornwthk.DLL");
  ASSERT_NE(client, nullptr);
  const auto setLevel =
      wf::moduleEntryAs<decltype(&CornwthkSetAccessLevel)>(client, "CornwthkSetAccessLevel");
  ASSERT_NE(setLevel, nullptr);
  EXPECT_EQ(setLevel("FS1", 0x11), NW_SUCCESS);
  wf::freeModule(client);
  EXPECT_EQ(wf::testing::openConfigure(frame_),
            (Items{"&Properties...#32771", "-", "&TCP/IP#32821", "&CorLink#32822", "P&eer To Peer#32823"}));

  finish();
  adapters.call("quit", 100);
  EXPECT_EQ(adapters.waitExit(), 0);
}

TEST_F(AppEndToEnd, TheConfigureMenuComesFromTheNetworkLibrary) {
  inOwnProcess(&AppEndToEnd::TheConfigureMenuComesFromTheNetworkLibrary);
}

std::optional<std::vector<BYTE>> searchOption(const char* value) {
  wf::HKEY key = nullptr;
  if (wf::RegOpenKeyExA(wf::HKEY_LOCAL_MACHINE, "SOFTWARE\\Corvane\\Wrenfield\\CorWare\\Search Options", 0,
                        wf::KEY_READ, &key) != wf::ERROR_SUCCESS)
    return std::nullopt;
  std::vector<BYTE> bytes(16);
  DWORD size = static_cast<DWORD>(bytes.size()), type = 0;
  const auto rc = wf::RegQueryValueExA(key, value, nullptr, &type, bytes.data(), &size);
  wf::RegCloseKey(key);
  if (rc != wf::ERROR_SUCCESS) return std::nullopt;
  bytes.resize(size);
  return bytes;
}

// Configure NetWare reads and writes Cornw32's search setting through the
// real broker: Single Network 1A lands in the transport's registry values.
void AppEndToEnd::ConfigureNetWareWritesTheSearchSettingOfTheTransport() {
  const fs::path world = fs::path(WF_SIM_SCENARIO_DIR) / "netui-world.scenario";
  ::setenv("WRENFIELD_SCENARIO", world.c_str(), 1);
  wf::testing::ChildProcess adapters("wf-adapter-sim", {world.string()});
  ASSERT_EQ(adapters.readLine(), "ready");
  startInNetUIWorld();
  if (HasFatalFailure()) return;

  wf::fw::ScriptedDialogs dialogs;
  dialogs.on(2198, [](CDialog& box) { box.EndDialog(IDOK); });
  CString typed;
  dialogs.on(2196, [&](CDialog& box) {
    static_cast<CButton*>(box.GetDlgItem(1187))->Click();
    static_cast<CEdit*>(box.GetDlgItem(1188))->TypeText("1a");
    box.GetDlgItemText(1188, typed);
    box.SendMessage(WM_COMMAND, MAKELONG(IDOK, BN_CLICKED), 0);
  });
  frame_->SendMessage(WM_COMMAND, 32820, 0);
  EXPECT_EQ(dialogs.runs(2196), 1);
  EXPECT_EQ(typed.str(), "1A");
  EXPECT_EQ(dialogs.runs(2198), 1);
  EXPECT_EQ(searchOption("Search Method"), (std::vector<BYTE>{4}));
  EXPECT_EQ(searchOption("Network Number"), (std::vector<BYTE>{0, 0, 0, 0x1A}));

  // Opened again, it shows what the transport now holds.
  int method = -2;
  CString shown;
  dialogs.on(2196, [&](CDialog& box) {
    for (int id = 1185; id <= 1187; ++id)
      if (box.IsDlgButtonChecked(id)) method = id;
    box.GetDlgItemText(1188, shown);
    box.SendMessage(WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED), 0);
  });
  frame_->SendMessage(WM_COMMAND, 32820, 0);
  EXPECT_EQ(method, 1187);
  EXPECT_EQ(shown.str(), "0000001A");
  EXPECT_EQ(dialogs.runs(2198), 1);

  finish();
  adapters.call("quit", 100);
  EXPECT_EQ(adapters.waitExit(), 0);
}

TEST_F(AppEndToEnd, ConfigureNetWareWritesTheSearchSettingOfTheTransport) {
  inOwnProcess(&AppEndToEnd::ConfigureNetWareWritesTheSearchSettingOfTheTransport);
}

// The IP transport's stand-in's list, one line an adapter.
std::vector<std::string> ipStandInList() {
  std::vector<std::string> lines;
  wf::ModuleHandle library = wf::loadModule("CORIP32.DLL");
  auto listed = library ? wf::moduleEntryAs<CorIp32ListedFn>(library, "CorIp32Listed") : nullptr;
  char text[256];
  for (uint32_t i = 0; listed && listed(i, text, sizeof text) > 0; ++i) lines.emplace_back(text);
  if (library) wf::freeModule(library);
  return lines;
}

// How often the stand-in was asked to set a workstation item, taken or not.
uint32_t ipStandInSets(uint16_t item) {
  wf::ModuleHandle library = wf::loadModule("CORIP32.DLL");
  auto count = library ? wf::moduleEntryAs<CorIp32CountFn>(library, "CorIp32Count") : nullptr;
  const uint32_t asked = count ? count(0xFFFF, item) : 0;
  if (library) wf::freeModule(library);
  return asked;
}

// Configure TCP/IP against the IP transport's stand-in in the network
// world: adds (one adapter on the network, one not), a community change
// and a refused removal reach its list; after Refresh All Printers the
// newly listed adapter's printer is in the window.
void AppEndToEnd::ConfigureTcpIpChangesTheIpTransportsAdapterList() {
  const fs::path world = fs::path(WF_SIM_SCENARIO_DIR) / "netui-world.scenario";
  ::setenv("WRENFIELD_SCENARIO", world.c_str(), 1);
  wf::testing::ChildProcess adapters("wf-adapter-sim", {world.string()});
  ASSERT_EQ(adapters.readLine(), "ready");
  startInNetUIWorld();
  if (HasFatalFailure()) return;
  // Printers reached over IP, counted apart from the NetWare world's.
  auto ipPrinters = [&] {
    int count = 0;
    for (int i = 0; i < view()->GetItemCount(); ++i) {
      PRTINFO printer{};
      if (BceGetPrtInfo(view()->GetPrinterAt(i)->GetPrinterHandle(), &printer, 0) == 0 &&
          (printer.connections & BCE_NET_IP))
        ++count;
    }
    return count;
  };
  const int ipBefore = ipPrinters();
  EXPECT_EQ(ipBefore, 1) << "PB-IP, the one listed adapter";

  wf::fw::ScriptedDialogs dialogs;
  for (UINT box : {2198u, 2133u, 2132u}) dialogs.on(box, [](CDialog& b) { b.EndDialog(IDOK); });
  CString notFound;
  dialogs.on(2199, [&](CDialog& box) {
    box.GetDlgItemText(1235, notFound);
    box.EndDialog(IDOK);
  });
  struct Typed {
    std::array<const char*, 4> numbers;
    const char* host;
    const char* community;
  };
  std::vector<Typed> entries = {{{"10", "1", "1", "21"}, "ks-ip", nullptr},
                                {{"10", "9", "9", "9"}, "", nullptr}};
  std::size_t next = 0;
  dialogs.on(2129, [&](CDialog& box) {
    const Typed& t = entries[std::min(next++, entries.size() - 1)];
    for (int i = 0; i < 4; ++i) static_cast<CEdit*>(box.GetDlgItem(1007 + i))->TypeText(t.numbers[i]);
    static_cast<CEdit*>(box.GetDlgItem(1011))->TypeText(t.host);
    box.SendMessage(WM_COMMAND, MAKELONG(IDOK, BN_CLICKED), 0);
  });
  dialogs.on(2131, [](CDialog& box) {
    box.SetDlgItemText(1012, "private");
    box.SendMessage(WM_COMMAND, MAKELONG(IDOK, BN_CLICKED), 0);
  });
  auto selectOnly = [](CDialog& box, const std::string& start) {
    auto* list = static_cast<CListBox*>(box.GetDlgItem(1004));
    list->SetSel(-1, FALSE);
    for (int i = 0; i < list->GetCount(); ++i) {
      CString line;
      list->GetText(i, line);
      if (line.str().rfind(start, 0) == 0) list->SetSel(i, TRUE);
    }
  };
  std::vector<std::string> atOpen, atDone;
  std::size_t listedBeforeRemove = 0, listedAfterRemove = 0;
  dialogs.on(2102, [&](CDialog& box) {
    atOpen = linesOf(&box, 1004);
    box.SendMessage(WM_COMMAND, MAKELONG(1000, BN_CLICKED), 0);
    box.SendMessage(WM_COMMAND, MAKELONG(1000, BN_CLICKED), 0);
    selectOnly(box, "10.1.1.21\t");
    box.SendMessage(WM_COMMAND, MAKELONG(1015, BN_CLICKED), 0);
    listedBeforeRemove = ipStandInList().size();
    selectOnly(box, "10.1.1.20\t");
    box.SendMessage(WM_COMMAND, MAKELONG(1005, BN_CLICKED), 0);
    listedAfterRemove = ipStandInList().size();
    atDone = linesOf(&box, 1004);
    box.SendMessage(WM_COMMAND, MAKELONG(IDOK, BN_CLICKED), 0);
  });
  frame_->SendMessage(WM_COMMAND, 32821, 0);
  ASSERT_EQ(dialogs.runs(2102), 1);
  EXPECT_EQ(atOpen, std::vector<std::string>{"10.1.1.20\tpublic\tpb-ip\tLPT7"});
  EXPECT_EQ(dialogs.runs(2199), 1);
  EXPECT_EQ(notFound.str(), "10.9.9.9");
  EXPECT_EQ(dialogs.runs(2133), 1) << "the adapter with a port stays";
  EXPECT_EQ(listedAfterRemove, listedBeforeRemove);
  EXPECT_EQ(ipStandInSets(2), 2u);
  EXPECT_EQ(ipStandInSets(4), 0u) << "no removal was sent";
  EXPECT_EQ(atDone, (std::vector<std::string>{"10.1.1.20\tpublic\tpb-ip\tLPT7", "10.1.1.21\tprivate\tks-ip\t",
                                              "10.9.9.9\tpublic\t\t"}));
  EXPECT_EQ(ipStandInList(),
            (std::vector<std::string>{"10.1.1.20\tpublic\tpb-ip\tLPT7", "10.1.1.21\tprivate\tks-ip\t",
                                      "10.9.9.9\tpublic\t\t"}));
  EXPECT_EQ(dialogs.runs(2198), 1);
  EXPECT_EQ(ipStandInSets(5), 1u) << "closing sends item 5 once";

  // The adapter now listed becomes a printer of the window.
  frame_->SendMessage(WM_COMMAND, 32819, 0);
  EXPECT_TRUE(eventually([&] {
    dispatch();
    return !app_->GetGlobalEnumState() && ipPrinters() == ipBefore + 1;
  })) << ipBefore
      << " -> " << ipPrinters();

  finish();
  adapters.call("quit", 100);
  EXPECT_EQ(adapters.waitExit(), 0);
}

TEST_F(AppEndToEnd, ConfigureTcpIpChangesTheIpTransportsAdapterList) {
  inOwnProcess(&AppEndToEnd::ConfigureTcpIpChangesTheIpTransportsAdapterList);
}

// Configure Peer To Peer against CORP2P32 in the peer world: an added
// computer, and its removal, are the transport's, as the dialog opened
// again reads them back.
void AppEndToEnd::ConfigurePeerToPeerChangesThePeerTransportsLists() {
  const fs::path world = fs::path(WF_SIM_SCENARIO_DIR) / "peer-world.scenario";
  ::setenv("WRENFIELD_SCENARIO", world.c_str(), 1);
  wf::testing::ChildProcess peers("wf-peer-sim", {world.string()});
  ASSERT_EQ(peers.readLine(), "ready");
  startInNetUIWorld(false);
  if (HasFatalFailure()) return;

  wf::fw::ScriptedDialogs dialogs;
  dialogs.on(2198, [](CDialog& box) { box.EndDialog(IDOK); });
  dialogs.on(2159, typedThenOk(1073, "\\\\PC1  "));
  // Added, read back, removed, read back: the transport's list ends as it began.
  std::vector<std::string> added, removed;
  dialogs.on(2157, [&](CDialog& box) {
    box.SendMessage(WM_COMMAND, MAKELONG(1069, BN_CLICKED), 0);
    box.SendMessage(WM_COMMAND, MAKELONG(1067, BN_CLICKED), 0);
  });
  frame_->SendMessage(WM_COMMAND, 32823, 0);
  ASSERT_EQ(dialogs.runs(2157), 1);
  EXPECT_EQ(dialogs.runs(2159), 1);
  dialogs.on(2157, [&](CDialog& box) {
    added = linesOf(&box, 1066);
    auto* list = static_cast<CListBox*>(box.GetDlgItem(1066));
    const auto at = std::find(added.begin(), added.end(), "PC1");
    if (at != added.end()) list->SetSel(static_cast<int>(at - added.begin()));
    box.SendMessage(WM_COMMAND, MAKELONG(1070, BN_CLICKED), 0);
    box.SendMessage(WM_COMMAND, MAKELONG(1067, BN_CLICKED), 0);
  });
  frame_->SendMessage(WM_COMMAND, 32823, 0);
  dialogs.on(2157, [&](CDialog& box) {
    removed = linesOf(&box, 1066);
    box.SendMessage(WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED), 0);
  });
  frame_->SendMessage(WM_COMMAND, 32823, 0);
  EXPECT_EQ(std::count(added.begin(), added.end(), "PC1"), 1) << ::testing::PrintToString(added);
  EXPECT_EQ(std::count(removed.begin(), removed.end(), "PC1"), 0) << ::testing::PrintToString(removed);

  finish();
  peers.call("quit", 100);
  EXPECT_EQ(peers.waitExit(), 0);
}

TEST_F(AppEndToEnd, ConfigurePeerToPeerChangesThePeerTransportsLists) {
  inOwnProcess(&AppEndToEnd::ConfigurePeerToPeerChangesThePeerTransportsLists);
}

std::optional<std::vector<BYTE>> corLinkStartUpValue(const char* value) {
  wf::HKEY key = nullptr;
  if (wf::RegOpenKeyExA(wf::HKEY_LOCAL_MACHINE, "SOFTWARE\\Corvane\\Wrenfield\\CorLink\\StartUp Options", 0,
                        wf::KEY_READ, &key) != wf::ERROR_SUCCESS)
    return std::nullopt;
  std::vector<BYTE> bytes(1024);
  DWORD size = static_cast<DWORD>(bytes.size()), type = 0;
  const auto rc = wf::RegQueryValueExA(key, value, nullptr, &type, bytes.data(), &size);
  wf::RegCloseKey(key);
  if (rc != wf::ERROR_SUCCESS) return std::nullopt;
  bytes.resize(size);
  return bytes;
}

std::string corLinkList(const char* value) {
  const auto bytes = corLinkStartUpValue(value);
  return bytes ? std::string(reinterpret_cast<const char*>(bytes->data()),
                             strnlen(reinterpret_cast<const char*>(bytes->data()), bytes->size()))
               : std::string("(missing)");
}

// Configure CorLink against CORCL32 in the CorLink world: a server and a
// domain added, and the defined-printers flag, land in the transport's
// start-up options; the dialog opened again reads them back, and their
// removal empties the lists again.
void AppEndToEnd::ConfigureCorLinkChangesTheCorLinkTransportsLists() {
  const fs::path world = fs::path(WF_SIM_SCENARIO_DIR) / "corlink-world.scenario";
  ::setenv("WRENFIELD_SCENARIO", world.c_str(), 1);
  wf::testing::ChildProcess servers("wf-corlink-sim", {world.string()});
  ASSERT_EQ(servers.readLine(), "ready");
  startInNetUIWorld(false);
  if (HasFatalFailure()) return;

  wf::fw::ScriptedDialogs dialogs;
  dialogs.on(2198, [](CDialog& box) { box.EndDialog(IDOK); });
  dialogs.on(2189, typedThenOk(1176, "SRV5  "));
  dialogs.on(2188, typedThenOk(1175, "CORPDOM"));
  const auto flagsBefore = corLinkStartUpValue("Enumerate Only Queues");
  dialogs.on(2187, [&](CDialog& box) {
    box.SendMessage(WM_COMMAND, MAKELONG(1174, BN_CLICKED), 0);
    box.SendMessage(WM_COMMAND, MAKELONG(1173, BN_CLICKED), 0);
    static_cast<CButton*>(box.GetDlgItem(1175))->Click();
    box.SendMessage(WM_COMMAND, MAKELONG(1067, BN_CLICKED), 0);
  });
  frame_->SendMessage(WM_COMMAND, 32822, 0);
  ASSERT_EQ(dialogs.runs(2187), 1) << "Configure CorLink is offered to the domain's administrator";
  EXPECT_EQ(dialogs.runs(2198), 1);
  EXPECT_EQ(corLinkList("Servers"), "SRV5");
  EXPECT_EQ(corLinkList("Domains"), "CORPDOM");
  ASSERT_TRUE(flagsBefore.has_value());
  EXPECT_NE(corLinkStartUpValue("Enumerate Only Queues"), flagsBefore)
      << "the defined-printers flag was sent";

  // Read back, then both removed: the transport's lists end as they began.
  std::vector<std::string> domains, servers2;
  UINT definedOnly = BST_UNCHECKED;
  dialogs.on(2187, [&](CDialog& box) {
    domains = linesOf(&box, 1171);
    servers2 = linesOf(&box, 1172);
    definedOnly = box.IsDlgButtonChecked(1175);
    static_cast<CListBox*>(box.GetDlgItem(1171))->SetSel(-1);
    static_cast<CListBox*>(box.GetDlgItem(1172))->SetSel(-1);
    box.SendMessage(WM_COMMAND, MAKELONG(1070, BN_CLICKED), 0);
    static_cast<CButton*>(box.GetDlgItem(1175))->Click();
    box.SendMessage(WM_COMMAND, MAKELONG(1067, BN_CLICKED), 0);
  });
  frame_->SendMessage(WM_COMMAND, 32822, 0);
  EXPECT_EQ(domains, std::vector<std::string>{"CORPDOM"});
  EXPECT_EQ(servers2, std::vector<std::string>{"SRV5"});
  EXPECT_EQ(definedOnly, static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(dialogs.runs(2198), 1) << "removals and the defined-printers flag ask for no refresh";
  EXPECT_EQ(corLinkList("Servers"), "");
  EXPECT_EQ(corLinkList("Domains"), "");
  EXPECT_EQ(corLinkStartUpValue("Enumerate Only Queues"), flagsBefore);

  finish();
  servers.call("quit", 100);
  EXPECT_EQ(servers.waitExit(), 0);
}

TEST_F(AppEndToEnd, ConfigureCorLinkChangesTheCorLinkTransportsLists) {
  inOwnProcess(&AppEndToEnd::ConfigureCorLinkChangesTheCorLinkTransportsLists);
}

// A mock transport of the CorLink-side directory, steered by name.
class ScriptedTransport {
 public:
  explicit ScriptedTransport(const char* file) : module_(wf::loadModule(file)) {
    if (auto reset = control<decltype(&MockTransportReset)>("MockTransportReset")) reset();
  }
  ~ScriptedTransport() {
    if (module_) wf::freeModule(module_);
  }
  bool loaded() const { return module_ != nullptr; }
  void get(uint16_t item, int32_t result, const std::string& bytes, uint32_t block = 0,
           uint16_t port = 0xFFFF) {
    if (auto script = control<decltype(&MockTransportScriptGet)>("MockTransportScriptGet"))
      script(port, item, result, reinterpret_cast<const uint8_t*>(bytes.data()),
             static_cast<uint32_t>(bytes.size()), block);
  }
  void queueSet(uint16_t port, uint16_t item, int32_t result) {
    if (auto queue = control<decltype(&MockTransportQueueSetResult)>("MockTransportQueueSetResult"))
      queue(port, item, result);
  }
  void addPort(const NETPORTINFO& port) {
    if (auto add = control<decltype(&MockTransportAddPort)>("MockTransportAddPort")) add(&port);
  }
  std::string sets() {
    char out[2048] = {};
    if (auto read = control<decltype(&MockTransportSets)>("MockTransportSets")) read(out, sizeof out);
    return out;
  }

 private:
  template <class Fn>
  Fn control(const char* name) {
    return module_ ? wf::moduleEntryAs<Fn>(module_, name) : nullptr;
  }
  wf::ModuleHandle module_;
};

std::string listEntry(int kind, const std::string& name) {
  std::string entry(17, '\0');
  entry[0] = static_cast<char>(kind);
  entry.replace(1, name.size(), name);
  return entry;
}

// Configure Peer To Peer and Configure CorLink against scripted transports
// of bits 16 and 8 (NetWare and the IP stand-in stay real): the records each
// set carries, and a list that cannot be read closes the dialog while a
// later open that reads well still sends its flags.
void AppEndToEnd::WorkstationListsReachScriptedTransportsAsRecords() {
  const fs::path world = fs::path(WF_SIM_SCENARIO_DIR) / "netui-world.scenario";
  ::setenv("WRENFIELD_SCENARIO", world.c_str(), 1);
  ::setenv("WRENFIELD_MODULE_PATH", (wf::moduleDirectory() / "mock-transports-corlink").c_str(), 1);
  wf::testing::ChildProcess adapters("wf-adapter-sim", {world.string()});
  ASSERT_EQ(adapters.readLine(), "ready");
  ScriptedTransport peer("CORP2P32.DLL"), corlink("CORCL32.DLL");
  ASSERT_TRUE(peer.loaded() && corlink.loaded());
  peer.get(1, 0, listEntry(1, "WG1") + listEntry(2, "PC9"), 17);
  peer.get(4, 0, std::string(1, '\0'));
  std::string supervisor(10, '\0');
  supervisor[3] = 1;
  corlink.get(135, 0, supervisor);
  corlink.get(2, -5, "");
  startInNetUIWorld();
  if (HasFatalFailure()) return;

  wf::fw::ScriptedDialogs dialogs;
  dialogs.on(2198, [](CDialog& box) { box.EndDialog(IDOK); });
  dialogs.on(2180, [](CDialog& box) { box.EndDialog(IDCANCEL); });
  dialogs.on(2159, typedThenOk(1073, "\\\\PC1  "));
  std::vector<std::string> computers;
  dialogs.on(2157, [&](CDialog& box) {
    computers = linesOf(&box, 1066);
    box.SendMessage(WM_COMMAND, MAKELONG(1069, BN_CLICKED), 0);
    static_cast<CButton*>(box.GetDlgItem(1071))->Click();
    box.SendMessage(WM_COMMAND, MAKELONG(1067, BN_CLICKED), 0);
  });
  frame_->SendMessage(WM_COMMAND, 32823, 0);
  ASSERT_EQ(dialogs.runs(2157), 1);
  EXPECT_EQ(computers, std::vector<std::string>{"PC9"});
  // "\\PC1  " arrives as kind 2, "PC1"; Done sends the scan flag turned on.
  EXPECT_EQ(peer.sets(), "65535 2 02504331" + std::string(26, '0') + "|65535 4 01");
  EXPECT_EQ(dialogs.runs(2198), 1);

  // The CorLink lists cannot be read: the Retry box cancelled, the dialog closes, nothing is sent.
  bool stayedOpen = false;
  dialogs.on(2187, [&](CDialog& box) {
    stayedOpen = true;
    box.EndDialog(IDCANCEL);
  });
  frame_->SendMessage(WM_COMMAND, 32822, 0);
  EXPECT_FALSE(stayedOpen);
  EXPECT_EQ(dialogs.runs(2180), 1);
  EXPECT_EQ(corlink.sets(), "");
  EXPECT_EQ(dialogs.runs(2198), 1);

  // Readable now: "SRV5  " arrives as kind 2, "SRV5"; Done sends both flags, defined printers on.
  corlink.get(2, 0, listEntry(1, "DOM1"), 17);
  corlink.get(5, 0, std::string(2, '\0'));
  dialogs.on(2189, typedThenOk(1176, "SRV5  "));
  std::vector<std::string> domains;
  dialogs.on(2187, [&](CDialog& box) {
    domains = linesOf(&box, 1171);
    box.SendMessage(WM_COMMAND, MAKELONG(1174, BN_CLICKED), 0);
    static_cast<CButton*>(box.GetDlgItem(1175))->Click();
    box.SendMessage(WM_COMMAND, MAKELONG(1067, BN_CLICKED), 0);
  });
  frame_->SendMessage(WM_COMMAND, 32822, 0);
  EXPECT_EQ(domains, std::vector<std::string>{"DOM1"});
  EXPECT_EQ(corlink.sets(), "65535 3 0253525635" + std::string(24, '0') + "|65535 5 0001");
  EXPECT_EQ(dialogs.runs(2198), 2);

  finish();
  adapters.call("quit", 100);
  EXPECT_EQ(adapters.waitExit(), 0);
}

TEST_F(AppEndToEnd, WorkstationListsReachScriptedTransportsAsRecords) {
  inOwnProcess(&AppEndToEnd::WorkstationListsReachScriptedTransportsAsRecords);
}

std::string nicknameHex(const std::string& name) {
  std::string hex;
  char byte[3];
  for (std::size_t i = 0; i < 26; ++i) {
    std::snprintf(byte, sizeof byte, "%02X", i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
    hex += byte;
  }
  return hex;
}

// A printer the IPX and CorLink mocks both report at one node: its notebook
// shows the CorLink page with the scripted nickname; Apply writes item 5
// over IPX, then item 1 over the pipes; a duplicate answer shows 2207.
void AppEndToEnd::TheCorLinkPageChangesTheNicknameOverBothWays() {
  const fs::path world = fs::path(WF_SIM_SCENARIO_DIR) / "netui-world.scenario";
  ::setenv("WRENFIELD_SCENARIO", world.c_str(), 1);
  ::setenv("WRENFIELD_MODULE_PATH", (wf::moduleDirectory() / "mock-transports-corlink").c_str(), 1);
  wf::testing::ChildProcess adapters("wf-adapter-sim", {world.string()});
  ASSERT_EQ(adapters.readLine(), "ready");
  ScriptedTransport ipx("CORIPX32.DLL"), corlink("CORCL32.DLL");
  ASSERT_TRUE(ipx.loaded() && corlink.loaded());
  NETPORTINFO port{};
  std::snprintf(port.portName, sizeof port.portName, "LOBBY_P1");
  port.portId = 7;
  const uint8_t node[6] = {0x00, 0x00, 0xC0, 0xAA, 0xBB, 0xCC};
  std::memcpy(port.node, node, 6);
  port.flags = BCE_PRTINFO_FLAG_PRESENT;
  port.adapterClass = 1;
  std::string info(10, '\0');
  info[0] = 1;  // a single-port adapter
  info[3] = 1;  // supervisor
  std::string nickname("LOBBY");
  nickname.resize(26, '\0');
  for (ScriptedTransport* mock : {&ipx, &corlink}) {
    mock->addPort(port);
    mock->get(135, 0, info, 0, 7);
  }
  ipx.get(5, 0, nickname, 0, 7);
  corlink.get(1, 0, nickname, 0, 7);
  startInNetUIWorld();
  if (HasFatalFailure()) return;

  CWFPrinterIcon* icon = nullptr;
  for (int i = 0; i < view()->GetItemCount() && !icon; ++i) {
    PRTINFO printer{};
    CWFPrinterIcon* candidate = view()->GetPrinterAt(i);
    if (BceGetPrtInfo(candidate->GetPrinterHandle(), &printer, 0) == 0 && (printer.connections & 0xC) == 0xC)
      icon = candidate;
  }
  ASSERT_NE(icon, nullptr) << "one printer over IPX and CorLink";
  CPropertyPage* page = openPage(icon, WF_VIEW_CORLINK, "NPPCL");
  ASSERT_NE(page, nullptr);
  CString shown;
  page->GetDlgItemText(1064, shown);
  EXPECT_EQ(shown.str(), "LOBBY");
  EXPECT_TRUE(page->GetDlgItem(1064)->IsWindowEnabled());

  wf::fw::ScriptedDialogs dialogs;
  dialogs.on(2207, [](CDialog& box) { box.EndDialog(IDOK); });
  auto apply = [&](const char* typed) {
    page->SetDlgItemText(1064, typed);
    CWnd* button = page->GetDlgItem(IDOK);
    page->SendMessage(WM_COMMAND, MAKELONG(IDOK, BN_CLICKED), static_cast<LPARAM>(button->GetSafeHwnd()));
  };
  apply("FRONT DESK");
  EXPECT_EQ(ipx.sets(), "7 5 " + nicknameHex("FRONT DESK"));
  EXPECT_EQ(corlink.sets(), "7 1 " + nicknameHex("FRONT DESK"));
  EXPECT_FALSE(page->GetDlgItem(IDOK)->IsWindowEnabled());

  ipx.queueSet(7, 5, static_cast<int32_t>(0xFB91));
  apply("TAKEN");
  EXPECT_EQ(dialogs.runs(2207), 1);
  page->GetDlgItemText(1064, shown);
  EXPECT_EQ(shown.str(), "TAKEN");
  EXPECT_TRUE(page->GetDlgItem(IDOK)->IsWindowEnabled());
  EXPECT_EQ(corlink.sets(), "7 1 " + nicknameHex("FRONT DESK")) << "the refused name goes no other way";

  finish();
  adapters.call("quit", 100);
  EXPECT_EQ(adapters.waitExit(), 0);
}

TEST_F(AppEndToEnd, TheCorLinkPageChangesTheNicknameOverBothWays) {
  inOwnProcess(&AppEndToEnd::TheCorLinkPageChangesTheNicknameOverBothWays);
}

// The CorLink page against CORCL32 in the CorLink world: it shows the
// Pagecrest's nickname read from SRV1, renames the adapter (the server
// shows every port of it renamed), and a nickname another adapter bears
// shows 2207 and changes nothing.
void AppEndToEnd::TheCorLinkPageRenamesAnAdapterThroughCorcl32() {
  const fs::path world = fs::path(WF_SIM_SCENARIO_DIR) / "corlink-world.scenario";
  ::setenv("WRENFIELD_SCENARIO", world.c_str(), 1);
  wf::testing::ChildProcess servers("wf-corlink-sim", {world.string()});
  ASSERT_EQ(servers.readLine(), "ready");
  // An adapter without password: the page asks for none before it renames.
  ASSERT_EQ(servers.call(R"(SRV1.A.password = "")"), "ok");
  startInNetUIWorld(false);
  if (HasFatalFailure()) return;

  CWFPrinterIcon* icon = printerNamed(BCE_NET_CORLINK, "PAGECREST");
  ASSERT_NE(icon, nullptr);
  CPropertyPage* page = openPage(icon, WF_VIEW_CORLINK, "NPPCL");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(textOf(page, 1064), "PAGECREST");
  EXPECT_TRUE(page->GetDlgItem(1064)->IsWindowEnabled()) << "ALICE administers SRV1";

  wf::fw::ScriptedDialogs dialogs;
  dialogs.on(2207, [](CDialog& box) { box.EndDialog(IDOK); });
  auto apply = [&](const char* typed) {
    page->SetDlgItemText(1064, typed);
    press(page, IDOK);
  };
  apply("GARDEN");
  EXPECT_EQ(dialogs.runs(2207), 0);
  EXPECT_NE(servers.call("SRV1.show = A").find("nicknames=GARDEN,GARDEN,GARDEN"), std::string::npos);
  EXPECT_FALSE(page->GetDlgItem(IDOK)->IsWindowEnabled());

  apply("CHROMA");
  EXPECT_EQ(dialogs.runs(2207), 1) << "the Kestrel adapter bears it";
  EXPECT_EQ(textOf(page, 1064), "CHROMA");
  EXPECT_TRUE(page->GetDlgItem(IDOK)->IsWindowEnabled());
  EXPECT_NE(servers.call("SRV1.show = A").find("nicknames=GARDEN,GARDEN,GARDEN"), std::string::npos);

  finish();
  servers.call("quit", 100);
  EXPECT_EQ(servers.waitExit(), 0);
}

TEST_F(AppEndToEnd, TheCorLinkPageRenamesAnAdapterThroughCorcl32) {
  inOwnProcess(&AppEndToEnd::TheCorLinkPageRenamesAnAdapterThroughCorcl32);
}

// PB's port-1 printer's NetWare page over Cornw32 and the simulated PB: a
// login name typed through the name rule renames PB once the reset question
// and the password are answered; an added file server, a checksum setting
// and the server states reach the adapter; Reset Protocol restarts it.
void AppEndToEnd::TheNetWarePageRenamesPbAndChangesItsServers() {
  startWorld("wf-adapter-sim", "netui-adapters.scenario");
  CWFPrinterIcon* icon = startWithPrinter(BCE_NET_NETWARE, "PORTBAY_1_P1");
  ASSERT_NE(icon, nullptr);
  wf::fw::ScriptedDialogs dialogs;
  answerNetWareBoxes(dialogs);
  CPropertyPage* page = openPage(icon, WF_VIEW_NETWARE, "NWConf");
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->GetDlgItem(1005)->IsWindowVisible())
      << "PSERVER on a multi-port adapter: the server lists";
  EXPECT_FALSE(page->GetDlgItem(1165)->IsWindowVisible());
  EXPECT_EQ(page->IsDlgButtonChecked(1079), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(linesOf(page, 1005), std::vector<std::string>{"FS1"});
  EXPECT_EQ(linesOf(page, 1089), (std::vector<std::string>{"FS2", "FS3"}));
  EXPECT_EQ(textOf(page, 1078), "PORTBAY_1");
  EXPECT_EQ(selectedOf(page, 1020), "English");
  auto restarts = [&](const char* count) {
    return eventually([&] { return world().call("PB.show restarts") == std::string("ok ") + count; });
  };

  typeOver(page, 1078, "PB 2");
  EXPECT_EQ(textOf(page, 1078), "PB_2");
  static_cast<CEdit*>(page->GetDlgItem(1078))->TypeText(";");
  EXPECT_EQ(dialogs.runs(2182), 1);
  EXPECT_EQ(textOf(page, 1078), "PB_2");
  press(page, IDOK);
  EXPECT_EQ(dialogs.runs(2201), 1);
  EXPECT_EQ(dialogs.runs(2163), 1);
  EXPECT_EQ(world().call("PB.show var 8.2").rfind("ok 50 42 5F 32 00", 0), 0u);
  EXPECT_TRUE(restarts("1"));
  EXPECT_TRUE(eventually([&] {
    dispatch();
    return printerName(icon, BCE_NET_NETWARE) == "PB_2_P1";
  })) << printerName(icon, BCE_NET_NETWARE);
  EXPECT_FALSE(page->GetDlgItem(IDOK)->IsWindowEnabled());

  auto* available = static_cast<CListBox*>(page->GetDlgItem(1089));
  available->SetSel(available->FindStringExact(-1, "FS2"), TRUE);
  page->SendMessage(WM_COMMAND, MAKELONG(4, BN_CLICKED), 0);
  EXPECT_EQ(linesOf(page, 1005), (std::vector<std::string>{"FS1", "FS2"}));
  press(page, IDOK);
  EXPECT_EQ(world().call("PB.show var 8.8").rfind("ok 46 53 32 00", 0), 0u);
  EXPECT_EQ(dialogs.runs(2163), 1) << "the password is asked once for the notebook";
  EXPECT_TRUE(restarts("2")) << "the settings went again with the servers";

  dialogs.on(2210, [](CDialog& box) {
    static_cast<CButton*>(box.GetDlgItem(1030))->Click();  // Enable Checksums
    box.SendMessage(WM_COMMAND, MAKELONG(IDOK, BN_CLICKED), 0);
  });
  page->SendMessage(WM_COMMAND, MAKELONG(1083, BN_CLICKED), 0);
  EXPECT_EQ(dialogs.runs(2210), 1);
  const std::string sap = world().call("PB.show var 8.5");
  ASSERT_EQ(sap.size(), 5u) << sap;
  EXPECT_TRUE(std::stoi(sap.substr(3), nullptr, 16) & 0x40) << sap;
  EXPECT_TRUE(restarts("3")) << "item 2 takes the new settings";

  std::vector<std::string> states;
  dialogs.on(2186, [&](CDialog& box) {
    states = linesOf(&box, 1169);
    box.SendMessage(WM_COMMAND, MAKELONG(IDOK, BN_CLICKED), 0);
  });
  page->SendMessage(WM_COMMAND, MAKELONG(1093, BN_CLICKED), 0);
  EXPECT_NE(std::find(states.begin(), states.end(), "FS1 Servicing Connected "), states.end())
      << ::testing::PrintToString(states);

  page->SendMessage(WM_COMMAND, MAKELONG(1077, BN_CLICKED), 0);
  EXPECT_TRUE(restarts("4"));
  EXPECT_EQ(dialogs.runs(2201), 2);
  EXPECT_EQ(dialogs.runs(2177) + dialogs.runs(2180), 0);
}

TEST_F(AppEndToEnd, TheNetWarePageRenamesPbAndChangesItsServers) {
  inOwnProcess(&AppEndToEnd::TheNetWarePageRenamesPbAndChangesItsServers);
}

// Manage Queues from PB's NetWare page: a queue created lands in FS1's
// bindery, a queue serviced gets PB's port and adapter in its Q_SERVERS
// set; opened again, FS3 takes a login and FS2 (a user's) stays view only.
void AppEndToEnd::ManageQueuesOnPbServicesAQueueAndChangesServers() {
  startWorld("wf-adapter-sim", "netui-adapters.scenario");
  CWFPrinterIcon* icon = startWithPrinter(BCE_NET_NETWARE, "PORTBAY_1_P1");
  ASSERT_NE(icon, nullptr);
  wf::fw::ScriptedDialogs dialogs;
  answerNetWareBoxes(dialogs);
  CPropertyPage* page = openPage(icon, WF_VIEW_NETWARE, "NWConf");
  ASSERT_NE(page, nullptr);
  dialogs.on(2172, typedThenOk(1113, "Q NEW"));
  std::string current, created;
  std::vector<std::string> serviced, available;
  dialogs.on(2171, [&](CDialog& box) {
    current = selectedOf(&box, 1005);
    serviced = linesOf(&box, 1111);
    available = linesOf(&box, 1112);
    box.SendMessage(WM_COMMAND, MAKELONG(1105, BN_CLICKED), 0);
    created = binderyOf(clientWorld(), "FS1");
    auto* queues = static_cast<CListBox*>(box.GetDlgItem(1112));
    queues->UserSelect(queues->FindStringExact(-1, "Q_EXT"));
    box.SendMessage(WM_COMMAND, MAKELONG(1106, BN_CLICKED), 0);
    box.SendMessage(WM_COMMAND, MAKELONG(IDOK, BN_CLICKED), 0);
  });
  page->SendMessage(WM_COMMAND, MAKELONG(3, BN_CLICKED), 0);
  ASSERT_EQ(dialogs.runs(2171), 1);
  EXPECT_EQ(current, "FS1");
  EXPECT_EQ(serviced, std::vector<std::string>{"Q_PB1"});
  EXPECT_EQ(available, (std::vector<std::string>{"Q_EXT", "Q_PS"}));
  EXPECT_EQ(dialogs.runs(2172), 1);
  EXPECT_NE(created.find("queue = Q_NEW\n"), std::string::npos) << created;
  const std::string fs1 = binderyOf(clientWorld(), "FS1");
  EXPECT_NE(fs1.find("queue = Q_EXT | EXTBOX_3_PAR, PORTBAY_1_P1, PORTBAY_1\n"), std::string::npos) << fs1;
  EXPECT_EQ(dialogs.runs(2163), 1);
  EXPECT_TRUE(eventually([&] { return world().call("PB.show restarts") == "ok 1"; })) << "then item 2";

  // Opened again: FS3 after a login, then FS2, where the login is a user's.
  dialogs.on(2194, [](CDialog& box) {
    static_cast<CEdit*>(box.GetDlgItem(1182))->TypeText("SUPERVISOR");
    static_cast<CEdit*>(box.GetDlgItem(1183))->TypeText("x");
    box.SendMessage(WM_COMMAND, MAKELONG(IDOK, BN_CLICKED), 0);
  });
  dialogs.on(2197, [](CDialog& box) { box.EndDialog(IDCANCEL); });
  std::string afterLogin;
  std::vector<std::string> farQueues;
  std::vector<int> usable;
  dialogs.on(2171, [&](CDialog& box) {
    auto* servers = static_cast<CComboBox*>(box.GetDlgItem(1005));
    servers->UserSelect(servers->FindStringExact(-1, "FS3"));
    afterLogin = selectedOf(&box, 1005);
    farQueues = linesOf(&box, 1112);
    servers->UserSelect(servers->FindStringExact(-1, "FS2"));
    for (int id : {1005, 1111, 1112, 1105, 1106, 6, 7, IDOK})
      if (box.GetDlgItem(id)->IsWindowEnabled()) usable.push_back(id);
    box.SendMessage(WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED), 0);
  });
  page->SendMessage(WM_COMMAND, MAKELONG(3, BN_CLICKED), 0);
  EXPECT_EQ(dialogs.runs(2194), 1);
  EXPECT_EQ(afterLogin, "FS3");
  EXPECT_EQ(farQueues, std::vector<std::string>{"Q_FAR"});
  EXPECT_EQ(dialogs.runs(2197), 1);
  EXPECT_EQ(usable, std::vector<int>{1005}) << "only the server list";
  EXPECT_NE(clientWorld().find("\nFS3 = logged-in | level 33 | user SUPERVISOR\n"), std::string::npos);
  EXPECT_EQ(dialogs.runs(2177) + dialogs.runs(2180), 0);
}

TEST_F(AppEndToEnd, ManageQueuesOnPbServicesAQueueAndChangesServers) {
  inOwnProcess(&AppEndToEnd::ManageQueuesOnPbServicesAQueueAndChangesServers);
}

// EX's parallel port (RPRINTER, external adapter) while its serial port is
// busy: Apply is refused, Continue disables both ports, writes the new print
// server and enables both again; the print-server dialog finds none on FS1.
void AppEndToEnd::TheExternalAdaptersNetWarePageRetriesPastABusyPort() {
  startWorld("wf-adapter-sim", "netui-adapters.scenario");
  ASSERT_EQ(world().call("EX.port0.busy = 1"), "ok");
  wf::fw::ScriptedDialogs dialogs;
  CPropertyPage* page = netWarePage("EXTBOX_3_PAR", dialogs);
  ASSERT_NE(page, nullptr);
  dialogs.on(2203, [](CDialog& box) { box.EndDialog(IDOK); });  // Continue
  EXPECT_TRUE(page->GetDlgItem(1090)->IsWindowVisible())
      << "RPRINTER on an external adapter: both print servers";
  EXPECT_FALSE(page->GetDlgItem(1005)->IsWindowVisible());
  EXPECT_EQ(textOf(page, 1090), "PSERV_PAR");
  EXPECT_EQ(textOf(page, 1091), "PSERV_SER");

  const fs::path log = runtimeDir() / "adapters.log";
  ASSERT_EQ(world().call("log = " + log.string()), "ok");
  typeOver(page, 1090, "PSERV_NEW");
  press(page, IDOK);
  EXPECT_EQ(dialogs.runs(2201), 1);
  EXPECT_EQ(dialogs.runs(2203), 1);
  std::vector<std::string> order;
  for (const std::string& c : textCommandsOf(log, "EX"))
    if (c != "Query LPA Parameters" && (order.empty() || order.back() != c)) order.push_back(c);
  // Items 20, 1 (its settings go as these two commands) and 21.
  EXPECT_EQ(order, (std::vector<std::string>{"ports off", "Control LPA", "Set LPA Parameters", "ports on"}))
      << ::testing::PrintToString(textCommandsOf(log, "EX"));
  EXPECT_EQ(dialogs.runs(2163), 0) << "no password on the 7390";
  EXPECT_EQ(world().call("EX.show port1.print-server"), "ok \"PSERV_NEW\"");
  EXPECT_EQ(world().call("EX.show port0.enabled"), "ok 1");
  EXPECT_EQ(world().call("EX.show port1.enabled"), "ok 1");
  EXPECT_FALSE(page->GetDlgItem(IDOK)->IsWindowEnabled()) << "applied";

  // The button is disabled in RPRINTER mode; its command still opens the dialog.
  std::string current;
  int printServers = -1;
  dialogs.on(2183, [&](CDialog& box) {
    current = selectedOf(&box, 1005);
    printServers = static_cast<int>(linesOf(&box, 1004).size());
    box.SendMessage(WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED), 0);
  });
  page->SendMessage(WM_COMMAND, MAKELONG(3, BN_CLICKED), 0);
  EXPECT_EQ(dialogs.runs(2183), 1);
  EXPECT_EQ(current, "FS1");
  EXPECT_EQ(printServers, 0) << "Cornw32 lists no print server";
  EXPECT_EQ(dialogs.runs(2177) + dialogs.runs(2180), 0);
}

TEST_F(AppEndToEnd, TheExternalAdaptersNetWarePageRetriesPastABusyPort) {
  inOwnProcess(&AppEndToEnd::TheExternalAdaptersNetWarePageRetriesPastABusyPort);
}

// PB's port 1 in RPRINTER mode while port 2 prints: PB's ports cannot be
// disabled from here, so after Continue the settings are refused as busy
// again and the user is asked again; Cancel there leaves PB as it was, never
// restarted under the printing port.
void AppEndToEnd::TheNetWarePageNeverRestartsPbUnderAPrintingPort() {
  startWorld("wf-adapter-sim", "netui-busy.scenario");
  wf::fw::ScriptedDialogs dialogs;
  CPropertyPage* page = netWarePage("PORTBAY_1_P1", dialogs);
  ASSERT_NE(page, nullptr);
  int asked = 0;
  dialogs.on(2203, [&asked](CDialog& box) { box.EndDialog(++asked == 1 ? IDOK : IDCANCEL); });
  const std::string name = world().call("PB.show var 8.2");
  typeOver(page, 1078, "PB 2");
  press(page, IDOK);
  EXPECT_EQ(dialogs.runs(2201), 1);
  EXPECT_EQ(asked, 2) << "told again after Continue";
  EXPECT_EQ(world().call("PB.show restarts"), "ok 0");
  EXPECT_EQ(world().call("PB.show var 8.2"), name) << "nothing written";
  EXPECT_EQ(world().call("PB.show port2.busy"), "ok 1");
  EXPECT_TRUE(page->GetDlgItem(IDOK)->IsWindowEnabled()) << "not applied";
  EXPECT_EQ(dialogs.runs(2177) + dialogs.runs(2180), 0);
}

TEST_F(AppEndToEnd, TheNetWarePageNeverRestartsPbUnderAPrintingPort) {
  inOwnProcess(&AppEndToEnd::TheNetWarePageNeverRestartsPbUnderAPrintingPort);
}

// The listed IP adapter's TCP/IP page: a new host name reaches the IP
// stand-in; the other adapter's name is refused, and Cancel there brings
// the applied name back.
void AppEndToEnd::TheTcpIpPageRenamesTheAdapterAndKeepsATakenNameOut() {
  startWorld("wf-adapter-sim", "netui-adapters.scenario");
  CWFPrinterIcon* icon = startWithPrinter(BCE_NET_IP, "pb-ip");
  ASSERT_NE(icon, nullptr);
  wf::fw::ScriptedDialogs dialogs;
  for (UINT id : {2177u, 2180u}) dialogs.on(id, [](CDialog& box) { box.EndDialog(IDCANCEL); });
  dialogs.on(2208, [](CDialog& box) { box.EndDialog(IDCANCEL); });
  CPropertyPage* page = openPage(icon, WF_VIEW_TCPIP, "NPPIP");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(textOf(page, 1011), "pb-ip");
  EXPECT_EQ(textOf(page, 1075), "10.1.1.20");
  EXPECT_FALSE(page->GetDlgItem(3)->IsWindowVisible());

  typeOver(page, 1011, "pb-ip2");
  press(page, IDOK);
  const std::vector<std::string> renamed = {"10.1.1.20\tpublic\tpb-ip2\tLPT7", "10.1.1.21\tpublic\tip-two\t"};
  EXPECT_EQ(ipStandInList(), renamed);

  typeOver(page, 1011, "IP-TWO");
  press(page, IDOK);
  EXPECT_EQ(dialogs.runs(2208), 1);
  EXPECT_EQ(textOf(page, 1011), "pb-ip2");
  EXPECT_FALSE(page->GetDlgItem(IDOK)->IsWindowEnabled());
  EXPECT_FALSE(page->GetDlgItem(IDCANCEL)->IsWindowEnabled());
  EXPECT_EQ(ipStandInList(), renamed);
  EXPECT_EQ(dialogs.runs(2177) + dialogs.runs(2180), 0);
}

TEST_F(AppEndToEnd, TheTcpIpPageRenamesTheAdapterAndKeepsATakenNameOut) {
  inOwnProcess(&AppEndToEnd::TheTcpIpPageRenamesTheAdapterAndKeepsATakenNameOut);
}

}  // namespace
