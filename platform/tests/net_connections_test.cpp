/*
 * Covers simulated network connections from a scenario text in two ways. First, NetConnections
 * objects load a parsed scenario: getConnection and setRedirection handle port redirections, and
 * writeRemote appends to a per-target sink that writtenTo reads back, also when the writes come
 * from a child process. Second, the scenario file under dataRoot is written and read through
 * WNetOpenEnumA, WNetEnumResourceA and WNetCloseEnum, GetComputerNameA, WNetGetUserA and the
 * VNETSUP registry values. Those calls see a rewritten file at the next open or call. Malformed
 * lines go to the platform trace sink and are skipped.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "platform/net_connections.h"
#include "platform/scenario.h"
#include "platform/registry.h"
#include "platform/runtime_dir.h"
#include "platform/trace.h"
#include "platform_child.h"

namespace wf::netconn {
namespace {

// The local names differ in case and colon on purpose, and the unreachable target is given in
// lower case, so matching without regard to case is exercised from the start.
constexpr const char* kWorld =
    "[network.redirections]\n"
    "LPT2 = \\\\SERVER\\QUEUE\n"
    "lpt3: = \\\\SERVER\\DOWN\n"
    "[network.unreachable]\n"
    "\\\\server\\down\n";

// Asserting inside a void helper stops only this helper; the caller goes on after a failed load.
// The parser's error message is shown, and parseScenario's result is dereferenced without a check.
void load(NetConnections& c, const char* text) {
  std::string error;
  ASSERT_TRUE(c.load(*parseScenario(text), &error)) << error;
}

}  // namespace

TEST(NetConnections, RemoteNameOfARedirectedPortAsTheOriginalAnswered) {
  NetConnections c;
  load(c, kWorld);
  const std::string queue = "\\\\SERVER\\QUEUE";
  for (const char* local : {"LPT2", "lpt2:", "Lpt2"}) {
    char remote[255];
    std::uint32_t length = sizeof remote;
    // All three spellings, with or without colon and in any case, name the same port.
    EXPECT_EQ(c.getConnection(local, remote, length), kNoError) << local;
    EXPECT_EQ(remote, queue);
  }
  char small[8];
  std::uint32_t length = sizeof small;
  // The remote name has 14 characters, so an 8-byte buffer gets kMoreData and length becomes 15,
  // which is what the next line checks.
  EXPECT_EQ(c.getConnection("LPT2", small, length), kMoreData);
  EXPECT_EQ(length, queue.size() + 1) << "the size needed, terminator included";
  char exact[15];
  length = sizeof exact;
  EXPECT_EQ(c.getConnection("LPT2", exact, length), kNoError);
  EXPECT_EQ(exact, queue);

  length = sizeof small;
  // LPT1 is a port with no redirection, so the answer is kNotConnected; COM1 is not a port that
  // redirections accept, so the answer is kBadDevice.
  EXPECT_EQ(c.getConnection("LPT1", small, length), kNotConnected);
  EXPECT_EQ(c.getConnection("COM1", small, length), kBadDevice);
  EXPECT_TRUE(c.setRedirection("LPT1:", "\\\\OTHER\\Q"));
  // A null buffer counts as too small and gets kMoreData.
  EXPECT_EQ(c.getConnection("LPT1", nullptr, length), kMoreData);
  // An empty remote name removes the redirection, and PRN is refused as a local name.
  EXPECT_TRUE(c.setRedirection("LPT2", ""));
  EXPECT_EQ(c.getConnection("LPT2", small, length), kNotConnected);
  EXPECT_FALSE(c.setRedirection("PRN", "\\\\X\\Y"));
}

TEST(NetConnections, SinkKeepsEachWriteToAReachableRedirectionTarget) {
  NetConnections c;
  load(c, kWorld);
  // Escape characters and an embedded zero byte are kept whole. Each write is kept in order, under
  // a target matched without regard to case.
  EXPECT_EQ(c.writeRemote("\\\\server\\queue", "\x1b%-12345X@PJL\n"), kNoError);
  EXPECT_EQ(c.writeRemote("\\\\SERVER\\QUEUE", std::string("a\0b", 3)), kNoError);
  EXPECT_EQ(c.writtenTo("\\\\Server\\Queue"),
            (std::vector<std::string>{"\x1b%-12345X@PJL\n", std::string("a\0b", 3)}));

  // A target listed as unreachable gets kBadNetPath. A server the scenario does not know gets
  // kBadNetName, and neither write reaches the sink.
  EXPECT_EQ(c.writeRemote("\\\\SERVER\\DOWN", "lost"), kBadNetPath);
  EXPECT_EQ(c.writeRemote("\\\\NOWHERE\\Q", "lost"), kBadNetName);
  EXPECT_TRUE(c.writtenTo("\\\\SERVER\\DOWN").empty());
  // setReachable works both ways: DOWN now accepts writes, QUEUE refuses them, and QUEUE's earlier
  // writes stay.
  c.setReachable("\\\\SERVER\\DOWN", true);
  EXPECT_EQ(c.writeRemote("\\\\SERVER\\DOWN", "now"), kNoError);
  c.setReachable("\\\\SERVER\\QUEUE", false);
  EXPECT_EQ(c.writeRemote("\\\\SERVER\\QUEUE", "x"), kBadNetPath);
  EXPECT_EQ(c.writtenTo("\\\\SERVER\\QUEUE").size(), 2u);
}

TEST(NetConnections, WritesOfAnotherProcessReachTheSameSink) {
  // The child process gets the same world only through this file; c loads the same text itself.
  std::ofstream(*dataRoot() / "scenario") << kWorld;
  NetConnections c;
  load(c, kWorld);
  EXPECT_EQ(c.writeRemote("\\\\SERVER\\QUEUE", "mine"), kNoError);
  testing::PlatformChild child;
  EXPECT_EQ(child.netWrite("\\\\SERVER\\QUEUE", "theirs"), kNoError);
  EXPECT_EQ(child.netWrite("\\\\SERVER\\DOWN", "lost"), kBadNetPath);
  // Both processes' writes come back from one sink, in the order they were made.
  EXPECT_EQ(c.writtenTo("\\\\SERVER\\QUEUE"), (std::vector<std::string>{"mine", "theirs"}));
}

// A running program (the broker, a transport) keeps asking while the world changes beside it.
TEST(NetConnections, AChangeOfTheWorldIsSeenByTheNextCallOfARunningProcess) {
  // netConnections() is the process-wide instance that reads this file. It and the child both pick
  // up the rewrite on their next call without being restarted.
  const std::filesystem::path file = *dataRoot() / "scenario";
  std::ofstream(file) << kWorld;
  testing::PlatformChild child;
  EXPECT_EQ(child.netWrite("\\\\SERVER\\DOWN", "lost"), kBadNetPath);
  char remote[64] = {};
  std::uint32_t length = sizeof remote;
  EXPECT_EQ(netConnections().getConnection("LPT3", remote, length), kNoError);
  EXPECT_STREQ(remote, "\\\\SERVER\\DOWN");

  // The rewrite drops LPT2 and the unreachable section, and adds LPT4.
  std::ofstream(file) << "[network.redirections]\nLPT3 = \\\\SERVER\\DOWN\nLPT4 = \\\\SERVER\\UP\n";
  EXPECT_EQ(child.netWrite("\\\\SERVER\\DOWN", "now"), kNoError);
  // getConnection overwrites length, so it is set back to the buffer size before each call.
  length = sizeof remote;
  EXPECT_EQ(netConnections().getConnection("LPT4", remote, length), kNoError);
  EXPECT_STREQ(remote, "\\\\SERVER\\UP");
  EXPECT_EQ(netConnections().getConnection("LPT2", remote, length), kNotConnected);
}

TEST(NetConnections, MalformedRedirectionIsRefusedAndChangesNothing) {
  NetConnections c;
  // The bad texts are a port outside the range, a redirection with no target, and a line with no
  // equals sign. Each load fails with a message, and LPT2 from the earlier load still answers, so
  // a refused load leaves the previous state in place.
  load(c, kWorld);
  for (const char* bad : {"[network.redirections]\nLPT0 = \\\\A\\B\n", "[network.redirections]\nLPT1 =\n",
                          "[network.redirections]\n\\\\A\\B\n"}) {
    std::string error;
    EXPECT_FALSE(c.load(*parseScenario(bad), &error)) << bad;
    EXPECT_FALSE(error.empty());
  }
  char remote[64];
  std::uint32_t length = sizeof remote;
  EXPECT_EQ(c.getConnection("LPT2", remote, length), kNoError);
}

}  // namespace wf::netconn

// The neighbourhood through the network calls, read as the transports read it.
namespace wf {
namespace {

// Redirections list under their ports, the connected section adds shares with no port, and each
// domains line maps a workgroup or domain to its comma-separated computers.
constexpr const char* kNeighbourhood =
    "[network.workstation]\n"
    "computer = WS1\n"
    "workgroup = PRINTGRP\n"
    "user = ALICE\n"
    "[network.redirections]\n"
    "LPT1 = \\\\SRV1\\Q_VIREO\n"
    "lpt2: = \\\\ws1\\Q_LOCAL\n"
    "[network.connected]\n"
    "\\\\SRV2\\Q_KEY\n"
    "[network.domains]\n"
    "PRINTGRP = WS1, SRV4\n"
    "CORPDOM = SRV5\n";

// An all-ones count asks WNetEnumResourceA for as many entries as fit.
constexpr DWORD kAsManyAsFit = 0xFFFFFFFF;
constexpr DWORD kBufferSize = 16384;
// Aligned for NETRESOURCEA because the buffer's start is read as an array of those records. It is
// 16384 bytes, and readAll allocates it on the heap.
struct alignas(NETRESOURCEA) EnumBuffer {
  char bytes[kBufferSize];
};

// Copies one record's fields and strings out of the enumeration buffer, so the results survive the
// buffer's reuse by the next call.
struct Listed {
  DWORD scope = 0, type = 0, displayType = 0, usage = 0;
  std::string localName;  // "-" for none
  std::string remoteName;
  bool operator==(const Listed&) const = default;
};
// Lets gtest print a Listed when a comparison fails.
void PrintTo(const Listed& l, std::ostream* out) {
  *out << "{" << l.scope << " " << l.type << " " << l.displayType << " " << l.usage << " " << l.localName
       << " " << l.remoteName << "}";
}

// Every connected printer entry, with or without a port, takes this form.
Listed connectedShare(std::string local, std::string remote) {
  return {RESOURCE_CONNECTED,        RESOURCETYPE_PRINT, RESOURCEDISPLAYTYPE_SHARE,
          RESOURCEUSAGE_CONNECTABLE, std::move(local),   std::move(remote)};
}
// Computers listed inside a workgroup or domain have no local name and are containers of any type.
Listed server(std::string remote) {
  return {RESOURCE_GLOBALNET, RESOURCETYPE_ANY, RESOURCEDISPLAYTYPE_SERVER, RESOURCEUSAGE_CONTAINER, "-",
          std::move(remote)};
}

// Rewrites the file that the WNet calls and GetComputerNameA read from the data root.
void writeScenario(const std::string& text) {
  std::ofstream(*dataRoot() / "scenario") << text;
}

// Two-call reads into a 16384-byte buffer, as many entries as fit, up to ERROR_NO_MORE_ITEMS;
// every text must lie inside the buffer.
std::vector<Listed> readAll(HANDLE h) {
  // Reads until ERROR_NO_MORE_ITEMS. It stops early on any other result, after recording a
  // failure, or after 100 reads, so an enumeration that never ends cannot hang the test.
  std::vector<Listed> listed;
  auto buffer = std::make_unique<EnumBuffer>();
  const char* begin = buffer->bytes;
  const char* end = begin + kBufferSize;
  auto inside = [&](const char* text) {
    // Checks that a string and its terminator lie inside the buffer, which shows the texts were
    // packed after the records rather than pointing elsewhere.
    return text >= begin && text < end && text + std::strlen(text) < end;
  };
  for (int reads = 0; reads < 100; ++reads) {
    DWORD count = kAsManyAsFit, size = kBufferSize;
    const DWORD result = WNetEnumResourceA(h, &count, buffer->bytes, &size);
    if (result == static_cast<DWORD>(ERROR_NO_MORE_ITEMS)) break;
    EXPECT_EQ(result, NO_ERROR);
    if (result != NO_ERROR) break;
    const auto* records = reinterpret_cast<const NETRESOURCEA*>(buffer->bytes);
    for (DWORD i = 0; i < count; ++i) {
      const NETRESOURCEA& r = records[i];
      EXPECT_TRUE(!r.lpLocalName || inside(r.lpLocalName));
      EXPECT_TRUE(r.lpRemoteName && inside(r.lpRemoteName));
      EXPECT_EQ(r.lpComment, nullptr);
      EXPECT_EQ(r.lpProvider, nullptr);
      // A missing remote name already failed the expectation above; it is kept as an empty string
      // so the comparison output stays readable.
      listed.push_back({r.dwScope, r.dwType, r.dwDisplayType, r.dwUsage, r.lpLocalName ? r.lpLocalName : "-",
                        r.lpRemoteName ? r.lpRemoteName : ""});
    }
  }
  return listed;
}

std::vector<Listed> connected(DWORD type = RESOURCETYPE_PRINT) {
  // Takes no container, so the enumeration lists connections of the given type.
  HANDLE h = nullptr;
  EXPECT_EQ(WNetOpenEnumA(RESOURCE_CONNECTED, type, 0, nullptr, &h), NO_ERROR);
  auto listed = readAll(h);
  EXPECT_EQ(WNetCloseEnum(h), NO_ERROR);
  return listed;
}

// The container opened as the peer walk opens its workgroup.
std::vector<Listed> browsed(const char* container, DWORD usage = 0) {
  // Copied into a writable array because lpRemoteName is not a const pointer.
  char name[64];
  std::snprintf(name, sizeof name, "%s", container);
  NETRESOURCEA resource{};
  resource.dwScope = RESOURCE_GLOBALNET;
  resource.dwType = RESOURCETYPE_DISK | RESOURCETYPE_PRINT;  // as the peer walk sets it
  resource.dwDisplayType = RESOURCEDISPLAYTYPE_DOMAIN;
  resource.dwUsage = RESOURCEUSAGE_CONTAINER;
  resource.lpRemoteName = name;
  HANDLE h = nullptr;
  // usage filters what comes back: 0 or RESOURCEUSAGE_CONTAINER lists the servers, and
  // RESOURCEUSAGE_CONNECTABLE lists nothing, since servers are containers.
  EXPECT_EQ(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, usage, &resource, &h), NO_ERROR) << container;
  auto listed = readAll(h);
  EXPECT_EQ(WNetCloseEnum(h), NO_ERROR);
  return listed;
}

// What stands in when the scenario gives no computer name.
std::string hostComputerName() {
  // Mirrors the fallback: cut at the first dot, keep at most MAX_COMPUTERNAME_LENGTH characters,
  // and uppercase, so a host named ws3.lan gives WS3. The size passed to gethostname is one less
  // than the buffer, which keeps a terminating zero even when the name is cut.
  char host[256] = {};
  EXPECT_EQ(::gethostname(host, sizeof host - 1), 0);
  std::string name(host);
  name.resize(std::min({name.find('.'), name.size(), std::size_t{MAX_COMPUTERNAME_LENGTH}}));
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

std::string computerName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1];
  // size goes in as the buffer size and comes back as the length without its terminator, which the
  // next check compares with strlen.
  DWORD size = sizeof name;
  EXPECT_TRUE(GetComputerNameA(name, &size));
  EXPECT_EQ(size, std::strlen(name));
  return name;
}

// On failure only result is meaningful. data holds the raw bytes by the size returned, so a REG_SZ
// value includes its terminator.
struct RegistryValue {
  LONG result = ERROR_SUCCESS;
  DWORD type = REG_NONE;
  std::string data;
  bool operator==(const RegistryValue&) const = default;
};
void PrintTo(const RegistryValue& v, std::ostream* out) {
  *out << v.result << " " << v.type << " \"" << v.data << "\"";
}

RegistryValue vnetsupValue(const char* name) {
  RegistryValue value;
  HKEY key = nullptr;
  value.result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\VxD\\VNETSUP", 0,
                               KEY_READ, &key);
  if (value.result != ERROR_SUCCESS) return value;
  char data[64];
  DWORD size = sizeof data;
  // The 64-byte buffer is enough for the names these tests write; data takes exactly the size the
  // call reported.
  value.result = RegQueryValueExA(key, name, nullptr, &value.type, reinterpret_cast<BYTE*>(data), &size);
  if (value.result == ERROR_SUCCESS) value.data.assign(data, size);
  RegCloseKey(key);
  return value;
}

}  // namespace

TEST(NetNeighbourhood, ConnectedPrintersOfBothSectionsWithTheirLocalNames) {
  // Redirections come first, by port, then the connected section. lpt2: shows up as LPT2, while
  // the remote name keeps the case it was written in. ANY lists the same printers as PRINT, and
  // DISK lists none.
  writeScenario(kNeighbourhood);
  const std::vector<Listed> expected{connectedShare("LPT1", "\\\\SRV1\\Q_VIREO"),
                                     connectedShare("LPT2", "\\\\ws1\\Q_LOCAL"),
                                     connectedShare("-", "\\\\SRV2\\Q_KEY")};
  EXPECT_EQ(connected(RESOURCETYPE_PRINT), expected);
  EXPECT_EQ(connected(RESOURCETYPE_ANY), expected);
  EXPECT_TRUE(connected(RESOURCETYPE_DISK).empty());
}

TEST(NetNeighbourhood, AWorkgroupOrDomainBrowsedGivesItsComputersAsServers) {
  writeScenario(kNeighbourhood);
  // The workgroup is matched without regard to case, and its computers come back with a double
  // backslash, in the order written.
  EXPECT_EQ(browsed("printgrp"), (std::vector<Listed>{server("\\\\WS1"), server("\\\\SRV4")}));
  EXPECT_EQ(browsed("CORPDOM", RESOURCEUSAGE_CONTAINER), std::vector<Listed>{server("\\\\SRV5")});
  EXPECT_TRUE(browsed("CORPDOM", RESOURCEUSAGE_CONNECTABLE).empty());

  // Opened as discovery opens a domain: only the name given.
  char corpdom[] = "CorpDom";
  // Only the name is set; scope, type, display type and usage stay zero.
  NETRESOURCEA named{};
  named.lpRemoteName = corpdom;
  HANDLE h = nullptr;
  ASSERT_EQ(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, RESOURCEUSAGE_CONTAINER, &named, &h),
            NO_ERROR);
  EXPECT_EQ(readAll(h), std::vector<Listed>{server("\\\\SRV5")});
  EXPECT_EQ(WNetCloseEnum(h), NO_ERROR);

  // Each refused open must leave the handle untouched, so it starts as a marker value that is
  // compared afterwards. An unknown workgroup and a server name get ERROR_BAD_NETPATH; a missing
  // name and scope 3 get ERROR_INVALID_PARAMETER.
  struct Refused {
    DWORD scope;
    const char* container;
    DWORD result;
  };
  for (const Refused& r : {Refused{RESOURCE_GLOBALNET, "NOSUCHWG", ERROR_BAD_NETPATH},
                           Refused{RESOURCE_GLOBALNET, "\\\\SRV1", ERROR_BAD_NETPATH},
                           Refused{RESOURCE_GLOBALNET, nullptr, static_cast<DWORD>(ERROR_INVALID_PARAMETER)},
                           Refused{3, "PRINTGRP", static_cast<DWORD>(ERROR_INVALID_PARAMETER)}}) {
    std::string name = r.container ? r.container : "";
    NETRESOURCEA resource{};
    resource.lpRemoteName = r.container ? name.data() : nullptr;
    HANDLE untouched = reinterpret_cast<HANDLE>(std::uintptr_t{0x1234});
    EXPECT_EQ(WNetOpenEnumA(r.scope, RESOURCETYPE_ANY, RESOURCEUSAGE_CONTAINER, &resource, &untouched),
              r.result)
        << name;
    EXPECT_EQ(untouched, reinterpret_cast<HANDLE>(std::uintptr_t{0x1234}));
  }
  // A global enumeration needs a container, and every open needs a handle pointer.
  EXPECT_EQ(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, nullptr, &h),
            static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(WNetOpenEnumA(RESOURCE_CONNECTED, RESOURCETYPE_PRINT, 0, nullptr, nullptr),
            static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(NetNeighbourhood, ABufferTooSmallForOneEntryAsksForItsSizeAndLosesNothing) {
  writeScenario(kNeighbourhood);
  HANDLE h = nullptr;
  ASSERT_EQ(WNetOpenEnumA(RESOURCE_CONNECTED, RESOURCETYPE_PRINT, 0, nullptr, &h), NO_ERROR);
  auto buffer = std::make_unique<EnumBuffer>();
  // One record plus "LPT1" and its terminator (5 bytes) plus the 14-character remote name and its
  // terminator (15 bytes): sizeof(NETRESOURCEA) plus 20.
  const DWORD firstEntry = sizeof(NETRESOURCEA) + sizeof "LPT1" + sizeof "\\\\SRV1\\Q_VIREO";

  DWORD count = kAsManyAsFit, size = 0;
  // A null buffer with size 0 gets ERROR_MORE_DATA and the size the first entry needs.
  EXPECT_EQ(WNetEnumResourceA(h, &count, nullptr, &size), static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(size, firstEntry);
  // One byte short still fails with the same size and consumes nothing, so the next call returns
  // LPT1.
  size = firstEntry - 1;
  EXPECT_EQ(WNetEnumResourceA(h, &count, buffer->bytes, &size), static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(size, firstEntry);

  // Exactly the size asked for holds that entry and no more.
  EXPECT_EQ(WNetEnumResourceA(h, &count, buffer->bytes, &size), NO_ERROR);
  EXPECT_EQ(count, 1u);
  const auto* record = reinterpret_cast<const NETRESOURCEA*>(buffer->bytes);
  EXPECT_STREQ(record->lpLocalName, "LPT1");
  EXPECT_STREQ(record->lpRemoteName, "\\\\SRV1\\Q_VIREO");

  // A count of one in a large buffer, then the rest.
  count = 1;
  // A count of 1 limits the call to one entry even though the buffer could hold all of them.
  size = kBufferSize;
  EXPECT_EQ(WNetEnumResourceA(h, &count, buffer->bytes, &size), NO_ERROR);
  EXPECT_EQ(count, 1u);
  EXPECT_STREQ(record->lpLocalName, "LPT2");
  // readAll takes the one entry still left; after that the enumeration answers
  // ERROR_NO_MORE_ITEMS.
  EXPECT_EQ(readAll(h), std::vector<Listed>{connectedShare("-", "\\\\SRV2\\Q_KEY")});
  count = kAsManyAsFit;
  EXPECT_EQ(WNetEnumResourceA(h, &count, buffer->bytes, &size), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));

  // Calls the buffer cannot serve are refused, whatever is left.
  count = 0;
  // A zero count, a buffer off its alignment by one byte, and a null buffer with a nonzero size
  // are all refused with ERROR_INVALID_PARAMETER, even on an exhausted enumeration.
  EXPECT_EQ(WNetEnumResourceA(h, &count, buffer->bytes, &size), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  count = kAsManyAsFit;
  EXPECT_EQ(WNetEnumResourceA(h, &count, buffer->bytes + 1, &size),
            static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(WNetEnumResourceA(h, &count, nullptr, &size), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // After close, the handle is invalid both for reading and for a second close.
  EXPECT_EQ(WNetCloseEnum(h), NO_ERROR);
  EXPECT_EQ(WNetEnumResourceA(h, &count, buffer->bytes, &size), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(WNetCloseEnum(h), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(NetNeighbourhood, AChangeOfTheScenarioIsSeenAtTheNextOpen) {
  writeScenario(kNeighbourhood);
  HANDLE before = nullptr;
  ASSERT_EQ(WNetOpenEnumA(RESOURCE_CONNECTED, RESOURCETYPE_PRINT, 0, nullptr, &before), NO_ERROR);
  EXPECT_EQ(computerName(), "WS1");

  // Sections that appear again add to the earlier ones, so PRINTGRP gains SRV6 after WS1 and SRV4;
  // the later computer line replaces the earlier one.
  writeScenario(std::string(kNeighbourhood) +
                "[network.connected]\n\\\\SRV3\\Q_NEW\n"
                "[network.domains]\nPRINTGRP = SRV6\nNEWGRP = SRV7\n"
                "[network.workstation]\ncomputer = WS2\n");
  EXPECT_EQ(readAll(before).size(), 3u) << "an open enumeration keeps what it had";
  EXPECT_EQ(WNetCloseEnum(before), NO_ERROR);
  EXPECT_EQ(connected().back(), connectedShare("-", "\\\\SRV3\\Q_NEW"));
  EXPECT_EQ(browsed("PRINTGRP"),
            (std::vector<Listed>{server("\\\\WS1"), server("\\\\SRV4"), server("\\\\SRV6")}));
  EXPECT_EQ(browsed("NEWGRP"), std::vector<Listed>{server("\\\\SRV7")});
  EXPECT_EQ(computerName(), "WS2");

  // A change through the test API stays while the file stays as it is.
  ASSERT_TRUE(netconn::netConnections().setRedirection("LPT3", "\\\\SRV8\\Q_API"));
  EXPECT_EQ(connected().at(2), connectedShare("LPT3", "\\\\SRV8\\Q_API"));
  writeScenario(kNeighbourhood);
  EXPECT_EQ(connected().size(), 3u);
  EXPECT_EQ(computerName(), "WS1");
}

TEST(NetNeighbourhood, WorkstationNamesUserAndTheirRegistryValues) {
  // With no workstation section, the computer name comes from the host, the user from the
  // effective user id, and no registry value is written.
  writeScenario("[network.redirections]\nLPT1 = \\\\SRV1\\Q_VIREO\n");
  EXPECT_EQ(computerName(), hostComputerName());
  char user[33];
  DWORD length = sizeof user;
  ASSERT_EQ(WNetGetUserA(nullptr, user, &length), NO_ERROR);
  EXPECT_STREQ(user, ::getpwuid(::geteuid())->pw_name);
  EXPECT_EQ(vnetsupValue("ComputerName").result, ERROR_FILE_NOT_FOUND) << "nothing given, nothing written";

  writeScenario(kNeighbourhood);
  EXPECT_EQ(computerName(), "WS1");
  char small[3];
  DWORD size = sizeof small;
  // "WS1" needs 4 bytes with its terminator, so a 3-byte buffer fails and size reports 4.
  EXPECT_FALSE(GetComputerNameA(small, &size));
  EXPECT_EQ(size, 4u);

  // The user is the same for no name, a port, a port with colon, and a connected share in lower
  // case.
  for (const char* name : {static_cast<const char*>(nullptr), "LPT1", "lpt2:", "\\\\srv2\\q_key"}) {
    length = sizeof user;
    EXPECT_EQ(WNetGetUserA(name, user, &length), NO_ERROR) << (name ? name : "(null)");
    EXPECT_STREQ(user, "ALICE");
  }
  // "ALICE" and its terminator need 6 bytes, so length 5 gets ERROR_MORE_DATA and reports 6.
  length = 5;
  EXPECT_EQ(WNetGetUserA(nullptr, user, &length), static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(length, 6u);
  length = sizeof user;
  // Neither an unknown port nor an unknown share is connected.
  EXPECT_EQ(WNetGetUserA("LPT5", user, &length), ERROR_NOT_CONNECTED);
  EXPECT_EQ(WNetGetUserA("\\\\SRV9\\Q", user, &length), ERROR_NOT_CONNECTED);

  // The registry sizes include the terminator: 4 bytes for "WS1" and 9 for "PRINTGRP".
  EXPECT_EQ(vnetsupValue("ComputerName"), (RegistryValue{ERROR_SUCCESS, REG_SZ, std::string("WS1", 4)}));
  EXPECT_EQ(vnetsupValue("Workgroup"), (RegistryValue{ERROR_SUCCESS, REG_SZ, std::string("PRINTGRP", 9)}));
}

// The same scenario under another data root (each test case of a program has its own): the new
// root's registry gets the names too, not only the first root's.
TEST(NetNeighbourhood, AnotherDataRootGetsTheWorkstationNamesOfTheSameScenario) {
  // WRENFIELD_SCENARIO keeps the first root's file as the scenario after WRENFIELD_ROOT moves.
  writeScenario(kNeighbourhood);
  const std::filesystem::path first = *dataRoot();
  ::setenv("WRENFIELD_SCENARIO", (first / "scenario").c_str(), 1);
  EXPECT_EQ(computerName(), "WS1");
  EXPECT_EQ(vnetsupValue("Workgroup"), (RegistryValue{ERROR_SUCCESS, REG_SZ, std::string("PRINTGRP", 9)}));

  const std::filesystem::path second = first / "moved";
  std::filesystem::create_directories(second);
  std::filesystem::permissions(second, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);  // the registry wants it private
  ::setenv("WRENFIELD_ROOT", second.c_str(), 1);
  // The new root starts with no value. The computerName call then writes the names into its
  // registry, and the value is read back before the environment is restored.
  EXPECT_EQ(vnetsupValue("Workgroup").result, ERROR_FILE_NOT_FOUND) << "a fresh registry";
  EXPECT_EQ(computerName(), "WS1");
  const RegistryValue moved = vnetsupValue("Workgroup");
  ::setenv("WRENFIELD_ROOT", first.c_str(), 1);
  ::unsetenv("WRENFIELD_SCENARIO");
  EXPECT_EQ(moved, (RegistryValue{ERROR_SUCCESS, REG_SZ, std::string("PRINTGRP", 9)}));
}

TEST(NetNeighbourhood, MalformedLinesAreTracedAndSkipped) {
  std::vector<std::string> traces;
  // Collects each trace line, so each skipped line can be counted.
  setPlatformTraceSink([&](std::string_view line) { traces.emplace_back(line); });
  // Far too long for a name, yet within a scenario line's bound (a longer line refuses the whole file).
  const std::string longName(kMaxScenarioLine - 8, 'A');
  const std::vector<std::string> bad{"[network.connected]",
                                     "SRV2\\Q_KEY",
                                     "\\\\SRV2",
                                     "\\\\\\Q",
                                     "\\\\SRV2\\",
                                     "\\\\SRV2\\Q\\X",
                                     "\\\\" + longName + "\\Q",
                                     "[network.domains]",
                                     "NOEQUALS",
                                     "= SRV1",
                                     "BAD\\NAME = SRV1",
                                     longName + " = SRV1",
                                     "[network.workstation]",
                                     "computer",
                                     "computer = ABCDEFGHIJKLMNOP",
                                     "colour = red",
                                     "workgroup = A\\B",
                                     "user ="};
  std::string text =
      "[network.connected]\n\\\\SRV2\\Q_KEY\n"
      "[network.domains]\nWG1 = \\\\PEER1, PEER2, , PEER3,\n";
  for (const auto& line : bad) text += line + "\n";
  writeScenario(text);
  // 18 entries less 3 headers plus 1 gives 16 traced lines.
  const std::size_t badLines = bad.size() - 3 + 1;  // less the headers, plus "\\PEER1"

  EXPECT_EQ(connected(), std::vector<Listed>{connectedShare("-", "\\\\SRV2\\Q_KEY")});
  EXPECT_EQ(browsed("WG1"), (std::vector<Listed>{server("\\\\PEER2"), server("\\\\PEER3")}));
  EXPECT_EQ(traces.size(), badLines);
  for (const auto& line : traces) EXPECT_NE(line.find("skipped"), std::string::npos) << line;
  // Every workstation line was bad, so the host name stands in and no workgroup is written to the
  // registry.
  EXPECT_EQ(computerName(), hostComputerName());
  EXPECT_EQ(vnetsupValue("Workgroup").result, ERROR_FILE_NOT_FOUND);

  // A redirection that names no share still answers for its port, but is not listed.
  traces.clear();
  // The redirection is accepted and still answers for LPT4, but the listing skips it and one trace
  // line results.
  ASSERT_TRUE(netconn::netConnections().setRedirection("LPT4", "PRINTER"));
  EXPECT_EQ(connected().size(), 1u);
  EXPECT_EQ(traces.size(), 1u);
  char remote[16];
  std::uint32_t length = sizeof remote;
  EXPECT_EQ(netconn::netConnections().getConnection("LPT4", remote, length), netconn::kNoError);
  // Cleared so that later tests do not write into this test's destroyed vector.
  setPlatformTraceSink({});
}

}  // namespace wf
