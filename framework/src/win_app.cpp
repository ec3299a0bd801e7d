/*
 * The application object and the process's start: the first object made becomes the one AfxGetApp
 * returns, and its string storage backs the public text pointers. runMain creates Qt's application
 * when none exists, fills the exe name, app name, help path and command line, then runs
 * InitInstance followed by Run, or ExitInstance if InitInstance fails. A SessionEnd object lives
 * across that sequence and turns SIGTERM and the desktop's log-out request into endSession.
 * Profile values are stored in the current user's registry under Software\<registry key>\<profile
 * name>\<section>, and nothing is read or written there while the registry key is unset or empty.
 */
#include "framework/win_app.h"

#include <fcntl.h>
#include <unistd.h>
#include <QApplication>
#include <QSocketNotifier>
#include <csignal>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>

#include "frame_idle.h"
#include "framework/shell_calls.h"
#include "gui_thread.h"
#include "modal_loop.h"
#include "platform/registry_key.h"
#include "platform/thread.h"
#include "platform/trace.h"
#include "platform/unique_fd.h"
#include "thread_state.h"

IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

// Storage behind the framework's text fields.
struct CWinApp::Strings {
  // The application's text members point into these strings, so the pointers stay valid as long as
  // the object does; each setter reassigns a string and then takes its pointer again.
  std::string appName, exeName, registryKey, profileName, helpPath, cmdLine;
};

namespace {

// Holds the first application object; it is atomic because both the constructor and the destructor
// compare and swap it.
std::atomic<CWinApp*> gApp{nullptr};

}  // namespace

CWinApp* AfxGetApp() {
  return gApp.load();
}

// Registers only when no application is current, so with a second object AfxGetApp still returns
// the first. Without appName, m_pszAppName is filled by runMain from the exe name.
CWinApp::CWinApp(LPCSTR appName) : strings_(std::make_unique<Strings>()) {
  CWinApp* expected = nullptr;
  if (!gApp.compare_exchange_strong(expected, this))
    wf::platformTrace("framework: a second application object was made; the first stays current");
  if (appName) {
    strings_->appName = appName;
    m_pszAppName = strings_->appName.c_str();
  }
}

// Clears the global only if it still holds this object, so destroying a second, unregistered
// object leaves the first current.
CWinApp::~CWinApp() {
  CWinApp* self = this;
  gApp.compare_exchange_strong(self, nullptr);
}

// On any other thread this is the plain message loop; on the GUI thread Qt's loop runs, and the
// session's end is reported done before ExitInstance supplies the exit code.
int CWinApp::Run() {
  if (!wf::fw::isGuiThread()) return CWinThread::Run();
  wf::fw::runGuiLoop(this);
  wf::fw::sessionEndDone();
  return ExitInstance();
}

int CWinApp::ExitInstance() {
  return wf::fw::lastQuitCode();
}

// Writes the snapshot only on the first idle pass after a message, so a run of idle calls writes
// it once per wakeup.
BOOL CWinApp::OnIdle(LONG count) {
  const BOOL more = CWinThread::OnIdle(count);
  if (count == 0) wf::fw::writeUiSnapshot();
  return more;
}

namespace {

// SIGTERM reaches the GUI thread through a pipe; the handler only writes.
int gTerminationWriteFd = -1;

// Runs inside the signal handler and only calls write; the pipe is non-blocking, so a full pipe
// drops the byte instead of blocking, and a byte already waiting still wakes the reader. With the
// fd at -1 the write simply fails.
void noteTermination(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t written = ::write(gTerminationWriteFd, &byte, 1);
}

// Termination and the desktop's log-out end the session for every frame.
class SessionEnd {
 public:
  SessionEnd() {
    int fds[2];
    // If the pipe cannot be made, nothing further is set up: no SIGTERM handler and no log-out
    // hook.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    read_ = wf::UniqueFd(fds[0]);
    write_ = wf::UniqueFd(fds[1]);
    gTerminationWriteFd = write_.get();
    notifier_ = std::make_unique<QSocketNotifier>(read_.get(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
      char bytes[16];
      // Drains every waiting byte, so several signals that arrive before one wakeup end the
      // session only once.
      while (::read(read_.get(), bytes, sizeof bytes) > 0) {
      }
      wf::fw::endSession();
    });
    struct sigaction action {};
    action.sa_handler = noteTermination;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes calls interrupted by SIGTERM resume rather than fail with EINTR; the
    // previous handler is kept so it can be restored.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, &previous_);
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
      QObject::connect(gui, &QGuiApplication::commitDataRequest,
                       [](QSessionManager&) { wf::fw::endSession(); });
    }
  }
  // sessionOver runs in every case, but the handler is restored only when the pipe was made. The
  // fds close afterwards, when the members are destroyed.
  ~SessionEnd() {
    wf::fw::sessionOver();
    if (!write_) return;
    sigaction(SIGTERM, &previous_, nullptr);
    gTerminationWriteFd = -1;
  }

 private:
  wf::UniqueFd read_;
  wf::UniqueFd write_;
  std::unique_ptr<QSocketNotifier> notifier_;
  struct sigaction previous_ {};
};

}  // namespace

// A null company becomes the empty key, which turns profile storage off. The profile name is
// copied from the app name now; with key X and app Y the path is Software\X\Y.
void CWinApp::SetRegistryKey(LPCSTR company) {
  strings_->registryKey = company ? company : "";
  m_pszRegistryKey = strings_->registryKey.c_str();
  strings_->profileName = m_pszAppName ? m_pszAppName : "";
  m_pszProfileName = strings_->profileName.c_str();
}

// Creates the key if it is missing. The caller owns the returned key, and the callers here wrap it
// in RegistryKey.
HKEY CWinApp::GetAppRegistryKey() {
  if (!m_pszRegistryKey || !*m_pszRegistryKey || !m_pszProfileName) return nullptr;
  std::string path = std::string("Software\\") + m_pszRegistryKey + "\\" + m_pszProfileName;
  HKEY key = nullptr;
  if (wf::RegCreateKeyExA(wf::HKEY_CURRENT_USER, path.c_str(), 0, nullptr, wf::REG_OPTION_NON_VOLATILE,
                          wf::KEY_ALL_ACCESS, nullptr, &key, nullptr) != wf::ERROR_SUCCESS)
    return nullptr;
  return key;
}

HKEY CWinApp::GetSectionKey(LPCSTR section) {
  wf::RegistryKey app{GetAppRegistryKey()};
  if (!app.get() || !section) return nullptr;
  HKEY key = nullptr;
  if (wf::RegCreateKeyExA(app.get(), section, 0, nullptr, wf::REG_OPTION_NON_VOLATILE, wf::KEY_ALL_ACCESS,
                          nullptr, &key, nullptr) != wf::ERROR_SUCCESS)
    return nullptr;
  return key;
}

// Falls back to the default when the key or value is missing, or when the value is not a 4-byte
// DWORD. A default of -1 comes back as 0xFFFFFFFF.
UINT CWinApp::GetProfileInt(LPCSTR section, LPCSTR entry, int defaultValue) {
  wf::RegistryKey sec{GetSectionKey(section)};
  DWORD value = 0, type = 0, size = sizeof value;
  if (!sec.get() ||
      wf::RegQueryValueExA(sec.get(), entry, nullptr, &type, reinterpret_cast<wf::BYTE*>(&value), &size) !=
          wf::ERROR_SUCCESS ||
      type != wf::REG_DWORD || size != sizeof value)
    return static_cast<UINT>(defaultValue);
  return value;
}

CString CWinApp::GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR defaultValue) {
  wf::RegistryKey sec{GetSectionKey(section)};
  DWORD type = 0, size = 0;
  // The first query asks only for the size, which counts the stored terminator; the second fills
  // the buffer of that size.
  if (!sec.get() ||
      wf::RegQueryValueExA(sec.get(), entry, nullptr, &type, nullptr, &size) != wf::ERROR_SUCCESS ||
      type != wf::REG_SZ)
    return CString(defaultValue);
  std::string text(size, '\0');
  if (wf::RegQueryValueExA(sec.get(), entry, nullptr, &type, reinterpret_cast<wf::BYTE*>(text.data()),
                           &size) != wf::ERROR_SUCCESS)
    return CString(defaultValue);
  // The text stops at the first NUL, which drops both the stored terminator and anything after an
  // embedded NUL.
  text.resize(std::strlen(text.c_str()));  // up to the terminator
  return CString(std::move(text));
}

BOOL CWinApp::WriteProfileInt(LPCSTR section, LPCSTR entry, int value) {
  wf::RegistryKey sec{GetSectionKey(section)};
  // A negative value is stored as its two's complement, so -1 is saved as 0xFFFFFFFF and reads
  // back the same way.
  const DWORD data = static_cast<DWORD>(value);
  return sec.get() && entry &&
         wf::RegSetValueExA(sec.get(), entry, 0, wf::REG_DWORD, reinterpret_cast<const wf::BYTE*>(&data),
                            sizeof data) == wf::ERROR_SUCCESS;
}

BOOL CWinApp::WriteProfileString(LPCSTR section, LPCSTR entry, LPCSTR value) {
  // A null entry deletes the whole section, and a null value deletes just that entry.
  if (!entry) {
    wf::RegistryKey app{GetAppRegistryKey()};
    return app.get() && section && wf::RegDeleteKeyA(app.get(), section) == wf::ERROR_SUCCESS;
  }
  wf::RegistryKey sec{GetSectionKey(section)};
  if (!sec.get()) return FALSE;
  if (!value) return wf::RegDeleteValueA(sec.get(), entry) == wf::ERROR_SUCCESS;
  // The string is stored together with its terminator, strlen + 1 bytes.
  return wf::RegSetValueExA(sec.get(), entry, 0, wf::REG_SZ, reinterpret_cast<const wf::BYTE*>(value),
                            static_cast<DWORD>(std::strlen(value) + 1)) == wf::ERROR_SUCCESS;
}

int CWinApp::runMain(int argc, char** argv) {
  CWinApp* app = AfxGetApp();
  if (!app) {
    wf::platformTrace("framework: no application object");
    return -1;
  }
  // QApplication is made only when none exists. sessionEnd is declared after qt, so it is
  // destroyed first.
  std::unique_ptr<QApplication> qt;
  if (!QCoreApplication::instance()) qt = std::make_unique<QApplication>(argc, argv);

  Strings& s = *app->strings_;
  std::error_code ec;
  // Falls back to argv[0] only when /proc/self/exe cannot be read. For /opt/a/demo.bin the exe
  // name is demo and the help path is /opt/a/demo.HLP.
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec && argc > 0) exe = argv[0];
  s.exeName = exe.stem().string();
  app->m_pszExeName = s.exeName.c_str();
  if (!app->m_pszAppName) {
    s.appName = s.exeName;
    app->m_pszAppName = s.appName.c_str();
  }
  s.helpPath = (exe.parent_path() / (s.exeName + ".HLP")).string();
  app->m_pszHelpFilePath = s.helpPath.c_str();
  // Arguments are joined with single spaces and no quoting: {"prog", "a b", "c"} gives "a b c".
  for (int i = 1; i < argc; ++i) s.cmdLine += (i > 1 ? " " : "") + std::string(argv[i]);
  app->m_lpCmdLine = s.cmdLine.data();
  app->m_nThreadID = wf::currentThreadId();

  wf::fw::ensureGuiQueue();
  SessionEnd sessionEnd;
  int code;
  if (app->InitInstance()) {
    code = app->Run();
  } else {
    // When InitInstance fails, any main window is destroyed and the session end is reported before
    // ExitInstance chooses the code.
    if (app->m_pMainWnd) app->m_pMainWnd->DestroyWindow();
    wf::fw::sessionEndDone();
    code = app->ExitInstance();
  }
  return code;
}

int AfxWinMain(int argc, char** argv) {
  return CWinApp::runMain(argc, argv);
}
