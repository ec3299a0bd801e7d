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
// Said of the installer setup started and gave up on.
constexpr char kInstallerEnded[] = "setup ended it";

// "<temp>\cinstall.exe [-l] <setup's command line> -d <source> <line 1>":
// "-l" when "products.ini" was there and the user chose this computer.
WF_SETUP_EXPORT std::string installerCommandLine(const std::string& temporaryDirectory,
                                                 const std::string& setupCommandLine,
                                                 const std::string& sourceDirectory,
                                                 const std::string& installerArgument, bool localInstall);

// What DDE said of one try at the installer.
struct TryReport {
  bool connected = false;               // DdeConnect gave a conversation
  UINT connectError = DMLERR_NO_ERROR;  // ... or not: why
  bool adviseStood = false;            // the advise loop on "RESET" stood
  UINT adviseError = DMLERR_NO_ERROR;  // ... or not: the error its transaction left
  bool endedWhileAsked = false;        // the conversation ended while its loop was asked for
};
// What the try came to: a conversation to keep, nobody, or an installer that
// accepted and ended the conversation before its advise loop stood, having
// installed nothing.
enum class TryOutcome { Kept, NoAnswer, HungUp };
WF_SETUP_EXPORT TryOutcome judgeTry(const TryReport& report);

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
  // the start); a stop asked for ends the waits and the tries. An installer
  // that accepts and hangs up before its advise loop on "RESET" stands
  // counts as no answer. True with a conversation, whose advise loop was
  // asked for; otherwise failure() says why, and an installer this link
  // started and gave up on (not stopped) has been ended.
  bool connect(const std::string& commandLine, const std::function<void()>& started,
               std::stop_token stop = {});
  const std::string& failure() const { return failure_; }
  // Ends the conversation and the instance.
  void end();

  // How the installer this link started ended, once it has (it is reaped
  // here); nothing while it runs, when the link joined one already
  // running, whose end it cannot learn, or when the link ended it.
  std::optional<ProgramEnd> startedInstallerEnd();
  // Sleeps in steps of kInstallerExitPoll while a process "CINSTALL.EXE"
  // runs, then reaps the installer this link started; a stop ends the wait.
  void waitWhileInstallerRuns(std::stop_token stop = {});

  // The installer sent advise data: it asks for a restart.
  bool rebootPending() const { return rebootPending_; }
  bool connected() const { return conversation_ != nullptr; }
  // Runs when the kept conversation ends: the installation is over.
  std::function<void()> onDisconnect;

 private:
  static HDDEDATA callback(UINT type, UINT format, HCONV conv, HSZ hsz1, HSZ hsz2, HDDEDATA data, ULONG_PTR,
                           ULONG_PTR);
  struct Attempt {
    HCONV conversation = nullptr;
    bool hungUp = false;  // accepted, then ended before its advise loop stood
  };
  Attempt tryConnect();
  // Ends the installer this link started, still running: nobody follows it.
  bool endStartedInstaller();

  DWORD instance_ = 0;
  HCONV conversation_ = nullptr;  // kept: its advise loop was asked for
  HCONV asking_ = nullptr;        // its advise loop being asked for
  bool askedEnded_ = false;       // ... and it ended meanwhile
  bool rebootPending_ = false;
  std::string failure_;
  int startedPid_ = -1;  // the installer this link started, until reaped
  std::optional<ProgramEnd> startedEnd_;
};

}  // namespace wf::setup
