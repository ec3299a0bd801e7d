#include "setup/setup_app.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "dllres_ids.h"
#include "framework/frame_wnd.h"
#include "framework/gdi.h"
#include "framework/global_memory.h"
#include "framework/resources.h"
#include "framework/shell_calls.h"
#include "framework/window_class.h"
#include "platform/module.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/trace.h"
#include "platform/unique_fd.h"
#include "platform/window_messages.h"
#include "platform/window_room.h"
#include "setup/checks.h"
#include "setup/restart_check.h"

namespace wf::setup {

namespace {

constexpr UINT kWorkerStack = 0x8000;
// Real time, never scaled: SIGTERM ends setup within a second.
constexpr auto kEndBegins = std::chrono::milliseconds(800);
constexpr auto kEndRuns = std::chrono::seconds(5);
constexpr auto kWorkerStops = std::chrono::milliseconds(300);
constexpr DWORD kWorkerPoll = 20;
constexpr std::size_t kCaptionChars = 100;
constexpr std::size_t kTextChars = 256;
constexpr UINT kLoadedTexts[] = {6, 8, 9, 12, 13, 14, 15, 16, 18, 19, 209, 210, 211, 212, 213, 216, 217, 218};

bool isCaptionText(UINT id) {
  return id == dllres::IDS_CAPTION || id == dllres::IDS_REMOVAL_CAPTION || id == dllres::IDS_SPLASH_TITLE;
}

// What the check and copy threads show goes to the splash's owner thread.
class SplashUi : public CheckUi {
 public:
  explicit SplashUi(CSetupApp& app) : app_(app) {}
  int showBox(const std::string& text, const std::string& caption, UINT style) override {
    // Ending: answered as closed, without waiting for a window thread that may have left its loop.
    if (app_.terminating()) return (style & MB_TYPEMASK) == MB_OK ? IDOK : IDCANCEL;
    return app_.showBox(text, caption, style);
  }
  void showSplash(bool shown) override { app_.showSplash(shown); }

 private:
  CSetupApp& app_;
};

void enterSystemDirectory(const std::string& directory) {
  if (auto path = mapSystemPath(directory)) {
    std::error_code ec;
    std::filesystem::current_path(*path, ec);
  }
}

bool enteredSystemDirectory(const std::string& directory) {
  auto path = mapSystemPath(directory);
  std::error_code ec;
  if (path) std::filesystem::current_path(*path, ec);
  return path && !ec;
}

// SIGTERM reaches the watch thread through a pipe; the handler only writes,
// then passes the signal on to the framework's handler, which ends boxes.
int gSetupSignalFd = -1;
struct sigaction gFrameworkTermAction {};

void noteSetupTermination(int signal) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] ssize_t written = ::write(gSetupSignalFd, &byte, 1);
  const auto previous = gFrameworkTermAction.sa_handler;
  if (!(gFrameworkTermAction.sa_flags & SA_SIGINFO) && previous != SIG_DFL && previous != SIG_IGN && previous)
    previous(signal);
  errno = saved;
}

}  // namespace

// On SIGTERM: the flow stops and the end runs in its short form; when that
// end has not begun within kEndBegins (a thread caught in a call that does
// not come back) or not finished within kEndRuns, the process ends here.
class SetupTermination {
 public:
  explicit SetupTermination(CSetupApp& app) : app_(app) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    read_ = UniqueFd(fds[0]);
    write_ = UniqueFd(fds[1]);
    gSetupSignalFd = write_.get();
    struct sigaction action {};
    action.sa_handler = noteSetupTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, &gFrameworkTermAction);
    watcher_ = std::thread([this] { watch(); });
  }
  ~SetupTermination() {
    if (!write_) return;
    sigaction(SIGTERM, &gFrameworkTermAction, nullptr);
    gSetupSignalFd = -1;
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    const char byte = 0;
    [[maybe_unused]] ssize_t written = ::write(write_.get(), &byte, 1);
    changed_.notify_all();
    watcher_.join();
  }
  SetupTermination(const SetupTermination&) = delete;
  SetupTermination& operator=(const SetupTermination&) = delete;

  void endBegins() { note(endBegun_); }
  void endDone() { note(endDone_); }
  void setWindow(HWND window) { window_ = window; }

 private:
  void note(bool& flag) {
    {
      std::lock_guard lock(mutex_);
      flag = true;
    }
    changed_.notify_all();
  }

  void watch() {
    for (;;) {
      pollfd wait{read_.get(), POLLIN, 0};
      if (::poll(&wait, 1, -1) < 0 && errno != EINTR) return;
      char byte = 0;
      bool termination = false;
      while (::read(read_.get(), &byte, 1) == 1) termination = termination || byte == 1;
      {
        std::lock_guard lock(mutex_);
        if (closing_) return;
      }
      if (termination) break;
    }
    app_.stop_.request_stop();
    // As a failed check does: the window ends the loop, and the end runs.
    if (window_) ::PostMessage(window_, WM_DESTROY, 0, 0);
    std::unique_lock lock(mutex_);
    const bool begun = changed_.wait_for(lock, kEndBegins, [this] { return endBegun_ || closing_; });
    if (begun && changed_.wait_for(lock, kEndRuns, [this] { return endDone_ || closing_; })) return;
    std::fprintf(stderr, "setup: ended by SIGTERM before its end could run\n");
    std::fflush(stderr);
    ::_exit(kSetupTerminated);
  }

  CSetupApp& app_;
  UniqueFd read_, write_;
  std::atomic<HWND> window_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool endBegun_ = false, endDone_ = false, closing_ = false;
  std::thread watcher_;
};

// ---- splash ----

BEGIN_MESSAGE_MAP(CSetupSplash, CDialog)
ON_MESSAGE(WM_ENDSESSION, OnEndSession)
END_MESSAGE_MAP()

BOOL CSetupSplash::OnInitDialog() {
  CDialog::OnInitDialog();
  // Centred on the screen's work area.
  RECT frame{};
  GetWindowRect(&frame);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  MoveWindow((GetSystemMetrics(SM_CXSCREEN) - width) / 2, (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width,
             height, FALSE);
  return TRUE;
}

// ---- main window ----

BEGIN_MESSAGE_MAP(CSetupWnd, CWnd)
ON_MESSAGE(WM_SETUP_START, OnSetupStart)
ON_MESSAGE(WM_SETUP_CHECKED, OnSetupChecked)
ON_MESSAGE(WM_SETUP_COPY, OnSetupCopy)
ON_MESSAGE(WM_SETUP_COPIED, OnSetupCopied)
ON_MESSAGE(WM_SETUP_FAILED, OnSetupFailed)
ON_MESSAGE(WM_SETUP_SETTEXT, OnSetupSetText)
ON_MESSAGE(WM_ENDSESSION, OnEndSession)
ON_WM_DESTROY()
END_MESSAGE_MAP()

LRESULT CSetupWnd::OnSetupStart(WPARAM, LPARAM) {
  if (app_.terminating()) {
    PostQuitMessage(0);
    return 0;
  }
  if (!app_.installer_.initialize()) {
    const std::string failed = app_.text(dllres::IDS_DDE_FAILED), caption = app_.text(dllres::IDS_CAPTION);
    app_.showBox(failed, caption, MB_OK);
    app_.showBox(failed, caption, MB_OK | MB_TASKMODAL);
    PostQuitMessage(0);
    return 0;
  }
  app_.installer_.onDisconnect = [this] {
    app_.installerEnded_ = true;
    // The installation is over: its files go, the directory stays for the end.
    if (enteredSystemDirectory(app_.copying_.temporaryDirectory))
      deleteFilesIn(app_.copying_.temporaryDirectory);
    PostQuitMessage(0);
  };
  app_.startWorker(&CSetupApp::checkThread);
  return 0;
}

LRESULT CSetupWnd::OnSetupChecked(WPARAM, LPARAM) {
  if (app_.terminating()) return 0;
  if (app_.checks_.normalMode) {
    PostMessage(WM_SETUP_COPY);
    return 0;
  }
  app_.launchFromServerDirectory();
  PostQuitMessage(0);
  return 0;
}

LRESULT CSetupWnd::OnSetupCopy(WPARAM, LPARAM) {
  if (app_.terminating()) return 0;
  app_.startWorker(&CSetupApp::copyThread);
  return 0;
}

LRESULT CSetupWnd::OnSetupCopied(WPARAM, LPARAM) {
  if (app_.terminating()) return 0;
  app_.launchInstaller();
  return 0;
}

LRESULT CSetupWnd::OnSetupFailed(WPARAM, LPARAM) {
  if (app_.terminating()) {
    PostQuitMessage(0);
    return 0;
  }
  app_.fail(app_.failure_);
  PostQuitMessage(0);
  return 0;
}

LRESULT CSetupWnd::OnSetupSetText(WPARAM, LPARAM lParam) {
  // Only a live block of this process is read, never an address.
  const auto block = reinterpret_cast<HGLOBAL>(lParam);
  const auto* text = static_cast<const char*>(GlobalLock(block));
  if (!text) return 0;
  const std::size_t size = std::min(GlobalSize(block), kSetTextChars);
  app_.setText_.assign(text, strnlen(text, size));
  app_.textSet_ = true;
  GlobalUnlock(block);
  return 0;
}

LRESULT CSetupWnd::OnEndSession(WPARAM wParam, LPARAM lParam) {
  if (app_.splash_ && app_.splash_->m_hWnd) app_.splash_->SendMessage(WM_ENDSESSION, wParam, lParam);
  return 0;
}

void CSetupWnd::OnDestroy() {
  // The end destroys the window itself once the loop is over.
  if (!app_.ending_) PostQuitMessage(0);
}

// ---- application ----

CSetupApp::CSetupApp() : CWinApp("setup"), ui_(std::make_unique<SplashUi>(*this)) {}

CSetupApp::~CSetupApp() = default;

std::string CSetupApp::text(UINT id) const {
  auto it = texts_.find(id);
  return it == texts_.end() ? std::string() : it->second;
}

int CSetupApp::showBox(const std::string& message, const std::string& caption, UINT style) {
  fw::MessageBoxService* boxes = fw::shellServices().messageBox;
  if (!boxes) return 0;
  return boxes->show({outlet_.splashHandle(), message, caption, style});
}

void CSetupApp::showSplash(bool shown) {
  outlet_.showSplash(shown);
}

bool CSetupApp::loadResources() {
  resources_ = loadModule(kResourceLibrary);
  const auto file = findModuleFile(kResourceLibrary);
  std::string why = "resource library \"" + std::string(kResourceLibrary) + "\": ";
  if (!file) {
    why += "no " + moduleFileName(kResourceLibrary) + " beside setup in " + moduleDirectory().string();
  } else if (!resources_) {
    why += moduleLoadFailure();
  } else if (!fw::findResourceIn(resources_, fw::res::Type::String, dllres::IDS_CAPTION)) {
    why += file->string() + " has no text " + std::to_string(dllres::IDS_CAPTION) + ", so it is not setup's";
    freeModule(resources_);
    resources_ = nullptr;
  }
  if (resources_) return true;
  ui_->tellWhy(why);
  exitCode_ = kSetupCannotStart;
  return false;
}

BOOL CSetupApp::InitInstance() {
  termination_ = std::make_unique<SetupTermination>(*this);
  std::error_code ec;
  modulePath_ = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (!loadResources()) return FALSE;
  AfxSetResourceHandle(resources_);
  for (UINT id : kLoadedTexts) {
    auto found = static_cast<LPCSTR>(fw::findResourceIn(resources_, fw::res::Type::String, id));
    std::string loaded = found ? found : "";
    loaded.resize(std::min(loaded.size(), (isCaptionText(id) ? kCaptionChars : kTextChars) - 1));
    if (found) texts_[id] = loaded;
  }

  WNDCLASS windowClass;
  windowClass.style = CS_VREDRAW | CS_HREDRAW;
  windowClass.lpszClassName = kSetupWindowClass;
  AfxRegisterClass(&windowClass);
  mainWindow_ = std::make_unique<CSetupWnd>(*this);
  if (!mainWindow_->CreateEx(0, kSetupWindowClass, kSetupWindowTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, 0)) {
    // Nothing can show a box yet: the reason is all there is (a full runtime directory, for one).
    ui_->tellWhy("cannot make its window: " + windowCreationFailure());
    return FALSE;
  }
  m_pMainWnd = mainWindow_.get();
  termination_->setWindow(mainWindow_->m_hWnd);
  splash_ = std::make_unique<CSetupSplash>();
  if (splash_->Create(dllres::IDD_SPLASH, nullptr)) {
    splash_->SetWindowText(text(dllres::IDS_SPLASH_TITLE).c_str());
    splash_->ShowWindow(SW_SHOW);
  }
  outlet_.open(mainWindow_.get(), splash_.get());
  mainWindow_->SendMessage(WM_SETUP_START);
  return TRUE;
}

// The worker ends; once SIGTERM came it has kWorkerStops to do so, else it is
// left to the process's end. False when it was left.
bool CSetupApp::joinWorker() {
  if (!worker_) return true;
  std::optional<std::chrono::steady_clock::time_point> leaveAt;
  while (WaitForThread(worker_->m_hThread, kWorkerPoll) != WAIT_OBJECT_0) {
    if (!terminating()) continue;
    if (!leaveAt) leaveAt = std::chrono::steady_clock::now() + kWorkerStops;
    if (std::chrono::steady_clock::now() >= *leaveAt) {
      platformTrace("setup: a worker thread did not stop; left to the process's end");
      worker_ = nullptr;
      workerAbandoned_ = true;
      return false;
    }
  }
  delete worker_;
  worker_ = nullptr;
  return true;
}

void CSetupApp::startWorker(AFX_THREADPROC proc) {
  if (!joinWorker()) return;
  worker_ = AfxBeginThread(proc, this, THREAD_PRIORITY_IDLE, kWorkerStack, CREATE_SUSPENDED);
  if (!worker_) return;
  worker_->m_bAutoDelete = FALSE;
  worker_->ResumeThread();
}

UINT CSetupApp::checkThread(LPVOID param) {
  auto& app = *static_cast<CSetupApp*>(param);
  app.checks_ = runChecks(
      app.modulePath_, [&app](UINT id) { return app.text(id); }, *app.ui_);
  app.outlet_.post(app.checks_.passed ? WM_SETUP_CHECKED : WM_DESTROY);
  return 0;
}

UINT CSetupApp::copyThread(LPVOID param) {
  auto& app = *static_cast<CSetupApp*>(param);
  app.copying_ = runCopying(
      app.checks_.sourceDirectory, [&app](UINT id) { return app.text(id); }, *app.ui_, app.stop_.get_token());
  app.failure_ = app.copying_.why;
  app.outlet_.post(app.copying_.copied ? WM_SETUP_COPIED : WM_SETUP_FAILED);
  return 0;
}

void CSetupApp::launchFromServerDirectory() {
  enterSystemDirectory(checks_.serverDirectory);
  if (!serverDirectoryNamesFit(checks_.serverDirectory)) {
    showBox(kServerNameTooLong, text(dllres::IDS_CAPTION), MB_OK | MB_TASKMODAL);
    return;
  }
  showSplash(false);
  if (const UINT result = winExec("cinstall.exe -s", SW_SHOWNORMAL); result < 32) {
    ui_->tellWhy("cannot start \"cinstall.exe -s\" in " + checks_.serverDirectory + ": error " +
                 std::to_string(result));
    showBox(text(dllres::IDS_FAILURE), text(dllres::IDS_CAPTION), MB_OK);
    return;
  }
  serverLaunched_ = true;
}

void CSetupApp::launchInstaller() {
  if (!enteredSystemDirectory(copying_.temporaryDirectory)) {
    ui_->tellWhy("cannot enter the temporary directory " + copying_.temporaryDirectory);
    showBox(text(dllres::IDS_FAILURE), text(dllres::IDS_CAPTION), MB_OK);
    PostQuitMessage(0);
    return;
  }
  const bool localInstall = checks_.productsIniFound && checks_.normalMode;
  const std::string commandLine =
      installerCommandLine(copying_.temporaryDirectory, m_lpCmdLine ? m_lpCmdLine : "",
                           checks_.sourceDirectory, copying_.installerArgument, localInstall);
  if (!installer_.connect(
          commandLine, [this] { showSplash(false); }, stop_.get_token())) {
    failure_ = withRoomShortage(installer_.failure());
    mainWindow_->PostMessage(WM_SETUP_FAILED);
  }
}

// Each failure is said; the box that ends setup shows once.
void CSetupApp::fail(const std::string& why) {
  exitCode_ = kSetupFailed;
  if (!why.empty()) ui_->tellWhy(why);
  if (std::exchange(failureShown_, true)) return;
  showBox(text(dllres::IDS_FAILURE), text(dllres::IDS_CAPTION), MB_OK | MB_TASKMODAL);
}

// The installer runs as a process of its own: a runtime directory with no
// room left for its windows is the likely reason it failed.
std::string CSetupApp::withRoomShortage(std::string why) {
  if (const auto shortage = windowRoomShortage()) why += " (" + *shortage + ")";
  return why;
}

// The installer setup started ended badly: the conversation's end, if any,
// was no completed installation.
void CSetupApp::failWhenTheInstallerFailed() {
  const std::optional<ProgramEnd> end = installer_.startedInstallerEnd();
  if (!end || (end->exitStatus == 0 && end->signal == 0)) return;
  fail(withRoomShortage(end->signal ? "the installer was ended by signal " + std::to_string(end->signal)
                                    : "the installer ended with status " + std::to_string(end->exitStatus)));
}

void CSetupApp::destroyWindows() {
  // Not the main window any more: its end must not quit a loop of the end.
  m_pMainWnd = nullptr;
  outlet_.closeAndDestroyWindows();
  splash_.reset();
  mainWindow_.reset();
}

// After SIGTERM the end is short: nothing waits for the installer, and the
// restart is left to a later setup (the flag stays set).
void CSetupApp::runEnd() {
  ending_ = true;
  // A worker left running may still write what it was given: its results stay unread.
  const bool workerEnded = joinWorker();
  if (serverLaunched_) {
    destroyWindows();
    installer_.end();
    if (!terminating() && installer_.rebootPending() && takeRebootFlag()) restartWhenEveryoneAgrees();
    return;
  }
  CWaitCursor wait;
  destroyWindows();
  installer_.end();
  installer_.waitWhileInstallerRuns(stop_.get_token());
  if (!terminating()) failWhenTheInstallerFailed();
  if (workerEnded && !copying_.temporaryDirectory.empty()) {
    cleanUpTemporaryDirectory(
        copying_.temporaryDirectory, [this](UINT id) { return text(id); }, *ui_);
  }
  if (!terminating() && takeRebootFlag()) restartWhenEveryoneAgrees();
}

int CSetupApp::ExitInstance() {
  if (termination_) termination_->endBegins();
  runEnd();
  AfxSetResourceHandle(nullptr);
  if (resources_) freeModule(resources_);
  resources_ = nullptr;
  const int status = CWinApp::ExitInstance();
  // Every path that does not reach the installer's end or the server
  // installation's start is a failure: a check, the copying, a launch.
  const bool completed = installerEnded_ || serverLaunched_;
  const int code = terminating() ? kSetupTerminated
                   : exitCode_   ? exitCode_
                   : completed   ? status
                                 : kSetupFailed;
  if (workerAbandoned_) {
    // The thread left running must not meet the process's destructors.
    std::fflush(nullptr);
    ::_exit(code);
  }
  if (termination_) termination_->endDone();
  termination_.reset();
  return code;
}

}  // namespace wf::setup
