// The printer picture's option bitmaps: where each lands for an option set,
// and that every bitmap any option set asks for is in WFGUIDLL.
#include "prtgui/printer_picture.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>

#include "framework/dc.h"
#include "framework/gdi.h"
#include "framework/resources.h"
#include "platform/module.h"

namespace wf {
namespace {

// Paper-size value the cases treat as legal; everyDrawnPicture uses 2 wherever it wants a size
// that is not kLegal.
constexpr UINT kLegal = 7;

// The four corner helpers differ only in the two flags after the id, matching the top and left
// flags the resource tests read, so each expected picture can be written by its corner.
OptionPicture bottomRight(UINT id) {
  return {id, false, false};
}
OptionPicture bottomLeft(UINT id) {
  return {id, false, true};
}
OptionPicture topRight(UINT id) {
  return {id, true, false};
}
OptionPicture topLeft(UINT id) {
  return {id, true, true};
}

// Starting option sets. Cases inside one brace block below keep changing the same object, so each
// case builds on the one pushed before it, and reordering them changes what they test.
PictureOptions firstTrayOf500() {
  PictureOptions o;
  o.firstTrayCapacity = 500;
  return o;
}
PictureOptions secondTrayOf200() {
  PictureOptions o;
  o.secondTray = true;
  o.secondTrayCapacity = 200;
  return o;
}

TEST(PrinterPicture, OptionSetsGiveTheirBitmapsCornersAndCombinedId) {
  struct Case {
    const char* name;
    PictureOptions options;
    std::vector<OptionPicture> pictures;
    // In every case below, combined is true exactly where the list ends in a bottomLeft id from
    // 3611–3663 or 3701–3739, the ranges the resource test accepts as combined ids.
    bool combined;
  };
  std::vector<Case> cases;
  cases.push_back({"nothing", {}, {}, false});
  cases.push_back({"tray 1 of 500", firstTrayOf500(), {bottomRight(3604), bottomLeft(3611)}, true});
  {
    auto o = firstTrayOf500();
    o.secondTray = true;
    o.secondTrayCapacity = 500;
    cases.push_back({"tray 1 of 500 with tray 2", o, {bottomRight(3605), bottomLeft(3613)}, true});
    o.secondTraySize = kLegal;
    o.firstTraySize = kLegal;
    o.duplex = true;
    o.thirdTray = true;
    o.thirdTraySize = kLegal;
    cases.push_back({"everything legal", o, {bottomRight(3605), bottomLeft(3652)}, true});
    o.thirdTray = false;
    // 3611 + 11 is the base number itself: no combined picture.
    cases.push_back({"the collision with the base", o, {bottomRight(3605)}, false});
    o.ignorePaperSize = true;
    o.secondTrayCapacity = 200;
    cases.push_back({"ignored sizes and a big second tray", o, {topLeft(3700), bottomLeft(3701)}, true});
  }
  cases.push_back({"tray 2 of 200 alone", secondTrayOf200(), {topLeft(3700)}, false});
  {
    auto o = secondTrayOf200();
    o.thirdTray = true;
    cases.push_back(
        {"tray 2 of 200 with tray 3", o, {topLeft(3700), bottomRight(3665), bottomLeft(3720)}, true});
    o.thirdTraySize = kLegal;
    o.secondTraySize = kLegal;
    o.envelopeFeeder = true;
    cases.push_back({"legal trays 2 and 3 over 200 with an envelope feeder",
                     o,
                     {topLeft(3700), bottomRight(3665), topRight(3608), bottomLeft(3732)},
                     true});
    o.dualFeeder = true;
    cases.push_back({"dual feeder wins over the envelope feeder",
                     o,
                     {topLeft(3700), bottomRight(3665), topRight(3661), bottomLeft(3732)},
                     true});
  }
  {
    PictureOptions o;
    o.secondTray = true;
    o.secondTrayCapacity = 250;
    cases.push_back({"another second tray", o, {bottomRight(3603), bottomLeft(3624)}, true});
  }
  {
    PictureOptions o;
    o.dualFeeder = true;
    cases.push_back({"dual feeder", o, {topRight(3660)}, false});
    o.dualFeeder = false;
    o.envelopeFeeder = true;
    o.duplex = true;
    cases.push_back({"envelope feeder and duplex", o, {topRight(3607), bottomLeft(3623)}, true});
    o.firstTraySize = kLegal;
    // A legal first tray moves the combined id from 3623 to 3629.
    cases.push_back({"legal tray 1", o, {topRight(3607), bottomLeft(3629)}, true});
    o.ignorePaperSize = true;
    // Ignoring paper size brings back 3623, the id of the same options without the legal tray.
    cases.push_back({"legal tray 1 ignored", o, {topRight(3607), bottomLeft(3623)}, true});
  }
  {
    auto o = firstTrayOf500();
    o.ignorePaperSize = true;
    // Compared with "tray 1 of 500", setting ignorePaperSize alone removes both pictures and the
    // combined flag.
    cases.push_back({"tray 1 of 500 ignored", o, {}, false});
  }
  // The vectors are compared in order, so a plan with the right pictures in another order fails;
  // SCOPED_TRACE names the failing case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PicturePlan plan = decodeImageIds(c.options);
    EXPECT_EQ(plan.pictures, c.pictures);
    EXPECT_EQ(plan.combined, c.combined);
  }
}

// Every picture drawn for an option set the rule can meet, with the sizes and
// capacities it tells apart: each id once, with the first corner it lands in.
std::map<UINT, OptionPicture> everyDrawnPicture() {
  std::map<UINT, OptionPicture> pictures;
  // Bits 0–9 pick the flags and sizes, and bit 10 then overrides firstTraySize with 1, a third
  // size. With three first-tray capacities that gives 2048 × 3 = 6144 option sets.
  for (int bits = 0; bits < (1 << 11); ++bits) {
    auto bit = [&](int i) { return (bits >> i & 1) != 0; };
    for (UINT firstCapacity : {0U, 250U, 500U}) {
      PictureOptions o;
      o.ignorePaperSize = bit(0);
      o.firstTrayCapacity = firstCapacity;
      o.firstTraySize = bit(1) ? kLegal : 2;
      o.secondTray = bit(2);
      o.secondTrayCapacity = bit(3) ? 200 : 500;
      o.secondTraySize = bit(4) ? kLegal : 2;
      o.thirdTray = bit(5);
      o.thirdTraySize = bit(6) ? kLegal : 2;
      o.dualFeeder = bit(7);
      o.envelopeFeeder = bit(8);
      o.duplex = bit(9);
      if (bit(10)) o.firstTraySize = 1;
      // emplace keeps the first OptionPicture seen for an id, so a later set that draws the same
      // id in another corner does not replace it.
      for (const OptionPicture& p : decodeImageIds(o).pictures) pictures.emplace(p.id, p);
    }
  }
  return pictures;
}

std::set<UINT> everyDrawnId() {
  std::set<UINT> ids;
  for (const auto& [id, picture] : everyDrawnPicture()) ids.insert(id);
  return ids;
}

class Wfguidll : public ::testing::Test {
 protected:
  void SetUp() override {
    library = wf::loadModule("WFGUIDLL.DLL");
    ASSERT_NE(library, nullptr);
  }
  void TearDown() override { wf::freeModule(library); }
  // Returns {0, 0} when LoadBitmap fails, so a missing bitmap shows up as a zero width in the
  // checks instead of an error.
  CSize sizeOf(const wf::fw::ResourceId& id) {
    wf::fw::ResourceHandleSwitch current(library);
    CBitmap bitmap;
    if (!bitmap.LoadBitmap(id)) return {0, 0};
    return bitmap.GetSize();
  }
  HINSTANCE library = nullptr;
};

TEST_F(Wfguidll, HoldsEveryBitmapTheRuleDrawsAndEachFitsItsCorner) {
  const std::set<UINT> ids = everyDrawnId();
  // Bitmap 3600 sets the bounds: each option bitmap must fit twice across and twice down inside
  // it.
  const CSize printer = sizeOf(3600);
  ASSERT_GT(printer.cx, 0);
  for (UINT id : ids) {
    SCOPED_TRACE(id);
    const CSize size = sizeOf(id);
    EXPECT_GT(size.cx, 0);
    // Two pieces side by side and one above the other fit the printer.
    EXPECT_LE(2 * size.cx, printer.cx);
    EXPECT_LE(2 * size.cy, printer.cy);
    // Each drawn id must lie in one of the two combined ranges or be one of the nine named single
    // pieces.
    const bool combinedRange = (id >= 3611 && id <= 3663) || (id >= 3701 && id <= 3739);
    const bool piece = id == 3603 || id == 3604 || id == 3605 || id == 3607 || id == 3608 || id == 3665 ||
                       id == 3700 || id == 3660 || id == 3661;
    EXPECT_TRUE(combinedRange || piece);
  }
  // The rule reaches both ends of both ranges and every named piece.
  for (UINT id :
       {3603U, 3604U, 3605U, 3607U, 3608U, 3611U, 3652U, 3660U, 3661U, 3663U, 3665U, 3700U, 3701U, 3739U})
    EXPECT_TRUE(ids.count(id)) << id;
  // 3622, the collision case's id, must never be drawn.
  EXPECT_FALSE(ids.count(3622));
  // And no picture of the range lies there unused.
  for (UINT id = 3601; id <= 3799; ++id)
    if (wf::fw::findResourceIn(library, wf::fw::res::Type::Bitmap, id)) {
      EXPECT_TRUE(ids.count(id)) << id;
    }
}

// A drawer or the duplex unit reaching the body's bottom line reads as cut
// off by the picture's frame: every lower piece keeps a row of bare body above
// that line, from the body's side to the piece's cut edge.
TEST_F(Wfguidll, EveryLowerPieceKeepsBareBodyAboveItsBottomLine) {
  // White is the background; any other colour counts as drawn.
  const COLORREF paper = RGB(255, 255, 255);
  wf::fw::ResourceHandleSwitch current(library);
  for (const auto& [id, picture] : everyDrawnPicture()) {
    // The dual feeders, also reached as combined ids, are drawn as the feeders they are.
    if (picture.top || id == 3660 || id == 3661) continue;
    SCOPED_TRACE(id);
    CBitmap bitmap;
    ASSERT_TRUE(bitmap.LoadBitmap(id));
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CBitmap* old = dc.SelectObject(&bitmap);
    const CSize size = bitmap.GetSize();
    // Walks up the middle column from the last row past white rows; line ends on the body's bottom
    // line, and it stops at row 1 if the column is all white.
    int line = size.cy - 1;
    while (line > 1 && dc.GetPixel(size.cx / 2, line) == paper) --line;
    // Left pieces are scanned from x = 0 rightwards and right pieces from the last column
    // leftwards. For a right piece 100 wide, x runs from 99 down to 0.
    const int above = line - 1, step = picture.left ? 1 : -1;
    // Skips the white margin until the first drawn pixel, which is taken as the side line.
    int x = picture.left ? 0 : size.cx - 1;
    while (x >= 0 && x < size.cx && dc.GetPixel(x, above) == paper) x += step;
    x += step;  // the body's side line
    // The colour just inside the side line is the body colour. Every later pixel of the row up to
    // the far edge must match it.
    const COLORREF body = dc.GetPixel(x, above);
    int covered = 0;
    for (; x >= 0 && x < size.cx; x += step) covered += dc.GetPixel(x, above) != body;
    EXPECT_EQ(covered, 0) << "pixels drawn over the row above the bottom line at y " << line;
    dc.SelectObject(old);
  }
}

TEST_F(Wfguidll, HoldsTheHardErrorPanelAndTreePictures) {
  const CSize printer = sizeOf(3600);
  // The ten hard-error pictures must have exactly the printer picture's size.
  for (UINT id : {3504U, 3505U, 3506U, 3509U, 3510U, 3511U, 3512U, 3513U, 3514U, 3515U})
    EXPECT_EQ(std::pair(sizeOf(id).cx, sizeOf(id).cy), std::pair(printer.cx, printer.cy)) << id;
  const CSize panel = sizeOf(2000);
  // The panel bitmap only has to reach at least 372 × 167.
  EXPECT_GE(panel.cx, 372);
  EXPECT_GE(panel.cy, 167);
  EXPECT_GT(sizeOf(128).cx, 0);
  const CSize strip = sizeOf("FEATURES_IMAGELIST");  // ten 16 x 16 images
  EXPECT_EQ(strip.cx, 160);
  EXPECT_EQ(strip.cy, 16);
}

TEST_F(Wfguidll, HoldsThePagesStrings) {
  std::vector<UINT> ids = {43, 44, 47, 82, 506, 589, 602};
  for (UINT id = 489; id <= 498; ++id) ids.push_back(id);
  for (UINT id = 524; id <= 528; ++id) ids.push_back(id);
  for (UINT id = 547; id <= 560; ++id) ids.push_back(id);
  for (UINT id : ids) {
    // Each string id must exist and be non-empty. The returned pointer is read as NUL-terminated
    // text.
    const auto* text = static_cast<LPCSTR>(wf::fw::findResourceIn(library, wf::fw::res::Type::String, id));
    ASSERT_NE(text, nullptr) << id;
    EXPECT_GT(std::string(text).size(), 0U) << id;
  }
  // 47 takes the path as its one argument.
  const std::string message =
      static_cast<LPCSTR>(wf::fw::findResourceIn(library, wf::fw::res::Type::String, 47));
  EXPECT_NE(message.find("%s"), std::string::npos);
  // A search for a further '%' after the "%s" must fail, so the message holds exactly one format
  // argument.
  EXPECT_EQ(message.find('%', message.find("%s") + 1), std::string::npos);
}

}  // namespace
}  // namespace wf
