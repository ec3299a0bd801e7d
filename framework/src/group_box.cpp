/*
 * Paints a group box whose etched frame starts halfway down the title's line of text, and blanks a
 * gap around the title so the frame line stops short of the text.
 */
#include "group_box.h"

#include <QPainter>
#include <QStyle>
#include <qdrawutil.h>

namespace wf::fw {

namespace {
constexpr int kTitleIndent = 8;
constexpr int kTitleGap = 2;  // cleared either side of the title
}  // namespace

GroupBox::GroupBox(const QString& title) : QGroupBox(title) {}

int GroupBox::frameTop() const {
  // With a font 16 pixels high, the frame line lies at y 7.
  return fontMetrics().height() / 2 - 1;
}

QRect GroupBox::titleRect() const {
  if (title().isEmpty()) return {};
  const QSize text = fontMetrics().size(Qt::TextShowMnemonic, title());
  return {kTitleIndent, 0, text.width(), text.height()};
}

void GroupBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Etched: a dark line with a light one beside it.
  qDrawShadeRect(&painter, rect().adjusted(0, frameTop(), 0, 0), palette(), true, 1, 0);
  const QRect title = titleRect();
  if (title.isEmpty()) return;
  // Filling two pixels past each side of the title hides the frame line under and beside the text.
  painter.fillRect(title.adjusted(-kTitleGap, 0, kTitleGap, 0), palette().brush(backgroundRole()));
  style()->drawItemText(&painter, title, Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic, palette(),
                        isEnabled(), this->title(), QPalette::WindowText);
}

}  // namespace wf::fw
