#pragma once
// One read of a printer icon's capabilities, answered to the thread that
// made it (see CWFPrinterIcon::CapsReadOnce and the icon's constructor).
#include <optional>
#include <thread>

#include "common/printer_icon.h"

struct CWFPrinterIcon::CapsSnapshot {
  std::thread::id reader = std::this_thread::get_id();
  bool read = false;
  WFPrtObj::BIDICAPABILITIES caps;
  std::optional<ULONG> family;  // read with the capabilities by a CapsReadOnce
  // The constructor's borrow, lent to the reader's own borrows meanwhile;
  // `nested` counts those not yet given back.
  WFPrtObj* borrowed = nullptr;
  mutable int nested = 0;
};

inline const CWFPrinterIcon::CapsSnapshot* CWFPrinterIcon::ownCapsSnapshot() const {
  const CapsSnapshot* held = m_capsSnapshot.load();
  return held && held->reader == std::this_thread::get_id() ? held : nullptr;
}
