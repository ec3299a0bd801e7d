#include "text_case.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>

#include "platform/utf8.h"

namespace wf::fw {
namespace {

// The C library's Unicode case tables, whatever locale the program set.
locale_t unicodeCase() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

constexpr char32_t kNotUtf8 = 0x110000;  // above every code point: a byte kept as it is

// The code point at `at`, advancing past it; an invalid byte comes back as
// kNotUtf8 + its value, so it is kept as it is and sorts after every character.
char32_t next(std::string_view s, std::size_t& at) {
  const utf8::Decoded d = utf8::decode(s, at);
  at += d.length;
  return d.valid ? d.code : kNotUtf8 + d.code;
}

void append(std::string& out, char32_t cp) {
  if (cp >= kNotUtf8)
    out += static_cast<char>(cp - kNotUtf8);
  else
    utf8::append(out, cp);
}

char32_t mapped(char32_t cp, wint_t (*map)(wint_t, locale_t)) {
  if (cp >= kNotUtf8 || !unicodeCase()) return cp;
  return static_cast<char32_t>(map(static_cast<wint_t>(cp), unicodeCase()));
}

}  // namespace

std::string upperCaseUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const char32_t cp = next(text, at);
    if (cp == U'ß') {
      out += "SS";  // the one full mapping text of printers and people meets
    } else {
      append(out, mapped(cp, towupper_l));
    }
  }
  return out;
}

std::string lowerCaseUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) append(out, mapped(next(text, at), towlower_l));
  return out;
}

int compareNoCaseUtf8(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t x = mapped(next(a, i), towlower_l), y = mapped(next(b, j), towlower_l);
    if (x != y) return x < y ? -1 : 1;
  }
  return (i < a.size()) - (j < b.size());
}

}  // namespace wf::fw
