// Items 1-21 against simulated adapters and the client stand-in: an
// adapter's NetWare settings and file servers, its ports switched off and
// on, and the workstation's servers, queues, logins and search setting.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "items_fixture.h"
#include "platform/byte_codec.h"
#include "transports/common/net_items.h"

namespace wf::netware::testing {
namespace {

using transports::testing::TransportEvent;
using wf::net::kItemAdapterParms;
using wf::net::kItemAdvanced;
using wf::net::kItemNwAdvanced;
using wf::net::kItemNwAttachedServers;
using wf::net::kItemNwCreateQueue;
using wf::net::kItemNwCurrentServer;
using wf::net::kItemNwDeleteQueue;
using wf::net::kItemNwDisablePorts;
using wf::net::kItemNwEnablePorts;
using wf::net::kItemNwKnownServers;
using wf::net::kItemNwLogin;
using wf::net::kItemNwNetwork;
using wf::net::kItemNwNoData12;
using wf::net::kItemNwNoData14;
using wf::net::kItemNwNoData15;
using wf::net::kItemNwNoData16;
using wf::net::kItemNwPrintServer;
using wf::net::kItemNwQueues;
using wf::net::kItemNwServersServiced;
using wf::net::kItemNwServiceQueues;
using wf::net::kItemNwSettings;
using wf::net::kItemNwStopQueues;
using wf::net::NETADAPTERPARMS;
using wf::net::NETADVANCEDSETTINGS;
using wf::net::NWADVANCED;
using wf::net::NWLOGIN;
using wf::net::NWQUEUELIST;
using wf::net::NWSERVERLIST;
using wf::net::NWSETTINGS;

// Blocks handed to the list callback.
std::mutex gBlocksMutex;
std::vector<Bytes> gBlocks;
// Copies `length` bytes from `item` into a new entry, so `gBlocks` keeps one entry per call in the
// order the calls arrive, and it returns 1 for every block. It takes the mutex because the fixture
// reads the vector through the same lock.
int32_t collectBlock(const void* item, uint16_t length) {
  std::lock_guard g(gBlocksMutex);
  const auto* b = static_cast<const std::uint8_t*>(item);
  gBlocks.emplace_back(b, b + length);
  return 1;
}

class NetWareItemsTest : public ItemsTest {
 protected:
  // By default the three adapters are started from their usual profiles. A test changes one
  // `AdapterConfig` and passes the rest unchanged.
  void start(const std::string& world = kWorld, AdapterConfig pb = profile("portbay-npa.adapter"),
             AdapterConfig ks = profile("kestrel-single.adapter"),
             AdapterConfig ex = profile("ext-7390.adapter")) {
    {
      // Clears the blocks before `startWith`, so blocks left by an earlier test are never counted
      // in this one.
      std::lock_guard g(gBlocksMutex);
      gBlocks.clear();
    }
    startWith(world, std::move(pb), std::move(ks), std::move(ex));
  }
  // Returns a copy taken under the lock, so callers can index and iterate it without holding
  // `gBlocksMutex`.
  std::vector<Bytes> blocks() const {
    std::lock_guard g(gBlocksMutex);
    return gBlocks;
  }
  // The Q_SERVERS member names of a queue on FS1, read through the stand-in.
  std::vector<std::string> members(const char* queue) {
    // Each client function is looked up by name, and its type is taken from the declaration it
    // stands for.
    auto handleOf = clientCall<decltype(&NWGetConnectionHandle)>("NWGetConnectionHandle");
    auto read = clientCall<decltype(&NWReadPropertyValue)>("NWReadPropertyValue");
    auto nameOf = clientCall<decltype(&NWGetObjectName)>("NWGetObjectName");
    NWCONN_HANDLE conn = 0;
    // The FS1 connection must resolve with result 0; the reads below all go through it.
    EXPECT_EQ(handleOf("FS1", &conn), 0u);
    std::vector<std::string> names;
    std::uint8_t value[NW_SEGMENT] = {}, more = 0;
    // Reads only segment 1 of the property. Any nonzero result gives an empty list, so a queue
    // without `Q_SERVERS` reads as having no members.
    if (read(conn, queue, NW_OT_PRINT_QUEUE, "Q_SERVERS", 1, value, &more) != 0) return names;
    // The segment is walked in 4-byte steps, each holding one big-endian object ID: bytes 00 00 01
    // 2A give ID 0x0000012A.
    for (std::size_t i = 0; i < NW_SEGMENT; i += 4) {
      const NWOBJ_ID id = std::uint32_t{value[i]} << 24 | std::uint32_t{value[i + 1]} << 16 |
                          std::uint32_t{value[i + 2]} << 8 | value[i + 3];
      char name[NW_NAME] = {};
      std::uint16_t type = 0;
      // Zero IDs are skipped as empty slots, and IDs whose names cannot be read are dropped, so
      // only named members are returned.
      if (id && nameOf(conn, id, name, &type) == 0) names.emplace_back(name);
    }
    return names;
  }
  // True only when the scan for that name, as a print queue, returns 0. The result of the handle
  // lookup is not checked here.
  bool queueExists(const char* queue) {
    auto handleOf = clientCall<decltype(&NWGetConnectionHandle)>("NWGetConnectionHandle");
    auto scan = clientCall<decltype(&NWScanObject)>("NWScanObject");
    NWCONN_HANDLE conn = 0;
    handleOf("FS1", &conn);
    NWOBJ_ID last = 0xFFFFFFFFu;
    char name[NW_NAME] = {};
    return scan(conn, queue, NW_OT_PRINT_QUEUE, &last, name, nullptr) == 0;
  }
};

// Builds a record that is zero apart from the given fields, so `NvramAdapter`, `PrintServer` and
// the rest go out as 0. `snprintf` cuts the login to fit `LoginName` and always ends it with a
// terminator.
NWSETTINGS settingsOf(std::uint8_t enabled, std::uint8_t mode, std::uint16_t polling, std::uint8_t language,
                      std::uint8_t options, const char* login) {
  NWSETTINGS s{};
  s.PortEnabled = enabled;
  s.PrintMode = mode;
  s.PollingInterval = polling;
  s.Language = language;
  s.PortOptions = options;
  std::snprintf(s.LoginName, sizeof s.LoginName, "%s", login);
  return s;
}

// One port of the multi-port adapter reads and writes item 1. Renaming through that one port must
// reach all three ports under the new base name.
TEST_F(NetWareItemsTest, MultiPortSettingsRoundTripAndARenameTellsEveryPort) {
  start();
  NWSETTINGS s{};
  ASSERT_EQ(get("PORTBAY_1_P1", kItemNwSettings, s), NET_OKAY);
  // The unary `+` promotes each `uint8_t` to `int`, so the tuples compare with plain literals and
  // print as numbers, not characters.
  EXPECT_EQ(std::tuple(+s.PortEnabled, +s.NvramAdapter, +s.PrintMode), std::tuple(1, 1, 1));
  EXPECT_EQ(textOf(s.LoginName, 44), "PORTBAY_1");

  // Unchanged name: no rename event.
  NWSETTINGS same = settingsOf(1, 1, 45, 3, 0x82, "PORTBAY_1");
  // The same login name is written back, so the harness must record no events at all.
  ASSERT_EQ(set("PORTBAY_1_P1", kItemNwSettings, same), NET_OKAY);
  EXPECT_TRUE(harness->events().empty());
  NWSETTINGS back{};
  ASSERT_EQ(get("PORTBAY_1_P1", kItemNwSettings, back), NET_OKAY);
  // The write is checked by reading it back: polling 45, language 3 and options 0x82 were stored.
  EXPECT_EQ(std::tuple(+back.PollingInterval, +back.Language, +back.PortOptions), std::tuple(45, 3, 0x82));

  NWSETTINGS renamed = settingsOf(1, 1, 45, 3, 0x82, "NEWBAY");
  // A new login name raises one `NETEVENT_RENAMED` per port, and each event carries that port's
  // name on the new base, `NEWBAY_P0` to `NEWBAY_P2`.
  ASSERT_EQ(set("PORTBAY_1_P1", kItemNwSettings, renamed), NET_OKAY);
  std::set<std::string> names;
  for (const TransportEvent& e : harness->events()) {
    EXPECT_EQ(e.code, NETEVENT_RENAMED);
    names.insert(e.name);
  }
  EXPECT_EQ(names, (std::set<std::string>{"NEWBAY_P0", "NEWBAY_P1", "NEWBAY_P2"}));
  // The adapter model's variable (8, 2) must now hold the new name, read as up to 44 characters.
  sim.adapter("PB")->withModel([](auto& m) {
    EXPECT_EQ(textOf(reinterpret_cast<const char*>(m.variable(8, 2).data()), 44), "NEWBAY");
  });

  // Invalid names and out-of-range values are refused before anything is sent.
  for (NWSETTINGS bad : {settingsOf(1, 1, 45, 3, 1, "BAD NAME"), settingsOf(1, 1, 45, 6, 1, "NEWBAY"),
                         settingsOf(1, 3, 45, 3, 1, "NEWBAY")})
    EXPECT_EQ(set("PORTBAY_1_P1", kItemNwSettings, bad), NET_FAIL);
}

// With the profile's print mode set to 2 before start, a settings write on P1 answers
// `NET_NW_ADAPTER_BUSY`.
TEST_F(NetWareItemsTest, AnotherBusyPortRefusesTheSettings) {
  AdapterConfig pb = profile("portbay-npa.adapter");
  pb.printMode = 2;
  start(kWorld, pb);
  EXPECT_EQ(set("PORTBAY_1_P1", kItemNwSettings, settingsOf(1, 2, 30, 1, 1, "PORTBAY_1")),
            wide(NET_NW_ADAPTER_BUSY));
}

// A single-port adapter keeps its item 1 settings across the restart the write causes, and its one
// rename event carries the new name.
TEST_F(NetWareItemsTest, TextAdapterSettingsSurviveTheRestart) {
  start();
  NWSETTINGS s{};
  ASSERT_EQ(get("KESTREL_7", kItemNwSettings, s), NET_OKAY);
  EXPECT_EQ(std::tuple(+s.PortEnabled, +s.NvramAdapter, +s.PrintMode, +s.PollingInterval),
            std::tuple(1, 1, 1, 30));
  ASSERT_EQ(set("KESTREL_7", kItemNwSettings, settingsOf(1, 1, 40, 2, 0x82, "KESTREL_8")), NET_OKAY);
  ASSERT_EQ(harness->events().size(), 1u);
  EXPECT_EQ(harness->events()[0].name, "KESTREL_8");
  NWSETTINGS back{};
  // The port is still reached through the handle opened as `KESTREL_7`, yet it reports the login
  // name `KESTREL_8`.
  ASSERT_EQ(get("KESTREL_7", kItemNwSettings, back), NET_OKAY);
  EXPECT_EQ(textOf(back.LoginName, 44), "KESTREL_8");
  EXPECT_EQ(std::tuple(+back.PollingInterval, +back.PortOptions), std::tuple(40, 0x82));
  // The advanced block went back as 29 bytes.
  ASSERT_FALSE(commands("KS", wire::kTagAdvanceSettings).empty());
  EXPECT_EQ(commands("KS", wire::kTagAdvanceSettings)[0].size(), 29u);

  // A 7390 gets its new polling interval with the port parameters.
  ASSERT_EQ(set("EXTBOX_3_PAR", kItemNwSettings, settingsOf(1, 2, 25, 1, 1, "EXTBOX_3")), NET_OKAY);
  ASSERT_FALSE(commands("EX", wire::kTagSetParameters).empty());
  const Bytes p = commands("EX", wire::kTagSetParameters).back();
  // Bytes 26 and 27 of the last set-parameters command hold the polling interval big-endian, so 25
  // reads back as 25.
  EXPECT_EQ(loadBe16(&p[26]), 25);
}

// Item 1 reads no language from a text-command adapter, so a record read
// there and written back carries 0: the adapter keeps its language.
TEST_F(NetWareItemsTest, ARecordWithoutALanguageKeepsTheAdaptersLanguage) {
  // The adapter is given language 4, which item 1 cannot read back from it.
  AdapterConfig ex = profile("ext-7390.adapter");
  ex.language = 4;
  start(kWorld, profile("portbay-npa.adapter"), profile("kestrel-single.adapter"), ex);
  NWSETTINGS s{};
  ASSERT_EQ(get("EXTBOX_3_PAR", kItemNwSettings, s), NET_OKAY);
  EXPECT_EQ(s.Language, 0);
  // Only the print server is changed. The record, language 0 included, is written back as it was
  // read.
  std::snprintf(s.PrintServer, sizeof s.PrintServer, "PSERV_NEW");
  ASSERT_EQ(set("EXTBOX_3_PAR", kItemNwSettings, s), NET_OKAY);
  sim.adapter("EX")->withModel([](auto& m) {
    EXPECT_EQ(m.config().ports[1].printServer, "PSERV_NEW");
    // The print server of port index 1 took the new name, while the adapter's language stayed 4
    // and was not overwritten by the 0.
    EXPECT_EQ(m.config().language, 4);
  });

  Bytes language;
  // Variable (8, 4) of the multi-port adapter is saved before a write with language 0, so it can
  // be compared afterwards.
  sim.adapter("PB")->withModel([&](auto& m) { language = m.variable(8, 4); });
  ASSERT_EQ(set("PORTBAY_1_P1", kItemNwSettings, settingsOf(1, 1, 45, 0, 0x82, "PORTBAY_1")), NET_OKAY);
  sim.adapter("PB")->withModel([&](auto& m) {
    EXPECT_EQ(m.variable(8, 4), language);
    // Variable (8, 58) holds the polling interval big-endian and must read 45, which shows the
    // rest of the record did go in.
    EXPECT_EQ(loadBe16(m.variable(8, 58).data()), 45) << "the rest was written";
  });
}

// Item 3 on the single-port adapter sends two or more commands depending on the list size. On the
// multi-port adapter the list written through one port reads back through another, and the 7390
// port refuses the item.
TEST_F(NetWareItemsTest, ServersServicedByNvramAndMultiPortAdapters) {
  start();
  NWSERVERLIST two{};
  two.Count = 2;
  std::snprintf(two.Names[0], 48, "FS1");
  std::snprintf(two.Names[1], 48, "FS2");
  // Each set ends with a protocol reset: the adapter restarts after answering.
  auto setAndWait = [&](const NWSERVERLIST& list) {
    // The restart count is taken before the set, so the wait is for exactly one more restart, with
    // a limit of 10'000.
    const std::uint32_t before = sim.adapter("KS")->restarts();
    EXPECT_EQ(set("KESTREL_7", kItemNwServersServiced, list), NET_OKAY);
    EXPECT_TRUE(sim.adapter("KS")->waitForRestarts(before + 1, 10'000));
  };
  setAndWait(two);
  // A list of two names goes out as a single 123-byte control command.
  ASSERT_EQ(commands("KS", wire::kTagControl).size(), 1u);
  EXPECT_EQ(commands("KS", wire::kTagControl)[0].size(), 123u);
  NWSERVERLIST back{};
  ASSERT_EQ(get("KESTREL_7", kItemNwServersServiced, back), NET_OKAY);
  EXPECT_EQ(back.Count, 2);
  EXPECT_EQ(textOf(back.Names[1], 48), "FS2");

  NWSERVERLIST many{};
  many.Count = 10;
  for (int i = 0; i < 10; ++i) std::snprintf(many.Names[i], 48, "SERVER_%d", i);
  setAndWait(many);
  // Ten names go out as two set-servers commands. The first is 406 bytes, and byte 21 of the
  // second must be 1.
  const auto sets = commands("KS", wire::kTagSetServers);
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].size(), 406u);
  EXPECT_EQ(sets[1][21], 1);
  ASSERT_EQ(get("KESTREL_7", kItemNwServersServiced, back), NET_OKAY);
  EXPECT_EQ(back.Count, 10);
  EXPECT_EQ(textOf(back.Names[9], 48), "SERVER_9");

  // The list is written through P1 and read through P2, so all ten names, `SERVER_8` included,
  // must come back on the other port.
  ASSERT_EQ(set("PORTBAY_1_P1", kItemNwServersServiced, many), NET_OKAY);
  NWSERVERLIST npa{};
  ASSERT_EQ(get("PORTBAY_1_P2", kItemNwServersServiced, npa), NET_OKAY);
  EXPECT_EQ(npa.Count, 10);
  EXPECT_EQ(textOf(npa.Names[8], 48), "SERVER_8");

  // The 7390 port answers `NET_BADCMD` for item 3 instead of a list.
  EXPECT_EQ(get("EXTBOX_3_PAR", kItemNwServersServiced, npa), wide(NET_BADCMD));
}

// Server lists read from the adapter never put more into the record than it can hold, however many
// names or how high a count the adapter sends.
TEST_F(NetWareItemsTest, ServerListsFromTheAdapterStayWithinTheRecord) {
  AdapterConfig ex = profile("ext-7390.adapter");
  ex.servers = {"A1", "A2", "A3", "A4", "A5"};
  start(kWorld, profile("portbay-npa.adapter"), profile("kestrel-single.adapter"), ex);
  struct Case {
    std::vector<std::string> servers;
    std::optional<std::uint8_t> count;
    std::uint16_t expected;
  };
  const Case cases[] = {{{"A1", "A2", "A3", "A4", "A5"}, std::nullopt, 5},
                        {{"A1", "A2", "A3", "A4", "A5", "A6"}, std::nullopt, 6},
                        // The first datagram holds five entries, the second none.
                        {{"A1", "A2", "A3"}, 200, 5}};
  for (const Case& c : cases) {
    sim.adapter("EX")->withModel([&](auto& m) {
      m.config().servers = c.servers;
      // The knob forces the count the adapter reports; `nullopt` leaves it unset, and then the
      // real number of names is reported.
      m.config().knobs.listingCount = c.count;
    });
    NWSERVERLIST r{};
    ASSERT_EQ(get("EXTBOX_3_SER", kItemNwAttachedServers, r), NET_OKAY);
    EXPECT_EQ(r.Count, c.expected);
    // In every case the last configured name sits in slot `servers.size() - 1`. For the three-name
    // case with count 200, `A3` is in slot 2 and the reported count is 5.
    EXPECT_EQ(textOf(r.Names[c.servers.size() - 1], 48), c.servers.back());
  }
  // Block numbers out of range fill nothing.
  sim.adapter("KS")->withModel([](auto& m) {
    m.config().servers = {"S1", "S2"};
    // With block number 0 no name is filled in, so the count stays 0, even though two servers are
    // configured.
    m.config().knobs.serverBlock = 0;
  });
  NWSERVERLIST r{};
  ASSERT_EQ(get("KESTREL_7", kItemNwServersServiced, r), NET_OKAY);
  EXPECT_EQ(r.Count, 0);
  std::uint16_t length = sizeof r;
  // A null buffer given with a nonzero length answers `NET_NULL_BUFFER` and does not read into it.
  EXPECT_EQ(harness->getInfo(handle("EXTBOX_3_SER"), kItemNwAttachedServers, nullptr, &length),
            wide(NET_NULL_BUFFER));
}

// Builds a world with 17 servers, S00 to S16, each on network 00000001 with node i+1 in hex. Only
// S00 is logged in, and its bindery lists S01 to S16 as objects.
TEST_F(NetWareItemsTest, KnownServersComeInBlocksOfSixteen) {
  std::string world = "[netware.client]\nversion = 4.1.0\n[netware.servers]\n";
  for (int i = 0; i < 17; ++i) {
    char line[80];
    std::snprintf(line, sizeof line, "S%02d = 00000001:0000000000%02X | 4.10\n", i, i + 1);
    world += line;
  }
  world += "[netware.connections]\nS00 = logged-in | level 33 | user SUPERVISOR | default\n";
  world += "[netware.bindery.S00]\n";
  for (int i = 1; i < 17; ++i) {
    char line[80];
    std::snprintf(line, sizeof line, "object = S%02d | 0004 | 00000001:0000000000%02X\n", i, i + 1);
    world += line;
  }
  start(world);
  std::uint16_t length = 0;
  // Without a callback, item 8 answers `NET_BADCMD`; the list is only handed out through the
  // callback.
  EXPECT_EQ(harness->getInfo(handle("PORTBAY_1_P1"), kItemNwKnownServers, nullptr, &length, nullptr),
            wide(NET_BADCMD));
  // With the callback, the 17 servers arrive as two blocks: 16 in the first and 1 in the second.
  ASSERT_EQ(harness->getInfo(handle("PORTBAY_1_P1"), kItemNwKnownServers, nullptr, &length, collectBlock),
            NET_OKAY);
  const auto got = blocks();
  ASSERT_EQ(got.size(), 2u);
  NWSERVERLIST first, second;
  // Each block is exactly the size of one `NWSERVERLIST`, so it can be copied straight into the
  // record.
  ASSERT_EQ(got[0].size(), sizeof first);
  std::memcpy(&first, got[0].data(), sizeof first);
  std::memcpy(&second, got[1].data(), sizeof second);
  EXPECT_EQ(first.Count, 16);
  EXPECT_EQ(second.Count, 1);
}

TEST_F(NetWareItemsTest, QueuesAreListedServicedCreatedAndStopped) {
  start();
  std::uint16_t length = 0;
  // The queues on FS1 arrive as one block. Each name has a `Serviced` flag for this port: `Q_EXT`
  // is 1 and `Q_PS` is 0.
  ASSERT_EQ(harness->getInfo(handle("EXTBOX_3_PAR"), kItemNwQueues, nullptr, &length, collectBlock),
            NET_OKAY);
  ASSERT_EQ(blocks().size(), 1u);
  NWQUEUELIST list;
  std::memcpy(&list, blocks()[0].data(), sizeof list);
  std::map<std::string, int> serviced;
  for (int i = 0; i < list.Count; ++i) serviced[textOf(list.Names[i], 48)] = list.Serviced[i];
  EXPECT_EQ(serviced, (std::map<std::string, int>{{"Q_EXT", 1}, {"Q_PS", 0}}));

  const char queue[48] = "Q_NEW";
  // Queue creation takes a 48-byte name field, not a record.
  ASSERT_EQ(harness->setInfo(handle("PORTBAY_1_P1"), kItemNwCreateQueue, queue, sizeof queue), NET_OKAY);
  EXPECT_TRUE(queueExists("Q_NEW"));
  NWQUEUELIST service{};
  service.Count = 2;
  std::snprintf(service.Names[0], 48, "Q_NEW");
  std::snprintf(service.Names[1], 48, "Q_MISSING");  // fails, the loop goes on
  ASSERT_EQ(set("PORTBAY_1_P1", kItemNwServiceQueues, service), NET_OKAY);
  ASSERT_EQ(set("PORTBAY_1_P2", kItemNwServiceQueues, service), NET_OKAY);
  auto m = members("Q_NEW");
  std::sort(m.begin(), m.end());
  // After two ports service the queue, `Q_SERVERS` holds both port names and the adapter's name
  // once; `Q_MISSING` added nothing.
  EXPECT_EQ(m, (std::vector<std::string>{"PORTBAY_1", "PORTBAY_1_P1", "PORTBAY_1_P2"}));

  // The adapter's name stays while one of its ports still services the queue.
  ASSERT_EQ(set("PORTBAY_1_P1", kItemNwStopQueues, service), NET_OKAY);
  m = members("Q_NEW");
  std::sort(m.begin(), m.end());
  EXPECT_EQ(m, (std::vector<std::string>{"PORTBAY_1", "PORTBAY_1_P2"}));
  ASSERT_EQ(set("PORTBAY_1_P2", kItemNwStopQueues, service), NET_OKAY);
  // Once the last port stops, the adapter's name goes as well, leaving the property with no
  // readable member.
  EXPECT_TRUE(members("Q_NEW").empty());

  // Deleting by the same 48-byte field removes the queue, so the scan no longer finds it.
  ASSERT_EQ(harness->setInfo(handle("PORTBAY_1_P1"), kItemNwDeleteQueue, queue, sizeof queue), NET_OKAY);
  EXPECT_FALSE(queueExists("Q_NEW"));
}

// What the items changed, as the client stand-in writes its world: the
// queue made and serviced, the objects made for it, the login; the text
// loads back as the same world.
TEST_F(NetWareItemsTest, TheClientsWorldTextShowsWhatTheItemsChanged) {
  start();
  // The first call, with a null buffer and 0, returns the text length. The second gets length+1 so
  // the terminator can fall on the byte `std::string` keeps past its end.
  auto worldText = [&] {
    auto text = clientCall<decltype(&CornwthkWorldText)>("CornwthkWorldText");
    std::string out(text(nullptr, 0), '\0');
    text(out.data(), static_cast<uint32_t>(out.size() + 1));
    return out;
  };
  const std::string loaded = worldText();
  // Everything before the FS1 bindery section must match exactly, including the order of servers
  // and connections.
  EXPECT_EQ(
      loaded.substr(0, loaded.find("[netware.bindery.FS1]")),
      "[netware.client]\nversion = 4.1.0\n[netware.servers]\n"
      "FS1 = 00000001:000000000001 | 4.10\nFS2 = 00000001:000000000002 | 3.12\n"
      "FS3 = 00000002:000000000003 | 4.10\n[netware.connections]\n"
      "FS1 = logged-in | level 33 | user SUPERVISOR | default\nFS2 = logged-in | level 11 | user GUEST\n");
  EXPECT_NE(loaded.find("queue = Q_PS | PS1\nprinter = PS1 | 0 | 0 | PORTBAY_1_P2 | Q_PS\n"),
            std::string::npos)
      << loaded;
  char cut[8];
  // An 8-byte buffer still gets the full length as the return value, while the buffer receives 7
  // characters and a terminator: `[netwar`.
  EXPECT_EQ(clientCall<decltype(&CornwthkWorldText)>("CornwthkWorldText")(cut, sizeof cut), loaded.size());
  EXPECT_STREQ(cut, "[netwar");

  const char queue[48] = "Q_NEW";
  ASSERT_EQ(harness->setInfo(handle("PORTBAY_1_P1"), kItemNwCreateQueue, queue, sizeof queue), NET_OKAY);
  NWQUEUELIST service{};
  service.Count = 1;
  std::snprintf(service.Names[0], 48, "Q_NEW");
  ASSERT_EQ(set("PORTBAY_1_P1", kItemNwServiceQueues, service), NET_OKAY);
  NWLOGIN login{};
  std::snprintf(login.Server, 48, "FS3");
  std::snprintf(login.LoginName, 48, "supervisor");
  std::snprintf(login.Password, 48, "x");
  // Logging in to FS3 as supervisor answers the access level, not `NET_OKAY`.
  ASSERT_EQ(harness->setInfo(handle("PORTBAY_1_P1"), kItemNwLogin, &login, sizeof login),
            wide(NET_LOGGED_IN_SUPERVISOR));
  const std::string changed = worldText();
  for (const char* line : {"\nqueue = Q_NEW | PORTBAY_1_P1, PORTBAY_1\n", "\nobject = PORTBAY_1 | 0007\n",
                           "\nFS3 = logged-in | level 33 | user SUPERVISOR\n"})
    EXPECT_NE(changed.find(line), std::string::npos) << line << " in\n" << changed;
  // `giveWorld` loads the changed text with result 0, and writing the world again gives the same
  // text, so nothing is lost on the round trip.
  ASSERT_EQ(giveWorld(changed), 0u);
  EXPECT_EQ(worldText(), changed);
}

// Seventeen queues are serviced through two records of 16 and 1 names. A record counting 17 is
// refused.
TEST_F(NetWareItemsTest, QueueListsInTwoBlocksBothCount) {
  start();
  NWQUEUELIST first{}, second{};
  first.Count = 16;
  second.Count = 1;
  for (int i = 0; i < 17; ++i) {
    char name[48] = {};
    std::snprintf(name, sizeof name, "Q_%02d", i);
    ASSERT_EQ(harness->setInfo(handle("KESTREL_7"), kItemNwCreateQueue, name, sizeof name), NET_OKAY);
    // The first 16 names fill `first` in slots 0 to 15, and the 17th goes into slot 0 of `second`.
    std::snprintf(i < 16 ? first.Names[i] : second.Names[0], 48, "%s", name);
  }
  ASSERT_EQ(set("KESTREL_7", kItemNwServiceQueues, first), NET_OKAY);
  ASSERT_EQ(set("KESTREL_7", kItemNwServiceQueues, second), NET_OKAY);
  // A single-port adapter's name alone goes into each set.
  for (const char* queue : {"Q_00", "Q_15", "Q_16"}) {
    SCOPED_TRACE(queue);
    EXPECT_EQ(members(queue), std::vector<std::string>{"KESTREL_7"});
  }
  // A count past 16 is refused.
  first.Count = 17;
  // The names are unchanged and only the count now goes past 16, which is enough for `NET_FAIL`.
  EXPECT_EQ(set("KESTREL_7", kItemNwServiceQueues, first), NET_FAIL);
}

// The walk lists the bindery's queues oldest first, through creations,
// servicing and deletions; a name is one queue whatever its case.
TEST_F(NetWareItemsTest, QueueWalkKeepsBinderyOrderThroughCreateAndDelete) {
  start();
  using Listed = std::vector<std::pair<std::string, int>>;
  // `gBlocks` is cleared before every walk because `collectBlock` only appends. Without the clear,
  // a second walk would repeat the first one's queues.
  const auto walk = [&] {
    {
      std::lock_guard g(gBlocksMutex);
      gBlocks.clear();
    }
    std::uint16_t length = 0;
    EXPECT_EQ(harness->getInfo(handle("PORTBAY_1_P1"), kItemNwQueues, nullptr, &length, collectBlock),
              NET_OKAY);
    Listed listed;
    for (const Bytes& b : blocks()) {
      NWQUEUELIST list;
      std::memcpy(&list, b.data(), sizeof list);
      // The blocks are flattened in the order they arrived into (name, serviced) pairs.
      for (int i = 0; i < list.Count; ++i) listed.emplace_back(textOf(list.Names[i], 48), list.Serviced[i]);
    }
    return listed;
  };
  const auto queueItem = [&](std::uint16_t item, const char* name) {
    char field[48] = {};
    std::snprintf(field, sizeof field, "%s", name);
    return harness->setInfo(handle("PORTBAY_1_P1"), item, field, sizeof field);
  };
  // The queues that exist at start are the baseline. Everything created afterwards must follow
  // them.
  Listed expected = walk();
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(queueItem(kItemNwCreateQueue, "q_b"), NET_OKAY);
  ASSERT_EQ(queueItem(kItemNwCreateQueue, "Q_C"), NET_OKAY);
  NWQUEUELIST service{};
  service.Count = 1;
  std::snprintf(service.Names[0], 48, "Q_C");
  ASSERT_EQ(set("PORTBAY_1_P1", kItemNwServiceQueues, service), NET_OKAY);
  ASSERT_EQ(queueItem(kItemNwCreateQueue, "Q_D"), NET_OKAY);
  // `q_c` is refused because `Q_C` already exists, and names match whatever their case.
  EXPECT_EQ(queueItem(kItemNwCreateQueue, "q_c"), NET_FAIL);
  // `Q_B` deletes the queue made as `q_b`, and a second delete of the same name then fails.
  ASSERT_EQ(queueItem(kItemNwDeleteQueue, "Q_B"), NET_OKAY);
  EXPECT_EQ(queueItem(kItemNwDeleteQueue, "q_b"), NET_FAIL);
  // Made again, it is the newest, and found by its name.
  ASSERT_EQ(queueItem(kItemNwCreateQueue, "Q_B"), NET_OKAY);
  std::snprintf(service.Names[0], 48, "q_b");
  ASSERT_EQ(set("PORTBAY_1_P1", kItemNwServiceQueues, service), NET_OKAY);
  // Expected result: the baseline, then `Q_C` serviced, `Q_D` not serviced, and the remade `Q_B`
  // last and serviced, because it was serviced through its lowercase name.
  expected.insert(expected.end(), {{"Q_C", 1}, {"Q_D", 0}, {"Q_B", 1}});
  EXPECT_EQ(walk(), expected);
}

TEST_F(NetWareItemsTest, CurrentServerAndLoginAnswerTheAccessLevel) {
  start(std::string(kWorld) + "");
  // The 0xFFFF handle with no buffer answers the access level on the default server FS1, where the
  // world logs in the supervisor.
  EXPECT_EQ(harness->getInfo(0xFFFF, kItemNwCurrentServer, nullptr, nullptr), wide(NET_LOGGED_IN_SUPERVISOR));
  char name[48] = {};
  std::uint16_t length = sizeof name;
  EXPECT_EQ(harness->getInfo(handle("PORTBAY_1_P1"), kItemNwCurrentServer, name, &length),
            wide(NET_LOGGED_IN_SUPERVISOR));
  EXPECT_STREQ(name, "FS1");
  // Making FS2 current answers the level of its connection, which is user level. A later get then
  // names FS2.
  EXPECT_EQ(harness->setInfo(handle("PORTBAY_1_P1"), kItemNwCurrentServer, "FS2", 4),
            wide(NET_LOGGED_IN_USER));
  EXPECT_EQ(harness->getInfo(handle("PORTBAY_1_P1"), kItemNwCurrentServer, name, &length),
            wide(NET_LOGGED_IN_USER));
  EXPECT_STREQ(name, "FS2");
  // FS3 has no connection, so it cannot be made current.
  EXPECT_EQ(harness->setInfo(handle("PORTBAY_1_P1"), kItemNwCurrentServer, "FS3", 4),
            wide(NET_NOT_LOGGED_IN));

  NWLOGIN login{};
  std::snprintf(login.Server, 48, "fs3");
  std::snprintf(login.LoginName, 48, "guest");
  std::snprintf(login.Password, 48, "pw");
  // Once the retry is armed for FS3, the first login call fails and the second succeeds. That
  // gives two calls, and the lowercase `fs3` still finds the server.
  clientCall<decltype(&CornwthkArmLoginRetry)>("CornwthkArmLoginRetry")("FS3");
  EXPECT_EQ(harness->setInfo(handle("PORTBAY_1_P1"), kItemNwLogin, &login, sizeof login),
            wide(NET_LOGGED_IN_USER));
  EXPECT_EQ(clientCall<decltype(&CornwthkCallCount)>("CornwthkCallCount")("NWLoginToFileServer"), 2u);
  // After that login, FS3 can be made current and reports user level.
  EXPECT_EQ(harness->setInfo(handle("PORTBAY_1_P1"), kItemNwCurrentServer, "FS3", 4),
            wide(NET_LOGGED_IN_USER));
}

TEST_F(NetWareItemsTest, AttachedButNotLoggedInIsNotLoggedIn) {
  start(
      "[netware.client]\nversion = 4.1.0\n[netware.servers]\nFS1 = 00000001:000000000001 | 4.10\n"
      "[netware.connections]\nFS1 = level 0 | default\n");
  // A connection with level 0 that is not marked logged-in counts as not logged in, even though it
  // is the default.
  EXPECT_EQ(harness->getInfo(0xFFFF, kItemNwCurrentServer, nullptr, nullptr), wide(NET_NOT_LOGGED_IN));
}

TEST_F(NetWareItemsTest, AFailedLoginDetachesWhatItAttached) {
  start();
  // Every `NWLoginToFileServer` call now fails with a bad-password result.
  clientCall<decltype(&CornwthkFailCall)>("CornwthkFailCall")("NWLoginToFileServer", NW_ERR_BAD_PASSWORD);
  NWLOGIN login{};
  std::snprintf(login.Server, 48, "FS3");
  std::snprintf(login.LoginName, 48, "GUEST");
  EXPECT_EQ(harness->setInfo(handle("PORTBAY_1_P1"), kItemNwLogin, &login, sizeof login), NET_FAIL);
  auto handleOf = clientCall<decltype(&NWGetConnectionHandle)>("NWGetConnectionHandle");
  NWCONN_HANDLE conn = 0;
  // After the failed login there is no FS3 connection left, so the handle lookup answers nonzero.
  EXPECT_NE(handleOf("FS3", &conn), 0u);
  // Names that run off their fields are refused.
  std::memset(login.Password, 'x', sizeof login.Password);
  EXPECT_EQ(harness->setInfo(handle("PORTBAY_1_P1"), kItemNwLogin, &login, sizeof login), NET_FAIL);
}

TEST_F(NetWareItemsTest, SearchSettingRoundTripsThroughANineByteBuffer) {
  start();
  std::uint8_t in[9] = {4, '0', '0', '0', '0', '0', '0', '1', 'A'};
  // Nine bytes are written through the 0xFFFF handle and read back unchanged.
  ASSERT_EQ(harness->setInfo(0xFFFF, kItemNwNetwork, in, sizeof in), NET_OKAY);
  std::uint8_t out[9] = {};
  std::uint16_t length = sizeof out;
  ASSERT_EQ(harness->getInfo(0xFFFF, kItemNwNetwork, out, &length), NET_OKAY);
  EXPECT_EQ(Bytes(out, out + 9), Bytes(in, in + 9));
  std::uint8_t bad[9] = {4, '0', '0', '0', '0', '0', '0', '1', 'G'};
  // The same bytes with 'G' in place of 'A' are refused, and the stored value still ends in 'A'.
  EXPECT_EQ(harness->setInfo(0xFFFF, kItemNwNetwork, bad, sizeof bad), NET_FAIL);
  ASSERT_EQ(harness->getInfo(0xFFFF, kItemNwNetwork, out, &length), NET_OKAY);
  EXPECT_EQ(out[8], 'A');
}

TEST_F(NetWareItemsTest, DisableThenReEnableBothPortsOfA7390) {
  start();
  // Disabling answers `NET_PORTS_DISABLED` plus the mask of the ports it handled, here 6, and both
  // ports of the model go off.
  EXPECT_EQ(harness->setInfo(handle("EXTBOX_3_PAR"), kItemNwDisablePorts, nullptr, 0),
            wide(NET_PORTS_DISABLED + 6));
  sim.adapter("EX")->withModel([](auto& m) {
    EXPECT_FALSE(m.config().ports[0].enabled);
    EXPECT_FALSE(m.config().ports[1].enabled);
  });
  // The value item 20 reported: 4 names the serial port.
  const std::uint8_t mask = 6;
  // Passing that same 6 back as a one-byte mask turns both ports on again.
  EXPECT_EQ(harness->setInfo(handle("EXTBOX_3_PAR"), kItemNwEnablePorts, &mask, 1), NET_OKAY);
  sim.adapter("EX")->withModel([](auto& m) {
    EXPECT_TRUE(m.config().ports[0].enabled);
    EXPECT_TRUE(m.config().ports[1].enabled);
  });
}

// The page's busy retry on a multi-port adapter whose port 2 prints: item 20
// handles no port, so the repeated settings write is refused as busy again
// and nothing reaches the adapter, above all no restart.
TEST_F(NetWareItemsTest, TheBusyRetryOnAMultiPortAdapterLeavesAPrintingPortAlone) {
  AdapterConfig pb = profile("portbay-npa.adapter");
  pb.printMode = 2;
  start(kWorld, pb);
  const NWSETTINGS wanted = settingsOf(1, 2, 30, 1, 1, "PORTBAY_1");
  const std::size_t heard = inCount("PB");
  const std::uint32_t before = restarts("PB");
  ASSERT_EQ(set("PORTBAY_1_P1", kItemNwSettings, wanted), wide(NET_NW_ADAPTER_BUSY));
  // A mask of 0 handles no port, so the answer is `NET_PORTS_DISABLED` plus nothing.
  const std::uint8_t none = 0;
  const std::int32_t disabled = harness->setInfo(handle("PORTBAY_1_P1"), kItemNwDisablePorts, &none, 1);
  EXPECT_EQ(disabled, wide(NET_PORTS_DISABLED)) << "no port handled";
  EXPECT_EQ(set("PORTBAY_1_P1", kItemNwSettings, wanted), wide(NET_NW_ADAPTER_BUSY)) << "still busy";
  // The mask is taken from the disable result the same way the page takes it, and enabling with it
  // still answers `NET_OKAY`.
  const auto mask = static_cast<std::uint8_t>((disabled - 0xFBA0) & 0x0F);
  EXPECT_EQ(harness->setInfo(handle("PORTBAY_1_P1"), kItemNwEnablePorts, &mask, 1), NET_OKAY);
  EXPECT_EQ(restarts("PB"), before);
  // The restart count and the count of commands the adapter heard are unchanged, so none of the
  // three calls reached it.
  EXPECT_EQ(inCount("PB"), heard) << "nothing sent";
}

TEST_F(NetWareItemsTest, AdvancedNetWareSettingsRoundTrip) {
  start();
  NWADVANCED written{};
  written.Sap = 0x80;
  written.FrameTypes = 0x05;
  written.PacketOptions = 0x02;
  written.GsqWord1 = 0x0102;
  written.GsqWord2 = 0x0304;
  written.GsqWord3 = 0x0506;
  // The advanced record written through P1 reads back whole through P0, so the ports share it.
  ASSERT_EQ(set("PORTBAY_1_P1", kItemNwAdvanced, written), NET_OKAY);
  NWADVANCED back{};
  ASSERT_EQ(get("PORTBAY_1_P0", kItemNwAdvanced, back), NET_OKAY);
  EXPECT_EQ(std::tuple(+back.Sap, +back.FrameTypes, +back.PacketOptions, +back.GsqWord1, +back.GsqWord2,
                       +back.GsqWord3),
            std::tuple(0x80, 0x05, 0x02, 0x0102, 0x0304, 0x0506));
  // Ethernet frame types sit in bits 6, 5, 4, 7 of var 8.6.
  sim.adapter("PB")->withModel([](auto& m) { EXPECT_EQ(m.variable(8, 6), Bytes{0x50}); });

  const std::uint32_t before = sim.adapter("KS")->restarts();
  written.BroadcastType = 1;
  // On the single-port adapter the write ends in a restart, and the test waits for one more
  // restart before reading back.
  ASSERT_EQ(set("KESTREL_7", kItemNwAdvanced, written), NET_OKAY);
  ASSERT_TRUE(sim.adapter("KS")->waitForRestarts(before + 1, 10'000));
  NWADVANCED ks{};
  ASSERT_EQ(get("KESTREL_7", kItemNwAdvanced, ks), NET_OKAY) << "kept: NVRAM was updated before the reset";
  EXPECT_EQ(std::tuple(+ks.Sap, +ks.FrameTypes, +ks.PacketOptions, +ks.BroadcastType, +ks.GsqWord2),
            std::tuple(0x80, 0x05, 0x02, 1, 0x0304));
  // The 7390 port answers `NET_BADCMD` for the advanced item.
  EXPECT_EQ(get("EXTBOX_3_PAR", kItemNwAdvanced, ks), wide(NET_BADCMD));
}

// Replies the items cannot trust (noise in place of every answer) answer a
// failure code, whatever the item and the kind of adapter.
TEST_F(NetWareItemsTest, MalformedRepliesAnswerFailureCodes) {
  start();
  // Every adapter is switched to noise replies before any read is made.
  for (const char* id : {"PB", "KS", "EX"})
    sim.adapter(id)->withModel([](auto& m) { m.config().knobs.garbage = true; });
  for (const char* port : {"PORTBAY_1_P1", "KESTREL_7", "EXTBOX_3_SER"}) {
    SCOPED_TRACE(port);
    NWSETTINGS settings;
    NWSERVERLIST servers;
    NWADVANCED advanced;
    NETADAPTERPARMS parms;
    NETADVANCEDSETTINGS adapterAdvanced;
    // All six reads go to the same port, and each must fail. Only the result codes are checked, so
    // the records are left unset.
    for (std::int32_t rc : {get(port, kItemNwSettings, settings), get(port, kItemNwServersServiced, servers),
                            get(port, kItemNwAttachedServers, servers), get(port, kItemNwAdvanced, advanced),
                            get(port, kItemAdapterParms, parms), get(port, kItemAdvanced, adapterAdvanced)})
      EXPECT_NE(rc, NET_OKAY);
  }
}

TEST_F(NetWareItemsTest, ItemsWithoutDataAnswerZero) {
  start();
  std::uint16_t length = 0;
  // Items with no data answer `NET_OKAY` even with a null buffer.
  for (std::uint16_t item : {kItemNwNoData12, kItemNwNoData14})
    EXPECT_EQ(harness->getInfo(handle("KESTREL_7"), item, nullptr, &length), NET_OKAY);
  for (std::uint16_t item : {kItemNwPrintServer, kItemNwNoData14, kItemNwNoData15, kItemNwNoData16})
    EXPECT_EQ(harness->setInfo(handle("KESTREL_7"), item, nullptr, 0), NET_OKAY);
  char name[48] = {};
  length = sizeof name;
  // On the multi-port adapter the print server read gives the port's own name. On the 7390 serial
  // port it gives the print server from its configuration.
  ASSERT_EQ(harness->getInfo(handle("PORTBAY_1_P2"), kItemNwPrintServer, name, &length), NET_OKAY);
  EXPECT_STREQ(name, "PORTBAY_1_P2");
  ASSERT_EQ(harness->getInfo(handle("EXTBOX_3_SER"), kItemNwPrintServer, name, &length), NET_OKAY);
  EXPECT_STREQ(name, "PSERV_SER");
}

}  // namespace
}  // namespace wf::netware::testing
