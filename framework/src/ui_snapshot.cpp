// The user-interface snapshot and the pictures of the frames: what end-to-end
// runs read of a program instead of its screen.
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QScrollBar>
#include <QString>
#include <QTabBar>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "frame_idle.h"
#include "framework/control_styles.h"
#include "framework/controls.h"
#include "framework/dialog.h"
#include "framework/frame_wnd.h"
#include "framework/gdi.h"
#include "framework/list_ctrl.h"
#include "framework/property_sheet.h"
#include "gdi_data.h"
#include "layout_faults.h"
#include "wnd_widget.h"

namespace wf::fw {
namespace {

std::string oneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\t', ' ');
  std::replace(text.begin(), text.end(), '\r', ' ');
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

std::mutex gShownBoxesLock;
std::vector<std::string> gShownBoxes;
std::string gShownBoxesFor;  // the snapshot they go to

const char* snapshotPath() {
  const char* path = std::getenv("WRENFIELD_UI_SNAPSHOT");
  return path && *path ? path : nullptr;
}

const char* picturesFolder() {
  const char* folder = std::getenv("WRENFIELD_UI_PICTURES");
  return folder && *folder ? folder : nullptr;
}

// A caption as drawn: "&" marks the next letter, "&&" shows one "&".
std::string withoutMnemonics(const std::string& text) {
  std::string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && ++i == text.size()) break;
    shown += text[i];
  }
  return shown;
}

// What the user reads on a control: a list its current choice, a caption
// without its mnemonic marks, a picture nothing.
std::string shownText(CWnd* control) {
  if (auto* list = dynamic_cast<CListCtrl*>(control)) {
    const int item = list->GetNextItem(-1, LVNI_SELECTED);
    return item < 0 ? std::string() : list->GetItemText(item, 0).str();
  }
  auto* combo = dynamic_cast<CComboBox*>(control);
  auto* box = combo && (combo->GetStyle() & 0x3) != CBS_DROPDOWNLIST ? nullptr  // the edit field tells
                                                                    : dynamic_cast<CListControlBase*>(control);
  if (box) {
    CString text;
    if (box->GetCurSel() >= 0) box->GetText(box->GetCurSel(), text);
    return text.str();
  }
  CString text;
  control->GetWindowText(text);
  if (dynamic_cast<CButton*>(control)) return withoutMnemonics(text.str());
  if (auto* label = dynamic_cast<CStatic*>(control)) {
    const DWORD style = label->GetStyle();
    const DWORD type = style & SS_TYPEMASK;
    if (type == SS_ICON || type == SS_BITMAP) return std::string();
    if (!(style & SS_NOPREFIX)) return withoutMnemonics(text.str());
  }
  return text.str();
}

bool marksChoice(UINT buttonStyle) {
  switch (buttonStyle) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_RADIOBUTTON:
    case BS_3STATE:
    case BS_AUTO3STATE:
    case BS_AUTORADIOBUTTON:
      return true;
    default:
      return false;
  }
}

// Where `wnd` lies in `picture`'s coordinates, as "x,y,w,h".
std::string placeIn(CWnd* wnd, QWidget* picture) {
  QWidget* widget = widgetOf(wnd->m_hWnd);
  if (!widget || !picture) return "0,0,0,0";
  const QPoint corner = widget == picture ? QPoint() : widget->mapTo(picture, QPoint());
  return std::to_string(corner.x()) + "," + std::to_string(corner.y()) + "," + std::to_string(widget->width()) +
         "," + std::to_string(widget->height());
}

// The area a control scrolls its content in (a list, a tree, a multi-line
// edit); null for one that does not scroll.
QAbstractScrollArea* scrollingArea(CWnd* control) {
  QWidget* widget = widgetOf(control->m_hWnd);
  return widget ? widget->findChild<QAbstractScrollArea*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// Whether each of the area's scroll bars shows.
std::string scrollBarsShown(QAbstractScrollArea* area) {
  auto shown = [area](QScrollBar* (QAbstractScrollArea::*bar)() const) {
    return area && (area->*bar)()->isVisibleTo(area) ? "1" : "0";
  };
  return std::string("hscroll=") + shown(&QAbstractScrollArea::horizontalScrollBar) +
         "\tvscroll=" + shown(&QAbstractScrollArea::verticalScrollBar);
}

// One line per control of the dialog or page in front, in the order they
// were made, each placed in `picture` (the window whose picture shows it).
void describeControls(std::ostringstream& out, CWnd* dialog, QWidget* picture) {
  if (!dialog || !dialog->m_hWnd) return;
  for (CWnd* control : childWindows(dialog)) {
    int id = control->GetDlgCtrlID();
    if (id == 0xFFFF) id = -1;  // a template's unnamed label
    out << "control\t" << id << "\t" << GetWindowClassName(control->m_hWnd).str() << "\t"
        << oneLine(shownText(control)) << "\tenabled=" << (control->IsWindowEnabled() ? 1 : 0)
        << "\tvisible=" << (control->IsWindowVisible() ? 1 : 0);
    if (auto* button = dynamic_cast<CButton*>(control); button && marksChoice(button->GetButtonStyle()))
      out << "\tchecked=" << button->GetCheck();
    if (QAbstractScrollArea* area = scrollingArea(control)) out << "\t" << scrollBarsShown(area);
    out << "\trect=" << placeIn(control, picture) << "\n";
  }
}

// The dialog whose controls a window in front shows: a notebook's page in front, or the dialog itself.
CWnd* dialogInFront(CWnd* wnd) {
  if (auto* sheet = dynamic_cast<CPropertySheet*>(wnd)) return sheet->GetActivePage();
  return dynamic_cast<CDialog*>(wnd);
}

void describeList(std::ostringstream& out, CListCtrl* list) {
  const int columns = list->GetColumnCount();
  out << "list\t" << list->GetDlgCtrlID() << "\tmode=" << (list->GetStyle() & LVS_TYPEMASK) << "\t"
      << scrollBarsShown(scrollingArea(list)) << "\n";
  for (int c = 0; c < columns; ++c)
    out << "column\t" << c << "\t" << oneLine(list->GetColumnHeading(c).str()) << "\t"
        << list->GetColumnWidth(c) << "\n";
  for (int i = 0; i < list->GetItemCount(); ++i) {
    LVITEM item;
    item.mask = LVIF_IMAGE;
    item.iItem = i;
    list->GetItem(&item);
    out << "row\t" << i << "\timage=" << item.iImage
        << "\tselected=" << ((list->GetItemState(i, LVIS_SELECTED) & LVIS_SELECTED) ? 1 : 0);
    for (int c = 0; c < std::max(columns, 1); ++c) out << "\t" << oneLine(list->GetItemText(i, c).str());
    out << "\n";
  }
}

// The notebook's tabs, the page in front and its controls.
void describeNotebook(std::ostringstream& out, CPropertySheet* sheet, QWidget* picture) {
  QWidget* widget = widgetOf(sheet->m_hWnd);
  auto* tabs = widget ? widget->findChild<QTabBar*>() : nullptr;
  if (!tabs) return;
  out << "tabs";
  for (int i = 0; i < tabs->count(); ++i) out << "\t" << oneLine(tabs->tabText(i).toStdString());
  CWnd* page = dialogInFront(sheet);
  out << "\npage\t" << sheet->GetActiveIndex();
  if (page && page->m_hWnd) out << "\trect=" << placeIn(page, picture);
  out << "\n";
  describeControls(out, page, picture);
}

// Runs the layout of rows Qt leaves to a timer or the view's next paint: a
// protected call, reached as a derived class may.
struct PendingItemLayout : QAbstractItemView {
  static void run(QAbstractItemView* view) { (view->*&PendingItemLayout::executeDelayedItemsLayout)(); }
};

// Qt shows or hides a scroll bar a turn after its range changed, and a view
// changes the range only once it lays its rows out: a picture taken between
// shows rows without the bar they need. Brought up to date first, so the
// text and the picture tell the window as it settles.
void settleScrollAreas() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->isVisible()) continue;
    for (auto* area : window->findChildren<QAbstractScrollArea*>()) {
      if (!area->isVisible()) continue;
      if (auto* view = qobject_cast<QAbstractItemView*>(area)) PendingItemLayout::run(view);
      QEvent request(QEvent::LayoutRequest);
      QCoreApplication::sendEvent(area, &request);
    }
  }
}

std::string describeFrames(std::vector<QWidget*>& widgets) {
  std::ostringstream out;
  settleScrollAreas();
  for (HWND hwnd : threadFrames()) {
    auto* frame = dynamic_cast<CFrameWnd*>(CWnd::FromHandlePermanent(hwnd));
    if (!frame) continue;
    CString title;
    frame->GetWindowText(title);
    HICON icon = frame->GetIcon(FALSE) ? frame->GetIcon(FALSE) : frame->GetIcon(TRUE);
    const char* state = !frame->IsWindowVisible() ? "hidden"
                        : frame->IsIconic()       ? "minimized"
                        : frame->IsZoomed()       ? "maximized"
                                                  : "normal";
    out << "window\t" << GetWindowClassName(hwnd).str() << "\t" << oneLine(title.str())
        << "\ticon=" << iconResourceId(icon) << "\tstate=" << state << "\n";
    if (auto* bar = dynamic_cast<CStatusBar*>(frame->GetMessageBar())) {
      for (int p = 0; p < bar->GetCount(); ++p)
        out << "pane\t" << p << "\t" << oneLine(bar->GetPaneText(p).str()) << "\n";
    }
    for (CWnd* child : childWindows(frame)) {
      // A line of text of the frame's own, such as a notebook's status line.
      if (auto* line = dynamic_cast<CStatic*>(child)) out << "status\t" << oneLine(shownText(line)) << "\n";
      if (auto* list = dynamic_cast<CListCtrl*>(child)) describeList(out, list);
      if (auto* sheet = dynamic_cast<CPropertySheet*>(child)) describeNotebook(out, sheet, widgetOf(hwnd));
    }
    widgets.push_back(widgetOf(hwnd));
  }
  // Other windows shown on their own (the splash, boxes): where they stand
  // and whether they have a frame, against the screen's size.
  std::vector<std::string> others;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
      // A box of the shell: the dialog class, as the platform's own would be.
      const QRect place = box->frameGeometry();
      std::ostringstream line;
      line << "toplevel\t#32770\t" << oneLine(box->windowTitle().toStdString()) << "\tx=" << place.x()
           << "\ty=" << place.y() << "\twidth=" << place.width() << "\theight=" << place.height()
           << "\tframeless=0\n";
      others.push_back(line.str());
      continue;
    }
    auto* top = dynamic_cast<WndWidget*>(widget);
    CWnd* wnd = top && top->isVisible() ? CWnd::FromHandlePermanent(top->hwnd()) : nullptr;
    if (!wnd || dynamic_cast<CFrameWnd*>(wnd)) continue;
    CString title;
    wnd->GetWindowText(title);
    CRect place;
    wnd->GetWindowRect(&place);
    std::ostringstream line;
    line << "toplevel\t" << GetWindowClassName(top->hwnd()).str() << "\t" << oneLine(title.str())
         << "\tx=" << place.left << "\ty=" << place.top << "\twidth=" << place.Width()
         << "\theight=" << place.Height()
         << "\tframeless=" << ((widget->windowFlags() & Qt::FramelessWindowHint) ? 1 : 0) << "\n";
    CWnd* dialog = dialogInFront(wnd);
    describeControls(line, dialog, dialog && dialog->m_hWnd ? widgetOf(dialog->m_hWnd) : nullptr);
    others.push_back(line.str());
  }
  if (!others.empty()) {
    std::sort(others.begin(), others.end());
    out << "screen\twidth=" << GetSystemMetrics(SM_CXSCREEN) << "\theight=" << GetSystemMetrics(SM_CYSCREEN)
        << "\n";
    for (const std::string& line : others) out << line;
  }
  std::lock_guard lock(gShownBoxesLock);
  for (const std::string& line : gShownBoxes) out << line;
  return out.str();
}

void replaceFile(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream file(temporary, std::ios::trunc);
    file << text;
    if (!file) return;
  }
  std::rename(temporary.c_str(), path.c_str());
}

// A frame's last picture, and what a reader could not read in it.
struct FramePicture {
  QPointer<QWidget> widget;
  QImage image;
  std::vector<std::string> faults;
};

// What was last written; GUI thread only.
struct WrittenSnapshot {
  std::string path;
  std::string text;  // without the fault lines
  std::vector<FramePicture> pictures;
  bool passQueued = false;
};
WrittenSnapshot gWritten;

// The pictures, each saved only when it changed, then the snapshot that tells them.
void writePicturesAndSnapshot() {
  const char* path = snapshotPath();
  const char* folder = picturesFolder();
  if (!path || !folder) return;
  std::vector<QWidget*> widgets;
  const std::string text = describeFrames(widgets);
  bool changed = text != gWritten.text || path != gWritten.path;
  gWritten.pictures.resize(widgets.size());
  for (std::size_t n = 0; n < widgets.size(); ++n) {
    FramePicture& kept = gWritten.pictures[n];
    if (!widgets[n]) {
      kept = {};
      continue;
    }
    QImage image = widgets[n]->grab().toImage();
    if (kept.widget == widgets[n] && kept.image == image) continue;
    const std::string file = std::string(folder) + "/frame" + std::to_string(n + 1) + ".png";
    image.save(QString::fromStdString(file + ".tmp.png"));
    std::rename((file + ".tmp.png").c_str(), file.c_str());
    kept = {widgets[n], std::move(image), frameFaults(widgets[n])};
    changed = true;
  }
  if (!changed) return;
  gWritten.text = text;
  gWritten.path = path;
  std::string written = text;
  for (std::size_t n = 0; n < gWritten.pictures.size(); ++n)
    for (const std::string& fault : gWritten.pictures[n].faults)
      written += "fault\t" + std::to_string(n + 1) + "\t" + oneLine(fault) + "\n";
  replaceFile(path, written);
}

// Each repaint of a frame's window is followed by a look at its picture: data
// that came in, a scroll bar laid out late, a lamp that blinks.
class RepaintWatcher : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::UpdateRequest && !gWritten.passQueued) {
      gWritten.passQueued = true;
      // After the repaint this event brings.
      QTimer::singleShot(0, qApp, [] {
        gWritten.passQueued = false;
        writePicturesAndSnapshot();
      });
    }
    return false;
  }
};

// Asks every frame shown on the screen to repaint; false when none is.
bool repaintShownFrames(const std::vector<QWidget*>& widgets) {
  static auto* watcher = new RepaintWatcher;  // Leaked: filters may be asked until the windows go
  bool asked = false;
  for (QWidget* widget : widgets) {
    QWidget* window = widget ? widget->window() : nullptr;
    if (!window) continue;
    window->installEventFilter(watcher);
    if (!window->isVisible() || !window->windowHandle() || !window->windowHandle()->isExposed()) continue;
    window->update();
    asked = true;
  }
  return asked;
}

}  // namespace

void writeUiSnapshot() {
  const char* path = snapshotPath();
  if (!path) return;
  std::vector<QWidget*> widgets;
  const std::string text = describeFrames(widgets);
  if (text == gWritten.text && path == gWritten.path) return;
  if (!picturesFolder()) {
    gWritten.text = text;
    gWritten.path = path;
    replaceFile(path, text);
    return;
  }
  // Pictured once the windows have repainted, so they show what the text tells.
  if (!repaintShownFrames(widgets)) writePicturesAndSnapshot();
}

// A snapshot lists the boxes shown since it was named.
void recordShownBox(const std::string& caption, const std::string& text, int answer) {
  const char* path = snapshotPath();
  if (!path) return;
  {
    std::lock_guard lock(gShownBoxesLock);
    if (gShownBoxesFor != path) {
      gShownBoxes.clear();
      gShownBoxesFor = path;
    }
    gShownBoxes.push_back("box\t" + oneLine(caption) + "\t" + oneLine(text) + "\t" + std::to_string(answer) +
                          "\n");
  }
  writeUiSnapshot();
}

}  // namespace wf::fw
