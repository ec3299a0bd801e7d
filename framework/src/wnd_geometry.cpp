// Window geometry and repainting, through the window's widget. The client
// area is the widget's contents rectangle: a frame's menu bar sits in its
// top margin, outside it.
#include "framework/wnd.h"
#include "wnd_widget.h"

namespace {

// For a widget with a 20-pixel menu bar in its top margin this is (0, 20).
QPoint clientOrigin(const QWidget* w) {
  return w->contentsRect().topLeft();
}

}  // namespace

QMargins wf::fw::frameMargins(const QWidget* w) {
  // A child has no frame; for a top-level window the margins are the difference between the frame
  // rectangle and the inner geometry, zero until the window system reports a frame.
  if (!w->isWindow()) return {};
  const QRect outer = w->frameGeometry(), inner = w->geometry();
  return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
          outer.bottom() - inner.bottom()};
}

QRect wf::fw::outerGeometry(const QWidget* w) {
  if (w->isWindow()) return w->frameGeometry();
  // A child's rectangle is given relative to its parent's client area, so the parent's client
  // origin is subtracted.
  const QPoint origin = w->parentWidget() ? clientOrigin(w->parentWidget()) : QPoint();
  return w->geometry().translated(-origin);
}

void wf::fw::setOuterGeometry(QWidget* w, const QRect& outer) {
  const QMargins frame = frameMargins(w);
  const QPoint origin = !w->isWindow() && w->parentWidget() ? clientOrigin(w->parentWidget()) : QPoint();
  // The frame is removed and the rectangle shifted into the parent widget's coordinates: a child
  // placed at (10, 10) inside a parent with a 20-pixel top margin lands at widget y 30.
  const QRect inner = outer.marginsRemoved(frame).translated(origin);
  // Negative sizes are clamped to 0.
  w->setGeometry(inner.x(), inner.y(), std::max(0, inner.width()), std::max(0, inner.height()));
}

void wf::fw::setClientSize(QWidget* w, int width, int height) {
  const QMargins around = w->contentsMargins();
  // The contents margins are added: a 200 x 100 client area with a 20-pixel top margin gives a 200
  // x 120 widget.
  w->resize(std::max(0, width) + around.left() + around.right(),
            std::max(0, height) + around.top() + around.bottom());
}

void CWnd::GetClientRect(LPRECT rect) const {
  if (!rect) return;
  // The rectangle starts at (0, 0) and is empty when there is no widget, including off the GUI
  // thread.
  QWidget* w = wf::fw::widgetOf(m_hWnd);
  *rect = w ? RECT{0, 0, w->contentsRect().width(), w->contentsRect().height()} : RECT{};
}

void CWnd::GetWindowRect(LPRECT rect) const {
  if (!rect) return;
  QWidget* w = wf::fw::widgetOf(m_hWnd);
  if (!w) {
    *rect = RECT{};
    return;
  }
  QRect r = wf::fw::outerGeometry(w);
  // A child's rectangle is moved to its position on the screen.
  if (!w->isWindow()) r.moveTopLeft(w->mapToGlobal(QPoint(0, 0)));
  *rect = RECT{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
  QWidget* w = wf::fw::widgetOf(m_hWnd);
  if (!w) return;
  wf::fw::setOuterGeometry(w, QRect(x, y, std::max(0, width), std::max(0, height)));
  if (repaint) w->update();
}

void CWnd::ClientToScreen(LPPOINT point) const {
  QWidget* w = wf::fw::widgetOf(m_hWnd);
  if (!w || !point) return;
  // A client point becomes a widget point by adding the client origin, then a screen point.
  const QPoint p = w->mapToGlobal(QPoint(point->x, point->y) + clientOrigin(w));
  *point = {p.x(), p.y()};
}

void CWnd::ScreenToClient(LPPOINT point) const {
  QWidget* w = wf::fw::widgetOf(m_hWnd);
  if (!w || !point) return;
  const QPoint p = w->mapFromGlobal(QPoint(point->x, point->y)) - clientOrigin(w);
  *point = {p.x(), p.y()};
}

void CWnd::Invalidate(BOOL) {
  if (QWidget* w = wf::fw::widgetOf(m_hWnd)) w->update();
}

void CWnd::InvalidateRect(LPCRECT rect, BOOL) {
  QWidget* w = wf::fw::widgetOf(m_hWnd);
  if (!w) return;
  if (rect) {
    // The RECT's right and bottom edges become a width and height for the update region.
    w->update(QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top));
  } else {
    w->update();
  }
}

void CWnd::SetRedraw(BOOL redraw) {
  if (QWidget* w = wf::fw::widgetOf(m_hWnd)) w->setUpdatesEnabled(redraw != FALSE);
}

void CWnd::UpdateWindow() {
  // Only a visible widget is repainted at once.
  if (QWidget* w = wf::fw::widgetOf(m_hWnd); w && w->isVisible()) w->repaint();
}
