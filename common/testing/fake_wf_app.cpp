/*
 * Records or performs each service call the common code makes on the application, its window list
 * and its notification managers. FakeWindowList turns calls into text lines. FakeAlertManager and
 * FakeJSFManager own windows whose procedures store what arrives. FakeWFApp runs a real work queue
 * and enumeration counter, keeps blink and flash lists that tests tick, and answers settings from
 * public fields. Each recorded list sits behind a mutex and is read through a copying accessor, so
 * tests may read it while another thread writes.
 */
#include "fake_wf_app.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/printer_icon.h"
#include "framework/wnd.h"
#include "platform/module.h"
#include "platform/window_messages.h"
#include "wfprtmgr/wfprtmgr.h"

namespace wf::testing {

namespace {

// Each value is appended after a space, e.g. ("PostToAll", {1148, 0, 0}) gives "PostToAll 1148 0
// 0"; an empty name leaves a leading space.
std::string formatCall(const char* name, std::initializer_list<std::uintptr_t> values) {
  std::string line = name;
  for (auto v : values) line += " " + std::to_string(v);
  return line;
}

void postToEach(const std::vector<CWnd*>& windows, UINT message) {
  for (CWnd* window : windows) wf::postMessage(window->GetSafeHwnd(), message, 0, 0);
}

}  // namespace

void FakeWindowList::addWindow(HWND window) {
  std::lock_guard lock(m_);
  windows_.push_back(window);
}

std::vector<std::string> FakeWindowList::calls() const {
  std::lock_guard lock(m_);
  return calls_;
}

void FakeWindowList::record(std::string call) {
  std::lock_guard lock(m_);
  calls_.push_back(std::move(call));
}

void FakeWindowList::PostToAll(UINT message, WPARAM wParam, LPARAM lParam) {
  record(formatCall("PostToAll", {message, wParam, static_cast<std::uintptr_t>(lParam)}));
  // `record` has already taken and released the mutex; the windows are copied under it and posted
  // to without it.
  std::vector<HWND> windows;
  {
    std::lock_guard lock(m_);
    windows = windows_;
  }
  for (HWND window : windows) wf::postMessage(window, message, wParam, lParam);
}

void FakeWindowList::ReplacePrinter(CWFPrinterIcon* oldIcon, CWFPrinterIcon* newIcon) {
  record(formatCall("ReplacePrinter",
                    {reinterpret_cast<std::uintptr_t>(oldIcon), reinterpret_cast<std::uintptr_t>(newIcon)}));
  // A window showing the old icon shows the new one: the usage moves.
  if (!oldIcon || !newIcon || oldIcon->GetUsageCount() == 0) return;
  // Runs only when the old icon still has a usage, so its count never drops below zero here.
  oldIcon->DecrementUsageCount();
  newIcon->IncrementUsageCount();
}

void FakeWindowList::UpdatePrinterViews(USHORT printer, CWnd* skip) {
  record(formatCall("UpdatePrinterViews", {printer, reinterpret_cast<std::uintptr_t>(skip)}));
}

BOOL FakeWindowList::AnyNormalWndFound(USHORT printer) {
  record(formatCall("AnyNormalWndFound", {printer}));
  return normalWindowFound;
}

void FakeWindowList::RestoreOnError(USHORT printer) {
  record(formatCall("RestoreOnError", {printer}));
}

int FakeWindowList::GetCount() {
  return windowCount;
}

void FakeWindowList::RemovePrinter(USHORT printer, CWnd* skip) {
  record(formatCall("RemovePrinter", {printer, reinterpret_cast<std::uintptr_t>(skip)}));
}

void FakeWindowList::AnyAlerts() {
  record("AnyAlerts");
}

FakeAlertManager::FakeAlertManager() {
  window_ = wf::createWindow("WFAlertNotification", [this](HWND, std::uint32_t message, WPARAM w, LPARAM l) {
    std::lock_guard lock(m_);
    // An empty name gives " 1524 1179653 7"; `substr(1)` drops the leading space.
    received_.push_back(formatCall("", {message, w, static_cast<std::uintptr_t>(l)}).substr(1));
    return LRESULT{0};
  });
}

FakeAlertManager::~FakeAlertManager() {
  if (window_) wf::destroyWindow(window_);
}

std::vector<std::string> FakeAlertManager::received() const {
  std::lock_guard lock(m_);
  return received_;
}

FakeJSFManager::FakeJSFManager() {
  window_ = wf::createWindow("WFJSFNotification", [this](HWND, std::uint32_t message, WPARAM, LPARAM) {
    wf::Payload* payload = wf::currentPayload();
    if (message == WM_WF_JSFRECORD && payload) {
      // The block's bytes: the line and its terminator.
      std::string line(payload->begin(), payload->end());
      // Cuts the text at the first NUL, so the stored line ends before the terminator and keeps
      // nothing after it.
      line.resize(std::strlen(line.c_str()));
      std::lock_guard lock(m_);
      lines_.push_back(std::move(line));
    }
    return LRESULT{0};
  });
}

FakeJSFManager::~FakeJSFManager() {
  if (window_) wf::destroyWindow(window_);
}

std::vector<std::string> FakeJSFManager::lines() const {
  std::lock_guard lock(m_);
  return lines_;
}

FakeWFApp::FakeWFApp() : CWinApp("Wrenfield") {
  // 32-pixel and 16-pixel masked colour lists, empty at first and growing by 8 images.
  normalImages_.Create(32, 32, ILC_MASK | ILC_COLOR24, 0, 8);
  smallImages_.Create(16, 16, ILC_MASK | ILC_COLOR24, 0, 8);
  enumCounter_.create();
  // The queue is created and made accepting here; until then BeginThread queues nothing, and the
  // destructor destroys it.
  queue_.create();
  queue_.setAccepting(true);
  programDir_ = wf::moduleDirectory().string();
  setHelpFilePath(programDir_ + "/WRENFLD.HLP");
}

FakeWFApp::~FakeWFApp() {
  // Frees the lazily loaded toolkit module under the mutex before the queue is torn down.
  freeToolKit();
  queue_.destroy();
  if (netSet) wf::freeModule(netSet);
}

BOOL FakeWFApp::loadNetSetDLL(const char* name) {
  // A second load frees the earlier module first, so only one handle is ever kept.
  if (netSet) wf::freeModule(netSet);
  netSet = wf::loadModule(name);
  return netSet != nullptr;
}

std::vector<CWnd*> FakeWFApp::flashList() const {
  std::lock_guard lock(m_);
  return flashList_;
}

HINSTANCE FakeWFApp::GetToolKitDLL() {
  std::lock_guard lock(m_);
  // Loads on first use under the mutex, so concurrent first callers load the module once.
  if (!toolKit) toolKit = wf::loadModule("CORWF32.DLL");
  return toolKit;
}

void FakeWFApp::freeToolKit() {
  std::lock_guard lock(m_);
  if (toolKit) wf::freeModule(toolKit);
  toolKit = nullptr;
}

std::vector<std::string> FakeWFApp::logLines() const {
  std::lock_guard lock(m_);
  return logLines_;
}

std::uint64_t FakeWFApp::queueChecks() const {
  std::lock_guard lock(m_);
  return queueChecks_;
}

std::vector<std::pair<UINT, std::uintptr_t>> FakeWFApp::helpCalls() const {
  std::lock_guard lock(m_);
  return helpCalls_;
}

void FakeWFApp::tickBlink() {
  std::lock_guard lock(m_);
  // Posts nothing while the timer is stopped, even if windows are still listed.
  if (blinkRunning_) postToEach(blinkList_, WM_WF_BLINK);
}

void FakeWFApp::tickFlash() {
  std::lock_guard lock(m_);
  if (flashRunning_) postToEach(flashList_, WM_WF_FLASH);
}

bool FakeWFApp::blinkTimerRunning() const {
  std::lock_guard lock(m_);
  return blinkRunning_;
}

bool FakeWFApp::flashTimerRunning() const {
  std::lock_guard lock(m_);
  return flashRunning_;
}

void FakeWFApp::BeginThread(UINT (*proc)(void*), void* param, int priority, const char* name,
                            wf::WorkKind kind) {
  queue_.beginThread(proc, param, priority, name, kind);
}

BOOL FakeWFApp::ThreadMgrQIsEmpty() {
  {
    std::lock_guard lock(m_);
    // Counted under the mutex; the queue itself is asked outside it.
    ++queueChecks_;
  }
  return queue_.isEmpty();
}

CWFThread* FakeWFApp::ThreadMgrQRemoveHead() {
  CWFThread* item = queue_.removeHead();
  std::function<void()> action;
  {
    std::lock_guard lock(m_);
    // The hook is copied under the mutex and run outside it, so it may call back into this object
    // without blocking on `m_`.
    action = onItemTaken_;
  }
  // Runs only when an item was actually taken, not on an empty queue.
  if (item && action) action();
  return item;
}

void FakeWFApp::setOnItemTaken(std::function<void()> action) {
  std::lock_guard lock(m_);
  onItemTaken_ = std::move(action);
}

void FakeWFApp::Log(ULONG level, const char* format, ...) {
  // Levels above `loggingLevel` are dropped: with level 0, Log(1, …) is ignored and Log(0, …) is
  // kept.
  if (level > loggingLevel || !format) return;
  va_list args;
  va_start(args, format);
  CString line;
  line.FormatV(format, args);
  va_end(args);
  std::lock_guard lock(m_);
  logLines_.push_back(line.str());
}

WFPrtObj* FakeWFApp::GetPrinterFromHandle(USHORT printer) {
  // Counted before the lookup, so misses count too; the map wins over the manager, and with
  // neither the answer is null.
  ++printerLookups;
  auto found = printers.find(printer);
  if (found != printers.end()) return found->second;
  return prtMgr ? prtMgr->getPrinterObj(printer) : nullptr;
}

BOOL FakeWFApp::AddToBlinkList(CWnd* window) {
  std::lock_guard lock(m_);
  // Adding always starts the timer and keeps duplicates, so this returns TRUE every time.
  blinkRunning_ = true;
  blinkList_.push_back(window);
  return blinkRunning_;
}

BOOL FakeWFApp::RemoveFromBlinkList(CWnd* window) {
  std::lock_guard lock(m_);
  // Only one entry is erased, so a window added twice needs two removals.
  if (auto found = std::find(blinkList_.begin(), blinkList_.end(), window); found != blinkList_.end())
    blinkList_.erase(found);
  if (!blinkList_.empty()) return FALSE;
  // Returns TRUE only on the removal that empties a running list: added twice, the first removal
  // gives FALSE, the second TRUE.
  const bool wasRunning = std::exchange(blinkRunning_, false);
  return wasRunning;
}

WF_CASCADE_POS* FakeWFApp::GetCascadePos() {
  // The hook is cleared before it runs, so it fires once even if it asks for the cascade position
  // again.
  if (atNextCascade) std::exchange(atNextCascade, nullptr)();
  return &cascade_;
}

BOOL FakeWFApp::AddToFlashList(CWnd* window) {
  std::lock_guard lock(m_);
  // With flashing off, nothing is added and the current running state is returned unchanged.
  if (!flashIcon) return flashRunning_;
  flashRunning_ = true;
  if (std::find(flashList_.begin(), flashList_.end(), window) == flashList_.end())
    flashList_.push_back(window);
  return flashRunning_;
}

BOOL FakeWFApp::RemoveFromFlashList(CWnd* window) {
  std::lock_guard lock(m_);
  // Removes every entry of the window and does not look at `flashIcon`; returns whether the timer
  // still runs.
  std::erase(flashList_, window);
  if (flashList_.empty()) flashRunning_ = false;
  return flashRunning_;
}

CFilename FakeWFApp::GetWaveFile(int soundEvent) {
  auto found = waveFiles.find(soundEvent);
  // An event without an entry gives an empty CFilename.
  return found == waveFiles.end() ? CFilename() : CFilename(found->second.c_str());
}

void FakeWFApp::WinHelp(std::uintptr_t data, UINT command) {
  std::lock_guard lock(m_);
  // Stored as (command, data), the reverse of the argument order.
  helpCalls_.emplace_back(command, data);
}

}  // namespace wf::testing
