#pragma once
// Names the system compares without regard to case (printers, ports,
// network names) are ASCII in practice; folding is ASCII only.
#include <string>
#include <string_view>

#include "platform/ascii_case.h"

namespace wf {

inline std::string foldCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

inline std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace wf
