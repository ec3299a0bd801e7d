#pragma once
// Setup's side of the conversation with the installer: its command line, the
// connection (starting it when nobody answers), the advise loop on "RESET"
// and the wait for the installer's process to end.
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/dde.h"
#include "platform/process.h"
#include "platform/win_types.h"
#include "setup/setup_export.h"

namespace wf::setup {

constexpr char kInstallerService[] = "Cinstall";
constexpr char kInstallerTopic[] = "Corvane Printer Installation";
constexpr char kInstallerItem[] = "RESET";
constexpr char kInstallerExe[] = "CINSTALL.EXE";
// System milliseconds.
constexpr DWORD kInstallerStartWait = 3000;
constexpr DWORD kInstallerRetryWait = 2000;
constexpr DWORD kAdviseStartWait = 500;
constexpr DWORD kInstallerExitPoll = 1000;
// Said of an installer that ended the conversation before its advise loop stood.
constexpr char kHungUp[] = "hung up before it finished";

// "<temp>\cinstall.exe [-l] <setup's command line> -d <source> <line 1>":
// "-l" when "products.ini" was there and the user chose this computer.
WF_SETUP_EXPORT std::string installerCommandLine(const std::string& temporaryDirectory,
                                                 const std::string& setupCommandLine,
                                                 const std::string& sourceDirectory,
                                                 const std::string& installerArgument, bool localInstall);

// One DDE client instance on the thread that initialises it; its callbacks
// run there. One link may be live at a time.
class WF_SETUP_EXPORT InstallerLink {
 public:
  InstallerLink() = default;
  ~InstallerLink();
  InstallerLink(const InstallerLink&) = delete;
  InstallerLink& operator=(const InstallerLink&) = delete;

  bool initialize();
  // Connects to the installer; when nobody answers, starts `commandLine`
  // and, once it started, waits and tries twice more (`started` runs after
  // the start); a stop asked for ends the waits and the tries. True with a
  // conversation, whose advise loop on "RESET" was asked for; otherwise
  // failure() says why.
  bool connect(const std::string& commandLine, const std::function<void()>& started,
               std::stop_token stop = {});
  const std::string& failure() const { return failure_; }
  // Ends the conversation and the instance.
  void end();

  // How the installer this link started ended, once it has (it is reaped
  // here); nothing while it runs, or when the link joined one already
  // running, whose end it cannot learn.
  std::optional<ProgramEnd> startedInstallerEnd();
  // Sleeps in steps of kInstallerExitPoll while a process "CINSTALL.EXE"
  // runs, then reaps the installer this link started; a stop ends the wait.
  void waitWhileInstallerRuns(std::stop_token stop = {});

  // The installer accepted the conversation and ended it before its advise
  // loop stood: no installation was done.
  bool hungUp() const { return hungUp_; }
  // The installer sent advise data: it asks for a restart.
  bool rebootPending() const { return rebootPending_; }
  bool connected() const { return conversation_ != nullptr; }
  // Runs when the installer ends the conversation.
  std::function<void()> onDisconnect;

 private:
  static HDDEDATA callback(UINT type, UINT format, HCONV conv, HSZ hsz1, HSZ hsz2, HDDEDATA data, ULONG_PTR,
                           ULONG_PTR);
  HCONV tryConnect();

  DWORD instance_ = 0;
  HCONV conversation_ = nullptr;
  bool rebootPending_ = false;
  bool hungUp_ = false;
  std::string failure_;
  int startedPid_ = -1;  // the installer this link started, until reaped
  std::optional<ProgramEnd> startedEnd_;
};

}  // namespace wf::setup
