// Cornw32 loaded by file name against simulated adapters and the client
// stand-in: start-up, settings and log, discovery by each search method,
// captured ports and the port records it reports.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "hostile_places.h"
#include "netware_fixture.h"
#include "own_process.h"
#include "platform/paths.h"
#include "platform/scenario.h"
#include "platform/trace.h"

namespace wf::netware::testing {
namespace {

// Reads the whole mapped file in binary mode, so carriage returns and NUL bytes in the log survive
// for the byte-exact searches below. A file that cannot be opened yields an empty string.
std::string logText(const char* systemPath) {
  const auto file = mapSystemPath(systemPath);
  std::ifstream in(*file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each of the three worlds must leave loadTransport false. SCOPED_TRACE tags any failure with the
// world text that caused it.
TEST_F(NetWareTest, WithoutAClientTheLoadIsRefused) {
  // A missing client, a version of 0.0.0 and a malformed world all count as none.
  for (const char* world : {"", "[netware.client]\nversion = 0.0.0\n",
                            "[netware.client]\nversion = 4.1.0\n[netware.servers]\nFS1 = nowhere\n"}) {
    SCOPED_TRACE(world);
    giveWorld(world);
    std::string error;
    EXPECT_FALSE(loadTransport(&error));
  }
  // giveWorld's own result for the malformed world is pinned at 4, unlike the 0 the shipped world
  // must give in the scenario case.
  EXPECT_EQ(giveWorld("[netware.client]\nversion = 4.1.0\n[netware.servers]\nFS1 = nowhere\n"), 4u);
}

// The settings are checked only after an enumerate, so the defaults must be in the registry by
// then. The log check uses the default path C:\cornw32.log, which later cases read at level 1.
TEST_F(NetWareTest, MissingSettingsAreWrittenWithTheirDefaultsAndLevelZeroLogsNothing) {
  giveWorld(kWorld);
  ASSERT_TRUE(loadTransport());
  EXPECT_EQ(harness->enumerate(), NET_OKAY);
  EXPECT_EQ(registryValue("Search Options", "Search Method"), Bytes{2});
  EXPECT_EQ(registryValue("Debug Options", "Logging Level"), Bytes{0});
  // Capture Enum Wait is four little-endian bytes: 44 + 1×256 = 300.
  EXPECT_EQ(registryValue("Enumeration Options", "Capture Enum Wait"), (Bytes{44, 1, 0, 0}));
  EXPECT_EQ(registryValue("Enumeration Options", "Ignore RPRINTER Capture"), Bytes{0});
  EXPECT_FALSE(std::filesystem::exists(*mapSystemPath("C:\\cornw32.log")));
  // Method 2 leaves the network number unread.
  EXPECT_FALSE(registryValue("Search Options", "Network Number"));
}

// The path is stored without a trailing backslash, yet the log is looked for at
// C:\logs\cornw32.log, so the transport must add the separator itself.
TEST_F(NetWareTest, LogPathGetsItsBackslashAndEachLoadStartsAfresh) {
  giveWorld(kWorld);
  setRegistry("Debug Options", "Logging Level", REG_BINARY, {1});
  const std::string path = "C:\\logs";
  setRegistry("Debug Options", "Log File Path", REG_SZ, Bytes(path.begin(), path.end() + 1));
  std::filesystem::create_directories(*mapSystemPath("C:\\logs"));
  { std::ofstream(*mapSystemPath("C:\\logs\\cornw32.log")) << "old run"; }
  ASSERT_TRUE(loadTransport());
  EXPECT_EQ(harness->enumerate(), NET_OKAY);
  const std::string log = logText("C:\\logs\\cornw32.log");
  EXPECT_EQ(log.find("old run"), std::string::npos);
  // The expected line ends in "\n\r" and then a NUL byte. push_back is used because a string
  // literal would stop at the embedded NUL.
  std::string line = "Access privilege SUPERVISOR detected\n\r";
  line.push_back('\0');
  EXPECT_NE(log.find(line), std::string::npos) << "each message ends in a carriage return and its NUL";
  EXPECT_NE(log.find("Enumerating local network\n"), std::string::npos);
}

// There are two enumerations but only one trace line about the failure, so the failure is told
// once per load, while each enumeration still returns NET_OKAY.
TEST_F(NetWareTest, ALogThatCannotBeWrittenLosesOnlyTheLog) {
  giveWorld(kWorld);
  setRegistry("Debug Options", "Logging Level", REG_BINARY, {1});
  // The log's directory is a plain file: no one, not even root, can write there.
  const std::string path = "C:\\blocked";
  setRegistry("Debug Options", "Log File Path", REG_SZ, Bytes(path.begin(), path.end() + 1));
  // Ensures the mapped drive's directory exists, so that the plain file at C:\blocked can be
  // created.
  std::filesystem::create_directories(mapSystemPath("C:\\")->parent_path());
  { std::ofstream(*mapSystemPath("C:\\blocked")) << "a file"; }
  std::mutex m;
  std::vector<std::string> traces;
  // The sink may be called from the transport's threads, so lines are appended under the mutex,
  // which is also held while they are counted.
  setPlatformTraceSink([&](std::string_view line) {
    std::lock_guard g(m);
    traces.emplace_back(line);
  });
  ASSERT_TRUE(loadTransport());
  EXPECT_EQ(harness->enumerate(), NET_OKAY);
  EXPECT_EQ(harness->enumerate(), NET_OKAY);
  // Clearing the sink before counting stops later calls into a lambda that refers to this case's
  // locals.
  setPlatformTraceSink({});
  std::lock_guard g(m);
  EXPECT_EQ(
      std::count_if(traces.begin(), traces.end(),
                    [](const std::string& t) { return t.find("cannot be written") != std::string::npos; }),
      1)
      << "one line says so, once";
  // The blocking file must still be a regular file: the failed log neither deleted nor replaced
  // it.
  EXPECT_TRUE(std::filesystem::is_regular_file(*mapSystemPath("C:\\blocked")));
}

TEST_F(NetWareTest, ALogPutInPlaceOfAFileIsToldOnce) {
  giveWorld(kWorld);
  setRegistry("Debug Options", "Logging Level", REG_BINARY, {1});
  const std::string path = "C:\\logs";
  setRegistry("Debug Options", "Log File Path", REG_SZ, Bytes(path.begin(), path.end() + 1));
  const auto log = *mapSystemPath("C:\\logs\\cornw32.log");
  std::filesystem::create_directories(log.parent_path());
  std::mutex m;
  std::vector<std::string> traces;
  setPlatformTraceSink([&](std::string_view line) {
    std::lock_guard g(m);
    traces.emplace_back(line);
  });
  // Each round loads afresh, so the old log is cleared before the hostile object is put at the log
  // path.
  for (const auto& place : wf::testing::hostilePlaces()) {
    if (place.regular) continue;  // a log may grow as it likes
    SCOPED_TRACE(place.what);
    ASSERT_TRUE(loadTransport());
    // Put there once the load has cleared the old log.
    wf::testing::makeHostile(place.kind, log);
    EXPECT_EQ(harness->enumerate(), NET_OKAY);
    // Unloading before counting means anything the transport traces at unload is counted too, and
    // the next round's load starts from nothing.
    harness.reset();
    std::lock_guard g(m);
    // Exactly one trace per round, and it must name the log's host path.
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_TRUE(wf::testing::namesInOneLine(traces[0], log)) << traces[0];
    // Cleared while still under the lock, so each round counts only its own lines.
    traces.clear();
  }
  setPlatformTraceSink({});
}

TEST_F(NetWareTest, OddRegistryValuesCountAsTheirDefaults) {
  startNetwork();
  giveWorld(kWorld);
  setRegistry("Search Options", "Search Method", REG_DWORD, {4, 0, 0, 0});  // wrong type
  setRegistry("Debug Options", "Logging Level", REG_BINARY, {1, 1});        // wrong size
  // The REG_DWORD method and the two-byte level are read as their defaults. KESTREL_7 then proves
  // the default search of network 1 ran, and the last check shows the stored value is left
  // untouched.
  ASSERT_TRUE(loadTransport());
  EXPECT_EQ(harness->enumerate(), NET_OKAY);
  // Method 2 (the default) searched network 1; the odd value stays as it was.
  EXPECT_TRUE(reportsByName().count("KESTREL_7"));
  EXPECT_EQ(registryValue("Search Options", "Search Method"), (Bytes{4, 0, 0, 0}));
}

TEST_F(NetWareTest, LocalBroadcastReportsEveryPortOfNetworkOne) {
  startNetwork();
  giveWorld(kWorld);
  ASSERT_TRUE(loadTransport());
  ASSERT_EQ(harness->enumerate(), NET_OKAY);
  const auto ports = reportsByName();
  std::set<std::string> names;
  // Names are compared first, so a missing or extra port shows up as a set difference before any
  // field is checked.
  for (const auto& [name, p] : ports) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"PORTBAY_1_P0", "PORTBAY_1_P1", "PORTBAY_1_P2", "KESTREL_7",
                                          "EXTBOX_3_PAR", "EXTBOX_3_SER"}));

  // One row per port: the adapter class, port kind and flags the transport must report for it.
  struct Expect {
    const char* name;
    std::uint16_t adapterClass, portKind, flags;
  };
  // The two EXTBOX ports report flags 0x8000, where the other four report 0x8003.
  for (const Expect& e :
       {Expect{"PORTBAY_1_P0", 4, 0x0101, 0x8003}, Expect{"PORTBAY_1_P1", 4, 0x0001, 0x8003},
        Expect{"PORTBAY_1_P2", 4, 0x0002, 0x8003}, Expect{"KESTREL_7", 16, 0, 0x8003},
        Expect{"EXTBOX_3_PAR", 8, 0x0001, 0x8000}, Expect{"EXTBOX_3_SER", 8, 0x0101, 0x8000}}) {
    SCOPED_TRACE(e.name);
    // ports.at throws on a missing name, which fails the case instead of reading a default record.
    const NETPORTINFO& p = ports.at(e.name);
    EXPECT_EQ(p.adapterClass, e.adapterClass);
    EXPECT_EQ(p.portKind, e.portKind);
    EXPECT_EQ(p.flags, e.flags);
    EXPECT_EQ(p.secondName[0], 0);
    EXPECT_EQ(p.connections & 0x8001u, 0x8001u) << "the NetWare bit and supervisor rights";
  }
  // Node by the media rule: Ethernet adapters report bit-reversed bytes, token ring as they are.
  EXPECT_EQ(Node(std::to_array(ports.at("KESTREL_7").node)), kKsNode);
  EXPECT_EQ(Node(std::to_array(ports.at("PORTBAY_1_P1").node)), kPbNode);
  EXPECT_EQ(Node(std::to_array(ports.at("EXTBOX_3_PAR").node)), kExNode);
  // The mask 0x1FF0000 covers bits 16 to 24, where captures are kept (LPT1 is 0x10000 further
  // down). With no redirections this port has none.
  EXPECT_EQ(ports.at("EXTBOX_3_PAR").connections & 0x1FF0000u, 0u);
}

// The settings change after the load, so each enumerate must read Search Method and Network Number
// again.
TEST_F(NetWareTest, SingleNetworkAndBinderySearchesFindTheirOwn) {
  startNetwork();
  giveWorld(kWorld);
  ASSERT_TRUE(loadTransport());

  setRegistry("Search Options", "Search Method", REG_BINARY, {4});
  // Method 4 searches only the network given here, which holds the FAR adapter's three ports.
  setRegistry("Search Options", "Network Number", REG_BINARY, {0, 0, 0, 2});
  ASSERT_EQ(harness->enumerate(), NET_OKAY);
  std::set<std::string> names;
  for (const auto& [name, p] : reportsByName()) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"PORTBAY_FAR_P0", "PORTBAY_FAR_P1", "PORTBAY_FAR_P2"}));

  // The bindery names the 7390, KS, FAR and PB: every port of theirs.
  harness->clearReports();
  setRegistry("Search Options", "Search Method", REG_BINARY, {1});
  ASSERT_EQ(harness->enumerate(), NET_OKAY);
  names.clear();
  for (const auto& [name, p] : reportsByName()) names.insert(name);
  // Nine is the three PB ports, the three FAR ports, KESTREL_7 and the two EXTBOX ports.
  EXPECT_EQ(names.size(), 9u);
  EXPECT_TRUE(names.count("PORTBAY_FAR_P2") && names.count("EXTBOX_3_SER") && names.count("KESTREL_7"));

  // Any other method searches nothing.
  harness->clearReports();
  setRegistry("Search Options", "Search Method", REG_BINARY, {3});
  ASSERT_EQ(harness->enumerate(), NET_OKAY);
  // Method 3 still returns NET_OKAY, with no reports.
  EXPECT_TRUE(harness->reports().empty());
}

TEST_F(NetWareTest, RepeatedDiscoveryKeepsIdsAndAnUnansweredOneReportsNothing) {
  startNetwork();
  giveWorld(kWorld);
  ASSERT_TRUE(loadTransport());
  ASSERT_EQ(harness->enumerate(), NET_OKAY);
  const auto first = reportsByName();
  // Reports are cleared between the walks, so the second map holds only the second walk's records.
  harness->clearReports();
  ASSERT_EQ(harness->enumerate(), NET_OKAY);
  const auto second = reportsByName();
  ASSERT_EQ(first.size(), second.size());
  std::set<std::uint16_t> ids;
  for (const auto& [name, p] : first) {
    EXPECT_EQ(second.at(name).portId, p.portId) << name;
    ids.insert(p.portId);
  }
  // The six ports of network 1 get the ids 0 to 5.
  EXPECT_EQ(ids, (std::set<std::uint16_t>{0, 1, 2, 3, 4, 5}));

  for (const char* id : {"PB", "KS", "EX"})
    sim.adapter(id)->withModel([](auto& m) { m.config().knobs.silent = true; });
  harness->clearReports();
  ASSERT_EQ(harness->enumerate(), NET_OKAY);
  EXPECT_TRUE(harness->reports().empty());
}

TEST_F(NetWareTest, CapturedPortsCarryTheirLptBitsAndAUserSeesOnlyThem) {
  startNetwork();
  giveWorld(kWorld);
  setRegistry("Debug Options", "Logging Level", REG_BINARY, {1});
  redirect("LPT1", "\\\\FS1\\Q_EXT");
  redirect("LPT2", "\\\\FS1\\Q_PS");
  // LPT3 leads to FS3, where the user has no connection, so it gives the log line checked below
  // rather than any port bit.
  redirect("LPT3", "\\\\FS3\\Q_FAR");
  ASSERT_TRUE(loadTransport());
  ASSERT_EQ(harness->enumerate(), NET_OKAY);
  // Captured adapters are queried first; their ports are still reported once a walk.
  std::map<std::uint16_t, int> times;
  // Counting reports per port id proves no port is reported twice, although captured adapters are
  // visited first.
  for (const NETPORTINFO& p : harness->reports()) ++times[p.portId];
  for (const auto& [id, n] : times) EXPECT_EQ(n, 1) << "port " << id;
  auto ports = reportsByName();
  // 0x10000 is the LPT1 bit.
  EXPECT_EQ(ports.at("EXTBOX_3_PAR").connections & 0x1FF0000u, 0x10000u) << "_PAR under 0x03D5: LPT1";
  EXPECT_EQ(ports.at("EXTBOX_3_SER").connections & 0x1FF0000u, 0u);
  EXPECT_EQ(ports.at("PORTBAY_1_P2").connections & 0x1FF0000u, 0x20000u) << "through the print server: LPT2";
  EXPECT_EQ(ports.at("KESTREL_7").connections & 0x1FF0000u, 0u) << "its printer's status is 7";
  const std::string log = logText("C:\\cornw32.log");
  EXPECT_NE(log.find("LPT3 is redirected, but user doesn't have a NetWare connection for it\n"),
            std::string::npos);

  // A user: no supervisor connection, so only the captured ports, without 0x8000.
  clientCall<decltype(&CornwthkSetAccessLevel)>("CornwthkSetAccessLevel")("FS1", 0x11);
  harness->clearReports();
  ASSERT_EQ(harness->enumerate(), NET_OKAY);
  ports = reportsByName();
  std::set<std::string> names;
  for (const auto& [name, p] : ports) {
    names.insert(name);
    EXPECT_EQ(p.connections & 0x8000u, 0u);
  }
  EXPECT_EQ(names, (std::set<std::string>{"EXTBOX_3_PAR", "PORTBAY_1_P2"}));
  // NetIsAdmin follows the same access level and now answers 0, where it answered 1 with
  // supervisor rights.
  EXPECT_EQ(harness->entries().NetIsAdmin(), 0);

  // A user without captured ports gets nothing.
  redirect("LPT1", "");
  redirect("LPT2", "");
  harness->clearReports();
  ASSERT_EQ(harness->enumerate(), NET_OKAY);
  EXPECT_TRUE(harness->reports().empty());
}

TEST_F(NetWareTest, EnumSpecificFindsThePortAtItsAddress) {
  startNetwork();
  giveWorld(kWorld);
  ASSERT_TRUE(loadTransport());
  ASSERT_EQ(harness->enumerate(), NET_OKAY);
  const auto ports = reportsByName();
  for (const char* name : {"PORTBAY_1_P2", "KESTREL_7", "EXTBOX_3_SER"}) {
    SCOPED_TRACE(name);
    NETADDRESS address{};
    // The address comes from the transport itself, and enumSpecific must map it back to exactly
    // one record with the same id and name.
    ASSERT_EQ(harness->entries().NetGetSpecificAddr(ports.at(name).portId, &address), NET_OKAY);
    harness->clearReports();
    EXPECT_EQ(harness->enumSpecific(address), NET_OKAY);
    ASSERT_EQ(harness->reports().size(), 1u);
    EXPECT_EQ(harness->reports()[0].portId, ports.at(name).portId);
    EXPECT_STREQ(harness->reports()[0].portName, name);
  }
  // A selector the adapter lacks, and an adapter that does not answer.
  NETADDRESS address{};
  ASSERT_EQ(harness->entries().NetGetSpecificAddr(ports.at("KESTREL_7").portId, &address), NET_OKAY);
  EXPECT_EQ(address.netware[NETADDRESS_NW_PORT_SELECTOR], 1);
  // KESTREL_7 reports selector 1, and 8 names no port on its adapter.
  address.netware[NETADDRESS_NW_PORT_SELECTOR] = 8;
  // Unlike a full walk, enumSpecific answers NET_FAIL both for a selector that is not there and,
  // below, for a silent adapter.
  EXPECT_EQ(harness->enumSpecific(address), NET_FAIL);
  sim.adapter("KS")->withModel([](auto& m) { m.config().knobs.silent = true; });
  address.netware[NETADDRESS_NW_PORT_SELECTOR] = 1;
  EXPECT_EQ(harness->enumSpecific(address), NET_FAIL);
}

TEST_F(NetWareTest, AChangedRedirectionRebuildsTheCaptureListWithinTheWait) {
  startNetwork();
  giveWorld(kWorld);
  redirect("LPT1", "\\\\FS1\\Q_EXT");
  ASSERT_TRUE(loadTransport());
  ASSERT_EQ(harness->enumerate(), NET_OKAY);
  // The first enumSpecific sees LPT1 only.
  const NETPORTINFO ext = reportsByName().at("EXTBOX_3_PAR");
  NETADDRESS address{};
  ASSERT_EQ(harness->entries().NetGetSpecificAddr(ext.portId, &address), NET_OKAY);
  harness->clearReports();
  ASSERT_EQ(harness->enumSpecific(address), NET_OKAY);
  EXPECT_EQ(harness->reports().at(0).connections & 0x1FF0000u, 0x10000u);

  redirect("LPT4", "\\\\FS1\\Q_EXT");  // well within "Capture Enum Wait"
  harness->clearReports();
  ASSERT_EQ(harness->enumSpecific(address), NET_OKAY);
  // 0x90000 is 0x10000 for LPT1 plus 0x80000 for LPT4, so LPTn sits at bit 15 + n. The new
  // redirection is seen without a reload.
  EXPECT_EQ(harness->reports().at(0).connections & 0x1FF0000u, 0x90000u);
}

// The shipped world: its bindery names exactly the adapters the simulator
// plays, and its redirections capture the ports they lead to.
TEST_F(NetWareTest, TheShippedWorldsBinderyNamesOnlyItsAdapters) {
  // One scenario file drives the simulator, the client's world (for which giveWorld must return 0)
  // and the redirections held by netConnections.
  const std::filesystem::path file = std::filesystem::path(WF_SIM_SCENARIO_DIR) / "netware-world.scenario";
  std::string error;
  ASSERT_TRUE(sim.loadScenario(file, &error)) << error;
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(giveWorld(text), 0u);
  const auto scenario = parseScenario(text, &error);
  ASSERT_TRUE(scenario) << error;
  ASSERT_TRUE(netconn::netConnections().load(*scenario, &error)) << error;

  setRegistry("Debug Options", "Logging Level", REG_BINARY, {1});
  ASSERT_TRUE(loadTransport());
  ASSERT_EQ(harness->enumerate(), NET_OKAY);
  const auto ports = reportsByName();
  // Six ports, because the default method searches only network 1.
  EXPECT_EQ(ports.size(), 6u) << "network 1's ports";
  EXPECT_EQ(ports.at("PORTBAY_1_P1").connections & 0x1FF0000u, 0x10000u);
  EXPECT_EQ(ports.at("PORTBAY_1_P2").connections & 0x1FF0000u, 0x20000u);
  EXPECT_NE(logText("C:\\cornw32.log").find("LPT3 is redirected, but user doesn't have a NetWare connection"),
            std::string::npos);

  // FS3 attached only now: the client keeps the connection for the process.
  const auto scan = clientCall<decltype(&NWScanObject)>("NWScanObject");
  // scan, read and attach call into the client by name, without going through the transport.
  const auto read = clientCall<decltype(&NWReadPropertyValue)>("NWReadPropertyValue");
  const auto attach = clientCall<decltype(&NWAttachToFileServer)>("NWAttachToFileServer");
  // Sized once: g++ 12 warns falsely of an overread on an insert that grows a fresh vector.
  auto at = [](std::array<std::uint8_t, 4> net, Node node) {
    Bytes b(net.size() + node.size());
    std::copy(node.begin(), node.end(), std::copy(net.begin(), net.end(), b.begin()));
    return b;
  };
  std::set<Bytes> addresses;
  for (const char* server : {"FS1", "FS3"}) {
    NWCONN_HANDLE conn = 0;
    ASSERT_EQ(attach(server, &conn), 0);
    for (std::uint16_t type : {0x03D5, 0x03D6, 0x03D7, 0x03D8}) {
      // 0xFFFFFFFF starts each type's scan. scan updates last, so each call returns the next
      // object until the scan fails.
      NWOBJ_ID last = 0xFFFFFFFFu;
      char name[NW_NAME];
      while (scan(conn, "*", type, &last, name, nullptr) == 0) {
        std::uint8_t value[NW_SEGMENT];
        std::uint8_t more = 0;
        ASSERT_EQ(read(conn, name, type, "NET_ADDRESS", 1, value, &more), 0);
        // Only the first ten bytes are kept: four of network and six of node, matching at(). The
        // bytes after them are ignored.
        addresses.insert(Bytes(value, value + 10));
      }
    }
  }
  // The set collapses objects on both servers that name the same adapter. These four addresses are
  // the only ones allowed.
  EXPECT_EQ(addresses, (std::set<Bytes>{at(kNet1, kExNode), at(kNet1, kKsNode), at(kNet2, kFarNode),
                                        at(kNet1, kPbNode)}));
}

TEST_F(NetWareTest, PortRulesOfTheSmallEntryPoints) {
  startNetwork();
  giveWorld(kWorld);
  ASSERT_TRUE(loadTransport());
  ASSERT_EQ(harness->enumerate(), NET_OKAY);
  const auto ports = reportsByName();
  const NetEntryPoints& f = harness->entries();
  // A 7390 port has no data channel: nothing is sent.
  EXPECT_EQ(harness->write(ports.at("EXTBOX_3_PAR").portId, {0xA5, 0, 2, 0x10, 0x01}, 64, 1).result,
            NET_BADCMD);
  // Items: without a port only 8 and 18 are served; an unknown port serves none.
  for (std::uint16_t code : {1, 4, 129, 137, 200}) {
    std::uint8_t buffer[256] = {};
    std::uint16_t length = sizeof buffer;
    // NET_NO_PORT is refused for both get and set with each of these codes.
    EXPECT_EQ(f.NetGetInfo(NET_NO_PORT, code, buffer, &length, nullptr), NET_BADID);
    EXPECT_EQ(f.NetSetInfo(NET_NO_PORT, code, buffer, sizeof buffer), NET_BADID);
  }
  for (std::uint16_t code : {8, 18, 129}) {
    std::uint8_t buffer[256] = {};
    std::uint16_t length = sizeof buffer;
    // 0x7777 is an id no port got, so even codes 8 and 18 are refused.
    EXPECT_EQ(f.NetGetInfo(0x7777, code, buffer, &length, nullptr), NET_BADID);
    EXPECT_EQ(f.NetSetInfo(0x7777, code, buffer, sizeof buffer), NET_BADID);
  }
  EXPECT_EQ(f.NetGetVersion(), 0x0102);
  EXPECT_EQ(f.NetIsQueueAdmin(0), 1);
  EXPECT_EQ(f.NetEnumQueues(0, 0, 0), 1);
  EXPECT_EQ(f.NetIsAdmin(), 1);
  // Selectors: port number on a multi-port adapter, else the kind nibble.
  for (const auto& [name, selector] : std::map<std::string, int>{
           {"PORTBAY_1_P2", 2}, {"KESTREL_7", 1}, {"EXTBOX_3_SER", 4}, {"EXTBOX_3_PAR", 8}}) {
    NETADDRESS address{};
    ASSERT_EQ(f.NetGetSpecificAddr(ports.at(name).portId, &address), NET_OKAY);
    EXPECT_EQ(address.netware[NETADDRESS_NW_PORT_SELECTOR], selector) << name;
  }
}

// An enumeration whose callback holds its thread inside the transport until
// the program's exit has run the library's destructors.
struct HeldEnumeration {
  // Guards inside, released and result, which the test thread, the held enumeration and the exit
  // handler all share.
  std::mutex mutex;
  std::condition_variable changed;
  // Set by the callback once the transport has called it.
  bool inside = false;
  // Set only by the exit handler, to let the callback return.
  bool released = false;
  // Held by value so that the handler can call the library after the harness is gone.
  NetEntryPoints entries;
  std::thread thread;
  // NetEnumerate's result. It is written by the thread and read by the handler only after the
  // join.
  std::int32_t result = 0;
};
// Created in the case's process and left allocated, because the exit handler reads it after
// everything else has ended.
HeldEnumeration* gHeld = nullptr;  // the case's own process only

// Holds the transport's callback on the first report until the exit handler releases it, so
// NetEnumerate is still running when exit begins.
std::uint16_t holdOnFirstPort(const NETPORTINFO*) {
  std::unique_lock hold(gHeld->mutex);
  gHeld->inside = true;
  gHeld->changed.notify_all();
  gHeld->changed.wait(hold, [] { return gHeld->released; });
  return 1;
}

// The callback for the later call, which must be refused with NET_FAIL.
std::uint16_t takeEveryPort(const NETPORTINFO*) {
  return 1;
}

// Registered before the transport's load, so the exit runs it after the
// library's destructors: the call inside ends as usual, a later one is refused.
void afterTheLibrarysEnd() {
  // No thread means the case failed before the enumeration started. _exit(3) reports that without
  // running the remaining handlers.
  if (!gHeld->thread.joinable()) ::_exit(3);
  {
    std::lock_guard hold(gHeld->mutex);
    gHeld->released = true;
  }
  gHeld->changed.notify_all();
  // The join waits for NetEnumerate to return, which happens after the library's destructors have
  // run.
  gHeld->thread.join();
  const bool callEnded = gHeld->result == NET_OKAY;
  const bool laterRefused = gHeld->entries.NetEnumerate(&takeEveryPort) == NET_FAIL;
  std::fprintf(stderr, "call inside: %d, later call: %s\n", gHeld->result,
               laterRefused ? "refused" : "admitted");
  ::_exit(callEnded && laterRefused ? 0 : 3);
}

TEST_F(NetWareTest, TheProgramsExitLeavesTheTransportToACallStillInside) {
  wf::testing::inOwnProcess(
      [this] {
        startNetwork();
        giveWorld(kWorld);
        gHeld = new HeldEnumeration;
        // Registered before loadTransport, so atexit's reverse order runs it after anything
        // registered during the load.
        std::atexit(&afterTheLibrarysEnd);
        ASSERT_TRUE(loadTransport());
        gHeld->entries = harness->entries();
        gHeld->thread = std::thread([] { gHeld->result = gHeld->entries.NetEnumerate(&holdOnFirstPort); });
        std::unique_lock hold(gHeld->mutex);
        // Waits up to two minutes for the callback to be inside. If it never is, the case fails
        // before exit.
        ASSERT_TRUE(gHeld->changed.wait_for(hold, std::chrono::minutes(2), [] { return gHeld->inside; }));
        // Unlocking first is needed: the exit handler locks this same mutex on this thread, and a
        // second lock by its owner would not return.
        hold.unlock();
        // std::exit runs static destructors and exit handlers. The process's code then comes from
        // the handler's _exit.
        std::exit(0);
      },
      0.2);
}

}  // namespace
}  // namespace wf::netware::testing
