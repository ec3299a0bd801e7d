// The icon's cached printer records: fetched by workers and page redraws,
// read by pages that must never hang on a slow printer.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "common/app_services.h"
#include "common/icon_guards.h"
#include "common/notebook_messages.h"
#include "common/printer_icon.h"
#include "common/printer_list.h"
#include "common/wait_guards.h"
#include "framework/wnd.h"
#include "icon_records.h"
#include "platform/scope_guard.h"
#include "platform/utf8.h"

using wf::prtgui::fetchRecord;
using wf::prtgui::readCached;
using wf::prtgui::underIconMutex;

namespace {

// Posts rather than sends, so a worker thread returns at once instead of waiting on the GUI
// thread; with no notebook open nothing is posted.
void postToNotebook(CWFPrinterIcon* icon, UINT message) {
  if (HWND notebook = icon->GetOpenDlgHandle()) PostMessage(notebook, message, 0, 0);
}

// A page's refetch of a bidirectional printer's record, then a redraw.
template <class Record, class Fetch>
void refetchAndTell(CWFPrinterIcon* icon, const char* suffix, Record*& member, Fetch&& fetch) {
  // A printer that is not bidirectional keeps its cached record and gets no redraw message.
  if (!icon->GetBidiActive()) return;
  wf::BorrowedPrinter object(icon);
  if (!object) return;
  // The fetch runs against the borrowed object, so the object is released only after the record is
  // replaced, and the page is told once the new record is in place.
  fetchRecord(icon, suffix, member, true, [&](Record* r) { return fetch(object.get(), r); });
  object.release();
  postToNotebook(icon, WM_WF_UPDATEPAGE);
}

// Copies `text` into `out` (`size` bytes), cut at a UTF-8 character boundary.
void copyCut(const std::string& text, char* out, std::size_t size) {
  // One byte is kept for the terminator, so `size` must be at least 1; with the 80-byte serial
  // buffer at most 79 text bytes are copied.
  const std::size_t length = wf::utf8::cutLength(text, size - 1);
  std::memcpy(out, text.data(), length);
  out[length] = '\0';
}

// Whether `record` is cached, looked at under its mutex as the readers look.
template <class Record>
bool isCached(CWFPrinterIcon* icon, const char* suffix, Record* const& record) {
  // A mutex not obtained within the reader wait counts as not cached, the same answer readers
  // give; the result may be out of date once the mutex is released.
  wf::HeldNamedMutex mutex(icon->GetMutexName(suffix), wf::prtgui::kReaderWait);
  return mutex && record != nullptr;
}

// Carries the printer handle rather than an icon pointer, so the worker finds the icon again
// through the printer list and does nothing if it has gone. UpdatePageCounts allocates it and
// UpdatePC owns and deletes it.
struct PageCountJob {
  USHORT printer;
  BOOL reset;
};

}  // namespace

// ---- readers ----

int CWFPrinterIcon::GetDuplexOption() {
  // Each reader passes the same mutex suffix as the fetch of its record ("DeviceChars" here), so
  // reads and refetches of one record exclude each other; any nonzero duplex value reads as 1.
  return readCached(this, "DeviceChars", m_pDeviceChars, 0,
                    [](const WFPrtObj::DEVICECHARS& r) { return r.duplex ? 1 : 0; });
}

CString CWFPrinterIcon::GetSerialNo() {
  return readCached(this, "DeviceChars", m_pDeviceChars, CString(),
                    [](const WFPrtObj::DEVICECHARS& r) { return CString(r.serialNumber.c_str()); });
}

CString CWFPrinterIcon::GetRevisionLevel() {
  return readCached(this, "DeviceChars", m_pDeviceChars, CString(),
                    [](const WFPrtObj::DEVICECHARS& r) { return CString(r.revisionLevel.c_str()); });
}

unsigned long CWFPrinterIcon::GetPrinterSpeed() {
  return readCached(this, "DeviceChars", m_pDeviceChars, 0ul,
                    [](const WFPrtObj::DEVICECHARS& r) { return static_cast<unsigned long>(r.speed); });
}

unsigned long CWFPrinterIcon::GetMemorySize() {
  return readCached(this, "DeviceChars", m_pDeviceChars, 0ul,
                    [](const WFPrtObj::DEVICECHARS& r) { return static_cast<unsigned long>(r.memoryKb); });
}

int CWFPrinterIcon::GetFontCartOption() {
  return readCached(this, "StorageOpts", m_pStorageOptions, 0,
                    [](const WFPrtObj::STORAGEOPTIONS& r) { return static_cast<int>(r.fontCartridge); });
}

CString CWFPrinterIcon::GetFontCartName() {
  return readCached(this, "StorageOpts", m_pStorageOptions, CString(),
                    [](const WFPrtObj::STORAGEOPTIONS& r) { return CString(r.cartridgeName.c_str()); });
}

CString CWFPrinterIcon::GetFontCartFormat() {
  return readCached(this, "StorageOpts", m_pStorageOptions, CString(),
                    [](const WFPrtObj::STORAGEOPTIONS& r) { return CString(r.cartridgeDetail.c_str()); });
}

unsigned long CWFPrinterIcon::GetFlashSize() {
  return readCached(this, "StorageOpts", m_pStorageOptions, 0ul, [](const WFPrtObj::STORAGEOPTIONS& r) {
    return static_cast<unsigned long>(r.flashSize);
  });
}

unsigned long CWFPrinterIcon::GetFlashRemaining() {
  return readCached(this, "StorageOpts", m_pStorageOptions, 0ul, [](const WFPrtObj::STORAGEOPTIONS& r) {
    return static_cast<unsigned long>(r.flashFree);
  });
}

unsigned long CWFPrinterIcon::GetHDSize() {
  return readCached(this, "StorageOpts", m_pStorageOptions, 0ul,
                    [](const WFPrtObj::STORAGEOPTIONS& r) { return static_cast<unsigned long>(r.diskSize); });
}

unsigned long CWFPrinterIcon::GetHDRemaining() {
  return readCached(this, "StorageOpts", m_pStorageOptions, 0ul,
                    [](const WFPrtObj::STORAGEOPTIONS& r) { return static_cast<unsigned long>(r.diskFree); });
}

int CWFPrinterIcon::GetHighCapacity() {
  return readCached(this, "OutputBins", m_pOutputBins, 0,
                    [](const WFPrtObj::OUTPUTBINS& r) { return static_cast<int>(r.capacityIs500); });
}

// Counter slots 0, 1 and 3 are the ones UpdatePC also copies into m_cTotalPages, m_cPowerOnPages
// and m_cUserPageCount; slot 2 is not read here.
unsigned long CWFPrinterIcon::GetTotalPages() {
  return readCached(this, "PageCount", m_pPageCounts, 0ul, [](const WFPrtObj::PAGECOUNTDATA& r) {
    return static_cast<unsigned long>(r.counters[0]);
  });
}

unsigned long CWFPrinterIcon::GetPowerOnPages() {
  return readCached(this, "PageCount", m_pPageCounts, 0ul, [](const WFPrtObj::PAGECOUNTDATA& r) {
    return static_cast<unsigned long>(r.counters[1]);
  });
}

unsigned long CWFPrinterIcon::GetUserPageCount() {
  return readCached(this, "PageCount", m_pPageCounts, 0ul, [](const WFPrtObj::PAGECOUNTDATA& r) {
    return static_cast<unsigned long>(r.counters[3]);
  });
}

BOOL CWFPrinterIcon::HasPageCount(PageCounter counter) {
  // `counter` indexes both m_cCounted and the record's missing flags, so it must be below their
  // size.
  const auto place = static_cast<std::size_t>(counter);
  // In capture mode the answer comes from m_cCounted, which UpdatePC fills from the missing flags
  // under this same "PageCount" mutex; a mutex timeout gives FALSE.
  if (UseCapture()) {
    wf::HeldNamedMutex mutex(GetMutexName("PageCount"), wf::prtgui::kReaderWait);
    return mutex && m_cCounted[place];
  }
  return readCached(this, "PageCount", m_pPageCounts, FALSE,
                    [place](const WFPrtObj::PAGECOUNTDATA& r) { return r.missing[place] ? FALSE : TRUE; });
}

CString CWFPrinterIcon::GetCodeLevel(UINT index) {
  // Indices 0 to 10 select the eleven texts below, e.g. index 7 gives pnl; any larger index gives
  // an empty string without taking the mutex.
  if (index > 10) return CString();
  return readCached(this, "CodeLevels", m_pCodeLevels, CString(), [index](const WFPrtObj::CODELEVELS& r) {
    const std::string* texts[] = {&r.revisionLevel, &r.eng, &r.engb, &r.engf, &r.ina,  &r.ina1,
                                  &r.ina2,          &r.pnl, &r.dpx,  &r.cont, &r.flker};
    return CString(texts[index]->c_str());
  });
}

UINT CWFPrinterIcon::GetNumCodeLevels() {
  // The projection ignores the record, so the result is 1 whenever code levels are cached.
  return readCached(this, "CodeLevels", m_pCodeLevels, 0u, [](const WFPrtObj::CODELEVELS&) { return 1u; });
}

// Seven records are checked, each under its own mutex and one after another; the && stops at the
// first missing one, and TRUE means each was present when it was checked, not that all are present
// together.
BOOL CWFPrinterIcon::HoldsPrinterInformation() {
  return isCached(this, "DeviceChars", m_pDeviceChars) && isCached(this, "StorageOpts", m_pStorageOptions) &&
         isCached(this, "InputChars", m_pInputObj) && isCached(this, "OutputBins", m_pOutputObj) &&
         isCached(this, "CodeLevels", m_pCodeLevels) && isCached(this, "PageCount", m_pPageCounts) &&
         isCached(this, "OpPanelData", m_pOpPanelData);
}

// ---- fetches ----

void CWFPrinterIcon::UpdateDeviceChars() {
  refetchAndTell(this, "DeviceChars", m_pDeviceChars,
                 [](WFPrtObj* object, WFPrtObj::DEVICECHARS* r) { return object->bidiGetDeviceChars(r); });
}

void CWFPrinterIcon::UpdateStorageOptions() {
  refetchAndTell(this, "StorageOpts", m_pStorageOptions, [](WFPrtObj* object, WFPrtObj::STORAGEOPTIONS* r) {
    return object->bidiGetStorageOptions(r);
  });
}

char* CWFPrinterIcon::GetPISerialNumber() {
  // One buffer per thread: icons on other threads cannot overwrite it.
  thread_local char serial[80];
  // The buffer is reused by the next call on the same thread, so a caller must copy the text
  // before asking again.
  if (!GetBidiActive()) return nullptr;
  return underIconMutex(this, "DeviceChars", [&]() -> char* {
    // The record is fetched only when none is cached; the check and the fetch both run under the
    // DeviceChars mutex, so a concurrent refetch cannot swap the record in between.
    if (!m_pDeviceChars) {
      wf::BorrowedPrinter object(this);
      if (!object) return nullptr;
      auto* fresh = new (std::nothrow) WFPrtObj::DEVICECHARS;
      const BOOL ok = fresh && BCEReturnCheck(object->bidiGetDeviceChars(fresh));
      object.release();
      // After a failed allocation or fetch the cache stays empty and nullptr is returned; the
      // record is stored only once it is complete.
      if (!ok) {
        delete fresh;
        return nullptr;
      }
      m_pDeviceChars = fresh;
    }
    copyCut(m_pDeviceChars->serialNumber, serial, sizeof serial);
    return serial;
  });
}

UINT CWFPrinterIcon::UpdateGraphicInfo(void* printer) {
  WFAppServices* app = WFGetApp();
  CWFPrinterList* list = app ? app->GetPrinterList() : nullptr;
  // The printer handle arrives packed into the pointer, e.g. handle 12 as (void*)12, and is cast
  // back to USHORT 12 for the lookup.
  wf::IconLock held(
      list ? list->FindPrinterIcon(static_cast<USHORT>(reinterpret_cast<std::uintptr_t>(printer))) : nullptr,
      wf::kAdoptIconLock);
  CWFPrinterIcon* icon = held.get();
  // Returns 0 only when the icon is gone or no printer object can be borrowed; printers that are
  // not bidirectional and unknown printers return 1 without fetching.
  if (!icon) return 0;
  // However the reading ends, the notebook's "Reading printer information..."
  // gives way to what the printer's page holds. The frame belongs to the GUI
  // thread; its window handle is what a worker may use.
  const wf::ScopeGuard told([icon] { postToNotebook(icon, WM_WF_UPDATEPAGE); });
  if (!icon->GetBidiActive() || icon->IsUnknownPrinter()) return 1;
  wf::BorrowedPrinter object(icon);
  if (!object) return 0;
  // One data mutex at a time, in the order every multi-record fill uses.
  BOOL ok = fetchRecord(icon, "DeviceChars", icon->m_pDeviceChars, false,
                        [&](WFPrtObj::DEVICECHARS* r) { return object->bidiGetDeviceChars(r); });
  // Each fetch runs only if every earlier one succeeded; the first failure leaves the later
  // records untouched and skips the operator panel.
  ok = ok && fetchRecord(icon, "StorageOpts", icon->m_pStorageOptions, false,
                         [&](WFPrtObj::STORAGEOPTIONS* r) { return object->bidiGetStorageOptions(r); });
  ok = ok && icon->UpdateInputChars();
  ok = ok && icon->UpdateOutputBins();
  ok = ok && fetchRecord(icon, "CodeLevels", icon->m_pCodeLevels, false,
                         [&](WFPrtObj::CODELEVELS* r) { return object->bidiGetCodeLevels(r); });
  ok = ok && fetchRecord(icon, "PageCount", icon->m_pPageCounts, true,
                         [&](WFPrtObj::PAGECOUNTDATA* r) { return object->bidiGetPageCounts(r); });
  if (ok) {
    underIconMutex(icon, "OpPanelData", [&] {
      // Panel data is queried only when none is held, and a failed query frees it and skips the
      // lock query; the lock state is read again on each call that has panel data.
      if (!icon->m_pOpPanelData && !icon->BCEReturnCheck(object->bidiROPQueryData(&icon->m_pOpPanelData))) {
        icon->FreeOPPanelData();
        return;
      }
      int locked = 0;
      if (icon->BCEReturnCheck(object->bidiROPQueryLock(&locked))) icon->m_bOpPanelLock = locked;
    });
  }
  object.release();
  return 1;
}

// ---- page counts ----

void CWFPrinterIcon::UpdatePageCounts(int reset) {
  if (!GetBidiActive()) return;
  WFAppServices* app = WFGetApp();
  if (!app) return;
  // The job is allocated on the heap and its ownership passes to UpdatePC, which deletes it.
  auto* job = new PageCountJob{m_hPrinter, reset};
  // A reset clears the printer's count: the user's change, not a refresh.
  app->BeginThread(&CWFPrinterIcon::UpdatePC, job, 0,
                   BuildDescriptiveString("UpdatePC() from CWFPrinterIcon::UpdatePageCounts()"),
                   reset ? wf::WorkKind::UserAsked : wf::WorkKind::Background);
}

UINT CWFPrinterIcon::UpdatePC(void* parameter) {
  std::unique_ptr<PageCountJob> job(static_cast<PageCountJob*>(parameter));
  WFAppServices* app = WFGetApp();
  CWFPrinterList* list = app ? app->GetPrinterList() : nullptr;
  wf::IconLock icon(list && job ? list->FindPrinterIcon(job->printer) : nullptr, wf::kAdoptIconLock);
  if (!icon) return 0;
  // Without a borrowed object nothing is reset or fetched and no job-status message is posted.
  if (wf::BorrowedPrinter object(icon.get()); object) {
    BOOL ok = TRUE;
    // A failed reset skips the refresh, but the notebook is still told below.
    if (job->reset && icon->GetBidiActive()) ok = icon->BCEReturnCheck(object->bidiResetHostPageCount());
    if (ok) {
      underIconMutex(icon.get(), "PageCount", [&] {
        // The old record is dropped before fetching, so a failed fetch leaves no record at all
        // rather than the previous counts.
        delete std::exchange(icon->m_pPageCounts, nullptr);
        auto* fresh = new (std::nothrow) WFPrtObj::PAGECOUNTDATA;
        // Bidirectional state is checked again because it may have changed since the job was
        // queued.
        if (fresh && icon->GetBidiActive() && icon->BCEReturnCheck(object->bidiGetPageCounts(fresh))) {
          icon->m_pPageCounts = fresh;
          icon->m_cTotalPages = fresh->counters[0];
          icon->m_cPowerOnPages = fresh->counters[1];
          icon->m_cUserPageCount = fresh->counters[3];
          // A counter counts as present when its missing flag is clear; HasPageCount reads these
          // flags in capture mode.
          for (std::size_t i = 0; i < std::size(fresh->missing); ++i) icon->m_cCounted[i] = !fresh->missing[i];
        } else {
          delete fresh;
        }
      });
    }
    postToNotebook(icon.get(), WM_WF_JOBSTAT);
  }
  icon.release();
  // Always 0, whether or not anything was fetched.
  return 0;
}
