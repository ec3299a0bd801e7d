#include "platform/module.h"

#include <gtest/gtest.h>

#include <elf.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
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

template <typename T>
T fieldAt(const std::string& bytes, std::uint64_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

template <typename T>
void putField(std::string& bytes, std::uint64_t offset, const T& value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

std::uint64_t programHeaderAt(const std::string& library, int index) {
  return fieldAt<Elf64_Ehdr>(library, 0).e_phoff + static_cast<std::uint64_t>(index) * sizeof(Elf64_Phdr);
}

// Index of the first (or last) program header of `type`; -1 when none.
int programHeaderOf(const std::string& library, std::uint32_t type, bool last = false) {
  int found = -1;
  for (int i = 0; i < fieldAt<Elf64_Ehdr>(library, 0).e_phnum; ++i)
    if (fieldAt<Elf64_Phdr>(library, programHeaderAt(library, i)).p_type == type) {
      found = i;
      if (!last) break;
    }
  return found;
}

bool hasDynamicTag(const std::string& library, std::int64_t tag) {
  const int dynamic = programHeaderOf(library, PT_DYNAMIC);
  if (dynamic < 0) return false;
  const auto table = fieldAt<Elf64_Phdr>(library, programHeaderAt(library, dynamic));
  for (std::uint64_t at = table.p_offset; at + sizeof(Elf64_Dyn) <= table.p_offset + table.p_filesz;
       at += sizeof(Elf64_Dyn)) {
    const auto entry = fieldAt<Elf64_Dyn>(library, at);
    if (entry.d_tag == DT_NULL) break;
    if (entry.d_tag == tag) return true;
  }
  return false;
}

struct Ran {
  int status = -1;  // as from waitpid
  std::string out;
};

// `command` run by the shell, and what it wrote to standard output.
Ran runShell(const std::string& command) {
  Ran ran;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return ran;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) ran.out += buffer;
  ran.status = ::pclose(pipe);
  return ran;
}

// wf-testloadprogram loading `name` from `dir`, run in `cwd` with
// LD_LIBRARY_PATH `libraryPath` (none: unset), as the user starts a program:
// the line it says, or how it ended when it did not end 0 (killed by a bus
// error when the loader mapped bytes the file lacks, or ended by the
// sanitizer's report of it).
std::string loadInAProgram(const std::string& name, const std::filesystem::path& dir,
                           const std::filesystem::path& cwd, const std::optional<std::string>& libraryPath,
                           bool unprivileged = false) {
  const auto quoted = [](const std::string& text) { return "'" + text + "'"; };
  std::string command = "cd " + quoted(cwd.string()) + " && exec env -u LD_LIBRARY_PATH ";
  if (libraryPath) command += "LD_LIBRARY_PATH=" + quoted(*libraryPath) + " ";
  command += quoted((moduleDirectory() / "testmodules" / "wf-testloadprogram").string());
  if (unprivileged) command += " unprivileged";
  command += " " + quoted(name) + " " + quoted(dir.string()) + " 2>/dev/null";
  const Ran ran = runShell(command);
  if (WIFSIGNALED(ran.status)) return "killed by signal " + std::to_string(WTERMSIG(ran.status));
  if (!WIFEXITED(ran.status) || WEXITSTATUS(ran.status) != 0)
    return "ended " + std::to_string(WEXITSTATUS(ran.status)) + ": " + ran.out;
  return ran.out.substr(0, ran.out.find('\n'));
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
      {whole.size() + 1, ""},  // a byte more than the linker wrote
  };
  const auto root = std::filesystem::path(runtimeDir().value()) / "cut";
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // A directory each: a library that loaded may stay mapped under its path.
    const auto dir = root / std::to_string(++n);
    std::filesystem::create_directories(dir);
    const auto file = dir / "libcutfamily.so";
    std::ofstream(file, std::ios::binary) << (whole + '\0').substr(0, c.size);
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

// The loader takes an empty entry of LD_LIBRARY_PATH or of a run path for
// the current directory: a cut library found there is refused as one found
// anywhere else, and a whole one loads. Each runs in a program started in
// that directory, as the user would start it.
TEST_F(ModuleTest, TheLibraryCheckTakesAnEmptyEntryForTheCurrentDirectory) {
  const auto built = moduleDirectory() / "testmodules";
  const std::string linked = readLibrary(built / "libtestlinked.so");
  const std::uint64_t segments = boundsOf(linked).segments;
  // testuser's run path ("$ORIGIN:...") made one that ends in an empty entry, in its place.
  const std::string user = readLibrary(built / "libtestuser.so");
  const std::size_t runPath = user.find("$ORIGIN:");
  ASSERT_NE(runPath, std::string::npos);
  std::string emptied = "/nonexistent:";
  ASSERT_GE(user.find('\0', runPath) - runPath, emptied.size());
  emptied.resize(user.find('\0', runPath) - runPath, '\0');
  std::string userWithEmptyEntry = user;
  userWithEmptyEntry.replace(runPath, emptied.size(), emptied);
  struct Case {
    const char* what;
    std::optional<std::string> libraryPath;
    const std::string* userLibrary;
  };
  const Case cases[] = {
      {"LD_LIBRARY_PATH of two empty entries", ":", &user},
      {"LD_LIBRARY_PATH ending in an empty entry", "/nonexistent:", &user},
      {"LD_LIBRARY_PATH with an empty entry inside", "/nonexistent::/also-nonexistent", &user},
      {"LD_LIBRARY_PATH with an empty entry after a ';'", "/nonexistent;", &user},
      {"a run path ending in an empty entry", std::nullopt, &userWithEmptyEntry},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto root = std::filesystem::path(runtimeDir().value()) / "empty-entry" / std::to_string(++n);
    const auto dir = root / "lib", cwd = root / "cwd";
    std::filesystem::create_directories(dir);
    std::filesystem::create_directories(cwd);
    std::ofstream(dir / "libtestuser.so", std::ios::binary) << *c.userLibrary;
    std::ofstream(cwd / "libtestlinked.so", std::ios::binary) << linked.substr(0, segments - 1);
    EXPECT_EQ(loadInAProgram("TESTUSER.DLL", dir, cwd, c.libraryPath),
              "cannot load " + (dir / "libtestuser.so").string() + ": needs " +
                  (std::filesystem::canonical(cwd) / "libtestlinked.so").string() + ": cut short at " +
                  std::to_string(segments - 1) + " bytes: its segments end at byte " + std::to_string(segments));
    std::ofstream(cwd / "libtestlinked.so", std::ios::binary | std::ios::trunc) << linked;
    EXPECT_EQ(loadInAProgram("TESTUSER.DLL", dir, cwd, c.libraryPath), "loaded");
  }
}

// A run path of the older kind (DT_RPATH) is searched before LD_LIBRARY_PATH,
// one of the newer kind (DT_RUNPATH) after it: the check looks at the copy
// the loader takes, cut or whole, whichever the other one is.
TEST_F(ModuleTest, TheLibraryCheckSearchesAnOlderRunPathBeforeLdLibraryPath) {
  const auto built = moduleDirectory() / "testmodules";
  const std::string linked = readLibrary(built / "libtestlinked.so");
  const std::uint64_t segments = boundsOf(linked).segments;
  const std::string cut = linked.substr(0, segments - 1);
  const std::string older = readLibrary(built / "libtestrpathuser.so"), newer = readLibrary(built / "libtestuser.so");
  ASSERT_TRUE(hasDynamicTag(older, DT_RPATH) && !hasDynamicTag(older, DT_RUNPATH));
  ASSERT_TRUE(hasDynamicTag(newer, DT_RUNPATH));
  struct Case {
    const char* user;
    bool besideCut;  // the copy beside the library is cut, the one on LD_LIBRARY_PATH whole; or the other way
    bool takesBeside;
  };
  const Case cases[] = {
      {"testrpathuser", false, true},
      {"testrpathuser", true, true},
      {"testuser", false, false},
      {"testuser", true, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + (c.besideCut ? ", the copy beside it cut" : ", the copy beside it whole"));
    const auto root = std::filesystem::path(runtimeDir().value()) / "rpath" / std::to_string(++n);
    const auto dir = root / "lib", onPath = root / "path";
    std::filesystem::create_directories(dir);
    std::filesystem::create_directories(onPath);
    const std::string file = "lib" + std::string(c.user) + ".so";
    std::filesystem::copy_file(built / file, dir / file);
    std::ofstream(dir / "libtestlinked.so", std::ios::binary) << (c.besideCut ? cut : linked);
    std::ofstream(onPath / "libtestlinked.so", std::ios::binary) << (c.besideCut ? linked : cut);
    const bool takesCut = c.takesBeside == c.besideCut;
    const auto taken = (c.takesBeside ? dir : onPath) / "libtestlinked.so";
    EXPECT_EQ(loadInAProgram(c.user, dir, root, onPath.string()),
              takesCut ? "cannot load " + (dir / file).string() + ": needs " + taken.string() + ": cut short at " +
                             std::to_string(segments - 1) + " bytes: its segments end at byte " +
                             std::to_string(segments)
                       : "loaded");
  }
}

// The loader searches on past a library it may not read; so does the check,
// which takes the next one, here whole, rather than refusing the load.
TEST_F(ModuleTest, TheLibraryCheckSearchesOnPastALibraryItMayNotRead) {
  const auto built = moduleDirectory() / "testmodules";
  const auto root = std::filesystem::path(runtimeDir().value()) / "unreadable";
  const auto dir = root / "lib";
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(built / "libtestuser.so", dir / "libtestuser.so");
  // testuser's run path: its own directory, then the one above it.
  std::filesystem::copy_file(built / "libtestlinked.so", dir / "libtestlinked.so");
  ASSERT_EQ(::chmod((dir / "libtestlinked.so").c_str(), 0), 0);
  std::filesystem::copy_file(built / "libtestlinked.so", root / "libtestlinked.so");
  EXPECT_EQ(loadInAProgram("TESTUSER.DLL", dir, root, std::nullopt, true), "loaded");
}

// A segment without file bytes (p_filesz 0) takes nothing from the file,
// wherever its offset points, when its address lies on a page boundary: the
// library loads. With its address inside a page, the loader zeroes the rest
// of the file's page holding its offset: refused when that page starts at or
// past the file's end. One with file bytes is refused when they end past the
// file's end. Each at the exact byte.
TEST_F(ModuleTest, ASegmentWithNoFileBytesIsNotLookedForInTheFile) {
  const std::string whole = readLibrary(moduleDirectory() / "testmodules" / "libtestfamily.so");
  const std::uint64_t size = whole.size();
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const std::uint64_t pagesEnd = (size + page - 1) / page * page;  // the end of the file's last page
  // A note the loader does without becomes a loadable segment after the others.
  const int note = programHeaderOf(whole, PT_NOTE, true);
  ASSERT_GT(note, programHeaderOf(whole, PT_LOAD, true));
  std::uint64_t addressEnd = 0;
  for (int i = 0; i < fieldAt<Elf64_Ehdr>(whole, 0).e_phnum; ++i) {
    const auto segment = fieldAt<Elf64_Phdr>(whole, programHeaderAt(whole, i));
    if (segment.p_type == PT_LOAD) addressEnd = std::max(addressEnd, segment.p_vaddr + segment.p_memsz);
  }
  struct Case {
    std::uint64_t offset;
    std::uint64_t fileBytes;
    std::uint64_t end;  // where the check says its file part ends; 0: it loads
  } cases[] = {
      {pagesEnd + 16 * page, 0, 0},
      {size - 1, 0, 0},
      {size, 0, 0},
      {size + 1, 0, 0},
      {pagesEnd - 1, 0, 0},
      {pagesEnd + 1, 0, pagesEnd + 1},
      {pagesEnd + 16 * page + 8, 0, pagesEnd + 16 * page + 1},
      {size - 1, 1, 0},
      {size, 1, size + 1},
      {size + 1, 1, size + 2},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("offset " + std::to_string(c.offset) + ", " + std::to_string(c.fileBytes) + " file bytes");
    std::string library = whole;
    Elf64_Phdr segment{};
    segment.p_type = PT_LOAD;
    segment.p_flags = PF_R;
    segment.p_offset = c.offset;
    segment.p_vaddr = segment.p_paddr = (addressEnd + page - 1) / page * page + page + c.offset % page;
    segment.p_filesz = c.fileBytes;
    segment.p_memsz = 64;
    segment.p_align = page;
    putField(library, programHeaderAt(library, note), segment);
    const auto dir = std::filesystem::path(runtimeDir().value()) / "no-file-bytes" / std::to_string(++n);
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "libsegfamily.so", std::ios::binary) << library;
    setModuleSearchPath({dir});
    ModuleHandle family = loadModule("SEGFAMILY.DLL");
    if (c.end == 0) {
      ASSERT_NE(family, nullptr) << moduleLoadFailure();
      EXPECT_EQ(moduleEntryAs<int (*)()>(family, "FamilyName")(), 42);
      EXPECT_TRUE(freeModule(family));
    } else {
      EXPECT_EQ(family, nullptr);
      EXPECT_EQ(moduleLoadFailure(), "cannot load " + (dir / "libsegfamily.so").string() + ": cut short at " +
                                         std::to_string(size) + " bytes: its segments end at byte " +
                                         std::to_string(c.end));
    }
  }
}

// A damaged header whose offset and length add up past the largest offset
// there is ends past every file: refused, never wrapped round to a small end
// that would pass.
TEST_F(ModuleTest, AHeaderPartEndingPastTheLargestOffsetIsRefusedNotWrappedRound) {
  const std::string whole = readLibrary(moduleDirectory() / "testmodules" / "libtestfamily.so");
  constexpr std::uint64_t kLast = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t firstLoad = programHeaderAt(whole, programHeaderOf(whole, PT_LOAD));
  struct Case {
    const char* part;
    std::function<void(std::string&)> damage;
  };
  const Case cases[] = {
      {"program headers end", [](std::string& l) { putField<std::uint64_t>(l, offsetof(Elf64_Ehdr, e_phoff), kLast - 7); }},
      {"segments end",
       [&](std::string& l) { putField<std::uint64_t>(l, firstLoad + offsetof(Elf64_Phdr, p_offset), kLast - 15); }},
      {"section headers end", [](std::string& l) { putField<std::uint64_t>(l, offsetof(Elf64_Ehdr, e_shoff), kLast - 63); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    std::string library = whole;
    c.damage(library);
    const auto dir = std::filesystem::path(runtimeDir().value()) / "wrapped" / std::to_string(++n);
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "libwrapfamily.so", std::ios::binary) << library;
    setModuleSearchPath({dir});
    EXPECT_EQ(loadModule("WRAPFAMILY.DLL"), nullptr);
    EXPECT_EQ(moduleLoadFailure(), "cannot load " + (dir / "libwrapfamily.so").string() + ": cut short at " +
                                       std::to_string(whole.size()) + " bytes: its " + c.part + " at byte " +
                                       std::to_string(kLast));
  }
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
  const Ran refused = runShell(program + " 2>&1");
  ASSERT_TRUE(WIFEXITED(refused.status));
  EXPECT_EQ(WEXITSTATUS(refused.status), 1);
  EXPECT_TRUE(refused.out.ends_with("/libtestlinked.so: refused to attach: told to refuse\n")) << refused.out;
  EXPECT_EQ(events(), (Strings{"testlinked attach", "testlinked detach", "testlinked refused"}));
}

// A library the program cannot do without, refused before the program ran,
// leaves the telling to the program: it stays unattached, a load by name
// fails, and the program says why in its own words and ends as it chooses.
TEST_F(ModuleTest, ALinkedLibraryRefusedAtTheStartIsLeftForTheProgramToTell) {
  const std::string program = (moduleDirectory() / "testmodules" / "wf-testtoldprogram").string();
  Ran ran = runShell(program + " 2>&1");
  ASSERT_TRUE(WIFEXITED(ran.status));
  EXPECT_EQ(WEXITSTATUS(ran.status), 0) << ran.out;
  EXPECT_EQ(events(), (Strings{"testtold attach", "testtold detach"}));

  refuseAttach("testtold", true);
  ran = runShell(program + " 2>&1");
  ASSERT_TRUE(WIFEXITED(ran.status));
  EXPECT_EQ(WEXITSTATUS(ran.status), 1);
  EXPECT_EQ(ran.out, "told: told to refuse; load by name failed\n");
  EXPECT_EQ(events(), (Strings{"testtold attach", "testtold detach", "testtold refused"}));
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
