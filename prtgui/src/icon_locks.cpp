// Per-printer named objects and the borrowing of the printer object.
#include "common/app_services.h"
#include "common/printer_icon.h"
#include "common/wait_guards.h"
#include "common/wait_objects.h"
#include "platform/clock.h"
#include "platform/sync.h"

namespace {
constexpr DWORD kBorrowWaitMs = 3000;
constexpr LONG kUnits = 50;
}  // namespace

CString CWFPrinterIcon::GetMutexName(CString suffix) {
  CString name;
  // The whole address: two icons must never share a name.
  name.Format("%u %lx", static_cast<unsigned>(m_hPrinter),
              static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(this)));
  return name + suffix;
}

WFPrtObj* CWFPrinterIcon::GetPrinterObj() {
  wf::HeldNamedMutex lock(GetMutexName("PrtObjLock"), kBorrowWaitMs);
  if (lock.waitResult() == wf::kWaitTimeout) return nullptr;
  WFAppServices* app = WFGetApp();
  WFPrtObj* object = nullptr;
  if (!m_bPrtObjLocked && m_hPrinter != 0 && app) object = app->GetPrinterFromHandle(m_hPrinter);
  // One use unit per borrow, given back by ReleasePrinterObj once the borrower is done.
  if (object) m_prtObjUse.Wait(wf::kInfinite);
  return object;
}

void CWFPrinterIcon::ReleasePrinterObj() {
  m_prtObjUse.Release(1);
}

BOOL CWFPrinterIcon::LockPrinterObj() {
  wf::HeldNamedMutex lock(GetMutexName("PrtObjLock"));
  for (LONG i = 0; i < kUnits; ++i) m_prtObjUse.Wait(wf::kInfinite);
  m_bPrtObjLocked = TRUE;
  lock.release();
  return TRUE;
}

BOOL CWFPrinterIcon::UnlockPrinterObj() {
  m_prtObjUse.Release(kUnits);
  wf::HeldNamedMutex lock(GetMutexName("PrtObjLock"));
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
