// IPX datagrams between real processes: the test process and helper
// processes each bind sockets in one segment.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "hex_bytes.h"
#include "hostile_places.h"
#include "platform/file_lock.h"
#include "platform/ipx.h"
#include "platform/runtime_dir.h"
#include "platform/trace.h"
#include "platform/unique_fd.h"
#include "platform_child.h"
#include "test_dirs.h"

namespace wf {
namespace {

using testing::hex;
using testing::IpxDatagram;
using testing::PlatformChild;

// The test process keeps the default address (network 1, the workstation node).
constexpr const char* kOwnNode = "020057460001";

// Builds a socket address from hex text. hex() turns 8 digits into the 4 network bytes and 12
// digits into the 6 node bytes; memcpy copies exactly those counts.
SOCKADDR_IPX address(const char* net, const char* node, std::uint16_t socket) {
  IpxAddress a;
  const std::string n = hex(net), d = hex(node);
  std::memcpy(a.network.data(), n.data(), 4);
  std::memcpy(a.node.data(), d.data(), 6);
  a.socket = socket;
  return a.toSockaddr();
}

// A helper process whose own node is `node`.
std::unique_ptr<PlatformChild> childWithNode(const char* node) {
  ::setenv("WRENFIELD_IPX_ADDRESS", (std::string("00000001:") + node).c_str(), 1);
  // The variable exists only while the child is being created. The child starts with that node,
  // while this process and later children keep their own.
  auto child = std::make_unique<PlatformChild>();
  ::unsetenv("WRENFIELD_IPX_ADDRESS");
  return child;
}

// Every socket bound here sends packet type 17, which the receiving checks expect. Broadcast stays
// off unless asked for.
std::unique_ptr<IpxSocket> bound(SOCKADDR_IPX at, bool broadcast = false) {
  auto s = std::make_unique<IpxSocket>();
  EXPECT_EQ(s->bind(at), 0);
  s->setPacketType(17);
  s->setBroadcast(broadcast);
  return s;
}

std::string receive(IpxSocket& s, std::size_t capacity = 2048, int* error = nullptr) {
  // Waits up to 10 seconds, so a datagram that never comes fails the test instead of hanging it.
  if (s.waitReadable(10'000) != 1) {
    ADD_FAILURE() << "nothing arrived";
    return {};
  }
  std::vector<char> buffer(capacity);
  const IpxIo r = s.receiveFrom(buffer.data(), buffer.size(), nullptr, nullptr);
  if (error) *error = r.error;
  // r.bytes is what was copied, at most `capacity`. When a datagram is cut short, the caller still
  // gets its first `capacity` bytes, and the error comes through *error.
  return std::string(buffer.data(), static_cast<std::size_t>(r.bytes));
}

TEST(Ipx, RoundTripCarriesTheExactHeader) {
  // A bare UDP socket posing as 00000001:0000C0001122:5000 sees the wire bytes.
  const wf::UniqueFd udp(::socket(AF_INET, SOCK_DGRAM, 0));
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof at;
  ASSERT_EQ(::bind(udp.get(), reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  // Bounds the recv below, so a datagram that never comes ends the test instead of blocking it.
  const timeval bounded{10, 0};
  ::setsockopt(udp.get(), SOL_SOCKET, SO_RCVTIMEO, &bounded, sizeof bounded);
  ::getsockname(udp.get(), reinterpret_cast<sockaddr*>(&at), &len);
  // An address's name file lives in the runtime directory and holds the UDP port to send to. A
  // shared lock on the file marks the name as held by a live owner.
  const auto dir = *runtimePath("ipx");
  ASSERT_TRUE(ensurePrivateDir(dir, true, nullptr));
  auto lock = FileLock::open(dir / "00000001-0000C0001122-5000");
  // The lock object lives until the end of the test, so the name is never treated as left behind
  // while the child sends to it.
  ASSERT_TRUE(lock && lock->tryShared());
  std::ofstream(dir / "00000001-0000C0001122-5000") << ntohs(at.sin_port);

  auto child = childWithNode("0000C0AABBCC");
  ASSERT_EQ(child->ipxBind("a", "00000001:0000C0AABBCC:4321"), "00000001:0000C0AABBCC:4321");
  ASSERT_EQ(child->ipxSend("a", "00000001:0000C0001122:5000", "01020304"), 4);
  std::uint8_t wire[64];
  const ssize_t n = ::recv(udp.get(), wire, sizeof wire, 0);
  // 34 bytes: a 30-byte header in front of the 4 payload bytes, with nothing padded.
  ASSERT_EQ(n, 34);
  EXPECT_EQ(testing::toHex({reinterpret_cast<char*>(wire), 34}),
            "FF FF 00 22 00 11 00 00 00 01 00 00 C0 00 11 22 50 00 "
            "00 00 00 01 00 00 C0 AA BB CC 43 21 01 02 03 04");

  // The answer goes back through a real socket: source and type as sent.
  auto self = bound(address("00000000", "000000000000", 0));
  SOCKADDR_IPX name{};
  ASSERT_EQ(self->localName(name), 0);
  const std::uint16_t number = IpxAddress::from(name).socket;
  EXPECT_GE(number, kIpxFirstDynamicSocket);
  EXPECT_LE(number, kIpxLastDynamicSocket);
  char to[32];
  // The child reaches this socket through this process's own node and the number the bind picked.
  std::snprintf(to, sizeof to, "00000001:%s:%04X", kOwnNode, number);
  ASSERT_EQ(child->ipxSend("a", to, "CAFE"), 2);
  char buffer[16];
  SOCKADDR_IPX from{};
  std::uint8_t type = 0;
  ASSERT_EQ(self->waitReadable(10'000), 1);
  const IpxIo r = self->receiveFrom(buffer, sizeof buffer, &from, &type);
  EXPECT_EQ(r.bytes, 2);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(type, 17);
  // `from` carries the child's full address, including the socket 0x4321 it bound, and the type it
  // sent.
  EXPECT_EQ(IpxAddress::from(from), IpxAddress::from(address("00000001", "0000C0AABBCC", 0x4321)));
}

TEST(Ipx, DatagramsWhoseHeaderDisagreesAreDroppedWithATrace) {
  std::vector<std::string> traces;
  // Traces are collected so the dropped datagrams can be counted. The sink is cleared before the
  // count, while `traces` still exists.
  setPlatformTraceSink([&](std::string_view line) { traces.emplace_back(line); });
  auto self = bound(address("00000001", kOwnNode, 0x5100));
  const auto dir = *runtimePath("ipx");
  // Reading the socket's port from its name file lets raw UDP datagrams reach it directly, so
  // headers the platform would never build can be fed in.
  std::ifstream file(dir / (std::string("00000001-") + kOwnNode + "-5100"));
  int port = 0;
  file >> port;
  ASSERT_GT(port, 0);
  const wf::UniqueFd udp(::socket(AF_INET, SOCK_DGRAM, 0));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  auto send = [&](const std::string& bytes) {
    ::sendto(udp.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  };
  // Each datagram below starts with four bytes that vary by case, followed by this shared header
  // and two payload bytes.
  const std::string header = "00 11 00 00 00 01 02 00 57 46 00 01 51 00 00 00 00 01 00 00 00 00 00 09 40 00";
  send(hex("FF FF 00 30 " + header + " AA BB"));  // length says 48, 32 arrived
  send(hex("12 34 00 20 " + header + " AA BB"));  // checksum is not FFFF
  send(hex("FF FF"));                             // not even a header
  send(hex("FF FF 00 20 " + header + " CC DD"));  // good
  // Only the well-formed last datagram is delivered. Each of the three before it is skipped and
  // leaves one trace line, giving a count of 3.
  EXPECT_EQ(receive(*self), hex("CC DD"));
  setPlatformTraceSink({});
  EXPECT_EQ(traces.size(), 3u);
}

TEST(Ipx, BroadcastReachesItsNetworkAndNumberOnlyNotTheSender) {
  // a and b share network 1 and socket 0x83C1. other has one socket on network 2 with that number,
  // and one on network 1 with a different number.
  auto a = childWithNode("0000C0000001");
  auto b = childWithNode("0000C0000002");
  auto other = childWithNode("0000C0000003");
  a->ipxBind("s", "00000001:0000C0000001:83C1");
  b->ipxBind("s", "00000001:0000C0000002:83C1");
  other->ipxBind("net2", "00000002:0000C0000003:83C1");
  other->ipxBind("othernumber", "00000001:0000C0000003:861C");

  auto sender = bound(address("00000001", kOwnNode, 0x83C1));
  const std::string query = "Query";
  // Refused without the option; nothing goes out.
  EXPECT_EQ(sender->sendTo(query.data(), query.size(), address("00000001", "FFFFFFFFFFFF", 0x83C1)).error,
            WSAEACCES);
  // Once the option is set, a send to network 0 with the all-ones node goes to the sender's own
  // network 1.
  sender->setBroadcast(true);
  // Network 0 is the sender's own.
  EXPECT_EQ(sender->sendTo(query.data(), query.size(), address("00000000", "FFFFFFFFFFFF", 0x83C1)).bytes, 5);

  const IpxDatagram expected{"00000001:" + std::string(kOwnNode) + ":83C1", 17, hex("51 75 65 72 79")};
  EXPECT_EQ(a->ipxReceive("s"), expected);
  EXPECT_EQ(b->ipxReceive("s"), expected);
  // The others' first datagram is a later unicast marker: the broadcast never reached them.
  const std::string marker = "4D";
  // The markers are sent after the broadcast. If the broadcast had reached either of other's
  // sockets, that socket would return it first instead of the marker.
  EXPECT_EQ(sender->sendTo(marker.data(), 1, address("00000002", "0000C0000003", 0x83C1)).error, 0);
  EXPECT_EQ(sender->sendTo(marker.data(), 1, address("00000001", "0000C0000003", 0x861C)).error, 0);
  const IpxDatagram markerFromMe{"00000001:" + std::string(kOwnNode) + ":83C1", 17, hex("34")};
  EXPECT_EQ(other->ipxReceive("net2"), markerFromMe);
  EXPECT_EQ(other->ipxReceive("othernumber"), markerFromMe);
  // Nor the sender itself.
  EXPECT_EQ(sender->waitReadable(0), 0);

  // A broadcast to network 2 reaches only network 2.
  a->ipxBind("b", "00000001:0000C0000001:4444", true);
  // a's new socket has broadcast on and sends to network 2, where only other's net2 socket sits.
  EXPECT_EQ(a->ipxSend("b", "00000002:FFFFFFFFFFFF:83C1", "2222"), 2);
  EXPECT_EQ(other->ipxReceive("net2"), (IpxDatagram{"00000001:0000C0000001:4444", 17, hex("22 22")}));
  // b's unicast arriving as the first datagram on a's socket s shows that a's own broadcast to
  // network 2 never landed there.
  EXPECT_EQ(b->ipxSend("s", "00000001:0000C0000001:83C1", "33"), 1);
  EXPECT_EQ(a->ipxReceive("s"), (IpxDatagram{"00000001:0000C0000002:83C1", 17, hex("33")}));
}

TEST(Ipx, ABurstOfRepliesFromAnotherProcessArrivesWhole) {
  auto receiver = bound(address("00000001", kOwnNode, 0x5500));
  // Enlarges the socket's receive buffer so the burst can queue whole before the loop reads it.
  receiver->setReceiveBuffer(262144);
  auto child = childWithNode("0000C0000005");
  child->ipxBind("s", "00000001:0000C0000005:83C1");
  child->ipxBurst("s", "00000001:" + std::string(kOwnNode) + ":5500", 150);
  // Every datagram is 90 bytes and its first byte is its index, so one pass checks both that none
  // is missing and that they arrive in order.
  for (int i = 0; i < 150; ++i) {
    const std::string d = receive(*receiver);
    ASSERT_EQ(d.size(), 90u);
    EXPECT_EQ(static_cast<std::uint8_t>(d[0]), i);
  }
}

TEST(Ipx, OversizeSendFailsAndLongDatagramsAreTruncated) {
  auto receiver = bound(address("00000001", kOwnNode, 0x5200));
  auto sender = bound(address("00000001", kOwnNode, 0x5201));
  const SOCKADDR_IPX to = address("00000001", kOwnNode, 0x5200);
  const std::string big(1471, 'x');
  // 1470 bytes is the largest payload accepted. One byte more is refused with WSAEMSGSIZE.
  EXPECT_EQ(sender->sendTo(big.data(), big.size(), to).error, WSAEMSGSIZE);
  EXPECT_EQ(sender->sendTo(big.data(), 1470, to).bytes, 1470);
  int error = 0;
  EXPECT_EQ(receive(*receiver, 2048, &error).size(), 1470u);
  EXPECT_EQ(error, 0);

  ::setenv("WRENFIELD_IPX_MAXDG", "16", 1);
  // The socket was bound before the variable was set, yet the lowered limit of 16 applies. So the
  // limit is read at send time, and 17 bytes is refused.
  EXPECT_EQ(sender->sendTo(big.data(), 17, to).error, WSAEMSGSIZE);
  ::unsetenv("WRENFIELD_IPX_MAXDG");

  const std::string twenty = "0123456789abcdefghij";
  EXPECT_EQ(sender->sendTo(twenty.data(), twenty.size(), to).bytes, 20);
  // A 10-byte buffer receives the first 10 bytes, and the receive still reports WSAEMSGSIZE for
  // the cut.
  EXPECT_EQ(receive(*receiver, 10, &error), "0123456789");
  EXPECT_EQ(error, WSAEMSGSIZE);
}

TEST(Ipx, UnicastToNobodyIsLostSilently) {
  auto sender = bound(address("00000001", kOwnNode, 0));
  // No socket holds that node's address, yet the send reports its full byte count and no error.
  EXPECT_EQ(sender->sendTo("x", 1, address("00000001", "0000C0FFFFFF", 0x83C1)).bytes, 1);
}

TEST(Ipx, LiveAddressIsInUseAndAKilledProcessesNameIsReclaimed) {
  auto child = childWithNode("0000C0000009");
  child->ipxBind("s", "00000001:0000C0000009:5300");
  IpxSocket mine;
  // The child's live name blocks the bind. The second attempt shows that a failed bind leaves the
  // socket unbound and free to try again.
  EXPECT_EQ(mine.bind(address("00000001", "0000C0000009", 0x5300)), WSAEADDRINUSE);
  EXPECT_EQ(mine.bind(address("00000001", "0000C0000009", 0x5300)), WSAEADDRINUSE);
  // SIGKILL skips the child's own cleanup and leaves its name file behind. The next bind finds the
  // name no longer held and takes it over.
  child->process().kill(SIGKILL);
  EXPECT_EQ(mine.bind(address("00000001", "0000C0000009", 0x5300)), 0);
  // The socket is now bound, so any further bind, to any address, is refused with WSAEINVAL.
  EXPECT_EQ(mine.bind(address("00000001", "0000C0000009", 0x5301)), WSAEINVAL) << "bound once only";
}

// The name files of the segment.
std::vector<std::string> nameFiles() {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code overload turns a missing directory into an empty list instead of an exception.
  // .guard is skipped because it is not named after an address.
  for (const auto& entry : std::filesystem::directory_iterator(testing::testRuntimeDir() / "ipx", ec))
    if (entry.path().filename() != ".guard") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A process that ends the ordinary way takes its names along, also those of
// sockets it never closed; a name one that died left goes at the next bind.
TEST(Ipx, NamesGoWithTheirProcessAndStaleOnesWithTheNextBind) {
  auto child = childWithNode("0000C000000A");
  child->ipxBind("s", "00000001:0000C000000A:5310");
  // Socket 0 gets a dynamic number, but still writes a name file, so there are two names in all.
  child->ipxBind("t", "00000001:0000C000000A:0");
  EXPECT_EQ(nameFiles().size(), 2u);
  // The child returns status 0 and leaves no names, even with both sockets still open at exit.
  const int status = child->ipxExitWithSocketsOpen();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(nameFiles(), std::vector<std::string>{});

  auto killed = childWithNode("0000C000000B");
  killed->ipxBind("s", "00000001:0000C000000B:5320");
  killed->process().kill(SIGKILL);
  // The killed child's name stays until the next bind, which then sweeps it and adds its own.
  EXPECT_EQ(nameFiles(), std::vector<std::string>{"00000001-0000C000000B-5320"});
  const auto mine = bound(address("00000001", kOwnNode, 0x5330));
  EXPECT_EQ(nameFiles(), std::vector<std::string>{"00000001-020057460001-5330"});
}

// Something else in a name's place (a FIFO nobody writes, a link to one)
// never holds up a bind or a send under the segment's guard: it is swept.
TEST(Ipx, AFifoOrALinkInANamesPlaceIsSweptWithoutWaiting) {
  const std::filesystem::path dir = testing::testRuntimeDir() / "ipx";
  const auto first = bound(address("00000001", kOwnNode, 0x5340));
  const std::filesystem::path fifo = dir / "00000001-0000C000000C-5341";
  // A FIFO in a name's place, plus a symbolic link to it in another name's place. Opening the FIFO
  // for reading would block, since nobody writes it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink(fifo, dir / "00000001-0000C000000C-5342");
  std::unique_ptr<IpxSocket> second;
  // expectNoWaitOn fails if anything blocks on the FIFO. The bind's sweep removes both the FIFO
  // and the link, leaving only this process's two names.
  testing::expectNoWaitOn(fifo, [&] { second = bound(address("00000001", kOwnNode, 0x5343)); });
  EXPECT_EQ(nameFiles(),
            (std::vector<std::string>{"00000001-020057460001-5340", "00000001-020057460001-5343"}));
  // A destination whose name is a FIFO: the send is lost, not held up.
  const std::filesystem::path destination = dir / "00000001-0000C000000C-5344";
  ASSERT_EQ(::mkfifo(destination.c_str(), 0600), 0);
  // The destination's name is a FIFO. The send still reports 1 byte, and afterwards nothing is
  // left at that path; symlink_status checks without following links.
  testing::expectNoWaitOn(destination, [&] {
    EXPECT_EQ(first->sendTo("x", 1, address("00000001", "0000C000000C", 0x5344)).bytes, 1);
  });
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(destination)));
}

TEST(Ipx, BlockedReceiveWakesOnStopAndOnClose) {
  auto s = bound(address("00000001", kOwnNode, 0));
  std::stop_source stop;
  IpxIo stopped;
  // The stop may be requested before or during the wait. Either way receiveFrom returns WSAEINTR
  // and the thread can be joined.
  std::thread waiter([&] {
    char b[8];
    stopped = s->receiveFrom(b, sizeof b, nullptr, nullptr, stop.get_token());
  });
  stop.request_stop();
  waiter.join();
  EXPECT_EQ(stopped.error, WSAEINTR);

  IpxIo closed;
  std::atomic<bool> started{false};
  std::thread reader([&] {
    char b[8];
    started = true;
    closed = s->receiveFrom(b, sizeof b, nullptr, nullptr);
  });
  while (!started) std::this_thread::yield();
  // `started` only shows the reader is about to call. It may see the close while waiting, or find
  // the socket already gone, so both WSAEINTR and WSAENOTSOCK are accepted.
  s->close();
  reader.join();
  EXPECT_TRUE(closed.error == WSAEINTR || closed.error == WSAENOTSOCK);
  // After close(), sends fail with WSAENOTSOCK as well.
  EXPECT_EQ(s->sendTo("x", 1, address("00000001", kOwnNode, 0x5400)).error, WSAENOTSOCK);
  // A reader coming back after the close hears "not a socket", the answer
  // its loop ends on, not "not bound", which a reader would wait out for ever.
  char b[8];
  EXPECT_EQ(s->receiveFrom(b, sizeof b, nullptr, nullptr).error, WSAENOTSOCK);
}

}  // namespace
}  // namespace wf
