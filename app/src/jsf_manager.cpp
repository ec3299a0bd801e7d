// The job statistics service: its thread, its window and the file work.
#include "app/jsf_manager.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "app/jsf_files.h"
#include "app/wf_app.h"
#include "service_thread.h"
#include "common/notebook_messages.h"
#include "common/printer_icon.h"
#include "common/text_helpers.h"
#include "common/wait_guards.h"
#include "common/wait_objects.h"
#include "framework/global_memory.h"
#include "framework/shell_calls.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "wfresdll_ids.h"

namespace {

// How long Initialize waits for InitInstance to signal the start event.
constexpr DWORD kJsfStartWait = 3000;
// One budget that Shutdown shares between taking the file mutex and waiting for the thread; also
// the wait used to end a thread that made no window.
constexpr DWORD kJsfEndWait = 10000;
// Settings page opened through WM_WF_OPENSETTINGS after a retry on a full file.
constexpr LPARAM kSettingsJobStatsPage = 4;
// Kept lines go to the temporary in pieces of about this size.
constexpr std::size_t kCopyChunk = 64 * 1024;

// Function-local static shared by Initialize, which resets it, and InitInstance, which signals it.
CEvent& startJsfEvent() {
  static CEvent event;
  return event;
}

// Set while one of the record boxes is up: records then wait in the list.
std::atomic<bool> gBoxShowing{false};

// Without an application: no notebooks to tell, no owner for the boxes.
class NoHost : public WFJSFHost {
 public:
  void LockInJSFile() override {}
  void TraverseOnThread(BOOL (*)(CWFPrinterIcon*, void*), void*) override {}
  HWND GetMainWindowHandle() override { return 0; }
};

// Falls back to one static NoHost when there is no application object.
WFJSFHost* applicationHost() {
  static NoHost none;
  CWFApp* app = WFGetWFApp();
  return app ? static_cast<WFJSFHost*>(app) : &none;
}

CString loadText(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

// The text with the name in place of its "%s"; the name is never a format.
CString jsfWithName(UINT id, const CString& name) {
  // Only the first "%s" is replaced, as plain text: "Cannot open %s." with "a.log" gives "Cannot
  // open a.log.", and a text without "%s" comes back unchanged.
  std::string text = loadText(id).str();
  if (const auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, name.str());
  return text.c_str();
}

// For every printer: tracking off; an open notebook shows it.
BOOL trackingOff(CWFPrinterIcon* icon, void*) {
  icon->SetTrackingJS(FALSE);
  if (HWND notebook = icon->GetOpenDlgHandle()) PostMessage(notebook, WM_WF_JOBSTAT, 0, 0);
  return TRUE;
}

// An open notebook shows the new file's totals.
BOOL showNewFile(CWFPrinterIcon* icon, void*) {
  if (HWND notebook = icon->GetOpenDlgHandle()) PostMessage(notebook, WM_WF_JOBSTAT, 0, 0);
  return TRUE;
}

// Reads up to the first NUL but never past GlobalSize, so a block without a terminator is not
// overrun; a block that cannot be locked gives an empty string.
std::string blockText(HGLOBAL block) {
  const auto* bytes = static_cast<const char*>(GlobalLock(block));
  if (!bytes) return {};
  std::string text(bytes, strnlen(bytes, GlobalSize(block)));
  GlobalUnlock(block);
  return text;
}

}  // namespace

// "JobStatsFile", taken for the life of the object unless given back.
class JsFileLock {
 public:
  JsFileLock() { take(); }
  JsFileLock(const JsFileLock&) = delete;
  JsFileLock& operator=(const JsFileLock&) = delete;
  // Takes the mutex when nothing is held, or when the held object reports failure. Calling it
  // while the mutex is held does nothing, and after release() it takes the mutex again.
  void take() {
    if (!m_hold || !*m_hold) m_hold.emplace(WF_JSFILE_MUTEX);
  }
  void release() { m_hold.reset(); }

 private:
  std::optional<wf::HeldNamedMutex> m_hold;
};

BEGIN_MESSAGE_MAP(CWFJSFWnd, CWFHiddenWnd)
ON_MESSAGE(WM_WF_JSFRECORD, OnRecord)
ON_MESSAGE(WM_WF_JSFSETFILE, OnSetFile)
ON_MESSAGE(WM_WF_JSFDELETEJOBS, OnDeleteJobs)
ON_MESSAGE(WM_WF_JSFSETLIMIT, OnSetLimit)
END_MESSAGE_MAP()

CWFJSFWnd::~CWFJSFWnd() {
  // Deferred entries hold global blocks, except delete requests, whose lParam is a cut-off time
  // and must not be freed.
  for (auto& [message, lParam] : m_deferred)
    if (message != WM_WF_JSFDELETEJOBS) GlobalFree(reinterpret_cast<HGLOBAL>(lParam));
}

int CWFJSFWnd::showBox(HWND owner, const CString& text, UINT captionId, UINT type) {
  return MessageBox(owner, text, loadText(captionId), type);
}

int CWFJSFWnd::showBox(HWND owner, UINT textId, const CString& arg, UINT captionId, UINT type) {
  return showBox(owner, jsfWithName(textId, arg), captionId, type);
}

// While a record box is up, set-file, set-limit and delete requests are stored in arrival order
// instead of run. The box's modal loop can dispatch them on this same thread.
bool CWFJSFWnd::deferWhileBoxShows(UINT message, LPARAM lParam) {
  if (!gBoxShowing) return false;
  m_deferred.emplace_back(message, lParam);
  return true;
}

void CWFJSFWnd::repostDeferred() {
  if (gBoxShowing) return;
  // The list is swapped out before posting, so a message that is deferred again lands in a fresh
  // list.
  for (auto& [message, lParam] : std::exchange(m_deferred, {})) PostMessage(message, 0, lParam);
}

HGLOBAL CWFJSFWnd::takePending() {
  std::lock_guard lock(m_pendingLock);
  if (m_pending.IsEmpty()) return nullptr;
  // Taken from the head; the CWFoid wrapper is deleted here and the caller owns the returned
  // block.
  std::unique_ptr<CWFoid> head(static_cast<CWFoid*>(m_pending.RemoveHead()));
  return head->GetPointer();
}

// Read under the file mutex, the same lock writeRecords holds while it changes m_size.
std::uint64_t CWFJSFWnd::CountedSize() {
  JsFileLock lock;
  return m_size;
}

std::size_t CWFJSFWnd::PendingCount() {
  std::lock_guard lock(m_pendingLock);
  return static_cast<std::size_t>(m_pending.GetCount());
}

// ---- records -----------------------------------------------------------

LRESULT CWFJSFWnd::OnRecord(WPARAM, LPARAM lParam) {
  // With no open file the record is freed and lost. While a box is up it waits in the pending
  // list. Otherwise it and any pending records are written under the file mutex.
  auto block = reinterpret_cast<HGLOBAL>(lParam);
  if (!block) return 0;
  if (!m_fileOpen) {
    GlobalFree(block);
    return 0;
  }
  if (gBoxShowing) {
    std::lock_guard lock(m_pendingLock);
    m_pending.Add(new CWFoid(block));
    return 0;
  }
  JsFileLock lock;
  writeRecords(block, lock);
  // Dropped before the deferred requests are reposted, since their handlers take the mutex again.
  lock.release();
  repostDeferred();
  return 0;
}

// The "\r\n" prefix is written at most once after opening, and only to end a last line that lacks
// '\n'. m_size counts the prefix, and nothing changes when the write fails.
bool CWFJSFWnd::appendLine(const char* line, std::size_t length) {
  std::string bytes;
  if (m_needsLineEnd) bytes = "\r\n";
  bytes.append(line, length);
  if (!wf::jsFiles().append(m_file.get(), bytes.data(), bytes.size())) return false;
  m_needsLineEnd = false;
  m_size += bytes.size();
  return true;
}

// Writes this block, then pending blocks one by one. A limit of 1 KB with m_size 1000 and a
// 30-byte line gives 1000 + 30 + 2 = 1032 > 1024, which is over. A full or failing file asks
// Abort, Retry or Ignore. Ignore drops only this record and goes on. Abort turns tracking off on
// every printer and drops everything pending. Retry keeps the record pending and stops until a
// later file or limit change.
void CWFJSFWnd::writeRecords(HGLOBAL block, JsFileLock& lock) {
  while (block) {
    if (!m_fileOpen) {
      // The file went while a box was up: nothing can be written any more.
      GlobalFree(block);
      std::lock_guard pending(m_pendingLock);
      m_pending.RemoveAll();
      return;
    }
    const std::string line = blockText(block);
    const std::uint64_t limit = static_cast<std::uint64_t>(m_maxKB) * 1024;
    const bool over = m_bounded && m_size + line.size() + 2 > limit;
    if (!over && appendLine(line.data(), line.size())) {
      GlobalFree(block);
      block = takePending();
      continue;
    }
    CString text = loadText(over ? wfresdll::IDS_ABOUT_TO_EXCEED : wfresdll::IDS_JSF_IO_ERROR) +
                   loadText(wfresdll::IDS_ABORT_TEXT) +
                   loadText(over ? wfresdll::IDS_RETRY_FILE_OR_SIZE_TEXT : wfresdll::IDS_RETRY_FILE_TEXT) +
                   loadText(wfresdll::IDS_IGNORE_TEXT);
    const HWND owner = m_host->GetMainWindowHandle();
    gBoxShowing = true;
    int answer;
    if (over) {
      // For a full file the mutex is given up while the user answers, then taken again.
      lock.release();
      answer =
          showBox(owner, text, wfresdll::IDS_FILE_ERROR_CAPTION, MB_ABORTRETRYIGNORE | MB_ICONEXCLAMATION);
      lock.take();
    } else {
      answer =
          showBox(owner, text, wfresdll::IDS_FILE_ERROR_CAPTION, MB_ABORTRETRYIGNORE | MB_ICONEXCLAMATION);
    }
    // The block goes back to pending; the file-change and limit handlers call retryPending to try
    // it again.
    if (answer == IDRETRY) {
      {
        std::lock_guard pending(m_pendingLock);
        m_pending.Add(new CWFoid(block));
      }
      if (over) {
        showBox(owner, loadText(wfresdll::IDS_CHANGE_SETTINGS), wfresdll::IDS_FILE_ERROR_CAPTION, MB_OK);
        ::PostMessage(owner, WM_WF_OPENSETTINGS, 0, kSettingsJobStatsPage);
      }
      gBoxShowing = false;
      return;
    }
    gBoxShowing = false;
    GlobalFree(block);
    if (answer == IDABORT) {
      m_host->TraverseOnThread(trackingOff, nullptr);
      std::lock_guard pending(m_pendingLock);
      m_pending.RemoveAll();
      return;
    }
    block = takePending();
  }
}

// Does nothing while a box is up or with no open file.
void CWFJSFWnd::retryPending() {
  if (gBoxShowing || !m_fileOpen) return;
  if (HGLOBAL block = takePending()) {
    JsFileLock lock;
    writeRecords(block, lock);
  }
}

// ---- the file ----------------------------------------------------------

bool CWFJSFWnd::closeFile() {
  // The state is cleared even when close fails; only the result reports the failure.
  const bool closed = wf::jsFiles().close(m_file);
  m_fileName.Empty();
  m_path.clear();
  m_fileOpen = false;
  m_needsLineEnd = false;
  return closed;
}

// Equal paths match at once. Otherwise the same device and inode count as the same file, so
// another spelling of the open file matches.
bool CWFJSFWnd::sameFile(const std::filesystem::path& path) const {
  if (!m_fileOpen) return false;
  if (path == m_path) return true;
  struct stat mine {
  }, theirs{};
  return ::fstat(m_file.get(), &mine) == 0 && ::stat(path.c_str(), &theirs) == 0 &&
         mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

// failedText selects the case. IDS_OPEN_FAILED means a newly set name: its box has no owner, and
// an unreadable size refuses the file. Any other text means reopening after a delete: the main
// window owns the box, and an unknown size is taken as 0. An empty path fails with the box.
bool CWFJSFWnd::openForAppend(const CString& name, const std::filesystem::path& path, UINT failedText) {
  wf::UniqueFd file = path.empty() ? wf::UniqueFd() : wf::jsFiles().openAppend(path);
  if (!file) {
    // The open failure of a new name has no owner; that of a delete has.
    showBox(failedText == wfresdll::IDS_OPEN_FAILED ? HWND(0) : m_host->GetMainWindowHandle(), failedText,
            name, wfresdll::IDS_ERROR_CAPTION, MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  const auto size = wf::jsFiles().size(file.get());
  // After a delete the file stays in use even when its size cannot be read.
  if (!size && failedText == wfresdll::IDS_OPEN_FAILED) {
    showBox(m_host->GetMainWindowHandle(), wfresdll::IDS_SIZE_UNKNOWN, name, wfresdll::IDS_ERROR_CAPTION,
            MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  m_file = std::move(file);
  m_fileName = name;
  m_path = path;
  m_fileOpen = true;
  m_size = size.value_or(0);
  char last = '\n';
  // The last byte is read to see whether the file ends mid-line; a file ending in "\r\n" needs no
  // prefix.
  m_needsLineEnd =
      m_size > 0 && wf::jsFiles().readAt(m_file.get(), &last, 1, m_size - 1) == 1 && last != '\n';
  // A file already over the limit is warned about but still opened.
  if (m_bounded && static_cast<std::uint64_t>(m_maxKB) * 1024 < m_size)
    showBox(m_host->GetMainWindowHandle(), wfresdll::IDS_OVER_LIMIT, name, wfresdll::IDS_WARNING_CAPTION,
            MB_OK | MB_ICONINFORMATION);
  return true;
}

// An empty name only closes the file. A name that cannot be mapped gives an empty path, which
// fails with the open box. Setting the file already open changes nothing. After a successful open,
// the host locks in the file, notebooks are told, and waiting records are retried into it.
LRESULT CWFJSFWnd::OnSetFile(WPARAM, LPARAM lParam) {
  if (deferWhileBoxShows(WM_WF_JSFSETFILE, lParam)) return 0;
  auto block = reinterpret_cast<HGLOBAL>(lParam);
  const CString name = blockText(block).c_str();
  GlobalFree(block);
  const std::filesystem::path path = name.IsEmpty()
                                         ? std::filesystem::path()
                                         : wf::mapSystemPath(name.str()).value_or(std::filesystem::path());
  if (!name.IsEmpty() && !path.empty() && sameFile(path)) return 0;
  {
    JsFileLock lock;
    if (m_fileOpen) closeFile();
    if (!name.IsEmpty() && openForAppend(name, path, wfresdll::IDS_OPEN_FAILED)) {
      m_host->LockInJSFile();
      m_host->TraverseOnThread(showNewFile, nullptr);
    }
  }
  retryPending();
  repostDeferred();
  return 0;
}

LRESULT CWFJSFWnd::OnSetLimit(WPARAM, LPARAM lParam) {
  if (deferWhileBoxShows(WM_WF_JSFSETLIMIT, lParam)) return 0;
  auto block = reinterpret_cast<HGLOBAL>(lParam);
  WF_JSF_LIMIT limit{};
  // A block smaller than WF_JSF_LIMIT leaves the limit unchanged, but it is freed all the same.
  if (const void* bytes = GlobalLock(block); bytes && GlobalSize(block) >= sizeof limit) {
    std::memcpy(&limit, bytes, sizeof limit);
    GlobalUnlock(block);
    JsFileLock lock;
    m_bounded = limit.bounded;
    m_maxKB = limit.maxKB;
  }
  GlobalFree(block);
  retryPending();
  repostDeferred();
  return 0;
}

// The lParam is a cut-off time, not a block, so nothing is freed.
LRESULT CWFJSFWnd::OnDeleteJobs(WPARAM, LPARAM cutOff) {
  if (deferWhileBoxShows(WM_WF_JSFDELETEJOBS, cutOff)) return 0;
  deleteJobs(static_cast<std::time_t>(cutOff));
  repostDeferred();
  return 0;
}

// Closes the file, copies the records it keeps into a temporary in the same directory, and renames
// that over the file, then reopens it for append. If the close fails, the file is reopened and
// left as it is. If the file cannot be opened for reading, the function returns with it closed.
void CWFJSFWnd::deleteJobs(std::time_t cutOff) {
  JsFileLock lock;
  if (m_fileName.IsEmpty() || !m_fileOpen) return;
  const CString name = m_fileName;
  const std::filesystem::path path = m_path;
  const HWND owner = m_host->GetMainWindowHandle();
  const auto fail = [&](UINT text) {
    showBox(owner, text, name, wfresdll::IDS_ERROR_CAPTION, MB_OK | MB_ICONEXCLAMATION);
  };
  if (!closeFile()) {
    fail(wfresdll::IDS_CLOSE_FAILED);
    // The records still to come go on into the file as it is.
    openForAppend(name, path, wfresdll::IDS_REOPEN_FAILED);
    return;
  }
  wf::UniqueFd source = wf::jsFiles().openRead(path);
  if (!source) {
    fail(wfresdll::IDS_READ_OPEN_FAILED);
    return;
  }
  // The copy replaces the file in one step, or the file stays as it was.
  std::filesystem::path tempName;
  wf::UniqueFd temp = wf::jsFiles().createTemporary(path.parent_path(), &tempName);
  if (!temp) {
    fail(wfresdll::IDS_TEMP_OPEN_FAILED);
  } else {
    std::uint64_t offset = 0;
    // The callback tracks its own offset with readAt, so the reader sees the file in order; a
    // negative result is passed through as an error.
    wf::LineReader reader([&](char* buffer, std::size_t bytes) {
      const long n = wf::jsFiles().readAt(source.get(), buffer, bytes, offset);
      if (n > 0) offset += static_cast<std::uint64_t>(n);
      return n;
    });
    bool ok = true;
    std::string line, kept;
    const auto writeKept = [&] {
      ok = ok && wf::jsFiles().write(temp.get(), kept.data(), kept.size());
      kept.clear();
    };
    // Each kept line gets "\r\n" and is buffered; the buffer is written whenever it reaches 64
    // KiB, and the rest is written after the loop.
    while (ok && reader.next(line)) {
      if (!wf::jsKeepRecord(line, cutOff)) continue;
      kept.append(line).append("\r\n");
      if (kept.size() >= kCopyChunk) writeKept();
    }
    writeKept();
    // The copy counts only if every write worked, the reader saw no error and fsync succeeded.
    ok = ok && !reader.failed() && wf::jsFiles().flush(temp.get());
    source.reset();
    temp.reset();
    // Both descriptors are closed before the rename. On any failure the temporary is removed and
    // the original file stays untouched.
    if (ok && !wf::jsFiles().rename(tempName, path)) ok = false;
    if (!ok) {
      wf::jsFiles().remove(tempName);
      fail(wfresdll::IDS_TEMP_WRITE_FAILED);
    }
  }
  source.reset();
  // IDS_REOPEN_FAILED takes the reopen branch of openForAppend.
  openForAppend(name, path, wfresdll::IDS_REOPEN_FAILED);
}

// Called by Shutdown from another thread while it holds the file mutex. Records over the limit are
// dropped, and failed appends are ignored.
void CWFJSFWnd::CloseAtShutdown() {
  if (m_fileOpen) {
    // One more try for what waited on a full or failing file; no boxes now.
    while (HGLOBAL block = takePending()) {
      const std::string line = blockText(block);
      GlobalFree(block);
      const bool over = m_bounded && m_size + line.size() + 2 > static_cast<std::uint64_t>(m_maxKB) * 1024;
      if (!over) appendLine(line.data(), line.size());
    }
  }
  closeFile();
}

// Closes the file and drops pending records under the file mutex.
void CWFJSFWnd::OnHiddenDestroy() {
  JsFileLock lock;
  closeFile();
  std::lock_guard pending(m_pendingLock);
  m_pending.RemoveAll();
}

// ---- the thread and the manager -------------------------------------------

IMPLEMENT_DYNCREATE(CWFJSFWndThread, CWinThread)

CWFJSFWndThread::CWFJSFWndThread() = default;

BOOL CWFJSFWndThread::InitInstance() {
  const BOOL created = m_wnd.CreateHidden();
  // The handle is stored before the event is signalled, so Initialize sees it once its wait
  // returns.
  if (created) {
    m_hWndJSF = m_wnd.GetSafeHwnd();
    m_pMainWnd = &m_wnd;
  } else {
    m_bAutoDelete = FALSE;  // see service_thread.h
  }
  // Signalled on failure too, so Initialize need not wait the full time.
  startJsfEvent().Signal();
  return created;
}

CWFJSFManager::~CWFJSFManager() {
  Shutdown();
}

// The event is reset before the thread starts. The thread is created suspended so its host is set
// before InitInstance can run. Returns FALSE when the start signal does not come in time, or when
// the thread made no window.
BOOL CWFJSFManager::Initialize() {
  startJsfEvent().Reset();
  auto* thread = static_cast<CWFJSFWndThread*>(
      AfxBeginThread(RUNTIME_CLASS(CWFJSFWndThread), THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED));
  if (!thread) return FALSE;
  thread->m_wnd.SetHost(m_host ? m_host : applicationHost());
  // Kept even when it is late, so Shutdown can still end it.
  m_pThread = thread;
  m_hThread = thread->m_hThread;
  thread->ResumeThread();
  if (startJsfEvent().Wait(kJsfStartWait) != WAIT_OBJECT_0) return FALSE;
  if (!thread->m_hWndJSF) {
    wf::app::deleteFailedServiceThread(m_pThread, m_hThread, kJsfEndWait);
    return FALSE;
  }
  return TRUE;
}

// Does nothing without a thread. The file is given a last write only if the mutex comes within the
// budget, but WM_CLOSE is posted either way. The thread wait gets what is left of the same budget.
// Both pointers are cleared, so a second call does nothing.
void CWFJSFManager::Shutdown() {
  if (!m_pThread) return;
  if (HWND window = m_pThread->m_hWndJSF) {
    // One budget for the lock and the thread together.
    const auto deadline = wf::deadlineAfter(kJsfEndWait);
    // The remaining time is divided by wf::timeScale() and converted to a DWORD for the waits.
    const auto left = [&] { return static_cast<DWORD>(wf::msUntil(deadline) / wf::timeScale()); };
    if (wf::HeldNamedMutex mutex(WF_JSFILE_MUTEX, left()); mutex) m_pThread->m_wnd.CloseAtShutdown();
    ::PostMessage(window, WM_CLOSE, 0, 0);
    if (WaitForThread(m_hThread, left()) != WAIT_OBJECT_0) {
      // Inside one of its boxes: it ends once the user answers.
      if (WFAppServices* app = WFGetApp()) app->Log(1, "Job statistics service did not end within 10 s\n");
    }
  }
  m_pThread = nullptr;
  m_hThread = nullptr;
}

HWND CWFJSFManager::GetNotificationWindow() {
  // 0 without a thread; the stored handle is an atomic load.
  return m_pThread ? m_pThread->m_hWndJSF.load() : 0;
}

CWFJSFWnd* CWFJSFManager::GetWindowObject() {
  return m_pThread ? &m_pThread->m_wnd : nullptr;
}

// ---- the keep rule of a delete ------------------------------------------

namespace wf {

// Keeps or drops a line by the date in its first six comma-separated fields: field 1 weekday, 2
// month name, 3 day, 5 year. A line with fewer than six commas is dropped. Any field that cannot
// be read keeps the line. A readable date keeps it only when that day's local midnight is not
// before cutOff, so a record from the cut-off's own day goes when cutOff falls after that
// midnight.
bool jsKeepRecord(std::string_view line, std::time_t cutOff) {
  std::string_view fields[6];
  std::size_t start = 0;
  for (int i = 0; i < 6; ++i) {
    const std::size_t comma = line.find(',', start);
    if (comma == std::string_view::npos) return false;  // fewer than six commas
    fields[i] = line.substr(start, comma - start);
    start = comma + 1;
  }
  // Only a date read whole can make a line go: a field that cannot be read
  // (the empty port of a printer without ports among them) keeps it.
  for (const std::string_view field : fields)
    if (field.find_first_not_of(" \t") == std::string_view::npos) return true;
  // The weekday must equal one of these ignoring case and be exactly three characters, so "Tues"
  // keeps the line.
  static constexpr std::string_view kWeekdays[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
  const std::string_view weekday = fields[1];
  if (std::none_of(std::begin(kWeekdays), std::end(kWeekdays), [weekday](std::string_view name) {
        return weekday.size() == name.size() && ::strncasecmp(weekday.data(), name.data(), name.size()) == 0;
      }))
    return true;
  const int month = StrMonthToInt(std::string(fields[2]).c_str());
  // A month read as 0 keeps the line.
  if (month == 0) return true;
  // Accepts leading digits and ignores what follows ("7th" reads as 7); errno catches values out
  // of long's range.
  const auto number = [](std::string_view field, long* value) {
    const std::string text(field);
    char* end = nullptr;
    errno = 0;
    *value = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && end != text.c_str();
  };
  long day = 0, year = 0;
  // A date the C library cannot place is kept.
  if (!number(fields[3], &day) || !number(fields[5], &year) || year < INT_MIN + 1900L || year > INT_MAX ||
      day < INT_MIN || day > INT_MAX)
    return true;
  // Records come in date order, so the last day's midnight is mostly the next one's.
  thread_local long lastYear = 0, lastMonth = 0, lastDay = 0;
  // The cache starts as a failed time, and it is recomputed whenever year, month or day differ
  // from the last line.
  thread_local std::time_t lastMidnight = -1;
  if (year != lastYear || month != lastMonth || day != lastDay) {
    std::tm midnight{};
    midnight.tm_year = static_cast<int>(year - 1900);
    midnight.tm_mon = month - 1;
    midnight.tm_mday = static_cast<int>(day);
    midnight.tm_isdst = -1;
    lastMidnight = std::mktime(&midnight);
    lastYear = year;
    lastMonth = month;
    lastDay = day;
  }
  // mktime returns -1 for a date it cannot place, and such a line is kept.
  if (lastMidnight == static_cast<std::time_t>(-1)) return true;
  return lastMidnight >= cutOff;
}

}  // namespace wf
