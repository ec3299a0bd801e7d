#pragma once
// UTF-8 text: cutting to a byte limit and decoding or encoding characters.
//
// Invalid bytes: a sequence that is overlong, encodes a surrogate or a value
// above U+10FFFF, stops short or has a byte that does not continue it is
// invalid, and decoding reports it as one invalid byte. A caller either
// refuses the text (what crosses a file or the wire) or keeps the byte as it
// is (text that is only shown or compared); nothing is ever replaced.
//
// Code page 850 and EBCDIC have their own tables beside their callers: they
// deliberately differ from the system converters.
#include <cstddef>
#include <string>
#include <string_view>

namespace wf::utf8 {

constexpr bool isContinuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The length of the longest start of `text` that holds at most `limit` bytes
// and does not end inside a character.
constexpr std::size_t cutLength(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t length = limit;
  while (length > 0 && isContinuation(text[length])) --length;
  return length;
}

inline void cut(std::string& text, std::size_t limit) {
  text.resize(cutLength(text, limit));
}

// Where the character that starts at `at` ends (at most the text's end).
constexpr std::size_t characterEnd(std::string_view text, std::size_t at) {
  std::size_t end = at + 1;
  while (end < text.size() && isContinuation(text[end])) ++end;
  return end;
}

struct Decoded {
  char32_t code;       // the character; for an invalid byte, that byte's value
  std::size_t length;  // bytes taken: the sequence's, or 1 for an invalid byte
  bool valid;
};

// The character that starts at `at` (which must be inside the text).
constexpr Decoded decode(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  const Decoded invalid{lead, 1, false};
  if (lead < 0x80) return {lead, 1, true};
  const std::size_t more = (lead >> 5) == 0x06 ? 1 : (lead >> 4) == 0x0E ? 2 : (lead >> 3) == 0x1E ? 3 : 0;
  if (more == 0 || text.size() - at <= more) return invalid;
  char32_t code = lead & (0x3F >> more);
  for (std::size_t i = 1; i <= more; ++i) {
    if (!isContinuation(text[at + i])) return invalid;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  if (code < kLeast[more] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return invalid;
  return {code, more + 1, true};
}

// True when every byte of `text` belongs to a valid character.
constexpr bool isValid(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Decoded d = decode(text, at);
    if (!d.valid) return false;
    at += d.length;
  }
  return true;
}

// Appends `code` (at most U+10FFFF, not a surrogate) in UTF-8.
inline void append(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace wf::utf8
