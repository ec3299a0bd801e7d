#pragma once
// The notebook's tab bar: every label whole, on as many rows as the width
// needs. One row keeps each tab as wide as its label; several rows are each
// stretched to the full width, and the row holding the current tab lies
// next to the pages, as the original platform's sheets lay them out. It is a
// QTabBar for its tabs, current index and signals; only the placing, the
// painting and the clicks are its own.
#include <QTabBar>

#include <vector>

namespace wf::fw {

class TabRows : public QTabBar {
 public:
  explicit TabRows(QWidget* parent);

  // The height the rows need at `width`.
  int heightForWidth(int width) const override;
  bool hasHeightForWidth() const override { return true; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // Where tab `index` is drawn; empty for a bad index.
  QRect placeOf(int index) const;
  int rowCount() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  struct Placing {
    std::vector<QRect> places;  // per tab
    int rows = 0;
    int height = 0;
  };
  // Computed when asked: a handful of tabs, and the current one may change
  // with the bar's signals blocked.
  Placing placeTabs(int width) const;
};

}  // namespace wf::fw
