/*
 * Checks a typed NetWare name for refused characters and turns its first space into an underscore;
 * a caller that wants every space replaced calls it repeatedly.
 */
#include "nw_names.h"

#include <algorithm>

namespace wf::netui {

bool nwNameRefused(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F || std::string_view("\\/:;,*?=<>+[]|\"").find(c) != std::string_view::npos;
  });
}

std::size_t nwNameUnderscore(std::string& text) {
  const std::size_t at = text.find(' ');
  if (at != std::string::npos) text[at] = '_';
  return at;
}

}  // namespace wf::netui
