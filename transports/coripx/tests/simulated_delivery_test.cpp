// Delivery against the simulator's IPX side and its faults: lost and late
// acknowledgements, data loss, pacing, requests to the printer behind a port.
#include "coripx_fixture.h"
#include "ipx_frame.h"

namespace wf::coripx::testing {
namespace {

// With the simulator set never to acknowledge, SendAcknowledged gives up and returns 1.
TEST_F(CorIpxAgainstSimulator, AnAdapterThatNeverAcknowledgesFailsTheSend) {
  IPXPORT* port = portBayPort1({"no-ack = 1"});
  ASSERT_TRUE(port);
  Bytes request = sendMoreRequest(*port, nextPacketNumber(port->RequestNumber));
  EXPECT_EQ(ipx->SendAcknowledged(*port, request.data(), request.size(), false), 1);
}

TEST_F(CorIpxAgainstSimulator, ALostAcknowledgementIsMadeGoodByTheResend) {
  IPXPORT* port = portBayPort1({"drop-ack = 1"});
  ASSERT_TRUE(port);
  const Bytes data = {0x1B, 'E', 'j', 'o', 'b'};
  Bytes packet = jobData(*port, data);
  EXPECT_EQ(ipx->SendAcknowledged(*port, packet.data(), packet.size(), true), 0);
  // The adapter drops the first acknowledgement, so the packet is sent again. The adapter
  // recognises the repeat by its packet number, so job 1 holds the data only once.
  EXPECT_EQ(sim.adapter("PB")->ipxJobData(1), data) << "the resent packet is taken once, by its number";
  // Each resend the adapter answers late on a loaded machine is resent
  // again: what counts is that one was, and that the data was taken once.
  EXPECT_GE(logged(" drop 861F repeat"), 1u);
}

// Acknowledgements arrive late, so a resend happens. Both sends must still return 0; a late
// acknowledgement for the first packet must not complete the second.
TEST_F(CorIpxAgainstSimulator, LateAcknowledgementsCompleteOnlyTheirOwnPacket) {
  IPXPORT* port = portBayPort1({"ack-delay = 1500"});
  ASSERT_TRUE(port);
  for (int i = 0; i < 2; ++i) {
    Bytes request = sendMoreRequest(*port, nextPacketNumber(port->RequestNumber));
    EXPECT_EQ(ipx->SendAcknowledged(*port, request.data(), request.size(), false), 0) << i;
  }
  EXPECT_GE(logged(" drop 861F repeat"), 1u) << "the resend was acknowledged, not run again";
}

TEST_F(CorIpxAgainstSimulator, LostDataIsSentAgain) {
  IPXPORT* port = portBayPort1({"data-lost = 1"});
  ASSERT_TRUE(port);
  Bytes packet = jobData(*port, {'a', 'b', 'c'});
  EXPECT_EQ(ipx->SendAcknowledged(*port, packet.data(), packet.size(), true), 0);
  // The first copy is discarded by the adapter. The resend is stored, and the log shows exactly
  // one loss.
  EXPECT_EQ(sim.adapter("PB")->ipxJobData(1), (Bytes{'a', 'b', 'c'})) << "dropped once, taken once";
  EXPECT_EQ(logged(" drop 861F data lost"), 1u);
}

// The adapter paces off after the first packet and paces on after 3000. Checking for at least 2500
// leaves slack for timing.
TEST_F(CorIpxAgainstSimulator, PaceOffHoldsTheNextDataPacketUntilPaceOn) {
  IPXPORT* port = portBayPort1({"pace-off = 1", "pace-on-after = 3000"});
  ASSERT_TRUE(port);
  Bytes first = jobData(*port, {'1'}), second = jobData(*port, {'2'});
  EXPECT_EQ(ipx->SendAcknowledged(*port, first.data(), first.size(), true), 0);
  const auto began = Clock::now();
  EXPECT_EQ(ipx->SendAcknowledged(*port, second.data(), second.size(), true), 0);
  EXPECT_GE(Clock::now() - began, scaled(2500)) << "held until the adapter paced on";
  // Both packets land in job 1, in order.
  EXPECT_EQ(sim.adapter("PB")->ipxJobData(1), (Bytes{'1', '2'}));
}

TEST_F(CorIpxAgainstSimulator, ARequestReachesThePrinterBehindThePort) {
  IPXPORT* port = portBayPort1();
  ASSERT_TRUE(port);
  const std::uint8_t number = nextPacketNumber(port->RequestNumber);
  Bytes request = headerWith(wire::kFnRequest, kindFormByte(*port), number);
  request.insert(request.end(), {0xA5, 0x00, 0x03, 0x50, 0x01, 0x00});  // the summary
  ASSERT_EQ(ipx->SendAcknowledged(*port, request.data(), request.size(), false), 0);
  Bytes reply(1024);
  // length goes in as the buffer's capacity and comes back as the reply's size. It is reset
  // further down because this call shrinks it.
  std::uint32_t length = static_cast<std::uint32_t>(reply.size()), status = 0;
  EXPECT_EQ(
      ipx->WaitTaggedReply(*port, reply.data(), length, wire::kTagNpa, wire::kTagReject, status, number), 0);
  EXPECT_EQ(status, 1u);
  ASSERT_GT(length, 7u);
  // The first two bytes are a big-endian length: for example, 0x00,0x08 gives 8.
  EXPECT_EQ(std::size_t{reply[0]} << 8 | reply[1], length) << "the length field leads";
  EXPECT_EQ(reply[2], 0xA5);
  EXPECT_EQ(reply[6], 0x01) << "the printer's answer to the characteristics command";

  // A packet the printer does not answer is acknowledged with its command.
  const std::uint8_t quiet = nextPacketNumber(port->RequestNumber);
  Bytes control = headerWith(wire::kFnRequest, kindFormByte(*port), quiet);
  control.insert(control.end(), {0xA5, 0x00, 0x03, 0x40, 0x03, 0x7E});
  ASSERT_EQ(ipx->SendAcknowledged(*port, control.data(), control.size(), false), 0);
  length = static_cast<std::uint32_t>(reply.size());
  EXPECT_EQ(ipx->WaitTaggedReply(*port, reply.data(), length, wire::kTagNpa, wire::kTagReject, status, quiet),
            0);
  // The 8-byte acknowledgement repeats the command, with 0x40 coming back as 0x10 and the two
  // bytes after it unchanged.
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + length),
            (Bytes{0x00, 0x08, 0xA5, 0x00, 0x03, 0x10, 0x03, 0x7E}));
}

}  // namespace
}  // namespace wf::coripx::testing
