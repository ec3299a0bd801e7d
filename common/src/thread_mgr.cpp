#include "common/thread_mgr.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "common/app_services.h"
#include "common/wait_guards.h"
#include "common/wait_objects.h"
#include "framework/win_thread.h"
#include "platform/clock.h"
#include "platform/trace.h"

IMPLEMENT_DYNAMIC(CWFThread, CObject)
IMPLEMENT_DYNAMIC(CWFThreadQ, CObList)
IMPLEMENT_DYNAMIC(CWFThreadMgr, CObject)

namespace {

constexpr DWORD kPollMs = 500;
constexpr int kDefaultMaxThreads = 20;
const CTimeSpan kMaxWorkerAge(0, 0, 2, 0);
const CTimeSpan kShutdownGrace(0, 0, 2, 0);

// What the user asked for is said at the log's first level; background
// work only at the next.
void logByName(const char* format, const CWFThread* item) {
  if (WFAppServices* app = WFGetApp())
    app->Log(item->m_kind == wf::WorkKind::UserAsked ? 0 : 1, format,
             item->IsStringEmpty() ? "(unknown)" : static_cast<LPCSTR>(item->GetString()));
}

constexpr const char* kNeverStarted = "[ThreadMgr] Never started at shutdown: %s\n";

bool stillRunning(const CWFThread* item) {
  DWORD code = 0;
  return !GetExitCodeThread(item->m_pWorker->m_hThread, &code) || code == STILL_ACTIVE;
}

void destroy(CWFThread* item) {
  delete item->m_pWorker;
  delete item;
}

// Items the manager ends with stay with the process: a worker still running
// (the framework reads its thread object after it returns), or one never
// started, whose parameter belongs to a procedure that will not run.
void leaveToProcessEnd(std::vector<CWFThread*>& items, const char* what) {
  if (items.empty()) return;
  static std::mutex m;
  static auto* kept = new std::vector<CWFThread*>;  // leaked with the workers it keeps
  std::lock_guard lock(m);
  kept->insert(kept->end(), items.begin(), items.end());
  wf::platformTrace("ThreadMgr: " + std::to_string(items.size()) + " " + what +
                    " at the thread manager's end are left to the process's end");
  items.clear();
}

// The dispatcher's own state; no other thread touches it.
class Dispatcher {
 public:
  Dispatcher(CWFThreadMgr* manager, std::stop_token shutdownAsked)
      : manager_(manager), shutdownAsked_(std::move(shutdownAsked)), slots_(slotCount(), nullptr) {}

  void run() {
    for (;;) {
      // A shutdown is seen at once, not at the pause's end; later pauses
      // end early when a running worker does.
      if (shutdownAsked_.stop_requested())
        pauseWhileDraining();
      else
        wf::sleepFor(kPollMs, shutdownAsked_);
      // One time for the bound and the workers' ages: the poll that reaches
      // the bound starts nothing more and gives no worker up for its slot.
      const CTime now = CTime::GetCurrentTime();
      if (manager_->GetThreadLock()) {
        if (!deadlineSet_) {
          deadline_ = now + kShutdownGrace;
          deadlineSet_ = true;
        }
        if (now > deadline_) force_ = true;
      }
      for (auto& slot : slots_) {
        if (slot && !stillRunning(slot)) {
          destroy(slot);
          slot = nullptr;
          --busy_;
        }
        if (!manager_->QueueIsEmpty() && !slot && !force_) slot = start(nextToStart());
      }
      reapGivenUp();
      if (!force_ && busy_ == static_cast<int>(slots_.size())) freeSlotsOfOldWorkers(now);
      busy_ = static_cast<int>(std::count_if(slots_.begin(), slots_.end(), [](auto* s) { return s; }));
      // Idle slots asked the queue last: nothing the user asked for waits.
      if ((shutdownAsked_.stop_requested() && busy_ == 0) || force_) break;
    }
    finish();
  }

  bool leftWorkersRunning() const { return leftRunning_; }

 private:
  static std::size_t slotCount() {
    WFAppServices* app = WFGetApp();
    const int count = app ? app->GetMaxThreads() : kDefaultMaxThreads;
    return static_cast<std::size_t>(count > 0 ? count : kDefaultMaxThreads);
  }

  // The program's exit waits for the last worker: its end is seen at once.
  void pauseWhileDraining() {
    const auto running =
        std::find_if(slots_.begin(), slots_.end(), [](CWFThread* s) { return s && stillRunning(s); });
    if (running == slots_.end())
      wf::sleepFor(kPollMs);
    else
      WaitForThread((*running)->m_pWorker->m_hThread, kPollMs);
  }

  // The queue's head; once the program is ending, the next item the user
  // asked for, each background item before it dropped: each could cost a
  // time-out of its own, one after another. The flag is asked for each
  // item, not taken from the poll's start: background work queued as the
  // last window goes never starts.
  CWFThread* nextToStart() {
    while (CWFThread* item = manager_->QueueRemoveHead()) {
      if (item->m_kind == wf::WorkKind::UserAsked || !manager_->GetThreadLock()) return item;
      logByName(kNeverStarted, item);
      dropped_.push_back(item);
    }
    return nullptr;
  }

  CWFThread* start(CWFThread* item) {
    if (!item) return nullptr;
    item->m_StartTime = CTime::GetCurrentTime();
    item->m_pWorker = AfxBeginThread(item->m_pfnProc, item->m_pParam, item->m_nPriority, 0, CREATE_SUSPENDED);
    if (!item->m_pWorker) {
      wf::platformTrace("ThreadMgr: a worker could not be started; its item is dropped");
      delete item;
      return nullptr;
    }
    item->m_pWorker->m_bAutoDelete = FALSE;
    item->m_pWorker->ResumeThread();
    ++busy_;
    return item;
  }

  void freeSlotsOfOldWorkers(const CTime& now) {
    for (auto& slot : slots_) {
      if (!slot || now - slot->m_StartTime <= kMaxWorkerAge) continue;
      if (stillRunning(slot)) {
        logByName("[ThreadMgr] Terminating to free slot: %s\n", slot);
        givenUp_.push_back(slot);
      } else {
        destroy(slot);
      }
      slot = nullptr;
      --busy_;
    }
  }

  void reapGivenUp() {
    std::erase_if(givenUp_, [](CWFThread* item) {
      if (stillRunning(item)) return false;
      destroy(item);
      return true;
    });
  }

  void finish() {
    std::vector<CWFThread*> running;
    for (auto& slot : slots_) {
      if (!slot) continue;
      if (stillRunning(slot)) {
        logByName("[ThreadMgr] Terminating on shutdown: %s\n", slot);
        running.push_back(slot);
      } else {
        destroy(slot);
      }
      slot = nullptr;
    }
    reapGivenUp();
    running.insert(running.end(), givenUp_.begin(), givenUp_.end());
    givenUp_.clear();
    leftRunning_ = !running.empty();
    leaveToProcessEnd(running, "worker(s) still running");
    leaveToProcessEnd(dropped_, "queued item(s) never started");
  }

  CWFThreadMgr* manager_;
  std::stop_token shutdownAsked_;
  std::vector<CWFThread*> slots_;
  std::vector<CWFThread*> givenUp_;  // still running, no longer in a slot
  std::vector<CWFThread*> dropped_;  // never started, logged
  int busy_ = 0;
  bool deadlineSet_ = false;
  CTime deadline_;
  bool force_ = false;
  bool leftRunning_ = false;
};

}  // namespace

CWFThreadQ::~CWFThreadQ() {
  while (!IsEmpty()) delete static_cast<CWFThread*>(RemoveHead());
}

BOOL CWFThreadQ::Add(CWFThread* item) {
  if (!item) return FALSE;
  POSITION after = nullptr;
  for (POSITION p = GetHeadPosition(); p;) {
    POSITION at = p;
    if (static_cast<CWFThread*>(GetNext(p))->m_nPriority >= item->m_nPriority) after = at;
  }
  if (after)
    InsertAfter(after, item);
  else if (IsEmpty())
    AddTail(item);
  else
    AddHead(item);
  return TRUE;
}

CWFThreadMgr::~CWFThreadMgr() {
  Shutdown();
}

int CWFThreadMgr::Initialize() {
  if (m_pDispatcher) return 0;
  m_shutdownAsked = std::stop_source();
  m_leftWorkersRunning = false;
  m_pDispatcher = AfxBeginThread(&CWFThreadMgr::Dispatch, this, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
  if (!m_pDispatcher) return 0;
  // Kept so that Shutdown can wait for it.
  m_pDispatcher->m_bAutoDelete = FALSE;
  m_pDispatcher->ResumeThread();
  return 0;
}

void CWFThreadMgr::Shutdown() {
  if (!m_pDispatcher) return;
  SetThreadLock(TRUE);
  m_shutdownAsked.request_stop();
  WaitForThread(m_pDispatcher->m_hThread, INFINITE);
  delete m_pDispatcher;
  m_pDispatcher = nullptr;
  // What the bound left waiting, and what came after the dispatcher's end.
  std::vector<CWFThread*> dropped;
  while (CWFThread* item = QueueRemoveHead()) {
    logByName(kNeverStarted, item);
    dropped.push_back(item);
  }
  leaveToProcessEnd(dropped, "queued item(s) never started");
}

BOOL CWFThreadMgr::GetThreadLock() {
  wf::HeldNamedMutex lock("ThreadLock");
  const BOOL value = m_bLock;
  lock.release();
  return value;
}

void CWFThreadMgr::SetThreadLock(BOOL value) {
  wf::HeldNamedMutex lock("ThreadLock");
  m_bLock = value;
}

BOOL CWFThreadMgr::QueueIsEmpty() {
  wf::HeldNamedMutex lock("ThreadQueue");
  WFAppServices* app = WFGetApp();
  const BOOL empty = app ? app->ThreadMgrQIsEmpty() : TRUE;
  lock.release();
  return empty;
}

CWFThread* CWFThreadMgr::QueueRemoveHead() {
  wf::HeldNamedMutex lock("ThreadQueue");
  WFAppServices* app = WFGetApp();
  CWFThread* item = app ? app->ThreadMgrQRemoveHead() : nullptr;
  lock.release();
  return item;
}

UINT CWFThreadMgr::Dispatch(void* manager) {
  auto* self = static_cast<CWFThreadMgr*>(manager);
  Dispatcher dispatcher(self, self->m_shutdownAsked.get_token());
  dispatcher.run();
  self->m_leftWorkersRunning = dispatcher.leftWorkersRunning();
  return 0;
}
