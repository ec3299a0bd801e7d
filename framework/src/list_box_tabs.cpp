/*
 * Lays tab-separated list box items out at pixel tab stops and draws them there. tabbedParts gives
 * each part's offset from the start of the item's text. TabStopDelegate uses those offsets twice:
 * when painting, after the style has drawn the item's frame, selection and focus without any text,
 * and when sizing the item. showTabStops puts the delegate on a list, reusing one already there,
 * and then forces a new layout and a repaint so the new stops take effect.
 */
#include "list_box_tabs.h"

#include <QApplication>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

namespace wf::fw {

std::vector<TabbedPart> tabbedParts(const QString& text, const std::vector<int>& stops,
                                    const std::function<int(const QString&)>& width) {
  std::vector<TabbedPart> parts;
  const QStringList pieces = text.split(QLatin1Char('\t'));
  // Example: stops {40, 100, 130} give a spacing of 30, a single stop {50} gives 50, and no stops
  // give 0, so past the end a tab leaves x where the previous part ended.
  const int spacing = stops.empty()       ? 0
                      : stops.size() == 1 ? stops[0]
                                          : stops.back() - stops[stops.size() - 2];
  int x = 0;
  for (const QString& piece : pieces) {
    // The first part starts at 0: only a tab, which comes between parts, moves x.
    if (!parts.empty()) {
      // upper_bound finds the first stop strictly beyond x, so a part that ends exactly on a stop
      // goes on to the next one. Example: with stops {40, 100}, x = 40 moves to 100.
      auto next = std::upper_bound(stops.begin(), stops.end(), x);
      if (next != stops.end()) {
        x = *next;
      } else if (spacing > 0) {
        // Here x is at or past the last stop. Example: stops {40, 100} give last 100 and spacing
        // 60, so x = 130 moves to 100 + (30 / 60 + 1) * 60 = 160. A single stop {50} counts from
        // 0, so x = 70 moves to 100.
        const int last = stops.size() == 1 ? 0 : stops.back();
        x = last + ((x - last) / spacing + 1) * spacing;
      }
    }
    parts.push_back({x, piece});
    x += width(piece);
  }
  return parts;
}

namespace {

// Paints the item's frame and selection as usual, then its parts at the stops.
class TabStopDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Set by showTabStops between layouts; paint and sizeHint both read them, so the drawn and
  // measured positions agree.
  std::vector<int> stops;  // pixels
  int extent = 0;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The copy is filled with the item's text and then emptied, so the style draws the background,
    // selection and focus but no text of its own.
    QStyleOptionViewItem frame = option;
    initStyleOption(&frame, index);
    const QString text = frame.text;
    frame.text.clear();
    const QWidget* view = option.widget;
    QStyle* style = view ? view->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &frame, painter, view);
    const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &frame, view);
    // A disabled list draws its parts in the disabled colours; a selected item uses the
    // highlighted text colour.
    const QPalette::ColorGroup group =
        option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    painter->save();
    painter->setPen(option.palette.color(
        group, option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    const QFontMetrics metrics(option.font);
    for (const TabbedPart& part :
         tabbedParts(text, stops, [&](const QString& s) { return metrics.horizontalAdvance(s); }))
      painter->drawText(area.adjusted(part.left, 0, 0, 0),
                        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, part.text);
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const QFontMetrics metrics(option.font);
    const auto parts = tabbedParts(index.data().toString(), stops,
                                   [&](const QString& s) { return metrics.horizontalAdvance(s); });
    // The item's drawn width is the last part's offset plus that part's width. The result is the
    // widest of the style's own hint, that width and `extent`.
    const int drawn = parts.empty() ? 0 : parts.back().left + metrics.horizontalAdvance(parts.back().text);
    size.setWidth(std::max({size.width(), drawn, extent}));
    return size;
  }
};

}  // namespace

void showTabStops(QListWidget* list, std::vector<int> stops, int extent) {
  // The cast finds a delegate left by an earlier call, so repeated calls only change its stops. A
  // new delegate is parented to the list, which then owns it.
  auto* delegate = dynamic_cast<TabStopDelegate*>(list->itemDelegate());
  if (!delegate) {
    delegate = new TabStopDelegate(list);
    list->setItemDelegate(delegate);
  }
  delegate->stops = std::move(stops);
  delegate->extent = extent;
  // Item sizes are cached by the view: without a new layout, the new stops and extent would not
  // change the size hints already taken.
  list->doItemsLayout();
  list->viewport()->update();
}

}  // namespace wf::fw
