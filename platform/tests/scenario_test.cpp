/*
 * Checks how a world scenario is read. parseScenario groups trimmed entries under section names
 * that match regardless of case. readScenarioFile splices include lines and refuses overlong
 * lines, and NUL bytes in the network-name sections. loadScenario and scenarioPath take the file
 * from the scenario environment variable, else a live announcement, else a fallback.
 * ScenarioFollower calls a load again until one succeeds. Tests that set the scenario environment
 * variable unset it afterwards, and tests that need it absent unset it first.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hostile_places.h"
#include "platform/runtime_dir.h"
#include "platform/scenario.h"
#include "scenario_follower.h"
#include "test_dirs.h"

namespace wf {

// The headers "[Spooler.Ports]" and "[spooler.ports]" name one section, so the later header
// appends to it. The two spaces and the trailing "\r" around "LPT1:" are trimmed, and comment and
// blank lines are dropped.
TEST(Scenario, SectionsCollectTrimmedLinesWithoutCommentsOrBlanks) {
  auto s = parseScenario(
      "# the world\n"
      "[Spooler.Ports]\n"
      "  LPT1:  \r\n"
      "\n"
      "# not a port\n"
      "FILE:\n"
      "[network.redirections]\n"
      "LPT2 = \\\\SERVER\\QUEUE\n"
      "[spooler.ports]\n"
      "LPT3:\n");
  ASSERT_TRUE(s);
  // "LPT3:" follows "FILE:" because the second header in other case reopens the existing section
  // instead of starting a new one.
  EXPECT_EQ(s->section("spooler.ports"), (std::vector<std::string>{"LPT1:", "FILE:", "LPT3:"}));
  EXPECT_EQ(s->section("NETWORK.REDIRECTIONS"), (std::vector<std::string>{"LPT2 = \\\\SERVER\\QUEUE"}));
  // Asking for a section that never appeared gives an empty list, not a failure.
  EXPECT_TRUE(s->section("absent").empty());
}

TEST(Scenario, MalformedLinesAreReportedWithTheirNumber) {
  std::string error;
  EXPECT_FALSE(parseScenario("# header\nLPT1:\n", &error));
  EXPECT_EQ(error, "line 2: entry before any section");
  EXPECT_FALSE(parseScenario("[ok]\n[broken\n", &error));
  EXPECT_EQ(error, "line 2: section header without ']'");
}

TEST(Scenario, EntriesSplitAtTheFirstEqualsAndFieldsAtBars) {
  std::string key, value;
  // The split happens at the first '=', so the later '=' in "Driver = X" stays in the value, and
  // both key and value are trimmed at their ends.
  ASSERT_TRUE(splitScenarioEntry(" Printer A = LPT1: | Driver = X ", key, value));
  EXPECT_EQ(key, "Printer A");
  EXPECT_EQ(value, "LPT1: | Driver = X");
  // Fields split at each '|' and are trimmed one by one.
  EXPECT_EQ(splitScenarioFields(value), (std::vector<std::string>{"LPT1:", "Driver = X"}));
  EXPECT_FALSE(splitScenarioEntry("no equals", key, value));
  // A line whose key is empty after trimming is refused like one with no '='.
  EXPECT_FALSE(splitScenarioEntry(" = value", key, value));
}

TEST(Scenario, IncludeLinesSpliceOtherFilesRelativeToTheIncludingOne) {
  namespace fs = std::filesystem;
  // Files are written under the root named by the environment variable, which the test environment
  // must set.
  const fs::path dir = fs::path(std::getenv("WRENFIELD_ROOT")) / "worlds";
  fs::create_directories(dir / "parts");
  // The include inside net.scenario names deeper.scenario relative to parts/, where net.scenario
  // lies, not relative to main.scenario.
  std::ofstream(dir / "parts" / "net.scenario")
      << "[netware.client]\nversion = 4.1.0\ninclude deeper.scenario\n";
  std::ofstream(dir / "parts" / "deeper.scenario") << "[spooler.ports]\nLPT1:\n";
  std::ofstream(dir / "main.scenario")
      << "# the world\ninclude parts/net.scenario\n[tcpip.network]\n10.1.1.20 = x\n";
  // A file that includes itself is stopped by the depth limit instead of looping.
  std::ofstream(dir / "loop.scenario") << "include loop.scenario\n";
  std::ofstream(dir / "missing.scenario") << "[a]\ninclude nowhere.scenario\n";

  // readScenarioFile gives the spliced text; parsing is a separate step.
  const auto text = readScenarioFile(dir / "main.scenario");
  ASSERT_TRUE(text);
  const auto s = parseScenario(*text);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->section("netware.client"), (std::vector<std::string>{"version = 4.1.0"}));
  EXPECT_EQ(s->section("spooler.ports"), (std::vector<std::string>{"LPT1:"}));
  EXPECT_EQ(s->section("tcpip.network"), (std::vector<std::string>{"10.1.1.20 = x"}));

  ::setenv("WRENFIELD_SCENARIO", (dir / "main.scenario").c_str(), 1);
  const auto loaded = loadScenario();
  ::unsetenv("WRENFIELD_SCENARIO");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->section("spooler.ports").size(), 1u);

  std::string error;
  EXPECT_FALSE(readScenarioFile(dir / "loop.scenario", &error));
  EXPECT_NE(error.find("includes too deep"), std::string::npos) << error;
  EXPECT_FALSE(readScenarioFile(dir / "missing.scenario", &error));
  // A failed include reports the missing file's name followed by ": " and the reason.
  EXPECT_NE(error.find("nowhere.scenario: "), std::string::npos) << error;
}

TEST(Scenario, TheFileIsARegularOneOfBoundedSize) {
  const auto file = testing::testDataRoot() / "world.scenario";
  ::setenv("WRENFIELD_SCENARIO", file.c_str(), 1);
  std::string error;
  // A scenario file that does not exist loads as an empty scenario, not as an error.
  const auto missing = loadScenario(&error);
  ASSERT_TRUE(missing) << error;
  EXPECT_TRUE(missing->sections.empty());

  // The callback reports whether loadScenario succeeded, for each case the helper sets up at the
  // file's path.
  testing::expectHostilePlacesRefused(file, [](std::string* e) { return loadScenario(e).has_value(); });
  // Whatever the helper left at the path is removed so that a regular file can be written there.
  std::filesystem::remove(file);
  std::ofstream(file) << "[spooler.ports]\nLPT1:\n";
  const auto read = loadScenario(&error);
  ::unsetenv("WRENFIELD_SCENARIO");
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(read->section("spooler.ports"), std::vector<std::string>{"LPT1:"});
}

// A line is bounded on its own, and a NUL where the wire ends a name at one
// is refused; both name the file and line, without echoing the line.
TEST(Scenario, AnOverlongLineOrANulInANetworkNameLineIsRefusedByItsNumber) {
  std::filesystem::create_directories(testing::testDataRoot());
  const auto file = testing::testDataRoot() / "lines.scenario";
  // A one-byte string holding NUL; a "\0" inside a string literal would end the C string instead.
  const std::string nul(1, '\0');
  const struct {
    const char* name;
    std::string text;
    const char* refusal;  // empty: read
  } cases[] = {
      {"line of the bound less one", "[peers]\n" + std::string(kMaxScenarioLine - 1, 'x') + "\n", ""},
      {"line of the bound", "[peers]\n" + std::string(kMaxScenarioLine, 'x') + "\n", ""},
      {"line over the bound", "[peers]\n" + std::string(kMaxScenarioLine + 1, 'x') + "\n",
       ": line 2: longer than 65536 bytes"},
      {"last line over the bound, no newline", "[peers]\na\n" + std::string(kMaxScenarioLine + 1, 'x'),
       ": line 3: longer than 65536 bytes"},
      {"NUL in CorLink", "[corlink.servers]\nSRV1 = a" + nul + "b\n", ": line 2: a NUL byte in a line of [corlink.servers]"},
      {"NUL in NetWare", "[printers]\n[NetWare.Servers]\n\nFS1" + nul + "\n",
       ": line 4: a NUL byte in a line of [netware.servers]"},
      {"NUL elsewhere is the section's own reader's", "[printers]\nLPT1 = a" + nul + "\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Binary mode writes the NUL and the exact bytes, and trunc replaces the previous case's
    // content.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
    std::string error;
    const auto text = readScenarioFile(file, &error);
    // An empty refusal string marks a case that must read successfully.
    if (*c.refusal == 0) {
      EXPECT_TRUE(text) << error;
      continue;
    }
    EXPECT_FALSE(text);
    // The error is the file's full path followed by the refusal. The bound itself passes and one
    // byte more fails, even on a last line with no newline. A mixed-case section is named in lower
    // case, and blank lines still count toward the line number.
    EXPECT_EQ(error, file.string() + c.refusal);
  }
  // The section goes on in an included file, and the line named is that file's.
  const auto part = testing::testDataRoot() / "part.scenario";
  // The NUL sits on the part's second line, after a comment line.
  std::ofstream(part, std::ios::binary) << "# more servers\nSRV2" + nul + "\n";
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "[corlink.servers]\ninclude part.scenario\n";
  std::string error;
  EXPECT_FALSE(readScenarioFile(file, &error));
  // The part has no header of its own, so its lines belong to the section left open in the
  // including file, and the line number is counted within the part.
  EXPECT_EQ(error, part.string() + ": line 2: a NUL byte in a line of [corlink.servers]");
}

// A running world is found through its announcement in the runtime
// directory; an explicit WRENFIELD_SCENARIO wins; a dead announcer's file
// is passed over and taken by the next one; a normal end removes it.
TEST(Scenario, AnAnnouncedWorldIsTheDefaultWhileItsAnnouncerLives) {
  namespace fs = std::filesystem;
  ::unsetenv("WRENFIELD_SCENARIO");
  const fs::path world = testing::testDataRoot() / "announced.scenario";
  const fs::path other = testing::testDataRoot() / "other.scenario";
  // The announcement file in the runtime directory that AnnouncedWorld writes and scenarioPath
  // consults.
  const fs::path file = *runtimePath("world");
  std::string error;
  const auto fallback = scenarioPath(&error);
  ASSERT_TRUE(fallback) << error;
  EXPECT_EQ(fallback->filename(), "scenario");

  // A leftover that no live process holds names nothing.
  std::ofstream(file) << other.string();
  // The leftover file names a path, but no live process holds it, so scenarioPath still falls
  // back.
  EXPECT_EQ(scenarioPath(), fallback);
  {
    // The returned object keeps the announcement while it lives; leaving this block ends it and
    // removes the file.
    auto announced = AnnouncedWorld::announce(world, &error);
    ASSERT_TRUE(announced) << error;
    EXPECT_EQ(scenarioPath(), world);
    // A second announcement is refused while the first announcer lives, and the error names the
    // runtime directory.
    EXPECT_FALSE(AnnouncedWorld::announce(other, &error));
    EXPECT_EQ(error, "another world is running in " + file.parent_path().string());
    ::setenv("WRENFIELD_SCENARIO", other.c_str(), 1);
    // An explicit environment variable wins over a live announcement.
    EXPECT_EQ(scenarioPath(), other);
    ::unsetenv("WRENFIELD_SCENARIO");
  }
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(scenarioPath(), fallback);
}

// A load refused (by the registry it writes, say) is tried again at the
// next call, though the file did not change; one that took is not.
TEST(ScenarioFollower, ALoadThatFailedIsTriedAgainAtTheNextCall) {
  const std::filesystem::path file = testing::testDataRoot() / "follower.scenario";
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "[spooler.ports]\nLPT1:\n";
  ::setenv("WRENFIELD_SCENARIO", file.c_str(), 1);
  ScenarioFollower follower("spooler.", "test");
  // The load fails on the first call and succeeds on the second; at() throws if it is called a
  // third time.
  std::vector<bool> answers = {false, true};
  int loads = 0;
  const ScenarioFollower::Load load = [&](const Scenario& s, std::string* error) {
    EXPECT_EQ(s.section("spooler.ports"), std::vector<std::string>{"LPT1:"});
    *error = "refused";
    return answers.at(static_cast<std::size_t>(loads++));
  };
  follower.follow(load);
  EXPECT_EQ(loads, 1);
  follower.follow(load);
  EXPECT_EQ(loads, 2) << "the refused load was not tried again";
  // The file is unchanged and the last load succeeded, so the follower must not call the load.
  follower.follow(load);
  EXPECT_EQ(loads, 2) << "a load that took was done again";
  ::unsetenv("WRENFIELD_SCENARIO");
}

}  // namespace wf
