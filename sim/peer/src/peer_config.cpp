/*
 * Turns one peer setting (the key after the peer's name, and its value) into changes to a
 * PeerConfig; it returns false, with an optional message in *error, when the key is unknown or the
 * value is malformed. A "printer" line adds a shared printer. A "printer.<id>.<key>" line attaches
 * a setting to a printer that is already declared, so its "printer" line must come first. Every
 * other key sets a knob, or the config's down flag.
 */
#include "sim/peer/peer_config.h"

#include <charconv>

#include "platform/scenario.h"
#include "sim/short_head.h"

namespace wf::sim::peer {
namespace {

// Succeeds only when from_chars consumes all of the text and the value fits in Number. For
// example, "70000" fails for a uint16_t. In base 16 a leading 0x or 0X is dropped, so "0x1F" gives
// 31.
template <typename Number>
bool parsePeerNumber(std::string_view text, Number& out, int base = 10) {
  if (base == 16 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text.remove_prefix(2);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Always returns false, so callers can write "return peerSettingError(...)" or "parse(...) ||
// peerSettingError(...)".
bool peerSettingError(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return false;
}

}  // namespace

bool applyPeerSetting(PeerConfig& config, std::string_view key, std::string_view value, std::string* error) {
  auto flag = [&](bool& out) {
    // Exactly "0" or "1" is accepted; "true" or " 1" is refused.
    if (value != "0" && value != "1") return peerSettingError(error, std::string(key) + " is 0 or 1");
    out = value == "1";
    return true;
  };
  PeerKnobs& k = config.knobs;
  if (key == "printer") {
    const auto fields = splitScenarioFields(value);
    PeerPrinterConfig p;
    // A share of at most 79 characters leaves a zero byte after it in the 80 bytes that a printer
    // record gives the share text.
    if (fields.size() != 4 || fields[0].empty() || fields[0].size() > 79 ||
        !parsePeerNumber(fields[1], p.id) || !parsePeerNumber(fields[2], p.flags, 16) || fields[3].empty())
      return peerSettingError(error, "printer is <share> | <id> | <hex flags> | <profile>");
    p.share = fields[0];
    p.profile = fields[3];
    // Printer ids must be unique within one config; a duplicate is refused, not replaced.
    for (const auto& other : config.printers) {
      if (other.id == p.id) return peerSettingError(error, "printer id " + fields[1] + " is taken");
    }
    config.printers.push_back(std::move(p));
    return true;
  }
  // The search for the second dot starts at index 8, just past "printer.". For example,
  // "printer.3.paper" gives id 3 and key "paper". The id is decimal.
  if (key.starts_with("printer.")) {  // "printer.<id>.<key>"
    const auto dot = key.find('.', 8);
    std::uint16_t id = 0;
    if (dot == std::string_view::npos || !parsePeerNumber(key.substr(8, dot - 8), id))
      return peerSettingError(error, "a printer line is printer.<id>.<key>");
    for (auto& p : config.printers)
      if (p.id == id) return p.settings.emplace_back(key.substr(dot + 1), value), true;
    return peerSettingError(error, "no printer " + std::to_string(id));
  }
  if (key == "silent") return flag(k.silent);
  if (key == "down") return flag(config.down);
  if (key == "enum-fails") return flag(k.enumFails);
  if (key == "reply-beyond") {
    return parsePeerNumber(value, k.replyBeyond) || peerSettingError(error, "reply-beyond is a byte count");
  }
  if (key == "keeps-released") return flag(k.keepsReleased);
  if (key == "short-advise") return flag(k.shortAdvise);
  if (key == "unterminated-share") return flag(k.unterminatedShare);
  if (key == "delay") {
    return parsePeerNumber(value, k.delayMs) || peerSettingError(error, "delay is milliseconds");
  }
  if (key == "count") {
    // Any signed 32-bit count is accepted, negatives included; it overrides the printer count that
    // EnumPrinters reports.
    std::int32_t n;
    if (!parsePeerNumber(value, n)) return peerSettingError(error, "count is a number");
    k.count = n;
    return true;
  }
  if (key == "list-fails-at") {
    std::uint32_t i;
    if (!parsePeerNumber(value, i)) return peerSettingError(error, "list-fails-at is an index");
    k.listFailsAt = i;
    return true;
  }
  // This is the number of WriteData pokes to refuse before one is processed; a negative value is
  // rejected.
  if (key == "poke-fails") {
    return (parsePeerNumber(value, k.pokeFails) && k.pokeFails >= 0) ||
           peerSettingError(error, "poke-fails is a count");
  }
  if (key == "reply-status") {
    std::uint16_t s;
    if (!parsePeerNumber(value, s)) return peerSettingError(error, "reply-status is a number");
    k.replyStatus = s;
    return true;
  }
  return peerSettingError(error, "unknown setting " + shortHead(key));
}

}  // namespace wf::sim::peer
