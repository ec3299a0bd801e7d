/*
 * Thread objects and their handles. Each object shares a State with the detached std::thread it
 * starts, and the State's address is the HANDLE, registered in a process-wide map until both the
 * object and the thread have released it. The started thread records its kernel id, applies the
 * stored priority, and waits while suspended. It then runs the procedure, or InitInstance then
 * Run, or ExitInstance when InitInstance fails. Last it stores the exit code, marks itself ended
 * and wakes any waiters. GetExitCodeThread and WaitForThread look handles up in the map, so a
 * handle whose object and thread are both gone is refused. Per-thread globals track the current
 * object, whether Run's loop is active, the last quit code and message-box answers that arrived
 * early.
 */
#include "framework/win_thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "frame_idle.h"
#include "framework/win_app.h"
#include "gui_thread.h"
#include "platform/clock.h"
#include "platform/message_queue.h"
#include "platform/thread.h"
#include "platform/trace.h"
#include "platform/window_messages.h"
#include "thread_state.h"

IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)

struct CWinThread::State {
  std::mutex m;
  std::condition_variable cv;
  // The thread waits before its body while this is above zero.
  int suspendCount = 0;
  bool created = false;
  bool ended = false;
  DWORD exitCode = STILL_ACTIVE;
  int priority = THREAD_PRIORITY_NORMAL;
  // Stays 0 until the thread starts, so a priority set earlier is only stored and is applied by
  // the thread itself.
  pid_t tid = 0;
  // The object and its running thread; the handle stays valid while either lives.
  std::atomic<int> holders{1};
};

// Runs a thread's body and reads the object's proc_ and param_ directly.
struct ThreadAccess {
  static void main(CWinThread* thread, std::shared_ptr<CWinThread::State> state);
};

namespace wf::fw {
namespace {

// Private to the framework, in the range the modules never use for their own messages.
constexpr UINT kMessageBoxAnswer = 0xBF00;

// Set only while ThreadAccess::main runs a body; on the GUI thread AfxGetThread falls back to the
// application object.
thread_local CWinThread* gCurrentThread = nullptr;
thread_local bool gOwnLoop = false;
thread_local int gQuitCode = 0;
// Keyed by token, so answers meant for an outer wait survive an inner one.
thread_local std::map<WPARAM, int> gBoxAnswers;  // message box answers not yet waited for

// Handles of thread objects or threads still alive, so a stale handle is refused.
struct LiveHandles {
  std::mutex m;
  std::map<HANDLE, std::shared_ptr<CWinThread::State>> handles;
};
// Leaked: thread objects may be deleted during process exit.
LiveHandles& liveHandles() {
  // Leaked on purpose: thread objects may be deleted during process exit.
  static auto* l = new LiveHandles;
  return *l;
}

// Returns a shared copy, so the State stays alive while the caller uses it even if it is released
// at the same moment.
std::shared_ptr<CWinThread::State> stateOf(HANDLE handle) {
  std::lock_guard lock(liveHandles().m);
  auto it = liveHandles().handles.find(handle);
  return it == liveHandles().handles.end() ? nullptr : it->second;
}

void releaseHandle(CWinThread::State* state) {
  // Only the last holder erases the entry; the key is the State's own address.
  if (--state->holders > 0) return;
  std::lock_guard lock(liveHandles().m);
  liveHandles().handles.erase(state);
}

// Nice values for the thread priorities callers pass; raising above normal needs
// privileges a user rarely has, so failing to is not an error.
int niceOf(int priority) {
  if (priority <= THREAD_PRIORITY_IDLE) return 19;
  if (priority >= THREAD_PRIORITY_TIME_CRITICAL) return -10;
  // A priority p between the two ends gives nice -5p: -2 gives 10 and 1 gives -5.
  return -priority * 5;
}

void applyPriority(pid_t tid, int priority) {
  // A tid of 0 means the thread has not started yet; a failed setpriority is ignored.
  if (tid) ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), niceOf(priority));
}

}  // namespace

void setCurrentWinThread(CWinThread* thread) {
  gCurrentThread = thread;
}
bool threadRunsOwnLoop() {
  return gOwnLoop;
}
int lastQuitCode() {
  return gQuitCode;
}
void setLastQuitCode(int code) {
  gQuitCode = code;
}

bool postMessageBoxAnswer(DWORD thread, WPARAM token, int answer) {
  return wf::postThreadMessage(thread, kMessageBoxAnswer, token, answer);
}

// A nested wait: answers for other tokens are stored for their own waits. A WM_QUIT is remembered
// and posted again once this answer comes, so the outer loop still quits. Only window messages are
// dispatched here, and a failure other than WM_QUIT returns 0.
int waitForMessageBoxAnswer(WPARAM token) {
  std::optional<int> quit;
  for (;;) {
    if (auto it = gBoxAnswers.find(token); it != gBoxAnswers.end()) {
      int answer = it->second;
      gBoxAnswers.erase(it);
      if (quit) wf::postQuitMessage(*quit);
      return answer;
    }
    wf::Message m;
    if (!wf::getMessage(m)) {
      if (m.message != wf::WM_QUIT) return 0;
      quit = static_cast<int>(m.wParam);
      continue;
    }
    if (m.hwnd == 0 && m.message == kMessageBoxAnswer)
      gBoxAnswers[m.wParam] = static_cast<int>(m.lParam);
    else if (m.hwnd != 0)
      wf::dispatchMessage(m);
  }
}

}  // namespace wf::fw

void ThreadAccess::main(CWinThread* thread, std::shared_ptr<CWinThread::State> state) {
  {
    std::unique_lock lock(state->m);
    // The lock is held while the tid is recorded, so a concurrent SetThreadPriority either finds
    // the tid or has already stored its priority.
    state->tid = static_cast<pid_t>(::syscall(SYS_gettid));
    wf::fw::applyPriority(state->tid, state->priority);
    state->cv.wait(lock, [&] { return state->suspendCount <= 0; });
  }
  wf::fw::setCurrentWinThread(thread);
  DWORD code;
  if (thread->proc_) {
    code = thread->proc_(thread->param_);
  } else if (thread->InitInstance()) {
    code = static_cast<DWORD>(thread->Run());
  } else {
    code = static_cast<DWORD>(thread->ExitInstance());
  }
  wf::fw::setCurrentWinThread(nullptr);
  // Read before the end is told: an owner may delete the object at once.
  const bool autoDelete = thread->m_bAutoDelete;
  // The State lives on after the delete, because this function holds its own shared_ptr.
  if (autoDelete) delete thread;
  std::lock_guard lock(state->m);
  state->exitCode = code;
  state->ended = true;
  // The thread lets go of its handle before anyone learns it ended, so an
  // owner that waits and then deletes the object finds the handle gone.
  wf::fw::releaseHandle(state.get());
  state->cv.notify_all();
}

// The handle is registered before any thread exists, so GetExitCodeThread on an unstarted object
// reports STILL_ACTIVE.
CWinThread::CWinThread() : state_(std::make_shared<State>()) {
  m_hThread = state_.get();
  std::lock_guard lock(wf::fw::liveHandles().m);
  wf::fw::liveHandles().handles[m_hThread] = state_;
}

CWinThread::CWinThread(AFX_THREADPROC proc, LPVOID param) : CWinThread() {
  proc_ = proc;
  param_ = param;
}

// Releases only the object's hold; a running thread keeps the handle valid.
CWinThread::~CWinThread() {
  wf::fw::releaseHandle(state_.get());
}

BOOL CWinThread::CreateThread(DWORD flags, UINT) {
  {
    std::lock_guard lock(state_->m);
    // A second CreateThread is refused. The thread's hold is taken before the thread starts and
    // given back if the start fails.
    if (state_->created) return FALSE;
    state_->created = true;
    state_->suspendCount = (flags & CREATE_SUSPENDED) ? 1 : 0;
  }
  ++state_->holders;
  try {
    std::thread([this, state = state_] { ThreadAccess::main(this, state); }).detach();
  } catch (const std::system_error& e) {
    wf::platformTrace(std::string("framework: cannot start a thread: ") + e.what());
    --state_->holders;
    std::lock_guard lock(state_->m);
    state_->created = false;
    return FALSE;
  }
  return TRUE;
}

// Returns the previous count, or 0xFFFFFFFF if the thread was never created. Created suspended,
// the first call returns 1 and releases the thread, and the next returns 0.
DWORD CWinThread::ResumeThread() {
  std::lock_guard lock(state_->m);
  if (!state_->created) return 0xFFFFFFFF;
  const int previous = state_->suspendCount;
  if (previous > 0 && --state_->suspendCount == 0) state_->cv.notify_all();
  return static_cast<DWORD>(previous);
}

BOOL CWinThread::SetThreadPriority(int priority) {
  std::lock_guard lock(state_->m);
  state_->priority = priority;
  wf::fw::applyPriority(state_->tid, priority);
  return TRUE;
}

int CWinThread::GetThreadPriority() const {
  std::lock_guard lock(state_->m);
  return state_->priority;
}

// A base object without a procedure fails here, so it runs ExitInstance and ends.
BOOL CWinThread::InitInstance() {
  return FALSE;
}

int CWinThread::ExitInstance() {
  return wf::fw::lastQuitCode();
}

// Returns TRUE only for count 0, so Run calls it at most twice in each idle stretch.
BOOL CWinThread::OnIdle(LONG count) {
  if (count == 0) wf::fw::idleUpdateFrames(m_pMainWnd);
  return count < 1;
}

BOOL CWinThread::PumpMessage() {
  wf::Message m;
  if (!wf::getMessage(m)) {
    // A failure other than WM_QUIT records the code as 0.
    wf::fw::setLastQuitCode(m.message == wf::WM_QUIT ? static_cast<int>(m.wParam) : 0);
    return FALSE;
  }
  if (m.hwnd != 0) wf::dispatchMessage(m);
  return TRUE;
}

int CWinThread::Run() {
  // The previous flag is saved and restored, so a nested Run leaves the outer loop's state intact.
  const bool outer = std::exchange(wf::fw::gOwnLoop, true);
  LONG idleCount = 0;
  bool idle = true;
  for (;;) {
    wf::Message peeked;
    // Idle work runs with rising counts until OnIdle declines or a message waits; each message
    // handled resets the count to 0.
    while (idle && !wf::peekMessage(peeked, wf::PeekMode::NoRemove))
      if (!OnIdle(idleCount++)) idle = false;
    if (!PumpMessage()) break;
    idle = true;
    idleCount = 0;
  }
  wf::fw::gOwnLoop = outer;
  return ExitInstance();
}

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority, UINT stackSize, DWORD flags,
                           void*) {
  auto* thread = new CWinThread(proc, param);
  // The priority is stored before the start, so the new thread applies it to itself. If the start
  // fails, the object is deleted and null is returned.
  thread->SetThreadPriority(priority);
  if (!thread->CreateThread(flags, stackSize)) {
    delete thread;
    return nullptr;
  }
  return thread;
}

CWinThread* AfxBeginThread(CRuntimeClass* threadClass, int priority, UINT stackSize, DWORD flags, void*) {
  CObject* object = threadClass ? threadClass->CreateObject() : nullptr;
  auto* thread = dynamic_cast<CWinThread*>(object);
  // A class that does not derive from CWinThread has its object deleted, and null is returned.
  if (!thread) {
    delete object;
    return nullptr;
  }
  thread->SetThreadPriority(priority);
  if (!thread->CreateThread(flags, stackSize)) {
    delete thread;
    return nullptr;
  }
  return thread;
}

CWinThread* AfxGetThread() {
  if (wf::fw::gCurrentThread) return wf::fw::gCurrentThread;
  return wf::fw::isGuiThread() ? AfxGetApp() : nullptr;
}

void AfxPostQuitMessage(int exitCode) {
  wf::fw::ensureGuiQueue();
  wf::postQuitMessage(exitCode);
}

void PostQuitMessage(int exitCode) {
  AfxPostQuitMessage(exitCode);
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
  auto state = wf::fw::stateOf(thread);
  // Reports STILL_ACTIVE until the thread has stored its code.
  if (!state || !exitCode) return FALSE;
  std::lock_guard lock(state->m);
  *exitCode = state->exitCode;
  return TRUE;
}

DWORD WaitForThread(HANDLE thread, DWORD ms) {
  auto state = wf::fw::stateOf(thread);
  // Once both the object and its thread are gone, the handle fails here. A thread that has ended
  // while its object is still alive returns WAIT_OBJECT_0 at once.
  if (!state) return WAIT_FAILED;
  std::unique_lock lock(state->m);
  auto ended = [&] { return state->ended; };
  if (ms == INFINITE)
    state->cv.wait(lock, ended);
  else if (!state->cv.wait_until(lock, wf::deadlineAfter(ms), ended))
    return WAIT_TIMEOUT;
  return WAIT_OBJECT_0;
}
