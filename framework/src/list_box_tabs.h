#pragma once
// Tabbed list box items: where each tab-separated part of an item starts.
#include <QListWidget>
#include <QString>

#include <functional>
#include <vector>

namespace wf::fw {

struct TabbedPart {
  int left = 0;  // pixels from the start of the item's text
  QString text;
};

// A tab moves on to the first stop beyond what is drawn so far; past the
// last stop the last spacing repeats (a single stop is that spacing).
// `stops` in pixels, ascending; `width` measures a text.
std::vector<TabbedPart> tabbedParts(const QString& text, const std::vector<int>& stops,
                                    const std::function<int(const QString&)>& width);

// Draws the list's items at the stops (pixels) and at least `extent` wide.
void showTabStops(QListWidget* list, std::vector<int> stops, int extent);

}  // namespace wf::fw
