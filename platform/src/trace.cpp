/*
 * Sends trace lines to an installed sink or, when none is installed, to stderr only if a trace
 * environment variable is set; one mutex serializes both the sink calls and replacing the sink.
 */
#include "platform/trace.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace wf {
namespace {
std::mutex gSinkMutex;
std::function<void(std::string_view)> gSink;
}  // namespace

void platformTrace(std::string_view line) {
  std::lock_guard lock(gSinkMutex);
  if (gSink) {
    gSink(line);
  } else if (std::getenv("WRENFIELD_TRACE")) {
    std::fprintf(stderr, "wrenfield: %.*s\n", static_cast<int>(line.size()), line.data());
  }
}

void setPlatformTraceSink(std::function<void(std::string_view)> s) {
  std::lock_guard lock(gSinkMutex);
  gSink = std::move(s);
}

}  // namespace wf
