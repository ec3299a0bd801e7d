/*
 * Keeps the running peers by name and feeds them scenario lines. loadScenario reads the [peers]
 * section. It applies profiles and log lines at once, collects every other line into a pending
 * config per peer, and starts the peers in first-mention order only after all lines are read.
 * apply handles a single line at run time. For a new name, that line's setting starts a peer. For
 * a running peer, the line is an action, a printer setting sent to the live model, or a setting
 * for PeerServer::applySetting. apply returns "" or a jobs summary on success and nullopt with
 * *error on failure.
 */
#include "sim/peer/simulator.h"

#include <algorithm>
#include <charconv>
#include <sstream>

#include "peer_server.h"
#include "platform/clock.h"
#include "platform/scenario.h"
#include "sim/printer/simulator.h"
#include "sim/short_head.h"

namespace wf::sim::peer {
namespace fs = std::filesystem;

namespace {

bool peerSimFail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return false;
}

// Relative names resolve against base, the scenario file's directory.
fs::path underBase(const fs::path& base, const std::string& name) {
  const fs::path p(name);
  return p.is_absolute() ? p : base / p;
}

// "<id> <number>" with the number decimal or 0x-hexadecimal.
bool parseIdAndNumber(const std::string& value, std::uint16_t& id, std::uint32_t& number) {
  // Exactly two words are accepted; a third word fails. For example, "3 0x40" gives id 3 and
  // number 64. The id is decimal only.
  std::istringstream words(value);
  std::string idText, numberText, rest;
  if (!(words >> idText >> numberText) || (words >> rest)) return false;
  const int base = numberText.starts_with("0x") || numberText.starts_with("0X") ? 16 : 10;
  if (base == 16) numberText.erase(0, 2);
  auto [e1, c1] = std::from_chars(idText.data(), idText.data() + idText.size(), id);
  auto [e2, c2] = std::from_chars(numberText.data(), numberText.data() + numberText.size(), number, base);
  return c1 == std::errc() && c2 == std::errc() && e1 == idText.data() + idText.size() &&
         e2 == numberText.data() + numberText.size();
}

}  // namespace

PeerSimulator::PeerSimulator() = default;

PeerSimulator::~PeerSimulator() {
  // The peers are cleared in the body, before any member is destroyed. Each PeerServer joins its
  // thread, so no log callback (which captures this) can reach log_ afterwards.
  peers_.clear();
}

PeerServer* PeerSimulator::server(std::string_view name) {
  const auto it = peers_.find(name);
  return it == peers_.end() ? nullptr : it->second.get();
}

bool PeerSimulator::start(const std::string& name, PeerConfig config, std::string* error) {
  // A second start for the same name is refused; the running peer keeps its config.
  if (peers_.count(name)) return peerSimFail(error, name + " plays already");
  auto server = PeerServer::start(
      name, std::move(config), profileDir_, [this](const std::string& line) { log_.record(line); }, error);
  if (!server) return false;
  peers_.emplace(name, std::move(server));
  return true;
}

std::optional<std::string> PeerSimulator::apply(std::string_view line, const fs::path& base,
                                                std::string* error) {
  std::string key, value;
  // Only "<peer>.disconnect" may come without a value; trailing spaces are trimmed before the
  // check.
  if (!splitScenarioEntry(line, key, value)) {
    // An action without a value: "PEER1.disconnect".
    key = std::string(line);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    if (!key.ends_with(".disconnect")) return peerSimFail(error, "not key = value"), std::nullopt;
  }
  // profileDir_ is passed to a peer when it starts, so this affects only peers started later.
  if (key == "profiles") return profileDir_ = underBase(base, value), "";
  if (key == "log") {
    if (!log_.openFile(underBase(base, value)))
      return peerSimFail(error, "cannot write " + shortHead(value)), std::nullopt;
    return "";
  }
  const auto dot = key.find('.');
  if (dot == std::string::npos || dot == 0)
    return peerSimFail(error, "no peer in " + shortHead(key)), std::nullopt;
  const std::string name = key.substr(0, dot);
  const std::string what = key.substr(dot + 1);
  PeerServer* peer = server(name);
  if (!peer) {
    // The first line that names an unknown peer starts it with just that setting. For example,
    // "PEER2.down = 1" starts PEER2 down. A second line for that peer goes to the running server.
    PeerConfig config;
    if (!applyPeerSetting(config, what, value, error) || !start(name, std::move(config), error))
      return std::nullopt;
    return "";
  }
  std::uint16_t id = 0;
  std::uint32_t number = 0;
  if (what == "disconnect") return peer->disconnectAll(), "";
  if (what == "raise-status" || what == "raise-alert") {
    if (!parseIdAndNumber(value, id, number))
      return peerSimFail(error, what + " is <id> <number>"), std::nullopt;
    const bool sent = what == "raise-status" ? peer->raiseStatus(id, number, error)
                                             : peer->raiseAlert(id, static_cast<std::uint8_t>(number), error);
    if (!sent) return std::nullopt;
    return "";
  }
  if (what == "jobs") {
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), id);
    if (ec != std::errc() || end != value.data() + value.size())
      return peerSimFail(error, "jobs is <id>"), std::nullopt;
    return peer->jobs(id, error);
  }
  // "printer.<id>.<key>": that printer, as wf-printer-sim's port lines.
  if (what.starts_with("printer.")) {
    const auto keyAt = what.find('.', 8);
    // min() keeps the from_chars range inside the string when there is no second dot; the checks
    // after the call then refuse that case.
    const auto [end, ec] = std::from_chars(what.data() + 8, what.data() + std::min(keyAt, what.size()), id);
    if (keyAt == std::string::npos || ec != std::errc() || end != what.data() + keyAt)
      return peerSimFail(error, "a printer line is printer.<id>.<key>"), std::nullopt;
    bool applied = false;
    // Here the setting goes to the live printer model, while a scenario line stores it in the
    // printer's settings before the model exists.
    if (!peer->withPrinter(id, [&](PrinterModel& p) {
          applied = applyPrinterSetting(p, what.substr(keyAt + 1), value, error);
        }))
      return peerSimFail(error, "no printer " + std::to_string(id)), std::nullopt;
    if (!applied) return std::nullopt;
    return "";
  }
  if (!peer->applySetting(what, value, error)) return std::nullopt;
  return "";
}

bool PeerSimulator::withPrinter(std::string_view peer, std::uint16_t id,
                                const std::function<void(PrinterModel&)>& use) {
  PeerServer* s = server(peer);
  return s && s->withPrinter(id, use);
}

bool PeerSimulator::loadScenario(const fs::path& file, std::string* error) {
  std::string why;
  const auto text = readScenarioFile(file, &why);
  if (!text) return peerSimFail(error, "cannot read " + why);
  const auto scenario = parseScenario(*text, &why);
  if (!scenario) return peerSimFail(error, why);
  const fs::path base = file.parent_path();
  // Peers start once all their lines are read, with every printer and knob.
  std::map<std::string, PeerConfig> pending;
  // order keeps first-mention order, which the map, sorted by name, would lose.
  std::vector<std::string> order;
  int number = 0;
  for (const std::string& line : scenario->section("peers")) {
    ++number;
    auto lineError = [&](const std::string& what) {
      // Line numbers count the lines of the [peers] section only.
      return peerSimFail(error, "[peers] line " + std::to_string(number) + ": " + what);
    };
    std::string key, value;
    if (!splitScenarioEntry(line, key, value)) return lineError("not key = value");
    if (key == "profiles" || key == "log") {
      if (!apply(line, base, &why)) return lineError(why);
      continue;
    }
    const auto dot = key.find('.');
    if (dot == std::string::npos || dot == 0) return lineError("no peer in " + shortHead(key));
    const std::string name = key.substr(0, dot);
    if (!pending.count(name)) order.push_back(name);
    if (!applyPeerSetting(pending[name], key.substr(dot + 1), value, &why)) return lineError(why);
  }
  for (const std::string& name : order)
    if (!start(name, std::move(pending[name]), error)) return false;
  return true;
}

}  // namespace wf::sim::peer
