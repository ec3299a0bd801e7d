// A network printer's alerts and print data: alerts come through the
// transport's data callback of a port opened for them; writes go through
// NetWrite or through local ports captured to the printer.
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bidi_fixture.h"
#include "eventually.h"
#include "platform/net_connections.h"

namespace sim = bidi_testing::sim;
using bidi_testing::BidiChild;
using bidi_testing::BidiFixture;
using bidi_testing::BufferReply;
using bidi_testing::eventually;
using bidi_testing::Posted;
using bidi_testing::postsOf;
using bidi_testing::PrinterListing;
using bidi_testing::profile;
using bidi_testing::Written;

namespace {

constexpr const char* kQueue = "\\\\SERVER\\QUEUE";

// Printer 101 on the IP transport's port 7 (NPA on), with LPT1 (a simulated
// printer) and LPT2 (redirected to a network queue) captured to it.
class NetworkPrinter : public BidiFixture {
 protected:
  void SetUp() override {
    BidiFixture::SetUp();
    scenario(std::string("[network.redirections]\nLPT2 = ") + kQueue + "\n");
    serve(1, profile("MDL:Vireo 10;"));
    startPrimary();
    primary->net("corip32", "port 7 0000C0A80007 3 0x30000 IP-7");
    ASSERT_EQ(primary->enumerate(BCE_NET_IP), (PrinterListing{{101, 3}}));
  }

  int netCalls(const std::string& call) {
    const std::string log = primary->netCalls("corip32");
    int n = 0;
    for (std::size_t at = log.find(call); at != std::string::npos; at = log.find(call, at + 1)) ++n;
    return n;
  }

  // Posts of `app` until `count` have come (or it gives up).
  static std::vector<Posted> postsOf(BidiChild& app, std::size_t count) {
    std::vector<Posted> got;
    eventually(
        [&] {
          for (const Posted& p : bidi_testing::postsOf(app)) got.push_back(p);
          return got.size() >= count;
        },
        200'000);
    return got;
  }
};

TEST_F(NetworkPrinter, AlertsArriveThroughTheDataCallbackOfThePortOpenedForThem) {
  auto secondary = startSecondary(1);
  ASSERT_EQ(secondary->capture(101, 0x1000, 0), BCE_OK);
  ASSERT_EQ(primary->capture(101, 0x1, 0), BCE_OK);
  EXPECT_EQ(netCalls("NetOpen 7"), 1);  // opened once for both applications

  // Dropped: a packet whose length runs past its bytes, and one of no class
  // (command F1). Posts keep their order, so the class-2 alert after them is
  // the only post if they were dropped.
  EXPECT_EQ(primary->netInject("corip32", 7,
                               "A500050"
                               "0F10102"),
            1);
  EXPECT_EQ(primary->netInject("corip32", 7,
                               "A500040"
                               "0F10002"),
            1);
  // Class 2 in two packets, the first flagged "more": one alert, data joined.
  EXPECT_EQ(primary->netInject("corip32", 7,
                               "A5000420F00102"
                               "A5000300F033"),
            1);
  EXPECT_EQ(postsOf(*secondary, 1), (std::vector<Posted>{{WM_BCE_ALERT_2, 1, 101, 0}}));
  EXPECT_EQ(secondary->query(1, std::nullopt, 0), (BufferReply{3, 0, ""}));
  EXPECT_EQ(secondary->query(1, 64, 0), (BufferReply{BCE_OK, 3, "010233"}));
  EXPECT_EQ(secondary->query(1, 64, 0), (BufferReply{BCE_FAIL, 0, ""}));  // only the secondary needed it

  // Device status (byte 1 bit 0x04 is class 0x2 when alerting): to the DSA
  // capturer only, no key from a network port, nothing queued.
  EXPECT_EQ(primary->netInject("corip32", 7, "A5000500FF000400"), 1);
  EXPECT_EQ(postsOf(*primary, 1), (std::vector<Posted>{{WM_BCE_DSA_ALERT, 0, 101, 2}}));
  EXPECT_EQ(bidi_testing::postsOf(*secondary), std::vector<Posted>{});

  // The port is closed after the last application released it.
  EXPECT_EQ(secondary->release(101, 1), BCE_OK);
  EXPECT_EQ(netCalls("NetClose 7"), 0);
  EXPECT_EQ(primary->release(101, 1), BCE_OK);
  EXPECT_EQ(netCalls("NetClose 7"), 1);
  EXPECT_EQ(primary->netInject("corip32", 7, "A5000500FF000400"), 0);  // no callback left

  // A port the transport cannot open answers the open failure, not a capture.
  primary->net("corip32", "remove 7");
  EXPECT_EQ(secondary->capture(101, 0x1000, 0), BCE_ERR_PORT_OPEN);
}

// The primary's own application unregisters with network printers
// captured whose adapters no longer answer: each release costs a network
// time-out, so a closing program tells each transport's first, then stops
// telling that transport's printers.
TEST_F(NetworkPrinter, AClosingPrimaryStopsReleasingPrintersAfterTheFirstThatFails) {
  primary->net("cornw32", "port 9 0000C0A80009 3 0 NW-9");
  primary->net("cornw32", "port 10 0000C0A8000A 3 0 NW-10");
  ASSERT_EQ(primary->enumerate(BCE_NET_NETWARE), (PrinterListing{{102, 3}, {103, 3}}));
  auto writes = [&] {
    int n = 0;
    for (const char* file : {"corip32", "cornw32"}) {
      const std::string log = primary->netCalls(file);
      for (std::size_t at = log.find("NetWrite"); at != std::string::npos; at = log.find("NetWrite", at + 1)) ++n;
    }
    return n;
  };
  for (bool closing : {false, true}) {
    SCOPED_TRACE(closing ? "closing" : "not closing");
    if (closing) {
      ASSERT_EQ(primary->registerApp(), 0);
    }
    for (const char* file : {"corip32", "cornw32"}) primary->net(file, "written -1");
    for (int printer : {101, 102, 103}) ASSERT_EQ(primary->capture(printer, 0x1, 0), BCE_OK) << printer;
    // As adapters gone: nothing goes out.
    for (const char* file : {"corip32", "cornw32"}) primary->net(file, "written 0");
    if (closing) primary->closing();
    const int before = writes();
    primary->unregisterApp();
    EXPECT_EQ(writes() - before, closing ? 2 : 3);
  }
}

// Two transports whose networks stay silent (each NetWrite waits out its
// own time-out, CorLink's 30 s): a closing primary tells them side by side
// and its unregistration ends at their shared deadline while both still
// wait, not after one time-out per transport.
TEST_F(NetworkPrinter, AClosingPrimaryTellsSilentTransportsSideBySideWithinOneDeadline) {
  primary->net("cornw32", "port 9 0000C0A80009 3 0 NW-9");
  ASSERT_EQ(primary->enumerate(BCE_NET_NETWARE), (PrinterListing{{102, 3}}));
  ASSERT_EQ(primary->registerApp(), 0);
  for (int printer : {101, 102}) ASSERT_EQ(primary->capture(printer, 0x1, 0), BCE_OK) << printer;
  auto writesTo = [&](const char* file) {
    const std::string log = primary->netCalls(file);
    int n = 0;
    for (std::size_t at = log.find("NetWrite"); at != std::string::npos; at = log.find("NetWrite", at + 1)) ++n;
    return n;
  };
  const int ipBefore = writesTo("corip32"), netWareBefore = writesTo("cornw32");
  for (const char* file : {"corip32", "cornw32"}) primary->net(file, "hold 1");
  primary->closing();
  primary->unregisterApp();
  EXPECT_EQ(writesTo("corip32") - ipBefore, 1) << "the IP printer was not told";
  EXPECT_EQ(writesTo("cornw32") - netWareBefore, 1) << "the NetWare printer was not told";
  for (const char* file : {"corip32", "cornw32"}) primary->net(file, "hold 0");
}

// Transports whose ports' closes and shutdowns wait on a far side that does
// not answer: a closing primary's printers are told, their ports are left
// for the end, and the shutdowns run side by side within the same deadline.
TEST_F(NetworkPrinter, AClosingPrimaryLeavesItsPortsAndShutsSilentTransportsDownSideBySide) {
  primary->net("cornw32", "port 9 0000C0A80009 3 0 NW-9");
  ASSERT_EQ(primary->enumerate(BCE_NET_NETWARE), (PrinterListing{{102, 3}}));
  ASSERT_EQ(primary->registerApp(), 0);
  for (int printer : {101, 102}) ASSERT_EQ(primary->capture(printer, 0x1, 0), BCE_OK) << printer;
  auto calls = [&](const char* file, const std::string& call) {
    const std::string log = primary->netCalls(file);
    int n = 0;
    for (std::size_t at = log.find(call); at != std::string::npos; at = log.find(call, at + 1)) ++n;
    return n;
  };
  for (const char* file : {"corip32", "cornw32"}) primary->net(file, "hold-closes 1");
  primary->closing();
  primary->unregisterApp();
  for (const char* file : {"corip32", "cornw32"}) {
    EXPECT_EQ(calls(file, "NetClose"), 0) << file;
    EXPECT_EQ(calls(file, "NetShutDown"), 1) << file << " was not shut down";
  }
  for (const char* file : {"corip32", "cornw32"}) primary->net(file, "hold-closes 0");
}

TEST_F(NetworkPrinter, WritesToCapturedPortsSendExactlyTheCallersBytes) {
  auto secondary = startSecondary(1);
  // LPT1: the port itself.
  EXPECT_EQ(secondary->netWrite(0x10000, 101, 5, false), (Written{BCE_OK, 5}));
  // The port layer has written the bytes; the printer takes them in on its own thread.
  const auto printed = [&] {
    std::string bytes;
    for (const auto& e : models[1]->log())
      if (e.direction == sim::Direction::Received && e.kind == sim::LogKind::PrintData) bytes += e.bytes;
    return bytes;
  };
  EXPECT_TRUE(wf::testing::eventually([&] { return printed().size() >= 5; }));
  EXPECT_EQ(printed(), "abcde");
  // LPT2: the queue it is redirected to.
  EXPECT_EQ(secondary->netWrite(0x20000, 101, 7, false), (Written{BCE_OK, 7}));
  EXPECT_EQ(wf::netconn::netConnections().writtenTo(kQueue), std::vector<std::string>{"abcdefg"});
  // LPT3 is not captured to this printer.
  EXPECT_EQ(secondary->netWrite(0x40000, 101, 5, false), (Written{BCE_ERR_NOT_ON_NETWORK, 0}));
  EXPECT_EQ(primary->netWrites("corip32"), "");  // none of it went through the transport
}

// A capture that waits for the lock every transport's opens take (another
// application's close is slow) while a release of the same printer is told
// meanwhile: the printer is left with what is captured when it is last
// told, not with the mask the capture worked out before it waited.
TEST_F(NetworkPrinter, APrinterIsLastToldTheClassesCapturedThenNotAnOlderMask) {
  primary->net("cornw32", "port 9 0000C0A80009 3 0 NW-9");
  ASSERT_EQ(primary->enumerate(BCE_NET_NETWARE), (PrinterListing{{102, 3}}));
  auto closer = startSecondary(1);
  auto late = startSecondary(2);
  auto leaver = startSecondary(3);
  ASSERT_EQ(closer->capture(102, 0x1, 0), BCE_OK);
  ASSERT_EQ(leaver->capture(101, 0x1, 0), BCE_OK);
  ASSERT_EQ(late->traceStart(std::nullopt), BCE_OK);
  ASSERT_TRUE(eventually([&] { return !readFile("c:\\Wrenfld.log").empty(); }, 1'000'000));
  const auto writes = [&] {
    std::vector<std::string> all;
    std::stringstream log(primary->netWrites("corip32"));
    for (std::string one; std::getline(log, one, '|');) all.push_back(one);
    return all;
  };

  primary->net("cornw32", "hold-closes 1");
  std::thread closing([&] { EXPECT_EQ(closer->release(102, 1), BCE_OK); });
  ASSERT_TRUE(eventually([&] { return primary->netCalls("cornw32").find("NetClose 9") != std::string::npos; }, 1'000'000));
  const std::size_t traced = readFile("c:\\Wrenfld.log").size();
  std::thread capturing([&] { EXPECT_EQ(late->capture(101, 0x2000, 0), BCE_OK); });
  ASSERT_TRUE(eventually(
      [&] {
        return readFile("c:\\Wrenfld.log").find("Entering CaptureAlertsMF() for handle 101", traced) !=
               std::string::npos;
      },
      1'000'000));
  const std::size_t before = writes().size();
  std::thread leaving([&] { EXPECT_EQ(leaver->release(101, 1), BCE_OK); });
  ASSERT_TRUE(eventually([&] { return writes().size() >= before + 3; }, 1'000'000)) << "the release was told";
  primary->net("cornw32", "hold-closes 0");
  closing.join();
  capturing.join();
  leaving.join();
  const std::vector<std::string> told = writes();
  ASSERT_GE(told.size(), 3u);

  // The same capture again changes nothing: it tells the printer what is captured now.
  ASSERT_EQ(late->capture(101, 0x2000, 1), BCE_OK);
  const std::vector<std::string> now = writes();
  ASSERT_EQ(now.size(), told.size() + 3);
  EXPECT_EQ(std::vector<std::string>(told.end() - 3, told.end()), std::vector<std::string>(now.end() - 3, now.end()));
}

}  // namespace
