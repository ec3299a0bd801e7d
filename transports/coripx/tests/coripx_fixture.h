/*
 * Builds what the transport's tests share. ScriptedAdapter is an IPX peer on the adapter's packet
 * type whose scripted answers, built with ackOf and taggedPiece, reply as an adapter would while a
 * test drives CorIpx calls directly. CorIpxTest scales time to a tenth and makes port records by
 * hand. CorIpxAgainstSimulator loads the PB profile into a simulator, lets the transport enumerate
 * it and returns the port found. The registry, environment and log helpers set up settings and
 * read back output.
 */
#pragma once
// CORIPX32's tests: the transport's core in process, scripted adapter
// sockets for the delivery rules, and simulated adapters for discovery.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "broker/net_transport.h"
#include "coripx_transport.h"
#include "platform/byte_codec.h"
#include "platform/clock.h"
#include "platform/ipx.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/thread.h"
#include "protocol/adapter_layout.h"
#include "sim/adapter/simulator.h"
#include "testing/eventually.h"
#include "transports/testing/ipx_peer.h"

namespace wf::coripx::testing {

namespace wire = ::wf::adapter::coripx;
using sim::adapter::AdapterConfig;
using Clock = std::chrono::steady_clock;

inline const std::array<std::uint8_t, 4> kNet1 = {0, 0, 0, 1};
inline const Node kPeerNode = {0x00, 0x00, 0xC0, 0x77, 0x00, 0x01};

inline IpxAddress addressOf(const Node& node, std::uint16_t socket, std::array<std::uint8_t, 4> net = kNet1) {
  return IpxAddress{net, node, socket};
}

// Sets an environment variable for one test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_.empty())
      ::unsetenv(name_);
    else
      ::setenv(name_, old_.c_str(), 1);
  }

 private:
  const char* name_;
  std::string old_;
};

// Writes one value under the settings key, or under its `subkey`, in HKLM; the test fails if the
// key cannot be created.
inline void setCorIpxValue(const char* subkey, const char* value, DWORD type, const Bytes& bytes) {
  std::string path = kSettingsKey;
  if (subkey) path += std::string("\\") + subkey;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, value, 0, type, bytes.data(), static_cast<DWORD>(bytes.size()));
  RegCloseKey(key);
}

// Reads up to 64 bytes of a settings value; a missing key or value, or a longer value, gives
// nullopt because RegQueryValueExA then fails.
inline std::optional<Bytes> corIpxValue(const char* value) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return std::nullopt;
  Bytes bytes(64);
  DWORD size = static_cast<DWORD>(bytes.size()), type = 0;
  const LONG rc = RegQueryValueExA(key, value, nullptr, &type, bytes.data(), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return std::nullopt;
  bytes.resize(size);
  return bytes;
}

// Returns the whole transport log, or an empty string when its path does not map.
inline std::string logText() {
  const auto file = mapSystemPath(kLogFile);
  if (!file) return {};
  std::ifstream in(*file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A scripted adapter socket (packet type 4), telling its packets from the
// acknowledgements it was sent.
class ScriptedAdapter : public transports::testing::IpxPeer {
 public:
  ScriptedAdapter(const Node& node, std::uint16_t socket)
      : IpxPeer(addressOf(node, socket), wire::kPacketType) {}
  void script(Answer a) { answerWith(std::move(a)); }
  // The kAck bit of byte 0 separates an acknowledgement from a packet the adapter was sent.
  std::vector<Arrival> packets() const {
    std::vector<Arrival> all;
    for (auto& a : arrivals())
      if (!a.bytes.empty() && !(a.bytes[0] & wire::kAck)) all.push_back(a);
    return all;
  }
  std::vector<Bytes> acknowledgements() const {
    std::vector<Bytes> all;
    for (auto& a : arrivals())
      if (!a.bytes.empty() && (a.bytes[0] & wire::kAck)) all.push_back(a.bytes);
    return all;
  }
  IpxAddress host() const { return lastSource(); }
  void send(const Bytes& bytes, const IpxAddress& to) { sendTo(bytes, to); }
};

// The acknowledgement an adapter gives a packet.
inline Bytes ackOf(const Bytes& packet, std::uint8_t kind = wire::kAck) {
  // Copies the packet's first ten bytes, zero-padded if the packet is shorter, and puts `kind` in
  // byte 0; tests pass other kinds to script the adapter's answers.
  Bytes a(packet.begin(),
          packet.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(packet.size(), 10)));
  a.resize(10, 0);
  a[0] = kind;
  return a;
}

// A tagged reply piece: header as the request's, tag, length L, data.
inline Bytes taggedPiece(std::uint8_t portByte, std::uint8_t number, const char* tag, const Bytes& data) {
  // The header follows headerWith's layout with the reply-query function bit set. L is the data's
  // size plus its own two bytes, so 12 data bytes give 14.
  Bytes d = {0, wire::kReplyQuery | wire::kFnRequest, portByte, number, 0xCA, 0xFE, 3, 0, 0, 0};
  d.resize(wire::kLength, 0);
  std::memcpy(d.data() + wire::kTag, tag, std::strlen(tag));
  d.resize(wire::kData);
  storeBe16(d.data() + wire::kLength, static_cast<std::uint16_t>(data.size() + 2));
  d.insert(d.end(), data.begin(), data.end());
  return d;
}

class CorIpxTest : public ::testing::Test {
 protected:
  // Every scaled wait runs at a tenth during the test, and the transport is destroyed before the
  // scale returns to 1.
  void SetUp() override { setTimeScaleForTest(0.1); }
  void TearDown() override {
    ipx.reset();
    setTimeScaleForTest(1);
  }
  void start() {
    ipx = std::make_unique<CorIpx>();
    ASSERT_TRUE(ipx->ensureStarted());
  }
  // A port record at a scripted adapter, as discovery would make it.
  IPXPORT* portAt(const Node& node, std::uint8_t number, bool asIs = true, std::uint16_t kind = 1) {
    auto p = std::make_unique<IPXPORT>();
    p->Address = addressOf(node, wire::kDataSocket);
    p->Node = node;
    p->PortNumber = number;
    // asIs sets the 0x8000 flag in NodeAsIs; once adopted, the record is owned by the transport.
    p->NodeAsIs = asIs ? 0x8000 : 0;
    p->PortKind = kind;
    return ipx->adopt(std::move(p));
  }
  // The transport's own address, where a scripted adapter sends unsolicited pieces.
  IpxAddress hostAddress() const {
    IpxAddress a = ipxProcessAddress();
    a.socket = ipx->localSocket();
    return a;
  }
  std::unique_ptr<CorIpx> ipx;
};

using sim::adapter::AdapterSimulator;

// Enumeration callback that returns 1 for each reported port.
inline std::uint16_t ignoreReportedPort(const NETPORTINFO*) {
  return 1;
}

// PB (a multi-port NPA adapter) with its IPX side, found by the transport.
class CorIpxAgainstSimulator : public CorIpxTest {
 protected:
  // PB with its IPX side and `knobs`; the record of its port 1 once found.
  IPXPORT* portBayPort1(std::initializer_list<const char*> knobs = {}) {
    std::string error;
    auto c =
        sim::adapter::loadAdapter(std::filesystem::path(WF_SIM_PROFILE_DIR) / "portbay-npa.adapter", &error);
    EXPECT_TRUE(c) << error;
    if (!c) return nullptr;
    c->corlinkIpx = true;
    sim.apply(std::string("adapters = ") + WF_SIM_PROFILE_DIR, ".", &error);
    EXPECT_TRUE(sim.addAdapter("PB", *c, &error)) << error;
    start();
    EXPECT_EQ(ipx->enumerate(&ignoreReportedPort), 0);
    waitQuiet();
    for (const char* k : knobs) EXPECT_TRUE(sim.apply(std::string("PB.") + k, ".", &error)) << error;
    // Ids are tried from 1 until none is found, and the first record of PortKind 1 is returned.
    for (std::uint16_t id = 1; IPXPORT* p = ipx->FindPortById(id); ++id)
      if (p->PortKind == 1) return p;
    ADD_FAILURE() << "port 1 not found";
    return nullptr;
  }
  // Until the adapter's log stands still: a late resend of discovery must
  // not take a knob's count.
  void waitQuiet() {
    // Sleeps a second at a time until a second passes with no new log lines.
    for (std::size_t lines = 0, before = 1; lines != before;) {
      before = lines;
      sleepFor(1000);
      lines = sim.log().size();
    }
  }
  std::size_t logged(const std::string& text) const {
    std::size_t n = 0;
    for (const auto& line : sim.log()) n += line.find(text) != std::string::npos;
    return n;
  }
  // A job data packet for `port` under its next data number, in the data form.
  Bytes jobData(IPXPORT& port, const Bytes& data) {
    Bytes p = headerWith(wire::kFnJobData, dataForm(kindFormByte(port)), nextPacketNumber(port.DataNumber));
    p.insert(p.end(), data.begin(), data.end());
    return p;
  }
  AdapterSimulator sim;
};

}  // namespace wf::coripx::testing
