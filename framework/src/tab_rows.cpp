/*
 * Lays out a QTabBar's tabs over several rows and paints and hit-tests them from that layout.
 * placeTabs is the single source: every size query, paintEvent and mousePressEvent recompute it
 * from the current width, so nothing is cached between calls. The inherited bar keeps the tabs and
 * current index, while its own mouse handling is cut off by accepting the events here.
 */
#include "tab_rows.h"

#include <QMouseEvent>
#include <QStyleOptionTab>
#include <QStylePainter>

#include <algorithm>

namespace wf::fw {

TabRows::TabRows(QWidget* parent) : QTabBar(parent) {
  // No scroll buttons and no eliding, so every label keeps its full width.
  setUsesScrollButtons(false);
  setElideMode(Qt::ElideNone);
  setDrawBase(false);  // painted here, under the rows as placed
}

// Fills rows greedily: a tab starts a new row when it would overflow, but never on an empty row,
// so a tab wider than `width` gets a row to itself. Every row takes the tallest hint as its
// height.
TabRows::Placing TabRows::placeTabs(int width) const {
  Placing placing;
  const int tabs = count();
  if (tabs == 0) return placing;
  std::vector<std::vector<int>> rows(1);
  int used = 0, tabHeight = 0;
  for (int i = 0; i < tabs; ++i) {
    const QSize hint = tabSizeHint(i);
    tabHeight = std::max(tabHeight, hint.height());
    if (!rows.back().empty() && used + hint.width() > width) {
      rows.emplace_back();
      used = 0;
    }
    rows.back().push_back(i);
    used += hint.width();
  }
  const int rowCount = static_cast<int>(rows.size());
  int currentRow = 0;
  for (int r = 0; r < rowCount; ++r)
    if (std::find(rows[r].begin(), rows[r].end(), currentIndex()) != rows[r].end()) currentRow = r;
  placing.places.resize(static_cast<std::size_t>(tabs));
  for (int r = 0; r < rowCount; ++r) {
    const std::vector<int>& row = rows[static_cast<std::size_t>(r)];
    // The rows turn round so that the current one comes last, next to the pages.
    const int y = ((r - currentRow - 1 + rowCount) % rowCount) * tabHeight;
    int natural = 0;
    for (int i : row) natural += tabSizeHint(i).width();
    // A single row keeps natural widths; with several rows each row's spare width is spread over
    // its tabs.
    const int spare = rowCount > 1 ? std::max(0, width - natural) : 0;
    const int n = static_cast<int>(row.size());
    int x = 0;
    for (int k = 0; k < n; ++k) {
      // Differences of rounded-down running totals add up exactly: 10 spare over 3 tabs gives 3, 3
      // and 4.
      const int share = spare * (k + 1) / n - spare * k / n;
      const int w = tabSizeHint(row[static_cast<std::size_t>(k)]).width() + share;
      placing.places[static_cast<std::size_t>(row[static_cast<std::size_t>(k)])] = QRect(x, y, w, tabHeight);
      x += w;
    }
  }
  placing.rows = rowCount;
  placing.height = rowCount * tabHeight;
  return placing;
}

int TabRows::heightForWidth(int width) const {
  return placeTabs(width).height;
}

QSize TabRows::sizeHint() const {
  return {width(), heightForWidth(width())};
}

// The minimum equals the hint, so a layout cannot squeeze the rows below what they need.
QSize TabRows::minimumSizeHint() const {
  return sizeHint();
}

QRect TabRows::placeOf(int index) const {
  const Placing placing = placeTabs(width());
  return index >= 0 && index < count() ? placing.places[static_cast<std::size_t>(index)] : QRect();
}

int TabRows::rowCount() const {
  return placeTabs(width()).rows;
}

void TabRows::paintEvent(QPaintEvent*) {
  const Placing placing = placeTabs(width());
  QStylePainter painter(this);
  const int current = currentIndex();
  QStyleOptionTabBarBase base;
  base.initFrom(this);
  base.shape = shape();
  const int overlap = style()->pixelMetric(QStyle::PM_TabBarBaseOverlap, nullptr, this);
  base.rect = QRect(0, height() - overlap, width(), overlap);
  base.tabBarRect = rect();
  if (current >= 0) base.selectedTabRect = placing.places[static_cast<std::size_t>(current)];
  painter.drawPrimitive(QStyle::PE_FrameTabBarBase, base);
  const auto draw = [&](int i) {
    const QRect place = placing.places[static_cast<std::size_t>(i)];
    QStyleOptionTab option;
    option.initFrom(this);
    option.shape = shape();
    option.text = tabText(i);
    option.rect = place;
    option.tabIndex = i;
    // Hover and focus are cleared for every tab; focus comes back only on the current tab while
    // the bar has focus.
    option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
    if (!isTabEnabled(i)) option.state &= ~QStyle::State_Enabled;
    if (i == current) {
      option.state |= QStyle::State_Selected;
      if (hasFocus()) option.state |= QStyle::State_HasFocus;
    }
    const auto sameRow = [&](int j) {
      return j >= 0 && j < count() && placing.places[static_cast<std::size_t>(j)].top() == place.top();
    };
    // Neighbours count only when they share this tab's top, so each row has its own Beginning and
    // End.
    const bool first = !sameRow(i - 1), last = !sameRow(i + 1);
    option.position = first && last ? QStyleOptionTab::OnlyOneTab
                      : first       ? QStyleOptionTab::Beginning
                      : last        ? QStyleOptionTab::End
                                    : QStyleOptionTab::Middle;
    option.selectedPosition = sameRow(i - 1) && i - 1 == current   ? QStyleOptionTab::PreviousIsSelected
                              : sameRow(i + 1) && i + 1 == current ? QStyleOptionTab::NextIsSelected
                                                                   : QStyleOptionTab::NotAdjacent;
    painter.drawControl(QStyle::CE_TabBarTab, option);
  };
  // The current tab last: it stands over its neighbours.
  for (int i = 0; i < count(); ++i)
    if (i != current) draw(i);
  if (current >= 0) draw(current);
}

void TabRows::mousePressEvent(QMouseEvent* event) {
  event->accept();
  // Other buttons are accepted and do nothing; a left press selects the first enabled tab whose
  // place holds the point, and a press elsewhere changes nothing.
  if (event->button() != Qt::LeftButton) return;
  const QPoint at = event->position().toPoint();
  const Placing placing = placeTabs(width());
  for (int i = 0; i < count(); ++i)
    if (isTabEnabled(i) && placing.places[static_cast<std::size_t>(i)].contains(at)) {
      setCurrentIndex(i);
      return;
    }
}

// The bar's own dragging and pressing follow its single row, which is not drawn.
void TabRows::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
}

void TabRows::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
}

}  // namespace wf::fw
