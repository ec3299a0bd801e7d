#include "own_process.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/clock.h"

namespace wf::testing {
namespace {

// Where the parent sees what the case's process wrote.
void reportFailures() {
  const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
  for (int i = 0; i < result->total_part_count(); ++i) {
    const ::testing::TestPartResult& part = result->GetTestPartResult(i);
    if (part.failed())
      std::fprintf(stderr, "%s:%d: %s\n", part.file_name() ? part.file_name() : "", part.line_number(),
                   part.message());
  }
  std::fflush(nullptr);
}

// Under ThreadSanitizer the process ends as a program does, so the ends of
// its libraries join their threads before the leak check; elsewhere at once.
[[noreturn]] void endProcess(int code) {
#if defined(__SANITIZE_THREAD__)
  std::exit(code);
#else
  ::_exit(code);
#endif
}

}  // namespace

bool isCaseProcess() {
  return !GTEST_FLAG_GET(internal_run_death_test).empty();
}

void inOwnProcess(const std::function<void()>& body, double timeScale) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::setenv("WF_OWN_PROCESS_RUNTIME_DIR", std::getenv("WRENFIELD_RUNTIME_DIR"), 1);
  // From the environment, as the runtime directory: the case's process runs
  // its body without the per-case listener, so testDataRoot() is empty there
  // and a relative "d" would be one data root for every case.
  ::setenv("WF_OWN_PROCESS_ROOT", std::getenv("WRENFIELD_ROOT"), 1);
  EXPECT_EXIT(
      {
        ::setenv("WRENFIELD_RUNTIME_DIR", std::getenv("WF_OWN_PROCESS_RUNTIME_DIR"), 1);
        ::setenv("WRENFIELD_ROOT", std::getenv("WF_OWN_PROCESS_ROOT"), 1);
        ::setenv("WRENFIELD_TIME_SCALE", std::to_string(timeScale).c_str(), 1);
        wf::setTimeScaleForTest(timeScale);
        body();
        reportFailures();
        endProcess(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace wf::testing
