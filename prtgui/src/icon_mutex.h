#pragma once
// Work on an icon's data under one of its named mutexes, waited for
// without limit (the locking idiom of the user-interface modules).
#include <memory>
#include <utility>

#include "common/printer_icon.h"
#include "common/wait_guards.h"
#include "common/wait_objects.h"
#include "platform/clock.h"

namespace wf::prtgui {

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
