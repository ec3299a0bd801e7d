#pragma once
// What the simulators quote of input they refuse: its head only, so a huge
// line never comes back whole.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/utf8.h"

namespace wf::sim {

constexpr std::size_t kQuotedHeadBytes = 64;

// `text` when it holds at most `limit` bytes, else its head and "...".
inline std::string shortHead(std::string_view text, std::size_t limit = kQuotedHeadBytes) {
  if (text.size() <= limit) return std::string(text);
  return std::string(text.substr(0, utf8::cutLength(text, limit))) + "...";
}

// A file reader's "<path>: <why>" with the path cut to its head: a path made
// of a refused line is quoted no further than the line itself.
inline std::string shortFileError(const std::filesystem::path& path, const std::string& error) {
  const std::string named = path.string() + ": ";
  if (!error.starts_with(named)) return shortHead(error);
  return shortHead(path.string()) + ": " + error.substr(named.size());
}

}  // namespace wf::sim
