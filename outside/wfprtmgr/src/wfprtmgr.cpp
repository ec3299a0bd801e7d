#include "wfprtmgr/wfprtmgr.h"

#include "platform/timed_lock.h"
#include "wfpo_tid/wfpo_tid.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

using ULONG = WFPrtObj::ULONG;
constexpr ULONG kNoFamily = 0xFFFFFFFF;

// Asked of every managed object, whatever class it is made of.
class ManagedObject {
 public:
  virtual ~ManagedObject() = default;
  virtual WFPrtObj* object() = 0;
  // Takes what `asked`, the same printer identified afresh, found.
  virtual void takeIdentity(const WFPrtObj& asked, ULONG family) = 0;
};

struct AskAgain {};

// A request object whose getPrinterType answers the family key first; the
// object itself keeps the Quick Setup kind as its printer type. `Base` is
// the class the printer's family needs.
template <typename Base>
class ManagedPrtObj : public Base, public ManagedObject {
 public:
  ManagedPrtObj(USHORT handle, short appId) : Base(handle, kNoFamily, TRUE) {
    this->setBceAppId(appId);
    identify();
  }
  // A known printer identified again, on an object of its own: initialised
  // afresh from the broker, then asked for its family and type.
  ManagedPrtObj(USHORT handle, short appId, UINT queryNetType, AskAgain) : Base(handle, kNoFamily, FALSE) {
    this->setBceAppId(appId);
    this->setBidiQueryNetType(queryNetType);
    this->bidiInitialize(TRUE);
    identify();
  }
  // The same printer as `identified`, taken over without asking it again.
  template <typename Other>
  explicit ManagedPrtObj(const ManagedPrtObj<Other>& identified) {
    WFPrtObj::operator=(identified);
    familyKey_ = identified.familyKey();
  }
  ULONG familyKey() const {
    std::lock_guard lock(m_);
    return familyKey_;
  }
  WFPrtObj* object() override { return this; }
  void takeIdentity(const WFPrtObj& asked, ULONG family) override {
    this->takeBidiState(asked);
    std::lock_guard lock(m_);
    familyKey_ = family;
  }
  void identify() {
    ULONG family = kNoFamily;
    if (this->bidiGetPrinterFamily(&family) != 0) family = kNoFamily;
    ULONG type = 0;
    ULONG kind = kNoFamily;
    if (this->bidiGetPrinterType(&type, nullptr) == 0)
      kind = type;
    else if (family != kNoFamily)
      kind = 1;  // named its family in variable 0x00B2
    this->setPrinterType(kind);
    std::lock_guard lock(m_);
    familyKey_ = family;
  }
  void getPrinterType(ULONG* type, ULONG* family) override {
    Base::getPrinterType(nullptr, family);
    std::lock_guard lock(m_);
    if (type) *type = familyKey_;
  }

 private:
  mutable std::mutex m_;
  ULONG familyKey_ = kNoFamily;
};

// Families whose modules use the Tidewater settings calls.
bool isTidewater(ULONG family) {
  return family == 3 || family == 8;
}

// The printer's family decides the object's class, so it is asked first.
std::unique_ptr<ManagedObject> makeObject(USHORT handle, short appId) {
  auto plain = std::make_unique<ManagedPrtObj<WFPrtObj>>(handle, appId);
  if (!isTidewater(plain->familyKey())) return plain;
  return std::make_unique<ManagedPrtObj<WFTidewaterPrtObj>>(*plain);
}

// Handles as the broker hands them on, taken by the thread that reports them.
// The reporting thread takes every handle queued at once and is woken only
// when the queue fills from empty: woken for each handle, it and the
// broker's thread switched at every printer.
class FoundQueue {
 public:
  void push(WFPrtObj::USHORT handle) {
    bool wasEmpty;
    {
      std::lock_guard lock(m_);
      wasEmpty = handles_.empty();
      handles_.push_back(handle);
    }
    if (wasEmpty) changed_.notify_one();
  }
  void finish(WFPrtObj::LONG result) {
    {
      std::lock_guard lock(m_);
      result_ = result;
      finished_ = true;
    }
    changed_.notify_one();
  }
  // The next handle; none once finished and empty.
  std::optional<WFPrtObj::USHORT> next() {
    if (taken_.empty()) {
      std::unique_lock lock(m_);
      changed_.wait(lock, [this] { return finished_ || !handles_.empty(); });
      taken_.swap(handles_);
    }
    if (taken_.empty()) return std::nullopt;
    const WFPrtObj::USHORT handle = taken_.front();
    taken_.pop_front();
    return handle;
  }
  // The enumeration's result, once next() has given none.
  WFPrtObj::LONG result() {
    std::lock_guard lock(m_);
    return result_;
  }

 private:
  std::mutex m_;
  std::condition_variable changed_;
  std::deque<WFPrtObj::USHORT> handles_;
  bool finished_ = false;
  WFPrtObj::LONG result_ = 0;
  std::deque<WFPrtObj::USHORT> taken_;  // the reporting thread's own
};

// The broker's enumeration callback carries no context: the handles found
// by the calling thread's enumeration go where these point.
thread_local std::vector<WFPrtObj::USHORT>* gFound = nullptr;
thread_local FoundQueue* gFoundQueue = nullptr;

std::uint16_t collect(const PRTINFO* info) {
  if (info && gFound) gFound->push_back(info->handle);
  if (info && gFoundQueue) gFoundQueue->push(info->handle);
  return 1;
}

}  // namespace

struct WFPrtMgr::State {
  std::atomic<short> appId{-1};  // changes when the application registers again
  std::mutex m;
  std::condition_variable changed;
  // Every borrow of a printer's object looks here: hashed, not a tree.
  std::unordered_map<WFPrtObj::USHORT, ManagedObject*> known;
  std::unordered_map<WFPrtObj::USHORT, ULONG> handOverOrder;
  // Freed with the last of the manager and the walks it started.
  std::vector<std::unique_ptr<ManagedObject>> objects;
  struct Job {
    NETADDRESS address;
    WFENUMPRINTERSPROC callback;
    std::uintptr_t data;
    WFPrtObj::BOOL tryAll;
  };
  std::deque<Job> jobs;
  // Set when the manager stops or is deleted: what a walk still finds is dropped.
  std::atomic<bool> abandoned{false};
  // Held shared by every call of a callback but the end calls of reason 3,
  // whole by a stop: once a stop had it, no such call runs or follows.
  wf::SharedTimedMutex calling;
};

namespace {

using StatePtr = std::shared_ptr<WFPrtMgr::State>;

// Makes `call` unless the manager stopped: false when it did.
template <class Call>
bool callUnlessStopped(WFPrtMgr::State& s, Call&& call) {
  std::shared_lock lock(s.calling);
  if (s.abandoned) return false;
  call();
  return true;
}

// A request's last call: reason 0, or 3 once the manager stopped.
void makeLastCall(WFPrtMgr::State& s, WFENUMPRINTERSPROC callback, std::uintptr_t data) {
  if (!callUnlessStopped(s, [&] { callback(nullptr, data, WF_ENUM_REASON_NEW); }))
    callback(nullptr, data, WF_ENUM_REASON_ABANDONED);
}

void noteHandedOn(WFPrtMgr::State& s, WFPrtObj::USHORT handle) {
  std::lock_guard lock(s.m);
  s.handOverOrder.try_emplace(handle, static_cast<ULONG>(s.handOverOrder.size()));
}

// Reports one handle: a new object (reason 0), or a known one initialised
// again between reasons 1 and 2. `calls` keeps the callback's calls one at a
// time; asking the printer is done outside it. False when the manager
// stopped first and the last call was not made.
bool report(WFPrtMgr::State& s, WFPrtObj::USHORT handle, WFENUMPRINTERSPROC callback, std::uintptr_t data,
            std::mutex& calls) {
  if (s.abandoned) return false;
  ManagedObject* object = nullptr;
  {
    std::lock_guard lock(s.m);
    auto it = s.known.find(handle);
    if (it != s.known.end()) object = it->second;
  }
  if (object) {
    WFPrtObj* printer = object->object();
    // Asked on an object of its own, outside the bracket, so a silent known
    // printer costs its own time-out and not the others'. The bracket stays
    // whole and one at a time, with nothing else reported inside it: the
    // callback locks the printer's icon between reasons 1 and 2, and
    // brackets that overlapped left icons without their alerts re-armed
    // after a lost primary. Inside it the object only takes the answers.
    const ManagedPrtObj<WFPrtObj> asked(handle, s.appId, printer->getBidiQueryNetType(), AskAgain{});
    std::lock_guard lock(calls);
    return callUnlessStopped(s, [&] {
      callback(printer, data, WF_ENUM_REASON_REINIT_START);
      object->takeIdentity(asked, asked.familyKey());
      callback(printer, data, WF_ENUM_REASON_REINIT_DONE);
    });
  }
  auto made = makeObject(handle, s.appId);
  object = made.get();
  {
    std::lock_guard lock(s.m);
    // The application may have registered again while the printer was
    // asked: the object asks under the id it has now, as every other does.
    object->object()->setBceAppId(s.appId);
    s.objects.push_back(std::move(made));
    s.known[handle] = object;
  }
  std::lock_guard lock(calls);
  return callUnlessStopped(s, [&] { callback(object->object(), data, WF_ENUM_REASON_NEW); });
}

// Identifying a printer asks it several questions, each of which may wait a
// transport's whole time-out: the printers of one walk are identified by a
// few threads at once, each printer by one of them, so a silent printer
// costs its own time-out and not the others'. Each is reported when it is
// identified.
class Identifiers {
 public:
  static constexpr std::size_t kThreads = 8;

  Identifiers(WFPrtMgr::State& s, WFENUMPRINTERSPROC callback, std::uintptr_t data)
      : s_(s), callback_(callback), data_(data) {}
  Identifiers(const Identifiers&) = delete;
  Identifiers& operator=(const Identifiers&) = delete;
  ~Identifiers() { finish(); }

  void add(WFPrtObj::USHORT handle) {
    std::lock_guard lock(m_);
    waiting_.push_back(handle);
    // A thread more only when every one is busy.
    if (idle_ > 0 || threads_ >= kThreads) {
      changed_.notify_one();
      return;
    }
    ++threads_;
    try {
      std::thread([this] { run(); }).detach();
    } catch (...) {
      --threads_;
      throw;
    }
  }
  // Returns once every handle added is reported and every thread is done
  // with this object. The threads are counted, not joined: a program may
  // end while a walk still runs, and none of them is then left unjoined.
  void finish() {
    std::unique_lock lock(m_);
    finished_ = true;
    changed_.notify_all();
    ended_.wait(lock, [this] { return threads_ == 0; });
  }

 private:
  void run() {
    std::unique_lock lock(m_);
    for (;;) {
      ++idle_;
      changed_.wait(lock, [this] { return finished_ || !waiting_.empty(); });
      --idle_;
      if (waiting_.empty()) return end();
      const WFPrtObj::USHORT handle = waiting_.front();
      waiting_.pop_front();
      lock.unlock();
      report(s_, handle, callback_, data_, calls_);
      lock.lock();
    }
  }
  // Called under the lock: the thread's last touch of this object.
  void end() {
    if (--threads_ == 0) ended_.notify_all();
  }

  WFPrtMgr::State& s_;
  const WFENUMPRINTERSPROC callback_;
  const std::uintptr_t data_;
  std::mutex calls_;
  std::mutex m_;
  std::condition_variable changed_;
  std::condition_variable ended_;
  std::deque<WFPrtObj::USHORT> waiting_;
  std::size_t idle_ = 0;
  std::size_t threads_ = 0;
  bool finished_ = false;
};

// A whole-system walk: one call per printer found, then the end call.
WFPrtObj::LONG walkAll(const StatePtr& s, WFENUMPRINTERSPROC callback, std::uintptr_t data) {
  // Each printer is reported as the broker hands it on, not once every port
  // and network has answered. The enumeration runs on a thread of its own:
  // making a printer's object asks the printer, which the broker's callback
  // must not wait for.
  // Shared rather than joined, for the same reason as the identifiers'.
  const auto found = std::make_shared<FoundQueue>();
  const short appId = s->appId;
  std::thread([found, appId] {
    gFoundQueue = found.get();
    const WFPrtObj::LONG rc = BceEnumPrinters(static_cast<std::uint16_t>(appId),
                                              BCE_NET_FORCE | BCE_NET_LOCAL | BCE_NET_ALL_BITS, &collect);
    gFoundQueue = nullptr;
    found->finish(rc);
  }).detach();
  {
    Identifiers identifiers(*s, callback, data);
    while (const auto handle = found->next()) {
      noteHandedOn(*s, *handle);
      identifiers.add(*handle);
    }
  }
  makeLastCall(*s, callback, data);
  return found->result();
}

// Nothing waits for a walk still running: it holds the state it needs,
// drops what it finds from now on and ends on its own.
void abandon(WFPrtMgr::State& s) {
  std::lock_guard lock(s.m);
  s.abandoned = true;
  s.changed.notify_all();
}

// The manager's own thread: one-printer requests in their order. It ends
// when the manager is gone and nothing is queued.
void serveJobs(const StatePtr& s) {
  std::unique_lock lock(s->m);
  for (;;) {
    s->changed.wait(lock, [&] { return s->abandoned || !s->jobs.empty(); });
    if (s->jobs.empty()) return;
    WFPrtMgr::State::Job job = s->jobs.front();
    s->jobs.pop_front();
    lock.unlock();
    if (s->abandoned) {
      job.callback(nullptr, job.data, WF_ENUM_REASON_ABANDONED);
    } else {
      std::vector<WFPrtObj::USHORT> handles;
      gFound = &handles;
      const short appId = s->appId;
      BceEnumSpecific(static_cast<std::uint16_t>(appId), &job.address, &collect, job.tryAll);
      gFound = nullptr;
      if (!handles.empty()) noteHandedOn(*s, handles.front());
      std::mutex calls;
      // Exactly one call that is not reason 1, whatever came of the search.
      if (handles.empty() || !report(*s, handles.front(), job.callback, job.data, calls))
        makeLastCall(*s, job.callback, job.data);
    }
    lock.lock();
  }
}

}  // namespace

WFPrtMgr::WFPrtMgr(short appId) : state_(std::make_shared<State>()) {
  state_->appId = appId;
  std::thread([s = state_] { serveJobs(s); }).detach();
}

WFPrtMgr::~WFPrtMgr() {
  abandon(*state_);
}

bool WFPrtMgr::stopEnumerations(std::chrono::steady_clock::duration bound) {
  abandon(*state_);
  // A call that began before the mark ends first; none begins after it.
  std::unique_lock whole(state_->calling, std::defer_lock);
  return whole.try_lock_for(bound);
}

short WFPrtMgr::getBceAppId() const {
  std::lock_guard lock(state_->m);
  return state_->appId;
}

void WFPrtMgr::setBceAppId(short appId) {
  std::lock_guard lock(state_->m);
  state_->appId = appId;
  for (auto& object : state_->objects) object->object()->setBceAppId(appId);
}

WFPrtObj* WFPrtMgr::getPrinterObj(WFPrtObj::USHORT handle) {
  std::lock_guard lock(state_->m);
  auto it = state_->known.find(handle);
  return it == state_->known.end() ? nullptr : it->second->object();
}

WFPrtObj::ULONG WFPrtMgr::getHandOverOrder(WFPrtObj::USHORT handle) {
  std::lock_guard lock(state_->m);
  auto it = state_->handOverOrder.find(handle);
  return it == state_->handOverOrder.end() ? kNeverHandedOn : it->second;
}

void WFPrtMgr::removePrinter(WFPrtObj::USHORT handle) {
  std::lock_guard lock(state_->m);
  state_->known.erase(handle);
}

WFPrtObj::LONG WFPrtMgr::enumAllPrinters(WFENUMPRINTERSPROC callback, std::uintptr_t data) {
  return walkAll(state_, callback, data);
}

void WFPrtMgr::startEnumAllPrinters(void (*prepare)(std::uintptr_t data), WFENUMPRINTERSPROC callback,
                                    std::uintptr_t data) {
  std::thread([s = state_, prepare, callback, data] {
    if (prepare && !s->abandoned) prepare(data);
    if (s->abandoned)
      callback(nullptr, data, WF_ENUM_REASON_ABANDONED);
    else
      walkAll(s, callback, data);
  }).detach();
}

WFPrtObj::LONG WFPrtMgr::enumSpecificPrinter(const NETADDRESS* address, WFENUMPRINTERSPROC callback,
                                             std::uintptr_t data, WFPrtObj::BOOL tryAll) {
  if (!callback) return 1;
  std::lock_guard lock(state_->m);
  state_->jobs.push_back({address ? *address : NETADDRESS{}, callback, data, tryAll});
  state_->changed.notify_all();
  return 0;
}
