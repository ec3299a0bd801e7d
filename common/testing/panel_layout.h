#pragma once
// Where an operator panel page's controls lie against the panel it shows
// (a picture painted on the page, or a group box): the faults a reader
// would see, one line each.
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "framework/wnd.h"

namespace wf::testing {

// The control's rectangle in its parent's client coordinates.
inline CRect placeOf(CWnd& parent, int id) {
  CWnd* control = parent.GetDlgItem(id);
  if (!control) return {};
  CRect r;
  control->GetWindowRect(&r);
  CPoint corner(r.left, r.top);
  parent.ScreenToClient(&corner);
  return {corner.x, corner.y, corner.x + r.Width(), corner.y + r.Height()};
}

struct PanelLayout {
  CRect panel;                    // in the page's client coordinates
  std::vector<int> onPanel;       // controls wholly on the panel
  std::vector<int> offPanel;      // controls wholly beside or below it
  std::vector<CRect> texts = {};  // texts painted on the panel, which no control may cover
};

inline bool overlap(const CRect& a, const CRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Empty when every control of `onPanel` lies inside the panel, every one of
// `offPanel` outside it, and none of them over another or over a painted text.
inline std::vector<std::string> panelLayoutFaults(CWnd& page, const PanelLayout& layout) {
  std::vector<std::string> faults;
  auto say = [&](int id, const CRect& r, const char* what) {
    std::ostringstream s;
    s << "control " << id << " (" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ") "
      << what;
    faults.push_back(s.str());
  };
  std::vector<std::pair<int, CRect>> placed;
  for (int id : layout.onPanel) {
    const CRect r = placeOf(page, id);
    if (r.IsRectEmpty())
      say(id, r, "is missing");
    else if (r.left < layout.panel.left || r.top < layout.panel.top || r.right > layout.panel.right ||
             r.bottom > layout.panel.bottom)
      say(id, r, "is not wholly on the panel");
    placed.emplace_back(id, r);
  }
  for (int id : layout.offPanel) {
    const CRect r = placeOf(page, id);
    if (r.IsRectEmpty())
      say(id, r, "is missing");
    else if (overlap(r, layout.panel))
      say(id, r, "crosses the panel's border");
    placed.emplace_back(id, r);
  }
  for (std::size_t a = 0; a < placed.size(); ++a) {
    for (std::size_t b = a + 1; b < placed.size(); ++b)
      if (overlap(placed[a].second, placed[b].second))
        say(placed[a].first, placed[a].second,
            ("lies over control " + std::to_string(placed[b].first)).c_str());
    for (const CRect& text : layout.texts)
      if (overlap(placed[a].second, text)) say(placed[a].first, placed[a].second, "covers a label");
  }
  return faults;
}

}  // namespace wf::testing
