// Discovery against simulated adapters of both families and media: the
// reports, kept ids, the collectors' rules, specific and logical-port
// enumerations, and the contract suite on the library itself.
#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "coripx_fixture.h"
#include "eventually.h"
#include "sim/adapter/adapter_model.h"
#include "transports/testing/contract_suite.h"

namespace wf::coripx::testing {
namespace {

using sim::adapter::AdapterSimulator;
using sim::adapter::tokenRingOrder;
using transports::testing::TransportContract;

// enumerate runs on a second thread in one test, so appends from the collector and the test
// thread's reads and clears of gReports must not overlap.
std::mutex gReportsMutex;
// Copies of every record passed to collectPort since the last clearReports, in arrival order.
std::vector<NETPORTINFO> gReports;

// Keeps a copy of each record and answers 1 so enumeration goes on. Answering 0 ends it, as
// stopAtFirst shows.
std::uint16_t collectPort(const NETPORTINFO* p) {
  std::lock_guard g(gReportsMutex);
  gReports.push_back(*p);
  return 1;
}
// Records one port, then answers 0. ACallbackAnsweringZeroEndsTheEnumeration expects exactly one
// report from this.
std::uint16_t stopAtFirst(const NETPORTINFO* p) {
  collectPort(p);
  return 0;
}
// Counts calls to countSecond. The concurrent-enumeration test expects it to stay 0.
std::atomic<int> gSecondCollector{0};
std::uint16_t countSecond(const NETPORTINFO*) {
  ++gSecondCollector;
  return 1;
}
// Returns a copy taken under the lock, so callers can iterate without holding the mutex while
// another thread appends.
std::vector<NETPORTINFO> reports() {
  std::lock_guard g(gReportsMutex);
  return gReports;
}
void clearReports() {
  std::lock_guard g(gReportsMutex);
  gReports.clear();
}

// A failed load is a non-fatal expectation that carries the loader's message. It falls back to a
// default AdapterConfig so the caller can go on. corlinkIpx is forced on whichever file was read.
AdapterConfig profile(const char* file) {
  std::string error;
  auto c = sim::adapter::loadAdapter(std::filesystem::path(WF_SIM_PROFILE_DIR) / file, &error);
  EXPECT_TRUE(c) << error;
  AdapterConfig config = c.value_or(AdapterConfig{});
  config.corlinkIpx = true;
  return config;
}

// kWorld uses this node unchanged for PB1's ports, not passed through tokenRingOrder, because PB1
// is given media 1.
const Node kPb1Universal = {0x00, 0x00, 0xC0, 0x4A, 0x10, 0x09};
const Node kKbUniversal = {0x00, 0x00, 0xC0, 0x5B, 0x22, 0x09};

// PB (multi-port, media 2), PB1 (multi-port, media 1), KS ("RU_VA_1", media
// 2) and KB ("RU_VB_2", media 1).
void startWorld(AdapterSimulator& sim) {
  // ASSERT_TRUE in a void helper returns only from startWorld, so on failure SetUp goes on with
  // fewer adapters.
  std::string error;
  ASSERT_TRUE(sim.addAdapter("PB", profile("portbay-npa.adapter"), &error)) << error;
  AdapterConfig pb1 = profile("portbay-npa.adapter");
  // PB1 reuses PB's profile with media 1, its own node and its own name, so the two multi-port
  // adapters report as distinct ports.
  pb1.media = 1;
  pb1.universal = kPb1Universal;
  pb1.name = "PORTBAY_M1";
  ASSERT_TRUE(sim.addAdapter("PB1", pb1, &error)) << error;
  ASSERT_TRUE(sim.addAdapter("KS", profile("kestrel-single.adapter"), &error)) << error;
  // KB does the same for the single-port profile. Its changed modelTag goes with the adapterClass
  // of 1 that kWorld expects, against 16 for KS.
  AdapterConfig kb = profile("kestrel-single.adapter");
  kb.media = 1;
  kb.universal = kKbUniversal;
  kb.modelTag = "RU_VB_2";
  kb.name = "KESTREL_B";
  ASSERT_TRUE(sim.addAdapter("KB", kb, &error)) << error;
}

// Name and portKind identify a reported port. The other fields are compared against its record.
struct Expected {
  const char* name;
  Node node;
  std::uint16_t adapterClass, portKind, flags;
};

class CorIpxDiscovery : public CorIpxTest {
 protected:
  void SetUp() override {
    CorIpxTest::SetUp();
    // Reports are cleared before the adapters start, so nothing from an earlier test is counted.
    clearReports();
    startWorld(sim);
  }
  // Linear search for the first record with this name and kind. The pointer refers into all, so it
  // is valid only while that vector lives. nullptr means no match.
  const NETPORTINFO* reported(const std::vector<NETPORTINFO>& all, const char* name, std::uint16_t kind) {
    for (const auto& p : all)
      if (std::string(p.portName) == name && p.portKind == kind) return &p;
    return nullptr;
  }
  AdapterSimulator sim;
};

// Eight ports: kinds 0x0101, 1 and 2 for each multi-port adapter, and kind 0 for each single-port
// one. Media-2 adapters expect their node through tokenRingOrder with 2, while media-1 ones expect
// the universal node as is and set the 0x8000 flag bit, e.g. PORTBAY_M1 0x8003 against PORTBAY_1
// 0x0003.
const Expected kWorld[] = {
    {"PORTBAY_1", tokenRingOrder({0x00, 0x00, 0xC0, 0x4A, 0x10, 0x01}, 2), 4, 0x0101, 0x0003},
    {"PORTBAY_1", tokenRingOrder({0x00, 0x00, 0xC0, 0x4A, 0x10, 0x01}, 2), 4, 1, 0x0002},
    {"PORTBAY_1", tokenRingOrder({0x00, 0x00, 0xC0, 0x4A, 0x10, 0x01}, 2), 4, 2, 0x0002},
    {"PORTBAY_M1", kPb1Universal, 4, 0x0101, 0x8003},
    {"PORTBAY_M1", kPb1Universal, 4, 1, 0x8002},
    {"PORTBAY_M1", kPb1Universal, 4, 2, 0x8002},
    {"KESTREL_7", tokenRingOrder({0x00, 0x00, 0xC0, 0x5B, 0x22, 0x07}, 2), 16, 0, 0x0003},
    {"KESTREL_B", kKbUniversal, 1, 0, 0x8003},
};

TEST_F(CorIpxDiscovery, EveryPortOfBothFamiliesIsReportedOnceWithItsRecord) {
  start();
  EXPECT_EQ(ipx->enumerate(&collectPort), 0);
  const auto all = reports();
  // All eight name-and-kind pairs are distinct and each is found below, so a size of eight means
  // each port was reported exactly once.
  EXPECT_EQ(all.size(), std::size(kWorld));
  std::vector<std::uint16_t> ids;
  for (const Expected& e : kWorld) {
    SCOPED_TRACE(std::string(e.name) + " kind " + std::to_string(e.portKind));
    const NETPORTINFO* p = reported(all, e.name, e.portKind);
    ASSERT_TRUE(p);
    EXPECT_EQ(Node(std::to_array(p->node)), e.node);
    EXPECT_EQ(p->adapterClass, e.adapterClass);
    EXPECT_EQ(p->flags, e.flags);
    EXPECT_EQ(p->connections, 0x8004u);
    EXPECT_STREQ(p->secondName, "");
    ids.push_back(p->portId);
  }
  // Sorting compares the ids regardless of report order: each port holds a distinct id from 1 to
  // 8.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::uint16_t>{1, 2, 3, 4, 5, 6, 7, 8})) << "ids from 1, one per port";

  // Found again: the same ids, no new records.
  clearReports();
  // A second walk must keep portCount at eight and give each port its earlier id, so known ports
  // are matched rather than added.
  EXPECT_EQ(ipx->enumerate(&collectPort), 0);
  EXPECT_EQ(ipx->portCount(), std::size(kWorld));
  EXPECT_EQ(reports().size(), std::size(kWorld));
  for (const NETPORTINFO& again : reports()) {
    // all still holds the first walk's copies, so each new report is looked up there by name and
    // kind.
    const NETPORTINFO* first = reported(all, again.portName, again.portKind);
    ASSERT_TRUE(first);
    EXPECT_EQ(again.portId, first->portId);
  }
}

// The class tells the adapter's kind, so the parallel ports share it with the
// serial port when there is one (and NetWare's reports of them merge).
TEST_F(CorIpxDiscovery, AnAdapterWithoutASerialPortHasClassTwo) {
  // A second simulator, local to the test, adds one adapter beside the fixture's four. Only that
  // adapter's reports go into classByKind.
  AdapterSimulator only;
  std::string error;
  AdapterConfig c = profile("portbay-npa.adapter");
  // With serialPort off, only kinds 1 and 2 are expected, both with class 2, against class 4 for
  // PORTBAY_1's ports.
  c.serialPort = false;
  c.universal = {0x00, 0x00, 0xC0, 0x4A, 0x30, 0x03};
  c.name = "PARALLEL_ONLY";
  ASSERT_TRUE(only.addAdapter("PO", c, &error)) << error;
  start();
  ASSERT_EQ(ipx->enumerate(&collectPort), 0);
  std::map<std::uint16_t, std::uint16_t> classByKind;
  for (const auto& p : reports())
    if (std::string(p.portName) == "PARALLEL_ONLY") classByKind[p.portKind] = p.adapterClass;
  EXPECT_EQ(classByKind, (std::map<std::uint16_t, std::uint16_t>{{1, 2}, {2, 2}}));
}

TEST_F(CorIpxDiscovery, RecordsKeepTheWireDetails) {
  // KS gets flash-capable before start. The checks below read the library's stored IPXPORT records
  // rather than the reports.
  sim.apply("KS.flash-capable = 1", {});
  start();
  ASSERT_EQ(ipx->enumerate(&collectPort), 0);
  const auto all = reports();
  const NETPORTINFO* ks = reported(all, "KESTREL_7", 0);
  const NETPORTINFO* pb = reported(all, "PORTBAY_1", 2);
  ASSERT_TRUE(ks && pb);
  // FindPortById maps a reported portId back to the library's own record.
  const IPXPORT* k = ipx->FindPortById(ks->portId);
  const IPXPORT* p = ipx->FindPortById(pb->portId);
  ASSERT_TRUE(k && p);
  EXPECT_EQ(k->LpaAdapter, 1u);
  EXPECT_EQ(k->NodeAsIs, 0u);
  EXPECT_EQ(k->ReplyFlag, 0x40u);
  EXPECT_EQ(k->Address.socket, wire::kDataSocket);
  EXPECT_EQ(k->Address.node, k->Node) << "the sender's node as the adapter sent it";
  EXPECT_EQ(p->LpaAdapter, 0u);
  EXPECT_EQ(p->PortNumber, 2);
  // Password is compared as seven raw bytes, so no terminator is needed.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p->Password.data()), 7), "BAYPASS");
  // Lookup by port number and node must return the very record found by id.
  EXPECT_EQ(ipx->FindPortByNumberAndNode(2, p->Node), p);
  // 99 is beyond the eight ids handed out, so no record is found.
  EXPECT_EQ(ipx->FindPortById(99), nullptr);
}

// One adapter answering both queries: its NPA reply finds the port that its
// "LPA Parameters2" made by port number and node.
TEST_F(CorIpxTest, AnAdapterOnBothSocketsGetsOneRecordPerPort) {
  // Both profiles share one node and name, so the single-port and multi-port replies seem to come
  // from one adapter.
  AdapterConfig single = profile("kestrel-single.adapter"), multi = profile("portbay-npa.adapter");
  single.universal = multi.universal = {0x00, 0x00, 0xC0, 0x33, 0x44, 0x55};
  single.name = multi.name = "BOTH";
  const Node t = tokenRingOrder(multi.universal, 2);
  // Declared before the adapters: their threads run the scripts until they go.
  const Bytes parameters = sim::adapter::AdapterModel(single).ipxParameters2(0);
  const Bytes npa = sim::adapter::AdapterModel(multi).ipxEnumeration();
  // Two scripted sockets on node t: the query socket serves the Parameters2 reply, and the data
  // socket serves the NPA enumeration.
  ScriptedAdapter query(t, wire::kQuerySocket), data(t, wire::kDataSocket);
  query.script([&](const Bytes& in) {
    // Acks get no answer. Any other packet gets an ack followed by the Parameters2 reply.
    return in[0] & wire::kAck ? std::vector<Bytes>{} : std::vector<Bytes>{ackOf(in), parameters};
  });
  data.script([&](const Bytes& in) {
    if (in[0] & wire::kAck) return std::vector<Bytes>{};
    // Only a request whose byte 3 is 0 gets the NPA data, tagged with that request's byte 2. Other
    // requests are only acknowledged.
    if (in[3] != 0) return std::vector<Bytes>{ackOf(in)};
    return std::vector<Bytes>{ackOf(in), taggedPiece(in[2], 0, wire::kTagNpa, npa)};
  });
  clearReports();
  start();
  ASSERT_EQ(ipx->enumerate(&collectPort), 0);
  std::set<std::uint16_t> ids;
  for (const auto& p : reports()) ids.insert(p.portId);
  // Ids 1 to 3 and a portCount of 3 show that the Parameters2 port and the NPA's three ports give
  // three records, not four.
  EXPECT_EQ(ids, (std::set<std::uint16_t>{1, 2, 3}));
  EXPECT_EQ(ipx->portCount(), 3u);
}

TEST_F(CorIpxDiscovery, ACallbackAnsweringZeroEndsTheEnumeration) {
  start();
  // enumerate still answers 0 when the callback stops the walk early.
  EXPECT_EQ(ipx->enumerate(&stopAtFirst), 0);
  EXPECT_EQ(reports().size(), 1u);
}

TEST_F(CorIpxDiscovery, ASecondEnumerationWhileOneCollectsReturnsAfterItsBroadcasts) {
  start();
  // -1 stands for "not yet returned", so the check below sees only the first walk's own result.
  std::atomic<int> firstResult{-1};
  Thread first("first-enum", [&](std::stop_token) { firstResult = ipx->enumerate(&collectPort); });
  // Once the first has reported a port it collects until answers stop for
  // its quiet time (500 ms here), well past the second's 300 ms lead-in.
  ASSERT_TRUE(wf::testing::eventually([] { return !reports().empty(); }));
  // Reset just before the second call, so only calls made during it are counted.
  gSecondCollector = 0;
  EXPECT_EQ(ipx->enumerate(&countSecond), 0);
  first = Thread();
  EXPECT_EQ(firstResult.load(), 0);
  EXPECT_EQ(gSecondCollector.load(), 0) << "only the first collector reports";
  std::set<std::uint16_t> ids;
  for (const auto& p : reports()) ids.insert(p.portId);
  // A set of distinct ids is used because answers to both broadcasts may report a port more than
  // once. The count must still be eight.
  EXPECT_EQ(ids.size(), std::size(kWorld)) << "the answers to both broadcasts, each port once a reply";
}

TEST_F(CorIpxDiscovery, UntrustworthyRepliesReportNothing) {
  // Each fault goes to a fresh adapter named FAULTY. npa-error uses the multi-port profile and the
  // other three use the single-port one, chosen by the prefix below.
  const char* faults[] = {"entry-length = 0", "entry-length = past-end", "garbage = 1", "npa-error = 1"};
  for (const char* fault : faults) {
    SCOPED_TRACE(fault);
    AdapterSimulator only;
    std::string error;
    AdapterConfig c =
        profile(std::string(fault).starts_with("npa") ? "portbay-npa.adapter" : "kestrel-single.adapter");
    c.universal = {0x00, 0x00, 0xC0, 0x01, 0x02, 0x03};
    c.name = "FAULTY";
    ASSERT_TRUE(only.addAdapter("F", c, &error)) << error;
    ASSERT_TRUE(only.apply(std::string("F.") + fault, {}, &error)) << error;
    // Resetting and restarting the library each round keeps ports from an earlier round out of
    // this one.
    ipx.reset();
    clearReports();
    start();
    EXPECT_EQ(ipx->enumerate(&collectPort), 0);
    // The fixture's four adapters still report. Only a port named FAULTY fails the round, and an
    // empty list passes.
    for (const auto& p : reports()) EXPECT_STRNE(p.portName, "FAULTY");
  }
}

TEST_F(CorIpxDiscovery, AnUnterminatedNameKeepsTwentyFourCharacters) {
  // KB's name arrives without a terminator. The reported name must stop at 24 characters, all 'N'
  // from the simulator.
  sim.apply("KB.name-unterminated = 1", {});
  start();
  ASSERT_EQ(ipx->enumerate(&collectPort), 0);
  bool found = false;
  // KB is picked out by adapterClass 1, since its name is no longer KESTREL_B.
  for (const auto& p : reports())
    if (p.adapterClass == 1) {
      EXPECT_EQ(std::string(p.portName), std::string(24, 'N'));
      found = true;
    }
  EXPECT_TRUE(found);
}

TEST_F(CorIpxDiscovery, EachPortIsFoundAgainByItsAddress) {
  start();
  ASSERT_EQ(ipx->enumerate(&collectPort), 0);
  const auto all = reports();
  for (const NETPORTINFO& p : all) {
    SCOPED_TRACE(std::string(p.portName) + " kind " + std::to_string(p.portKind));
    NETADDRESS address{};
    // For a known id, getSpecificAddr fills the address and answers 0. enumSpecific with that
    // address must report that one port only.
    ASSERT_EQ(ipx->getSpecificAddr(p.portId, &address), 0);
    clearReports();
    EXPECT_EQ(ipx->enumSpecific(&address, &collectPort), 0);
    const auto again = reports();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].portId, p.portId);
  }
  NETADDRESS unknown{};
  // An id no port holds answers 1.
  EXPECT_EQ(ipx->getSpecificAddr(99, &unknown), 1);

  NETADDRESS pb{};
  ASSERT_EQ(ipx->getSpecificAddr(reported(all, "PORTBAY_1", 1)->portId, &pb), 0);
  // Once PB is silent, the address obtained before no longer finds its port, so enumSpecific
  // answers 1 and reports nothing.
  sim.apply("PB.silent = 1", {});
  clearReports();
  EXPECT_EQ(ipx->enumSpecific(&pb, &collectPort), 1) << "a silent adapter is not found";
  EXPECT_TRUE(reports().empty());
}

// Stores a port under its nickname: six bytes from NETADDRESS_IPX_NODE, fourteen from
// NETADDRESS_IPX_ADDRESS, the class as one byte and the kind as two bytes written by storeLe16.
void writeNickname(const char* name, const NETADDRESS& address, std::uint8_t adapterClass,
                   std::uint16_t kind) {
  const auto* a = reinterpret_cast<const std::uint8_t*>(&address);
  setCorIpxValue(name, "Address", REG_BINARY, Bytes(a + NETADDRESS_IPX_NODE, a + NETADDRESS_IPX_NODE + 6));
  setCorIpxValue(name, "NetAddress", REG_BINARY,
                 Bytes(a + NETADDRESS_IPX_ADDRESS, a + NETADDRESS_IPX_ADDRESS + 14));
  setCorIpxValue(name, "AdapterType", REG_BINARY, {adapterClass});
  Bytes portType(2);
  storeLe16(portType.data(), kind);
  setCorIpxValue(name, "PortType", REG_BINARY, portType);
}

TEST_F(CorIpxDiscovery, LogicalPortsAreFoundByTheirRegistryNames) {
  start();
  ASSERT_EQ(ipx->enumerate(&collectPort), 0);
  const auto all = reports();
  struct Case {
    const char* nickname;
    const char* port;
    std::uint16_t kind;
  };
  const Case cases[] = {
      {"Lab Kestrel", "KESTREL_7", 0}, {"Desk B", "KESTREL_B", 0}, {"Bay two", "PORTBAY_1", 2}};
  for (const Case& c : cases) {
    const NETPORTINFO* p = reported(all, c.port, c.kind);
    ASSERT_TRUE(p);
    NETADDRESS address{};
    ASSERT_EQ(ipx->getSpecificAddr(p->portId, &address), 0);
    writeNickname(c.nickname, address, static_cast<std::uint8_t>(p->adapterClass), p->portKind);
  }
  // Broken's Address has three bytes instead of the six that writeNickname stores.
  // enumSpecificPort must answer 1 for it.
  setCorIpxValue("Broken", "Address", REG_BINARY, {1, 2, 3});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nickname);
    clearReports();
    EXPECT_EQ(ipx->enumSpecificPort(c.nickname, &collectPort), 0);
    const auto found = reports();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_STREQ(found[0].portName, c.port);
    // A port found by nickname carries the nickname in secondName.
    EXPECT_STREQ(found[0].secondName, c.nickname);
  }
  EXPECT_EQ(ipx->enumSpecificPort("Nobody", &collectPort), 1);
  EXPECT_EQ(ipx->enumSpecificPort("lab kestrel", &collectPort), 1) << "names compare exactly";
  EXPECT_EQ(ipx->enumSpecificPort("Broken", &collectPort), 1);
  // A name is read within the broker's 20-byte descriptor.
  char descriptor[20];
  std::memset(descriptor, 'X', sizeof descriptor);
  // Twenty 'X' bytes with no terminator. Read within those 20 bytes, the name matches no nickname.
  EXPECT_EQ(ipx->enumSpecificPort(descriptor, &collectPort), 1);

  // The next global enumeration names the ports too.
  clearReports();
  ASSERT_EQ(ipx->enumerate(&collectPort), 0);
  const auto named = reports();
  // Only the nicknamed kind-2 port of PORTBAY_1 is named. Its kind-1 port keeps an empty
  // secondName.
  EXPECT_STREQ(reported(named, "PORTBAY_1", 2)->secondName, "Bay two");
  EXPECT_STREQ(reported(named, "PORTBAY_1", 1)->secondName, "");
}

TEST_F(CorIpxDiscovery, ShutDownAfterAnEnumerationStopsEverything) {
  start();
  ASSERT_EQ(ipx->enumerate(&collectPort), 0);
  // After shutDown, all three enumeration calls answer 1.
  ipx->shutDown();
  EXPECT_EQ(ipx->enumerate(&collectPort), 1);
  NETADDRESS address{};
  EXPECT_EQ(ipx->enumSpecific(&address, &collectPort), 1);
  EXPECT_EQ(ipx->enumSpecificPort("x", &collectPort), 1);
}

// ---- The library: the contract and its exports ------------------------------------------

std::unique_ptr<AdapterSimulator> gContractWorld;

// Two single-port adapters: a rename concerns one port only, so each raises one event.
transports::testing::ContractSubject corIpxSubject() {
  transports::testing::ContractSubject s;
  s.name = "coripx32";
  s.fileName = "CORIPX32.DLL";
  s.networkBit = BCE_NET_IPX;
  // Address and open for an unknown port answer NET_FAIL, while a write to one answers NET_OKAY.
  s.unknownAddressAnswer = NET_FAIL;
  s.unknownOpenAnswer = NET_FAIL;
  s.unknownWriteAnswer = NET_OKAY;
  s.secondRegistrationRefused = true;
  s.shutDownEndsCalls = true;
  s.prepare = [](transports::testing::TransportHarness&) {
    setTimeScaleForTest(0.1);
    gContractWorld = std::make_unique<AdapterSimulator>();
    std::string error;
    // KA uses the profile as loaded. KB changes node and name, so there are two distinct
    // single-port adapters.
    AdapterConfig kb = profile("kestrel-single.adapter");
    kb.universal = {0x00, 0x00, 0xC0, 0x5B, 0x22, 0x09};
    kb.name = "KESTREL_B";
    ASSERT_TRUE(gContractWorld->addAdapter("KA", profile("kestrel-single.adapter"), &error)) << error;
    ASSERT_TRUE(gContractWorld->addAdapter("KB", kb, &error)) << error;
  };
  s.finish = [] { gContractWorld.reset(); };
  // An alert goes to the host that last sent the port a request: a request
  // first, then both adapters raise one; only the opened port's reaches a callback.
  s.deliverData = [](transports::testing::TransportHarness& h, std::uint16_t port) {
    ASSERT_GT(h.write(port, {0xA5, 0x00, 0x03, 0x50, 0x01, 0x00}, 256, 0).result, 0);
    const std::string alert = {'\xA5', 0x00, 0x04, 0x00, '\xF0', 0x01, 0x02};
    int raised = 0;
    // raiseAlert's results are summed, and at least one adapter must report raising the alert.
    for (const char* id : {"KA", "KB"}) raised += gContractWorld->adapter(id)->raiseAlert(1, alert);
    EXPECT_GE(raised, 1);
  };
  // Set 5 renames the adapter; the name changes each time, as a used one is refused.
  s.raiseEvent = [](transports::testing::TransportHarness& h, std::uint16_t port) {
    // The static counter gives "Renamed 1", "Renamed 2" and so on across calls in the process, so
    // no name repeats.
    static int renames = 0;
    // Room for 24 characters and a terminator.
    char name[25] = {};
    std::snprintf(name, sizeof name, "Renamed %d", ++renames);
    EXPECT_EQ(h.setInfo(h.handleOf(port), 5, name, sizeof name), NET_OKAY);
  };
  return s;
}

// The name generator uses the subject's name, coripx32, as the parameter's name.
INSTANTIATE_TEST_SUITE_P(CorIpx, TransportContract, ::testing::Values(corIpxSubject()),
                         [](const auto& info) { return info.param.name; });

TEST(CorIpxLibrary, ExportsItsVersionAndUnloadsCleanWithoutShutDown) {
  setTimeScaleForTest(0.1);
  AdapterSimulator world;
  std::string error;
  ASSERT_TRUE(world.addAdapter("PB", profile("portbay-npa.adapter"), &error)) << error;
  auto harness = transports::testing::TransportHarness::load("CORIPX32.DLL", BCE_NET_IPX, &error);
  ASSERT_TRUE(harness) << error;
  ASSERT_TRUE(harness->entries().NetGetVersion);
  EXPECT_EQ(harness->entries().NetGetVersion(), 0x0B11);
  EXPECT_EQ(harness->enumerate(), NET_OKAY);
  // PB alone reports its three ports, as PORTBAY_1 does in kWorld.
  EXPECT_EQ(harness->reports().size(), 3u);
  harness.reset();  // detach stops and joins the threads; ASan watches
  // Returns the time scale to 1 for later tests.
  setTimeScaleForTest(1);
}

// NetShutDown while a whole-network enumeration waits out its quiet time
// ends that wait at once: the program is ending, and nothing should wait
// for a walk whose result nobody wants. The quiet time here is 60 s.
TEST(CorIpxLibrary, ShutDownCutsAnEnumerationUnderWayShort) {
  setTimeScaleForTest(0.1);
  // At time scale 0.1, 600,000 ms becomes the 60 s quiet time named above.
  setCorIpxValue(nullptr, "EnumTimeout", REG_BINARY, {0xC0, 0x27, 0x09, 0x00});  // 600,000 ms
  AdapterSimulator world;
  std::string error;
  ASSERT_TRUE(world.addAdapter("PB", profile("portbay-npa.adapter"), &error)) << error;
  auto harness = transports::testing::TransportHarness::load("CORIPX32.DLL", BCE_NET_IPX, &error);
  ASSERT_TRUE(harness) << error;
  std::atomic<bool> ended{false};
  std::int32_t result = -1;
  std::thread walk([&] {
    result = harness->enumerate();
    ended = true;
  });
  // Its ports reported, the walk now waits for more until the quiet time ends.
  EXPECT_TRUE(wf::testing::eventually([&] { return harness->reports().size() == 3u; }));
  EXPECT_FALSE(ended);
  // shutDown comes from the test thread while the walk is still waiting.
  EXPECT_TRUE(harness->shutDown());
  EXPECT_TRUE(wf::testing::eventually([&] { return ended.load(); }, 2000))
      << "the walk waits out its quiet time";
  walk.join();
  // The cut-short walk still answers NET_OKAY.
  EXPECT_EQ(result, NET_OKAY);
  harness.reset();
  // Writes 0x1388 (5,000 ms in the same four-byte layout) as EnumTimeout for the tests that
  // follow.
  setCorIpxValue(nullptr, "EnumTimeout", REG_BINARY, {0x88, 0x13, 0, 0});
  setTimeScaleForTest(1);
}

}  // namespace
}  // namespace wf::coripx::testing
