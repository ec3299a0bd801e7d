#pragma once
// What the simulators quote of input they refuse: its head only, so a huge
// line never comes back whole, and escaped, so bytes that are no text never
// reach a terminal.
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/utf8.h"

namespace wf::sim {

constexpr std::size_t kQuotedHeadBytes = 64;

// `text` with each control byte and each byte that is not UTF-8 as "\xNN".
inline std::string escapedText(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const utf8::Decoded c = utf8::decode(text, at);
    if (c.valid && c.code >= 0x20 && c.code != 0x7F && (c.code < 0x80 || c.code > 0x9F)) {
      out.append(text.substr(at, c.length));
    } else {
      for (std::size_t i = 0; i < c.length; ++i) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(text[at + i]));
        out += hex;
      }
    }
    at += c.length;
  }
  return out;
}

// At most `limit` bytes of `text`, escaped; "..." after a head that was cut.
inline std::string shortHead(std::string_view text, std::size_t limit = kQuotedHeadBytes) {
  if (text.size() <= limit) return escapedText(text);
  return escapedText(text.substr(0, utf8::cutLength(text, limit))) + "...";
}

// A file reader's "<path>: <why>" with the path cut to its head: a path made
// of a refused line is quoted no further than the line itself.
inline std::string shortFileError(const std::filesystem::path& path, const std::string& error) {
  const std::string named = path.string() + ": ";
  if (!error.starts_with(named)) return shortHead(error);
  return shortHead(path.string()) + ": " + error.substr(named.size());
}

}  // namespace wf::sim
