// wf-world end to end: it starts the simulators of the network world as
// processes of their own and ends them all, refuses a bad world before
// anything runs, and the real broker, in helper processes, sees the printers
// of every transport it plays.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "broker/corbce.h"
#include "child_process.h"
#include "eventually.h"
#include "platform/clock.h"
#include "prtobj_app.h"
#include "test_dirs.h"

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

// Live processes with an argument that holds `text`. A process reaped
// during the walk fails its read (ESRCH), which getline takes as the end.
int processesMentioning(const std::string& text) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    for (std::string argument; std::getline(in, argument, '\0');) {
      if (argument.find(text) != std::string::npos) {
        ++count;
        break;
      }
    }
  }
  return count;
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
    ::setenv("WRENFIELD_TIME_SCALE", "0.2", 1);
    ::setenv("WRENFIELD_SCENARIO", kNetworkWorld.c_str(), 1);
    wf::setTimeScaleForTest(0.2);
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
  // The network world copied beside the test with the files it names, CorLink's print jobs kept in `jobs`.
  fs::path worldKeepingCorLinkJobs(const fs::path& jobs) {
    const fs::path root = ownDirectory() / ("copy-" + std::to_string(::getpid()));
    fs::create_directories(root);
    fs::copy(WF_SIM_SCENARIO_DIR, root / "scenarios", fs::copy_options::recursive);
    fs::copy(kProfiles, root / "profiles", fs::copy_options::recursive);
    const fs::path file = root / "scenarios" / kNetworkWorld.filename();
    std::string text = contentsOf(file);
    const std::string header = "\n[corlink.servers]\n";
    const auto at = text.find(header);
    EXPECT_NE(at, std::string::npos);
    text.insert(at + header.size(), "jobs = " + jobs.string() + "\n");
    std::ofstream(file, std::ios::trunc) << text;
    return file;
  }
  // A world of its own in the test's data directory; its unique name finds its simulators.
  fs::path writeWorld(const std::string& name, const std::string& text) {
    const fs::path file = ownDirectory() / (name + "-" + std::to_string(::getpid()) + ".scenario");
    std::ofstream(file) << text;
    return file;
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

TEST_F(WorldEndToEnd, QuitAndTheStopSignalsEndEverySimulator) {
  for (const int how : {0, SIGINT, SIGTERM}) {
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
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    world.reset();
    for (const auto& [child, name] : simulators)
      EXPECT_TRUE(::kill(child, 0) == -1 && errno == ESRCH) << name << " outlived wf-world";
  }
}

TEST_F(WorldEndToEnd, ABadWorldStopsItNamingTheLineOrTheSimulator) {
  const std::string printers =
      "[printers]\nprofiles = " + kProfiles.string() + "\nLPT1 = generic-7301.profile\n";
  struct Case {
    const char* name;
    std::string text;
    const char* named;  // in the error line
  } const cases[] = {
      {"hive", printers + "[world.registry]\nHKXX | SOFTWARE\\A | b | sz | c\n", "unknown hive 'HKXX'"},
      {"type", printers + "[world.registry]\nHKLM | SOFTWARE\\A | b | qword | 1\n", "type 'qword'"},
      {"fields", printers + "[world.registry]\nHKLM | SOFTWARE\\A | b\n", "hive | key | value | type | data"},
      {"profile", printers + "[ipx.adapters]\nadapters = " + kProfiles.string() + "\nX = gone.adapter\n",
       "wf-adapter-sim: [ipx.adapters] line 2: cannot read"},
      {"corlink", printers + "[corlink.servers]\nnot a server line\n",
       "wf-corlink-sim: [corlink.servers] line 1"},
      {"peer", printers + "[peers]\nnot a peer line\n", "wf-peer-sim: [peers] line 1"},
      {"printer", "[printers]\nLPT1 = gone.profile\n", "wf-printer-sim: "},
      {"unclosed", "[printers\n", "line 1: section header without ']'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = writeWorld(c.name, c.text);
    ChildProcess bad("wf-world", {file.string()});
    const std::string line = bad.readLine();
    EXPECT_EQ(line.rfind("err ", 0), 0u) << line;
    EXPECT_NE(line.find(c.named), std::string::npos) << line;
    const int status = bad.waitExit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(processesMentioning(file.filename().string()), 0) << "a simulator outlived wf-world";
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
  EXPECT_EQ(processesMentioning((dir / "wf-printer-sim").string()), 0)
      << "the printer simulator outlived wf-world";
}

constexpr std::uint32_t kTransports[] = {BCE_NET_NETWARE, BCE_NET_IPX, BCE_NET_CORLINK, BCE_NET_PEER};
constexpr std::uint32_t kEveryTransport = BCE_NET_NETWARE | BCE_NET_IPX | BCE_NET_CORLINK | BCE_NET_PEER;

// One printer of each transport's own, what its simulator plays there and how wf-world reaches it.
struct Sample {
  std::uint32_t bit;
  const char* name;   // on that network
  unsigned portKind;  // IPX names every port of an adapter alike
  const char* model;
  const char* raise;  // a device-status alert on it
};
constexpr Sample kSamples[] = {
    {BCE_NET_NETWARE, "PORTBAY_1_P1", 0, "Vireo 10", "adapter: PB.raise-status = 1 4"},
    {BCE_NET_IPX, "PORTBAY_M1", 1, "Corvane Vireo 10 Plus", "adapter: PM.raise-status = 1 4"},
    {BCE_NET_CORLINK, "VIREO1", 0, "Vireo 10", "corlink: SRV1.raise-status = VIREO1 4"},
    {BCE_NET_PEER, "\\\\PEER1\\LASER", 0, "Vireo 10", "peer: PEER1.raise-status = 7 0x4"},
};

// The broker's primary and a secondary, each in a process of its own, on the running world.
class WorldBroker : public WorldEndToEnd {
 protected:
  void startBroker() {
    startWorld();
    app = std::make_unique<PrtObjApp>();
    ASSERT_EQ(app->registerApp(), BCE_PRIMARY_APP_ID);
    const auto [rc, found] = app->enumerate(kEveryTransport | BCE_NET_FORCE);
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

  std::vector<std::pair<std::string, std::uint16_t>> found_;
};

TEST_F(WorldBroker, TheBrokerSeesThePrintersOfEveryTransport) {
  startBroker();
  const auto [rc, mask] = secondary->nets();
  ASSERT_EQ(rc, BCE_OK);
  for (const auto bit : kTransports) EXPECT_EQ(mask & bit, bit) << bit;

  const auto [localRc, local] = app->enumerate();
  ASSERT_EQ(localRc, BCE_OK);
  EXPECT_FALSE(local.empty()) << "no local printer";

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
  const auto [again, refound] = app->enumerate(kEveryTransport | BCE_NET_FORCE);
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
    std::map<const Sample*, std::uint16_t> others;
    for (const auto& sample : kSamples)
      if (!(sample.bit & c.bits)) others[&sample] = handleOf(sample);
    pid_t pid = 0;
    for (const auto& [child, name] : childrenOf(world->pid()))
      if (name == c.program) pid = child;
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
    const Sample& other = *others.begin()->first;
    const std::uint16_t printer = others.begin()->second;
    ASSERT_TRUE(secondary->object(printer, 1));
    ASSERT_EQ(secondary->capture(printer, 0x4), BCE_OK);
    ASSERT_EQ(world->call(other.raise), prefixOf(other.raise) + ": ok");
    const auto alerts = secondary->posts(1, WM_BCE_DSA_ALERT);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].wParam & 0xFFFF, printer);
    TearDown();
    secondary.reset();
    app.reset();
    world.reset();
  }
}

TEST_F(WorldEndToEnd, WfPrintersAllListsEveryTransportsPrintersOnceWithTheirBits) {
  startWorld();
  ChildProcess tool("wf-printers", {"--all"});
  std::string out;
  for (std::string line = tool.readLine(); line.rfind("err ", 0) != 0; line = tool.readLine())
    out += line + "\n";
  const int status = tool.waitExit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_NE(out.find("local, NetWare, IPX, CorLink and peer enumeration: result 0"), std::string::npos)
      << out;
  for (const char* shown :
       {" on LPT5: (", " on PORTBAY_1_P1 (NetWare) (", "  networks NetWare (bits 0x1)\n",
        " on KESTREL_B (NetWare) (", "  networks NetWare, IPX (bits 0x5)\n", " on PORTBAY_1 (IPX) (",
        "  networks IPX (bits 0x4)\n", " on VIREO1 (CorLink) (", "  networks CorLink (bits 0x8)\n",
        " on \\\\PEER1\\LASER (flags", "  networks peer (bits 0x10)\n"})
    EXPECT_NE(out.find(shown), std::string::npos) << shown << "\n" << out;
  std::multiset<std::string> printers;
  for (std::size_t at = out.find("printer "); at != std::string::npos; at = out.find("\nprinter ", at + 1))
    printers.insert(out.substr(at, out.find(' ', out.find(' ', at) + 1) - at));
  for (const auto& printer : printers) EXPECT_EQ(printers.count(printer), 1u) << printer << " twice";
}

// The cells of every row wrenfld's windows show: name, model, connection, status, adapter type, network
// address, NetWare login, CorLink nickname, host name.
std::vector<std::vector<std::string>> shownRows(const fs::path& snapshot) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(snapshot);
  for (std::string line; std::getline(in, line);) {
    auto fields = prtobje2e::split(line, '\t');
    if (fields.size() > 4 && fields[0] == "row") rows.emplace_back(fields.begin() + 4, fields.end());
  }
  return rows;
}

// wrenfld offscreen on the world: a row for a printer of each transport, a picture of its window, and a
// paper jam raised through wf-world on each of those printers shows in its row.
TEST_F(WorldEndToEnd, WrenfldShowsAPrinterOfEachTransportAndItsJam) {
  const fs::path snapshot = ownDirectory() / ("ui-" + std::to_string(::getpid()) + ".snapshot");
  const fs::path pictures = ownDirectory() / ("pictures-" + std::to_string(::getpid()));
  fs::create_directories(pictures);
  fs::create_directories(wf::testing::testDataRoot());
  fs::permissions(wf::testing::testDataRoot(), fs::perms::owner_all, fs::perm_options::replace);
  startWorld();
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("WRENFIELD_UI_SNAPSHOT", snapshot.c_str(), 1);
  ::setenv("WRENFIELD_UI_PICTURES", pictures.c_str(), 1);
  ChildProcess wrenfld("wrenfld");
  ::unsetenv("WRENFIELD_UI_SNAPSHOT");
  ::unsetenv("WRENFIELD_UI_PICTURES");

  constexpr std::size_t kStatus = 3, kAddress = 5;
  struct Case {
    const char* transport;
    std::size_t cell;
    const char* shown;
    const char* address;  // the network address cell, when it tells the row apart
    std::vector<std::string> jam;
  } const cases[] = {
      {"NetWare",
       6,
       "PORTBAY_1_P1",
       nullptr,
       {"adapter: PB.port1.printer.alert 5 = 01 FF 01 00", "adapter: PB.raise-status = 1 4"}},
      {"IPX",
       7,
       "KESTREL_7",
       "000003DA44E0",
       {"adapter: KA.port1.printer.alert 5 = 01 FF 01 00", "adapter: KA.raise-status = 1 4"}},
      {"CorLink",
       7,
       "VIREO1",
       nullptr,
       {"corlink: SRV1.VIREO1.alert 5 = 01 FF 01 00", "corlink: SRV1.raise-status = VIREO1 4"}},
      {"peer",
       2,
       "\\\\PEER1\\LASER",
       nullptr,
       {"peer: PEER1.printer.7.alert 5 = 01 FF 01 00", "peer: PEER1.raise-status = 7 0x4"}},
  };
  // The status cell of the case's row; empty while there is none.
  auto statusOf = [&](const Case& c) {
    for (const auto& row : shownRows(snapshot))
      if (row.size() > c.cell && row[c.cell] == c.shown && (!c.address || row[kAddress] == c.address))
        return row[kStatus];
    return std::string();
  };
  auto missing = [&] {
    std::vector<std::string> absent;
    for (const auto& c : cases)
      if (statusOf(c).empty()) absent.push_back(c.transport);
    return absent;
  };
  EXPECT_TRUE(wf::testing::eventually([&] { return missing().empty(); }, 60000))
      << ::testing::PrintToString(missing());
  EXPECT_TRUE(wf::testing::eventually([&] { return !fs::is_empty(pictures); })) << "no picture of the window";

  for (const auto& c : cases) {
    SCOPED_TRACE(c.transport);
    EXPECT_EQ(statusOf(c), "Ready");
    // The window captures each printer's alerts a moment after its row shows: until then a raise sends none,
    // or only to the other transport that plays the same adapter. So raise again until the row shows it.
    const std::string& setUp = c.jam.front();
    std::string answer;
    ASSERT_TRUE(wf::testing::eventually([&] {
      return (answer = world->call(setUp)) == prefixOf(setUp) + ": ok";
    })) << answer;
    const std::string& raise = c.jam.back();
    auto jamShows = [&] {
      for (int wait = 0; wait < 20; ++wait, std::this_thread::sleep_for(std::chrono::milliseconds(50)))
        if (statusOf(c) == "Paper Jam") return true;
      return false;
    };
    EXPECT_TRUE(wf::testing::eventually([&] {
      return world->call(raise) == prefixOf(raise) + ": ok" && jamShows();
    })) << statusOf(c);
  }
  wrenfld.kill(SIGTERM);
  const int status = wrenfld.waitExit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace worlde2e
