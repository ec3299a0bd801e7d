// The user-interface snapshot and its pictures: what a window shows after a
// view switch or when a page's data comes in, and what each control of the
// page or dialog in front says.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractScrollArea>
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QScrollBar>
#include <QSize>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "frame_idle.h"
#include "framework/controls.h"
#include "framework/dc.h"
#include "framework/dialog.h"
#include "framework/frame_wnd.h"
#include "framework/list_ctrl.h"
#include "framework/property_sheet.h"
#include "framework/tree_ctrl.h"
#include "gui_pump.h"
#include "test_dirs.h"
#include "test_resources.h"
#include "wnd_widget.h"

namespace {

namespace fs = std::filesystem;
using wf::fw::testing::pumpUntil;

std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  return fields;
}

// A window that paints itself one colour, as a page's picture of a printer's
// panel is drawn: new data changes what it shows, not any text.
class PaintedPanel : public CWnd {
 public:
  COLORREF colour = RGB(0, 0, 255);
  void OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, colour);
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(PaintedPanel, CWnd)
ON_WM_PAINT()
END_MESSAGE_MAP()

class UiSnapshot : public wf::fw::testing::ResourceLibraryTest {
 protected:
  UiSnapshot() : ResourceLibraryTest("wftestres3") {}
  void SetUp() override {
    ResourceLibraryTest::SetUp();
    fs::create_directories(pictures);
    ::setenv("WRENFIELD_UI_SNAPSHOT", snapshot.c_str(), 1);
    ::setenv("WRENFIELD_UI_PICTURES", pictures.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("WRENFIELD_UI_SNAPSHOT");
    ::unsetenv("WRENFIELD_UI_PICTURES");
    ResourceLibraryTest::TearDown();
  }

  // The fields after the kind of every line of that kind, without a control's place.
  std::vector<std::vector<std::string>> lines(const std::string& kind) const {
    std::vector<std::vector<std::string>> found;
    for (auto fields : placedLines(kind)) {
      if (kind == "control" && !fields.empty() && fields.back().starts_with("rect=")) fields.pop_back();
      found.push_back(std::move(fields));
    }
    return found;
  }
  std::vector<std::vector<std::string>> placedLines(const std::string& kind) const {
    std::vector<std::vector<std::string>> found;
    std::ifstream in(snapshot);
    for (std::string line; std::getline(in, line);) {
      auto fields = fieldsOf(line);
      if (!fields.empty() && fields[0] == kind) found.emplace_back(fields.begin() + 1, fields.end());
    }
    return found;
  }
  // The place a line's last field gives ("rect=x,y,w,h"); empty when it gives none.
  static QRect placeOf(const std::vector<std::string>& fields) {
    int x = 0, y = 0, w = 0, h = 0;
    if (fields.empty() || std::sscanf(fields.back().c_str(), "rect=%d,%d,%d,%d", &x, &y, &w, &h) != 4) return {};
    return {x, y, w, h};
  }
  std::string text() const {
    std::ifstream in(snapshot);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The picture of `frame`, as the snapshot's pictures number it.
  QImage pictureOf(const CFrameWnd& frame) const {
    const auto& frames = wf::fw::threadFrames();
    const auto at = std::find(frames.begin(), frames.end(), frame.m_hWnd);
    if (at == frames.end()) return {};
    const fs::path file = pictures / ("frame" + std::to_string(at - frames.begin() + 1) + ".png");
    return QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_RGB32);
  }
  static QImage screenOf(const CFrameWnd& frame) {
    return wf::fw::widgetOf(frame.m_hWnd)->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }

  // The loop runs, the snapshot written at each turn as at idle, until `done` holds.
  static bool settlesTo(const std::function<bool()>& done) {
    return pumpUntil([&] {
      wf::fw::writeUiSnapshot();
      return done();
    });
  }

  const fs::path root = wf::testing::testDataRoot() / ("snapshot-" + std::to_string(::getpid()));
  const fs::path snapshot = root / "ui.snapshot";
  const fs::path pictures = root / "pictures";
};

// Details, Large Icons, Details: after each switch the picture shows the
// scroll bars the list shows, also when the list lays them out after the
// snapshot that told the switch.
TEST_F(UiSnapshot, APictureAfterAViewSwitchShowsTheScrollBarsOfTheViewInFront) {
  auto& frame = *new CFrameWnd;  // deleted with its window
  ASSERT_TRUE(frame.Create(nullptr, "Printers", WS_OVERLAPPEDWINDOW, CRect(0, 0, 360, 260)));
  frame.ShowWindow(SW_SHOW);
  CRect client;
  frame.GetClientRect(&client);
  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_VISIBLE | LVS_REPORT, client, &frame, 1));
  // Wider columns than the window and more rows than it holds.
  list.InsertColumn(0, "Name", LVCFMT_LEFT, 300);
  list.InsertColumn(1, "Model", LVCFMT_LEFT, 300);
  for (int i = 0; i < 40; ++i) list.InsertItem(i, ("Printer " + std::to_string(i)).c_str());

  const struct {
    DWORD view;
    const char* list;  // the snapshot's list line
  } steps[] = {{LVS_REPORT, "mode=1\thscroll=1\tvscroll=1"},
               {LVS_ICON, "mode=0\thscroll=0\tvscroll=1"},
               {LVS_REPORT, "mode=1\thscroll=1\tvscroll=1"}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.list);
    list.ModifyStyle(LVS_TYPEMASK, step.view);
    // At once, as idle work comes before the list lays out its scroll bars.
    wf::fw::writeUiSnapshot();
    const std::string told = "list\t1\t" + std::string(step.list) + "\n";
    EXPECT_TRUE(settlesTo([&] {
      return text().find(told) != std::string::npos && pictureOf(frame) == screenOf(frame);
    })) << text();
  }
  frame.DestroyWindow();
}

// A notebook in a frame: each control of the page in front as the user reads
// it, and the picture of a panel the page paints once the printer's data came.
TEST_F(UiSnapshot, ThePageInFrontTellsItsControlsAndItsPictureFollowsItsData) {
  auto& frame = *new CFrameWnd;  // deleted with its window
  ASSERT_TRUE(frame.Create(nullptr, "Printer", WS_OVERLAPPEDWINDOW, CRect(0, 0, 420, 320)));
  CPropertyPage general(300), port(303);
  CPropertySheet sheet("", nullptr, 0);
  sheet.AddPage(&general);
  sheet.AddPage(&port);
  ASSERT_TRUE(sheet.Create(&frame, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_SYSMENU));
  frame.ShowWindow(SW_SHOW);
  general.SetDlgItemText(3001, "LPT1\tnear\nthe door");
  PaintedPanel panel;
  ASSERT_TRUE(panel.Create("STATIC", "", WS_CHILD | WS_VISIBLE, 10, 40, 60, 30, &general, 107));
  EXPECT_TRUE(settlesTo([&] {
    return lines("control") == std::vector<std::vector<std::string>>{
                                   {"-1", "Static", "Name:", "enabled=1", "visible=1"},
                                   {"3001", "Edit", "LPT1 near the door", "enabled=1", "visible=1"},
                                   {"107", "STATIC", "", "enabled=1", "visible=1"}};
  })) << text();

  // The data comes: the panel repaints, no text changes.
  const QPoint middle = wf::fw::widgetOf(panel.m_hWnd)->mapTo(wf::fw::widgetOf(frame.m_hWnd), QPoint(30, 15));
  EXPECT_TRUE(settlesTo([&] { return pictureOf(frame).pixelColor(middle) == QColor(0, 0, 255); }));
  // The panel's place, as a reader finds it in the picture: painted inside, not beside.
  const auto placed = placedLines("control");
  ASSERT_EQ(placed.size(), 3u) << text();
  const QRect place = placeOf(placed[2]);
  const auto pageLine = placedLines("page");
  ASSERT_EQ(pageLine.size(), 1u);
  EXPECT_EQ(place.topLeft() - placeOf(pageLine[0]).topLeft(), QPoint(10, 40)) << "in the page's own coordinates";
  EXPECT_EQ(place.size(), QSize(60, 30));
  const QImage shown = pictureOf(frame);
  EXPECT_EQ(shown.pixelColor(place.topLeft()), QColor(0, 0, 255));
  EXPECT_EQ(shown.pixelColor(place.bottomRight()), QColor(0, 0, 255));
  EXPECT_NE(shown.pixelColor(place.topLeft() - QPoint(1, 1)), QColor(0, 0, 255));
  EXPECT_NE(shown.pixelColor(place.bottomRight() + QPoint(1, 1)), QColor(0, 0, 255));
  panel.colour = RGB(0, 160, 0);
  panel.Invalidate();
  EXPECT_TRUE(settlesTo([&] { return pictureOf(frame).pixelColor(middle) == QColor(0, 160, 0); }))
      << "the picture still shows " << pictureOf(frame).pixelColor(middle).name().toStdString();

  // Greyed, hidden, a drop list's choice, captions without their marks.
  general.GetDlgItem(3001)->EnableWindow(FALSE);
  panel.ShowWindow(SW_HIDE);
  EXPECT_TRUE(settlesTo([&] {
    const auto shown = lines("control");
    return shown.size() == 3 && shown[1][3] == "enabled=0" && shown[2][4] == "visible=0";
  })) << text();
  sheet.SetActivePage(1);
  auto* speed = static_cast<CComboBox*>(port.GetDlgItem(3031));
  speed->AddString("Slow");
  speed->AddString("Fast");
  speed->SetCurSel(1);
  EXPECT_TRUE(settlesTo([&] {
    return lines("control") == std::vector<std::vector<std::string>>{
                                   {"-1", "Static", "Speed:", "enabled=1", "visible=1"},
                                   {"3031", "ComboBox", "Fast", "enabled=1", "visible=1"},
                                   {"1", "Button", "Apply", "enabled=1", "visible=1"},
                                   {"2", "Button", "Cancel", "enabled=1", "visible=1"},
                                   {"3032", "Button", "Servers...", "enabled=1", "visible=1"}};
  })) << text();
  frame.DestroyWindow();
}

// A dialog shown on its own tells its controls after its own line; a list its choice.
TEST_F(UiSnapshot, ADialogOnItsOwnTellsItsControls) {
  CDialog dialog(310);
  ASSERT_TRUE(dialog.Create(310));
  dialog.ShowWindow(SW_SHOW);
  auto* printers = static_cast<CListCtrl*>(dialog.GetDlgItem(3101));
  printers->InsertColumn(0, "Name", LVCFMT_LEFT, 100);
  printers->InsertItem(0, "LPT1");
  printers->InsertItem(1, "LPT2");
  printers->SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_TRUE(settlesTo([&] {
    return text().find("toplevel\t#32770\tMore Info\t") != std::string::npos &&
           lines("control") == std::vector<std::vector<std::string>>{
                                   {"3101", "SysListView32", "LPT2", "enabled=1", "visible=1", "hscroll=0",
                                    "vscroll=0"},
                                   {"3102", "SysTreeView32", "", "enabled=1", "visible=1", "hscroll=0",
                                    "vscroll=0"}};
  })) << text();
  // Placed in the dialog's own client area, as no frame's picture shows it.
  CRect client;
  dialog.GetClientRect(&client);
  for (const auto& fields : placedLines("control")) {
    const QRect place = placeOf(fields);
    EXPECT_FALSE(place.isEmpty()) << fields[0];
    EXPECT_TRUE(QRect(0, 0, client.Width(), client.Height()).contains(place)) << fields[0];
  }
  dialog.DestroyWindow();
}

// Every button that marks a choice tells whether it is marked, set by the
// program or clicked by the user; a push button marks none.
TEST_F(UiSnapshot, EachCheckBoxAndRadioButtonTellsItsMark) {
  CDialog dialog(311);
  ASSERT_TRUE(dialog.Create(311));
  dialog.ShowWindow(SW_SHOW);
  auto button = [&](int id) { return static_cast<CButton*>(dialog.GetDlgItem(id)); };
  button(3111)->SetCheck(BST_CHECKED);
  button(3112)->Click();
  button(3113)->SetCheck(BST_INDETERMINATE);
  button(3114)->Click();
  button(3114)->Click();
  button(3115)->SetCheck(BST_CHECKED);
  button(3117)->Click();
  const std::vector<std::vector<std::string>> expected{
      {"3111", "Button", "Check", "enabled=1", "visible=1", "checked=1"},
      {"3112", "Button", "Auto check", "enabled=1", "visible=1", "checked=1"},
      {"3113", "Button", "Three states", "enabled=1", "visible=1", "checked=2"},
      {"3114", "Button", "Auto three states", "enabled=1", "visible=1", "checked=2"},
      {"3115", "Button", "Radio", "enabled=1", "visible=1", "checked=1"},
      {"3116", "Button", "Auto radio", "enabled=1", "visible=1", "checked=0"},
      {"3117", "Button", "Auto radio 2", "enabled=1", "visible=1", "checked=1"},
      {"3118", "Button", "Push", "enabled=1", "visible=1"}};
  EXPECT_TRUE(settlesTo([&] { return lines("control") == expected; })) << text();

  // The user takes the marks back: the snapshot follows.
  button(3112)->Click();
  button(3116)->Click();
  EXPECT_TRUE(settlesTo([&] {
    const auto shown = lines("control");
    return shown.size() == expected.size() && shown[1][5] == "checked=0" && shown[5][5] == "checked=1" &&
           shown[6][5] == "checked=0";
  })) << text();
  dialog.DestroyWindow();
}

// A tree with more rows than its box, filled while its page is in front or
// behind it: the picture taken with the snapshot that first tells the page's
// new data shows the tree as the screen does once it has settled, with the
// vertical scroll bar its rows need.
TEST_F(UiSnapshot, ThePictureThatTellsNewRowsShowsTheScrollBarTheyNeed) {
  for (const bool inFront : {true, false}) {
    const std::string title = inFront ? "Filled in front" : "Filled behind";
    SCOPED_TRACE(title);
    auto& frame = *new CFrameWnd;  // deleted with its window
    ASSERT_TRUE(frame.Create(nullptr, title.c_str(), WS_OVERLAPPEDWINDOW, CRect(0, 0, 420, 320)));
    CPropertyPage general(300), port(303);
    CPropertySheet sheet("", nullptr, 0);
    sheet.AddPage(&general);
    sheet.AddPage(&port);
    ASSERT_TRUE(sheet.Create(&frame, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_SYSMENU));
    // Made before it shows, as a page's template makes its controls.
    CTreeCtrl tree;
    ASSERT_TRUE(tree.Create(WS_VISIBLE | WS_BORDER, CRect(10, 40, 190, 106), &general, 1024));
    auto* area = wf::fw::widgetOf(tree.m_hWnd)->findChild<QAbstractScrollArea*>();
    ASSERT_NE(area, nullptr);
    if (!inFront) sheet.SetActivePage(1);
    frame.ShowWindow(SW_SHOW);
    EXPECT_TRUE(settlesTo([&] {
      return text().find("\t" + title + "\t") != std::string::npos &&
             text().find("page\t" + std::string(inFront ? "0" : "1")) != std::string::npos &&
             pictureOf(frame) == screenOf(frame);
    }));

    // The printer's data comes: the rows, and a text that tells it came.
    for (int i = 0; i < 12; ++i) tree.InsertItem(("Feature " + std::to_string(i)).c_str());
    const std::string filled = "filled " + std::string(inFront ? "in front" : "behind");
    general.SetDlgItemText(3001, filled.c_str());
    if (!inFront) sheet.SetActivePage(0);
    QImage told;
    std::vector<std::string> treeLine;
    EXPECT_TRUE(settlesTo([&] {
      if (text().find("\t" + filled + "\t") == std::string::npos) return false;
      told = pictureOf(frame);
      for (const auto& fields : placedLines("control"))
        if (fields[0] == "1024") treeLine = fields;
      return true;
    }));
    ASSERT_EQ(treeLine.size(), 8u) << text();
    EXPECT_EQ(std::vector<std::string>(treeLine.begin() + 1, treeLine.end() - 1),
              (std::vector<std::string>{"SysTreeView32", "", "enabled=1", "visible=1", "hscroll=0", "vscroll=1"}));
    const QRect place = placeOf(treeLine);  // the tree's part of the pictures
    EXPECT_TRUE(settlesTo([&] {
      return area->verticalScrollBar()->isVisible() && pictureOf(frame).copy(place) == screenOf(frame).copy(place);
    }));
    EXPECT_TRUE(told.copy(place) == screenOf(frame).copy(place))
        << "the first picture of the filled page shows another tree than the screen";
    frame.DestroyWindow();
  }
}

}  // namespace
