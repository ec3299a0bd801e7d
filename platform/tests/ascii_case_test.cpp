/*
 * Checks the three ASCII case-insensitive helpers against a table. Each row gives two strings and
 * the expected results for equality, a-starts-with-b and a-ends-with-b, and equality is also tried
 * with the arguments swapped.
 */
#include "platform/ascii_case.h"

#include <gtest/gtest.h>

#include <string_view>

namespace wf {
namespace {

// One case: a is the string searched and b the prefix or suffix looked for, while equal must hold
// in both argument orders.
struct CaseRow {
  std::string_view a, b;
  bool equal, aStartsWithB, aEndsWithB;
};

TEST(AsciiCase, FoldsLettersOnly) {
  const CaseRow rows[] = {
      {"LPT1", "lpt1", true, true, true},
      {"Software\\Wrenfield", "SOFTWARE\\wrenfield", true, true, true},
      {"", "", true, true, true},
      {"abc", "", false, true, true},
      {"", "a", false, false, false},
      {"ab", "abc", false, false, false},
      {"libcornw32.SO", ".so", false, false, true},
      {"MEDIA: tray", "media:", false, true, false},
      // Neighbours of the letter ranges do not fold onto letters.
      {"@[`{", "`{@[", false, false, false},
      {"@", "`", false, false, false},
      {"[", "{", false, false, false},
      // Bytes above ASCII stand for themselves: no Latin-1 or UTF-8 folding.
      {"\xC9", "\xE9", false, false, false},
      {"caf\xC3\xA9", "CAF\xC3\xA9", true, true, true},
      {"caf\xC3\xA9", "CAF\xC3\x89", false, false, false},
      {"caf\xC3\xA9s", "CAF\xC3\xA9", false, true, false},
  };
  for (const CaseRow& row : rows) {
    // Labels any failure with both strings, so the failing row can be told apart from the others
    // in the loop.
    SCOPED_TRACE(std::string(row.a) + " | " + std::string(row.b));
    EXPECT_EQ(equalsIgnoringAsciiCase(row.a, row.b), row.equal);
    // Equality must be symmetric, so the same expectation is checked with the arguments swapped.
    EXPECT_EQ(equalsIgnoringAsciiCase(row.b, row.a), row.equal);
    EXPECT_EQ(startsWithIgnoringAsciiCase(row.a, row.b), row.aStartsWithB);
    EXPECT_EQ(endsWithIgnoringAsciiCase(row.a, row.b), row.aEndsWithB);
  }
}

}  // namespace
}  // namespace wf
