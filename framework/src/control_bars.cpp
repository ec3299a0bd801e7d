/*
 * Implements tool bars and status bars as child windows whose widget is filled by a QToolBar or a
 * QStatusBar. Each bar's data lives in a BarState owned by CControlBar. Tool bar buttons become
 * QActions that post WM_COMMAND to the parent frame when triggered; status bar panes are QLabels
 * showing a text and a style. Styles are changed through SetButtonStyle and SetPaneStyle, which
 * store the style and then redraw the matching widget. On WM_IDLEUPDATECMDUI each visible bar
 * walks its items with a CCmdUI subclass, so the Enable, SetCheck and SetText calls of update
 * handlers land in those same setters.
 */
#include "framework/control_bars.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include <vector>

#include "framework/frame_wnd.h"
#include "framework/resources.h"
#include "wnd_widget.h"

IMPLEMENT_DYNAMIC(CControlBar, CWnd)
IMPLEMENT_DYNAMIC(CToolBar, CControlBar)
IMPLEMENT_DYNAMIC(CStatusBar, CControlBar)

namespace wf::fw {

// Everything a bar shows, with the vectors indexed by the bar's item indices. Create must have
// made inner before buttons or panes can be set.
struct BarState {
  QWidget* inner = nullptr;  // the QToolBar or QStatusBar filling the bar's widget

  struct Button {
    UINT id = ID_SEPARATOR;
    UINT style = TBBS_BUTTON;
    QAction* action = nullptr;
  };
  // One entry per position, separators included, in the order SetButtons was given the ids.
  std::vector<Button> buttons;
  std::vector<QImage> images;  // one per button that is not a separator

  struct Pane {
    UINT id = ID_SEPARATOR;
    UINT style = SBPS_NORMAL;
    int width = 0;
    CString text;
    QLabel* label = nullptr;
  };
  // One entry per position given to SetIndicators; separator panes keep ID_SEPARATOR as their id.
  std::vector<Pane> panes;
};

namespace {

QString barQs(const CString& text) {
  return QString::fromStdString(text.str());
}

// The part of command `id`'s string after the newline.
CString tipOf(UINT id) {
  CString text;
  if (!text.LoadString(id)) return {};
  const int newline = text.Find('\n');
  return newline < 0 ? CString() : text.Mid(newline + 1);
}

// The layout makes inner cover the whole of bar with no margins or spacing.
void fillWith(QWidget* bar, QWidget* inner) {
  auto* layout = new QHBoxLayout(bar);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(inner);
}

// Tells the frame which button the pointer is on, for its message pane.
class FlyByWatcher : public QObject {
 public:
  static constexpr const char* kName = "wfFlyByWatcher";
  FlyByWatcher(QObject* parent, HWND frame, UINT id) : QObject(parent), frame_(frame), id_(id) {
    setObjectName(kName);
  }

 protected:
  // Enter shows the command's prompt and Leave restores the idle prompt; the event itself is
  // always passed on.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Enter) ::SendMessage(frame_, WM_SETMESSAGESTRING, id_, 0);
    if (e->type() == QEvent::Leave) ::SendMessage(frame_, WM_SETMESSAGESTRING, AFX_IDS_IDLEMESSAGE, 0);
    return false;
  }

 private:
  HWND frame_;
  UINT id_;
};

// A button's state shown by its action.
void showButton(const BarState::Button& button) {
  if (!button.action || button.id == ID_SEPARATOR) return;
  button.action->setEnabled(!(button.style & TBBS_DISABLED));
  // The action is made checkable when any of the three check bits is set, so an indeterminate
  // button shows as checkable but unchecked.
  const bool checkable = button.style & (TBBS_CHECKBOX | TBBS_CHECKED | TBBS_INDETERMINATE);
  button.action->setCheckable(checkable);
  button.action->setChecked(button.style & TBBS_CHECKED);
}

void showPane(const BarState::Pane& pane) {
  if (!pane.label) return;
  pane.label->setText(pane.style & SBPS_DISABLED ? QString() : barQs(pane.text));
  pane.label->setMinimumWidth(pane.width);
  pane.label->setFrameStyle(pane.style & SBPS_NOBORDERS ? QFrame::NoFrame
                            : pane.style & SBPS_POPOUT  ? QFrame::Panel | QFrame::Raised
                                                        : QFrame::Panel | QFrame::Sunken);
}

class ToolCmdUI : public CCmdUI {
 public:
  explicit ToolCmdUI(CToolBar* bar) : bar_(bar) {}
  // The current style is read first so that only the disabled bit changes and the check bits
  // survive.
  void Enable(BOOL on) override {
    CCmdUI::Enable(on);
    const UINT style = bar_->GetButtonStyle(static_cast<int>(m_nIndex));
    bar_->SetButtonStyle(static_cast<int>(m_nIndex), on ? style & ~TBBS_DISABLED : style | TBBS_DISABLED);
  }
  void SetCheck(int check) override {
    const UINT style =
        bar_->GetButtonStyle(static_cast<int>(m_nIndex)) & ~(TBBS_CHECKED | TBBS_INDETERMINATE);
    // A check of 1 sets TBBS_CHECKED, 2 sets TBBS_INDETERMINATE, and anything else clears both.
    // TBBS_CHECKBOX is always added, so once a handler calls SetCheck the button stays checkable.
    const UINT mark = check == 1 ? TBBS_CHECKED : check == 2 ? TBBS_INDETERMINATE : 0;
    bar_->SetButtonStyle(static_cast<int>(m_nIndex), style | TBBS_CHECKBOX | mark);
  }

 private:
  CToolBar* bar_;
};

class StatusCmdUI : public CCmdUI {
 public:
  explicit StatusCmdUI(CStatusBar* bar) : bar_(bar) {}
  void Enable(BOOL on) override {
    CCmdUI::Enable(on);
    const UINT style = bar_->GetPaneStyle(static_cast<int>(m_nIndex));
    bar_->SetPaneStyle(static_cast<int>(m_nIndex), on ? style & ~SBPS_DISABLED : style | SBPS_DISABLED);
  }
  void SetCheck(int check) override {
    const UINT style = bar_->GetPaneStyle(static_cast<int>(m_nIndex));
    // A checked pane gets SBPS_POPOUT, which showPane draws as a raised panel instead of a sunken
    // one.
    bar_->SetPaneStyle(static_cast<int>(m_nIndex), check ? style | SBPS_POPOUT : style & ~SBPS_POPOUT);
  }
  // Text from an update handler goes straight to the pane and is shown at once.
  void SetText(LPCSTR text) override { bar_->SetPaneText(static_cast<int>(m_nIndex), text); }

 private:
  CStatusBar* bar_;
};

}  // namespace
}  // namespace wf::fw

using wf::fw::BarState;

// ---- CControlBar ----

BEGIN_MESSAGE_MAP(CControlBar, CWnd)
ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdateCmdUI)
END_MESSAGE_MAP()

CControlBar::CControlBar() : state_(std::make_unique<BarState>()) {}
CControlBar::~CControlBar() = default;

// Keeps the CBRS_ bits for the bar itself and passes only the window-style bits to CreateEx. The
// window starts at zero size and is sized later by the frame's layout. Fails when the parent has
// no window yet.
BOOL CControlBar::createBar(CWnd* parent, DWORD style, UINT id) {
  if (!parent || !parent->m_hWnd) return FALSE;
  barStyle_ = style & CBRS_ALL;
  return CreateEx(0, "AfxControlBar", nullptr, (style & ~CBRS_ALL) | WS_CHILD, 0, 0, 0, 0, parent->m_hWnd,
                  id);
}

void CControlBar::SetBarStyle(DWORD style) {
  barStyle_ = style & CBRS_ALL;
  barStyleChanged();
}

CFrameWnd* CControlBar::GetParentFrame() const {
  return dynamic_cast<CFrameWnd*>(GetParent());
}

// The bar spans the parent's whole client width and is as tall as the inner widget would like to
// be; before Create has made that widget, the height is 0.
CSize CControlBar::CalcFixedLayout(BOOL, BOOL) {
  CWnd* parent = GetParent();
  CRect client;
  if (parent) parent->GetClientRect(&client);
  return {client.Width(), state_->inner ? state_->inner->sizeHint().height() : 0};
}

LRESULT CControlBar::OnIdleUpdateCmdUI(WPARAM disableIfNoHandler, LPARAM) {
  // Hidden bars are skipped, so their update handlers do not run while the bar cannot be seen.
  if (!IsWindowVisible()) return 0;
  if (CFrameWnd* frame = GetParentFrame()) OnUpdateCmdUI(frame, static_cast<BOOL>(disableIfNoHandler));
  return 0;
}

// ---- CToolBar ----

BOOL CToolBar::Create(CWnd* parent, DWORD style, UINT id) {
  if (!createBar(parent, style, id)) return FALSE;
  if (QWidget* w = wf::fw::widgetOf(m_hWnd)) {
    auto* toolbar = new QToolBar;
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    wf::fw::fillWith(w, toolbar);
    state_->inner = toolbar;
  }
  return TRUE;
}

// Looks up the toolbar resource, then the bitmap with the same id in the library the toolbar came
// from, and cuts that bitmap into button images before laying the buttons out. Returns FALSE when
// there is no toolbar resource, and also when the buttons were laid out but no image could be cut.
BOOL CToolBar::LoadToolBar(const wf::fw::ResourceId& id) {
  HINSTANCE library = nullptr;
  const auto* resource = static_cast<const wf::fw::res::Toolbar*>(
      wf::fw::findResource(wf::fw::res::Type::Toolbar, id, &library));
  if (!resource) return FALSE;
  // Old images are dropped even when no bitmap is found, so the new buttons then have no icons.
  state_->images.clear();
  // The strip made with the toolbar: a bitmap of the same number in another
  // library is another picture.
  const auto* bitmap =
      static_cast<const wf::fw::res::Image*>(wf::fw::findResourceIn(library, wf::fw::res::Type::Bitmap, id));
  QImage strip;
  if (bitmap && strip.loadFromData(bitmap->bytes, static_cast<int>(bitmap->size))) {
    strip = strip.convertToFormat(QImage::Format_ARGB32);
    // The button face colour of the strips shows the bar through.
    for (int y = 0; y < strip.height(); ++y)
      for (int x = 0; x < strip.width(); ++x)
        if (strip.pixel(x, y) == qRgb(192, 192, 192)) strip.setPixel(x, y, qRgba(0, 0, 0, 0));
    // Images are cut left to right, each resource->width wide. An 80-pixel strip with 16-pixel
    // buttons gives 5 images; an 81-pixel strip also gives 5, and the extra column is dropped.
    for (int x = 0; x + resource->width <= strip.width(); x += resource->width)
      state_->images.push_back(strip.copy(x, 0, resource->width, resource->height));
  }
  if (auto* toolbar = qobject_cast<QToolBar*>(state_->inner))
    toolbar->setIconSize(QSize(resource->width, resource->height));
  const BOOL laidOut = SetButtons(resource->items, static_cast<int>(resource->count));
  return laidOut && !state_->images.empty();
}

// Rebuilds every button from ids. Each ID_SEPARATOR becomes a separator, and every other id
// becomes an action. A null ids makes count separators, and a negative count fails. Tips and
// fly-by watchers are then set by barStyleChanged.
BOOL CToolBar::SetButtons(const UINT* ids, int count) {
  auto* toolbar = qobject_cast<QToolBar*>(state_->inner);
  if (!toolbar || count < 0) return FALSE;
  toolbar->clear();
  state_->buttons.clear();
  CFrameWnd* frame = GetParentFrame();
  // Captured by value in each action's handler, so a click posts to the frame found at this
  // moment; with no parent frame the handle is 0.
  const HWND owner = frame ? frame->m_hWnd : 0;
  const HWND self = m_hWnd;
  std::size_t image = 0;
  for (int i = 0; i < count; ++i) {
    BarState::Button button;
    button.id = ids ? ids[i] : ID_SEPARATOR;
    if (button.id == ID_SEPARATOR) {
      button.style = TBBS_SEPARATOR;
      button.action = toolbar->addSeparator();
    } else {
      button.action = toolbar->addAction(QString());
      if (image < state_->images.size())
        button.action->setIcon(QIcon(QPixmap::fromImage(state_->images[image])));
      // Images are numbered by non-separator buttons only. With ids {A, separator, B}, A takes
      // image 0 and B takes image 1, and a button past the last image gets no icon.
      ++image;
      const UINT id = button.id;
      QObject::connect(button.action, &QAction::triggered, [owner, self, id] {
        ::PostMessage(owner, WM_COMMAND, MAKELONG(static_cast<WORD>(id), BN_CLICKED),
                      static_cast<LPARAM>(self));
      });
    }
    state_->buttons.push_back(button);
  }
  barStyleChanged();
  return TRUE;
}

// Runs after every style change and button rebuild. With CBRS_TOOLTIPS each button's text and
// tooltip come from its command string; without it they are empty. Each old fly-by watcher is
// removed, and a new one is added only when CBRS_FLYBY is set and a frame exists.
void CToolBar::barStyleChanged() {
  auto* toolbar = qobject_cast<QToolBar*>(state_->inner);
  if (!toolbar) return;
  CFrameWnd* frame = GetParentFrame();
  for (BarState::Button& button : state_->buttons) {
    if (button.id == ID_SEPARATOR) continue;
    const QString tip = GetBarStyle() & CBRS_TOOLTIPS ? wf::fw::barQs(wf::fw::tipOf(button.id)) : QString();
    button.action->setText(tip);
    button.action->setToolTip(tip);
    QWidget* widget = toolbar->widgetForAction(button.action);
    if (!widget) continue;
    // Found by name: the watcher has no meta-object for findChild.
    delete widget->findChild<QObject*>(wf::fw::FlyByWatcher::kName, Qt::FindDirectChildrenOnly);
    if ((GetBarStyle() & CBRS_FLYBY) && frame) {
      auto* watcher = new wf::fw::FlyByWatcher(widget, frame->m_hWnd, button.id);
      widget->installEventFilter(watcher);
    }
  }
}

int CToolBar::GetCount() const {
  return static_cast<int>(state_->buttons.size());
}

UINT CToolBar::GetItemID(int index) const {
  // Out-of-range indices read as separators, so callers walking the ids skip them.
  return index >= 0 && index < GetCount() ? state_->buttons[static_cast<std::size_t>(index)].id
                                          : ID_SEPARATOR;
}

// Separators never match, even when ID_SEPARATOR is asked for; the result is then -1.
int CToolBar::CommandToIndex(UINT id) const {
  for (int i = 0; i < GetCount(); ++i)
    if (id != ID_SEPARATOR && state_->buttons[static_cast<std::size_t>(i)].id == id) return i;
  return -1;
}

UINT CToolBar::GetButtonStyle(int index) const {
  return index >= 0 && index < GetCount() ? state_->buttons[static_cast<std::size_t>(index)].style : 0;
}

// The style is stored and shown at once; out-of-range indices are ignored.
void CToolBar::SetButtonStyle(int index, UINT style) {
  if (index < 0 || index >= GetCount()) return;
  BarState::Button& button = state_->buttons[static_cast<std::size_t>(index)];
  button.style = style;
  wf::fw::showButton(button);
}

// Each non-separator button gets one update, and m_nIndex lets ToolCmdUI find the button again.
// disableIfNoHandler is passed to DoUpdate unchanged.
void CToolBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
  wf::fw::ToolCmdUI state(this);
  for (int i = 0; i < GetCount(); ++i) {
    state.m_nID = GetItemID(i);
    if (state.m_nID == ID_SEPARATOR) continue;
    state.m_nIndex = static_cast<UINT>(i);
    // The bar's own handlers come before the frame's.
    if (CWnd::OnCmdMsg(state.m_nID, CN_UPDATE_COMMAND_UI, &state, nullptr)) continue;
    state.DoUpdate(target, disableIfNoHandler);
  }
}

// ---- CStatusBar ----

BOOL CStatusBar::Create(CWnd* parent, DWORD style, UINT id) {
  if (!createBar(parent, style, id)) return FALSE;
  if (QWidget* w = wf::fw::widgetOf(m_hWnd)) {
    auto* status = new QStatusBar;
    status->setSizeGripEnabled(false);
    wf::fw::fillWith(w, status);
    state_->inner = status;
  }
  return TRUE;
}

// Replaces all panes, deleting the old labels first. A separator at index 0 gets no border and
// stretches to take the spare width; any other separator keeps the normal style and zero width.
// Every other id must have a string resource, which becomes the pane's first text, and that text's
// pixel width becomes the pane's minimum width. A missing string returns FALSE and leaves the
// panes made before it in place.
BOOL CStatusBar::SetIndicators(const UINT* ids, int count) {
  auto* status = qobject_cast<QStatusBar*>(state_->inner);
  if (!status || !ids || count < 0) return FALSE;
  for (BarState::Pane& pane : state_->panes) delete pane.label;
  state_->panes.clear();
  for (int i = 0; i < count; ++i) {
    BarState::Pane pane;
    pane.id = ids[i];
    if (pane.id == ID_SEPARATOR) {
      if (i == 0) pane.style = SBPS_NOBORDERS | SBPS_STRETCH;
    } else {
      if (!pane.text.LoadString(pane.id)) return FALSE;
      pane.width = status->fontMetrics().horizontalAdvance(wf::fw::barQs(pane.text));
    }
    pane.label = new QLabel;
    status->addWidget(pane.label, pane.style & SBPS_STRETCH ? 1 : 0);
    wf::fw::showPane(pane);
    state_->panes.push_back(pane);
  }
  return TRUE;
}

int CStatusBar::GetCount() const {
  return static_cast<int>(state_->panes.size());
}

UINT CStatusBar::GetItemID(int index) const {
  return index >= 0 && index < GetCount() ? state_->panes[static_cast<std::size_t>(index)].id : ID_SEPARATOR;
}

// Unlike the tool bar, ID_SEPARATOR is matched like any other id, which gives the first separator
// pane.
int CStatusBar::CommandToIndex(UINT id) const {
  for (int i = 0; i < GetCount(); ++i)
    if (state_->panes[static_cast<std::size_t>(i)].id == id) return i;
  return -1;
}

void CStatusBar::SetPaneInfo(int index, UINT id, UINT style, int width) {
  if (index < 0 || index >= GetCount()) return;
  BarState::Pane& pane = state_->panes[static_cast<std::size_t>(index)];
  // Only a change to the stretch bit needs the label moved; every other change is shown by
  // showPane.
  const bool stretchChanged = (pane.style & SBPS_STRETCH) != (style & SBPS_STRETCH);
  pane.id = id;
  pane.style = style;
  pane.width = width;
  if (auto* status = qobject_cast<QStatusBar*>(state_->inner); status && stretchChanged) {
    // Removing the label hides it, so it is inserted again at its own index with the new stretch
    // factor and then shown.
    status->removeWidget(pane.label);
    status->insertWidget(index, pane.label, style & SBPS_STRETCH ? 1 : 0);
    pane.label->show();
  }
  wf::fw::showPane(pane);
}

void CStatusBar::GetPaneInfo(int index, UINT& id, UINT& style, int& width) const {
  if (index < 0 || index >= GetCount()) {
    // An out-of-range index reads as a plain separator with no style and no width.
    id = ID_SEPARATOR, style = 0, width = 0;
    return;
  }
  const BarState::Pane& pane = state_->panes[static_cast<std::size_t>(index)];
  id = pane.id, style = pane.style, width = pane.width;
}

UINT CStatusBar::GetPaneStyle(int index) const {
  return index >= 0 && index < GetCount() ? state_->panes[static_cast<std::size_t>(index)].style : 0;
}

void CStatusBar::SetPaneStyle(int index, UINT style) {
  if (index < 0 || index >= GetCount()) return;
  const BarState::Pane& pane = state_->panes[static_cast<std::size_t>(index)];
  // Goes through SetPaneInfo so that a change to SBPS_STRETCH also re-lays the label out.
  SetPaneInfo(index, pane.id, style, pane.width);
}

// The third argument is not used. The text is kept and shown at once, but a disabled pane draws it
// empty.
BOOL CStatusBar::SetPaneText(int index, LPCSTR text, BOOL) {
  if (index < 0 || index >= GetCount()) return FALSE;
  BarState::Pane& pane = state_->panes[static_cast<std::size_t>(index)];
  pane.text = text;
  wf::fw::showPane(pane);
  return TRUE;
}

CString CStatusBar::GetPaneText(int index) const {
  return index >= 0 && index < GetCount() ? state_->panes[static_cast<std::size_t>(index)].text : CString();
}

void CStatusBar::OnUpdateCmdUI(CFrameWnd* target, BOOL) {
  wf::fw::StatusCmdUI state(this);
  for (int i = 0; i < GetCount(); ++i) {
    state.m_nID = GetItemID(i);
    if (state.m_nID == ID_SEPARATOR) continue;
    state.m_nIndex = static_cast<UINT>(i);
    if (CWnd::OnCmdMsg(state.m_nID, CN_UPDATE_COMMAND_UI, &state, nullptr)) continue;
    // Panes are never disabled for want of a handler.
    state.DoUpdate(target, FALSE);
  }
}
