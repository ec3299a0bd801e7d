// Commands of wf-testchild bidi around the broker's world: enumerations that
// reach the local scan, the trace file, the mock transports and the port
// monitor stand-in (which lives in the primary, where the spooler asks it).
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "broker/corbce.h"
#include "broker_state.h"
#include "child_commands.h"
#include "local_ports.h"
#include "mock_transport.h"
#include "platform/module.h"
#include "portmon/port_monitor.h"

using wf::testing::ChildArgs;

namespace {

// The broker's id for this process, passed as the calling application to each Bce call below.
std::uint32_t worldMe() {
  return static_cast<std::uint32_t>(wf::bce::ownAppId());
}
// Base 0 accepts "0x10" as hex, "010" as octal and "16" as decimal; std::stoul throws on a
// non-number.
std::uint32_t worldNum(const std::string& s) {
  return static_cast<std::uint32_t>(std::stoul(s, nullptr, 0));
}

// Lowercase hex without a prefix. The client's enumerateLocal parses it back with base 16.
std::string hexNumber(std::uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%x", v);
  return b;
}

// Points at the string the running command collects into. It is set only around the enumeration
// call, so collect appends nothing at other times. Being thread_local, it is seen as null by
// callbacks on any other thread.
thread_local std::string* delivered = nullptr;
uint16_t collect(const PRTINFO* info) {
  // Appends " handle:flags", the word form listing() parses on the client side, and returns 1 for
  // every printer.
  if (info && delivered) *delivered += " " + std::to_string(info->handle) + ":" + std::to_string(info->flags);
  return 1;
}

// enum mask -> "ok handle:flags ..."
WF_CHILD_COMMAND("enum", [](const ChildArgs& a) {
  std::string out = "ok";
  delivered = &out;
  BceEnumPrinters(worldMe(), worldNum(a.at(0)), &collect);
  delivered = nullptr;
  return out;
});
// specific-local port -> "ok r=<found mask> handle:flags ..."
WF_CHILD_COMMAND("specific-local", [](const ChildArgs& a) {
  NETADDRESS address{};
  // snprintf cuts the port name to the size of the local field and always ends it with a NUL.
  std::snprintf(address.local, sizeof address.local, "%s", a.at(0).c_str());
  std::string items;
  delivered = &items;
  const std::int32_t r = BceEnumSpecific(worldMe(), &address, &collect, 0);
  delivered = nullptr;
  // The cast keeps the bit pattern, so a negative return such as -1 reads as "ffffffff".
  return "ok r=" + hexNumber(static_cast<std::uint32_t>(r)) + items;
});
WF_CHILD_COMMAND("prtinfo", [](const ChildArgs& a) {
  PRTINFO info{};
  // The refresh argument is optional and defaults to 0.
  const std::int32_t r = BceGetPrtInfo(worldNum(a.at(0)), &info, a.size() > 1 ? worldNum(a[1]) : 0);
  return "ok " + std::to_string(r) + " " + std::to_string(info.flags) + " " + std::to_string(info.packetSize);
});
// trace-start name|- ; trace-stop
WF_CHILD_COMMAND("trace-start", [](const ChildArgs& a) {
  return "ok " + std::to_string(BceStartTrace(a.at(0) == "-" ? nullptr : a[0].c_str(), 1));
});
WF_CHILD_COMMAND("trace-stop", [](const ChildArgs&) { return "ok " + std::to_string(BceStopTrace()); });

template <typename Fn>
Fn mockEntry(const std::string& file, const char* name) {
  // Loads the mock transport module named by `file` and returns its exported `name` cast to the
  // function type Fn.
  return wf::moduleEntryAs<Fn>(wf::loadModule(file), name);
}
std::string drain(std::uint32_t (*fn)(char*, std::uint32_t)) {
  // The first call, with a null buffer, returns the text's length; the string gets one byte more
  // for the terminator. After the second call fills it, the resize drops that byte. For example, a
  // length of 5 gives a 6-byte buffer that ends as 5 characters.
  std::string s(fn(nullptr, 0) + 1, '\0');
  fn(s.data(), static_cast<std::uint32_t>(s.size()));
  s.resize(s.size() - 1);
  return s;
}
std::string worldUnhex(const std::string& s) {
  std::string out;
  // Takes hex digits two at a time and ignores a trailing odd digit; "ABC" gives one byte 0xAB.
  // "-" is not handled here, so "reply" checks for it itself.
  for (std::size_t i = 0; i + 1 < s.size(); i += 2)
    out.push_back(static_cast<char>(std::stoul(s.substr(i, 2), nullptr, 16)));
  return out;
}

// net <file> port <id> <node> <flags> <connections> <name> [second] | remove <id> | reply <hex>|-
//     | status <n> | written <n>|-1 | hold 1|0 | hold-closes 1|0 | writes | calls | inject <port> <hex>
WF_CHILD_COMMAND("net", [](const ChildArgs& a) -> std::string {
  const std::string& file = a.at(0);
  const std::string& what = a.at(1);
  if (what == "port") {
    NETPORTINFO p{};
    p.portId = static_cast<std::uint16_t>(worldNum(a.at(2)));
    const std::string node = worldUnhex(a.at(3));
    // At most 6 node bytes are copied; a shorter node leaves the rest zero from the
    // value-initialised struct.
    std::memcpy(p.node, node.data(), std::min<std::size_t>(node.size(), 6));
    p.flags = static_cast<std::uint16_t>(worldNum(a.at(4)));
    p.connections = worldNum(a.at(5));
    p.adapterClass = 1;
    std::snprintf(p.portName, sizeof p.portName, "%s", a.at(6).c_str());
    // The optional eighth word sets the second name.
    if (a.size() > 7) std::snprintf(p.secondName, sizeof p.secondName, "%s", a[7].c_str());
    mockEntry<decltype(&MockTransportAddPort)>(file, "MockTransportAddPort")(&p);
    return "ok";
  }
  if (what == "reply") {
    const std::string bytes = a.at(2) == "-" ? "" : worldUnhex(a[2]);
    mockEntry<decltype(&MockTransportSetWriteReply)>(file, "MockTransportSetWriteReply")(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()));
    return "ok";
  }
  if (what == "status") {
    mockEntry<decltype(&MockTransportSetWriteStatus)>(
        file, "MockTransportSetWriteStatus")(static_cast<std::uint16_t>(worldNum(a.at(2))));
    return "ok";
  }
  if (what == "hold-closes") {
    mockEntry<decltype(&MockTransportHoldCloses)>(file, "MockTransportHoldCloses")(worldNum(a.at(2)) != 0);
    return "ok";
  }
  if (what == "hold") {
    mockEntry<decltype(&MockTransportHoldWrites)>(file, "MockTransportHoldWrites")(worldNum(a.at(2)) != 0);
    return "ok";
  }
  if (what == "written") {
    mockEntry<decltype(&MockTransportSetWriteResult)>(
        file, "MockTransportSetWriteResult")(static_cast<std::int32_t>(std::stol(a.at(2))));
    return "ok";
  }
  if (what == "remove") {
    mockEntry<decltype(&MockTransportRemovePort)>(
        file, "MockTransportRemovePort")(static_cast<std::uint16_t>(worldNum(a.at(2))));
    return "ok";
  }
  if (what == "writes")
    return "ok " + drain(mockEntry<decltype(&MockTransportWrites)>(file, "MockTransportWrites"));
  if (what == "calls")
    return "ok " + drain(mockEntry<decltype(&MockTransportCallLog)>(file, "MockTransportCallLog"));
  if (what == "inject") {
    const std::string bytes = worldUnhex(a.at(3));
    return "ok " + std::to_string(mockEntry<decltype(&MockTransportInjectData)>(
                       file, "MockTransportInjectData")(static_cast<std::uint16_t>(worldNum(a.at(2))),
                                                        reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                        static_cast<std::uint32_t>(bytes.size())));
  }
  // An unknown subcommand gives an error answer rather than an exception.
  return "err unknown net command " + what;
});

// One monitor per process. A repeated "start" replaces it and destroys the earlier one.
std::unique_ptr<wf::portmon::PortMonitor> monitor;

// monitor start | take <port> <printer> | give | refuse | delay <ms> | state <port>
WF_CHILD_COMMAND("monitor", [](const ChildArgs& a) -> std::string {
  const std::string& what = a.at(0);
  if (what == "start") {
    monitor = std::make_unique<wf::portmon::PortMonitor>();
    return "ok";
  }
  // Every subcommand other than "start" needs a started monitor.
  if (!monitor) return "err no monitor";
  if (what == "take") return "ok " + std::to_string(monitor->takePort(a.at(1), a.at(2)));
  if (what == "give")
    monitor->setHandBack(wf::portmon::HandBack::Give);
  else if (what == "refuse")
    monitor->setHandBack(wf::portmon::HandBack::Refuse);
  else if (what == "delay")
    monitor->setHandBack(wf::portmon::HandBack::Delay, worldNum(a.at(1)));
  else if (what == "state")
    return "ok holds=" + std::to_string(monitor->holds(a.at(1))) +
           " asks=" + std::to_string(monitor->corBceAsks());
  else
    return "err unknown monitor command " + what;
  // give, refuse and delay only change how the monitor hands the port back; they answer a bare
  // "ok".
  return "ok";
});
// The broker's side of a local port n (1-9), in the primary.
WF_CHILD_COMMAND("port-state", [](const ChildArgs& a) {
  wf::bce::PortSlot& slot = wf::bce::portSlot(static_cast<int>(worldNum(a.at(0))) - 1);
  // Taking writeLock makes channel and held read together, as seen by code that holds the same
  // lock; port "1" maps to slot 0.
  std::lock_guard lock(slot.writeLock);
  return "ok open=" + std::to_string(slot.channel != nullptr) + " held=" + std::to_string(slot.held);
});

}  // namespace
