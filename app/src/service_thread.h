#pragma once
// The hidden-window threads of the alert and job-statistics services. One
// whose window cannot be made clears m_bAutoDelete before it signals its
// start, as its manager still holds it; the manager lets it go here.
#include "framework/win_thread.h"

namespace wf::app {

template <typename Thread>
void deleteFailedServiceThread(Thread*& thread, HANDLE& handle, DWORD endWait) {
  if (WaitForThread(handle, endWait) == WAIT_OBJECT_0) delete thread;
  thread = nullptr;
  handle = nullptr;
}

}  // namespace wf::app
