/*
 * Checks the owning wrappers of the platform layer by watching their effects from outside.
 * ScopeGuard records its callbacks in a vector. HeldSyncUnit is judged by whether another thread
 * can take the mutex or semaphore it holds. RegistryKey and UniqueFd are judged by whether a raw
 * handle or descriptor can still be closed. Each move test checks that only the moved-to owner
 * releases, and that the moved-from one reports nothing held.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry_key.h"
#include "platform/scope_guard.h"
#include "platform/sync.h"
#include "platform/sync_guard.h"
#include "platform/unique_fd.h"

namespace wf {
namespace {

// Guards in one scope run in reverse order of declaration, as destructors do, so "second" is
// recorded before "first".
TEST(ScopeGuard, RunsOnceOnEveryWayOutUnlessDismissed) {
  std::vector<std::string> calls;
  {
    ScopeGuard first([&] { calls.push_back("first"); });
    ScopeGuard second([&] { calls.push_back("second"); });
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"second", "first"}));

  calls.clear();
  // The guard lives inside the block that EXPECT_THROW runs, so its callback has to fire while the
  // exception unwinds, before the assertion catches it.
  EXPECT_THROW(
      {
        ScopeGuard guard([&] { calls.push_back("unwound"); });
        throw std::runtime_error("out");
      },
      std::runtime_error);
  EXPECT_EQ(calls, std::vector<std::string>{"unwound"});

  calls.clear();
  {
    ScopeGuard guard([&] { calls.push_back("dismissed"); });
    guard.dismiss();
  }
  EXPECT_TRUE(calls.empty());

  // A move must leave exactly one guard responsible. The count stays 0 while both guards exist,
  // becomes 1 when the inner one ends, and the outer scope's end adds nothing.
  int runs = 0;
  {
    ScopeGuard outer([&] { ++runs; });
    {
      ScopeGuard moved(std::move(outer));
      EXPECT_EQ(runs, 0);
    }
    EXPECT_EQ(runs, 1);  // the moved-to guard ran it; the moved-from one stays quiet
  }
  EXPECT_EQ(runs, 1);
}

// Whether another thread could take `handle` now (and gives it straight back).
bool takenByOther(SyncHandle handle, SyncKind kind) {
  // The wait uses timeout 0, so the probe never blocks. It runs on its own thread, so for a mutex
  // the answer is about a thread other than the holder.
  bool took = false;
  std::thread([&] {
    took = waitForObject(handle, 0) == kWaitObject0;
    // Whatever was taken goes back from the same thread that took it, so the object is left as the
    // probe found it.
    if (took) kind == SyncKind::Mutex ? releaseMutex(handle) : releaseSemaphore(handle, 1);
  }).join();
  return took;
}

TEST(HeldSyncUnit, HoldsOneUnitOfASemaphoreUntilItsScopeEnds) {
  // An unnamed semaphore with count 1 and maximum 1: while one unit is held, none is left for
  // anyone else.
  const SyncHandle semaphore = createSemaphore("", 1, 1);
  ASSERT_NE(semaphore, kNoSyncHandle);
  {
    HeldSyncUnit unit(semaphore, SyncKind::Semaphore);
    EXPECT_TRUE(unit.held());
    EXPECT_EQ(unit.waitResult(), kWaitObject0);
    EXPECT_FALSE(takenByOther(semaphore, SyncKind::Semaphore));
  }
  // The destructor returned the unit, so the probe can take it (and gives it back).
  EXPECT_TRUE(takenByOther(semaphore, SyncKind::Semaphore));

  // Given back early once: the scope's end adds no second unit (the
  // maximum of 1 would refuse it, but the count shows it either way).
  {
    HeldSyncUnit unit(semaphore, SyncKind::Semaphore);
    // release() is true only when it actually returned a unit. The second call finds nothing held
    // and returns false.
    EXPECT_TRUE(unit.release());
    EXPECT_FALSE(unit.release());
    EXPECT_FALSE(unit.held());
  }
  std::int32_t previous = -1;
  // The test takes the single unit, then puts it back. The count reported before the put is 0, so
  // after the scope the semaphore held one unit, not two.
  ASSERT_EQ(waitForObject(semaphore, 0), kWaitObject0);
  ASSERT_TRUE(releaseSemaphore(semaphore, 1, &previous));
  EXPECT_EQ(previous, 0);
  closeSyncHandle(semaphore);
}

TEST(HeldSyncUnit, ATimedOutWaitHoldsAndGivesBackNothing) {
  // Count 0 with maximum 2: no unit is available, so the zero-timeout wait below cannot succeed.
  const SyncHandle semaphore = createSemaphore("", 0, 2);
  ASSERT_NE(semaphore, kNoSyncHandle);
  {
    HeldSyncUnit unit(semaphore, SyncKind::Semaphore, 0);
    EXPECT_FALSE(unit);
    EXPECT_EQ(unit.waitResult(), kWaitTimeout);
  }
  // The timed-out unit gave nothing back in its destructor, so the count is still 0.
  EXPECT_EQ(waitForObject(semaphore, 0), kWaitTimeout);

  // The stop is requested before construction, so the infinite wait ends at once with kWaitStopped
  // instead of blocking.
  std::stop_source stopped;
  stopped.request_stop();
  {
    HeldSyncUnit unit(semaphore, SyncKind::Semaphore, kInfinite, stopped.get_token());
    EXPECT_FALSE(unit);
    EXPECT_EQ(unit.waitResult(), kWaitStopped);
  }
  EXPECT_EQ(waitForObject(semaphore, 0), kWaitTimeout);
  closeSyncHandle(semaphore);
}

TEST(HeldSyncUnit, HoldsAMutexAgainstOtherThreads) {
  // Created unowned (false), so the constructor's wait is what takes it.
  const SyncHandle mutex = createMutex("", false);
  ASSERT_NE(mutex, kNoSyncHandle);
  {
    HeldSyncUnit held(mutex, SyncKind::Mutex);
    ASSERT_TRUE(held);
    EXPECT_FALSE(takenByOther(mutex, SyncKind::Mutex));
    // The move transfers ownership. The mutex stays taken until `moved` leaves the scope, not when
    // `held` is emptied.
    HeldSyncUnit moved(std::move(held));
    EXPECT_FALSE(held.held());
    EXPECT_TRUE(moved.held());
    EXPECT_FALSE(takenByOther(mutex, SyncKind::Mutex));
  }
  EXPECT_TRUE(takenByOther(mutex, SyncKind::Mutex));
  closeSyncHandle(mutex);
}

TEST(HeldSyncUnit, AdoptsAUnitTakenElsewhereAndHandsOneOver) {
  const SyncHandle semaphore = createSemaphore("", 1, 1);
  ASSERT_NE(semaphore, kNoSyncHandle);
  const SyncHandle handles[] = {semaphore};
  // The only unit is taken by a plain wait outside any guard. adopt() wraps that unit without
  // waiting again, so its destructor returns it.
  ASSERT_EQ(waitForAny(handles, 0), kWaitObject0);
  { HeldSyncUnit adopted = HeldSyncUnit::adopt(semaphore, SyncKind::Semaphore); }
  EXPECT_TRUE(takenByOther(semaphore, SyncKind::Semaphore));

  SyncHandle handed = kNoSyncHandle;
  {
    HeldSyncUnit unit(semaphore, SyncKind::Semaphore);
    // handOver gives up responsibility and returns the handle. The unit stays taken after the
    // scope, and the caller must release it.
    handed = unit.handOver();
  }
  EXPECT_EQ(handed, semaphore);
  EXPECT_FALSE(takenByOther(semaphore, SyncKind::Semaphore));  // still out with whoever took it over
  EXPECT_TRUE(releaseSemaphore(handed, 1));
  closeSyncHandle(semaphore);
}

TEST(RegistryKey, ClosesTheKeyOnceWhoeverHoldsItLast) {
  HKEY raw = nullptr;
  {
    // The last argument lets the key be created if it does not exist. Without it the open fails,
    // as the next test shows.
    RegistryKey key = openRegistryKey(HKEY_CURRENT_USER, "Software\\GuardTest", KEY_ALL_ACCESS, true);
    ASSERT_TRUE(key);
    raw = key.get();
    RegistryKey moved(std::move(key));
    EXPECT_FALSE(key);
    EXPECT_EQ(moved.get(), raw);
  }
  // The moved-to owner closed the key, so closing the same raw value again is refused.
  EXPECT_EQ(RegCloseKey(raw), ERROR_INVALID_HANDLE);

  // out() closes what was held before the next open writes the result.
  RegistryKey key;
  // out() gives the open a place to write its key into. Here the owner is still empty.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\GuardTest", 0, KEY_READ, key.out()), ERROR_SUCCESS);
  const HKEY first = key.get();
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, key.out()), ERROR_SUCCESS);
  EXPECT_NE(key.get(), first);
  // The second out() closed the first key before the new one was written over it.
  EXPECT_EQ(RegCloseKey(first), ERROR_INVALID_HANDLE);

  // Given up, the key stays open for its new owner.
  const HKEY released = key.release();
  EXPECT_FALSE(key);
  // release() gave up ownership without closing, so this close is the one that succeeds.
  EXPECT_EQ(RegCloseKey(released), ERROR_SUCCESS);
}

TEST(RegistryKey, AFailedOpenHoldsNothingAndTellsWhy) {
  LONG result = ERROR_SUCCESS;
  // The optional last pointer receives the status of the underlying open.
  RegistryKey missing = openRegistryKey(HKEY_CURRENT_USER, "Software\\NoSuchKey", KEY_READ, false, &result);
  EXPECT_FALSE(missing);
  EXPECT_EQ(result, ERROR_FILE_NOT_FOUND);

  RegistryKey created =
      openRegistryKey(HKEY_CURRENT_USER, "Software\\NoSuchKey", KEY_ALL_ACCESS, true, &result);
  EXPECT_TRUE(created);
  EXPECT_EQ(result, ERROR_SUCCESS);
  // Opened without the create flag now that the earlier call made the key.
  RegistryKey opened = openRegistryKey(HKEY_CURRENT_USER, "Software\\NoSuchKey", KEY_READ);
  EXPECT_TRUE(opened);
}

TEST(UniqueFd, ACheckedCloseTellsWhetherTheCloseWorked) {
  int ends[2];
  // A pipe gives two descriptors that can be closed separately.
  ASSERT_EQ(::pipe(ends), 0);
  UniqueFd reader(ends[0]);
  UniqueFd writer(ends[1]);
  EXPECT_TRUE(writer.close());
  EXPECT_FALSE(writer);
  // fcntl failing on the number shows the descriptor itself was closed, not just dropped by the
  // owner.
  EXPECT_EQ(::fcntl(ends[1], F_GETFD), -1);  // closed, not only given up
  EXPECT_TRUE(writer.close());                // nothing held: nothing to fail

  // A number that is no open descriptor: the close fails and says so, and
  // the owner holds nothing after it either way.
  const int spare = ::dup(reader.get());
  // dup and then close yields a number that is free right now, so closing it again through the
  // owner must fail.
  ASSERT_GE(spare, 0);
  ASSERT_EQ(::close(spare), 0);
  UniqueFd stale(spare);
  // errno is cleared first, so the check below sees what close() left, not an earlier value.
  errno = 0;
  EXPECT_FALSE(stale.close());
  EXPECT_EQ(errno, EBADF);
  EXPECT_FALSE(stale);
}

}  // namespace
}  // namespace wf
