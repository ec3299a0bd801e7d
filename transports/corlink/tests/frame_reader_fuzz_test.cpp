// The frame reader against a hostile server: whatever comes back after an
// acknowledged request, the call ends in bounded time and memory, with 0 or
// 1 and a disconnection on any fault, and the next call reconnects.
#include <atomic>
#include <random>

#include "corlink_fixture.h"
#include "eventually.h"
#include "platform/byte_codec.h"
#include "platform/clock.h"

namespace wf::corlink::testing {
namespace {

using Bytes8 = std::vector<std::uint8_t>;

Bytes8 replyFrame(std::uint16_t length, std::uint32_t command, std::uint16_t block, std::size_t sent) {
  // Header fields: big-endian length at 0, 2 at byte 2, little-endian command at 3 to 6,
  // big-endian block length at 7 and 8. The rest is 0x5A up to `sent` bytes, never fewer than 9.
  // Length and `sent` are independent, so a frame can claim more or less than arrives; for
  // example, `replyFrame(100, ..., 50)` claims 100 bytes and sends 50.
  Bytes8 f(std::max<std::size_t>(9, sent), 0x5A);
  storeBe16(f.data(), length);
  f[2] = 2;
  storeLe32(f.data() + 3, command);
  storeBe16(f.data() + 7, block);
  return f;
}

class HostileServer : public CorLinkWorld {
 protected:
  // Each request is acknowledged; a command-9 request then gets `answer`'s bytes
  // and the pipe closes when `closeAfter` is set.
  void serve(std::function<Bytes8()> answer, bool closeAfter) {
    // Replaces any earlier fake server. Every request is acknowledged, and only requests whose
    // byte 3 is 9 get the crafted bytes.
    fake_.emplace("EVIL", [this, answer, closeAfter](NamedPipe& pipe) {
      for (;;) {
        auto request = FakeServer::readFrame(pipe, 2'000);
        if (request.empty()) return;
        FakeServer::acknowledge(pipe, request);
        if (request[3] != 9) continue;
        const Bytes8 bytes = answer();
        pipe.write(bytes.data(), bytes.size(), 2'000);
        // Counts answers on the fake's thread; the test thread reads the count, hence the atomic.
        ++answered_;
        if (closeAfter) return;
        // Whatever the client acknowledges is read and dropped.
        while (!FakeServer::readFrame(pipe, 200).empty()) {
        }
      }
    });
  }
  std::optional<FakeServer> fake_;
  std::atomic<int> answered_{0};
};

TEST_F(HostileServer, CraftedRepliesEndInZeroOrOneAndAFaultDisconnects) {
  struct Case {
    std::string what;
    Bytes8 bytes;
    std::uint32_t result;
  };
  // Only a well-formed reply with no data answers 0; every other case is a fault that must answer
  // 1.
  const std::vector<Case> cases = {
      {"final, no data", replyFrame(9, 0x00200009, 0, 9), 0},
      {"block length 7", replyFrame(16, 0x00200009, 7, 16), 1},
      {"block length 11", replyFrame(20, 0x00200009, 11, 20), 1},
      {"length below its block", replyFrame(12, 0x00200009, 10, 12), 1},
      {"length below 9", replyFrame(3, 0x00200009, 0, 9), 1},
      {"length over 512", replyFrame(513, 0x00200009, 0, 513), 1},
      {"length 0xFFFF", replyFrame(0xFFFF, 0x00200009, 0, 9), 1},
      {"data cut short", replyFrame(100, 0x00200009, 0, 50), 1},
      {"header cut short", Bytes8{0x00, 0x20, 0x02}, 1},
      {"nothing", Bytes8{}, 1},
  };
  CorLinkTransport& t = start(kLogFrames);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The old fake server goes before a new one listens on the same pipe names.
    fake_.reset();
    // For faulted cases the fake closes the pipe after answering, so the next case cannot reuse
    // that connection.
    serve([bytes = c.bytes] { return bytes; }, c.result != 0);
    ServerEntry* evil = t.servers().find("EVIL");
    // The entry still holds the previous case's request pipe, which led to a fake server that no
    // longer exists. The first case finds no entry and connects.
    if (evil) t.servers().disconnect(*evil, PipeKind::Request);  // the last server is gone
    if (!evil) evil = t.servers().connect("EVIL");
    ASSERT_TRUE(evil);
    // The fake server answers this request, so its byte 3 is 9. Sending must succeed before the
    // reply is read.
    ASSERT_EQ(t.servers().sendRequest(*evil, nullptr, nullptr, 0, kCmdNickname), 0u);
    Bytes reply;
    EXPECT_EQ(t.servers().readReply(*evil, &reply), c.result);
    // Any fault disconnects the server entry, so the next case reconnects.
    if (c.result) {
      EXPECT_FALSE(evil->connected);
    }
  }
}

// Frames around the 512-byte frame buffer: one that fills it exactly is
// taken whole, data and all; one byte more is a framing error before any
// of it is read into the buffer.
TEST_F(HostileServer, FramesAtTheBufferBoundAreTakenWholeOrRefused) {
  struct Case {
    std::uint16_t length;
    std::uint16_t block;
    std::uint32_t result;
  };
  const std::vector<Case> cases = {
      {511, 0, 0}, {512, 0, 0}, {513, 0, 1}, {511, 10, 0}, {512, 10, 0}, {513, 10, 1},
  };
  CorLinkTransport& t = start(kLogFrames);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "length " << c.length << ", block " << c.block);
    Bytes8 frame = replyFrame(c.length, 0x00200009, c.block, c.length);
    // The data after the header and block carries the pattern i×7 mod 256; for example, byte 19 is
    // 133. A shifted or dropped byte then changes `reply`. `expected` holds just those data bytes.
    for (std::size_t i = 9 + c.block; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 7);
    const Bytes expected(frame.begin() + 9 + c.block, frame.end());
    fake_.reset();
    serve([frame] { return frame; }, c.result != 0);
    ServerEntry* evil = t.servers().find("EVIL");
    if (evil) t.servers().disconnect(*evil, PipeKind::Request);  // the last case's server is gone
    if (!evil) evil = t.servers().connect("EVIL");
    ASSERT_TRUE(evil);
    ASSERT_EQ(t.servers().sendRequest(*evil, nullptr, nullptr, 0, kCmdNickname), 0u);
    Bytes reply;
    EXPECT_EQ(t.servers().readReply(*evil, &reply), c.result);
    if (c.result == 0) {
      // The reply is the frame minus its header and block; for example, 512 − 9 − 10 = 493 bytes.
      EXPECT_EQ(reply.size(), c.length - 9u - c.block);
      EXPECT_EQ(reply, expected);
    } else {
      EXPECT_TRUE(reply.empty());
      EXPECT_FALSE(evil->connected);
    }
  }
  t.shutdown();
  const std::string log = corcl32Log();
  EXPECT_NE(log.find("Framing error (frame length 513) from server EVIL"), std::string::npos) << log;
  // The log names the refused 513-byte frame and never the 512-byte one.
  EXPECT_EQ(log.find("Framing error (frame length 512)"), std::string::npos);
}

TEST_F(HostileServer, EndlessFramesStopAtTheMessageLimit) {
  // Non-final frames for ever: the reader gives up at 1 MiB.
  std::atomic<bool> stop{false};
  // After acknowledging the command-9 request, the script keeps sending the same 512-byte frame
  // until a write fails or `stop` is set. It reads the client's acknowledgement between frames.
  // Unlike the other replies, the command's byte 5 lacks the 0x20 bit.
  fake_.emplace("EVIL", [&](NamedPipe& pipe) {
    for (;;) {
      auto request = FakeServer::readFrame(pipe, 2'000);
      if (request.empty()) return;
      FakeServer::acknowledge(pipe, request);
      if (request[3] != 9) continue;
      const Bytes8 frame = replyFrame(512, 0x00000009, 0, 512);
      while (!stop && pipe.write(frame.data(), frame.size(), 2'000) == ERROR_SUCCESS) {
        FakeServer::readFrame(pipe, 2'000);  // the client's acknowledgement
      }
      return;
    }
  });
  CorLinkTransport& t = start(kLogFrames);
  ServerEntry* evil = t.servers().connect("EVIL");
  ASSERT_TRUE(evil);
  ASSERT_EQ(t.servers().sendRequest(*evil, nullptr, nullptr, 0, kCmdNickname), 0u);
  Bytes reply;
  // The reader gives up at the message limit, answering 1 with nothing in the reply.
  EXPECT_EQ(t.servers().readReply(*evil, &reply), 1u);
  EXPECT_TRUE(reply.empty());
  // Setting `stop` lets the write loop end even while writes keep succeeding.
  stop = true;
  t.shutdown();
  fake_.reset();  // its script reads `stop`
  EXPECT_NE(corcl32Log().find("Framing error (message over 1 MiB) from server EVIL"), std::string::npos);
}

TEST_F(HostileServer, RandomRepliesNeverHangOrCrash) {
  // A fixed seed makes every run send the same replies.
  std::mt19937 random(47);
  // `craft` runs on the fake's request thread; the mutex guards the generator.
  std::mutex m;
  auto craft = [&] {
    std::lock_guard hold(m);
    // One draw in four gives a block of 0 to 19 bytes; the rest give 10 or 0.
    const std::uint16_t block = std::uniform_int_distribution<int>(0, 3)(random) == 0
                                    ? static_cast<std::uint16_t>(random() % 20)
                                    : static_cast<std::uint16_t>(random() % 2 ? 10 : 0);
    // The claimed length (0 to 599) and the bytes sent (0 to 599) are drawn separately, so most
    // frames claim more or less than they carry.
    const std::uint16_t length = static_cast<std::uint16_t>(random() % 600);
    const std::uint32_t command = static_cast<std::uint32_t>(random());
    Bytes8 f = replyFrame(length, command, block, random() % 600);
    for (std::size_t i = 9; i < f.size(); ++i) f[i] = static_cast<std::uint8_t>(random());
    return f;
  };
  // With `closeAfter` set, every answer ends its connection, so each round reconnects.
  serve(craft, true);
  CorLinkTransport& t = start(0);
  for (int i = 0; i < 150; ++i) {
    ServerEntry* evil = t.servers().find("EVIL");
    if (!evil) evil = t.servers().connect("EVIL");
    ASSERT_TRUE(evil);
    // A failed send skips the round.
    if (t.servers().sendRequest(*evil, nullptr, nullptr, 0, kCmdNickname) != 0) continue;
    Bytes reply;
    const std::uint32_t r = t.servers().readReply(*evil, &reply);
    // Whatever the outcome, the reply never grows past the message limit.
    EXPECT_LE(reply.size(), kMessageLimit);
    if (r == 1) {
      EXPECT_FALSE(evil->connected);
    }
  }
  // More than 100 of the 150 rounds reached the reader with a crafted answer.
  EXPECT_GT(answered_.load(), 100);
  // The transport goes first, so no request is in flight when the fake server is destroyed.
  transport_.reset();
  fake_.reset();  // its script calls `craft`
}

}  // namespace
}  // namespace wf::corlink::testing
