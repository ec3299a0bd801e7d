#pragma once
// Loading the system's libraries by the file names callers and the registry use ("CORIPX32.DLL",
// "Cornw32"), binding entry points by name or ordinal, and running each
// library's attach/detach work at the right moments.
//
// A name is matched case-insensitively: its directory-free base name, less a
// ".dll"/".exe" extension, lower-cased, becomes lib<name>.so, searched in the
// test override list, then $WRENFIELD_MODULE_PATH (colon-separated), then the
// program's own directory; the first hit wins.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "platform/platform_export.h"

namespace wf {

// Opaque; equal for every load of the same library. Null means failure.
struct ModuleTag;
using ModuleHandle = ModuleTag*;

// The directory of the running program (/proc/self/exe).
WF_PLATFORM_EXPORT std::filesystem::path moduleDirectory();

// The directories of $WRENFIELD_MODULE_PATH, in order.
WF_PLATFORM_EXPORT std::vector<std::filesystem::path> modulePathDirectories();

// Directories searched before $WRENFIELD_MODULE_PATH and the program's own.
WF_PLATFORM_EXPORT void setModuleSearchPath(std::vector<std::filesystem::path> dirs);

// "CoRipx32.DLL" -> "libcoripx32.so". Empty for a name that cannot be a
// module (empty base, or a path).
WF_PLATFORM_EXPORT std::string moduleFileName(std::string_view name);

// Where loadModule(name) would load from; empty when no such file exists.
WF_PLATFORM_EXPORT std::optional<std::filesystem::path> findModuleFile(std::string_view name);

// Reference-counted: loading a loaded library returns the same handle and
// needs one more freeModule. The first load runs the library's attach; a
// refused attach unloads it again and fails the load. A library cut short,
// or one it needs from its own directories, fails the load before anything
// of it is mapped: touching a mapped page past a file's end kills the process.
WF_PLATFORM_EXPORT ModuleHandle loadModule(std::string_view name);

// Why the calling thread's last loadModule gave null ("no file for X.DLL",
// "cannot load <file>: <why>", "cannot load <file>: cut short at <size>
// bytes: its segments end at byte <n>", "cannot load <file>: needs <library>:
// <why>", "<file>: refused to attach: <why>"); empty when
// it loaded. For the words a program tells its user.
WF_PLATFORM_EXPORT std::string moduleLoadFailure();

// Whether that failure was the library's own refusal of its attach (or that
// of a library it links), which tells its users why where it must; false
// when it could not be found or loaded, or loaded.
WF_PLATFORM_EXPORT bool moduleLoadRefusedAttach();

// Runs detach before the last reference goes. False for an unknown handle.
WF_PLATFORM_EXPORT bool freeModule(ModuleHandle module);

// Counts the modules whose last reference went: what was found in a module
// (its resources, its entry points) stays good while this count stays.
WF_PLATFORM_EXPORT std::uint64_t moduleUnloads();

// The handle of the library that holds `address` (a library finding its own
// handle), without taking a reference; null when no library holds it.
WF_PLATFORM_EXPORT ModuleHandle moduleContaining(const void* address);

// Exact, case-sensitive name exported by the library itself (never by one of
// its dependencies); null when it has none.
WF_PLATFORM_EXPORT void* moduleEntry(ModuleHandle module, const char* name);

// Entry of the library's ordinal table; null when it has none.
WF_PLATFORM_EXPORT void* moduleOrdinal(ModuleHandle module, std::uint16_t ordinal);

template <typename Fn>
Fn moduleEntryAs(ModuleHandle module, const char* name) {
  return reinterpret_cast<Fn>(moduleEntry(module, name));
}

template <typename Fn>
Fn moduleOrdinalAs(ModuleHandle module, std::uint16_t ordinal) {
  return reinterpret_cast<Fn>(moduleOrdinal(module, ordinal));
}

// ---- Declarations inside a library -------------------------------------

struct WF_PLATFORM_EXPORT OrdinalExport {
  std::uint16_t ordinal;
  void* function;
};

// An attach that refuses says why first; the loader reports it with the
// refusal (on standard error when the program cannot run without it).
WF_PLATFORM_EXPORT void setAttachRefusal(std::string_view reason);

// Why the library `name` (named as for loadModule), which the program links,
// refused its attach; empty when it did not. Only a library that leaves the
// telling to the program (WF_MODULE_ENTRY_WHEN_LINKED_OR_REFUSED,
// WF_MODULE_ENTRY_WHEN_LINKED_PROGRAM_TELLS) is found here: the program asks
// before its first call into the library and tells the user in its own way.
// Asking is a use: it attaches a library that waits for its first use.
WF_PLATFORM_EXPORT std::optional<std::string> linkedAttachRefusal(std::string_view name);

namespace detail {
using AttachFn = bool (*)();
using DetachFn = void (*)();
enum class WhenRefusedAtStart { endProgram, runOn, programTells };
// `anchor` is any address inside the library; it names the library without
// going through its exported (and so interposable) symbols.
WF_PLATFORM_EXPORT void attachLinkedModule(const void* anchor, AttachFn attach,
                                           WhenRefusedAtStart refused = WhenRefusedAtStart::endProgram);
WF_PLATFORM_EXPORT void detachLinkedModule(const void* anchor, DetachFn detach);
// The attach a library deferred to its first use, made now; false only while
// this very thread is making it (the attach uses its own library).
WF_PLATFORM_EXPORT bool attachLinkedOnFirstUse(const void* anchor);
}  // namespace detail

}  // namespace wf

#define WF_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

// Defined by WF_MODULE_ENTRY_WHEN_LINKED_OR_REFUSED in the library that uses
// it: its deferred attach, made now (attachLinkedOnFirstUse).
__attribute__((visibility("hidden"))) bool wfAttachOnFirstUse();

// A library that exports by ordinal lists its (ordinal, function) pairs once.
// The functions themselves stay hidden, so they are not found by name. The
// table is reached through a function: every such library exports the same
// name, and a data symbol of one name in several libraries of a process is
// an ODR violation to the address sanitizer.
#define WF_ORDINAL_EXPORTS(...)                                             \
  WF_MODULE_EXPORT const ::wf::OrdinalExport* wfOrdinalExports() {          \
    static const ::wf::OrdinalExport table[] = {__VA_ARGS__, {0, nullptr}}; \
    return table;                                                           \
  }                                                                         \
  static_assert(true, "takes the caller's semicolon")

#define WF_ORDINAL(number, function)           \
  ::wf::OrdinalExport {                        \
    number, reinterpret_cast<void*>(&function) \
  }

// attach: bool(), false refuses the load. detach: void(). The loader calls
// them after the first load and before the last free. A library that anything
// links against uses WF_MODULE_ENTRY_WHEN_LINKED instead: the loader cannot
// see those other references.
#define WF_MODULE_ENTRY(attach, detach)    \
  WF_MODULE_EXPORT bool wfModuleAttach() { \
    return attach();                       \
  }                                        \
  WF_MODULE_EXPORT void wfModuleDetach() { \
    detach();                              \
  }

// For a library that programs or other libraries link against and that may
// also be loaded by name: attach runs from its own load-time constructor,
// once per process, and detach when the library really leaves the process.
// The loader sees it attached and neither repeats nor undoes it. Attach then
// runs under the dynamic linker's lock: it must not wait for other threads.
// Detach runs without the loader's lock: it may wait for threads that load.
// A refused attach fails the load by name that pulled it in; at program
// start it ends the program with status 1, the library and the reason on
// standard error.
#define WF_MODULE_ENTRY_WHEN_LINKED(attach, detach) \
  WF_MODULE_ENTRY_WHEN_LINKED_WITH(attach, detach, ::wf::detail::WhenRefusedAtStart::endProgram)

// The same, but a refusal at program start does not end the program there,
// before it could show anything: the library stays unattached for the life
// of the process (a later load by name fails too) and every call into it
// must fail by itself. The program asks linkedAttachRefusal() before its
// first use, tells its user in its own words and ends. For a library the
// program cannot do without, whose refusal the user should hear of as of
// any other start failure.
#define WF_MODULE_ENTRY_WHEN_LINKED_PROGRAM_TELLS(attach, detach) \
  WF_MODULE_ENTRY_WHEN_LINKED_WITH(attach, detach, ::wf::detail::WhenRefusedAtStart::programTells)

// The same, but linked by the program the library attaches on its first
// use, not at the program's start, and a refused attach lets the program run
// on: the library stays unattached for the life of the process (a later
// load by name fails too), every call into it must fail by itself, and the
// program finds the reason through linkedAttachRefusal(). For a library
// whose attach takes shared state the program may never need, and whose
// refusal the user should hear of in the program's own words. Its uses are
// linkedAttachRefusal, a load by name, and each of its own entries that
// calls wfAttachOnFirstUse() first (outside the dynamic linker's lock: the
// attach may start threads that use the library; they wait for it).
#define WF_MODULE_ENTRY_WHEN_LINKED_OR_REFUSED(attach, detach)                                       \
  WF_MODULE_ENTRY_WHEN_LINKED_WITH(attach, detach, ::wf::detail::WhenRefusedAtStart::runOn)          \
  bool wfAttachOnFirstUse() {                                                                        \
    return ::wf::detail::attachLinkedOnFirstUse(reinterpret_cast<const void*>(&wfAttachWhenLinked)); \
  }

#define WF_MODULE_ENTRY_WHEN_LINKED_WITH(attach, detach, refused)                                           \
  WF_MODULE_ENTRY(attach, detach)                                                                           \
  __attribute__((constructor)) static void wfAttachWhenLinked() {                                           \
    ::wf::detail::attachLinkedModule(reinterpret_cast<const void*>(&wfAttachWhenLinked), &attach, refused); \
  }                                                                                                         \
  __attribute__((destructor)) static void wfDetachWhenLinked() {                                            \
    ::wf::detail::detachLinkedModule(reinterpret_cast<const void*>(&wfAttachWhenLinked), &detach);          \
  }
