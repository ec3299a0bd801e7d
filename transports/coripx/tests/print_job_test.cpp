// Print jobs against the simulated adapter: capture, open, description,
// data in packets of the largest size, end and release.
#include <atomic>
#include <thread>

#include "coripx_fixture.h"
#include "ipx_frame.h"

namespace wf::coripx::testing {
namespace {

// The two values passed in as the status of jobWrite. The first test shows what each does: the
// first sends a raw job with no NPA job packets, and the second adds four control packets (two job
// starts, the texts and a job end) around the data.
constexpr std::uint16_t kPortFormJob = 0x0001, kKindFormJob = 0x0081;

// An IPXJOBINFO block: host, user, queue and job texts behind the header.
Bytes jobInfoBlock(const std::string& host, const std::string& user, const std::string& queue,
                   const std::string& job) {
  // The 18-byte header holds a little-endian 16-bit total size at offset 0, then four 32-bit text
  // offsets at 2, 6, 10 and 14.
  Bytes b(18, 0);
  std::size_t field = 2;
  for (const std::string* text : {&host, &user, &queue, &job}) {
    // Each offset is the block's size before its text is appended, so it points at that text. For
    // host "HOST7" it is 18, and the user's offset is 24 (18 + 5 letters + the terminator).
    storeLe32(b.data() + field, static_cast<std::uint32_t>(b.size()));
    b.insert(b.end(), text->begin(), text->end());
    b.push_back(0);
    field += 4;
  }
  // The size is stored only once every text and terminator is in, and it is cut to 16 bits.
  storeLe16(b.data(), static_cast<std::uint16_t>(b.size()));
  return b;
}

Bytes patterned(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  // Since 7 is odd, i * 7 alone repeats every 256 bytes. Adding i >> 8 keeps each 256-byte block
  // different from the one before, so a duplicated or misplaced block shows up in the printer's
  // data.
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
  return b;
}

class CorIpxJobs : public CorIpxAgainstSimulator {
 protected:
  void SetUp() override {
    CorIpxAgainstSimulator::SetUp();
    // Turns on the transport's trace, because the tests below count its log lines.
    setCorIpxValue(nullptr, "Trace", REG_BINARY, {1});
  }
  // Writes `data` in pieces of `chunk`; the results of the writes.
  std::vector<std::int32_t> write(IPXPORT& port, const Bytes& data, std::size_t chunk, std::uint16_t form) {
    std::vector<std::int32_t> results;
    // The last piece is what remains. For example, 2500 bytes in chunks of 700 are written as 700,
    // 700, 700 and 400.
    for (std::size_t at = 0; at < data.size(); at += chunk) {
      // The status is both input and output: it goes in as the job form and must come back
      // NET_STATUS_COMPLETE after every piece.
      std::uint16_t status = form;
      const auto n = static_cast<std::uint32_t>(std::min(chunk, data.size() - at));
      results.push_back(ipx->jobWrite(port.PortId, data.data() + at, n, &status));
      EXPECT_EQ(status, NET_STATUS_COMPLETE);
    }
    return results;
  }
  std::size_t logCount(const std::string& text) const {
    const std::string log = logText();
    std::size_t n = 0;
    // Each search restarts one past the last match, so overlapping matches are counted too.
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  sim::adapter::AdapterServer& pb() { return *sim.adapter("PB"); }
  // PB's port 1 in a job whose first write captured it; then PB falls silent.
  IPXPORT* jobOnASilentAdapter() {
    IPXPORT* port = portBayPort1();
    if (!port) return nullptr;
    ipx->startDoc(port->PortId, nullptr);
    const Bytes data = patterned(50, 6);
    // All 50 bytes go in one write; the following line checks that the port is captured after it.
    write(*port, data, data.size(), kPortFormJob);
    EXPECT_TRUE(port->Captured);
    std::string error;
    // From here on the simulated adapter answers nothing, so anything the transport sends later
    // goes unanswered.
    EXPECT_TRUE(sim.apply("PB.silent = 1", ".", &error)) << error;
    return port;
  }
};

TEST_F(CorIpxJobs, PortAndKindFormJobsReachThePrinterByteExact) {
  IPXPORT* port = portBayPort1();
  ASSERT_TRUE(port);
  struct Case {
    const char* name;
    std::uint16_t form;
    std::size_t size, chunk;
  };
  const Case cases[] = {
      {"raw job, port form", kPortFormJob, 2500, 700},
      {"NPA job, kind form", kKindFormJob, 2500, 1000},
      {"one byte", kPortFormJob, 1, 1},
  };
  // This accumulates across cases because port 1's job data on the printer holds every job's bytes
  // in order, not just the last job's.
  Bytes expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The chunk size doubles as the seed, so each case writes different bytes.
    const Bytes data = patterned(c.size, static_cast<std::uint8_t>(c.chunk));
    const Bytes info = jobInfoBlock("HOST7", "ada", "Q1", "report.txt");
    // Counts the control packets recorded before this job, so only this job's new packets are
    // compared below.
    const std::size_t controlBefore = pb().ipxJobControl(1).size();
    ipx->startDoc(port->PortId, info.data());
    for (std::int32_t r : write(*port, data, c.chunk, c.form)) EXPECT_GT(r, 0);
    ipx->endDoc(port->PortId);
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(pb().ipxJobData(1), expected);
    // The printer lists host, a fixed "Windows 95", job, user and queue, in an order other than
    // the block's; the second field comes from nowhere in the block.
    EXPECT_EQ(pb().ipxJobInfo(1),
              (std::vector<std::string>{"HOST7", "Windows 95", "report.txt", "ada", "Q1"}));
    EXPECT_FALSE(port->InJob);
    EXPECT_FALSE(port->Captured);
    const auto control = pb().ipxJobControl(1);
    if (c.form == kPortFormJob) {
      EXPECT_EQ(control.size(), controlBefore) << "a raw job has no NPA job packets";
      continue;
    }
    // Four new packets are expected, so the indexes below start at controlBefore.
    ASSERT_EQ(control.size(), controlBefore + 4) << "job start 1 and 2, texts, job end";
    EXPECT_EQ(control[controlBefore], (Bytes{0xA5, 0x00, 0x07, 0x40, 0xE0, 0xEB, 0x01, 0x00, 0xC9, 0x00}));
    // The second job-start packet carries byte 4 of this case's data, taken from the data instead
    // of being fixed.
    Bytes start2 = {0xA5, 0x00, 0x0E, 0x50, 0xE0, 0x30, data[4], 0x00, 0x00,
                    0x07, 'U',  'R',  ':',  'D',  'B',  'C',     ';'};
    EXPECT_EQ(control[controlBefore + 1], start2);
    const Bytes& texts = control[controlBefore + 2];
    const std::string words = "HT:HOST7;UR:ada;JN:report.txt;QU:Q1;";
    // Nine bytes come before the words.
    ASSERT_EQ(texts.size(), 9 + words.size());
    // The big-endian length at offset 1 counts everything after the first three bytes. Here that
    // is 9 + 36 - 3 = 42.
    EXPECT_EQ(loadBe16(texts.data() + 1), texts.size() - 3);
    // Index 8, written as 18 - 10, is the byte just before the words and holds their length, 36.
    EXPECT_EQ(texts[18 - 10], words.size()) << "the texts' length byte";
    EXPECT_EQ(std::string(texts.begin() + 9, texts.end()), words);
    EXPECT_EQ(control[controlBefore + 3], (Bytes{0xA5, 0x00, 0x06, 0x40, 0x05, 0x01, 0x00, 0x00, 0x00}));
  }
}

// The sizes around one packet: short data waits for NetEndDoc, a full
// packet goes at once and is acknowledged later.
TEST_F(CorIpxJobs, PacketFillingAndTheLeftover) {
  IPXPORT* port = portBayPort1();
  ASSERT_TRUE(port);
  // The payload of one full packet: the largest packet minus the frame header.
  const std::size_t full = ipx->maxPacket() - wire::kHeader;

  ipx->startDoc(port->PortId, nullptr);
  const Bytes small = patterned(100, 1);
  write(*port, small, small.size(), kPortFormJob);
  // The half second gives a packet that would go at once the time to arrive; the printer still has
  // nothing.
  sleepFor(500);
  EXPECT_TRUE(pb().ipxJobData(1).empty()) << "held for the packet to fill";
  ipx->endDoc(port->PortId);
  EXPECT_EQ(pb().ipxJobData(1), small);
  // Exactly one leftover send: the 100 held bytes, sent by endDoc.
  EXPECT_EQ(logCount("Sending leftover Data"), 1u);

  ipx->startDoc(port->PortId, nullptr);
  const Bytes packet = patterned(full, 2);
  write(*port, packet, packet.size(), kPortFormJob);
  Bytes both = small;
  both.insert(both.end(), packet.begin(), packet.end());
  // This is polled because the full packet arrives while the job is still open, with no endDoc to
  // wait on.
  EXPECT_TRUE(wf::testing::eventually([&] { return pb().ipxJobData(1) == both; })) << "sent at once";
  ipx->endDoc(port->PortId);
  EXPECT_EQ(logCount("Sending leftover Data"), 1u) << "nothing left over";
  // One such line per job, two in all.
  EXPECT_EQ(logCount("EndDoc - last packet sent okay"), 2u);
  EXPECT_EQ(pb().ipxJobData(1), both);
}

TEST_F(CorIpxJobs, AWriteOutsideAJobAnswersZero) {
  IPXPORT* port = portBayPort1();
  ASSERT_TRUE(port);
  std::uint16_t status = kPortFormJob;
  const std::uint8_t data[] = {1, 2, 3};
  // No startDoc came first, so both the known port and the unknown id 999 answer 0.
  EXPECT_EQ(ipx->jobWrite(port->PortId, data, sizeof data, &status), 0);
  EXPECT_EQ(ipx->jobWrite(999, data, sizeof data, &status), 0);
  // The two refused writes leave a single such line between them.
  EXPECT_EQ(logCount("Job Flag not set"), 1u);
  // No traced datagram contains these bytes, so no capture was attempted.
  EXPECT_EQ(logged(" 00 08 "), 0u) << "no capture tried";
}

TEST_F(CorIpxJobs, RefusalsLossesAndLostAcknowledgementsStillPrintTheJobOnce) {
  // The simulator knobs make the adapter refuse capture, lose data and drop acknowledgements by
  // the counts given; the job must still arrive whole.
  IPXPORT* port = portBayPort1({"refuse-capture = 2", "data-lost = 2", "drop-ack = 9"});
  ASSERT_TRUE(port);
  // This is three full packets plus 17 bytes, written in 900-byte chunks that do not line up with
  // packet edges.
  const Bytes data = patterned(3 * (ipx->maxPacket() - wire::kHeader) + 17, 3);
  ipx->startDoc(port->PortId, nullptr);
  write(*port, data, 900, kPortFormJob);
  ipx->endDoc(port->PortId);
  EXPECT_EQ(pb().ipxJobData(1), data);
  // These traced reply bytes appear once per refusal.
  EXPECT_EQ(logged("4C 50 41 20 43 6F 6E 74 72 6F 6C 20 52 65 6A 65 63 74"), 2u) << "two refusals";
  EXPECT_EQ(logged(" drop 861F data lost"), 1u);
  EXPECT_GE(logCount("Data lost flag detected; resending data for"), 1u);
}

TEST_F(CorIpxJobs, JobTextsAreTakenWithinTheBlockAndCut) {
  IPXPORT* port = portBayPort1();
  ASSERT_TRUE(port);
  // A 300-byte user text, to be cut.
  Bytes info = jobInfoBlock("H", std::string(300, 'u'), "Q", "J");
  // The host offset is set to the block's size, just past its last byte.
  storeLe32(info.data() + 2, loadLe16(info.data()));  // host at Size: outside
  info.back() = 'x';                                  // the job name runs to the end unterminated
  ipx->startDoc(port->PortId, info.data());
  const Bytes data = {0xA5, 0x00, 0x02, 0x10, 0x00};
  write(*port, data, data.size(), kKindFormJob);
  ipx->endDoc(port->PortId);
  const auto fields = pb().ipxJobInfo(1);
  ASSERT_EQ(fields.size(), 5u);
  // A text that cannot be read is sent as a single space.
  EXPECT_EQ(fields[0], " ") << "a host text outside the block";
  EXPECT_EQ(fields[2], " ") << "an unterminated job text";
  EXPECT_EQ(fields[3], std::string(59, 'u')) << "cut";
  EXPECT_EQ(fields[4], "Q");
  // Control packet 2 is the texts. Only UR and QU appear, because host and job were replaced with
  // spaces.
  const Bytes texts = pb().ipxJobControl(1).at(2);
  const std::string words = "UR:" + std::string(59, 'u') + ";QU:Q;";
  EXPECT_EQ(std::string(texts.begin() + 9, texts.end()), words);
  // The length byte just before the words: 3 + 59 + 6 = 68.
  EXPECT_EQ(texts[8], words.size());
}

TEST_F(CorIpxJobs, ASecondJobStartsAfterTheFirstEnds) {
  IPXPORT* port = portBayPort1();
  ASSERT_TRUE(port);
  ipx->startDoc(port->PortId, nullptr);
  std::atomic<bool> started{false};
  // This startDoc blocks on the same port until the first job ends, and the flag records when it
  // returns.
  std::thread second([&] {
    ipx->startDoc(port->PortId, nullptr);
    started = true;
  });
  // Two seconds with no return show the second startDoc is waiting, not merely slow.
  sleepFor(2000);
  EXPECT_FALSE(started) << "waits while the first job runs";
  const Bytes first = patterned(10, 4);
  write(*port, first, first.size(), kPortFormJob);
  // Ending the first job lets the second startDoc return, so join does not hang.
  ipx->endDoc(port->PortId);
  second.join();
  EXPECT_TRUE(started);
  // The port is now in the second thread's job, and the writes below belong to it.
  EXPECT_TRUE(port->InJob);
  const Bytes next = patterned(20, 5);
  write(*port, next, next.size(), kPortFormJob);
  ipx->endDoc(port->PortId);
  Bytes both = first;
  both.insert(both.end(), next.begin(), next.end());
  EXPECT_EQ(pb().ipxJobData(1), both);
}

TEST_F(CorIpxJobs, AnAdapterGoneMidJobEndsTheJobWithinItsBound) {
  IPXPORT* port = jobOnASilentAdapter();
  ASSERT_TRUE(port);
  // Times endDoc against the unanswering adapter; the bound is scaled like the transport's own
  // waits.
  const auto began = Clock::now();
  ipx->endDoc(port->PortId);
  EXPECT_LT(Clock::now() - began, scaled(160'000)) << "two minutes, one end-job and one release attempt";
  EXPECT_FALSE(port->InJob);
  EXPECT_FALSE(port->Captured);
  // The job ends through the normal end path once, even though nothing answered.
  EXPECT_EQ(logCount("End Doc complete"), 1u);
  // The next job starts at once and fails its first write plainly.
  ipx->startDoc(port->PortId, nullptr);
  EXPECT_TRUE(port->InJob);
}

// A data packet that is never acknowledged fails the write that waits for
// it: status 1 and no bytes taken, though that write had filled and sent a
// packet of its own before.
TEST_F(CorIpxJobs, AWriteWhosePacketIsNeverAcknowledgedTakesNothing) {
  IPXPORT* port = jobOnASilentAdapter();
  ASSERT_TRUE(port);
  // The payload of one full packet.
  const std::uint32_t payload = ipx->maxPacket() - wire::kHeader;
  // Two full packets, so the write fills and sends one packet and then must wait for its
  // acknowledgement.
  const Bytes more = patterned(2 * payload, 9);
  std::uint16_t status = kPortFormJob;
  EXPECT_EQ(ipx->jobWrite(port->PortId, more.data(), static_cast<std::uint32_t>(more.size()), &status), 0);
  // The status reports the failure as NET_STATUS_UNREADABLE, and the result reports no bytes
  // taken.
  EXPECT_EQ(status, NET_STATUS_UNREADABLE);
  std::string error;
  // The adapter answers again before endDoc, so the job can be ended.
  ASSERT_TRUE(sim.apply("PB.silent = 0", ".", &error)) << error;
  ipx->endDoc(port->PortId);
  EXPECT_FALSE(port->InJob);
}

}  // namespace
}  // namespace wf::coripx::testing
