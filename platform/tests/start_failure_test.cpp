/*
 * Tests the per-part store of start-failure reasons, kept under the runtime directory's "failed"
 * directory. It covers telling, reading back and clearing a reason, the length bound, refusing
 * files that are not plain reason files, and reporting through the trace sink when the runtime
 * directory is full.
 */
#include "platform/start_failure.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "hostile_places.h"
#include "platform/runtime_dir.h"
#include "platform/trace.h"
#include "test_dirs.h"

namespace wf {
namespace {

namespace fs = std::filesystem;

TEST(StartFailure, ToldKeptAndClearedPerPart) {
  EXPECT_EQ(startFailure("corp2p32.dll"), std::nullopt);
  ASSERT_TRUE(tellStartFailure("corp2p32.dll", "the agent did not come up"));
  ASSERT_TRUE(tellStartFailure("NETDDE.EXE", "cannot make its window"));
  EXPECT_EQ(startFailure("corp2p32.dll"), "the agent did not come up");
  ASSERT_TRUE(tellStartFailure("corp2p32.dll", "another reason"));
  EXPECT_EQ(startFailure("corp2p32.dll"), "another reason");
  clearStartFailure("corp2p32.dll");
  EXPECT_EQ(startFailure("corp2p32.dll"), std::nullopt);
  EXPECT_EQ(startFailure("NETDDE.EXE"), "cannot make its window");
  clearStartFailure("never told");
  // A name cannot reach outside its directory.
  ASSERT_TRUE(tellStartFailure("../win/0", "x"));
  // The escaping name is still kept and read back under its own name, but nothing lands at
  // runtimeDir()/win/0.
  EXPECT_FALSE(fs::exists(*runtimeDir() / "win" / "0"));
  EXPECT_EQ(startFailure("../win/0"), "x");
}

// A reason is kept whole up to its bound and cut there; a file beyond the
// bound was not written by a part and is not taken.
TEST(StartFailure, AReasonIsKeptToItsBound) {
  // Sizes one below, at and one past the bound; the last is read back cut to kMaxStartFailure
  // characters.
  for (const std::size_t size : {kMaxStartFailure - 1, kMaxStartFailure, kMaxStartFailure + 1}) {
    SCOPED_TRACE(size);
    const std::string reason(size, 'r');
    ASSERT_TRUE(tellStartFailure("part", reason));
    EXPECT_EQ(startFailure("part"), reason.substr(0, kMaxStartFailure));
  }
  const fs::path file = *runtimeDir() / "failed" / "part";
  for (const std::size_t size : {kMaxStartFailure, kMaxStartFailure + 1}) {
    SCOPED_TRACE(size);
    // Resizing the file directly skips tellStartFailure, so a file one byte past the bound must be
    // refused on read.
    fs::resize_file(file, size);
    EXPECT_EQ(startFailure("part").has_value(), size <= kMaxStartFailure);
  }
}

TEST(StartFailure, WhatIsNoReasonFileIsNoReason) {
  ASSERT_TRUE(tellStartFailure("part", "kept"));
  const fs::path file = *runtimeDir() / "failed" / "part";
  for (const auto& place : testing::hostilePlaces()) {
    SCOPED_TRACE(place.what);
    // Each hostile kind replaces the file that held a valid reason, which must then not be read
    // through it.
    testing::makeHostile(place.kind, file);
    EXPECT_EQ(startFailure("part"), std::nullopt);
  }
}

TEST(StartFailure, AFullRuntimeDirectoryKeepsNoneAndSaysWhy) {
  std::string why;
  const auto full = testing::mountFullTmpfs(testing::testDataRoot() / "full", &why);
  // Skipped rather than failed where no full tmpfs can be mounted.
  if (!full) GTEST_SKIP() << "no tmpfs of our own: " << why;
  ::setenv("WRENFIELD_RUNTIME_DIR", full->c_str(), 1);
  // Makes the new environment variable take effect before the tell.
  recheckRuntimeDir();
  std::vector<std::string> lines;
  std::mutex m;
  setPlatformTraceSink([&](std::string_view line) {
    std::lock_guard lock(m);
    lines.emplace_back(line);
  });
  EXPECT_FALSE(tellStartFailure("part", "a reason"));
  // Cleared because the sink refers to locals of this test.
  setPlatformTraceSink({});
  EXPECT_EQ(startFailure("part"), std::nullopt);
  ASSERT_FALSE(lines.empty());
  // The last trace line names both the failure and the full directory's path.
  EXPECT_NE(lines.back().find("cannot keep why part cannot start: "), std::string::npos) << lines.back();
  EXPECT_NE(lines.back().find(full->string()), std::string::npos) << lines.back();
}

}  // namespace
}  // namespace wf
