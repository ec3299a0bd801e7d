/*
 * Turns scenario files and live command lines of the form <SERVER>.<key> into running CorLink
 * servers and changes to them. loadScenario gathers every corlink.servers line into pending
 * CorLinkServer values, then starts one ServerHost per server in the order names first appeared.
 * apply handles a single line: it routes the line to a running host through runningLine, or starts
 * a new server from it. applyToServer fills a CorLinkServer whether it is pending or running.
 * Server names are stored uppercase, and the adapters, jobs and log lines set state that later
 * server lines use.
 */
#include "sim/corlink/simulator.h"

#include <sstream>

#include "platform/clock.h"
#include "platform/scenario.h"
#include "sim/printer/profile.h"
#include "sim/printer/simulator.h"
#include "sim/short_head.h"

namespace wf::sim::corlink {
namespace fs = std::filesystem;

namespace {

bool failLine(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return false;
}

// Absolute names are kept and relative ones are joined to base, so "jobs" in a scenario lands
// beside the scenario file.
fs::path fromBase(const fs::path& base, const std::string& name) {
  const fs::path p(name);
  return p.is_absolute() ? p : base / p;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// "key = value", or a bare key ("SRV1.down") with an empty value.
bool splitLine(std::string_view line, std::string& key, std::string& value) {
  if (line.find('=') != std::string_view::npos) return splitScenarioEntry(line, key, value);
  std::istringstream in{std::string(line)};
  // A bare line must be exactly one word; a second word makes it fail.
  if (!(in >> key)) return false;
  std::string extra;
  value.clear();
  return !(in >> extra);
}

std::vector<std::string> words(std::string_view value) {
  std::istringstream in{std::string(value)};
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Prints the six node bytes as twelve uppercase hex digits, so 00 00 C0 01 02 03 gives
// "0000C0010203". The 13-byte buffer holds those twelve digits and the terminating NUL.
std::string nodeText(const Node& node) {
  char text[13];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", node[0], node[1], node[2], node[3], node[4],
                node[5]);
  return text;
}

}  // namespace

// Hosts are destroyed here in the body, before any member such as log_ is destroyed. This matters
// because each host's log callback reaches log_ through this.
CorLinkSimulator::~CorLinkSimulator() {
  servers_.clear();
}

// The name is uppercased to match how apply and loadScenario store keys, so "srv1" finds SRV1.
ServerHost* CorLinkSimulator::server(std::string_view name) {
  const auto it = servers_.find(upper(name));
  return it == servers_.end() ? nullptr : it->second.get();
}

// Returns the directory from the adapters line once one is set, else base.
fs::path CorLinkSimulator::adapterDir(const fs::path& base) const {
  return adapterDir_.empty() ? base : adapterDir_;
}

// Keys are tried in order: administrators, down-level, applyKnob's knobs, then adapter keys. A key
// without a dot defines an adapter. "<adapter>.<sub>" sets a port, the record flags or an adapter
// line, and needs that adapter to be defined first.
bool CorLinkSimulator::applyToServer(CorLinkServer& server, std::string_view key, std::string_view value,
                                     const fs::path& base, std::string* error) {
  if (key == "administrators") {
    server.administrators.clear();
    // The list is replaced, not extended. Each comma-separated entry contributes its first word
    // and blank entries are dropped, so "ALICE, carol" gives ALICE and carol.
    std::istringstream in{std::string(value)};
    for (std::string name; std::getline(in, name, ',');)
      if (auto w = words(name); !w.empty()) server.administrators.push_back(w[0]);
    return true;
  }
  if (key == "down-level") {
    if (value != "0" && value != "1") return failLine(error, "down-level is 0 or 1");
    server.downLevel = value == "1";
    return true;
  }
  bool known = false;
  const bool set = applyKnob(server.knobs, key, value, &known, error);
  if (known) return set;
  const auto dot = key.find('.');
  const std::string id(key.substr(0, dot));
  if (dot == std::string_view::npos) {
    // "SRV.<adapter> = <file>.adapter"
    auto config = adapter::loadAdapter(fromBase(adapterDir(base), std::string(value)), error);
    if (!config) return false;
    if (server.adapter(id)) return failLine(error, server.name + " has adapter " + id + " already");
    CorLinkAdapter a;
    a.id = id;
    a.config = std::move(*config);
    // Ports answer at the configured node when there is one, else at the universal address. The
    // update after applyAdapterLine below keeps this in step when either line changes later.
    a.node = a.config.ipxNode.value_or(a.config.universal);
    server.adapters.push_back(std::move(a));
    return true;
  }
  CorLinkAdapter* a = server.adapter(id);
  if (!a) return failLine(error, server.name + " has no adapter " + id);
  const std::string_view sub = key.substr(dot + 1);
  // A sub-key is a port only as "port" followed by something with no further dot. So "port1"
  // qualifies, while "port" and "port1.x" do not.
  if (sub.size() > 4 && sub.substr(0, 4) == "port" && sub.find('.') == std::string_view::npos) {
    CorLinkPort port;
    // atoi takes the leading digits, so "port12" gives port 12.
    port.number = std::atoi(std::string(sub.substr(4)).c_str());
    if (!parsePort(value, port, error)) return false;
    // A port line replaces any port with the same number. The new port goes to the end of
    // a->ports, which changes their order.
    std::erase_if(a->ports, [&](const CorLinkPort& p) { return p.number == port.number; });
    a->ports.push_back(std::move(port));
    return true;
  }
  if (sub == "record-flags") {
    auto b = sim::parseValue(value);
    // parseValue must yield exactly one byte.
    if (!b || b->size() != 1) return failLine(error, "record-flags is one hex byte");
    a->recordFlags = static_cast<std::uint8_t>((*b)[0]);
    return true;
  }
  if (!adapter::applyAdapterLine(a->config, sub, value, error)) return false;
  if (sub == "node" || sub == "universal") a->node = a->config.ipxNode.value_or(a->config.universal);
  return true;
}

// Host actions (down, up, raise-status, notice, move, show) are matched first, then
// "<nickname>.<key>" printer settings. Anything else goes to applyToServer on the live server
// through withServer.
bool CorLinkSimulator::runningLine(ServerHost& host, std::string_view key, std::string_view value,
                                   std::string* error, std::string* answer) {
  const auto w = words(value);
  if (key == "down") return host.down(), true;
  if (key == "up") return host.up(error);
  if (key == "raise-status") {
    // The mask is read as hex by stoul.
    if (w.size() != 2) return failLine(error, "raise-status is <nickname> <hex mask>");
    return host.raiseDeviceStatus(w[0], static_cast<std::uint32_t>(std::stoul(w[1], nullptr, 16)), error);
  }
  if (key == "notice") {
    if (w.size() < 2 || w.size() > 3) return failLine(error, "notice is <nickname> <code> [hex]");
    const int code = std::atoi(w[1].c_str());
    // Only 0 and 128 to 255 pass, so "notice = VIREO1 12" is refused before the host sees it.
    if (code != 0 && (code < 128 || code > 255))
      return failLine(error, "a notice code is 0 (printer data), 128 (shutdown) to 255");
    Bytes data;
    if (w.size() == 3) {
      auto v = sim::parseValue(w[2]);
      if (!v) return failLine(error, "notice data is hex bytes");
      data.assign(v->begin(), v->end());
    }
    return host.notice(w[0], static_cast<std::uint8_t>(code), data, error);
  }
  if (key == "move") {
    adapter::AdapterConfig scratch;
    // The node text is parsed by applying it as a node line to a scratch AdapterConfig, so move
    // takes the same node syntax as a scenario. The parsed node is then read back from
    // scratch.ipxNode.
    if (w.size() != 2 || !adapter::applyAdapterLine(scratch, "node", w[1], error))
      return failLine(error, "move is <adapter> <node>");
    return host.move(w[0], *scratch.ipxNode, error);
  }
  // The answer gives the adapter's node, its password, every port nickname in list order, the
  // queues of stopped ports and the flash image size. Example: "address=0000C0010203
  // password=BAYPASS nicknames=SERIAL1,VIREO1,SPARE2 stopped= flash=0".
  if (key == "show") {
    bool found = false;
    host.withServer([&](CorLinkServer& s) {
      CorLinkAdapter* a = s.adapter(value);
      if (!a) return;
      found = true;
      std::string nicknames, stopped;
      for (const auto& p : a->ports) {
        nicknames += (nicknames.empty() ? "" : ",") + p.nickname;
        if (p.stopped) stopped += (stopped.empty() ? "" : ",") + p.queue;
      }
      *answer = "address=" + nodeText(a->node) + " password=" + a->config.password +
                " nicknames=" + nicknames + " stopped=" + stopped +
                " flash=" + std::to_string(a->flashImage.size());
    });
    // found is set only inside the callback. An unknown adapter becomes an error naming it through
    // shortHead.
    return found || failLine(error, host.name() + " has no adapter " + shortHead(value));
  }
  // "<nickname>.<printer key>": the printer behind that port, as wf-printer-sim's port lines.
  if (const auto dot = key.find('.'); dot != std::string_view::npos) {
    bool isPort = false;
    host.withServer([&](CorLinkServer& s) {
      // The prefix counts as a port only when it is not an adapter id and does name a port, so an
      // adapter id wins where both match. Otherwise the key falls through to server settings.
      isPort = !s.adapter(key.substr(0, dot)) && s.findByNickname(key.substr(0, dot)).has_value();
    });
    if (isPort) {
      bool applied = false;
      const bool found = host.withPrinter(
          std::string(key.substr(0, dot)),
          [&](PrinterModel& p) { applied = sim::applyPrinterSetting(p, key.substr(dot + 1), value, error); },
          error);
      // Both finding the printer and applying the setting must succeed. An unknown printer key
      // returns false with applyPrinterSetting's error.
      return found && applied;
    }
  }
  bool ok = false;
  // adapterDir_ is passed as base, so adapter files named while running resolve against the
  // adapters directory.
  host.withServer([&](CorLinkServer& s) { ok = applyToServer(s, key, value, adapterDir_, error); });
  return ok;
}

// error and answer fall back to locals, so every callee can write to them. error is cleared first.
bool CorLinkSimulator::apply(std::string_view line, const fs::path& base, std::string* error,
                             std::string* answer) {
  std::string key, value, why, shown;
  if (!error) error = &why;
  error->clear();
  if (!answer) answer = &shown;
  if (!splitLine(line, key, value)) return failLine(error, "not key = value");
  // The comma operator sets the directory and returns true.
  if (key == "adapters") return adapterDir_ = fromBase(base, value), true;
  if (key == "jobs") return jobDir_ = fromBase(base, value), true;
  if (key == "log") {
    std::string why;
    return log_.openFile(fromBase(base, value), &why) || failLine(error, why);
  }
  const auto dot = key.find('.');
  if (dot == std::string::npos) return failLine(error, "a server line is <SERVER>.<key>");
  const std::string name = upper(key.substr(0, dot));
  // A known server takes the line as a running change. An unknown one is started from this line
  // alone, unlike loadScenario, which waits for all of a server's lines.
  if (ServerHost* host = server(name)) return runningLine(*host, key.substr(dot + 1), value, error, answer);
  // A new server starts with its first line.
  CorLinkServer fresh;
  fresh.name = name;
  if (!applyToServer(fresh, key.substr(dot + 1), value, base, error)) return false;
  // The log callback captures this, which is why the destructor clears servers_ first.
  auto host = ServerHost::start(
      std::move(fresh), adapterDir(base), jobDir_, [this](const std::string& l) { log_.record(l); }, error);
  if (!host) return false;
  servers_.emplace(name, std::move(host));
  return true;
}

// Only the corlink.servers section is read, and relative names resolve against the scenario's
// directory. A bad line stops the load and reports its number within the section. When a server
// fails to start, those started before it stay in servers_.
bool CorLinkSimulator::loadScenario(const fs::path& file, std::string* error) {
  std::string why;
  const auto text = readScenarioFile(file, &why);
  if (!text) return failLine(error, "cannot read " + why);
  const auto scenario = parseScenario(*text, &why);
  if (!scenario) return failLine(error, why);
  const fs::path base = file.parent_path();
  // Servers start once all their lines are read, so each comes up whole.
  std::map<std::string, CorLinkServer> pending;
  // order records first appearance, since iterating the map would start servers in sorted order.
  std::vector<std::string> order;
  int number = 0;
  for (const std::string& line : scenario->section("corlink.servers")) {
    ++number;
    auto lineError = [&](const std::string& what) {
      return failLine(error, "[corlink.servers] line " + std::to_string(number) + ": " + what);
    };
    std::string key, value;
    if (!splitScenarioEntry(line, key, value)) return lineError("not key = value");
    // These lines take effect at once through apply, so an adapters line must come before the
    // adapter lines that rely on it.
    if (key == "adapters" || key == "log" || key == "jobs") {
      if (!apply(line, base, &why)) return lineError(why);
      continue;
    }
    const auto dot = key.find('.');
    if (dot == std::string::npos) return lineError("a server line is <SERVER>.<key>");
    const std::string name = upper(key.substr(0, dot));
    // Only the scenario path limits names to 15 characters; apply does not check this.
    if (name.size() > 15) return lineError("server name " + name + " is longer than 15 characters");
    if (!pending.count(name)) {
      order.push_back(name);
      pending[name].name = name;
    }
    // Cleared so that a failure which sets no message does not report the previous line's text.
    why.clear();
    if (!applyToServer(pending[name], key.substr(dot + 1), value, base, &why)) return lineError(why);
  }
  for (const std::string& name : order) {
    auto host = ServerHost::start(
        std::move(pending[name]), adapterDir(base), jobDir_, [this](const std::string& l) { log_.record(l); },
        error);
    if (!host) return false;
    servers_.emplace(name, std::move(host));
  }
  return true;
}

}  // namespace wf::sim::corlink
