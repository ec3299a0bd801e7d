/*
 * Implements a list-view control on Qt widgets. A State record holds the columns, the items with
 * their cells, the image lists and any label edit under way. A ListCanvas scroll area inside the
 * control's widget draws one of the four views (icon, small icon, list, report). It turns presses,
 * double clicks and keys into window messages sent to the control, whose DefWindowProc selects
 * items or starts an edit. A text or image marked as a callback is fetched from the parent window
 * through WM_NOTIFY LVN_GETDISPINFO, and label answers are cached until SetItem, Update or
 * RedrawItems clears them. Changes to columns, texts, states and image lists end in refresh, which
 * resets the canvas's scroll ranges and repaints. listCellsInView hands the report view's cells,
 * as drawn, to the layout checks.
 */
#include "framework/list_ctrl.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStringList>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "accelerators.h"
#include "framework/virtual_keys.h"
#include "gdi_data.h"
#include "list_cells.h"
#include "wnd_widget.h"

IMPLEMENT_DYNAMIC(CListCtrl, CControlWnd)

namespace {

// The size of the buffer given to the owner in LVN_GETDISPINFO and used by GetItemText. A longer
// text comes back cut at 259 characters.
constexpr int kTextBuffer = 260;
// How many pixels either side of a column's right edge a press in the header starts resizing that
// column.
constexpr int kResizeGrip = 3;
constexpr int kLabelInset = 2;      // between a label's text and its cell's sides
constexpr int kIconLabelLines = 2;  // of an icon's label, but for the focused item's

// When callback is set, the owner supplies the text on request and `text` is not shown.
struct Cell {
  std::string text;
  bool callback = false;
};

QString listQs(const std::string& s) {
  return QString::fromStdString(s);
}

// Text too wide for its cell is cut at a character and ends in "…".
QString fitted(const QFontMetrics& metrics, const QString& text, int width) {
  // A text that fits comes back unchanged, without dots.
  if (metrics.horizontalAdvance(text) <= width) return text;
  const QString dots = QStringLiteral("\u2026");
  // Letters are dropped one at a time until the start plus "…" fits. This can reach nothing at
  // all, leaving "…" alone even when that is wider than `width`. Example: if "Paper J…" is the
  // longest start that fits, a trailing space is never left before the dots.
  qsizetype keep = text.size();
  while (keep > 0 && metrics.horizontalAdvance(text.left(keep) + dots) > width) --keep;
  while (keep > 0 && text[keep - 1].isSpace()) --keep;  // the dots follow a letter
  return text.left(keep) + dots;
}

// An icon's label as lines of `width`: broken at spaces, a word wider than
// the width broken where it must; beyond `maxLines` the last line shown ends
// in "…".
QStringList iconLabelLines(const QFontMetrics& metrics, const QString& text, int width, int maxLines) {
  // The text is trimmed, so leading and trailing spaces never make an empty line.
  QStringList lines;
  QString rest = text.trimmed();
  while (!rest.isEmpty() && lines.size() < maxLines) {
    // Once the last allowed line is reached, or the rest fits, that line is the rest fitted with
    // "…" if it is too wide, and the loop ends.
    if (lines.size() == maxLines - 1 || metrics.horizontalAdvance(rest) <= width) {
      lines << fitted(metrics, rest, width);
      break;
    }
    // Starting at one letter keeps the loop moving even when a single letter is wider than the
    // width.
    qsizetype end = 1;  // the longest start that fits, at least one letter
    while (end < rest.size() && metrics.horizontalAdvance(rest.left(end + 1)) <= width) ++end;
    // A space just after the fitting part also counts. Example: if "Colour la" of "Colour laser
    // printer" fits, then end is 9, the space at 6 is found, the line is "Colour" and the rest is
    // "laser printer".
    if (const qsizetype space = rest.left(end + 1).lastIndexOf(u' '); space > 0) end = space;
    lines << rest.left(end).trimmed();
    rest = rest.mid(end).trimmed();
  }
  return lines;
}

}  // namespace

// The control's whole data. The control owns it through state_, and the canvas reads it through
// its CListCtrl pointer.
struct CListCtrl::State {
  struct Column {
    std::string heading;
    // An LVCFMT_ value; in paint, only right and centre change the alignment of a sub-item's text.
    int format = LVCFMT_LEFT;
    int width = 0;
    // Which cell of each item this column shows. It is not shifted when columns are inserted or
    // deleted.
    int subItem = 0;
  };
  struct Item {
    std::vector<Cell> cells;  // by sub-item; 0 is the label
    // The owner's label as last asked: asked again only after the owner
    // says it changed (SetItem, Update, RedrawItems).
    std::optional<std::string> askedLabel;
    // May be I_IMAGECALLBACK, in which case labelText and GetItem ask the owner for the image.
    int image = 0;
    // LVIS_ bits. SetItemState keeps at most one item focused, and at most one selected in a
    // single-selection list.
    UINT state = 0;
    // The owner's value per item. SortItems compares by it, FindItem can search by it, and
    // notifications carry it.
    LPARAM param = 0;
  };
  std::vector<Column> columns;
  std::vector<Item> items;
  CImageList* normalImages = nullptr;
  CImageList* smallImages = nullptr;
  // While it is 0, listWidth falls back to smallCellWidth. SetColumnWidth in list view sets it.
  int listColumnWidth = 0;  // 0 until the widget knows its font
  int widestLabel = 0;      // in pixels, as last painted
  // Cleared by the canvasGone connection when the widget is destroyed. Methods that need the
  // canvas check it first.
  wf::fw::ListCanvas* canvas = nullptr;
  QMetaObject::Connection canvasGone;
  // Present only while a label edit runs; editedItem is the index of the item being edited.
  std::unique_ptr<CEdit> editor;
  int editedItem = -1;
  // Set while endLabelEdit runs, so a focus loss caused by destroying the editor does not end the
  // edit a second time.
  bool ending = false;
};

namespace wf::fw {

// Draws the items of one view and takes the user's clicks. Positions are in
// the viewport; the report view's header row is its top strip.
class ListCanvas : public QAbstractScrollArea {
 public:
  // Mouse tracking lets mouseMoveEvent switch to the resize cursor over a column edge with no
  // button held. StrongFocus lets clicks and Tab give the canvas the keys.
  explicit ListCanvas(CListCtrl* list) : list_(list) {
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
  }

  // The view is read from the control's style on every call, so a style change takes effect at the
  // next relayout and paint.
  DWORD view() const { return list_->GetStyle() & LVS_TYPEMASK; }
  CListCtrl::State& state() const { return *list_->state_; }
  // Without an image list, images count as 16 pixels (small) or 32 pixels (large) square.
  QSize smallImage() const { return imageSize(state().smallImages, 16); }
  QSize largeImage() const { return imageSize(state().normalImages, 32); }
  // Example: a font 15 pixels high with 16-pixel small images gives rows 20 pixels high.
  int rowHeight() const { return std::max(fontMetrics().height(), smallImage().height()) + 4; }
  // A header appears only in report view without LVS_NOCOLUMNHEADER, and is 8 pixels taller than
  // the font.
  int headerHeight() const {
    return view() == LVS_REPORT && !(list_->GetStyle() & LVS_NOCOLUMNHEADER) ? fontMetrics().height() + 8 : 0;
  }
  // The cell holds the image, two lines of label and a margin. Example: a 32-pixel image, a font
  // 15 pixels high and an average character of 6 give 72 by 72.
  QSize iconCell() const {
    return {std::max(largeImage().width() + 16, 12 * fontMetrics().averageCharWidth()),
            largeImage().height() + 2 * fontMetrics().height() + 10};
  }
  int defaultWidth() const { return smallImage().width() + 4 + 16 * fontMetrics().averageCharWidth(); }
  // Small Icons and List: as wide as the widest label, as far as the view's width allows.
  int smallCellWidth() const {
    // Example: a 16-pixel image and a widest label of 100 give 16 + 2 + 3 + 100 + 4 = 125 against
    // a default of 116, so 125, capped at the viewport's width. The minimum of 1 keeps perRow's
    // division from dividing by zero.
    const int wanted =
        std::max(defaultWidth(), smallImage().width() + 2 + 3 + state().widestLabel + 2 * kLabelInset);
    return std::max(1, std::min(wanted, viewport()->width()));
  }
  int listWidth() const { return state().listColumnWidth > 0 ? state().listColumnWidth : smallCellWidth(); }
  int itemCount() const { return static_cast<int>(state().items.size()); }
  int totalColumnWidth() const {
    int sum = 0;
    for (const auto& c : state().columns) sum += c.width;
    return sum;
  }
  int perRow() const {
    const int cell = view() == LVS_ICON ? iconCell().width() : smallCellWidth();
    // At least one per row and per column, however narrow or short the viewport is.
    return std::max(1, viewport()->width() / cell);
  }
  int perColumn() const { return std::max(1, viewport()->height() / rowHeight()); }

  // The item's whole rectangle in the viewport, scrolling applied.
  QRect itemRect(int index) const {
    // Report rows start under the header; the vertical bar counts rows and the horizontal bar
    // counts pixels. List view fills columns top to bottom, and its horizontal bar counts columns.
    // The icon views fill rows left to right, and their vertical bar counts rows. Example: in list
    // view with 5 items per column, item 12 lies in column 2, row 2.
    const int rh = rowHeight();
    switch (view()) {
      case LVS_REPORT:
        return {-horizontalScrollBar()->value(), headerHeight() + (index - verticalScrollBar()->value()) * rh,
                std::max(totalColumnWidth(), viewport()->width()), rh};
      case LVS_LIST:
        return {(index / perColumn() - horizontalScrollBar()->value()) * listWidth(),
                (index % perColumn()) * rh, listWidth(), rh};
      default: {
        const QSize cell = view() == LVS_ICON ? iconCell() : QSize(smallCellWidth(), rh);
        return {(index % perRow()) * cell.width(),
                (index / perRow() - verticalScrollBar()->value()) * cell.height(), cell.width(),
                cell.height()};
      }
    }
  }
  // In icon view the image is centred across the top of the cell, 2 pixels down. Elsewhere it sits
  // 2 pixels from the left, centred down the row.
  QRect iconRect(int index) const {
    const QRect r = itemRect(index);
    if (view() == LVS_ICON) {
      const QSize s = largeImage();
      return {r.left() + (r.width() - s.width()) / 2, r.top() + 2, s.width(), s.height()};
    }
    const QSize s = smallImage();
    return {r.left() + 2, r.top() + (r.height() - s.height()) / 2, s.width(), s.height()};
  }
  // In icon view the label is the part of the cell below the image, after a 3-pixel gap. Elsewhere
  // it runs from 3 pixels right of the image to the item's right edge. In report view it ends at
  // column 0's edge instead, or at the row's edge when there are no columns.
  QRect labelRect(int index) const {
    const QRect r = itemRect(index);
    const QRect icon = iconRect(index);
    if (view() == LVS_ICON) return {r.left(), icon.bottom() + 3, r.width(), r.bottom() - icon.bottom() - 3};
    const int right = view() == LVS_REPORT
                          ? r.left() + (state().columns.empty() ? r.width() : columnWidthAt(0))
                          : r.right();
    return QRect(QPoint(icon.right() + 3, r.top()), QPoint(right, r.bottom()));
  }
  int columnWidthAt(int column) const { return state().columns[static_cast<std::size_t>(column)].width; }
  // In viewport pixels: the widths of the earlier columns minus the horizontal scroll. It is
  // negative when the column is scrolled off to the left.
  int columnLeft(int column) const {
    int x = -horizontalScrollBar()->value();
    for (int c = 0; c < column; ++c) x += columnWidthAt(c);
    return x;
  }

  int itemAt(QPoint p) const {
    // A point in the header hits no item. In report view the row spans the viewport, but a point
    // right of the last column still misses.
    if (p.y() < headerHeight()) return -1;
    for (int i : visibleItems())
      if (itemRect(i).contains(p) && (view() != LVS_REPORT || p.x() < columnLeft(0) + totalColumnWidth()))
        return i;
    return -1;
  }

  // The items any part of which lies in the viewport.
  std::vector<int> visibleItems() const {
    // Report view looks only at the rows from the top index to one past a page, which covers a
    // partly shown last row. Example: 100 pixels of rows at 20 each look at the top row and the
    // five after it. The other views test every item.
    std::vector<int> shown;
    const QRect area(0, headerHeight(), viewport()->width(), viewport()->height() - headerHeight());
    int first = 0, last = itemCount() - 1;
    if (view() == LVS_REPORT) {
      first = verticalScrollBar()->value();
      last = std::min(last, first + (area.height() + rowHeight() - 1) / rowHeight());
    }
    for (int i = first; i <= last; ++i)
      if (itemRect(i).intersects(area)) shown.push_back(i);
    return shown;
  }

  void relayout() {
    // Scroll units differ by view: rows and pixels in report view, columns in list view, rows of
    // cells in the icon views. Example: 30 report rows of 20 pixels under a 23-pixel header in 220
    // pixels give 197 / 20 = 9 rows a page, so a range of 0 to 21.
    const int n = itemCount();
    QScrollBar* v = verticalScrollBar();
    QScrollBar* h = horizontalScrollBar();
    switch (view()) {
      case LVS_REPORT:
        v->setRange(0, std::max(0, n - (viewport()->height() - headerHeight()) / rowHeight()));
        v->setPageStep(std::max(1, (viewport()->height() - headerHeight()) / rowHeight()));
        h->setRange(0, std::max(0, totalColumnWidth() - viewport()->width()));
        h->setPageStep(std::max(1, viewport()->width()));
        break;
      case LVS_LIST: {
        const int columns = (n + perColumn() - 1) / perColumn();
        v->setRange(0, 0);
        h->setRange(0, std::max(0, columns - viewport()->width() / listWidth()));
        h->setPageStep(1);
        break;
      }
      default: {
        const int rows = (n + perRow() - 1) / perRow();
        const int cellHeight = view() == LVS_ICON ? iconCell().height() : rowHeight();
        v->setRange(0, std::max(0, rows - viewport()->height() / cellHeight));
        v->setPageStep(1);
        h->setRange(0, 0);
        break;
      }
    }
    viewport()->update();
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QAbstractScrollArea::resizeEvent(e);
    relayout();
  }
  // Positions are computed from the scroll values at paint time, so scrolling only needs a repaint
  // and no pixels are moved.
  void scrollContentsBy(int, int) override { viewport()->update(); }

  // The label's text, asked of the owner when it keeps it and has not
  // answered since its last change.
  std::string labelText(int index, int* image = nullptr) const {
    // A callback label is asked of the owner only while no answer is cached, and the answer is
    // then cached. The image is asked only when the caller wants it and the item's image is
    // I_IMAGECALLBACK; image answers are never cached.
    auto& item = state().items[static_cast<std::size_t>(index)];
    const Cell& label = item.cells.front();
    const bool askText = label.callback && !item.askedLabel;
    std::string text = label.callback && item.askedLabel ? *item.askedLabel : label.text;
    int picture = item.image;
    const UINT ask = (askText ? LVIF_TEXT : 0) | (image && item.image == I_IMAGECALLBACK ? LVIF_IMAGE : 0);
    if (ask) list_->askOwner(index, 0, ask, text, picture);
    if (askText) item.askedLabel = text;
    if (image) *image = picture;
    return text;
  }

  // Small Icons and List size their cells by the widest label: measured
  // before each paint, from the labels as last asked.
  void measureLabels() {
    // Only Small Icons, and List without a width set by SetColumnWidth, size their cells by the
    // labels. The other views return at once.
    if (view() != LVS_SMALLICON && !(view() == LVS_LIST && state().listColumnWidth <= 0)) return;
    int widest = 0;
    for (int i = 0; i < itemCount(); ++i)
      widest = std::max(widest, fontMetrics().horizontalAdvance(listQs(labelText(i))));
    // relayout schedules another paint, which measures again. Returning when the width is
    // unchanged keeps that from repeating without end.
    if (widest == state().widestLabel) return;
    state().widestLabel = widest;
    relayout();
  }

  // An icon's label: its lines, and where they go (the focused item's may
  // reach below its cell, over the items there).
  struct IconLabel {
    QStringList lines;
    QRect area;
  };
  // A focused label may take up to 65536 lines, and its area grows downward to fit them but never
  // shrinks below the label rectangle. Any other label gets two lines, the second ending in "…" if
  // the text runs on.
  IconLabel iconLabel(int index, const QString& text, bool whole) const {
    const QRect r = labelRect(index);
    const int width = r.width() - 2 * kLabelInset;
    IconLabel label{iconLabelLines(fontMetrics(), text, width, whole ? 1 << 16 : kIconLabelLines), r};
    if (whole)
      label.area.setHeight(
          std::max(r.height(), static_cast<int>(label.lines.size()) * fontMetrics().height() + 2));
    return label;
  }

  // A report view's cell as drawn: its text fitted to the part of its room
  // that lies in view, so that a cell running past the view's edge ends in
  // "…" where it is cut, never in a digit that hides the rest.
  ListCell reportCell(int index, int column) const {
    // Column 0's room is the label rectangle less the inset on both sides. Another column's room
    // is the column's rectangle in the row, 3 pixels in on each side. A sub-item with no cell of
    // its own shows empty. Example: a room from x = -20 to 79 is fitted to its part in view, from
    // 0 to 79, which is 80 pixels wide, not 100.
    ListCell cell{index, column, {}, {}, {}};
    if (column == 0) {
      cell.text = listQs(labelText(index));
      cell.room = labelRect(index).adjusted(kLabelInset, 0, -kLabelInset, 0);
    } else {
      const auto& item = state().items[static_cast<std::size_t>(index)];
      const auto& c = state().columns[static_cast<std::size_t>(column)];
      std::string text;
      if (static_cast<std::size_t>(c.subItem) < item.cells.size()) {
        const Cell& held = item.cells[static_cast<std::size_t>(c.subItem)];
        text = held.text;
        int unused = 0;
        if (held.callback) list_->askOwner(index, c.subItem, LVIF_TEXT, text, unused);
      }
      cell.text = listQs(text);
      // A sub-item's text keeps a narrow inset: its column is sized in average
      // character widths and a status such as "Paper Jam" just fills it.
      cell.room = QRect(columnLeft(column), itemRect(index).top(), c.width, rowHeight()).adjusted(3, 0, -3, 0);
    }
    cell.drawn = fitted(fontMetrics(), cell.text, shownPart(cell.room).width());
    return cell;
  }
  // The part of `room` in view across.
  QRect shownPart(const QRect& room) const {
    // Only the horizontal sides are clipped, to 0 and the viewport's last column of pixels.
    // Callers check cellInView first, so the result is not empty.
    return QRect(QPoint(std::max(room.left(), 0), room.top()),
                 QPoint(std::min(room.right(), viewport()->width() - 1), room.bottom()));
  }
 public:
  ListCellsInView cellsInView() const {
    // Only report view has cells. The other views report the viewport and font with no cells.
    ListCellsInView shown{viewport()->rect(), font(), {}};
    if (view() != LVS_REPORT) return shown;
    for (int i : visibleItems())
      for (int c = 0; c < static_cast<int>(state().columns.size()); ++c)
        if (cellInView(c)) shown.cells.push_back(reportCell(i, c));
    return shown;
  }

 protected:
  bool cellInView(int column) const {
    // A column of zero width, or one scrolled wholly off either side, is left out of both painting
    // and the layout checks.
    return columnWidthAt(column) > 0 && columnLeft(column) < viewport()->width() &&
           columnLeft(column) + columnWidthAt(column) > 0;
  }

  void paintEvent(QPaintEvent*) override {
    // Labels are measured first, so the cell sizes used by the positions below match the labels as
    // they are now.
    measureLabels();
    QPainter painter(viewport());
    // Each image is taken from its list once per paint and then converted; the extracted icon is
    // destroyed right after conversion.
    std::map<std::pair<CImageList*, int>, QImage> pictures;  // once per paint
    auto picture = [&](CImageList* list, int index) -> QImage {
      if (!list || index < 0 || index >= list->GetImageCount()) return {};
      auto& p = pictures[{list, index}];
      if (p.isNull()) {
        HICON icon = list->ExtractIcon(index);
        p = iconImage(icon);
        DestroyIcon(icon);
      }
      return p;
    };
    const QPalette& pal = palette();
    std::vector<int> items = visibleItems();
    // The focused icon's whole label lies over the items below it: drawn last.
    const auto focused = std::find_if(items.begin(), items.end(), [&](int i) {
      return view() == LVS_ICON && hasFocus() &&
             (state().items[static_cast<std::size_t>(i)].state & LVIS_FOCUSED);
    });
    // The rotation moves only the focused item to the end and keeps the others in order.
    if (focused != items.end()) std::rotate(focused, focused + 1, items.end());
    for (int i : items) {
      const auto& item = state().items[static_cast<std::size_t>(i)];
      const bool selected = item.state & LVIS_SELECTED;
      const bool reportView = view() == LVS_REPORT;
      // In report view, the label needs column 0 to exist and be in view. In the other views the
      // label is always drawn.
      const bool labelShown = !reportView || (!state().columns.empty() && cellInView(0));
      // Column 0 (or the only cell of the other views): label and image.
      if (labelShown || !reportView) {
        int image = 0;
        const QString text = listQs(labelText(i, &image));
        CImageList* images = view() == LVS_ICON ? state().normalImages : state().smallImages;
        const QImage pic = picture(images, image);
        if (!pic.isNull()) painter.drawImage(iconRect(i).topLeft(), pic);
        const bool focusShown = item.state & LVIS_FOCUSED && hasFocus();
        const QColor ink = selected ? pal.highlightedText().color() : pal.text().color();
        if (view() == LVS_ICON) {
          const IconLabel label = iconLabel(i, text, focusShown);
          // The label's area is filled first, so a focused label that reaches below its cell
          // covers the items it overlaps.
          painter.fillRect(label.area, selected ? pal.highlight() : pal.base());
          painter.setPen(ink);
          QRect line = label.area.adjusted(kLabelInset, 0, -kLabelInset, 0);
          line.setHeight(fontMetrics().height());
          for (const QString& shown : label.lines) {
            painter.drawText(line, Qt::AlignHCenter | Qt::AlignTop, shown);
            line.translate(0, line.height());
          }
          if (focusShown) painter.drawRect(label.area.adjusted(0, 0, -1, -1));
        } else {
          const QRect r = labelRect(i);
          if (selected) painter.fillRect(r, pal.highlight());
          painter.setPen(ink);
          // The label is fitted to its part in view, so a label cut by horizontal scrolling ends
          // in "…".
          const QRect textRect = shownPart(r.adjusted(kLabelInset, 0, -kLabelInset, 0));
          painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                           fitted(fontMetrics(), text, textRect.width()));
          if (focusShown) painter.drawRect(r.adjusted(0, 0, -1, -1));
        }
      }
      // Only report view has sub-item columns.
      if (!reportView) continue;
      for (int c = 1; c < static_cast<int>(state().columns.size()); ++c) {
        if (!cellInView(c)) continue;
        const int format = state().columns[static_cast<std::size_t>(c)].format;
        const ListCell cell = reportCell(i, c);
        painter.setPen(pal.text().color());
        // Column formats other than right and centre draw left-aligned.
        const int align = (format == LVCFMT_RIGHT    ? Qt::AlignRight
                           : format == LVCFMT_CENTER ? Qt::AlignHCenter
                                                     : Qt::AlignLeft) |
                          Qt::AlignVCenter;
        painter.drawText(shownPart(cell.room), align, cell.drawn);
      }
    }
    // The header strip is drawn after the rows, over anything the rows painted in that strip.
    if (headerHeight()) {
      const QRect strip(0, 0, viewport()->width(), headerHeight());
      painter.fillRect(strip, pal.button());
      painter.setPen(pal.buttonText().color());
      for (int c = 0; c < static_cast<int>(state().columns.size()); ++c) {
        const QRect r(columnLeft(c), 0, columnWidthAt(c), headerHeight());
        if (r.width() <= 0) continue;
        // Headings sit 6 pixels in from each side of their column, and a line marks each column's
        // right edge.
        const QRect textRect = r.adjusted(6, 0, -6, 0);
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                         fitted(fontMetrics(), listQs(state().columns[static_cast<std::size_t>(c)].heading),
                                textRect.width()));
        painter.drawLine(r.topRight(), r.bottomRight());
      }
    }
  }

  void mousePressEvent(QMouseEvent* e) override {
    setFocus(Qt::MouseFocusReason);
    const QPoint p = e->position().toPoint();
    // In the header only the left button acts: near a column edge it starts a resize, and
    // elsewhere on a column it sends LVN_COLUMNCLICK unless the style has LVS_NOSORTHEADER.
    if (p.y() < headerHeight()) {
      if (e->button() != Qt::LeftButton) return;
      if (const int grip = columnEdgeAt(p.x()); grip >= 0) {
        resizing_ = grip;
        return;
      }
      if (const int column = columnAt(p.x()); column >= 0 && !(list_->GetStyle() & LVS_NOSORTHEADER))
        list_->columnClicked(column);
      return;
    }
    // Middle and other buttons on the item area do nothing.
    if (e->button() != Qt::LeftButton && e->button() != Qt::RightButton) return;
    // Through the control's window: its owner may handle the click before
    // (or instead of) the control's own selection.
    mouse(e->button() == Qt::LeftButton ? WM_LBUTTONDOWN : WM_RBUTTONDOWN, e);
    e->ignore();  // the window hears of the click too
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    // Sent to the window as WM_LBUTTONDBLCLK, which the control's own DefWindowProc does nothing
    // with, so only a handler of that message acts on it.
    if (e->position().y() < headerHeight() || e->button() != Qt::LeftButton) return;
    mouse(WM_LBUTTONDBLCLK, e);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    const int x = e->position().toPoint().x();
    if (resizing_ >= 0) {
      // The new width is the pointer's distance from the column's left edge, never below 0;
      // SetColumnWidth then relays out and repaints.
      list_->SetColumnWidth(resizing_, std::max(0, x - columnLeft(resizing_)));
      return;
    }
    viewport()->setCursor(e->position().y() < headerHeight() && columnEdgeAt(x) >= 0 ? Qt::SplitHCursor
                                                                                     : Qt::ArrowCursor);
  }
  // Any button's release ends a resize.
  void mouseReleaseEvent(QMouseEvent*) override { resizing_ = -1; }
  void keyPressEvent(QKeyEvent* e) override {
    const bool edits = e->key() == Qt::Key_F2 && (list_->GetStyle() & LVS_EDITLABELS);
    const HWND hwnd = list_->m_hWnd;
    const LPARAM repeat = 1;
    // Keys with a virtual-key code go to the window as WM_KEYDOWN. A printable character, or
    // Enter, also goes as WM_CHAR, but only if the window still exists after WM_KEYDOWN was
    // handled.
    if (const WORD vk = wf::fw::virtualKey(e->key())) ::SendMessage(hwnd, WM_KEYDOWN, vk, repeat);
    const QString text = e->text();
    if (text.size() == 1 && (text[0].unicode() >= 0x20 || text[0] == QChar('\r')) && ::IsWindow(hwnd))
      ::SendMessage(hwnd, WM_CHAR, text[0].unicode(), repeat);
    // F2 that starts an edit stays here. Every other key is ignored, so the parent widget gets it
    // too.
    if (edits) return;
    e->ignore();  // the window's own keys
  }

 private:
  static QSize imageSize(CImageList* list, int fallback) {
    if (!list) return {fallback, fallback};
    const CSize s = list->GetImageSize();
    return {s.cx, s.cy};
  }
  int columnAt(int x) const {
    for (int c = 0; c < static_cast<int>(state().columns.size()); ++c)
      if (x >= columnLeft(c) && x < columnLeft(c) + columnWidthAt(c)) return c;
    return -1;
  }
  int columnEdgeAt(int x) const {
    // Returns the first column whose right edge lies within 3 pixels of x; a zero-width column
    // cannot be grabbed. Example: column 0 from 0 to 100 is grabbed for x from 97 to 103.
    for (int c = 0; c < static_cast<int>(state().columns.size()); ++c)
      if (columnWidthAt(c) > 0 && std::abs(x - (columnLeft(c) + columnWidthAt(c))) <= kResizeGrip) return c;
    return -1;
  }

  // MK_ flags of the buttons and keys held with this event.
  static UINT keyFlags(const QMouseEvent* e) {
    UINT flags = 0;
    if (e->buttons() & Qt::LeftButton) flags |= MK_LBUTTON;
    if (e->buttons() & Qt::RightButton) flags |= MK_RBUTTON;
    if (e->buttons() & Qt::MiddleButton) flags |= MK_MBUTTON;
    if (e->modifiers() & Qt::ShiftModifier) flags |= MK_SHIFT;
    if (e->modifiers() & Qt::ControlModifier) flags |= MK_CONTROL;
    return flags;
  }
  void mouse(UINT message, QMouseEvent* e) {
    // The point is mapped from the viewport to the control's widget, where window coordinates are
    // measured. Each coordinate is packed as a WORD; DefWindowProc reads them back as signed
    // 16-bit values, so negative positions survive.
    const QPoint p = viewport()->mapTo(wf::fw::widgetOf(list_->m_hWnd), e->position().toPoint());
    ::SendMessage(list_->m_hWnd, message, keyFlags(e),
                  static_cast<LPARAM>(MAKELONG(static_cast<WORD>(p.x()), static_cast<WORD>(p.y()))));
  }

  CListCtrl* list_;
  int resizing_ = -1;
};

ListCellsInView listCellsInView(QWidget* frame) {
  if (!frame) return {};
  // Found by its type: other controls hold scroll areas too.
  for (auto* area : frame->findChildren<QAbstractScrollArea*>(Qt::FindDirectChildrenOnly))
    if (auto* canvas = dynamic_cast<ListCanvas*>(area)) return canvas->cellsInView();
  return {};
}

}  // namespace wf::fw

using wf::fw::ListCanvas;

CListCtrl::CListCtrl() : state_(std::make_unique<State>()) {}
CListCtrl::~CListCtrl() {
  // The widget may outlive this object by a turn of the loop.
  QObject::disconnect(state_->canvasGone);
}

BOOL CListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  // WS_CHILD is always added. Without a parent, the window is created with no parent handle.
  return CreateEx(0, WC_LISTVIEW, "", style | WS_CHILD, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, parent ? parent->m_hWnd : 0, id);
}

void CListCtrl::buildWidget() {
  // The canvas fills the control's widget with no margin. Focus given to the control's widget
  // passes to the canvas, and context menu requests go to the parent widget.
  QWidget* frame = wf::fw::widgetOf(m_hWnd);
  auto* canvas = new ListCanvas(this);
  auto* layout = new QHBoxLayout(frame);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(canvas);
  frame->setFocusProxy(canvas);
  canvas->setContextMenuPolicy(Qt::NoContextMenu);
  state_->canvas = canvas;
  // Clears State's pointer when the canvas is destroyed, so later calls skip the canvas rather
  // than use a dead widget.
  state_->canvasGone =
      QObject::connect(canvas, &QObject::destroyed, [state = state_.get()] { state->canvas = nullptr; });
  // Sets the scroll ranges for any columns and items added before the widget existed.
  canvas->relayout();
}

void CListCtrl::styleChanged(DWORD) {
  refresh();
}

void CListCtrl::refresh() const {
  if (state_->canvas) state_->canvas->relayout();
}

LRESULT CListCtrl::notify(UINT code, NMHDR* header) const {
  // Without a parent nothing is sent and 0 is returned. Otherwise the header is filled from this
  // control and the parent's reply to WM_NOTIFY is returned.
  CWnd* parent = GetParent();
  if (!parent) return 0;
  header->hwndFrom = m_hWnd;
  header->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
  header->code = code;
  return parent->SendMessage(WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header));
}

void CListCtrl::askOwner(int index, int subItem, UINT mask, std::string& text, int& image) const {
  NMLVDISPINFO info;
  // The owner may write into the zeroed buffer or point pszText at its own text.
  char buffer[kTextBuffer] = {};
  info.item.mask = mask;
  info.item.iItem = index;
  info.item.iSubItem = subItem;
  info.item.lParam = state_->items[static_cast<std::size_t>(index)].param;
  info.item.pszText = buffer;
  info.item.cchTextMax = kTextBuffer;
  // The current image is passed in, so an owner that leaves iImage alone leaves the image
  // unchanged.
  info.item.iImage = image;
  notify(LVN_GETDISPINFO, &info.hdr);
  if (mask & LVIF_TEXT) {
    // The last byte is forced to end the string, so an owner that fills all 260 bytes cannot make
    // the copy run past the buffer.
    buffer[kTextBuffer - 1] = '\0';
    // A null answer, or an answer still marked LPSTR_TEXTCALLBACK, gives an empty text.
    text = info.item.pszText && info.item.pszText != LPSTR_TEXTCALLBACK ? info.item.pszText : "";
  }
  if (mask & LVIF_IMAGE) image = info.item.iImage;
}

void CListCtrl::columnClicked(int column) const {
  NMLISTVIEW info;
  // A column click names no item, only the column.
  info.iItem = -1;
  info.iSubItem = column;
  notify(LVN_COLUMNCLICK, &info.hdr);
}

LRESULT CListCtrl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
      // Decoded as signed 16-bit values, matching how ListCanvas::mouse packed them.
      const CPoint point{static_cast<std::int16_t>(LOWORD(lParam)),
                         static_cast<std::int16_t>(HIWORD(lParam))};
      const int index = HitTest(point);
      // A right click on a selected item keeps the selection for its menu.
      if (message == WM_RBUTTONDOWN && index >= 0 && GetItemState(index, LVIS_SELECTED)) {
        SetItemState(index, LVIS_FOCUSED, LVIS_FOCUSED);
        return 0;
      }
      userClick(index, (wParam & MK_CONTROL) != 0);
      return 0;
    }
    case WM_KEYDOWN:
      // WM_KEYDOWN is handled only for F2, which edits the focused item. GetNextItem may return
      // -1, which EditLabel refuses.
      if (wParam == VK_F2 && (GetStyle() & LVS_EDITLABELS)) EditLabel(GetNextItem(-1, LVNI_FOCUSED));
      return 0;
    case WM_LBUTTONDBLCLK:
    case WM_CHAR:
      return 0;
    default:
      return CControlWnd::DefWindowProc(message, wParam, lParam);
  }
}

void CListCtrl::userClick(int index, bool toggle) {
  // A click on no item clears every selection.
  if (index < 0) {
    SetItemState(-1, 0, LVIS_SELECTED);
    return;
  }
  const bool single = GetStyle() & LVS_SINGLESEL;
  // Ctrl toggles the item only in a multiple-selection list. Otherwise the click leaves that one
  // item selected. In every case the clicked item takes the focus from any other.
  if (toggle && !single) {
    SetItemState(index, GetItemState(index, LVIS_SELECTED) ^ LVIS_SELECTED, LVIS_SELECTED);
  } else {
    SetItemState(-1, 0, LVIS_SELECTED);
    SetItemState(index, LVIS_SELECTED, LVIS_SELECTED);
  }
  SetItemState(index, LVIS_FOCUSED, LVIS_FOCUSED);
}

// ---- Columns ----

int CListCtrl::InsertColumn(int column, const LVCOLUMN* info) {
  // A column past the end is appended. Without LVCF_WIDTH a column is 0 wide, so it is neither
  // drawn nor hit, and a negative width becomes 0.
  if (!info || column < 0) return -1;
  State::Column made;
  if (info->mask & LVCF_TEXT && info->pszText) made.heading = info->pszText;
  if (info->mask & LVCF_FMT) made.format = info->fmt;
  made.width = info->mask & LVCF_WIDTH ? std::max(0, info->cx) : 0;
  column = std::min(column, static_cast<int>(state_->columns.size()));
  // Without LVCF_SUBITEM, the column shows the sub-item equal to its final position.
  made.subItem = info->mask & LVCF_SUBITEM ? info->iSubItem : column;
  state_->columns.insert(state_->columns.begin() + column, made);
  refresh();
  return column;
}

int CListCtrl::InsertColumn(int column, LPCSTR heading, int format, int width, int subItem) {
  LVCOLUMN info;
  info.mask = LVCF_TEXT | LVCF_FMT;
  info.pszText = const_cast<LPSTR>(heading);
  info.fmt = format;
  info.mask |= LVCF_WIDTH;
  // A negative width means ten average characters of the application font. Example: 6-pixel
  // characters give 60 pixels.
  info.cx = width >= 0 ? width : 10 * QFontMetrics(QApplication::font()).averageCharWidth();
  if (subItem >= 0) {
    info.mask |= LVCF_SUBITEM;
    info.iSubItem = subItem;
  }
  return InsertColumn(column, &info);
}

BOOL CListCtrl::DeleteColumn(int column) {
  // Items keep their cells, so a later column naming the same sub-item still shows the old text.
  if (column < 0 || column >= static_cast<int>(state_->columns.size())) return FALSE;
  state_->columns.erase(state_->columns.begin() + column);
  refresh();
  return TRUE;
}

int CListCtrl::GetColumnCount() const {
  return static_cast<int>(state_->columns.size());
}

CString CListCtrl::GetColumnHeading(int column) const {
  if (column < 0 || column >= GetColumnCount()) return CString();
  return CString(state_->columns[static_cast<std::size_t>(column)].heading.c_str());
}

int CListCtrl::GetColumnWidth(int column) const {
  // In list view every column index gives the one list column's width: the canvas's effective
  // width, or the stored value before a canvas exists.
  if ((GetStyle() & LVS_TYPEMASK) == LVS_LIST)
    return state_->canvas ? state_->canvas->listWidth() : state_->listColumnWidth;
  if (column < 0 || column >= static_cast<int>(state_->columns.size())) return 0;
  return state_->columns[static_cast<std::size_t>(column)].width;
}

BOOL CListCtrl::SetColumnWidth(int column, int width) {
  if ((GetStyle() & LVS_TYPEMASK) == LVS_LIST) {
    // List view has only column 0, whose width is at least 1. Other views clamp widths at 0.
    if (column != 0) return FALSE;
    state_->listColumnWidth = std::max(1, width);
  } else {
    if (column < 0 || column >= static_cast<int>(state_->columns.size())) return FALSE;
    state_->columns[static_cast<std::size_t>(column)].width = std::max(0, width);
  }
  refresh();
  return TRUE;
}

// ---- Items ----

int CListCtrl::GetItemCount() const {
  return static_cast<int>(state_->items.size());
}

int CListCtrl::InsertItem(const LVITEM* info) {
  // Only sub-item 0 can be inserted. An index past the end is appended, and the index actually
  // used is returned.
  if (!info || info->iItem < 0 || info->iSubItem != 0) return -1;
  State::Item item;
  item.cells.resize(1);
  if (info->mask & LVIF_TEXT) {
    item.cells[0].callback = info->pszText == LPSTR_TEXTCALLBACK;
    // A null text with LVIF_TEXT leaves the label empty.
    if (!item.cells[0].callback && info->pszText) item.cells[0].text = info->pszText;
  }
  if (info->mask & LVIF_IMAGE) item.image = info->iImage;
  if (info->mask & LVIF_PARAM) item.param = info->lParam;
  const int index = std::min(info->iItem, GetItemCount());
  state_->items.insert(state_->items.begin() + index, std::move(item));
  // The state is set after the insertion, so the focus and single-selection rules clear those bits
  // on the other items.
  if (info->mask & LVIF_STATE) SetItemState(index, info->state, info->stateMask);
  refresh();
  NMLISTVIEW inserted;
  inserted.iItem = index;
  inserted.lParam = state_->items[static_cast<std::size_t>(index)].param;
  // The owner hears of the insertion only after the item is in place, with its final index and
  // param.
  notify(LVN_INSERTITEM, &inserted.hdr);
  return index;
}

int CListCtrl::InsertItem(int index, LPCSTR text) {
  return InsertItem(LVIF_TEXT, index, text, 0, 0, 0, 0);
}

int CListCtrl::InsertItem(int index, LPCSTR text, int image) {
  return InsertItem(LVIF_TEXT | LVIF_IMAGE, index, text, 0, 0, image, 0);
}

int CListCtrl::InsertItem(UINT mask, int index, LPCSTR text, UINT state, UINT stateMask, int image,
                          LPARAM lParam) {
  LVITEM item;
  item.mask = mask;
  item.iItem = index;
  item.pszText = const_cast<LPSTR>(text);
  item.state = state;
  item.stateMask = stateMask;
  item.iImage = image;
  item.lParam = lParam;
  return InsertItem(&item);
}

// Items after the deleted one move down an index. No notification is sent.
BOOL CListCtrl::DeleteItem(int index) {
  if (index < 0 || index >= GetItemCount()) return FALSE;
  state_->items.erase(state_->items.begin() + index);
  refresh();
  return TRUE;
}

BOOL CListCtrl::DeleteAllItems() {
  state_->items.clear();
  refresh();
  return TRUE;
}

BOOL CListCtrl::GetItem(LVITEM* info) const {
  // A sub-item past the item's cells reads as empty text.
  if (!info || info->iItem < 0 || info->iItem >= GetItemCount() || info->iSubItem < 0) return FALSE;
  const auto& item = state_->items[static_cast<std::size_t>(info->iItem)];
  std::string text;
  int image = item.image;
  UINT ask = 0;
  if (info->mask & LVIF_TEXT) {
    if (static_cast<std::size_t>(info->iSubItem) < item.cells.size()) {
      const Cell& cell = item.cells[static_cast<std::size_t>(info->iSubItem)];
      text = cell.text;
      if (cell.callback) ask |= LVIF_TEXT;
    }
  }
  // The owner is asked only for a callback text, and for the label's image when it is
  // I_IMAGECALLBACK.
  if (info->mask & LVIF_IMAGE && info->iSubItem == 0 && item.image == I_IMAGECALLBACK) ask |= LVIF_IMAGE;
  if (ask) askOwner(info->iItem, info->iSubItem, ask, text, image);
  if (info->mask & LVIF_TEXT && info->pszText && info->cchTextMax > 0) {
    // The text is cut to fit cchTextMax including its terminator. Example: cchTextMax 5 turns
    // "Printer" into "Prin".
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(info->cchTextMax - 1));
    std::copy_n(text.begin(), n, info->pszText);
    info->pszText[n] = '\0';
  }
  if (info->mask & LVIF_IMAGE) info->iImage = image;
  if (info->mask & LVIF_PARAM) info->lParam = item.param;
  // Only the state bits named in stateMask are returned.
  if (info->mask & LVIF_STATE) info->state = item.state & info->stateMask;
  return TRUE;
}

BOOL CListCtrl::SetItem(const LVITEM* info) {
  if (!info || info->iItem < 0 || info->iItem >= GetItemCount() || info->iSubItem < 0) return FALSE;
  auto& item = state_->items[static_cast<std::size_t>(info->iItem)];
  if (info->mask & LVIF_TEXT) {
    // Setting a sub-item grows the item's cells to reach it; the cells in between stay empty.
    if (item.cells.size() <= static_cast<std::size_t>(info->iSubItem)) item.cells.resize(info->iSubItem + 1u);
    Cell& cell = item.cells[static_cast<std::size_t>(info->iSubItem)];
    cell.callback = info->pszText == LPSTR_TEXTCALLBACK;
    cell.text = !cell.callback && info->pszText ? info->pszText : "";
    // A new label drops the cached callback answer, so the owner is asked again at the next paint.
    if (info->iSubItem == 0) item.askedLabel.reset();
  }
  // The image and param belong to the item, so they are taken only when setting sub-item 0.
  if (info->iSubItem == 0) {
    if (info->mask & LVIF_IMAGE) item.image = info->iImage;
    if (info->mask & LVIF_PARAM) item.param = info->lParam;
  }
  if (info->mask & LVIF_STATE) SetItemState(info->iItem, info->state, info->stateMask);
  refresh();
  return TRUE;
}

CString CListCtrl::GetItemText(int index, int subItem) const {
  char buffer[kTextBuffer] = {};
  LVITEM item;
  item.mask = LVIF_TEXT;
  item.iItem = index;
  item.iSubItem = subItem;
  item.pszText = buffer;
  item.cchTextMax = kTextBuffer;
  // If GetItem fails, for example because the index is out of range, the text is empty.
  return GetItem(&item) ? CString(buffer) : CString();
}

BOOL CListCtrl::SetItemText(int index, int subItem, LPCSTR text) {
  LVITEM item;
  item.mask = LVIF_TEXT;
  item.iItem = index;
  item.iSubItem = subItem;
  item.pszText = const_cast<LPSTR>(text);
  return SetItem(&item);
}

DWORD_PTR CListCtrl::GetItemData(int index) const {
  // An index out of range gives 0, the same as a stored 0.
  if (index < 0 || index >= GetItemCount()) return 0;
  return static_cast<DWORD_PTR>(state_->items[static_cast<std::size_t>(index)].param);
}

BOOL CListCtrl::SetItemData(int index, DWORD_PTR data) {
  if (index < 0 || index >= GetItemCount()) return FALSE;
  // No refresh, since param is never drawn.
  state_->items[static_cast<std::size_t>(index)].param = static_cast<LPARAM>(data);
  return TRUE;
}

// ---- State and selection ----

UINT CListCtrl::GetItemState(int index, UINT mask) const {
  if (index < 0 || index >= GetItemCount()) return 0;
  return state_->items[static_cast<std::size_t>(index)].state & mask;
}

BOOL CListCtrl::SetItemState(int index, UINT state, UINT mask) {
  // Index -1 means every item, and there the one-focus and single-selection rules are not applied.
  // Example: SetItemState(-1, 0, LVIS_SELECTED) clears every selection.
  if (index < -1 || index >= GetItemCount()) return FALSE;
  auto set = [&](std::size_t i) {
    auto& item = state_->items[i];
    item.state = (item.state & ~mask) | (state & mask);
  };
  if (index == -1) {
    for (std::size_t i = 0; i < state_->items.size(); ++i) set(i);
  } else {
    // One focus, and one selection in a single-selection list.
    UINT taken = state & mask & LVIS_FOCUSED;
    if (GetStyle() & LVS_SINGLESEL) taken |= state & mask & LVIS_SELECTED;
    if (taken)
      for (auto& other : state_->items) other.state &= ~taken;
    set(static_cast<std::size_t>(index));
  }
  refresh();
  return TRUE;
}

int CListCtrl::GetNextItem(int start, int flags) const {
  // Flags naming neither focus nor selection match any item, so the call returns start + 1 if that
  // item exists.
  const UINT wanted = (flags & LVNI_FOCUSED ? LVIS_FOCUSED : 0) | (flags & LVNI_SELECTED ? LVIS_SELECTED : 0);
  for (int i = std::max(0, start + 1); i < GetItemCount(); ++i)
    if ((state_->items[static_cast<std::size_t>(i)].state & wanted) == wanted) return i;
  return -1;
}

UINT CListCtrl::GetSelectedCount() const {
  return static_cast<UINT>(std::count_if(state_->items.begin(), state_->items.end(),
                                         [](const State::Item& i) { return i.state & LVIS_SELECTED; }));
}

// A position is the item index plus one, so that null ends the walk.
POSITION CListCtrl::GetFirstSelectedItemPosition() const {
  const int first = GetNextItem(-1, LVNI_SELECTED);
  // Example: a first selected item at index 0 gives POSITION 1, and no selection gives -1 + 1, a
  // null POSITION.
  return reinterpret_cast<POSITION>(static_cast<std::intptr_t>(first + 1));
}

int CListCtrl::GetNextSelectedItem(POSITION& position) const {
  // Returns the item the position names and moves the position on to the next selected item, or to
  // null.
  const int index = static_cast<int>(reinterpret_cast<std::intptr_t>(position)) - 1;
  position = reinterpret_cast<POSITION>(static_cast<std::intptr_t>(GetNextItem(index, LVNI_SELECTED) + 1));
  return index;
}

int CListCtrl::FindItem(const LVFINDINFO* info, int start) const {
  if (!info) return -1;
  // The search starts after `start` (from 0 when `start` is -1). LVFI_PARAM wins over the string
  // flags.
  for (int i = std::max(0, start + 1); i < GetItemCount(); ++i) {
    if (info->flags & LVFI_PARAM) {
      if (state_->items[static_cast<std::size_t>(i)].param == info->lParam) return i;
    } else if (info->flags & (LVFI_STRING | LVFI_PARTIAL) && info->psz) {
      // The label is read through GetItemText, so a callback label is asked of the owner and cut
      // at 259 characters.
      const QString text = QString::fromStdString(GetItemText(i, 0).str());
      const QString wanted = QString::fromUtf8(info->psz);
      // Both matches ignore case: LVFI_PARTIAL matches a prefix, otherwise the whole label must
      // match.
      if (info->flags & LVFI_PARTIAL ? text.startsWith(wanted, Qt::CaseInsensitive)
                                     : text.compare(wanted, Qt::CaseInsensitive) == 0)
        return i;
    }
  }
  return -1;
}

BOOL CListCtrl::SortItems(PFNLVCOMPARE compare, DWORD_PTR sortData) {
  if (!compare) return FALSE;
  // The comparison sees only the params. The sort is stable, so items comparing equal keep their
  // order, and states and cells move with their items.
  std::stable_sort(state_->items.begin(), state_->items.end(),
                   [&](const State::Item& a, const State::Item& b) {
                     return compare(a.param, b.param, static_cast<LPARAM>(sortData)) < 0;
                   });
  refresh();
  return TRUE;
}

CImageList* CListCtrl::SetImageList(CImageList* list, int which) {
  // Only LVSIL_NORMAL and LVSIL_SMALL are kept; any other kind stores nothing and returns null.
  // The lists are not owned: the previous one is handed back.
  CImageList** slot = which == LVSIL_NORMAL  ? &state_->normalImages
                      : which == LVSIL_SMALL ? &state_->smallImages
                                             : nullptr;
  if (!slot) return nullptr;
  CImageList* previous = std::exchange(*slot, list);
  refresh();
  return previous;
}

CImageList* CListCtrl::GetImageList(int which) const {
  return which == LVSIL_NORMAL ? state_->normalImages : which == LVSIL_SMALL ? state_->smallImages : nullptr;
}

BOOL CListCtrl::Update(int index) {
  return RedrawItems(index, index);
}

BOOL CListCtrl::RedrawItems(int first, int last) {
  if (first < 0 || last < first || last >= GetItemCount()) return FALSE;
  // Cached callback labels in the range are dropped, so the owner is asked again at the next
  // paint.
  for (int i = first; i <= last; ++i) state_->items[static_cast<std::size_t>(i)].askedLabel.reset();
  refresh();
  return TRUE;
}

// ---- Geometry ----

BOOL CListCtrl::GetItemRect(int index, LPRECT rect, UINT code) const {
  ListCanvas* canvas = state_->canvas;
  // Needs the canvas. LVIR_ICON and LVIR_LABEL give those parts, and any other code gives the
  // whole item.
  if (!canvas || !rect || index < 0 || index >= GetItemCount()) return FALSE;
  QRect r = code == LVIR_ICON    ? canvas->iconRect(index)
            : code == LVIR_LABEL ? canvas->labelRect(index)
                                 : canvas->itemRect(index);
  // Mapped from the viewport into the control's widget, where window coordinates are measured.
  r.moveTopLeft(canvas->viewport()->mapTo(wf::fw::widgetOf(m_hWnd), r.topLeft()));
  *rect = CRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
  return TRUE;
}

int CListCtrl::HitTest(CPoint point, UINT* flags) const {
  ListCanvas* canvas = state_->canvas;
  if (flags) *flags = LVHT_NOWHERE;
  if (!canvas) return -1;
  // The reverse mapping of GetItemRect. A hit outside the image counts as a hit on the label.
  const QPoint p = canvas->viewport()->mapFrom(wf::fw::widgetOf(m_hWnd), QPoint(point.x, point.y));
  const int index = canvas->itemAt(p);
  if (index >= 0 && flags) *flags = canvas->iconRect(index).contains(p) ? LVHT_ONITEMICON : LVHT_ONITEMLABEL;
  return index;
}

BOOL CListCtrl::EnsureVisible(int index, BOOL partialOK) {
  ListCanvas* canvas = state_->canvas;
  if (!canvas || index < 0 || index >= GetItemCount()) return FALSE;
  // The item area is the viewport below the header.
  const QRect area(0, canvas->headerHeight(), canvas->viewport()->width(),
                   canvas->viewport()->height() - canvas->headerHeight());
  QRect r = canvas->itemRect(index);
  // With partialOK any overlap with the area is enough; otherwise the whole item must lie in it.
  if (partialOK ? area.intersects(r) : area.contains(r)) return TRUE;
  const int view = GetStyle() & LVS_TYPEMASK;
  QScrollBar* bar = view == LVS_LIST ? canvas->horizontalScrollBar() : canvas->verticalScrollBar();
  // Step the bar towards the item until it shows whole (or the bar ends).
  const bool before = view == LVS_LIST ? r.left() < area.left() : r.top() < area.top();
  // The bar moves one unit at a time, so list view steps by columns and the other views by rows.
  // It returns TRUE even when the bar ends before the item shows whole.
  while (!area.contains(r) && bar->value() != (before ? bar->minimum() : bar->maximum())) {
    bar->setValue(bar->value() + (before ? -1 : 1));
    r = canvas->itemRect(index);
  }
  return TRUE;
}

int CListCtrl::GetTopIndex() const {
  ListCanvas* canvas = state_->canvas;
  if (!canvas) return 0;
  switch (GetStyle() & LVS_TYPEMASK) {
    case LVS_REPORT:
      return canvas->verticalScrollBar()->value();
    case LVS_LIST:
      // List view scrolls by columns, and the icon views by rows of cells, so the top index is the
      // scroll value times the items in one column or row.
      return canvas->horizontalScrollBar()->value() * canvas->perColumn();
    default:
      return canvas->verticalScrollBar()->value() * canvas->perRow();
  }
}

int CListCtrl::GetCountPerPage() const {
  ListCanvas* canvas = state_->canvas;
  if (!canvas) return 0;
  const int height = canvas->viewport()->height() - canvas->headerHeight();
  switch (GetStyle() & LVS_TYPEMASK) {
    case LVS_REPORT:
      // Only whole rows count. Example: 197 pixels under the header with 20-pixel rows give 9.
      return height / canvas->rowHeight();
    case LVS_LIST:
      return canvas->perColumn() * std::max(1, canvas->viewport()->width() / canvas->listWidth());
    case LVS_ICON:
      return canvas->perRow() * std::max(1, height / canvas->iconCell().height());
    default:
      return canvas->perRow() * std::max(1, height / canvas->rowHeight());
  }
}

// ---- Label editing ----

namespace {

// Enter ends the edit, Esc cancels it, and so does losing the focus.
class LabelKeys : public QObject {
 public:
  // Installed on the editor's line widget, which owns it. Enter and Return accept, Esc cancels,
  // and these keys go no further.
  LabelKeys(QObject* parent, std::function<void(bool)> end) : QObject(parent), end_(std::move(end)) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(e)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        end_(key != Qt::Key_Escape);
        return true;
      }
    }
    // A focus loss accepts the edit, except when it comes from the window being deactivated or
    // from a popup opening, so switching windows or opening a menu keeps the edit going.
    if (e->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent*>(e)->reason() != Qt::ActiveWindowFocusReason &&
        static_cast<QFocusEvent*>(e)->reason() != Qt::PopupFocusReason)
      end_(true);
    return false;
  }

 private:
  std::function<void(bool)> end_;
};

}  // namespace

CEdit* CListCtrl::EditLabel(int index) {
  if (index < 0 || index >= GetItemCount() || !state_->canvas) return nullptr;
  // An edit already running is accepted and ended first.
  if (state_->editor) endLabelEdit(true);
  const CString current = GetItemText(index, 0);
  NMLVDISPINFO begin;
  begin.item.mask = LVIF_TEXT | LVIF_PARAM;
  begin.item.iItem = index;
  begin.item.pszText = const_cast<LPSTR>(static_cast<LPCSTR>(current));
  begin.item.lParam = state_->items[static_cast<std::size_t>(index)].param;
  // Scrolling the item fully into view first keeps the label rectangle, and so the editor, on
  // screen.
  EnsureVisible(index, FALSE);
  CRect label;
  GetItemRect(index, &label, LVIR_LABEL);
  auto editor = std::make_unique<CEdit>();
  // The editor is a child of the control with id 1, covering the label and at least 40 pixels
  // wide. If it cannot be created, nothing is edited.
  if (!editor->CreateEx(0, WC_EDIT, current, WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, label.left,
                        label.top, std::max(label.Width(), 40), label.Height(), m_hWnd, 1))
    return nullptr;
  state_->editor = std::move(editor);
  state_->editedItem = index;
  // The owner is asked with the edit control in place, so it may limit it.
  if (notify(LVN_BEGINLABELEDIT, &begin.hdr)) {
    state_->editor->DestroyWindow();
    state_->editor.reset();
    state_->editedItem = -1;
    return nullptr;  // refused
  }
  if (QWidget* w = wf::fw::widgetOf(state_->editor->m_hWnd)) {
    w->raise();
    QWidget* line = w->focusProxy() ? w->focusProxy() : w;
    // The filter goes on the focus proxy, the widget that actually receives keys and focus.
    line->installEventFilter(new LabelKeys(line, [this](bool accept) { endLabelEdit(accept); }));
  }
  state_->editor->SetFocus();
  return state_->editor.get();
}

CEdit* CListCtrl::GetEditControl() const {
  return state_->editor.get();
}

void CListCtrl::endLabelEdit(bool accept) {
  if (!state_->editor || state_->ending) return;
  state_->ending = true;
  CString text;
  state_->editor->GetWindowText(text);
  const int index = state_->editedItem;
  NMLVDISPINFO end;
  end.item.mask = LVIF_TEXT | LVIF_PARAM;
  end.item.iItem = index;
  // A cancelled edit sends a null text; the owner's nonzero reply is what accepts the new text.
  end.item.pszText = accept ? const_cast<LPSTR>(static_cast<LPCSTR>(text)) : nullptr;
  end.item.cchTextMax = text.GetLength() + 1;
  if (index < GetItemCount()) end.item.lParam = state_->items[static_cast<std::size_t>(index)].param;
  // The item count is checked again, since the item may have gone while the edit ran.
  const bool taken = notify(LVN_ENDLABELEDIT, &end.hdr) && accept && index < GetItemCount();
  if (taken) {
    // A label the owner supplies stays the owner's: it is told the new text.
    if (state_->items[static_cast<std::size_t>(index)].cells.front().callback) {
      NMLVDISPINFO set = end;
      set.item.mask = LVIF_TEXT;
      notify(LVN_SETDISPINFO, &set.hdr);
    } else {
      SetItemText(index, 0, text);
    }
  }
  // The editor may be inside its own key handler: its object goes after it.
  CEdit* done = state_->editor.release();
  done->DestroyWindow();
  // The object is deleted on a later turn of the event loop.
  QMetaObject::invokeMethod(
      qApp, [done] { delete done; }, Qt::QueuedConnection);
  state_->editedItem = -1;
  state_->ending = false;
  // The focus goes back to the list once the editor is gone, and ending is cleared before that, so
  // later edits can end normally.
  if (state_->canvas) state_->canvas->setFocus(Qt::OtherFocusReason);
  refresh();
}
