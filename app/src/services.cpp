// Work off the main thread, enumeration counting, the blink and flash
// timers, the log, the driver update and the libraries loaded by name.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdarg>
#include <ctime>
#include <thread>

#include "app/wf_app.h"
#include "framework/frame_wnd.h"
#include "framework/shell_calls.h"
#include "framework/wnd.h"
#include "platform/utf8.h"
#include "platform/window_messages.h"
#include "wfprtmgr/wfprtmgr.h"

// posix_spawn in RunExecutable passes this process's environment to the started program through
// this.
extern char** environ;

namespace {

// Blink period in milliseconds, used both when blinking starts and when MoveTimers restarts the
// timer on a new main window.
constexpr UINT kBlinkElapse = 250;
// Flash period in milliseconds, used the same way for the flash timer.
constexpr UINT kFlashElapse = 400;
// Log path used when OpenLogFile gets a null path, and whenever Log has to open the log itself.
constexpr const char* kLogPath = "c:\\wf32.log";
// Library that GetToolKitDLL loads by name on first use.
constexpr const char* kToolKit = "CORWF32.DLL";

// Carries one Traverse call to a worker; once the queue has taken it, traverseWork owns it.
struct TraverseJob {
  CWFApp* app;
  BOOL (*fn)(CWFPrinterIcon*, void*);
  void* data;
};

// The job is taken into a unique_ptr on entry, so it is freed after Traverse returns and also if
// Traverse throws.
UINT traverseWork(void* param) {
  std::unique_ptr<TraverseJob> job(static_cast<TraverseJob*>(param));
  job->app->Traverse(job->fn, job->data);
  return 0;
}

// Posting does not wait for any window. Callers hand in a copy of a list, so no list lock is held
// during the loop.
void postEach(const std::vector<HWND>& windows, UINT message) {
  for (HWND window : windows) wf::postMessage(window, message, 0, 0);
}

}  // namespace

void CWFApp::BeginThread(UINT (*proc)(void*), void* param, int priority, const char* name,
                         wf::WorkKind kind) {
  // All work, including TraverseOnThread's, goes through m_queue with these arguments unchanged.
  m_queue.beginThread(proc, param, priority, name, kind);
}

// The queue is created and set accepting before the thread manager starts. m_threadMgrActive then
// allows stopStartingWork and stopWorkQueue to use the manager.
void CWFApp::startWorkQueue() {
  m_queue.create();
  m_queue.setAccepting(true);
  m_threadMgr.Initialize();
  m_threadMgrActive = TRUE;
}

void CWFApp::stopStartingWork() {
  // Only locks the thread manager; the queue keeps accepting. Nothing happens before
  // startWorkQueue or after stopWorkQueue.
  if (m_threadMgrActive) m_threadMgr.SetThreadLock(TRUE);
}

void CWFApp::stopWorkQueue() {
  // New work is refused first, then the manager shuts down, and only then is the queue destroyed.
  m_queue.setAccepting(false);
  if (m_threadMgrActive) m_threadMgr.Shutdown();
  m_queue.destroy();
  m_threadMgrActive = FALSE;
}

void CWFApp::TraverseOnThread(BOOL (*fn)(CWFPrinterIcon*, void*), void* data) {
  // The queue may refuse the work: then the block is ours to free.
  auto* job = new TraverseJob{this, fn, data};
  if (!m_queue.accepting()) {
    delete job;
    return;
  }
  // From here traverseWork owns job and deletes it after Traverse returns.
  BeginThread(traverseWork, job, 0, "TraverseOnThread()", wf::WorkKind::Background);
}

void CWFApp::DecreaseEnumSpecCount() {
  // The list is passed as GetWindowList returns it, which may be null, as GlobalReEnum shows.
  m_enumCounter.decrease(GetWindowList());
}

void CWFApp::GlobalReEnum(UINT recovery) {
  // The global enumeration state is set before enumerating. Afterwards every listed window is
  // posted the idle message string; this is skipped when there is no window list.
  SetGlobalEnumState(TRUE);
  m_printerList.EnumeratePrinters(m_prtMgr.get(), 0, recovery);
  if (auto* windows = GetWindowList()) windows->PostToAll(WM_SETMESSAGESTRING, AFX_IDS_IDLEMESSAGE, 0);
}

// ---- blink and flash -------------------------------------------------

BOOL CWFApp::AddToBlinkList(CWnd* window) {
  // The first add starts one timer on the main window and records that window in m_timerWindow, so
  // removal kills the timer there. Without a main window no timer starts, but the window is still
  // listed. Duplicates are not checked: a window added twice stays until removed twice.
  std::lock_guard lock(m_listsLock);
  if (!m_blinkRunning && m_pMainWnd) {
    m_timerWindow = m_pMainWnd->GetSafeHwnd();
    m_pMainWnd->SetTimer(WF_BLINK_TIMER, kBlinkElapse);
    m_blinkRunning = true;
  }
  if (window) m_blinkList.push_back(window->GetSafeHwnd());
  return m_blinkRunning;
}

// TRUE only when this call stopped the timer and KillTimer succeeded. The result is FALSE while
// windows remain or when no timer ran. A null window only checks whether the timer can stop.
BOOL CWFApp::RemoveFromBlinkList(CWnd* window) {
  std::lock_guard lock(m_listsLock);
  if (window) {
    auto found = std::find(m_blinkList.begin(), m_blinkList.end(), window->GetSafeHwnd());
    if (found != m_blinkList.end()) m_blinkList.erase(found);
  }
  if (!m_blinkList.empty()) return FALSE;
  if (!m_blinkRunning) return FALSE;
  m_blinkRunning = false;
  return KillTimer(m_timerWindow, WF_BLINK_TIMER);
}

void CWFApp::ServiceBlinks() {
  std::vector<HWND> windows;
  {
    std::lock_guard lock(m_listsLock);
    // The list is copied under the lock so posting happens without holding it.
    windows = m_blinkList;
  }
  postEach(windows, WM_WF_BLINK);
}

BOOL CWFApp::AddToFlashList(CWnd* window) {
  std::lock_guard lock(m_listsLock);
  // When GetFlashIcon is off, nothing is listed or started and the current state is returned.
  if (!GetFlashIcon()) return m_flashRunning;
  if (!m_flashRunning && m_pMainWnd) {
    m_timerWindow = m_pMainWnd->GetSafeHwnd();
    m_pMainWnd->SetTimer(WF_FLASH_TIMER, kFlashElapse);
    m_flashRunning = true;
  }
  const HWND hwnd = window ? window->GetSafeHwnd() : 0;
  // Unlike the blink list, each window appears at most once.
  if (hwnd && std::find(m_flashList.begin(), m_flashList.end(), hwnd) == m_flashList.end())
    m_flashList.push_back(hwnd);
  return m_flashRunning;
}

BOOL CWFApp::RemoveFromFlashList(CWnd* window) {
  // Removal is never gated by the setting: a window turned off meanwhile
  // must not stay listed after it is gone.
  std::lock_guard lock(m_listsLock);
  // std::erase drops every entry for the window. The result is the timer state after the call, so
  // FALSE means it stopped or never ran.
  if (window) std::erase(m_flashList, window->GetSafeHwnd());
  if (m_flashList.empty() && m_flashRunning) {
    KillTimer(m_timerWindow, WF_FLASH_TIMER);
    m_flashRunning = false;
  }
  return m_flashRunning;
}

void CWFApp::ServiceFlash() {
  std::vector<HWND> windows;
  {
    std::lock_guard lock(m_listsLock);
    // The list is copied under the lock, as in ServiceBlinks.
    windows = m_flashList;
  }
  postEach(windows, WM_WF_FLASH);
}

void CWFApp::MoveTimers(CWnd* oldMain, CWnd* newMain) {
  std::lock_guard lock(m_listsLock);
  // With no old main given, timers are killed on the window that started them. With no new main
  // both timers stop, but the lists keep their windows, so the next add restarts a timer. Example:
  // blink running, newMain null gives KillTimer(from, WF_BLINK_TIMER), m_blinkRunning false and
  // m_timerWindow 0.
  const HWND from = oldMain ? oldMain->GetSafeHwnd() : m_timerWindow;
  const HWND to = newMain ? newMain->GetSafeHwnd() : 0;
  if (m_blinkRunning) {
    KillTimer(from, WF_BLINK_TIMER);
    if (to) newMain->SetTimer(WF_BLINK_TIMER, kBlinkElapse);
    m_blinkRunning = to != 0;
  }
  if (m_flashRunning) {
    KillTimer(from, WF_FLASH_TIMER);
    if (to) newMain->SetTimer(WF_FLASH_TIMER, kFlashElapse);
    m_flashRunning = to != 0;
  }
  m_timerWindow = to;
}

bool CWFApp::blinkTimerRunning() const {
  // These readers take the writers' lock, so they see a consistent state from any thread.
  std::lock_guard lock(m_listsLock);
  return m_blinkRunning;
}

bool CWFApp::flashTimerRunning() const {
  std::lock_guard lock(m_listsLock);
  return m_flashRunning;
}

size_t CWFApp::blinkCount() const {
  std::lock_guard lock(m_listsLock);
  return m_blinkList.size();
}

size_t CWFApp::flashCount() const {
  std::lock_guard lock(m_listsLock);
  return m_flashList.size();
}

// ---- log -------------------------------------------------------------

void CWFApp::OpenLogFile(const char* path) {
  std::lock_guard lock(m_logLock);
  // Any open log is replaced.
  m_log = wf::LogFile::open(path ? path : kLogPath, wf::LogFile::Mode::Append);
}

void CWFApp::CloseLogFile() {
  std::lock_guard lock(m_logLock);
  // After this, a Log call reopens kLogPath, not a path given earlier to OpenLogFile.
  m_log.reset();
}

void CWFApp::Log(ULONG level, const char* format, ...) {
  std::lock_guard lock(m_logLock);
  // A log that cannot be opened is tried again at the next call.
  if (!m_log) m_log = wf::LogFile::open(kLogPath, wf::LogFile::Mode::Append);
  // The open is attempted even for messages above the logging level; a null format writes nothing.
  if (!m_log || level > m_loggingLevel || !format) return;
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The stamp is 18 characters (two 8-character fields, each followed by a space), well inside the
  // 32-byte buffer.
  std::strftime(stamp, sizeof stamp, "%m-%d-%y %H:%M:%S ", &local);
  va_list args;
  va_start(args, format);
  CString text;
  text.FormatV(format, args);
  va_end(args);
  // Written in one append while m_logLock is held, so lines from threads of this process do not
  // interleave.
  m_log->append(std::string(stamp) + text.str());
}

// ---- driver update and libraries ---------------------------------------

void CWFApp::CheckDriverUpdate() {
  // Runs only when automatic update is on and a path is set. The toolkit library is unloaded
  // first; GetToolKitDLL reloads it on next use. The three numbers are passed as the argument,
  // caption and message string ids.
  if (!GetDriverUpdateAuto() || m_driverUpdatePath.IsEmpty()) return;
  FreeToolKitDLL();
  RunExecutable(m_driverUpdatePath, 1251, 1249, 1250, m_pMainWnd);
}

void CWFApp::FreeToolKitDLL() {
  if (!m_toolKitDll) return;
  wf::freeModule(m_toolKitDll);
  m_toolKitDll = nullptr;
}

BOOL CWFApp::RunExecutable(const CString& program, UINT argsId, UINT captionId, UINT textId, CWnd* parent) {
  // Starts the program in its own session, with stdin, stdout and stderr on /dev/null, and does
  // not wait for it. TRUE means only that the spawn worked. On failure a message box built from
  // textId and captionId appears over parent, or with no owner.
  CString arguments;
  arguments.LoadString(argsId);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::string path = program.str();
  std::string argument = arguments.str();
  // At most one argument is passed: an empty argument string ends argv early instead of passing
  // "".
  char* argv[] = {path.data(), argument.empty() ? nullptr : argument.data(), nullptr};
  pid_t pid = 0;
  const int error = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    CString text;
    CString caption;
    text.LoadString(textId);
    caption.LoadString(captionId);
    MessageBox(parent ? parent->GetSafeHwnd() : 0, text, caption, MB_OK | MB_ICONEXCLAMATION);
    return FALSE;
  }
  // Not waited for by anyone; reaped here so it leaves no zombie.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return TRUE;
}

HINSTANCE CWFApp::GetToolKitDLL() {
  // Loaded on first call and cached. A null result is not cached, so the next call loads again.
  if (!m_toolKitDll) m_toolKitDll = wf::loadModule(kToolKit);
  return m_toolKitDll;
}

// ---- printers, files, errors ------------------------------------------

WFPrtObj* CWFApp::GetPrinterFromHandle(USHORT printer) {
  // Null when there is no printer manager.
  return m_prtMgr ? m_prtMgr->getPrinterObj(printer) : nullptr;
}

void CWFApp::GetModuleFilename(CFilename& file) {
  std::error_code error;
  // On failure the error code is set and the path is empty, giving an empty filename. Longer paths
  // are cut to 260 bytes.
  auto path = std::filesystem::read_symlink("/proc/self/exe", error).string();
  if (path.size() > 260) path.resize(260);
  file = CFilename(path.c_str());
}

std::string CWFApp::formatError(const char* format, const char* const* args, int count) {
  // count must not exceed 9, the size of a. The result is limited to kLimit by wf::utf8::cut.
  constexpr size_t kLimit = 500;
  if (!format) return {};
  // Only as many arguments as reach the last one given.
  int used = 0;
  // Trailing null arguments are dropped, and inner nulls become "". Example: {"a", null, "c",
  // null, ...} gives used 3 and formats with "a", "", "c". With all arguments null, format is
  // taken literally and its % signs are not read.
  for (int i = 0; i < count; ++i) {
    if (args[i]) used = i + 1;
  }
  std::string text;
  if (used == 0) {
    text = format;
  } else {
    const char* a[9] = {};
    for (int i = 0; i < used; ++i) a[i] = args[i] ? args[i] : "";
    CString formatted;
    formatted.Format(format, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
    text = formatted.str();
  }
  wf::utf8::cut(text, kLimit);
  return text;
}

void CWFApp::Error(const char* text) {
  // Null or empty text shows nothing.
  if (text && *text) MessageBox(0, text, "Wrenfield", MB_OK | MB_ICONEXCLAMATION);
}

void CWFApp::Error(const char* format, const char* a1, const char* a2, const char* a3, const char* a4,
                   const char* a5, const char* a6, const char* a7, const char* a8, const char* a9) {
  const char* args[] = {a1, a2, a3, a4, a5, a6, a7, a8, a9};
  Error(formatError(format, args, 9).c_str());
}

void CWFApp::Error(UINT stringId, const char* a1, const char* a2, const char* a3, const char* a4,
                   const char* a5, const char* a6, const char* a7, const char* a8, const char* a9) {
  // A zero id or a string that fails to load shows nothing.
  if (stringId == 0) return;
  CString format;
  if (!format.LoadString(stringId)) return;
  const char* args[] = {a1, a2, a3, a4, a5, a6, a7, a8, a9};
  Error(formatError(format, args, 9).c_str());
}

void CWFApp::WinHelp(std::uintptr_t data, UINT command) {
  ::WinHelp(m_pMainWnd ? m_pMainWnd->GetSafeHwnd() : 0, GetHelpFilePath(), command, data);
}
