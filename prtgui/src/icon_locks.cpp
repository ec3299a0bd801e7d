// Per-printer named objects and the borrowing of the printer object.
#include "caps_snapshot.h"
#include "common/app_services.h"
#include "common/printer_icon.h"
#include "common/wait_guards.h"
#include "common/wait_objects.h"
#include "icon_mutex.h"
#include "platform/clock.h"
#include "platform/sync.h"

namespace {
// GetPrinterObj gives up and returns null when "PrtObjLock" is not had within 3000 ms.
constexpr DWORD kBorrowWaitMs = 3000;
// The number of m_prtObjUse units that LockPrinterObj takes and UnlockPrinterObj gives back; each
// borrow holds one.
constexpr LONG kUnits = 50;
}  // namespace

CString CWFPrinterIcon::GetMutexName(CString suffix) {
  // The whole address: two icons must never share a name.
  return wf::prtgui::objectName(m_hPrinter, wf::prtgui::nameAddress(this), suffix);
}

std::shared_ptr<CMutex> CWFPrinterIcon::iconMutex(const char* suffix) {
  const USHORT printer = m_hPrinter;
  std::lock_guard guard(m_iconMutexesGuard);
  // Object names carry the printer handle, so a changed handle drops every cached mutex; a caller
  // still holding a shared_ptr keeps its own alive.
  if (printer != m_iconMutexesPrinter) {
    m_iconMutexes.clear();  // a holder keeps its own
    m_iconMutexesPrinter = printer;
  }
  // An entry is reused only if its handle exists; one that failed to open is replaced below under
  // the same suffix.
  for (const auto& [kept, mutex] : m_iconMutexes)
    if (kept == suffix && mutex->GetHandle()) return mutex;
  auto mutex = std::make_shared<CMutex>(GetMutexName(suffix));
  std::erase_if(m_iconMutexes, [&](const auto& entry) { return entry.first == suffix; });
  m_iconMutexes.emplace_back(suffix, mutex);
  return mutex;
}

WFPrtObj* CWFPrinterIcon::GetPrinterObj() {
  // A borrow nested inside this thread's caps snapshot only counts up `nested`, which
  // ReleasePrinterObj counts down; it takes no mutex and no unit.
  if (const CapsSnapshot* held = ownCapsSnapshot(); held && held->borrowed) {
    ++held->nested;
    return held->borrowed;
  }
  const std::shared_ptr<CMutex> mutex = iconMutex("PrtObjLock");
  wf::HeldWait lock(*mutex, kBorrowWaitMs);
  if (lock.waitResult() == wf::kWaitTimeout) return nullptr;
  WFAppServices* app = WFGetApp();
  WFPrtObj* object = nullptr;
  // LockPrinterObj sets this flag under the same mutex, so a borrower either sees the lock or has
  // taken its unit before the lock starts draining units.
  if (!m_bPrtObjLocked && m_hPrinter != 0 && app) object = app->GetPrinterFromHandle(m_hPrinter);
  // One use unit per borrow, given back by ReleasePrinterObj once the borrower is done.
  if (object) m_prtObjUse.Wait(wf::kInfinite);
  return object;
}

void CWFPrinterIcon::ReleasePrinterObj() {
  if (const CapsSnapshot* held = ownCapsSnapshot(); held && held->nested > 0) {
    --held->nested;
    return;
  }
  m_prtObjUse.Release(1);
}

BOOL CWFPrinterIcon::LockPrinterObj() {
  const std::shared_ptr<CMutex> mutex = iconMutex("PrtObjLock");
  wf::HeldWait lock(*mutex);
  // Holding the mutex while each unit is waited for keeps new borrowers out, and they time out
  // after kBorrowWaitMs.
  for (LONG i = 0; i < kUnits; ++i) m_prtObjUse.Wait(wf::kInfinite);
  m_bPrtObjLocked = TRUE;
  lock.release();
  return TRUE;
}

BOOL CWFPrinterIcon::UnlockPrinterObj() {
  // The units go back before the flag clears. The value returned is the flag as read after the
  // mutex is let go.
  m_prtObjUse.Release(kUnits);
  const std::shared_ptr<CMutex> mutex = iconMutex("PrtObjLock");
  wf::HeldWait lock(*mutex);
  m_bPrtObjLocked = FALSE;
  lock.release();
  return m_bPrtObjLocked;
}

void CWFPrinterIcon::ThreadLock() {
  m_threadLock.Wait(wf::kInfinite);
}

void CWFPrinterIcon::ThreadUnlock() {
  m_threadLock.Release(1);
}
