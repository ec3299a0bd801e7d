/*
 * Checks the UTF-8 helpers. cutLength and cut shorten text to a byte limit without splitting a
 * character, and characterEnd steps from one character start to the next. decode reads one
 * sequence at an offset and reports its code, length and validity, isValid judges a whole string,
 * and append encodes a code point back. Each case table runs in a loop that streams the limit or
 * case name into the failure message, so a failing row can be told apart.
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Utf8, CutNeverEndsInsideACharacter) {
  // "a" + é (2 bytes) + € (3 bytes) + 𝄞 (4 bytes): boundaries at 0, 1, 3, 6, 10.
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E";
  struct Case {
    std::size_t limit;
    std::size_t length;
  };
  // A limit that falls between two boundaries rounds down to the lower one. For example, limit 8
  // lands inside the 4-byte character at bytes 6 to 9, so the length is 6. Limits at or past 10
  // give the whole text.
  const Case cases[] = {
      {0, 0},   {1, 1},   {2, 1},             // inside the 2-byte character
      {3, 3},   {4, 3},   {5, 3},             // inside the 3-byte one
      {6, 6},   {7, 6},   {8, 6},    {9, 6},  // inside the 4-byte one
      {10, 10}, {11, 10}, {100, 10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wf::utf8::cutLength(text, c.limit), c.length) << "limit " << c.limit;
    std::string cut = text;
    // cut must agree with cutLength, trimming the string in place to the same prefix.
    wf::utf8::cut(cut, c.limit);
    EXPECT_EQ(cut, text.substr(0, c.length)) << "limit " << c.limit;
  }
  EXPECT_EQ(wf::utf8::cutLength("", 0), 0u);
  // Stray continuation bytes are not a character to keep whole: nothing of
  // them fits before the limit.
  EXPECT_EQ(wf::utf8::cutLength("\x80\x80\x80", 2), 0u);
}

TEST(Utf8, CharacterEndStepsOverWholeCharacters) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E\xE2\x82";
  std::vector<std::size_t> ends;
  // The text ends in the first two bytes of a 3-byte character. From 10, characterEnd must reach
  // at least the end of the text, so no position after 10 is recorded.
  for (std::size_t at = 0; at < text.size(); at = wf::utf8::characterEnd(text, at)) ends.push_back(at);
  EXPECT_EQ(ends, (std::vector<std::size_t>{0, 1, 3, 6, 10}));
}

TEST(Utf8, DecodesValidAndRefusesInvalidSequences) {
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
    char32_t code;  // the character, or the invalid lead byte
    std::size_t length;
  };
  // For invalid input, decode reports the lead byte as the code and a length of 1, so a caller
  // stepping by length moves on one byte. For example, E2 28 AC fails at the 28 and advances only
  // past E2.
  const Case cases[] = {
      {"ascii", "A", true, U'A', 1},
      {"nul", std::string(1, '\0'), true, 0, 1},
      {"least 2-byte", "\xC2\x80", true, 0x80, 2},
      {"most 2-byte", "\xDF\xBF", true, 0x7FF, 2},
      {"least 3-byte", "\xE0\xA0\x80", true, 0x800, 3},
      {"before surrogates", "\xED\x9F\xBF", true, 0xD7FF, 3},
      {"after surrogates", "\xEE\x80\x80", true, 0xE000, 3},
      {"least 4-byte", "\xF0\x90\x80\x80", true, 0x10000, 4},
      {"most code point", "\xF4\x8F\xBF\xBF", true, 0x10FFFF, 4},
      {"overlong 2-byte", "\xC1\xBF", false, 0xC1, 1},
      {"overlong 3-byte", "\xE0\x9F\xBF", false, 0xE0, 1},
      {"overlong 4-byte", "\xF0\x8F\xBF\xBF", false, 0xF0, 1},
      {"overlong nul", "\xC0\x80", false, 0xC0, 1},
      {"first surrogate", "\xED\xA0\x80", false, 0xED, 1},
      {"last surrogate", "\xED\xBF\xBF", false, 0xED, 1},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false, 0xF4, 1},
      {"5-byte lead", "\xF8\x88\x80\x80\x80", false, 0xF8, 1},
      {"lone continuation", "\x80", false, 0x80, 1},
      {"byte FF", "\xFF", false, 0xFF, 1},
      {"truncated 2-byte", "\xC3", false, 0xC3, 1},
      {"truncated 3-byte", "\xE2\x82", false, 0xE2, 1},
      {"truncated 4-byte", "\xF0\x9D\x84", false, 0xF0, 1},
      {"broken continuation", "\xE2\x28\xAC", false, 0xE2, 1},
  };
  for (const Case& c : cases) {
    const wf::utf8::Decoded d = wf::utf8::decode(c.bytes, 0);
    EXPECT_EQ(d.valid, c.valid) << c.name;
    EXPECT_EQ(d.code, c.code) << c.name;
    EXPECT_EQ(d.length, c.length) << c.name;
    EXPECT_EQ(wf::utf8::isValid(c.bytes), c.valid) << c.name;
    // Valid rows are also encoded back, so append and decode are checked as inverses on the
    // boundary values, such as 0x7FF and 0x10FFFF.
    if (c.valid) {
      std::string encoded;
      wf::utf8::append(encoded, c.code);
      EXPECT_EQ(encoded, c.bytes) << c.name;
    }
  }
}

TEST(Utf8, DecodesInsideALongerText) {
  const std::string text = "x\xE2\x82\xACy";
  // Decoding starts at offset 1, in the middle of the text, not at its start.
  const wf::utf8::Decoded d = wf::utf8::decode(text, 1);
  EXPECT_TRUE(d.valid);
  EXPECT_EQ(d.code, U'€');
  EXPECT_EQ(d.length, 3u);
  EXPECT_TRUE(wf::utf8::isValid(text));
  // The first three bytes end inside the 3-byte character, so isValid rejects that prefix even
  // though the full text passes.
  EXPECT_FALSE(wf::utf8::isValid(text.substr(0, 3)));
}

}  // namespace
