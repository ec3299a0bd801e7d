/*
 * Drives simulated adapter servers, kept by id, from scenario text. loadScenario reads the
 * [ipx.adapters] section and collects each adapter's config together with its dotted setting
 * lines, then starts the adapters in first-seen order through addAdapter. apply takes one key =
 * value line at a time against adapters already running. show answers ID.show queries from an
 * adapter's model, its server or a printer behind one of its ports. All of them share the
 * adapters_ map, the profile directory adapterDir_ and log_, which receives the lines each server
 * reports.
 */
#include "sim/adapter/simulator.h"

#include "platform/clock.h"
#include "platform/regular_file.h"
#include "platform/scenario.h"
#include "sim/printer/simulator.h"
#include "sim/short_head.h"

#include <charconv>
#include <cstdio>
#include <sstream>

namespace wf::sim::adapter {
namespace fs = std::filesystem;

namespace {

// Writes why into error only when the caller passed one, and returns false, so callers can write
// return failScenario(...) or ok || failScenario(...) in one expression.
bool failScenario(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return false;
}

// Absolute names stand as given and relative ones join base: base "/s" with "pb.adapter" gives
// "/s/pb.adapter".
fs::path under(const fs::path& base, const std::string& name) {
  const fs::path p(name);
  return p.is_absolute() ? p : base / p;
}

// Bitwise reflected CRC-32 that starts at all ones and inverts at the end, so an empty image gives
// 00000000, the "0 00000000" that show flash prints before any download.
std::uint32_t crc32Of(const Bytes& bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::uint8_t b : bytes) {
    crc ^= b;
    // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // XORed in only for odd values, without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// Two uppercase hex digits per byte, with separator only between bytes: {0x03, 0x02, 0x00} with "
// " gives "03 02 00", and with "" gives "030200".
std::string hexRun(const std::uint8_t* bytes, std::size_t n, const char* separator) {
  std::string out;
  char two[3];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02X", bytes[i]);
    if (i) out += separator;
    out += two;
  }
  return out;
}

}  // namespace

// Needs an id before ".show " and no '=' anywhere, so a key = value line such as "PB.show = 1" is
// left for apply.
bool AdapterSimulator::isShowLine(std::string_view line) {
  const auto show = line.find(".show ");
  return show != std::string_view::npos && show > 0 && line.find('=') == std::string_view::npos;
}

bool AdapterSimulator::show(std::string_view line, std::string* answer, std::string* error) {
  if (!isShowLine(line)) return failScenario(error, "show is ID.show <what>");
  const auto dot = line.find(".show ");
  AdapterServer* server = adapter(line.substr(0, dot));
  if (!server) return failScenario(error, "no adapter " + std::string(line.substr(0, dot)));
  // dot + 6 skips ".show " itself, and the trims drop extra leading spaces and a trailing space or
  // carriage return left by CRLF text.
  std::string_view what = line.substr(dot + 6);
  while (!what.empty() && what.front() == ' ') what.remove_prefix(1);
  while (!what.empty() && (what.back() == ' ' || what.back() == '\r')) what.remove_suffix(1);
  if (what == "restarts") return *answer = std::to_string(server->restarts()), true;
  if (what.starts_with("jobs ")) {
    int port = -1;
    char end = 0;
    // The trailing %c catches anything after the number, so "jobs 1x" converts twice and "jobs x"
    // not at all, and only exactly one conversion passes.
    if (std::sscanf(std::string(what.substr(5)).c_str(), "%d%c", &port, &end) != 1)
      return failScenario(error, "jobs is jobs <port>");
    const bool found = server->withPrinter(port, [&](PrinterModel& p) { *answer = p.printJobsSummary(); });
    return found || failScenario(error, "no printer behind port " + std::to_string(port));
  }
  // One branch must set ok; a return inside the lambda leaves only the lambda, so each failure
  // stores failScenario's false in ok instead.
  bool ok = false;
  server->withModel([&](AdapterModel& m) {
    if (what == "flash") {
      char crc[9];
      std::snprintf(crc, sizeof crc, "%08X", crc32Of(m.flashImage()));
      *answer = std::to_string(m.flashImage().size()) + " " + crc;
      ok = true;
    } else if (what == "node") {
      const Node node = m.node();
      *answer = hexRun(node.data(), node.size(), "");
      ok = true;
    } else if (what.starts_with("var ")) {
      unsigned g = 0, v = 0;
      char end = 0;
      // Exactly two conversions are wanted, since a third from %c means trailing text, and each
      // part must fit a byte before the casts below.
      if (std::sscanf(std::string(what.substr(4)).c_str(), "%u.%u%c", &g, &v, &end) != 2 || g > 255 ||
          v > 255) {
        ok = failScenario(error, "var is var <group>.<variable>");
        return;
      }
      const Bytes value = m.variable(static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(v));
      if (value.empty()) {
        ok = failScenario(error, "no variable " + std::string(what.substr(4)));
        return;
      }
      *answer = hexRun(value.data(), value.size(), " ");
      ok = true;
    } else if (auto text = adapterKeyText(m.config(), what, error)) {
      *answer = std::move(*text);
      ok = true;
    }
  });
  return ok;
}

// Clearing in the body stops the servers before any member is destroyed, so log_, which their
// callbacks write to, still exists whatever the member order.
AdapterSimulator::~AdapterSimulator() {
  adapters_.clear();
}

// A duplicate id is refused before anything starts; if start fails it returns false with error as
// start left it, and nothing is added.
bool AdapterSimulator::addAdapter(const std::string& id, AdapterConfig config, std::string* error) {
  if (adapters_.count(id)) return failScenario(error, id + " plays already");
  auto server = AdapterServer::start(
      id, std::move(config), [this](const std::string& line) { log_.record(line); }, error);
  if (!server) return false;
  // Each server gets the profile directory current when it is added, so an "adapters" line affects
  // only adapters added after it.
  server->setProfileDir(adapterDir_);
  adapters_.emplace(id, std::move(server));
  return true;
}

AdapterServer* AdapterSimulator::adapter(std::string_view id) {
  const auto it = adapters_.find(id);
  return it == adapters_.end() ? nullptr : it->second.get();
}

// "adapters" and "log" set shared state. A bare key loads and starts an adapter at once.
// "ID.raise-status" and "ID.port<n>.printer.<key>" act on a live server, and any other
// "ID.<field>" goes to that adapter's config under its model.
bool AdapterSimulator::apply(std::string_view line, const fs::path& base, std::string* error) {
  std::string key, value;
  if (!splitScenarioEntry(line, key, value)) return failScenario(error, "not key = value");
  if (key == "adapters") return adapterDir_ = under(base, value), true;
  if (key == "log") {
    std::string why;
    return log_.openFile(under(base, value), &why) || failScenario(error, why);
  }
  const auto dot = key.find('.');
  if (dot == std::string::npos) {
    auto config = loadAdapter(under(adapterDir_.empty() ? base : adapterDir_, value), error);
    return config && addAdapter(key, std::move(*config), error);
  }
  AdapterServer* server = adapter(std::string_view(key).substr(0, dot));
  if (!server) return failScenario(error, "no adapter " + shortHead(key.substr(0, dot)));
  if (key.substr(dot + 1) == "raise-status") {  // "<port> <mask>"
    std::istringstream words(value);
    int port = 0;
    std::uint32_t mask = 0;
    // The port is read in decimal and the mask in hex, so "2 80" means port 2 with mask 0x80.
    if (!(words >> port >> std::hex >> mask)) return failScenario(error, "raise-status is <port> <hex mask>");
    return server->raiseDeviceStatus(port, mask) ||
           failScenario(error, "port " + std::to_string(port) + " sent no alert");
  }
  // "port<n>.printer.<key>": the printer behind that port, as wf-printer-sim's port lines.
  const std::string_view field = std::string_view(key).substr(dot + 1);
  if (const auto at = field.find(".printer."); field.starts_with("port") && at != std::string_view::npos) {
    int port = -1;
    // Parses only the digits between "port" and ".printer.": "port1.printer.status" gives 1, while
    // "portx" or trailing characters fail with "no port in".
    const auto [end, ec] = std::from_chars(field.data() + 4, field.data() + at, port);
    if (ec != std::errc() || end != field.data() + at)
      return failScenario(error, "no port in " + shortHead(key));
    bool applied = false;
    const bool found = server->withPrinter(
        port, [&](PrinterModel& p) { applied = applyPrinterSetting(p, field.substr(at + 9), value, error); });
    // A missing printer fails with its own message; otherwise the result is whatever
    // applyPrinterSetting returned.
    return found ? applied : failScenario(error, "no printer behind port " + std::to_string(port));
  }
  bool ok = false;
  server->withModel([&](AdapterModel& m) { ok = applyAdapterLine(m.config(), field, value, error); });
  return ok;
}

// Works through [ipx.adapters] counting lines for error messages and stops at the first bad line,
// so pending adapters from earlier lines never start.
bool AdapterSimulator::loadScenario(const fs::path& file, std::string* error) {
  std::string why;
  const auto text = readScenarioFile(file, &why);
  if (!text) return failScenario(error, "cannot read " + why);
  const auto scenario = parseScenario(*text, &why);
  if (!scenario) return failScenario(error, why);
  const fs::path base = file.parent_path();
  // Adapters start once all their lines are read, so each binds where its
  // lines place it.
  std::map<std::string, AdapterConfig> pending;
  // Holds ids in first-seen order, since pending is a map sorted by id.
  std::vector<std::string> order;
  int number = 0;
  for (const std::string& line : scenario->section("ipx.adapters")) {
    ++number;
    auto lineError = [&](const std::string& what) {
      return failScenario(error, "[ipx.adapters] line " + std::to_string(number) + ": " + what);
    };
    std::string key, value;
    if (!splitScenarioEntry(line, key, value)) return lineError("not key = value");
    const auto dot = key.find('.');
    // These act at once through apply, so an "adapters" line decides where the adapter files of
    // later lines are looked up.
    if (key == "adapters" || key == "log") {
      if (!apply(line, base, &why)) return lineError(why);
    } else if (dot == std::string::npos) {
      auto config = loadAdapter(under(adapterDir_.empty() ? base : adapterDir_, value), &why);
      if (!config) return lineError(why);
      // A repeated bare key replaces the pending config, dropping the settings applied to it so
      // far, but keeps the adapter's first place in order.
      if (!pending.count(key)) order.push_back(key);
      pending[key] = std::move(*config);
    } else {
      const auto it = pending.find(key.substr(0, dot));
      // A dotted line must come after its adapter's bare line in this section, and it changes the
      // pending config, not a running server.
      if (it == pending.end()) return lineError("no adapter " + shortHead(key.substr(0, dot)));
      if (!applyAdapterLine(it->second, key.substr(dot + 1), value, &why)) return lineError(why);
    }
  }
  // A start failure stops the loop, leaving the adapters already started running.
  for (const std::string& id : order)
    if (!addAdapter(id, std::move(pending[id]), error)) return false;
  return true;
}

}  // namespace wf::sim::adapter
