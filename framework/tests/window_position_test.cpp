/*
 * Checks how framework windows over Qt widgets keep their place, size, stacking, topmost state and
 * activation, and how keyboard menu access and picture statics behave. The `WindowPosition`
 * fixture builds a hidden 300x200 top-level window with two overlapping visible children, so each
 * test starts from known rectangles. `KeyMenu` sends Qt key events straight to widgets and reads
 * back the system commands that a recording frame receives. `Pictures` loads dialog template 210
 * and compares the images the statics' labels show with the images behind their icon and bitmap
 * handles. Asynchronous results such as visibility and activation are awaited with `pumpUntil`.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>

#include <vector>

#include "framework/controls.h"
#include "framework/dialog.h"
#include "framework/frame_wnd.h"
#include "gdi_data.h"
#include "gui_pump.h"
#include "test_resources.h"
#include "wnd_widget.h"

namespace {

using wf::fw::testing::pumpUntil;

// Maps a window handle to the Qt widget behind it, so tests can check what Qt actually does.
QWidget* widgetOf(const CWnd& wnd) {
  return wf::fw::widgetOf(wnd.m_hWnd);
}

CRect windowRect(const CWnd& wnd) {
  CRect r;
  wnd.GetWindowRect(&r);
  return r;
}

// A child's rectangle in its parent's client coordinates, as MoveWindow takes it.
CRect placeInParent(const CWnd& child) {
  // The size carries over unchanged and only the corner is converted. For example, `second`, made
  // at 30,30 with size 50x40, gives CRect(30, 30, 80, 70).
  CRect r = windowRect(child);
  CPoint topLeft{r.left, r.top};
  child.GetParent()->ScreenToClient(&topLeft);
  return CRect(topLeft, CSize{r.Width(), r.Height()});
}

class WindowPosition : public ::testing::Test {
 protected:
  void SetUp() override {
    // The window stays hidden until a test shows it, and its window rectangle is the outer frame:
    // 10,20 plus 300x200 gives (10, 20, 310, 220).
    ASSERT_TRUE(top.CreateEx(0, "PosTest", "top", WS_OVERLAPPEDWINDOW, 10, 20, 300, 200, 0));
    ASSERT_TRUE(first.CreateEx(0, "PosChild", "", WS_CHILD | WS_VISIBLE, 5, 5, 50, 40, top.m_hWnd, 1));
    ASSERT_TRUE(second.CreateEx(0, "PosChild", "", WS_CHILD | WS_VISIBLE, 30, 30, 50, 40, top.m_hWnd, 2));
  }
  // gtest builds a new fixture for each test, so every test starts from these three windows at
  // their creation places.
  CWnd top, first, second;
};

TEST_F(WindowPosition, TheWindowRectangleIsTheOuterFrameAndMovingToItChangesNothing) {
  EXPECT_EQ(windowRect(top), CRect(10, 20, 310, 220));
  top.ShowWindow(SW_SHOW);
  ASSERT_TRUE(pumpUntil([&] { return widgetOf(top)->isVisible(); }));
  // Repeating the move catches drift: if MoveWindow treated the frame rectangle as a client area,
  // the window would grow or shift on each pass.
  for (int i = 0; i < 3; ++i) {
    CRect r = windowRect(top);
    top.MoveWindow(&r);
  }
  EXPECT_EQ(windowRect(top), CRect(10, 20, 310, 220));

  // The client area sits inside the frame, and CalcWindowRect gives the frame back.
  CRect client;
  top.GetClientRect(&client);
  EXPECT_LT(client.Width(), 300);  // the offscreen frame has edges
  CPoint corner{0, 0};
  top.ClientToScreen(&corner);
  CRect around(corner, CSize{client.Width(), client.Height()});
  // The client area placed at its screen corner is expanded by the frame edges, which should give
  // back exactly the creation rectangle.
  top.CalcWindowRect(&around);
  EXPECT_EQ(around, CRect(10, 20, 310, 220));

  for (int i = 0; i < 3; ++i) second.MoveWindow(CRect(placeInParent(second)));
  EXPECT_EQ(placeInParent(second), CRect(30, 30, 80, 70));
}

// A child made without WS_VISIBLE is not drawn when its parent first shows,
// until it is shown itself; those made visible show with the parent.
TEST_F(WindowPosition, AChildMadeHiddenStaysHiddenWhenItsParentShows) {
  CWnd hidden;
  // Control id 3, created without WS_VISIBLE.
  ASSERT_TRUE(hidden.CreateEx(0, "PosChild", "", WS_CHILD, 60, 5, 50, 40, top.m_hWnd, 3));
  top.ShowWindow(SW_SHOW);
  ASSERT_TRUE(pumpUntil([&] { return widgetOf(top)->isVisible(); }));
  EXPECT_TRUE(widgetOf(first)->isVisible());
  EXPECT_FALSE(hidden.IsWindowVisible());
  EXPECT_FALSE(widgetOf(hidden)->isVisible());
  hidden.ShowWindow(SW_SHOW);
  EXPECT_TRUE(widgetOf(hidden)->isVisible());
}

TEST_F(WindowPosition, SetWindowPosKeepsWhatItsFlagsKeep) {
  // Each case starts from the rectangle the case before it left behind. SWP_NOSIZE keeps 200x100,
  // so 60,70 gives (60, 70, 260, 170). SWP_NOMOVE keeps 60,70 and takes 120x90, giving (60, 70,
  // 180, 160). With both flags set, the 5s are ignored.
  struct Case {
    UINT flags;
    int x, y, cx, cy;
    CRect expected;
  } cases[] = {
      {SWP_NOZORDER | SWP_NOACTIVATE, 40, 50, 200, 100, CRect(40, 50, 240, 150)},
      {SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE, 60, 70, 1, 1, CRect(60, 70, 260, 170)},
      {SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE, 0, 0, 120, 90, CRect(60, 70, 180, 160)},
      {SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE, 5, 5, 5, 5, CRect(60, 70, 180, 160)},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(top.SetWindowPos(HWND_TOP, c.x, c.y, c.cx, c.cy, c.flags));
    EXPECT_EQ(windowRect(top), c.expected) << c.flags;
  }
  // A child in its parent's client coordinates.
  first.SetWindowPos(HWND_TOP, 12, 14, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_EQ(placeInParent(first), CRect(12, 14, 62, 54));
  // A window without a widget has no place to change.
  CWnd hidden;
  // A default-constructed CWnd has no handle or widget, so SetWindowPos reports FALSE.
  EXPECT_FALSE(hidden.SetWindowPos(HWND_TOP, 0, 0, 1, 1, 0));
}

TEST_F(WindowPosition, ZOrderTopmostAndActivation) {
  QWidget* parent = widgetOf(top);
  // The test treats the last direct child of the parent widget as the topmost sibling. `second`,
  // created last, starts there.
  auto last = [&] { return parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).last(); };
  ASSERT_EQ(last(), widgetOf(second));
  first.BringWindowToTop();
  EXPECT_EQ(last(), widgetOf(first));
  first.SetWindowPos(second.m_hWnd, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);  // behind `second`
  EXPECT_EQ(last(), widgetOf(second));
  // SWP_NOZORDER makes the call ignore HWND_TOP, so the order stays as it was.
  second.SetWindowPos(HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_EQ(last(), widgetOf(second));

  top.ShowWindow(SW_SHOW);
  auto topmost = [&] { return parent->windowFlags().testFlag(Qt::WindowStaysOnTopHint); };
  // Topmost is expected to map to Qt::WindowStaysOnTopHint. Changing Qt window flags can hide a
  // shown widget, so the visibility check after each change matters.
  top.SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_TRUE(topmost());
  EXPECT_TRUE(parent->isVisible());  // still shown after the flag change
  EXPECT_EQ(windowRect(top), CRect(10, 20, 310, 220));
  top.SetWindowPos(HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_FALSE(topmost());
  EXPECT_TRUE(parent->isVisible());

  // Shown without activation (the offscreen window system activates every
  // window it shows, so only the request is visible here); the foreground
  // and top calls activate.
  CWnd other;
  ASSERT_TRUE(other.CreateEx(0, "PosTest", "other", WS_OVERLAPPEDWINDOW, 400, 20, 200, 100, 0));
  // SWP_SHOWWINDOW shows the window, and SWP_NOACTIVATE should become Qt::WA_ShowWithoutActivating
  // on its widget.
  other.SetWindowPos(HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
  EXPECT_TRUE(other.IsWindowVisible());
  EXPECT_TRUE(widgetOf(other)->testAttribute(Qt::WA_ShowWithoutActivating));
  ASSERT_TRUE(top.SetForegroundWindow());
  EXPECT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == parent; }));
  other.BringWindowToTop();
  EXPECT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == widgetOf(other); }));
}

// Records the system commands that reach it; may keep the key menu to itself.
class KeyMenuFrame : public CFrameWnd {
 public:
  std::vector<UINT> commands;
  bool keepKeyMenu = false;
  // Every command is recorded before the decision, so a swallowed key menu still shows up in
  // `commands`.
  void OnSysCommand(UINT id, LPARAM lParam) {
    commands.push_back(id);
    // The mask clears the low four bits of the command id before comparing with SC_KEYMENU. When
    // `keepKeyMenu` is set, the base handler is skipped, so the menu bar is never opened.
    if (!(keepKeyMenu && (id & 0xFFF0) == SC_KEYMENU)) CFrameWnd::OnSysCommand(id, lParam);
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(KeyMenuFrame, CFrameWnd)
ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()

void key(QWidget* target, QEvent::Type type, int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  // sendEvent delivers the event at once without the event loop, so a stack event is enough and
  // results can be checked on the next line.
  QKeyEvent e(type, k, modifiers);
  QApplication::sendEvent(target, &e);
}

class KeyMenu : public wf::fw::testing::ResourceLibraryTest {
 protected:
  void SetUp() override {
    ResourceLibraryTest::SetUp();
    if (HasFatalFailure()) return;
    frame = new KeyMenuFrame;
    // Resource 128 comes from the test resource library, and SetUp then requires the frame to have
    // a QMenuBar.
    ASSERT_TRUE(frame->Create(nullptr, "keys", WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 200), nullptr,
                              MAKEINTRESOURCE(128)));
    ASSERT_TRUE(child.CreateEx(0, "KeyChild", "", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, frame->m_hWnd, 5));
    frame->ShowWindow(SW_SHOW);
    bar = widgetOf(*frame)->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
  }
  void TearDown() override {
    child.DestroyWindow();
    // DestroyWindow deletes the frame, so it is called only while the frame still has a handle.
    // The child is destroyed first, while its parent still exists.
    if (frame->m_hWnd) frame->DestroyWindow();  // deletes the frame
    ResourceLibraryTest::TearDown();
  }
  KeyMenuFrame* frame = nullptr;
  CWnd child;
  QMenuBar* bar = nullptr;
};

TEST_F(KeyMenu, F10OrAloneAltAsksTheTopLevelWindowWhichOpensItsMenuBar) {
  QWidget* inner = widgetOf(child);
  // The key goes to the child widget, yet the command is expected to reach the top-level frame.
  key(inner, QEvent::KeyPress, Qt::Key_F10);
  EXPECT_EQ(frame->commands, std::vector<UINT>{SC_KEYMENU});
  EXPECT_NE(bar->activeAction(), nullptr);
  // Closes the menu bar again so the Alt checks start with no active action.
  bar->setActiveAction(nullptr);

  // An Alt press followed by its release, with nothing in between, counts as one more SC_KEYMENU.
  key(inner, QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
  key(inner, QEvent::KeyRelease, Qt::Key_Alt);
  EXPECT_EQ(frame->commands, (std::vector<UINT>{SC_KEYMENU, SC_KEYMENU}));

  // Alt used with another key is no menu access.
  key(inner, QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
  // Another key while Alt is held cancels menu access, so the count stays at 2.
  key(inner, QEvent::KeyPress, Qt::Key_X, Qt::AltModifier);
  key(inner, QEvent::KeyRelease, Qt::Key_Alt);
  EXPECT_EQ(frame->commands.size(), 2u);
}

TEST_F(KeyMenu, AWindowThatKeepsTheKeyMenuLeavesTheBarClosed) {
  frame->keepKeyMenu = true;
  key(widgetOf(*frame), QEvent::KeyPress, Qt::Key_F10);
  EXPECT_EQ(frame->commands, std::vector<UINT>{SC_KEYMENU});
  EXPECT_EQ(bar->activeAction(), nullptr);
}

class Pictures : public wf::fw::testing::ResourceLibraryTest {
 protected:
  void SetUp() override {
    ResourceLibraryTest::SetUp();
    if (HasFatalFailure()) return;
    // Template 210 from the test resources holds the statics used below: 1101 an icon, 1102 and
    // 1103 bitmaps, 1104 text.
    ASSERT_TRUE(dlg.Create(210));
  }
  void TearDown() override {
    dlg.DestroyWindow();
    ResourceLibraryTest::TearDown();
  }
  CStatic* statik(int id) { return static_cast<CStatic*>(dlg.GetDlgItem(id)); }
  static QImage shown(CStatic* s) {
    // A static's picture or text is drawn by a QLabel set as its widget's focus proxy. Without
    // such a label, the result is a null QImage.
    auto* label = qobject_cast<QLabel*>(wf::fw::widgetOf(s->m_hWnd)->focusProxy());
    // Both sides are converted to ARGB32 so that image comparisons do not fail on format alone.
    return label ? label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32) : QImage();
  }
  static QImage bitmapImage(HBITMAP b) {
    return wf::fw::gdiData(b)->image.convertToFormat(QImage::Format_ARGB32);
  }
  CDialog dlg;
};

TEST_F(Pictures, TemplatePicturesAreLoadedAndDrawn) {
  HICON icon = statik(1101)->GetIcon();
  ASSERT_NE(icon, nullptr);
  EXPECT_FALSE(shown(statik(1101)).isNull());
  EXPECT_EQ(shown(statik(1101)), wf::fw::iconImage(icon).convertToFormat(QImage::Format_ARGB32));
  for (int id : {1102, 1103}) {
    HBITMAP bitmap = statik(id)->GetBitmap();
    ASSERT_NE(bitmap, nullptr) << id;
    EXPECT_EQ(shown(statik(id)), bitmapImage(bitmap)) << id;
  }
  auto* text = qobject_cast<QLabel*>(wf::fw::widgetOf(statik(1104)->m_hWnd)->focusProxy());
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), QString("Text"));
}

TEST_F(Pictures, SetPicturesAreShownAndThePreviousOneReturned) {
  QImage red(8, 8, QImage::Format_ARGB32);
  red.fill(Qt::red);
  HICON mine = wf::fw::newIcon(red);
  HICON loaded = statik(1101)->GetIcon();
  // SetIcon returns the icon it replaced, here the one loaded from the template.
  EXPECT_EQ(statik(1101)->SetIcon(mine), loaded);
  EXPECT_EQ(shown(statik(1101)), red);
  // The STM_SETICON message path is expected to behave like SetIcon: it shows the new icon and
  // returns the previous one, `mine`.
  EXPECT_EQ(reinterpret_cast<HICON>(statik(1101)->SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(loaded))),
            mine);
  EXPECT_EQ(shown(statik(1101)), wf::fw::iconImage(loaded).convertToFormat(QImage::Format_ARGB32));

  CBitmap blue;
  // A 6x4 bitmap at 32 bits per pixel with no initial bits; only its size is checked.
  ASSERT_TRUE(blue.CreateBitmap(6, 4, 1, 32, nullptr));
  HBITMAP before = statik(1102)->GetBitmap();
  EXPECT_EQ(reinterpret_cast<HBITMAP>(statik(1102)->SendMessage(
                STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(blue.GetSafeHandle()))),
            before);
  EXPECT_EQ(statik(1102)->GetBitmap(), blue.GetSafeHandle());
  EXPECT_EQ(shown(statik(1102)).size(), QSize(6, 4));
  statik(1102)->SetBitmap(nullptr);  // clears the picture before `blue` goes
  EXPECT_TRUE(shown(statik(1102)).isNull());
  // The icon is cleared before `mine` is destroyed, so the static no longer uses that handle.
  statik(1101)->SetIcon(nullptr);
  DestroyIcon(mine);
}

}  // namespace
