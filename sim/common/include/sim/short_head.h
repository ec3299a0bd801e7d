#pragma once
// What the simulators quote of input they refuse: its head only, so a huge
// line never comes back whole.
#include <cstddef>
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

}  // namespace wf::sim
