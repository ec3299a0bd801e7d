// The contract suite against the mock transport under each transport's file
// name, and the harness's broker-side translation seen from the transport.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "broker/tests/mock_transport/mock_transport.h"
#include "transports/testing/contract_suite.h"

namespace wf::transports::testing {
namespace {

// Resolves a mock control export by name. A missing export records a non-fatal failure and returns
// null.
template <typename Fn>
Fn mockControl(TransportHarness& h, const char* name) {
  Fn f = moduleEntryAs<Fn>(h.module(), name);
  if (!f) ADD_FAILURE() << "the mock lacks " << name;
  return f;
}

// Builds a port named "PORT_<id>" whose node differs only in byte 5. Specific enumeration by node
// relies on that byte.
NETPORTINFO mockPort(std::uint16_t id, std::uint8_t nodeByte) {
  NETPORTINFO p{};
  std::snprintf(p.portName, sizeof p.portName, "PORT_%u", id);
  p.portId = id;
  p.node[5] = nodeByte;
  p.adapterClass = 2;
  return p;
}

// Overwrites any existing value, so each call points module loading back at the mock directory.
void useMockDirectory() {
  ::setenv("WRENFIELD_MODULE_PATH", (moduleDirectory() / "mock-transports").c_str(), 1);
}

// Builds one contract case: the mock loaded under a given transport's file name and network bit.
// lifetimeCases is off for these subjects.
ContractSubject mockSubject(const char* file, std::uint32_t bit, bool exportsShutDown) {
  ContractSubject s;
  s.name = file;
  s.fileName = file;
  s.networkBit = bit;
  s.exportsShutDown = exportsShutDown;
  s.lifetimeCases = false;
  // Resets the mock, then adds ports 7 and 9 with node bytes 1 and 2, which later enumeration
  // reports.
  s.prepare = [](TransportHarness& h) {
    mockControl<decltype(&MockTransportReset)>(h, "MockTransportReset")();
    auto add = mockControl<decltype(&MockTransportAddPort)>(h, "MockTransportAddPort");
    const NETPORTINFO a = mockPort(7, 1), b = mockPort(9, 2);
    add(&a);
    add(&b);
  };
  // Raises NETEVENT_RESYNC with no payload on the given port.
  s.raiseEvent = [](TransportHarness& h, std::uint16_t port) {
    mockControl<decltype(&MockTransportRaiseEvent)>(h, "MockTransportRaiseEvent")(port, NETEVENT_RESYNC,
                                                                                  nullptr);
  };
  // Injects a fixed eight-byte packet. The array is static, so it outlives the call.
  s.deliverData = [](TransportHarness& h, std::uint16_t port) {
    static const std::uint8_t alert[] = {0xA5, 0x00, 0x05, 0x00, 0xFF, 0x01, 0x02, 0x03};
    mockControl<decltype(&MockTransportInjectData)>(h, "MockTransportInjectData")(port, alert, sizeof alert);
  };
  return s;
}

class MockModulePath : public ::testing::Environment {
  void SetUp() override { useMockDirectory(); }
};
// The registered environment sets the module path before any test runs. gtest owns the object, and
// the pointer is only held.
const auto* const mockPath = ::testing::AddGlobalTestEnvironment(new MockModulePath);

// Five subjects, one per transport. Only corcl32 is declared without a shutdown export. Each case
// is named from the subject's name.
INSTANTIATE_TEST_SUITE_P(Mock, TransportContract,
                         ::testing::Values(mockSubject("cornw32", BCE_NET_NETWARE, true),
                                           mockSubject("corip32", BCE_NET_IP, true),
                                           mockSubject("coripx32", BCE_NET_IPX, true),
                                           mockSubject("corcl32", BCE_NET_CORLINK, false),
                                           mockSubject("corp2p32", BCE_NET_PEER, true)),
                         [](const auto& info) { return info.param.name; });

class HarnessTranslation : public ::testing::Test {
 protected:
  // Loads under an upper-case name with an extension, where the suite uses the bare lower-case
  // one. Enumeration runs here so ports 7 and 9 already have handles.
  void SetUp() override {
    useMockDirectory();
    std::string error;
    harness = TransportHarness::load("CORIPX32.DLL", BCE_NET_IPX, &error);
    ASSERT_TRUE(harness) << error;
    mockSubject("coripx32", BCE_NET_IPX, true).prepare(*harness);
    ASSERT_EQ(harness->enumerate(), NET_OKAY);
  }
  // Reads the mock's call log into a 4096-byte buffer and returns it as a C string.
  std::string calls() {
    char log[4096];
    mockControl<decltype(&MockTransportCallLog)>(*harness, "MockTransportCallLog")(log, sizeof log);
    return log;
  }
  std::unique_ptr<TransportHarness> harness;
};

TEST_F(HarnessTranslation, HandlesMapToReportedPortIdsAndTheWorkstationPassesThrough) {
  // Handles follow report order: port 7 first, then port 9.
  ASSERT_EQ(harness->handleOf(7), kFirstHandle);
  ASSERT_EQ(harness->handleOf(9), kFirstHandle + 1);
  char buffer[64] = {};
  std::uint16_t length = sizeof buffer;
  // The mock's default answer spells out the port and item it received, here port 9 for the second
  // handle.
  EXPECT_EQ(harness->getInfo(kFirstHandle + 1, 135, buffer, &length), NET_OKAY);
  EXPECT_EQ(std::string(buffer, length), "info-9-135");
  length = sizeof buffer;
  // The workstation handle reaches the transport as port 65535.
  EXPECT_EQ(harness->getInfo(BCE_WORKSTATION_HANDLE, 8, buffer, &length), NET_OKAY);
  EXPECT_EQ(std::string(buffer, length), "info-65535-8");
  EXPECT_EQ(harness->setInfo(kFirstHandle, 136, "x", 1), NET_OKAY);
  EXPECT_NE(calls().find("NetSetInfo 7 136 x"), std::string::npos) << calls();
  // A negative answer comes back zero-extended.
  length = sizeof buffer;
  // A null buffer draws a negative answer, which the cast turns into 0xFFF7, the image of -9.
  EXPECT_EQ(harness->getInfo(kFirstHandle, 8, nullptr, &length), 0xFFF7);
}

// Collects each block handed to keepBlock. Cleared before the case that uses it.
std::vector<std::string> scriptedBlocks;
int32_t keepBlock(const void* item, uint16_t length) {
  scriptedBlocks.emplace_back(static_cast<const char*>(item), length);
  return 0;
}

TEST_F(HarnessTranslation, ScriptedItemsAnswerInPlaceOfTheDefaultsAndSetsAreLoggedInHex) {
  auto scriptGet = mockControl<decltype(&MockTransportScriptGet)>(*harness, "MockTransportScriptGet");
  auto queueSet =
      mockControl<decltype(&MockTransportQueueSetResult)>(*harness, "MockTransportQueueSetResult");
  auto setsOf = mockControl<decltype(&MockTransportSets)>(*harness, "MockTransportSets");
  const std::uint8_t nickname[] = {'N', 'I', 'C', 'K', 0, 0};
  // Scripts item 5 for port 9 only. The six bytes are cut to the caller's four-byte buffer.
  scriptGet(9, 5, NET_OKAY, nickname, sizeof nickname, 0);
  const std::uint8_t entries[] = {1, 'A', 0, 2, 'B', 0, 2, 'C'};
  // With 3 as the last argument, the item proc receives these eight bytes as three blocks of 3, 3
  // and 2 bytes.
  scriptGet(BCE_WORKSTATION_HANDLE, 2, NET_OKAY, entries, sizeof entries, 3);
  // A scripted -7 comes back through the uint16_t cast as 0xFFF9.
  scriptGet(BCE_WORKSTATION_HANDLE, 5, -7, nullptr, 0, 0);

  char buffer[4] = {};
  std::uint16_t length = sizeof buffer;
  EXPECT_EQ(harness->getInfo(kFirstHandle + 1, 5, buffer, &length), NET_OKAY);
  EXPECT_EQ(std::string(buffer, length), "NICK") << "cut to the caller's buffer";
  length = sizeof buffer;
  EXPECT_EQ(harness->getInfo(kFirstHandle, 5, buffer, &length), NET_OKAY);
  EXPECT_EQ(std::string(buffer, length), "info") << "another port keeps the default";
  scriptedBlocks.clear();
  EXPECT_EQ(harness->getInfo(BCE_WORKSTATION_HANDLE, 2, nullptr, nullptr, &keepBlock), NET_OKAY);
  EXPECT_EQ(scriptedBlocks, (std::vector<std::string>{std::string("\1A\0", 3), std::string("\2B\0", 3),
                                                      std::string("\2C", 2)}));
  length = sizeof buffer;
  EXPECT_EQ(harness->getInfo(BCE_WORKSTATION_HANDLE, 5, buffer, &length), 0xFFF9);

  // Queued set results are used once each, in order: -5 comes back as 0xFFFB and 0xFB91 passes
  // unchanged. After that the default NET_OKAY answers.
  queueSet(BCE_WORKSTATION_HANDLE, 3, -5);
  queueSet(BCE_WORKSTATION_HANDLE, 3, 0xFB91);
  const std::uint8_t added[] = {2, 'P', 'C', '1', 0};
  EXPECT_EQ(harness->setInfo(BCE_WORKSTATION_HANDLE, 3, added, sizeof added), 0xFFFB);
  EXPECT_EQ(harness->setInfo(BCE_WORKSTATION_HANDLE, 3, added, sizeof added), 0xFB91);
  EXPECT_EQ(harness->setInfo(BCE_WORKSTATION_HANDLE, 3, added, sizeof added), NET_OKAY) << "queue used up";
  EXPECT_EQ(harness->setInfo(kFirstHandle, 5, nullptr, 0), NET_OKAY);
  char sets[256];
  setsOf(sets, sizeof sets);
  // Every set is logged, failed ones included, as port, item and hex payload separated by '|'. The
  // empty set on port 7 leaves a trailing space.
  EXPECT_EQ(std::string(sets), "65535 3 0250433100|65535 3 0250433100|65535 3 0250433100|7 5 ");
}

TEST_F(HarnessTranslation, WriteCarriesTheStatusHintAndReportsATruncatedReply) {
  // A seven-byte reply, longer than the four-byte capacity passed to write.
  const std::uint8_t reply[] = {0xA5, 0x00, 0x04, 0x10, 0x01, 0xAA, 0xBB};
  mockControl<decltype(&MockTransportSetWriteReply)>(*harness, "MockTransportSetWriteReply")(reply,
                                                                                             sizeof reply);
  // On IPX the status preset is 0, which the call log confirms. The mock reports the truncation
  // through status and the full length, and the result 5 matches the five request bytes.
  const WriteOutcome out = harness->write(9, {0xA5, 0x00, 0x02, 0x10, 0x01}, 4, 1);
  EXPECT_EQ(out.result, 5);
  EXPECT_EQ(out.status, NET_STATUS_TRUNCATED);
  EXPECT_EQ(out.replyLength, sizeof reply);
  EXPECT_EQ(out.reply, std::vector<std::uint8_t>(reply, reply + 4));
  EXPECT_NE(calls().find("NetWrite 9 1 status 0"), std::string::npos) << calls();
}

TEST_F(HarnessTranslation, SpecificEnumerationsReportThroughTheSameCallback) {
  harness->clearReports();
  NETADDRESS address{};
  address.ipx[5] = 2;  // the node of port 9 at the IPX part's node offset
  EXPECT_EQ(harness->enumSpecific(address), NET_OKAY);
  ASSERT_EQ(harness->reports().size(), 1u);
  EXPECT_EQ(harness->reports()[0].portId, 9);
  // No port has node byte 3, so the enumeration fails and adds no report. An unknown port name
  // fails the same way.
  address.ipx[5] = 3;
  EXPECT_EQ(harness->enumSpecific(address), NET_FAIL);
  EXPECT_EQ(harness->enumSpecificPort("NO_SUCH_PORT"), NET_FAIL);
  EXPECT_EQ(harness->reports().size(), 1u);
}

TEST_F(HarnessTranslation, EventsCarryTheNewNameOrNode) {
  ASSERT_EQ(harness->registerEvents(), NET_OKAY);
  auto raise = mockControl<decltype(&MockTransportRaiseEvent)>(*harness, "MockTransportRaiseEvent");
  char name[BCE_NAME_LENGTH] = "NEWNAME_P1";
  const std::uint8_t node[6] = {1, 2, 3, 4, 5, 6};
  // The name buffer is BCE_NAME_LENGTH bytes, the bound onEvent reads up to.
  raise(7, NETEVENT_RENAMED, name);
  raise(9, NETEVENT_ADDRESS_CHANGED, node);
  // Waits up to ten seconds for both events before reading them.
  ASSERT_TRUE(harness->waitForEvents(2, 10'000));
  const auto events = harness->events();
  EXPECT_EQ(events[0].code, static_cast<std::uint32_t>(NETEVENT_RENAMED));
  EXPECT_EQ(events[0].name, "NEWNAME_P1");
  EXPECT_EQ(events[1].portId, 9u);
  EXPECT_EQ(events[1].node, (std::array<std::uint8_t, 6>{1, 2, 3, 4, 5, 6}));
}

TEST(TransportHarnessLoad, OneHarnessAtATimeAndMissingLibrariesFail) {
  useMockDirectory();
  std::string error;
  // The error names the module that could not be loaded.
  EXPECT_FALSE(TransportHarness::load("nosuch32.dll", BCE_NET_IPX, &error));
  EXPECT_NE(error.find("nosuch32"), std::string::npos);
  auto first = TransportHarness::load("cornw32", BCE_NET_NETWARE, &error);
  ASSERT_TRUE(first) << error;
  // Refused while `first` is live. Resetting it clears `live`, so the same load then succeeds.
  EXPECT_FALSE(TransportHarness::load("corip32", BCE_NET_IP, &error));
  first.reset();
  EXPECT_TRUE(TransportHarness::load("corip32", BCE_NET_IP, &error)) << error;
}

TEST(TransportHarnessLoad, MissingEntryPointsAnswerOneAndNearMissNamesStayUnbound) {
  // The platform's test library exports only NetGetVersion and "NetShutdown".
  ::setenv("WRENFIELD_MODULE_PATH", (moduleDirectory() / "testmodules").c_str(), 1);
  // Restores the mock path when the case ends, even if an ASSERT returns early.
  struct MockPathAgain {
    ~MockPathAgain() { useMockDirectory(); }  // the cases after this one load the mocks
  } again;
  std::string error;
  auto h = TransportHarness::load("testnet32", BCE_NET_CORLINK, &error);
  ASSERT_TRUE(h) << error;
  // Only NetGetVersion is bound. Every other call below gets NET_FAIL, and shutDown reports false
  // because "NetShutdown" does not bind as NetShutDown.
  EXPECT_TRUE(h->entries().NetGetVersion);
  std::uint16_t length = 0;
  EXPECT_EQ(h->getInfo(BCE_WORKSTATION_HANDLE, 8, nullptr, &length), NET_FAIL);
  EXPECT_EQ(h->setInfo(BCE_WORKSTATION_HANDLE, 18, nullptr, 0), NET_FAIL);
  EXPECT_EQ(h->enumerate(), NET_FAIL);
  EXPECT_EQ(h->write(0, {1}, 0, 0).result, NET_FAIL);
  EXPECT_FALSE(h->shutDown());
}

}  // namespace
}  // namespace wf::transports::testing
