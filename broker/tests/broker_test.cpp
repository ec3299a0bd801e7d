// The broker across real processes: election of the primary, the application
// registry, and every request carried through the mail channel to its worker.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "broker/corbce.h"
#include "broker_state.h"
#include "broker_thread_slot.h"
#include "child/broker_child.h"
#include "child_process.h"
#include "mail.h"
#include "mail_protocol.h"
#include "module_exports.h"
#include "platform/byte_codec.h"
#include "platform/clock.h"
#include "platform/mailslot.h"
#include "platform/module.h"
#include "platform/runtime_dir.h"
#include "platform/shared_memory.h"
#include "request_dispatch.h"
#include "test_dirs.h"

using wf::testing::BrokerChild;
using wf::testing::BusyEnumeration;
using wf::testing::ChildProcess;
using wf::testing::ConcurrentCalls;
using wf::testing::eventually;
using wf::testing::ExportCall;
using wf::testing::TraceCalls;
using wf::testing::valueUntil;

namespace {

class Broker : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two minutes become 1.2 s, the 30 write retries 0.3 s, the purge time 0.1 s.
    ::setenv("WRENFIELD_TIME_SCALE", "0.01", 1);
    ::setenv("WRENFIELD_MODULE_PATH", (wf::moduleDirectory() / "mock-transports").c_str(), 1);
  }
  std::unique_ptr<BrokerChild> start() { return std::make_unique<BrokerChild>(); }

  // A primary with echo workers, registered as 0, and one secondary registered as 1.
  void startPair() {
    primary = start();
    ASSERT_TRUE(primary->isPrimary());
    primary->useEchoWorkers();
    ASSERT_EQ(primary->registerApp(), 0);
    secondary = start();
    ASSERT_FALSE(secondary->isPrimary());
    ASSERT_EQ(secondary->registerApp(), 1);
  }

  // The secondary's call made as it closes, with the primary stopped: its
  // answer, none while it still waits at the test's bound. The primary then
  // goes on.
  std::optional<ExportCall> closingCallUnderAStoppedPrimary() {
    std::atomic<bool> answered{false};
    ExportCall answer;
    std::thread waiting([&] {
      answer = secondary->callClosing("open", 600000);
      answered = true;
    });
    const bool ended = eventually([&] { return answered.load(); }, 60000);
    EXPECT_EQ(::kill(primary->process().pid(), SIGCONT), 0);
    waiting.join();
    return ended ? std::optional(answer) : std::nullopt;
  }

  std::unique_ptr<BrokerChild> primary, secondary;
};

TEST_F(Broker, FirstProcessIsPrimaryAndSecondRegistersThroughTheMailChannel) {
  startPair();
  EXPECT_EQ(primary->dispatchers(), 5);  // four at start, one more per registration
  // Registering again answers the same id without a request.
  EXPECT_EQ(secondary->registerApp(), 1);
  EXPECT_EQ(primary->dispatchers(), 5);
  EXPECT_EQ(primary->registerApp(), 0);
}

TEST_F(Broker, SeventeenthApplicationFindsNoSlotAndDispatchersStopAtSixteen) {
  startPair();
  std::vector<std::unique_ptr<BrokerChild>> others;
  for (int id = 2; id < BCE_MAX_APPS; ++id) {
    others.push_back(start());
    ASSERT_EQ(others.back()->registerApp(), id);
  }
  EXPECT_EQ(primary->dispatchers(), 16);
  auto seventeenth = start();
  EXPECT_EQ(seventeenth->registerApp(), BCE_ERR_NO_APP_SLOT);
  EXPECT_EQ(seventeenth->call("open"), ExportCall{BCE_ERR_NOT_REGISTERED});
}

// Programs started together: one that asks while the primary is still
// setting up holds its slot and waits for the primary's window, then
// registers through the mail channel like any other. It waits its 5 s in
// real time, not the 50 ms of the helpers' scaled clock: a loaded machine
// starts the primary no faster.
TEST_F(Broker, ARegistrationThatComesBeforeThePrimarysWaitsForIt) {
  primary = start();
  ASSERT_TRUE(primary->isPrimary());
  primary->useEchoWorkers();
  secondary = start();
  std::int32_t early = 0;
  std::thread asking([&] { early = secondary->registerApp(); });
  const bool holdsItsSlot = eventually([&] { return primary->slot(1) != 0; });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(primary->registerApp(), 0);
  asking.join();
  ASSERT_TRUE(holdsItsSlot) << "it did not ask before the primary registered";
  EXPECT_EQ(early, 1);
  EXPECT_EQ(secondary->call("admin"), ExportCall{11});
}

// The primary's window shows in slot 0 only once its mailslot takes
// writers: a process that asks the moment it sees the window can write.
// The mailslot's opening is held back a while, so a window shown first
// would be seen.
TEST_F(Broker, ThePrimarysMailslotTakesWritersBeforeItsWindowShows) {
  primary = start();
  ASSERT_TRUE(primary->isPrimary());
  secondary = start();
  secondary->watchSlot0();
  primary->holdChannel(500);
  EXPECT_EQ(primary->registerApp(), 0);
  EXPECT_EQ(secondary->slot0Seen(), "writable");
}

// The wait is bounded: a primary that never registers leaves the others
// refused, their slots free, and able to register once it has.
TEST_F(Broker, APrimaryThatNeverRegistersLeavesTheOthersRefusedAndTheirSlotsFree) {
  primary = start();
  ASSERT_TRUE(primary->isPrimary());
  secondary = start();
  EXPECT_EQ(secondary->registerApp(), BCE_ERR_NO_APP_SLOT);
  EXPECT_EQ(primary->slot(1), 0u);
  EXPECT_EQ(secondary->call("open"), ExportCall{BCE_ERR_NOT_REGISTERED});
  EXPECT_EQ(primary->registerApp(), 0);
  EXPECT_EQ(secondary->registerApp(), 1);
}

// A primary that ends while processes it let in have not registered yet:
// they still map the table, so no new primary would ever be elected. The
// first to register takes its place, also one already waiting for it, and
// the others register with it.
TEST_F(Broker, ProcessesLeftBehindByAnEndingPrimaryRegisterAndOneTakesItsPlace) {
  for (bool primaryRegistered : {true, false}) {
    SCOPED_TRACE(primaryRegistered ? "the primary had registered" : "the primary never registered");
    primary = start();
    ASSERT_TRUE(primary->isPrimary());
    if (primaryRegistered) {
      ASSERT_EQ(primary->registerApp(), 0);
    }
    std::unique_ptr<BrokerChild> left[2] = {start(), start()};
    std::int32_t ids[2] = {-1, -1};
    std::vector<std::thread> asking;
    if (primaryRegistered) {
      primary->quit();
      for (int i : {0, 1}) asking.emplace_back([&, i] { ids[i] = left[i]->registerApp(); });
    } else {
      asking.emplace_back([&] { ids[0] = left[0]->registerApp(); });
      const bool waits = eventually([&] { return left[1]->slot(1) != 0; });
      primary->quit();
      asking.emplace_back([&] { ids[1] = left[1]->registerApp(); });
      EXPECT_TRUE(waits) << "it did not wait for the primary";
    }
    for (auto& t : asking) t.join();
    std::sort(std::begin(ids), std::end(ids));
    ASSERT_EQ(std::vector<std::int32_t>(std::begin(ids), std::end(ids)), (std::vector<std::int32_t>{0, 1}));
    BrokerChild& taker = left[0]->isPrimary() ? *left[0] : *left[1];
    BrokerChild& other = left[0]->isPrimary() ? *left[1] : *left[0];
    EXPECT_FALSE(other.isPrimary());
    taker.useEchoWorkers();
    EXPECT_EQ(other.call("open"), ExportCall{10173});
    primary.reset();
  }
}

// A primary that ends while a registration request waits for its answer:
// the asking process takes its place instead of being refused.
TEST_F(Broker, ARegistrationWhosePrimaryEndsWhileAskedTakesItsPlace) {
  primary = start();
  ASSERT_TRUE(primary->isPrimary());
  ASSERT_EQ(primary->registerApp(), 0);
  secondary = start();
  auto onlooker = start();
  ASSERT_TRUE(primary->process().stop());
  std::int32_t id = -1;
  std::thread asking([&] { id = secondary->registerApp(); });
  const bool asked = eventually([&] { return onlooker->slot(1) != 0; });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  primary->process().kill(SIGKILL);
  asking.join();
  ASSERT_TRUE(asked) << "it never held its slot";
  EXPECT_EQ(id, 0);
  EXPECT_TRUE(secondary->isPrimary());
  secondary->useEchoWorkers();
  EXPECT_EQ(onlooker->registerApp(), 1);
  EXPECT_EQ(onlooker->call("open"), ExportCall{10173});
}

TEST_F(Broker, CallsOfAnUnregisteredOrForeignIdAnswerMinus13AndChangeNothing) {
  startPair();
  const std::uint32_t slot0 = primary->slot(0);
  const std::uint32_t slot1 = primary->slot(1);
  // The secondary tries to act as the primary's application.
  secondary->unregisterApp(0);
  EXPECT_EQ(primary->slot(0), slot0);
  EXPECT_EQ(primary->slot(1), slot1);
  EXPECT_EQ(primary->shutdownCalls(), 0);

  auto unregistered = start();
  for (const char* call : {"open", "bidi", "prtinfo", "nets", "startdoc", "version", "admin"}) {
    EXPECT_EQ(unregistered->call(call).result, BCE_ERR_NOT_REGISTERED) << call;
  }
  EXPECT_EQ(primary->primaryLog(), std::vector<std::string>{});
}

TEST_F(Broker, TrivialExportsAnswerTheirFixedValues) {
  startPair();
  for (auto* p : {primary.get(), secondary.get()}) {
    EXPECT_EQ(p->call("enumqueues"), ExportCall{BCE_OK});
    EXPECT_EQ(p->call("queueadmin"), ExportCall{BCE_OK});
  }
  auto plain = start();
  ASSERT_EQ(plain->registerApp(), 2);
  EXPECT_EQ(plain->call("admin"), ExportCall{11});  // the echo worker's answer, so it went through
}

// Each call's answer is made by the primary's echo worker from the arguments
// the secondary gave, so a field lost or moved in packing shows here.
TEST_F(Broker, EveryRequestReachesItsWorkerIntactAndItsResultsComeBack) {
  startPair();
  const std::pair<const char*, ExportCall> cases[] = {
      {"enum-printers", {1007, {{"items", "101:P0-8000001f,102:P1-8000001f,103:P2-8000001f,null"}}}},
      {"enum-specific", {67584, {{"items", "41:LPT3:"}}}},
      {"enum-port", {260, {{"items", "4:PORTDESC-0123456789"}}}},
      {"open", ExportCall{10173}},
      {"close", ExportCall{10013}},
      {"capture", ExportCall{16866744}},  // 0x10801 + 0x55AA + 12 + 0x1000000 + 1
      {"release", ExportCall{1121}},
      {"version", {0, {{"v5", "105 Desc 5 F5.DLL"}}}},
      {"version-ex", {0, {{"v3", "30002.30004 G3.DLL"}}}},
      {"write", {1116141, {{"len", "13"}}}},
      {"bidi", {101702, {{"len", "8"}, {"reply", "R:REQ:16"}}}},
      {"bidi-short", {101702, {{"len", "4"}, {"reply", "R:RE"}}}},
      {"prtinfo", {0, {{"handle", "21"}, {"flags", "17"}, {"conn", "8800"}, {"name", "INFO"}}}},
      {"names", {0, {{"name", "N101-4"}, {"second", "79"}}}},
      {"query", {101011, {{"len", "8"}, {"data", "ALERT-12"}}}},
      {"query-length", {15, {{"len", "0"}, {"data", ""}}}},
      {"admin", ExportCall{11}},
      {"nets", {0, {{"mask", "1f"}}}},
      {"address", {2064, {{"peer", "PEER101"}, {"local", "LPT1:"}}}},
      {"netinfo", {65539, {{"len", "10"}, {"data", "OUT7:INPUT"}}}},
      {"netinfo-items", {4660, {{"items", "item0,item1,item2"}}}},
      {"setnetinfo", ExportCall{505071}},
      {"holdport", ExportCall{10413}},
      {"devctl", {1012, {{"returned", "11"}, {"out", "DEVID:IN:17"}}}},
  };
  for (const auto& [call, expected] : cases) EXPECT_EQ(secondary->call(call), expected) << call;
  // In the primary the same exports run the workers directly, as application 0.
  EXPECT_EQ(primary->call("open"), ExportCall{173});
  EXPECT_EQ(primary->call("bidi"), (ExportCall{1702, {{"len", "8"}, {"reply", "R:REQ:16"}}}));
}

TEST_F(Broker, RequestsWithoutReplyReachTheirWorkers) {
  startPair();
  for (const char* call : {"startdoc", "enddoc", "starttrace", "stoptrace"})
    EXPECT_EQ(secondary->call(call), ExportCall{BCE_OK}) << call;
  // Dispatchers run them in parallel: their order in the primary is free.
  const std::vector<std::string> expected = {"enddoc 13 2048", "startdoc 13 2048 77",
                                             "starttrace c:\\bce.log 3", "stoptrace"};
  std::vector<std::string> seen;
  eventually([&] {
    seen = primary->primaryLog();
    return seen.size() >= expected.size();
  });
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, expected);
}

TEST_F(Broker, ATraceFileNameLongerThanItsFieldIsCutAndTheCallAnswersZero) {
  startPair();
  EXPECT_EQ(secondary->call("starttrace-long"), ExportCall{BCE_OK});
  const std::vector<std::string> want = {"starttrace " + std::string(BCE_NAME_LENGTH - 1, 'L') + " 4"};
  EXPECT_EQ(valueUntil([&] { return primary->primaryLog(); }, want), want);
}

// The trace file is made owner-only and never written through a link.
TEST_F(Broker, TheTraceFileIsOwnerOnlyAndNeverFollowsALink) {
  auto primary = start();
  ASSERT_EQ(primary->registerApp(), 0);
  const std::filesystem::path dir = std::string(::getenv("WRENFIELD_ROOT"));
  std::filesystem::create_directories(dir);
  const auto file = dir / "bce.log", link = dir / "link.log", target = dir / "target.log";
  EXPECT_EQ(primary->traceTo(file.string()), (TraceCalls{0, 0}));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::filesystem::create_symlink(target, link);
  EXPECT_EQ(primary->traceTo(link.string()), (TraceCalls{0, 0}));  // always 0, as the export is
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(Broker, ConcurrentCallersOfTwoSecondariesEachGetTheirOwnReplies) {
  startPair();
  auto third = start();
  ASSERT_EQ(third->registerApp(), 2);
  // Both secondaries run at once: the second command goes out before the first answer is read.
  const ConcurrentCalls a = secondary->concurrent(6, 15);
  const ConcurrentCalls b = third->concurrent(6, 15);
  EXPECT_EQ(a, (ConcurrentCalls{0, 90}));
  EXPECT_EQ(b, (ConcurrentCalls{0, 90}));
  EXPECT_EQ(secondary->outstanding(), 0);
}

// Sixteen threads share the secondary's one reply mailslot: each call gets
// its own reply, and no reply is left held once they are done.
TEST_F(Broker, SixteenCallersOfOneSecondaryEachGetTheirOwnRepliesAndNoneIsLeftHeld) {
  startPair();
  EXPECT_EQ(secondary->concurrent(16, 40), (ConcurrentCalls{0, 640}));
  EXPECT_EQ(secondary->outstanding(), 0);
  EXPECT_EQ(secondary->heldReplies(), 0);
}

TEST_F(Broker, StreamedItemsReachASlowCallbackOnceAndInOrderWhileOtherThreadsCall) {
  startPair();
  EXPECT_EQ(secondary->enumerateBusy(40, 2), (BusyEnumeration{BCE_OK, 40, true, 0, true}));
  EXPECT_EQ(secondary->enumerateBusy(25, 6), (BusyEnumeration{BCE_OK, 25, true, 0, true}));
  // The callback's 400 turns take longer than an item's purge time (0.3 s):
  // items the other threads read meanwhile wait for it all the same.
  EXPECT_EQ(secondary->enumerateBusy(400, 6), (BusyEnumeration{BCE_OK, 400, true, 0, true}));
  EXPECT_EQ(secondary->outstanding(), 0);
}

TEST_F(Broker, StreamedItemsArriveBeforeTheFinalReplyAndCanStopTheEnumeration) {
  startPair();
  // The worker answers 100 only after the caller's callback, run for the first
  // item, has raised the shared stop flag.
  const ExportCall answer = secondary->call("enum-stop");
  EXPECT_EQ(answer.result, 100) << answer;
}

TEST_F(Broker, AReplyNobodyWaitsForIsPurgedAndTheNextCallGetsItsOwn) {
  startPair();
  secondary->captureTrace();
  EXPECT_EQ(secondary->call("open-late"), ExportCall{BCE_FAIL});  // gave up before the worker answered
  wf::sleepFor(250'000);                                          // the late reply is in the mailslot now
  EXPECT_EQ(secondary->call("open"), ExportCall{10173});          // its own, beside the stale one
  EXPECT_EQ(secondary->traceCount("Message ID"), 0);
  wf::sleepFor(20'000);  // twice the purge time
  EXPECT_EQ(secondary->call("open"), ExportCall{10173});
  EXPECT_EQ(secondary->traceCount("Message ID"), 1);
  EXPECT_EQ(secondary->outstanding(), 0);
}

// A flood of items for a serial nobody waits for, written while a call of
// the secondary waits: what is held stays bounded, the rest is dropped with
// a trace line, and the secondary goes on answering.
TEST_F(Broker, AFloodOfRepliesForNobodyIsBoundedAndTheSecondaryGoesOn) {
  ::setenv("WRENFIELD_TIME_SCALE", "0.05", 1);  // the waiting call reads for six seconds
  startPair();
  secondary->captureTrace();
  ExportCall answer;
  std::thread waiting([&] { answer = secondary->call("open-late", 60000); });
  auto flood = wf::MailslotWriter::open(wf::bce::appMailslotName(1));
  ASSERT_TRUE(flood);
  PRTINFO item{};
  for (int i = 0; i < 5000; ++i) {
    const auto m = wf::bce::encodeMail({0, 0xF0F0, 0x4003, 0, 0},
                                       std::span(reinterpret_cast<const std::uint8_t*>(&item), sizeof item));
    ASSERT_EQ(flood->write(m.data(), m.size()), wf::MailslotStatus::Ok) << i;
  }
  waiting.join();
  EXPECT_EQ(answer,
            ExportCall{BCE_FAIL});  // its worker answers only after the caller gave up, as this call means to
  // Its own reply comes after the flood: reading to it takes what the
  // waiting call left, on a loaded machine most of the flood.
  EXPECT_EQ(secondary->call("open"), ExportCall{10173});
  EXPECT_LE(secondary->heldReplies(), 4096);
  EXPECT_NE(secondary->traceCount("Dropped reply"), 0);
}

// The same flood for a listed enumeration whose callback is busy: replies
// filed under it stay bounded too, and its own items, filed first, still
// reach it in order.
TEST_F(Broker, AFloodOfItemsForACallWhoseCallbackIsBusyIsBoundedAndItsOwnStillCome) {
  ::setenv("WRENFIELD_TIME_SCALE", "0.05", 1);  // what the call leaves held is purged soon
  startPair();
  secondary->captureTrace();
  const std::uint32_t serial = secondary->holdEnumeration(5);
  auto flood = wf::MailslotWriter::open(wf::bce::appMailslotName(1));
  ASSERT_TRUE(flood);
  PRTINFO item{};
  for (int i = 0; i < 5000; ++i) {
    const auto m = wf::bce::encodeMail({0, serial, BCE_REPLY_ITEM | BCE_REQ_ENUM_PRINTERS, 0, 0},
                                       std::span(reinterpret_cast<const std::uint8_t*>(&item), sizeof item));
    ASSERT_EQ(flood->write(m.data(), m.size()), wf::MailslotStatus::Ok) << i;
  }
  EXPECT_TRUE(eventually([&] { return secondary->traceCount("Dropped reply") != 0; }));
  EXPECT_LE(secondary->heldReplies(), 4096);
  EXPECT_EQ(secondary->releaseEnumeration(), std::make_pair(BCE_OK, 5));
  // Flood replies read after the call ended are held, unclaimed, until a
  // reading turn past their purge time (30 s, here 1.5 s) drops them.
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  EXPECT_EQ(secondary->call("open"), ExportCall{10173});
  EXPECT_TRUE(eventually([&] { return secondary->heldReplies() == 0; }));
}

// A secondary killed while twenty enumerations stream their items to it,
// more than the primary has dispatchers: the first write to find its reader
// gone closes its channel, and the rest of its replies cost nothing. Paying
// retries for each of its 40,000 replies would keep every dispatcher from
// the next registration for an hour.
TEST_F(Broker, RepliesWhoseReaderIsGoneHoldNobodyBack) {
  startPair();
  primary->captureTrace();
  auto next = start();
  secondary->flood(20, 2000, false);
  secondary->process().kill(SIGKILL);
  const std::int32_t id = next->registerApp();
  EXPECT_GT(id, 0);
  EXPECT_EQ(next->call("admin"), ExportCall{11});
  EXPECT_EQ(valueUntil([&] { return primary->traceCount("Replies to application 1 dropped: its reader is gone"); },
                       1),
            1);
  EXPECT_EQ(primary->traceCount("failed to send"), 0);
}

// A secondary stopped as soon as it has asked for eight enumerations, more
// than the primary has dispatchers: its queue is full and the writes to it
// wait for room. Another program registers and is answered meanwhile; once
// the stopped one goes on within the bound, every reply reaches it.
TEST_F(Broker, AStoppedReaderWhoseQueueIsFullWaitsWithinTheBoundAndOthersAreServedNotAsIfItsReaderIsGone) {
  ::setenv("WRENFIELD_TIME_SCALE", "2", 1);  // the bound is 20 s: the test's steps take far less
  startPair();
  auto next = start();
  secondary->flood(8, 500, false);
  ASSERT_EQ(::kill(secondary->pid(), SIGSTOP), 0);
  const std::int32_t id = next->registerApp();
  EXPECT_EQ(next->call("admin"), ExportCall{11});
  ASSERT_EQ(::kill(secondary->pid(), SIGCONT), 0);
  EXPECT_EQ(id, 2);
  EXPECT_EQ(secondary->floodEnd(), 8);
  EXPECT_EQ(secondary->call("admin"), ExportCall{11});
}

// The same stopped reader left stopped past the bound: its replies are
// dropped from then on, at once, and it gets what its queue holds when it
// goes on; its later calls are answered as before.
TEST_F(Broker, AReaderStoppedPastTheBoundGetsWhatFitsAndLaterAnswersNotAsIfItsReaderIsGone) {
  startPair();
  primary->captureTrace();
  secondary->flood(4, 300, true);
  ASSERT_EQ(::kill(secondary->pid(), SIGSTOP), 0);
  EXPECT_EQ(valueUntil([&] { return primary->traceCount("Replies to application 1 dropped: its queue"); }, 1), 1);
  auto next = start();
  EXPECT_EQ(next->registerApp(), 2);
  ASSERT_EQ(::kill(secondary->pid(), SIGCONT), 0);
  EXPECT_LT(secondary->floodEnd(), 4);  // the last to begin lost items, or its final reply and waited for it
  EXPECT_EQ(secondary->call("admin"), ExportCall{11});
  EXPECT_EQ(primary->traceCount("Replies to application 1 dropped: its reader is gone"), 0);
}

// A network printer that does not answer holds a dispatcher for its
// transport's whole time-out (7 s). A program identifying its printers asks
// several at once: more requests held so than the primary has dispatchers
// still leave one to read the mail, so the same program's other requests
// and another program's registration are answered while they wait. The
// idle dispatchers end down to one free while the requests are held, and
// down to the usual four more than the applications once they are answered.
TEST_F(Broker, RequestsHeldByASilentPrinterLeaveADispatcherForEveryOtherRequest) {
  // The held requests wait far longer than the test's steps take (60 s);
  // an idle dispatcher ends after 6 s.
  ::setenv("WRENFIELD_TIME_SCALE", "0.2", 1);
  startPair();
  ASSERT_EQ(primary->dispatchers(), 5);
  secondary->askSilentPrinter(8);
  EXPECT_EQ(valueUntil([&] { return primary->requestsAtSilentPrinter(); }, 8), 8);
  EXPECT_EQ(secondary->call("admin"), ExportCall{11});
  auto next = start();
  EXPECT_EQ(next->registerApp(), 2);
  EXPECT_EQ(valueUntil([&] { return primary->dispatchers(); }, 9), 9);  // eight held, one free
  wf::sleepFor(60'000);  // twice a dispatcher's idle time: the free one stays
  EXPECT_EQ(primary->dispatchers(), 9);
  EXPECT_EQ(next->call("admin"), ExportCall{11});
  EXPECT_EQ(primary->requestsAtSilentPrinter(), 8);
  primary->letSilentPrinterAnswer();
  EXPECT_EQ(secondary->answersFromSilentPrinter(), 8);
  // Three applications.
  EXPECT_EQ(valueUntil([&] { return primary->dispatchers(); }, 7), 7);
}

// A process that comes after the primary was killed, before anyone took
// its place, sees its window left in slot 0 without a mailslot and takes
// the place; the secondary, still tied to the dead one, hears of it.
TEST_F(Broker, AfterThePrimaryDiesCallsFailAndALateProcessTakesItsPlace) {
  startPair();
  primary->process().kill(SIGKILL);
  EXPECT_EQ(secondary->call("open"), ExportCall{BCE_FAIL});
  EXPECT_EQ(secondary->call("startdoc"), ExportCall{BCE_FAIL});
  EXPECT_EQ(secondary->outstanding(), 0);  // once up and once down, however many retries
  auto late = start();
  EXPECT_FALSE(late->isPrimary());
  EXPECT_EQ(late->registerApp(), 0);
  EXPECT_TRUE(late->isPrimary());
  const std::vector<wf::testing::PostedMessage> told = {{WM_BCE_PRIMARY_GONE, 0, 0}};
  EXPECT_EQ(wf::testing::valueUntil([&] { return secondary->messages(); }, told), told);
  secondary->process().kill(SIGKILL);
  late->process().kill(SIGKILL);
  auto next = start();
  EXPECT_TRUE(next->isPrimary());
  EXPECT_EQ(next->registerApp(), 0);
}

// The application table cut to nothing under a running primary and
// secondary, the primary then killed: each process says the table is no
// longer used and goes on, none dies of SIGBUS. A program whose table is
// not this build's is refused at its start with the reason.
TEST_F(Broker, AnApplicationTableCutUnderRunningProcessesIsSaidAndNobodyDies) {
  startPair();
  primary->captureTrace();
  secondary->captureTrace();
  const std::filesystem::path table = *wf::runtimePath("shm/bcemem_apphandles.map");
  std::filesystem::resize_file(table, 0);
  // Their slots went with the table.
  EXPECT_EQ(secondary->call("open"), ExportCall{BCE_ERR_NOT_REGISTERED});
  EXPECT_EQ(primary->call("open"), ExportCall{BCE_ERR_NOT_REGISTERED});
  EXPECT_EQ(primary->traceCount("The shared tables are not used"), 1);
  primary->process().kill(SIGKILL);
  secondary->unregisterApp();
  secondary->registerApp();
  EXPECT_EQ(secondary->traceCount("The shared tables are not used: shared memory " + table.string() +
                                  " was cut to 0 of its 152 bytes"),
            1);

  std::filesystem::resize_file(table, 128);  // as a build without the header made it
  std::string refusal;
  EXPECT_FALSE(wf::SharedMemory::open("bcemem_apphandles", wf::bce::kAppTableWords * 4, &refusal,
                                      &wf::bce::kAppTableLayout));
  EXPECT_EQ(refusal, "shared memory bcemem_apphandles exists with 128 bytes, fewer than the 152 asked for");
}

// Secondaries learn that their primary went without calling; one that
// registers again takes its place, and the others (and later processes)
// register with the new primary and reach its workers.
TEST_F(Broker, ASecondaryThatSawItsPrimaryGoTakesItsPlaceWhenItRegistersAgain) {
  using Posted = std::vector<wf::testing::PostedMessage>;
  const Posted told = {{WM_BCE_PRIMARY_GONE, 0, 0}};
  for (bool killed : {true, false}) {
    SCOPED_TRACE(killed ? "killed" : "ended");
    startPair();
    auto third = start();
    ASSERT_EQ(third->registerApp(), 2);
    if (killed)
      primary->process().kill(SIGKILL);
    else
      primary->quit();
    EXPECT_EQ(wf::testing::valueUntil([&] { return secondary->messages(); }, told), told);
    EXPECT_EQ(wf::testing::valueUntil([&] { return third->messages(); }, told), told);
    EXPECT_EQ(third->call("open"), ExportCall{BCE_FAIL});

    secondary->unregisterApp();
    EXPECT_EQ(secondary->registerApp(), 0);
    EXPECT_TRUE(secondary->isPrimary());
    secondary->useEchoWorkers();
    third->unregisterApp();
    EXPECT_EQ(third->registerApp(), 1) << "the slots the two gave back are free again";
    EXPECT_FALSE(third->isPrimary());
    EXPECT_EQ(third->call("open"), ExportCall{10173});
    auto late = start();
    EXPECT_FALSE(late->isPrimary());
    EXPECT_EQ(late->registerApp(), 2);
    EXPECT_EQ(late->call("open"), ExportCall{20173});
    EXPECT_EQ(late->messages(), Posted{});
    primary.reset();
    secondary.reset();
  }
}

// A secondary that registers again while another takes the dead primary's
// place is answered only once the new primary's window shows in slot 0.
// Answered sooner, it took the dead window still there for its primary's
// and the new one's arrival for a loss: told its primary went, it would
// register yet again. The takeover is held in that gap until the request
// waits, unanswered, or has been answered.
TEST_F(Broker, ARegistrationDuringATakeoverIsAnsweredOnceTheNewPrimarysWindowShows) {
  using Posted = std::vector<wf::testing::PostedMessage>;
  const Posted told = {{WM_BCE_PRIMARY_GONE, 0, 0}};
  startPair();
  auto third = start();
  ASSERT_EQ(third->registerApp(), 2);
  const std::filesystem::path signals = wf::testing::testRuntimeDir() / "takeover";
  std::filesystem::create_directories(signals);
  secondary->holdTakeOver(signals.string());
  primary->process().kill(SIGKILL);
  ASSERT_EQ(valueUntil([&] { return secondary->messages(); }, told), told);
  ASSERT_EQ(valueUntil([&] { return third->messages(); }, told), told);
  secondary->unregisterApp();
  third->unregisterApp();

  std::int32_t takerId = -1;
  std::int32_t joinerId = -1;
  std::atomic<bool> answered{false};
  std::thread taking([&] { takerId = secondary->registerApp(); });
  const bool held = eventually([&] { return std::filesystem::exists(signals / "held"); });
  std::thread joining([&] {
    joinerId = third->registerApp();
    answered = true;
  });
  const bool asked = held && eventually([&] { return answered || std::filesystem::exists(signals / "waiting"); });
  EXPECT_FALSE(answered) << "answered while the dead primary's window still showed in slot 0";
  std::ofstream(signals / "go").put('\n');
  taking.join();
  joining.join();
  ASSERT_TRUE(held) << "the takeover never reached its hold";
  EXPECT_TRUE(asked) << "the registration never reached the new primary";
  EXPECT_EQ(takerId, 0);
  EXPECT_EQ(joinerId, 1);
  EXPECT_TRUE(secondary->isPrimary());
  secondary->useEchoWorkers();
  EXPECT_EQ(third->call("open"), ExportCall{10173});
  EXPECT_EQ(third->messages(), Posted{});
}

// Unscaled, a call left waiting would wait two minutes: the end of the
// primary, killed or ending normally, answers it with 1 at once instead.
TEST_F(Broker, CallsWaitingWhenThePrimaryEndsAnswerOneAtOnce) {
  ::setenv("WRENFIELD_TIME_SCALE", "1", 1);
  for (bool killed : {true, false}) {
    startPair();
    auto third = start();
    ASSERT_EQ(third->registerApp(), 2);
    ExportCall answers[2];
    std::thread waiting[2];
    BrokerChild* callers[2] = {secondary.get(), third.get()};
    for (int i = 0; i < 2; ++i)
      waiting[i] = std::thread([&, i] { answers[i] = callers[i]->call("open-late", 60000); });
    const std::vector<std::string> bothWaiting = {"open-late", "open-late"};
    valueUntil([&] { return primary->primaryLog(); }, bothWaiting);
    if (killed) {
      primary->process().kill(SIGKILL);
    } else {
      primary->quit();
    }
    for (auto& t : waiting) t.join();
    EXPECT_EQ(answers[0], ExportCall{BCE_FAIL}) << (killed ? "killed" : "ended");
    EXPECT_EQ(answers[1], ExportCall{BCE_FAIL}) << (killed ? "killed" : "ended");
    EXPECT_EQ(secondary->call("admin"), ExportCall{BCE_FAIL});
    EXPECT_EQ(secondary->outstanding(), 0);
    primary.reset();
    secondary.reset();
  }
}

// A stopped primary reads nothing and answers nothing, yet its mailslot
// still has a reader: only the closing bound ends a call waiting for it. A
// primary that answers is not hurried by it.
TEST_F(Broker, AClosingApplicationStopsWaitingForAStoppedPrimaryButTakesTheAnswersOfALiveOne) {
  ::setenv("WRENFIELD_TIME_SCALE", "1", 1);
  startPair();
  auto third = start();
  ASSERT_EQ(third->registerApp(), 2);
  third->closing();
  EXPECT_EQ(third->call("open"), ExportCall{20173});
  // A request made once the closing's own bound has passed has a bound of its own.
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  EXPECT_EQ(third->call("open"), ExportCall{20173});

  ASSERT_TRUE(primary->process().stop());
  // As an alert arming waits when the program closes.
  EXPECT_EQ(closingCallUnderAStoppedPrimary(), ExportCall{BCE_FAIL}) << "the call waited for the stopped primary";
  // Given up once, the primary is not waited for again while closing.
  EXPECT_EQ(secondary->call("admin"), ExportCall{BCE_FAIL});
  EXPECT_EQ(secondary->outstanding(), 0);
}

// The primary's queue filled while it is stopped: a fresh writer's first
// message finds no room.
void fillStoppedPrimarysQueue() {
  auto writer = wf::MailslotWriter::open(wf::bce::kPrimaryMailslot);
  ASSERT_TRUE(writer);
  const char junk[] = "junk";
  for (int n = 0; n < 100000; ++n)
    if (writer->writeBy(junk, sizeof junk, std::chrono::steady_clock::now() + std::chrono::milliseconds(200)) ==
        wf::MailslotStatus::Full)
      return;
  FAIL() << "the queue never filled";
}

// A closing ends with the application's registration: registered again,
// it waits for a stopped primary as long as ever, and takes the answer
// that comes once the primary goes on.
TEST_F(Broker, AClosingEndsWithTheRegistrationItBeganIn) {
  ::setenv("WRENFIELD_TIME_SCALE", "1", 1);
  startPair();
  secondary->closing();
  secondary->unregisterApp();
  ASSERT_EQ(secondary->registerApp(), 1);
  ASSERT_TRUE(primary->process().stop());
  ExportCall answer;
  std::thread waiting([&] { answer = secondary->call("open", 60000); });
  // Past any closing bound.
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  ASSERT_EQ(::kill(primary->process().pid(), SIGCONT), 0);
  waiting.join();
  EXPECT_EQ(answer, ExportCall{10173});
}

// A call waiting for room in a stopped primary's full queue when the
// application begins closing is given up then, not after the write's own
// waits and retries.
TEST_F(Broker, AClosingEndsAWriteWaitingForRoomInAStoppedPrimarysQueue) {
  ::setenv("WRENFIELD_TIME_SCALE", "1", 1);
  startPair();
  ASSERT_TRUE(primary->process().stop());
  ASSERT_NO_FATAL_FAILURE(fillStoppedPrimarysQueue());
  EXPECT_EQ(closingCallUnderAStoppedPrimary(), ExportCall{BCE_FAIL}) << "the write waited on for the stopped primary";
}

// A call asleep behind another's reading when the closing begins ends at
// the closing's bound. It is not left to sleep until the call reading by
// then, made after the closing began and so bounded later, runs out.
TEST_F(Broker, ACallWaitingWhenTheClosingBeginsEndsAtTheClosingsBoundThoughALaterCallReads) {
  using wf::testing::CallsAcrossClosing;
  ::setenv("WRENFIELD_TIME_SCALE", "1", 1);  // the closing bound is 3 s
  startPair();
  ASSERT_TRUE(primary->process().stop());
  // Made halfway through the bound, the later call is bounded 1.5 s after the earlier.
  const std::uint32_t readerSerial = secondary->callsAcrossClosing(1500);
  // Answered in the stopped primary's place, the reader leaves, and the later
  // call, listed last, takes the reading.
  auto toSecondary = wf::MailslotWriter::open(wf::bce::appMailslotName(1));
  ASSERT_TRUE(toSecondary);
  const auto reply = wf::bce::encodeMail({0, readerSerial, BCE_REPLY_FINAL | BCE_REQ_OPEN, 0, 0},
                                         wf::bce::asBytes(wf::ByteWriter().le32(4242).str()));
  EXPECT_EQ(toSecondary->write(reply.data(), reply.size()), wf::MailslotStatus::Ok);
  const CallsAcrossClosing ended = secondary->callsAcrossClosingEnd();
  ASSERT_EQ(::kill(primary->process().pid(), SIGCONT), 0);
  // The reader took the answer written for it; the others were not answered.
  EXPECT_EQ(ended, (CallsAcrossClosing{4242, BCE_FAIL, BCE_FAIL, true}));
}

// A closing application's unregistration is the one request a stopped
// primary's full queue is waited on for: the primary going on within the
// closing bound frees the slot while the program still runs.
TEST_F(Broker, AClosingApplicationsUnregistrationWaitsForRoomInAStoppedPrimarysQueue) {
  // The closing bound becomes 15 s: the primary goes on well within it.
  ::setenv("WRENFIELD_TIME_SCALE", "5", 1);
  startPair();
  auto third = start();
  ASSERT_EQ(third->registerApp(), 2);
  third->closing();
  ASSERT_TRUE(primary->process().stop());
  ASSERT_NO_FATAL_FAILURE(fillStoppedPrimarysQueue());
  std::thread unregistering([&] { third->unregisterApp(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  ASSERT_EQ(::kill(primary->process().pid(), SIGCONT), 0);
  unregistering.join();
  EXPECT_EQ(valueUntil([&] { return primary->slot(2); }, 0u), 0u) << "the unregistration was given up";
  auto fourth = start();
  EXPECT_EQ(fourth->registerApp(), 2);
}

TEST_F(Broker, TransportsShutDownWhenThePrimaryOrTheLastApplicationUnregisters) {
  startPair();
  auto third = start();
  ASSERT_EQ(third->registerApp(), 2);
  // Request 2 has no reply: wait until the primary has handled it.
  // Every transport loads; CORCL32's shutdown is exported as "NetShutdown", which is never bound.
  ASSERT_EQ(primary->loadTransports(), 0x1Fu);
  third->unregisterApp();
  EXPECT_EQ(valueUntil([&] { return primary->slot(2); }, 0u), 0u);
  EXPECT_EQ(primary->shutdownCalls(), 0);
  primary->unregisterApp();  // the primary's own application, with a secondary still registered
  EXPECT_EQ(primary->shutdownCalls(), 4);
  secondary->unregisterApp();  // the last one, while slot 0 is free
  EXPECT_EQ(valueUntil([&] { return primary->shutdownCalls(); }, 8), 8);
  EXPECT_EQ(primary->mockLog("corcl32").find("NetShutdown"), std::string::npos);
}

TEST_F(Broker, ProcessesThatEndNormallyUnregisterAndTheIdleDispatchersShrink) {
  startPair();
  std::vector<std::unique_ptr<BrokerChild>> others;
  for (int id = 2; id <= 3; ++id) {
    others.push_back(start());
    ASSERT_EQ(others.back()->registerApp(), id);
  }
  EXPECT_EQ(primary->dispatchers(), 7);
  for (auto& other : others) {
    other->quit();
    EXPECT_EQ(other->process().waitExit(), 0);
  }
  EXPECT_EQ(valueUntil([&] { return primary->slot(3); }, 0u), 0u);
  // Two applications left: idle dispatchers end down to four more than that.
  EXPECT_EQ(valueUntil([&] { return primary->dispatchers(); }, 6), 6);
  EXPECT_EQ(secondary->call("open"), ExportCall{10173});
  secondary->quit();
  EXPECT_EQ(secondary->process().waitExit(), 0);
  primary->quit();
  EXPECT_EQ(primary->process().waitExit(), 0);
}

// However a process that is still registered ends, it ends cleanly, its
// transports are not called while the broker unloads, and it leaves nothing
// that keeps the next process from becoming the primary.
TEST_F(Broker, ProcessesThatEndWhileRegisteredExitCleanlyInEveryOrder) {
  const std::string shutdowns = std::string(::getenv("WRENFIELD_RUNTIME_DIR")) + "/../shutdowns.log";
  ::setenv("WF_MOCK_SHUTDOWN_LOG", shutdowns.c_str(), 1);
  for (const char* program : {"wf-bceexit-linked", "wf-bceexit-loaded"})
    for (bool asPrimary : {true, false})
      for (const char* lock : {"none", "main", "thread"})
        for (const char* end : {"return", "exit", "wait"}) {
          const std::string what =
              std::string(program) + (asPrimary ? " primary " : " secondary ") + lock + " " + end;
          std::unique_ptr<BrokerChild> other;
          if (!asPrimary) {
            other = start();
            ASSERT_EQ(other->registerApp(), 0) << what;
          }
          ::setenv("WF_EXIT_PLAN", (std::string(lock) + " " + end).c_str(), 1);
          ChildProcess exiting(program);
          EXPECT_EQ(exiting.ask("go").number(), asPrimary ? 0 : 1) << what;
          if (std::string(end) == "wait") {
            exiting.kill(SIGKILL);
            EXPECT_TRUE(WIFSIGNALED(exiting.waitExit())) << what;
          } else {
            const int status = exiting.waitExit();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what << ": status " << status;
            if (other) {
              EXPECT_EQ(valueUntil([&] { return other->slot(1); }, 0u), 0u) << what;
            }
          }
          other.reset();
          auto next = start();
          EXPECT_TRUE(next->isPrimary()) << what;
        }
  EXPECT_FALSE(std::filesystem::exists(shutdowns));
}

// ---- Programs that end without unregistering -------------------------------

// Ctrl-C and SIGKILL end a program without its unregistration: its slot is
// taken again once the table has no other, lowest first, and the primary
// serves the new program there and says once that the old one ended.
TEST_F(Broker, SlotsOfProgramsEndedWithoutUnregisteringAreTakenAgainLowestFirst) {
  startPair();
  primary->captureTrace();
  std::vector<std::unique_ptr<BrokerChild>> programs;
  programs.push_back(std::move(secondary));
  for (int id = 2; id < BCE_MAX_APPS; ++id) {
    programs.push_back(start());
    ASSERT_EQ(programs.back()->registerApp(), id);
  }
  // 18 ended: the 15 of a full table, then 3 that took their slots.
  int interrupted = 0, killed = 0;
  auto end = [&](BrokerChild& program) {
    const bool interrupt = (interrupted + killed) % 2 == 0 && interrupted < 8;
    program.process().kill(interrupt ? SIGINT : SIGKILL);
    ++(interrupt ? interrupted : killed);
  };
  for (auto& program : programs) end(*program);
  programs.clear();
  for (int id = 1; id <= 3; ++id) {
    programs.push_back(start());
    ASSERT_EQ(programs.back()->registerApp(), id);
    EXPECT_EQ(programs.back()->call("open"), ExportCall{id * 10000 + 173});
  }
  for (auto& program : programs) end(*program);
  ASSERT_EQ(interrupted, 8);
  ASSERT_EQ(killed, 10);
  auto last = start();
  EXPECT_EQ(last->registerApp(), 1);
  EXPECT_EQ(last->call("open"), ExportCall{10173});
  // One line for each program served in slot 1 and gone: the first two.
  EXPECT_EQ(primary->traceCount("AppID = 1 ended without unregistering"), 2);
  EXPECT_EQ(primary->traceCount("AppID = 4 ended without unregistering"), 0);  // nobody needed it yet
}

// A stopped program holds its slot however long it is stopped: a full
// table of them refuses the next program, the one killed among them gives
// its slot, and the others go on registered when continued.
TEST_F(Broker, AStoppedProgramIsNeverTakenForOneThatEndedWithoutUnregistering) {
  startPair();
  std::vector<std::unique_ptr<BrokerChild>> programs;
  programs.push_back(std::move(secondary));
  for (int id = 2; id < BCE_MAX_APPS; ++id) {
    programs.push_back(start());
    ASSERT_EQ(programs.back()->registerApp(), id);
  }
  for (auto& program : programs) ASSERT_EQ(::kill(program->process().pid(), SIGSTOP), 0);
  auto next = start();
  EXPECT_EQ(next->registerApp(), BCE_ERR_NO_APP_SLOT);
  programs[6]->process().kill(SIGKILL);
  EXPECT_EQ(next->registerApp(), 7);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    if (i != 6) {
      ASSERT_EQ(::kill(programs[i]->process().pid(), SIGCONT), 0);
    }
  }
  EXPECT_EQ(programs[2]->call("open"), ExportCall{30173});
  EXPECT_EQ(programs[14]->call("open"), ExportCall{150173});
  auto another = start();
  EXPECT_EQ(another->registerApp(), BCE_ERR_NO_APP_SLOT);
}

// A reply to a program that ended without unregistering cannot be
// delivered: the primary frees its slot then, without waiting for a
// registration to need it. The request comes as the program's own would.
TEST_F(Broker, AReplyToAProgramEndedWithoutUnregisteringFreesItsSlot) {
  startPair();
  auto third = start();
  ASSERT_EQ(third->registerApp(), 2);
  primary->captureTrace();
  secondary->process().kill(SIGKILL);
  auto toPrimary = wf::MailslotWriter::open(wf::bce::kPrimaryMailslot);
  ASSERT_TRUE(toPrimary);
  const auto request = wf::bce::encodeMail(BCEMAILHEADER{1, 1, BCE_REQ_NETS, 0, 0}, {});
  ASSERT_EQ(toPrimary->write(request.data(), request.size()), wf::MailslotStatus::Ok);
  EXPECT_EQ(valueUntil([&] { return primary->slot(1); }, 0u), 0u);
  auto next = start();
  EXPECT_EQ(next->registerApp(), 1);
  EXPECT_EQ(next->call("open"), ExportCall{10173});
  EXPECT_EQ(third->call("open"), ExportCall{20173});
  EXPECT_EQ(primary->traceCount("AppID = 1 ended without unregistering"), 1);
}

// Programs that ended while their primary was being replaced leave their
// slots to the process that takes its place.
TEST_F(Broker, ANewPrimaryFreesTheSlotsOfProgramsThatEndedWithoutUnregistering) {
  using Posted = std::vector<wf::testing::PostedMessage>;
  const Posted told = {{WM_BCE_PRIMARY_GONE, 0, 0}};
  startPair();
  auto third = start();
  ASSERT_EQ(third->registerApp(), 2);
  auto fourth = start();
  ASSERT_EQ(fourth->registerApp(), 3);
  fourth->process().kill(SIGKILL);
  primary->process().kill(SIGKILL);
  EXPECT_EQ(valueUntil([&] { return secondary->messages(); }, told), told);
  EXPECT_EQ(valueUntil([&] { return third->messages(); }, told), told);
  secondary->unregisterApp();
  ASSERT_EQ(secondary->registerApp(), 0);
  ASSERT_TRUE(secondary->isPrimary());
  secondary->useEchoWorkers();
  third->unregisterApp();
  ASSERT_EQ(third->registerApp(), 1);
  auto late = start();
  EXPECT_EQ(late->registerApp(), 2);
  auto later = start();
  EXPECT_EQ(later->registerApp(), 3);
  EXPECT_EQ(later->call("open"), ExportCall{30173});
}

// A primary that ends right after an enumeration has the broker's callback
// registration only just started: its end waits for it to reach every
// transport before exit destroys them, however the program ends.
TEST_F(Broker, APrimaryEndingRightAfterAnEnumerationOutlivesItsCallsIntoTransports) {
  const std::string calls = std::string(::getenv("WRENFIELD_RUNTIME_DIR")) + "/../callbacks.log";
  ::setenv("WF_MOCK_CALLBACK_LOG", calls.c_str(), 1);
  ::setenv("WF_MOCK_CALLBACK_PAUSE_MS", "20", 1);
  ::setenv("WRENFIELD_TIME_SCALE", "1", 1);  // the end's bound on that wait: 5 s, not 50 ms
  for (const char* program : {"wf-bceexit-linked", "wf-bceexit-loaded"})
    for (const char* end : {"return", "exit"}) {
      const std::string what = std::string(program) + " " + end;
      std::filesystem::remove(calls);
      ::setenv("WF_EXIT_PLAN", (std::string("enumerate ") + end).c_str(), 1);
      ChildProcess exiting(program);
      EXPECT_EQ(exiting.ask("go").number(), 0) << what;
      const int status = exiting.waitExit();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what << ": status " << status;
      std::ifstream in(calls);
      std::vector<std::string> lines;
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      // Every transport loaded has none of the printers: each is unregistered from.
      EXPECT_EQ(lines.size(), 5u) << what << ": " << ::testing::PrintToString(lines);
      for (const std::string& line : lines)
        EXPECT_TRUE(line.ends_with(" NetUnregisterCallback")) << what << ": " << line;
    }
}

// The library shows its export table and the port monitor's two calls;
// nothing of its internals can be reached from outside.
TEST(BrokerLibrary, ShowsItsExportsAndNothingElse) {
  const std::set<std::string> shown = wf::testing::definedExports(wf::moduleDirectory() / "libcorbce.so");
  std::set<std::string> expected = {
      "wfModuleAttach", "wfModuleDetach", "_ZN2wf3bce18applicationClosingEv",
      "_ZN2wf3bce15requestHoldPortESt17basic_string_viewIcSt11char_traitsIcEES4_",
      "_ZN2wf3bce24requestPortDeviceControlEjjjPKvjPvjPj"};
  for (const char* name :
       {"CaptureAlerts",    "Close",       "EndDoc",        "EnumPrinters",   "EnumSpecific",
        "EnumSpecificPort", "GetNetInfo",  "GetNets",       "GetPrinterAddr", "GetPrinterName",
        "GetPrtInfo",       "GetVersion",  "GetVersionEx",  "IsUserAdmin",    "Open",
        "QueryAlerts",      "RegisterApp", "ReleaseAlerts", "SendBidi",       "SetNetInfo",
        "StartDoc",         "StartTrace",  "StopTrace",     "UnregisterApp",  "Write"}) {
    expected.insert(std::string("Bce") + name);
    expected.insert(std::string("Bce") + name + "MF");
  }
  expected.insert("BceEnumQueues");
  expected.insert("BceIsUserQueueAdmin");
  EXPECT_EQ(shown, expected);
}

wf::bce::Bytes bytesOf(std::string_view s) {
  return {s.begin(), s.end()};
}

// A well-formed request of `kind` from application `sender`: its record
// filled with a pattern (the application id first where it names one), then
// what follows it.
wf::bce::Bytes wellFormed(const wf::bce::RequestKind& kind, std::uint16_t sender) {
  using wf::bce::Trailing;
  wf::bce::Bytes record(kind.recordSize);
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(i * 7 + kind.code);
  if (kind.fromNamedApp) record[0] = static_cast<std::uint8_t>(sender), record[1] = 0;
  const std::string_view recordText(reinterpret_cast<const char*>(record.data()), record.size());
  wf::ByteWriter w;
  if (kind.trailing == Trailing::Counted) {
    const std::uint32_t count =
        kind.code == BCE_REQ_NET_INFO ? 0 : 5;  // network information: input within its buffer
    for (std::size_t i = 0; i < kind.countSize; ++i)
      record[kind.countOffset + i] = static_cast<std::uint8_t>(count >> (8 * i));
    w.bytes(recordText).bytes(std::string_view("TRAIL", count));
  } else if (kind.trailing == Trailing::Names) {
    return bytesOf(wf::bce::packNames("LPT2", "Spool printer"));
  } else {
    w.bytes(recordText);
  }
  return bytesOf(w.str());
}

// The protocol table walked whole: what the client side packs the primary
// side unpacks to the same values, and a request cut short anywhere, or one
// byte too long, is refused.
TEST(MailProtocol, EveryRequestRoundTripsAndEveryCutIsRefused) {
  EXPECT_TRUE(wf::bce::dispatchesEveryRequest());
  for (const wf::bce::RequestKind& kind : wf::bce::requestKinds()) {
    const wf::bce::Bytes data = wellFormed(kind, 5);
    const auto unpacked = wf::bce::unpackRequest(kind, data, 5);
    ASSERT_TRUE(unpacked) << kind.worker;
    EXPECT_TRUE(std::equal(unpacked->record.begin(), unpacked->record.end(), data.begin())) << kind.worker;
    if (kind.trailing == wf::bce::Trailing::Counted) {
      const std::string trailing(unpacked->trailing.begin(), unpacked->trailing.end());
      EXPECT_EQ(trailing, kind.code == BCE_REQ_NET_INFO ? "" : "TRAIL") << kind.worker;
    }
    if (kind.trailing == wf::bce::Trailing::Names) {
      EXPECT_EQ(unpacked->names[0], "LPT2");
      EXPECT_EQ(unpacked->names[1], "Spool printer");
    }
    for (std::size_t n = 0; n < data.size(); ++n)
      EXPECT_FALSE(wf::bce::unpackRequest(kind, std::span(data).first(n), 5))
          << kind.worker << " cut to " << n;
    wf::bce::Bytes longer = data;
    longer.push_back(0);
    EXPECT_FALSE(wf::bce::unpackRequest(kind, longer, 5)) << kind.worker;
    if (kind.fromNamedApp) {
      EXPECT_FALSE(wf::bce::unpackRequest(kind, data, 6)) << kind.worker;  // acting for another application
    }
  }
  // Replies nobody takes: those of enumerations and network information are held longer.
  for (std::uint32_t code : {0x4003u, 0x4004u, 0x4014u, 0x8003u, 0x8004u, 0x8014u, 0x801Au})
    EXPECT_EQ(wf::bce::purgeTimeOf(code), wf::bce::timeouts::kPurgeLong) << std::hex << code;
  for (std::uint32_t code : {0x8001u, 0x8006u, 0x800Bu, 0x800Cu, 0x8015u, 0x801Cu})
    EXPECT_EQ(wf::bce::purgeTimeOf(code), wf::bce::timeouts::kPurgeShort) << std::hex << code;
}

// ---- The wire, spoken directly to the primary as application 5 --------------

class BrokerWire : public Broker {
 protected:
  void SetUp() override {
    Broker::SetUp();
    startPair();
    replies = wf::Mailslot::create(wf::bce::appMailslotName(5));
    ASSERT_TRUE(replies);
    toPrimary = wf::MailslotWriter::open(wf::bce::kPrimaryMailslot);
    ASSERT_TRUE(toPrimary);
    ASSERT_EQ(send(BCE_REQ_REGISTER, {5, 0}).code, BCE_REPLY_FINAL | BCE_REQ_REGISTER);
  }

  void post(std::uint32_t code, const wf::bce::Bytes& data, std::uint32_t sender = 5) {
    BCEMAILHEADER h{sender, ++serial, code, 0, 0};
    const auto m = wf::bce::encodeMail(h, data);
    ASSERT_EQ(toPrimary->write(m.data(), m.size()), wf::MailslotStatus::Ok);
  }
  void postRaw(const wf::bce::Bytes& message) {
    ASSERT_EQ(toPrimary->write(message.data(), message.size()), wf::MailslotStatus::Ok);
  }
  // Sends and returns the header of the reply with the same serial (code 0 when none came).
  BCEMAILHEADER send(std::uint32_t code, const wf::bce::Bytes& data, std::int32_t* result = nullptr) {
    post(code, data);
    for (;;) {
      wf::bce::Bytes message;
      if (replies->read(message, 100'000) != wf::MailslotStatus::Ok) return {};
      auto mail = wf::bce::decodeMail(message);
      if (!mail || mail->header.serial != serial) continue;
      if (result) {
        wf::ByteReader r(mail->data);
        if (!wf::bce::readResult(r, *result)) *result = 12345;
      }
      return mail->header;
    }
  }

  std::optional<wf::Mailslot> replies;
  std::optional<wf::MailslotWriter> toPrimary;
  std::uint32_t serial = 0;
};

TEST_F(BrokerWire, RequestsWhoseLengthsDoNotFitAreAnsweredMinus15) {
  using wf::ByteWriter;
  struct Case {
    const char* what;
    std::uint32_t code;
    std::string data;
  };
  const Case cases[] = {
      {"open, short", BCE_REQ_OPEN, ByteWriter().le16(5).le16(11).str()},
      {"open, as another application", BCE_REQ_OPEN, ByteWriter().le16(1).le16(11).le16(0).str()},
      {"print data longer than sent", BCE_REQ_WRITE,
       ByteWriter().le16(5).le16(11).le32(0).le32(1).le32(100).le32(7).str()},
      {"bidi request longer than sent", BCE_REQ_SEND_BIDI,
       ByteWriter().le16(5).le16(11).le32(0).le16(16).le32(64).le16(9).u8(1).str()},
      {"bidi with bytes beyond its request", BCE_REQ_SEND_BIDI,
       ByteWriter().le16(5).le16(11).le32(0).le16(16).le32(64).le16(0).u8(1).str()},
      {"network information input beyond its buffer", BCE_REQ_NET_INFO,
       ByteWriter().le16(1).le32(4).le16(7).le16(2).le16(4).le32(0).str()},
      {"set network information, short", BCE_REQ_SET_NET_INFO,
       ByteWriter().le16(1).le32(4).le16(7).le16(50).str()},
      {"hold port, name of 80 characters", BCE_REQ_HOLD_PORT,
       ByteWriter().le16(80).bytes(std::string(80, 'L')).le16(1).u8('P').str()},
      {"device control, input short", BCE_REQ_DEVICE_CONTROL,
       ByteWriter().le16(5).le16(11).le32(17).le32(10).le32(0).u8(1).str()},
      {"version with data", BCE_REQ_VERSION, ByteWriter().u8(1).str()},
  };
  for (const auto& c : cases) {
    std::int32_t result = 0;
    const BCEMAILHEADER h = send(c.code, bytesOf(c.data), &result);
    EXPECT_EQ(h.code, BCE_REPLY_FINAL | c.code) << c.what;
    EXPECT_EQ(result, BCE_ERR_BAD_REQUEST) << c.what;
  }
  // Well-formed, the same channel answers.
  std::int32_t result = 0;
  EXPECT_EQ(send(BCE_REQ_IS_ADMIN, {}, &result).code, BCE_REPLY_FINAL | BCE_REQ_IS_ADMIN);
  EXPECT_EQ(result, 11);
}

// Every request of the protocol, cut short at every length (or one byte too
// long where nothing can be cut), reaches the primary: each that awaits an
// answer is answered -15, and the primary keeps serving.
TEST_F(BrokerWire, EveryRequestCutShortIsAnsweredMinus15) {
  for (const wf::bce::RequestKind& kind : wf::bce::requestKinds()) {
    if (kind.code == BCE_REQ_REGISTER || kind.code == BCE_REQ_UNREGISTER) continue;
    const wf::bce::Bytes data = wellFormed(kind, 5);
    std::vector<wf::bce::Bytes> bad;
    for (std::size_t n = 0; n < data.size(); ++n)
      bad.emplace_back(data.begin(), data.begin() + static_cast<long>(n));
    bad.push_back(data);
    bad.back().push_back(0);
    for (const auto& b : bad) {
      if (kind.reply == wf::bce::ReplyShape::None) {
        post(kind.code, b);
        continue;
      }
      std::int32_t result = 0;
      const BCEMAILHEADER h = send(kind.code, b, &result);
      EXPECT_EQ(h.code, kind.finalReply) << kind.worker << " of " << b.size() << " bytes";
      EXPECT_EQ(result, BCE_ERR_BAD_REQUEST) << kind.worker << " of " << b.size() << " bytes";
    }
  }
  std::int32_t result = 0;
  EXPECT_EQ(send(BCE_REQ_IS_ADMIN, {}, &result).code, BCE_REPLY_FINAL | BCE_REQ_IS_ADMIN);
  EXPECT_EQ(result, 11);
}

TEST_F(BrokerWire, FuzzedMailNeverStopsThePrimaryOrASecondary) {
  std::mt19937 random(12345);
  const std::uint32_t codes[] = {1,  2,  3,  4,  6,  7,  8,  9,  10, 11, 12, 13,     14,     15, 16,
                                 17, 18, 19, 20, 21, 22, 24, 25, 26, 27, 28, 0x4014, 0x8017, 99};
  auto noise = [&](std::size_t n) {
    wf::bce::Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(random());
    return b;
  };
  auto toSecondary = wf::MailslotWriter::open(wf::bce::appMailslotName(1));
  ASSERT_TRUE(toSecondary);
  for (int i = 0; i < 1500; ++i) {
    const std::uint32_t code = codes[random() % std::size(codes)];
    switch (i % 4) {
      case 0:
        postRaw(noise(1 + random() % 40));
        break;  // not even a header
      // Sent as application 6, which has no mailslot: the answers -15 go nowhere.
      case 1:
        post(code, noise(random() % 64), 6);
        break;   // a header, data of any size
      case 2: {  // a length field that lies
        auto m = wf::bce::encodeMail({6, ++serial, code, 0, 0}, noise(random() % 32));
        m[16] = static_cast<std::uint8_t>(random());
        postRaw(m);
        break;
      }
      case 3: {  // garbage into a secondary's reply mailslot while it may be waiting
        auto m = wf::bce::encodeMail({1, static_cast<std::uint32_t>(random() % 8), 0x8000 | code, 0, 0},
                                     noise(random() % 16));
        if (i % 50 == 3)
          m[4] = 0xF0;  // well formed, for nobody: held, then purged
        else if (random() % 2)
          m.resize(1 + random() % (m.size() - 1));
        else
          m[16] ^= static_cast<std::uint8_t>(1 + random() % 255);
        toSecondary->write(m.data(), m.size());
        if (i % 100 == 3) {
          EXPECT_EQ(secondary->call("open"), ExportCall{10173});
        }
        break;
      }
    }
  }
  std::int32_t result = 0;
  EXPECT_EQ(send(BCE_REQ_IS_ADMIN, {}, &result).code, BCE_REPLY_FINAL | BCE_REQ_IS_ADMIN);
  EXPECT_EQ(result, 11);
  EXPECT_EQ(secondary->call("bidi"), (ExportCall{101702, {{"len", "8"}, {"reply", "R:REQ:16"}}}));
  EXPECT_EQ(primary->call("open"), ExportCall{173});
}

// The broker attaches on its first use: a program that links it and only
// lists its cases (as the build does to learn them) touches no runtime
// directory, not even the user's own, and writes no temporary file.
TEST(BrokerAttach, ListingTheCasesTouchesNoRuntimeDirectory) {
  namespace fs = std::filesystem;
  const fs::path home = wf::testing::testDataRoot() / "listing";
  const fs::path runtime = home / "xdg", temporary = home / "tmp";
  for (const fs::path& dir : {runtime, temporary}) {
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
  }
  const std::string command = "env -u WRENFIELD_RUNTIME_DIR XDG_RUNTIME_DIR='" + runtime.string() +
                              "' TMPDIR='" + temporary.string() + "' '" +
                              fs::read_symlink("/proc/self/exe").string() + "' --gtest_list_tests";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string listed;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe)) listed += buffer;
  const int status = ::pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(listed.find("ListingTheCasesTouchesNoRuntimeDirectory"), std::string::npos) << listed;
  // The first thing the listing left in `dir`, or nothing.
  const auto madeIn = [](const fs::path& dir) {
    for (const auto& entry : fs::recursive_directory_iterator(dir)) return entry.path().string();
    return std::string();
  };
  EXPECT_EQ(madeIn(runtime), "");
  EXPECT_EQ(madeIn(temporary), "");
}

}  // namespace

// A walk left running to the process's end calls for the spooler scan and
// the callbacks' registration after the broker's end has joined them: what
// it would start then nobody joins. Each end below joins whatever started.
TEST(BrokerThreadSlot, NothingStartsAfterTheBrokersEndUntilItAttachesAgain) {
  using wf::bce::BrokerThreadSlot;
  std::atomic<int> runs{0};
  std::atomic<bool> release{false};
  auto body = [&](std::stop_token) {
    ++runs;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  BrokerThreadSlot slot;
  slot.start("slot-test", body, BrokerThreadSlot::Start::UnlessOneRuns);
  slot.start("slot-test", body, BrokerThreadSlot::Start::UnlessOneRuns);  // one runs: nothing more
  release = true;
  slot.end(60'000);
  EXPECT_EQ(runs, 1);
  slot.start("slot-test", body, BrokerThreadSlot::Start::AfterTheRunningOne);
  slot.start("slot-test", body, BrokerThreadSlot::Start::UnlessOneRuns);
  slot.end(60'000);
  EXPECT_EQ(runs, 1) << "a thread started after the broker's end";
  slot.reopen();
  slot.start("slot-test", body, BrokerThreadSlot::Start::AfterTheRunningOne);
  slot.start("slot-test", body, BrokerThreadSlot::Start::AfterTheRunningOne);  // after the first
  slot.end(60'000);
  EXPECT_EQ(runs, 3);
}
