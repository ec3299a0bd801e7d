// The scope guards: each gives back what it holds exactly once, whichever
// way its scope ends, after a move, and after an early release.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <utility>

#include "common/icon_guards.h"
#include "common/wait_guards.h"
#include "platform/sync.h"

namespace {

// Counts the paired calls; lends `object` unless it is null.
class CountingIcon : public WFPrinterIconServices {
 public:
  // With the default null object, GetPrinterObj lends nothing and counts nothing, which the
  // `empty` icon further down relies on.
  explicit CountingIcon(WFPrtObj* object = nullptr) : object_(object) {}
  virtual ~CountingIcon() = default;

  // The tests compare `borrowed` with `givenBack` and `locked` with `unlocked`; equal pairs mean
  // each hold was given back exactly once.
  int borrowed = 0;
  int givenBack = 0;
  int locked = 0;
  int unlocked = 0;

  // Only a real lend is counted, so a guard over an icon without an object must not call
  // ReleasePrinterObj either: `givenBack` has to stay 0 then.
  WFPrtObj* GetPrinterObj() override {
    if (object_) ++borrowed;
    return object_;
  }
  void ReleasePrinterObj() override { ++givenBack; }
  void ThreadLock() override { ++locked; }
  void ThreadUnlock() override { ++unlocked; }

  // The remaining overrides return fixed values so the class can be instantiated; the tests here
  // read only the four counters.
  CString GetMutexName(CString suffix) override { return suffix; }
  BOOL LockPrinterObj() override { return TRUE; }
  BOOL UnlockPrinterObj() override { return TRUE; }
  BOOL IsSameAddress(WFPrtObj*) override { return FALSE; }
  BOOL IsSameAddress(CWFPrinterIcon*) override { return FALSE; }
  void SetGhostAddress(const NETADDRESS*) override {}
  CString GetName() override { return CString(); }
  void SetName(const char*) override {}
  BOOL GetBidiActive() override { return FALSE; }
  BOOL GetAnyActiveAlerts() override { return FALSE; }
  CWFAlertMsg* Get1stActiveAlertMsg() override { return nullptr; }
  BOOL RemoveAlertMsg(CWFAlertMsg*) override { return FALSE; }
  void DecrementUsageCount() override {}
  CString GetNetAddress() override { return CString(); }
  CString GetAddressPort() override { return CString(); }
  CString GetJSAdapterType() override { return CString(); }
  unsigned long GetFlashSize() override { return 0; }
  unsigned long GetHDSize() override { return 0; }

 private:
  WFPrtObj* object_;
};

// A separate derived type, so that asFamily can tell one of these from a plain CountingIcon.
class OtherFamilyIcon : public CountingIcon {};

// Any non-null pointer serves: the guards never call the object.
WFPrtObj* const kObject = reinterpret_cast<WFPrtObj*>(std::uintptr_t{0x1000});

// Three ways out of a guard's scope: an early return, a normal return and an exception, each
// counted once on each side.
TEST(ScopeGuards, BorrowedPrinterIsGivenBackOnceOnEveryExit) {
  CountingIcon icon(kObject);
  auto early = [&](bool leave) {
    wf::BorrowedPrinter object(&icon);
    if (leave) return 1;
    return object.get() == kObject ? 2 : 3;
  };
  EXPECT_EQ(early(true), 1);
  EXPECT_EQ(early(false), 2);
  EXPECT_THROW(
      {
        wf::BorrowedPrinter object(&icon);
        throw std::runtime_error("box failed");
      },
      std::runtime_error);
  // 3 = the two calls of `early` plus the throwing block.
  EXPECT_EQ(icon.borrowed, 3);
  EXPECT_EQ(icon.givenBack, 3);

  // Nothing lent, nothing given back: a null icon or an icon without an object.
  CountingIcon empty;
  {
    // Neither guard holds anything: one icon has no object, the other is null.
    wf::BorrowedPrinter none(&empty);
    wf::BorrowedPrinter nullIcon(nullptr);
    EXPECT_FALSE(none);
    EXPECT_FALSE(nullIcon);
  }
  EXPECT_EQ(empty.givenBack, 0);
}

TEST(ScopeGuards, BorrowedPrinterMovedOrReleasedEarlyGivesBackOnce) {
  CountingIcon icon(kObject);
  {
    wf::BorrowedPrinter first(&icon);
    // Move construction empties `first`, so at scope end only `second` gives back.
    wf::BorrowedPrinter second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), kObject);
    EXPECT_EQ(icon.givenBack, 0);
    // A second lend, so `borrowed` ends at 2.
    wf::BorrowedPrinter third(&icon);
    third = std::move(second);  // gives back the object `third` held
    EXPECT_EQ(icon.givenBack, 1);
    // release() gives back at once and empties the guard, so its destructor adds nothing.
    third.release();
    EXPECT_EQ(icon.givenBack, 2);
    EXPECT_FALSE(third);
    // Calling release() on an empty guard must do nothing: `givenBack` stays at 2 through the end
    // of the scope.
    third.release();
  }
  // The two lends (`first`, then `third`) were each given back once; the moved-from guards added
  // nothing.
  EXPECT_EQ(icon.borrowed, 2);
  EXPECT_EQ(icon.givenBack, 2);
}

TEST(ScopeGuards, IconLockUnlocksOnceOnEveryExitAndAfterAMove) {
  CountingIcon icon;
  {
    wf::IconLock held(&icon);
    EXPECT_EQ(icon.locked, 1);
    // The lock moves with the guard, so only `moved` unlocks at scope end: one unlock, not two.
    wf::IconLock moved(std::move(held));
    EXPECT_FALSE(held);
    EXPECT_EQ(moved.get(), &icon);
  }
  EXPECT_EQ(icon.unlocked, 1);
  EXPECT_THROW(
      {
        wf::IconLock held(&icon);
        throw std::runtime_error("box failed");
      },
      std::runtime_error);
  EXPECT_EQ(icon.unlocked, 2);

  // A finder's lock is adopted, not taken again; release() gives it back early.
  icon.ThreadLock();
  {
    // The adopting constructor does not lock again: 3 = the two guards above plus the direct
    // ThreadLock call.
    wf::IconLock adopted(&icon, wf::kAdoptIconLock);
    EXPECT_EQ(icon.locked, 3);
    // release() unlocks at once and clears the pointer, so the scope end at 139 leaves `unlocked`
    // at 3.
    adopted.release();
    EXPECT_EQ(icon.unlocked, 3);
    EXPECT_EQ(adopted.get(), nullptr);
  }
  EXPECT_EQ(icon.unlocked, 3);
  {
    // A null icon is neither locked nor unlocked; both counters stay at 3.
    wf::IconLock nothing(static_cast<CountingIcon*>(nullptr));
    EXPECT_FALSE(nothing);
  }
  EXPECT_EQ(icon.locked, 3);
  EXPECT_EQ(icon.unlocked, 3);
}

TEST(ScopeGuards, IconLockHandedOverOrNarrowedToAFamily) {
  CountingIcon icon;
  {
    wf::IconLock held(&icon);
    // handOver returns the icon and empties the guard without unlocking it.
    CountingIcon* handed = held.handOver();
    EXPECT_EQ(handed, &icon);
  }
  EXPECT_EQ(icon.unlocked, 0) << "the receiver of a handed-over lock unlocks it";
  // Does the receiver's unlock by hand, so `locked` and `unlocked` both end at 2.
  icon.ThreadUnlock();

  OtherFamilyIcon other;
  {
    // The temporary guard's lock carries over into the narrowed guard without an unlock in
    // between, and is given back once at scope end.
    wf::IconLock<OtherFamilyIcon> same = wf::asFamily<OtherFamilyIcon>(wf::IconLock<CountingIcon>(&other));
    EXPECT_EQ(same.get(), &other);
    EXPECT_EQ(other.unlocked, 0);
  }
  EXPECT_EQ(other.unlocked, 1);
  {
    // `icon` is not an OtherFamilyIcon: the result is empty and the temporary's lock is let go at
    // once, taking `unlocked` from 1 to 2.
    wf::IconLock<OtherFamilyIcon> wrong = wf::asFamily<OtherFamilyIcon>(wf::IconLock<CountingIcon>(&icon));
    EXPECT_FALSE(wrong);
    EXPECT_EQ(icon.unlocked, 2) << "another family's icon is unlocked at once";
  }
  EXPECT_EQ(icon.locked, 2);
  EXPECT_EQ(icon.unlocked, 2);
}

// Whether another thread can take the mutex `name` at once.
bool freeForOthers(const char* name) {
  // Probes from a new thread, so a hold by the calling thread counts as taken; a successful probe
  // releases at once and leaves the mutex as it found it.
  bool taken = false;
  std::thread([&] {
    CMutex other(name);
    // Wait(0) polls without blocking; 0 means the wait succeeded.
    taken = other.Wait(0) == 0;
    if (taken) other.Release();
  }).join();
  return taken;
}

TEST(ScopeGuards, HeldWaitReleasesTheMutexOnEveryExitAndAfterAMove) {
  CMutex mutex("GuardedMutex");
  auto early = [&](bool leave) {
    // The mutex is held only while the guard lives; the check at 194 shows it is free again once
    // the lambda returns.
    wf::HeldWait held(mutex);
    EXPECT_TRUE(held);
    EXPECT_FALSE(freeForOthers("GuardedMutex"));
    return leave;
  };
  early(true);
  EXPECT_TRUE(freeForOthers("GuardedMutex"));
  {
    wf::HeldWait first(mutex);
    // Ownership passes to `second`; releasing `second` early must free the mutex, and the
    // moved-from `first` must not release it again.
    wf::HeldWait second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    second.release();
    EXPECT_TRUE(freeForOthers("GuardedMutex")) << "released early";
  }
  // Released exactly once: a second Release would fail, and the owner count is 0.
  EXPECT_FALSE(mutex.Release());
}

TEST(ScopeGuards, HeldWaitGivesBackOneUnitOfASemaphore) {
  // Both units start free, as the two waits that succeed below show.
  CSemaphore units("GuardedUnits", 2, 2);
  {
    wf::HeldWait one(units);
    wf::HeldWait two(units);
    // A wait with time-out 0 and both units taken fails: the guard is empty, keeps the result, and
    // must not give back a unit it never got.
    wf::HeldWait none(units, 0);
    EXPECT_FALSE(none);
    EXPECT_EQ(none.waitResult(), wf::kWaitTimeout);
  }
  // Both units back, and no third one made by the failed wait.
  EXPECT_EQ(units.Wait(0), 0u);
  EXPECT_EQ(units.Wait(0), 0u);
  // A third wait times out, so the failed guard created no extra unit.
  EXPECT_EQ(units.Wait(0), wf::kWaitTimeout);
  // Gives back the two units the probes took.
  EXPECT_TRUE(units.Release(2));
}

TEST(ScopeGuards, TimedNamedMutexThatFailsHoldsNothing) {
  wf::HeldNamedMutex owner("GuardedName");
  ASSERT_TRUE(owner);
  std::thread([] {
    // A zero time-out from another thread while `owner` holds the name: it fails at once.
    wf::HeldNamedMutex late("GuardedName", 0);
    EXPECT_FALSE(late);
    EXPECT_EQ(late.waitResult(), wf::kWaitTimeout);
    late.release();  // nothing to give back: the owner keeps it
  }).join();
  // `owner` still holds the name after `late` was released and destroyed.
  EXPECT_FALSE(freeForOthers("GuardedName"));
  // Moving keeps the hold on this thread; only `moved` gives it back.
  wf::HeldNamedMutex moved(std::move(owner));
  EXPECT_FALSE(owner);
  EXPECT_TRUE(moved);
  moved.release();
  EXPECT_TRUE(freeForOthers("GuardedName"));
}

TEST(ScopeGuards, NamedMutexIsReleasedOnEveryExit) {
  auto early = [](bool leave) {
    // The mutex is taken by name; every way out of the lambda must free it.
    wf::HeldNamedMutex held("GuardedExit");
    if (leave) return 1;
    return held ? 2 : 3;
  };
  EXPECT_EQ(early(true), 1);
  EXPECT_TRUE(freeForOthers("GuardedExit"));
  EXPECT_EQ(early(false), 2);
  EXPECT_TRUE(freeForOthers("GuardedExit"));
  EXPECT_THROW(
      {
        wf::HeldNamedMutex held("GuardedExit");
        throw std::runtime_error("box failed");
      },
      std::runtime_error);
  EXPECT_TRUE(freeForOthers("GuardedExit"));
}

}  // namespace
