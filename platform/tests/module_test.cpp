#include "platform/module.h"

#include <gtest/gtest.h>

#include <elf.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/regular_file.h"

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
  EXPECT_TRUE(moduleLoadRefusedAttach());
  EXPECT_FALSE(mapped("libtestnet32.so"));
  EXPECT_EQ(events(), Strings{"testnet32 refused"});  // no detach for a refused attach

  refuseAttach("testnet32", false);
  ModuleHandle net = loadModule("TESTNET32.DLL");
  ASSERT_NE(net, nullptr);
  EXPECT_TRUE(freeModule(net));
  EXPECT_EQ(events(), (Strings{"testnet32 refused", "testnet32 attach", "testnet32 detach"}));
}

// Where the parts of a library end: its ELF header, its program headers,
// the file part of its furthest segment (what the loader reads and maps)
// and its section headers (what the linker writes last).
struct LibraryBounds {
  std::uint64_t header = sizeof(Elf64_Ehdr);
  std::uint64_t programHeaders = 0;
  std::uint64_t segments = 0;
  std::uint64_t sectionHeaders = 0;
};

LibraryBounds boundsOf(const std::string& library) {
  LibraryBounds bounds;
  Elf64_Ehdr header;
  std::memcpy(&header, library.data(), sizeof header);
  bounds.programHeaders = header.e_phoff + header.e_phnum * sizeof(Elf64_Phdr);
  bounds.sectionHeaders = header.e_shoff + header.e_shnum * sizeof(Elf64_Shdr);
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    std::memcpy(&segment, library.data() + header.e_phoff + i * sizeof segment, sizeof segment);
    if (segment.p_type == PT_LOAD || segment.p_type == PT_DYNAMIC)
      bounds.segments = std::max<std::uint64_t>(bounds.segments, segment.p_offset + segment.p_filesz);
  }
  return bounds;
}

std::string readLibrary(const std::filesystem::path& file) {
  std::string error;
  auto bytes = readRegularFile(file, 64 << 20, &error);
  EXPECT_TRUE(bytes) << error;
  return bytes.value_or(std::string());
}

// A library cut short would have the loader touch pages past the file's end
// (SIGBUS): it is refused first, with where it ends and where it would have
// to; one whole up to its section headers loads.
TEST_F(ModuleTest, ALibraryCutShortIsRefusedBeforeTheLoaderMapsIt) {
  const std::string whole = readLibrary(moduleDirectory() / "testmodules" / "libtestfamily.so");
  ASSERT_GT(whole.size(), sizeof(Elf64_Ehdr));
  const LibraryBounds bounds = boundsOf(whole);
  ASSERT_LT(bounds.programHeaders, bounds.segments);
  ASSERT_LT(bounds.segments, bounds.sectionHeaders);
  ASSERT_LE(bounds.sectionHeaders, whole.size());
  const auto cutAt = [](std::uint64_t size, const char* part, std::uint64_t end) {
    return "cut short at " + std::to_string(size) + " bytes: its " + part + " at byte " + std::to_string(end);
  };
  struct Case {
    std::uint64_t size;
    std::string why;  // after "cannot load <file>: "; empty: it loads
  } cases[] = {
      {bounds.header - 1, cutAt(bounds.header - 1, "ELF header ends", bounds.header)},
      {bounds.header, cutAt(bounds.header, "program headers end", bounds.programHeaders)},
      {bounds.programHeaders - 1, cutAt(bounds.programHeaders - 1, "program headers end", bounds.programHeaders)},
      {bounds.programHeaders, cutAt(bounds.programHeaders, "segments end", bounds.segments)},
      {bounds.segments - 1, cutAt(bounds.segments - 1, "segments end", bounds.segments)},
      {bounds.segments, cutAt(bounds.segments, "section headers end", bounds.sectionHeaders)},
      {bounds.sectionHeaders - 1, cutAt(bounds.sectionHeaders - 1, "section headers end", bounds.sectionHeaders)},
      {bounds.sectionHeaders, ""},
      {whole.size(), ""},
  };
  const auto root = std::filesystem::path(runtimeDir().value()) / "cut";
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // A directory each: a library that loaded may stay mapped under its path.
    const auto dir = root / std::to_string(++n);
    std::filesystem::create_directories(dir);
    const auto file = dir / "libcutfamily.so";
    std::ofstream(file, std::ios::binary) << whole.substr(0, c.size);
    setModuleSearchPath({dir});
    ModuleHandle family = loadModule("CUTFAMILY.DLL");
    if (c.why.empty()) {
      ASSERT_NE(family, nullptr) << moduleLoadFailure();
      EXPECT_EQ(moduleLoadFailure(), "");
      EXPECT_EQ(moduleEntryAs<int (*)()>(family, "FamilyName")(), 42);
      EXPECT_TRUE(freeModule(family));
    } else {
      EXPECT_EQ(family, nullptr);
      EXPECT_EQ(moduleLoadFailure(), "cannot load " + file.string() + ": " + c.why);
      EXPECT_FALSE(moduleLoadRefusedAttach());
      EXPECT_FALSE(mapped("libcutfamily.so"));
    }
  }
}

// What is no ELF file of this machine, or too short to say, is left to the
// loader, which reads it to refuse it and maps nothing.
TEST_F(ModuleTest, AFileThatIsNoLibraryIsRefusedInTheLoadersWords) {
  const auto dir = std::filesystem::path(runtimeDir().value()) / "foreign";
  std::filesystem::create_directories(dir);
  const auto file = dir / "libforeign.so";
  setModuleSearchPath({dir});
  for (const std::string& bytes : {std::string("MZ\x90\0\3\0\0\0", 8) + std::string(4096, 'x'),
                                  std::string("\x7f" "EL"), std::string()}) {
    SCOPED_TRACE(bytes.size());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_EQ(loadModule("FOREIGN.DLL"), nullptr);
    const std::string why = moduleLoadFailure();
    EXPECT_TRUE(why.starts_with("cannot load " + file.string() + ": ")) << why;
    EXPECT_EQ(why.find("cut short"), std::string::npos) << why;
    EXPECT_FALSE(moduleLoadRefusedAttach());
  }
}

// testuser needs testlinked, found beside it: a cut testlinked fails the
// load of testuser by name, before either is mapped.
TEST_F(ModuleTest, ALibraryANeededLibraryOfWhichIsCutShortIsRefusedWithItsName) {
  ASSERT_FALSE(mapped("libtestlinked.so"));
  const auto built = moduleDirectory() / "testmodules";
  const auto dir = std::filesystem::path(runtimeDir().value()) / "needs";
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(built / "libtestuser.so", dir / "libtestuser.so");
  const std::string linked = readLibrary(built / "libtestlinked.so");
  const std::uint64_t segments = boundsOf(linked).segments;
  setModuleSearchPath({dir});

  std::ofstream(dir / "libtestlinked.so", std::ios::binary) << linked.substr(0, segments - 1);
  EXPECT_EQ(loadModule("TESTUSER.DLL"), nullptr);
  EXPECT_EQ(moduleLoadFailure(), "cannot load " + (dir / "libtestuser.so").string() + ": needs " +
                                     (dir / "libtestlinked.so").string() + ": cut short at " +
                                     std::to_string(segments - 1) + " bytes: its segments end at byte " +
                                     std::to_string(segments));
  EXPECT_FALSE(mapped("libtestuser.so"));
  EXPECT_FALSE(mapped("libtestlinked.so"));
  EXPECT_EQ(events(), Strings{});

  std::ofstream(dir / "libtestlinked.so", std::ios::binary | std::ios::trunc) << linked;
  ModuleHandle user = loadModule("TESTUSER.DLL");
  ASSERT_NE(user, nullptr) << moduleLoadFailure();
  EXPECT_EQ(moduleEntryAs<int (*)()>(user, "UserQuery")(), 8);
  EXPECT_TRUE(freeModule(user));
  EXPECT_EQ(events(),
            (Strings{"testlinked attach", "testuser attach", "testuser detach", "testlinked detach"}));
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
  EXPECT_TRUE(moduleLoadRefusedAttach());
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
