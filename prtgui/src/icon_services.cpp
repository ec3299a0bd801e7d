// Services other code asks of an icon: checking broker results, refreshing
// after re-enumeration, worker labels, the test page, Quick Setup, the
// reset of cached data and the icon's view of its alerts.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <utility>
#include <vector>

#include "broker/corbce.h"
#include "common/app_services.h"
#include "common/icon_guards.h"
#include "common/printer_icon.h"
#include "common/printer_list.h"
#include "common/quick_dlg.h"
#include "common/wait_objects.h"
#include "framework/shell_calls.h"
#include "framework/win_app.h"
#include "framework/wnd.h"
#include "icon_mutex.h"
#include "icon_strings.h"
#include "platform/clock.h"
#include "platform/regular_file.h"
#include "prtgui/supply_tables.h"
#include "wfresdll_ids.h"

using wf::prtgui::loadString;
using wf::prtgui::underIconMutex;

namespace {

// Posted to the window PrintTestPage was given. wParam is 1 when the page was written and 0
// otherwise; lParam is the icon.
constexpr UINT WM_WF_TESTPAGEDONE = 0x479;
// At most this many bytes of the file are sent, followed by a form feed.
constexpr std::size_t kTestPageBytes = 4096;

// Handed to testPageWorker, which deletes it on every path.
struct TestPageJob {
  HWND notify;
  USHORT printer;
};

// Finds the icon of `printer` in the application's list, thread-locked.
CWFPrinterIcon* findServiceIcon(USHORT printer) {
  WFAppServices* app = WFGetApp();
  CWFPrinterList* list = app ? app->GetPrinterList() : nullptr;
  return list ? list->FindPrinterIcon(printer) : nullptr;
}

void updateViews(USHORT printer) {
  WFAppServices* app = WFGetApp();
  if (app && app->GetWindowList()) app->GetWindowList()->UpdatePrinterViews(printer, nullptr);
}

void closeNotebook(HWND notebook) {
  CWnd* window = notebook ? CWnd::FromHandle(notebook) : nullptr;
  CWnd* frame = window ? window->GetParent() : nullptr;
  // Nothing is posted without a notebook handle or a parent window.
  if (frame) PostMessage(frame->GetSafeHwnd(), WM_CLOSE, 0, 0);
}

UINT refreshModelWorker(void* param) {
  // The printer handle travels in the pointer value itself.
  const auto printer = static_cast<USHORT>(reinterpret_cast<std::uintptr_t>(param));
  // The icon is looked up again here; when it is gone, the worker does nothing.
  wf::IconLock icon(findServiceIcon(printer), wf::kAdoptIconLock);
  if (!icon) return 0;
  icon->DetermineModel();
  updateViews(printer);
  icon.release();
  return 0;
}

// "VERIFY.TXT" in the program's directory, whatever the case of its name.
std::filesystem::path testPageFile() {
  WFAppServices* app = WFGetApp();
  if (!app || !app->GetProgramDirectory()) return {};
  // A directory that cannot be read sets `error` and ends the loop at once, giving an empty path
  // just as no match does.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(app->GetProgramDirectory(), error)) {
    const std::string name = entry.path().filename().string();
    if (strcasecmp(name.c_str(), "VERIFY.TXT") == 0) return entry.path();
  }
  return {};
}

bool sendTestPage(CWFPrinterIcon* icon, USHORT printer) {
  WFAppServices* app = WFGetApp();
  const short appId = app ? app->GetAppID() : 0;
  const ULONG connection = icon->GetConnection();
  const std::filesystem::path file = testPageFile();
  if (file.empty()) return false;
  const wf::UniqueFd in = wf::openRegularFile(file, O_RDONLY);
  if (!in) return false;
  // One byte more than is read, for the form feed. A 100-byte file sends 101 bytes; a 5000-byte
  // file sends its first 4096 bytes plus the form feed.
  std::vector<char> text(kTestPageBytes + 1);
  ssize_t got;
  do {
    got = ::read(in.get(), text.data(), kTestPageBytes);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return false;
  auto length = static_cast<std::uint32_t>(got);
  text[length++] = '\f';
  // Once the document is started it is always ended, even when the write fails; the answer is the
  // write's.
  if (BceStartDoc(printer, connection, 0) != 0) return false;
  const int32_t rc =
      BceWrite(static_cast<std::uint16_t>(appId), printer, connection, text.data(), &length, 0);
  BceEndDoc(printer, connection);
  return rc == 0;
}

UINT testPageWorker(void* param) {
  auto* job = static_cast<TestPageJob*>(param);
  wf::IconLock icon(findServiceIcon(job->printer), wf::kAdoptIconLock);
  if (!icon) {
    delete job;
    return 0;
  }
  const bool ok = sendTestPage(icon.get(), job->printer);
  // The result is posted even when the page failed; nothing is posted when the icon is gone.
  PostMessage(job->notify, WM_WF_TESTPAGEDONE, ok ? 1 : 0, reinterpret_cast<LPARAM>(icon.get()));
  delete job;
  icon.release();
  return 0;
}

}  // namespace

// Zero is success. On any other result, a message box appears when the icon is in use and contact
// is lost. When contact is lost or the printer is unknown, the notebook is closed, the status
// cleared and the views updated. A failure with contact kept on a known printer just gives FALSE.
BOOL CWFPrinterIcon::BCEReturnCheck(long result) {
  if (result == 0) return TRUE;
  const BOOL bidi = GetBidiActive();
  if (m_usageCount > 0 && !bidi) {
    CString text;
    AfxFormatString1(text, wfresdll::IDS_BIDI_LOST, GetLongName());
    CWinApp* app = AfxGetApp();
    CWnd* main = app ? app->GetMainWnd() : nullptr;
    MessageBox(main ? main->GetSafeHwnd() : 0, text, GetLongName(), MB_OK | MB_ICONSTOP);
  }
  if (!bidi || IsUnknownPrinter()) {
    closeNotebook(m_hOpenDlg);
    SetStatus(nullptr);
    updateViews(m_hPrinter);
  }
  return FALSE;
}

void CWFPrinterIcon::PrinterReEnum(void* record) {
  // A null record, or an empty stored name, keeps the current name.
  if (const auto* stored = static_cast<const ENUMBINARYDATA*>(record)) {
    if (stored->name[0]) SetName(wf::recordName(*stored));
    RestoreAlerts(record);
    // Initial alerts are activated only for an icon that is in use and has contact.
    if (m_usageCount > 0 && GetBidiActive()) ActivateInitialAlerts();
  }
  SetStatus(nullptr);
  // Dropping the cached records makes the next readers fetch them again.
  ResetPrinterData();
  // Asked again when its question failed (its primary ended meanwhile): the
  // model of a maker's printer is told by it.
  if (!m_physicalNameAnswered && GetBidiActive()) SetPhysicalName();
  WFAppServices* app = WFGetApp();
  // The model is looked up on a worker only when it is still unknown; graphic info is refreshed
  // only while a notebook is open.
  if (GetBidiActive() && app && GetModel().IsEmpty())
    app->BeginThread(&refreshModelWorker, reinterpret_cast<void*>(std::uintptr_t{m_hPrinter}), 0,
                     BuildDescriptiveString("RefreshPrinterModel() from CWFPrinterIcon::PrinterReEnum()"), wf::WorkKind::Background);
  if (GetBidiActive() && app && m_hOpenDlg)
    app->BeginThread(&CWFPrinterIcon::UpdateGraphicInfo, reinterpret_cast<void*>(std::uintptr_t{m_hPrinter}),
                     0, BuildDescriptiveString("UpdateGraphicInfo() from CWFPrinterIcon::PrinterReEnum()"), wf::WorkKind::Background);
  EstablishColumnData();
  if (wf::BorrowedPrinter object(this); object) {
    PRTINFO info{};
    // The count is 0 when the info query fails. The borrow is given back before
    // OnConnectionUpdated runs.
    m_connections = object->bidiGetPrinterInfo(&info) == 0 ? info.connections : 0;
    object.release();
    OnConnectionUpdated();
  }
  updateViews(m_hPrinter);
}

CString CWFPrinterIcon::BuildDescriptiveString(const char* text) {
  CString label;
  // For example, "[long name] text"; a null text leaves just the bracketed name and a space.
  label.Format("[%s] %s", static_cast<const char*>(GetLongName()), text ? text : "");
  return label;
}

BOOL CWFPrinterIcon::PrintTestPage(CWnd* notify) {
  // FALSE only for this connection value. Otherwise the answer is TRUE, even when no worker could
  // be started; the outcome comes later through WM_WF_TESTPAGEDONE.
  if (GetConnection() == 0xFFFFFFFF) return FALSE;
  WFAppServices* app = WFGetApp();
  auto* job = new (std::nothrow) TestPageJob{notify ? notify->GetSafeHwnd() : 0, m_hPrinter};
  if (!app || !job) {
    delete job;
    return TRUE;
  }
  app->BeginThread(&testPageWorker, job, 0,
                   BuildDescriptiveString("Print() from CWFPrinterIcon::PrintTestPage()"), wf::WorkKind::UserAsked);
  return TRUE;
}

namespace {

void openQuickSetup(CWFPrinterIcon* icon, CWnd* parent, const CString& file, BOOL send) {
  auto* dialog = new (std::nothrow) CQuickDlg(icon, file, 1, send, parent);
  // The dialog is modeless; one that fails to create is deleted here.
  if (dialog && !dialog->Create(CQuickDlg::IDD, parent)) delete dialog;
}

}  // namespace

void CWFPrinterIcon::DoQuickSetupSend(CWnd* parent, CString file) {
  openQuickSetup(this, parent, file, TRUE);
}

void CWFPrinterIcon::DoQuickSetupReceive(CWnd* parent, CString file) {
  openQuickSetup(this, parent, file, FALSE);
}

void CWFPrinterIcon::ResetPrinterData() {
  // Each record is freed under its own mutex, the one that readCached and underRecord take, so no
  // reader sees it half gone.
  underIconMutex(this, "DeviceChars", [&] { delete std::exchange(m_pDeviceChars, nullptr); });
  underIconMutex(this, "StorageOpts", [&] { delete std::exchange(m_pStorageOptions, nullptr); });
  if (m_pInputObj) m_pInputObj->RemoveAllInputOptions();
  if (m_pOutputObj) m_pOutputObj->RemoveAllOutputOptions();
  underIconMutex(this, "PageCount", [&] { delete std::exchange(m_pPageCounts, nullptr); });
  underIconMutex(this, "OpPanelData", [&] { FreeOPPanelData(); });
  underIconMutex(this, "CodeLevels", [&] { delete std::exchange(m_pCodeLevels, nullptr); });
}

int CWFPrinterIcon::EnableContinueAndReset(int continueButton) {
  return underIconMutex(this, "AlertLock", [&]() -> int {
    // A hard error takes precedence over the first active alert. The answer is that alert's
    // continue flag or reset flag, as continueButton chooses.
    if (!m_alertStorage.GetAnyActiveAlerts()) return FALSE;
    CWFAlertMsg* message = m_alertStorage.Get1stHardErrorMsg();
    if (!message) message = m_alertStorage.Get1stActiveAlertMsg();
    if (!message) return FALSE;
    return continueButton ? message->GetAlert()->GetEnableContinue() : message->GetAlert()->GetEnableReset();
  });
}

namespace {

// Runs one alert-storage query under the icon's recursive "AlertLock".
template <class Query>
auto underAlertLock(CWFPrinterIcon* icon, Query&& query) {
  return underIconMutex(icon, "AlertLock", [&] { return query(icon->GetAlertStorage()); });
}

}  // namespace

UINT CWFPrinterIcon::Get1stActiveAlertBMP() {
  return underAlertLock(this, [](CWFAlertStorage& s) { return s.Get1stActiveAlertBMP(); });
}
UINT CWFPrinterIcon::Get1stHardErrorBMP() {
  return underAlertLock(this, [](CWFAlertStorage& s) { return s.Get1stHardErrorBMP(); });
}
CString CWFPrinterIcon::Get1stActiveAlertStr() {
  return underAlertLock(this, [](CWFAlertStorage& s) { return s.Get1stActiveAlertStr(); });
}
CString CWFPrinterIcon::Get1stHardErrorStr() {
  return underAlertLock(this, [](CWFAlertStorage& s) { return s.Get1stHardErrorStr(); });
}
CWFAlertMsg* CWFPrinterIcon::Get1stActiveAlertMsg() {
  return underAlertLock(this, [](CWFAlertStorage& s) { return s.Get1stActiveAlertMsg(); });
}
CWFAlertMsg* CWFPrinterIcon::Get1stHardErrorMsg() {
  return underAlertLock(this, [](CWFAlertStorage& s) { return s.Get1stHardErrorMsg(); });
}
BOOL CWFPrinterIcon::GetAnyActiveAlerts() {
  return underAlertLock(this, [](CWFAlertStorage& s) { return s.GetAnyActiveAlerts(); });
}
BOOL CWFPrinterIcon::GetAnyHardErrors() {
  return underAlertLock(this, [](CWFAlertStorage& s) { return s.GetAnyHardErrors(); });
}
CWFAlertMsg* CWFPrinterIcon::IsAlertActive(UINT alertId) {
  return underAlertLock(this, [alertId](CWFAlertStorage& s) { return s.IsAlertActive(alertId); });
}
BOOL CWFPrinterIcon::RemoveAlertMsg(CWFAlertMsg* message) {
  return underAlertLock(this, [message](CWFAlertStorage& s) { return s.RemoveAlertMsg(message); });
}

// FALSE starts an iteration: the history is copied under the alert lock into this thread's
// snapshot, and its first entry is returned. TRUE gives the next entry, and null comes past the
// end. A returned pointer stays valid until this thread starts a new iteration.
CWFAlertHistoryEntry* CWFPrinterIcon::GetNextAlertHistory(BOOL next) {
  // The iteration belongs to the calling thread: a copy taken at its start.
  struct Snapshot {
    std::vector<std::unique_ptr<CWFAlertHistoryEntry>> entries;
    std::size_t position = 0;
  };
  thread_local Snapshot snapshot;
  if (!next) {
    snapshot = {};
    underAlertLock(this, [](CWFAlertStorage& s) {
      s.GetHistory().Enumerate(
          [](CWFAlertHistoryEntry* entry, std::intptr_t) {
            // Each entry is copied, so changes to the stored history do not touch an iteration
            // already under way.
            snapshot.entries.push_back(std::make_unique<CWFAlertHistoryEntry>(*entry));
            return 1;
          },
          0);
      return 0;
    });
  }
  // Asking for the next entry on a thread that never started an iteration also gives null.
  if (snapshot.position >= snapshot.entries.size()) return nullptr;
  return snapshot.entries[snapshot.position++].get();
}
