/*
 * Implements frame windows and their views on top of Qt widgets. Each thread keeps its own list of
 * live frames: OnCreate adds a frame and OnDestroy removes it, and the idle update and end-session
 * passes read that list. A frame owns its menu through State and stacks its visible control bars
 * against the top or bottom edge. Whatever room is left goes to the child whose id matches the
 * active view's. Commands are tried on the active view, then the frame, then the application. A
 * menu or accelerator command first gets an update pass and is dropped if that pass disables it.
 * Frames and views both delete themselves once their window is gone.
 */
#include "framework/frame_wnd.h"

#include <QWidget>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "accelerators.h"
#include "frame_idle.h"
#include "frame_menu_bar.h"
#include "framework/dc.h"
#include "framework/gdi.h"
#include "framework/win_app.h"
#include "gdi_data.h"
#include "window_classes.h"
#include "wnd_widget.h"

IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)
IMPLEMENT_DYNAMIC(CView, CWnd)

const CRect CFrameWnd::rectDefault(CW_USEDEFAULT, CW_USEDEFAULT, 0, 0);

// Per-frame data behind the class's state_ pointer. The active view is stored as a handle and
// looked up through FromHandlePermanent on each use, rather than being held as a pointer.
struct CFrameWnd::State {
  std::unique_ptr<CMenu> menu;
  std::string className;  // for the class icon
  HWND activeView = 0;
  // The id from the last WM_SETMESSAGESTRING; OnSetMessageString returns it as the previous value.
  UINT lastMessageId = 0;
};

namespace wf::fw {
namespace {

// The frame's size when the caller leaves it to the frame, in pixels of the
// original font's metrics.
constexpr int kDefaultFrameWidth = 640;
constexpr int kDefaultFrameHeight = 480;
constexpr const char* kIdlePrompt = "Ready";

// Frame handles in creation order, with one list per thread. OnCreate appends to it and OnDestroy
// erases from it, so a thread never sees another thread's frames.
thread_local std::vector<HWND> gThreadFrames;

}  // namespace

const std::vector<HWND>& threadFrames() {
  return gThreadFrames;
}

// Looks only at direct children. It skips any widget that is not a WndWidget or has no permanent
// CWnd, and returns an empty list when the parent has no widget.
std::vector<CWnd*> childWindows(const CWnd* parent) {
  std::vector<CWnd*> children;
  QWidget* w = widgetOf(parent->m_hWnd);
  if (!w) return children;
  // WndWidget has no meta-object of its own, so findChildren cannot pick it out.
  for (QWidget* widget : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    auto* child = dynamic_cast<WndWidget*>(widget);
    if (CWnd* wnd = child ? CWnd::FromHandlePermanent(child->hwnd()) : nullptr) children.push_back(wnd);
  }
  return children;
}

namespace {

// When several children share the id, the first one in childWindows order is returned; nullptr
// means no child has it.
CWnd* childWithId(const CWnd* parent, UINT id) {
  for (CWnd* child : childWindows(parent))
    if (static_cast<UINT>(child->GetDlgCtrlID()) == id) return child;
  return nullptr;
}

// An update request of a menu item, shown through the menu model.
class MenuCmdUI : public CCmdUI {
 public:
  // The popup that holds the item being updated, addressed by the m_nIndex position.
  CMenu* m_pMenu = nullptr;
  CMenu* m_pSubMenu = nullptr;  // set while the item is a popup

  // Unlike the other setters, this one also acts on popup items, so a submenu is greyed or enabled
  // to match its first command.
  void Enable(BOOL on) override {
    CCmdUI::Enable(on);
    m_pMenu->EnableMenuItem(m_nIndex, MF_BYPOSITION | (on ? MF_ENABLED : MF_GRAYED));
  }
  void SetCheck(int check) override {
    if (m_pSubMenu) return;  // a popup's marks are its items' business
    m_pMenu->CheckMenuItem(m_nIndex, MF_BYPOSITION | (check ? MF_CHECKED : MF_UNCHECKED));
  }
  void SetRadio(BOOL on) override {
    if (m_pSubMenu) return;
    // A radio range of just this one item marks it with a bullet and leaves its neighbours as they
    // are.
    if (on)
      m_pMenu->CheckMenuRadioItem(m_nIndex, m_nIndex, m_nIndex, MF_BYPOSITION);
    else
      m_pMenu->CheckMenuItem(m_nIndex, MF_BYPOSITION | MF_UNCHECKED);
  }
  void SetText(LPCSTR text) override {
    if (m_pSubMenu) return;
    // ModifyMenu replaces the item's flags, so the grey, disabled, check and radio bits are read
    // first and passed back in; any other state bits are dropped.
    const UINT kept = m_pMenu->GetMenuState(m_nIndex, MF_BYPOSITION) &
                      (MF_GRAYED | MF_DISABLED | MF_CHECKED | MFT_RADIOCHECK);
    m_pMenu->ModifyMenu(m_nIndex, MF_BYPOSITION | MF_STRING | kept, m_nID, text);
  }
};

// Asks only whether a command is enabled.
class TestCmdUI : public CCmdUI {
 public:
  // OnCommand calls OnCmdMsg directly instead of DoUpdate. If no handler calls Enable, `enabled`
  // keeps its TRUE default and the command goes ahead.
  void Enable(BOOL on) override {
    CCmdUI::Enable(on);
    enabled = on;
  }
  BOOL enabled = TRUE;
};

}  // namespace

void queryEndSessionFrames() {
  const std::vector<HWND> frames = gThreadFrames;  // a handler may close a frame
  for (HWND hwnd : frames) {
    if (CWnd* frame = CWnd::FromHandlePermanent(hwnd)) frame->SendMessage(WM_QUERYENDSESSION, 0, 0);
  }
}

// The main window is always updated first, even when hidden. Every other frame of the thread is
// updated only if visible, and the main window is skipped in the loop so it is not updated twice.
void idleUpdateFrames(CWnd* mainWindow) {
  if (mainWindow && mainWindow->m_hWnd) mainWindow->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
  const std::vector<HWND> frames = gThreadFrames;  // a handler may close a frame
  for (HWND hwnd : frames) {
    if (mainWindow && hwnd == mainWindow->m_hWnd) continue;
    CWnd* frame = CWnd::FromHandlePermanent(hwnd);
    if (frame && frame->IsWindowVisible()) frame->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
  }
}

}  // namespace wf::fw

// ---- CFrameWnd ----

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_SIZE()
WF_ON_STD(WM_INITMENUPOPUP, WF_THIS->OnInitMenuPopup(CMenu::FromHandle(reinterpret_cast<HMENU>(c.wParam)),
                                                     LOWORD(c.lParam), HIWORD(c.lParam));
          return 0;)
ON_MESSAGE(WM_SETMESSAGESTRING, OnSetMessageString)
ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdateCmdUI)
ON_MESSAGE(WM_SETICON, OnSetIconMessage)
END_MESSAGE_MAP()

CFrameWnd::CFrameWnd() : state_(std::make_unique<State>()) {}
CFrameWnd::~CFrameWnd() = default;

// Returns FALSE if the object already has a window or the menu cannot be loaded. The menu is
// loaded before the window exists so that OnCreate can show it in the menu bar.
BOOL CFrameWnd::Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                       LPCSTR menuName, DWORD exStyle, CCreateContext* context) {
  if (m_hWnd) return FALSE;
  if (menuName) {
    auto menu = std::make_unique<CMenu>();
    if (!menu->LoadMenu(wf::fw::ResourceId(menuName))) return FALSE;
    state_->menu = std::move(menu);
  }
  // Only rect.left is tested. rectDefault therefore passes zero position and size, and OnCreate
  // then gives the frame its default size.
  const bool placedByFrame = rect.left == CW_USEDEFAULT;
  const int x = placedByFrame ? 0 : rect.left;
  const int y = placedByFrame ? 0 : rect.top;
  const int width = placedByFrame ? 0 : rect.right - rect.left;
  const int height = placedByFrame ? 0 : rect.bottom - rect.top;
  // A failed creation destroys the window, and with it this object.
  return CreateEx(exStyle, className, windowName, style, x, y, width, height, parent ? parent->m_hWnd : 0, 0,
                  context);
}

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCT& cs) {
  // A null or empty class name is replaced with the shared frame-or-view class.
  if (!cs.lpszClass || !*cs.lpszClass) cs.lpszClass = kAfxFrameOrViewClass;
  return CWnd::PreCreateWindow(cs);
}

// A frame must be allocated with new: once its window is destroyed, the object is gone, and no
// pointer to it may be used afterwards.
void CFrameWnd::PostNcDestroy() {
  delete this;
}

// Stores the found table in m_hAccelTable before calling translateFrameAccelerators. A null name
// or an unknown table leaves the current table unchanged.
BOOL CFrameWnd::LoadAccelTable(LPCSTR resourceName) {
  if (!resourceName) return FALSE;
  const auto* table = wf::fw::findAccelerators(wf::fw::ResourceId(resourceName));
  if (!table) return FALSE;
  m_hAccelTable = table;
  wf::fw::translateFrameAccelerators();
  return TRUE;
}

// The frame is listed, sized, given its menu bar and class icon, and then its client view is
// created and laid out. Returning -1 from any step makes the creation fail.
int CFrameWnd::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  wf::fw::gThreadFrames.push_back(m_hWnd);
  state_->className = cs->lpszClass ? cs->lpszClass : "";
  if (QWidget* w = wf::fw::widgetOf(m_hWnd)) {
    // Only a top-level widget that was given no width or height gets the default size. For
    // example, 640 by 480 is scaled to the current font metrics through originalPixelsX/Y.
    if ((cs->cx <= 0 || cs->cy <= 0) && w->isWindow())
      w->resize(originalPixelsX(wf::fw::kDefaultFrameWidth), originalPixelsY(wf::fw::kDefaultFrameHeight));
    if (state_->menu) wf::fw::showMenuBar(w, m_hWnd, state_->menu->m_hMenu);
    w->setWindowIcon(wf::fw::toQIcon(wf::fw::classIcon(cs->lpszClass)));
  }
  if (!OnCreateClient(cs, static_cast<CCreateContext*>(cs->lpCreateParams))) return -1;
  RecalcLayout();
  return 0;
}

void CFrameWnd::OnDestroy() {
  auto& frames = wf::fw::gThreadFrames;
  // Erase-remove drops every copy of this handle from the thread's list.
  frames.erase(std::remove(frames.begin(), frames.end(), m_hWnd), frames.end());
  CWnd::OnDestroy();
}

void CFrameWnd::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  // A minimized frame is not laid out; the next size event after it is restored does the layout.
  if (type != SIZE_MINIMIZED) RecalcLayout();
}

// A view is created with id AFX_IDW_PANE_FIRST only when the context names a view class. Without
// such a context, creation succeeds with no view.
BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) {
  if (context && context->m_pNewViewClass) return CreateView(context, AFX_IDW_PANE_FIRST) != nullptr;
  return TRUE;
}

// An object of the named class that is not a CView is deleted here. A view whose Create fails is
// not deleted here, because it has already deleted itself. A successful Create makes the view
// active if the frame had no active view.
CWnd* CFrameWnd::CreateView(CCreateContext* context, UINT id) {
  if (!context || !context->m_pNewViewClass) return nullptr;
  CObject* object = context->m_pNewViewClass->CreateObject();
  auto* view = dynamic_cast<CView*>(object);
  if (!view) {
    delete object;
    return nullptr;
  }
  // A view whose window could not be made has deleted itself.
  if (!view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, id, context))
    return nullptr;
  return view;
}

CMenu* CFrameWnd::GetMenu() const {
  return state_->menu.get();
}

// The frame takes over the menu: the handle is detached from the caller's CMenu and attached to a
// new CMenu owned by State, leaving the caller's object empty. The previous CMenu object is
// deleted when it is replaced. Passing nullptr removes the menu, and passing the current menu only
// redraws it.
BOOL CFrameWnd::SetMenu(CMenu* menu) {
  if (menu == state_->menu.get()) {
    DrawMenuBar();
    return TRUE;
  }
  std::unique_ptr<CMenu> taken;
  if (menu) {
    taken = std::make_unique<CMenu>();
    if (!taken->Attach(menu->Detach())) return FALSE;
  }
  state_->menu = std::move(taken);
  DrawMenuBar();
  RecalcLayout();
  return TRUE;
}

void CFrameWnd::DrawMenuBar() {
  if (QWidget* w = wf::fw::widgetOf(m_hWnd))
    wf::fw::showMenuBar(w, m_hWnd, state_->menu ? state_->menu->m_hMenu : nullptr);
}

// Every bar with an id from 0 to 0xFFFF takes part. The leftover area goes to the active view's
// id, or to AFX_IDW_PANE_FIRST when there is no active view.
void CFrameWnd::RecalcLayout(BOOL) {
  CView* view = GetActiveView();
  RepositionBars(0, 0xFFFF, view ? static_cast<UINT>(view->GetDlgCtrlID()) : AFX_IDW_PANE_FIRST);
}

// Children are visited in childWindows order, and each visible bar in range takes its fixed height
// from the remaining area. For example, in a 400-pixel-high client area, a 28-pixel top toolbar
// gets rows 0 to 28 and a 20-pixel bottom status bar gets rows 380 to 400. The leftover area is
// then rows 28 to 380. With reposQuery nothing moves, but leftOverRect is still filled in.
void CFrameWnd::RepositionBars(UINT first, UINT last, UINT leftOver, UINT flag, LPRECT leftOverRect,
                               LPCRECT clientRect) {
  CRect rest;
  if (clientRect)
    rest = *clientRect;
  else
    GetClientRect(&rest);
  for (CWnd* child : wf::fw::childWindows(this)) {
    auto* bar = dynamic_cast<CControlBar*>(child);
    const UINT id = static_cast<UINT>(child->GetDlgCtrlID());
    if (!bar || id < first || id > last || !bar->IsWindowVisible()) continue;
    // A bar is cut down to whatever height is left, and never below zero. For example, a 28-pixel
    // bar with 10 pixels remaining gets 10.
    const int height = std::min<int>(bar->CalcFixedLayout(TRUE, TRUE).cy, std::max<int>(0, rest.Height()));
    CRect place;
    if (bar->GetBarStyle() & CBRS_ALIGN_BOTTOM) {
      place = CRect(rest.left, rest.bottom - height, rest.right, rest.bottom);
      rest.bottom -= height;
    } else {
      place = CRect(rest.left, rest.top, rest.right, rest.top + height);
      rest.top += height;
    }
    if (flag != reposQuery) bar->MoveWindow(&place);
  }
  if (leftOverRect) *leftOverRect = rest;
  if (flag == reposQuery) return;
  if (CWnd* child = wf::fw::childWithId(this, leftOver)) child->MoveWindow(&rest);
}

// With `delay` set, the layout is not recomputed, and the caller must call RecalcLayout later.
void CFrameWnd::ShowControlBar(CControlBar* bar, BOOL show, BOOL delay) {
  if (!bar) return;
  bar->ShowWindow(show ? SW_SHOW : SW_HIDE);
  if (!delay) RecalcLayout();
}

CView* CFrameWnd::GetActiveView() const {
  return dynamic_cast<CView*>(CWnd::FromHandlePermanent(state_->activeView));
}

// Only the handle is kept; nullptr clears the active view.
void CFrameWnd::SetActiveView(CView* view, BOOL) {
  state_->activeView = view ? view->m_hWnd : 0;
}

CWnd* CFrameWnd::GetMessageBar() const {
  return wf::fw::childWithId(this, AFX_IDW_STATUS_BAR);
}

// A CStatusBar shows the text in pane 0, and any other child with the status bar id shows it as
// its window text. With no such child, nothing happens.
void CFrameWnd::SetMessageText(LPCSTR text) {
  CWnd* bar = GetMessageBar();
  if (auto* status = dynamic_cast<CStatusBar*>(bar))
    status->SetPaneText(0, text);
  else if (bar)
    bar->SetWindowText(text);
}

void CFrameWnd::SetMessageText(UINT id) {
  CString message;
  GetMessageString(id, message);
  SetMessageText(static_cast<LPCSTR>(message));
}

// Only the text before the first newline of the string resource is kept. A missing string gives
// the idle prompt for AFX_IDS_IDLEMESSAGE and an empty text for any other id.
void CFrameWnd::GetMessageString(UINT id, CString& message) const {
  if (message.LoadString(id)) {
    if (const int end = message.Find('\n'); end >= 0) message = message.Left(end);
  } else {
    message = id == AFX_IDS_IDLEMESSAGE ? CString(wf::fw::kIdlePrompt) : CString();
  }
}

// Text passed in lParam takes precedence over the id in wParam. With neither, the bar is cleared.
// The id is recorded even when text was given.
LRESULT CFrameWnd::OnSetMessageString(WPARAM id, LPARAM text) {
  if (text)
    SetMessageText(reinterpret_cast<LPCSTR>(text));
  else if (id)
    SetMessageText(static_cast<UINT>(id));
  else
    SetMessageText("");
  return std::exchange(state_->lastMessageId, static_cast<UINT>(id));
}

// Passes the update on to each child control bar with the same disable-if-no-handler flag; the
// return value is always 0.
LRESULT CFrameWnd::OnIdleUpdateCmdUI(WPARAM disableIfNoHandler, LPARAM) {
  for (CWnd* child : wf::fw::childWindows(this))
    if (dynamic_cast<CControlBar*>(child)) child->SendMessage(WM_IDLEUPDATECMDUI, disableIfNoHandler, 0);
  return 0;
}

// Default runs first so that the new icon is in place before the check. Clearing both the large
// and small icons brings back the icon of the class recorded in OnCreate.
LRESULT CFrameWnd::OnSetIconMessage(WPARAM, LPARAM) {
  const LRESULT previous = Default();
  // With no icon of its own the window shows its class's.
  if (!GetIcon(TRUE) && !GetIcon(FALSE)) {
    if (QWidget* w = wf::fw::widgetOf(m_hWnd))
      w->setWindowIcon(wf::fw::toQIcon(wf::fw::classIcon(state_->className.c_str())));
  }
  return previous;
}

// Each pass of the outer loop scans from index 0 and updates one item not yet asked, then starts
// over. The loop ends when a scan finds no such item. Items sharing a command id are asked only
// once.
void CFrameWnd::OnInitMenuPopup(CMenu* popup, UINT, BOOL sysMenu) {
  if (sysMenu || !popup) return;
  wf::fw::MenuCmdUI state;
  state.m_pMenu = popup;
  // A handler may rebuild the popup while the pass runs: each step takes the
  // items as they stand now and updates the first one not yet asked, so an
  // item moved, removed or added is asked at most once.
  std::vector<UINT> askedIds;
  std::vector<HMENU> askedPopups;
  for (;;) {
    const UINT count = popup->GetMenuItemCount();
    bool found = false;
    for (UINT index = 0; index < count && !found; ++index) {
      const UINT id = popup->GetMenuItemID(static_cast<int>(index));
      if (id == 0) continue;  // separator
      // GetMenuItemID gives 0xFFFFFFFF for an item that opens a submenu.
      if (id == 0xFFFFFFFF) {
        CMenu* sub = popup->GetSubMenu(static_cast<int>(index));
        const HMENU handle = sub ? sub->GetSafeHmenu() : nullptr;
        if (!handle || std::find(askedPopups.begin(), askedPopups.end(), handle) != askedPopups.end())
          continue;
        askedPopups.push_back(handle);
        found = true;
        // A popup item follows the update of its first command.
        state.m_nIndex = index;
        state.m_pSubMenu = sub;
        state.m_nID = sub->GetMenuItemID(0);
        // A submenu whose first item is a separator or another submenu counts as asked but is not
        // updated. Because `found` is already set, the scan ends here and the outer loop starts
        // again.
        if (state.m_nID == 0 || state.m_nID == 0xFFFFFFFF) continue;
        state.DoUpdate(this, FALSE);
      } else {
        if (std::find(askedIds.begin(), askedIds.end(), id) != askedIds.end()) continue;
        askedIds.push_back(id);
        found = true;
        state.m_nIndex = index;
        state.m_pSubMenu = nullptr;
        state.m_nID = id;
        // System commands are never greyed for want of a handler.
        state.DoUpdate(this, m_bAutoMenuEnable && id < 0xF000);
      }
    }
    if (!found) return;
  }
}

// The first handler that returns TRUE ends the search. An application handler is reached only when
// neither the view nor the frame's own map takes the command.
BOOL CFrameWnd::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) {
  if (CView* view = GetActiveView(); view && view->OnCmdMsg(id, code, extra, handlerInfo)) return TRUE;
  if (CWnd::OnCmdMsg(id, code, extra, handlerInfo)) return TRUE;
  CWinApp* app = AfxGetApp();
  return app && app->OnCmdMsg(id, code, extra, handlerInfo);
}

// An lParam of 0 means the command did not come from a control. Such a command is checked through
// TestCmdUI and then sent as CN_COMMAND. A control's notification code passes through unchanged.
BOOL CFrameWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  int code = HIWORD(wParam);
  if (lParam == 0) {
    // A menu (0) or accelerator (1) command.
    if (id == 0) return FALSE;
    // One that became disabled since the menu was shown is dropped.
    wf::fw::TestCmdUI test;
    test.m_nID = id;
    OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &test, nullptr);
    // A disabled command still returns TRUE, so it counts as handled and goes no further.
    if (!test.enabled) return TRUE;
    code = CN_COMMAND;
  }
  return OnCmdMsg(id, code, nullptr, nullptr);
}

// The show state is minimized, maximized or normal, in that order of checks. For a top-level
// widget with a valid normal geometry, the normal rectangle is that geometry plus the frame
// margins; otherwise it is the current outer geometry.
BOOL CFrameWnd::GetWindowPlacement(WINDOWPLACEMENT* placement) const {
  QWidget* w = wf::fw::widgetOf(m_hWnd);
  if (!w || !placement) return FALSE;
  placement->flags = 0;
  placement->showCmd = IsIconic() ? SW_SHOWMINIMIZED : IsZoomed() ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
  QRect normal = wf::fw::outerGeometry(w);
  if (w->isWindow() && w->normalGeometry().isValid())
    normal = w->normalGeometry().marginsAdded(wf::fw::frameMargins(w));
  placement->rcNormalPosition =
      CRect(normal.x(), normal.y(), normal.x() + normal.width(), normal.y() + normal.height());
  return TRUE;
}

// Any showCmd other than hide, minimized or maximized shows the window as a normal window.
BOOL CFrameWnd::SetWindowPlacement(const WINDOWPLACEMENT* placement) {
  QWidget* w = wf::fw::widgetOf(m_hWnd);
  if (!w || !placement) return FALSE;
  // Placed as a normal window first, so the rectangle is the one restore returns to.
  if (w->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) w->setWindowState(Qt::WindowNoState);
  const RECT& r = placement->rcNormalPosition;
  wf::fw::setOuterGeometry(w, QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
  switch (placement->showCmd) {
    case SW_HIDE:
      ShowWindow(SW_HIDE);
      break;
    case SW_SHOWMINIMIZED:
      ShowWindow(SW_MINIMIZE);
      break;
    case SW_SHOWMAXIMIZED:
      ShowWindow(SW_MAXIMIZE);
      break;
    default:
      ShowWindow(SW_SHOWNORMAL);
      break;
  }
  return TRUE;
}

// ---- CView ----

BEGIN_MESSAGE_MAP(CView, CWnd)
ON_WM_PAINT()
END_MESSAGE_MAP()

BOOL CView::Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                   CCreateContext* context) {
  // WS_CHILD is always added, and the frame-or-view class is used when no class is given.
  if (!CreateEx(0, className ? className : kAfxFrameOrViewClass, windowName, style | WS_CHILD, rect.left,
                rect.top, rect.right - rect.left, rect.bottom - rect.top, parent ? parent->m_hWnd : 0, id,
                context))
    return FALSE;
  // The first view created in a frame becomes its active view; later views do not replace it.
  if (CFrameWnd* frame = GetParentFrame(); frame && !frame->GetActiveView()) frame->SetActiveView(this);
  return TRUE;
}

// Walks up the parents and returns the nearest one that is a CFrameWnd, which may lie above other
// windows; nullptr if there is none.
CFrameWnd* CView::GetParentFrame() const {
  for (CWnd* w = GetParent(); w; w = w->GetParent())
    if (auto* frame = dynamic_cast<CFrameWnd*>(w)) return frame;
  return nullptr;
}

// The CPaintDC is created before OnDraw and ends the paint when it goes out of scope after OnDraw
// returns.
void CView::OnPaint() {
  CPaintDC dc(this);
  OnDraw(&dc);
}

void CView::PostNcDestroy() {
  delete this;
}
