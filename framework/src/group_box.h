#pragma once
// A dialog's group box as templates lay it out: the frame's top line runs
// through the middle of the title, so controls placed just below it lie
// inside the frame.
#include <QGroupBox>

namespace wf::fw {

class GroupBox : public QGroupBox {
 public:
  explicit GroupBox(const QString& title);
  // The top of the frame line, in the box's coordinates.
  int frameTop() const;
  // Where the title is drawn, over the frame line; empty without a title.
  QRect titleRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace wf::fw
