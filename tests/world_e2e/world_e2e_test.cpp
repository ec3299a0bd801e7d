// wf-world end to end: it starts the simulators of the network world as
// processes of their own and ends them all, refuses a bad world before
// anything runs, and the real broker, in helper processes, sees the printers
// of every transport it plays.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <QString>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "broker/corbce.h"
#include "child_process.h"
#include "eventually.h"
#include "hostile_places.h"
#include "panel_sockets.h"
#include "platform/clock.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/runtime_dir.h"
#include "platform/window_messages.h"
#include "prtobj_app.h"
#include "test_dirs.h"
#include "tool_on_terminal.h"
#include "ui_snapshot_reader.h"

namespace fs = std::filesystem;

namespace worlde2e {
namespace {

using prtobje2e::PrtObjApp;
using wf::testing::ChildProcess;

const fs::path kNetworkWorld = fs::path(WF_SIM_SCENARIO_DIR) / "network-world.scenario";
const fs::path kProfiles = fs::path(WF_SIM_SCENARIO_DIR) / ".." / "profiles";

// The name of each live process whose parent is `parent`, by pid.
std::map<pid_t, std::string> childrenOf(pid_t parent) {
  std::map<pid_t, std::string> names;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    if (!std::getline(stat, text)) continue;
    // pid (comm) state ppid ...
    const auto close = text.rfind(')');
    const auto open = text.find('(');
    if (close == std::string::npos || open == std::string::npos) continue;
    char state = 0;
    long ppid = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %ld", &state, &ppid) != 2) continue;
    if (ppid == parent && state != 'Z') names[std::stoi(text)] = text.substr(open + 1, close - open - 1);
  }
  return names;
}

// Live processes with an argument that holds `text`, by pid. A process reaped
// during the walk fails its read (ESRCH), which getline takes as the end.
std::vector<pid_t> processesMentioning(const std::string& text) {
  std::vector<pid_t> pids;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    for (std::string argument; std::getline(in, argument, '\0');) {
      if (argument.find(text) != std::string::npos) {
        pids.push_back(std::atoi(entry.path().filename().c_str()));
        break;
      }
    }
  }
  return pids;
}

std::string contentsOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The first word of a wf-world line: the simulator it went to.
std::string prefixOf(const std::string& line) {
  return line.substr(0, line.find(':'));
}

const std::multiset<std::string> kEverySimulator{"wf-adapter-sim", "wf-corlink-sim", "wf-peer-sim",
                                                 "wf-printer-sim"};

class WorldEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("WRENFIELD_TIME_SCALE", wf::testing::kEndToEndTimeScale, 1);
    ::setenv("WRENFIELD_SCENARIO", kNetworkWorld.c_str(), 1);
    wf::setTimeScaleForTest(std::stod(wf::testing::kEndToEndTimeScale));
  }
  void TearDown() override {
    if (secondary) {
      EXPECT_EQ(secondary->quit() & 0x7F, 0) << "the secondary was killed";
    }
    if (app) {
      const int status = app->quit();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the helper did not end cleanly";
    }
    if (world) {
      world->call("quit", 100);
      EXPECT_EQ(world->waitExit(), 0);
    }
  }
  void startWorld(const fs::path& file = kNetworkWorld) {
    ::setenv("WRENFIELD_SCENARIO", file.c_str(), 1);
    world = std::make_unique<ChildProcess>("wf-world", std::vector<std::string>{file.string()});
    ASSERT_EQ(world->readLine(), "ready");
  }
  // The network world copied beside the test with the files it names, `lines` put right below `header` or,
  // with `drop`, `header` and `lines` taken out.
  fs::path changedWorld(const std::string& header, const std::string& lines, bool drop = false) {
    const fs::path root = ownDirectory() / ("copy-" + std::to_string(::getpid()));
    fs::create_directories(root);
    fs::copy(WF_SIM_SCENARIO_DIR, root / "scenarios", fs::copy_options::recursive);
    fs::copy(kProfiles, root / "profiles", fs::copy_options::recursive);
    const fs::path file = root / "scenarios" / kNetworkWorld.filename();
    std::string text = contentsOf(file);
    const auto at = text.find("\n" + header + "\n");
    EXPECT_NE(at, std::string::npos) << header;
    if (drop) {
      EXPECT_EQ(text.compare(at + header.size() + 2, lines.size(), lines), 0) << header;
      text.erase(at + 1, header.size() + 1 + lines.size());
    } else {
      text.insert(at + header.size() + 2, lines);
    }
    std::ofstream(file, std::ios::trunc) << text;
    return file;
  }
  // CorLink's print jobs kept in `jobs`.
  fs::path worldKeepingCorLinkJobs(const fs::path& jobs) {
    return changedWorld("[corlink.servers]", "jobs = " + jobs.string() + "\n");
  }
  // A world of its own in the test's data directory; its unique name finds its simulators.
  fs::path writeWorld(const std::string& name, const std::string& text) {
    const fs::path file = ownDirectory() / (name + "-" + std::to_string(::getpid()) + ".scenario");
    std::ofstream(file) << text;
    return file;
  }

  // The pid of the world's simulator `program`, 0 when it runs none.
  pid_t simulator(const std::string& program) const {
    for (const auto& [child, name] : childrenOf(world->pid()))
      if (name == program) return child;
    return 0;
  }

  // Beside the test's runtime and data directories, so the data root stays the registry's alone.
  static fs::path ownDirectory() {
    const fs::path dir = wf::testing::testRuntimeDir().parent_path() / "worlds";
    fs::create_directories(dir);
    return dir;
  }

  std::unique_ptr<ChildProcess> world;
  std::unique_ptr<PrtObjApp> app, secondary;
};

TEST_F(WorldEndToEnd, EverySimulatorRunsAndAnswersThroughTheWorld) {
  startWorld();
  std::multiset<std::string> running;
  for (const auto& [pid, name] : childrenOf(world->pid())) running.insert(name);
  EXPECT_EQ(running, kEverySimulator);
  // Each answer comes from its own simulator: they refuse the same bad line in their own words.
  EXPECT_EQ(world->call("printer: LPT5.model = Corvane Test"), "printer: ok");
  const auto adapter = world->call("adapter: bogus");
  const auto corlink = world->call("corlink: bogus");
  const auto peer = world->call("peer: bogus");
  for (const auto& [answer, prefix] :
       {std::pair{adapter, "adapter: err "}, {corlink, "corlink: err "}, {peer, "peer: err "}})
    EXPECT_EQ(answer.rfind(prefix, 0), 0u) << answer;
  EXPECT_NE(adapter.substr(adapter.find(':')), corlink.substr(corlink.find(':')));
  EXPECT_EQ(world->call("scanner: LPT1 = x").rfind("err ", 0), 0u);
}

// A huge line is refused by the world or by the simulator it names, each
// quoting no more than a short head of it.
TEST_F(WorldEndToEnd, AHugeLineGetsAShortRefusalFromEverySimulator) {
  startWorld();
  const std::string huge(1 << 20, 'k');
  for (const std::string prefix : {"", "printer: ", "adapter: ", "corlink: ", "peer: "}) {
    SCOPED_TRACE(prefix);
    for (const std::string& line :
         {prefix + huge, prefix + huge + " = 1", prefix + "LPT1." + huge + " = 1"}) {
      const std::string answer = world->call(line);
      EXPECT_LT(answer.size(), 1024u) << answer.substr(0, 2048);
      EXPECT_EQ(answer.rfind(prefix.empty() ? "err " : prefix + "err ", 0), 0u) << answer.substr(0, 2048);
      EXPECT_EQ(answer.find(std::string(65, 'k')), std::string::npos)
          << "more than 64 bytes of the line quoted: " << answer.substr(0, 2048);
    }
  }
  EXPECT_EQ(world->call(huge), "err no simulator for '" + huge.substr(0, 64) + "...'");
  EXPECT_EQ(world->call("printer: LPT5.model = Corvane Test"), "printer: ok");
}

// True once `pid` is gone or a zombie no one reaps yet.
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  const auto close = text.rfind(')');
  return close != std::string::npos && text.size() > close + 2 && text[close + 2] == 'Z';
}

// The files the CorLink servers' pipes left in the runtime directory.
std::vector<std::string> pipeFiles() {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(wf::testing::testRuntimeDir() / "pipe", ec))
    if (!entry.is_directory()) files.push_back(entry.path().filename().string());
  return files;
}

// A SIGKILL gives wf-world no time to end them: each simulator ends on its own when its parent dies.
// An end in order leaves no pipe behind, and what a killed one left hinders no later world.
TEST_F(WorldEndToEnd, QuitTheStopSignalsAndAKillEndEverySimulator) {
  for (const int how : {0, SIGINT, SIGTERM, SIGKILL}) {
    SCOPED_TRACE(how);
    startWorld();
    const pid_t pid = world->pid();
    const auto simulators = childrenOf(pid);
    ASSERT_EQ(simulators.size(), kEverySimulator.size());
    if (how == 0) {
      world->call("quit", 100);
    } else {
      ::kill(pid, how);
    }
    const int status = world->waitExit();
    if (how == SIGKILL)
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    else
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    world.reset();
    for (const auto& [child, name] : simulators) {
      if (how == SIGKILL)
        EXPECT_TRUE(wf::testing::eventually([&] { return ended(child); })) << name << " outlived wf-world";
      else
        EXPECT_TRUE(ended(child)) << name << " outlived wf-world";
    }
    if (how != SIGKILL) {
      EXPECT_EQ(pipeFiles(), std::vector<std::string>{});
    }
  }
  startWorld();
  EXPECT_FALSE(pipeFiles().empty());
}

TEST_F(WorldEndToEnd, ABadWorldStopsItNamingTheLineOrTheSimulator) {
  const std::string printers =
      "[printers]\nprofiles = " + kProfiles.string() + "\nLPT1 = generic-7301.profile\n";
  // A good line beside a simulator's refusal: a refused world leaves the registry as it was.
  const std::string registry = "[world.registry]\nHKLM | SOFTWARE\\Refused | b | sz | c\n";
  struct Case {
    const char* name;
    std::string text;
    const char* named;  // in the error line
  } const cases[] = {
      {"hive", printers + "[world.registry]\nHKXX | SOFTWARE\\A | b | sz | c\n", "unknown hive 'HKXX'"},
      {"type", printers + "[world.registry]\nHKLM | SOFTWARE\\A | b | qword | 1\n", "type 'qword'"},
      {"fields", printers + "[world.registry]\nHKLM | SOFTWARE\\A | b\n", "hive | key | value | type | data"},
      {"profile",
       printers + registry + "[ipx.adapters]\nadapters = " + kProfiles.string() + "\nX = gone.adapter\n",
       "wf-adapter-sim: [ipx.adapters] line 2: cannot read"},
      {"corlink", printers + registry + "[corlink.servers]\nnot a server line\n",
       "wf-corlink-sim: [corlink.servers] line 1"},
      {"peer", printers + registry + "[peers]\nnot a peer line\n", "wf-peer-sim: [peers] line 1"},
      {"printer", registry + "[printers]\nLPT1 = gone.profile\n", "wf-printer-sim: "},
      {"unclosed", "[printers\n", "line 1: section header without ']'"},
      {"long line", printers + "[peers]\n" + std::string(70000, 'x') + "\n", ": line 5: longer than 65536 bytes"},
      {"NUL in CorLink", printers + "[corlink.servers]\nSRV1" + std::string(1, '\0') + " = x\n",
       ": line 5: a NUL byte in a line of [corlink.servers]"},
      {"NUL in NetWare", printers + "[netware.servers]\nFS1" + std::string(1, '\0') + "\n",
       ": line 5: a NUL byte in a line of [netware.servers]"},
      {"no simulator", registry + "[netware.servers]\nFS1\n", ": no section starts a simulator"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = writeWorld(c.name, c.text);
    ChildProcess bad("wf-world", {file.string()});
    const std::string line = bad.readLine();
    EXPECT_EQ(line.rfind("err ", 0), 0u) << line;
    EXPECT_NE(line.find(c.named), std::string::npos) << line;
    EXPECT_LT(line.size(), 1000u) << "a line of the world echoed whole";
    const int status = bad.waitExit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_TRUE(processesMentioning(file.filename().string()).empty()) << "a simulator outlived wf-world";
    wf::HKEY key = nullptr;
    EXPECT_NE(wf::RegOpenKeyExA(wf::HKEY_LOCAL_MACHINE, "SOFTWARE\\Refused", 0, wf::KEY_READ, &key),
              wf::ERROR_SUCCESS)
        << "a refused world wrote the registry";
    if (key) wf::RegCloseKey(key);
  }
}

// A line of bytes that are no text is quoted by its head of at most 64
// bytes, escaped, beside what is wrong with it.
TEST_F(WorldEndToEnd, ALineOfControlBytesIsQuotedEscapedByItsHead) {
  const std::string printers =
      "[printers]\nprofiles = " + kProfiles.string() + "\nLPT1 = generic-7301.profile\n";
  for (const std::size_t bytes : {63u, 64u, 65u}) {
    SCOPED_TRACE(bytes);
    const fs::path file =
        writeWorld("bytes-" + std::to_string(bytes), printers + "[world.registry]\n" + std::string(bytes, '\x01') + "\n");
    ChildProcess bad("wf-world", {file.string()});
    std::string quoted;
    for (std::size_t i = 0; i < std::min<std::size_t>(bytes, 64); ++i) quoted += "\\x01";
    if (bytes > 64) quoted += "...";
    EXPECT_EQ(bad.readLine(), "err [world.registry] '" + quoted + "': expected hive | key | value | type | data");
    const int status = bad.waitExit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  }
}

TEST_F(WorldEndToEnd, AMissingProgramEndsTheOthersAndIsNamed) {
  // wf-world looks for the simulators beside itself: here only the printer's is.
  const fs::path dir = ownDirectory();
  const fs::path here = fs::read_symlink("/proc/self/exe").parent_path();
  fs::create_symlink(here / "wf-world", dir / "wf-world");
  fs::create_symlink(here / "wf-printer-sim", dir / "wf-printer-sim");
  ChildProcess partial((dir / "wf-world").string(), {kNetworkWorld.string()});
  const std::string line = partial.readLine();
  EXPECT_EQ(line.rfind("err wf-adapter-sim: ", 0), 0u) << line;
  const int status = partial.waitExit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_TRUE(processesMentioning((dir / "wf-printer-sim").string()).empty())
      << "the printer simulator outlived wf-world";
}

// A full runtime directory is named as such before any simulator starts.
TEST_F(WorldEndToEnd, AFullRuntimeDirectoryIsNamedBeforeAnythingStarts) {
  std::string why;
  const auto full = wf::testing::mountFullTmpfs(ownDirectory() / "full", &why);
  if (!full) GTEST_SKIP() << "no tmpfs of our own: " << why;
  ::setenv("WRENFIELD_RUNTIME_DIR", full->c_str(), 1);
  ChildProcess refused("wf-world", {kNetworkWorld.string()});
  const std::string line = refused.readLine();
  EXPECT_EQ(line, "err runtime directory full: " + full->string() + ": cannot write world");
  const int status = refused.waitExit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
}

// With room for the world's announcement but not for every simulator's
// files, the simulator that finds no room names the directory and says
// that it is full.
TEST_F(WorldEndToEnd, ANearlyFullRuntimeDirectoryIsNamed) {
  for (const char* size : {"64k", "128k", "256k"}) {
    SCOPED_TRACE(size);
    std::string why;
    const auto nearlyFull = wf::testing::mountTmpfs(ownDirectory() / (std::string("room-") + size),
                                                    "size=" + std::string(size), &why);
    if (!nearlyFull) GTEST_SKIP() << "no tmpfs of our own: " << why;
    ::setenv("WRENFIELD_RUNTIME_DIR", nearlyFull->c_str(), 1);
    ChildProcess refused("wf-world", {kNetworkWorld.string()});
    const std::string line = refused.readLine();
    EXPECT_EQ(line.rfind("err ", 0), 0u) << line;
    EXPECT_NE(line.find("runtime directory full: " + nearlyFull->string() + "/"), std::string::npos) << line;
    const int status = refused.waitExit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  }
}

// A simulator that writes more than a pipe holds on its standard error
// before "ready" is still waited for, not stalled until the start's time-out.
TEST_F(WorldEndToEnd, ASimulatorThatSaysMuchOnStandardErrorBeforeReadyStartsAtOnce) {
  const fs::path dir = ownDirectory();
  const fs::path here = fs::read_symlink("/proc/self/exe").parent_path();
  fs::create_symlink(here / "wf-world", dir / "wf-world");
  std::ofstream(dir / "wf-printer-sim") << "#!/bin/sh\nhead -c 300000 /dev/zero | tr '\\0' e >&2\n"
                                           "echo ready\nexec cat >/dev/null\n";
  fs::permissions(dir / "wf-printer-sim", fs::perms::owner_all);
  const fs::path file = writeWorld("talkative", "[printers]\nLPT1 = generic-7301.profile\n");
  ChildProcess talkative((dir / "wf-world").string(), {file.string()});
  EXPECT_EQ(talkative.readLine(15000), "ready");  // the start gives up after 30 s
  talkative.call("quit", 100);
  const int status = talkative.waitExit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

constexpr std::uint32_t kTransports[] = {BCE_NET_NETWARE, BCE_NET_IPX, BCE_NET_CORLINK, BCE_NET_PEER};
constexpr std::uint32_t kEveryTransport = BCE_NET_NETWARE | BCE_NET_IPX | BCE_NET_CORLINK | BCE_NET_PEER;
constexpr std::uint32_t kEveryBit = kEveryTransport | BCE_NET_LOCAL;

// One printer of each transport's own, what its simulator plays there and how wf-world reaches it.
struct Sample {
  std::uint32_t bit;
  const char* name;   // on that network
  unsigned portKind;  // IPX names every port of an adapter alike
  const char* model;
  const char* raise;  // a device-status alert on it
};
constexpr Sample kSamples[] = {
    {BCE_NET_NETWARE, "PORTBAY_1_P1", 0, "Vireo 10 via NetWare/IPX", "adapter: PB.raise-status = 1 4"},
    {BCE_NET_IPX, "PORTBAY_M1", 1, "Corvane Vireo 10 Plus via NetWare/IPX", "adapter: PM.raise-status = 1 4"},
    {BCE_NET_CORLINK, "VIREO1", 0, "Vireo 10 via CorLink", "corlink: SRV1.raise-status = VIREO1 4"},
    {BCE_NET_PEER, "\\\\PEER1\\LASER", 0, "Vireo 10 via peer", "peer: PEER1.raise-status = 7 0x4"},
};

// The broker's primary and a secondary, each in a process of its own, on the running world.
class WorldBroker : public WorldEndToEnd {
 protected:
  void startBroker(const fs::path& file = kNetworkWorld) {
    startWorld(file);
    app = std::make_unique<PrtObjApp>();
    ASSERT_EQ(app->registerApp(), BCE_PRIMARY_APP_ID);
    const auto [rc, found] = app->enumerate(kEveryBit | BCE_NET_FORCE);
    ASSERT_EQ(rc, BCE_OK);
    found_ = found;
    secondary = std::make_unique<PrtObjApp>();
    ASSERT_GT(secondary->registerApp(), BCE_PRIMARY_APP_ID);
    ASSERT_EQ(secondary->enumerate(kEveryTransport).first, BCE_OK);
  }

  // The handle of the sample's printer, 0 when the walk did not hand it.
  std::uint16_t handleOf(const Sample& sample) {
    for (const auto handle : handles()) {
      const auto info = app->info(handle);
      if (!(info.connections & sample.bit)) continue;
      if (sample.bit == BCE_NET_IPX && info.portKind != sample.portKind) continue;
      const auto name =
          sample.bit == BCE_NET_NETWARE ? app->netWareName(handle) : app->nameOn(handle, sample.bit);
      if (name == sample.name) return handle;
    }
    return 0;
  }

  // Every printer the walk handed, once each.
  std::set<std::uint16_t> handles() const {
    std::set<std::uint16_t> all;
    for (const auto& [port, handle] : found_) all.insert(handle);
    return all;
  }

  // Names on each transport's network of every printer the walk handed.
  std::map<std::uint32_t, std::set<std::string>> namesByTransport() {
    std::map<std::uint32_t, std::set<std::string>> names;
    for (const auto handle : handles()) {
      const auto info = app->info(handle);
      EXPECT_EQ(info.rc, BCE_OK) << handle;
      for (const auto bit : kTransports)
        if (info.connections & bit)
          names[bit].insert(bit == BCE_NET_NETWARE ? app->netWareName(handle) : app->nameOn(handle, bit));
    }
    return names;
  }

  // The handle of each sample printer no transport of `bits` plays.
  std::map<const Sample*, std::uint16_t> othersThan(std::uint32_t bits) {
    std::map<const Sample*, std::uint16_t> others;
    for (const auto& sample : kSamples)
      if (!(sample.bit & bits)) others[&sample] = handleOf(sample);
    return others;
  }

  // An alert on the first of `others`, raised through wf-world, reaches the secondary's window.
  void anAlertStillArrives(const std::map<const Sample*, std::uint16_t>& others) {
    const Sample& other = *others.begin()->first;
    const std::uint16_t printer = others.begin()->second;
    ASSERT_TRUE(secondary->object(printer, 1));
    ASSERT_EQ(secondary->capture(printer, 0x4), BCE_OK);
    ASSERT_EQ(world->call(other.raise), prefixOf(other.raise) + ": ok");
    const auto alerts = secondary->posts(1, WM_BCE_DSA_ALERT);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].wParam & 0xFFFF, printer);
  }

  std::vector<std::pair<std::string, std::uint16_t>> found_;
};

TEST_F(WorldBroker, TheBrokerSeesThePrintersOfEveryTransport) {
  startBroker();
  const auto [rc, mask] = secondary->nets();
  ASSERT_EQ(rc, BCE_OK);
  for (const auto bit : kTransports) EXPECT_EQ(mask & bit, bit) << bit;

  // The demo's printers on every local port, each with the local bit (a redirected port keeps its own).
  std::set<std::string> local;
  for (const auto& [port, handle] : found_)
    if (app->info(handle).connections & BCE_NET_LOCAL) local.insert(port);
  EXPECT_EQ(local, (std::set<std::string>{"LPT1:", "LPT2:", "LPT3:", "LPT4:", "LPT5:", "LPT6:"}));

  auto names = namesByTransport();
  for (const auto bit : kTransports) EXPECT_FALSE(names[bit].empty()) << "no printer with bit " << bit;
  // Only the lists wf-world wrote name these: PEER3 is in no workgroup, SRV5 in a listed domain and SRV6
  // in the server list.
  EXPECT_EQ(names[BCE_NET_PEER].count("\\\\PEER3\\MONO"), 1u)
      << ::testing::PrintToString(names[BCE_NET_PEER]);
  for (const char* listed : {"DOMAINED", "LISTED"})
    EXPECT_EQ(names[BCE_NET_CORLINK].count(listed), 1u) << ::testing::PrintToString(names[BCE_NET_CORLINK]);
  // PORTBAY_FAR sits on IPX network 2, which only FS1's bindery names.
  EXPECT_EQ(names[BCE_NET_NETWARE].count("PORTBAY_FAR_P1"), 1u)
      << ::testing::PrintToString(names[BCE_NET_NETWARE]);

  const auto before = handles();
  const auto [again, refound] = app->enumerate(kEveryBit | BCE_NET_FORCE);
  ASSERT_EQ(again, BCE_OK);
  std::set<std::uint16_t> kept;
  for (const auto& [name, handle] : refound) kept.insert(handle);
  EXPECT_EQ(kept, before) << "a second walk keeps every handle";

  // A request object reads each transport's printer through it.
  for (const auto& sample : kSamples) {
    SCOPED_TRACE(sample.name);
    const std::uint16_t printer = handleOf(sample);
    ASSERT_NE(printer, 0) << ::testing::PrintToString(names[sample.bit]);
    ASSERT_TRUE(app->object(printer, 1));
    const auto chars = app->chars(printer);
    EXPECT_EQ(chars.rc, BCE_OK);
    EXPECT_EQ(chars.model, sample.model);
  }
  // ... and a local printer's.
  const auto lpt5 =
      std::find_if(found_.begin(), found_.end(), [](const auto& p) { return p.first == "LPT5:"; });
  ASSERT_NE(lpt5, found_.end());
  ASSERT_TRUE(app->object(lpt5->second, 1));
  EXPECT_EQ(app->chars(lpt5->second).model, "7301 plus");
}

// A transport that refuses to load leaves the others' printers listed: without a NetWare client Cornw32 does
// not load, and the adapters it shares with CORIPX32 stay IPX printers.
TEST_F(WorldBroker, AWorldWithoutANetWareClientListsEveryOtherTransportsPrinters) {
  startBroker(changedWorld("[netware.client]", "version = 4.1.0\n", true));
  const auto [rc, mask] = secondary->nets();
  ASSERT_EQ(rc, BCE_OK);
  EXPECT_EQ(mask & kEveryTransport, kEveryTransport & ~BCE_NET_NETWARE);
  auto names = namesByTransport();
  EXPECT_TRUE(names[BCE_NET_NETWARE].empty()) << ::testing::PrintToString(names[BCE_NET_NETWARE]);
  for (const auto& sample : kSamples) {
    if (sample.bit == BCE_NET_NETWARE) continue;
    EXPECT_NE(handleOf(sample), 0) << sample.name << " " << ::testing::PrintToString(names[sample.bit]);
  }
  EXPECT_EQ(names[BCE_NET_IPX].count("KESTREL_B"), 1u) << "a shared adapter stays an IPX printer";
}

// An adapter that Cornw32 and CORIPX32 both find is one printer when both report the same node: CORIPX32
// reports a token-ring adapter's node as it is, an Ethernet adapter's bit-reversed.
TEST_F(WorldBroker, AnAdapterBothIpxTransportsReportAlikeIsOnePrinter) {
  startBroker();
  struct Case {
    const char* what;
    const char* node;
    unsigned portKind;
    std::uint32_t bits;
  } const cases[] = {
      {"KESTREL_B, token ring", "0000C05B2209", 0, BCE_NET_NETWARE | BCE_NET_IPX},
      {"PORTBAY_M1 port 0, serial", "0000C04A1009", 0x0101, BCE_NET_NETWARE | BCE_NET_IPX},
      {"PORTBAY_M1 port 1, beside a serial port", "0000C04A1009", 1, BCE_NET_NETWARE | BCE_NET_IPX},
      {"PORTBAY_M1 port 2", "0000C04A1009", 2, BCE_NET_NETWARE | BCE_NET_IPX},
      {"PORTBAY_1 port 1, Ethernet, as Cornw32 reports it", "0000C04A1001", 1, BCE_NET_NETWARE},
      {"PORTBAY_1 port 1, Ethernet, as CORIPX32 reports it", "000003520880", 1, BCE_NET_IPX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint32_t> bits;
    for (const auto handle : handles()) {
      const auto info = app->info(handle);
      if (info.portKind == c.portKind && app->node(handle) == c.node)
        bits.push_back(info.connections & (BCE_NET_NETWARE | BCE_NET_IPX));
    }
    EXPECT_EQ(bits, std::vector<std::uint32_t>{c.bits});
  }
}

// A device-status alert raised through wf-world, one per transport, reaches the secondary's window with its
// handle.
TEST_F(WorldBroker, AnAlertRaisedThroughTheWorldReachesTheSecondary) {
  startBroker();
  for (const auto& sample : kSamples) {
    SCOPED_TRACE(sample.name);
    const std::uint16_t printer = handleOf(sample);
    ASSERT_NE(printer, 0);
    ASSERT_TRUE(secondary->object(printer, 1));
    ASSERT_EQ(secondary->capture(printer, 0x4), BCE_OK);
    ASSERT_EQ(world->call(sample.raise), prefixOf(sample.raise) + ": ok");
    const auto posts = secondary->posts(1, WM_BCE_DSA_ALERT);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].wParam & 0xFFFF, printer);
    EXPECT_EQ(posts[0].lParam, 0x4u);
  }
}

// The bytes PrtObjApp::write sends: byte i is i % 251.
std::string bytesWritten(std::size_t count) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) bytes += static_cast<char>(i % 251);
  return bytes;
}

// How wf-adapter-sim and wf-peer-sim answer for a printer that took `job` as its only job.
std::string onlyJobRecord(const std::string& job) {
  std::uint32_t sum = 0;
  for (const unsigned char ch : job) sum = sum * 31 + ch;
  return "ok 1 " + std::to_string(job.size()) + " " + std::to_string(sum);
}

TEST_F(WorldBroker, OneJobPerTransportArrivesByteForByte) {
  const fs::path jobs = ownDirectory() / ("jobs-" + std::to_string(::getpid()));
  startWorld(worldKeepingCorLinkJobs(jobs));
  app = std::make_unique<PrtObjApp>();
  ASSERT_EQ(app->registerApp(), BCE_PRIMARY_APP_ID);
  const auto [rc, found] = app->enumerate(kEveryTransport | BCE_NET_FORCE);
  ASSERT_EQ(rc, BCE_OK);
  found_ = found;

  // Where each sample's simulator tells what its printer took.
  const std::map<std::uint32_t, std::string> records = {
      {BCE_NET_NETWARE, "adapter: PB.show jobs 1"},
      {BCE_NET_IPX, "adapter: PM.show jobs 1"},
      {BCE_NET_PEER, "peer: PEER1.jobs = 7"},
  };
  const std::string sent = bytesWritten(2500);
  for (const auto& sample : kSamples) {
    SCOPED_TRACE(sample.name);
    const std::uint16_t printer = handleOf(sample);
    ASSERT_NE(printer, 0);
    ASSERT_EQ(app->startDoc(printer, sample.bit), BCE_OK);
    ASSERT_EQ(app->write(printer, sample.bit, sent.size()), BCE_OK);
    ASSERT_EQ(app->endDoc(printer, sample.bit), BCE_OK);
    if (sample.bit == BCE_NET_CORLINK) {
      const fs::path file = jobs / "SRV1.VIREO1.1.prn";
      EXPECT_TRUE(wf::testing::eventually([&] { return contentsOf(file).size() >= sent.size(); }));
      EXPECT_TRUE(contentsOf(file) == sent) << "the job holds " << contentsOf(file).size() << " bytes";
      EXPECT_FALSE(fs::exists(jobs / "SRV1.VIREO1.2.prn")) << "one job";
      continue;
    }
    const std::string& ask = records.at(sample.bit);
    const std::string expected = prefixOf(ask) + ": " + onlyJobRecord(sent);
    std::string answer;
    EXPECT_TRUE(wf::testing::eventually([&] { return (answer = world->call(ask)) == expected; })) << answer;
  }
}

// A simulator killed mid-run: the other transports go on, no call waits on the dead one, the peer
// transport, which hears its conversations end, tells the windows of every printer it lost, and the next
// walk removes the printers no transport reports any more.
TEST_F(WorldBroker, ASimulatorKilledMidRunLeavesTheOthersGoingOn) {
  struct Case {
    const char* program;
    std::uint32_t bits;  // the transports it plays for
    const Sample& sample;
    bool disconnects;     // WM_BCE_DISCONNECTED for each of its printers
    const char* relayed;  // a line wf-world can no longer pass on
  } const cases[] = {
      {"wf-peer-sim", BCE_NET_PEER, kSamples[3], true, "peer: PEER1.jobs = 7"},
      {"wf-corlink-sim", BCE_NET_CORLINK, kSamples[2], false, "corlink: SRV1.up"},
      {"wf-adapter-sim", BCE_NET_NETWARE | BCE_NET_IPX, kSamples[1], false, "adapter: PM.show node"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    startBroker();
    const std::uint16_t dying = handleOf(c.sample);
    ASSERT_NE(dying, 0);
    ASSERT_TRUE(app->object(dying, 1));
    ASSERT_EQ(app->pages(dying).rc, BCE_OK);
    ASSERT_TRUE(secondary->object(dying, 1));
    std::set<std::uint16_t> itsPrinters, onlyItsPrinters;
    for (const auto handle : handles()) {
      const std::uint32_t bits = app->info(handle).connections & kEveryTransport;
      if (bits & c.bits) itsPrinters.insert(handle);
      if (bits && !(bits & ~c.bits)) onlyItsPrinters.insert(handle);
    }
    ASSERT_FALSE(onlyItsPrinters.empty());
    const auto others = othersThan(c.bits);
    const pid_t pid = simulator(c.program);
    ASSERT_NE(pid, 0);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);

    if (c.disconnects) {
      std::set<std::uint16_t> told;
      for (const auto& post : secondary->posts(itsPrinters.size(), WM_BCE_DISCONNECTED))
        told.insert(post.wParam & 0xFFFF);
      EXPECT_EQ(told, itsPrinters);
    }
    EXPECT_NE(app->pages(dying).rc, BCE_OK) << "a request to the dead simulator's printer fails";
    EXPECT_EQ(world->call(c.relayed), prefixOf(c.relayed) + ": err " + c.program + " gone");

    // The next walk returns and hands every other transport's printers under their handles.
    const auto [rc, refound] = app->enumerate(kEveryTransport | BCE_NET_FORCE);
    EXPECT_EQ(rc, BCE_OK);
    std::set<std::uint16_t> kept;
    for (const auto& [name, handle] : refound) kept.insert(handle);
    for (const auto& [sample, handle] : others) EXPECT_EQ(kept.count(handle), 1u) << sample->name;
    // ... and removes the printers only the dead simulator played, telling the windows.
    std::set<std::uint16_t> removed;
    for (const auto& post : secondary->posts(onlyItsPrinters.size(), WM_BCE_PRINTER_REMOVED)) {
      EXPECT_EQ(post.lParam, static_cast<std::uint32_t>(BCE_PRINTER_DELETED));
      removed.insert(post.wParam & 0xFFFF);
    }
    EXPECT_EQ(removed, onlyItsPrinters);
    for (const auto handle : onlyItsPrinters) EXPECT_NE(app->info(handle).rc, BCE_OK) << handle;

    // An alert on another transport's printer still reaches the window.
    anAlertStillArrives(others);
    TearDown();
    secondary.reset();
    app.reset();
    world.reset();
  }
}

// A simulator hung mid-run (stopped): a request to its printer and the next walk end in time-outs, not a
// hang, the other transports go on, and wf-world's relay says it did not answer; once it runs again its late
// answer is dropped, so the next line gets its own.
struct HungCase {
  const char* program;
  std::uint32_t bits;
  const Sample& sample;
  const char* stale;  // relayed while it is stopped
  const char* next;   // and after, with its own answer
  const char* answer;
};
const HungCase kHungCases[] = {
    {"wf-adapter-sim", BCE_NET_NETWARE | BCE_NET_IPX, kSamples[1], "adapter: PM.show node",
     "adapter: PM.show restarts", "adapter: ok 0"},
    {"wf-corlink-sim", BCE_NET_CORLINK, kSamples[2], "corlink: SRV1.show = A", "corlink: SRV1.up",
     "corlink: ok"},
    {"wf-peer-sim", BCE_NET_PEER, kSamples[3], "peer: PEER1.jobs = 7", "peer: PEER10.delay = 0", "peer: ok"},
};

class HungSimulator : public WorldBroker, public ::testing::WithParamInterface<int> {};

TEST_P(HungSimulator, EndsInTimeOutsNotAHang) {
  using namespace std::chrono;
  const HungCase& c = kHungCases[GetParam()];
  startBroker();
  const std::uint16_t hung = handleOf(c.sample);
  ASSERT_NE(hung, 0);
  ASSERT_TRUE(app->object(hung, 1));
  ASSERT_EQ(app->pages(hung).rc, BCE_OK);
  const auto others = othersThan(c.bits);
  const pid_t pid = simulator(c.program);
  ASSERT_NE(pid, 0);
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);

  // One reply's wait (6 s at this time scale), or the broker's own answer; PrtObjApp gives up at 30 s.
  auto start = steady_clock::now();
  app->pages(hung);
  EXPECT_LT(steady_clock::now() - start, seconds(20)) << "a request to the hung simulator's printer";
  // Every CorLink server the world has lives in the one stopped process: the walk waits out each in turn.
  start = steady_clock::now();
  const auto [rc, refound] = app->enumerate(kEveryBit | BCE_NET_FORCE, 240000);
  EXPECT_LT(steady_clock::now() - start, seconds(180)) << "the walk";
  EXPECT_EQ(rc, BCE_OK);
  std::set<std::uint16_t> kept;
  for (const auto& [name, handle] : refound) kept.insert(handle);
  for (const auto& [sample, handle] : others) EXPECT_EQ(kept.count(handle), 1u) << sample->name;

  anAlertStillArrives(others);
  EXPECT_EQ(world->call(c.stale), prefixOf(c.stale) + ": err " + c.program + " did not answer");

  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  EXPECT_EQ(world->call(c.next), c.answer);
}

// Named by the simulator: "adapter", "corlink", "peer".
INSTANTIATE_TEST_SUITE_P(WorldBroker, HungSimulator, ::testing::Range(0, 3), [](const auto& info) {
  const std::string name = kHungCases[info.param].program + 3;
  return name.substr(0, name.find('-'));
});

// What `wf-printers --all` lists in the running world: its output (with
// what it says on standard error, in the same pipe, when `withErrors`) and
// the "printer <n>" of every printer.
std::pair<std::string, std::multiset<std::string>> listEveryPrinter(bool withErrors = false) {
  const std::string program = (fs::read_symlink("/proc/self/exe").parent_path() / "wf-printers").string();
  ChildProcess tool = withErrors ? ChildProcess("/bin/sh", {"-c", "exec \"$0\" --all 2>&1", program})
                                 : ChildProcess("wf-printers", {"--all"});
  std::string out;
  for (std::string line = tool.readLine(); line.rfind("err ", 0) != 0; line = tool.readLine())
    out += line + "\n";
  const int status = tool.waitExit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  std::multiset<std::string> printers;
  for (std::size_t at = out.find("printer "); at != std::string::npos; at = out.find("\nprinter ", at + 1))
    printers.insert(out.substr(at, out.find(' ', out.find(' ', at) + 1) - at));
  return {out, printers};
}

// Where each printer of that list is, without its handle (the broker's own number).
// Where each printer is, without its flags: on a busy machine an adapter's
// port can miss the wait of the question whether a printer is present.
std::multiset<std::string> placesOf(const std::string& listed) {
  std::multiset<std::string> places;
  std::istringstream lines(listed);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("printer ", 0) == 0) {
      const auto on = line.find(" on ");
      places.insert(line.substr(on, line.find(" (flags", on) - on));
    }
  return places;
}

TEST_F(WorldEndToEnd, WfPrintersAllListsEveryTransportsPrintersOnceWithTheirBits) {
  startWorld();
  const auto [out, printers] = listEveryPrinter(true);
  // Each line goes into the pipe as it is ready: the first comes before
  // the walk's start line on standard error.
  EXPECT_EQ(out.rfind("registered with the broker as application ", 0), 0u) << out;
  const std::string starts = "wf-printers: looking for printers (local, NetWare, IPX, CorLink and peer)\n";
  const auto second = out.find('\n') + 1;
  EXPECT_EQ(out.compare(second, starts.size(), starts), 0) << out;
  EXPECT_NE(out.find("local, NetWare, IPX, CorLink and peer enumeration: result 0"), std::string::npos)
      << out;
  for (const char* shown :
       {" on LPT5: (", " on PORTBAY_1_P1 (NetWare) (", "  networks NetWare (bits 0x1)\n",
        " on KESTREL_B (NetWare) (", "  networks NetWare, IPX (bits 0x5)\n", " on PORTBAY_1 (IPX) (",
        "  networks IPX (bits 0x4)\n", " on VIREO1 (CorLink) (", "  networks CorLink (bits 0x8)\n",
        " on \\\\PEER1\\LASER (flags", "  networks peer (bits 0x10)\n"})
    EXPECT_NE(out.find(shown), std::string::npos) << shown << "\n" << out;
  for (const auto& printer : printers) EXPECT_EQ(printers.count(printer), 1u) << printer << " twice";
}

// Each printer of a listing by its handle: where it is, its networks and
// what it says it is (its status may change between listings).
std::map<int, std::string> printersByHandle(const std::string& listed) {
  std::map<int, std::string> printers;
  std::istringstream lines(listed);
  std::string* current = nullptr;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("printer ", 0) == 0) {
      current = &printers[std::atoi(line.c_str() + 8)];
      *current = line.substr(line.find(" on "), line.find(" (flags") - line.find(" on "));
    } else if (current && (line.rfind("  networks", 0) == 0 || line.rfind("  model", 0) == 0 ||
                           line.rfind("  device characteristics", 0) == 0)) {
      *current += "\n" + line;
    } else if (line.rfind("  ", 0) != 0) {
      current = nullptr;
    }
  }
  return printers;
}

// wf-printers watching alerts (with `args`); `listed` gets what it listed before it watched.
std::unique_ptr<ChildProcess> startWatcher(std::vector<std::string> args, std::string& listed) {
  args.insert(args.end(), {"--watch", "3000"});
  auto watcher = std::make_unique<ChildProcess>("wf-printers", args);
  for (std::string line = watcher->readLine(60000); line.rfind("watching alerts", 0) != 0;
       line = watcher->readLine(60000)) {
    EXPECT_NE(line.rfind("err ", 0), 0u) << line << "\n" << listed;
    if (line.rfind("err ", 0) == 0) break;
    listed += line + "\n";
  }
  return watcher;
}

// A primary and a secondary watch every printer; the primary ends by
// `signal` and a new program lists them all: each handle names the printer
// it named at first, through five changes of primary (the later watchers,
// each the next primary, watch the local printers, to keep the case short).
void everyHandleKeepsItsPrinter(int signal) {
  std::deque<std::unique_ptr<ChildProcess>> watchers;
  std::string listed, secondary;
  watchers.push_back(startWatcher({"--all"}, listed));
  const auto first = printersByHandle(listed);
  ASSERT_EQ(first.size(), 34u) << listed;
  watchers.push_back(startWatcher({"--all"}, secondary));
  EXPECT_EQ(printersByHandle(secondary), first) << "the secondary's listing";
  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE("change of primary " + std::to_string(round));
    if (round > 1) {
      std::string local;
      watchers.push_back(startWatcher({}, local));
      const auto shown = printersByHandle(local);
      EXPECT_EQ(shown.size(), 6u) << local;
      for (const auto& [handle, printer] : shown) EXPECT_EQ(printer, first.at(handle)) << handle;
    }
    watchers.front()->kill(signal);
    watchers.pop_front();
    const auto [out, printers] = listEveryPrinter();
    EXPECT_EQ(printersByHandle(out), first) << out;
  }
  for (auto& watcher : watchers) watcher->kill(SIGTERM);
}

TEST_F(WorldEndToEnd, EveryHandleNamesTheSamePrinterAfterThePrimaryIsKilled) {
  startWorld();
  everyHandleKeepsItsPrinter(SIGKILL);
}

TEST_F(WorldEndToEnd, EveryHandleNamesTheSamePrinterAfterThePrimaryIsEnded) {
  startWorld();
  everyHandleKeepsItsPrinter(SIGTERM);
}

// The printers of a listing, whatever their handles: where each is and its
// networks (what a printer of the world answers may vary between listings).
std::multiset<std::string> printersShown(const std::string& listed) {
  std::multiset<std::string> printers;
  for (const auto& [handle, printer] : printersByHandle(listed))
    printers.insert(printer.substr(0, printer.find("\n  model")).substr(0, printer.find("\n  device")));
  return printers;
}

// Three copies of wf-printers --all at once: the first is the primary and
// ends while the others still ask. Each lists the printers one alone lists,
// every one it found asked through a primary, or ends with 1 naming what
// it could not ask.
TEST_F(WorldEndToEnd, CopiesAtOnceEachListEveryPrinterOrSayWhatTheyLost) {
  startWorld();
  const auto alone = printersShown(listEveryPrinter().first);
  ASSERT_EQ(alone.size(), 34u);
  const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "wf-printers";
  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::unique_ptr<ChildProcess>> copies;
    std::vector<fs::path> errors;
    for (int i = 0; i < 3; ++i) {
      errors.push_back(ownDirectory() / ("copy-" + std::to_string(::getpid()) + "-" + std::to_string(i) + ".err"));
      copies.push_back(std::make_unique<ChildProcess>(
          "/bin/sh",
          std::vector<std::string>{"-c", "exec \"$0\" --all 2>\"$1\"", program.string(), errors.back().string()}));
    }
    for (int i = 0; i < 3; ++i) {
      std::string out;
      for (std::string line = copies[i]->readLine(120000); line.rfind("err ", 0) != 0;
           line = copies[i]->readLine(120000))
        out += line + "\n";
      const int status = copies[i]->waitExit();
      const std::string said = contentsOf(errors[i]);
      ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << out << said;
      if (WEXITSTATUS(status) == 0) {
        const auto shown = printersShown(out);
        EXPECT_EQ(shown, alone) << out << said;
        EXPECT_NE(out.find(", " + std::to_string(shown.size()) + " printer(s)\n"), std::string::npos)
            << "a printer found was not listed\n" << out;
        EXPECT_EQ(out.find(": error 1\n"), std::string::npos) << "a question never reached the primary\n" << out;
      } else
        EXPECT_NE(said.find("could not be asked"), std::string::npos) << out << said;
    }
  }
}

// wf-printers --all, a secondary, has walked the network world (more
// printers than it asks at once) and is held at its listing's head when its
// primary is killed, with the table of handles kept or cut (every network
// printer then gets a new handle). Every question fails, so it takes the
// primary's place and asks them all again, those it never started among
// them: each is listed once, whatever its handle now, and it ends with 0.
TEST_F(WorldEndToEnd, WfPrintersWhosePrimaryEndsBeforeItAsksListsEveryPrinterOnce) {
  startWorld();
  const auto alone = printersShown(listEveryPrinter().first);
  ASSERT_EQ(alone.size(), 34u);
  const fs::path table = *wf::runtimePath("shm/bcemem_printerhandles.map");
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "the table of handles cut" : "the table of handles kept");
    app = std::make_unique<PrtObjApp>();
    ASSERT_EQ(app->registerApp(), BCE_PRIMARY_APP_ID);
    prtobje2e::ToolOnTerminal tool({"--all"}, "registered with the broker as application 1\n");
    ASSERT_TRUE(tool.walkEnded()) << tool.terminal();
    if (cut) fs::resize_file(table, 0);
    app->kill(SIGKILL);
    app.reset();
    const int status = tool.finish();
    const std::string told = tool.out() + tool.terminal();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << told;
    EXPECT_NE(tool.terminal().find("wf-printers: registered again as application 0"), std::string::npos)
        << told;
    EXPECT_EQ(tool.terminal().find("broker: the table of printer handles is not used: ") != std::string::npos,
              cut)
        << told;
    EXPECT_EQ(printersShown(tool.out()), alone) << told;
    std::size_t listed = 0;  // every printer line, a handle listed twice included
    for (auto at = tool.out().find("\nprinter "); at != std::string::npos;
         at = tool.out().find("\nprinter ", at + 1))
      ++listed;
    EXPECT_EQ(listed, alone.size()) << told;
  }
}

// wf-printers --all, a secondary of a primary registered here, in the
// middle of its walk in the network world: the CorLink servers, stopped,
// hold the walk back. The CorLink simulator goes on at the end of the case.
class WfPrintersMidWalk : public WorldEndToEnd {
 protected:
  void TearDown() override {
    if (corlink) ::kill(corlink, SIGCONT);
    tool.reset();
    WorldEndToEnd::TearDown();
  }

  // Started once the world runs; true once its walk has found `count` printers.
  bool walkFound(std::size_t count) {
    app = std::make_unique<PrtObjApp>();
    EXPECT_EQ(app->registerApp(), BCE_PRIMARY_APP_ID);
    corlink = simulator("wf-corlink-sim");
    EXPECT_NE(corlink, 0);
    if (!corlink || ::kill(corlink, SIGSTOP) != 0) return false;
    tool = std::make_unique<prtobje2e::ToolOnTerminal>(std::vector<std::string>{"--all"});
    return tool->walkFound(count);
  }

  pid_t corlink = 0;
  std::unique_ptr<prtobje2e::ToolOnTerminal> tool;
};

// Its primary is killed when it has found some printers, with the table of
// handles cut. It takes the primary's place and walks again, where every
// printer gets a new handle: each one it had found is asked under the
// handle it has now, so the listing is the one a program alone gets.
TEST_F(WfPrintersMidWalk, WhosePrimaryEndsItAsksEveryPrinterUnderItsNewHandle) {
  startWorld();
  const auto alone = printersShown(listEveryPrinter().first);
  ASSERT_EQ(alone.size(), 34u);
  const bool found = walkFound(20);
  fs::resize_file(*wf::runtimePath("shm/bcemem_printerhandles.map"), 0);
  app->kill(SIGKILL);
  app.reset();
  ::kill(corlink, SIGCONT);
  ASSERT_TRUE(found) << tool->terminal();
  const int status = tool->finish();
  const std::string told = tool->out() + tool->terminal();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << told;
  EXPECT_NE(tool->terminal().find("wf-printers: registered again as application 0"), std::string::npos)
      << told;
  EXPECT_EQ(printersShown(tool->out()), alone) << told;
}

// Ended by Ctrl-C: it ends with 130 at once, without a line after its
// registration's, and what its walk leaves to the primary holds nobody back
// from registering.
TEST_F(WfPrintersMidWalk, EndedByCtrlCItEndsWith130) {
  startWorld();
  EXPECT_TRUE(walkFound(5)) << tool->terminal();
  tool->interrupt(SIGINT);
  const int status = tool->finish();
  ::kill(corlink, SIGCONT);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status << "\n" << tool->terminal();
  EXPECT_EQ(tool->out(), "registered with the broker as application 1\n");
  const auto [out, printers] = listEveryPrinter();
  EXPECT_EQ(out.rfind("registered with the broker as application 1\n", 0), 0u) << out;
}

// wf-printers watches the local and peer printers as a secondary; its
// primary is killed, and it takes the primary's place in a process whose
// peer transport does not load (a library that is none stands first in its
// module path): the peer printers cannot be watched again, so it ends with
// 1 naming each of them.
TEST_F(WorldEndToEnd, WfPrintersThatLosesATransportWithItsPrimaryEndsWith1NamingItsPrinters) {
  startWorld();
  app = std::make_unique<PrtObjApp>();
  ASSERT_EQ(app->registerApp(), BCE_PRIMARY_APP_ID);
  ASSERT_EQ(app->enumerate(BCE_NET_LOCAL | BCE_NET_PEER | BCE_NET_FORCE).first, BCE_OK);
  const fs::path modules = ownDirectory() / ("no-peer-" + std::to_string(::getpid()));
  fs::create_directories(modules);
  std::ofstream(modules / "libcorp2p32.so") << "no library\n";
  const fs::path errors = ownDirectory() / ("watch-" + std::to_string(::getpid()) + ".err");
  const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "wf-printers";
  // Long enough for the end of the primary to reach it on a loaded machine.
  ChildProcess watcher("/bin/sh",
                       {"-c", "WRENFIELD_MODULE_PATH=\"$2\" exec \"$0\" --peer --watch 60 2>\"$1\"",
                        program.string(), errors.string(), modules.string()});
  std::string listed;
  for (std::string line = watcher.readLine(120000); line.rfind("watching alerts", 0) != 0;
       line = watcher.readLine(120000)) {
    ASSERT_NE(line.rfind("err ", 0), 0u) << listed << contentsOf(errors);
    listed += line + "\n";
  }
  std::vector<std::string> peers;
  for (const auto& [handle, printer] : printersByHandle(listed))
    if (printer.find("networks peer") != std::string::npos) peers.push_back(std::to_string(handle));
  ASSERT_FALSE(peers.empty()) << listed;
  app->kill(SIGKILL);
  app.reset();
  std::string out;
  for (std::string line = watcher.readLine(300000); line.rfind("err ", 0) != 0;
       line = watcher.readLine(300000))
    out += line + "\n";
  const int status = watcher.waitExit();
  const std::string said = contentsOf(errors);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << out << said;
  std::string named;
  for (const auto& handle : peers) named += (named.empty() ? "" : ", ") + handle;
  EXPECT_NE(said.find("printer(s) " + named + " could not be watched again"), std::string::npos)
      << named << "\n"
      << said;
}

// wf-printers watches a local printer and one behind an adapter as a
// secondary; the primary is killed after the adapter is renamed, or after
// the table of handles is cut (the adapter's printers then get new handles).
// Watching again under the registration that follows, it says of each of
// the adapter's printers where, and under which handle, it is found now, and
// shows its next alert under that handle; the local printer, found as it
// was, is not mentioned.
TEST_F(WorldEndToEnd, WfPrintersWatchingAgainSaysWhereAPrinterIsFoundWhenItIsNotWhereItWasListed) {
  const fs::path file = writeWorld(
      "renamed",
      "[printers]\nprofiles = " + kProfiles.string() +
          "\nLPT1 = meridian-vireo10.profile\n[ipx.adapters]\nadapters = " + kProfiles.string() +
          "\nPB = portbay-npa.adapter\nPB.corlink-ipx = 1\nPB.port1.printer = meridian-vireo10.profile\n");
  const fs::path errors = ownDirectory() / ("renamed-" + std::to_string(::getpid()) + ".err");
  const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "wf-printers";
  const struct {
    const char* what;
    bool cut;
    const char* place;  // where the adapter's printers are found again
  } cases[] = {{"renamed", false, "RENAMED (IPX)"}, {"the table of handles cut", true, "PORTBAY_1 (IPX)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    startWorld(file);
    app = std::make_unique<PrtObjApp>();
    ASSERT_EQ(app->registerApp(), BCE_PRIMARY_APP_ID);
    ChildProcess watcher("/bin/sh",
                         {"-c", "exec \"$0\" --all --watch 600 2>\"$1\"", program.string(), errors.string()});
    std::string listed;
    for (std::string line = watcher.readLine(120000); line.rfind("watching alerts", 0) != 0;
         line = watcher.readLine(120000)) {
      ASSERT_NE(line.rfind("err ", 0), 0u) << listed << contentsOf(errors);
      listed += line + "\n";
    }
    std::vector<int> adapters;  // the handles of the adapter's printers, as listed
    for (const auto& [handle, printer] : printersByHandle(listed))
      if (printer.rfind(" on PORTBAY_1 (IPX)", 0) == 0) adapters.push_back(handle);
    ASSERT_FALSE(adapters.empty()) << listed;
    ASSERT_NE(listed.find(" on LPT1: ("), std::string::npos) << listed;

    if (c.cut)
      fs::resize_file(*wf::runtimePath("shm/bcemem_printerhandles.map"), 0);
    else
      EXPECT_EQ(world->call("adapter: PB.name = \"RENAMED\""), "adapter: ok");
    app->kill(SIGKILL);
    app.reset();
    // Each printer of the adapter by the handle it is found again under.
    std::set<int> found;
    const auto toldOfEach = [&] {
      const std::string said = contentsOf(errors);
      found.clear();
      for (const int handle : adapters) {
        const std::string head = "wf-printers: printer " + std::to_string(handle) +
                                 " was listed on PORTBAY_1 (IPX) and is found again ";
        const auto at = said.find(head);
        if (at == std::string::npos) return false;
        const std::string rest = said.substr(at + head.size(), said.find('\n', at) + 1 - at - head.size());
        int now = handle;
        std::string expected = "on " + std::string(c.place) + "\n";
        if (c.cut) {
          now = rest.rfind("as printer ", 0) == 0 ? std::atoi(rest.c_str() + 11) : 0;
          expected = "as printer " + std::to_string(now) + " " + expected;
        }
        if (rest != expected) return false;
        found.insert(now);
      }
      return true;
    };
    EXPECT_TRUE(wf::testing::eventually(toldOfEach, 120000)) << contentsOf(errors);
    EXPECT_EQ(contentsOf(errors).find(" was listed on LPT1"), std::string::npos) << contentsOf(errors);
    for (const int handle : c.cut ? found : std::set<int>{})
      EXPECT_EQ(std::count(adapters.begin(), adapters.end(), handle), 0)
          << "a new handle that was handed before";

    // Watched under that handle: the port's next alert shows.
    const auto handleIn = [](const std::string& line, const std::string& head) {
      return line.rfind(head, 0) == 0 ? std::atoi(line.c_str() + head.size()) : 0;
    };
    std::string out;
    for (std::set<int> captured;
         !std::includes(captured.begin(), captured.end(), found.begin(), found.end());) {
      const std::string line = watcher.readLine(120000);
      ASSERT_NE(line.rfind("err ", 0), 0u) << out << contentsOf(errors);
      out += line + "\n";
      captured.insert(handleIn(line, "capturing device-status alerts of printer "));
    }
    ASSERT_EQ(world->call("adapter: PB.raise-status = 1 4"), "adapter: ok");
    std::string alert = watcher.readLine(120000);
    for (; !found.count(handleIn(alert, "alert from printer ")); alert = watcher.readLine(120000)) {
      ASSERT_NE(alert.rfind("err ", 0), 0u) << out << contentsOf(errors);
      out += alert + "\n";
    }
    // The printer's status is asked for again under the handle it has now.
    EXPECT_EQ(alert.find("(error"), std::string::npos) << alert;
    watcher.kill(SIGTERM);
    world->call("quit", 100);
    EXPECT_EQ(world->waitExit(), 0);
    world.reset();
  }
}

// Fills the file system of `dir` but for `room` bytes.
void leaveRoom(const fs::path& dir, std::uintmax_t room) {
  const auto space = fs::space(dir);
  ASSERT_GT(space.available, room);
  const int fd = ::open((dir / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  EXPECT_EQ(::posix_fallocate(fd, 0, static_cast<off_t>(space.available - room)), 0);
  ::close(fd);
}

// The status bar's first pane of wrenfld's last snapshot; empty while none shows.
std::string firstPane(const fs::path& snapshot) {
  std::string pane;
  for (const auto& fields : wf::testing::snapshotLines(snapshot, "pane"))
    if (fields.size() >= 2 && fields[0] == "0") pane = fields[1];
  return pane;
}

// wf-printers --all, `modules` before its own directory: it ends with 1
// naming `told` on standard error (into `errors`) and lists the CorLink
// printers still. Its output.
std::string expectWfPrintersAllTells(const std::string& told, const fs::path& errors, const fs::path& modules = {}) {
  const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "wf-printers";
  ChildProcess tool("/bin/sh", {"-c", "WRENFIELD_MODULE_PATH=\"$2\" exec \"$0\" --all 2>\"$1\"",
                                program.string(), errors.string(), modules.string()});
  std::string out;
  for (std::string line = tool.readLine(120000); line.rfind("err ", 0) != 0; line = tool.readLine(120000))
    out += line + "\n";
  const int status = tool.waitExit();
  const std::string said = contentsOf(errors);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << out << said;
  EXPECT_NE(said.find("wf-printers: " + told), std::string::npos) << said;
  EXPECT_NE(out.find(" on VIREO1 (CorLink) ("), std::string::npos) << out;
  return out;
}

// wrenfld offscreen against the world, `modules` before its own directory:
// its status bar and its log name `told`, and it ends with 0 on SIGTERM.
void expectWrenfldTells(const std::string& told, const fs::path& snapshot, const fs::path& modules = {}) {
  fs::create_directories(wf::testing::testDataRoot());
  fs::permissions(wf::testing::testDataRoot(), fs::perms::owner_all, fs::perm_options::replace);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("WRENFIELD_UI_SNAPSHOT", snapshot.c_str(), 1);
  ::setenv("WRENFIELD_MODULE_PATH", modules.c_str(), 1);
  ChildProcess wrenfld("wrenfld");
  ::unsetenv("WRENFIELD_MODULE_PATH");
  ::unsetenv("WRENFIELD_UI_SNAPSHOT");
  EXPECT_TRUE(
      wf::testing::eventually([&] { return firstPane(snapshot).find(told) != std::string::npos; }, 120000))
      << firstPane(snapshot);
  EXPECT_EQ(firstPane(snapshot).rfind("Some printers are not shown: " + told, 0), 0u) << firstPane(snapshot);
  const std::string logged = contentsOf(wf::testing::testDataRoot() / "drives" / "c" / "wf32.log");
  EXPECT_NE(logged.find(told), std::string::npos) << logged;
  wrenfld.kill(SIGTERM);
  EXPECT_EQ(wrenfld.waitExit(), 0);
}

// A runtime directory with room for the world, the broker's tables and one
// more window, not two: wf-printers (a secondary) makes its window, the
// NetDDE agent that the primary's peer transport starts cannot, so that
// transport cannot start. wf-printers --all lists the other transports'
// printers and ends with 1 naming it and why; so does wrenfld, in its log
// and its status bar.
TEST_F(WorldEndToEnd, ATransportThatCannotStartIsNamedByEveryProgram) {
  constexpr std::uintmax_t kWindowSlot = 4096 + 512 * 1024;
  std::string why;
  const auto room =
      wf::testing::mountTmpfs(ownDirectory() / ("room-" + std::to_string(::getpid())), "size=64m", &why);
  if (!room) GTEST_SKIP() << "no tmpfs of our own: " << why;
  ::setenv("WRENFIELD_RUNTIME_DIR", room->c_str(), 1);
  startWorld();
  app = std::make_unique<PrtObjApp>();
  ASSERT_EQ(app->registerApp(), BCE_PRIMARY_APP_ID);
  leaveRoom(*room, kWindowSlot + 256 * 1024);
  const std::string told =
      "the peer transport cannot start: the NetDDE agent did not come up: cannot make its "
      "window: runtime directory full: " +
      room->string() + "/win/";

  const std::string out =
      expectWfPrintersAllTells(told, ownDirectory() / ("all-" + std::to_string(::getpid()) + ".err"));
  EXPECT_EQ(out.find("(bits 0x10)"), std::string::npos) << out;
  expectWrenfldTells(told, ownDirectory() / ("ui-" + std::to_string(::getpid()) + ".snapshot"));
}

// A transport library cut short (a broken download or disk) would die of
// SIGBUS in the loader: it is refused with where it ends. wf-printers --all,
// the broker's primary, lists the other transports' printers and ends with
// 1 naming it and why; wrenfld, then the primary, says it on its status bar
// and in its log.
TEST_F(WorldEndToEnd, ATransportLibraryCutShortIsNamedByEveryProgram) {
  startWorld();
  const fs::path modules = ownDirectory() / ("cut-" + std::to_string(::getpid()));
  fs::create_directories(modules);
  const fs::path library = modules / "libcornw32.so";
  const auto built = wf::findModuleFile("Cornw32.DLL");
  ASSERT_TRUE(built);
  fs::copy_file(*built, library);
  fs::resize_file(library, 20000);
  const std::string told = "the NetWare transport cannot start: cannot load " + library.string() +
                           ": cut short at 20000 bytes: its segments end at byte ";

  expectWfPrintersAllTells(told, ownDirectory() / ("cut-" + std::to_string(::getpid()) + ".err"), modules);
  expectWrenfldTells(told, ownDirectory() / ("cut-" + std::to_string(::getpid()) + ".snapshot"), modules);
}

// By hand, as the README says: wf-world, then wf-printers, nothing exported.
// The programs of its runtime directory find the running world; one told
// another world by WRENFIELD_SCENARIO keeps to that one.
TEST_F(WorldEndToEnd, ProgramsFindTheRunningWorldWithoutBeingToldAndAnExplicitOneWins) {
  ::unsetenv("WRENFIELD_SCENARIO");
  world = std::make_unique<ChildProcess>("wf-world", std::vector<std::string>{kNetworkWorld.string()});
  ASSERT_EQ(world->readLine(), "ready");
  const auto byHand = placesOf(listEveryPrinter().first);
  EXPECT_EQ(byHand.size(), 34u);

  ::setenv("WRENFIELD_SCENARIO", kNetworkWorld.c_str(), 1);
  EXPECT_EQ(placesOf(listEveryPrinter().first), byHand);

  const fs::path empty = writeWorld("empty", "");
  ::setenv("WRENFIELD_SCENARIO", empty.c_str(), 1);
  const auto [out, printers] = listEveryPrinter();
  EXPECT_LT(placesOf(out).size(), byHand.size()) << out;
  EXPECT_EQ(out.find("(CorLink)"), std::string::npos) << out;
  EXPECT_EQ(out.find("(NetWare)"), std::string::npos) << out;
}

// The cells of every row wrenfld's windows show: name, model, connection, status, adapter type, network
// address, NetWare login, CorLink nickname, host name.
std::vector<std::vector<std::string>> shownRows(const fs::path& snapshot) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& fields : wf::testing::snapshotLines(snapshot, "row"))
    if (fields.size() > 3) rows.emplace_back(fields.begin() + 3, fields.end());
  return rows;
}

// A row of each transport's printer in wrenfld's window, and how to tell it.
struct ShownRow {
  const char* transport;
  std::size_t cell;
  const char* shown;
  const char* address;  // the network address cell, when it tells the row apart
  const char* setUp;    // a paper jam on it, raised through wf-world
  const char* raise;
};
constexpr std::size_t kConnection = 2, kStatus = 3, kAddress = 5;
constexpr ShownRow kShownRows[] = {
    {"NetWare", 6, "PORTBAY_1_P1", nullptr, "adapter: PB.port1.printer.alert 5 = 01 FF 01 00",
     "adapter: PB.raise-status = 1 4"},
    {"IPX", 7, "KESTREL_7", "000003DA44E0", "adapter: KA.port1.printer.alert 5 = 01 FF 01 00",
     "adapter: KA.raise-status = 1 4"},
    {"CorLink", 7, "VIREO1", nullptr, "corlink: SRV1.VIREO1.alert 5 = 01 FF 01 00",
     "corlink: SRV1.raise-status = VIREO1 4"},
    {"peer", 2, "\\\\PEER1\\LASER", nullptr, "peer: PEER1.printer.7.alert 5 = 01 FF 01 00",
     "peer: PEER1.raise-status = 7 0x4"},
};

// wrenfld offscreen on the running world, its rows in a snapshot and its pictures in a directory of their
// own.
class WorldWindow : public WorldEndToEnd {
 protected:
  void startWrenfld() {
    startWorld();
    openWrenfld();
  }
  // wrenfld on the running world; with `untilShown`, until it shows a row of each transport.
  void openWrenfld(bool untilShown = true) {
    fs::create_directories(pictures);
    fs::create_directories(wf::testing::testDataRoot());
    fs::permissions(wf::testing::testDataRoot(), fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("WRENFIELD_UI_SNAPSHOT", snapshot.c_str(), 1);
    ::setenv("WRENFIELD_UI_PICTURES", pictures.c_str(), 1);
    wrenfld = std::make_unique<ChildProcess>("wrenfld");
    ::unsetenv("WRENFIELD_UI_SNAPSHOT");
    ::unsetenv("WRENFIELD_UI_PICTURES");
    if (untilShown) {
      EXPECT_TRUE(wf::testing::eventually([&] { return missing().empty(); }, 60000))
          << ::testing::PrintToString(missing());
    }
  }
  // SIGTERM ends it in order.
  void endWrenfld() {
    wrenfld->kill(SIGTERM);
    const int status = wrenfld->waitExit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  // The status cell of the printer's row; empty while there is none.
  std::string statusOf(const ShownRow& r) const {
    for (const auto& row : shownRows(snapshot))
      if (row.size() > r.cell && row[r.cell] == r.shown && (!r.address || row[kAddress] == r.address))
        return row[kStatus];
    return std::string();
  }
  // The window captures each printer's alerts a moment after its row shows: until then a raise sends none,
  // or only to the other transport that plays the same adapter. So raise again until the row shows it.
  void jamShows(const ShownRow& r) {
    std::string answer;
    ASSERT_TRUE(wf::testing::eventually([&] {
      return (answer = world->call(r.setUp)) == prefixOf(r.setUp) + ": ok";
    })) << answer;
    auto shown = [&] {
      for (int wait = 0; wait < 20; ++wait, std::this_thread::sleep_for(std::chrono::milliseconds(50)))
        if (statusOf(r) == "Paper Jam") return true;
      return false;
    };
    EXPECT_TRUE(wf::testing::eventually([&] {
      return world->call(r.raise) == prefixOf(r.raise) + ": ok" && shown();
    })) << statusOf(r);
  }
  std::vector<std::string> missing() const {
    std::vector<std::string> absent;
    for (const auto& r : kShownRows)
      if (statusOf(r).empty()) absent.push_back(r.transport);
    return absent;
  }
  // Whether the window's walk has ended: a printer deleted from the window
  // during the walk comes back when the walk ends.
  bool walkEnded() const {
    const std::string pane = firstPane(snapshot);
    return !pane.empty() && pane != "Enumerating printers...";
  }

  const fs::path snapshot = ownDirectory() / ("ui-" + std::to_string(::getpid()) + ".snapshot");
  const fs::path pictures = ownDirectory() / ("pictures-" + std::to_string(::getpid()));
  std::unique_ptr<ChildProcess> wrenfld;
};

// A row for a printer of each transport, a picture of the window, and a paper jam raised through wf-world on
// each of those printers shows in its row.
TEST_F(WorldWindow, WrenfldShowsAPrinterOfEachTransportAndItsJam) {
  startWrenfld();
  EXPECT_TRUE(wf::testing::eventually([&] { return !fs::is_empty(pictures); })) << "no picture of the window";

  for (const auto& r : kShownRows) {
    SCOPED_TRACE(r.transport);
    EXPECT_EQ(statusOf(r), "Ready");
    jamShows(r);
  }
  endWrenfld();
}

// Every row's cells but its status: which printer it shows.
std::multiset<std::string> rowPrinters(const std::vector<std::vector<std::string>>& rows) {
  std::multiset<std::string> printers;
  for (const auto& row : rows) {
    std::string cells;
    for (std::size_t i = 0; i < row.size(); ++i)
      if (i != kStatus) cells += row[i] + "|";
    printers.insert(cells);
  }
  return printers;
}

// ---- Pictures of the running program ----

constexpr std::uint32_t kCommandMessage = 0x0111;  // WM_COMMAND
constexpr std::uint32_t kCloseMessage = 0x0010;    // WM_CLOSE
constexpr std::uint32_t kSelectItemMessage = 1152;
constexpr unsigned kDeleteCommand = 32791;

// A row of the snapshot: its place, whether it is selected, and its cells.
struct SnapshotRow {
  int index;
  bool selected;
  std::vector<std::string> cells;
};

using wf::testing::snapshotLines;

std::vector<SnapshotRow> snapshotRows(const fs::path& snapshot) {
  std::vector<SnapshotRow> rows;
  for (const auto& f : snapshotLines(snapshot, "row"))
    if (f.size() > 3)
      rows.push_back({std::atoi(f[0].c_str()), f[2] == "selected=1", {f.begin() + 3, f.end()}});
  return rows;
}

// A printer whose notebook is opened, and how to tell its row.
struct NotebookOf {
  const char* name;  // of its pictures
  std::size_t cell;
  const char* shown;              // the cell's text, or the port for a local printer
  bool local;                     // on a port, with no network cells
  // Its notebook's pages at least: a network printer's adapter pages come
  // once its adapter has answered.
  std::size_t pages;
  const char* profile;            // what the world's simulator plays for it
  const char* address = nullptr;  // when the cell alone names two printers
  // Its adapter's address, where the world sets it: the file under the
  // simulators' folder and its key; bit-reversed bytes where the transport
  // reports an Ethernet adapter's address in token-ring order.
  const char* adapterFile = nullptr;
  const char* adapterKey = nullptr;
  bool tokenRingOrder = false;
};
constexpr NotebookOf kNotebooks[] = {
    {"meridian-local", kConnection, "LPT6", true, 4, "meridian-vireo10plus.profile"},
    {"tidewater-local", kConnection, "LPT2", true, 7, "tidewater-pagecrest2.profile"},
    {"keystone-local", kConnection, "LPT3", true, 6, "keystone-vireo-n17.profile"},
    {"halcyon-local", kConnection, "LPT4", true, 4, "halcyon-chroma.profile"},
    {"generic-local", kConnection, "LPT5", true, 3, "generic-7301.profile"},
    {"netware", 6, "PORTBAY_1_P1", false, 6, "meridian-vireo10.profile", nullptr, "profiles/portbay-npa.adapter",
     "universal"},
    {"ipx", 7, "KESTREL_7", false, 8, "keystone-vireo-n17.profile", "000003DA44E0",
     "profiles/kestrel-single.adapter", "universal", true},
    {"corlink", 7, "VIREO1", false, 6, "meridian-vireo10.profile", nullptr, "scenarios/network-world.scenario",
     "SRV1.A.node"},
    {"peer", kConnection, "\\\\PEER1\\LASER", false, 4, "meridian-vireo10.profile"},
};

bool isRowOf(const SnapshotRow& row, const NotebookOf& printer) {
  if (row.cells.size() <= printer.cell) return false;
  const std::string& cell = row.cells[printer.cell];
  if (!printer.local)
    return cell == printer.shown && (!printer.address || row.cells[kAddress] == printer.address);
  // A printer behind a redirected port shows that port too: followed by the
  // share or queue, or bare with its network's cells (adapter and on) filled in.
  const bool networked = std::any_of(
      row.cells.begin() + static_cast<std::ptrdiff_t>(std::min(row.cells.size(), kAddress - 1)),
      row.cells.end(), [](const std::string& c) { return c.find_first_not_of(' ') != std::string::npos; });
  return cell == std::string(printer.shown) + ":" && !networked;
}

// The command of the window's View menu that brings a page to the front, by
// its tab: the family's own pages have theirs too; 0 for a page unknown here.
unsigned viewCommandOf(const std::string& tab) {
  static const std::map<std::string, unsigned> views = {
      {"Status", 32775},         {"Operator Panel", 32772},   {"Statistics", 32779},
      {"Resources", 32797},      {"Adapter Settings", 32776}, {"NetWare Settings", 109},
      {"CorLink Settings", 110}, {"TCP/IP Settings", 111},    {"Job Buffering", 49004},
      {"Tray Levels", 621},      {"Paper and Font", 50167},   {"Presentation", 50168},
      {"Advanced", 50166}};
  const auto found = views.find(tab);
  return found == views.end() ? 0 : found->second;
}

// ---- What the pages say, against what the simulated printers hold ----

// The values of `key` in a file's "key = value" lines, in order.
std::vector<std::string> valuesIn(const fs::path& file, const std::string& key) {
  std::vector<std::string> values;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const auto equals = line.find(" = ");
    if (line.empty() || line[0] == '#' || equals == std::string::npos || line.substr(0, equals) != key) continue;
    values.push_back(line.substr(equals + 3));
  }
  return values;
}

std::vector<std::string> profileValues(const std::string& profile, const std::string& key) {
  return valuesIn(kProfiles / profile, key);
}

// The address the printer's adapter pages show, as twelve hex digits; empty
// for a printer without an adapter.
std::string adapterAddressOf(const NotebookOf& printer) {
  if (!printer.adapterFile) return {};
  const auto values = valuesIn(fs::path(WF_SIM_SCENARIO_DIR) / ".." / printer.adapterFile, printer.adapterKey);
  if (values.empty()) return "(not in " + std::string(printer.adapterFile) + ")";
  std::string digits;
  for (char c : values[0])
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += static_cast<char>(std::toupper(c));
  if (!printer.tokenRingOrder) return digits;
  std::string reversed;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    const unsigned byte = std::stoul(digits.substr(i, 2), nullptr, 16);
    unsigned flipped = 0;
    for (int bit = 0; bit < 8; ++bit) flipped |= ((byte >> bit) & 1u) << (7 - bit);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", flipped);
    reversed += hex;
  }
  return reversed;
}

// A page count the printer holds, by the count's kind; empty when it holds none of that kind.
std::string pageCountOf(const std::string& profile, const std::string& kind) {
  for (const std::string& value : profileValues(profile, "page-count"))
    if (value.rfind(kind + " ", 0) == 0) return value.substr(kind.size() + 1);
  return {};
}

// The free space the printer's storage text gives its device ("FLASH" or
// "DISK"); "0" for a device it lacks, as the page shows it.
std::string freeSpaceOf(const std::string& profile, const std::string& device) {
  const std::string kFree = "FREE SPACE: ";
  for (const std::string& value : profileValues(profile, "storage")) {
    const auto free = value.find(kFree);
    if (value.rfind(device + ":", 0) == 0 && free != std::string::npos) return value.substr(free + kFree.size());
  }
  return "0";
}

// Words separated by single blanks: a panel's lines read as one line, whatever
// their padding; escaped and unprintable bytes (a family's header) left out.
std::string words(const std::string& text) {
  std::string out;
  bool blank = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\\x") == 0 && i + 3 < text.size()) {
      i += 3;
      continue;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c < 0x20 || c == ' ') {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += static_cast<char>(c);
  }
  return out;
}

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A place the snapshot gives in the picture of the window (a "rect=x,y,w,h" field).
std::optional<wf::testing::PixelArea> placeIn(const std::vector<std::string>& fields) {
  for (const std::string& field : fields) {
    int x = 0, y = 0, w = 0, h = 0;
    if (std::sscanf(field.c_str(), "rect=%d,%d,%d,%d", &x, &y, &w, &h) == 4)
      return wf::testing::PixelArea{x, y, x + w, y + h};
  }
  return std::nullopt;
}

// What the notebook's status line says, from the snapshot's "status" line of
// its frame; empty while no notebook is open.
std::string notebookStatusLine(const fs::path& snapshot) {
  const auto lines = snapshotLines(snapshot, "status");
  return lines.empty() || lines.back().empty() ? std::string() : lines.back()[0];
}

// Whether a status line says that a reading is under way.
bool saysItReads(const std::string& line) {
  return line.rfind("Reading ", 0) == 0;
}

// A control of the page in front as the snapshot tells it.
struct PageControl {
  std::string className, text;
  bool enabled = false, visible = false;
  std::optional<bool> checked;  // check boxes and radio buttons
  std::optional<wf::testing::PixelArea> place;
};

// The page's controls by id; of two with one id (a gauge made on its place
// holder) the one shown.
std::map<int, PageControl> pageControls(const fs::path& snapshot) {
  std::map<int, PageControl> controls;
  for (const auto& f : snapshotLines(snapshot, "control")) {
    if (f.size() < 5) continue;
    PageControl c{f[1], f[2], f[3] == "enabled=1", f[4] == "visible=1", std::nullopt, placeIn(f)};
    if (f.size() > 5 && f[5].rfind("checked=", 0) == 0) c.checked = f[5] != "checked=0";
    const int id = std::atoi(f[0].c_str());
    if (!controls.count(id) || c.visible) controls[id] = c;
  }
  return controls;
}

// Whether the picture shows ink on the operator panel's green display: a
// display drawn without its text is green all over. The display is the
// widest stretch of that green (a lit lamp has it too, but is small), down
// as far as its edges stay green.
bool panelShowsText(const QImage& picture) {
  const QColor green(0, 255, 0);
  auto isGreen = [&](int x, int y) { return picture.pixelColor(x, y) == green; };
  int row = -1, left = 0, right = -1;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      if (!isGreen(x, y)) continue;
      int end = x;
      while (end + 1 < picture.width() && isGreen(end + 1, y)) ++end;
      if (end - x > right - left) row = y, left = x, right = end;
      x = end;
    }
  if (row < 0) return false;
  int top = row, bottom = row;
  while (top > 0 && isGreen(left, top - 1) && isGreen(right, top - 1)) --top;
  while (bottom + 1 < picture.height() && isGreen(left, bottom + 1) && isGreen(right, bottom + 1)) ++bottom;
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x)
      if (!isGreen(x, y)) return true;
  return false;
}

// Why the operator panel's buttons do not lie on the picture the page paints
// at its top-left: each on the whole of one socket, whose one colour rings
// it; empty when they do, nothing when the page shows not all of them (a
// panel of lamps and keys).
std::optional<std::string> buttonsOffThePanel(const std::map<int, PageControl>& controls,
                                              const std::optional<wf::testing::PixelArea>& page,
                                              const QImage& picture) {
  using namespace wf::testing;
  constexpr int kButtons[] = {1036, 1037, 1038, 1039, 1040, 1041, 1042, 1043};
  constexpr int kPanelWidth = 420, kPanelHeight = 240;
  std::vector<PanelButton> buttons;
  for (int id : kButtons) {
    const auto found = controls.find(id);
    if (found != controls.end() && found->second.visible && found->second.place)
      buttons.push_back({id, *found->second.place});
  }
  if (buttons.size() != std::size(kButtons)) return std::nullopt;
  if (!page) return "the page's place is not told; ";
  const PixelArea panel{page->left, page->top, page->left + kPanelWidth, page->top + kPanelHeight};
  const QImage image = picture.convertToFormat(QImage::Format_RGB32);
  const ColourAt at = [&](int x, int y) { return image.valid(x, y) ? image.pixel(x, y) : 0u; };
  std::string why;
  for (const PanelButton& b : buttons)
    if (b.place.left <= panel.left || b.place.top <= panel.top || b.place.right >= panel.right ||
        b.place.bottom >= panel.bottom)
      why += "button " + std::to_string(b.id) + " is not wholly on the panel's picture; ";
  // The display's green may fill more of the picture than the body does.
  const auto body = commonest(coloursIn(at, panel), QColor(0, 255, 0).rgb());
  if (!body) return why + "no panel picture painted; ";
  for (const std::string& fault :
       buttonsOffTheirSockets(buttons, *body, [&](const PixelArea& a) { return coloursAround(at, a); }))
    why += fault + "; ";
  return why;
}

// Why the page in front (its tab `tab`) does not say what the printer of
// `profile` holds; empty when it does. `picture` is the notebook's picture
// that the snapshot describes.
std::string untrueOnPage(const std::string& tab, const NotebookOf& printer,
                         const std::map<int, PageControl>& controls, const fs::path& picture) {
  const std::string profile = printer.profile;
  std::ostringstream why;
  auto shown = [&](int id) -> const PageControl* {
    const auto found = controls.find(id);
    return found != controls.end() && found->second.visible ? &found->second : nullptr;
  };
  // A label that names none of `words` for the value it stands by.
  auto misLabelled = [&](int label, const std::vector<std::string>& words, const char* what) {
    const PageControl* text = shown(label);
    const bool fits = text && std::any_of(words.begin(), words.end(), [&](const std::string& word) {
                        return lowered(text->text).find(word) != std::string::npos;
                      });
    if (!fits)
      why << "label " << label << " reads \"" << (text ? text->text : "(nothing)") << "\", not of the "
          << words[0] << what << "; ";
  };
  if (tab == "Statistics") {
    // Power on, total and the user's own count, by the kind of count the printer keeps.
    for (const auto& [id, kind] : {std::pair{1014, "2"}, {1015, "1"}, {1013, "4"}}) {
      const PageControl* count = shown(id);
      const std::string held = pageCountOf(profile, kind);
      if (!count || count->text != held)
        why << "count " << id << " shows \"" << (count ? count->text : "(nothing)") << "\", the printer holds "
            << held << "; ";
    }
    // Each job total under its own label: jobs, sheets (or pages), duplex sheets, time.
    if (shown(1009))
      for (const auto& [label, words] : {std::pair{1040, std::vector<std::string>{"job"}},
                                         {1041, {"sheet", "page"}},
                                         {1042, {"duplex"}},
                                         {1043, {"time"}}})
        misLabelled(label, words, " total");
  }
  // A family whose Status page shows the printer's panel (not its lamps).
  if (tab == "Status" && controls.count(107)) {
    const PageControl* panel = shown(107);
    const std::vector<std::string> held = profileValues(profile, "panel");
    if (!panel || held.empty() || words(panel->text) != words(held[0]))
      why << "the panel display reads \"" << (panel ? panel->text : "(nothing)") << "\", the printer's panel "
          << (held.empty() ? "(none)" : words(held[0])) << "; ";
    if (!panelShowsText(QImage(QString::fromStdString(picture.string()))))
      why << "its picture shows the panel display without its text; ";
  }
  if (tab == "Tray Levels") {
    // Each tray's gauge at the level its text names: full, empty, the
    // percentage it names, or between.
    for (const auto& [gauge, level] : {std::pair{1080, 1078}, {1081, 1079}, {1082, 1083}}) {
      const PageControl* bar = shown(gauge);
      const PageControl* name = shown(level);
      if (!name) continue;
      const int percent = bar ? std::atoi(bar->text.c_str()) : -1;
      const std::string named = lowered(name->text);
      const auto digits = named.find_first_of("0123456789");
      const bool fits = !bar || bar->text.empty() || bar->text.back() != '%' ? false
                        : named.find("full") != std::string::npos  ? percent == 100
                        : named.find("empty") != std::string::npos ? percent == 0
                        : digits != std::string::npos ? percent == std::atoi(named.c_str() + digits)
                                                      : percent > 0 && percent < 100;
      if (!fits)
        why << "gauge " << gauge << " reads \"" << (bar ? bar->text : "(nothing)") << "\" for a tray \""
            << name->text << "\"; ";
    }
  }
  if (tab == "Resources") {
    // Every file the printer stores listed, and each number under its own label.
    struct Held {
      int label, value;
      const char* word;
      std::string held;
    };
    for (const auto& [label, value, word, held] :
         {Held{1050, 1053, "file", std::to_string(profileValues(profile, "file").size())},
          Held{1051, 1054, "flash", freeSpaceOf(profile, "FLASH")},
          Held{1052, 1055, "disk", freeSpaceOf(profile, "DISK")}}) {
      misLabelled(label, {word}, "");
      const std::string text = shown(value) ? shown(value)->text : "(nothing)";
      std::string digits;  // without the thousands' separators
      std::copy_if(text.begin(), text.end(), std::back_inserter(digits),
                   [](unsigned char c) { return std::isdigit(c); });
      if (digits != held) why << word << " shows \"" << text << "\", the printer holds " << held << "; ";
    }
  }
  if (tab == "Adapter Settings") {
    const PageControl* address = shown(1065);
    const std::string held = adapterAddressOf(printer);
    if (!address || address->text != held)
      why << "the adapter address reads \"" << (address ? address->text : "(nothing)") << "\", the adapter's is "
          << held << "; ";
    // The adapter's print mode, where the port's page offers one.
    const PageControl* mode = shown(1018);
    if (mode && mode->text.empty()) why << "Print Mode shows no choice; ";
  }
  return why.str();
}

// The printers' own values, read where the world's simulators read them.
TEST(PageTruths, TheProfilesHoldTheValuesThePagesAreCheckedAgainst) {
  for (const NotebookOf& printer : kNotebooks) {
    SCOPED_TRACE(printer.profile);
    EXPECT_EQ(pageCountOf(printer.profile, "1"), "12345");
    EXPECT_EQ(pageCountOf(printer.profile, "2"), "6789");
    EXPECT_EQ(pageCountOf(printer.profile, "4"), "321");
    ASSERT_EQ(profileValues(printer.profile, "panel").size(), 1u);
    EXPECT_EQ(words(profileValues(printer.profile, "panel")[0]), "READY Tray 1 LETTER");
  }
  EXPECT_EQ(freeSpaceOf("meridian-vireo10.profile", "FLASH"), "2048");
  EXPECT_EQ(freeSpaceOf("meridian-vireo10.profile", "DISK"), "100000");
  EXPECT_EQ(freeSpaceOf("halcyon-chroma.profile", "FLASH"), "0");
}

class ProgramPictures : public WorldWindow {
 protected:
  static fs::path folder() {
    const char* set = ::getenv("WRENFIELD_PROGRAM_PICTURES_DIR");
    return set && *set ? fs::path(set) : fs::path(WF_PROGRAM_PICTURES_DIR);
  }
  // The picture of frame `n` as the snapshot now describes it, kept as `name`,
  // and what the program found a reader could not read in it.
  void keep(int n, const std::string& name) {
    std::error_code error;
    fs::copy_file(pictures / ("frame" + std::to_string(n) + ".png"), folder() / (name + ".png"),
                  fs::copy_options::overwrite_existing, error);
    EXPECT_FALSE(error) << name << ": " << error.message();
    for (const auto& fault : snapshotLines(snapshot, "fault"))
      if (fault.size() > 1 && fault[0] == std::to_string(n)) faults.push_back(name + ": " + fault[1]);
    ++kept;
  }
  bool post(std::uint32_t message, unsigned wParam, const std::string& className = "WrenfieldMainFrame") {
    const wf::Hwnd window = wf::findWindow(className);
    return window && wf::postMessage(window, message, wParam, 0);
  }
  std::size_t windowCount() const { return snapshotLines(snapshot, "window").size(); }

  // The printers' rows selected in turn, each one's notebook opened with
  // each of its pages in front, pictured and closed. The window selects a
  // row only when none is, and after a deletion the row that takes the
  // deleted one's place: so the selected row is deleted from the window
  // (confirmed by the scripted answers) until a printer to picture is
  // selected, and deleted in its turn once pictured.
  void pictureNotebooks() {
    std::vector<const NotebookOf*> remaining;
    for (const NotebookOf& printer : kNotebooks) remaining.push_back(&printer);
    auto selectedRow = [&]() -> std::optional<SnapshotRow> {
      for (const SnapshotRow& row : snapshotRows(snapshot))
        if (row.selected) return row;
      return std::nullopt;
    };
    while (!remaining.empty()) {
      const auto selected = selectedRow();
      const auto shown = std::find_if(remaining.begin(), remaining.end(), [&](const NotebookOf* p) {
        return selected && isRowOf(*selected, *p);
      });
      if (shown != remaining.end()) {
        pictureNotebook(**shown);
        if (::testing::Test::HasFatalFailure()) return;
        remaining.erase(shown);
        continue;
      }
      // The deleted printer told by its cells, not by the number of rows: a
      // walk still going may add a row as it goes.
      const auto rows = shownRows(snapshot);
      ASSERT_FALSE(rows.empty()) << "no row of " << remaining.front()->name << " is left";
      const auto before = rowPrinters(rows);
      const std::string deleted = selected ? *rowPrinters({selected->cells}).begin() : std::string();
      if (selected) {
        ASSERT_TRUE(post(kCommandMessage, kDeleteCommand));
      } else {
        ASSERT_TRUE(post(kSelectItemMessage, 0));
      }
      ASSERT_TRUE(wf::testing::eventually(
          [&] {
            return selectedRow() &&
                   (!selected || rowPrinters(shownRows(snapshot)).count(deleted) < before.count(deleted));
          },
          120000))
          << "no row was selected after " << (selected ? "deleting " + deleted : "selecting the first");
    }
  }

  // The selected printer's notebook brought to each of its pages in turn by
  // the page's View command, each page pictured, and the notebook closed.
  void pictureNotebook(const NotebookOf& printer) {
    SCOPED_TRACE(printer.name);
    std::string notebookClass;
    std::vector<std::string> tabs;
    openNotebook(printer, notebookClass, tabs);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_GE(tabs.size(), printer.pages) << ::testing::PrintToString(tabs);
    if (printer.adapterFile) {
      EXPECT_NE(std::find(tabs.begin(), tabs.end(), "Adapter Settings"), tabs.end()) << "no adapter page";
    }
    for (std::size_t i = 0; i < tabs.size(); ++i) {
      const unsigned view = viewCommandOf(tabs[i]);
      ASSERT_NE(view, 0u) << "no command brings \"" << tabs[i] << "\" to the front";
      ASSERT_TRUE(post(kCommandMessage, view));
      const auto inFront = [&] {
        const auto page = snapshotLines(snapshot, "page");
        return !page.empty() && page[0][0] == std::to_string(i);
      };
      ASSERT_TRUE(wf::testing::eventually(inFront, 120000)) << tabs[i] << " never came to the front";
      // Once its printer's data came in, the page says what the printer holds.
      std::string why;
      if (!wf::testing::eventually(
              [&] {
                if (!inFront()) return false;
                const auto controls = pageControls(snapshot);
                const fs::path picture = pictures / "frame2.png";
                why = untrueOnPage(tabs[i], printer, controls, picture);
                const auto page = snapshotLines(snapshot, "page");
                const auto offPanel =
                    tabs[i] != "Operator Panel"
                        ? std::nullopt
                        : buttonsOffThePanel(controls, page.empty() ? std::nullopt : placeIn(page[0]),
                                             QImage(QString::fromStdString(picture.string())));
                if (offPanel) panelsChecked.insert(printer.name);
                return (why += offPanel.value_or("")).empty();
              },
              kPageDataWait))
        untrue.push_back(std::string(printer.name) + " " + tabs[i] + ": " + why);
      // Its data in, the page's readings end: the status line says so, and
      // the picture shows the page as it stays.
      if (!wf::testing::eventually([&] { return inFront() && !saysItReads(notebookStatusLine(snapshot)); },
                                   kPageDataWait))
        untrue.push_back(std::string(printer.name) + " " + tabs[i] + ": the status line still says \"" +
                         notebookStatusLine(snapshot) + "\" once the page is filled");
      keep(2, std::string(printer.name) + "-" + std::to_string(i + 1));
    }
    EXPECT_EQ(snapshotLines(snapshot, "tabs")[0], tabs) << "pages came or went while it was pictured";
    closeNotebook(notebookClass);
    if (::testing::Test::HasFatalFailure()) return;
    // Opened again, its printer's information already read: the pages show
    // it at once, and the status line says no reading it does not wait for.
    ASSERT_TRUE(post(kCommandMessage, 32775));
    std::string first;
    ASSERT_TRUE(wf::testing::eventually(
        [&] {
          const auto page = snapshotLines(snapshot, "page");
          first = notebookStatusLine(snapshot);
          return windowCount() == 2 && !page.empty() && page[0][0] == "0" && !first.empty();
        },
        120000))
        << "its notebook did not open again";
    if (saysItReads(first))
      untrue.push_back(std::string(printer.name) + " opened again: the status line says \"" + first +
                       "\" while its pages show what was read");
    closeNotebook(windowClassOf(1));
  }

  // The class of the frame the snapshot names `n`th (0 the main window).
  std::string windowClassOf(std::size_t n) const {
    const auto windows = snapshotLines(snapshot, "window");
    return windows.size() > n ? windows[n][0] : std::string();
  }
  void closeNotebook(const std::string& notebookClass) {
    ASSERT_TRUE(post(kCloseMessage, 0, notebookClass));
    ASSERT_TRUE(wf::testing::eventually([&] { return windowCount() == 1; }, 120000))
        << "its notebook stayed open";
  }

  // The selected printer's notebook opened as a user opens it. A network
  // printer's adapter pages are made when its notebook opens, and only once
  // its adapter has answered: until then the user closes and opens it again.
  void openNotebook(const NotebookOf& printer, std::string& notebookClass, std::vector<std::string>& tabs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (int opened = 1;; ++opened) {
      ASSERT_TRUE(post(kCommandMessage, 32775));
      ASSERT_TRUE(wf::testing::eventually([&] { return !snapshotLines(snapshot, "tabs").empty(); }, 120000))
          << "its notebook did not open";
      const auto windows = snapshotLines(snapshot, "window");
      ASSERT_EQ(windows.size(), 2u);
      notebookClass = windows[1][0];
      tabs = snapshotLines(snapshot, "tabs")[0];
      const bool whole =
          !printer.adapterFile || std::find(tabs.begin(), tabs.end(), "Adapter Settings") != tabs.end();
      if (whole || std::chrono::steady_clock::now() > until) {
        std::printf("%s: notebook opened %d time(s)\n", printer.name, opened);
        return;
      }
      closeNotebook(notebookClass);
      if (::testing::Test::HasFatalFailure()) return;
      // Each opening asks the network library for the adapter's pages and
      // queues the notebook's readings: asked a few times a second, not
      // thousands of times while the adapter is slow to answer.
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
  }

  // Bounds the wait for a page's data; a page that never says it fails.
  static constexpr int kPageDataWait = 45000;
  std::vector<std::string> faults;
  std::vector<std::string> untrue;  // what pages said that their printers do not hold
  std::set<std::string> panelsChecked;  // the notebooks whose panel buttons were read against their picture
  int kept = 0;
};

// The running program pictured as a user sees it, in the folder beside the
// gallery's: the notebook of a printer of each family on a local port and of
// each network's, with each page in front, and the window in each of its
// four views. The program checks each picture as the gallery checks its
// own (tab labels whole, no control over another or across a group's line,
// text legible on what lies behind it, a picture on each toolbar button).
TEST_F(ProgramPictures, EveryNotebookPageAndViewReadsWhole) {
  fs::create_directories(folder());
  // Deleting a row from the window asks first: yes, each time.
  const fs::path answers = ownDirectory() / ("answers-" + std::to_string(::getpid()));
  {
    std::ofstream out(answers);
    for (std::size_t i = 0; i < 64; ++i) out << "150: click 1038\n";
  }
  ::setenv("WRENFIELD_UI_ANSWERS", answers.c_str(), 1);
  startWrenfld();
  ::unsetenv("WRENFIELD_UI_ANSWERS");
  ASSERT_TRUE(wf::testing::eventually([&] { return walkEnded(); }, 600000)) << firstPane(snapshot);
  // The views first, with every printer in the window: Details lists more
  // rows than the window holds, the icon views scroll only down, List only
  // across, and Details after the others shows the scroll bars it first had.
  const struct {
    unsigned command;
    const char* list;  // the list's line: its view as it reports it, and its scroll bars
    const char* name;
  } views[] = {{1103, "mode=1\thscroll=\tvscroll=1", "details"},
               {1100, "mode=0\thscroll=0\tvscroll=", "large-icons"},
               {1101, "mode=2\thscroll=0\tvscroll=", "small-icons"},
               {1102, "mode=3\thscroll=\tvscroll=0", "list"},
               {1103, "", "details-again"}};
  std::string firstDetails;
  for (const auto& v : views) {
    ASSERT_TRUE(post(kCommandMessage, v.command));
    std::string shown;
    // The wanted fields; a field left without its value may have either.
    auto fits = [&](const std::string& wanted) {
      const auto fields = prtobje2e::split(wanted.empty() ? firstDetails : wanted, '\t');
      const auto have = prtobje2e::split(shown, '\t');
      for (std::size_t f = 0; f < fields.size(); ++f)
        if (f >= have.size() || have[f].rfind(fields[f], 0) != 0) return false;
      return true;
    };
    EXPECT_TRUE(wf::testing::eventually(
        [&] {
          const auto list = snapshotLines(snapshot, "list");
          shown.clear();
          for (std::size_t f = 1; !list.empty() && f < list[0].size(); ++f)
            shown += (f > 1 ? "\t" : "") + list[0][f];
          return fits(v.list);
        },
        120000))
        << v.name << ": the list shows " << shown;
    if (firstDetails.empty()) firstDetails = shown;
    keep(1, std::string("window-") + v.name);
  }
  pictureNotebooks();
  std::size_t pages = 0;
  for (const NotebookOf& printer : kNotebooks) pages += printer.pages;
  EXPECT_GE(kept, static_cast<int>(pages + std::size(views)));
  EXPECT_EQ(faults, std::vector<std::string>{});
  EXPECT_EQ(untrue, std::vector<std::string>{});
  // Every family's panel buttons, on each connection; Tidewater's panel is lamps and keys.
  std::set<std::string> panels;
  for (const NotebookOf& printer : kNotebooks)
    if (std::string(printer.profile).rfind("tidewater", 0) != 0) panels.insert(printer.name);
  EXPECT_EQ(panelsChecked, panels);
  std::printf("program pictures: %d in %s\n", kept, folder().c_str());
  endWrenfld();
}

// The names the window gives a printer it could not ask what it is (the
// default name, and that of a bidirectional printer whose model is unknown):
// printers without bidirectional status bear the first too, so it says
// nothing of which printer a row shows.
const std::set<std::string> kPlaceholderNames = {"Printer", "Unknown bidi printer"};

// The name and model each printer has shown, the printer told by its
// network cells (adapter, address, NetWare name, CorLink nickname, host),
// or by its connection when it has none. A printer not yet asked, or whose
// questions failed (as on a loaded machine, at first or after a change of
// primary), shows a placeholder name or a blank model; but a printer that
// shows a name or a model other than one it showed before shows another
// printer's. (Names alone tell no printer: several printers share a model.)
class ShownIdentities {
 public:
  // False when `row` shows its printer under another name or model than before.
  bool fits(const std::vector<std::string>& row) {
    if (row.size() <= kAddress) return true;
    std::string printer;
    for (std::size_t i = kAddress - 1; i < row.size(); ++i) printer += row[i] + "|";
    // A blank last cell may be left out.
    printer.erase(printer.find_last_not_of(" |") + 1);
    if (printer.empty()) printer = row[kConnection];
    auto& [name, model] = seen_[printer];
    before_ = "\"" + name + "\", \"" + model + "\"";
    return fitsCell(name, kPlaceholderNames.count(row[0]) ? std::string() : row[0]) && fitsCell(model, row[1]);
  }
  // The name and model the printer of the row last asked about had shown before.
  const std::string& before() const { return before_; }

 private:
  static bool fitsCell(std::string& seen, const std::string& shown) {
    if (shown.empty() || shown == " ") return true;
    if (seen.empty()) seen = shown;
    return seen == shown;
  }
  std::map<std::string, std::pair<std::string, std::string>> seen_;
  std::string before_;
};

// The rows seen one after another: a printer shows its own cells under a
// placeholder, or its name only once asked, as a loaded machine shows it; a
// row with one printer's cells and another's name, as handles that changed
// meaning made, is caught.
TEST(ShownRows, APrinterNeverShowsAnotherNameOrModel) {
  using Row = std::vector<std::string>;
  const Row kestrel = {"Vireo N 17 via NetWare/IPX", "", "", "Ready", "Portbay", "0000C05B2209",
                       "KESTREL_B", "KESTREL_B", " "};
  const Row portbay = {"Vireo 10 via NetWare/IPX", "", "LPT1:", "Ready", "Portbay XLe, PAR1", "0000C04A1001",
                       "PORTBAY_1_P1", " ", " "};
  const Row listedAsked = {"Printer", "", "", "Status not available", "Portbay XLe, PAR1", "0000C0060708",
                           " ", "LISTED", " "};
  const struct {
    std::vector<Row> before;
    Row row;
    bool fits;
  } cases[] = {
      {{kestrel}, {"Printer", "", "", "Status not available", "Portbay", "0000C05B2209", "KESTREL_B", "KESTREL_B"},
       true},
      {{kestrel}, {"Unknown bidi printer", "", "", "Ready", "Portbay", "0000C05B2209", "KESTREL_B", "KESTREL_B"},
       true},
      {{kestrel, portbay}, {"", "", "", "Not being watched", " ", " ", " ", " ", " "}, true},
      {{listedAsked},
       {"Corvane Vireo 10 Plus via CorLink", "Corvane Vireo 16 DX+", "", "Ready", "Portbay XLe, PAR1",
        "0000C0060708", " ", "LISTED", " "},
       true},
      {{kestrel, portbay},
       {"Vireo 10 via CorLink", "", "LPT1:", "Ready", "Portbay XLe, PAR1", "0000C04A1001", "PORTBAY_1_P1", " ", " "},
       false},
      {{kestrel, portbay},
       {"Vireo N 17 via NetWare/IPX", "", "LPT1:", "Ready", "Portbay XLe, PAR1", "0000C04A1001", "PORTBAY_1_P1", " ",
        " "},
       false},
      {{portbay},
       {"Vireo 10 via NetWare/IPX", "Corvane Vireo 16", "LPT1:", "Ready", "Portbay XLe, PAR1", "0000C04A1001",
        "PORTBAY_1_P1", " ", " "},
       true},
      {{portbay, {"Vireo 10 via NetWare/IPX", "Corvane Vireo 16", "", "Ready", "Portbay XLe, PAR1", "0000C04A1001",
                  "PORTBAY_1_P1", " ", " "}},
       {"Vireo 10 via NetWare/IPX", "Corvane Vireo 16 DX+", "", "Ready", "Portbay XLe, PAR1", "0000C04A1001",
        "PORTBAY_1_P1", " ", " "},
       false},
  };
  for (const auto& c : cases) {
    ShownIdentities shown;
    for (const Row& row : c.before) ASSERT_TRUE(shown.fits(row)) << ::testing::PrintToString(row);
    EXPECT_EQ(shown.fits(c.row), c.fits) << ::testing::PrintToString(c.row);
  }
}

// wrenfld a secondary through five changes of primary: it is held still
// while its primary (a wf-printers) ends, killed or ended, and another takes
// the place, so wrenfld registers with that one. No printer's row ever
// shows another printer's name or model, every printer is back in a row of
// its own, and a paper jam raised on a network printer after each
// change shows in that printer's own row.
TEST_F(WorldWindow, EveryRowKeepsItsPrinterThroughChangesOfPrimary) {
  const ShownRow jammed[] = {kShownRows[0], kShownRows[1], kShownRows[2], kShownRows[3],
                             {"CorLink", 7, "VIREO2", nullptr, "corlink: SRV1.VIREO2.alert 5 = 01 FF 01 00",
                              "corlink: SRV1.raise-status = VIREO2 4"}};
  startWorld();
  std::deque<std::unique_ptr<ChildProcess>> primaries;
  std::string listed;
  primaries.push_back(startWatcher({}, listed));
  openWrenfld();
  // Every printer has its row once the walk has ended; on a loaded machine
  // the walk may pause for longer than any settling time between two rows.
  ASSERT_TRUE(wf::testing::eventually([&] { return walkEnded(); }, 600000)) << firstPane(snapshot);
  const std::vector<std::vector<std::string>> firstRows = shownRows(snapshot);
  // As many rows as at first, no printer's network cells (adapter, address,
  // NetWare name, CorLink nickname, host) in two of them. (The cells
  // themselves may fill in later than the rows settle: a second transport's
  // name of a printer comes with that transport's report.)
  auto eachInARowOfItsOwn = [&](const std::vector<std::vector<std::string>>& rows) {
    std::set<std::vector<std::string>> cells;
    for (const auto& row : rows) {
      if (row.size() <= kAddress) continue;
      std::vector<std::string> network(row.begin() + kAddress - 1, row.end());
      if (std::any_of(network.begin(), network.end(), [](const auto& c) { return !c.empty() && c != " "; }) &&
          !cells.insert(network).second)
        return false;
    }
    return rows.size() == firstRows.size();
  };
  ShownIdentities identities;
  std::set<std::string> foreign;
  auto noForeignRow = [&] {
    const auto rows = shownRows(snapshot);
    for (const auto& row : rows)
      if (!identities.fits(row))
        foreign.insert(::testing::PrintToString(row) + ", where it showed " + identities.before() +
                       " before");
    return eachInARowOfItsOwn(rows);
  };
  for (const auto& row : firstRows) identities.fits(row);
  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE("change of primary " + std::to_string(round));
    ASSERT_EQ(::kill(wrenfld->pid(), SIGSTOP), 0);
    primaries.front()->kill(round % 2 ? SIGKILL : SIGTERM);
    primaries.pop_front();
    std::string again;
    primaries.push_back(startWatcher({}, again));
    ASSERT_EQ(::kill(wrenfld->pid(), SIGCONT), 0);
    const ShownRow& r = jammed[round - 1];
    // Each printer is watched again as the new primary's walk reports it:
    // the bound is that of a loaded machine's walk.
    EXPECT_TRUE(wf::testing::eventually([&] { return noForeignRow() && statusOf(r) == "Ready"; }, 600000))
        << r.shown << ": " << statusOf(r) << "; " << shownRows(snapshot).size() << " rows, at first "
        << firstRows.size() << ":\n"
        << ::testing::PrintToString(shownRows(snapshot));
    jamShows(r);
    noForeignRow();
    EXPECT_TRUE(foreign.empty()) << ::testing::PrintToString(foreign);
  }
  endWrenfld();
  for (auto& primary : primaries) primary->kill(SIGTERM);
}

// The rows of printers that answer (their status is not "Status not
// available" nor "Not being watched") yet show a placeholder name, or, named
// by the maker, no model.
std::vector<std::string> rowsWithoutTheirIdentity(const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::string> bad;
  for (const auto& row : rows) {
    if (row.size() <= kStatus || row[kStatus] == "Status not available" ||
        row[kStatus] == "Not being watched")
      continue;
    const bool blankModel = row[1].empty() || row[1] == " ";
    if (kPlaceholderNames.count(row[0]) || (row[0].find("Corvane") != std::string::npos && blankModel))
      bad.push_back(::testing::PrintToString(row));
  }
  return bad;
}

// wrenfld a secondary whose primary (a wf-printers) is killed while
// wrenfld's first walk asks its printers what they are: wrenfld takes the
// primary's place, and every printer that answers gets its name and model
// back from the walk of that takeover or the status read that follows it
// (both queued behind every printer's, so the bound is a loaded machine's).
TEST_F(WorldWindow, EveryPrinterThatAnswersShowsItsNameAfterItsPrimaryIsKilledDuringTheWalk) {
  startWorld();
  std::string listed;
  auto primary = startWatcher({}, listed);
  openWrenfld(false);
  ASSERT_TRUE(wf::testing::eventually([&] { return !shownRows(snapshot).empty(); }, 120000));
  primary->kill(SIGKILL);
  EXPECT_TRUE(wf::testing::eventually(
      [&] {
        const auto rows = shownRows(snapshot);
        return missing().empty() && rowsWithoutTheirIdentity(rows).empty();
      },
      600000))
      << ::testing::PrintToString(rowsWithoutTheirIdentity(shownRows(snapshot))) << "\n"
      << ::testing::PrintToString(missing());
  endWrenfld();
}

// A simulator killed and another hung mid-run: the killed one's printer no longer shows ready, the other
// transports' rows stay, and wrenfld still ends in order.
TEST_F(WorldWindow, WrenfldOutlivesASimulatorKilledAndAnotherHung) {
  startWrenfld();
  const pid_t peer = simulator("wf-peer-sim"), corlink = simulator("wf-corlink-sim");
  ASSERT_NE(peer, 0);
  ASSERT_NE(corlink, 0);
  ASSERT_EQ(::kill(peer, SIGKILL), 0);
  const ShownRow& peerRow = kShownRows[3];
  EXPECT_TRUE(wf::testing::eventually([&] { return statusOf(peerRow) != "Ready"; }))
      << "the peer printer's row still shows " << statusOf(peerRow);
  ASSERT_EQ(::kill(corlink, SIGSTOP), 0);
  EXPECT_EQ(statusOf(kShownRows[1]), "Ready");
  jamShows(kShownRows[0]);  // the window still hears the other transports
  endWrenfld();
  ::kill(corlink, SIGCONT);
}

// The IPX names in the runtime directory.
std::vector<std::string> ipxNames() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(wf::testing::testRuntimeDir() / "ipx", ec))
    if (entry.path().filename() != ".guard") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// wrenfld ended during its start-up walk, ten times over, leaves no IPX name
// behind: the names there are the world's.
TEST_F(WorldWindow, WrenfldEndedDuringItsWalkLeavesNoIpxNameBehind) {
  fs::create_directories(wf::testing::testDataRoot());
  fs::permissions(wf::testing::testDataRoot(), fs::perms::owner_all, fs::perm_options::replace);
  startWorld();
  const auto worlds = ipxNames();
  ASSERT_FALSE(worlds.empty());
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE(run);
    ChildProcess app("wrenfld");
    // Its transports have bound their sockets: the walk is on.
    EXPECT_TRUE(wf::testing::eventually([&] { return ipxNames().size() > worlds.size(); }, 60000));
    app.kill(SIGTERM);
    const int status = app.waitExit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ipxNames(), worlds);
  }
}

// The main job's script offscreen, from a copy of the tree's scripts and scenarios (the pictures it keeps
// land in that copy), with this build's programs behind links in a directory of its own: every process it
// starts names that directory, so none is missed when it looks for what is left running.
class MainJob : public WorldEndToEnd {
 protected:
  void SetUp() override {
    WorldEndToEnd::SetUp();
    const fs::path source = kNetworkWorld.parent_path() / ".." / "..";
    root_ = ownDirectory() / ("tree-" + std::to_string(::getpid()));
    fs::create_directories(root_ / "sim");
    fs::copy(source / "scripts", root_ / "scripts", fs::copy_options::recursive);
    fs::copy(source / "sim" / "scenarios", root_ / "sim" / "scenarios", fs::copy_options::recursive);
    fs::copy(kProfiles, root_ / "sim" / "profiles", fs::copy_options::recursive);
    bin_ = root_ / "bin";
    fs::create_directories(bin_);
    for (const auto& entry : fs::directory_iterator(builtPrograms()))
      fs::create_symlink(entry.path(), bin_ / entry.path().filename());
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
  }
  void TearDown() override {
    // Nothing is left when the script ended its own; when it hung, what it left goes.
    for (const pid_t pid : processesMentioning(bin_.string())) ::kill(pid, SIGKILL);
    WorldEndToEnd::TearDown();
  }

  static fs::path builtPrograms() { return fs::read_symlink("/proc/self/exe").parent_path(); }

  // Variables and their values, std::nullopt for one unset.
  using Environment = std::map<std::string, std::optional<std::string>>;
  static Environment swapEnvironment(const Environment& values) {
    Environment before;
    for (const auto& [name, value] : values) {
      const char* was = std::getenv(name.c_str());
      before[name] = was ? std::optional<std::string>(was) : std::nullopt;
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    return before;
  }

  // Its output; `status` as from waitpid, or -1 when it had not ended after `realMs`. It runs as a user who
  // named no data root, with a home of its own.
  std::string run(int& status, int realMs) {
    fs::create_directories(home_);
    const Environment before = swapEnvironment({{"WRENFIELD_DEMO_BIN", bin_.string()},
                                                {"HOME", home_.string()},
                                                {"WRENFIELD_ROOT", std::nullopt},
                                                {"XDG_DATA_HOME", std::nullopt}});
    ChildProcess script("/bin/bash", {(root_ / "scripts" / "demo.sh").string()});
    swapEnvironment(before);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    std::string out;
    status = -1;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      const std::string line = script.readLine(static_cast<int>(left.count()));
      if (line == "err child gone") {
        status = script.waitExit();
        break;
      }
      if (line != "err timeout") out += line + "\n";
    }
    return out;
  }

  fs::path root_, bin_, home_ = ownDirectory() / ("home-" + std::to_string(::getpid()));
};

TEST_F(MainJob, EndsCleanlyOffscreenWithAJamInARowOfEachTransport) {
  int status = 0;
  const std::string out = run(status, 280000);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << out;
  for (const char* shown :
       {"the network world is ready\n", "  networks CorLink (bits 0x8)\n", "  networks peer (bits 0x10)\n",
        "-- the printers of every transport\n", "wrenfld shut down in order (exit code 0)\n"})
    EXPECT_NE(out.find(shown), std::string::npos) << shown << "\n" << out;
  EXPECT_FALSE(fs::is_empty(root_ / "build" / "demo")) << "no picture kept";
  EXPECT_FALSE(fs::exists(home_ / ".local" / "share" / "wrenfield"))
      << "the user's own data root was written";
  EXPECT_TRUE(processesMentioning(bin_.string()).empty()) << "a program outlived the script";
}

// A step that fails once wf-world runs (here listing the printers) ends the script, not hangs it, and stops
// every program it started.
TEST_F(MainJob, AFailingStepEndsItWithNothingLeftRunning) {
  fs::remove(bin_ / "wf-printers");
  std::ofstream(bin_ / "wf-printers") << "#!/bin/sh\n[ \"$1\" = --all ] && exit 3\nexec "
                                      << (builtPrograms() / "wf-printers").string() << " \"$@\"\n";
  fs::permissions(bin_ / "wf-printers", fs::perms::owner_all);
  int status = 0;
  const std::string out = run(status, 120000);
  EXPECT_NE(out.find("the network world is ready\n"), std::string::npos) << out;
  ASSERT_NE(status, -1) << "the script hangs\n" << out;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
  EXPECT_TRUE(wf::testing::eventually([&] { return processesMentioning(bin_.string()).empty(); }))
      << "a program outlived the script";
}

}  // namespace
}  // namespace worlde2e
