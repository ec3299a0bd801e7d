/*
 * Checks CString against printf formatting, case-sensitive and folded comparison, searching,
 * clamped slicing, case mapping, trimming and raw-buffer writing, and checks string-table loading
 * with %1 and %2 substitution. The StringTable fixture installs a lookup over its own map in SetUp
 * and removes it in TearDown, so LoadString and AfxFormatString1/2 see only that map during its
 * tests. The other tests need no lookup at all.
 */
#include <gtest/gtest.h>

#include <map>

#include "framework/cstring.h"

namespace {

class StringTable : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda captures this, so it reads the fixture's map as it stands at the call; an unknown
    // id returns false and leaves text as it was.
    wf::fw::setStringLookup([this](UINT id, std::string& text) {
      auto it = table.find(id);
      if (it == table.end()) return false;
      text = it->second;
      return true;
    });
  }
  // An empty function uninstalls the lookup, as the LoadString test shows; otherwise the installed
  // lambda would keep a pointer to a destroyed fixture.
  void TearDown() override { wf::fw::setStringLookup({}); }
  // Entry 162 has two spaces before %1, 47 carries a printf %s, and 300 puts %2 before %1, repeats
  // %1, has a %3 with no argument and ends on a lone %.
  std::map<UINT, std::string> table{
      {162, "The connection to  %1 was lost."},
      {47, "The Quick Setup file and the printer %s do not match."},
      {300, "%2 before %1, %1 again, %3 stays, 100%"},
      {301, ""},
  };
};

}  // namespace

TEST(CString, FormatFollowsPrintf) {
  struct Case {
    CString got;
    const char* want;
  };
  // Forwards any argument pack to Format on a fresh CString, so each case builds its result inside
  // the table.
  auto fmt = [](auto... args) {
    CString s;
    s.Format(args...);
    return s;
  };
  const Case cases[] = {
      {fmt("%u %x", 17u, 0xabcdu), "17 abcd"},
      {fmt("%s  (%s)", "LPT1:", "\\\\SRV\\Q"), "LPT1:  (\\\\SRV\\Q)"},
      {fmt("%d,%03d,%03d", 1, 2, 3), "1,002,003"},
      {fmt("%3d", 0), "  0"},
      {fmt("%02X ", 0x0a), "0A "},
      {fmt("%s", std::string(3000, 'x').c_str()), nullptr},  // longer than any fixed buffer
      {fmt("%s", ""), ""},
  };
  for (const Case& c : cases) {
    // A null want marks the 3000-character case, where only the length is checked.
    if (c.want)
      EXPECT_STREQ(c.got, c.want);
    else
      EXPECT_EQ(c.got.GetLength(), 3000);
  }
}

TEST(CString, ComparisonsTable) {
  struct Case {
    const char* a;
    const char* b;
    int compare;
    int noCase;
  };
  // The Z and _ row shows the folding: case-sensitively 'Z' (0x5A) sorts before '_' (0x5F), but
  // folded to 'z' (0x7A) it sorts after, so the two results differ in sign.
  const Case cases[] = {
      {"abc", "abc", 0, 0},  {"abc", "ABC", 1, 0},  {"ABC", "abd", -1, -1},
      {"ab", "abc", -1, -1}, {"abc", "ab", 1, 1},   {"", "", 0, 0},
      {"", "a", -1, -1},     {"_", "a", -1, -1},     // folded to lower case before comparing
      {"Z", "_", -1, 1},     {"ÉTÉ", "été", -1, 0},  // letters beyond ASCII fold too
  };
  for (const Case& c : cases) {
    CString a(c.a);
    EXPECT_EQ(a.Compare(c.b), c.compare) << c.a << " vs " << c.b;
    EXPECT_EQ(a.CompareNoCase(c.b), c.noCase) << c.a << " vs " << c.b;
    // The operators must agree with Compare: == only on 0, < only on a negative result.
    EXPECT_EQ(a == c.b, c.compare == 0);
    EXPECT_EQ(a < CString(c.b), c.compare < 0);
  }
}

TEST(CString, SearchAndSlicesClampToTheText) {
  // In this path the backslashes sit at 2, 5 and 12, "sounds" starts at 6 and the length is 20, so
  // a start of 100 finds nothing.
  CString s("c:\\wf\\sounds\\jam.wav");
  EXPECT_EQ(s.Find('\\'), 2);
  EXPECT_EQ(s.Find('\\', 3), 5);
  EXPECT_EQ(s.Find("sounds"), 6);
  EXPECT_EQ(s.Find("SOUNDS"), -1);
  EXPECT_EQ(s.Find('q'), -1);
  EXPECT_EQ(s.Find('c', 100), -1);
  EXPECT_EQ(s.ReverseFind('\\'), 12);
  EXPECT_EQ(s.ReverseFind('?'), -1);

  EXPECT_STREQ(s.Left(2), "c:");
  EXPECT_STREQ(s.Mid(s.ReverseFind('\\') + 1), "jam.wav");
  EXPECT_STREQ(s.Mid(3, 2), "wf");
  EXPECT_STREQ(s.Right(3), "wav");
  // Counts past the text clamp to it and negative ones to zero, so Left(-1) is empty and Mid(-5,
  // 2) reads from 0.
  EXPECT_STREQ(s.Left(100), s);
  EXPECT_STREQ(s.Left(-1), "");
  EXPECT_STREQ(s.Mid(100), "");
  EXPECT_STREQ(s.Mid(-5, 2), "c:");
  EXPECT_STREQ(s.Right(100), s);
}

TEST(CString, CaseTrimAndBuffers) {
  CString s(" \t Quorra Vx20 Si\r\n");
  s.TrimLeft();
  EXPECT_STREQ(s, "Quorra Vx20 Si\r\n");
  s.TrimRight();
  EXPECT_STREQ(s, "Quorra Vx20 Si");
  s.MakeUpper();
  EXPECT_STREQ(s, "QUORRA VX20 SI");
  s.MakeLower();
  EXPECT_STREQ(s, "quorra vx20 si");
  // Upper-casing ß gives SS, so the string grows by one character.
  CString accented("größe");
  accented.MakeUpper();
  EXPECT_STREQ(accented, "GRÖSSE");

  CString blank("   ");
  blank.TrimLeft();
  EXPECT_TRUE(blank.IsEmpty());

  CString filled;
  // GetBuffer(260) gives room for 260 characters plus the terminator, hence 261 for snprintf;
  // ReleaseBuffer() with no count then measures up to the terminator, 14.
  std::snprintf(filled.GetBuffer(260), 261, "%s", "c:\\wrenfld.exe");
  filled.ReleaseBuffer();
  EXPECT_EQ(filled.GetLength(), 14);
  EXPECT_STREQ(filled + "|" + 'x', "c:\\wrenfld.exe|x");
  filled.GetBuffer(0);
  // A count cuts the text there, so 2 keeps "c:" whatever the buffer held.
  filled.ReleaseBuffer(2);
  EXPECT_STREQ(filled, "c:");
}

TEST_F(StringTable, LoadStringUsesTheInstalledLookup) {
  CString s("stale");
  EXPECT_TRUE(s.LoadString(162));
  EXPECT_STREQ(s, table[162].c_str());
  // A failed load returns false and empties the string instead of keeping the earlier text.
  EXPECT_FALSE(s.LoadString(999));
  EXPECT_TRUE(s.IsEmpty());
  wf::fw::setStringLookup({});
  EXPECT_FALSE(s.LoadString(162));
}

TEST_F(StringTable, PercentOneFormatting) {
  CString s;
  AfxFormatString1(s, 162, "Meridian 40 on LPT1:");
  EXPECT_STREQ(s, "The connection to  Meridian 40 on LPT1: was lost.");
  // printf markers are not %1 markers and stay.
  AfxFormatString1(s, 47, "x");
  EXPECT_STREQ(s, table[47].c_str());
  AfxFormatString2(s, 300, "one", "two");
  // With "one" and "two", every %1 becomes one and %2 two, while %3 and the trailing % stay as
  // written.
  EXPECT_STREQ(s, "two before one, one again, %3 stays, 100%");
  AfxFormatString1(s, 999, "x");
  EXPECT_TRUE(s.IsEmpty());
}
