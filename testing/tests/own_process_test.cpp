// A case run in a process of its own keeps the case's directories there, so
// what one case writes into its data root (the registry, the drives) no
// other case reads.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "own_process.h"

namespace wf::testing {
namespace {

TEST(OwnProcess, TheCaseKeepsItsOwnDataRootAndRuntimeDirectory) {
  const std::string root = std::getenv("WRENFIELD_ROOT");
  const std::string runtime = std::getenv("WRENFIELD_RUNTIME_DIR");
  ASSERT_TRUE(std::filesystem::path(root).is_absolute()) << root;
  inOwnProcess(
      [&] {
        EXPECT_EQ(std::string(std::getenv("WRENFIELD_ROOT")), root);
        EXPECT_EQ(std::string(std::getenv("WRENFIELD_RUNTIME_DIR")), runtime);
      },
      1.0);
}

}  // namespace
}  // namespace wf::testing
