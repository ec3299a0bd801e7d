/*
 * Checks dialogs, property sheets, lists and toolbars as they are shown, and returns each layout
 * fault as a sentence. shownControls gathers a dialog's visible controls with their class, styles,
 * id, text, widget and geometry. The per-control checks measure text against the room the style
 * gives it, the pairwise checks compare control rectangles, and contrastFaults reads colours from
 * a grabbed picture of the window. frameFaults walks a whole frame, picks checks by the kind of
 * window it finds, and prefixes each fault with the dialog or page it belongs to.
 */
#include "layout_faults.h"

#include "framework/contrast.h"
#include "framework/layout_check.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>

#include "framework/control_styles.h"
#include "framework/controls.h"
#include "framework/dialog.h"
#include "framework/list_ctrl.h"
#include "framework/property_sheet.h"
#include "group_box.h"
#include "list_cells.h"
#include "tab_rows.h"
#include "wnd_widget.h"

namespace wf::fw {

namespace {

bool sameName(const std::string& a, const char* b) {
  // Class names compare without regard to case, so "STATIC" matches "Static".
  return QString::fromStdString(a).compare(QString::fromUtf8(b), Qt::CaseInsensitive) == 0;
}

bool isStaticText(const ShownControl& c) {
  // Only these five static types count as text.
  const DWORD type = c.style & SS_TYPEMASK;
  return sameName(c.className, "Static") && (type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT ||
                                             type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP);
}

bool isDecoration(const ShownControl& c) {
  if (!sameName(c.className, "Static")) return false;
  const DWORD type = c.style & SS_TYPEMASK;
  // Two ranges of static types count as decoration, both bounds included: SS_BLACKRECT up to 0x09,
  // and SS_ETCHEDHORZ up to 0x12.
  return (type >= SS_BLACKRECT && type <= 0x09) || (type >= SS_ETCHEDHORZ && type <= 0x12);
}

// Where a button draws its caption, in the button's coordinates.
QRect textRoom(QAbstractButton* button) {
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  // The push-button element is the default; check boxes and radio buttons use their own contents
  // element instead.
  QStyle::SubElement contents = QStyle::SE_PushButtonContents;
  if (qobject_cast<QCheckBox*>(button)) contents = QStyle::SE_CheckBoxContents;
  if (qobject_cast<QRadioButton*>(button)) contents = QStyle::SE_RadioButtonContents;
  return button->style()->subElementRect(contents, &option, button);
}

// Where the control draws its text, in its own coordinates; empty when it has none.
QRect textArea(const ShownControl& c) {
  // The kinds are tried in a fixed order (label, group box, edit field, button), and the first one
  // found decides. A label counts only in a static text control.
  if (auto* label = c.frame->findChild<QLabel*>(); label && isStaticText(c)) {
    if (label->text().isEmpty() || label->textFormat() == Qt::RichText) return {};
    return QRect(label->mapTo(c.frame, label->contentsRect().topLeft()), label->contentsRect().size());
  }
  if (auto* group = dynamic_cast<GroupBox*>(c.frame->findChild<QGroupBox*>())) {
    if (group->title().isEmpty()) return {};
    return QRect(group->mapTo(c.frame, group->titleRect().topLeft()), group->titleRect().size());
  }
  if (auto* line = c.frame->findChild<QLineEdit*>(); line && sameName(c.className, "Edit")) {
    if (line->text().isEmpty()) return {};
    // Inside the field's frame, whose lines are no text.
    const int edge =
        line->hasFrame() ? line->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, line) + 1 : 0;
    // For a field whose style frame width is 2, edge is 3, so a 100x24 field gives a 94x18 area.
    return QRect(line->mapTo(c.frame, QPoint(0, 0)), line->size()).adjusted(edge, edge, -edge, -edge);
  }
  auto* button = c.frame->findChild<QAbstractButton*>();
  if (!button || button->text().isEmpty()) return {};
  const QRect room = textRoom(button);
  return QRect(button->mapTo(c.frame, room.topLeft()), room.size());
}

bool isDialog(CWnd* wnd) {
  // A CDialog counts unless it is a property sheet, which frameFaults checks as a notebook
  // instead.
  return dynamic_cast<CDialog*>(wnd) && !dynamic_cast<CPropertySheet*>(wnd);
}

// The toolbar's buttons each show a picture of their own.
std::vector<std::string> toolbarFaults(QToolBar* toolbar) {
  std::vector<std::string> faults;
  std::vector<QImage> pictures;
  for (QAction* action : toolbar->actions()) {
    // Separators and hidden actions are passed over.
    if (action->isSeparator() || !action->isVisible()) continue;
    auto* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(action));
    const std::string who = "toolbar button \"" + action->text().toStdString() + "\"";
    if (!button) continue;
    if (action->icon().isNull() || button->toolButtonStyle() == Qt::ToolButtonTextOnly) {
      faults.push_back(who + " shows no picture");
      continue;
    }
    // Icons are compared as images rendered at the toolbar's icon size, so two icons that render
    // the same pixels count as one picture.
    const QImage picture = action->icon().pixmap(toolbar->iconSize()).toImage();
    if (std::find(pictures.begin(), pictures.end(), picture) != pictures.end())
      faults.push_back(who + " shows the picture of another button");
    // Every picture is kept, so each button is compared with all earlier ones; three alike give
    // two faults.
    pictures.push_back(picture);
  }
  return faults;
}

}  // namespace

std::string controlName(const ShownControl& c) {
  std::ostringstream s;
  // The id is read as a signed 16-bit value, so 65535 prints as -1.
  s << "control " << static_cast<int>(static_cast<short>(c.id)) << " (" << c.className;
  if (!c.text.empty()) s << " \"" << c.text << "\"";
  s << ")";
  return s.str();
}

bool isGroupBox(const ShownControl& c) {
  return sameName(c.className, "Button") && (c.style & BS_TYPEMASK) == BS_GROUPBOX;
}

bool isContainer(const ShownControl& c) {
  // A container may enclose other controls without that counting as overlap or as a control
  // outside a group.
  return isGroupBox(c) || isDecoration(c);
}

bool drawsNothing(const ShownControl& c) {
  // A static text with no text, no border and no client edge is left out of the overlap and group
  // checks.
  return isStaticText(c) && c.text.empty() && !(c.style & WS_BORDER) && !(c.exStyle & WS_EX_CLIENTEDGE);
}

std::string captionFault(const ShownControl& c) {
  if (auto* label = c.frame->findChild<QLabel*>(); label && isStaticText(c)) {
    const QString text = label->text();
    // An empty string means no fault; the same holds for every return below.
    if (text.isEmpty() || label->textFormat() == Qt::RichText) return {};
    const QFontMetrics fm(label->font());
    int flags = Qt::AlignLeft | Qt::AlignTop;
    // Mnemonics are measured as such only when the label has a buddy; without one, the ampersand
    // is measured as text.
    if (label->buddy()) flags |= Qt::TextShowMnemonic;
    const QRect room = label->contentsRect();
    // Wrapping text is measured at the room's width with a height of 1 << 20 (1048576 pixels);
    // other text is measured on one line with that much room each way.
    const QRect needed = label->wordWrap() ? fm.boundingRect(QRect(0, 0, room.width(), 1 << 20),
                                                             flags | Qt::TextWordWrap, text)
                                           : fm.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), flags, text);
    if (needed.width() > room.width() || needed.height() > room.height()) {
      std::ostringstream s;
      s << "text \"" << text.toStdString() << "\" needs " << needed.width() << "x" << needed.height()
        << ", has " << room.width() << "x" << room.height();
      return s.str();
    }
    return {};
  }
  if (auto* group = dynamic_cast<GroupBox*>(c.frame->findChild<QGroupBox*>())) {
    // The title fails when its rightmost pixel reaches the box's width: a box 100 wide allows a
    // rightmost x of 99.
    if (group->titleRect().right() >= group->width())
      return "title \"" + group->title().toStdString() + "\" runs past the group box";
    return {};
  }
  // Only lists that cannot be edited are checked here; other kinds fall through to the button
  // check.
  if (auto* combo = c.frame->findChild<QComboBox*>(); combo && !combo->isEditable()) {
    // A closed list draws its current text unelided: what does not fit is cut.
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = false;
    option.frame = combo->hasFrame();
    option.currentText = combo->currentText();
    const QRect field =
        combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    const int needed = combo->fontMetrics().horizontalAdvance(option.currentText);
    // The style draws the text a pixel in from each side of the field.
    if (needed > field.width() - 2) {
      std::ostringstream s;
      s << "current text \"" << option.currentText.toStdString() << "\" needs " << needed << ", has "
        << field.width() - 2;
      return s.str();
    }
    return {};
  }
  auto* button = c.frame->findChild<QAbstractButton*>();
  if (!button || button->text().isEmpty()) return {};
  const QRect room = textRoom(button);
  const QFontMetrics fm(button->font());
  const QRect needed =
      fm.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), Qt::AlignLeft | Qt::TextShowMnemonic, button->text());
  // Too wide or too tall are each enough to report.
  if (needed.width() > room.width() || needed.height() > room.height()) {
    std::ostringstream s;
    s << "caption \"" << button->text().toStdString() << "\" needs " << needed.width() << "x"
      << needed.height() << ", has " << room.width() << "x" << room.height();
    return s.str();
  }
  return {};
}

std::vector<std::string> listCellFaults(const ShownControl& c) {
  // The cells come with the view's rectangle and the font they are drawn in; each cell carries its
  // item, column, full text, drawn text and room.
  const ListCellsInView shown = listCellsInView(c.frame);
  const QFontMetrics fm(shown.font);
  const QString dots = QStringLiteral("\u2026");
  std::vector<std::string> faults;
  for (const ListCell& cell : shown.cells) {
    // The text shows only where its room lies in view.
    const QRect visible(QPoint(std::max(cell.room.left(), shown.view.left()), cell.room.top()),
                        QPoint(std::min(cell.room.right(), shown.view.right()), cell.room.bottom()));
    // Less room in view than "…" takes shows no text a reader could take for a value.
    if (visible.width() < fm.horizontalAdvance(dots)) continue;
    const int needed = fm.horizontalAdvance(cell.drawn);
    // A cell is cut unseen when its drawn text differs from its text and does not end in the
    // ellipsis: "Total" drawn as "Tot" counts, "To…" does not.
    const bool cutUnseen = cell.drawn != cell.text && !cell.drawn.endsWith(dots);
    // A cell passes only when its drawn text fits the part in view and any shortening is marked.
    // Drawn text 80 pixels wide with 60 in view fails.
    if (needed <= visible.width() && !cutUnseen) continue;
    std::ostringstream s;
    s << controlName(c) << ": row " << cell.item << ", column " << cell.column << " \""
      << cell.text.toStdString() << "\" shows as \"" << cell.drawn.toStdString() << "\", " << needed
      << " pixels wide, in " << visible.width() << " in view";
    faults.push_back(s.str());
  }
  return faults;
}

std::vector<std::string> overlapFaults(const std::vector<ShownControl>& controls,
                                       const NeverTogether& apart) {
  std::vector<std::string> faults;
  // Each unordered pair is tested once.
  for (std::size_t a = 0; a < controls.size(); ++a)
    for (std::size_t b = a + 1; b < controls.size(); ++b) {
      const ShownControl& p = controls[a];
      const ShownControl& q = controls[b];
      if (p.rect.isEmpty() || q.rect.isEmpty() || !p.rect.intersects(q.rect)) continue;
      // Allowed only when a container wholly encloses the other control; partly overlapping a
      // container is still a fault.
      if ((isContainer(p) && p.rect.contains(q.rect)) || (isContainer(q) && q.rect.contains(p.rect)))
        continue;
      if (drawsNothing(p) || drawsNothing(q)) continue;
      // The caller's predicate may excuse a pair of ids; frameFaults passes an empty one, which
      // excuses none.
      if (apart && apart(static_cast<short>(p.id), static_cast<short>(q.id))) continue;
      faults.push_back(controlName(p) + " overlaps " + controlName(q));
    }
  return faults;
}

// Within the box's lines: two pixels, etched, at the top, the sides and the
// bottom, as the original platform draws the box.
std::vector<std::string> groupFaults(const std::vector<ShownControl>& controls, const NeverTogether& apart) {
  std::vector<std::string> faults;
  for (const ShownControl& group : controls) {
    auto* box = dynamic_cast<GroupBox*>(group.frame->findChild<QGroupBox*>());
    if (!box) continue;
    // For a group at y 20 whose frame line maps to y 6 in its widget, the line lies at y 26.
    const int lineTop = group.rect.top() + box->mapTo(group.frame, QPoint(0, box->frameTop())).y();
    // With the group spanning (10,20) to (109,119) and the line at 26, the inside runs from
    // (12,28) to (107,117).
    const QRect inside(QPoint(group.rect.left() + 2, lineTop + 2), group.rect.bottomRight() - QPoint(2, 2));
    for (const ShownControl& held : controls) {
      // A control is judged against a group only when its centre lies in the group's rectangle; it
      // then fails unless it lies wholly inside the frame lines.
      if (&held == &group || isContainer(held) || held.rect.isEmpty() || drawsNothing(held) ||
          !group.rect.contains(held.rect.center()) || inside.contains(held.rect) ||
          (apart && apart(static_cast<short>(group.id), static_cast<short>(held.id))))
        continue;
      faults.push_back(controlName(held) + " at y " + std::to_string(held.rect.top()) +
                       " is not inside the frame of " + controlName(group) + ", whose line is at y " +
                       std::to_string(lineTop));
    }
  }
  return faults;
}

namespace {

// How a text reads on its background: its darkest ink, and the average of
// the pixels at least half inked (the strokes, without the faint edges
// anti-aliasing adds). Thin glyphs at the interface's size hardly ever ink
// a pixel whole, so the darkest alone overstates what the eye reads.
struct InkContrast {
  // Both start at 1 and stay there when no colour gives a higher ratio or no pixel counts as ink.
  double darkest = 1, average = 1;
};
InkContrast inkContrast(const std::map<QRgb, int>& counts, QRgb background) {
  InkContrast ink;
  QRgb darkest = background;
  // "Darkest" here is the colour with the highest ratio against the background, whatever its
  // lightness.
  for (const auto& [colour, count] : counts)
    if (const double ratio = contrastRatio(colour, background); ratio > ink.darkest) {
      ink.darkest = ratio;
      darkest = colour;
    }
  auto distance = [background](QRgb colour) {
    return std::abs(qRed(colour) - qRed(background)) + std::abs(qGreen(colour) - qGreen(background)) +
           std::abs(qBlue(colour) - qBlue(background));
  };
  // The distance is the sum of the three channel differences: black on white gives 765.
  const int full = distance(darkest);
  double red = 0, green = 0, blue = 0, pixels = 0;
  for (const auto& [colour, count] : counts) {
    // A pixel counts as ink when it lies at least half as far from the background as the darkest
    // ink. On white with black ink, (127,127,127) at distance 384 counts, and (128,128,128) at
    // distance 381 does not. A full distance of 0 counts nothing.
    if (full == 0 || 2 * distance(colour) < full) continue;
    red += qRed(colour) * count;
    green += qGreen(colour) * count;
    blue += qBlue(colour) * count;
    pixels += count;
  }
  // Each channel's average is rounded to the nearest whole value before its ratio is taken.
  if (pixels > 0)
    ink.average = contrastRatio(qRgb(static_cast<int>(red / pixels + 0.5), static_cast<int>(green / pixels + 0.5),
                                     static_cast<int>(blue / pixels + 0.5)),
                                background);
  return ink;
}

}  // namespace

std::vector<std::string> contrastFaults(const QImage& picture, const std::vector<ShownControl>& controls) {
  std::vector<std::string> faults;
  for (const ShownControl& c : controls) {
    QRect area = textArea(c);
    if (area.isEmpty()) continue;
    // The area moves from control coordinates into the picture's coordinates by the control's
    // top-left, and is clipped to the picture.
    area = QRect(c.rect.topLeft() + area.topLeft(), area.size()).intersected(picture.rect());
    // The background is the commonest colour, the ink the one that stands out most from it.
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) ++counts[picture.pixel(x, y) | 0xFF000000u];
    if (counts.size() < 2) continue;  // nothing drawn: a blank text
    // A tie goes to the lowest colour value, since the map is ordered and max_element keeps the
    // first maximum.
    const QRgb background = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                              return a.second < b.second;
                            })->first;
    const InkContrast ink = inkContrast(counts, background);
    // Fails when the strongest ink is below 3:1 or the averaged ink is below 3.5:1.
    if (ink.darkest < 3 || ink.average < 3.5) {
      std::ostringstream s;
      s.precision(2);
      s << controlName(c) << (c.frame->isEnabled() ? "" : ", greyed,") << " has text of contrast "
        << std::fixed << ink.darkest << ":1 (" << ink.average << ":1 on average) against #" << std::hex
        << (background & 0xFFFFFF) << " behind it";
      faults.push_back(s.str());
    }
  }
  return faults;
}

std::vector<std::string> tabFaults(QWidget* frame, QWidget* activePage) {
  // The tab bar must be a TabRows, whose placeOf gives each tab's rectangle in the bar's
  // coordinates.
  auto* tabs = dynamic_cast<TabRows*>(frame->findChild<QTabBar*>());
  if (!tabs) return {"the notebook has no tab rows"};
  std::vector<std::string> faults;
  const QRect bar(tabs->mapTo(frame, QPoint(0, 0)), tabs->size());
  // The bar, mapped into the notebook's coordinates, must lie within the notebook's contents.
  if (!frame->contentsRect().contains(bar)) faults.push_back("the tabs run out of the notebook");
  for (int i = 0; i < tabs->count(); ++i) {
    const std::string who = "tab \"" + tabs->tabText(i).toStdString() + "\"";
    const QRect place = tabs->placeOf(i);
    if (!tabs->rect().contains(place)) faults.push_back(who + " is out of view");
    // Each pair of tabs is compared once.
    for (int j = i + 1; j < tabs->count(); ++j)
      if (place.intersects(tabs->placeOf(j)))
        faults.push_back(who + " lies over tab \"" + tabs->tabText(j).toStdString() + "\"");
    QStyleOptionTab option;
    option.initFrom(tabs);
    option.shape = tabs->shape();
    option.text = tabs->tabText(i);
    option.rect = place;
    // The style's text room is taken for the tab's actual place, not for its default size.
    const QRect room = tabs->style()->subElementRect(QStyle::SE_TabBarTabText, &option, tabs);
    const QSize needed = tabs->fontMetrics().size(Qt::TextShowMnemonic, option.text);
    if (needed.width() > room.width() || needed.height() > room.height())
      faults.push_back(who + " needs " + std::to_string(needed.width()) + "x" +
                       std::to_string(needed.height()) + ", has " + std::to_string(room.width()) + "x" +
                       std::to_string(room.height()));
  }
  // The current tab must end on the bar's last row of pixels (height - 1), the edge next to the
  // page.
  if (tabs->placeOf(tabs->currentIndex()).bottom() != tabs->height() - 1)
    faults.push_back("the current tab's row is not next to the page");
  // The page's top must lie below the bar's bottom, both in the notebook's coordinates.
  if (activePage && activePage->mapTo(frame, QPoint(0, 0)).y() <= bar.bottom())
    faults.push_back("the page lies under the tabs");
  return faults;
}

std::vector<ShownControl> shownControls(CWnd& dialog) {
  std::vector<ShownControl> controls;
  QWidget* widget = widgetOf(dialog.m_hWnd);
  if (!widget) return controls;
  // Only direct children are gathered; each must be a WndWidget with a permanent CWnd, and it must
  // be visible.
  for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    auto* frame = dynamic_cast<WndWidget*>(child);
    CWnd* control = frame ? CWnd::FromHandlePermanent(frame->hwnd()) : nullptr;
    if (!control || !frame->isVisible()) continue;
    CString text;
    control->GetWindowText(text);
    const auto* made = dynamic_cast<CControlWnd*>(control);
    // Style comes only from a CControlWnd, and other windows get 0. The geometry is in the dialog
    // widget's coordinates.
    controls.push_back({GetWindowClassName(frame->hwnd()).str(), made ? made->GetStyle() : 0,
                        control->GetExStyle(), control->GetDlgCtrlID(), text.str(), frame,
                        frame->geometry()});
  }
  return controls;
}

std::vector<std::string> textContrastFaults(CWnd& dialog) {
  QWidget* widget = widgetOf(dialog.m_hWnd);
  // A hidden or missing window gives a single fault instead of any contrast check.
  if (!widget || !widget->isVisible()) return {"the window does not show"};
  // The grab and the controls' geometry share the dialog widget's coordinates, so no remapping is
  // needed.
  return contrastFaults(widget->grab().toImage(), shownControls(dialog));
}

std::vector<std::string> frameFaults(QWidget* frame) {
  std::vector<std::string> faults;
  if (!frame || !frame->isVisible()) return faults;
  // The frame is grabbed once, and every dialog inside it is read from this one picture.
  const QImage picture = frame->grab().toImage();
  QList<QWidget*> windows = frame->findChildren<QWidget*>();
  // Putting the frame itself at the front lets a lone dialog be checked too.
  windows.prepend(frame);  // a dialog on its own
  for (QWidget* widget : windows) {
    auto* shown = dynamic_cast<WndWidget*>(widget);
    if (!shown || !shown->isVisible()) continue;
    CWnd* wnd = CWnd::FromHandlePermanent(shown->hwnd());
    // A property sheet gets only the notebook checks; its pages are reached as descendants in this
    // same walk.
    if (auto* sheet = dynamic_cast<CPropertySheet*>(wnd)) {
      CPropertyPage* page = sheet->GetActivePage();
      for (const std::string& fault :
           tabFaults(shown, page && page->m_hWnd ? widgetOf(page->m_hWnd) : nullptr))
        faults.push_back("notebook: " + fault);
      continue;
    }
    // A list of the frame's own, beside the dialogs'.
    if (auto* list = dynamic_cast<CListCtrl*>(wnd); list && !isDialog(list->GetParent())) {
      // Class, id and widget are all listCellFaults reads, so the rest stays empty.
      const ShownControl c{GetWindowClassName(shown->hwnd()).str(), 0, 0, list->GetDlgCtrlID(), {}, shown, {}};
      for (const std::string& fault : listCellFaults(c)) faults.push_back("window: " + fault);
      continue;
    }
    // Pages count as dialogs here; other windows get no checks.
    if (!isDialog(wnd)) continue;
    CString caption;
    wnd->GetWindowText(caption);
    const std::string who =
        (dynamic_cast<CPropertyPage*>(wnd) ? "page \"" : "dialog \"") + caption.str() + "\": ";
    // The controls' rectangles stay in dialog coordinates for the caption, list, overlap and group
    // checks.
    std::vector<ShownControl> controls = shownControls(*wnd);
    for (const ShownControl& c : controls) {
      if (std::string why = captionFault(c); !why.empty()) faults.push_back(who + controlName(c) + ": " + why);
      for (const std::string& fault : listCellFaults(c)) faults.push_back(who + fault);
    }
    // Both pairwise checks run with no excused pairs.
    for (const std::string& fault : overlapFaults(controls, {})) faults.push_back(who + fault);
    for (const std::string& fault : groupFaults(controls, {})) faults.push_back(who + fault);
    // The contrast is read where the control lies in the frame's picture.
    for (ShownControl& c : controls) c.rect.moveTopLeft(c.frame->mapTo(frame, QPoint(0, 0)));
    for (const std::string& fault : contrastFaults(picture, controls)) faults.push_back(who + fault);
  }
  // Every visible toolbar anywhere in the frame is checked, and its faults carry no prefix.
  for (auto* toolbar : frame->findChildren<QToolBar*>())
    if (toolbar->isVisible())
      for (const std::string& fault : toolbarFaults(toolbar)) faults.push_back(fault);
  return faults;
}

}  // namespace wf::fw
