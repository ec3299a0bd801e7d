#pragma once
// What a list control in report view draws of each cell in view, for the
// layout checks: a text cut where the reader cannot see that it was cut (a
// number missing its last digits) is a wrong value shown.
#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>

#include <vector>

namespace wf::fw {

struct ListCell {
  int item = 0;
  int column = 0;
  QString text;   // the cell's whole text
  QString drawn;  // what the list draws of it
  QRect room;     // where its column gives its text
};

struct ListCellsInView {
  QRect view;  // where the list shows its items; the rooms are in its coordinates
  QFont font;
  std::vector<ListCell> cells;
};

// The cells of the report-view list whose window is `frame`, as drawn now;
// none for another view or another control.
ListCellsInView listCellsInView(QWidget* frame);

}  // namespace wf::fw
