// The contract suite itself; linked as objects into each transport's tests.
#include "transports/testing/contract_suite.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/module.h"
#include "testing/eventually.h"

namespace wf::transports::testing {
namespace {

// Time the transport gets to deliver what a test waits for (scaled).
constexpr std::uint32_t kDeliveryWait = 10'000;

// Starts at 0xFFFE and steps down past every reported id, so the answer is never a reported port:
// known ids {0xFFFE, 0xFFFD, 4} give 0xFFFC.
std::uint16_t unknownPort(const std::vector<std::uint16_t>& known) {
  std::uint16_t id = 0xFFFE;
  while (std::find(known.begin(), known.end(), id) != known.end()) --id;
  return id;
}

}  // namespace

// beforeLoad runs before the load so the transport sees its settings as it loads. prepare is
// called with no check, so every subject must set it. A failed load stops at the ASSERT, before
// prepare.
void TransportContract::SetUp() {
  if (GetParam().beforeLoad) GetParam().beforeLoad();
  std::string error;
  harness = TransportHarness::load(GetParam().fileName, GetParam().networkBit, &error);
  ASSERT_TRUE(harness) << error;
  GetParam().prepare(*harness);
}

// Port ids are gathered from every report so far, and each id is kept once in first-seen order:
// reports 5, 7, 5 give {5, 7}.
std::vector<std::uint16_t> TransportContract::enumeratePorts() {
  EXPECT_EQ(harness->enumerate(), NET_OKAY);
  std::vector<std::uint16_t> ids;
  for (const NETPORTINFO& p : harness->reports())
    if (std::find(ids.begin(), ids.end(), p.portId) == ids.end()) ids.push_back(p.portId);
  // This is only an EXPECT, so a short list still comes back; callers assert the size themselves
  // before they index into it.
  EXPECT_GE(ids.size(), 2u) << "the subject must bring up two ports";
  return ids;
}

// With refused false nothing is checked; the calls only exercise the transport, as the racing
// threads need. Any entry point the library lacks is skipped.
void TransportContract::callEveryEntry(std::uint16_t port, bool refused) {
  const NetEntryPoints& f = harness->entries();
  const std::size_t reportsBefore = harness->reports().size();
  auto expectRefused = [&](std::int32_t answer, const char* entry) {
    if (refused) {
      EXPECT_NE(answer, NET_OKAY) << entry;
    }
  };
  // A refused NetGetSpecificAddr must also leave the zeroed address untouched, byte for byte.
  if (f.NetGetSpecificAddr) {
    NETADDRESS address{};
    expectRefused(f.NetGetSpecificAddr(port, &address), "NetGetSpecificAddr");
    const NETADDRESS zero{};
    if (refused) {
      EXPECT_EQ(std::memcmp(&address, &zero, sizeof address), 0) << "a refused call fills nothing";
    }
  }
  if (f.NetOpen) expectRefused(harness->open(port), "NetOpen");
  if (f.NetClose) expectRefused(f.NetClose(port), "NetClose");
  if (f.NetWrite) {
    // NetWrite answers the data length on success, not NET_OKAY, so a refusal is checked as zero
    // bytes written.
    const std::int32_t written = harness->write(port, {0xA5, 0x00, 0x03, 0x50, 0x01, 0x00}, 64, 1).result;
    if (refused) {
      EXPECT_EQ(written, 0) << "NetWrite";
    }
  }
  std::uint8_t buffer[64] = {};
  std::uint16_t length = sizeof buffer;
  if (f.NetGetInfo) expectRefused(f.NetGetInfo(port, 129, buffer, &length, nullptr), "NetGetInfo");
  if (f.NetSetInfo) expectRefused(f.NetSetInfo(port, 0x7FFF, buffer, 0), "NetSetInfo");
  // The registration is undone at once, so no callback stays registered after this call.
  if (f.NetRegisterCallback) {
    expectRefused(harness->registerEvents(), "NetRegisterCallback");
    harness->unregisterEvents();
  }
  // The answers of these three calls are never checked; only reaching them matters.
  if (f.NetStartDoc) f.NetStartDoc(port, 0);
  if (f.NetEndDoc) f.NetEndDoc(port);
  if (f.NetIsAdmin) f.NetIsAdmin();
  // The walks run only when they must be refused: a live walk would add reports, and this count
  // must stay equal to reportsBefore.
  if (refused) {
    if (f.NetEnumSpecific) {
      NETADDRESS address{};
      expectRefused(harness->enumSpecific(address), "NetEnumSpecific");
    }
    if (f.NetEnumerate) expectRefused(harness->enumerate(), "NetEnumerate");
    EXPECT_EQ(harness->reports().size(), reportsBefore) << "a refused walk reports nothing";
  }
}

TEST_P(TransportContract, UnknownPortIdIsRefusedAndCloseDoesNothing) {
  const auto ids = enumeratePorts();
  ASSERT_GE(ids.size(), 2u);
  const std::uint16_t unknown = unknownPort(ids);
  const NetEntryPoints& f = harness->entries();

  NETADDRESS address{};
  if (f.NetGetSpecificAddr) {
    // Each answer for an unknown id is compared with the subject's value, which is NET_BADID
    // unless the subject sets another.
    EXPECT_EQ(f.NetGetSpecificAddr(unknown, &address), GetParam().unknownAddressAnswer);
    const NETADDRESS zero{};
    EXPECT_EQ(std::memcmp(&address, &zero, sizeof address), 0) << "an unknown id fills nothing";
  }
  if (f.NetOpen) {
    EXPECT_EQ(harness->open(unknown), GetParam().unknownOpenAnswer);
  }
  if (f.NetWrite) {
    EXPECT_EQ(harness->write(unknown, {0xA5, 0x00, 0x02, 0x10, 0x01}, 64, 1).result,
              GetParam().unknownWriteAnswer);
  }
  std::uint8_t buffer[64] = {};
  std::uint16_t length = sizeof buffer;
  if (f.NetGetInfo) {
    EXPECT_EQ(f.NetGetInfo(unknown, 129, buffer, &length, nullptr), GetParam().unknownInfoAnswer);
  }
  if (f.NetSetInfo) {
    EXPECT_EQ(f.NetSetInfo(unknown, 129, buffer, sizeof buffer), GetParam().unknownInfoAnswer);
  }

  // Closing an unknown id leaves an opened port delivering.
  if (!f.NetOpen || !GetParam().deliverData) GTEST_SKIP() << "the transport delivers no data yet";
  // The real port is opened first, so the NetClose on the unknown id runs against a live port, and
  // that port must still deliver.
  ASSERT_EQ(harness->open(ids[0]), NET_OKAY);
  if (f.NetClose) f.NetClose(unknown);
  GetParam().deliverData(*harness, ids[0]);
  ASSERT_TRUE(harness->waitForPackets(1, kDeliveryWait));
  EXPECT_EQ(harness->packets()[0].portId, ids[0]);
  // The packet must carry the data callback index the harness picked for this transport.
  EXPECT_EQ(harness->packets()[0].transportIndex, harness->transportIndex());
}

TEST_P(TransportContract, CallbackAnsweringZeroEndsTheWalk) {
  // The first callback answer, 0, stops the walk after one report. Answers run out to 1 after
  // that, so the second walk goes over every port.
  harness->scriptEnumAnswers({0});
  EXPECT_EQ(harness->enumerate(), GetParam().stoppedWalkAnswer);
  EXPECT_EQ(harness->reports().size(), 1u);
  // The next walk is not affected.
  harness->clearReports();
  EXPECT_EQ(harness->enumerate(), NET_OKAY);
  EXPECT_GE(harness->reports().size(), 2u);
}

// The events are checked in three phases. First the primary callback gets an event whose kind is
// the network bit. Then a second registration either replaces it (the event is marked alternate)
// or is refused with NET_FAIL and the first is kept. Finally unregistering silences both.
TEST_P(TransportContract, SecondRegistrationReplacesTheFirstAndUnregisterSilences) {
  if (!harness->entries().NetRegisterCallback || !GetParam().raiseEvent)
    GTEST_SKIP() << "the transport raises no events yet";
  const auto ids = enumeratePorts();
  ASSERT_GE(ids.size(), 2u);
  ASSERT_EQ(harness->registerEvents(), NET_OKAY);
  GetParam().raiseEvent(*harness, ids[1]);
  ASSERT_TRUE(harness->waitForEvents(1, kDeliveryWait));
  EXPECT_FALSE(harness->events()[0].toAlternate);
  EXPECT_EQ(harness->events()[0].kind, harness->networkBit());
  EXPECT_EQ(harness->events()[0].portId, ids[1]);

  const bool refused = GetParam().secondRegistrationRefused;
  ASSERT_EQ(harness->registerEvents(true), refused ? NET_FAIL : NET_OKAY);
  GetParam().raiseEvent(*harness, ids[1]);
  ASSERT_TRUE(harness->waitForEvents(2, kDeliveryWait));
  EXPECT_EQ(harness->events()[1].toAlternate, !refused) << "the callback in force gets the event";

  harness->unregisterEvents();
  GetParam().raiseEvent(*harness, ids[1]);
  // raiseEvent returns once the event was handed over, or would have been, so the count is checked
  // at once without waiting.
  EXPECT_EQ(harness->events().size(), 2u);
}

TEST_P(TransportContract, WriteAnswersTheDataLength) {
  if (!harness->entries().NetWrite) GTEST_SKIP() << "the transport exports no NetWrite yet";
  const auto ids = enumeratePorts();
  ASSERT_FALSE(ids.empty());
  const std::vector<std::uint8_t> packet = {0xA5, 0x00, 0x03, 0x00, 0x01, 0x00};
  // replyCapacity 0 passes no reply buffer; the answer must be the six bytes of data.
  EXPECT_EQ(harness->write(ids[0], packet, 0, 1).result, static_cast<std::int32_t>(packet.size()));
}

TEST_P(TransportContract, InformationCallsTranslateHandlesAsTheBroker) {
  if (!harness->entries().NetGetInfo || !harness->entries().NetSetInfo)
    GTEST_SKIP() << "the transport exports no information calls yet";
  const auto ids = enumeratePorts();
  ASSERT_FALSE(ids.empty());
  std::uint8_t buffer[256] = {};
  std::uint16_t length = sizeof buffer;
  // An unreported handle never reaches the transport.
  EXPECT_EQ(harness->getInfo(kFirstHandle + 50, 129, buffer, &length), 0xFFF8);
  EXPECT_EQ(harness->setInfo(kFirstHandle + 50, 129, buffer, 0), 0xFFF8);
  // Whatever the transport answers comes back as a 16-bit value.
  const std::int32_t r = harness->getInfo(harness->handleOf(ids[0]), 0x7FFF, buffer, &length);
  EXPECT_GE(r, 0);
  EXPECT_LE(r, 0xFFFF);
}

TEST_P(TransportContract, ShutDownIsBoundOnlyUnderItsExactName) {
  EXPECT_EQ(harness->entries().NetShutDown != nullptr, GetParam().exportsShutDown);
  EXPECT_EQ(harness->shutDown(), GetParam().exportsShutDown);
}

// A delivery running while NetClose is called ends before NetClose
// returns; data for the port after that is not delivered.
TEST_P(TransportContract, NoDataCallbackAfterCloseReturns) {
  if (!GetParam().lifetimeCases) GTEST_SKIP() << "a stand-in delivering on its caller's thread";
  if (!harness->entries().NetOpen || !harness->entries().NetClose || !GetParam().deliverData)
    GTEST_SKIP() << "the transport delivers no data yet";
  const auto ids = enumeratePorts();
  ASSERT_GE(ids.size(), 2u);
  ASSERT_EQ(harness->open(ids[0]), NET_OKAY);
  // While held, the delivery's callback records its packet and then blocks, so NetClose is called
  // while that callback runs.
  harness->holdData(true);
  std::thread delivering([&] { GetParam().deliverData(*harness, ids[0]); });
  ASSERT_TRUE(wf::testing::eventually([&] { return harness->dataCallbacksRunning() == 1; }))
      << "no delivery began";
  std::atomic<bool> closed{false};
  std::thread closing([&] {
    harness->entries().NetClose(ids[0]);
    closed = true;
  });
  // Time for a NetClose that does not wait to return; one that waits never does here.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The snapshots are taken before the release; after it, any NetClose would return.
  const bool closedUnderDelivery = closed;
  const std::size_t runningAtClose = harness->dataCallbacksRunning();
  // The release must come before the joins: a NetClose that waits for the delivery would otherwise
  // never return.
  harness->holdData(false);
  closing.join();
  delivering.join();
  EXPECT_FALSE(closedUnderDelivery) << "NetClose returned while a delivery to its port ran";
  EXPECT_EQ(runningAtClose, 1u);

  // After it: nothing for the closed port, while the other open port still gets its data.
  const std::size_t before = harness->packets().size();
  GetParam().deliverData(*harness, ids[0]);
  ASSERT_EQ(harness->open(ids[1]), NET_OKAY);
  GetParam().deliverData(*harness, ids[1]);
  // Only ids[1]'s packet can bring the count to before + 1. The loop then finds nothing for the
  // closed port among the new packets.
  ASSERT_TRUE(harness->waitForPackets(before + 1, kDeliveryWait));
  const auto packets = harness->packets();
  for (std::size_t i = before; i < packets.size(); ++i) EXPECT_NE(packets[i].portId, ids[0]) << "after NetClose";
}

// After the library detached (its code still there) every call that
// reaches its state answers failure and calls back nothing.
TEST_P(TransportContract, EveryEntryPointFailsAfterDetach) {
  if (!GetParam().lifetimeCases) GTEST_SKIP() << "a stand-in that keeps nothing a detach frees";
  const auto ids = enumeratePorts();
  ASSERT_GE(ids.size(), 2u);
  // The library detaches but its code stays mapped, so the calls reach its gate instead of
  // unmapped memory.
  harness->detachKeepingCode();
  callEveryEntry(ids[0], true);
}

TEST_P(TransportContract, EveryEntryPointFailsAfterShutDown) {
  if (!GetParam().shutDownEndsCalls) GTEST_SKIP() << "the transport's shutdown leaves its calls working";
  const auto ids = enumeratePorts();
  ASSERT_GE(ids.size(), 2u);
  using ShutDownFn = void (*)();
  // The export is looked up by the subject's name, which need not be NetShutDown.
  const auto shutDown = moduleEntryAs<ShutDownFn>(harness->module(), GetParam().shutDownExport.c_str());
  ASSERT_TRUE(shutDown) << GetParam().shutDownExport;
  shutDown();
  callEveryEntry(ids[0], true);
  shutDown();  // a second one does nothing
}

// Calls on every entry point from several threads while the library
// detaches: none touches what the detach freed.
TEST_P(TransportContract, CallsRacingDetachAreSafe) {
  if (!GetParam().lifetimeCases) GTEST_SKIP() << "a stand-in that keeps nothing a detach frees";
  if (!GetParam().concurrentCalls) GTEST_SKIP() << "left out: the transport's calls race one another";
  const auto ids = enumeratePorts();
  ASSERT_GE(ids.size(), 2u);
  // The four callers alternate between the two ports by c % 2.
  constexpr int kCallers = 4;
  std::atomic<int> rounds{0};
  std::atomic<bool> detached{false};
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c)
    callers.emplace_back([&, c] {
      // One more round once the detach returned, all of it refused.
      for (bool last = false; !last;) {
        // The flag is read before the round, so each thread makes one full round after it sees the
        // detach returned, and that round is refused.
        last = detached;
        callEveryEntry(ids[c % 2], false);
        ++rounds;
      }
    });
  // At least eight rounds must run first, so the calls are well under way when the detach happens.
  EXPECT_TRUE(wf::testing::eventually([&] { return rounds >= kCallers * 2; }));
  harness->detachKeepingCode();
  detached = true;
  for (auto& t : callers) t.join();
  // This last check runs on the main thread after every caller joined. It must find every entry
  // refused and no reports added.
  callEveryEntry(ids[0], true);
}

}  // namespace wf::transports::testing
