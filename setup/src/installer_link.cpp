#include "setup/installer_link.h"

#include <csignal>
#include <string>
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
// Real milliseconds the installer setup gave up on has to end before it is killed.
constexpr unsigned kInstallerEndGrace = 300;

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

TryOutcome judgeTry(const TryReport& report) {
  if (!report.connected)
    return report.connectError == DMLERR_SERVER_DIED ? TryOutcome::HungUp : TryOutcome::NoAnswer;
  if (report.adviseStood) return TryOutcome::Kept;
  // Refused or not answered in time, the installer is still there, unless
  // its conversation ended meanwhile (its disconnect may still be on its way).
  const bool stillThere = !report.endedWhileAsked && (report.adviseError == DMLERR_ADVACKTIMEOUT ||
                                                      report.adviseError == DMLERR_NOTPROCESSED);
  return stillThere ? TryOutcome::Kept : TryOutcome::HungUp;
}

InstallerLink::Attempt InstallerLink::tryConnect() {
  TryReport report;
  HSZ service = DdeCreateStringHandleA(instance_, kInstallerService, CP_WINANSI);
  HSZ topic = DdeCreateStringHandleA(instance_, kInstallerTopic, CP_WINANSI);
  const HCONV conv = DdeConnect(instance_, service, topic, nullptr);
  report.connected = conv != nullptr;
  if (!conv) report.connectError = DdeGetLastError(instance_);
  DdeFreeStringHandle(instance_, service);
  DdeFreeStringHandle(instance_, topic);
  if (conv) {
    HSZ item = DdeCreateStringHandleA(instance_, kInstallerItem, CP_WINANSI);
    DdeGetLastError(instance_);
    asking_ = conv;
    askedEnded_ = false;
    report.adviseStood = DdeClientTransaction(nullptr, 0, conv, item, CF_TEXT, XTYP_ADVSTART,
                                              kAdviseStartWait, nullptr) != nullptr;
    report.adviseError = DdeGetLastError(instance_);
    report.endedWhileAsked = askedEnded_;
    asking_ = nullptr;
    DdeFreeStringHandle(instance_, item);
  }
  const TryOutcome outcome = judgeTry(report);
  if (outcome == TryOutcome::Kept) return {conv, false};
  if (conv) DdeDisconnect(conv);
  return {nullptr, outcome == TryOutcome::HungUp};
}

bool InstallerLink::connect(const std::string& commandLine, const std::function<void()>& started,
                            std::stop_token stop) {
  failure_.clear();
  if (!instance_) {
    failure_ = "no DDE instance to reach the installer with";
    return false;
  }
  Attempt attempt = tryConnect();
  bool startedOneHungUp = false;
  auto tryAgain = [&] {
    attempt = tryConnect();
    startedOneHungUp = startedOneHungUp || attempt.hungUp;
    return attempt.conversation != nullptr;
  };
  if (!attempt.conversation) {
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
      if (!tryAgain() && sleepFor(kInstallerRetryWait, stop)) tryAgain();
    }
  }
  if (!attempt.conversation) {
    if (stop.stop_requested()) {
      failure_ = "stopped while waiting for the installer";
      return false;
    }
    failure_ = "the installer started by \"" + commandLine + "\" " +
               (startedOneHungUp ? std::string("answered as \"") + kInstallerService + "\", then " + kHungUp
                                 : std::string("never answered as \"") + kInstallerService + "\"");
    if (endStartedInstaller()) failure_ += std::string("; ") + kInstallerEnded;
    return false;
  }
  conversation_ = attempt.conversation;
  // It ended as soon as its advise loop stood: the installation is over.
  if (std::exchange(askedEnded_, false)) {
    conversation_ = nullptr;
    if (onDisconnect) onDisconnect();
  }
  return true;
}

bool InstallerLink::endStartedInstaller() {
  if (startedPid_ <= 0 || startedInstallerEnd()) return false;
  const ProgramEnd end = endChildProgram(startedPid_, kInstallerEndGrace);
  startedPid_ = -1;
  // Ended by setup, its end says nothing of the installation; one that
  // ended by itself meanwhile is judged as any other.
  if (end.signal == SIGTERM || end.signal == SIGKILL) return true;
  startedEnd_ = end;
  return false;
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
  const bool kept = conv && conv == link->conversation_;
  const bool asked = conv && conv == link->asking_;
  // Anything else comes from an attempt given up as hung up.
  if (type == XTYP_ADVDATA && (kept || asked)) {
    link->rebootPending_ = true;
  } else if (type == XTYP_DISCONNECT && kept) {
    link->conversation_ = nullptr;
    if (link->onDisconnect) link->onDisconnect();
  } else if (type == XTYP_DISCONNECT && asked) {
    link->askedEnded_ = true;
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
