// The CorLink server simulator seen from a client that frames by hand: every
// expectation is the bytes on the pipes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>

#include "child_process.h"
#include "eventually.h"
#include "platform/byte_codec.h"
#include "platform/named_pipe.h"
#include "sim/corlink/simulator.h"
#include "sim/printer/alerts.h"
#include "test_dirs.h"

namespace wf::sim::corlink {
namespace {

namespace fs = std::filesystem;
using Raw = std::vector<std::uint8_t>;

// The node adapter A is given in the scenario, and so the node of every address on A.
const Node kMultiNode = {0x00, 0x00, 0xC0, 0x01, 0x02, 0x03};
// A's node, then hi 0, lo 1, number 1 and kind 3, as CorLinkAdapter::address gives for port 1 of a
// class-4 adapter.
const Raw kVireoBlock = {0x00, 0x00, 0xC0, 0x01, 0x02, 0x03, 0x00, 0x01, 0x01, 0x03};  // parallel port 1

// SRV1 gets the multi-port A with ports 0 to 2, the single-port K and the 7390 X. SRV2 is
// down-level with adapter A and no ports. Adapter files come from the profile directory, and jobs
// go into jobs beside the scenario. extra is appended inside the same section, which is how knob
// tests add a line.
fs::path writeWorld(const std::string& extra = "") {
  const fs::path file = ::wf::testing::testDataRoot() / "corlink.scenario";
  fs::create_directories(file.parent_path());
  std::ofstream(file)
      << "[corlink.servers]\nadapters = " << WF_SIM_PROFILE_DIR << "\njobs = jobs\n"
      << "SRV1.administrators = ALICE, carol\n"
      << "SRV1.A = portbay-npa.adapter\nSRV1.A.node = 0000C0010203\n"
      << "SRV1.A.port0 = SERIAL1, Q_SER, 0, tidewater-pagecrest2.profile\n"
      << "SRV1.A.port1 = VIREO1, Q_VIREO, 8001, meridian-vireo10.profile\n"
      << "SRV1.A.port2 = SPARE2\n"
      << "SRV1.K = kestrel-single.adapter\nSRV1.K.port1 = HALC1, Q_HALC, 0, halcyon-chroma.profile\n"
      << "SRV1.X = ext-7390.adapter\nSRV1.X.port1 = GEN1, , 0, generic-7301.profile\n"
      << "SRV2.down-level = 1\nSRV2.A = portbay-npa.adapter\n"
      << extra;
  return file;
}

// Layout: big-endian total length at 0, the byte 2 at 2, the little-endian command word at 3,
// big-endian block length at 7, then block and data. Example: command 0x00200006 with kVireoBlock
// gives 00 13 02 06 00 20 00 00 0A and then the 10 block bytes, 19 in all.
Raw frame(std::uint32_t command, const Raw& block, const Raw& data) {
  Raw f(9, 0);
  storeBe16(f.data(), static_cast<std::uint16_t>(9 + block.size() + data.size()));
  f[2] = 2;
  storeLe32(f.data() + 3, command);
  storeBe16(f.data() + 7, static_cast<std::uint16_t>(block.size()));
  f.insert(f.end(), block.begin(), block.end());
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

// A client of one server's pipes, framing with the test's own code.
class Client {
 public:
  // Opens the pipe under the server's name. A failure throws with the system error code, which
  // fails the test.
  explicit Client(const std::string& server, const char* pipe = kRequestPipe) {
    DWORD error = 0;
    auto p = NamedPipe::open("\\\\" + server + pipe, &error);
    if (!p) throw std::runtime_error("open: " + std::to_string(error));
    pipe_.emplace(std::move(*p));
  }

  void send(const Raw& bytes) {
    ASSERT_EQ(pipe_->write(bytes.data(), bytes.size()), static_cast<DWORD>(ERROR_SUCCESS));
  }

  // One frame as it came; empty when none came in `ms` or the pipe closed.
  Raw next(std::uint32_t ms = 10'000) {
    // Reads the 9-byte header, then the rest of the frame by its length field. A length below 9 is
    // taken as 9, so f.size() - 9 cannot wrap.
    Raw f(9);
    if (!readAll(f.data(), 9, ms)) return {};
    f.resize(std::max<std::size_t>(loadBe16(f.data()), 9));
    if (!readAll(f.data() + 9, f.size() - 9, ms)) return {};
    return f;
  }

  // A request and its acknowledgement; then the reply's data gathered over
  // its frames, each acknowledged. *frames counts them.
  Raw exchange(std::uint8_t command, const Raw& block, const Raw& data, std::uint32_t* status = nullptr,
               int* frames = nullptr) {
    // Requests carry the final bit 0x00200000. The acknowledgement must add 0x80000000 and echo
    // the block without data.
    send(frame(command | 0x00200000, block, data));
    const Raw ack = next();
    EXPECT_EQ(ack, frame(command | 0x80200000, block, {}));
    Raw gathered;
    for (int n = 1;; ++n) {
      Raw f = next();
      if (f.empty()) return gathered;
      // A reply frame's data is whatever follows its block. The acknowledgement sent back is that
      // frame's header and block with 0x80000000 set and the length recomputed.
      const std::uint32_t word = loadLe32(f.data() + 3);
      const std::size_t blockLength = loadBe16(f.data() + 7);
      gathered.insert(gathered.end(), f.begin() + 9 + static_cast<std::ptrdiff_t>(blockLength), f.end());
      f.resize(9 + blockLength);
      storeBe16(f.data(), static_cast<std::uint16_t>(f.size()));
      storeLe32(f.data() + 3, word | 0x80000000);
      send(f);
      // The status is the 0x7F000000 bits of the latest frame, so status 1 reads as 0x01000000.
      if (status) *status = word & 0x7F000000;
      if (frames) *frames = n;
      // The final bit ends the reply. A timeout or closed pipe also ends it, returning what was
      // gathered so far.
      if (word & 0x00200000) return gathered;
    }
  }

  // An administration packet (its length filled in) and the whole answer; empty when none came.
  Raw command(Raw packet) {
    // Administration packets begin with a big-endian length in a 4-byte header, and the answer is
    // read the same way, at least 4 bytes long.
    storeBe16(packet.data(), static_cast<std::uint16_t>(packet.size()));
    send(packet);
    Raw answer(4);
    if (!readAll(answer.data(), 4, 10'000)) return {};
    answer.resize(std::max<std::size_t>(loadBe16(answer.data()), 4));
    if (!readAll(answer.data() + 4, answer.size() - 4, 10'000)) return {};
    return answer;
  }

  NamedPipe& pipe() { return *pipe_; }

 private:
  // A pipe read may return fewer bytes than asked, so this loops until size is reached or a read
  // fails.
  bool readAll(std::uint8_t* out, std::size_t size, std::uint32_t ms) {
    std::size_t done = 0;
    while (done < size) {
      std::size_t got = 0;
      if (pipe_->read(out + done, size - done, &got, ms) != ERROR_SUCCESS) return false;
      done += got;
    }
    return true;
  }
  std::optional<NamedPipe> pipe_;
};

// Stops at a NUL, at width bytes or at the end of r, whichever comes first.
std::string textOf(const Raw& r, std::size_t at, std::size_t width) {
  std::string out;
  for (std::size_t i = at; i < at + width && i < r.size() && r[i]; ++i) out += static_cast<char>(r[i]);
  return out;
}

// An administration packet to adapter A's port `number`, its length left for Client::command.
Raw adapterPacket(std::uint8_t cmd, std::uint8_t number, const Raw& body = {}) {
  // For command 0x22 to port 1 this is 11 bytes, which Client::command fills in as length 0x000B.
  Raw p = {0, 0, 0xCC, cmd};
  p.insert(p.end(), kMultiNode.begin(), kMultiNode.end());
  p.push_back(number);
  p.insert(p.end(), body.begin(), body.end());
  return p;
}

class CorLinkSim : public ::testing::Test {
 protected:
  // sim_ is an optional so that start can rebuild the simulator from a new scenario within one
  // test.
  void SetUp() override { start(); }
  void start(const std::string& extra = "") {
    sim_.emplace();
    std::string error;
    ASSERT_TRUE(sim_->loadScenario(writeWorld(extra), &error)) << error;
  }
  // Live lines resolve relative names against the test data root, and a failure's message is kept
  // in lastError_.
  bool line(const std::string& text, std::string* answer = nullptr) {
    std::string error;
    const bool ok = sim_->apply(text, ::wf::testing::testDataRoot(), &error, answer);
    if (!ok) lastError_ = error;
    return ok;
  }
  std::optional<CorLinkSimulator> sim_;
  std::string lastError_;
};

// Every frame of every connection is logged: what memory keeps is the
// latest window of lines, so a long run does not grow without end.
TEST(SimLogWindow, KeepsTheLatestLinesUpToItsBound) {
  constexpr std::size_t kKept = wf::sim::SimLog::kKeptLines;
  for (const std::size_t recorded : {kKept - 1, kKept, kKept + 1, 3 * kKept}) {
    SCOPED_TRACE(recorded);
    wf::sim::SimLog log;
    for (std::size_t n = 0; n < recorded; ++n) log.record("line " + std::to_string(n));
    const auto kept = log.lines();
    ASSERT_EQ(kept.size(), std::min(recorded, kKept));
    EXPECT_EQ(kept.front(), "line " + std::to_string(recorded - kept.size()));
    EXPECT_EQ(kept.back(), "line " + std::to_string(recorded - 1));
    // Even a zero wait finds a line that is already kept.
    EXPECT_TRUE(log.waitFor("line " + std::to_string(recorded - 1), 0));
  }
}

// Command 6 returns the record of the addressed port. The acknowledgement is the request header
// with 0x80 in the command word's top byte. The reply header gives 0x0080 = 128 bytes: 19 of
// header and block plus a 109-byte record.
TEST_F(CorLinkSim, Command6ExchangeByteForByte) {
  Client c("srv1");
  c.send(frame(0x00200006, kVireoBlock, {}));
  EXPECT_EQ(c.next(), (Raw{0x00, 0x13, 0x02, 0x06, 0x00, 0x20, 0x80, 0x00, 0x0A, 0x00, 0x00, 0xC0, 0x01, 0x02,
                           0x03, 0x00, 0x01, 0x01, 0x03}));
  const Raw reply = c.next();
  ASSERT_EQ(reply.size(), 19u + kPortRecordSize);
  EXPECT_EQ(Raw(reply.begin(), reply.begin() + 19),
            (Raw{0x00, 0x80, 0x02, 0x06, 0x00, 0x20, 0x00, 0x00, 0x0A, 0x00, 0x00, 0xC0, 0x01, 0x02, 0x03,
                 0x00, 0x01, 0x01, 0x03}));
  const Raw record(reply.begin() + 19, reply.end());
  EXPECT_EQ(textOf(record, 0, 25), "VIREO1");
  EXPECT_EQ(textOf(record, 25, 65), "Q_VIREO");
  EXPECT_EQ(loadLe16(&record[90]), 0x8001);
  EXPECT_EQ(Raw(record.begin() + 92, record.begin() + 98), Raw(kMultiNode.begin(), kMultiNode.end()));
  EXPECT_EQ(loadLe16(&record[104]), 4);  // multi-port with a serial port
  // hi, lo and number of port 1 on A.
  EXPECT_EQ((Raw{record[106], record[107], record[108]}), (Raw{0, 1, 1}));
  c.send(frame(0x80200006, kVireoBlock, {}));
  EXPECT_TRUE(c.next(100).empty());  // nothing more for this request
  // The log line carries the request's first 8 bytes in hex: 00 13 02 06 00 20 00 00.
  EXPECT_TRUE(sim_->waitForLog("SRV1 in request 0013020600200000", 0));
}

TEST_F(CorLinkSim, RecordsOfEveryPortKindAndTheListings) {
  Client c("SRV1");
  std::uint32_t status = 0;
  int frames = 0;
  // Command 5 lists every port of every adapter: 5 records of 109 bytes make 545.
  const Raw all = c.exchange(5, {}, {}, &status, &frames);
  ASSERT_EQ(all.size(), 5 * kPortRecordSize);
  EXPECT_EQ(frames, 2) << "545 bytes need a second frame";
  // Class, hi, lo and number per nickname. Port 0 of A sits at hi 1, lo 1 and A's other ports at
  // hi 0, lo n. K's port is at hi 0x80, lo 0 with class 16, and X's port at hi 0, lo 1 with class
  // 8.
  const std::map<std::string, Raw> expected = {{"SERIAL1", {4, 1, 1, 0}},
                                               {"VIREO1", {4, 0, 1, 1}},
                                               {"SPARE2", {4, 0, 2, 2}},
                                               {"HALC1", {16, 0x80, 0, 1}},
                                               {"GEN1", {8, 0, 1, 1}}};
  for (std::size_t i = 0; i < 5; ++i) {
    const Raw r(all.begin() + static_cast<std::ptrdiff_t>(i * kPortRecordSize),
                all.begin() + static_cast<std::ptrdiff_t>((i + 1) * kPortRecordSize));
    const auto it = expected.find(textOf(r, 0, 25));
    ASSERT_NE(it, expected.end()) << textOf(r, 0, 25);
    EXPECT_EQ((Raw{static_cast<std::uint8_t>(loadLe16(&r[104])), r[106], r[107], r[108]}), it->second)
        << it->first;
  }
  // Command 13 lists ports with a queue. SERIAL1, VIREO1 and HALC1 have one while SPARE2 and GEN1
  // do not, so there are 3 records.
  EXPECT_EQ(c.exchange(13, {}, {}).size(), 3 * kPortRecordSize) << "queue ports only";
  // Command 7 finds a port by a NUL-terminated queue name, ignoring case, so q_halc finds Q_HALC.
  const Raw byShare = c.exchange(7, {}, {'q', '_', 'h', 'a', 'l', 'c', 0});
  EXPECT_EQ(textOf(byShare, 0, 25), "HALC1");
  EXPECT_EQ(c.exchange(12, kVireoBlock, {}), (Raw{'Q', '_', 'V', 'I', 'R', 'E', 'O', 0}));
  EXPECT_EQ(c.exchange(9, kVireoBlock, {}), (Raw{'V', 'I', 'R', 'E', 'O', '1', 0}));
  // Command 10 answers 143 bytes and command 11 answers 8. These are the records the
  // administration test reads back.
  EXPECT_EQ(c.exchange(10, kVireoBlock, {}).size(), 143u);
  EXPECT_EQ(c.exchange(11, kVireoBlock, {}).size(), 8u);
  const Raw adapter = c.exchange(8, kVireoBlock, {});
  ASSERT_EQ(adapter.size(), kAdapterRecordSize);
  EXPECT_EQ(adapter[0], 2);  // media
  // Bytes 3 to 8 hold the universal address, not the node set in the scenario.
  EXPECT_EQ((Raw(adapter.begin() + 3, adapter.begin() + 9)), (Raw{0x00, 0x00, 0xC0, 0x4A, 0x10, 0x01}));
  // A is class 4, so firmware bytes rather than a level fill bytes 9 to 11, and the product is
  // plain text.
  EXPECT_EQ((Raw(adapter.begin() + 9, adapter.begin() + 12)), (Raw{3, 1, 7}));
  EXPECT_EQ(textOf(adapter, 12, 7), "4033XLE");

  // No such port, no such command: status 1 where a reply is due.
  const Raw nowhere = {9, 9, 9, 9, 9, 9, 0, 1, 1, 3};
  // Command 42 is sent with no block; the other commands name a port that does not exist.
  for (std::uint8_t command : {6, 8, 9, 12, 42}) {
    status = 0;
    EXPECT_TRUE(c.exchange(command, command == 42 ? Raw{} : nowhere, {}, &status).empty());
    EXPECT_EQ(status, 0x01000000u) << int(command);
  }
}

TEST_F(CorLinkSim, VersionCheckAndAdministratorCheck) {
  Client current("SRV1");
  // SRV1 only acknowledges command 0x7F. SRV2, marked down-level, acknowledges with 6 in the
  // 0x7F000000 status bits.
  current.send(frame(0x0020007F, {}, {}));
  EXPECT_EQ(current.next(), frame(0x8020007F, {}, {}));
  EXPECT_TRUE(current.next(100).empty()) << "127 has no reply";
  Client old("SRV2");
  old.send(frame(0x0020007F, {}, {}));
  EXPECT_EQ(old.next(), frame(0x8620007F, {}, {}));

  // Command 2 answers 1 for an administrator. Matching ignores case but not length, so ALICEX is
  // refused.
  for (const auto& [user, admin] : std::vector<std::pair<std::string, std::uint8_t>>{
           {"ALICE", 1}, {"alice", 1}, {"CAROL", 1}, {"BOB", 0}, {"ALICEX", 0}})
    EXPECT_EQ(current.exchange(2, {}, Raw(user.begin(), user.end())), Raw{admin}) << user;
}

TEST_F(CorLinkSim, PrinterRequestsAreAnsweredAndPrintDataIsKept) {
  Client c("SRV1");
  // A summary request (reply wanted): the printer's packets.
  const Raw summary = c.exchange(0, kVireoBlock, {0xA5, 0x00, 0x03, 0x50, 0x01, 0x00});
  ASSERT_GT(summary.size(), 5u);
  EXPECT_EQ(summary[0], 0xA5);
  EXPECT_EQ(summary[4], 0x01);
  // A request that wants no reply and gets none: acknowledged with its command and sub-code.
  EXPECT_EQ(c.exchange(0, kVireoBlock, {0xA5, 0x00, 0x05, 0x40, 0x03, 0x05, 0x02, 0x00}),
            (Raw{0xA5, 0x00, 0x03, 0x10, 0x03, 0x05}));
  // Print data: acknowledged, never answered, kept for other processes as
  // the printer took it (its PJL wrapper gone).
  const std::string job = "\x1B%-12345X@PJL JOB\r\nHello\x1B%-12345X";
  c.send(frame(0x00200000, kVireoBlock, Raw(job.begin(), job.end())));
  EXPECT_EQ(c.next(), frame(0x80200000, kVireoBlock, {}));
  EXPECT_TRUE(c.next(200).empty());
  // jobs resolves beside the scenario, so the kept job lies under the test data root, in a file
  // named after the server and nickname.
  std::ifstream kept(::wf::testing::testDataRoot() / "jobs" / "SRV1.VIREO1.1.prn", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "Hello");
}

TEST_F(CorLinkSim, AlertPipesCarryPrinterDataAndNotices) {
  Client alerts("SRV1", kAlertPipe);
  Client second("SRV1", kAlertPipe);
  Client c("SRV1");
  // Waits until the server counts both alert pipes, so both receive the frame.
  ASSERT_TRUE(::wf::testing::eventually([&] { return sim_->server("SRV1")->openAlertPipes() == 2; }));
  // raise-status is refused until the printer has been asked to report that class, which the
  // request below does.
  EXPECT_FALSE(line("SRV1.raise-status = VIREO1 4"));
  // The device-status class captured through a request, in the printer's own encoding.
  std::uint8_t classes[3] = {};
  // Collects every capture bit that maskFromCapture maps into mask 0x4, byte by byte. The request
  // then asks, in the printer's own encoding, for the class that "raise-status ... 4" names.
  for (int byte = 0; byte < 3; ++byte)
    for (int bit = 0; bit < 8; ++bit) {
      std::uint8_t probe[3] = {};
      probe[byte] = static_cast<std::uint8_t>(1 << bit);
      if (::wf::sim::alerts::maskFromCapture(probe[0], probe[1], probe[2]) & 0x4)
        classes[byte] |= probe[byte];
    }
  c.exchange(0, kVireoBlock, {0xA5, 0x00, 0x06, 0x50, 0x03, 0x03, classes[0], classes[1], classes[2]});
  ASSERT_TRUE(line("SRV1.raise-status = VIREO1 4")) << lastError_;
  // Each open alert pipe gets the same frame: command 0 with the final bit, VIREO1's block, then
  // the printer's packet.
  for (Client* pipe : {&alerts, &second}) {
    const Raw f = pipe->next();
    ASSERT_GT(f.size(), 19u);
    EXPECT_EQ(loadLe32(f.data() + 3), 0x00200000u);
    EXPECT_EQ(Raw(f.begin() + 9, f.begin() + 19), kVireoBlock);
    EXPECT_EQ(f[19], 0xA5);
    EXPECT_EQ(f[23], 0xFF) << "a device-status alert";
  }
  ASSERT_TRUE(line("SRV1.notice = VIREO1 129"));
  // Notice 129 arrives as command 0x81, the code itself, with no data.
  EXPECT_EQ(alerts.next(), frame(0x00200081, kVireoBlock, {}));
  ASSERT_TRUE(line("SRV1.move = A 0000C0AABBCC"));
  Raw moved = kVireoBlock;
  moved[6] = 1;  // the adapter's first port: serial
  // The move is announced under port 0's address on A, with the old node followed by the new one
  // as data.
  EXPECT_EQ(alerts.next(), frame(0x00200087, {0x00, 0x00, 0xC0, 0x01, 0x02, 0x03, 1, 1, 0, 3},
                                 {0x00, 0x00, 0xC0, 0x01, 0x02, 0x03, 0x00, 0x00, 0xC0, 0xAA, 0xBB, 0xCC}));
  std::string shown;
  ASSERT_TRUE(line("SRV1.show = A", &shown));
  EXPECT_NE(shown.find("address=0000C0AABBCC"), std::string::npos) << shown;
  // Code 12 is outside 0 and 128 to 255, and NOBODY names no port.
  EXPECT_FALSE(line("SRV1.notice = VIREO1 12"));
  EXPECT_FALSE(line("SRV1.notice = NOBODY 130"));
}

// The transaction pipe answers the 4-byte 0xFC packet with the administration pipe's name,
// NUL-terminated, starting at byte 14.
TEST_F(CorLinkSim, TransactionPipeNamesTheAdministrationPipe) {
  Client tambor("SRV1", kTransactionPipe);
  // Message mode makes transact return one whole reply.
  ASSERT_EQ(tambor.pipe().setReadMode(PipeMode::Message), static_cast<DWORD>(ERROR_SUCCESS));
  std::uint8_t reply[275];
  std::size_t got = 0;
  ASSERT_EQ(tambor.pipe().transact("\x00\x04\xCC\xFC", 4, reply, sizeof reply, &got, 10'000),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_GT(got, 14u);
  const std::string name(reinterpret_cast<const char*>(reply) + 14);
  EXPECT_EQ(name, kAdministrationPipe);
  EXPECT_EQ(reply[got - 1], 0);

  Client admin("SRV1", name.c_str());
  auto command = [&](Raw packet) { return admin.command(std::move(packet)); };
  auto addressed = [](std::uint8_t cmd, Raw body = {}) { return adapterPacket(cmd, 1, body); };
  // A long restart time keeps the adapter visibly restarting; eventually then waits until it is
  // back.
  ASSERT_TRUE(line("SRV1.A.restart-time = 300"));
  // Query 0x22 answers 6 bytes while the adapter is up and only the 4-byte header while it
  // restarts. 0xEF starts a restart.
  EXPECT_EQ(command(addressed(0x22)).size(), 6u) << "the adapter is up";
  EXPECT_EQ(command(addressed(0xEF)), (Raw{0x00, 0x04, 0x00, 0xEF}));
  EXPECT_EQ(command(addressed(0x22)).size(), 4u) << "restarting";
  // A 0xFF in byte 2 of an answer is a refusal.
  EXPECT_EQ(command(addressed(0x61, Raw(25, 0)))[2], 0xFF) << "no changes while it restarts";
  EXPECT_TRUE(::wf::testing::eventually([&] { return command(addressed(0x22)).size() == 6u; })) << "back";
  Raw nickname(25, 0);
  std::copy_n("PARTY", 5, nickname.begin());
  // Once the adapter is back the change succeeds, and the show line below expects PARTY on all
  // three of A's ports.
  EXPECT_EQ(command(addressed(0x61, nickname))[2], 0x00);
  Raw queue(65, 0);
  std::copy_n("Q_VIREO", 7, queue.begin());
  // Command 0x80 takes a 65-byte queue field and no node.
  Raw stop = {0, 0, 0xCC, 0x80};
  stop.insert(stop.end(), queue.begin(), queue.end());
  EXPECT_EQ(command(stop), (Raw{0x00, 0x04, 0xAA, 0x80}));
  std::string shown;
  ASSERT_TRUE(line("SRV1.show = A", &shown));
  EXPECT_EQ(shown,
            "address=0000C0010203 password=BAYPASS nicknames=PARTY,PARTY,PARTY stopped=Q_VIREO flash=0");
  EXPECT_EQ(command(addressed(0x77))[2], 0xFF) << "unknown command";
  // Command 0xDD makes the server close the administration pipe, which the client sees as a broken
  // pipe.
  admin.send({0x00, 0x04, 0xCC, 0xDD});
  std::uint8_t byte;
  std::size_t n = 0;
  EXPECT_EQ(admin.pipe().read(&byte, 1, &n, 10'000), static_cast<DWORD>(ERROR_BROKEN_PIPE));
}

// What the administration changes, a client reads back through the request pipe.
TEST_F(CorLinkSim, AdministrationChangesWhatTheRecordsAnswer) {
  Client admin("SRV1", kAdministrationPipe);
  Client c("SRV1");
  // Port 0 of A: hi 1, lo 1, number 0, kind 3.
  const Raw serialBlock = {0x00, 0x00, 0xC0, 0x01, 0x02, 0x03, 0x01, 0x01, 0x00, 0x03};
  // Serial port 0: the writable settings land in record R's serial area, the rest stays.
  ASSERT_EQ(admin.command(adapterPacket(0x51, 0, {0x0B, 0x41, 0x00, 0x70, 7, 1, 2, 0, 0x00, 0x5A, 2}))[2],
            0x00);
  Raw r = c.exchange(8, serialBlock, {});
  ASSERT_GE(r.size(), 47u);
  // The settings area starts at byte 31 and is 16 bytes long for a serial port.
  EXPECT_EQ(Raw(r.begin() + 31, r.begin() + 47),
            (Raw{0x25, 0x80, 0x00, 0x70, 8, 7, 0, 1, 1, 2, 0, 0, 0x00, 0x1E, 0x00, 0x5A}));
  // Parallel port 1: print mode and time-out.
  ASSERT_EQ(admin.command(adapterPacket(0x51, 1, {0x06, 0x81, 3, 0x00, 0x2D, 2}))[2], 0x00);
  r = c.exchange(8, kVireoBlock, {});
  EXPECT_EQ(Raw(r.begin() + 31, r.begin() + 37), (Raw{0xE0, 3, 0x00, 0x1E, 0x00, 0x2D}))
      << "the modes offered stay";
  EXPECT_EQ(admin.command(adapterPacket(0x51, 9, {0x06, 0x89, 3, 0, 1, 2}))[2], 0xFF) << "no port 9";

  // Advanced settings as command 10 lays them out; protocols into both masks.
  Raw advanced = {10, 0, 0, 5, 255, 255, 0, 0, 10, 0, 0, 1};
  // Twelve header bytes, then two 64-byte texts at 12 and 76, then one trailing byte: 141 bytes in
  // all.
  advanced.resize(12 + 128, 0);
  std::copy_n("ALICE", 5, advanced.begin() + 12);
  std::copy_n("ROOM 5", 6, advanced.begin() + 76);
  advanced.push_back(9);
  ASSERT_EQ(admin.command(adapterPacket(0xC0, 1, advanced))[2], 0x00);
  ASSERT_EQ(admin.command(adapterPacket(0xC2, 1, {1, 0x0A}))[2], 0x00);
  ASSERT_EQ(admin.command(adapterPacket(0xC2, 1, {0, 0x02}))[2], 0x00);
  r = c.exchange(10, kVireoBlock, {});
  ASSERT_EQ(r.size(), 143u);
  // Command 10 gives the two texts first, then the twelve header bytes, the masks at 140 and 141
  // and the trailing byte at 142, 143 bytes in all.
  EXPECT_EQ(textOf(r, 0, 64), "ALICE");
  EXPECT_EQ(textOf(r, 64, 64), "ROOM 5");
  EXPECT_EQ(Raw(r.begin() + 128, r.begin() + 140), Raw(advanced.begin(), advanced.begin() + 12));
  EXPECT_EQ(r[140], 0x08);
  EXPECT_EQ(r[141], 0x08);
  EXPECT_EQ(r[142], 9);

  // Eight bytes with the NUL; command 11 returns them as set.
  Raw password = {'N', 'E', 'W', 'P', 'A', 'S', 'S', 0};
  ASSERT_EQ(admin.command(adapterPacket(0xC1, 1, password))[2], 0x00);
  EXPECT_EQ(c.exchange(11, kVireoBlock, {}), password);

  // A locally administered address: the ports answer there, no longer at the old node.
  ASSERT_EQ(admin.command(adapterPacket(0x31, 1, {0x02, 0x00, 0xC0, 0x0A, 0x0B, 0x0C}))[2], 0x00);
  std::uint32_t status = 0;
  c.exchange(9, kVireoBlock, {}, &status);
  // The old address no longer names any port.
  EXPECT_EQ(status, kStatusNoSuch);
  Raw moved = kVireoBlock;
  moved[0] = 0x02, moved[3] = 0x0A, moved[4] = 0x0B, moved[5] = 0x0C;
  EXPECT_EQ(textOf(c.exchange(9, moved, {}), 0, 25), "VIREO1");

  // A flash update of two blocks, the first behind the six kept bytes; its end restarts the adapter.
  ASSERT_TRUE(line("SRV1.A.restart-time = 300"));
  // A block sent before 0x91 has begun an update is refused.
  EXPECT_EQ(admin.command({0, 0, 0xCC, 0x92, 1, 2})[2], 0xFF) << "no update begun";
  Raw begin = {0, 0, 0xCC, 0x91, 0x02, 0x00, 0xC0, 0x0A, 0x0B, 0x0C, 1};
  ASSERT_EQ(admin.command(begin)[2], 0x00);
  Raw first = {0, 0, 0xCC, 0x92, 1, 2, 3, 4, 5, 6};
  // 110 bytes minus the 4-byte header leaves 106, of which 6 are the kept bytes and 100 are image.
  // The second packet adds another 100, so show reports flash=200.
  first.resize(110, 0x77);
  ASSERT_EQ(admin.command(first)[2], 0x00);
  Raw second = {0, 0, 0xCC, 0x92};
  second.resize(104, 0x78);
  ASSERT_EQ(admin.command(second)[2], 0x00);
  // 0x90 ends the update and, with restart-time set, leaves the adapter restarting.
  ASSERT_EQ(admin.command({0, 0, 0xCC, 0x90, 0x3C})[2], 0x00);
  Raw query = begin;
  // The begin packet with its command byte changed to 0x22 queries port 1 at the new node.
  query[3] = 0x22;
  EXPECT_EQ(admin.command(query).size(), 4u) << "restarting after the update";
  std::string shown;
  ASSERT_TRUE(line("SRV1.show = A", &shown));
  // Each test starts a fresh simulator, so the nicknames are still the scenario's.
  EXPECT_EQ(shown,
            "address=0200C00A0B0C password=NEWPASS nicknames=SERIAL1,VIREO1,SPARE2 stopped= flash=200");
  EXPECT_TRUE(::wf::testing::eventually([&] { return admin.command(query).size() == 6u; })) << "back";
}

// down removes the server's pipes, so opening fails as not found; up brings them back.
TEST_F(CorLinkSim, DownAndUpAndHostileClientsLeaveTheServerServing) {
  ASSERT_TRUE(line("SRV1.down"));
  DWORD error = 0;
  EXPECT_FALSE(NamedPipe::open("\\\\SRV1" + std::string(kRequestPipe), &error));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  ASSERT_TRUE(line("SRV1.up"));

  // Each of these makes the server close that one connection and log the reason given here.
  const std::vector<std::pair<std::string, Raw>> hostile = {
      {"port block length 7", {0x00, 0x10, 0x02, 0x09, 0x00, 0x20, 0x00, 0x00, 0x07, 1, 2, 3, 4, 5, 6, 7}},
      {"frame length 5", {0x00, 0x05, 0x02, 0x09, 0x00, 0x20, 0x00, 0x00, 0x00}},
      {"frame length 600", {0x02, 0x58, 0x02, 0x09, 0x00, 0x20, 0x00, 0x00, 0x00}},
      {"acknowledgement where a request was due", frame(0x80200009, {}, {})},
  };
  for (const auto& [why, bytes] : hostile) {
    Client c("SRV1");
    c.send(bytes);
    std::uint8_t byte;
    std::size_t n = 0;
    EXPECT_EQ(c.pipe().read(&byte, 1, &n, 10'000), static_cast<DWORD>(ERROR_BROKEN_PIPE)) << why;
    EXPECT_TRUE(sim_->waitForLog("SRV1 close request pipe: " + why, 1000)) << why;
  }
  // Endless non-final frames end at 1 MiB.
  {
    Client c("SRV1");
    // Each chunk is 9 + 10 + 493 = 512 bytes. At 493 data bytes a frame, 1 MiB needs 2127 frames,
    // so 2200 tries are enough to reach the limit.
    const Raw chunk = frame(0x00000000, kVireoBlock, Raw(493, 0x20));
    bool closed = false;
    for (int i = 0; i < 2200 && !closed; ++i) {
      // The connection counts as closed when a write fails or a frame's acknowledgement does not
      // arrive.
      closed = c.pipe().write(chunk.data(), chunk.size(), 10'000) != ERROR_SUCCESS || c.next().empty();
    }
    EXPECT_TRUE(closed);
    EXPECT_TRUE(sim_->waitForLog("SRV1 close request pipe: message beyond 1 MiB", 1000));
  }
  // After all of that, a new client is still served normally.
  Client fine("SRV1");
  EXPECT_EQ(fine.exchange(9, kVireoBlock, {}), (Raw{'V', 'I', 'R', 'E', 'O', '1', 0}));
}

TEST_F(CorLinkSim, RandomBytesFromClientsNeverStopTheServer) {
  // A fixed seed makes the junk the same on every run.
  std::mt19937 random(47);
  for (int i = 0; i < 120; ++i) {
    // Every third client writes to the administration pipe, the rest to the request pipe.
    const char* pipe = i % 3 == 0 ? kAdministrationPipe : kRequestPipe;
    Client c("SRV1", pipe);
    Raw junk(random() % 700);
    for (auto& b : junk) b = static_cast<std::uint8_t>(random());
    if (i % 2 && junk.size() >= 9) {  // a plausible header in front
      // Odd-numbered clients get a length of at most 512 and a block length of 10 or 0, so the
      // junk starts with something shaped like a frame header.
      storeBe16(junk.data(), static_cast<std::uint16_t>(std::min<std::size_t>(junk.size(), 512)));
      storeBe16(junk.data() + 7, random() % 2 ? 10 : 0);
    }
    c.pipe().write(junk.data(), junk.size(), 1'000);
  }
  Client fine("SRV1");
  EXPECT_EQ(fine.exchange(9, kVireoBlock, {}), (Raw{'V', 'I', 'R', 'E', 'O', '1', 0}));
}

// Each knob, by the bytes a client sees on a command-9 exchange.
TEST_F(CorLinkSim, KnobsShowInTheBytes) {
  struct Case {
    std::string knob;
    std::function<void(Client&)> check;
  };
  // Sends a final command-9 request and returns the first frame that comes back, normally the
  // acknowledgement.
  auto request = [](Client& c) {
    c.send(frame(0x00200009, kVireoBlock, {}));
    return c.next();
  };
  const std::vector<Case> cases = {
      {"silent = 1",
       [&](Client& c) {
         EXPECT_EQ(request(c), frame(0x80200009, kVireoBlock, {}));
         EXPECT_TRUE(c.next(200).empty());
       }},
      {"reply-frame = 21",
       [&](Client& c) {
         // A 21-byte frame leaves 2 data bytes after 19 of header and block. The 7 bytes of
         // "VIREO1" and its NUL therefore take 4 frames: 2, 2, 2 and 1.
         int frames = 0;
         EXPECT_EQ(c.exchange(9, kVireoBlock, {}, nullptr, &frames), (Raw{'V', 'I', 'R', 'E', 'O', '1', 0}));
         EXPECT_EQ(frames, 4) << "two data bytes a frame";
       }},
      {"ack-without-final = 1",
       [&](Client& c) { EXPECT_EQ(request(c), frame(0x80000009, kVireoBlock, {})); }},
      {"ack-with-data = 1",
       [&](Client& c) {
         EXPECT_EQ(request(c), frame(0x80200009, kVireoBlock, {0xAC, 0xCE, 0x55}));
       }},
      {"oversize-frame = 1",
       [&](Client& c) {
         // Only the length field of the next frame is read and checked.
         request(c);
         Raw head(2);
         std::size_t n = 0;
         ASSERT_EQ(c.pipe().read(head.data(), 2, &n, 10'000), static_cast<DWORD>(ERROR_SUCCESS));
         EXPECT_EQ(loadBe16(head.data()), 600);
       }},
      {"block-length-7 = 1",
       [&](Client& c) {
         request(c);
         const Raw f = c.next();
         ASSERT_GE(f.size(), 9u);
         EXPECT_EQ(loadBe16(f.data() + 7), 7);
       }},
      {"short-frame = 1",
       [&](Client& c) {
         request(c);
         Raw head(2);
         std::size_t n = 0;
         ASSERT_EQ(c.pipe().read(head.data(), 2, &n, 10'000), static_cast<DWORD>(ERROR_SUCCESS));
         EXPECT_EQ(loadBe16(head.data()), 5);
       }},
      {"drop-after = 1",
       [&](Client& c) {
         EXPECT_EQ(request(c), frame(0x80200009, kVireoBlock, {}));
         EXPECT_TRUE(c.next().empty()) << "closed instead of the reply";
       }},
      {"unterminated-texts = 1",
       [&](Client& c) {
         const Raw r = c.exchange(6, kVireoBlock, {});
         ASSERT_EQ(r.size(), kPortRecordSize);
         // Bytes 24 and 89 are the last bytes of the nickname and queue fields, which the knob
         // fills.
         EXPECT_NE(r[24], 0);
         EXPECT_NE(r[89], 0);
       }},
      {"partial-record = 1",
       [&](Client& c) { EXPECT_EQ(c.exchange(5, {}, {}).size() % kPortRecordSize, 69u); }},
      {"short-adapter-record = 1", [&](Client& c) { EXPECT_EQ(c.exchange(8, kVireoBlock, {}).size(), 40u); }},
      {"short-advanced-record = 1",
       [&](Client& c) { EXPECT_EQ(c.exchange(10, kVireoBlock, {}).size(), 142u); }},
      {"short-password-record = 1",
       [&](Client& c) { EXPECT_EQ(c.exchange(11, kVireoBlock, {}).size(), 7u); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.knob);
    // Each case restarts the simulator with its knob line appended to the scenario.
    start("SRV1." + k.knob + "\n");
    Client c("SRV1");
    k.check(c);
  }
}

TEST_F(CorLinkSim, AdministrationKnobs) {
  struct Case {
    std::string knob;
    Raw packet;
    std::function<void(const Raw&)> check;
  };
  const Raw node(kMultiNode.begin(), kMultiNode.end());
  // A 0x22 query to port 1 of A. Its length, 0x0B, is filled in by hand because these packets go
  // out through send.
  Raw addressed22 = {0x00, 0x0B, 0xCC, 0x22};
  addressed22.insert(addressed22.end(), node.begin(), node.end());
  addressed22.push_back(1);
  // Command 0x81 with a 65-byte queue field: 4 + 65 = 69 = 0x45.
  Raw start81 = {0x00, 0x45, 0xCC, 0x81};
  start81.resize(69, 0);
  std::copy_n("Q_VIREO", 7, start81.begin() + 4);
  const std::vector<Case> cases = {
      {"adapter-error = 1", addressed22,
       [](const Raw& r) {
         EXPECT_EQ(r, (Raw{0x00, 0x05, 0xFF, 0x22, 0x01}));
       }},
      {"never-back = 1", addressed22, [](const Raw& r) { EXPECT_EQ(r.size(), 4u); }},
      {"refuse-stop-start = 1", start81,
       [](const Raw& r) {
         EXPECT_EQ(r, (Raw{0x00, 0x06, 0x00, 0x81, 0x00, 0x05}));
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.knob);
    start("SRV1." + k.knob + "\n");
    Client admin("SRV1", kAdministrationPipe);
    admin.send(k.packet);
    Raw reply(64);
    std::size_t n = 0;
    // A single read takes whatever answer the server wrote.
    ASSERT_EQ(admin.pipe().read(reply.data(), reply.size(), &n, 10'000), static_cast<DWORD>(ERROR_SUCCESS));
    reply.resize(n);
    k.check(reply);
  }
  start("SRV1.transact-without-nul = 1\n");
  Client tambor("SRV1", kTransactionPipe);
  std::uint8_t reply[275];
  std::size_t got = 0;
  ASSERT_EQ(tambor.pipe().transact("\x00\x04\xCC\xFC", 4, reply, sizeof reply, &got, 10'000),
            static_cast<DWORD>(ERROR_SUCCESS));
  // Without the NUL, the reply is exactly 14 bytes plus the name, and its last byte is the name's
  // last character.
  EXPECT_EQ(got, 14 + std::string(kAdministrationPipe).size());
  EXPECT_NE(reply[got - 1], 0);
}

// Runs the program itself. It prints ready once the scenario is served, answers each command line
// with ok or err followed by its text, and exits 0 on quit.
TEST(CorLinkSimProgram, ServesTheScenarioTakesLinesAndQuits) {
  const fs::path scenario = writeWorld("log = corlink.log\n");
  ::wf::testing::ChildProcess program("wf-corlink-sim", {scenario.string()});
  ASSERT_EQ(program.readLine(), "ready");
  Client c("SRV1");
  EXPECT_EQ(c.exchange(9, kVireoBlock, {}), (Raw{'V', 'I', 'R', 'E', 'O', '1', 0}));
  // show answers ok followed by the same line the in-process show gives; K's password is empty.
  EXPECT_EQ(program.call("SRV1.show = K"),
            "ok address=0000C05B2207 password= nicknames=HALC1 stopped= flash=0");
  EXPECT_EQ(program.call("SRV1.raise-status = one"), "err raise-status is <nickname> <hex mask>");
  EXPECT_EQ(program.call("SRV1.silent = 7"), "err silent is 0 or 1");
  // A printer key of a port: the Vireo's replies carry the error flag from now on.
  EXPECT_EQ(program.call("SRV1.VIREO1.error-replies = 1"), "ok");
  std::uint32_t status = 0;
  const Raw summary = c.exchange(0, kVireoBlock, {0xA5, 0x00, 0x03, 0x50, 0x01, 0x00}, &status);
  ASSERT_GT(summary.size(), 3u);
  // The error-replies setting shows up as the high bit of byte 3 and as status 5 on the reply
  // frames.
  EXPECT_EQ(summary[3] & 0x80, 0x80);
  EXPECT_EQ(status, 0x05000000u);
  EXPECT_EQ(program.call("SRV1.VIREO1.no-such-key = 1").substr(0, 4), "err ");
  EXPECT_EQ(program.call("SRV1.down"), "ok");
  DWORD error = 0;
  EXPECT_FALSE(NamedPipe::open("\\\\SRV1" + std::string(kRequestPipe), &error));
  program.call("quit", 100);
  EXPECT_EQ(program.waitExit(), 0);
  std::ifstream lines(::wf::testing::testDataRoot() / "corlink.log");
  const std::string all((std::istreambuf_iterator<char>(lines)), std::istreambuf_iterator<char>());
  // The file named by the log line receives the request log lines too.
  EXPECT_NE(all.find("SRV1 in request 0013020900200000"), std::string::npos) << all;
}

}  // namespace
}  // namespace wf::sim::corlink
