/*
 * Tests readRegularFile and openRegularFile. readRegularFile reads a whole file up to a byte
 * bound, and both report failures as "path: reason" in the error string while leaving errno set.
 * Each place from hostilePlaces is tried with four uses: read whole, open to read, open to append
 * and open to update. A place is taken only when it is a regular file and the use accepts large
 * files. Any other place is refused with a one-line message naming the path, without blocking.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>

#include "hostile_places.h"
#include "test_dirs.h"

namespace wf {
namespace {

TEST(RegularFile, AFileIsReadWholeWithinItsBound) {
  std::filesystem::create_directories(testing::testDataRoot());
  const auto file = testing::testDataRoot() / "plain.txt";
  std::ofstream(file, std::ios::binary) << "one\ntwo\n";
  std::string error;
  // The file is 8 bytes, so a bound of 8 reads it and a bound of 7 is one byte short and refused.
  EXPECT_EQ(readRegularFile(file, 8, &error), "one\ntwo\n");
  EXPECT_FALSE(readRegularFile(file, 7, &error));
  EXPECT_EQ(error, file.string() + ": larger than 7 bytes");

  errno = 0;
  EXPECT_FALSE(readRegularFile(testing::testDataRoot() / "absent", 8, &error));
  // errno from the failed open survives, and the message carries its strerror text.
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(error, (testing::testDataRoot() / "absent").string() + ": No such file or directory");

  // Writers may create it.
  const auto created = testing::testDataRoot() / "created.log";
  // O_CREAT lets a writer create a file that does not exist yet.
  EXPECT_TRUE(openRegularFile(created, O_WRONLY | O_CREAT | O_APPEND, &error));
  EXPECT_TRUE(std::filesystem::is_regular_file(created));
}

TEST(RegularFile, EveryOtherPlaceIsRefusedWithoutBlocking) {
  struct Use {
    const char* what;
    std::function<bool(const std::filesystem::path&, std::string*)> taken;
    // When false, the use is refused even at a regular place.
    bool takesLargeFiles;
  };
  const Use uses[] = {
      {"read whole", [](const auto& p, std::string* e) { return readRegularFile(p, 1 << 20, e).has_value(); },
       false},
      {"open to read", [](const auto& p, std::string* e) { return bool(openRegularFile(p, O_RDONLY, e)); },
       true},
      {"open to append",
       [](const auto& p, std::string* e) {
         return bool(openRegularFile(p, O_WRONLY | O_APPEND | O_CREAT, e));
       },
       true},
      {"open to update", [](const auto& p, std::string* e) { return bool(openRegularFile(p, O_RDWR, e)); },
       true},
  };
  const auto at = testing::testDataRoot() / "named";
  for (const auto& place : testing::hostilePlaces()) {
    testing::makeHostile(place.kind, at);
    for (const Use& use : uses) {
      SCOPED_TRACE(std::string(place.what) + " to " + use.what);
      std::string error;
      const bool taken = use.taken(at, &error);
      // Only the three opening uses succeed, and only where the place is regular.
      EXPECT_EQ(taken, place.regular && use.takesLargeFiles);
      if (!taken) {
        // Each refusal must name the path on a single line.
        EXPECT_TRUE(testing::namesInOneLine(error, at)) << error;
      }
    }
  }
  // Opening a FIFO for reading would normally wait for a writer; this call must return at once
  // with the message below.
  testing::makeHostile(testing::Hostile::fifo, at);
  std::string error;
  openRegularFile(at, O_RDONLY, &error);
  EXPECT_EQ(error, at.string() + ": is not a regular file");
}

}  // namespace
}  // namespace wf
