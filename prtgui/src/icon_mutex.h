#pragma once
// Work on an icon's data under one of its named mutexes, waited for
// without limit (the locking idiom of the user-interface modules).
#include <charconv>
#include <memory>
#include <utility>

#include "common/printer_icon.h"
#include "common/wait_guards.h"
#include "common/wait_objects.h"
#include "platform/clock.h"

namespace wf::prtgui {

// "<printer> <address in hex><suffix>", the name of a per-printer object;
// built without printf, since every icon and every supply table makes some.
inline CString objectName(unsigned printer, unsigned long address, const char* suffix) {
  char text[48];
  char* end = std::to_chars(text, text + sizeof text, printer).ptr;
  *end++ = ' ';
  end = std::to_chars(end, text + sizeof text, address, 16).ptr;
  return CString(text, static_cast<int>(end - text)) + suffix;
}

template <class Work>
auto underNamedMutex(const CString& name, Work&& work) {
  wf::HeldNamedMutex mutex(name);
  return work();
}

template <class Work>
auto underIconMutex(CWFPrinterIcon* icon, const char* suffix, Work&& work) {
  const std::shared_ptr<CMutex> mutex = icon->iconMutex(suffix);
  wf::HeldWait held(*mutex);
  return work();
}

}  // namespace wf::prtgui
