// Keyboard access to a window's system menu and the icon it shows minimised.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include "framework/controls.h"
#include "framework/menu.h"
#include "gui_pump.h"
#include "system_menu.h"
#include "test_resources.h"
#include "wnd_widget.h"

namespace {

// Records the id of every WM_SYSCOMMAND it receives, in arrival order.
class SysCommandWindow : public CWnd {
 public:
  std::vector<UINT> commands;
  void OnSysCommand(UINT id, LPARAM) {
    commands.push_back(id);
    // Passes the command on, so the recorded command still gets its default handling.
    Default();
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(SysCommandWindow, CWnd)
ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()

TEST(SystemMenu, AltSpaceInAControlPopsUpTheWindowsMenuAndSendsTheChoice) {
  SysCommandWindow window;
  ASSERT_TRUE(window.CreateEx(0, "SysMenuOwner", "owner", WS_OVERLAPPEDWINDOW, 20, 30, 300, 200, 0));
  CButton button;
  ASSERT_TRUE(button.CreateEx(0, "Button", "Push", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 0, 80, 20,
                              window.m_hWnd, 1));
  CMenu* menu = window.GetSystemMenu(FALSE);
  ASSERT_NE(menu, nullptr);
  menu->AppendMenu(MF_SEPARATOR);
  menu->AppendMenu(MF_STRING, 16, "&About...");
  // Called before any key press below, which relies on Alt+Space reaching the system menu.
  wf::fw::translateSystemMenuKey();

  // The first popup answers item 16, and the second answers 0, which the test treats as nothing
  // chosen.
  wf::fw::ScriptedMenuTracker tracker;
  tracker.script(16);
  tracker.script(0);
  QWidget* control = wf::fw::widgetOf(button.m_hWnd);
  ASSERT_NE(control, nullptr);
  auto press = [&](Qt::KeyboardModifiers modifiers) {
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Space, modifiers, " ");
    // Sent to the focus proxy if there is one, since that widget takes the keys for the control.
    QApplication::sendEvent(control->focusProxy() ? control->focusProxy() : control, &key);
  };
  press(Qt::AltModifier);
  ASSERT_EQ(tracker.calls().size(), 1u);
  EXPECT_EQ(tracker.calls()[0].owner, window.m_hWnd);
  const auto items = tracker.calls()[0].items;
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.back().id, 16u);
  // Alt+Space first arrives as SC_KEYMENU, and then the chosen item's id arrives as a system
  // command.
  EXPECT_EQ(window.commands, (std::vector<UINT>{SC_KEYMENU, 16}));

  // Nothing chosen: no command; a space alone stays the control's.
  press(Qt::AltModifier);
  press(Qt::NoModifier);
  EXPECT_EQ(tracker.calls().size(), 2u);
  EXPECT_EQ(window.commands, (std::vector<UINT>{SC_KEYMENU, 16, SC_KEYMENU}));
  window.DestroyWindow();
}

TEST(SystemMenu, TheDragIconIsTheWindowsOwnIcon) {
  CWnd window;
  ASSERT_TRUE(window.CreateEx(0, "DragIconOwner", "owner", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, 0));
  // With no icon set, the window has no drag icon to give.
  EXPECT_EQ(window.SendMessage(WM_QUERYDRAGICON), 0);
  HICON small = wf::fw::testing::solidIcon(16, RGB(0, 0, 255));
  HICON big = wf::fw::testing::solidIcon(32, RGB(255, 0, 0));
  window.SetIcon(small, FALSE);
  EXPECT_EQ(reinterpret_cast<HICON>(window.SendMessage(WM_QUERYDRAGICON)), small);
  // Once both icons are set, the big one is given.
  window.SetIcon(big, TRUE);
  EXPECT_EQ(reinterpret_cast<HICON>(window.SendMessage(WM_QUERYDRAGICON)), big);
  // Both icons are cleared before the window is destroyed and before the icons themselves are
  // destroyed.
  window.SetIcon(nullptr, TRUE);
  window.SetIcon(nullptr, FALSE);
  window.DestroyWindow();
  DestroyIcon(small);
  DestroyIcon(big);
}

}  // namespace
