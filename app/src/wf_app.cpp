// The application object: construction, start-up and shutdown.
#include "app/wf_app.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "app/alert_manager.h"
#include "app/inventory_dlg.h"
#include "app/main_frame.h"
#include "app/shutdown_dlg.h"
#include "app/splash_wnd.h"
#include "app/window_list.h"
#include "broker/closing.h"
#include "broker/corbce.h"
#include "broker/net_transport.h"
#include "framework/global_memory.h"
#include "framework/resources.h"
#include "framework/shell_calls.h"
#include "framework/win_app.h"
#include "platform/clock.h"
#include "platform/module.h"
#include "platform/start_failure.h"
#include "platform/window_messages.h"
#include "wfprtmgr/wfprtmgr.h"
#include "wfresdll_ids.h"

namespace {

constexpr const char* kDefaultWindow = "wrenfield";
constexpr UINT kStepPause = 1000;
// How long shutdown waits for a running inventory worker.
constexpr std::uint32_t kInventoryStop = 5000;
// How long shutdown waits for an enumeration callback already running (not
// for the walk that calls it), in real time.
constexpr std::chrono::seconds kCallbackStop{5};
const UINT kShutdownSteps[] = {
    wfresdll::IDS_TERMINATING_PENDING_OPERATIONS_ALL, wfresdll::IDS_SHUTTING_DOWN_ALERT_PROCESSING,
    wfresdll::IDS_SHUTTING_DOWN_BIDIRECTIONAL_COMMUNICATION, wfresdll::IDS_UNLOADING_ALL_DYNAMIC_LINK,
    wfresdll::IDS_WRENFIELD_SHUTDOWN_COMPLETE};

// How long the start waits for the broker's primary to answer its
// registration, in real time like every bound on another process's start:
// a stopped primary would otherwise hold it for the protocol's 10 minutes.
constexpr std::chrono::seconds kRegistrationAnswer{20};

}  // namespace

// The reason goes to standard error and the log first, and into the start
// failure's box when there is one.
void CWFApp::tellStartFailure(const std::string& why) {
  std::fprintf(stderr, "wrenfld: %s\n", why.c_str());
  Log(0, "%s\n", why.c_str());
  m_startFailure = why;
}

CWFApp::CWFApp() : CWinApp("Wrenfield") {
  m_windowList = new CWFWindowList;
  m_programDir = wf::moduleDirectory().string();
  m_enumCounter.create();
  SetWaveDefaults();
}

CWFApp::~CWFApp() {
  stopWorkQueue();
  JoinSavedPrinterWalks();
  delete m_windowList;
}

void CWFApp::SetPrtMgr(std::unique_ptr<WFPrtMgr> manager) {
  m_prtMgr = std::move(manager);
}

BOOL CWFApp::AnyWindowsLeft() {
  if (!m_windowList) return FALSE;
  if (m_windowList->GetCount() > 0) return TRUE;
  // The main window is the windows' thread's alone; elsewhere the list
  // answers, which the last window leaves as it ends.
  return m_windowList->onOwnThread() && m_pMainWnd != nullptr;
}

WFAlertManagerServices* CWFApp::GetAlertManager() {
  return m_alertManager.get();
}

WFWindowListServices* CWFApp::GetWindowList() {
  return m_windowList;
}

BOOL CWFApp::Traverse(BOOL (*fn)(CWFPrinterIcon*, void*), void* data) {
  return m_windowList ? m_windowList->Traverse(fn, data) : FALSE;
}

BOOL CWFApp::Exit() {
  if (m_windowList) m_windowList->RemoveAllWindows(CWFWindowList::REMOVE_AND_DESTROY);
  return TRUE;
}

BOOL CWFApp::AnyNormalWndFound(USHORT printer) {
  return m_windowList ? m_windowList->AnyNormalWndFound(printer) : FALSE;
}

void CWFApp::RestoreOnError(USHORT printer) {
  if (m_windowList) m_windowList->RestoreOnError(printer);
}

void CWFApp::WFOnTop(BOOL onTop) {
  if (m_windowList) m_windowList->WFOnTop(onTop);
}

void CWFApp::InitImageLists() {
  const int size = GetSystemMetrics(SM_CXICON) > 0 ? GetSystemMetrics(SM_CXICON) : 32;
  m_normalImages.Create(size, size, ILC_MASK | ILC_COLOR24, 1, 1);
  m_smallImages.Create(size / 2, size / 2, ILC_MASK | ILC_COLOR24, 1, 1);
}

void CWFApp::DeleteImageLists() {
  m_normalImages.DeleteImageList();
  m_smallImages.DeleteImageList();
}

CMainFrame* CWFApp::FindOrCreateWindow(const CString& requested) {
  const CString name = requested.IsEmpty() ? CString(kDefaultWindow) : requested;
  if (m_windowList && m_windowList->ShowExistingWindow(name)) return nullptr;
  CMainFrame* frame = CMainFrame::Make(name);
  if (!frame || !m_windowList || !m_windowList->IsInWindowList(frame)) return nullptr;
  frame->ShowWindow(SW_SHOWNORMAL);
  frame->UpdateWindow();
  frame->AddPassingPrinters();
  return frame;
}

void CWFApp::QueueWindowName(const CString& name) {
  m_queuedWindowNames.push_back(name);
}

void CWFApp::OpenQueuedWindows() {
  // A name handed over while a new window's filter dialog runs waits for it:
  // dialogs never nest.
  if (m_openingQueuedWindows) return;
  m_openingQueuedWindows = true;
  while (!m_queuedWindowNames.empty()) {
    const CString name = m_queuedWindowNames.front();
    m_queuedWindowNames.pop_front();
    FindOrCreateWindow(name);
  }
  m_openingQueuedWindows = false;
}

bool CWFApp::startUp() {
  // The broker's tables before anything of the windows' takes room in the
  // runtime directory: a directory with room for only one names the window.
  // A refusal is told once the resource library can word its box.
  static_cast<void>(wf::linkedAttachRefusal("CORBCE.DLL"));
  nameFirstWindowAndProfile();
  registerFrameClass();
  if (!claimSingleInstance()) return false;
  loadResourcesAndShowSplash();
  bool ok = printerLibraryAttached();
  loadHelperModules();
  startJSFManager();
  ok = startAlertService() && ok;
  readAvailableNets();
  if (ok) loadFamiliesAndSettings();
  startWorkQueue();
  passSettingsToServices();
  resetEnumerationState();
  ok = ok && openFirstWindow();
  startFirstEnumeration(ok);
  // A primary that went before the first window existed told no window.
  if (ok) PrimaryGone();
  CheckDriverUpdate();
  // Names handed over from now on open windows; until then a start that
  // hands over waits. A start that failed closes: one that comes meanwhile
  // waits for its end instead.
  m_takesNames = ok;
  if (!ok) NoteClosing();
  // Told to end while it waited for the primary: an end, not a failure.
  m_startFailed = !ok && !m_startEndedBySession;
  if (m_startFailed) tellStartFailed();
  return ok;
}

void CWFApp::tellStartFailed() {
  CString text;
  if (!text.LoadString(wfresdll::IDS_START_FAILED)) return;
  Error(m_startFailure.empty() ? text.str().c_str() : (text.str() + "\n\n" + m_startFailure).c_str());
}

void CWFApp::nameFirstWindowAndProfile() {
  m_firstWindowName = m_lpCmdLine && *m_lpCmdLine ? m_lpCmdLine : kDefaultWindow;
  m_pszAppName = "Wrenfield\\1.0";
  SetRegistryKey("Corvane");
}

// The class a second start looks for.
void CWFApp::registerFrameClass() {
  WNDCLASS frameClass{};
  if (GetClassInfo(nullptr, kAfxFrameOrViewClass, &frameClass)) {
    frameClass.lpszClassName = "WrenfieldMainFrame";
    AfxRegisterClass(&frameClass);
  }
}

bool CWFApp::loadResources() {
  if (m_resDll) return true;
  m_resDll = wf::loadModule("WFRESDLL.DLL");
  // Without it the start fails, and its box has no text to show: the
  // library and why are said here.
  if (!m_resDll) {
    tellStartFailure("the resource library WFRESDLL.DLL cannot be loaded: " + wf::moduleLoadFailure());
  } else if (!wf::fw::findResourceIn(m_resDll, wf::fw::res::Type::String, wfresdll::IDS_START_FAILED)) {
    // Another library under its name: used as none.
    const auto file = wf::findModuleFile("WFRESDLL.DLL");
    tellStartFailure("the resource library WFRESDLL.DLL is not the program's: " +
                                (file ? file->string() : wf::moduleFileName("WFRESDLL.DLL")) + " has no text " +
                                std::to_string(wfresdll::IDS_START_FAILED));
    wf::freeModule(m_resDll);
    m_resDll = nullptr;
  }
  wf::fw::joinResourceChainFirst(m_resDll);
  return m_resDll != nullptr;
}

void CWFApp::loadResourcesAndShowSplash() {
  loadResources();
  WNDCLASS frameClass{};
  if (HICON icon = LoadIcon(m_resDll, wfresdll::IDR_MAINFRAME);
      icon && GetClassInfo(nullptr, "WrenfieldMainFrame", &frameClass)) {
    frameClass.hIcon = icon;
  }
  m_splashShowing = TRUE;
  m_splash = std::make_unique<CSplashWnd>();
  if (m_splash->Create()) {
    m_splash->ShowWindow(SW_SHOWNORMAL);
    m_splash->UpdateWindow();
  } else {
    m_splashShowing = FALSE;
  }
}

// The printer library refused its attach before the program ran, when
// nothing could be shown: told here, where the start-up box can be.
bool CWFApp::printerLibraryAttached() {
  const auto refused = wf::linkedAttachRefusal("WFPRTGUI.DLL");
  if (!refused) return true;
  tellStartFailure("the printer library WFPRTGUI.DLL cannot start: " + *refused);
  return false;
}

void CWFApp::loadHelperModules() {
  m_enumCounter.create();
  m_netSetDll = wf::loadModule("CORNETUI.DLL");
  m_toolKitDll = wf::loadModule("CORWF32.DLL");
  InitImageLists();
}

// The alert service's window and the broker registration; false when either fails.
bool CWFApp::startAlertService() {
  m_alertManager = std::make_unique<CWFAlertManager>();
  const bool windowReady = m_alertManager->Initialize();
  if (const auto refused = wf::linkedAttachRefusal("CORBCE.DLL")) {
    tellStartFailure("the broker cannot start: " + *refused);
    return false;
  }
  if (!windowReady) {
    const std::string why = wf::windowCreationFailure();
    tellStartFailure("the alert service cannot start: " +
                                (why.empty() ? std::string("its thread did not come up") : why));
    return false;
  }
  if (!registerWithBroker(m_alertManager->GetNotificationWindow())) return false;
  m_prtMgr = std::make_unique<WFPrtMgr>(m_appId);
  return true;
}

// The registration asks on a thread of its own while the windows' thread
// runs its events, so SIGTERM and the log-out still end a start whose
// primary does not answer (a stopped one). Closing bounds the registration's
// wait (broker/closing.h); an id it brings after all is kept only for the
// shutdown to unregister.
bool CWFApp::registerWithBroker(HWND window) {
  std::atomic<bool> answered{false};
  std::int16_t id = WF_APP_NOT_REGISTERED;
  std::thread asking([&] {
    id = BceRegisterApp(window);
    answered = true;
  });
  const wf::fw::EventsEnd end = wf::fw::runEventsWhile(
      [&] { return !answered; }, std::chrono::steady_clock::now() + kRegistrationAnswer);
  if (end != wf::fw::EventsEnd::Done) wf::bce::applicationClosing();
  asking.join();
  if (id >= 0) m_appId = id;
  switch (end) {
    case wf::fw::EventsEnd::Done:
      if (id < 0)
        tellStartFailure("the broker refused the registration (" + std::to_string(id) +
                         ": no application slot was free, or the broker's primary program did not register in time)");
      return id >= 0;
    case wf::fw::EventsEnd::TimedOut:
      tellStartFailure("the broker's primary program did not answer the registration within " +
                       std::to_string(kRegistrationAnswer.count()) + " s");
      return false;
    case wf::fw::EventsEnd::SessionEnded:
      m_startEndedBySession = true;
      return false;
  }
  return false;
}

void CWFApp::readAvailableNets() {
  m_netsAvailable = 0;
  std::uint32_t nets = 0;
  BceGetNets(&nets);
  m_netsAvailable = nets;
}

void CWFApp::NoteSharedTablesLost() {
  if (m_sharedTablesLost.exchange(true)) return;
  Log(0, "The printer service's shared tables were cut or damaged: printers are not watched\n");
  if (CWFWindowList* windows = GetWFWindowList()) windows->PostToAll(WM_SETMESSAGESTRING, AFX_IDS_IDLEMESSAGE, 0);
}

void CWFApp::NoteTransportsThatCannotStart() {
  std::string failures;
  for (const NetTransportName& transport : kNetTransportNames) {
    const auto why = wf::startFailure(transport.part);
    if (!why) continue;
    const std::string said = std::string(transport.words) + " cannot start: " + *why;
    if (m_toldTransportFailures.insert(said).second) Log(0, "%s\n", said.c_str());
    failures += (failures.empty() ? "" : "; ") + said;
  }
  m_transportFailures.Empty();
  if (!failures.empty())
    AfxFormatString1(m_transportFailures, wfresdll::IDS_PRINTERS_NOT_SHOWN, failures.c_str());
}

void CWFApp::loadFamiliesAndSettings() {
  m_dllManager.LoadDLLs();
  RetrieveRegistrySettings();
}

void CWFApp::passSettingsToServices() {
  if (GetBidiTrace()) BceStartTrace(nullptr, 0);
  postJSFilename();
  postJSLimit();
}

void CWFApp::resetEnumerationState() {
  SetGlobalEnumState(TRUE);
  {
    std::lock_guard lock(m_listsLock);
    m_blinkRunning = false;
  }
  m_fullEnumWanted = FALSE;
}

bool CWFApp::openFirstWindow() {
  CMainFrame* frame = CMainFrame::Make(m_firstWindowName.c_str());
  if (!frame || !m_windowList->IsInWindowList(frame)) return false;
  m_pMainWnd = frame;
  return true;
}

// A started program enumerates when asked to; otherwise the enumeration state ends here.
void CWFApp::startFirstEnumeration(bool started) {
  if (started && (m_fullEnumWanted || GetStartupEnumAll())) {
    m_printerList.EnumeratePrinters(m_prtMgr.get(), m_fullEnumWanted ? m_pMainWnd->GetSafeHwnd() : 0);
  } else {
    SetGlobalEnumState(FALSE);
  }
}

BOOL CWFApp::InitInstance() {
  return startUp() ? TRUE : FALSE;
}

int CWFApp::ExitInstance() {
  m_splash.reset();
  if (!m_secondInstance) {
    NoteClosing();
    // Only settings this process read go back: after a failed start the
    // members hold defaults, not the user's values.
    if (m_settingsRetrieved) SaveRegistrySettings();
    AfxSetResourceHandle(m_resDll);
    CShutdownDlg dialog(this);
    dialog.DoModal();
    AfxSetResourceHandle(nullptr);
  }
  if (m_resDll) {
    wf::fw::leaveResourceChain(m_resDll);
    wf::freeModule(m_resDll);
    m_resDll = nullptr;
  }
  if (m_instance) {
    m_instance->release();
    m_instance.reset();
  }
  return CWinApp::ExitInstance();
}

CWFApp::ShutdownKeeps CWFApp::shutDownWork() {
  // Workers waiting for a primary that does not answer (a stopped one) end
  // within the broker's closing bound, so they are waited for, not left to
  // return into printers deleted meanwhile.
  if (m_appId != WF_APP_NOT_REGISTERED) wf::bce::applicationClosing();
  stopWorkQueue();
  if (!m_threadMgr.LeftWorkersRunning()) return {};
  // A worker given up still running may use the printers and the manager.
  Log(0, "A worker did not end; the printers and the printer manager are kept\n");
  return {.printers = true, .printerManager = true};
}

CWFApp::ShutdownKeeps CWFApp::shutDownServices(ShutdownKeeps keeps) {
  if (GetBidiTrace()) BceStopTrace();
  // The alert thread is ended whenever it exists, registered or not.
  if (m_alertManager) m_alertManager->Shutdown();
  stopJSFManager();
  // The saved-printer walks end before the printers and the manager go; one
  // past its bound may still call the manager, so that stays.
  if (!JoinSavedPrinterWalks()) {
    Log(0, "A saved-printer walk did not end; the printer manager is kept\n");
    keeps.printerManager = true;
  }
  // An inventory worker uses the icons: a worker that will not end keeps them.
  if (!wf::inventory::StopRunningWorker(kInventoryStop)) {
    Log(1, "Printers left undeleted: the inventory worker still runs\n");
    keeps.printers = true;
  }
  if (!keeps.printers) m_printerList.DeleteAllPrinters();
  DeleteImageLists();
  return keeps;
}

void CWFApp::leavePrinterService(ShutdownKeeps keeps) {
  // A walk still out is stopped, not waited for: its callback reaches the
  // manager, so the manager goes only once no call of it runs; a call still
  // running past the bound keeps the manager for good.
  if (!keeps.printerManager && m_prtMgr && !m_prtMgr->stopEnumerations(kCallbackStop)) {
    Log(0, "An enumeration callback did not end; the printer manager is kept\n");
    keeps.printerManager = true;
  }
  if (keeps.printerManager)
    static_cast<void>(m_prtMgr.release());
  else
    m_prtMgr.reset();
  if (m_appId != WF_APP_NOT_REGISTERED) {
    BceUnregisterApp(static_cast<std::uint16_t>(m_appId));
    m_appId = WF_APP_NOT_REGISTERED;
  }
}

void CWFApp::unloadLibraries() {
  if (m_netSetDll) wf::freeModule(m_netSetDll);
  if (m_toolKitDll) wf::freeModule(m_toolKitDll);
  m_netSetDll = nullptr;
  m_toolKitDll = nullptr;
  CloseLogFile();
}

UINT CWFApp::ExitInstanceThreadFunc(void* param) {
  std::unique_ptr<std::pair<CShutdownDlg*, CWFApp*>> pair(
      static_cast<std::pair<CShutdownDlg*, CWFApp*>*>(param));
  CShutdownDlg* dialog = pair->first;
  CWFApp* app = pair->second;
  auto step = [dialog](int index) {
    dialog->ShowStep(kShutdownSteps[index]);
    wf::sleepFor(kStepPause);
  };
  step(0);
  ShutdownKeeps keeps = app->shutDownWork();
  step(1);
  keeps = app->shutDownServices(keeps);
  step(2);
  app->leavePrinterService(keeps);
  step(3);
  app->unloadLibraries();
  step(4);
  dialog->PostMessage(WM_CLOSE);
  return 0;
}

void CWFApp::startJSFManager() {
  m_jsfManager = std::make_unique<CWFJSFManager>();
  m_jsfManager->Initialize();
}

void CWFApp::stopJSFManager() {
  if (m_jsfManager) m_jsfManager->Shutdown();
}

void CWFApp::postJSFilename() {
  // The service frees the block; a post that fails frees it at once.
  if (HWND window = GetJSFNotificationWindow())
    ::PostMessage(window, WM_WF_JSFSETFILE, 0,
                  reinterpret_cast<LPARAM>(wf::fw::globalTextCopy(m_jsFilename.str())));
}

void CWFApp::postJSLimit() {
  HWND window = GetJSFNotificationWindow();
  if (!window) return;
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, sizeof(WF_JSF_LIMIT));
  if (!block) return;
  const WF_JSF_LIMIT limit{GetJSFileBounded(), m_jsMaxSize};
  std::memcpy(block, &limit, sizeof limit);
  ::PostMessage(window, WM_WF_JSFSETLIMIT, 0, reinterpret_cast<LPARAM>(block));
}

CString CWFApp::SetJSFilename(const CString& name) {
  m_jsFilename = name;
  postJSFilename();
  return m_jsFilename;
}

void CWFApp::SetJSMaxSize(UINT kb) {
  m_jsMaxSize = kb;
  postJSLimit();
}

BOOL CWFApp::SetJSFileBounded(BOOL on) {
  const BOOL result = setFlag(11, on);
  postJSLimit();
  return result;
}

CWFApp* WFGetWFApp() {
  return dynamic_cast<CWFApp*>(AfxGetApp());
}
