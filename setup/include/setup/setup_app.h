#pragma once
// The setup program: a hidden main window whose messages drive the checks,
// the copying and the installer conversation, a splash shown meanwhile, and
// the end that always runs once the message loop is over.
#include <map>
#include <memory>
#include <stop_token>
#include <string>

#include "dllres_ids.h"
#include "framework/dialog.h"
#include "framework/win_app.h"
#include "framework/win_thread.h"
#include "setup/check_sequence.h"
#include "setup/copying.h"
#include "setup/installer_link.h"
#include "setup/setup_export.h"
#include "setup/worker_outlet.h"

namespace wf::setup {

constexpr UINT WM_SETUP_START = WM_USER + 325;
constexpr UINT WM_SETUP_CHECKED = WM_USER + 320;
constexpr UINT WM_SETUP_COPY = WM_USER + 321;
constexpr UINT WM_SETUP_COPIED = WM_USER + 323;
constexpr UINT WM_SETUP_FAILED = WM_USER + 324;
constexpr UINT WM_SETUP_SETTEXT = WM_USER + 132;
constexpr UINT WM_ENDSESSION = 0x0016;

constexpr char kSetupWindowClass[] = "Setup";
constexpr char kSetupWindowTitle[] = "Corvane";
constexpr char kResourceLibrary[] = "dllres.dll";
constexpr char kServerNameTooLong[] = "Server Directory name must be no more than 8 characters.";
constexpr std::size_t kSetTextChars = 255;
// Exit statuses other than 0 (the installer was followed to its end, or the
// server installation started): setup could not start (no resource
// library), it did not complete (a check, the copying or the installer's
// start failed, or the installer it started was killed or ended with a
// status other than 0, and it said so), or SIGTERM ended it.
constexpr int kSetupCannotStart = 1;
constexpr int kSetupFailed = 2;
constexpr int kSetupTerminated = 128 + 15;

class CSetupApp;
class SetupTermination;

class WF_SETUP_EXPORT CSetupSplash : public CDialog {
 public:
  CSetupSplash() : CDialog(dllres::IDD_SPLASH) {}
  BOOL OnInitDialog() override;

 protected:
  LRESULT OnEndSession(WPARAM, LPARAM) { return 0; }
  DECLARE_MESSAGE_MAP()
};

class WF_SETUP_EXPORT CSetupWnd : public CWnd {
 public:
  explicit CSetupWnd(CSetupApp& app) : app_(app) {}

 protected:
  LRESULT OnSetupStart(WPARAM, LPARAM);
  LRESULT OnSetupChecked(WPARAM, LPARAM);
  LRESULT OnSetupCopy(WPARAM, LPARAM);
  LRESULT OnSetupCopied(WPARAM, LPARAM);
  LRESULT OnSetupFailed(WPARAM, LPARAM);
  LRESULT OnSetupSetText(WPARAM, LPARAM);
  LRESULT OnEndSession(WPARAM, LPARAM);
  void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  CSetupApp& app_;
};

class WF_SETUP_EXPORT CSetupApp : public CWinApp {
 public:
  CSetupApp();
  ~CSetupApp() override;

  BOOL InitInstance() override;
  int ExitInstance() override;

  // A text of "dllres.dll"; empty when it has none.
  std::string text(UINT id) const;
  // Shows a box owned by the splash and waits for its answer, from any thread.
  int showBox(const std::string& message, const std::string& caption, UINT style);
  void showSplash(bool shown);
  // SIGTERM came: the flow stops, the end runs in its short form.
  bool terminating() const { return stop_.stop_requested(); }

 private:
  friend class CSetupWnd;
  friend class SetupTermination;
  bool loadResources();
  bool joinWorker();
  static UINT checkThread(LPVOID app);
  static UINT copyThread(LPVOID app);
  void startWorker(AFX_THREADPROC proc);
  void launchFromServerDirectory();
  void launchInstaller();
  void fail(const std::string& why);
  static std::string withRoomShortage(std::string why);
  void failWhenTheInstallerFailed();
  void destroyWindows();
  void runEnd();

  std::string modulePath_;
  ModuleHandle resources_ = nullptr;
  std::map<UINT, std::string> texts_;
  std::unique_ptr<CSetupWnd> mainWindow_;
  std::unique_ptr<CSetupSplash> splash_;
  WorkerOutlet outlet_;  // the windows as the worker threads reach them
  std::unique_ptr<CheckUi> ui_;
  InstallerLink installer_;
  CWinThread* worker_ = nullptr;
  bool workerAbandoned_ = false;
  std::stop_source stop_;
  std::unique_ptr<SetupTermination> termination_;
  std::string failure_;  // why WM_SETUP_FAILED came, where its box does not say
  int exitCode_ = 0;      // a failure that stands whatever came before it
  bool failureShown_ = false;
  bool installerEnded_ = false;

  CheckOutcome checks_;
  CopyRun copying_;
  bool serverLaunched_ = false;
  bool ending_ = false;
  std::string setText_;
  bool textSet_ = false;
};

}  // namespace wf::setup
