// List boxes with tab stops: items keep their tabs and are drawn in columns.
#include <gtest/gtest.h>

#include <QImage>
#include <QListWidget>

#include "framework/controls.h"
#include "framework/dialog.h"
#include "gui_pump.h"
#include "list_box_tabs.h"
#include "wnd_widget.h"

namespace {

// Pairs each part's left edge with its text so a case can compare a whole layout in one equality;
// widths come from the ten-pixel measure below.
std::vector<std::pair<int, std::string>> layout(const char* text, std::vector<int> stops) {
  std::vector<std::pair<int, std::string>> out;
  // Ten pixels a character.
  for (const auto& part :
       wf::fw::tabbedParts(text, stops, [](const QString& s) { return 10 * int(s.size()); }))
    out.emplace_back(part.left, part.text.toStdString());
  return out;
}

using Parts = std::vector<std::pair<int, std::string>>;

// Worked numbers for the tricky cases: "abcde" is 50 wide and ends on stop 50, so "b" starts at
// 120. With stops 50 and 120 the spacing is 70, so "d" lands at 190. With the single stop 40,
// "bbbbbbb" runs from 40 to 110, so "c" takes the next multiple of 40, which is 120.
TEST(ListBoxTabs, EachTabMovesToTheNextStopBeyondTheTextDrawn) {
  const struct {
    const char* text;
    std::vector<int> stops;
    Parts parts;
  } cases[] = {
      {"plain", {50}, {{0, "plain"}}},
      {"a\tb\tc", {50, 120}, {{0, "a"}, {50, "b"}, {120, "c"}}},
      // A part reaching its stop pushes the next one to the stop after.
      {"abcde\tb", {50, 120}, {{0, "abcde"}, {120, "b"}}},
      {"\t\tx", {50, 120}, {{0, ""}, {50, ""}, {120, "x"}}},
      // Past the last stop the last spacing repeats; one stop is a spacing.
      {"a\tb\tc\td", {50, 120}, {{0, "a"}, {50, "b"}, {120, "c"}, {190, "d"}}},
      {"a\tbbbbbbb\tc", {40}, {{0, "a"}, {40, "bbbbbbb"}, {120, "c"}}},
  };
  // Streaming the text names the failing case in the message.
  for (const auto& c : cases) EXPECT_EQ(layout(c.text, c.stops), c.parts) << c.text;
}

// Each test gets a fresh top-level owner, and its list boxes are children of it; TearDown destroys
// it.
class TabbedListBox : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(owner.CreateEx(0, "TabsOwner", "owner", WS_OVERLAPPED, 0, 0, 400, 200, 0));
  }
  void TearDown() override { owner.DestroyWindow(); }
  CWnd owner;
};

// Without LBS_USETABSTOPS the same stops are refused. With the style, a descending pair is refused
// and the earlier stops are kept.
TEST_F(TabbedListBox, StopsNeedTheStyleAndAnAscendingOrder) {
  CListBox plain;
  ASSERT_TRUE(plain.CreateEx(0, "ListBox", "", WS_CHILD | WS_VISIBLE, 0, 0, 300, 100, owner.m_hWnd, 10));
  const int stops[] = {63, 193, 500};
  EXPECT_FALSE(plain.SetTabStops(3, stops));

  CListBox tabbed;
  ASSERT_TRUE(tabbed.CreateEx(0, "ListBox", "", WS_CHILD | WS_VISIBLE | LBS_USETABSTOPS, 0, 0, 300, 100,
                              owner.m_hWnd, 11));
  EXPECT_TRUE(tabbed.SetTabStops(3, stops));
  EXPECT_EQ(tabbed.GetTabStops(), (std::vector<int>{63, 193, 500}));
  const int unordered[] = {63, 40};
  EXPECT_FALSE(tabbed.SetTabStops(2, unordered));
  EXPECT_EQ(tabbed.GetTabStops().size(), 3u) << "a refused call keeps the stops";
  // The one-argument form sets a single stop.
  EXPECT_TRUE(tabbed.SetTabStops(20));
  EXPECT_EQ(tabbed.GetTabStops(), std::vector<int>{20});
}

// The dark columns of the list's first row, as [first, last] runs.
std::vector<std::pair<int, int>> inkRuns(QListWidget* list) {
  // The grab and the row rectangle are both in viewport coordinates, so the row's rows of pixels
  // index the image directly.
  const QImage image = list->viewport()->grab().toImage();
  const QRect row = list->visualItemRect(list->item(0));
  std::vector<std::pair<int, int>> runs;
  for (int x = 0; x < image.width(); ++x) {
    bool ink = false;
    // A column counts as ink if any pixel in the row's height has a grey value under 100.
    for (int y = row.top(); y <= row.bottom() && !ink; ++y) ink = qGray(image.pixel(x, y)) < 100;
    if (!ink) continue;
    // Gaps of up to three blank columns are bridged so a column's letters form one run. For
    // example, with the run ending at 10, x=14 extends it (10 >= 10), while x=15 starts a new run.
    if (!runs.empty() && runs.back().second >= x - 4)
      runs.back().second = x;
    else
      runs.emplace_back(x, x);
  }
  return runs;
}

TEST_F(TabbedListBox, ItemsKeepTheirTabsAndAreDrawnAtTheStops) {
  CListBox list;
  ASSERT_TRUE(list.CreateEx(0, "ListBox", "", WS_CHILD | WS_VISIBLE | LBS_USETABSTOPS, 0, 0, 380, 100,
                            owner.m_hWnd, 12));
  // The stops are in dialog units; the checks below convert them with dialogUnitsToPixelsX and
  // allow 2 pixels either way.
  const int stops[] = {40, 120};
  ASSERT_TRUE(list.SetTabStops(2, stops));
  list.AddString("I\tI\tI");
  CString text;
  list.GetText(0, text);
  EXPECT_EQ(text.str(), "I\tI\tI");
  owner.ShowWindow(SW_SHOW);
  auto* widget = wf::fw::widgetOf(list.m_hWnd)->findChild<QListWidget*>();
  ASSERT_NE(widget, nullptr);
  // Waits for the widget to be shown before grabbing it.
  ASSERT_TRUE(wf::fw::testing::pumpUntil([&] { return widget->isVisible(); }));
  const auto runs = inkRuns(widget);
  ASSERT_EQ(runs.size(), 3u) << "three columns, no tab glyphs between them";
  // Each column starts at its stop, measured from where the first one starts.
  EXPECT_NEAR(runs[1].first - runs[0].first, dialogUnitsToPixelsX(40), 2);
  EXPECT_NEAR(runs[2].first - runs[0].first, dialogUnitsToPixelsX(120), 2);
}

// What the widget shows, with "*" for a selected row.
std::vector<std::string> shownRows(CListBox& box) {
  // With no widget found, the loop's condition fails at once and the result is empty.
  auto* widget = wf::fw::widgetOf(box.m_hWnd)->findChild<QListWidget*>();
  std::vector<std::string> rows;
  for (int i = 0; widget && i < widget->count(); ++i)
    rows.push_back((widget->item(i)->isSelected() ? "*" : "") + widget->item(i)->text().toStdString());
  return rows;
}

TEST_F(TabbedListBox, TheShownItemsFollowEachInsertAndDeletion) {
  CListBox sorted;
  ASSERT_TRUE(sorted.CreateEx(0, "ListBox", "", WS_CHILD | WS_VISIBLE | LBS_SORT | LBS_MULTIPLESEL, 0, 0, 300,
                              100, owner.m_hWnd, 13));
  for (const char* name : {"delta", "Alpha", "charlie", "bravo", "alpha"}) sorted.AddString(name);
  // After sorting, indexes 1 and 3 are "alpha" and "charlie".
  sorted.SetSel(1, TRUE);
  sorted.SetSel(3, TRUE);
  EXPECT_EQ(shownRows(sorted), (std::vector<std::string>{"Alpha", "*alpha", "bravo", "*charlie", "delta"}));
  // Deleting index 1 removes "alpha" together with its selection. "beta" then sorts in at 1,
  // unselected, and "charlie" stays selected at index 3.
  sorted.DeleteString(1);
  sorted.AddString("beta");
  EXPECT_EQ(shownRows(sorted), (std::vector<std::string>{"Alpha", "beta", "bravo", "*charlie", "delta"}));
  int selected[4] = {};
  ASSERT_EQ(sorted.GetSelItems(4, selected), 1);
  EXPECT_EQ(selected[0], 3);

  CListBox single;
  ASSERT_TRUE(single.CreateEx(0, "ListBox", "", WS_CHILD | WS_VISIBLE, 0, 0, 300, 100, owner.m_hWnd, 14));
  for (const char* name : {"one", "two", "three"}) single.AddString(name);
  single.SetCurSel(1);
  // Inserting ahead of the current item moves the current index from 1 to 2.
  single.InsertString(0, "zero");
  EXPECT_EQ(single.GetCurSel(), 2);
  // Deleting the current item leaves no current item, so GetCurSel gives -1.
  single.DeleteString(2);
  EXPECT_EQ(single.GetCurSel(), -1);
  EXPECT_EQ(shownRows(single), (std::vector<std::string>{"zero", "one", "three"}));
  auto* widget = wf::fw::widgetOf(single.m_hWnd)->findChild<QListWidget*>();
  EXPECT_EQ(widget->currentRow(), -1) << "the deleted item's selection goes with it";
}

}  // namespace
