#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "framework/dc.h"
#include "framework/dialog.h"
#include "framework/list_ctrl.h"
#include "framework/tree_ctrl.h"
#include "layout_faults.h"
#include "list_cells.h"
#include "ui_font.h"
#include "wnd_widget.h"

namespace {

using Cells = std::set<std::pair<int, int>>;  // (item, sub-item)

constexpr UINT kListId = 100;

// The list's parent: answers the list's notifications and records them.
class ListOwner : public CWnd {
 public:
  Cells asked;
  std::map<int, int> labelAsks;          // by item: how often its label's text was asked
  std::map<int, std::string> labelText;  // an item's label, where not "cell <item>.0"
  std::vector<int> columnClicks;
  std::vector<std::string> log;
  bool refuseEdit = false;
  BOOL acceptEdit = TRUE;

 protected:
  void OnGetDispInfo(NMHDR* header, LRESULT*) {
    auto* info = reinterpret_cast<NMLVDISPINFO*>(header);
    asked.insert({info->item.iItem, info->item.iSubItem});
    if (!(info->item.mask & LVIF_TEXT)) return;
    const auto own = labelText.find(info->item.iItem);
    if (info->item.iSubItem == 0) {
      ++labelAsks[info->item.iItem];
      if (own != labelText.end()) {
        snprintf(info->item.pszText, static_cast<std::size_t>(info->item.cchTextMax), "%s", own->second.c_str());
        return;
      }
    }
    snprintf(info->item.pszText, static_cast<std::size_t>(info->item.cchTextMax), "cell %d.%d",
             info->item.iItem, info->item.iSubItem);
  }
  void OnColumnClick(NMHDR* header, LRESULT*) {
    columnClicks.push_back(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem);
  }
  void OnBeginEdit(NMHDR* header, LRESULT* result) {
    log.push_back("begin " + std::to_string(reinterpret_cast<NMLVDISPINFO*>(header)->item.iItem));
    *result = refuseEdit;
  }
  void OnEndEdit(NMHDR* header, LRESULT* result) {
    const auto& item = reinterpret_cast<NMLVDISPINFO*>(header)->item;
    log.push_back("end " + std::string(item.pszText ? item.pszText : "(cancelled)"));
    *result = acceptEdit;
  }
  void OnSetDispInfo(NMHDR* header, LRESULT*) {
    log.push_back("owner keeps " + std::string(reinterpret_cast<NMLVDISPINFO*>(header)->item.pszText));
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ListOwner, CWnd)
ON_NOTIFY(LVN_GETDISPINFO, kListId, OnGetDispInfo)
ON_NOTIFY(LVN_COLUMNCLICK, kListId, OnColumnClick)
ON_NOTIFY(LVN_BEGINLABELEDIT, kListId, OnBeginEdit)
ON_NOTIFY(LVN_ENDLABELEDIT, kListId, OnEndEdit)
ON_NOTIFY(LVN_SETDISPINFO, kListId, OnSetDispInfo)
END_MESSAGE_MAP()

class ListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(owner.CreateEx(0, "ListOwner", "owner", WS_OVERLAPPEDWINDOW, 0, 0, 500, 400, 0));
    ASSERT_TRUE(
        list.Create(WS_VISIBLE | LVS_REPORT | LVS_EDITLABELS, CRect(0, 0, 300, 200), &owner, kListId));
    owner.ShowWindow(SW_SHOW);
  }
  // Items whose every cell is the owner's, as a printer window fills them.
  void fill(int count, int columns) {
    for (int c = 0; c < columns; ++c) list.InsertColumn(c, "Column", LVCFMT_LEFT, 80);
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(list.InsertItem(LVIF_TEXT | LVIF_PARAM, i, LPSTR_TEXTCALLBACK, 0, 0, 0, 1000 + i), i);
      for (int c = 1; c < columns; ++c) list.SetItemText(i, c, LPSTR_TEXTCALLBACK);
    }
  }
  // One paint, as the screen would ask for it.
  Cells paintOnce() {
    owner.asked.clear();
    wf::fw::widgetOf(list.m_hWnd)->grab();
    return owner.asked;
  }
  QWidget* viewport() { return wf::fw::widgetOf(list.m_hWnd)->findChild<QAbstractScrollArea*>()->viewport(); }
  void click(QPoint at, Qt::MouseButton button = Qt::LeftButton,
             Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QMouseEvent press(QEvent::MouseButtonPress, at, viewport()->mapToGlobal(at), button, button, mods);
    QApplication::sendEvent(viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, viewport()->mapToGlobal(at), button, Qt::NoButton,
                        mods);
    QApplication::sendEvent(viewport(), &release);
  }
  QPoint inViewport(CPoint client) {
    return viewport()->mapFrom(wf::fw::widgetOf(list.m_hWnd), QPoint(client.x, client.y));
  }
  QPoint centreOf(int item) {
    CRect r;
    list.GetItemRect(item, &r, LVIR_LABEL);
    return inViewport(CPoint{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  }

  ListOwner owner;
  CListCtrl list;
};

}  // namespace

TEST_F(ListTest, CallbackTextIsAskedForExactlyTheVisibleCells) {
  fill(100, 4);
  list.SetColumnWidth(2, 0);  // hidden column: never asked for
  const int shown = list.GetCountPerPage();
  ASSERT_GT(shown, 2);
  ASSERT_LT(shown, 100);

  Cells expected;
  CRect client;
  list.GetClientRect(&client);
  for (int i = 0; i < 100; ++i) {
    CRect r;
    list.GetItemRect(i, &r, LVIR_BOUNDS);
    if (r.top < client.bottom && r.bottom > client.top)
      for (int c : {0, 1, 3}) expected.insert({i, c});
  }
  EXPECT_EQ(paintOnce(), expected);
  EXPECT_TRUE(expected.count({0, 0}));
  EXPECT_FALSE(expected.count({99, 0}));
  // Every paint asks for the sub-items again; a label only after a change.
  Cells subItems;
  for (const auto& cell : expected)
    if (cell.second != 0) subItems.insert(cell);
  EXPECT_EQ(paintOnce(), subItems);

  // Scrolled to the end the first rows are no longer asked for.
  EXPECT_TRUE(list.EnsureVisible(99, FALSE));
  const Cells scrolled = paintOnce();
  EXPECT_TRUE(scrolled.count({99, 3}));
  EXPECT_FALSE(scrolled.count({0, 0}));
  EXPECT_EQ(list.GetTopIndex(), 100 - shown);

  // Cells with text of their own are never asked for.
  for (int i = 0; i < 100; ++i) list.SetItemText(i, 1, "own");
  for (const auto& cell : paintOnce()) EXPECT_NE(cell.second, 1);
}

TEST_F(ListTest, EachOfTheFourViewsLaysOutAndAsksForItsLabelsOnly) {
  fill(30, 3);
  struct Case {
    DWORD view;
    bool rowsStack;  // item 1 below item 0, else beside it
  } cases[] = {{LVS_REPORT, true}, {LVS_LIST, true}, {LVS_ICON, false}, {LVS_SMALLICON, false}};
  for (const Case& c : cases) {
    list.ModifyStyle(LVS_TYPEMASK, c.view);
    EXPECT_EQ(list.GetStyle() & LVS_TYPEMASK, c.view);
    CRect first, second;
    ASSERT_TRUE(list.GetItemRect(0, &first, LVIR_BOUNDS));
    ASSERT_TRUE(list.GetItemRect(1, &second, LVIR_BOUNDS));
    if (c.rowsStack) {
      EXPECT_EQ(second.top, first.bottom) << c.view;
    } else {
      EXPECT_EQ(second.left, first.right) << c.view;
      EXPECT_EQ(second.top, first.top) << c.view;
    }
    list.RedrawItems(0, 29);  // labels are asked again after a change only
    const Cells asked = paintOnce();
    ASSERT_FALSE(asked.empty()) << c.view;
    for (const auto& cell : asked)
      if (c.view != LVS_REPORT) {
        EXPECT_EQ(cell.second, 0) << c.view << ": only labels outside the report view";
      }
    EXPECT_EQ(list.HitTest(CPoint{first.left + 2, first.top + 2}), 0) << c.view;
  }
  EXPECT_FALSE(list.ModifyStyle(LVS_TYPEMASK, LVS_SMALLICON)) << "same view: no change";
}

TEST_F(ListTest, HeaderClickTellsTheColumnAndSortFollowsTheCallback) {
  fill(0, 3);
  for (const char* name : {"Osprey", "kestrel", "Vireo", "Kestrel"})
    list.InsertItem(list.GetItemCount(), name);
  for (int i = 0; i < 4; ++i) list.SetItemData(i, static_cast<DWORD_PTR>(i));
  list.SetItemState(2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);

  click(QPoint(80 + 40, 5));  // the second column's heading
  click(QPoint(10, 5));
  EXPECT_EQ(owner.columnClicks, (std::vector<int>{1, 0}));

  // Descending by the text the data points to; the data travels with its item.
  struct Sort {
    static int byName(LPARAM a, LPARAM b, LPARAM names) {
      auto* n = reinterpret_cast<const std::vector<std::string>*>(names);
      return QString::fromStdString((*n)[static_cast<std::size_t>(b)])
          .compare(QString::fromStdString((*n)[static_cast<std::size_t>(a)]), Qt::CaseInsensitive);
    }
  };
  const std::vector<std::string> names{"Osprey", "kestrel", "Vireo", "Kestrel"};
  ASSERT_TRUE(list.SortItems(&Sort::byName, reinterpret_cast<DWORD_PTR>(&names)));
  std::vector<std::string> order;
  for (int i = 0; i < 4; ++i) order.push_back(list.GetItemText(i, 0).str());
  EXPECT_EQ(order, (std::vector<std::string>{"Vireo", "Osprey", "kestrel", "Kestrel"}))
      << "ties keep their order";
  EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 0) << "the selection moved with Vireo";
  EXPECT_EQ(list.GetItemData(0), 2u);
}

TEST_F(ListTest, LabelEditIsAcceptedRefusedOrCancelled) {
  list.InsertColumn(0, "Name", LVCFMT_LEFT, 150);
  list.InsertItem(0, "Laser 1");
  list.InsertItem(1, LPSTR_TEXTCALLBACK);
  auto typeAndPress = [&](const char* text, int key) {
    CEdit* edit = list.GetEditControl();
    ASSERT_NE(edit, nullptr);
    edit->SetWindowText(text);
    QWidget* w = wf::fw::widgetOf(edit->m_hWnd);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w->focusProxy() ? w->focusProxy() : w, &press);
  };

  struct Case {
    const char* what;
    int item;
    BOOL accept;
    int key;
    const char* label;  // afterwards
    const char* lastLog;
  } cases[] = {
      {"accepted", 0, TRUE, Qt::Key_Return, "Front Desk", "end Front Desk"},
      {"refused", 0, FALSE, Qt::Key_Return, "Front Desk", "end Back Office"},
      {"cancelled", 0, TRUE, Qt::Key_Escape, "Front Desk", "end (cancelled)"},
      {"owner's label", 1, TRUE, Qt::Key_Return, "cell 1.0", "owner keeps Annex"},
  };
  for (const Case& c : cases) {
    owner.acceptEdit = c.accept;
    ASSERT_NE(list.EditLabel(c.item), nullptr) << c.what;
    typeAndPress(c.item == 1 ? "Annex" : c.accept ? "Front Desk" : "Back Office", c.key);
    EXPECT_EQ(list.GetEditControl(), nullptr) << c.what;
    EXPECT_EQ(owner.log.back(), c.lastLog) << c.what;
    EXPECT_EQ(list.GetItemText(c.item, 0), CString(c.label)) << c.what;
  }

  owner.refuseEdit = true;
  owner.log.clear();
  EXPECT_EQ(list.EditLabel(0), nullptr);
  EXPECT_EQ(owner.log, (std::vector<std::string>{"begin 0"})) << "no end without a beginning";
  EXPECT_EQ(list.EditLabel(7), nullptr);
}

TEST_F(ListTest, SelectionFollowsStateCallsAndClicks) {
  fill(6, 1);
  list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
  list.SetItemState(4, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  EXPECT_EQ(list.GetSelectedCount(), 2u);
  std::vector<int> selected;
  for (POSITION p = list.GetFirstSelectedItemPosition(); p;) selected.push_back(list.GetNextSelectedItem(p));
  EXPECT_EQ(selected, (std::vector<int>{1, 4}));
  list.SetItemState(2, LVIS_FOCUSED, LVIS_FOCUSED);
  EXPECT_EQ(list.GetNextItem(-1, LVNI_FOCUSED), 2) << "one focus only";
  EXPECT_EQ(list.GetItemState(4, LVIS_FOCUSED), 0u);

  click(centreOf(3));  // a plain click selects that item alone
  EXPECT_EQ(list.GetSelectedCount(), 1u);
  EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED | LVNI_FOCUSED), 3);
  click(centreOf(5), Qt::LeftButton, Qt::ControlModifier);
  EXPECT_EQ(list.GetSelectedCount(), 2u);
  click(centreOf(5), Qt::LeftButton, Qt::ControlModifier);
  EXPECT_EQ(list.GetSelectedCount(), 1u);
  click(QPoint(5, viewport()->height() - 2));  // below the items
  EXPECT_EQ(list.GetSelectedCount(), 0u);

  list.ModifyStyle(0, LVS_SINGLESEL);
  list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
  list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(list.GetSelectedCount(), 1u);

  LVFINDINFO find;
  find.flags = LVFI_PARAM;
  find.lParam = 1003;
  EXPECT_EQ(list.FindItem(&find), 3);
  find.lParam = 42;
  EXPECT_EQ(list.FindItem(&find), -1);
  EXPECT_TRUE(list.DeleteItem(0));
  EXPECT_EQ(list.GetItemData(0), 1001u);
  EXPECT_FALSE(list.DeleteItem(5));
  EXPECT_TRUE(list.DeleteAllItems());
  EXPECT_EQ(list.GetItemCount(), 0);
}

TEST(CommonControls, TemplatesMakeListAndTreeControlsAndTheTreeKeepsItsItems) {
  HINSTANCE library = wf::loadModule("wftestres3");
  ASSERT_TRUE(library);
  wf::fw::joinResourceChain(library);
  {
    CDialog dlg(310);
    ASSERT_TRUE(dlg.Create());
    auto* list = dynamic_cast<CListCtrl*>(dlg.GetDlgItem(3101));
    auto* tree = dynamic_cast<CTreeCtrl*>(dlg.GetDlgItem(3102));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(list->GetStyle() & LVS_TYPEMASK, LVS_REPORT);

    CImageList images;
    ASSERT_TRUE(images.Create(16, 16, ILC_MASK, 1, 1));
    EXPECT_EQ(tree->SetImageList(&images, TVSIL_NORMAL), nullptr);
    HTREEITEM tray = tree->InsertItem("Tray 1", 2, 2);
    tree->InsertItem("Size : Letter", 4, 4, tray);
    tree->InsertItem("Type : Plain", 4, 4, tray, TVI_LAST);
    tree->InsertItem("Duplex unit", 9, 9);
    EXPECT_EQ(tree->GetCount(), 4u);
    HTREEITEM child = tree->GetChildItem(tray);
    EXPECT_EQ(tree->GetItemText(child), CString("Size : Letter"));
    EXPECT_EQ(tree->GetItemText(tree->GetNextSiblingItem(child)), CString("Type : Plain"));
    EXPECT_EQ(tree->GetParentItem(child), tray);
    int image = 0, selected = 0;
    ASSERT_TRUE(tree->GetItemImage(tree->GetNextSiblingItem(tray), image, selected));
    EXPECT_EQ(image, 9);
    EXPECT_EQ(tree->InsertItem("orphan", 0, 0, reinterpret_cast<HTREEITEM>(&images)), nullptr);

    EXPECT_TRUE(tree->DeleteItem(TVI_ROOT));
    EXPECT_EQ(tree->GetCount(), 0u);
    EXPECT_EQ(tree->GetRootItem(), nullptr);
    EXPECT_FALSE(tree->DeleteItem(child)) << "gone with its parent";
    tree->InsertItem("Memory: 8 MB", 6, 6);
    EXPECT_EQ(tree->GetItemText(tree->GetRootItem()), CString("Memory: 8 MB"));
  }
  wf::fw::leaveResourceChain(library);
  wf::freeModule(library);
}

// A column sized in average character widths, as the printer windows size
// theirs, shows a text that just fills it whole.
TEST_F(ListTest, ASubItemsTextUsesItsColumnsWholeWidth) {
  CClientDC dc(&list);
  TEXTMETRIC metrics{};
  ASSERT_TRUE(dc.GetTextMetrics(&metrics));
  const QFontMetrics fm(viewport()->font());
  const int width = 7 * metrics.tmAveCharWidth;
  // The longest start of a status that leaves the cell only its narrow inset.
  QString word = QStringLiteral("Paper Jam");
  while (fm.horizontalAdvance(word) + 6 > width) word.chop(1);
  ASSERT_GE(word.size(), 5) << "a column of 7 average widths holds at least a short status";
  list.InsertColumn(0, "Name", LVCFMT_LEFT, 60);
  list.InsertColumn(1, "Status", LVCFMT_LEFT, width);
  ASSERT_EQ(list.InsertItem(0, "P1"), 0);
  list.SetItemText(0, 1, word.toStdString().c_str());
  const QImage picture = viewport()->grab().toImage();
  CRect row;
  ASSERT_TRUE(list.GetItemRect(0, &row, LVIR_BOUNDS));
  const QPoint rowTop = inViewport(CPoint{row.left, row.top});
  QRect ink;
  for (int y = rowTop.y(); y < rowTop.y() + row.Height(); ++y)
    for (int x = 60; x < 60 + width && x < picture.width(); ++x)
      if (qGray(picture.pixel(x, y)) < 128) ink |= QRect(x, y, 1, 1);
  // Every letter drawn: the ink spans the word's own width, inside the column.
  EXPECT_GE(ink.width(), fm.horizontalAdvance(word) - 3);
  EXPECT_LT(ink.right(), 60 + width);
}

// A text wider than its cell ends in "…" after the last whole letter that
// leaves room for it, never in a letter cut in half nor after a blank; the label, the other
// cells and the headings alike. Each cell is compared with the text drawn
// alone where the list draws it.
TEST_F(ListTest, TextWiderThanItsCellEndsInAnEllipsis) {
  const QFont font = viewport()->font();
  ASSERT_EQ(QFontInfo(font).family(), QString::fromUtf8(wf::fw::kUiFontFamily))
      << "cells draw in the interface's font";
  ASSERT_EQ(QFontInfo(font).pixelSize(), wf::fw::kUiFontPixels);
  list.SetImageList(nullptr, LVSIL_SMALL);
  list.InsertColumn(0, "Printer Name", LVCFMT_LEFT, 70);
  list.InsertColumn(1, "Status", LVCFMT_LEFT, 49);
  list.InsertColumn(2, "Status", LVCFMT_LEFT, 100);
  list.InsertColumn(3, "Connection", LVCFMT_LEFT, 12);
  ASSERT_EQ(list.InsertItem(0, "Corvane Vireo 10 Plus"), 0);
  list.SetItemText(0, 1, "Paper Jam");
  list.SetItemText(0, 2, "Paper Jam");
  list.SetItemText(0, 3, "LPT1:");
  const QImage picture = viewport()->grab().toImage();
  const QPalette& palette = viewport()->palette();
  CRect row;
  ASSERT_TRUE(list.GetItemRect(0, &row, LVIR_BOUNDS));
  const int top = inViewport(CPoint{row.left, row.top}).y();
  CRect label;
  ASSERT_TRUE(list.GetItemRect(0, &label, LVIR_LABEL));
  const int headerHeight = top;  // the row starts below the heading strip
  ASSERT_GT(headerHeight, 0);
  struct Case {
    const char* what;
    QRect cell;  // in the viewport
    int inset;   // on each side
    QBrush background;
    QColor ink;
    QString shown;
  } cases[] = {
      {"label", QRect(inViewport(CPoint{label.left, label.top}).x(), top, label.Width(), row.Height()), 2,
       palette.base(), palette.text().color(), "Corvan\u2026"},
      {"status that does not fit", QRect(70, top, 49, row.Height()), 3, palette.base(),
       palette.text().color(), "Paper\u2026"},
      {"status that fits", QRect(119, top, 100, row.Height()), 3, palette.base(), palette.text().color(),
       "Paper Jam"},
      {"no room for a letter", QRect(219, top, 12, row.Height()), 3, palette.base(), palette.text().color(),
       "\u2026"},
      {"heading", QRect(0, 0, 70, headerHeight), 6, palette.button(), palette.buttonText().color(),
       "Printer N\u2026"},
      {"heading that fits", QRect(119, 0, 100, headerHeight), 6, palette.button(),
       palette.buttonText().color(), "Status"},
  };
  for (const Case& c : cases) {
    QImage expected(c.cell.size(), picture.format());
    QPainter painter(&expected);
    painter.fillRect(expected.rect(), c.background);
    painter.setFont(font);
    painter.setPen(c.ink);
    painter.drawText(QRect(QPoint(0, 0), c.cell.size()).adjusted(c.inset, 0, -c.inset, 0),
                     Qt::AlignLeft | Qt::AlignVCenter, c.shown);
    painter.end();
    // The heading's right edge carries the column's line; the text is left of it.
    const QRect compared = QRect(QPoint(0, 0), c.cell.size()).adjusted(0, 0, -1, 0);
    EXPECT_EQ(picture.copy(c.cell).copy(compared), expected.copy(compared)) << c.what;
  }
}

// A number never shows cut as a smaller one: a cell whose column runs past
// the view's edge shows what fits in view ending in "…" (the rest comes into
// view by scrolling), and the layout check finds every cell readable.
TEST_F(ListTest, NumbersWholeOrVisiblyCutAtTheViewsEdge) {
  list.SetImageList(nullptr, LVSIL_SMALL);
  const int view = viewport()->width();
  const int inView = 30;  // of the size column, before the view's edge
  list.InsertColumn(0, "Description", LVCFMT_LEFT, view - inView);
  list.InsertColumn(1, "Size", LVCFMT_LEFT, 80);
  list.InsertColumn(2, "ID", LVCFMT_LEFT, 40);
  ASSERT_EQ(list.InsertItem(0, "Invoice form"), 0);
  list.SetItemText(0, 1, "312000");
  list.SetItemText(0, 2, "10");
  const QImage picture = viewport()->grab().toImage();
  const QFontMetrics fm(viewport()->font());
  CRect row;
  ASSERT_TRUE(list.GetItemRect(0, &row, LVIR_BOUNDS));
  const int top = inViewport(CPoint{row.left, row.top}).y();
  // The size cell's text goes 3 pixels in from its column's left, up to the view's edge.
  const QRect room(view - inView + 3, top, inView - 3, row.Height());
  const QString number = QStringLiteral("312000");
  ASSERT_GT(fm.horizontalAdvance(number), room.width()) << "the number does not fit in view";
  QString shown = number;
  while (!shown.isEmpty() && fm.horizontalAdvance(shown + QStringLiteral("\u2026")) > room.width()) shown.chop(1);
  shown += QStringLiteral("\u2026");
  QImage expected(room.size(), picture.format());
  QPainter painter(&expected);
  painter.fillRect(expected.rect(), viewport()->palette().base());
  painter.setFont(viewport()->font());
  painter.setPen(viewport()->palette().text().color());
  painter.drawText(expected.rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
  painter.end();
  EXPECT_EQ(picture.copy(room), expected) << "the size cell shows \"" << shown.toStdString() << "\"";
  const wf::fw::ShownControl shownList{"SysListView32", 0, 0, kListId, {}, wf::fw::widgetOf(list.m_hWnd), {}};
  EXPECT_EQ(wf::fw::listCellFaults(shownList), std::vector<std::string>{});

  // Scrolled to its end the number shows whole.
  QScrollBar* across = wf::fw::widgetOf(list.m_hWnd)->findChild<QAbstractScrollArea*>()->horizontalScrollBar();
  across->setValue(across->maximum());
  EXPECT_EQ(wf::fw::listCellFaults(shownList), std::vector<std::string>{});
  bool whole = false;
  for (const wf::fw::ListCell& cell : wf::fw::listCellsInView(wf::fw::widgetOf(list.m_hWnd)).cells)
    whole = whole || (cell.column == 1 && cell.drawn == number);
  EXPECT_TRUE(whole);
}

namespace {

// The rows and columns of `picture` inside `area` that hold ink (darker
// than the halfway grey).
QRect inkIn(const QImage& picture, const QRect& area) {
  QRect ink;
  for (int y = std::max(0, area.top()); y <= area.bottom() && y < picture.height(); ++y)
    for (int x = std::max(0, area.left()); x <= area.right() && x < picture.width(); ++x)
      if (qGray(picture.pixel(x, y)) < 128) ink |= QRect(x, y, 1, 1);
  return ink;
}

}  // namespace

// Large Icons: a label that needs more than its two lines, and a word wider
// than its cell, show as whole lines inside the cell, the text cut where it
// must be (the last line ending in an ellipsis), never a line cut through
// nor a word clipped on both sides; the focused item shows its whole label.
TEST_F(ListTest, LargeIconLabelsShowWholeLinesAndTheFocusedOneWhole) {
  list.ModifyStyle(LVS_TYPEMASK, LVS_ICON);
  const char* texts[] = {"LPT3: (\\\\KESTREL_B\\QUEUE_ONE) Corvane Vireo 10 Plus on the third floor",
                         "Printer - 0000C04A1001", "Imager"};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(list.InsertItem(i, texts[i]), i);
  const QFontMetrics fm(viewport()->font());
  const int line = fm.height();
  auto labelArea = [&](int item) {
    CRect r;
    EXPECT_TRUE(list.GetItemRect(item, &r, LVIR_LABEL));
    return QRect(inViewport(CPoint{r.left, r.top}), QSize(r.Width(), r.Height()));
  };
  auto bands = [&](const QImage& picture, const QRect& area, int lines) {
    int inked = 0;
    for (int n = 0; n < lines; ++n)
      inked += !inkIn(picture, QRect(area.left(), area.top() + n * line, area.width(), line)).isEmpty();
    return inked;
  };
  const QImage picture = viewport()->grab().toImage();
  for (int i = 0; i < 3; ++i) {
    const QRect area = labelArea(i);
    ASSERT_GE(area.height(), 2 * line) << "two whole lines fit under the icon";
    // Ink touching a side of the cell is a word cut there (or running on into the next cell).
    const QRect ink = inkIn(picture, area);
    ASSERT_FALSE(ink.isEmpty()) << texts[i];
    EXPECT_GT(ink.left(), area.left()) << texts[i] << ": nothing clipped on the left";
    EXPECT_LT(ink.right(), area.right()) << texts[i] << ": nothing clipped on the right";
    EXPECT_LT(ink.bottom(), area.top() + 2 * line) << texts[i] << ": nothing below the two lines";
  }
  EXPECT_EQ(bands(picture, labelArea(0), 2), 2) << "the long label fills its two lines";
  EXPECT_EQ(bands(picture, labelArea(1), 2), 2) << "the wide word goes on on the second line";
  EXPECT_EQ(bands(picture, labelArea(2), 2), 1);

  // The long label's second line ends in an ellipsis: three dots of ink at
  // its right end, each no taller than wide, on the line's baseline.
  {
    const QRect area = labelArea(0);
    const QRect second(area.left(), area.top() + line, area.width(), line);
    const QRect ink = inkIn(picture, second);
    const QRect tail =
        inkIn(picture, QRect(ink.right() - fm.horizontalAdvance(QStringLiteral("\u2026")) + 1, second.top(),
                             fm.horizontalAdvance(QStringLiteral("\u2026")), line));
    EXPECT_LE(tail.height(), std::max(2, line / 5)) << "dots, not letters, end the label";
  }

  // Focused, with the list focused, the long label shows whole: more lines,
  // over the items below.
  list.SetItemState(0, LVIS_FOCUSED, LVIS_FOCUSED);
  wf::fw::widgetOf(list.m_hWnd)->activateWindow();
  list.SetFocus();
  QApplication::processEvents();
  ASSERT_TRUE(viewport()->parentWidget()->hasFocus() || QApplication::focusWidget() != nullptr);
  const QImage focused = viewport()->grab().toImage();
  const QRect area = labelArea(0);
  EXPECT_GE(bands(focused, area, 4), 3) << "the whole label, past two lines";
}

// List and Small Icons: every label shows whole when the view is wide
// enough for it, whatever its length; one wider than the view ends in an
// ellipsis after the last whole letter. Each label is compared with the
// text drawn alone where the list draws it.
TEST_F(ListTest, ListAndSmallIconLabelsShowWholeOrEndInAnEllipsis) {
  list.SetImageList(nullptr, LVSIL_SMALL);
  const std::vector<std::string> texts = {
      "Corvane Vireo 10 Plus on LPT1:", "Corvane Vireo 10 Plus on LPT2:", "Printer - 0000C04A1001", "Imager",
      "A name much longer than the whole width of this list can ever show"};
  for (int i = 0; i < static_cast<int>(texts.size()); ++i)
    ASSERT_EQ(list.InsertItem(i, texts[static_cast<std::size_t>(i)].c_str()), i);
  const QFont font = viewport()->font();
  const QFontMetrics fm(font);
  const QPalette& palette = viewport()->palette();
  for (DWORD view : {LVS_LIST, LVS_SMALLICON}) {
    list.ModifyStyle(LVS_TYPEMASK, view);
    viewport()->grab();  // the first paint measures the labels
    const QImage picture = viewport()->grab().toImage();
    int whole = 0, cut = 0;
    for (int i = 0; i < static_cast<int>(texts.size()); ++i) {
      CRect r;
      ASSERT_TRUE(list.GetItemRect(i, &r, LVIR_LABEL));
      const QRect cell(inViewport(CPoint{r.left, r.top}), QSize(r.Width(), r.Height()));
      if (cell.right() >= picture.width()) continue;  // not in view
      const QString text = QString::fromStdString(texts[static_cast<std::size_t>(i)]);
      const int room = cell.width() - 4;
      QString shown = text;
      if (fm.horizontalAdvance(text) > room) {
        while (!shown.isEmpty() && fm.horizontalAdvance(shown + QStringLiteral("\u2026")) > room)
          shown.chop(1);
        shown = shown.trimmed() + QStringLiteral("\u2026");
        ++cut;
        EXPECT_GT(fm.horizontalAdvance(text), picture.width() - 30)
            << view << ": only what the view cannot hold";
      } else {
        ++whole;
      }
      QImage expected(cell.size(), picture.format());
      QPainter painter(&expected);
      painter.fillRect(expected.rect(), palette.base());
      painter.setFont(font);
      painter.setPen(palette.text().color());
      painter.drawText(QRect(QPoint(0, 0), cell.size()).adjusted(2, 0, -2, 0),
                       Qt::AlignLeft | Qt::AlignVCenter, shown);
      painter.end();
      EXPECT_EQ(picture.copy(cell), expected) << view << ": " << texts[static_cast<std::size_t>(i)];
    }
    EXPECT_GE(whole, 3) << view;
    EXPECT_EQ(cut, 1) << view << ": the label wider than the view";
  }
}

// Small Icons and List size their cells by every label, Large Icons and
// Details draw the visible ones: none asks for a label again until the owner
// tells of a change, and a changed label is then what the cells are sized by.
TEST_F(ListTest, EachViewAsksForALabelOncePerChange) {
  constexpr int kItems = 40;
  fill(kItems, 2);
  for (DWORD view : {LVS_SMALLICON, LVS_LIST, LVS_ICON, LVS_REPORT}) {
    list.ModifyStyle(LVS_TYPEMASK, view);
    owner.labelText.clear();
    list.RedrawItems(0, kItems - 1);
    owner.labelAsks.clear();
    for (int paint = 0; paint < 3; ++paint) paintOnce();
    ASSERT_FALSE(owner.labelAsks.empty()) << view;
    for (const auto& [item, asks] : owner.labelAsks) EXPECT_EQ(asks, 1) << view << ": item " << item;
    if (view == LVS_SMALLICON || view == LVS_LIST) {
      EXPECT_EQ(owner.labelAsks.size(), static_cast<std::size_t>(kItems)) << view << ": every label measured";
    }

    // The owner tells of a change by Update and by a new callback text.
    owner.labelAsks.clear();
    owner.labelText[0] = "A label that has grown much longer than the others";
    list.Update(0);
    list.SetItemText(1, 0, LPSTR_TEXTCALLBACK);
    for (int paint = 0; paint < 3; ++paint) paintOnce();
    EXPECT_EQ(owner.labelAsks, (std::map<int, int>{{0, 1}, {1, 1}})) << view;
    if (view == LVS_SMALLICON) {
      CRect cell;
      ASSERT_TRUE(list.GetItemRect(1, &cell, LVIR_LABEL));
      const QFontMetrics fm(viewport()->font());
      EXPECT_GE(cell.Width(), std::min(fm.horizontalAdvance(QString::fromStdString(owner.labelText[0])),
                                       viewport()->width() - 40))
          << "the cells follow the changed label";
    }
  }
}
