/*
 * Implements the framework's window object. It keeps a process-wide table from handle to CWnd,
 * routes each message from the platform's window procedure through message maps, and mirrors
 * window state onto a Qt widget made when the window is created on the GUI thread. windowProc
 * looks up the CWnd, records the current message per thread so Default can replay it, and calls
 * WindowProc; that tries OnWndMsg (commands, notifications, map entries) before DefWindowProc.
 * Text, visibility and icons sit behind a per-window mutex so any thread can read them, while
 * widget changes go through withWidget. CreateEx registers the handle before sending WM_CREATE,
 * and DestroyWindow, which only the creating thread may call, unregisters it before PostNcDestroy.
 */
#include "framework/wnd.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "frame_menu_bar.h"
#include "framework/control_styles.h"
#include "framework/global_memory.h"
#include "framework/menu.h"
#include "framework/win_thread.h"
#include "gdi_data.h"
#include "gui_thread.h"
#include "platform/thread.h"
#include "platform/window_messages.h"
#include "system_menu.h"
#include "timers.h"
#include "ui_font.h"
#include "wnd_widget.h"

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)
IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

struct CWnd::Impl {
  // Thread that created the window; DestroyWindow and the destructor compare it with the calling
  // thread.
  wf::ThreadId owner = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  UINT id = 0;
  // Handle given at creation: the parent of a WS_CHILD window, otherwise its owner (see
  // GetWindowParent and GetWindowOwner).
  HWND parent = 0;
  wf::fw::WndWidget* widget = nullptr;  // GUI thread only

  // Read from any thread; the widget follows on the GUI thread.
  mutable std::mutex m;
  CString text;
  bool visible = false;
  bool iconic = false;
  bool zoomed = false;
  // Indexed by ICON_SMALL and ICON_BIG, filled through WM_SETICON in DefWindowProc.
  HICON icons[2] = {nullptr, nullptr};
  std::string className;
  std::unique_ptr<CMenu> systemMenu;  // GUI thread only

  // Runs `apply` on the window's widget, on the GUI thread; queued when
  // called elsewhere, so no caller ever waits for the GUI thread.
  static void withWidget(HWND hwnd, std::function<void(QWidget*)> apply);
};

namespace wf::fw {
namespace {

// Every registered CWnd by handle, guarded by m. Entries are added in CreateEx and removed in
// DestroyWindow, or in the destructor when it runs on another thread.
struct HandleMap {
  std::mutex m;
  std::unordered_map<HWND, CWnd*> windows;
};
HandleMap& handles() {
  static auto* h = new HandleMap;  // leaked: windows may go during process exit
  return *h;
}

struct CurrentMessage {
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};
// Message being dispatched on this thread, so Default can hand the same message to DefWindowProc;
// each thread dispatches its own windows, hence thread_local.
thread_local CurrentMessage gCurrent;

wf::LResult windowProc(wf::Hwnd hwnd, std::uint32_t message, wf::WParam wParam, wf::LParam lParam) {
  CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
  // Handles with no registered CWnd, such as one dropped by a destructor on another thread, get 0.
  if (!wnd) return 0;
  // A global block that crossed as payload: the handler gets (and frees) a fresh one.
  if (wf::Payload* payload = wf::currentPayload(); payload && !payload->empty()) {
    lParam = reinterpret_cast<LPARAM>(globalBlockFromPayload(*payload));
    payload->clear();
  }
  if (message == WM_TIMER) windowTimerDelivered(hwnd, wParam);
  // Saving and restoring the outer message keeps a nested send from leaving Default pointing at
  // the inner message after it returns.
  CurrentMessage outer = std::exchange(gCurrent, {message, wParam, lParam});
  LRESULT result = wnd->WindowProc(message, wParam, lParam);
  gCurrent = outer;
  return result;
}

template <class Visit>
void forEachEntry(const AFX_MSGMAP* map, Visit visit) {
  // Walks the most derived map first, then each base map through pfnGetBaseMap; every table ends
  // at an AfxSig::End entry, and visit returning true stops the walk, so the most derived match
  // wins.
  for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr)
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->sig != AfxSig::End; ++e)
      if (visit(*e)) return;
}

}  // namespace

}  // namespace wf::fw

struct WndAccess {
  static CWnd::Impl& impl(CWnd* wnd) { return *wnd->impl_; }
};

void wf::fw::noteWidgetState(HWND hwnd, bool visible, bool minimized, bool maximized) {
  CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
  if (!wnd) return;
  CWnd::Impl& impl = WndAccess::impl(wnd);
  std::lock_guard lock(impl.m);
  impl.visible = visible;
  impl.iconic = minimized;
  impl.zoomed = maximized;
}

wf::fw::WndWidget* wf::fw::widgetOf(HWND hwnd) {
  if (!isGuiThread()) return nullptr;
  CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
  return wnd ? WndAccess::impl(wnd).widget : nullptr;
}

using wf::fw::WndWidget;

// ---- CCmdUI ----

void CCmdUI::Enable(BOOL) {
  m_bEnableChanged = TRUE;
}
void CCmdUI::SetCheck(int) {}
void CCmdUI::SetText(LPCSTR) {}

// First offers the ID to an update handler. If none takes it, the command is disabled when asked,
// when nothing called Enable meanwhile, and when no command handler exists for the ID.
BOOL CCmdUI::DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler) {
  m_bEnableChanged = FALSE;
  if (target->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this, nullptr)) return TRUE;
  AFX_CMDHANDLERINFO info;
  // Passing &info makes OnCmdMsg only look for a handler without calling it.
  if (disableIfNoHandler && !m_bEnableChanged && !target->OnCmdMsg(m_nID, CN_COMMAND, this, &info))
    Enable(FALSE);
  return FALSE;
}

// ---- CCmdTarget ----

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
  // A table holding only its end marker and no base map: the bottom of every map chain.
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, AfxSig::End, nullptr}};
  static const AFX_MSGMAP map = {nullptr, entries};
  return &map;
}
const AFX_MSGMAP* CCmdTarget::GetMessageMap() const {
  return GetThisMessageMap();
}

BOOL CCmdTarget::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) {
  BOOL handled = FALSE;
  wf::fw::forEachEntry(GetMessageMap(), [&](const AFX_MSGMAP_ENTRY& e) {
    // ID ranges are inclusive: an entry with nID 100 and nLastID 105 matches 100 through 105.
    if (e.nMessage != WM_COMMAND || e.nCode != static_cast<UINT>(code) || id < e.nID || id > e.nLastID)
      return false;
    if (handlerInfo) {
      handlerInfo->pTarget = this;
      handled = TRUE;
      return true;
    }
    AfxCall call{WM_COMMAND, id, 0, 0, extra};
    // An extended handler that answers FALSE passes the command on.
    handled = e.call(this, call) != 0 || e.sig != AfxSig::CommandEx;
    // The walk stops only once handled, so a CommandEx handler answering FALSE lets entries
    // further down the chain be tried.
    return handled != FALSE;
  });
  return handled;
}

// ---- CWnd ----

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::CWnd() : impl_(std::make_unique<Impl>()) {}

CWnd::~CWnd() {
  // Nothing to do once DestroyWindow has cleared the handle.
  if (!m_hWnd) return;
  if (impl_->owner == wf::currentThreadId()) {
    DestroyWindow();
  } else {
    // Not destroyable from here: its messages are dropped from now on.
    std::lock_guard lock(wf::fw::handles().m);
    wf::fw::handles().windows.erase(m_hWnd);
  }
}

// Returns null for handles never registered or already unregistered.
CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
  std::lock_guard lock(wf::fw::handles().m);
  auto it = wf::fw::handles().windows.find(hwnd);
  return it == wf::fw::handles().windows.end() ? nullptr : it->second;
}

void CWnd::Impl::withWidget(HWND hwnd, std::function<void(QWidget*)> apply) {
  // Captures the handle rather than the CWnd and looks it up again when run, so a queued change
  // for a window destroyed in between is dropped.
  auto run = [hwnd, apply] {
    CWnd* wnd = FromHandlePermanent(hwnd);
    if (wnd && wnd->impl_->widget) apply(wnd->impl_->widget);
  };
  if (wf::fw::isGuiThread())
    run();
  else
    wf::fw::queueToGuiThread(run);
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT&) {
  return TRUE;
}

BOOL CWnd::Create(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width, int height,
                  CWnd* parent, UINT id) {
  // Always adds WS_CHILD; a null parent gives handle 0.
  return CreateEx(0, className, windowName, style | WS_CHILD, x, y, width, height,
                  parent ? parent->m_hWnd : 0, id);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, UINT id, LPVOID param) {
  // A CWnd holds at most one window, so a second create fails.
  if (m_hWnd) return FALSE;
  // PreCreateWindow may change cs; everything below reads cs, not the arguments, except id.
  CREATESTRUCT cs{param, nullptr, parent, height, width, y, x, style, windowName, className, exStyle};
  if (!PreCreateWindow(cs)) return FALSE;
  const bool gui = wf::fw::isGuiThread();
  if (gui) wf::fw::ensureGuiQueue();
  // A null or empty class name becomes "AfxWnd"; the last argument is true for windows without
  // WS_CHILD.
  HWND hwnd = wf::createWindow(cs.lpszClass && *cs.lpszClass ? cs.lpszClass : "AfxWnd", wf::fw::windowProc,
                               !(cs.style & WS_CHILD));
  if (!hwnd) return FALSE;
  m_hWnd = hwnd;
  impl_->owner = wf::currentThreadId();
  impl_->style = cs.style;
  impl_->exStyle = cs.dwExStyle;
  impl_->id = id;
  impl_->parent = cs.hwndParent;
  impl_->text = cs.lpszName;
  impl_->className = cs.lpszClass && *cs.lpszClass ? cs.lpszClass : "AfxWnd";
  {
    std::lock_guard lock(wf::fw::handles().m);
    // Registered before WM_CREATE is sent, so windowProc finds this object for it.
    wf::fw::handles().windows[hwnd] = this;
  }
  if (gui) {
    CWnd* parentWnd = FromHandlePermanent(cs.hwndParent);
    // Only a WS_CHILD window whose parent has a widget gets a Qt parent; a top-level window given
    // an owner handle stays its own widget.
    QWidget* parentWidget = (cs.style & WS_CHILD) && parentWnd ? parentWnd->impl_->widget : nullptr;
    wf::fw::applyUiLook();  // before the first widget, which would otherwise change its font later
    impl_->widget = new WndWidget(hwnd, parentWidget);
    impl_->widget->setWindowTitle(QString::fromStdString(impl_->text.str()));
    if (!parentWidget) {
      // The title-bar help button enters the mode in which a click asks for help on a control.
      if (cs.dwExStyle & WS_EX_CONTEXTHELP) impl_->widget->setWindowFlag(Qt::WindowContextHelpButtonHint);
      // A pop-up without a caption has no frame at all (the splash window).
      if ((cs.style & WS_POPUP) && (cs.style & WS_CAPTION) != WS_CAPTION)
        impl_->widget->setWindowFlag(Qt::FramelessWindowHint);
      // Made now, so a frame the window system already knows is counted in the rectangle below.
      impl_->widget->winId();
    }
    // Geometry is applied only when both sizes are positive; a 0 x 0 request leaves the widget's
    // default size.
    if (cs.cx > 0 && cs.cy > 0) wf::fw::setOuterGeometry(impl_->widget, QRect(cs.x, cs.y, cs.cx, cs.cy));
    // A child made without WS_VISIBLE stays hidden until shown, as the window
    // says: Qt would otherwise show it with its parent.
    if (parentWidget && !(cs.style & WS_VISIBLE)) impl_->widget->hide();
  }
  // A WM_CREATE handler answering -1 cancels the creation: the window is destroyed and m_hWnd is
  // back to 0.
  if (SendMessage(WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow();
    return FALSE;
  }
  // Shown only after WM_CREATE has run, through ShowWindow so the visible flag follows.
  if (cs.style & WS_VISIBLE) ShowWindow(SW_SHOW);
  return TRUE;
}

BOOL CWnd::DestroyWindow() {
  const HWND hwnd = m_hWnd;
  // Any other thread gets FALSE and the window stays.
  if (!hwnd || impl_->owner != wf::currentThreadId()) return FALSE;
  if (!wf::destroyWindow(hwnd)) return FALSE;  // runs WM_DESTROY
  // Children are collected under the lock and destroyed after it is released, since each child's
  // DestroyWindow takes the same lock; grandchildren follow through the recursion.
  std::vector<CWnd*> children;
  {
    std::lock_guard lock(wf::fw::handles().m);
    for (auto& [h, w] : wf::fw::handles().windows)
      if (w->impl_->parent == hwnd && (w->impl_->style & WS_CHILD)) children.push_back(w);
  }
  for (CWnd* child : children) child->DestroyWindow();
  wf::fw::killWindowTimers(hwnd);
  if (impl_->widget) {
    // Possibly inside the widget's own event handler: it goes once that returns.
    impl_->widget->hide();
    impl_->widget->deleteLater();
    impl_->widget = nullptr;
  }
  {
    std::lock_guard lock(wf::fw::handles().m);
    wf::fw::handles().windows.erase(hwnd);
  }
  // Cleared before PostNcDestroy, so a destructor running afterwards returns at once.
  m_hWnd = 0;
  // The main window going ends its thread's message loop.
  if (CWinThread* thread = AfxGetThread(); thread && thread->m_pMainWnd == this) {
    thread->m_pMainWnd = nullptr;
    AfxPostQuitMessage(0);
  }
  // Called last, after every use of members.
  PostNcDestroy();
  return TRUE;
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::PostMessage(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::SendMessage(m_hWnd, message, wParam, lParam);
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, void*) {
  // Returns the ID on success and 0 when there is no window or the timer fails, so an ID of 0
  // cannot report success.
  return m_hWnd && wf::fw::setWindowTimer(m_hWnd, id, elapse) ? id : 0;
}

BOOL CWnd::KillTimer(UINT_PTR id) {
  return m_hWnd && wf::fw::killWindowTimer(m_hWnd, id);
}

BOOL CWnd::ShowWindow(int show) {
  // Returns the earlier visibility. The flags change at once even when the widget change is
  // queued, so IsWindowVisible already answers the new state.
  bool wasVisible;
  {
    std::lock_guard lock(impl_->m);
    wasVisible = impl_->visible;
    impl_->visible = show != SW_HIDE;
    // Only these commands touch the minimized and maximized flags: SW_RESTORE clears both, while
    // SW_SHOW keeps them as they were.
    if (show == SW_MINIMIZE || show == SW_MAXIMIZE || show == SW_RESTORE || show == SW_SHOWNORMAL) {
      impl_->iconic = show == SW_MINIMIZE;
      impl_->zoomed = show == SW_MAXIMIZE;
    }
  }
  Impl::withWidget(m_hWnd, [show](QWidget* w) {
    switch (show) {
      case SW_HIDE:
        w->hide();
        break;
      case SW_MINIMIZE:
        w->showMinimized();
        break;
      case SW_MAXIMIZE:
        w->showMaximized();
        break;
      case SW_RESTORE:
      case SW_SHOWNORMAL:
        w->showNormal();
        break;
      default:
        w->show();
        break;
    }
  });
  return wasVisible;
}

BOOL CWnd::IsWindowVisible() const {
  std::lock_guard lock(impl_->m);
  return impl_->visible;
}
BOOL CWnd::IsIconic() const {
  std::lock_guard lock(impl_->m);
  return impl_->iconic;
}
BOOL CWnd::IsZoomed() const {
  std::lock_guard lock(impl_->m);
  return impl_->zoomed;
}

void CWnd::SetWindowText(LPCSTR text) {
  // The lambda holds its own copy of the text, since the widget change may run later on the GUI
  // thread.
  CString title(text);
  {
    std::lock_guard lock(impl_->m);
    impl_->text = title;
  }
  Impl::withWidget(m_hWnd, [title](QWidget* w) { w->setWindowTitle(QString::fromStdString(title.str())); });
}

void CWnd::GetWindowText(CString& text) const {
  std::lock_guard lock(impl_->m);
  text = impl_->text;
}

int CWnd::GetDlgCtrlID() const {
  return static_cast<int>(impl_->id);
}
CWnd* CWnd::GetParent() const {
  return FromHandlePermanent(impl_->parent);
}

DWORD CWnd::GetExStyle() const {
  return impl_->exStyle;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT) {
  // For example, exStyle WS_EX_CONTEXTHELP with remove WS_EX_CONTEXTHELP and add 0 gives 0, which
  // differs, so the change is stored and TRUE returned.
  const DWORD changed = (impl_->exStyle & ~remove) | add;
  if (changed == impl_->exStyle) return FALSE;
  impl_->exStyle = changed;
  // The widget follows only on the GUI thread and for a hidden top-level window; otherwise only
  // the stored style changes.
  QWidget* w = wf::fw::widgetOf(m_hWnd);
  if (w && w->isWindow() && !w->isVisible())
    w->setWindowFlag(Qt::WindowContextHelpButtonHint, (changed & WS_EX_CONTEXTHELP) != 0);
  return TRUE;
}

// revert discards the menu and returns null; otherwise the menu is built once and kept, and
// DefWindowProc consults it to ignore disabled system commands.
CMenu* CWnd::GetSystemMenu(BOOL revert) {
  if (revert) {
    impl_->systemMenu.reset();
    return nullptr;
  }
  if (!impl_->systemMenu) {
    auto menu = std::make_unique<CMenu>();
    if (!menu->CreatePopupMenu()) return nullptr;
    static constexpr std::pair<UINT, const char*> kItems[] = {
        {SC_RESTORE, "&Restore"},   {SC_MOVE, "&Move"},         {SC_SIZE, "&Size"},
        {SC_MINIMIZE, "Mi&nimize"}, {SC_MAXIMIZE, "Ma&ximize"}, {SC_CLOSE, "&Close\tAlt+F4"},
    };
    for (const auto& [id, text] : kItems) {
      // A separator goes before Close.
      if (id == SC_CLOSE) menu->AppendMenu(MF_SEPARATOR);
      menu->AppendMenu(MF_STRING, id, text);
    }
    impl_->systemMenu = std::move(menu);
  }
  return impl_->systemMenu.get();
}

HICON CWnd::SetIcon(HICON icon, BOOL big) {
  // Goes through WM_SETICON so a handler can intercept it; DefWindowProc stores the icon and
  // answers the previous one.
  return reinterpret_cast<HICON>(
      SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

HICON CWnd::GetIcon(BOOL big) const {
  std::lock_guard lock(impl_->m);
  return impl_->icons[big ? ICON_BIG : ICON_SMALL];
}

LRESULT CWnd::Default() {
  // Outside any dispatch on this thread the message is all zeros.
  const auto& m = wf::fw::gCurrent;
  return DefWindowProc(m.message, m.wParam, m.lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
  return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_COMMAND) {
    // A handled command answers 1; an unhandled one falls through to DefWindowProc.
    if (!OnCommand(wParam, lParam)) return FALSE;
    *result = 1;
    return TRUE;
  }
  if (message == WM_NOTIFY) {
    LRESULT answer = 0;
    if (!OnNotify(wParam, lParam, &answer)) return FALSE;
    *result = answer;
    return TRUE;
  }
  BOOL handled = FALSE;
  wf::fw::forEachEntry(GetMessageMap(), [&](const AFX_MSGMAP_ENTRY& e) {
    // Only plain Message entries match here; the first match, most derived first, is the only one
    // called.
    if (e.sig != AfxSig::Message || e.nMessage != message) return false;
    AfxCall call{message, 0, wParam, lParam, nullptr};
    *result = e.call(this, call);
    handled = TRUE;
    return true;
  });
  return handled;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) {
  // LOWORD is the command ID and HIWORD the notification code: wParam 0x00010064 gives ID 100,
  // code 1.
  return OnCmdMsg(LOWORD(wParam), HIWORD(wParam), nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* result) {
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  if (!header) return FALSE;
  BOOL handled = FALSE;
  wf::fw::forEachEntry(GetMessageMap(), [&](const AFX_MSGMAP_ENTRY& e) {
    if (e.sig != AfxSig::Notify || e.nCode != header->code || header->idFrom < e.nID ||
        header->idFrom > e.nLastID)
      return false;
    // The result pointer travels as the extra argument so the handler writes the answer that
    // OnWndMsg returns.
    AfxCall call{WM_NOTIFY, static_cast<UINT>(header->idFrom), 0, lParam, result};
    e.call(this, call);
    handled = TRUE;
    return true;
  });
  return handled;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      DestroyWindow();
      return 0;
    case WM_SETICON: {
      HICON previous;
      QIcon shown;
      {
        std::lock_guard lock(impl_->m);
        // Any wParam other than ICON_BIG sets the small icon.
        previous = std::exchange(impl_->icons[wParam == ICON_BIG ? ICON_BIG : ICON_SMALL],
                                 reinterpret_cast<HICON>(lParam));
        // The shown icon combines the small icon with every size of the big one.
        shown = wf::fw::toQIcon(impl_->icons[ICON_SMALL]);
        if (QIcon big = wf::fw::toQIcon(impl_->icons[ICON_BIG]); !big.isNull()) {
          for (const QSize& size : big.availableSizes()) shown.addPixmap(big.pixmap(size));
        }
      }
      // The widget change is made outside the lock.
      Impl::withWidget(m_hWnd, [shown](QWidget* w) { w->setWindowIcon(shown); });
      return reinterpret_cast<LRESULT>(previous);
    }
    case WM_SETTEXT:
      SetWindowText(reinterpret_cast<LPCSTR>(lParam));
      return TRUE;
    case WM_SYSCOMMAND:
      if (impl_->systemMenu) {
        // The low four bits of a system command are masked off; 0xFFFFFFFF means the command is
        // not in the menu, so it goes on.
        const UINT state = impl_->systemMenu->GetMenuState(wParam & 0xFFF0, MF_BYCOMMAND);
        if (state != 0xFFFFFFFF && (state & (MF_GRAYED | MF_DISABLED))) return 0;
      }
      switch (wParam & 0xFFF0) {
        case SC_CLOSE:
          return SendMessage(WM_CLOSE);
        case SC_MINIMIZE:
          ShowWindow(SW_MINIMIZE);
          return 0;
        case SC_MAXIMIZE:
          ShowWindow(SW_MAXIMIZE);
          return 0;
        case SC_RESTORE:
          ShowWindow(SW_RESTORE);
          return 0;
        case SC_KEYMENU:
          // Alt+Space (lParam ' ') opens the system menu; any other key opens the menu bar.
          if (lParam == ' ') {
            wf::fw::trackSystemMenu(*this);
            return 0;
          }
          Impl::withWidget(m_hWnd, [](QWidget* w) { wf::fw::openMenuBar(w); });
          return 0;
      }
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_QUERYDRAGICON: {
      std::lock_guard lock(impl_->m);
      HICON big = impl_->icons[ICON_BIG];
      return reinterpret_cast<LRESULT>(big ? big : impl_->icons[ICON_SMALL]);
    }
    case WM_CONTEXTMENU:
    case WM_HELP:
      // A child passes them up to its parent.
      if ((impl_->style & WS_CHILD) && impl_->parent)
        return ::SendMessage(impl_->parent, message, wParam, lParam);
      return 0;
    default:
      return 0;
  }
}

// These default handlers forward the message being dispatched to DefWindowProc, with its original
// arguments rather than the ones passed in.
int CWnd::OnCreate(LPCREATESTRUCT) {
  return static_cast<int>(Default());
}
void CWnd::OnDestroy() {
  Default();
}
void CWnd::OnClose() {
  Default();
}
void CWnd::OnPaint() {
  Default();
}
void CWnd::OnTimer(UINT_PTR) {
  Default();
}
void CWnd::OnActivate(UINT, CWnd*, BOOL) {
  Default();
}
void CWnd::OnSize(UINT, int, int) {
  Default();
}
void CWnd::OnWindowPosChanged(WINDOWPOS*) {
  Default();
}
void CWnd::OnContextMenu(CWnd*, CPoint) {
  Default();
}
BOOL CWnd::OnHelpInfo(HELPINFO*) {
  return static_cast<BOOL>(Default());
}
void CWnd::OnSysCommand(UINT, LPARAM) {
  Default();
}
void CWnd::OnHScroll(UINT, UINT, CScrollBar*) {
  Default();
}
BOOL CWnd::OnQueryEndSession() {
  return static_cast<BOOL>(Default());
}
void CWnd::OnRButtonDown(UINT, CPoint) {
  Default();
}
void CWnd::OnLButtonDown(UINT, CPoint) {
  Default();
}
void CWnd::OnLButtonDblClk(UINT, CPoint) {
  Default();
}
void CWnd::OnChar(UINT, UINT, UINT) {
  Default();
}
void CWnd::OnKeyDown(UINT, UINT, UINT) {
  Default();
}
void CWnd::OnSetFocus(CWnd*) {
  Default();
}

// ---- Window calls by handle ----

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  wf::Payload payload;
  // A nonzero lParam with a positive GlobalSize is treated as a global block and moved into the
  // payload; windowProc hands the receiver a fresh block.
  if (lParam != 0 && GlobalSize(reinterpret_cast<HGLOBAL>(lParam)) > 0)
    payload = wf::fw::moveGlobalBlockToPayload(reinterpret_cast<HGLOBAL>(lParam));
  return wf::postMessage(hwnd, message, wParam, lParam, std::move(payload)) ? TRUE : FALSE;
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // 0 when the send yields no result.
  return wf::sendMessage(hwnd, message, wParam, lParam).value_or(0);
}

CString GetWindowClassName(HWND hwnd) {
  CWnd* window = CWnd::FromHandlePermanent(hwnd);
  // An empty name for a handle with no registered CWnd.
  return window ? CString(WndAccess::impl(window).className.c_str()) : CString();
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  return hwnd && wf::fw::killWindowTimer(hwnd, id);
}

BOOL IsWindow(HWND hwnd) {
  return wf::isWindow(hwnd) ? TRUE : FALSE;
}

std::vector<HWND> GetTopLevelWindows() {
  std::vector<HWND> windows;
  {
    std::lock_guard lock(wf::fw::handles().m);
    for (const auto& [hwnd, wnd] : wf::fw::handles().windows)
      if (!(WndAccess::impl(wnd).style & WS_CHILD)) windows.push_back(hwnd);
  }
  // Handles of one process grow with each window made.
  std::sort(windows.rbegin(), windows.rend());
  // Sorted descending, so the newest window comes first: handles 5, 9, 7 give 9, 7, 5.
  return windows;
}

HWND GetWindowParent(HWND hwnd) {
  CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
  // Only WS_CHILD windows report a parent; a top-level window answers 0.
  if (!wnd || !(WndAccess::impl(wnd).style & WS_CHILD)) return 0;
  return WndAccess::impl(wnd).parent;
}

HWND GetWindowOwner(HWND hwnd) {
  CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
  if (!wnd || (WndAccess::impl(wnd).style & WS_CHILD)) return 0;
  HWND owner = WndAccess::impl(wnd).parent;
  // An owner is always a top-level window: a child given as owner stands for its window.
  for (int depth = 0; owner && depth < 64; ++depth) {
    // The walk is bounded at 64 steps. For example, a top-level window owned by child C of
    // top-level T reports T.
    CWnd* candidate = CWnd::FromHandlePermanent(owner);
    if (!candidate || !(WndAccess::impl(candidate).style & WS_CHILD)) break;
    owner = WndAccess::impl(candidate).parent;
  }
  return owner;
}

HWND FindWindow(LPCSTR className, LPCSTR) {
  // The window name is ignored; a null class name finds nothing.
  return className ? wf::findWindow(className) : 0;
}
