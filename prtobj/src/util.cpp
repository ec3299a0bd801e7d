/*
 * Small helpers: in-place byte swaps and a bit mirror, big-endian readers for reply fields, a
 * malloc/free pair for buffers passed out of the library, text formatters for sizes, code levels
 * and adapter addresses, a file-version reader, and conversion between code page 850 and UTF-8.
 * The functions keep no state of their own. The only shared data is the read-only 128-entry table
 * for bytes 0x80 to 0xFF. cp850ToUtf8 indexes that table and utf8ToCp850 searches it, so both
 * directions agree on every slot.
 */
#include "prtobj/prtobj_util.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "broker/corbce.h"
#include "platform/byte_codec.h"
#include "platform/utf8.h"
#include "platform/version_info.h"

// Swaps the two bytes in place, so 0x1234 becomes 0x3412. The cast drops the bits that the left
// shift pushes above 16 after integer promotion.
void twoByteSwap(std::uint16_t* value) {
  *value = static_cast<std::uint16_t>((*value >> 8) | (*value << 8));
}

// Reverses the byte order in place: each mask moves one byte to its mirrored position, so
// 0x01020304 becomes 0x04030201.
void fourByteSwap(std::uint32_t* value) {
  const std::uint32_t v = *value;
  *value = (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

// Reads four bytes at the pointer as a big-endian value, so bytes 01 F4 41 64 give 0x01F44164.
// MakeUINT below does the same read.
std::uint32_t MakeULONG(const void* at) {
  return wf::loadBe32(at);
}

std::uint32_t MakeUINT(const void* at) {
  return wf::loadBe32(at);
}

// Reads two big-endian bytes, so 01 F4 gives 500.
std::uint16_t MakeUSHORT(const void* at) {
  return wf::loadBe16(at);
}

// Mirrors the bit order. Each pass shifts the result left and appends bit i of the input, so input
// bit 0 ends as output bit 7; 0xA0 (bits 5 and 7) gives 0x05.
std::uint8_t ReverseBits(std::uint8_t value) {
  std::uint8_t out = 0;
  for (int i = 0; i < 8; ++i) out = static_cast<std::uint8_t>(out << 1 | ((value >> i) & 1));
  return out;
}

// Takes printf-style arguments and discards them, so trace calls produce no output.
void wfpoTrace(const char*, ...) {}

// A zero-byte request is raised to one byte, so a successful call never returns the null that
// malloc may give for size zero. Blocks from here are released with wfPrtObjFree, which pairs with
// malloc.
void* wfPrtObjNew(std::uint32_t bytes) {
  return std::malloc(bytes == 0 ? 1 : bytes);
}

void wfPrtObjFree(void* block) {
  std::free(block);
}

// Writes the six node bytes as twelve uppercase hex digits and replaces whatever the string held;
// node 00 1B A0 0F FF 42 gives 001BA00FFF42.
void parseAdapterAddress(const PRTINFO* info, std::string* out) {
  *out = wf::hexText(info->node, 6);
}

// Writes into a caller buffer of at least 16 bytes. Zero and negatives print as 0, values under
// 1000 are right-aligned to three places, and 1000005 splits into 1, 005 and 005 to give
// 1,000,005.
void SizeToString(long n, char* out) {
  if (n <= 0) {
    std::snprintf(out, 16, "0");
  } else if (n >= 1000000) {
    std::snprintf(out, 16, "%d,%03d,%03d", static_cast<int>(n / 1000000), static_cast<int>(n / 1000 % 1000),
                  static_cast<int>(n % 1000));
  } else if (n >= 1000) {
    std::snprintf(out, 16, "%d,%03d", static_cast<int>(n / 1000), static_cast<int>(n % 1000));
  } else {
    std::snprintf(out, 16, "%3d", static_cast<int>(n));
  }
}

// Keeps only the decimal digits and joins them, so 3.10.0 gives 3100 and v3.02a9 gives 3029; text
// without digits gives 0. The sum is kept unsigned, so a long digit run wraps instead of
// overflowing a signed value.
long StrCodeLevelToLong(const std::string& text) {
  unsigned long value = 0;
  for (char c : text)
    if (c >= '0' && c <= '9') value = value * 10 + static_cast<unsigned long>(c - '0');
  return static_cast<long>(value);
}

void getWFDLLVersionNumber(const std::string& path, std::string* out) {
  // Cleared first so every failure path leaves an empty string rather than an older value.
  out->clear();
  const wf::VersionRead read = wf::readVersionInfo(path);
  if (read.status != wf::VersionStatus::Found) return;
  const std::uint32_t ms = read.info.fileVersionMS;
  const std::uint32_t ls = read.info.fileVersionLS;
  char text[48];
  // The high and low halves of the two version words are the four parts, and the last two print
  // only when the low word is nonzero. So ms 0x00030014 with ls 0 gives 3.20; parts below ten are
  // padded to two digits.
  if (ls != 0)
    std::snprintf(text, sizeof text, "%d.%02d.%02d.%02d", static_cast<int>(ms >> 16),
                  static_cast<int>(ms & 0xFFFF), static_cast<int>(ls >> 16), static_cast<int>(ls & 0xFFFF));
  else
    std::snprintf(text, sizeof text, "%d.%02d", static_cast<int>(ms >> 16), static_cast<int>(ms & 0xFFFF));
  *out = text;
}

namespace {

// Code page 850, bytes 0x80..0xFF, as the characters the host can show. Our
// own table: it deliberately differs from the system converters.
constexpr char16_t kCp850High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x20AC, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x20AC, 0x20AC, 0x20AC, 0x20AC,
    0x20AC, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x20AC, 0x20AC, 0x20AC, 0x20AC, 0x00A2, 0x00A5, 0x20AC, 0x20AC,
    0x20AC, 0x20AC, 0x20AC, 0x20AC, 0x20AC, 0x00E3, 0x00C3, 0x20AC, 0x20AC, 0x20AC, 0x20AC, 0x20AC, 0x20AC,
    0x20AC, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x20AC, 0x00CD, 0x00CE, 0x00CF, 0x20AC, 0x20AC,
    0x20AC, 0x20AC, 0x00A6, 0x00CC, 0x20AC, 0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x20AC, 0x00BE, 0x00B6,
    0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x20AC, 0x00A0,
};

}  // namespace

// The result is built in a local string and moved out only after every character has converted, so
// on false the caller's string is untouched. out may be null to test only whether the text fits.
bool utf8ToCp850(std::string_view text, std::string* out) {
  std::string bytes;
  // Every input character, of one byte or several, yields one output byte, so the input size
  // bounds the result.
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    if (lead < 0x80) {
      bytes += static_cast<char>(lead);
      ++i;
      continue;
    }
    // What goes to the printer is refused whole rather than sent with a
    // character it never meant.
    const wf::utf8::Decoded decoded = wf::utf8::decode(text, i);
    if (!decoded.valid) return false;
    const char32_t c = decoded.code;
    i += decoded.length;
    // 0x20AC fills many table slots, so it has no single byte to go back to; without this check
    // the search would return its first slot.
    if (c == 0x20AC) return false;
    const auto* found = std::find(std::begin(kCp850High), std::end(kCp850High), c);
    if (found == std::end(kCp850High)) return false;
    // The slot index plus 0x80 is the byte: U+00FC sits in slot 1 and becomes 0x81.
    bytes += static_cast<char>(0x80 + (found - std::begin(kCp850High)));
  }
  if (out) *out = std::move(bytes);
  return true;
}

// Every byte converts. ASCII is copied, and each high byte indexes the same table that utf8ToCp850
// searches, so 0xE1 gives ß.
std::string cp850ToUtf8(std::string_view bytes) {
  std::string out;
  // This is only a size hint: table values at or above 0x800, such as 0x20AC, take three UTF-8
  // bytes, so the string can still grow.
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    const auto b = static_cast<std::uint8_t>(ch);
    wf::utf8::append(out, b < 0x80 ? char32_t{b} : char32_t{kCp850High[b - 0x80]});
  }
  return out;
}
