/*
 * Holds the application's work queue and the counter of running specific enumerations. The queue
 * is created, filled and destroyed under the named mutex ThreadQueue; isEmpty and removeHead take
 * no lock themselves. The counter holds one semaphore unit per running enumeration.
 */
#include "common/app_work.h"

#include "common/app_services.h"
#include "common/wait_guards.h"
#include "framework/win_thread.h"

namespace wf {

namespace {
constexpr const char* kQueueMutex = "ThreadQueue";
}

WorkItemQueue::WorkItemQueue() = default;

WorkItemQueue::~WorkItemQueue() {
  destroy();
}

void WorkItemQueue::create() {
  wf::HeldNamedMutex lock(kQueueMutex);
  if (!queue_) queue_ = std::make_unique<CWFThreadQ>();
}

void WorkItemQueue::destroy() {
  wf::HeldNamedMutex lock(kQueueMutex);
  queue_.reset();
}

void WorkItemQueue::beginThread(UINT (*proc)(void*), void* param, int priority, const char* name,
                                WorkKind kind) {
  // accepting_ is checked before the lock, to skip waiting, and again under it, in case queueing
  // stopped during the wait.
  if (!accepting_) return;
  wf::HeldNamedMutex lock(kQueueMutex);
  if (accepting_ && queue_) {
    auto* item = new CWFThread(proc, param, priority, kind);
    if (name) item->SetString(name);
    queue_->Add(item);
  }
}

BOOL WorkItemQueue::isEmpty() const {
  return !queue_ || queue_->IsEmpty();
}

CWFThread* WorkItemQueue::removeHead() {
  if (!queue_ || queue_->IsEmpty()) return nullptr;
  return static_cast<CWFThread*>(queue_->RemoveHead());
}

BOOL EnumSpecCounter::create() {
  return semaphore_.Create("CWFAppEnumSpecificSemaphore", kUnits, kUnits);
}

void EnumSpecCounter::increase() {
  // Not a guard: the unit is given back by decrease(), from the enumeration's callback.
  semaphore_.Wait(INFINITE);
  ++count_;
}

void EnumSpecCounter::decrease(WFWindowListServices* windows) {
  semaphore_.Release(1);
  // The windows are told to resort and reselect only when the last running enumeration ends.
  if (--count_ == 0 && windows) {
    windows->PostToAll(WM_WF_RESORT, 0, 0);
    windows->PostToAll(WM_WF_SELECTITEM, 0, 0);
  }
}

void EnumSpecCounter::waitForAll() {
  // Taking and dropping the sequence mutex waits out its holder. Then, under the all mutex, taking
  // every unit waits for each enumeration's decrease; the units stay taken until releaseAll.
  wf::HeldNamedMutex sequence("CWFAppSequenceEnumMutex");
  sequence.release();
  wf::HeldNamedMutex all("CWFAppEnumAllMutex");
  for (LONG i = 0; i < kUnits; ++i) semaphore_.Wait(INFINITE);
}

void EnumSpecCounter::releaseAll() {
  semaphore_.Release(kUnits);
}

}  // namespace wf
