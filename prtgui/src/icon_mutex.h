#pragma once
// Work on an icon's data under one of its named mutexes, waited for
// without limit (the locking idiom of the user-interface modules).
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "common/printer_icon.h"
#include "common/wait_guards.h"
#include "common/wait_objects.h"
#include "platform/clock.h"

namespace wf::prtgui {

// "<printer> <address in hex><suffix>", the name of a per-printer object;
// built without printf, since every icon and every supply table makes some.
// The prefix takes at most 10 + 1 + 16 bytes.
constexpr std::size_t kObjectNamePrefix = 27;

inline char* writeObjectNamePrefix(char* at, unsigned printer, unsigned long address) {
  at = std::to_chars(at, at + 10, printer).ptr;
  *at++ = ' ';
  return std::to_chars(at, at + 16, address, 16).ptr;
}

// The icon's part of its objects' names.
inline unsigned long nameAddress(const CWFPrinterIcon* icon) {
  return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(icon));
}

inline CString objectName(unsigned printer, unsigned long address, const char* suffix) {
  char text[kObjectNamePrefix];
  const char* end = writeObjectNamePrefix(text, printer, address);
  return CString(text, static_cast<int>(end - text)) + suffix;
}

// The same name in the caller's frame, for an object made at once: nothing
// is allocated for it.
template <std::size_t N>
struct ObjectNameText {
  char text[kObjectNamePrefix + N];
};

template <std::size_t N>
ObjectNameText<N> objectNameText(unsigned printer, unsigned long address, const char (&suffix)[N]) {
  ObjectNameText<N> name;
  std::memcpy(writeObjectNamePrefix(name.text, printer, address), suffix, N);  // with its NUL
  return name;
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
