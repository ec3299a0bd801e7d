// The port table and the entry points that walk, address, write to and
// hear from CorLink printers, against the world's servers.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "corlink_fixture.h"
#include "eventually.h"
#include "platform/clock.h"

namespace wf::corlink::testing {
namespace {

// One record as a server lays it out.
Bytes portRecord(const std::string& name, const std::string& queue, std::uint16_t flags,
                 std::initializer_list<std::uint8_t> node, std::uint16_t cls, std::uint8_t hi,
                 std::uint8_t lo) {
  // Fields by offset: port name in 25 bytes at 0, queue name in 65 bytes at 25. Both are
  // zero-padded, and a name that fills its field has no terminator.
  Bytes r(kPortRecordSize, 0);
  std::memcpy(r.data(), name.data(), std::min<std::size_t>(name.size(), 25));
  std::memcpy(r.data() + 25, queue.data(), std::min<std::size_t>(queue.size(), 65));
  r[90] = static_cast<std::uint8_t>(flags);
  r[91] = static_cast<std::uint8_t>(flags >> 8);
  std::copy(node.begin(), node.end(), r.begin() + 92);
  // Fixed network and socket bytes, read back as 0x12345678 and 0x0451.
  r[98] = 0x78, r[99] = 0x56, r[100] = 0x34, r[101] = 0x12;
  r[102] = 0x51, r[103] = 0x04;
  // Only the class's low byte is stored; byte 106 is PortHi, 107 PortLo, 108 the port number.
  r[104] = static_cast<std::uint8_t>(cls);
  r[106] = hi, r[107] = lo, r[108] = 7;
  return r;
}

TEST(PortRecords, FieldsTextsEndingInsideAndPartialRecordsLeftOut) {
  // The first record has bit 15 set in its flags and class 4 with PortLo 1. The second overfills
  // both name fields and has class 8 with PortHi 1.
  Bytes run = portRecord("VIREO1", "Q_VIREO", 0x8001, {0, 0, 0xC0, 1, 2, 3}, 4, 0, 1);
  const Bytes second = portRecord(std::string(30, 'N'), std::string(70, 'Q'), 0, {9, 9, 9, 9, 9, 9}, 8, 1, 1);
  run.insert(run.end(), second.begin(), second.end());
  // Trailing bytes, even 108 of them, never make a third record.
  for (const std::size_t extra : {0u, 1u, 108u}) {
    Bytes data = run;
    data.resize(run.size() + extra, 0x41);
    const auto records = readPortRecords(data);
    ASSERT_EQ(records.size(), 2u) << extra;
    const PortRecord& r = records[0];
    EXPECT_EQ(r.portName, "VIREO1");
    EXPECT_EQ(r.queueName, "Q_VIREO");
    EXPECT_EQ(r.flags, 0x8001);
    EXPECT_EQ(r.node[2], 0xC0);
    EXPECT_EQ(r.network, 0x12345678u);
    EXPECT_EQ(r.socket, 0x0451);
    EXPECT_EQ(r.adapterClass, 4);
    EXPECT_EQ(r.portLo, 1);
    EXPECT_EQ(r.portNumber, 7);
    // The unterminated name is cut to 24 bytes, one short of its field; the queue name likewise to
    // 64 of 65.
    EXPECT_EQ(records[1].portName, std::string(24, 'N')) << "unterminated: cut inside its field";
    EXPECT_EQ(records[1].queueName, std::string(64, 'Q'));
  }
  // 108 bytes fall short of one record, so nothing is read.
  EXPECT_TRUE(readPortRecords(Bytes(108, 1)).empty());

  PortTable table;
  // `findOrAdd` answers an optional id. Ids count from 0 in the order ports are added.
  const auto a = table.findOrAdd(readPortRecords(run)[0], "");
  const auto b = table.findOrAdd(readPortRecords(run)[1], "SRV1");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, 0);
  EXPECT_EQ(*b, 1);
  // The same record, met again through SRV2, keeps its id.
  EXPECT_EQ(table.findOrAdd(readPortRecords(run)[0], "SRV2"), a) << "same node and port: same id";
  EXPECT_EQ(table.get(*a)->server, "SRV2") << "a port without server takes the one it was found through";
  // The kind comes from bit 15 of the flags: set gives 1, clear gives 2.
  EXPECT_EQ(table.get(*a)->kind, 1) << "bit 15";
  EXPECT_EQ(table.get(*b)->kind, 2);
  const NETPORTINFO info = table.get(*b)->info();
  EXPECT_EQ(info.portKind, 0x0101) << "class 8 with a PortHi";
  EXPECT_EQ(table.get(*a)->info().portKind, 1) << "class 4: PortLo";
  EXPECT_EQ(info.connections, 8u);
}

// What `seeing` copies from each reported port; `access` is taken from the `connections` field.
struct Seen {
  std::uint16_t id;
  std::string name;
  std::uint32_t access;
  std::uint16_t adapterClass;
  std::uint16_t portKind;
};
std::vector<Seen> gSeen;
// What `seeing` hands back to the walk. The walk test below shows 1 and 2 go on and 0 stops.
std::uint16_t gAnswer = 1;
std::uint16_t seeing(const NETPORTINFO* p) {
  gSeen.push_back({p->portId, p->portName, p->connections, p->adapterClass, p->portKind});
  return gAnswer;
}

std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, Bytes>> gEvents;
std::mutex gEventMutex;
std::int32_t hearing(std::uint32_t kind, std::uint32_t id, std::uint32_t code, void* data) {
  // Events can come from a thread other than the test's, so the list is guarded. Only
  // address-changed events carry data, 6 bytes; all others are recorded with none.
  std::lock_guard hold(gEventMutex);
  Bytes d;
  if (code == NETEVENT_ADDRESS_CHANGED)
    d.assign(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + 6);
  gEvents.emplace_back(kind, id, code, d);
  return 0;
}
// A second callback that registration refuses while the first is held.
std::int32_t other(std::uint32_t, std::uint32_t, std::uint32_t, void*) {
  return 0;
}

std::vector<std::pair<std::uint16_t, Bytes>> gData;
std::int32_t receiving(std::uint16_t id, const std::uint8_t* data, std::uint32_t length) {
  // Shares the event mutex, so one lock guards both lists.
  std::lock_guard hold(gEventMutex);
  gData.emplace_back(id, Bytes(data, data + length));
  return 0;
}

class Ports : public CorLinkWorld {
 protected:
  void SetUp() override {
    // The base `SetUp` runs first, so the scenario is loaded before these values are set. The
    // globals outlive each test and are reset here. Domain search and CORPDOM let the walk reach
    // the workgroup and domain servers.
    CorLinkWorld::SetUp();
    gSeen.clear();
    gAnswer = 1;
    gEvents.clear();
    gData.clear();
    setStartUpDword(kValueEnumerateDomain, 1);
    setStartUpText(kValueDomains, "CORPDOM");
  }
  std::map<std::string, Seen> walk(CorLinkTransport& t) {
    gSeen.clear();
    EXPECT_EQ(t.enumerate(&seeing), NET_OKAY);
    std::map<std::string, Seen> byName;
    // A name reported twice fails the test.
    for (const auto& s : gSeen) EXPECT_TRUE(byName.emplace(s.name, s).second) << s.name << " reported twice";
    return byName;
  }
  // Events and `id`'s data reach the test once SRV1 writes to this transport's alert pipe.
  void hearAlerts(CorLinkTransport& t, std::uint16_t id) {
    // Registration and open come first, so nothing the server sends after the wait is missed.
    ASSERT_EQ(t.registerCallback(&hearing), NET_OKAY);
    ASSERT_EQ(t.open(id, &receiving), NET_OKAY);
    // The server takes up its end of the alert pipe after the connect returned.
    ASSERT_TRUE(::wf::testing::eventually([&] { return sim_->server("SRV1")->openAlertPipes() > 0; }));
  }
  std::uint16_t idOf(CorLinkTransport& t, const std::string& name) {
    // A name the walk does not report fails the test, and `operator[]` then yields a default
    // `Seen` with id 0.
    auto ports = walk(t);
    EXPECT_TRUE(ports.count(name)) << name;
    return ports[name].id;
  }
};

TEST_F(Ports, AWalkReportsEachPortOnceWithItsAccessAndKeepsIds) {
  CorLinkTransport& t = start(kLogConnections);
  auto ports = walk(t);
  for (const char* name :
       {"PAGECREST", "VIREO1", "VIREO2", "CHROMA", "GENERIC", "KEYSTONE", "HALCYON4", "FARAWAY"})
    EXPECT_TRUE(ports.count(name)) << name;
  // LPT1 prints to SRV1's Q_VIREO, found both by the connection and in SRV1's list.
  EXPECT_EQ(ports["VIREO1"].access, kAccessAdmin | kAccessLpt1 | 8);
  EXPECT_EQ(ports["PAGECREST"].access, kAccessAdmin | 8);
  EXPECT_EQ(ports["KEYSTONE"].access, 8u) << "SRV2: connected, no administrator";
  EXPECT_EQ(ports["VIREO1"].adapterClass, 4);
  EXPECT_EQ(ports["VIREO1"].portKind, 1);
  EXPECT_EQ(ports["PAGECREST"].portKind, 0x0101) << "the serial port";
  EXPECT_EQ(ports["CHROMA"].portKind, 0) << "single-port class";
  // A second walk reports the same ports under the same ids.
  auto again = walk(t);
  ASSERT_EQ(again.size(), ports.size());
  for (const auto& [name, s] : ports) EXPECT_EQ(again[name].id, s.id) << name;

  gAnswer = 2;
  EXPECT_EQ(walk(t).size(), ports.size()) << "2 goes on";
  gAnswer = 0;
  gSeen.clear();
  EXPECT_EQ(t.enumerate(&seeing), NET_OKAY);
  // Only the first port is reported before the walk stops.
  EXPECT_EQ(gSeen.size(), 1u) << "0 stops the walk";
  t.shutdown();
  EXPECT_NE(corcl32Log().find("Enumeration completed\r\n"), std::string::npos);
}

TEST_F(Ports, AUserWhoAdministersNothingSeesConnectedPortsOnly) {
  // These servers are now administered by someone else, leaving the test's user administering
  // none.
  ASSERT_TRUE(line("SRV1.administrators = BOB"));
  ASSERT_TRUE(line("SRV4.administrators = BOB"));
  ASSERT_TRUE(line("SRV5.administrators = BOB"));
  CorLinkTransport& t = start(0);
  auto ports = walk(t);
  std::vector<std::string> names;
  for (const auto& [name, s] : ports) names.push_back(name);
  // Only ports on connected servers remain: VIREO1 through LPT1, KEYSTONE through SRV2's share.
  EXPECT_EQ(names, (std::vector<std::string>{"KEYSTONE", "VIREO1"}));
  EXPECT_EQ(ports["VIREO1"].access, kAccessLpt1 | 8);
  EXPECT_FALSE(t.isAdmin());
}

// Listings a server should not send: texts filling their fields, a last
// record cut short. The walk reports what is whole and reads nothing beyond.
TEST_F(Ports, MalformedListingsAreReadWithinTheirBounds) {
  ASSERT_TRUE(line("SRV1.unterminated-texts = 1"));
  ASSERT_TRUE(line("SRV1.partial-record = 1"));
  // Without the domain and workgroup search, only the connected servers are asked.
  setStartUpDword(kValueEnumerateDomain, 0);  // SRV1 and SRV2 only, through their connections
  setStartUpText(kValueDomains, "");
  CorLinkTransport& t = start(0);
  auto ports = walk(t);
  std::size_t fromSrv1 = 0;
  for (const auto& [name, s] : ports) {
    // No name is longer than the nickname limit, even when its record left it unterminated.
    EXPECT_LE(name.size(), kNicknameLimit) << name;
    // SRV1 is the only administered server here, so the administrator bit counts the ports its
    // listing reported.
    if (s.access & kAccessAdmin) ++fromSrv1;
  }
  // Six ports listed, the last cut by 40 bytes; the cut one may still come through its connection.
  EXPECT_EQ(fromSrv1, 5u);
  // Filled with 0x55, so only a terminator written by `getInfo` ends the string inside the buffer.
  char nickname[40];
  std::uint16_t length = sizeof nickname;
  std::memset(nickname, 0x55, sizeof nickname);
  // `ports.begin()` is the first name in alphabetical order.
  ASSERT_EQ(t.getInfo(ports.begin()->second.id, 1, nickname, &length, nullptr), NET_OKAY);
  EXPECT_LE(std::strlen(nickname), kNicknameLimit) << "an unterminated nickname ends within 25 bytes";
}

// Item 129 against the adapter files behind the world's ports: the texts
// of the EBCDIC fields, the version text, the class, kind and flag bytes,
// the universal address.
TEST_F(Ports, TheAdapterRecordByClass) {
  // The 7390's record flags ask for the level's suffix; its texts hold '|' and '\'', which only the
  // full EBCDIC table reads.
  ASSERT_TRUE(line("SRV1.X.record-flags = 04"));
  ASSERT_TRUE(line(R"(SRV1.X.product = "7390|'X")"));
  ASSERT_TRUE(line(R"(SRV1.X.model = "A'|")"));
  CorLinkTransport& t = start(0);
  auto ports = walk(t);
  struct Case {
    const char* port;
    std::uint8_t head[6];  // flags (| 0x10 administrator), class, port kind, media, type, record flags
    const std::uint8_t* universal;
    const char* version;
    const char* product;
    const char* model;
  };
  // The universal addresses of the adapter files.
  const std::uint8_t portBay[6] = {0x00, 0x00, 0xC0, 0x4A, 0x10, 0x01};
  const std::uint8_t kestrel[6] = {0x00, 0x00, 0xC0, 0x5B, 0x22, 0x07};
  const std::uint8_t ext7390[6] = {0x10, 0x00, 0x5A, 0x33, 0x44, 0x55};
  // Each case gives the six leading bytes, the universal address at 12 to 17, and the texts at 18,
  // 30 and 38. The administrator flag 0x10 is the only difference between KEYSTONE's 0x07 and
  // VIREO1's 0x17.
  const Case cases[] = {
      {"VIREO1", {0x17, 4, 2, 2, 4, 0}, portBay, "3.1.7", "4033XLE", "XLE-003"},
      {"PAGECREST", {0x17, 4, 4, 2, 4, 0}, portBay, "3.1.7", "4033XLE", "XLE-003"},
      {"KEYSTONE", {0x07, 2, 2, 2, 4, 0}, portBay, "3.1.7", "4033XLE", "XLE-003"},  // SRV2: no administrator
      {"CHROMA", {0x15, 16, 1, 2, 2, 2}, kestrel, "2.5.17", "4033INT", "RU_VA_1"},
      {"GENERIC", {0x15, 8, 2, 1, 1, 4}, ext7390, "115.01", "7390|'X", "7390-A'|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    // 70 bytes: the item's full size, since 69 is refused below.
    std::uint8_t r[70];
    std::uint16_t length = sizeof r;
    ASSERT_EQ(t.getInfo(ports[c.port].id, 129, r, &length, nullptr), NET_OKAY);
    EXPECT_EQ(Bytes(r, r + 6), Bytes(c.head, c.head + 6));
    EXPECT_EQ(Bytes(r + 12, r + 18), Bytes(c.universal, c.universal + 6));
    const auto* text = reinterpret_cast<const char*>(r);
    EXPECT_STREQ(text + 18, c.version);
    EXPECT_STREQ(text + 30, c.product);
    EXPECT_STREQ(text + 38, c.model);
  }
  // PAGECREST's serial port (kind 4): its parameters turned from big-endian.
  std::uint8_t r[70];
  std::uint16_t length = sizeof r;
  ASSERT_EQ(t.getInfo(ports["PAGECREST"].id, 129, r, &length, nullptr), NET_OKAY);
  // The serial parameters start at byte 48, little-endian in the answer.
  EXPECT_EQ(r[48] | (r[49] << 8), 0x2580) << "9600 baud";

  // A caller's buffer or a server's record too short: 1, nothing written.
  std::uint16_t shortLength = 69;
  // Filled once for both failing calls below, so the checks after the second call cover the first
  // as well.
  std::memset(r, 0xEE, sizeof r);
  EXPECT_EQ(t.getInfo(ports["VIREO1"].id, 129, r, &shortLength, nullptr), NET_FAIL);
  // A 40-byte record holds what a parallel port reads, not a serial port's parameters.
  ASSERT_TRUE(line("SRV1.short-adapter-record = 1"));
  EXPECT_EQ(t.getInfo(ports["PAGECREST"].id, 129, r, &length, nullptr), NET_FAIL);
  EXPECT_EQ(r[0], 0xEE);
  EXPECT_EQ(r[69], 0xEE);
}

// Items 130 and 131: a caller's buffer one byte short, or a server's reply
// one byte shorter than the item reads, answers 1 and writes nothing.
TEST_F(Ports, ShortBuffersAndRepliesOfTheAdvancedAndPasswordItems) {
  CorLinkTransport& t = start(0);
  const std::uint16_t vireo = idOf(t, "VIREO1");
  struct Case {
    std::uint16_t item;
    std::uint16_t size;  // the item's record
    const char* knob;    // a reply one byte short of what the item reads
  };
  // For each item: a buffer one byte short, then a reply one byte short, both refused with the
  // buffer unchanged. With the reply restored, the full buffer is written.
  for (const Case& c :
       {Case{130, 144, "SRV1.short-advanced-record"}, Case{131, 8, "SRV1.short-password-record"}}) {
    SCOPED_TRACE(c.item);
    Bytes out(c.size, 0xEE);
    std::uint16_t length = c.size - 1;
    EXPECT_EQ(t.getInfo(vireo, c.item, out.data(), &length, nullptr), NET_FAIL);
    EXPECT_EQ(out, Bytes(c.size, 0xEE));
    ASSERT_TRUE(line(std::string(c.knob) + " = 1"));
    length = c.size;
    EXPECT_EQ(t.getInfo(vireo, c.item, out.data(), &length, nullptr), NET_FAIL);
    EXPECT_EQ(out, Bytes(c.size, 0xEE));
    ASSERT_TRUE(line(std::string(c.knob) + " = 0"));
    EXPECT_EQ(t.getInfo(vireo, c.item, out.data(), &length, nullptr), NET_OKAY);
    EXPECT_NE(out, Bytes(c.size, 0xEE));
  }
}

TEST_F(Ports, NoServerAtAllAnswersOneAfterTheLogLine) {
  ::setenv("WRENFIELD_SCENARIO", "/nonexistent", 1);
  setStartUpDword(kValueEnumerateDomain, 0);
  setStartUpText(kValueDomains, "");
  CorLinkTransport& t = start(kLogConnections);
  // The walk fails without calling the callback even once.
  EXPECT_EQ(t.enumerate(&seeing), NET_FAIL);
  EXPECT_TRUE(gSeen.empty());
  t.shutdown();
  EXPECT_NE(corcl32Log().find("Can not find any servers to connect to\r\n"), std::string::npos);
}

TEST_F(Ports, WritesRepliesAndStatuses) {
  // Data logging gives the frame dumps below; load logging gives the invalid-handle line.
  CorLinkTransport& t = start(kLogData | kLogLoad);
  const std::uint16_t vireo = idOf(t, "VIREO1");
  const Bytes summary = {0xA5, 0x00, 0x03, 0x50, 0x01, 0x00};
  std::uint8_t reply[512] = {};
  std::uint32_t length = sizeof reply;
  std::uint16_t status = 0;
  // The result is the number of bytes written. `length` becomes the reply's size, over 10 bytes,
  // so the 10-byte buffer below must truncate.
  EXPECT_EQ(t.write(vireo, summary.data(), 6, reply, &length, &status), 6);
  EXPECT_EQ(status, NET_STATUS_COMPLETE);
  ASSERT_GT(length, 10u);
  EXPECT_EQ(reply[0], 0xA5);
  const std::uint32_t whole = length;

  std::uint8_t small[10] = {};
  std::uint32_t smallLength = sizeof small;
  EXPECT_EQ(t.write(vireo, summary.data(), 6, small, &smallLength, &status), 6);
  EXPECT_EQ(status, NET_STATUS_TRUNCATED);
  EXPECT_EQ(smallLength, 10u);
  // The truncated reply is the first 10 bytes of the whole one.
  EXPECT_TRUE(std::equal(small, small + 10, reply)) << whole;

  // Print data: no reply wanted, complete once acknowledged; 700 bytes go in two frames.
  const std::string job =
      "\x1B%-12345X@PJL JOB\r\n" + std::string(700 - 38, 'x') + "\x1B%-12345X@PJL EOJ\r\n";
  ASSERT_EQ(job.size(), 700u);
  status = 0;
  // A null reply buffer asks for no reply.
  EXPECT_EQ(t.write(vireo, reinterpret_cast<const std::uint8_t*>(job.data()), 700, nullptr, nullptr, &status),
            700);
  EXPECT_EQ(status, NET_STATUS_COMPLETE);
  // The server got it in two frames, byte for byte.
  std::string carried;
  int dataFrames = 0;
  for (const auto& f : frames("SRV1"))
    if (f.rfind("in ", 0) == 0 && f.find("787878") != std::string::npos) {
      ++dataFrames;
      carried += f.substr(3 + 2 * 19);
    }
  EXPECT_EQ(dataFrames, 2);
  std::string expected;
  for (const unsigned char c : job) {
    char two[3];
    std::snprintf(two, sizeof two, "%02X", c);
    expected += two;
  }
  EXPECT_EQ(carried, expected);

  // An unknown id writes nothing. The log names it as 0x03E7, which is 999.
  EXPECT_EQ(t.write(999, summary.data(), 6, reply, &length, &status), 0);
  t.shutdown();
  const std::string log = corcl32Log();
  EXPECT_NE(log.find("NetWrite() error (invalid handle 0x03E7)"), std::string::npos);
  // Log lines on a port start with its node in hex and then PortHi:PortLo.
  EXPECT_NE(log.find("0000C0010203:00:01 NetWrite(): A5 00 03 50 01 00"), std::string::npos) << log;
  EXPECT_NE(log.find("0000C0010203:00:01 NetRead():  A5 "), std::string::npos);
}

TEST(LocalNames, OnlyLpt1ToLpt9GiveAnAccessBit) {
  // The name must be "LPT" and one digit from 1 to 9, in either case. For "lpt9" the bit is 8
  // places above LPT1's.
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"LPT1", kAccessLpt1}, {"lpt9", kAccessLpt1 << 8},
      {"LPTX", 0},           {"LPT0", 0},
      {"LPT10", 0},          {"LPT", 0},
      {"COM1", 0},           {"", 0},
  };
  for (const auto& [name, bit] : cases) EXPECT_EQ(lptAccessBit(name), bit) << name;
}

// The printer's reply carries the error flag: the server says so (status
// 0x05000000) and NetWrite answers status 3 with no reply, the length as result.
TEST_F(Ports, AnErrorFlaggedReplyAnswersStatusThree) {
  CorLinkTransport& t = start(0);
  const std::uint16_t vireo = idOf(t, "VIREO1");
  // Set after `idOf`, so only the writes meet error replies.
  ASSERT_TRUE(line("SRV1.VIREO1.error-replies = 1"));
  const Bytes summary = {0xA5, 0x00, 0x03, 0x50, 0x01, 0x00};
  std::uint8_t reply[256];
  std::uint32_t length = sizeof reply;
  std::uint16_t status = 0;
  EXPECT_EQ(t.write(vireo, summary.data(), 6, reply, &length, &status), 6);
  EXPECT_EQ(status, NET_STATUS_ADAPTER_ERROR);
  // No reply is handed back, yet the result is still the 6 bytes written.
  EXPECT_EQ(length, 0u);
  ASSERT_TRUE(line("SRV1.VIREO1.error-replies = 0"));
  length = sizeof reply;
  EXPECT_EQ(t.write(vireo, summary.data(), 6, reply, &length, &status), 6);
  EXPECT_EQ(status, NET_STATUS_COMPLETE) << "the server is still in use";
}

TEST_F(Ports, AFailedReadStillAnswersTheLengthWithAFailureStatus) {
  CorLinkTransport& t = start(0);
  const std::uint16_t vireo = idOf(t, "VIREO1");
  ASSERT_TRUE(line("SRV1.silent = 1"));
  // The time scale shortens the reply wait, so the silent server is given up on quickly.
  setTimeScaleForTest(0.05);  // the 30 s reply wait in 1.5 s
  const Bytes summary = {0xA5, 0x00, 0x03, 0x50, 0x01, 0x00};
  std::uint8_t reply[64];
  std::uint32_t length = sizeof reply;
  std::uint16_t status = 0;
  EXPECT_EQ(t.write(vireo, summary.data(), 6, reply, &length, &status), 6);
  EXPECT_EQ(status, NET_STATUS_UNREADABLE);
  EXPECT_EQ(length, 0u);
}

TEST_F(Ports, AddressesAndItemsOfThePortTable) {
  CorLinkTransport& t = start(kLogLoad);
  auto ports = walk(t);
  const std::uint16_t vireo = ports["VIREO1"].id;
  NETADDRESS address{};
  // The address holds the port's server name, node, class, selector and port number at fixed
  // offsets.
  ASSERT_EQ(t.specificAddress(vireo, &address), NET_OKAY);
  const auto* a = reinterpret_cast<const std::uint8_t*>(&address);
  EXPECT_STREQ(reinterpret_cast<const char*>(a + NETADDRESS_CL_SERVER), "SRV1");
  const std::uint8_t node[6] = {0x00, 0x00, 0xC0, 0x01, 0x02, 0x03};
  EXPECT_EQ(std::memcmp(a + NETADDRESS_CL_NODE, node, 6), 0);
  EXPECT_EQ(a[NETADDRESS_CL_CLASS] | (a[NETADDRESS_CL_CLASS + 1] << 8), 4);
  EXPECT_EQ(a[NETADDRESS_CL_SELECTOR] | (a[NETADDRESS_CL_SELECTOR + 1] << 8), 1) << "PortHi 0, PortLo 1";
  EXPECT_EQ(a[NETADDRESS_CL_PORT_NUMBER], 1);
  // 4321 is 0x10E1, the handle the log lines below name.
  EXPECT_EQ(t.specificAddress(4321, &address), NET_BADID);

  gSeen.clear();
  // Only the port at that address is reported, with the same access the walk gave it.
  EXPECT_EQ(t.enumSpecific(&address, &seeing), NET_OKAY);
  ASSERT_EQ(gSeen.size(), 1u);
  EXPECT_EQ(gSeen[0].id, vireo);
  EXPECT_EQ(gSeen[0].access, kAccessAdmin | kAccessLpt1 | 8);

  std::uint8_t item[10] = {};
  std::uint16_t length = sizeof item;
  // Item 135 needs 10 bytes; 9 is refused without writing anything.
  ASSERT_EQ(t.getInfo(vireo, 135, item, &length, nullptr), NET_OKAY);
  EXPECT_EQ(item[0], 4);
  EXPECT_EQ(item[1], 2) << "no PortHi";
  EXPECT_EQ(item[3], 1) << "ALICE administers SRV1";
  std::uint16_t shortLength = 9;
  std::memset(item, 0xEE, sizeof item);
  EXPECT_EQ(t.getInfo(vireo, 135, item, &shortLength, nullptr), NET_FAIL);
  EXPECT_EQ(item[0], 0xEE) << "nothing written";
  // Item 135 also answers without a port, but item 1 needs one.
  ASSERT_EQ(t.getInfo(NET_NO_PORT, 135, item, &length, nullptr), NET_OKAY);
  EXPECT_EQ(item[3], 1);
  EXPECT_EQ(t.getInfo(NET_NO_PORT, 1, item, &length, nullptr), NET_BADID);

  char nickname[25] = {};
  length = sizeof nickname;
  ASSERT_EQ(t.getInfo(vireo, 1, nickname, &length, nullptr), NET_OKAY);
  EXPECT_STREQ(nickname, "VIREO1");
  char cut[4] = {};
  length = sizeof cut;
  // A 4-byte buffer takes three characters and the terminator.
  ASSERT_EQ(t.getInfo(vireo, 1, cut, &length, nullptr), NET_OKAY);
  EXPECT_STREQ(cut, "VIR") << "copied within the caller's length";

  const std::uint8_t known[6] = {0x00, 0x00, 0xC0, 0x01, 0x02, 0x03};
  const std::uint8_t unknown[6] = {1, 2, 3, 4, 5, 6};
  // Item 137 answers whether a node is one the table knows.
  EXPECT_EQ(t.setInfo(vireo, 137, known, 6), NET_ADDRESS_KNOWN);
  EXPECT_EQ(t.setInfo(vireo, 137, unknown, 6), NET_ADDRESS_UNKNOWN);
  EXPECT_EQ(t.setInfo(NET_NO_PORT, 137, known, 6), NET_BADID) << "a port item";
  EXPECT_EQ(t.setInfo(4321, 137, known, 6), NET_BADID);
  // An unknown item is a bad command, while an unknown port is a bad id.
  EXPECT_EQ(t.getInfo(vireo, 77, item, &length, nullptr), NET_BADCMD);
  EXPECT_EQ(t.getInfo(4321, 135, item, &length, nullptr), NET_BADID);
  EXPECT_EQ(t.open(4321, &receiving), NET_FAIL);

  // Closing an unknown port answers nothing, but it is logged.
  t.close(4321);

  EXPECT_EQ(t.registerCallback(&hearing), NET_OKAY);
  EXPECT_EQ(t.registerCallback(&other), NET_FAIL) << "the first is kept";

  // The start-up options gone: the walk cannot begin.
  ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, kStartUpKey), ERROR_SUCCESS);
  EXPECT_EQ(t.enumerate(&seeing), NET_FAIL);
  t.shutdown();
  const std::string log = corcl32Log();
  for (const char* text :
       {"NetGetSpecificAddr() error (invalid handle 0x10E1)", "NetGetInfo() error (invalid handle 0x10E1)",
        "NetSetInfo() error (invalid handle 0x10E1)", "NetOpen() error (invalid handle 0x10E1)",
        "NetClose() error (invalid handle 0x10E1)", "Unable to read enumeration parameters from registry"})
    EXPECT_NE(log.find(text), std::string::npos) << text;
}

TEST_F(Ports, AlertsReachTheOpenedPortAndNoticesBecomeEvents) {
  CorLinkTransport& t = start(kLogAlerts);
  auto ports = walk(t);
  const std::uint16_t vireo = ports["VIREO1"].id;
  // `hearAlerts` stops only itself on failure, so this stops the test too.
  ASSERT_NO_FATAL_FAILURE(hearAlerts(t, vireo));

  // Capture the device-status class, then raise it: the data reaches the port's callback.
  const Bytes capture = deviceStatusCapture();
  std::uint8_t reply[256];
  std::uint32_t length = sizeof reply;
  std::uint16_t status = 0;
  // The reply is not checked: the write only sets the capture.
  t.write(vireo, capture.data(), static_cast<std::uint32_t>(capture.size()), reply, &length, &status);
  ASSERT_TRUE(line("SRV1.raise-status = VIREO1 4"));
  ASSERT_TRUE(::wf::testing::eventually([] {
    std::lock_guard hold(gEventMutex);
    return !gData.empty();
  }));
  {
    std::lock_guard hold(gEventMutex);
    EXPECT_EQ(gData[0].first, vireo);
    EXPECT_EQ(gData[0].second.at(0), 0xA5);
  }

  // The server's shutdown notice and a 135 too short to name two nodes: logged, nothing raised or delivered.
  ASSERT_TRUE(line("SRV1.notice = VIREO1 128"));
  ASSERT_TRUE(line(R"(SRV1.notice = VIREO1 135 "\x00\x00\xC0\x01\x02\x03")"));
  ASSERT_TRUE(line("SRV1.notice = VIREO1 129"));
  ASSERT_TRUE(line("SRV1.notice = VIREO1 131"));
  ASSERT_TRUE(line("SRV1.notice = VIREO1 130"));
  ASSERT_TRUE(::wf::testing::eventually([] {
    std::lock_guard hold(gEventMutex);
    return gEvents.size() >= 2;
  }));
  // The adapter moves: one 104 for each of its three ports, with the new node.
  ASSERT_TRUE(line("SRV1.move = A 0000C0AABBCC"));
  ASSERT_TRUE(::wf::testing::eventually([] {
    std::lock_guard hold(gEventMutex);
    return gEvents.size() >= 5;
  }));
  // Closed and shut down before checking, so no later event can arrive while the lists are read.
  t.close(vireo);
  t.shutdown();
  std::lock_guard hold(gEventMutex);
  ASSERT_EQ(gEvents.size(), 5u);
  // Every event here has kind 8 and the port's id.
  EXPECT_EQ(gEvents[0], std::make_tuple(8u, std::uint32_t{vireo}, 100u, Bytes{}));
  EXPECT_EQ(gEvents[1], std::make_tuple(8u, std::uint32_t{vireo}, 101u, Bytes{}));
  std::vector<std::uint32_t> moved;
  for (std::size_t i = 2; i < 5; ++i) {
    EXPECT_EQ(std::get<2>(gEvents[i]), 104u);
    EXPECT_EQ(std::get<3>(gEvents[i]), (Bytes{0x00, 0x00, 0xC0, 0xAA, 0xBB, 0xCC}));
    moved.push_back(std::get<1>(gEvents[i]));
  }
  std::sort(moved.begin(), moved.end());
  std::vector<std::uint32_t> adapterA = {ports["PAGECREST"].id, ports["VIREO1"].id, ports["VIREO2"].id};
  std::sort(adapterA.begin(), adapterA.end());
  EXPECT_EQ(moved, adapterA);
  const std::string log = corcl32Log();
  EXPECT_NE(log.find("0000C0010203:00:01 ReadDSA():  A5 "), std::string::npos) << log;
  EXPECT_NE(log.find(" Internal WFS Alert received - NETALERT_ASSOCIATE (ignoring)"), std::string::npos);
  EXPECT_NE(log.find(" Internal WFS Alert received - NETALERT_WFS_SHUTDOWN (ignoring)"), std::string::npos)
      << log;
  EXPECT_NE(log.find("Address change notice of 6 bytes ignored"), std::string::npos) << log;
  EXPECT_EQ(gData.size(), 1u) << "the shutdown notice is no printer data";
}

// Alert frames no opened port takes: data without a port block, for an
// adapter the walk never met, for a port nobody opened or one closed again;
// notices without a known port or of unknown codes. Logged, nothing handed on.
TEST_F(Ports, AlertsForNoOpenedPortAreDroppedAndUnknownNoticesRaiseNothing) {
  CorLinkTransport& t = start(kLogAlerts);
  auto ports = walk(t);
  const std::uint16_t vireo = ports["VIREO1"].id;
  ASSERT_NO_FATAL_FAILURE(hearAlerts(t, vireo));
  // Adapter B and its port LATE are added after the walk, so the table never met them.
  ASSERT_TRUE(line("SRV1.B = portbay-npa.adapter"));
  ASSERT_TRUE(line("SRV1.B.node = 0000C0090909"));
  ASSERT_TRUE(line("SRV1.B.port1 = LATE, Q_LATE, 3, meridian-vireo10.profile"));

  // Data without a port block, for LATE (unknown to the table), and for VIREO2, which was never
  // opened.
  ASSERT_TRUE(line(R"(SRV1.notice = - 0 "\xA5\x00\x03\x50")"));
  ASSERT_TRUE(line(R"(SRV1.notice = LATE 0 "\xA5\x00\x03\x51")"));
  ASSERT_TRUE(line(R"(SRV1.notice = VIREO2 0 "\xA5\x00\x03\x52")"));
  // A notice without a port, one for LATE, and two codes of no known meaning for VIREO1.
  ASSERT_TRUE(line("SRV1.notice = - 129"));
  ASSERT_TRUE(line("SRV1.notice = LATE 130"));
  ASSERT_TRUE(line("SRV1.notice = VIREO1 134"));
  ASSERT_TRUE(line("SRV1.notice = VIREO1 200"));
  t.close(vireo);
  // VIREO1 is closed now, so this data is dropped too.
  ASSERT_TRUE(line(R"(SRV1.notice = VIREO1 0 "\xA5\x00\x03\x53")"));
  // One alert pipe is read in order: once this event arrives, every frame before it was handled.
  ASSERT_TRUE(line("SRV1.notice = VIREO1 129"));
  ASSERT_TRUE(::wf::testing::eventually([] {
    std::lock_guard hold(gEventMutex);
    return !gEvents.empty();
  }));
  {
    std::lock_guard hold(gEventMutex);
    EXPECT_TRUE(gData.empty()) << gData.size();
    // Only the last notice raises an event.
    EXPECT_EQ(gEvents, (decltype(gEvents){{8u, vireo, NETEVENT_DISCONNECTED, {}}}));
  }
  // Opened again, the port takes its data.
  ASSERT_EQ(t.open(vireo, &receiving), NET_OKAY);
  ASSERT_TRUE(line(R"(SRV1.notice = VIREO1 0 "\xA5\x00\x03\x54")"));
  ASSERT_TRUE(::wf::testing::eventually([] {
    std::lock_guard hold(gEventMutex);
    return !gData.empty();
  }));
  t.shutdown();
  std::lock_guard hold(gEventMutex);
  // Of the five data frames, only the one sent after reopening reached the callback.
  EXPECT_EQ(gData, (std::vector<std::pair<std::uint16_t, Bytes>>{{vireo, {0xA5, 0x00, 0x03, 0x54}}}));
  const std::string log = corcl32Log();
  for (const char* text : {": Internal WFS Alert received - NETALERT_INACTIVE\r\n",
                           ": Internal WFS Alert received - NETALERT_ACTIVATE\r\n",
                           "0000C0010203:00:01 Internal WFS Alert received - Unknown Alert\r\n",
                           "0000C0010203:00:02 ReadDSA():  A5 00 03 52"})
    EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
  EXPECT_EQ(log.find("0000C0090909"), std::string::npos) << "a port outside the table is never named";
  std::size_t unknown = 0;
  // Counts every occurrence of the text in the log.
  for (std::size_t at = log.find("Unknown Alert"); at != std::string::npos;
       at = log.find("Unknown Alert", at + 1))
    ++unknown;
  EXPECT_EQ(unknown, 2u) << "codes 134 and 200";
}

TEST_F(Ports, DroppingAServerRaisesRemovedForItsPorts) {
  CorLinkTransport& t = start(kLogLoad);
  const std::uint16_t far = idOf(t, "FARAWAY");
  ASSERT_EQ(t.registerCallback(&hearing), NET_OKAY);
  // A domain entry of 17 bytes: the kind, then CORPDOM zero-padded. Removing it drops the server
  // behind FARAWAY and raises a single removed event for that port.
  const std::uint8_t entry[17] = {kListDomain, 'C', 'O', 'R', 'P', 'D', 'O', 'M'};
  ASSERT_EQ(t.setInfo(NET_NO_PORT, 4, entry, sizeof entry), NET_OKAY);
  {
    std::lock_guard hold(gEventMutex);
    ASSERT_EQ(gEvents.size(), 1u);
    EXPECT_EQ(gEvents[0], std::make_tuple(8u, std::uint32_t{far}, 102u, Bytes{}));
  }
  const std::uint8_t data[1] = {0};
  std::uint16_t status = 0;
  // The port stays in the table without a server: writing and the port items fail, and each logs
  // that no server is available.
  EXPECT_EQ(t.write(far, data, 1, nullptr, nullptr, &status), 0) << "the port has no server";
  std::uint8_t item[10];
  std::uint16_t length = sizeof item;
  EXPECT_EQ(t.getInfo(far, 135, item, &length, nullptr), NET_FAIL);
  const char nickname[25] = "ELSEWHERE";
  EXPECT_EQ(t.setInfo(far, 1, nickname, sizeof nickname), NET_FAIL);
  // A later walk no longer reports the port.
  EXPECT_EQ(walk(t).count("FARAWAY"), 0u);
  t.shutdown();
  const std::string log = corcl32Log();
  for (const char* text :
       {"NetWrite() error (no server available)", "NetGetInfo() error (no server available)",
        "NetSetInfo() error (no server available)"})
    EXPECT_NE(log.find(text), std::string::npos) << text;
}

}  // namespace
}  // namespace wf::corlink::testing
