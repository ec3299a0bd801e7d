#include "setup/installer_link.h"

#include <utility>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/process_list.h"

namespace wf::setup {

namespace {

// The installer's end is awaited this long once it left the process list
// (system ms).
constexpr DWORD kReapStep = 20;
constexpr int kReapSteps = 50;

// The link whose instance is live; callbacks carry no context of their own.
InstallerLink* gLiveInstallerLink = nullptr;

}  // namespace

std::string installerCommandLine(const std::string& temporaryDirectory, const std::string& setupCommandLine,
                                 const std::string& sourceDirectory, const std::string& installerArgument,
                                 bool localInstall) {
  return temporaryDirectory + "\\cinstall.exe " + (localInstall ? "-l " : "") + setupCommandLine + " -d " +
         sourceDirectory + " " + installerArgument;
}

InstallerLink::~InstallerLink() {
  end();
}

bool InstallerLink::initialize() {
  if (DdeInitializeA(&instance_, callback, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR) {
    instance_ = 0;
    return false;
  }
  gLiveInstallerLink = this;
  return true;
}

HCONV InstallerLink::tryConnect() {
  HSZ service = DdeCreateStringHandleA(instance_, kInstallerService, CP_WINANSI);
  HSZ topic = DdeCreateStringHandleA(instance_, kInstallerTopic, CP_WINANSI);
  HCONV conv = DdeConnect(instance_, service, topic, nullptr);
  if (!conv && DdeGetLastError(instance_) == DMLERR_SERVER_DIED) hungUp_ = true;
  DdeFreeStringHandle(instance_, service);
  DdeFreeStringHandle(instance_, topic);
  return conv;
}

bool InstallerLink::connect(const std::string& commandLine, const std::function<void()>& started,
                            std::stop_token stop) {
  failure_.clear();
  hungUp_ = false;
  if (!instance_) {
    failure_ = "no DDE instance to reach the installer with";
    return false;
  }
  HCONV conv = tryConnect();
  if (!conv) {
    const ChildProgram child = startChildProgram(commandLine.c_str());
    const UINT result = child.result;
    if (result <= 32) {
      failure_ = "cannot start the installer \"" + commandLine + "\": " +
                 (result == 2    ? "not found"
                  : result == 11 ? "cannot be run"
                                 : "no process could be made") +
                 " (" + std::to_string(result) + ")";
      return false;
    }
    startedPid_ = child.pid;
    startedEnd_.reset();
    if (sleepFor(kInstallerStartWait, stop)) {
      if (started) started();
      conv = tryConnect();
      if (!conv && sleepFor(kInstallerRetryWait, stop)) conv = tryConnect();
    }
  }
  if (!conv) {
    failure_ = stop.stop_requested() ? "stopped while waiting for the installer"
               : hungUp_ ? "the installer started by \"" + commandLine + "\" answered as \"" +
                               kInstallerService + "\", then " + kHungUp
                         : "the installer started by \"" + commandLine + "\" never answered as \"" +
                               kInstallerService + "\"";
    return false;
  }
  conversation_ = conv;
  HSZ item = DdeCreateStringHandleA(instance_, kInstallerItem, CP_WINANSI);
  DdeGetLastError(instance_);
  const bool adviseStood =
      DdeClientTransaction(nullptr, 0, conv, item, CF_TEXT, XTYP_ADVSTART, kAdviseStartWait, nullptr) != nullptr;
  // Refused or not answered in time, the installer is still there; otherwise
  // the conversation ended (its disconnect may still be on its way) and
  // nothing was installed.
  const UINT error = DdeGetLastError(instance_);
  if (!adviseStood && error != DMLERR_ADVACKTIMEOUT && error != DMLERR_NOTPROCESSED) hungUp_ = true;
  DdeFreeStringHandle(instance_, item);
  return true;
}

void InstallerLink::end() {
  if (!instance_) return;
  if (HCONV conv = std::exchange(conversation_, nullptr)) DdeDisconnect(conv);
  DdeUninitialize(instance_);
  instance_ = 0;
  if (gLiveInstallerLink == this) gLiveInstallerLink = nullptr;
}

HDDEDATA InstallerLink::callback(UINT type, UINT, HCONV conv, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) {
  InstallerLink* link = gLiveInstallerLink;
  if (!link) return nullptr;
  if (type == XTYP_ADVDATA) {
    link->rebootPending_ = true;
  } else if (type == XTYP_DISCONNECT) {
    // The only conversation, even when it ends before DdeConnect has answered.
    link->conversation_ = nullptr;
    if (link->onDisconnect) link->onDisconnect();
  }
  return nullptr;
}

std::optional<ProgramEnd> InstallerLink::startedInstallerEnd() {
  if (startedPid_ > 0 && !startedEnd_) {
    startedEnd_ = childProgramEnd(startedPid_);
    if (startedEnd_) startedPid_ = -1;
  }
  return startedEnd_;
}

void InstallerLink::waitWhileInstallerRuns(std::stop_token stop) {
  for (;;) {
    auto count = countProcesses(kInstallerExe);
    if (!count || *count == 0 || !sleepFor(kInstallerExitPoll, stop)) break;
  }
  // Gone from the list a moment before it can be reaped.
  for (int step = 0; step < kReapSteps && startedPid_ > 0 && !startedInstallerEnd(); ++step)
    if (!sleepFor(kReapStep, stop)) return;
}

}  // namespace wf::setup
