// The inventory's two workers: the data file from the printers' records, and
// the report from a data file onto a printer context made on the GUI thread.
// Each reaches its dialog only through posts to the status dialog's handle.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <new>

#include "app/inventory_dlg.h"
#include "app/inventory_file.h"
#include "app/inventory_report.h"
#include "app/list_view.h"
#include "common/app_services.h"
#include "common/icon_guards.h"
#include "common/printer_icon.h"
#include "common/printer_list.h"
#include "framework/dc.h"
#include "framework/gdi.h"
#include "platform/clock.h"
#include "platform/regular_file.h"
#include "platform/trace.h"

namespace wf::inventory {

namespace {

constexpr int kReportPoints = 10;
// Pause between checks of the worker's running flag in StopRunningWorker.
constexpr std::uint32_t kStopPoll = 10;

// The one run whose worker may be running, for shutdown.
std::mutex gActiveLock;
// Held weakly, so it never keeps a finished run alive: once the last owner drops the run, lock()
// yields null and StopRunningWorker treats it as nothing to stop.
std::weak_ptr<Run> gActiveRun;

// PostMessage only queues the message, so the worker never waits on the GUI thread; a failed post
// is ignored.
void post(const Run& run, UINT message, WPARAM w = 0, LPARAM l = 0) {
  ::PostMessage(run.status, message, w, l);
}

// The counter is raised before the post, so a dialog that reads run.progress on the step message
// sees at least this step.
void step(Run& run) {
  ++run.progress;
  post(run, WM_WF_INVSTEP);
}

// std::exchange reads pNext before the entry is deleted, so the chain is never followed through
// freed memory.
void deleteChain(_WF_PRINTER_INFO* entry) {
  while (entry) delete std::exchange(entry, entry->pNext);
}

CWFPrinterList* printers() {
  WFAppServices* app = WFGetApp();
  return app ? app->GetPrinterList() : nullptr;
}

// Writes one record per entry into the shared buffer and counts only those written. An entry whose
// printer has no icon is skipped, but it still takes a step, so progress still reaches the range
// set by the caller.
int writeRecords(Run& run, int fd, char* buffer, std::uint16_t& count) {
  CWFPrinterList* list = printers();
  for (_WF_PRINTER_INFO* entry : run.entries) {
    // Checked before each entry; returning here leaves the header's count and checksum unpatched.
    if (run.cancel) return kCancelled;
    if (wf::IconLock icon(list ? list->FindPrinterIcon(entry->hPrinter) : nullptr, wf::kAdoptIconLock);
        icon) {
      const short length = icon->GetInventoryData(entry, buffer);
      icon.release();
      // A negative length from the icon means no record, and the whole file is given up.
      if (length < 0) return kRecordFailed;
      ++count;
      if (!WriteRecordBytes(fd, buffer, static_cast<std::size_t>(length))) return kIoError;
    }
    step(run);
  }
  return kOk;
}

}  // namespace

// Each element of entries heads its own pNext chain, and all of them are freed here. The printer
// DC made for the run is also deleted here, so it lives exactly as long as the Run.
Run::~Run() {
  for (_WF_PRINTER_INFO* entry : entries) deleteChain(entry);
  if (printer) ::DeleteDC(printer);
}

// The file is truncated and given its header before the empty check, so with no printers it holds
// only a header and kNoPrinters is returned.
int CreateDataFile(Run& run) {
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kMaxRecord]);
  if (!buffer) return kNoMemory;
  const wf::UniqueFd file = wf::openRegularFile(run.dataFile, O_RDWR | O_CREAT | O_TRUNC);
  if (!file) return kIoError;
  if (!WriteHeader(file.get(), static_cast<std::uint32_t>(wf::now()))) return kIoError;
  if (run.entries.empty()) return kNoPrinters;

  // The range is entries + 2: one step after sorting, one after the serial fold, then one per
  // entry. With 3 printers the range is 5 and the last writeRecords step brings progress to 5.
  post(run, WM_WF_INVSETRANGE, run.entries.size() + 2);
  run.progress = 0;
  // Names are compared ignoring case; the stable sort keeps equal names in their original order.
  if (!run.windowOnly)
    std::stable_sort(run.entries.begin(), run.entries.end(), [](auto* a, auto* b) {
      return ::strcasecmp(a->strName.str().c_str(), b->strName.str().c_str()) < 0;
    });
  step(run);

  // The icon answers in one buffer per thread: each answer is copied at once.
  CWFPrinterList* list = printers();
  // An entry whose printer has no icon, or whose icon gives no serial, answers nullopt.
  FoldEntries(run.entries, [list](const _WF_PRINTER_INFO& entry) -> SerialAnswer {
    wf::IconLock icon(list ? list->FindPrinterIcon(entry.hPrinter) : nullptr, wf::kAdoptIconLock);
    if (!icon) return std::nullopt;
    const char* serial = icon->GetPISerialNumber();
    if (!serial) return std::nullopt;
    return std::string(serial);
  });
  step(run);

  // The count is known only after every record is written, so it and the checksum are patched into
  // the file afterwards.
  std::uint16_t count = 0;
  const int written = writeRecords(run, file.get(), buffer.get(), count);
  // On cancel or failure, the return happens before patching.
  if (written != kOk) return written;
  if (!PatchCount(file.get(), count) || !PatchChecksum(file.get())) return kIoError;
  return kOk;
}

namespace {

// Failure::io, and any value not listed, falls through to kIoError.
int failureCode(Failure failure) {
  switch (failure) {
    case Failure::none:
      return kOk;
    case Failure::missing:
      return kNoFile;
    case Failure::damaged:
      return kDamaged;
    case Failure::io:
      break;
  }
  return kIoError;
}

// Draws each laid-out page on its own sheet.
class PageDrawer {
 public:
  explicit PageDrawer(CDC& dc) : dc_(dc) {}
  // Returns false at the first failing call and keeps its code for code(); code_ stays kOk until a
  // failure.
  bool operator()(const ReportPage& page) {
    if (dc_.StartPage() <= 0) return fail(kDocumentFailed);
    for (const ReportLine& line : page.lines)
      if (!dc_.TextOut(line.x, line.y, CString(line.text))) return fail(kTextFailed);
    if (dc_.EndPage() <= 0) return fail(kDocumentFailed);
    return true;
  }
  int code() const { return code_; }

 private:
  bool fail(int code) {
    code_ = code;
    return false;
  }
  CDC& dc_;
  int code_ = kOk;
};

// Prints one copy of the file from the reader's current position. Every exit after StartDoc goes
// through AbortDoc or EndDoc, so no document is left open. A step is taken for each record read,
// whether or not it is printed.
int printCopy(Run& run, Reader& reader, CDC& dc, const ReportMetrics& metrics) {
  if (dc.StartDoc(run.dataFile.c_str()) <= 0) return kDocumentFailed;
  PageDrawer drawer(dc);
  ReportOptions options{run.newPage, run.includeNonBidirectional, run.header, reader.header().created};
  // std::ref makes the layout call this drawer itself, so the failure code it records can be read
  // back here with drawer.code().
  ReportLayout layout(metrics, options, ResourceStrings(), std::ref(drawer));
  Record record;
  for (std::uint16_t i = 0; i < reader.header().count; ++i) {
    if (run.cancel) {
      dc.AbortDoc();
      return kCancelled;
    }
    step(run);
    if (Failure failure = reader.Next(record); failure != Failure::none) {
      dc.AbortDoc();
      return failureCode(failure);
    }
    // Records without communication are skipped unless includeNonBidirectional is set.
    if ((record.communication || run.includeNonBidirectional) && !layout.Add(record)) {
      dc.AbortDoc();
      return drawer.code();
    }
  }
  if (!layout.Finish()) {
    dc.AbortDoc();
    return drawer.code();
  }
  return dc.EndDoc() > 0 ? kOk : kDocumentFailed;
}

}  // namespace

// Open and CheckAll must both succeed before the printer is touched. The progress range is the
// record count. Copies below 1 still print once.
int PrintDataFile(Run& run) {
  Reader reader;
  // The whole file is checked before a document starts.
  if (Failure failure = reader.Open(run.dataFile); failure != Failure::none) return failureCode(failure);
  if (Failure failure = reader.CheckAll(); failure != Failure::none) return failureCode(failure);
  post(run, WM_WF_INVSETRANGE, reader.header().count);
  step(run);

  CDC* dc = CDC::FromHandle(run.printer);
  if (!dc) return kDocumentFailed;
  // Labels align their values with blanks: a fixed-pitch font.
  CFont font;
  // The height is in device pixels and negative, which GDI reads as a character height. At 600
  // dpi, -(10 * 600 / 72) gives -83 in integer division.
  font.CreateFont(-(kReportPoints * dc->GetDeviceCaps(LOGPIXELSY) / 72), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                  FIXED_PITCH | FF_MODERN, nullptr);
  CFont* previous = dc->SelectObject(&font);
  TEXTMETRIC tm;
  dc->GetTextMetrics(&tm);
  ReportMetrics metrics;
  metrics.pageWidth = dc->GetDeviceCaps(HORZRES);
  metrics.pageHeight = dc->GetDeviceCaps(VERTRES);
  // Line spacing is the font height plus its external leading.
  metrics.lineHeight = static_cast<int>(tm.tmHeight + tm.tmExternalLeading);
  // The lambda keeps dc, so it is valid only while the DC is.
  metrics.textWidth = [dc](const std::string& text) { return static_cast<int>(dc->GetTextExtent(text).cx); };

  int code = kOk;
  // Stops at the first copy whose code is not kOk. Every copy after the first rewinds the reader
  // first.
  for (int copy = 0; copy < std::max(1, run.copies) && code == kOk; ++copy) {
    if (copy > 0) {
      if (Failure failure = reader.Rewind(); failure != Failure::none) code = failureCode(failure);
      if (code != kOk) break;
    }
    code = printCopy(run, reader, *dc, metrics);
  }
  // Restores the old font before `font` is destroyed at the end of the scope.
  dc->SelectObject(previous);
  return code;
}

// A dot counts as an extension only when it comes after the last slash or backslash:
// "/tmp/inv.dat" gives "/tmp/inv.pdf", but "C:\a.b\inv" gives "C:\a.b\inv.pdf".
std::string SuggestedPdf(const std::string& dataFile) {
  const std::size_t slash = dataFile.find_last_of("/\\");
  const std::size_t dot = dataFile.find_last_of('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? dataFile.substr(0, dot) : dataFile) + ".pdf";
}

// Replaces any earlier registration, holding the run only weakly.
void RegisterActive(const std::shared_ptr<Run>& run) {
  std::lock_guard lock(gActiveLock);
  gActiveRun = run;
}

// Returns true when no registered run is running. Otherwise it sets cancel and polls until running
// clears, returning false if the bound passes first. The registry lock is dropped before the wait,
// so RegisterActive is not blocked meanwhile.
bool StopRunningWorker(std::uint32_t ms) {
  std::shared_ptr<Run> run;
  {
    std::lock_guard lock(gActiveLock);
    run = gActiveRun.lock();
  }
  if (!run || !run->running) return true;
  run->cancel = true;
  // The status dialog joins the worker on its end post; here it is only awaited.
  const auto deadline = wf::deadlineAfter(ms);
  while (run->running) {
    if (wf::msUntil(deadline) <= 0) {
      wf::platformTrace("inventory: a worker outlived the shutdown's bound");
      return false;
    }
    wf::sleepFor(kStopPoll);
  }
  return true;
}

}  // namespace wf::inventory
