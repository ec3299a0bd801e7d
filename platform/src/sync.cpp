#include "platform/sync.h"

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/probe_table.h"

namespace wf {
namespace {

struct Waiter;

struct Object : std::enable_shared_from_this<Object> {
  SyncKind kind = SyncKind::Mutex;
  std::string name;  // empty: unnamed
  std::uint32_t handles = 0;
  std::vector<Waiter*> waiters;  // in arrival order: the longest waiting is served first

  std::atomic<ThreadId> owner{0};  // mutex; read unlocked only by a wait spinning on it
  std::uint32_t depth = 0;
  bool abandoned = false;

  std::int32_t count = 0;  // semaphore
  std::int32_t maximum = 0;

  bool manualReset = false;  // event
  bool set = false;
};

struct Waiter {
  ThreadId thread = 0;
  std::vector<std::shared_ptr<Object>> objects;  // in the caller's index order
  std::condition_variable_any cv;
  std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
  bool done = false;
  bool woken = false;  // a mutex of its came free: it tries again itself
  std::uint32_t result = kWaitTimeout;
};

// A freed mutex is not handed to a sleeping waiter, which would hold every
// other thread up until it has been scheduled (two threads taking one lock
// in turn would then switch at each taking): the first waiter is woken to
// take it, and a running thread may take it first. One that has waited this
// long is handed it, so none waits without end.
constexpr auto kHandOverAfter = std::chrono::milliseconds(1);
constexpr auto kWatchBeforeSleep = std::chrono::microseconds(20);

void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Every printer icon names a few objects and holds handles to them, so tens
// of thousands live at once: in open-addressed tables a lookup reads adjacent
// slots where a chained table reads a bucket, a node and its key, and an
// entry allocates nothing.

// A handle and the object it keeps. Handles are issued in sequence: taken
// as their own hash, the live ones would wrap around the table into one run
// that every probe walks, so they are mixed first.
struct HandleSlot {
  SyncHandle handle = kNoSyncHandle;
  std::shared_ptr<Object> object;
  explicit operator bool() const { return handle != kNoSyncHandle; }
  std::size_t hash() const { return mixedHash(handle); }
};

// A named object by its name, which is the object's own: the entry goes
// with the object's last handle, while the object still lives.
struct NameSlot {
  std::size_t nameHash = 0;
  Object* object = nullptr;
  explicit operator bool() const { return object != nullptr; }
  std::size_t hash() const { return nameHash; }
};

std::size_t hashOfName(std::string_view name) {
  return std::hash<std::string_view>{}(name);
}

// One lock over every object: a wait for any of several objects must test
// and take them in one step.
struct Kernel {
  std::mutex m;
  ProbeTable<HandleSlot> handles;
  ProbeTable<NameSlot> names;
  SyncHandle next = 1;  // never reused, so a stale handle cannot reach a newer object

  HandleSlot* handleSlot(SyncHandle h) {
    return handles.find(mixedHash(h), [h](const HandleSlot& slot) { return slot.handle == h; });
  }
  Object* named(std::string_view name) {
    const std::size_t hash = hashOfName(name);
    const NameSlot* slot =
        names.find(hash, [&](const NameSlot& s) { return s.nameHash == hash && s.object->name == name; });
    return slot ? slot->object : nullptr;
  }
  void unname(const Object& o) {
    if (NameSlot* slot = names.find(hashOfName(o.name), [&](const NameSlot& s) { return s.object == &o; }))
      names.erase(slot);
  }
};

// Never destroyed: threads that end during process exit still give up their
// mutexes here.
Kernel& kernel() {
  static Kernel* k = new Kernel;
  return *k;
}

// The table keeps the object while the caller holds the kernel's lock, so
// no reference is taken: a release or set is the commonest call there is.
Object* lookup(Kernel& k, SyncHandle h, SyncKind kind) {
  const HandleSlot* slot = k.handleSlot(h);
  return slot && slot->object->kind == kind ? slot->object.get() : nullptr;
}

bool available(const Object& o, ThreadId thread) {
  switch (o.kind) {
    case SyncKind::Mutex:
      return o.owner == 0 || o.owner == thread;
    case SyncKind::Semaphore:
      return o.count > 0;
    case SyncKind::Event:
      return o.set;
  }
  return false;
}

// Takes an available object for `thread`; true when it was an abandoned mutex.
bool take(Object& o, ThreadId thread) {
  switch (o.kind) {
    case SyncKind::Mutex:
      if (o.owner == thread) {
        ++o.depth;
        return false;
      }
      o.owner = thread;
      o.depth = 1;
      return std::exchange(o.abandoned, false);
    case SyncKind::Semaphore:
      --o.count;
      return false;
    case SyncKind::Event:
      if (!o.manualReset) o.set = false;
      return false;
  }
  return false;
}

void unregister(Waiter& w) {
  for (auto& o : w.objects) std::erase(o->waiters, &w);
}

void grant(Object& o);

// Takes the lowest-index available object of `w`, if any, and settles the
// wait. A waiter woken for a freed mutex may settle with another of its
// objects: the mutex then goes to its next waiter.
bool tryComplete(Waiter& w) {
  if (w.done) return false;  // settled already, through another of its objects
  for (std::size_t i = 0; i < w.objects.size(); ++i) {
    if (!available(*w.objects[i], w.thread)) continue;
    bool abandoned = take(*w.objects[i], w.thread);
    w.result = static_cast<std::uint32_t>(i) + (abandoned ? kWaitAbandoned0 : kWaitObject0);
    w.done = true;
    unregister(w);
    w.cv.notify_one();
    if (std::exchange(w.woken, false))
      for (auto& o : w.objects)
        if (o->kind == SyncKind::Mutex) grant(*o);
    return true;
  }
  return false;
}

// Hands an object that has just become available to its waiters in order
// (a mutex as above). A registered waiter has no available object, so only
// `o` can settle it.
void grant(Object& o) {
  if (o.kind == SyncKind::Mutex) {
    // A waiter handed it may take another of its objects instead: the next
    // is served then.
    while (!o.waiters.empty() && available(o, o.waiters.front()->thread)) {
      Waiter& first = *o.waiters.front();
      if (std::chrono::steady_clock::now() - first.since < kHandOverAfter) {
        first.woken = true;
        first.cv.notify_one();
        return;
      }
      tryComplete(first);
    }
    return;
  }
  const auto queue = o.waiters;
  for (Waiter* w : queue) {
    if (!available(o, w->thread)) break;
    tryComplete(*w);
  }
}

// The mutexes the calling thread owns. Those it still holds when it ends are
// abandoned: the next waiter gets them with an "abandoned" result.
struct OwnedMutexes {
  ThreadId thread = currentThreadId();
  std::vector<std::weak_ptr<Object>> held;
};

// The record lives on the heap and is reached through plain thread-local
// words, which stay readable after the thread's destructors have run: the
// main thread still takes and releases locks during exit() and library
// detach, after its thread-local objects are gone.
thread_local OwnedMutexes* gOwnedRecord = nullptr;
thread_local bool gThreadEnded = false;

struct OwnedMutexesAtThreadEnd {
  ~OwnedMutexesAtThreadEnd() {
    std::unique_ptr<OwnedMutexes> owned(std::exchange(gOwnedRecord, nullptr));
    gThreadEnded = true;
    auto& k = kernel();
    std::lock_guard lock(k.m);
    for (auto& weak : owned->held) {
      auto o = weak.lock();
      if (!o || o->owner != owned->thread) continue;
      o->owner = 0;
      o->depth = 0;
      o->abandoned = true;
      grant(*o);
    }
  }
};

// Null once the thread has ended: what it takes after that dies with the process.
OwnedMutexes* ownedMutexes() {
  if (!gOwnedRecord && !gThreadEnded) {
    [[maybe_unused]] thread_local OwnedMutexesAtThreadEnd atEnd;
    gOwnedRecord = new OwnedMutexes;
  }
  return gOwnedRecord;
}

void noteIfNewlyOwned(const std::shared_ptr<Object>& o) {
  if (o->kind != SyncKind::Mutex || o->depth != 1) return;
  if (OwnedMutexes* owned = ownedMutexes()) owned->held.push_back(o);
}

void noteReleased(const Object& o) {
  OwnedMutexes* owned = gOwnedRecord;
  if (!owned) return;
  std::erase_if(owned->held, [&](const std::weak_ptr<Object>& weak) {
    auto p = weak.lock();
    return !p || p.get() == &o;
  });
}

SyncHandle newHandle(Kernel& k, std::shared_ptr<Object> o) {
  ++o->handles;
  SyncHandle h = k.next++;
  k.handles.insert({h, std::move(o)});
  return h;
}

template <typename Init>
SyncHandle createObject(SyncKind kind, std::string_view name, bool* existed, Init init) {
  if (existed) *existed = false;
  if (name.size() > kMaxSyncName) return kNoSyncHandle;
  auto& k = kernel();
  std::lock_guard lock(k.m);
  if (!name.empty()) {
    if (Object* named = k.named(name)) {
      if (named->kind != kind) return kNoSyncHandle;
      if (existed) *existed = true;
      return newHandle(k, named->shared_from_this());
    }
  }
  auto o = std::make_shared<Object>();
  o->kind = kind;
  o->name = name;
  init(*o);
  if (!name.empty()) k.names.insert({hashOfName(o->name), o.get()});
  if (o->kind == SyncKind::Mutex && o->owner != 0) noteIfNewlyOwned(o);
  return newHandle(k, std::move(o));
}

}  // namespace

SyncHandle createMutex(std::string_view name, bool initiallyOwned, bool* existed) {
  return createObject(SyncKind::Mutex, name, existed, [&](Object& o) {
    if (initiallyOwned) take(o, currentThreadId());
  });
}

SyncHandle createSemaphore(std::string_view name, std::int32_t initialCount, std::int32_t maximumCount,
                           bool* existed) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    if (existed) *existed = false;
    return kNoSyncHandle;
  }
  return createObject(SyncKind::Semaphore, name, existed, [&](Object& o) {
    o.count = initialCount;
    o.maximum = maximumCount;
  });
}

SyncHandle createEvent(std::string_view name, bool manualReset, bool initiallySet, bool* existed) {
  return createObject(SyncKind::Event, name, existed, [&](Object& o) {
    o.manualReset = manualReset;
    o.set = initiallySet;
  });
}

SyncHandle openSyncObject(SyncKind kind, std::string_view name) {
  if (name.empty()) return kNoSyncHandle;
  auto& k = kernel();
  std::lock_guard lock(k.m);
  Object* named = k.named(name);
  if (!named || named->kind != kind) return kNoSyncHandle;
  return newHandle(k, named->shared_from_this());
}

bool closeSyncHandle(SyncHandle handle) {
  auto& k = kernel();
  std::lock_guard lock(k.m);
  HandleSlot* slot = k.handleSlot(handle);
  if (!slot) return false;
  auto o = std::move(slot->object);
  k.handles.erase(slot);
  // The name goes with the last handle; a wait still in progress keeps the object itself.
  if (--o->handles == 0 && !o->name.empty()) k.unname(*o);
  return true;
}

std::uint32_t waitForAny(std::span<const SyncHandle> handles, std::uint32_t ms, std::stop_token stop) {
  if (handles.empty() || handles.size() > kMaxWaitObjects) return kWaitFailed;
  auto& k = kernel();
  std::unique_lock lock(k.m);
  const ThreadId thread = currentThreadId();
  // The objects where the table holds them: nothing is copied for a wait
  // that takes one at once, as most do.
  std::array<const std::shared_ptr<Object>*, kMaxWaitObjects> found;
  // Finds the objects and takes the lowest available one: its result,
  // kWaitTimeout when none is, kWaitFailed for a bad list.
  auto tryTake = [&]() -> std::uint32_t {
    for (std::size_t i = 0; i < handles.size(); ++i) {
      const HandleSlot* slot = k.handleSlot(handles[i]);
      if (!slot) return kWaitFailed;
      // The same object twice would make the result's index ambiguous.
      for (std::size_t j = 0; j < i; ++j) {
        if (*found[j] == slot->object) return kWaitFailed;
      }
      found[i] = &slot->object;
    }
    for (std::size_t i = 0; i < handles.size(); ++i) {
      if (!available(**found[i], thread)) continue;
      const bool abandoned = take(**found[i], thread);
      noteIfNewlyOwned(*found[i]);
      return static_cast<std::uint32_t>(i) + (abandoned ? kWaitAbandoned0 : kWaitObject0);
    }
    return kWaitTimeout;
  };
  if (const std::uint32_t result = tryTake(); result != kWaitTimeout || ms == 0) return result;
  // A mutex is mostly held for a moment: its taker watches it that long
  // before going to sleep, since sleeping and being woken costs far more.
  if (handles.size() == 1 && (*found[0])->kind == SyncKind::Mutex && !stop.stop_requested()) {
    const std::shared_ptr<Object> watched = *found[0];
    lock.unlock();
    const auto until = std::chrono::steady_clock::now() + kWatchBeforeSleep;
    for (int turn = 1;; ++turn) {
      if (watched->owner.load(std::memory_order_relaxed) == 0) break;
      if (turn % 64 == 0 && std::chrono::steady_clock::now() > until) break;
      spinPause();
    }
    lock.lock();
    if (const std::uint32_t result = tryTake(); result != kWaitTimeout) return result;
  }
  if (stop.stop_requested()) return kWaitStopped;
  Waiter w;
  w.thread = thread;
  for (std::size_t i = 0; i < handles.size(); ++i) w.objects.push_back(*found[i]);
  for (auto& o : w.objects) o->waiters.push_back(&w);
  auto settled = [&] { return w.done || w.woken; };
  const auto deadline = deadlineAfter(ms);
  for (;;) {
    if (ms == kInfinite) {
      w.cv.wait(lock, stop, settled);
    } else {
      w.cv.wait_until(lock, stop, deadline, settled);
    }
    // A wait that was settled has taken its object, so it reports it even if stopped meanwhile.
    if (w.done) break;
    if (w.woken) {
      if (tryComplete(w)) break;
      w.woken = false;  // taken by another first: waits on in its place
      continue;
    }
    unregister(w);
    // A wake it did not use goes to the next waiter.
    for (auto& o : w.objects)
      if (o->kind == SyncKind::Mutex) grant(*o);
    return stop.stop_requested() ? kWaitStopped : kWaitTimeout;
  }
  noteIfNewlyOwned(w.objects[w.result & ~kWaitAbandoned0]);
  return w.result;
}

std::uint32_t waitForObject(SyncHandle handle, std::uint32_t ms, std::stop_token stop) {
  return waitForAny(std::span(&handle, 1), ms, std::move(stop));
}

bool releaseMutex(SyncHandle mutex) {
  auto& k = kernel();
  std::lock_guard lock(k.m);
  auto o = lookup(k, mutex, SyncKind::Mutex);
  if (!o || o->owner != currentThreadId()) return false;
  if (--o->depth == 0) {
    o->owner = 0;
    noteReleased(*o);
    grant(*o);
  }
  return true;
}

bool releaseSemaphore(SyncHandle semaphore, std::int32_t count, std::int32_t* previousCount) {
  auto& k = kernel();
  std::lock_guard lock(k.m);
  auto o = lookup(k, semaphore, SyncKind::Semaphore);
  if (!o || count <= 0 || count > o->maximum - o->count) return false;
  if (previousCount) *previousCount = o->count;
  o->count += count;
  grant(*o);
  return true;
}

namespace {

template <typename Change>
bool changeEvent(SyncHandle event, Change change) {
  auto& k = kernel();
  std::lock_guard lock(k.m);
  auto o = lookup(k, event, SyncKind::Event);
  if (!o) return false;
  change(*o);
  return true;
}

}  // namespace

bool setEvent(SyncHandle event) {
  return changeEvent(event, [](Object& o) {
    o.set = true;
    grant(o);
  });
}

bool resetEvent(SyncHandle event) {
  return changeEvent(event, [](Object& o) { o.set = false; });
}

bool pulseEvent(SyncHandle event) {
  return changeEvent(event, [](Object& o) {
    o.set = true;
    grant(o);
    o.set = false;
  });
}

void CriticalSection::enter() {
  const ThreadId me = currentThreadId();
  std::unique_lock lock(m_);
  if (owner_ != me) {
    cv_.wait(lock, [&] { return owner_ == 0; });
    owner_ = me;
  }
  ++depth_;
}

bool CriticalSection::tryEnter() {
  const ThreadId me = currentThreadId();
  std::lock_guard lock(m_);
  if (owner_ != 0 && owner_ != me) return false;
  owner_ = me;
  ++depth_;
  return true;
}

bool CriticalSection::leave() {
  std::lock_guard lock(m_);
  if (owner_ != currentThreadId()) return false;
  if (--depth_ == 0) {
    owner_ = 0;
    cv_.notify_one();
  }
  return true;
}

}  // namespace wf
