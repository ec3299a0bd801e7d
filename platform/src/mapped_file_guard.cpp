/*
 * Keeps a fixed table of guarded address ranges and installs, once, a SIGBUS handler that checks
 * each fault address against them. The first thread faulting inside a range maps private anonymous
 * read-write pages over the whole range with MAP_FIXED and marks it cut. Other threads faulting
 * there meanwhile yield until it is done, then return so the touch runs again. Faults outside
 * every range, or after a failed remap, go to the handler installed before.
 */
#include "mapped_file_guard.h"

#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace wf::detail {
namespace {

struct GuardedMapping {
  std::atomic<bool> taken{false};
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> cut{false};
  std::atomic<int> replaced{0};  // 0 no, 1 being replaced, 2 private pages
};
GuardedMapping gGuarded[kGuardedMappings];
struct sigaction gPreviousBusHandler {};

void replaceCutMapping(GuardedMapping& mapping, std::uintptr_t begin, std::uintptr_t end) {
  int seen = 0;
  // Only the fault that moves the state from 0 to 1 remaps; a fault in an entry already at 2 falls
  // through the wait below at once.
  if (mapping.replaced.compare_exchange_strong(seen, 1)) {
    // The raw call: a sanitizer's wrapper of mmap is no place for a fault handler.
    const long placed = ::syscall(SYS_mmap, begin, end - begin, PROT_READ | PROT_WRITE,
                                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    mapping.cut.store(true);
    // A failed remap returns the state to 0, so onBusError passes the fault on and a later fault
    // tries again.
    mapping.replaced.store(placed == static_cast<long>(begin) ? 2 : 0);
    return;
  }
  while (mapping.replaced.load() == 1) ::sched_yield();
}

void onBusError(int signal, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (GuardedMapping& mapping : gGuarded) {
    const std::uintptr_t begin = mapping.begin.load(), end = mapping.end.load();
    // A begin of 0 marks a free or released entry. The range is half-open: with begin 0x1000 and
    // size 0x2000, address 0x3000 lies outside.
    if (begin == 0 || at < begin || at >= end) continue;
    replaceCutMapping(mapping, begin, end);
    if (mapping.replaced.load() == 2) return;
    break;
  }
  // Not a guarded mapping's: the handler that was there decides, by default the end.
  if (gPreviousBusHandler.sa_flags & SA_SIGINFO) {
    if (gPreviousBusHandler.sa_sigaction) return gPreviousBusHandler.sa_sigaction(signal, info, context);
  } else if (gPreviousBusHandler.sa_handler != SIG_DFL && gPreviousBusHandler.sa_handler != SIG_IGN) {
    return gPreviousBusHandler.sa_handler(signal);
  }
  ::sigaction(SIGBUS, &gPreviousBusHandler, nullptr);
}

}  // namespace

int guardMappedFile(void* base, std::size_t size) {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action {};
    action.sa_sigaction = &onBusError;
    action.sa_flags = SA_SIGINFO;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &gPreviousBusHandler);
  });
  for (std::size_t i = 0; i < kGuardedMappings; ++i) {
    bool free = false;
    if (!gGuarded[i].taken.compare_exchange_strong(free, true)) continue;
    const auto begin = reinterpret_cast<std::uintptr_t>(base);
    gGuarded[i].cut.store(false);
    gGuarded[i].replaced.store(0);
    gGuarded[i].end.store(begin + size);
    // begin is stored last because the handler skips an entry while begin is 0, so it never pairs
    // a new begin with an old end.
    gGuarded[i].begin.store(begin);
    return static_cast<int>(i);
  }
  return -1;
}

void unguardMappedFile(int entry) {
  if (entry < 0) return;
  // Clearing begin first makes the handler skip the entry before the slot can be claimed again.
  gGuarded[entry].begin.store(0);
  gGuarded[entry].end.store(0);
  gGuarded[entry].taken.store(false);
}

bool mappedFileCut(int entry) {
  // The entry -1 from a full table reads as cut, so such a mapping is never relied on.
  return entry < 0 || gGuarded[entry].cut.load();
}

void noteMappedFileCut(int entry) {
  if (entry >= 0) gGuarded[entry].cut.store(true);
}

}  // namespace wf::detail
