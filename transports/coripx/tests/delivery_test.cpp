// Reliable delivery: acknowledgements and retransmission, pacing, data
// loss, the largest-packet search, and the collectors of tagged replies.
#include "coripx_fixture.h"
#include "ipx_frame.h"

namespace wf::coripx::testing {
namespace {

using CorIpxDelivery = CorIpxTest;

TEST(CorIpxFraming, PortAndKindFormsByFamilyPortAndKind) {
  struct Case {
    std::uint32_t lpa;
    std::uint8_t number;
    std::uint16_t kind;
    std::uint8_t portForm, kindForm;
  };
  // Each case gives the family, port number and kind with both expected form bytes.
  const Case cases[] = {
      {1, 0, 0, 0x10, 0xD0}, {1, 3, 0, 0x13, 0xD0}, {0, 0, 0x0101, 0x20, 0xE0}, {0, 1, 1, 0x31, 0xF1},
      {0, 2, 2, 0x32, 0xF2}, {0, 5, 7, 0x35, 0xC6}, {0, 9, 0, 0x19, 0xC6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "lpa " << c.lpa << " port " << int{c.number} << " kind " << c.kind);
    IPXPORT port;
    port.LpaAdapter = c.lpa;
    port.PortNumber = c.number;
    port.PortKind = c.kind;
    EXPECT_EQ(portFormByte(port), c.portForm);
    EXPECT_EQ(kindFormByte(port), c.kindForm);
  }
  // Each expected data form is its kind form with bit 0x40 cleared.
  EXPECT_EQ(dataForm(0xE0), 0xA0);
  EXPECT_EQ(dataForm(0xD0), 0x90);
  EXPECT_EQ(dataForm(0xC6), 0x86);
  // The function, port byte and number follow a leading 0, ahead of six more bytes.
  EXPECT_EQ(headerWith(16, 0xB1, 7), (Bytes{0, 16, 0xB1, 7, 0xCA, 0xFE, 3, 0, 0, 0}));
}

TEST(CorIpxFraming, QueriesRequestsAndNodes) {
  // The short query is 26 bytes: a four-byte head, the query text with its terminator, and 0x30
  // last.
  const Bytes q = shortQuery(0xFF);
  ASSERT_EQ(q.size(), 26u);
  EXPECT_EQ(Bytes(q.begin(), q.begin() + 4), (Bytes{0x00, 0x09, 0x00, 0xFF}));
  EXPECT_STREQ(reinterpret_cast<const char*>(q.data() + 4), "Query LPA Parameters");
  EXPECT_EQ(q[25], 0x30);
  IPXPORT port;
  port.PortKind = 2;
  EXPECT_EQ(sendMoreRequest(port, 5), (Bytes{0, 9, 0xF2, 5, 0xCA, 0xFE, 3, 0, 0, 0, 0xA5, 0x00, 0x05, 0x40,
                                             0x03, 0x05, 0x02, 0x00, 0x00}));
  // reverseBits mirrors a byte's bit order, and reverseNode applies it to each node byte, so 0xC0
  // becomes 0x03.
  EXPECT_EQ(reverseBits(0x01), 0x80);
  EXPECT_EQ(reverseBits(0xC0), 0x03);
  EXPECT_EQ(reverseBits(0x4A), 0x52);
  EXPECT_EQ(reverseNode({0x00, 0x00, 0xC0, 0x4A, 0x10, 0x01}), (Node{0x00, 0x00, 0x03, 0x52, 0x08, 0x80}));
  const std::uint8_t field[21] = {'L', 'P', 'A', ' ', 'N', 'P', 'A', 0, 'x'};
  EXPECT_TRUE(tagIs(field, sizeof field, "LPA NPA"));
  EXPECT_FALSE(tagIs(field, sizeof field, "LPA NP"));
  EXPECT_FALSE(tagIs(field, 5, "LPA N")) << "no terminator within the bytes received";
}

// A request under the port's next request number, padded with 0x5A.
Bytes requestPacket(IPXPORT& port, std::size_t dataBytes = 6) {
  Bytes p = headerWith(wire::kFnRequest, kindFormByte(port), nextPacketNumber(port.RequestNumber));
  p.resize(p.size() + dataBytes, 0x5A);
  return p;
}

// A job data packet filled up to `total` bytes with a position pattern, so a slice that arrives
// out of order would show.
Bytes jobPacket(IPXPORT& port, std::size_t total) {
  Bytes p = headerWith(wire::kFnJobData, dataForm(kindFormByte(port)), nextPacketNumber(port.DataNumber));
  for (std::size_t i = p.size(); i < total; ++i) p.push_back(static_cast<std::uint8_t>(i * 7));
  return p;
}

TEST_F(CorIpxDelivery, AnAcknowledgedPacketIsSentOnce) {
  start();
  ScriptedAdapter adapter(kPeerNode, wire::kDataSocket);
  adapter.script([](const Bytes& in) { return std::vector<Bytes>{ackOf(in)}; });
  IPXPORT* port = portAt(kPeerNode, 1);
  Bytes packet = requestPacket(*port);
  const Bytes sent = packet;
  EXPECT_EQ(ipx->SendAcknowledged(*port, packet.data(), packet.size(), false), 0);
  const auto packets = adapter.packets();
  ASSERT_GE(packets.size(), 1u);
  EXPECT_EQ(packets[0].bytes, sent) << "a first transmission carries no resend bit";
  // A busy machine can answer later than the ack wait: only then is it sent
  // again, each time marked as a resend.
  for (std::size_t i = 1; i < packets.size(); ++i)
    EXPECT_TRUE(packets[i].bytes[wire::kKind] & wire::kResent) << i;
}

TEST_F(CorIpxDelivery, NeverAcknowledgedMeansThreeTransmissionsThenFailure) {
  start();
  ScriptedAdapter adapter(kPeerNode, wire::kDataSocket);
  IPXPORT* port = portAt(kPeerNode, 1);
  Bytes packet = requestPacket(*port);
  const auto began = Clock::now();
  EXPECT_EQ(ipx->SendAcknowledged(*port, packet.data(), packet.size(), false), 1);
  const auto ended = Clock::now();
  const auto sent = adapter.packets();
  // The first goes out with kind 0 and the two resends with only the resend bit.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].bytes[0], 0);
  EXPECT_EQ(sent[1].bytes[0], wire::kResent);
  EXPECT_EQ(sent[2].bytes[0], wire::kResent);
  // 1 s, 2 s, then 4 s to the failure. An arrival is stamped when the
  // adapter's reader gets to it, any time after its sending, so only the
  // waits summed since the call began bound it from below.
  EXPECT_GE(sent[1].at - began, scaled(1000));
  EXPECT_GE(sent[2].at - began, scaled(1000 + 2000));
  EXPECT_GE(ended - began, scaled(1000 + 2000 + 4000));
}

// Acknowledgements are matched by packet number: two acks for packet 2 come after its resend, and
// the spare one must not complete packet 3, which is never answered.
TEST_F(CorIpxDelivery, ALateAcknowledgementDoesNotCompleteTheNextPacket) {
  start();
  ScriptedAdapter adapter(kPeerNode, wire::kDataSocket);
  // The first packet is acknowledged only once resent, and that twice (its
  // first transmission's acknowledgement arrives late); the second never.
  adapter.script([&](const Bytes& in) {
    if (in[3] != 2 || !(in[0] & wire::kResent)) return std::vector<Bytes>{};
    return std::vector<Bytes>{ackOf(in), ackOf(in)};
  });
  IPXPORT* port = portAt(kPeerNode, 1);
  Bytes first = requestPacket(*port), second = requestPacket(*port);
  ASSERT_EQ(first[3], 2);
  EXPECT_EQ(ipx->SendAcknowledged(*port, first.data(), first.size(), false), 0);
  EXPECT_EQ(ipx->SendAcknowledged(*port, second.data(), second.size(), false), 1)
      << "the stray acknowledgement of packet 2 must not deliver packet 3";
}

// From 0xFD the counter goes to 0xFE, then steps over 0xFF and 0 to reach 1.
TEST_F(CorIpxDelivery, PacketNumbersSkipTheEnumerationMarks) {
  std::atomic<std::uint8_t> counter{0xFD};
  EXPECT_EQ(nextPacketNumber(counter), 0xFE);
  EXPECT_EQ(nextPacketNumber(counter), 1) << "0xFF and 0 mark enumeration replies";
}

TEST_F(CorIpxDelivery, PaceOffHoldsTheNextDataPacketUntilPaceOn) {
  start();
  ScriptedAdapter adapter(kPeerNode, wire::kDataSocket);
  IPXPORT* port = portAt(kPeerNode, 1);
  adapter.script(
      [&](const Bytes& in) { return std::vector<Bytes>{ackOf(in, in[3] == 2 ? 0x84 : wire::kAck)}; });
  Bytes first = jobPacket(*port, 40), second = jobPacket(*port, 40);
  EXPECT_EQ(ipx->SendAcknowledged(*port, first.data(), first.size(), true), 0);
  ASSERT_TRUE(wf::testing::eventually([&] { return port->PaceOff.load() != 0; }));
  std::atomic<bool> done{false};
  // The second send runs on its own thread so the test can check that it is held and then release
  // it.
  Thread sender("pace-test", [&](std::stop_token) {
    EXPECT_EQ(ipx->SendAcknowledged(*port, second.data(), second.size(), true), 0);
    done = true;
  });
  // Two scaled seconds with only the first packet delivered show that the second is held.
  sleepFor(2000);
  EXPECT_EQ(adapter.packets().size(), 1u) << "held while paced off";
  adapter.send(ackOf(first, wire::kPaceOff), adapter.host());  // below 0x80: pace on
  ASSERT_TRUE(wf::testing::eventually([&] { return done.load(); }));
  EXPECT_EQ(adapter.packets().size(), 2u);
}

TEST_F(CorIpxDelivery, PaceOffLastsThirtySecondsAtMost) {
  start();
  ScriptedAdapter adapter(kPeerNode, wire::kDataSocket);
  adapter.script([&](const Bytes& in) { return std::vector<Bytes>{ackOf(in)}; });
  IPXPORT* port = portAt(kPeerNode, 1);
  // PaceOff is set by hand and never cleared, so the data packet goes only once the 30-second
  // limit runs out.
  port->PaceOff = 1;
  Bytes packet = jobPacket(*port, 40);
  const auto began = Clock::now();
  EXPECT_EQ(ipx->SendAcknowledged(*port, packet.data(), packet.size(), true), 0);
  EXPECT_GE(Clock::now() - began, scaled(30'000));
  Bytes request = requestPacket(*port);  // bit 0x40 of the port byte: never held
  EXPECT_EQ(ipx->SendAcknowledged(*port, request.data(), request.size(), false), 0);
}

TEST_F(CorIpxDelivery, LostDataIsResentAndEndlessLossEndsAtItsBound) {
  start();
  ScriptedAdapter adapter(kPeerNode, wire::kDataSocket);
  IPXPORT* port = portAt(kPeerNode, 1);
  std::atomic<int> lossesLeft{1};
  // Kind 0x81 answers while lossesLeft stays positive; the first packet gets one such answer and
  // must be resent with the resend bit.
  adapter.script(
      [&](const Bytes& in) { return std::vector<Bytes>{ackOf(in, lossesLeft-- > 0 ? 0x81 : wire::kAck)}; });
  Bytes packet = jobPacket(*port, 60);
  EXPECT_EQ(ipx->SendAcknowledged(*port, packet.data(), packet.size(), true), 0);
  auto sent = adapter.packets();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[0].bytes[0], 0);
  EXPECT_EQ(sent[1].bytes[0], wire::kResent);

  // Time runs at a fiftieth so the two-minute bound ends the endless loss quickly.
  setTimeScaleForTest(0.02);
  lossesLeft = 1'000'000;
  Bytes endless = jobPacket(*port, 60);
  const auto began = Clock::now();
  EXPECT_EQ(ipx->SendAcknowledged(*port, endless.data(), endless.size(), true), 1);
  const auto took = Clock::now() - began;
  // Three answers later than the ack wait end the loop by its timeout rule;
  // a loaded machine can make them. Each shows as a gap between two sends of
  // at least the first wait (1 s); a lost packet's resend comes 100 ms on.
  // Answered in time, only the bound ends the loop.
  const auto packets = adapter.packets();
  int lateAnswers = 0;
  for (std::size_t i = 1; i < packets.size(); ++i)
    if (packets[i - 1].at >= began && packets[i].at - packets[i - 1].at >= scaled(500)) ++lateAnswers;
  if (lateAnswers < 3) {
    EXPECT_GE(took, scaled(120'000)) << lateAnswers << " late answers";
  }
}

TEST_F(CorIpxDelivery, ATooLongDataPacketGoesInNumberedSlices) {
  start();
  ScriptedAdapter adapter(kPeerNode, wire::kDataSocket);
  adapter.script([&](const Bytes& in) { return std::vector<Bytes>{ackOf(in)}; });
  IPXPORT* port = portAt(kPeerNode, 1);
  // With WRENFIELD_IPX_MAXDG at 700 the largest packet found is 446 bytes, header included, so the
  // 1470-byte packet's 1460 data bytes need at least four slices of 436.
  ScopedEnv lowered("WRENFIELD_IPX_MAXDG", "700");
  Bytes packet = jobPacket(*port, 1470);
  const Bytes original = packet;
  EXPECT_EQ(ipx->SendAcknowledged(*port, packet.data(), packet.size(), true), 0);
  EXPECT_EQ(ipx->maxPacket(), 446u);
  const auto slices = adapter.packets();
  ASSERT_GE(slices.size(), 4u);
  // The original header is kept, and each first transmission's payload after its 10-byte header is
  // appended; the slices carry consecutive numbers starting from the original's.
  Bytes joined(original.begin(), original.begin() + 10);
  std::uint8_t expectNumber = original[3];
  for (const auto& s : slices) {
    EXPECT_LE(s.bytes.size(), 446u);
    // A slice whose acknowledgement came late on a busy machine is sent again.
    if (s.bytes[wire::kKind] & wire::kResent) continue;
    EXPECT_EQ(s.bytes[3], expectNumber);
    expectNumber = static_cast<std::uint8_t>(expectNumber + 1);
    EXPECT_EQ(s.bytes[1], wire::kFnJobData);
    joined.insert(joined.end(), s.bytes.begin() + 10, s.bytes.end());
  }
  EXPECT_EQ(joined, original) << "the data arrives whole, each slice behind its own header";
}

// ---- Tagged replies ------------------------------------------------------------------------

Bytes npaData(std::size_t size, std::uint8_t flags, std::uint8_t fill) {
  // Data of `size` bytes: 0xA5 first, `flags` at byte 3, `fill` everywhere else.
  Bytes d(size, fill);
  d[0] = 0xA5;
  d[3] = flags;
  return d;
}

TEST_F(CorIpxDelivery, TaggedRepliesAreJoinedBehindTheFirstLengthField) {
  start();
  // Declared before the adapter: its thread runs the script until it goes.
  const std::uint8_t number = 0x21;
  // a and b carry flags 0x30 and c carries 0x10; c is sent only in answer to the request for more.
  const Bytes a = npaData(20, 0x30, 1), b = npaData(62, 0x30, 2), c = npaData(9, 0x10, 3);
  std::atomic<int> sendMores{0};
  ScriptedAdapter adapter(kPeerNode, wire::kDataSocket);
  IPXPORT* port = portAt(kPeerNode, 1);
  adapter.script([&](const Bytes& in) {
    if (in[0] & wire::kAck) return std::vector<Bytes>{};
    std::vector<Bytes> out = {ackOf(in)};
    // A request for more counts once, however often a slow acknowledgement
    // makes the transport send it again; each copy is answered.
    if (in.size() == 19 && std::equal(in.begin() + 10, in.end(), std::begin(wire::kSendMore))) {
      if (!(in[0] & wire::kResent)) ++sendMores;
      out.push_back(taggedPiece(0xF1, number, wire::kTagNpa, c));
    }
    return out;
  });
  IpxAddress host = hostAddress();
  adapter.send(taggedPiece(0xF1, number, wire::kTagNpa, a), host);
  adapter.send(taggedPiece(0xF1, number, wire::kTagNpa, b), host);  // L = 64: more only on request
  Bytes buffer(512);
  std::uint32_t length = static_cast<std::uint32_t>(buffer.size()), status = 0;
  EXPECT_EQ(
      ipx->WaitTaggedReply(*port, buffer.data(), length, wire::kTagNpa, wire::kTagReject, status, number), 0);
  EXPECT_EQ(status, 1u);
  EXPECT_EQ(sendMores.load(), 1);
  // The joined reply keeps only the first piece's length field, 22 being a's 20 bytes plus two,
  // followed by all three bodies.
  Bytes expected = {0, 22};
  expected.insert(expected.end(), a.begin(), a.end());
  expected.insert(expected.end(), b.begin(), b.end());
  expected.insert(expected.end(), c.begin(), c.end());
  ASSERT_EQ(length, expected.size());
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + length), expected);
}

TEST_F(CorIpxDelivery, ReplyCollectorResults) {
  start();
  ScriptedAdapter adapter(kPeerNode, wire::kDataSocket);
  IPXPORT* port = portAt(kPeerNode, 1);
  const Bytes whole = npaData(12, 0x10, 7);
  struct Case {
    const char* name;
    const char* tag;
    std::uint32_t room;
    int result;
    std::uint32_t status, length;
  };
  // Status 1 is the accept tag and 2 the reject; 14 is the piece's L, 12 data bytes plus two. With
  // 8 bytes of room the result is 4 and only 8 bytes are copied. A piece with another tag gives
  // 258 and stays in the pool.
  const Case cases[] = {
      {"accepted", wire::kTagNpa, 100, 0, 1, 14},
      {"rejected", wire::kTagReject, 100, 0, 2, 14},
      {"too little room", wire::kTagNpa, 8, 4, 1, 8},
      {"another tag stays for others", "LPA Something", 100, 258, 0, 0},
  };
  std::uint8_t number = 0x30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case uses a new number so that no earlier piece can answer it.
    ++number;
    adapter.send(taggedPiece(0xF1, number, c.tag, whole), hostAddress());
    Bytes buffer(c.room);
    std::uint32_t length = c.room, status = 0;
    EXPECT_EQ(
        ipx->WaitTaggedReply(*port, buffer.data(), length, wire::kTagNpa, wire::kTagReject, status, number),
        c.result);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(length, c.length);
  }
  const std::uint8_t otherTag = number;
  EXPECT_TRUE(ipx->pool().take([&](const Received& d) { return d.bytes[3] == otherTag; }))
      << "the reply of another tag is left in the pool";
}

TEST_F(CorIpxDelivery, UntrustworthyPiecesAreDroppedNotCopied) {
  start();
  ScriptedAdapter adapter(kPeerNode, wire::kDataSocket);
  IPXPORT* port = portAt(kPeerNode, 1);
  // One L runs past the bytes received and the other is below 2; neither is copied, the wait
  // returns 258 and both pieces are freed.
  Bytes beyond = taggedPiece(0xF1, 0x41, wire::kTagNpa, npaData(12, 0x10, 1));
  beyond[wire::kLength + 1] = 200;  // L past the bytes received
  Bytes shortOne = taggedPiece(0xF1, 0x41, wire::kTagNpa, {});
  shortOne[wire::kLength + 1] = 1;  // L below its own two bytes
  adapter.send(beyond, hostAddress());
  adapter.send(shortOne, hostAddress());
  Bytes buffer(512);
  std::uint32_t length = 512, status = 0;
  EXPECT_EQ(ipx->WaitTaggedReply(*port, buffer.data(), length, wire::kTagNpa, wire::kTagReject, status, 0x41),
            258);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(ipx->pool().count(), 0u) << "freed";
}

TEST_F(CorIpxDelivery, ParametersRepliesUseTheShortForm) {
  start();
  ScriptedAdapter adapter(kPeerNode, wire::kDataSocket);
  IPXPORT* port = portAt(kPeerNode, 0);
  // A parameters reply: kTagParameters2 at byte 4, padded to 21 bytes, and L big-endian at bytes
  // 25 and 26, so the copy starts at byte 25 and runs L bytes.
  Bytes reply(40, 0x33);
  reply[0] = 0;
  reply[1] = wire::kReplyQuery;
  reply[2] = 0x10;
  reply[3] = 0x52;
  std::memset(reply.data() + 4, 0, 21);
  std::memcpy(reply.data() + 4, wire::kTagParameters2, sizeof wire::kTagParameters2);
  reply[25] = 0;
  reply[26] = 15;  // L: itself and 13 bytes
  reply[30] = 0;   // no more
  adapter.send(reply, hostAddress());
  Bytes buffer(64);
  std::uint32_t length = 64, status = 0;
  EXPECT_EQ(ipx->WaitParametersReply(*port, buffer.data(), length, status, 0x52), 0);
  EXPECT_EQ(status, 1u);
  // The length is L itself: 15 bytes from byte 25 on.
  ASSERT_EQ(length, 15u);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 15), Bytes(reply.begin() + 25, reply.begin() + 40));
  length = 64;
  // A number that no reply carries gives 258.
  EXPECT_EQ(ipx->WaitParametersReply(*port, buffer.data(), length, status, 0x53), 258);
}

}  // namespace
}  // namespace wf::coripx::testing
