// Adapter administration against the world's servers: the packets SRV1's
// administration pipe takes, what the adapter answers when read again, and
// the events the port table raises.
#include <algorithm>
#include <cstring>
#include <map>
#include <random>

#include "corlink_fixture.h"
#include "eventually.h"
#include "platform/byte_codec.h"
#include "platform/clock.h"

namespace wf::corlink::testing {
namespace {

std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string>> gAdminEvents;
std::mutex gAdminEventMutex;
std::int32_t adminEvents(std::uint32_t, std::uint32_t id, std::uint32_t code, void* data) {
  std::lock_guard hold(gAdminEventMutex);
  std::string shown;
  if (code == NETEVENT_ADDRESS_CHANGED) shown = nodeText(static_cast<const std::uint8_t*>(data));
  if (code == NETEVENT_RENAMED) shown = static_cast<const char*>(data);
  gAdminEvents.emplace_back(id, code, shown);
  return 0;
}

std::uint16_t reportAll(const NETPORTINFO*) {
  return 1;
}

Bytes fromHex(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

class Administration : public CorLinkWorld {
 protected:
  void SetUp() override {
    CorLinkWorld::SetUp();
    gAdminEvents.clear();
    // The adapter's 5 s status waits in 250 ms; its 30 s answer wait in 1.5 s, which a busy machine meets.
    setTimeScaleForTest(0.05);
  }
  void TearDown() override {
    CorLinkWorld::TearDown();
    setTimeScaleForTest(1);
  }
  // The transport with every port of the world walked and the event callback registered.
  CorLinkTransport& ready(std::uint32_t level = kLogAdmin) {
    CorLinkTransport& t = start(level);
    EXPECT_EQ(t.enumerate(&reportAll), NET_OKAY);
    t.ports().each([&](PortContext& p) { ids_[p.record.portName] = p.id; });
    EXPECT_EQ(t.registerCallback(&adminEvents), NET_OKAY);
    return t;
  }
  // The packets a server's administration pipe took since the last call.
  std::vector<Bytes> packets(const std::string& server = "SRV1") {
    std::vector<Bytes> out;
    const auto all = frames(server, "admin");
    for (std::size_t i = seen_[server]; i < all.size(); ++i)
      if (all[i].rfind("in ", 0) == 0) out.push_back(fromHex(all[i].substr(3)));
    seen_[server] = all.size();
    return out;
  }
  // Commands of the packets, in order.
  static std::vector<int> commands(const std::vector<Bytes>& ps) {
    std::vector<int> out;
    for (const auto& p : ps) out.push_back(p.at(3));
    return out;
  }
  Bytes item(CorLinkTransport& t, const std::string& port, std::uint16_t code, std::uint16_t size) {
    Bytes r(size, 0);
    std::uint16_t length = size;
    EXPECT_EQ(t.getInfo(ids_.at(port), code, r.data(), &length, nullptr), NET_OKAY) << port << " " << code;
    return r;
  }
  // One exchange on a pipe that answers `answer`'s bytes, then holds the pipe
  // open until the client closes it, or closes it at once.
  bool exchange(CorLinkTransport& t, ServerEntry& srv1, const Bytes& answer, bool holdOpen, Bytes* got) {
    auto listener = PipeListener::listen("\\\\SRV1\\PIPE\\Crafted", PipeMode::Byte);
    EXPECT_TRUE(listener);
    if (!listener) return false;
    Thread server("crafted", [&](std::stop_token stop) {
      auto pipe = listener->accept(nullptr, 10'000, stop);
      if (!pipe) return;
      std::uint8_t packet[11];
      if (!FakeServer::readAll(*pipe, packet, sizeof packet, 10'000)) return;
      pipe->write(answer.data(), answer.size(), 10'000);
      if (!holdOpen) return;
      std::uint8_t rest[4];
      std::size_t n = 0;
      pipe->read(rest, sizeof rest, &n, 10'000, stop);
    });
    auto pipe = NamedPipe::open("\\\\SRV1\\PIPE\\Crafted");
    EXPECT_TRUE(pipe);
    if (!pipe) return false;
    {
      std::lock_guard hold(t.servers().listLock());
      srv1.adminPipe = std::make_shared<NamedPipe>(std::move(*pipe));
    }
    // The fixture's time scale: the 30 s answer wait in 1.5 s.
    const Bytes packet = {0x00, 0x0B, 0xCC, 0x22, 0, 0, 0xC0, 1, 2, 3, 1};
    const bool accepted = t.servers().adminExchange(srv1, packet, got);
    EXPECT_EQ(srv1.adminPipe != nullptr, accepted) << "a failed pipe is closed";
    std::lock_guard hold(t.servers().listLock());
    srv1.adminPipe.reset();
    listener->cancel();
    return accepted;
  }
  // The ids of SRV1's adapter A's three ports, sorted.
  std::vector<std::uint32_t> adapterA() {
    std::vector<std::uint32_t> ids = {ids_.at("PAGECREST"), ids_.at("VIREO1"), ids_.at("VIREO2")};
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string>> events() {
    std::lock_guard hold(gAdminEventMutex);
    return gAdminEvents;
  }

  std::map<std::string, std::uint16_t> ids_;
  std::map<std::string, std::size_t> seen_;
};

const Bytes kNode = {0x00, 0x00, 0xC0, 0x01, 0x02, 0x03};

TEST_F(Administration, AnAddressChangeMovesEveryPortOfTheAdapter) {
  CorLinkTransport& t = ready();
  const Bytes universal = {0x00, 0x00, 0xC0, 0x4A, 0x10, 0x01};
  struct Case {
    const char* what;
    Bytes wanted;
    int command;
    std::string node;  // where the adapter's ports are afterwards
  };
  const Case cases[] = {
      {"all zero: back to the universal address", Bytes(6, 0), 0x30, "0000C04A1001"},
      {"a locally administered address", {0x02, 0x00, 0xC0, 0x0A, 0x0B, 0x0C}, 0x31, "0200C00A0B0C"},
      {"the universal address itself", universal, 0x30, "0000C04A1001"},
  };
  packets();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes record = item(t, "VIREO1", 129, 70);
    EXPECT_EQ(Bytes(record.begin() + 12, record.begin() + 18), universal);
    record[0] = 0x80;
    std::copy(c.wanted.begin(), c.wanted.end(), record.begin() + 6);
    const PortContext port = *t.ports().get(ids_["VIREO1"]);
    const Bytes oldNode(port.record.node, port.record.node + 6);
    {
      std::lock_guard hold(gAdminEventMutex);
      gAdminEvents.clear();
    }
    ASSERT_EQ(t.setInfo(ids_["VIREO1"], 129, record.data(), 70), NET_OKAY);
    // Printing stops on both queues of the adapter, the address changes, printing starts again.
    const auto sent = packets();
    EXPECT_EQ(commands(sent), (std::vector<int>{0x80, 0x80, c.command, 0x81, 0x81}));
    const Bytes& change = sent.at(2);
    ASSERT_EQ(change.size(), 17u);
    EXPECT_EQ(Bytes(change.begin() + 4, change.begin() + 10), oldNode);
    EXPECT_EQ(change[10], 1) << "PortNumber";
    EXPECT_EQ(Bytes(change.begin() + 11, change.end()), c.command == 0x30 ? universal : c.wanted);
    std::vector<std::uint32_t> moved;
    for (const auto& [id, code, shown] : events()) {
      EXPECT_EQ(code, 104u);
      EXPECT_EQ(shown, c.node);
      moved.push_back(id);
    }
    std::sort(moved.begin(), moved.end());
    EXPECT_EQ(moved, adapterA());
    // The adapter answers at its new node.
    EXPECT_EQ(nodeText(item(t, "VIREO2", 129, 70).data() + 6), c.node);
  }
  t.shutdown();
  const std::string log = corcl32Log();
  EXPECT_NE(log.find(":00:01 Attempting to reset adapter's address to UAA"), std::string::npos) << log;
  EXPECT_NE(log.find(" Adapter address reset to 0000C04A1001"), std::string::npos);
  EXPECT_NE(log.find(" Adapter's LAA set to 0200C00A0B0C"), std::string::npos);
}

TEST_F(Administration, AResetAnsweredWithoutTheAddressLeavesThePortsWhereTheyWere) {
  CorLinkTransport& t = ready();
  ASSERT_TRUE(line("SRV1.bare-address-reset = 1"));
  Bytes record = item(t, "VIREO1", 129, 70);
  record[0] = 0x80;
  std::fill(record.begin() + 6, record.begin() + 12, 0);
  EXPECT_EQ(t.setInfo(ids_["VIREO1"], 129, record.data(), 70), NET_FAIL);
  EXPECT_EQ(nodeText(t.ports().get(ids_["VIREO1"])->record.node), "0000C0010203");
  EXPECT_TRUE(events().empty());
}

TEST_F(Administration, PortParametersGoAsTheSerialOrParallelPacket) {
  CorLinkTransport& t = ready();
  packets();
  // PAGECREST: serial port 0 (PortHi 1, PortLo 1). Mode 0 for item byte 4 = 1.
  Bytes serial = item(t, "PAGECREST", 129, 70);
  serial[0] = 0x40;
  serial[4] = 1;
  const std::uint16_t stopBitsWord = 0x0070, timeout = 0x005A;
  std::memcpy(&serial[50], &stopBitsWord, 2);
  serial[53] = 7;
  std::memcpy(&serial[62], &timeout, 2);
  ASSERT_EQ(t.setInfo(ids_["PAGECREST"], 129, serial.data(), 70), NET_OKAY);
  auto sent = packets();
  ASSERT_EQ(commands(sent), (std::vector<int>{0x80, 0x51, 0x81})) << "only the port's own queue stops";
  EXPECT_EQ(sent[0].at(4), 'Q');
  Bytes expected = {0x00, 0x16, 0xCC, 0x51};
  expected.insert(expected.end(), kNode.begin(), kNode.end());
  expected.insert(expected.end(),
                  {0x00, 0x0B, 0x41, 0x00, 0x70, 7, serial[55], serial[57], serial[59], 0x00, 0x5A, 0});
  EXPECT_EQ(sent[1], expected);
  Bytes reread = item(t, "PAGECREST", 129, 70);
  EXPECT_EQ(reread[50] | (reread[51] << 8), 0x0070);
  EXPECT_EQ(reread[53], 7);
  EXPECT_EQ(reread[62] | (reread[63] << 8), 0x005A);

  // VIREO1: parallel port 1; item byte 4 = 2 gives mode 1.
  Bytes parallel = item(t, "VIREO1", 129, 70);
  parallel[0] = 0x40;
  parallel[4] = 2;
  parallel[65] = 3;
  const std::uint16_t printerTimeout = 0x002D;
  std::memcpy(&parallel[68], &printerTimeout, 2);
  ASSERT_EQ(t.setInfo(ids_["VIREO1"], 129, parallel.data(), 70), NET_OKAY);
  sent = packets();
  ASSERT_EQ(sent.size(), 3u);
  expected = {0x00, 0x11, 0xCC, 0x51};
  expected.insert(expected.end(), kNode.begin(), kNode.end());
  expected.insert(expected.end(), {0x01, 0x06, 0x81, 3, 0x00, 0x2D, 1});
  EXPECT_EQ(sent[1], expected);
  reread = item(t, "VIREO1", 129, 70);
  EXPECT_EQ(reread[65], 3);
  EXPECT_EQ(reread[68] | (reread[69] << 8), 0x002D);
  // Any other item byte 4 (4, as the adapter reports it) gives mode 2.
  reread[0] = 0x40;
  ASSERT_EQ(reread[4], 4);
  ASSERT_EQ(t.setInfo(ids_["VIREO1"], 129, reread.data(), 70), NET_OKAY);
  sent = packets();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].back(), 2);

  // A single-port adapter (class 16) takes no port parameters: nothing sent, no failure.
  Bytes single = item(t, "CHROMA", 129, 70);
  single[0] = 0x40;
  EXPECT_EQ(t.setInfo(ids_["CHROMA"], 129, single.data(), 70), NET_OKAY);
  EXPECT_TRUE(packets().empty());
}

TEST_F(Administration, AdvancedSettingsThenOneEnableAndOneDisable) {
  CorLinkTransport& t = ready();
  packets();
  Bytes record = item(t, "VIREO1", 130, 144);
  record[1] = 0x06;
  record[2] = 0x02;
  record[3] = 9;
  const Bytes ip = {10, 0, 0, 5, 255, 255, 255, 0, 10, 0, 0, 1};
  std::copy(ip.begin(), ip.end(), record.begin() + 4);
  std::memset(&record[16], 'C', 64);  // a contact filling its field ends inside it
  std::memcpy(&record[80], "ROOM 5", 7);
  ASSERT_EQ(t.setInfo(ids_["VIREO1"], 130, record.data(), 144), NET_OKAY);
  const auto sent = packets();
  ASSERT_EQ(commands(sent), (std::vector<int>{0x80, 0x80, 0xC0, 0xC2, 0xC2, 0x81, 0x81}));
  ASSERT_EQ(sent[2].size(), 152u);
  EXPECT_EQ(Bytes(sent[2].begin() + 11, sent[2].begin() + 23), ip);
  EXPECT_EQ(sent[2][23 + 63], 0) << "the contact ends inside its 64 bytes";
  EXPECT_EQ(sent[2][151], 9);
  EXPECT_EQ(sent[3].size(), 13u);
  EXPECT_EQ(Bytes(sent[3].begin() + 11, sent[3].end()), (Bytes{1, 0x02}));
  EXPECT_EQ(Bytes(sent[4].begin() + 11, sent[4].end()), (Bytes{0, 0x04}));
  const Bytes reread = item(t, "VIREO1", 130, 144);
  EXPECT_EQ(reread[1], 0x03);
  EXPECT_EQ(reread[2], 0x03);
  EXPECT_EQ(reread[3], 9);
  EXPECT_EQ(Bytes(reread.begin() + 4, reread.begin() + 16), ip);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&reread[16])), std::string(63, 'C'));
  EXPECT_STREQ(reinterpret_cast<const char*>(&reread[80]), "ROOM 5");
}

TEST_F(Administration, PasswordAndNicknameReachTheAdapter) {
  CorLinkTransport& t = ready();
  packets();
  const Bytes password = {'N', 'E', 'W', 'P', 'A', 'S', 'S', 0};
  ASSERT_EQ(t.setInfo(ids_["VIREO1"], 131, password.data(), 8), NET_OKAY);
  auto sent = packets();
  ASSERT_EQ(commands(sent), (std::vector<int>{0x80, 0x80, 0xC1, 0x81, 0x81}));
  EXPECT_EQ(sent[2].size(), 19u);
  EXPECT_EQ(item(t, "VIREO2", 131, 8), password) << "one adapter, one password";

  char name[30] = "Garden";
  ASSERT_EQ(t.setInfo(ids_["VIREO1"], 1, name, sizeof name), NET_OKAY);
  sent = packets();
  ASSERT_EQ(commands(sent), (std::vector<int>{0x80, 0x80, 0x61, 0x81, 0x81}));
  EXPECT_EQ(sent[2].size(), 36u);
  std::vector<std::uint32_t> renamed;
  for (const auto& [id, code, shown] : events()) {
    EXPECT_EQ(code, 103u);
    EXPECT_EQ(shown, "Garden");
    renamed.push_back(id);
  }
  std::sort(renamed.begin(), renamed.end());
  EXPECT_EQ(renamed, adapterA());
  EXPECT_EQ(t.ports().get(ids_["PAGECREST"])->record.portName, "Garden");
  char reread[25] = {};
  std::uint16_t length = sizeof reread;
  ASSERT_EQ(t.getInfo(ids_["VIREO2"], 1, reread, &length, nullptr), NET_OKAY);
  EXPECT_STREQ(reread, "Garden");

  // Another adapter's nickname, in any case: refused before anything is sent.
  std::strcpy(name, "chroma");
  EXPECT_EQ(t.setInfo(ids_["VIREO1"], 1, name, sizeof name), NET_NAME_IN_USE);
  // The adapter's own: fine.
  std::strcpy(name, "GARDEN");
  EXPECT_EQ(t.setInfo(ids_["VIREO1"], 1, name, sizeof name), NET_OKAY);
  EXPECT_EQ(commands(packets()), (std::vector<int>{0x80, 0x80, 0x61, 0x81, 0x81}));

  // SRV2: ALICE administers nothing there: 1, silently, nothing sent.
  std::strcpy(name, "NEWKEY");
  EXPECT_EQ(t.setInfo(ids_["KEYSTONE"], 1, name, sizeof name), NET_FAIL);
  EXPECT_TRUE(packets("SRV2").empty());
  t.shutdown();
  const std::string log = corcl32Log();
  EXPECT_NE(log.find("0000C0010203:00:01 Attempting to adapter's nickname to Garden"), std::string::npos)
      << log;
  EXPECT_NE(log.find(" Adapter's nickname successfully set"), std::string::npos);
  EXPECT_NE(log.find(" Password successfully set"), std::string::npos);
}

TEST_F(Administration, AFlashUpdateInTwoBlocksThenTheAdapterComesBack) {
  CorLinkTransport& t = ready();
  ASSERT_TRUE(line("SRV1.A.restart-time = 12000"));  // two status queries
  packets();
  const Bytes begin = {1, 2, 3, 4, 5, 6};
  Bytes block(102, 0x77);
  const std::uint16_t n = 100;
  std::memcpy(block.data(), &n, 2);
  EXPECT_EQ(t.setInfo(ids_["VIREO1"], 133, block.data(), 102), NET_FAIL) << "no update begun";
  ASSERT_EQ(t.setInfo(ids_["VIREO1"], 132, begin.data(), 6), NET_OKAY);
  EXPECT_EQ(t.setInfo(ids_["VIREO2"], 133, block.data(), 102), NET_FAIL) << "begun on another port";
  EXPECT_EQ(t.setInfo(ids_["VIREO1"], 133, block.data(), 101), NET_FAIL)
      << "the block reaches past the length";
  // The second block through NetGetInfo, which serves these items the same way.
  ASSERT_EQ(t.setInfo(ids_["VIREO1"], 133, block.data(), 102), NET_OKAY);
  std::uint16_t length = 102;
  ASSERT_EQ(t.getInfo(ids_["VIREO1"], 133, block.data(), &length, nullptr), NET_OKAY);
  ASSERT_EQ(t.setInfo(ids_["VIREO1"], 134, nullptr, 0), NET_OKAY);
  const auto sent = packets();
  auto sequence = commands(sent);
  ASSERT_GE(sequence.size(), 9u);
  EXPECT_EQ(std::vector<int>(sequence.begin(), sequence.begin() + 9),
            (std::vector<int>{0x80, 0x80, 0x91, 0x92, 0x92, 0x90, 0x81, 0x81, 0x22}));
  EXPECT_TRUE(std::all_of(sequence.begin() + 8, sequence.end(), [](int c) { return c == 0x22; }));
  EXPECT_EQ(sent[3].size(), 110u);
  EXPECT_EQ(Bytes(sent[3].begin() + 4, sent[3].begin() + 10), begin);
  EXPECT_EQ(sent[4].size(), 104u);
  EXPECT_EQ(sent[5], (Bytes{0x00, 0x05, 0xCC, 0x90, 0x3C}));
  std::string shown;
  std::string error;
  ASSERT_TRUE(sim_->apply("SRV1.show = A", {}, &error, &shown)) << error;
  EXPECT_NE(shown.find("flash=200"), std::string::npos) << shown;
}

// What ends a change early: a refused stop, an adapter that never comes
// back, an adapter that answers with an error.
TEST_F(Administration, RefusalsAndSilenceAnswerOne) {
  CorLinkTransport& t = ready(kLogAdmin);
  packets();
  const Bytes begin = {1, 2, 3, 4, 5, 6};
  ASSERT_TRUE(line("SRV1.refuse-stop-start = 1"));
  EXPECT_EQ(t.setInfo(ids_["VIREO1"], 132, begin.data(), 6), NET_FAIL);
  EXPECT_EQ(commands(packets()), (std::vector<int>{0x80})) << "no 0x91 after the refusal";
  ASSERT_TRUE(line("SRV1.refuse-stop-start = 0"));

  ASSERT_TRUE(line("SRV1.never-back = 1"));
  EXPECT_EQ(t.setInfo(ids_["VIREO1"], 136, nullptr, 0), NET_FAIL);
  auto sent = commands(packets());
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front(), 0xEF);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 0x22), 60) << "sixty queries, then the wait gives up";
  // The end of a flash update waits the same way.
  ASSERT_EQ(t.setInfo(ids_["VIREO1"], 132, begin.data(), 6), NET_OKAY);
  EXPECT_EQ(t.setInfo(ids_["VIREO1"], 134, nullptr, 0), NET_FAIL);
  sent = commands(packets());
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 0x90), 1);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 0x22), 60);
  ASSERT_TRUE(line("SRV1.never-back = 0"));

  ASSERT_TRUE(line("SRV1.adapter-error = 1"));
  const Bytes password(8, 'p');
  EXPECT_EQ(t.setInfo(ids_["VIREO1"], 131, password.data(), 8), NET_FAIL);
  EXPECT_EQ(commands(packets()), (std::vector<int>{0x80, 0x80, 0xC1, 0x81, 0x81})) << "printing starts again";
  t.shutdown();
  const std::string log = corcl32Log();
  EXPECT_NE(log.find(" Unable to  stop printing (rc = 0x0005)"), std::string::npos) << log;
  EXPECT_NE(log.find("0000C0010203:00:01 SendNPUCommand() error (rc = 0x0001)"), std::string::npos) << log;
}

// A status query the restarting adapter leaves unanswered counts as "not
// back yet": the wait goes on over a new pipe and the reset succeeds.
TEST_F(Administration, AnUnansweredStatusQueryIsNotYetBack) {
  CorLinkTransport& t = ready();
  ASSERT_TRUE(line("SRV1.A.restart-time = 60000"));
  ASSERT_TRUE(line("SRV1.unanswered-queries = 2"));
  packets();
  EXPECT_EQ(t.setInfo(ids_["VIREO1"], 136, nullptr, 0), NET_OKAY);
  const auto sent = commands(packets());
  EXPECT_GE(std::count(sent.begin(), sent.end(), 0x22), 3) << "two without answer, then more";
  t.shutdown();
  // Each ended its wait and its pipe; so may an answer late on a busy machine.
  const std::string log = corcl32Log();
  std::size_t unanswered = 0;
  for (auto at = log.find("Error reading NPU response header from server SRV1"); at != std::string::npos;
       at = log.find("Error reading NPU response header from server SRV1", at + 1))
    ++unanswered;
  EXPECT_GE(unanswered, 2u) << log;
}

TEST_F(Administration, CallerRecordsTooShortOrUnterminatedSendNothing) {
  CorLinkTransport& t = ready();
  packets();
  const Bytes big(200, 0x41);
  struct Case {
    std::uint16_t item;
    std::uint32_t length;
  };
  for (const Case c :
       {Case{129, 69}, Case{130, 143}, Case{131, 7}, Case{132, 5}, Case{133, 1}, Case{1, 25}, Case{1, 3}}) {
    SCOPED_TRACE(std::to_string(c.item) + "/" + std::to_string(c.length));
    EXPECT_EQ(t.setInfo(ids_["VIREO1"], c.item, big.data(), c.length), NET_FAIL);
  }
  EXPECT_TRUE(packets().empty());
  EXPECT_EQ(t.setInfo(ids_["VIREO1"], 135, big.data(), 10), NET_BADCMD);
  EXPECT_EQ(t.setInfo(999, 131, big.data(), 8), NET_BADID);
  EXPECT_EQ(t.setInfo(NET_NO_PORT, 131, big.data(), 8), NET_BADID);
}

// A pipe closed after a failed answer is opened again for the next command.
TEST_F(Administration, AClosedAdministrationPipeIsOpenedAgainOnNextUse) {
  CorLinkTransport& t = ready();
  ServerEntry* srv1 = t.servers().find("SRV1");
  ASSERT_TRUE(srv1 && srv1->adminPipe);
  t.servers().closeAdminPipe(*srv1);
  ASSERT_FALSE(srv1->adminPipe);
  const Bytes password(8, 'q');
  EXPECT_EQ(t.setInfo(ids_["VIREO1"], 131, password.data(), 8), NET_OKAY);
  EXPECT_TRUE(srv1->adminPipe);
  EXPECT_EQ(item(t, "VIREO1", 131, 8), password);
}

// The administration answer reader against a pipe that answers anything:
// lengths below 4, past the limit or past what came count as no answer, and
// the pipe is closed so a late answer is never taken for the next one's.
TEST_F(Administration, CraftedAnswersCountAsNoneAndClosePipe) {
  CorLinkTransport& t = start(kLogAdmin);
  ServerEntry* srv1 = t.servers().connect("SRV1");
  ASSERT_TRUE(srv1);
  struct Case {
    const char* what;
    Bytes answer;
    bool accepted;
  };
  const Case cases[] = {
      {"length 2", {0x00, 0x02, 0x00, 0x22}, false},
      {"length 3", {0x00, 0x03, 0x00, 0x22}, false},
      {"length 5000", {0x13, 0x88, 0x00, 0x22, 0x00}, false},
      {"data cut short", {0x00, 0x0A, 0x00, 0x22, 0x01}, false},
      {"header cut short", {0x00, 0x0A}, false},
      {"four bytes", {0x00, 0x04, 0x00, 0x22}, true},
      {"error with its code", {0x00, 0x05, 0xFF, 0x22, 0x07}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes answer;
    EXPECT_EQ(exchange(t, *srv1, c.answer, true, &answer), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(answer, c.answer);
    }
  }
}

// Random answers: taken exactly when their length is 4 to 4096 and all of it came, and then only that much.
TEST_F(Administration, RandomAnswersAreTakenOnlyWhole) {
  CorLinkTransport& t = start(0);
  ServerEntry* srv1 = t.servers().connect("SRV1");
  ASSERT_TRUE(srv1);
  std::mt19937 random(143);
  int taken = 0;
  for (int i = 0; i < 150; ++i) {
    Bytes answer(random() % 24);
    for (auto& b : answer) b = static_cast<std::uint8_t>(random());
    // Mostly a length near what is sent, so whole answers come up too.
    if (answer.size() >= 2 && random() % 4 != 0) {
      const std::size_t length = answer.size() - random() % 3 + random() % 2;
      answer[0] = static_cast<std::uint8_t>(length >> 8);
      answer[1] = static_cast<std::uint8_t>(length);
    }
    const std::size_t length = answer.size() >= 2 ? (std::size_t{answer[0]} << 8) | answer[1] : 0;
    const bool whole =
        answer.size() >= 4 && length >= 4 && length <= kAdminAnswerLimit && answer.size() >= length;
    SCOPED_TRACE(::testing::PrintToString(answer));
    Bytes got;
    ASSERT_EQ(exchange(t, *srv1, answer, false, &got), whole);
    if (whole) {
      EXPECT_EQ(got, Bytes(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(length)));
      ++taken;
    }
  }
  EXPECT_GT(taken, 20);
}

}  // namespace
}  // namespace wf::corlink::testing
