#pragma once
// WFPrtMgr, the printer manager: holds one request object per printer the
// broker reports and calls an enumeration callback for each printer found.
// The user-interface modules reach it only through its virtual operations.
#include <chrono>
#include <cstdint>
#include <memory>

#include "broker/corbce.h"
#include "prtobj/wfprtobj.h"
#include "wfprtmgr/wfprtmgr_export.h"

// (printer or null at the end, request data, reason) -> 0 when nothing was
// made of the printer. Reasons: 1 before a known printer is initialised
// again, 2 after it; 3 with a null printer for the end of a request whose
// manager was stopped or deleted first (its result is no longer wanted:
// the callback may only free its data); 0 otherwise.
using WFENUMPRINTERSPROC = WFPrtObj::ULONG (*)(WFPrtObj* printer, std::uintptr_t data,
                                               WFPrtObj::ULONG reason);

constexpr WFPrtObj::ULONG WF_ENUM_REASON_NEW = 0;
constexpr WFPrtObj::ULONG WF_ENUM_REASON_REINIT_START = 1;
constexpr WFPrtObj::ULONG WF_ENUM_REASON_REINIT_DONE = 2;
constexpr WFPrtObj::ULONG WF_ENUM_REASON_ABANDONED = 3;

class WF_WFPRTMGR_EXPORT WFPrtMgr {
 public:
  explicit WFPrtMgr(short appId);
  WFPrtMgr(const WFPrtMgr&) = delete;
  WFPrtMgr& operator=(const WFPrtMgr&) = delete;
  // Waits for no enumeration: one still running ends on its own, drops what
  // it finds from then on and ends its request with reason 3. The objects
  // are freed with the last of the manager and its enumerations. A callback
  // already running may still reach the manager: see stopEnumerations.
  virtual ~WFPrtMgr();

  // Ends every enumeration as deleting does, and waits up to `bound` for a
  // callback call already running to return (never for a printer): true
  // when none runs any more, and from then on each request makes only its
  // call of reason 3, so the manager may go though its walks are still out.
  virtual bool stopEnumerations(std::chrono::steady_clock::duration bound);

  short getBceAppId() const;
  // The application registered again (its broker primary went away): the
  // manager and every request object it made ask under the new id.
  void setBceAppId(short appId);

  // The request object of a handle, null for one the manager does not know.
  virtual WFPrtObj* getPrinterObj(WFPrtObj::USHORT handle);
  // Forgets the handle; its object lives until the manager goes.
  virtual void removePrinter(WFPrtObj::USHORT handle);
  // Where the broker first handed the printer on to this manager, 0 first:
  // the order printers are found in, whichever is identified first.
  // kNeverHandedOn for a handle it never handed on.
  static constexpr WFPrtObj::ULONG kNeverHandedOn = 0xFFFFFFFF;
  WFPrtObj::ULONG getHandOverOrder(WFPrtObj::USHORT handle);
  // A fresh enumeration of every transport: one call per printer, each as
  // soon as it is identified (several printers are identified at once; the
  // calls, and a known printer's bracket of reasons 1 and 2, come one at a
  // time), then one null call. Returns the broker's result.
  virtual WFPrtObj::LONG enumAllPrinters(WFENUMPRINTERSPROC callback, std::uintptr_t data);
  // The same on a thread of its own, after `prepare(data)` there; returns at
  // once. The thread never touches the manager object itself.
  virtual void startEnumAllPrinters(void (*prepare)(std::uintptr_t data), WFENUMPRINTERSPROC callback,
                                    std::uintptr_t data);
  // Exactly one call, made on the manager's own thread: the printer found
  // at `address`, or null. Returns at once.
  virtual WFPrtObj::LONG enumSpecificPrinter(const NETADDRESS* address, WFENUMPRINTERSPROC callback,
                                             std::uintptr_t data, WFPrtObj::BOOL tryAll);

  struct State;  // inside the library

 private:
  std::shared_ptr<State> state_;  // shared with the enumerations it started
};
