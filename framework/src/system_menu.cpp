/*
 * Turns Alt+Space into the system-menu command and pops up a window's system menu: an
 * application-wide event filter catches the key and sends WM_SYSCOMMAND SC_KEYMENU to the widget's
 * top-level window, and trackSystemMenu shows the menu and forwards the chosen entry.
 */
#include "system_menu.h"

#include <QApplication>
#include <QKeyEvent>

#include "framework/menu.h"
#include "gui_thread.h"
#include "platform/window_messages.h"
#include "wnd_widget.h"

namespace wf::fw {
namespace {

// Ahead of the focused control, which would take the space as its own key.
class SystemMenuKeyFilter : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    receiveEvent(e);
    if (e->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    const auto* key = static_cast<QKeyEvent*>(e);
    // Only Alt with no other modifier counts; returning true swallows the key, so no control sees
    // it.
    if (key->key() != Qt::Key_Space || key->modifiers() != Qt::AltModifier) return false;
    auto* top = dynamic_cast<WndWidget*>(static_cast<QWidget*>(watched)->window());
    if (!top) return false;
    wf::sendMessage(top->hwnd(), WM_SYSCOMMAND, SC_KEYMENU, ' ');
    return true;
  }
};

}  // namespace

void translateSystemMenuKey() {
  static SystemMenuKeyFilter* filter = nullptr;  // GUI thread only; lives with the application
  // The static pointer makes later calls do nothing; parented to the application, the filter is
  // deleted with it.
  if (filter || !QCoreApplication::instance()) return;
  filter = new SystemMenuKeyFilter;
  filter->setParent(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(filter);
}

void trackSystemMenu(CWnd& window) {
  CMenu* menu = window.GetSystemMenu(FALSE);
  if (!menu) return;
  CRect frame;
  window.GetWindowRect(&frame);
  // TPM_RETURNCMD returns the chosen command rather than sending it; zero means the menu was
  // dismissed.
  const UINT chosen = menu->TrackPopupMenu(TPM_LEFTALIGN | TPM_RETURNCMD, frame.left, frame.top, &window);
  if (chosen) window.SendMessage(WM_SYSCOMMAND, chosen, 0);
}

}  // namespace wf::fw
