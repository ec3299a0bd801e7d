#include "platform/module.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime_dir.h"

namespace wf {
namespace {

// The test libraries live in a directory of their own beside the program.
class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { setModuleSearchPath({moduleDirectory() / "testmodules"}); }
  void TearDown() override { setModuleSearchPath({}); }

  // What the test libraries noted, in order (see tests/modules/module_events.h).
  static std::vector<std::string> events() {
    std::vector<std::string> lines;
    auto path = runtimePath("module-events");
    if (!path) return lines;
    std::ifstream in(*path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  static void refuseAttach(const std::string& library, bool refuse) {
    auto path = runtimePath("refuse-" + library);
    ASSERT_TRUE(path);
    if (refuse)
      std::ofstream(*path) << "1";
    else
      std::filesystem::remove(*path);
  }

  static bool mapped(const std::string& fileName) {
    std::ifstream maps("/proc/self/maps");
    std::stringstream all;
    all << maps.rdbuf();
    return all.str().find("/" + fileName) != std::string::npos;
  }
};

using Strings = std::vector<std::string>;

TEST(ModuleName, SystemNamesMapToSharedLibraryFiles) {
  struct Case {
    const char* name;
    const char* file;
  } cases[] = {
      {"CORIPX32.DLL", "libcoripx32.so"},
      {"CoRipx32.dll", "libcoripx32.so"},
      {"Cornw32", "libcornw32.so"},
      {"wfresdll", "libwfresdll.so"},
      {"WRENFLD.EXE", "libwrenfld.so"},
      {"setup.Exe", "libsetup.so"},
      {"a.b.DLL", "liba.b.so"},  // only the last extension goes
      {"COMMON.DRV", "libcommon.drv.so"},
      {".dll", ""},  // nothing left of the name
      {"", ""},
      {"dir\\CORBCE.DLL", ""},  // a path is not a module name
      {"../libc", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(moduleFileName(c.name), c.file) << c.name;
}

TEST_F(ModuleTest, SearchPathOrderAndMissingFile) {
  auto dir = moduleDirectory() / "testmodules";
  ASSERT_EQ(findModuleFile("TESTNET32.DLL"), dir / "libtestnet32.so");
  EXPECT_FALSE(findModuleFile("NOSUCH32.DLL"));
  EXPECT_EQ(loadModule("NOSUCH32.DLL"), nullptr);
  EXPECT_EQ(moduleLoadFailure(), "no file for NOSUCH32.DLL");
  EXPECT_EQ(loadModule(""), nullptr);

  // The first directory that has the file wins, before the environment's.
  auto shadow = std::filesystem::path(runtimeDir().value()) / "shadow";
  std::filesystem::create_directories(shadow);
  std::filesystem::copy_file(dir / "libtestfamily.so", shadow / "libtestnet32.so");
  setenv("WRENFIELD_MODULE_PATH", ("/nonexistent:" + shadow.string()).c_str(), 1);
  setModuleSearchPath({});
  EXPECT_EQ(findModuleFile("testnet32"), shadow / "libtestnet32.so");
  setModuleSearchPath({dir});
  EXPECT_EQ(findModuleFile("testnet32"), dir / "libtestnet32.so");
  unsetenv("WRENFIELD_MODULE_PATH");

  // A file that is no library: the loader's reason, gone again with a load that works.
  std::ofstream(shadow / "libtestfamily.so") << "not a library";
  setModuleSearchPath({shadow});
  EXPECT_EQ(loadModule("testfamily"), nullptr);
  EXPECT_TRUE(moduleLoadFailure().starts_with("cannot load " + (shadow / "libtestfamily.so").string() + ": "))
      << moduleLoadFailure();
  setModuleSearchPath({dir});
  ModuleHandle family = loadModule("testfamily");
  ASSERT_NE(family, nullptr);
  EXPECT_EQ(moduleLoadFailure(), "");
  EXPECT_TRUE(freeModule(family));
}

TEST_F(ModuleTest, NamesDifferingInCaseAndExtensionShareOneReferenceCountedHandle) {
  const std::uint64_t unloads = moduleUnloads();
  ModuleHandle a = loadModule("TestNet32.DLL");
  ASSERT_NE(a, nullptr);
  ModuleHandle b = loadModule("testnet32");
  EXPECT_EQ(a, b);
  EXPECT_EQ(events(), Strings{"testnet32 attach"});  // attached once

  EXPECT_TRUE(freeModule(b));
  EXPECT_TRUE(mapped("libtestnet32.so"));
  EXPECT_EQ(events(), Strings{"testnet32 attach"});  // not the last free: no detach
  EXPECT_NE(moduleEntry(a, "NetGetVersion"), nullptr);
  EXPECT_EQ(moduleUnloads(), unloads);

  EXPECT_TRUE(freeModule(a));
  EXPECT_EQ(events(), (Strings{"testnet32 attach", "testnet32 detach"}));
  EXPECT_FALSE(mapped("libtestnet32.so"));
  EXPECT_EQ(moduleUnloads(), unloads + 1);  // what was found in it is no longer good
  EXPECT_FALSE(freeModule(a));              // no longer known
  EXPECT_EQ(moduleUnloads(), unloads + 1);
  EXPECT_EQ(moduleEntry(a, "NetGetVersion"), nullptr);
  EXPECT_EQ(events().size(), 2u);

  // Loading again is a fresh attach.
  ModuleHandle c = loadModule("TESTNET32.DLL");
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(freeModule(c));
  EXPECT_EQ(events(),
            (Strings{"testnet32 attach", "testnet32 detach", "testnet32 attach", "testnet32 detach"}));
}

// A detach may wait for threads that load modules themselves: the loader
// runs it with its own lock released.
TEST_F(ModuleTest, ADetachWaitingForALoadOnAnotherThreadIsNotBlockedByTheLoader) {
  ModuleHandle net = loadModule("TESTNET32.DLL");
  ASSERT_NE(net, nullptr);
  const auto waits = runtimePath("detach-waits"), loaded = runtimePath("loaded-during-detach");
  ASSERT_TRUE(waits && loaded);
  std::ofstream(*waits) << "1";
  std::thread loader([&] {
    for (int i = 0; i < 3000; ++i) {
      const auto seen = events();
      if (std::find(seen.begin(), seen.end(), "testnet32 detaching") != seen.end()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ModuleHandle family = loadModule("TESTFAMILY.DLL");
    EXPECT_NE(family, nullptr);
    if (family) freeModule(family);
    std::ofstream(*loaded) << "1";
  });
  EXPECT_TRUE(freeModule(net));
  loader.join();
  EXPECT_EQ(events(), (Strings{"testnet32 attach", "testnet32 detaching", "testnet32 saw a load during its detach",
                               "testnet32 detach"}));
  EXPECT_FALSE(mapped("libtestnet32.so"));
  EXPECT_EQ(moduleEntry(net, "NetGetVersion"), nullptr);
}

TEST_F(ModuleTest, EntryPointsByExactName) {
  ModuleHandle net = loadModule("TESTNET32.DLL");
  ASSERT_NE(net, nullptr);
  auto version = moduleEntryAs<unsigned short (*)()>(net, "NetGetVersion");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version(), 0x0B11);
  EXPECT_NE(moduleEntry(net, "NetShutdown"), nullptr);
  EXPECT_EQ(moduleEntry(net, "NetShutDown"), nullptr);  // letters and case must match
  EXPECT_EQ(moduleEntry(net, "netgetversion"), nullptr);
  EXPECT_EQ(moduleEntry(net, "NetEnumerate"), nullptr);  // not exported: null, not an error
  EXPECT_EQ(moduleEntry(net, nullptr), nullptr);
  EXPECT_EQ(moduleOrdinal(net, 103), nullptr);  // no ordinal table
  EXPECT_EQ(moduleEntry(nullptr, "NetGetVersion"), nullptr);
  EXPECT_TRUE(freeModule(net));
}

TEST_F(ModuleTest, OrdinalOnlyExportsAreFoundByOrdinalNotByName) {
  ModuleHandle family = loadModule("TESTFAMILY.DLL");
  ASSERT_NE(family, nullptr);
  auto init = moduleOrdinalAs<int (*)(int)>(family, 103);
  ASSERT_NE(init, nullptr);
  EXPECT_EQ(init(1000), 1103);
  auto second = moduleOrdinalAs<int (*)(int)>(family, 7);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second(1000), 1007);
  EXPECT_EQ(moduleOrdinal(family, 100), nullptr);
  EXPECT_EQ(moduleOrdinal(family, 0), nullptr);  // the table's end marker is no entry
  EXPECT_EQ(moduleEntry(family, "initFamily"), nullptr);
  EXPECT_NE(moduleEntry(family, "FamilyName"), nullptr);
  EXPECT_TRUE(events().empty());  // a library without attach loads all the same
  EXPECT_TRUE(freeModule(family));
  EXPECT_FALSE(mapped("libtestfamily.so"));
}

TEST_F(ModuleTest, RefusedAttachFailsTheLoadAndALaterLoadRetries) {
  refuseAttach("testnet32", true);
  EXPECT_EQ(loadModule("TESTNET32.DLL"), nullptr);
  EXPECT_TRUE(moduleLoadFailure().starts_with(
      (moduleDirectory() / "testmodules" / "libtestnet32.so").string() + ": refused to attach"))
      << moduleLoadFailure();
  EXPECT_FALSE(mapped("libtestnet32.so"));
  EXPECT_EQ(events(), Strings{"testnet32 refused"});  // no detach for a refused attach

  refuseAttach("testnet32", false);
  ModuleHandle net = loadModule("TESTNET32.DLL");
  ASSERT_NE(net, nullptr);
  EXPECT_TRUE(freeModule(net));
  EXPECT_EQ(events(), (Strings{"testnet32 refused", "testnet32 attach", "testnet32 detach"}));
}

// testuser links testlinked; testlinked attaches itself when it arrives and
// detaches when it leaves the process, however it was brought in.
TEST_F(ModuleTest, LinkedLibraryAttachesOncePerProcess) {
  ModuleHandle user = loadModule("TESTUSER.DLL");
  ASSERT_NE(user, nullptr);
  ModuleHandle linked = loadModule("TestLinked.dll");
  ASSERT_NE(linked, nullptr);
  EXPECT_EQ(events(), (Strings{"testlinked attach", "testuser attach"}));

  // Only a library's own exports are its entry points.
  EXPECT_EQ(moduleEntry(user, "LinkedQuery"), nullptr);
  auto query = moduleEntryAs<int (*)()>(linked, "LinkedQuery");
  ASSERT_NE(query, nullptr);
  EXPECT_EQ(query(), 7);

  // Freed by name, yet still linked by testuser: it stays attached.
  EXPECT_TRUE(freeModule(linked));
  EXPECT_TRUE(mapped("libtestlinked.so"));
  ModuleHandle again = loadModule("testlinked");
  EXPECT_EQ(again, linked);
  EXPECT_TRUE(freeModule(again));
  EXPECT_EQ(events(), (Strings{"testlinked attach", "testuser attach"}));

  EXPECT_TRUE(freeModule(user));
  EXPECT_EQ(events(),
            (Strings{"testlinked attach", "testuser attach", "testuser detach", "testlinked detach"}));
  EXPECT_FALSE(mapped("libtestlinked.so"));
}

TEST_F(ModuleTest, LinkedLibraryLoadedOnlyByNameDetachesAtLastFree) {
  ModuleHandle a = loadModule("TESTLINKED.DLL");
  ModuleHandle b = loadModule("TESTLINKED.DLL");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_TRUE(freeModule(a));
  EXPECT_EQ(events(), Strings{"testlinked attach"});
  EXPECT_TRUE(freeModule(b));
  EXPECT_EQ(events(), (Strings{"testlinked attach", "testlinked detach"}));
  EXPECT_FALSE(mapped("libtestlinked.so"));
}

TEST_F(ModuleTest, RefusedAttachOfALinkedLibraryFailsTheLoadThatPulledItIn) {
  refuseAttach("testlinked", true);
  EXPECT_EQ(loadModule("TESTUSER.DLL"), nullptr);
  EXPECT_FALSE(mapped("libtestuser.so"));
  EXPECT_FALSE(mapped("libtestlinked.so"));
  EXPECT_EQ(events(), Strings{"testlinked refused"});  // testuser never attached

  refuseAttach("testlinked", false);
  ModuleHandle user = loadModule("TESTUSER.DLL");
  ASSERT_NE(user, nullptr);
  auto query = moduleEntryAs<int (*)()>(user, "UserQuery");
  ASSERT_NE(query, nullptr);
  EXPECT_EQ(query(), 8);
  EXPECT_TRUE(freeModule(user));
  EXPECT_EQ(events(), (Strings{"testlinked refused", "testlinked attach", "testuser attach",
                               "testuser detach", "testlinked detach"}));
}

// A program linking the library: attach before main, detach at exit, and a
// load by name in between changes neither. A refused attach stops the program.
TEST_F(ModuleTest, ProgramLinkingALibraryAttachesItBeforeMain) {
  const std::string program = (moduleDirectory() / "testmodules" / "wf-testlinkedprogram").string();
  int status = std::system((program + " TESTLINKED.DLL").c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(events(), (Strings{"testlinked attach", "testlinked detach"}));

  refuseAttach("testlinked", true);
  status = std::system((program + " 2>/dev/null").c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 127);
  EXPECT_EQ(events(), (Strings{"testlinked attach", "testlinked detach", "testlinked refused"}));
}

// The library's detach at the program's exit waits for its own thread,
// which loads a module: the loader's lock is not held across the detach.
TEST_F(ModuleTest, ALinkedLibrarysDetachAtExitMayWaitForAThreadThatLoadsAModule) {
  auto flag = runtimePath("detach-loads");
  ASSERT_TRUE(flag);
  std::ofstream(*flag) << "1";
  const std::string program = (moduleDirectory() / "testmodules" / "wf-testlinkedprogram").string();
  const int status = std::system(("timeout 60 " + program).c_str());
  std::filesystem::remove(*flag);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "124: it hung at exit";
  EXPECT_EQ(events(), (Strings{"testlinked attach", "testnet32 attach", "testnet32 detach", "testlinked detach"}));
}

// A library that lets the program run on: it attaches on its first use,
// never before; the program asks why it refused, a load by name finds it
// refused still, and nothing detaches it at exit.
TEST_F(ModuleTest, ProgramRunsOnWithoutALenientLibraryThatRefusedAndCanAskWhy) {
  const std::string program = (moduleDirectory() / "testmodules" / "wf-testlenientprogram").string();
  const auto run = [&](std::string* out, const char* mode = "") {
    FILE* pipe = ::popen((program + " " + mode).c_str(), "r");
    if (!pipe) return -1;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) *out += buffer;
    return ::pclose(pipe);
  };
  std::string out;
  int status = run(&out, "idle");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(events(), Strings{}) << "attached before the program used it";

  status = run(&out);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(out, "attached\nload by name taken\n");
  EXPECT_EQ(events(), (Strings{"testlenient attach", "testlenient detach"}));

  refuseAttach("testlenient", true);
  out.clear();
  status = run(&out);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(out, "refused: told to refuse\nload by name failed\n");
  EXPECT_EQ(events(), (Strings{"testlenient attach", "testlenient detach", "testlenient refused"}));
  EXPECT_EQ(linkedAttachRefusal("TESTLENIENT.DLL"), std::nullopt);  // not this process's
}

}  // namespace
}  // namespace wf
