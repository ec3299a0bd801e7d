// The printer list and the transports, with the mock transport libraries in
// real broker processes: a primary (application 0) and secondaries.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "broker.h"
#include "child/broker_child.h"
#include "dispatcher.h"
#include "hostile_places.h"
#include "mail.h"
#include "mock_transport.h"
#include "mail_protocol.h"
#include "own_process.h"
#include "platform/clock.h"
#include "platform/mailslot.h"
#include "platform/module.h"
#include "platform/runtime_dir.h"
#include "platform/shared_memory.h"
#include "platform/unique_fd.h"
#include "printer_list.h"
#include "registration.h"
#include "test_dirs.h"
#include "workers.h"

using wf::testing::BrokerChild;
using wf::testing::Enumeration;
using wf::testing::eventually;
using wf::testing::NetInfo;
using wf::testing::Nets;
using wf::testing::PostedMessage;
using wf::testing::PrinterAddress;
using wf::testing::PrinterInfo;
using wf::testing::PrinterNames;
using wf::testing::valueUntil;
using wf::testing::Versions;
using Posted = std::vector<PostedMessage>;

namespace {

class PrinterList : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("WRENFIELD_TIME_SCALE", "0.01", 1);
    ::setenv("WRENFIELD_MODULE_PATH", (wf::moduleDirectory() / "mock-transports").c_str(), 1);
    ::unsetenv("WF_MOCK_TRANSPORT_REFUSE");
  }
  std::unique_ptr<BrokerChild> start() { return std::make_unique<BrokerChild>(); }

  void startPrimary() {
    primary = start();
    ASSERT_TRUE(primary->isPrimary());
    ASSERT_EQ(primary->registerApp(), 0);
  }
  void startSecondary() {
    secondary = start();
    ASSERT_EQ(secondary->registerApp(), 1);
  }

  // One adapter seen by the IPX and the CorLink transports, and one only IPX sees.
  void twoPrinters() {
    primary->mock("coripx32", "port 7 0000C0A80001 1 0 IPX-A");
    primary->mock("corcl32", "port 3 0000C0A80001 1 0 CL-A");
    primary->mock("coripx32", "port 8 0000C0A80002 1 0 IPX-B");
  }
  // IPX first, so the merged printer is first reported by the IPX side (0x8000).
  void enumerateTwoPrinters() {
    ASSERT_EQ(primary->enumerate(BCE_NET_IPX),
              (Enumeration{BCE_OK, {{101, 0x8004, "0000C0A80001"}, {102, 0x8004, "0000C0A80002"}}}));
    ASSERT_EQ(primary->enumerate(BCE_NET_CORLINK), (Enumeration{BCE_OK, {{101, 0x800c, "0000C0A80001"}}}));
  }

  // A primary and a secondary, the primary numbering both printers.
  void startWithTwoPrinters() {
    startPrimary();
    startSecondary();
    twoPrinters();
    enumerateTwoPrinters();
  }

  // The primary is killed and the secondary takes its place.
  void killPrimaryAndTakeOver() {
    const Posted told = {{WM_BCE_PRIMARY_GONE, 0, 0}};
    primary->process().kill(SIGKILL);
    ASSERT_EQ(valueUntil([&] { return secondary->messages(); }, told), told);
    secondary->unregisterApp();
    ASSERT_EQ(secondary->registerApp(), 0);
    ASSERT_TRUE(secondary->isPrimary());
  }

  // The shared table of handles as another process (or a kill) leaves it.
  static std::filesystem::path handleTable() { return *wf::runtimePath("shm/bcemem_printerhandles.map"); }
  static off_t stateWordOf(std::uint16_t handle) { return (1 + off_t{handle} * 24) * 4; }
  static void writeTable(off_t at, const void* bytes, std::size_t n) {
    const wf::UniqueFd fd(::open(handleTable().c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    ASSERT_EQ(::pwrite(fd.get(), bytes, n, at), static_cast<ssize_t>(n));
  }

  static void cutTable() { std::filesystem::resize_file(handleTable(), 0); }
  static void tableOfAnotherBuild() {
    const std::uint32_t version = 99;
    writeTable(2 * 4, &version, sizeof version);
  }

  // Handles `first` upward name the printers whose `part` (node, name) is
  // in `expected` in turn; an empty one: unknown.
  static void expectHandlesName(BrokerChild& child, std::uint32_t first,
                                const std::vector<std::string>& expected,
                                std::string PrinterInfo::*part = &PrinterInfo::node) {
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const auto handle = static_cast<std::uint32_t>(first + i);
      const PrinterInfo info = child.printerInfo(handle);
      if (expected[i].empty())
        EXPECT_EQ(info.result, BCE_ERR_BAD_HANDLE) << handle << " names " << info.*part;
      else
        EXPECT_EQ(info.*part, expected[i]) << handle;
    }
  }

  static int count(const std::string& text, const std::string& word) {
    int n = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
  }

  std::unique_ptr<BrokerChild> primary, secondary;
};

// A delivery pass after the first starts at the earliest printer listed or
// let go to the applications again since the last pass took its note, and
// past it when that printer has gone meanwhile.
TEST(PrinterListPasses, StartAtTheEarliestPrinterNotedSinceTheLastPass) {
  wf::bce::PrinterList list;
  auto report = [](std::uint16_t port) {
    NETPORTINFO r{};
    r.portId = port;
    r.node[5] = static_cast<std::uint8_t>(port);
    r.connections = BCE_NET_IP;
    std::snprintf(r.portName, sizeof r.portName, "IP-%u", port);
    return r;
  };
  const NETPORTINFO a = report(1), b = report(2), c = report(3);
  wf::bce::PrinterList::PassStart start;
  list.watch(start);
  wf::bce::PrinterEntry* first = list.add(a, 1);
  wf::bce::PrinterEntry* second = list.add(b, 1);
  wf::bce::PrinterEntry* third = list.add(c, 1);
  ASSERT_TRUE(first && second && third);
  auto take = [&] {
    wf::bce::PrinterEntry* noted = list.takeEarliest(start);
    wf::bce::PrinterEntry* from = noted ? list.liveFrom(*noted) : nullptr;
    if (noted) list.unpin(*noted);
    return from;
  };
  EXPECT_EQ(take(), first);
  EXPECT_EQ(take(), nullptr);  // nothing new: no pass needed

  list.merge(*third, c, 1);
  list.merge(*second, b, 1);
  EXPECT_EQ(take(), second);

  list.merge(*second, b, 1);
  wf::bce::PrinterEntry* noted = list.takeEarliest(start);
  ASSERT_EQ(noted, second);
  list.remove(*second);  // kept linked while the note pins it
  EXPECT_EQ(list.liveFrom(*noted), third);
  list.unpin(*noted);
  EXPECT_EQ(list.next(first), third);

  // A note the enumeration leaves behind is given up with its watch.
  list.merge(*third, c, 1);
  list.unwatch(start);
  EXPECT_EQ(start.earliest, nullptr);
  list.merge(*first, a, 1);
  EXPECT_EQ(start.earliest, nullptr);
}

// An entry carries no summary buffer until a summary is fetched: tens of
// thousands of network printers must not cost a reply buffer each.
TEST(PrinterEntry, CarriesNoSummaryBufferUntilOneIsFetched) {
  wf::bce::PrinterEntry entry;
  EXPECT_EQ(entry.summary.capacity(), 0u);
  EXPECT_LT(sizeof entry, 1536u);
  entry.summary.assign(wf::bce::kSummarySize, 0x5A);
  entry.forgetSummary();
  EXPECT_EQ(entry.summary.capacity(), 0u);  // given back, not only emptied
}

TEST_F(PrinterList, NetsNameExactlyTheTransportsWhoseLibrariesLoad) {
  ::setenv("WF_MOCK_TRANSPORT_REFUSE", "cornw32,corip32,corp2p32", 1);  // their attach fails
  startPrimary();
  startSecondary();
  EXPECT_EQ(primary->nets(), (Nets{BCE_OK, 0xc}));
  EXPECT_EQ(secondary->nets(), (Nets{BCE_OK, 0xc}));
  // An enumeration of a missing transport finds nothing and does not fail.
  EXPECT_EQ(primary->enumerate(BCE_NET_NETWARE), Enumeration{});
}

TEST_F(PrinterList, ReportsOfOneAdapterMergeAndHandlesFollowTheRules) {
  startPrimary();
  twoPrinters();
  enumerateTwoPrinters();
  EXPECT_EQ(primary->printerInfo(101), (PrinterInfo{BCE_OK, 101, 0x800c, "0000C0A80001", "", 1024}));
  EXPECT_EQ(primary->printerNames(101, BCE_NET_IPX), (PrinterNames{BCE_OK, "IPX-A", ""}));
  EXPECT_EQ(primary->printerNames(101, BCE_NET_CORLINK), (PrinterNames{BCE_OK, "CL-A", ""}));
  EXPECT_EQ(primary->printerNames(102, BCE_NET_CORLINK), (PrinterNames{BCE_ERR_NOT_ON_NETWORK, "", ""}));
  EXPECT_EQ(primary->printerNames(103, BCE_NET_IPX), (PrinterNames{BCE_ERR_BAD_HANDLE, "", ""}));
  EXPECT_EQ(primary->printerInfo(999).result, BCE_ERR_BAD_HANDLE);
  // Local names give their handles; any other local name stays clear of the LPT and COM ranges.
  primary->reportLocalPort("LPT3:");
  primary->reportLocalPort("COM2");
  primary->reportLocalPort("FILE:");
  EXPECT_EQ(primary->printerInfo(13), (PrinterInfo{BCE_OK, 13, 0x8800, "000000000000", "LPT3:", 1024}));
  const PrinterInfo com2 = primary->printerInfo(52);
  EXPECT_EQ(com2.result, BCE_OK);
  EXPECT_TRUE(std::to_string(com2.handle).starts_with("5")) << com2;
  EXPECT_EQ(primary->printerInfo(60), (PrinterInfo{BCE_OK, 60, 0x8800, "000000000000", "FILE:", 1024}));
  // The address: each transport fills its part, the local part is the printer's name.
  EXPECT_EQ(primary->printerAddress(101, 0), (PrinterAddress{0x80c, "0000C0A80001", "0000C0A80001", ""}));
  EXPECT_EQ(primary->printerAddress(101, BCE_NET_CORLINK),
            (PrinterAddress{0x8, "000000000000", "0000C0A80001", ""}));
  EXPECT_EQ(primary->printerAddress(13, BCE_NET_LOCAL),
            (PrinterAddress{0x800, "000000000000", "000000000000", "LPT3:"}));
}

// The ports are probed at once, so their reports come in any order; the list
// (and so every later enumeration) keeps the printers on LPT ports in port
// order, while a printer of any other name stays where it was added.
TEST_F(PrinterList, PrintersOnLptPortsStandInPortOrderWhateverOrderTheirReportsCameIn) {
  startPrimary();
  ASSERT_EQ(primary->enumerate(BCE_NET_LOCAL), Enumeration{});  // scanned once: no port is served
  for (const char* port : {"LPT5:", "FILE:", "LPT2:", "LPT9:", "LPT1:", "LPT3:"})
    primary->reportLocalPort(port);
  std::vector<int> handles;
  for (const auto& printer : primary->enumerate(BCE_NET_LOCAL).printers) handles.push_back(printer.handle);
  EXPECT_EQ(handles, (std::vector<int>{11, 12, 13, 15, 60, 19}));
}

TEST_F(PrinterList, NamesLongerThanTheFieldAreCutTo79Characters) {
  startPrimary();
  const std::string longName(120, 'n');
  primary->mock("coripx32", "port 1 000000000009 1 0 " + longName + " " + longName);
  ASSERT_EQ(primary->enumerate(BCE_NET_IPX), (Enumeration{BCE_OK, {{101, 0x4008004, "000000000009"}}}));
  EXPECT_EQ(primary->printerNames(101, BCE_NET_IPX),
            (PrinterNames{BCE_OK, longName.substr(0, 79), longName.substr(0, 79)}));
}

TEST_F(PrinterList, UnforcedEnumerationRedeliversAndForcedOneRemovesWhatNoTransportConfirmed) {
  startPrimary();
  startSecondary();
  twoPrinters();
  enumerateTwoPrinters();
  // The secondary is given only the CorLink printer, through streamed replies.
  ASSERT_EQ(secondary->enumerate(BCE_NET_CORLINK), (Enumeration{BCE_OK, {{101, 0x800c, "0000C0A80001"}}}));
  ASSERT_EQ(primary->enumerate(BCE_NET_IPX | BCE_NET_CORLINK),
            (Enumeration{BCE_OK, {{101, 0x800c, "0000C0A80001"}, {102, 0x8004, "0000C0A80002"}}}));
  const std::string log = primary->mockLog("coripx32");
  EXPECT_EQ(count(log, "NetEnumerate"), 1) << log;

  // The IPX-only printer goes; the merged one loses nothing CorLink confirms.
  primary->mock("coripx32", "remove 8");
  ASSERT_EQ(primary->messages(), Posted{});
  EXPECT_EQ(primary->enumerate(BCE_NET_FORCE | BCE_NET_IPX),
            (Enumeration{BCE_OK, {{101, 0x800c, "0000C0A80001"}}}));
  EXPECT_EQ(primary->printerInfo(102).result, BCE_ERR_BAD_HANDLE);
  const Posted removed = {{WM_BCE_PRINTER_REMOVED, 102, 0xfff}};
  EXPECT_EQ(valueUntil([&] { return primary->messages(); }, removed), removed);
  // The secondary never had printer 102: nothing was posted to it.
  EXPECT_EQ(secondary->messages(), Posted{});
}

TEST_F(PrinterList, ForcedEnumerationTakesAwayTheBitOfATransportThatNoLongerReportsThePrinter) {
  startPrimary();
  twoPrinters();
  enumerateTwoPrinters();
  primary->mock("corcl32", "remove 3");
  EXPECT_EQ(primary->enumerate(BCE_NET_FORCE | BCE_NET_CORLINK), Enumeration{});
  EXPECT_EQ(primary->printerInfo(101), (PrinterInfo{BCE_OK, 101, 0x8004, "0000C0A80001", "", 1024}));
  EXPECT_EQ(primary->printerNames(101, BCE_NET_CORLINK), (PrinterNames{BCE_ERR_NOT_ON_NETWORK, "", ""}));
}

TEST_F(PrinterList, RenameFromIpxRenamesTheCorLinkNameAndTellsOnlyApplicationsThatHadThePrinter) {
  startPrimary();
  startSecondary();
  twoPrinters();
  enumerateTwoPrinters();
  ASSERT_EQ(secondary->enumerate(BCE_NET_PEER), Enumeration{});
  // The callback registration thread runs after each enumeration.
  ASSERT_TRUE(
      eventually([&] { return count(primary->mockLog("coripx32"), "NetRegisterCallback") > 0; }, 300'000));
  EXPECT_EQ(primary->mockEvent("coripx32", "7 103 RENAMED"), 1);
  EXPECT_EQ(primary->printerNames(101, BCE_NET_IPX), (PrinterNames{BCE_OK, "RENAMED", ""}));
  EXPECT_EQ(primary->printerNames(101, BCE_NET_CORLINK), (PrinterNames{BCE_OK, "RENAMED", ""}));
  const Posted renamed = {{WM_BCE_PRINTER_CHANGED, 101, BCE_NET_IPX}};
  EXPECT_EQ(valueUntil([&] { return primary->messages(); }, renamed), renamed);
  // An address change, then the port removed: the printer keeps its CorLink side.
  EXPECT_EQ(primary->mockEvent("coripx32", "7 104 0000C0A800FF"), 1);
  EXPECT_EQ(primary->mockEvent("coripx32", "7 102"), 1);
  EXPECT_EQ(primary->printerInfo(101), (PrinterInfo{BCE_OK, 101, 0x8008, "0000C0A800FF", "", 1024}));
  const Posted movedAndRemoved = {{WM_BCE_PRINTER_CHANGED, 101, BCE_NET_IPX},
                                  {WM_BCE_PRINTER_REMOVED, 101, BCE_NET_IPX}};
  EXPECT_EQ(valueUntil([&] { return primary->messages(); }, movedAndRemoved), movedAndRemoved);
  EXPECT_EQ(secondary->messages(), Posted{});
}

// A printer handed to an application is heard from at once: its transport's
// loss, raised by the callback at the hand-over while the search still runs,
// is posted to the application, whether a whole walk or a one-printer search
// handed it on.
TEST_F(PrinterList, ATransportsEventsAreHeardFromTheHandOverOfItsFirstPrinter) {
  const struct {
    const char* search;
    const char* portAndLoss;
  } cases[] = {{"walk", "7 100"}, {"specific", "8 100"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.search);
    startPrimary();
    twoPrinters();
    primary->mockEventWhenHanded("coripx32", c.portAndLoss);
    if (std::string(c.search) == "walk")
      ASSERT_EQ(primary->enumerate(BCE_NET_IPX).printers.size(), 2u);
    else
      ASSERT_EQ(primary->enumerateSpecific("ipx", "0000C0A80002").printers.size(), 1u);
    EXPECT_EQ(primary->mockEventWhenHandedResult("coripx32"), 1) << "no callback was registered";
    const Posted lost = {{WM_BCE_DISCONNECTED, 101, BCE_NET_IPX}};
    EXPECT_EQ(valueUntil([&] { return primary->messages(); }, lost), lost);
    primary.reset();
  }
}

TEST_F(PrinterList, NetworkInformationReachesTheTransportAndStreamsItemsToASecondary) {
  startPrimary();
  startSecondary();
  twoPrinters();
  enumerateTwoPrinters();
  EXPECT_EQ(secondary->netInfo(BCE_WORKSTATION_HANDLE, BCE_NET_IPX, 8),
            (NetInfo{BCE_OK, "info-65535-8", {}}));
  EXPECT_NE(primary->mockLog("coripx32").find("NetGetInfo 65535 8"), std::string::npos);
  // The first bit of the mask counts: IPX.
  EXPECT_EQ(secondary->netInfo(101, BCE_NET_IPX | BCE_NET_CORLINK, 9), (NetInfo{BCE_OK, "info-7-9", {}}));
  EXPECT_EQ(secondary->netInfoItems(101, BCE_NET_CORLINK, 5),
            (NetInfo{BCE_OK, "", {"info-3-5-1", "info-3-5-2", "info-3-5-3"}}));
  EXPECT_EQ(secondary->netInfo(102, BCE_NET_CORLINK, 5), (NetInfo{65528, "", {}}));  // not on CorLink
  EXPECT_EQ(secondary->netInfo(555, BCE_NET_IPX, 5), (NetInfo{65528, "", {}}));
  EXPECT_EQ(secondary->netInfo(101, BCE_NET_NETWARE, 5),
            (NetInfo{BCE_FAIL, "", {}}));  // NetWare was never loaded
  EXPECT_EQ(secondary->netInfo(101, BCE_NET_LOCAL, 5), (NetInfo{BCE_FAIL, "", {}}));
  EXPECT_EQ(secondary->setNetInfo(102, BCE_NET_IPX, 17, "abc"), BCE_OK);
  EXPECT_NE(primary->mockLog("coripx32").find("NetSetInfo 8 17 abc"), std::string::npos);
}

TEST_F(PrinterList, VersionsComeFromTheFilesAndFromTheTransportOnlyWhenAFileHasNone) {
  const std::string dir = wf::moduleDirectory().string();
  ::setenv("WRENFIELD_MODULE_PATH",
           (dir + "/mock-transports-unversioned:" + dir + "/mock-transports").c_str(), 1);
  startPrimary();
  startSecondary();
  EXPECT_EQ(secondary->versionEx(), (Versions{BCE_OK,
                                              {{"CORBCE.DLL", "10000.0"},
                                               {"cornw32.dll", "0.0"},
                                               {"corcl32.dll", "10002.7"},
                                               {"corip32.dll", "30001.0"},
                                               {"coripx32.dll", "b0011.0"},
                                               {"corp2p32.dll", "10000.0"}}}));
  for (const char* file : {"cornw32", "corip32", "coripx32", "corcl32", "corp2p32"})
    EXPECT_FALSE(primary->mockLoaded(file)) << file;
  // CorLink 1.2.0.7 gives 0x0007; CorIPX 11.17.0.0 falls back to 0x0B11, IP 3.1.0.0 to 0x0301;
  // Cornw32 has no record and is asked.
  EXPECT_EQ(secondary->version(), (Versions{BCE_OK,
                                            {{"CORBCE.DLL", "100:Binary Communications Encapsulator - BCE"},
                                             {"cornw32.dll", "102:NetWare Net DLL"},
                                             {"corcl32.dll", "7:CorLink Net DLL"},
                                             {"corip32.dll", "301:IP Net DLL"},
                                             {"coripx32.dll", "b11:CorIPX Net DLL"},
                                             {"corp2p32.dll", "100:Peer-to-Peer DLL"}}}));
  EXPECT_EQ(primary->mockLog("cornw32"), "NetGetVersion");
  EXPECT_FALSE(primary->mockLoaded("coripx32"));  // its file has a version record
}

TEST_F(PrinterList, SpecificEnumerationAsksTheTransportsOfTheAddressAndDeliversTheMatch) {
  startPrimary();
  startSecondary();
  twoPrinters();
  EXPECT_EQ(secondary->enumerateSpecific("ipx", "0000C0A80002"),
            (Enumeration{BCE_NET_IPX, {{101, 0x8004, "0000C0A80002"}}}));
  // Found on IPX: CorLink is asked only with try-all.
  EXPECT_EQ(secondary->enumerateSpecific("corlink", "0000C0A80001"),
            (Enumeration{BCE_NET_CORLINK, {{102, 0x8, "0000C0A80001"}}}));
  EXPECT_EQ(secondary->enumerateSpecific("ipx", "0000C0A80099"), Enumeration{});
}

TEST_F(PrinterList, ASecondarysCallbackThatSaysStopEndsTheEnumerationThroughTheSharedFlag) {
  startPrimary();
  startSecondary();
  primary->mock("coripx32", "ports 20 1");
  primary->mock("coripx32", "pause 20");
  const Enumeration got = secondary->enumerate(BCE_NET_IPX, 1);
  EXPECT_EQ(got.result, BCE_OK);
  EXPECT_LE(got.printers.size(), 2u) << got;
  EXPECT_EQ(primary->stopFlag(), 1);
  // Stopped enumerations remove nothing; the next one clears the flag and delivers the rest.
  const Enumeration rest = secondary->enumerate(BCE_NET_IPX);
  EXPECT_EQ(primary->stopFlag(), 0);
  EXPECT_EQ(got.printers.size() + rest.printers.size(), 20u) << rest;
}

// A printer goes on as soon as its transport lists it: the enumeration does
// not sit out its pass pause (here five seconds) while the transport is
// still reporting, as it did when a pass that found nothing slept it out.
TEST_F(PrinterList, PrintersGoOnAsTheyAreListedNotAfterThePassPause) {
  ::setenv("WRENFIELD_TIME_SCALE", "10", 1);
  startPrimary();
  primary->mock("coripx32", "ports 3 1");
  primary->mock("coripx32", "pause 100");  // real milliseconds before each report
  const auto start = std::chrono::steady_clock::now();
  const Enumeration got = primary->enumerate(BCE_NET_IPX);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(got.result, BCE_OK);
  EXPECT_EQ(got.printers.size(), 3u) << got;
  EXPECT_LT(took, std::chrono::seconds(3));
}

TEST_F(PrinterList, EnumerationsOfTwoApplicationsWhileEntriesAreDeletedStaySound) {
  startPrimary();
  startSecondary();
  primary->mock("coripx32", "ports 40 1");
  primary->mock("corcl32", "ports 20 100");
  // One transport at a time, so IPX port 5 is handle 105 whatever the threads' timing.
  ASSERT_EQ(primary->enumerate(BCE_NET_IPX).result, BCE_OK);
  ASSERT_EQ(primary->enumerate(BCE_NET_CORLINK).result, BCE_OK);
  primary->mock("coripx32", "remove 5");
  primary->mock("corcl32", "remove 104");
  // Both applications enumerate, forced and not, from several threads at once.
  BrokerChild& p = *primary;
  int fromSecondary = 0;
  std::thread other([&] { fromSecondary = secondary->enumerationStorm(3, 6); });
  EXPECT_EQ(p.enumerationStorm(3, 6), 18);
  other.join();
  EXPECT_EQ(fromSecondary, 18);
  EXPECT_EQ(p.printerInfo(105).result, BCE_ERR_BAD_HANDLE);
  EXPECT_EQ(p.nets(), (Nets{BCE_OK, 0x1f}));
}

}  // namespace

// A process that takes an ended primary's place gives each printer the
// handle the others already hold, whatever order the transports report in;
// a printer found for the first time gets a new one above them, and one no
// transport reports again stays unknown while its handle is kept for it.
TEST_F(PrinterList, APrimaryThatTakesOverKeepsEveryPrintersHandle) {
  const Posted told = {{WM_BCE_PRIMARY_GONE, 0, 0}};
  for (bool killed : {true, false}) {
    SCOPED_TRACE(killed ? "killed" : "ended");
    startPrimary();
    startSecondary();
    twoPrinters();
    enumerateTwoPrinters();
    primary->reportLocalPort("FILE:");
    ASSERT_EQ(primary->printerInfo(60).result, BCE_OK);
    if (killed)
      primary->process().kill(SIGKILL);
    else
      primary->quit();
    ASSERT_EQ(valueUntil([&] { return secondary->messages(); }, told), told);
    secondary->unregisterApp();
    ASSERT_EQ(secondary->registerApp(), 0);
    ASSERT_TRUE(secondary->isPrimary());

    // Reversed, CorLink first, with a printer nobody had before them.
    secondary->mock("coripx32", "port 9 0000C0A80003 1 0 IPX-C");
    secondary->mock("coripx32", "port 8 0000C0A80002 1 0 IPX-B");
    secondary->mock("corcl32", "port 3 0000C0A80001 1 0 CL-A");
    secondary->mock("coripx32", "port 7 0000C0A80001 1 0 IPX-A");
    ASSERT_EQ(secondary->enumerate(BCE_NET_CORLINK).result, BCE_OK);
    ASSERT_EQ(secondary->enumerate(BCE_NET_IPX).result, BCE_OK);
    EXPECT_EQ(secondary->printerInfo(101), (PrinterInfo{BCE_OK, 101, 0xc, "0000C0A80001", "", 1024}));
    EXPECT_EQ(secondary->printerInfo(102), (PrinterInfo{BCE_OK, 102, 0x8004, "0000C0A80002", "", 1024}));
    EXPECT_EQ(secondary->printerInfo(103), (PrinterInfo{BCE_OK, 103, 0x8004, "0000C0A80003", "", 1024}));
    EXPECT_EQ(secondary->printerInfo(60).result, BCE_ERR_BAD_HANDLE);
    secondary->reportLocalPort("PRN:");
    EXPECT_EQ(secondary->printerInfo(61).result, BCE_OK) << "60 is kept for FILE:";
    secondary->reportLocalPort("FILE:");
    EXPECT_EQ(secondary->printerInfo(60), (PrinterInfo{BCE_OK, 60, 0x8800, "000000000000", "FILE:", 1024}));
    primary.reset();
    secondary.reset();
  }
}

// The process that took over is killed in the middle of finding the
// printers again: what it numbered and what it had not found yet keep
// their handles for the next to take over.
TEST_F(PrinterList, AProcessKilledWhileTakingOverLeavesEveryHandleToTheNext) {
  const Posted told = {{WM_BCE_PRIMARY_GONE, 0, 0}};
  startPrimary();
  startSecondary();
  auto third = start();
  ASSERT_EQ(third->registerApp(), 2);
  twoPrinters();
  enumerateTwoPrinters();
  primary->process().kill(SIGKILL);
  ASSERT_EQ(valueUntil([&] { return secondary->messages(); }, told), told);
  ASSERT_EQ(valueUntil([&] { return third->messages(); }, told), told);
  secondary->unregisterApp();
  ASSERT_EQ(secondary->registerApp(), 0);
  third->unregisterApp();
  ASSERT_EQ(third->registerApp(), 1);
  secondary->mock("coripx32", "port 9 0000C0A80003 1 0 IPX-C");
  secondary->mock("coripx32", "port 8 0000C0A80002 1 0 IPX-B");
  ASSERT_EQ(secondary->enumerate(BCE_NET_IPX).result, BCE_OK);
  secondary->process().kill(SIGKILL);

  ASSERT_EQ(valueUntil([&] { return third->messages(); }, told), told);
  third->unregisterApp();
  ASSERT_EQ(third->registerApp(), 0);
  third->mock("coripx32", "port 7 0000C0A80001 1 0 IPX-A");
  third->mock("coripx32", "port 9 0000C0A80003 1 0 IPX-C");
  third->mock("coripx32", "port 6 0000C0A80004 1 0 IPX-D");
  third->mock("coripx32", "port 8 0000C0A80002 1 0 IPX-B");
  ASSERT_EQ(third->enumerate(BCE_NET_IPX).result, BCE_OK);
  EXPECT_EQ(third->printerInfo(101).node, "0000C0A80001");
  EXPECT_EQ(third->printerInfo(102).node, "0000C0A80002");
  EXPECT_EQ(third->printerInfo(103).node, "0000C0A80003");
  EXPECT_EQ(third->printerInfo(104).node, "0000C0A80004");
}

// A record that cannot be taken for its printer keeps its handle from
// every other printer after a takeover: one a kill left reading as no
// printer or in the middle of a rewrite, and one carrying another record's
// keys under its own state word (its check fails), whose printer would
// otherwise take the lower handle. Printers found new are numbered above
// every handle ever published.
TEST_F(PrinterList, ARecordThatCannotBeTakenNamesNoOtherPrinterAfterATakeover) {
  const std::string a = "0000C0A80001", b = "0000C0A80002", c = "0000C0A80003";
  const struct {
    const char* what;
    std::function<void()> leave;
    std::vector<std::string> nodes;  // of 101 to 104 afterwards, empty: unknown
  } cases[] = {
      {"no printer",
       [] {
         const std::uint32_t none = 0;
         writeTable(stateWordOf(102), &none, 4);
       },
       {a, "", b, c}},
      {"in the middle of a rewrite",
       [] {
         const std::uint32_t rewriting = 0x40000000u;
         writeTable(stateWordOf(102), &rewriting, 4);
       },
       {a, "", b, c}},
      {"another record's keys",
       [] {
         std::uint32_t keys[23];
         const wf::UniqueFd fd(::open(handleTable().c_str(), O_RDONLY | O_CLOEXEC));
         ASSERT_TRUE(fd);
         ASSERT_EQ(::pread(fd.get(), keys, sizeof keys, stateWordOf(102) + 4), static_cast<ssize_t>(sizeof keys));
         writeTable(stateWordOf(101) + 4, keys, sizeof keys);
       },
       {"", b, a, c}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    startWithTwoPrinters();
    k.leave();
    killPrimaryAndTakeOver();
    secondary->mock("coripx32", "port 8 0000C0A80002 1 0 IPX-B");
    secondary->mock("coripx32", "port 7 0000C0A80001 1 0 IPX-A");
    secondary->mock("coripx32", "port 9 0000C0A80003 1 0 IPX-C");
    ASSERT_EQ(secondary->enumerate(BCE_NET_IPX).result, BCE_OK);
    expectHandlesName(*secondary, 101, k.nodes);
    primary.reset();
    secondary.reset();
  }
}

// A printer that went and came back got a new handle, which the others
// hold: after a change of primary it keeps that one, not the one it had.
TEST_F(PrinterList, APrinterThatWentAndCameBackKeepsItsNewHandleThroughATakeover) {
  startPrimary();
  startSecondary();
  twoPrinters();
  enumerateTwoPrinters();
  primary->mock("coripx32", "remove 7");
  primary->mock("corcl32", "remove 3");
  ASSERT_EQ(primary->enumerate(BCE_NET_FORCE | BCE_NET_IPX).result, BCE_OK);
  ASSERT_EQ(primary->enumerate(BCE_NET_FORCE | BCE_NET_CORLINK).result, BCE_OK);
  ASSERT_EQ(primary->printerInfo(101).result, BCE_ERR_BAD_HANDLE);
  primary->mock("coripx32", "port 7 0000C0A80001 1 0 IPX-A");
  ASSERT_EQ(primary->enumerate(BCE_NET_FORCE | BCE_NET_IPX).result, BCE_OK);
  ASSERT_EQ(primary->printerInfo(103).node, "0000C0A80001");

  killPrimaryAndTakeOver();
  secondary->mock("coripx32", "port 7 0000C0A80001 1 0 IPX-A");
  secondary->mock("coripx32", "port 8 0000C0A80002 1 0 IPX-B");
  ASSERT_EQ(secondary->enumerate(BCE_NET_IPX).result, BCE_OK);
  EXPECT_EQ(secondary->printerInfo(103).node, "0000C0A80001");
  EXPECT_EQ(secondary->printerInfo(102).node, "0000C0A80002");
  EXPECT_EQ(secondary->printerInfo(101).result, BCE_ERR_BAD_HANDLE);
}

// A printer whose keys change under the same networks (an adapter's new
// address, a peer printer's new name) keeps its handle through a change of
// primary: its record follows the change.
TEST_F(PrinterList, APrinterMovedOrRenamedKeepsItsHandleThroughATakeover) {
  const struct {
    const char* what;
    const char* file;
    std::uint32_t net;
    const char* before;
    const char* event;
    const char* after;
    const char* node;
  } cases[] = {
      {"moved", "coripx32", BCE_NET_IPX, "port 8 0000C0A80002 1 0 IPX-B", "8 104 0000C0A800FE",
       "port 8 0000C0A800FE 1 0 IPX-B", "0000C0A800FE"},
      {"renamed", "corp2p32", BCE_NET_PEER, "port 5 000000000005 3 0 PEER-5", "5 103 PEER-SIX",
       "port 5 000000000005 3 0 PEER-SIX", "000000000005"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    startPrimary();
    startSecondary();
    primary->mock("coripx32", "port 7 0000C0A80001 1 0 IPX-A");
    primary->mock(c.file, c.before);
    ASSERT_EQ(primary->enumerate(BCE_NET_IPX).result, BCE_OK);
    ASSERT_EQ(primary->enumerate(c.net).result, BCE_OK);
    ASSERT_EQ(primary->printerInfo(102).result, BCE_OK);
    ASSERT_TRUE(
        eventually([&] { return count(primary->mockLog(c.file), "NetRegisterCallback") > 0; }, 300'000));
    ASSERT_EQ(primary->mockEvent(c.file, c.event), 1);
    ASSERT_EQ(primary->printerInfo(102).node, c.node);

    killPrimaryAndTakeOver();
    secondary->mock("coripx32", "port 9 0000C0A80003 1 0 IPX-C");
    secondary->mock(c.file, c.after);
    ASSERT_EQ(secondary->enumerate(BCE_NET_IPX).result, BCE_OK);
    ASSERT_EQ(secondary->enumerate(c.net).result, BCE_OK);
    EXPECT_EQ(secondary->printerInfo(102).node, c.node);
    EXPECT_EQ(secondary->printerInfo(103).node, "0000C0A80003");
    primary.reset();
    secondary.reset();
  }
}

// A third process holds printers the one that takes over was never
// handed, network ones and one of another local name (FILE:, 60): after
// the takeover each of its handles names its printer or answers that it
// is gone, never another printer (IPX-D and PRN:, found first).
TEST_F(PrinterList, HandlesAThirdProcessHoldsNameTheirPrintersOrAreGoneAfterATakeover) {
  const std::vector<std::string> renumbered = {"", "", "", "0000C0A80004", "0000C0A80003", "0000C0A80002",
                                         "0000C0A80001"};
  const std::vector<std::string> renumberedLocals = {"", "PRN:", "FILE:"};
  const struct {
    const char* what;
    std::function<void()> damage;     // done once the third process holds its printers
    const char* said;                 // in the new primary's trace
    std::vector<std::string> nodes;   // of 101 to 107 afterwards, empty: unknown
    std::vector<std::string> locals;  // the names of 60 to 62 afterwards, empty: unknown
  } cases[] = {
      // The records above it are found: every printer keeps its handle.
      {"its highest handle lowered",
       [] {
         const std::uint32_t lowered = 101;
         writeTable(0, &lowered, sizeof lowered);
       },
       "The table of printer handles holds handle 103 above its highest, 101",
       {"0000C0A80001", "0000C0A80002", "0000C0A80003", "0000C0A80004", "", "", ""},
       {"FILE:", "PRN:", ""}},
      // Nothing tells who had which handle: every printer is numbered above
      // those any process was handed.
      {"cut to nothing", [] { std::filesystem::resize_file(handleTable(), 0); },
       "The table of printer handles is not used", renumbered, renumberedLocals},
      {"random bytes",
       [] {
         std::vector<std::uint32_t> noise(std::filesystem::file_size(handleTable()) / 4);
         std::mt19937 random(84);
         for (auto& w : noise) w = random();
         writeTable(0, noise.data(), noise.size() * 4);
       },
       "The table of printer handles is not used", renumbered, renumberedLocals},
      {"another build's layout", tableOfAnotherBuild, "The table of printer handles is not used", renumbered,
       renumberedLocals},
  };
  const Posted told = {{WM_BCE_PRIMARY_GONE, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    startWithTwoPrinters();
    ASSERT_EQ(secondary->enumerate(BCE_NET_IPX).printers.size(), 2u);  // it holds 101 and 102
    primary->mock("coripx32", "port 9 0000C0A80003 1 0 IPX-C");
    ASSERT_EQ(primary->enumerate(BCE_NET_LOCAL), Enumeration{});  // scanned once: no port is served
    primary->reportLocalPort("FILE:");
    auto third = start();
    ASSERT_EQ(third->registerApp(), 2);
    std::map<int, PrinterInfo> held;  // what the third process was handed, by handle
    for (const auto mask : {BCE_NET_FORCE | BCE_NET_IPX, std::uint32_t{BCE_NET_LOCAL}})
      for (const auto& p : third->enumerate(mask).printers) held[p.handle] = third->printerInfo(p.handle);
    ASSERT_EQ(held.size(), 4u) << "101 to 103 and 60";
    ASSERT_EQ(held[60].name, "FILE:");
    c.damage();

    primary->process().kill(SIGKILL);
    ASSERT_EQ(valueUntil([&] { return secondary->messages(); }, told), told);
    ASSERT_EQ(valueUntil([&] { return third->messages(); }, told), told);
    secondary->captureTrace();
    secondary->unregisterApp();
    ASSERT_EQ(secondary->registerApp(), 0);
    third->unregisterApp();
    ASSERT_EQ(third->registerApp(), 1);
    EXPECT_EQ(secondary->traceCount(c.said), 1);
    secondary->mock("coripx32", "port 6 0000C0A80004 1 0 IPX-D");
    secondary->mock("coripx32", "port 9 0000C0A80003 1 0 IPX-C");
    secondary->mock("coripx32", "port 8 0000C0A80002 1 0 IPX-B");
    secondary->mock("coripx32", "port 7 0000C0A80001 1 0 IPX-A");
    ASSERT_EQ(secondary->enumerate(BCE_NET_IPX).result, BCE_OK);
    secondary->reportLocalPort("PRN:");
    secondary->reportLocalPort("FILE:");
    for (const auto& [handle, before] : held) {
      const PrinterInfo info = third->printerInfo(static_cast<std::uint16_t>(handle));
      if (info.result != BCE_ERR_BAD_HANDLE) {
        EXPECT_EQ(std::pair(info.node, info.name), std::pair(before.node, before.name))
            << handle << " names another printer";
      }
    }
    expectHandlesName(*secondary, 101, c.nodes);
    expectHandlesName(*secondary, 60, c.locals, &PrinterInfo::name);
    third.reset();
    primary.reset();
    secondary.reset();
  }
}

// The table of handles cut to nothing, filled with random bytes, or made
// over by another build while a primary and a secondary run: the primary
// stops publishing and both say why the table is not used, once.
TEST_F(PrinterList, ATableCutOrDamagedUnderARunningPrimaryIsSaidOnce) {
  const struct {
    const char* what;
    std::function<void()> damage;
  } cases[] = {
      {"cut to nothing", cutTable},
      {"another build's layout", tableOfAnotherBuild},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    startWithTwoPrinters();
    primary->captureTrace();
    secondary->captureTrace();
    c.damage();
    primary->mock("coripx32", "port 9 0000C0A80003 1 0 IPX-C");
    ASSERT_EQ(primary->enumerate(BCE_NET_FORCE | BCE_NET_IPX).result, BCE_OK);
    EXPECT_EQ(primary->printerInfo(103).node, "0000C0A80003");
    ASSERT_EQ(primary->enumerate(BCE_NET_FORCE | BCE_NET_IPX).result, BCE_OK);
    EXPECT_EQ(primary->traceCount("The table of printer handles is not used"), 1);
    killPrimaryAndTakeOver();
    EXPECT_EQ(secondary->traceCount("The table of printer handles is not used"), 1);
    primary.reset();
    secondary.reset();
  }
}

// IPX's report of port `portId` of adapter 0000C0A800`last`.
NETPORTINFO ipxReport(std::uint16_t portId, std::uint8_t last) {
  NETPORTINFO report{};
  report.portId = portId;
  report.connections = BCE_NET_IPX;
  const std::uint8_t node[6] = {0, 0, 0xC0, 0xA8, 0, last};
  std::memcpy(report.node, node, 6);
  report.adapterClass = 1;
  return report;
}

// Two walks of application 1 in the primary, each under a registration of
// its own: the earlier one holds the printers of its first batch in its
// callback until let go; the later one notes what it is handed.
std::atomic<bool> gEarlierWalkHolds{false}, gEarlierWalkLetGo{false}, gEarlierWalkEnded{false};
std::mutex gLaterWalkLock;
std::set<std::uint16_t> gLaterWalkGot;

std::uint16_t earlierWalkTakes(const PRTINFO*) {
  gEarlierWalkHolds = true;
  eventually([] { return gEarlierWalkLetGo.load(); });
  return 1;
}

std::uint16_t laterWalkTakes(const PRTINFO* printer) {
  std::lock_guard lock(gLaterWalkLock);
  gLaterWalkGot.insert(printer->handle);
  return 1;
}

std::uint16_t walkTakesAny(const PRTINFO*) {
  return 1;
}

// The mock transport `file`'s control `name`, in this process.
template <typename Fn>
Fn mockControl(const char* file, const char* name) {
  return wf::moduleEntryAs<Fn>(wf::loadModule(file), name);
}

// An application registers again under its id while a walk of its last
// registration still runs in the primary (that registration never reached
// the primary to end, as when the application took the primary's arrival
// in slot 0 for a loss). The old walk ends, and the printers it had
// marked as handed on reach the new registration's walk, though no
// transport reports them again before that walk ends.
TEST_F(PrinterList, AWalkOfAnEarlierRegistrationKeepsNoPrinterFromTheNext) {
  wf::testing::inOwnProcess(
      [] {
        using namespace wf::bce;
        ASSERT_EQ(BceRegisterApp(0x51), 0);
        const auto hold = mockControl<decltype(&MockTransportHoldEnumeration)>("coripx32",
                                                                               "MockTransportHoldEnumeration");
        const auto add = mockControl<decltype(&MockTransportAddPort)>("coripx32", "MockTransportAddPort");
        ASSERT_TRUE(hold && add);
        for (std::uint8_t n = 1; n <= 3; ++n) {
          const NETPORTINFO report = ipxReport(n, n);
          add(&report);
        }
        // IPX's enumeration stays out after its reports, as on a slow network.
        hold(1);
        std::thread primarysWalk([] { BceEnumPrintersMF(0, BCE_NET_IPX | BCE_NET_FORCE, &walkTakesAny); });
        ASSERT_TRUE(eventually([] {
          PRTINFO info{};
          return BceGetPrtInfoMF(0, 103, &info, 0) == BCE_OK;
        }));
        std::thread earlier([] {
          BceEnumPrintersMF(1, BCE_NET_IPX | BCE_NET_FORCE, &earlierWalkTakes);
          gEarlierWalkEnded = true;
        });
        ASSERT_TRUE(eventually([] { return gEarlierWalkHolds.load(); }));

        auto replies = wf::Mailslot::create(appMailslotName(1));
        auto toPrimary = wf::MailslotWriter::open(kPrimaryMailslot);
        ASSERT_TRUE(replies && toPrimary);
        const Bytes mail =
            encodeMail(BCEMAILHEADER{1, 1, BCE_REQ_REGISTER, 0, 0}, asBytes(packRequest(BCEREQ_APPID{1})));
        ASSERT_EQ(toPrimary->write(mail.data(), mail.size()), wf::MailslotStatus::Ok);
        Bytes reply;
        ASSERT_EQ(replies->read(reply, 100'000), wf::MailslotStatus::Ok);
        const auto registered = decodeMail(reply);
        ASSERT_TRUE(registered);
        EXPECT_EQ(registered->header.code, BCE_REPLY_FINAL | BCE_REQ_REGISTER);
        gEarlierWalkLetGo = true;
        EXPECT_TRUE(eventually([] { return gEarlierWalkEnded.load(); })) << "the old walk goes on";

        std::thread later([] { BceEnumPrintersMF(1, BCE_NET_IPX | BCE_NET_FORCE, &laterWalkTakes); });
        // Handed on while IPX's enumeration is out, or never.
        eventually([] {
          std::lock_guard lock(gLaterWalkLock);
          return gLaterWalkGot.size() == 3;
        });
        hold(0);
        earlier.join();
        later.join();
        primarysWalk.join();
        EXPECT_EQ(gLaterWalkGot, (std::set<std::uint16_t>{101, 102, 103}));
      },
      1.0);
}

// A process that takes over reads the table only once it has won: it
// keeps every handle published until then, and one that lost neither reads
// nor writes the table the winner now owns.
TEST(PrinterListTakeOver, TheTableIsReadOnlyOnceThisProcessWon) {
  using namespace wf::bce;
  const NETPORTINFO published = ipxReport(7, 1);  // the printer the table names when the race is decided
  const NETPORTINFO another = ipxReport(8, 2);
  HandleRecord record;
  record.handle = 105;
  record.networks = BCE_NET_IPX;
  std::memcpy(record.node, published.node, 6);
  record.adapterClass = 1;
  const int ipx = transportIndexOf(BCE_NET_IPX);
  const std::string runtime = std::getenv("WRENFIELD_RUNTIME_DIR");
  for (const bool won : {true, false}) {
    SCOPED_TRACE(won ? "won" : "lost");
    // A table of its own each time.
    ::setenv("WRENFIELD_RUNTIME_DIR", (runtime + (won ? "-won" : "-lost")).c_str(), 1);
    wf::testing::inOwnProcess(
        [&] {
          // The process attached as the primary of a runtime directory of
          // its own; here it plays a secondary, whose list shares nothing.
          stopSharingHandles();
          HandleTable& table = wf::bce::Broker::instance().handles;
          EXPECT_EQ(takeOverHandles([&] {
                      table.publish(record);
                      return won;
                    }),
                    won);
          PrinterListLock lock;
          ASSERT_TRUE(lock.held());
          const PrinterEntry* again = printerList().add(published, ipx);
          const PrinterEntry* found = printerList().add(another, ipx);
          ASSERT_TRUE(again && found);
          if (won) {
            EXPECT_EQ(again->handle(), 105) << "the others hold 105 for it";
            EXPECT_EQ(found->handle(), 106);
          } else {
            const auto records = table.read().records;
            ASSERT_EQ(records.size(), 1u) << "a process that lost published its printers";
            EXPECT_EQ(records[0], record);
          }
        },
        1.0);
  }
  ::setenv("WRENFIELD_RUNTIME_DIR", runtime.c_str(), 1);
}

// Without a usable table a takeover numbers new printers above the
// handles any process was handed, in each range: a third process's 61
// (a local name such as FILE:) and 103 are taken by no other printer.
TEST(PrinterListTakeOver, NewPrintersGoAboveTheHandlesAnyProcessWasHandedWhenTheTableCannotBeUsed) {
  wf::testing::inOwnProcess(
      [] {
        using namespace wf::bce;
        for (const std::uint16_t handed : {15, 61, 103, 60, 102}) noteHandleHeld(handed);  // LPT5 is its port's
        const HeldHandles held = handlesHeld();
        EXPECT_EQ(held.network, 103);
        EXPECT_EQ(held.otherLocal, 61);
        wf::bce::PrinterList list;
        HandleTable unusable;
        list.shareHandles(&unusable, true, held);
        NETPORTINFO file{};
        file.connections = BCE_NET_LOCAL;
        std::strcpy(file.secondName, "FILE:");
        const PrinterEntry* local = list.add(file, kLocalSlot);
        const PrinterEntry* network = list.add(ipxReport(7, 1), transportIndexOf(BCE_NET_IPX));
        ASSERT_TRUE(local && network);
        EXPECT_EQ(local->handle(), 62);
        EXPECT_EQ(network->handle(), 104);
      },
      1.0);
}

// A publisher stopped at any instruction (as a kill may end it) leaves
// every valid record at or below word 0: word 0 is raised before a record
// is written, never after.
TEST(HandleTable, APublisherStoppedAnywhereLeavesEveryValidRecordAtOrBelowItsHighest) {
  using namespace wf::bce;
  constexpr std::uint16_t kFirst = 101, kLast = 108;
  HandleTable table;
  std::string error;
  ASSERT_TRUE(table.open(&error)) << error;
  auto words = wf::SharedMemory::open("bcemem_printerhandles", (1 + 0x10000 * 24) * 4, &error);
  ASSERT_TRUE(words) << error;
  const pid_t publisher = ::fork();
  ASSERT_GE(publisher, 0);
  if (publisher == 0) {
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::raise(SIGSTOP);
    for (std::uint16_t h = kFirst; h <= kLast; ++h) {
      HandleRecord record;
      record.handle = h;
      record.networks = BCE_NET_IPX;
      record.node[5] = static_cast<std::uint8_t>(h);
      table.publish(record);
    }
    std::_Exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(publisher, &status, 0), publisher);
  ASSERT_TRUE(WIFSTOPPED(status)) << status;
  int steps = 0, wrong = 0;
  for (;;) {
    const std::uint32_t highest = words->word(0).load();
    for (std::uint32_t h = highest + 1; h <= kLast; ++h)
      if (h >= kFirst && (words->word(1 + h * 24).load() & 0x80000000u)) {
        ADD_FAILURE() << "record " << h << " is valid above word 0 (" << highest << ") at step " << steps;
        ++wrong;
      }
    if (wrong || ::ptrace(PTRACE_SINGLESTEP, publisher, nullptr, nullptr) != 0) break;
    ASSERT_EQ(::waitpid(publisher, &status, 0), publisher);
    if (WIFEXITED(status)) break;
    ++steps;
  }
  if (!WIFEXITED(status)) {
    ::kill(publisher, SIGKILL);
    ::waitpid(publisher, &status, 0);
  }
  EXPECT_EQ(words->word(0).load(), kLast) << "the publisher ran to its end";
  EXPECT_GT(steps, 100);
}

namespace {

// The mappings of the table of handles this process holds, as
// /proc/self/maps lists them: their starts.
std::set<std::uintptr_t> handleTableMappings() {
  const std::string listed =
      " " + std::filesystem::weakly_canonical(*wf::runtimePath("shm/bcemem_printerhandles.map")).string();
  std::set<std::uintptr_t> starts;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    std::uintptr_t begin = 0;
    if (line.ends_with(listed) && std::sscanf(line.c_str(), "%lx-", &begin) == 1) starts.insert(begin);
  }
  return starts;
}

// The page whose first touch cuts the table's file, once.
std::atomic<std::uintptr_t> gCutOnTouchPage{0};
char gCutOnTouchFile[4096];
struct sigaction gBeforeCutOnTouch {};

void cutOnTouch(int signal, siginfo_t* info, void* context) {
  const auto page = reinterpret_cast<std::uintptr_t>(info->si_addr) & ~std::uintptr_t{4095};
  std::uintptr_t expected = page;
  if (page != 0 && gCutOnTouchPage.compare_exchange_strong(expected, 0)) {
    ::truncate(gCutOnTouchFile, 0);
    ::mprotect(reinterpret_cast<void*>(page), 4096, PROT_READ | PROT_WRITE);
    return;
  }
  ::sigaction(SIGSEGV, &gBeforeCutOnTouch, nullptr);
  ::raise(signal);
  (void)context;
}

}  // namespace

// A cut while a read walks the table (forced at record 20,000: its page's
// first touch cuts the file) leaves the rest of the walk on this process's
// own zero pages: what was read is not kept, the table is said to be cut
// and not used from then on.
TEST(HandleTable, ACutWhileAReadWalksTheTableLeavesNothingRead) {
  wf::testing::inOwnProcess(
      [] {
        using namespace wf::bce;
        const std::set<std::uintptr_t> before = handleTableMappings();
        HandleTable table;
        std::string error;
        ASSERT_TRUE(table.open(&error)) << error;
        for (const std::uint16_t h : {101, 102, 30000}) {
          HandleRecord record;
          record.handle = h;
          record.networks = BCE_NET_IPX;
          record.node[5] = static_cast<std::uint8_t>(h);
          table.publish(record);
        }
        std::set<std::uintptr_t> mine;
        for (std::uintptr_t start : handleTableMappings())
          if (!before.count(start)) mine.insert(start);
        ASSERT_EQ(mine.size(), 1u);
        const std::uintptr_t page = (*mine.begin() + (1 + 20000 * 24) * 4) & ~std::uintptr_t{4095};
        const std::string file = wf::runtimePath("shm/bcemem_printerhandles.map")->string();
        ASSERT_LT(file.size(), sizeof gCutOnTouchFile);
        std::strcpy(gCutOnTouchFile, file.c_str());
        struct sigaction action {};
        action.sa_sigaction = &cutOnTouch;
        action.sa_flags = SA_SIGINFO;
        ::sigemptyset(&action.sa_mask);
        ASSERT_EQ(::sigaction(SIGSEGV, &action, &gBeforeCutOnTouch), 0);
        gCutOnTouchPage = page;
        ASSERT_EQ(::mprotect(reinterpret_cast<void*>(page), 4096, PROT_NONE), 0);
        const HandleTable::Contents read = table.read();
        ::sigaction(SIGSEGV, &gBeforeCutOnTouch, nullptr);
        EXPECT_EQ(gCutOnTouchPage.load(), 0u) << "the walk never reached the page";
        EXPECT_TRUE(read.records.empty()) << read.records.size() << " records kept from a cut table";
        EXPECT_NE(read.damage.find(" was cut"), std::string::npos) << read.damage;
        EXPECT_EQ(table.read().damage, "it could not be opened") << "used again after the cut";
      },
      1.0);
}

// What a request of a secondary, served while the primary ends, found:
// whether the table names it (-1: nothing found yet).
std::atomic<bool> endingRequestEntered{false};
std::atomic<int> foundWhileEndingPublished{-1};

// A worker that finds a printer once the primary's end has stopped taking
// requests, while it still serves this one, and looks it up in the table.
std::int32_t findOnceTheEndBegan(std::uint32_t, std::uint32_t) {
  using namespace wf::bce;
  endingRequestEntered = true;
  PrimaryChannel& channel = wf::bce::Broker::instance().primary;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    {
      std::lock_guard lock(channel.lock);
      if (std::none_of(channel.dispatchers.begin(), channel.dispatchers.end(),
                       [](auto& t) { return t != nullptr; }))
        break;
    }
    if (std::chrono::steady_clock::now() > giveUp) return BCE_FAIL;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  PrinterListLock lock;
  const PrinterEntry* found = printerList().add(ipxReport(9, 3), transportIndexOf(BCE_NET_IPX));
  if (!found) return BCE_FAIL;
  const auto records = wf::bce::Broker::instance().handles.read().records;
  foundWhileEndingPublished = std::any_of(records.begin(), records.end(),
                                          [&](const HandleRecord& r) { return r.handle == found->handle(); });
  return BCE_OK;
}

// An ending primary publishes what it finds until it serves no more: a
// request under way when its end began may hand a printer out, which the
// process that takes its place must number as the others do.
TEST(PrinterListTakeOver, AnEndingPrimaryPublishesWhatItFindsUntilItServesNoMore) {
  wf::testing::inOwnProcess(
      [] {
        using namespace wf::bce;
        ASSERT_EQ(BceRegisterApp(0x51), 0);
        Workers ending;
        ending.endDoc = &findOnceTheEndBegan;
        setWorkersForTest(ending);
        auto toPrimary = wf::MailslotWriter::open(kPrimaryMailslot);
        ASSERT_TRUE(toPrimary);
        const BCEMAILHEADER header{1, 1, BCE_REQ_END_DOC, 0, 0};
        const Bytes mail = encodeMail(header, asBytes(packRequest(BCEREQ_HANDLE_NET{101, BCE_NET_IPX})));
        ASSERT_EQ(toPrimary->write(mail.data(), mail.size()), wf::MailslotStatus::Ok);
        ASSERT_TRUE(eventually([] { return endingRequestEntered.load(); }));
        detachBroker();
        EXPECT_EQ(foundWhileEndingPublished, 1);
      },
      1.0);
}

// The table of handles takes megabytes while programs run; once the last
// one ended the runtime directory (on a tmpfs, as it usually is) keeps
// under 1 MiB, whether the primary was killed or ended.
TEST_F(PrinterList, TheRuntimeDirectoryKeepsNoMemoryOnceEveryProgramEnded) {
  std::string why;
  const auto tmpfs = wf::testing::mountTmpfs(wf::testing::testDataRoot() / "tmpfs-runtime", "size=32m", &why);
  if (!tmpfs) GTEST_SKIP() << "no tmpfs of our own: " << why;
  const std::string before = std::getenv("WRENFIELD_RUNTIME_DIR");
  ::setenv("WRENFIELD_RUNTIME_DIR", (*tmpfs / "r").c_str(), 1);
  auto used = [&] {
    struct statvfs st {};
    EXPECT_EQ(::statvfs(tmpfs->c_str(), &st), 0);
    return (st.f_blocks - st.f_bfree) * st.f_frsize;
  };
  startPrimary();
  startSecondary();
  twoPrinters();
  enumerateTwoPrinters();
  EXPECT_GT(used(), 6'000'000u);
  killPrimaryAndTakeOver();
  secondary->quit();
  secondary->process().waitExit();
  primary.reset();
  secondary.reset();
  // The last holder removed the files; their pages are freed a moment later.
  EXPECT_TRUE(eventually([&] { return used() < 1u << 20; }));
  std::printf("runtime directory after every program ended: %llu bytes\n",
              static_cast<unsigned long long>(used()));
  ::setenv("WRENFIELD_RUNTIME_DIR", before.c_str(), 1);
}
