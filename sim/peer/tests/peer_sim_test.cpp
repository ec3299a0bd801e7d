/*
 * Tests the peer simulator through a real DDEML client running on the test's own thread. Each test
 * writes a scenario file, loads it into a PeerSimulator, connects to the service "\\PEER\NDDE$" on
 * topic "CORPPS$", and pokes or requests items. The DDE callback stores advise data and counts
 * disconnects in globals. Those callbacks only run when dispatchUntil pumps this thread's
 * messages. Runtime changes go through apply lines, and the last test drives the wf-peer-sim
 * program as a child process over stdin lines.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "eventually.h"
#include "platform/byte_codec.h"
#include "platform/dde.h"
#include "platform/runtime_dir.h"
#include "platform/window_messages.h"
#include "protocol/npa.h"
#include "sim/peer/simulator.h"

namespace wf::sim::peer {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The DDE callback is a plain function with no context argument, so what it receives lands in
// these globals; SetUp clears them before each test.
std::vector<Bytes> gAdvises;
std::size_t gDisconnects = 0;

HDDEDATA peerClientCallback(UINT type, UINT, HCONV, HSZ, HSZ, HDDEDATA data, ULONG_PTR, ULONG_PTR) {
  if (type == XTYP_ADVDATA) {
    // The first DdeGetData call, given a null buffer, returns the size; the second call copies
    // that many bytes.
    Bytes bytes(DdeGetData(data, nullptr, 0, 0));
    DdeGetData(data, bytes.data(), static_cast<DWORD>(bytes.size()), 0);
    gAdvises.push_back(bytes);
    // Acknowledges the advise with DDE_FACK so the server's advise loop sees it as taken.
    return reinterpret_cast<HDDEDATA>(std::uintptr_t{DDE_FACK});
  }
  if (type == XTYP_DISCONNECT) ++gDisconnects;
  return nullptr;
}

// Writes a scenario file under the runtime data root: a [peers] section, a profiles directory
// fixed at build time by WF_SIM_PROFILE_DIR, then the caller's peer lines.
fs::path writeWorld(const std::string& peers) {
  const fs::path file = *dataRoot() / "peer.scenario";
  std::ofstream(file) << "[peers]\nprofiles = " WF_SIM_PROFILE_DIR "\n" << peers;
  return file;
}

// Both printers sit on PEER1. The second field (7, 9) is the id that later lines name, as in
// "raise-status = 7" or "printer.7.model". The first record returns 7 at offset 86 and 3 at offset
// 88. COLOR,COLOR2 shows that a name field may hold a comma.
const char* kTwoPrinters =
    "PEER1.printer = LASER | 7 | 0003 | meridian-vireo10.profile\n"
    "PEER1.printer = COLOR,COLOR2 | 9 | 0 | meridian-vireo10.profile\n";

// A client of the peers on the test's thread, as the peer transport is.
class PeerSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gAdvises.clear();
    gDisconnects = 0;
    // APPCMD_CLIENTONLY: this instance only starts conversations and never serves one.
    ASSERT_EQ(DdeInitializeA(&inst, peerClientCallback, APPCMD_CLIENTONLY, 0), DMLERR_NO_ERROR);
  }
  void TearDown() override { DdeUninitialize(inst); }

  void start(const std::string& peers) {
    std::string error;
    ASSERT_TRUE(sim.loadScenario(writeWorld(peers), &error)) << error;
  }
  HSZ str(const std::string& s) { return DdeCreateStringHandleA(inst, s.c_str(), CP_WINANSI); }
  HCONV connect(const std::string& peer) {
    // DDE string handles compare without regard to case, which is why connect("peer1") reaches
    // PEER1 in the first test.
    return DdeConnect(inst, str("\\\\" + peer + "\\NDDE$"), str("CORPPS$"), nullptr);
  }
  // True only when the transaction returns a handle within 5000 ms; a refused or timed-out poke
  // returns null.
  bool poke(HCONV c, const char* item, const Bytes& data) {
    return DdeClientTransaction(data.data(), static_cast<DWORD>(data.size()), c, str(item), CF_TEXT,
                                XTYP_POKE, 5000, nullptr) != nullptr;
  }
  // Returns nullopt when the peer refuses or times out; otherwise it copies the data out and frees
  // the handle.
  std::optional<Bytes> request(HCONV c, const char* item) {
    HDDEDATA h = DdeClientTransaction(nullptr, 0, c, str(item), CF_TEXT, XTYP_REQUEST, 5000, nullptr);
    if (!h) return std::nullopt;
    Bytes bytes(DdeGetData(h, nullptr, 0, 0));
    DdeGetData(h, bytes.data(), static_cast<DWORD>(bytes.size()), 0);
    DdeFreeDataHandle(h);
    return bytes;
  }
  // Lists printer `index` under local id `localId`; its record.
  std::optional<Bytes> list(HCONV c, std::uint32_t index, std::uint16_t localId) {
    // An 8-byte poke with the LE32 index at 0, the LE16 local id at 4, and bytes 6-7 left zero.
    // For example, list(c, 0, 101) pokes 00 00 00 00 65 00 00 00.
    Bytes p(8);
    storeLe32(&p[0], index);
    storeLe16(&p[4], localId);
    if (!poke(c, "ListPrinters", p)) return std::nullopt;
    return request(c, "ListPrinters");
  }
  // A 12-byte header with the LE16 local id at 0, bytes 2-3 zero, the LE32 data length at 4 and
  // the LE32 reply capacity at 8, followed by the data; "abc" with capacity 0 gives 15 bytes.
  Bytes writeRequest(std::uint16_t localId, std::string_view data, std::uint32_t capacity) {
    Bytes w(12 + data.size());
    storeLe16(&w[0], localId);
    storeLe32(&w[4], static_cast<std::uint32_t>(data.size()));
    storeLe32(&w[8], capacity);
    std::copy(data.begin(), data.end(), w.begin() + 12);
    return w;
  }
  std::string apply(const std::string& line) {
    std::string error;
    auto answer = sim.apply(line, fs::current_path(), &error);
    // Flattens the result into "ok", "ok <answer>" or "err <error>" so that tests can compare a
    // single string.
    return answer ? "ok" + (answer->empty() ? "" : " " + *answer) : "err " + error;
  }
  // Advise and disconnect callbacks arrive as messages to this thread, so it keeps pumping until
  // done() holds or eventually gives up.
  bool dispatchUntil(const std::function<bool()>& done) {
    return testing::eventually([&] {
      Message m;
      while (peekMessage(m, PeekMode::Remove)) dispatchMessage(m);
      return done();
    });
  }

  DWORD inst = 0;
  PeerSimulator sim;
};

// The device-status request of a host: the printer answers its status.
std::string deviceStatusRequest() {
  using namespace protocol::npa;
  // An NPA packet of kStart, a BE16 length of 3 (counting the flags, command and one data byte),
  // request|reply flags, the kStatus command and the device-status selector.
  return std::string{char(kStart),         0, 3, char(kFlagRequest | kFlagReply), char(kStatus),
                     char(status::kDevice)};
}

TEST_F(PeerSimTest, ListsItsPrintersWithTheirRecords) {
  start(kTwoPrinters);
  HCONV c = connect("peer1");
  ASSERT_NE(c, nullptr);
  // A 10-byte CorHi poke is accepted before any enumeration.
  EXPECT_TRUE(poke(c, "CorHi", Bytes(10)));
  auto count = request(c, "EnumPrinters");
  // EnumPrinters answers a 4-byte LE32 count, which is 2 for kTwoPrinters.
  ASSERT_TRUE(count && count->size() == 4);
  EXPECT_EQ(loadLe32(count->data()), 2u);
  auto first = list(c, 0, 101);
  // Each record is 100 bytes, with the NUL-terminated share name starting at offset 6.
  ASSERT_TRUE(first && first->size() == 100);
  EXPECT_STREQ(reinterpret_cast<const char*>(first->data() + 6), "LASER");
  EXPECT_EQ(loadLe16(&(*first)[86]), 7);
  EXPECT_EQ(loadLe16(&(*first)[88]), 3);
  auto second = list(c, 1, 102);
  ASSERT_TRUE(second);
  EXPECT_STREQ(reinterpret_cast<const char*>(second->data() + 6), "COLOR,COLOR2");
  // Index 2 is past the two printers, so the poke or request fails.
  EXPECT_EQ(list(c, 2, 103), std::nullopt);
  // Another computer name has no service.
  EXPECT_EQ(connect("PEER2"), nullptr);
}

TEST_F(PeerSimTest, CapturedPrintersAlertThroughTheAdviseLoop) {
  start(kTwoPrinters);
  HCONV c = connect("PEER1");
  ASSERT_TRUE(c && list(c, 0, 101));
  // Not captured: nothing to send.
  EXPECT_EQ(apply("PEER1.raise-status = 7 0x4").substr(0, 3), "err");
  // Starts the PrinterAlerts advise loop; without it the callback would get no XTYP_ADVDATA.
  ASSERT_NE(DdeClientTransaction(nullptr, 0, c, str("PrinterAlerts"), CF_TEXT, XTYP_ADVSTART, 5000, nullptr),
            nullptr);
  // The Capture poke carries an LE16 local id; 0x66 was never listed, while 101 was given to
  // printer 0.
  EXPECT_FALSE(poke(c, "Capture", {0x66, 0}));  // no printer of that local id
  ASSERT_TRUE(poke(c, "Capture", {101, 0}));
  // Each of the ten device-status bits comes back in the two bytes the client maps back.
  struct Case {
    std::uint32_t mask;
    std::uint8_t d0, d1;
  };
  // Masks 0x200 and 0x100 land in the second byte as 0x02 and 0x01. Every other bit comes back
  // unchanged in the first byte: 0x8 gives d0 = 0x08.
  const Case cases[] = {{0x200, 0, 0x02}, {0x100, 0, 0x01}, {0x8, 0x08, 0},  {0x4, 0x04, 0},
                        {0x2, 0x02, 0},   {0x1, 0x01, 0},   {0x80, 0x80, 0}, {0x20, 0x20, 0},
                        {0x40, 0x40, 0},  {0x10, 0x10, 0}};
  for (const auto& k : cases) {
    gAdvises.clear();
    char line[64];
    std::snprintf(line, sizeof line, "PEER1.raise-status = 7 0x%x", k.mask);
    ASSERT_EQ(apply(line), "ok") << line;
    ASSERT_TRUE(dispatchUntil([] { return !gAdvises.empty(); })) << line;
    const Bytes& a = gAdvises[0];
    // An 11-byte advise: an 8-byte header and 3 data bytes.
    ASSERT_EQ(a.size(), 11u);
    EXPECT_EQ(loadLe16(&a[0]), 7);
    EXPECT_EQ(loadLe16(&a[2]), 3);
    EXPECT_EQ(loadLe32(&a[4]), kPeerStatusAlert);
    EXPECT_EQ(a[8], k.d0) << line;
    EXPECT_EQ(a[9], k.d1) << line;
  }
  gAdvises.clear();
  ASSERT_EQ(apply("PEER1.raise-alert = 7 2"), "ok");
  ASSERT_TRUE(dispatchUntil([] { return !gAdvises.empty(); }));
  EXPECT_EQ(loadLe32(&gAdvises[0][4]), 1525u);
  EXPECT_EQ(loadLe16(&gAdvises[0][2]), gAdvises[0].size() - 8);
  // Released: the printer alerts nobody.
  ASSERT_TRUE(poke(c, "Release", {101, 0}));
  // After Release nothing is captured, so raising an alert fails as it did before Capture.
  EXPECT_EQ(apply("PEER1.raise-alert = 7 2").substr(0, 3), "err");
}

TEST_F(PeerSimTest, WritesGoToThePrinterAndTheirRepliesComeBack) {
  start(kTwoPrinters);
  HCONV c = connect("PEER1");
  ASSERT_TRUE(c && list(c, 0, 101));
  ASSERT_TRUE(poke(c, "WriteData", writeRequest(101, deviceStatusRequest(), 200)));
  auto reply = request(c, "WriteData");
  // A reply has a 16-byte header: the LE32 data length at 8, an LE16 status at 12, and the data
  // after it, so its size is 16 + m.
  ASSERT_TRUE(reply && reply->size() >= 16);
  const std::uint32_t m = loadLe32(&(*reply)[8]);
  EXPECT_EQ(loadLe16(&(*reply)[12]), 2);
  EXPECT_GT(m, 0u);
  EXPECT_EQ(reply->size(), 16 + m);
  // One answer per write: asked again, none.
  EXPECT_EQ(request(c, "WriteData"), std::nullopt);
  // Longer than the capacity told: cut, status 4.
  ASSERT_TRUE(poke(c, "WriteData", writeRequest(101, deviceStatusRequest(), 2)));
  // Capacity 2 is less than the status answer, so the data is cut to 2 bytes and the status
  // becomes 4.
  reply = request(c, "WriteData");
  ASSERT_TRUE(reply);
  EXPECT_EQ(loadLe16(&(*reply)[12]), 4);
  EXPECT_EQ(loadLe32(&(*reply)[8]), 2u);
  // A job: no reply due.
  const std::string job = "\x1b%-12345X@PJL\r\nHello peer\x1b%-12345X";
  ASSERT_TRUE(poke(c, "WriteData", writeRequest(101, job, 200)));
  reply = request(c, "WriteData");
  ASSERT_TRUE(reply);
  EXPECT_EQ(loadLe16(&(*reply)[12]), 2);
  EXPECT_EQ(loadLe32(&(*reply)[8]), 0u);
  EXPECT_EQ(apply("PEER1.jobs = 7").substr(0, 5), "ok 1 ");
  // The data length must match the bytes poked.
  Bytes lying = writeRequest(101, "abc", 0);
  storeLe32(&lying[4], 0x80000000u);
  // A length of 0x80000000 against the 3 bytes poked makes the peer refuse the poke.
  EXPECT_FALSE(poke(c, "WriteData", lying));
}

TEST_F(PeerSimTest, KnobsAndActions) {
  // poke-fails = 2 fails the next two pokes, and PEER10 starts down so that it refuses
  // connections.
  start(std::string(kTwoPrinters) +
        "PEER1.poke-fails = 2\nPEER10.printer = P | 1 | 0 | meridian-vireo10.profile\n"
        "PEER10.down = 1\n");
  HCONV c = connect("PEER1");
  ASSERT_TRUE(c && list(c, 0, 101));
  EXPECT_FALSE(poke(c, "WriteData", writeRequest(101, "x", 0)));
  EXPECT_FALSE(poke(c, "WriteData", writeRequest(101, "x", 0)));
  EXPECT_TRUE(poke(c, "WriteData", writeRequest(101, "x", 0)));

  ASSERT_EQ(apply("PEER1.reply-status = 3"), "ok");
  ASSERT_EQ(apply("PEER1.reply-beyond = 100"), "ok");
  ASSERT_TRUE(poke(c, "WriteData", writeRequest(101, deviceStatusRequest(), 200)));
  auto reply = request(c, "WriteData");
  ASSERT_TRUE(reply);
  EXPECT_EQ(loadLe16(&(*reply)[12]), 3);
  EXPECT_GT(16 + loadLe32(&(*reply)[8]), reply->size());

  // The printer behind a share takes wf-printer-sim's port lines.
  EXPECT_EQ(apply("PEER1.printer.7.model = Shared Vireo"), "ok");
  for (const auto& [line, answer] :
       {std::pair{"PEER1.printer.x.model = A", "err a printer line is printer.<id>.<key>"},
        std::pair{"PEER1.printer.7 = A", "err a printer line is printer.<id>.<key>"},
        std::pair{"PEER1.printer.99.model = A", "err no printer 99"}})
    EXPECT_EQ(apply(line), answer) << line;
  // The key is not a known printer setting, so the error comes from the printer's setting parser.
  EXPECT_EQ(apply("PEER1.printer.7.bogus = 1").substr(0, 4), "err ");

  ASSERT_EQ(apply("PEER1.count = 12"), "ok");
  // count = 12 replaces the real printer count in EnumPrinters.
  EXPECT_EQ(loadLe32(request(c, "EnumPrinters")->data()), 12u);
  ASSERT_EQ(apply("PEER1.enum-fails = 1"), "ok");
  EXPECT_EQ(request(c, "EnumPrinters"), std::nullopt);
  ASSERT_EQ(apply("PEER1.list-fails-at = 1"), "ok");
  EXPECT_EQ(list(c, 1, 102), std::nullopt);
  ASSERT_EQ(apply("PEER1.unterminated-share = 1"), "ok");
  auto record = list(c, 0, 101);
  ASSERT_TRUE(record);
  // With unterminated-share the 80 bytes from offset 6 up to offset 86 hold no NUL at all.
  EXPECT_EQ(std::count(record->begin() + 6, record->begin() + 86, 0), 0);

  EXPECT_EQ(connect("PEER10"), nullptr);
  ASSERT_EQ(apply("PEER10.down = 0"), "ok");
  HCONV ten = connect("PEER10");
  EXPECT_NE(ten, nullptr);
  // Drops the live PEER1 conversation; the client sees one XTYP_DISCONNECT.
  ASSERT_EQ(apply("PEER1.disconnect"), "ok");
  ASSERT_TRUE(dispatchUntil([] { return gDisconnects == 1; }));
  ASSERT_EQ(apply("PEER10.down = 1"), "ok");
  ASSERT_TRUE(dispatchUntil([] { return gDisconnects == 2; }));
  EXPECT_EQ(connect("PEER10"), nullptr);
  EXPECT_TRUE(sim.waitForLog("PEER1 poke WriteData", 1000));
}

TEST_F(PeerSimTest, ASilentPeerAnswersOnlyOnceItSpeaksAgain) {
  start(std::string(kTwoPrinters) + "PEER1.silent = 1\n");
  HCONV c = connect("PEER1");
  ASSERT_NE(c, nullptr);
  // While the peer is silent, a 200 ms request times out and DDEML reports DMLERR_DATAACKTIMEOUT.
  EXPECT_EQ(DdeClientTransaction(nullptr, 0, c, str("EnumPrinters"), CF_TEXT, XTYP_REQUEST, 200, nullptr),
            nullptr);
  EXPECT_EQ(DdeGetLastError(inst), DMLERR_DATAACKTIMEOUT);
  ASSERT_EQ(apply("PEER1.silent = 0"), "ok");
  EXPECT_TRUE(poke(c, "CorHi", {}));
  // Once silent = 0 the peer takes pokes again, and its log must show the EnumPrinters request
  // within 1000 ms.
  EXPECT_TRUE(sim.waitForLog("PEER1 request EnumPrinters", 1000));
}

TEST_F(PeerSimTest, MalformedLinesAreRefusedWithTheirLine) {
  // Each case has to fail at the line named: non-numeric fields, a missing profile field, a
  // duplicate id 7 on one peer (the second line), bad knob values, an unknown key, a missing peer
  // name and a line without "=".
  const std::pair<const char*, const char*> cases[] = {
      {"PEER1.printer = LASER | x | 0 | a.profile\n", "line 2"},
      {"PEER1.printer = LASER | 7 | zz | a.profile\n", "line 2"},
      {"PEER1.printer = LASER | 7 | 0\n", "line 2"},
      {"PEER1.printer = A | 7 | 0 | a\nPEER1.printer = B | 7 | 0 | a\n", "line 3"},
      {"PEER1.delay = soon\n", "line 2"},
      {"PEER1.poke-fails = -5\n", "line 2"},
      {"PEER1.silent = 2\n", "line 2"},
      {"PEER1.colour = red\n", "line 2"},
      {".printer = A | 1 | 0 | a\n", "line 2"},
      {"no equals sign\n", "line 2"},
  };
  for (const auto& [lines, where] : cases) {
    // A fresh simulator for each case, so a scenario loaded earlier cannot hide a failure.
    PeerSimulator fresh;
    std::string error;
    EXPECT_FALSE(fresh.loadScenario(writeWorld(lines), &error)) << lines;
    EXPECT_NE(error.find(where), std::string::npos) << lines << " gave " << error;
  }
  start(kTwoPrinters);
  EXPECT_EQ(apply("PEER1.raise-status = seven").substr(0, 3), "err");
  EXPECT_EQ(apply("PEER1.jobs = 99").substr(0, 3), "err");
  // printer lines are taken only from the scenario file, not as runtime lines.
  EXPECT_EQ(apply("PEER1.printer = X | 3 | 0 | a").substr(0, 3), "err");
}

TEST(PeerSimProgram, RunsAScenarioFromLinesUntilQuit) {
  const fs::path file = writeWorld(kTwoPrinters);
  testing::ChildProcess program("wf-peer-sim", {file.string()});
  // The program prints "ready" once the scenario is loaded, and answers each line with one line.
  ASSERT_EQ(program.readLine(), "ready");
  EXPECT_EQ(program.call("PEER1.delay = 5"), "ok");
  // Before any job the summary is "<count> <sizes> <checksum>" = "0 - 0".
  EXPECT_EQ(program.call("PEER1.jobs = 7"), "ok 0 - 0");
  EXPECT_EQ(program.call("PEER9.jobs = 7").substr(0, 3), "err");
  // quit ends the program without an answer, so the helper reports the child gone; it must then
  // exit with 0.
  EXPECT_EQ(program.call("quit"), "err child gone");
  EXPECT_EQ(program.waitExit(), 0);
}

}  // namespace
}  // namespace wf::sim::peer
