#pragma once
// Whether a thread of this process sleeps (state S in /proc), for a case
// that must see a waiter inside its wait before it lets the waiter go.
// Read without allocating, so the asking thread shares no lock with it
// meanwhile. Header-only: helper processes use it too.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/thread.h"

namespace wf::testing {

inline bool threadAsleep(ThreadId tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%u/stat", tid);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[512];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  const char* nameEnd = std::strrchr(text, ')');
  return nameEnd && nameEnd[1] == ' ' && nameEnd[2] == 'S';
}

}  // namespace wf::testing
