#pragma once
// Background work: the application queues CWFThread items by priority
// (CWFApp::BeginThread); CWFThreadMgr's dispatcher polls the queue every
// 500 ms and runs the items on at most GetMaxThreads() workers at once. When
// every slot is busy, a worker older than 2 minutes is given up (logged, its
// slot freed). Once the shutdown flag is set the queue drains: what the user
// asked for still starts as slots free, background work is dropped; Shutdown
// wakes the dispatcher at once and waits at most 2 minutes from the flag,
// each pause ending early when a worker ends. Every item dropped, never
// started or still running at the end is logged by its name. Workers are
// never killed: one given up finishes on its own and its thread object is
// deleted once it has ended.
#include <atomic>
#include <stop_token>

#include "common/common_export.h"
#include "common/work_kind.h"
#include "framework/collections.h"
#include "framework/ctime.h"

class CWinThread;

class WF_COMMON_EXPORT CWFThread : public CObject {
  DECLARE_DYNAMIC(CWFThread)
 public:
  CWFThread() = default;
  CWFThread(UINT (*proc)(void*), void* param, int priority, wf::WorkKind kind)
      : m_pfnProc(proc), m_pParam(param), m_nPriority(priority), m_kind(kind) {}

  void SetString(LPCSTR name) { m_name = name; }
  BOOL IsStringEmpty() const { return m_name.IsEmpty(); }
  const CString& GetString() const { return m_name; }

  UINT (*m_pfnProc)(void*) = nullptr;
  void* m_pParam = nullptr;
  int m_nPriority = 0;              // the worker's priority; higher runs first
  wf::WorkKind m_kind = wf::WorkKind::Background;
  CWinThread* m_pWorker = nullptr;  // set and owned by the dispatcher
  CTime m_StartTime;

 private:
  CString m_name;
};

// Highest priority first, first in first out among equals; owns its items.
class WF_COMMON_EXPORT CWFThreadQ : public CObList {
  DECLARE_DYNAMIC(CWFThreadQ)
 public:
  CWFThreadQ() : CObList(10) {}
  ~CWFThreadQ() override;
  BOOL Add(CWFThread* item);
};

class WF_COMMON_EXPORT CWFThreadMgr : public CObject {
  DECLARE_DYNAMIC(CWFThreadMgr)
 public:
  CWFThreadMgr() = default;
  ~CWFThreadMgr() override;

  // Starts the dispatcher; 0.
  int Initialize();
  // Sets the flag, lets the queue drain and waits for the dispatcher's end.
  void Shutdown();
  // Whether the last Shutdown gave up workers still running: what they use
  // must outlive them.
  bool LeftWorkersRunning() const { return m_leftWorkersRunning; }

  // The shutdown flag, under the mutex "ThreadLock". Set before Shutdown (the
  // program is ending), it starts the drain: only work the user asked for
  // still starts.
  BOOL GetThreadLock();
  void SetThreadLock(BOOL lock);
  // The application's queue, under the mutex "ThreadQueue".
  BOOL QueueIsEmpty();
  CWFThread* QueueRemoveHead();

 private:
  static UINT Dispatch(void* manager);

  BOOL m_bLock = FALSE;
  CWinThread* m_pDispatcher = nullptr;
  std::stop_source m_shutdownAsked;  // ends the dispatcher's pause at once
  std::atomic<bool> m_leftWorkersRunning{false};
};
