#include "platform/shared_memory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "hostile_places.h"
#include "mapped_file_guard.h"
#include "platform/runtime_dir.h"
#include "platform/unique_fd.h"
#include "platform_child.h"

namespace wf {
namespace {

const std::string kTable = "bcemem_apphandles";
const std::vector<std::uint32_t> kZeros(32, 0);  // the table's 32 words
// A sanitizer's own SIGBUS handler reports and ends the process, with its
// own exit status.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
constexpr int kSanitizerExitStatus = 1;
#elif defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
constexpr int kSanitizerExitStatus = 66;
#else
constexpr bool kSanitized = false;
constexpr int kSanitizerExitStatus = -1;
#endif

std::filesystem::path mapFile(const std::string& name) {
  return *runtimePath("shm/" + name + ".map");
}

// Killed by SIGBUS, or ended by a sanitizer's report of it (an abort where
// its options ask one).
bool endedByItsBusError(int status) {
  if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGBUS || (kSanitized && WTERMSIG(status) == SIGABRT);
  return kSanitized && WEXITSTATUS(status) == kSanitizerExitStatus;
}

bool fileExists(const std::filesystem::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

}  // namespace

TEST(SharedMemory, FirstMapperCreatesZeroedAndLastHolderEndsIt) {
  testing::PlatformChild first, second;
  ASSERT_EQ(first.sharedMemoryMap(kTable, 128), testing::Opened::Created);
  EXPECT_EQ(first.sharedMemoryWords(kTable), kZeros);
  first.sharedMemorySet(kTable, 3, 77);

  ASSERT_EQ(second.sharedMemoryMap(kTable, 128), testing::Opened::Existed);
  const auto seen = second.sharedMemoryWords(kTable);
  ASSERT_GE(seen.size(), 5u);
  EXPECT_EQ(std::vector<std::uint32_t>(seen.begin(), seen.begin() + 5),
            (std::vector<std::uint32_t>{0, 0, 0, 77, 0}));

  first.process().kill(SIGKILL);
  second.process().call("exit 0");
  second.process().waitExit();

  testing::PlatformChild next;
  EXPECT_EQ(next.sharedMemoryMap(kTable, 128), testing::Opened::Created);
  EXPECT_EQ(next.sharedMemoryWords(kTable), kZeros);
}

TEST(SharedMemory, LivesOnWhileAnyHolderSurvivesTheCreatorsDeath) {
  testing::PlatformChild creator, holder;
  ASSERT_EQ(creator.sharedMemoryMap(kTable, 128), testing::Opened::Created);
  creator.sharedMemorySet(kTable, 31, 4294967295u);
  ASSERT_EQ(holder.sharedMemoryMap(kTable, 128), testing::Opened::Existed);
  creator.process().kill(SIGKILL);

  auto mine = SharedMemory::open(kTable, 128);
  ASSERT_TRUE(mine);
  EXPECT_FALSE(mine->created());
  EXPECT_EQ(mine->word(31).load(), 0xFFFFFFFFu);
  mine->word(0).store(5);
  EXPECT_EQ(holder.sharedMemoryWords(kTable).at(0), 5u);
}

TEST(SharedMemory, ExactlyOneOfManyConcurrentOpenersCreates) {
  constexpr int kThreads = 8, kAdds = 1000;
  std::atomic<int> creators{0};
  std::vector<std::thread> threads;
  std::vector<std::optional<SharedMemory>> blocks(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      blocks[t] = SharedMemory::open("race", 4);
      if (!blocks[t]) return;
      if (blocks[t]->created()) ++creators;
      for (int i = 0; i < kAdds; ++i) blocks[t]->word(0).fetch_add(1);
    });
  }
  for (auto& t : threads) t.join();
  for (auto& b : blocks) ASSERT_TRUE(b);
  EXPECT_EQ(creators.load(), 1);
  // Every opener shares one block: no add is lost and none is on a private copy.
  EXPECT_EQ(blocks[0]->word(0).load(), std::uint32_t(kThreads * kAdds));
}

TEST(SharedMemory, NamesAreDistinctAndCaseSensitive) {
  const std::vector<std::string> names = {"Block", "block", "a/b", "a%2Fb", "..", ".", "a\\b"};
  std::vector<SharedMemory> blocks;
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto b = SharedMemory::open(names[i], 8);
    ASSERT_TRUE(b) << names[i];
    EXPECT_TRUE(b->created()) << names[i] << " shares a block with an earlier name";
    b->word(1).store(static_cast<std::uint32_t>(i + 1));
    blocks.push_back(std::move(*b));
  }
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(blocks[i].word(1).load(), i + 1) << names[i];
}

TEST(SharedMemory, RefusesWhatCannotBeMapped) {
  auto small = SharedMemory::open("sized", 8);
  ASSERT_TRUE(small);
  struct Case {
    std::string name;
    std::size_t size;
  };
  const Case cases[] = {
      {"sized", 16},  // exists with fewer bytes
      {"empty-size", 0},
      {"", 8},
      {std::string(200, 'n'), 8},  // would not fit below the runtime directory
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(SharedMemory::open(c.name, c.size, &error)) << c.name.substr(0, 20) << " " << c.size;
    EXPECT_FALSE(error.empty());
  }
  auto smaller = SharedMemory::open("sized", 4);
  ASSERT_TRUE(smaller);
  EXPECT_FALSE(smaller->created());
}

// Every other holder checks the creator's header: a block of another build
// (another layout version), or bytes that are not a block at all, are
// refused with the reason, never taken for this build's.
TEST(SharedMemory, AHeaderThatIsNotThisBuildsIsRefusedWithTheReason) {
  const SharedMemory::Layout layout{0x4C41594Fu, 2, 8, 4, 8};
  constexpr std::size_t kSize = 12 * 4;  // four records of two words, then the header
  std::string error;
  auto creator = SharedMemory::open("laid-out", kSize, &error, &layout);
  ASSERT_TRUE(creator) << error;
  ASSERT_TRUE(creator->created());
  EXPECT_EQ(creator->word(8).load(), layout.magic);
  EXPECT_EQ(creator->word(11).load(), 4u);
  struct Case {
    const char* what;
    std::vector<std::pair<std::size_t, std::uint32_t>> words;
    const char* reason;  // empty: taken
  };
  const Case cases[] = {
      {"this build's", {}, ""},
      {"another layout version", {{9, 3}}, "has layout version 3, this build knows 2 (another build runs)"},
      {"another magic", {{8, 0x12345678}}, "is not one of this system's (another build's, or damaged)"},
      {"another record size", {{10, 12}}, "holds 4 records of 12 bytes, this build 4 of 8 (damaged)"},
      {"another count", {{11, 5}}, "holds 5 records of 8 bytes, this build 4 of 8 (damaged)"},
      {"random content",
       {{0, 0x9E3779B9}, {8, 0x7F4A7C15}, {9, 0xBF58476D}, {10, 0x94D049BB}, {11, 0x2545F491}},
       "is not one of this system's"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint32_t> before;
    for (std::size_t i = 0; i < kSize / 4; ++i) before.push_back(creator->word(i).load());
    for (auto [at, value] : c.words) creator->word(at).store(value);
    error.clear();
    auto joiner = SharedMemory::open("laid-out", kSize, &error, &layout);
    if (*c.reason) {
      EXPECT_FALSE(joiner);
      EXPECT_NE(error.find(c.reason), std::string::npos) << error;
      EXPECT_EQ(creator->damage(&layout), error);
    } else {
      ASSERT_TRUE(joiner) << error;
      EXPECT_FALSE(joiner->created());
      EXPECT_EQ(joiner->damage(&layout), "");
    }
    for (std::size_t i = 0; i < before.size(); ++i) creator->word(i).store(before[i]);
  }
  // A size that leaves no room for the header is no block.
  EXPECT_FALSE(SharedMemory::open("laid-out-small", 44, &error, &layout));
}

// Another process may cut the file under a holder: whole() says so at the
// exact size, and once cut the block stays cut for that holder though the
// file has its size again (what the cut took is gone).
TEST(SharedMemory, ACutFileIsToldBeforeAnyWordIsReadAndStaysCut) {
  constexpr std::size_t kSize = 64;
  const auto file = mapFile("cut");
  const struct {
    std::size_t size;
    bool whole;
  } cases[] = {{kSize - 1, false}, {kSize, true}, {kSize + 1, true}, {0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    auto held = SharedMemory::open("cut", kSize);
    ASSERT_TRUE(held);
    ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(c.size)), 0);
    EXPECT_EQ(held->whole(), c.whole);
    EXPECT_EQ(held->damage(), c.whole ? ""
                                      : "shared memory " + file.string() + " was cut to " +
                                            std::to_string(c.size) + " of its 64 bytes");
    std::string error;
    auto joiner = SharedMemory::open("cut", kSize, &error);
    EXPECT_EQ(joiner.has_value(), c.whole) << error;
    ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(kSize)), 0);
    EXPECT_EQ(held->whole(), c.whole);
    EXPECT_EQ(held->damage(), c.whole ? "" : "shared memory " + file.string() + " was cut while this process used it");
  }
}

// A cut that comes between the look at the size and the touch of a word
// (here: all the time, from another thread) faults in no thread: the
// touches meet zero pages of the holder's own and the block is told cut.
// Another block's holder is not disturbed.
TEST(SharedMemory, WordsTouchedWhileTheFileIsCutAndRestoredNeverFault) {
  constexpr std::size_t kSize = 3 * 4096;
  auto spared = SharedMemory::open("spared", 64);
  ASSERT_TRUE(spared);
  spared->word(3).store(33);
  {
    auto touched = SharedMemory::open("cut-then-touched", kSize);
    ASSERT_TRUE(touched);
    touched->word(5).store(9);
    ASSERT_EQ(::truncate(mapFile("cut-then-touched").c_str(), 0), 0);
    EXPECT_EQ(touched->word(kSize / 4 - 1).fetch_add(1), 0u);
    EXPECT_EQ(touched->word(5).load(), 0u) << "the cut took it";
    ASSERT_EQ(::truncate(mapFile("cut-then-touched").c_str(), kSize), 0);
    EXPECT_FALSE(touched->whole());
  }
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    auto held = SharedMemory::open("cut-often", kSize);
    ASSERT_TRUE(held);
    const auto file = mapFile("cut-often");
    std::atomic<bool> stop{false};
    std::thread cutter([&] {
      while (!stop.load()) {
        ASSERT_EQ(::truncate(file.c_str(), round % 2 ? 4096 : 0), 0);
        ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(kSize)), 0);
      }
    });
    std::uint32_t expected = 0;
    while (held->whole()) {
      const std::size_t at = (expected * 1031) % (kSize / 4);
      std::uint32_t seen = 0;
      held->word(at).compare_exchange_strong(seen, expected + 1);
      expected += held->word(at).load() == expected + 1 ? 1 : 0;
    }
    stop = true;
    cutter.join();
    EXPECT_NE(held->damage().find(" was cut"), std::string::npos) << held->damage();
    // What is touched now is the holder's own and does not fault.
    held->word(kSize / 4 - 1).store(7);
    EXPECT_EQ(held->word(kSize / 4 - 1).load(), 7u);
  }
  EXPECT_TRUE(spared->whole());
  EXPECT_EQ(spared->word(3).load(), 33u);
}

namespace {

// Where a page of our own fits just above a mapping of `file` (the first
// free address past its end) or just below it; 0 when /proc/self/maps
// does not list the mapping.
std::uintptr_t freePageBeside(const std::filesystem::path& file, bool above) {
  const std::string listed = " " + std::filesystem::canonical(file).string();
  std::ifstream maps("/proc/self/maps");
  std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ranges;
  std::size_t block = SIZE_MAX;
  for (std::string line; std::getline(maps, line);) {
    std::uintptr_t begin = 0, end = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx", &begin, &end) != 2) continue;
    if (line.ends_with(listed)) block = ranges.size();
    ranges.emplace_back(begin, end);
  }
  if (block == SIZE_MAX) return 0;
  const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  if (above) {
    for (std::size_t i = block; i + 1 < ranges.size(); ++i)
      if (ranges[i].second != ranges[i + 1].first) return ranges[i].second;
    return ranges.back().second;
  }
  for (std::size_t i = block; i > 0; --i)
    if (ranges[i - 1].second != ranges[i].first) return ranges[i].first - page;
  return ranges.front().first - page;
}

}  // namespace

// A bus error that is no block's still ends the process as it would have,
// wherever it lies: just below a block or just above it. A handler that
// took it for the block's would do the touch again for good (the alarm
// ends that).
TEST(SharedMemoryDeathTest, ABusErrorOutsideEveryBlockStillEndsTheProcess) {
  auto held = SharedMemory::open("held-beside", 64);
  ASSERT_TRUE(held);
  for (const bool above : {false, true}) {
    SCOPED_TRACE(above ? "just above the block" : "just below the block");
    EXPECT_EXIT(
        {
          ::alarm(30);
          const auto file = mapFile("not-a-block");
          const UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
          if (!fd || ::ftruncate(fd.get(), 4096) != 0) std::_Exit(3);
          const std::uintptr_t at = freePageBeside(mapFile("held-beside"), above);
          void* page = ::mmap(reinterpret_cast<void*>(at), 4096, PROT_READ | PROT_WRITE,
                              MAP_SHARED | MAP_FIXED_NOREPLACE, fd.get(), 0);
          if (at == 0 || page != reinterpret_cast<void*>(at) || ::ftruncate(fd.get(), 0) != 0) std::_Exit(4);
          static_cast<volatile std::uint32_t*>(page)[0] = 1;
          std::_Exit(5);
        },
        endedByItsBusError, kSanitized ? "BUS" : "");
  }
}

// A guarded mapping of exactly a page, with a cut file's page right after
// it or right before it: a bus error there is not the guarded mapping's,
// even at the first byte past its end, and ends the process as it would
// have. A handler that took it for the guarded one's would put zero pages
// over that one and do the touch again for good (the alarm ends that).
TEST(SharedMemoryDeathTest, ABusErrorRightBesideAGuardedPageStillEndsTheProcess) {
  for (const bool after : {true, false}) {
    SCOPED_TRACE(after ? "the first byte after the guarded page" : "the last byte before it");
    EXPECT_EXIT(
        {
          ::alarm(30);
          const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
          const UniqueFd guardedFd(::open(runtimePath("guarded-page")->c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
          const UniqueFd cutFd(::open(runtimePath("cut-page")->c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
          if (!guardedFd || !cutFd || ::ftruncate(guardedFd.get(), page) != 0 || ::ftruncate(cutFd.get(), page) != 0)
            std::_Exit(3);
          // Two pages side by side, taken whole first so nothing else lies between them.
          auto* both = static_cast<char*>(
              ::mmap(nullptr, 2 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
          char* guarded = after ? both : both + page;
          char* cut = after ? both + page : both;
          const auto mapAt = [](char* at, std::size_t size, int fd) {
            return ::mmap(at, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0) == at;
          };
          if (both == MAP_FAILED || !mapAt(guarded, page, guardedFd.get()) || !mapAt(cut, page, cutFd.get()) ||
              detail::guardMappedFile(guarded, page) < 0 || ::ftruncate(cutFd.get(), 0) != 0)
            std::_Exit(4);
          static_cast<volatile char*>(after ? cut : cut + page - 1)[0] = 1;
          std::_Exit(5);
        },
        endedByItsBusError, kSanitized ? "BUS" : "");
  }
}

// The last holder out takes the file with it; a holder left keeps it, and
// one that joins meanwhile shares the same block.
TEST(SharedMemory, TheLastHolderOutRemovesTheFile) {
  const auto file = mapFile("removed");
  {
    auto first = SharedMemory::open("removed", 4096);
    ASSERT_TRUE(first);
    first->word(0).store(7);
    {
      auto second = SharedMemory::open("removed", 4096);
      ASSERT_TRUE(second);
      EXPECT_EQ(second->word(0).load(), 7u);
    }
    EXPECT_TRUE(fileExists(file));
    EXPECT_EQ(first->word(0).load(), 7u);
  }
  EXPECT_FALSE(fileExists(file));
  auto again = SharedMemory::open("removed", 4096);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->created());
  EXPECT_EQ(again->word(0).load(), 0u);
}

// What is no regular file where a block's file belongs is refused, with no
// hang and no crash.
TEST(SharedMemory, WhatIsNoRegularFileInTheBlocksPlaceIsRefused) {
  for (const testing::HostilePlace& place : testing::hostilePlaces()) {
    if (place.regular) continue;
    SCOPED_TRACE(place.what);
    const std::string name = std::string("hostile-") + std::to_string(static_cast<int>(place.kind));
    ASSERT_TRUE(SharedMemory::open(name, 8));  // makes the directory
    testing::makeHostile(place.kind, mapFile(name));
    std::string error;
    EXPECT_FALSE(SharedMemory::open(name, 8, &error));
    EXPECT_NE(error.find(name), std::string::npos) << error;
  }
}

}  // namespace wf
