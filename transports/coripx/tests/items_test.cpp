// Information items against the simulated adapters: CorLink nicknames in
// the registry, the adapter's name, its password, the port's summary and
// the address check.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "coripx_fixture.h"
#include "ipx_frame.h"
#include "transports/common/net_items.h"

namespace wf::coripx::testing {
namespace {

using ::wf::net::NETADAPTERINFO;
using ::wf::net::NICKNAMEENTRY;

// Shared sink for the transport's callbacks; every read and write of its lists takes the mutex,
// because the callbacks can fire while the test body is reading the results.
struct Collected {
  std::mutex mutex;
  std::vector<NICKNAMEENTRY> entries;
  std::vector<std::pair<std::uint32_t, std::string>> renamed;  // port id, name
  std::vector<std::uint32_t> resynced;
  // Port id and the node reported with an address change.
  std::vector<std::pair<std::uint32_t, Node>> moved;
};
// One global, because the callbacks are plain function pointers with no context argument; the
// fixture's SetUp empties it before each test.
Collected gCollected;

// Enumeration callback for getInfo: keeps a copy of each record whose length is exactly sizeof
// NICKNAMEENTRY and silently drops any other length, returning 1 for every record.
std::int32_t collectEntry(const void* item, std::uint16_t length) {
  std::lock_guard g(gCollected.mutex);
  if (length == sizeof(NICKNAMEENTRY)) gCollected.entries.push_back(*static_cast<const NICKNAMEENTRY*>(item));
  return 1;
}

// Event callback: only BCE_NET_IPX events are kept; an address change reads data as six node
// bytes, a rename reads a string of at most 80 chars up to its first NUL, and a resync carries no
// data, so only the port id is kept.
std::int32_t collectEvent(std::uint32_t kind, std::uint32_t portId, std::uint32_t code, void* data) {
  std::lock_guard g(gCollected.mutex);
  if (kind == BCE_NET_IPX && code == NETEVENT_ADDRESS_CHANGED)
    gCollected.moved.emplace_back(portId, Node(std::to_array(*static_cast<const std::uint8_t(*)[6]>(data))));
  if (kind == BCE_NET_IPX && code == NETEVENT_RESYNC) gCollected.resynced.push_back(portId);
  if (kind == BCE_NET_IPX && code == NETEVENT_RENAMED)
    gCollected.renamed.emplace_back(
        portId, std::string(static_cast<const char*>(data), strnlen(static_cast<const char*>(data), 80)));
  return 1;
}

class CorIpxItems : public CorIpxAgainstSimulator {
 protected:
  void SetUp() override {
    // The base SetUp runs first, so anything the simulator raises while it sets up is cleared
    // along with the previous test's results.
    CorIpxAgainstSimulator::SetUp();
    std::lock_guard g(gCollected.mutex);
    gCollected.entries.clear();
    gCollected.renamed.clear();
    gCollected.resynced.clear();
    gCollected.moved.clear();
  }
  // Clears the collected entries before the call, so the returned copy holds only this call's
  // records; in these tests code 1 lists nickname records and code 2 lists the ports without one.
  std::vector<NICKNAMEENTRY> list(std::uint16_t code) {
    {
      std::lock_guard g(gCollected.mutex);
      gCollected.entries.clear();
    }
    EXPECT_EQ(ipx->getInfo(NET_NO_PORT, code, nullptr, nullptr, &collectEntry), NET_OKAY);
    std::lock_guard g(gCollected.mutex);
    return gCollected.entries;
  }
  // Builds a nickname record that matches the port's node, adapter class and kind; since e is
  // zero-filled and strncpy writes at most size-1 bytes, the last byte stays NUL, so a long
  // nickname is truncated but still terminated.
  NICKNAMEENTRY entryFor(const IPXPORT& port, const char* nickname) {
    NICKNAMEENTRY e{};
    std::memcpy(e.Node, port.Node.data(), 6);
    e.AdapterClass = static_cast<std::uint8_t>(port.AdapterClass);
    e.PortKind = port.PortKind;
    std::strncpy(e.Nickname, nickname, sizeof e.Nickname - 1);
    return e;
  }
  // Walks ids from 1 and stops at the first id with no port, so this only finds ports whose ids
  // run without gaps; the first port of the kind wins.
  IPXPORT* portOfKind(std::uint16_t kind) {
    for (std::uint16_t id = 1; IPXPORT* p = ipx->FindPortById(id); ++id)
      if (p->PortKind == kind) return p;
    return nullptr;
  }
  // KA, a single-port adapter of the LpaAdapter family, found beside PB
  // (portBayPort1 first); its port.
  IPXPORT* kestrelPort(sim::adapter::AdapterConfig* config = nullptr) {
    std::string error;
    auto kestrel = sim::adapter::loadAdapter(
        std::filesystem::path(WF_SIM_PROFILE_DIR) / "kestrel-single.adapter", &error);
    EXPECT_TRUE(kestrel) << error;
    if (!kestrel) return nullptr;
    // Set before the copy below, so a caller's config also has corlinkIpx on.
    kestrel->corlinkIpx = true;
    if (config) *config = *kestrel;
    EXPECT_TRUE(sim.addAdapter("KA", *kestrel, &error)) << error;
    // A new enumeration is what makes the transport see KA; waitQuiet lets its replies settle
    // before the ports are searched.
    EXPECT_EQ(ipx->enumerate(&ignoreReportedPort), 0);
    waitQuiet();
    // The first port flagged LpaAdapter is taken; in these tests PB's ports are of the NPA family,
    // so KA's single port is the one found.
    for (std::uint16_t id = 1; IPXPORT* p = ipx->FindPortById(id); ++id)
      if (p->LpaAdapter) return p;
    ADD_FAILURE() << "KA's port not found";
    return nullptr;
  }
  // Applies one simulator knob line; a failed apply is a fatal failure, but it only ends this
  // helper, so the calling test keeps running.
  void knob(const std::string& line) {
    std::string error;
    ASSERT_TRUE(sim.apply(line, ".", &error)) << error;
  }
  // Counts renames, moves and resyncs together, so a test can check that an operation raised no
  // event of any of these kinds.
  std::size_t events() {
    std::lock_guard g(gCollected.mutex);
    return gCollected.renamed.size() + gCollected.moved.size() + gCollected.resynced.size();
  }
};

TEST_F(CorIpxItems, NicknamesAreAddedListedAndRemoved) {
  IPXPORT* port = portBayPort1();
  ASSERT_TRUE(port);
  const std::size_t ports = ipx->portCount();
  // With no nickname set, code 2 returns one record for each port the transport knows.
  EXPECT_EQ(list(2).size(), ports) << "no nickname yet: every port is available";

  NICKNAMEENTRY e = entryFor(*port, "Front desk");
  // Refused records: nothing written.
  struct Bad {
    const char* name;
    NICKNAMEENTRY record;
    std::uint32_t length;
  };
  // Each bad record starts from a good one and breaks one thing: a backslash or empty nickname, no
  // NUL anywhere in the field, a node no port has, or a kind no port has.
  NICKNAMEENTRY slash = entryFor(*port, "Front\\desk"), empty = entryFor(*port, ""), unterminated = e,
                nobody = e, otherKind = e;
  std::memset(unterminated.Nickname, 'n', sizeof unterminated.Nickname);
  // Flipping every bit of the last node byte leaves a node that no port has.
  nobody.Node[5] ^= 0xFF;
  otherKind.PortKind = 7;
  // The first case passes a good record at 168 bytes, one byte under the 169 the other cases pass,
  // so only its length is at fault.
  const Bad bad[] = {{"168 bytes", e, 168},         {"a backslash", slash, 169},
                     {"empty", empty, 169},         {"unterminated", unterminated, 169},
                     {"no such port", nobody, 169}, {"no such kind", otherKind, 169}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    EXPECT_EQ(ipx->setInfo(NET_NO_PORT, 3, &b.record, b.length), NET_FAIL);
    // After every refusal the nickname list must still be empty, so a refused set writes nothing.
    EXPECT_TRUE(list(1).empty());
  }

  ASSERT_EQ(ipx->setInfo(NET_NO_PORT, 3, &e, sizeof e), NET_OKAY);
  EXPECT_TRUE(port->HasNickname);
  const auto named = list(1);
  ASSERT_EQ(named.size(), 1u);
  EXPECT_STREQ(named[0].Nickname, "Front desk");
  EXPECT_EQ(std::memcmp(named[0].Node, port->Node.data(), 6), 0);
  const std::uint16_t namedKind = named[0].PortKind;
  EXPECT_EQ(namedKind, port->PortKind);
  // Nickname records carry no adapter name; the available-port records of code 2 do.
  EXPECT_EQ(named[0].AdapterName[0], 0);
  HKEY key = nullptr;
  // Each nickname is a subkey of kSettingsKey named by the nickname itself.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(kSettingsKey) + "\\Front desk").c_str(), 0,
                          KEY_READ, &key),
            ERROR_SUCCESS);
  std::uint8_t value[16];
  DWORD size = sizeof value, type = 0;
  ASSERT_EQ(RegQueryValueExA(key, "NetAddress", nullptr, &type, value, &size), ERROR_SUCCESS);
  // NetAddress is 14 bytes, and the node sits at offsets 6 to 11.
  EXPECT_EQ(size, 14u);
  // The registry keeps the node in the order it is sent: reversed unless the port's NodeAsIs is
  // set.
  const Node wireNode = port->NodeAsIs ? port->Address.node : reverseNode(port->Address.node);
  EXPECT_EQ(std::memcmp(value + 6, wireNode.data(), 6), 0) << "the node as it is sent";
  size = sizeof value;
  ASSERT_EQ(RegQueryValueExA(key, "PortType", nullptr, &type, value, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 2u);
  // PortType is two little-endian bytes holding the port's kind.
  EXPECT_EQ(loadLe16(value), port->PortKind);
  RegCloseKey(key);

  const auto available = list(2);
  // Once one port has a nickname, code 2 lists every port but that one.
  EXPECT_EQ(available.size(), ports - 1) << "one callback per port without a nickname";
  for (const auto& a : available) {
    EXPECT_FALSE(a.PortKind == port->PortKind && std::memcmp(a.Node, port->Node.data(), 6) == 0);
    EXPECT_STREQ(a.AdapterName, port->Name);
    EXPECT_EQ(a.Nickname[0], 0);
  }

  // Set code 4 removes the nickname and clears HasNickname; a second removal of the same record
  // finds nothing and fails.
  ASSERT_EQ(ipx->setInfo(NET_NO_PORT, 4, &e, sizeof e), NET_OKAY);
  EXPECT_FALSE(port->HasNickname);
  EXPECT_TRUE(list(1).empty());
  EXPECT_EQ(ipx->setInfo(NET_NO_PORT, 4, &e, sizeof e), NET_FAIL) << "nothing left to remove";
}

TEST_F(CorIpxItems, SettingTheNameRenamesEveryPortOfTheAdapter) {
  IPXPORT* port = portBayPort1();
  ASSERT_TRUE(port);
  ASSERT_EQ(ipx->registerCallback(&collectEvent), NET_OKAY);
  // Port names fill a 25-byte field; the lowercased copy must still be refused as in use, so the
  // name check ignores case.
  char name[25] = {};
  std::memcpy(name, port->Name, sizeof name);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The log count of " in 861F" is taken before and after, so an unchanged count shows that no
  // packet went to the adapter.
  const std::size_t before = logged(" in 861F");
  EXPECT_EQ(ipx->setInfo(port->PortId, 5, name, sizeof name), static_cast<std::int16_t>(0xFB91)) << "in use";
  EXPECT_EQ(logged(" in 861F"), before) << "nothing sent";
  // A name must come as the full 25 bytes; 6 bytes are refused, and an unknown port id gets
  // NET_BADID.
  EXPECT_EQ(ipx->setInfo(port->PortId, 5, "short", 6), NET_FAIL);
  EXPECT_EQ(ipx->setInfo(999, 5, name, sizeof name), NET_BADID);

  const char empty[25] = {};
  // An all-zero name resets the port to its default: the node as 12 lowercase hex digits, for
  // example node 00 00 C0 12 34 56 gives "0000c0123456".
  ASSERT_EQ(ipx->setInfo(port->PortId, 5, empty, sizeof empty), NET_OKAY);
  char defaultName[13];
  std::snprintf(defaultName, sizeof defaultName, "%02x%02x%02x%02x%02x%02x", port->Node[0], port->Node[1],
                port->Node[2], port->Node[3], port->Node[4], port->Node[5]);
  // Ports that share this node are counted as the same adapter's ports; each must now carry the
  // default name.
  std::size_t siblings = 0;
  for (std::uint16_t id = 1; IPXPORT* p = ipx->FindPortById(id); ++id)
    if (p->Node == port->Node) {
      ++siblings;
      EXPECT_STREQ(p->Name, defaultName) << "port " << id;
    }
  {
    std::lock_guard g(gCollected.mutex);
    // One rename event is raised per port of the adapter, and the first one is for the port the
    // name was set on.
    ASSERT_EQ(gCollected.renamed.size(), siblings) << "103 for every port of the adapter";
    EXPECT_EQ(gCollected.renamed[0].first, port->PortId);
    for (const auto& [id, text] : gCollected.renamed) EXPECT_EQ(text, defaultName);
  }

  char got[40];
  std::uint16_t length = sizeof got;
  // The get reports 25 bytes even though the buffer offered 40.
  EXPECT_EQ(ipx->getInfo(port->PortId, 5, got, &length, nullptr), NET_OKAY);
  EXPECT_EQ(length, 25u);
  EXPECT_STREQ(got, defaultName);

  // A name of its own goes to the adapter: its variable (07,02) holds it.
  char west[25] = "Lab west";
  ASSERT_EQ(ipx->setInfo(port->PortId, 5, west, sizeof west), NET_OKAY);
  EXPECT_STREQ(port->Name, "Lab west");
  std::optional<Bytes> stored;
  // The model's reply to this read of variable (07,02) is inspected directly; the name's bytes
  // start at offset 10 of that reply.
  sim.adapter("PB")->withModel([&](sim::adapter::AdapterModel& m) {
    stored = m.ipxVariables(Bytes{0xA5, 0x00, 0x06, 0x50, 0xE0, 0xD7, 0x00, 0x07, 0x02});
  });
  ASSERT_TRUE(stored);
  ASSERT_GT(stored->size(), 10u);
  const auto* value = reinterpret_cast<const char*>(stored->data() + 10);
  EXPECT_EQ(std::string(value, strnlen(value, stored->size() - 10)), "Lab west");

  // InJob is forced on to check that a port in a job refuses a rename, then put back so later
  // steps are not affected.
  port->InJob = 1;
  EXPECT_EQ(ipx->setInfo(port->PortId, 5, "Busy", 25), NET_FAIL) << "a port in a job";
  port->InJob = 0;
}

TEST_F(CorIpxItems, PasswordSummaryAddressCheckAndUnservedCodes) {
  IPXPORT* port = portBayPort1();
  ASSERT_TRUE(port);
  const std::array<std::uint8_t, 8> password = {'s', 'e', 'c', 'r', 'e', 't', '4', '6'};
  // Item 131 takes exactly 8 bytes; the get returns the same 8, and a 7-byte set fails.
  ASSERT_EQ(ipx->setInfo(port->PortId, 131, password.data(), 8), NET_OKAY);
  std::uint8_t got[16] = {};
  std::uint16_t length = sizeof got;
  ASSERT_EQ(ipx->getInfo(port->PortId, 131, got, &length, nullptr), NET_OKAY);
  EXPECT_EQ(length, 8u);
  EXPECT_TRUE(std::equal(password.begin(), password.end(), got));
  EXPECT_EQ(ipx->setInfo(port->PortId, 131, password.data(), 7), NET_FAIL);

  std::uint8_t info[70] = {};
  length = sizeof info;
  // Item 135 returns a 10-byte summary even though 70 bytes were offered.
  ASSERT_EQ(ipx->getInfo(port->PortId, 135, info, &length, nullptr), NET_OKAY);
  EXPECT_EQ(length, 10u);
  NETADAPTERINFO summary;
  // The summary is copied out here, so the serial port's get below can reuse info without changing
  // what the later checks read.
  std::memcpy(&summary, info, sizeof summary);
  EXPECT_EQ(summary.AdapterClass, port->AdapterClass);
  EXPECT_EQ(summary.PortType, 2) << "a parallel port";
  IPXPORT* serial = portOfKind(0x0101);
  ASSERT_TRUE(serial);
  // length still holds the 10 returned by the first get, which is enough room for the summary.
  ASSERT_EQ(ipx->getInfo(serial->PortId, 135, info, &length, nullptr), NET_OKAY);
  EXPECT_EQ(info[1], 4) << "the serial port";
  EXPECT_EQ(summary.Media, port->NodeAsIs ? 1 : 2);
  EXPECT_EQ(summary.Supervisor, 1);
  // The summary's node is the port's OtherAddress, not its Node.
  EXPECT_EQ(std::memcmp(summary.Node, port->OtherAddress.data(), 6), 0);

  // Item 137 checks whether a node belongs to a known adapter; it needs exactly 6 bytes, so 5
  // fail.
  EXPECT_EQ(ipx->setInfo(NET_NO_PORT, 137, port->Node.data(), 6), NET_ADDRESS_KNOWN);
  const std::uint8_t nobody[6] = {0x02, 0, 0, 0, 0, 0x46};
  EXPECT_EQ(ipx->setInfo(NET_NO_PORT, 137, nobody, 6), NET_ADDRESS_UNKNOWN);
  EXPECT_EQ(ipx->setInfo(NET_NO_PORT, 137, nobody, 5), NET_FAIL);

  // Codes 6 through 128 are served in neither direction; ASSERT stops at the first code that is
  // served, and the streamed code names it.
  for (std::uint16_t code = 6; code <= 128; ++code) {
    length = sizeof got;
    ASSERT_EQ(ipx->getInfo(port->PortId, code, got, &length, nullptr), NET_BADCMD) << code;
    ASSERT_EQ(ipx->setInfo(port->PortId, code, got, sizeof got), NET_BADCMD) << code;
  }
  // Code 1 on set, code 135 on set, and any get on the unknown port 999 are refused, each with its
  // own answer.
  EXPECT_EQ(ipx->setInfo(NET_NO_PORT, 1, got, sizeof got), NET_BADCMD);
  EXPECT_EQ(ipx->setInfo(port->PortId, 135, got, sizeof got), NET_BADCMD);
  EXPECT_EQ(ipx->getInfo(999, 135, got, &length, nullptr), NET_BADID);
}

TEST_F(CorIpxItems, AdapterParametersOfBothFamilies) {
  IPXPORT* port = portBayPort1();
  ASSERT_TRUE(port);
  // Both configs are read, so the expected firmware and model text come from the adapters
  // themselves.
  AdapterConfig kestrel;
  IPXPORT* single = kestrelPort(&kestrel);
  ASSERT_TRUE(single);
  AdapterConfig pb;
  sim.adapter("PB")->withModel([&](sim::adapter::AdapterModel& m) { pb = m.config(); });

  struct Case {
    const char* name;
    IPXPORT* port;
    std::uint8_t control, adapterClass, portType;
    std::string firmware, model;
  };
  // Firmware's three bytes become zero-padded decimals, for example {1, 2, 30} gives
  // "001.002.030".
  auto text = [](const std::array<std::uint8_t, 3>& f) {
    char t[12];
    std::snprintf(t, sizeof t, "%03d.%03d.%03d", f[0], f[1], f[2]);
    return std::string(t);
  };
  // NPA ports report control 0x17 and class 4, with port type 2 for a parallel port and 4 for a
  // serial one; the LpaAdapter port reports 0x15 and type 1; the model text is cut to 7
  // characters.
  const Case cases[] = {
      {"NPA family, parallel port 1", port, 0x17, 4, 2, text(pb.firmware), pb.model.substr(0, 7)},
      {"NPA family, serial port", portOfKind(0x0101), 0x17, 4, 4, text(pb.firmware), pb.model.substr(0, 7)},
      {"LpaAdapter family", single, 0x15, static_cast<std::uint8_t>(single->AdapterClass), 1,
       text(kestrel.firmware), kestrel.modelTag.substr(0, 7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.port);
    ::wf::net::NETADAPTERPARMS r{};
    // 100 bytes are offered and the get reports 70.
    std::uint16_t length = 100;
    ASSERT_EQ(ipx->getInfo(c.port->PortId, 129, &r, &length, nullptr), NET_OKAY);
    EXPECT_EQ(length, 70u);
    EXPECT_EQ(r.Control, c.control);
    EXPECT_EQ(r.AdapterClass, c.adapterClass);
    EXPECT_EQ(r.PortType, c.portType);
    EXPECT_EQ(r.Media, c.port->NodeAsIs ? 1 : 2);
    EXPECT_EQ(r.Features & 0x04, 0x04);
    EXPECT_EQ(std::memcmp(r.Address, c.port->Node.data(), 6), 0);
    EXPECT_EQ(std::string(r.Firmware), c.firmware);
    EXPECT_EQ(std::string(r.ModelId), c.model);
    // Reading the parameters must leave the port's socket at the data socket.
    EXPECT_EQ(c.port->Address.socket, wire::kDataSocket) << "the port's socket as before";
  }
}

// A request and an item on one port at once: each takes its own
// acknowledgement and reply.
TEST_F(CorIpxItems, ARequestAndAnItemOnOnePortKeepTheirReplies) {
  // The delay knob slows the adapter, so the getInfo and the bidi request are both waiting at the
  // same time.
  IPXPORT* port = portBayPort1({"delay = 300"});
  ASSERT_TRUE(port);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::int32_t item = -1;
    ::wf::net::NETADVANCEDSETTINGS settings{};
    // The reader thread asks for item 130 while this thread sends a request on the same port.
    std::thread reader([&] {
      std::uint16_t length = sizeof settings;
      item = ipx->getInfo(port->PortId, 130, &settings, &length, nullptr);
    });
    const std::uint8_t summary[] = {0xA5, 0x00, 0x03, 0x50, 0x01, 0x00};
    std::uint8_t reply[512];
    std::uint32_t room = sizeof reply;
    std::uint16_t status = 0;
    // The request must return its own 6-byte reply, not the item's reply.
    EXPECT_EQ(ipx->sendBidi(port->PortId, summary, sizeof summary, reply, &room, 7, &status), 6);
    // Join before checking, so item and settings are fully written by the reader thread.
    reader.join();
    EXPECT_EQ(status, NET_STATUS_COMPLETE);
    EXPECT_EQ(reply[0], 0xA5);
    EXPECT_EQ(reply[4], 0x01) << "the printer's answer to the characteristics command";
    EXPECT_EQ(item, NET_OKAY);
    EXPECT_EQ(settings.Control, 12) << "the adapter's settings";
  }
}

TEST_F(CorIpxItems, AdvancedSettingsRoundTrip) {
  IPXPORT* port = portBayPort1();
  ASSERT_TRUE(port);
  ::wf::net::NETADVANCEDSETTINGS before{};
  std::uint16_t length = 143;
  // Item 130 needs at least 144 bytes; 143 fail.
  EXPECT_EQ(ipx->getInfo(port->PortId, 130, &before, &length, nullptr), NET_FAIL) << "below 144 bytes";
  length = sizeof before;
  ASSERT_EQ(ipx->getInfo(port->PortId, 130, &before, &length, nullptr), NET_OKAY);
  EXPECT_EQ(before.Control, 12);
  EXPECT_EQ(before.ProtocolsActive & 0x01, 0x01);

  ::wf::net::NETADVANCEDSETTINGS wanted = before;
  // Enabled protocol bits 0x01 and 0x08, plus a timeout, IP values and two strings, all of which
  // must read back unchanged.
  wanted.ProtocolsEnabled = 0x01 | 0x08;
  wanted.EndOfJobTimeout = 42;
  const std::uint8_t ip[4] = {192, 168, 46, 7}, mask[4] = {255, 255, 255, 0}, gateway[4] = {192, 168, 46, 1};
  std::memcpy(wanted.IpAddress, ip, 4);
  std::memcpy(wanted.IpNetmask, mask, 4);
  std::memcpy(wanted.IpGateway, gateway, 4);
  std::snprintf(wanted.ContactName, sizeof wanted.ContactName, "Ada at the front desk");
  std::snprintf(wanted.Location, sizeof wanted.Location, "Room 46");
  // A set one byte short of the full struct fails and changes nothing.
  EXPECT_EQ(ipx->setInfo(port->PortId, 130, &wanted, sizeof wanted - 1), NET_FAIL);
  ASSERT_EQ(ipx->setInfo(port->PortId, 130, &wanted, sizeof wanted), NET_OKAY);

  ::wf::net::NETADVANCEDSETTINGS after{};
  length = sizeof after;
  ASSERT_EQ(ipx->getInfo(port->PortId, 130, &after, &length, nullptr), NET_OKAY);
  EXPECT_EQ(after.ProtocolsEnabled, wanted.ProtocolsEnabled);
  EXPECT_EQ(after.EndOfJobTimeout, 42);
  EXPECT_EQ(std::memcmp(after.IpAddress, ip, 4), 0);
  EXPECT_EQ(std::memcmp(after.IpNetmask, mask, 4), 0);
  EXPECT_EQ(std::memcmp(after.IpGateway, gateway, 4), 0);
  EXPECT_STREQ(after.ContactName, "Ada at the front desk");
  EXPECT_STREQ(after.Location, "Room 46");
}

TEST_F(CorIpxItems, AnAddressChangeMovesEveryPortOfTheAdapter) {
  IPXPORT* port = portBayPort1();
  ASSERT_TRUE(port);
  ASSERT_EQ(ipx->registerCallback(&collectEvent), NET_OKAY);
  NICKNAMEENTRY e = entryFor(*port, "Moved desk");
  // A nickname is set before the move so the test can check that its registry record follows the
  // adapter.
  ASSERT_EQ(ipx->setInfo(NET_NO_PORT, 3, &e, sizeof e), NET_OKAY);
  const Node old = port->Node;
  std::vector<IPXPORT*> adapterPorts;
  for (std::uint16_t id = 1; IPXPORT* p = ipx->FindPortById(id); ++id)
    if (p->Node == old) adapterPorts.push_back(p);
  // The adapter has three ports sharing its node, and each must move.
  ASSERT_EQ(adapterPorts.size(), 3u);

  ::wf::net::NETADAPTERPARMS parms{};
  std::uint16_t length = sizeof parms;
  ASSERT_EQ(ipx->getInfo(port->PortId, 129, &parms, &length, nullptr), NET_OKAY);
  // Control 0x80 with a new address moves the adapter and restarts it once; 0x40 below changes
  // settings only.
  parms.Control = 0x80;
  const Node moved = {0x00, 0x00, 0x03, 0x52, 0x77, 0x46};
  std::copy(moved.begin(), moved.end(), parms.Address);
  // One byte short fails before anything is sent.
  ASSERT_EQ(ipx->setInfo(port->PortId, 129, &parms, sizeof parms - 1), NET_FAIL);
  ASSERT_EQ(ipx->setInfo(port->PortId, 129, &parms, sizeof parms), NET_OKAY);
  EXPECT_EQ(sim.adapter("PB")->restarts(), 1u);
  for (IPXPORT* p : adapterPorts) {
    EXPECT_EQ(p->Node, moved);
    EXPECT_EQ(p->Address.node, moved);
  }
  {
    std::lock_guard g(gCollected.mutex);
    // One address-change event per port, each carrying the new node.
    ASSERT_EQ(gCollected.moved.size(), 3u) << "104 for every port";
    for (const auto& [id, node] : gCollected.moved) EXPECT_EQ(node, moved);
  }
  const auto named = list(1);
  ASSERT_EQ(named.size(), 1u);
  EXPECT_EQ(std::memcmp(named[0].Node, moved.data(), 6), 0) << "the nickname follows";
  // The adapter answers at its new node.
  const std::uint8_t summary[] = {0xA5, 0x00, 0x03, 0x50, 0x01, 0x00};
  std::uint8_t reply[512];
  std::uint32_t room = sizeof reply;
  std::uint16_t status = 0;
  // The request can only complete if the transport now sends to the new node.
  EXPECT_EQ(ipx->sendBidi(port->PortId, summary, sizeof summary, reply, &room, 7, &status), 6);
  EXPECT_EQ(status, NET_STATUS_COMPLETE);
  // Settings only: no move, no restart.
  parms.Control = 0x40;
  EXPECT_EQ(ipx->setInfo(port->PortId, 129, &parms, sizeof parms), NET_OKAY);
  // The restart count stays at 1.
  EXPECT_EQ(sim.adapter("PB")->restarts(), 1u);
}

TEST_F(CorIpxItems, AFlashLoadsTheBlocksInProgramMode) {
  IPXPORT* port = portBayPort1();
  ASSERT_TRUE(port);
  ASSERT_EQ(ipx->registerCallback(&collectEvent), NET_OKAY);
  const std::uint16_t begin[3] = {1, 2, 3};
  // ReplyFlag is saved and restored at the end; with it at 0 the port gets NET_BADID for the flash
  // begin.
  const std::uint32_t replyFlag = port->ReplyFlag;
  port->ReplyFlag = 0;
  EXPECT_EQ(ipx->setInfo(port->PortId, 132, begin, sizeof begin), NET_BADID) << "no flash on this adapter";
  port->ReplyFlag = 1;

  // Beginning a flash captures the port, so no print job can start while blocks are loaded.
  ASSERT_EQ(ipx->setInfo(port->PortId, 132, begin, sizeof begin), NET_OKAY);
  EXPECT_TRUE(port->Captured);
  Bytes image;
  for (int b = 0; b < 3; ++b) {
    // Each block is a 2-byte little-endian length (300) and then the data; the byte values wrap at
    // 256, for example block 1 at i = 300 gives 331 - 256 = 75.
    Bytes block(2 + 300);
    storeLe16(block.data(), 300);
    for (std::size_t i = 2; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(b * 31 + i);
    ASSERT_EQ(ipx->setInfo(port->PortId, 133, block.data(), static_cast<std::uint32_t>(block.size())),
              NET_OKAY);
    // The expected image is the blocks' data joined without their length prefixes.
    image.insert(image.end(), block.begin() + 2, block.end());
  }
  // A block of maxPacket bytes is too big, and a 1-byte block has no room for the length prefix;
  // both fail.
  const Bytes tooBig(ipx->maxPacket(), 0);
  EXPECT_EQ(ipx->setInfo(port->PortId, 133, tooBig.data(), static_cast<std::uint32_t>(tooBig.size())),
            NET_FAIL);
  EXPECT_EQ(ipx->setInfo(port->PortId, 133, tooBig.data(), 1), NET_FAIL);
  // Code 134 ends the flash: the adapter holds exactly the joined image, no print data was
  // written, the port is released, and one resync names this port.
  ASSERT_EQ(ipx->setInfo(port->PortId, 134, nullptr, 0), NET_OKAY);
  EXPECT_EQ(sim.adapter("PB")->ipxFlashImage(), image);
  EXPECT_TRUE(sim.adapter("PB")->ipxJobData(1).empty()) << "no print data";
  EXPECT_FALSE(port->Captured) << "a job may start";
  {
    std::lock_guard g(gCollected.mutex);
    EXPECT_EQ(gCollected.resynced, std::vector<std::uint32_t>{port->PortId});
  }
  port->ReplyFlag = replyFlag;
}

TEST_F(CorIpxItems, AResetWaitsForTheAdapterToComeBack) {
  IPXPORT* port = portBayPort1();
  ASSERT_TRUE(port);
  ASSERT_EQ(ipx->registerCallback(&collectEvent), NET_OKAY);
  // A port in a job refuses a reset, and no restart happens.
  port->InJob = 1;
  EXPECT_EQ(ipx->setInfo(port->PortId, 136, nullptr, 0), NET_FAIL) << "a port in a job";
  port->InJob = 0;
  EXPECT_EQ(sim.adapter("PB")->restarts(), 0u);

  ASSERT_EQ(ipx->setInfo(port->PortId, 136, nullptr, 0), NET_OKAY);
  // The set returns only after the adapter restarted.
  EXPECT_EQ(sim.adapter("PB")->restarts(), 1u) << "answered once the adapter was back";
  std::lock_guard g(gCollected.mutex);
  EXPECT_EQ(gCollected.resynced, std::vector<std::uint32_t>{port->PortId});
}

TEST_F(CorIpxItems, AnAdapterThatStaysDownFailsTheResetWithinItsBound) {
  // With no-restart the adapter never comes back; the reset must fail within the scaled bound
  // instead of hanging.
  IPXPORT* port = portBayPort1({"no-restart = 1"});
  ASSERT_TRUE(port);
  const auto began = Clock::now();
  EXPECT_EQ(ipx->setInfo(port->PortId, 136, nullptr, 0), NET_FAIL);
  EXPECT_LT(Clock::now() - began, scaled(150'000));
}

// Set 4 removes the subkey its nickname names, case aside, whatever else the
// record holds and whether or not that adapter answers now (a stale one).
TEST_F(CorIpxItems, ANicknameIsRemovedByItsName) {
  IPXPORT* port = portBayPort1();
  ASSERT_TRUE(port);
  const Node gone = {0x00, 0x00, 0xC0, 0x0D, 0xDE, 0xAD};
  // A stale nickname is written straight into the registry for a node no adapter answers at.
  setCorIpxValue("Old printer", "Address", REG_BINARY, Bytes(gone.begin(), gone.end()));
  setCorIpxValue("Old printer", "NetAddress", REG_BINARY, Bytes(14, 0));
  setCorIpxValue("Old printer", "AdapterType", REG_BINARY, {2});
  setCorIpxValue("Old printer", "PortType", REG_BINARY, {1, 0});
  const NICKNAMEENTRY live = entryFor(*port, "Front desk");
  ASSERT_EQ(ipx->setInfo(NET_NO_PORT, 3, &live, sizeof live), NET_OKAY);
  ASSERT_TRUE(port->HasNickname);
  // The names are sorted so the check does not depend on listing order.
  auto names = [&] {
    std::vector<std::string> found;
    for (const NICKNAMEENTRY& e : list(1)) found.emplace_back(e.Nickname);
    std::sort(found.begin(), found.end());
    return found;
  };
  ASSERT_EQ(names(), (std::vector<std::string>{"Front desk", "Old printer"}));
  // The nickname and the node alone, as a caller fills what it reads.
  auto nameAndNode = [](const char* nickname, const Node& node) {
    NICKNAMEENTRY e{};
    std::strncpy(e.Nickname, nickname, sizeof e.Nickname - 1);
    std::memcpy(e.Node, node.data(), 6);
    return e;
  };
  NICKNAMEENTRY unterminated = live;
  std::memset(unterminated.Nickname, 'n', sizeof unterminated.Nickname);
  const struct {
    const char* what;
    NICKNAMEENTRY record;
    std::int32_t answer;
    std::vector<std::string> left;
  } cases[] = {
      {"no such name", nameAndNode("Old printers", gone), NET_FAIL, {"Front desk", "Old printer"}},
      {"a backslash", nameAndNode("Old printer\\x", gone), NET_FAIL, {"Front desk", "Old printer"}},
      {"unterminated", unterminated, NET_FAIL, {"Front desk", "Old printer"}},
      {"empty: nothing to remove", nameAndNode("", port->Node), NET_OKAY, {"Front desk", "Old printer"}},
      {"a stale one, in other case", nameAndNode("old PRINTER", gone), NET_OKAY, {"Front desk"}},
      {"a live one, in other case", nameAndNode("FRONT DESK", port->Node), NET_OKAY, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ipx->setInfo(NET_NO_PORT, 4, &c.record, sizeof c.record), c.answer);
    EXPECT_EQ(names(), c.left);
    // HasNickname must follow whether "Front desk" is still listed; the list is sorted, so it
    // comes first when present.
    EXPECT_EQ(port->HasNickname, !c.left.empty() && c.left[0] == "Front desk");
  }
  const NICKNAMEENTRY short168 = nameAndNode("Front desk", port->Node);
  // A removal record of 168 bytes is refused.
  EXPECT_EQ(ipx->setInfo(NET_NO_PORT, 4, &short168, 168), NET_FAIL);
}

TEST_F(CorIpxItems, NicknamesOfAKeyThatCannotBeOpenedAnswerOne) {
  ASSERT_TRUE(portBayPort1());
  // A data root others may write to is refused, and with it the registry.
  const auto open = std::filesystem::temp_directory_path() / ("wf-open-root-" + std::to_string(::getpid()));
  std::filesystem::create_directories(open);
  // World-writable permissions make the root one the transport refuses, so the registry cannot be
  // opened.
  std::filesystem::permissions(open, std::filesystem::perms::all);
  std::uint16_t length = 169;
  {
    // ScopedEnv sets WRENFIELD_ROOT only for this block.
    ScopedEnv root("WRENFIELD_ROOT", open.c_str());
    EXPECT_EQ(ipx->getInfo(NET_NO_PORT, 1, nullptr, &length, &collectEntry), NET_FAIL);
  }
  std::filesystem::remove_all(open);
  // The failed get sets length to 0.
  EXPECT_EQ(length, 0u);
}

// Set 5 of the LpaAdapter family renames the port only once the adapter took the name.
TEST_F(CorIpxItems, ANameTheAdapterRefusedIsNoName) {
  ASSERT_TRUE(portBayPort1());
  IPXPORT* single = kestrelPort();
  ASSERT_TRUE(single);
  ASSERT_EQ(ipx->registerCallback(&collectEvent), NET_OKAY);
  const std::string before = single->Name;
  // With refuse-control set, KA rejects the name; the port keeps its old name and no event is
  // raised.
  knob("KA.refuse-control = 1");
  char refused[25] = "Refused name";
  EXPECT_EQ(ipx->setInfo(single->PortId, 5, refused, sizeof refused), NET_FAIL);
  EXPECT_EQ(std::string(single->Name), before);
  EXPECT_EQ(events(), 0u) << "no 103";
  char taken[25] = "Taken name";
  EXPECT_EQ(ipx->setInfo(single->PortId, 5, taken, sizeof taken), NET_OKAY);
  EXPECT_STREQ(single->Name, "Taken name");
  // The accepted name raises exactly one event.
  EXPECT_EQ(events(), 1u);
}

// An address change the adapter refused moves nothing: not the records, not
// the nickname's registry entry, and no 104 is raised.
TEST_F(CorIpxItems, ARefusedAddressChangeMovesNothing) {
  IPXPORT* npa = portBayPort1();
  ASSERT_TRUE(npa);
  IPXPORT* single = kestrelPort();
  ASSERT_TRUE(single);
  ASSERT_EQ(ipx->registerCallback(&collectEvent), NET_OKAY);
  const struct {
    const char* name;
    IPXPORT* port;
    const char* knobLine;
    Node moved;
  } cases[] = {{"LpaAdapter family, LPA Control Reject",
                single,
                "KA.refuse-control = 1",
                {0x00, 0x00, 0x03, 0x52, 0x77, 0x46}},
               {"NPA family, a reply flagged an error",
                npa,
                "PB.error-flag = 1",
                {0x00, 0x00, 0x03, 0x52, 0x77, 0x47}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NICKNAMEENTRY e = entryFor(*c.port, "Stays here");
    ASSERT_EQ(ipx->setInfo(NET_NO_PORT, 3, &e, sizeof e), NET_OKAY);
    const Node node = c.port->Node;
    // Node and address are kept, to show that the refused change left both untouched.
    const IpxAddress address = c.port->address();
    ::wf::net::NETADAPTERPARMS parms{};
    parms.Control = 0x80;
    std::copy(c.moved.begin(), c.moved.end(), parms.Address);
    // The knob is applied only after the nickname is set, so that set still succeeds.
    knob(c.knobLine);
    EXPECT_EQ(ipx->setInfo(c.port->PortId, 129, &parms, sizeof parms), NET_FAIL);
    EXPECT_EQ(c.port->Node, node);
    EXPECT_EQ(c.port->address().node, address.node);
    const auto named = list(1);
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(std::memcmp(named[0].Node, node.data(), 6), 0) << "the nickname stays";
    EXPECT_EQ(events(), 0u) << "no 104";
    // The nickname is removed at the end of each case, so the next case also starts with exactly
    // one.
    ASSERT_EQ(ipx->setInfo(NET_NO_PORT, 4, &named[0], sizeof named[0]), NET_OKAY);
  }
}

// The single-port adapter's parameter reply misses the first wait: the
// second wait takes it.
TEST_F(CorIpxItems, AParametersReplyThatMissesTheFirstWaitIsTakenByTheSecond) {
  ASSERT_TRUE(portBayPort1());
  IPXPORT* single = kestrelPort();
  ASSERT_TRUE(single);
  // late-parameters makes KA's reply miss the first wait, so the get can only succeed by taking it
  // in the second wait.
  knob("KA.late-parameters = 1");
  ::wf::net::NETADAPTERPARMS r{};
  std::uint16_t length = sizeof r;
  ASSERT_EQ(ipx->getInfo(single->PortId, 129, &r, &length, nullptr), NET_OKAY);
  EXPECT_EQ(r.Control, 0x15);
  EXPECT_EQ(std::memcmp(r.Address, single->Node.data(), 6), 0);
  // One log line shows the reply really did come late.
  EXPECT_EQ(logged("KA late 861E parameters"), 1u) << "the reply did come late";
}

// Atomic because the alert callback runs apart from the test body, which polls the count.
std::atomic<int> gRaceAlerts{0};
std::int32_t countAlert(std::uint16_t, const std::uint8_t*, std::uint32_t) {
  ++gRaceAlerts;
  return 1;
}

// Gets of item 129 on a single-port adapter while its alerts arrive and the
// port's back-channel reader runs: every alert reaches the port (the port's
// address is never changed for the query), and under ThreadSanitizer no
// reader of the address races a writer.
TEST_F(CorIpxItems, AlertsArrivingDuringGetsOfTheParametersAllArrive) {
  ASSERT_TRUE(portBayPort1());
  IPXPORT* single = kestrelPort();
  ASSERT_TRUE(single);
  gRaceAlerts = 0;
  // The port is opened with countAlert, so every alert KA raises for it is counted.
  ASSERT_EQ(ipx->open(single->PortId, &countAlert), NET_OKAY);
  const std::uint8_t summary[] = {0xA5, 0x00, 0x03, 0x50, 0x01, 0x00};
  std::uint8_t reply[512];
  std::uint32_t room = sizeof reply;
  std::uint16_t status = 0;
  ASSERT_GT(ipx->sendBidi(single->PortId, summary, sizeof summary, reply, &room, 7, &status), 0)
      << "a request makes the host the adapter's alert destination";
  // InJob set and the back channel started, so the port's reader runs during the gets.
  single->InJob = 1;
  ipx->startBackChannel(*single);
  std::atomic<bool> done{false};
  std::atomic<int> answered{0};
  std::thread gets([&] {
    for (int i = 0; i < 4; ++i) {
      ::wf::net::NETADAPTERPARMS r{};
      std::uint16_t length = sizeof r;
      answered += ipx->getInfo(single->PortId, 129, &r, &length, nullptr) == NET_OKAY;
    }
    done = true;
  });
  // Alerts are raised until the getter finishes, and each alert must be counted before the next is
  // raised, so lost alerts show up at once.
  const std::string alert = {'\xA5', 0x00, 0x04, 0x00, '\xF0', 0x01, 0x02};
  int raised = 0;
  while (!done) {
    raised += sim.adapter("KA")->raiseAlert(1, alert);
    const int want = raised;
    EXPECT_TRUE(wf::testing::eventually([&] { return gRaceAlerts >= want; })) << "alert " << want;
  }
  gets.join();
  EXPECT_EQ(answered, 4);
  EXPECT_GT(raised, 0);
  EXPECT_EQ(gRaceAlerts, raised);
  // Clearing InJob must let the back-channel reader stop.
  single->InJob = 0;
  EXPECT_TRUE(wf::testing::eventually([&] { return !single->BackChannelRunning; }));
}

}  // namespace
}  // namespace wf::coripx::testing
