// Commands of wf-testchild broker for the printer list and the transports, driven
// against the mock transport libraries.
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "broker/corbce.h"
#include "broker_state.h"
#include "child_commands.h"
#include "mock_transport.h"
#include "platform/message_queue.h"
#include "platform/module.h"
#include "printer_list.h"

using wf::testing::ChildArgs;

namespace {

// Parses with base 0, so "0x10" gives 16, "010" gives 8 and "16" gives 16. Text that is not a
// number makes std::stoul throw.
std::uint32_t num(const std::string& s) {
  return static_cast<std::uint32_t>(std::stoul(s, nullptr, 0));
}
std::uint32_t myId() {
  return static_cast<std::uint32_t>(wf::bce::ownAppId());
}

std::string transportHex(std::uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%x", v);
  return b;
}

// Reads 12 hex digits, two per byte: "0000001B2C3D" fills node with 00 00 00 1B 2C 3D. Shorter
// text makes substr or stoul throw.
void parseNode(const std::string& text, std::uint8_t* node) {
  for (int k = 0; k < 6; ++k)
    node[k] = static_cast<std::uint8_t>(std::stoul(text.substr(k * 2, 2), nullptr, 16));
}

std::string nodeText(const std::uint8_t* node) {
  // 13 bytes hold the 12 upper-case hex digits plus the terminator.
  char b[13];
  std::snprintf(b, sizeof b, "%02X%02X%02X%02X%02X%02X", node[0], node[1], node[2], node[3], node[4],
                node[5]);
  return b;
}

// Whether the broker (or anyone) has the transport file mapped, without loading it.
bool mapped(const std::string& file) {
  // Resolves the transport name to a file, then opens it with RTLD_NOLOAD, which only returns a
  // handle when the file is already mapped in this process. The dlclose drops the reference that
  // dlopen added, so checking leaves the mapping as it was.
  const auto path = wf::findModuleFile(file);
  if (!path) return false;
  void* h = ::dlopen(path->c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (h) ::dlclose(h);
  return h != nullptr;
}

template <typename Fn>
Fn control(const std::string& file, const char* name) {
  // Looks up the named entry in the module that wf::loadModule returns for file. Use mapped()
  // instead when a check must not load the transport.
  return wf::moduleEntryAs<Fn>(wf::loadModule(file), name);
}

std::string mockLog(const std::string& file) {
  // Without the entry there is no log, so the reply text is just "ok ".
  auto logFn = control<decltype(&MockTransportCallLog)>(file, "MockTransportCallLog");
  if (!logFn) return "";
  // The first call with no buffer gives the log length. The second call fills length plus one
  // bytes, and the trailing terminator is trimmed. Example: a 5-character log uses a 6-byte
  // string, which is resized back to 5.
  std::string s(logFn(nullptr, 0) + 1, '\0');
  logFn(s.data(), static_cast<std::uint32_t>(s.size()));
  s.resize(s.size() - 1);
  return s;
}

// An event the mock transport `file` raises from the enumeration callback at
// the first printer handed on; `raised` is what the raise answered, -1 before.
struct EventWhenHanded {
  // The transport file that raises the event. While it is empty, nothing is raised.
  std::string file;
  std::uint16_t port = 0;
  std::uint32_t code = 0;
  std::atomic<int> raised{-1};
};
EventWhenHanded eventWhenHanded;

void raiseWhenHanded() {
  EventWhenHanded& e = eventWhenHanded;
  // Fires at most once per arming. A raised value of 0 or more means this arming is already spent.
  if (e.file.empty() || e.raised >= 0) return;
  // The event carries a zeroed data block of BCE_NAME_LENGTH bytes.
  char data[BCE_NAME_LENGTH] = {};
  e.raised =
      control<decltype(&MockTransportRaiseEvent)>(e.file, "MockTransportRaiseEvent")(e.port, e.code, data);
}

// mock <file> port <id> <node> <class> <kind> <name> [second] | remove <id> | pause <ms>
//      | log | loaded | event <port> <code> [text or node]
//      | event-when-handed <port> <code> | event-when-handed-result
std::string mock(const ChildArgs& a) {
  const std::string& file = a.at(0);
  const std::string& what = a.at(1);
  // Reports whether the transport file is mapped without loading it.
  if (what == "loaded") return std::string("ok ") + (mapped(file) ? "1" : "0");
  if (what == "log") return "ok " + mockLog(file);
  if (what == "port") {
    NETPORTINFO p{};
    p.portId = static_cast<std::uint16_t>(num(a.at(2)));
    parseNode(a.at(3), p.node);
    p.adapterClass = static_cast<std::uint16_t>(num(a.at(4)));
    p.portKind = static_cast<std::uint16_t>(num(a.at(5)));
    // snprintf truncates names to the field size and always terminates them.
    std::snprintf(p.portName, sizeof p.portName, "%s", a.at(6).c_str());
    if (a.size() > 7) std::snprintf(p.secondName, sizeof p.secondName, "%s", a[7].c_str());
    control<decltype(&MockTransportAddPort)>(file, "MockTransportAddPort")(&p);
    return "ok";
  }
  // Example: "ports 3 10" adds ports 10, 11 and 12, named P0, P1 and P2, all with adapter class 1.
  if (what == "ports") {  // <count> <first id>: printers whose node is their number
    const std::uint32_t count = num(a.at(2)), first = num(a.at(3));
    auto add = control<decltype(&MockTransportAddPort)>(file, "MockTransportAddPort");
    for (std::uint32_t n = 0; n < count; ++n) {
      NETPORTINFO p{};
      p.portId = static_cast<std::uint16_t>(first + n);
      // Node bytes 2 to 5 hold n in the host's byte order, and bytes 0 and 1 stay zero.
      std::memcpy(p.node + 2, &n, 4);
      p.adapterClass = 1;
      std::snprintf(p.portName, sizeof p.portName, "P%u", n);
      add(&p);
    }
    return "ok";
  }
  if (what == "remove") {
    control<decltype(&MockTransportRemovePort)>(
        file, "MockTransportRemovePort")(static_cast<std::uint16_t>(num(a.at(2))));
    return "ok";
  }
  if (what == "pause") {
    control<decltype(&MockTransportSetReportPause)>(file, "MockTransportSetReportPause")(num(a.at(2)));
    return "ok";
  }
  if (what == "event-when-handed") {
    eventWhenHanded.file = file;
    eventWhenHanded.port = static_cast<std::uint16_t>(num(a.at(2)));
    eventWhenHanded.code = num(a.at(3));
    // Rearms, so the next printer handed on raises the event again.
    eventWhenHanded.raised = -1;
    return "ok";
  }
  if (what == "event-when-handed-result") return "ok " + std::to_string(eventWhenHanded.raised.load());
  if (what == "event") {
    const auto port = static_cast<std::uint16_t>(num(a.at(2)));
    const std::uint32_t code = num(a.at(3));
    char data[BCE_NAME_LENGTH] = {};
    // Code 104 takes its data as a 12-hex-digit node. Any other code copies the optional text, cut
    // to the size of data with no terminator added when it fills the block.
    if (code == 104)
      parseNode(a.at(4), reinterpret_cast<std::uint8_t*>(data));
    else if (a.size() > 4)
      std::memcpy(data, a[4].data(), std::min(a[4].size(), sizeof data));
    return "ok " + std::to_string(control<decltype(&MockTransportRaiseEvent)>(
                       file, "MockTransportRaiseEvent")(port, code, data));
  }
  return "err unknown mock command " + what;
}

// Items an enumeration gave the callback; it answers 0 once `stopAfter` arrived.
thread_local std::vector<std::string>* transportItems = nullptr;
thread_local int stopAfter = -1;

uint16_t collectTransportPrinter(const PRTINFO* info) {
  // The pending event fires while the broker is inside its callback, before the printer is
  // recorded.
  if (info) raiseWhenHanded();
  if (info && transportItems)
    transportItems->push_back(std::to_string(info->handle) + ":" + transportHex(info->connections) + ":" +
                              nodeText(info->node));
  // Example: with stopAfter 2, the second printer makes the list size 2, so the callback answers
  // 0. Every earlier call answers 1.
  return stopAfter >= 0 && transportItems && static_cast<int>(transportItems->size()) >= stopAfter ? 0 : 1;
}

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  // Commas go only between items, so an empty vector gives "".
  for (auto& x : v) s += (s.empty() ? "" : ",") + x;
  return s;
}

// enum <mask> [stop after n] -> "ok r=<result> <handle:connections:node>,..."
std::string enumerate(const ChildArgs& a) {
  std::vector<std::string> got;
  // got lives on this stack frame, so the pointer is cleared as soon as the enumeration returns.
  transportItems = &got;
  stopAfter = a.size() > 1 ? static_cast<int>(num(a[1])) : -1;
  const std::int32_t r = BceEnumPrinters(myId(), num(a.at(0)), &collectTransportPrinter);
  transportItems = nullptr;
  return "ok r=" + std::to_string(r) + " " + joined(got);
}

std::string specific(const ChildArgs& a) {  // <part> <node> [tryAll]
  NETADDRESS address{};
  auto* bytes = reinterpret_cast<std::uint8_t*>(&address);
  const std::string& part = a.at(0);
  // "netware" writes at offset 4, "ip" at 120, "ipx" at 136, and any other part name at 246. addr
  // reads 136 as ipx and 246 as corlink.
  const std::size_t offset = part == "netware" ? 4 : part == "ip" ? 120 : part == "ipx" ? 136 : 246;
  parseNode(a.at(1), bytes + offset);
  std::vector<std::string> got;
  transportItems = &got;
  stopAfter = -1;
  const std::int32_t r =
      BceEnumSpecific(myId(), &address, &collectTransportPrinter, a.size() > 2 ? num(a[2]) : 0);
  transportItems = nullptr;
  return "ok r=" + transportHex(static_cast<std::uint32_t>(r)) + " " + joined(got);
}

WF_CHILD_COMMAND("mock", mock);
WF_CHILD_COMMAND("enum", enumerate);
WF_CHILD_COMMAND("specific", specific);
WF_CHILD_COMMAND("nets", [](const ChildArgs&) {
  // The mask starts non-zero, so a mask that was never written shows in the reply.
  std::uint32_t mask = 0xDEAD;
  const std::int32_t r = BceGetNets(&mask);
  return "ok r=" + std::to_string(r) + " " + transportHex(mask);
});
WF_CHILD_COMMAND("prtinfo", [](const ChildArgs& a) {
  PRTINFO info{};
  // info starts zeroed, and its fields are printed whatever r is.
  const std::int32_t r = BceGetPrtInfo(num(a.at(0)), &info, 0);
  return "ok r=" + std::to_string(r) + " h=" + std::to_string(info.handle) +
         " c=" + transportHex(info.connections) + " node=" + nodeText(info.node) +
         " name=" + std::string(info.name) + " size=" + std::to_string(info.packetSize);
});
WF_CHILD_COMMAND("pname", [](const ChildArgs& a) {
  char name[BCE_NAME_LENGTH] = {}, second[BCE_NAME_LENGTH] = {};
  const std::int32_t r = BceGetPrinterName(num(a.at(0)), num(a.at(1)), name, second);
  return "ok r=" + std::to_string(r) + " " + name + "/" + second;
});
WF_CHILD_COMMAND("addr", [](const ChildArgs& a) {
  NETADDRESS address{};
  const std::int32_t r = BceGetPrinterAddr(num(a.at(0)), num(a.at(1)), &address);
  // Reads the nodes back at the same offsets that specific writes for ipx and for the default
  // part.
  const auto* b = reinterpret_cast<const std::uint8_t*>(&address);
  return "ok r=" + transportHex(static_cast<std::uint32_t>(r)) + " ipx=" + nodeText(b + 136) +
         " corlink=" + nodeText(b + 246) + " local=" + std::string(address.local);
});
// netinfo <handle> <mask> <code> [items]
WF_CHILD_COMMAND("netinfo", [](const ChildArgs& a) {
  // The proc must convert to a plain function pointer, so it cannot capture list. This static
  // thread_local pointer is how it reaches the list.
  static thread_local std::vector<std::string>* got = nullptr;
  std::vector<std::string> list;
  got = &list;
  char buffer[64] = {};
  std::uint16_t length = sizeof buffer;
  const bool withItems = a.size() > 3;
  // Each item is copied with its given length n, and the proc answers 1 for every item.
  BCENETITEMPROC proc = [](const void* item, std::uint16_t n) -> int32_t {
    got->emplace_back(static_cast<const char*>(item), n);
    return 1;
  };
  // When items are requested, the call gets no buffer and a proc. Otherwise it gets the 64-byte
  // buffer, and length is passed in and the returned value is used to cut the reply.
  const std::int32_t r = BceGetNetInfo(num(a.at(0)), num(a.at(1)), num(a.at(2)), withItems ? nullptr : buffer,
                                       &length, withItems ? proc : nullptr);
  got = nullptr;
  return "ok r=" + std::to_string(r) + " " + (withItems ? joined(list) : std::string(buffer, length));
});
WF_CHILD_COMMAND("setnetinfo", [](const ChildArgs& a) {
  const std::string& text = a.at(3);
  // The text goes without a terminator, and its size is cut to 16 bits.
  return "ok r=" + std::to_string(BceSetNetInfo(num(a.at(0)), num(a.at(1)), num(a.at(2)), text.data(),
                                                static_cast<std::uint16_t>(text.size())));
});
WF_CHILD_COMMAND("version", [](const ChildArgs&) {
  BCEVERSION v{};
  const std::int32_t r = BceGetVersion(&v);
  std::string s = "ok r=" + std::to_string(r);
  // Appends one "file=version:description" group for each element of v.entries.
  for (const auto& e : v.entries)
    s += " " + std::string(e.fileName) + "=" + transportHex(e.version) + ":" + e.description;
  return s;
});
WF_CHILD_COMMAND("versionex", [](const ChildArgs&) {
  BCEVERSIONEX v{};
  const std::int32_t r = BceGetVersionEx(&v);
  std::string s = "ok r=" + std::to_string(r);
  for (const auto& e : v.entries)
    s += " " + std::string(e.fileName) + "=" + transportHex(e.fileVersionMS) + "." +
         transportHex(e.fileVersionLS);
  return s;
});
// A local port's report as the local scan makes it: second name = port name.
WF_CHILD_COMMAND("local-report", [](const ChildArgs& a) {
  NETPORTINFO p{};
  // Only the local connection bit and the second name are set. The report goes straight to
  // wf::bce::EnumCallback, with no transport involved.
  p.connections = BCE_NET_LOCAL;
  std::snprintf(p.secondName, sizeof p.secondName, "%s", a.at(0).c_str());
  wf::bce::EnumCallback(&p);
  return std::string("ok");
});
// Messages posted to this thread's windows so far: "message:wParam:lParam,...".
WF_CHILD_COMMAND("messages", [](const ChildArgs&) {
  std::vector<std::string> got;
  wf::Message m;
  // Removing each message as it is read means a later "messages" shows only messages posted since.
  while (wf::peekMessage(m, wf::PeekMode::Remove))
    got.push_back(std::to_string(m.message) + ":" + std::to_string(m.wParam) + ":" +
                  transportHex(static_cast<std::uint32_t>(m.lParam)));
  return "ok " + joined(got);
});
// The real worker, whatever workers the requests reach: loads every transport.
WF_CHILD_COMMAND("load-transports", [](const ChildArgs&) {
  std::uint32_t mask = 0;
  // The result is ignored, and only the mask is reported.
  BceGetNetsMF(&mask);
  return "ok " + transportHex(mask);
});
WF_CHILD_COMMAND("stopflag", [](const ChildArgs&) {
  return "ok " + std::to_string(wf::bce::stopEnumerationFlag().load());
});
WF_CHILD_COMMAND("shutdown-calls", [](const ChildArgs&) {
  int n = 0;
  // Only transports that are already mapped are checked, so the count never loads one. Every
  // "NetShut" in each log counts once.
  for (const char* file : {"cornw32", "corip32", "coripx32", "corcl32", "corp2p32"}) {
    if (!mapped(file)) continue;
    const std::string log = mockLog(file);
    // Searching again from at + 1 finds overlapping and repeated occurrences without counting one
    // twice.
    for (std::size_t at = log.find("NetShut"); at != std::string::npos; at = log.find("NetShut", at + 1)) ++n;
  }
  return "ok " + std::to_string(n);
});
// Enumerations from `threads` threads of this application, `rounds` each, forced every other round.
WF_CHILD_COMMAND("enum-storm", [](const ChildArgs& a) {
  const int threads = static_cast<int>(num(a.at(0))), rounds = static_cast<int>(num(a.at(1)));
  // Counts finished rounds. When every thread finishes, it is threads times rounds.
  std::atomic<int> done{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      for (int r = 0; r < rounds; ++r) {
        std::vector<std::string> got;
        transportItems = &got;
        stopAfter = -1;
        // The forced rounds alternate by thread: thread 0 forces rounds 1 and 3, and thread 1
        // forces rounds 0 and 2. The enumeration result is not checked.
        BceEnumPrinters(myId(), 0xC | ((r + t) % 2 ? BCE_NET_FORCE : 0), &collectTransportPrinter);
        transportItems = nullptr;
        ++done;
      }
    });
  for (auto& t : pool) t.join();
  return "ok " + std::to_string(done.load());
});

}  // namespace
