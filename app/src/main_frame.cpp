/*
 * The main frame window that owns one printer list view. It builds the toolbar, status bar and
 * view, joins the app's window list, and restores a saved window, sets up the default window or
 * asks for a filter. Afterwards it mostly forwards list notifications and commands to the view,
 * and handles the app's private messages. Those messages add, remove, replace and re-sort
 * printers, select items, flash the alert icon and reopen windows handed over by a second start.
 * The view is owned here and deleted in PostNcDestroy. A flag on Make's stack lets creation detect
 * that the object deleted itself.
 */
#include "app/main_frame.h"

#include "app/cfg_sheet.h"
#include "app/private_messages.h"
#include "app/wf_app.h"
#include "app/window_list.h"
#include "common/app_services.h"
#include "common/icon_guards.h"
#include "common/printer_icon.h"
#include "common/printer_list.h"
#include "framework/dc.h"
#include "framework/gdi.h"
#include "platform/window_messages.h"
#include "wfresdll_ids.h"

namespace {

// Mapped through ON_MESSAGE to OnSetFocusMessage, which hands focus to the view. The list view's
// delete command posts this same value to its frame after removing items.
constexpr UINT WM_SETFOCUS_ = 0x0007;
// The window only changes z-order when made topmost, so its position and size are kept.
constexpr UINT kTopmostFlags = SWP_NOMOVE | SWP_NOSIZE;
// Help commands that no menu of the program carries; a key or another
// program may still send them.
constexpr UINT ID_HELP_INDEX = 57666;
constexpr UINT ID_HELP_USING = 57667;
constexpr UINT ID_HELP = 57670;
// Each ID_SEPARATOR entry becomes a gap between button groups. SetButtons gets the count from
// std::size, so entries can be added here alone.
const UINT kToolbarButtons[] = {wfresdll::ID_VIEW_LARGE_ICONS,
                                wfresdll::ID_VIEW_SMALL_ICONS,
                                wfresdll::ID_VIEW_LIST,
                                wfresdll::ID_VIEW_DETAILS,
                                ID_SEPARATOR,
                                wfresdll::ID_NEW_WINDOW,
                                ID_SEPARATOR};
// The first pane carries the message text. The second shows the printer count; OnCreateClient
// sizes it and OnUpdateCount fills it.
const UINT kIndicators[] = {ID_SEPARATOR, WF_COUNT_PANE};

// The helpers below return null when there is no application object, and every caller checks for
// that.
CWFApp* theApp() {
  return WFGetWFApp();
}

CWFWindowList* windowList() {
  CWFApp* app = theApp();
  return app ? app->GetWFWindowList() : nullptr;
}

CWFPrinterList* frameMainPrinterList() {
  CWFApp* app = theApp();
  return app ? app->GetPrinterList() : nullptr;
}

}  // namespace

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
ON_NOTIFY(LVN_GETDISPINFO, WF_VIEW_ID, OnGetDispInfo)
ON_NOTIFY(LVN_COLUMNCLICK, WF_VIEW_ID, OnColumnClick)
ON_NOTIFY(LVN_ENDLABELEDIT, WF_VIEW_ID, OnEndLabelEdit)
ON_NOTIFY(LVN_BEGINLABELEDIT, WF_VIEW_ID, OnBeginLabelEdit)
ON_WM_SYSCOMMAND()
ON_WM_WINDOWPOSCHANGED()
ON_MESSAGE(WM_SETMESSAGESTRING, OnSetMessageString)
ON_MESSAGE(WM_WF_PREVINSTANCE, OnPrevInstance)
ON_MESSAGE(WM_WF_PRIVATE_OPENQUEUED, OnOpenQueuedWindows)
ON_MESSAGE(WM_WF_PRIVATE_PRIMARYGONE, OnPrimaryGone)
ON_MESSAGE(WM_WF_PRIVATE_REARMPRINTER, OnRearmPrinter)
ON_MESSAGE(WM_WF_ADDPRINTER, OnAddPrinter)
ON_MESSAGE(WM_WF_ENUMCOMPLETE, OnEnumComplete)
ON_MESSAGE(WM_WF_SELECTITEM, OnSelectItem)
ON_MESSAGE(WM_WF_ENUMALLDONE, OnEnumAllDone)
ON_MESSAGE(WM_WF_RESORT, OnResort)
ON_MESSAGE(WM_WF_FLASH, OnFlash)
ON_MESSAGE(WM_WF_PRIVATE_REMOVEPRINTER, OnRemovePrinterSent)
ON_MESSAGE(WM_WF_PRIVATE_REPLACEPRINTER, OnReplacePrinterSent)
ON_MESSAGE(WM_WF_PRIVATE_ANYALERTS, OnAnyAlertsPosted)
ON_MESSAGE(WM_WF_PRIVATE_RESTOREONERROR, OnRestoreOnError)
ON_UPDATE_COMMAND_UI(WF_COUNT_PANE, OnUpdateCount)
ON_UPDATE_COMMAND_UI(wfresdll::ID_REFRESH_ALL, OnUpdateRefresh)
ON_WM_QUERYENDSESSION()
ON_COMMAND_RANGE(wfresdll::ID_VIEW_LARGE_ICONS, wfresdll::ID_VIEW_DETAILS, OnViewMode)
ON_UPDATE_COMMAND_UI_RANGE(wfresdll::ID_VIEW_LARGE_ICONS, wfresdll::ID_VIEW_DETAILS, OnUpdateViewMode)
ON_COMMAND(wfresdll::ID_APP_EXIT, OnExit)
ON_WM_DESTROY()
ON_COMMAND(wfresdll::ID_REFRESH_ALL, OnRefreshAll)
ON_WM_TIMER()
ON_WM_SIZE()
ON_MESSAGE(WM_SETFOCUS_, OnSetFocusMessage)
// Network settings and About.
ON_UPDATE_COMMAND_UI(wfresdll::ID_NETWORK_SETTINGS_1, OnUpdateNetSettingsMenu)
ON_UPDATE_COMMAND_UI_RANGE(wfresdll::ID_NETWORK_SETTINGS_2, wfresdll::ID_NETWORK_SETTINGS_5,
                           OnUpdateNetSetting)
ON_COMMAND_RANGE(wfresdll::ID_NETWORK_SETTINGS_1, wfresdll::ID_NETWORK_SETTINGS_5, OnNetSetting)
ON_COMMAND(wfresdll::ID_APP_ABOUT, OnAppAbout)
// The printer inventory.
ON_UPDATE_COMMAND_UI(wfresdll::ID_PRINTER_INVENTORY, OnUpdateInventory)
// The settings sheet.
ON_COMMAND(wfresdll::ID_PROPERTIES, OnProperties)
ON_MESSAGE(WM_WF_OPENSETTINGS, OnOpenSettings)
// Menus, windows, bars, sorting and help.
ON_COMMAND(ID_HELP_INDEX, OnHelpIndex)
ON_COMMAND(ID_HELP_USING, OnHelpOnHelp)
ON_COMMAND(wfresdll::ID_HELP_FINDER, OnHelpFinder)
ON_COMMAND(wfresdll::ID_CONTEXT_HELP, OnContextHelp)
ON_COMMAND(ID_HELP, OnHelpIndex)
ON_COMMAND_RANGE(wfresdll::ID_WINDOW_1, wfresdll::ID_WINDOW_9, OnActivateWindow)
ON_UPDATE_COMMAND_UI(wfresdll::ID_COPY, OnUpdateTransfer)
ON_UPDATE_COMMAND_UI(wfresdll::ID_MOVE, OnUpdateTransfer)
ON_UPDATE_COMMAND_UI(wfresdll::ID_SAVE_PRINTERS, OnUpdateSavePrinters)
ON_COMMAND(wfresdll::ID_SAVE_PRINTERS, OnSavePrinters)
ON_UPDATE_COMMAND_UI(wfresdll::ID_COLUMNS, OnUpdateColumns)
ON_COMMAND_RANGE(wfresdll::ID_VIEW_TOOLBAR, wfresdll::ID_VIEW_STATUS_BAR, OnToggleBar)
ON_WM_RBUTTONDOWN()
ON_COMMAND_RANGE(wfresdll::ID_SORT_BY_NAME, wfresdll::ID_SORT_BY_ADDRESS, OnSortBy)
ON_UPDATE_COMMAND_UI_RANGE(wfresdll::ID_SORT_BY_NAME, wfresdll::ID_SORT_BY_ADDRESS, OnUpdateSortBy)
ON_COMMAND_RANGE(wfresdll::ID_SORT_BY_LOGIN, wfresdll::ID_SORT_BY_ADAPTER, OnSortBy)
ON_UPDATE_COMMAND_UI_RANGE(wfresdll::ID_SORT_BY_LOGIN, wfresdll::ID_SORT_BY_ADAPTER, OnUpdateSortBy)
ON_UPDATE_COMMAND_UI(wfresdll::ID_WINDOW_1, OnUpdateWindowMenu)
ON_COMMAND(wfresdll::ID_CLOSE_ALL, OnCloseAll)
ON_COMMAND(wfresdll::ID_MINIMIZE_ALL, OnMinimizeAll)
ON_UPDATE_COMMAND_UI(wfresdll::ID_DELETE, OnUpdateDelete)
// The commands on windows themselves.
ON_COMMAND(wfresdll::ID_NEW_WINDOW, OnNewWindow)
ON_COMMAND(wfresdll::ID_RENAME_WINDOW, OnRenameWindow)
ON_COMMAND(wfresdll::ID_FILTER, OnFilterPrinters)
ON_COMMAND(wfresdll::ID_COLUMNS, OnColumns)
ON_COMMAND(wfresdll::ID_MORE_WINDOWS, OnMoreWindows)
END_MESSAGE_MAP()

CMainFrame::CMainFrame(const CString& name) : m_name(name) {
  // With this off, MFC does not disable menu items that lack an update handler, so such items stay
  // enabled.
  m_bAutoMenuEnable = FALSE;
}

CMainFrame::~CMainFrame() = default;

// Creation can destroy the window, and destroying it deletes this object. The flag lives on this
// stack frame, and PostNcDestroy sets it so the dangling pointer is never touched.
CMainFrame* CMainFrame::Make(const CString& name) {
  auto* frame = new CMainFrame(name);
  bool destroyed = false;
  frame->m_destroyedFlag = &destroyed;
  const BOOL created = frame->createFrame();
  if (destroyed) return nullptr;  // the window existed and took its object with it
  // Cleared before returning so that a later destruction does not write through a pointer to this
  // finished stack frame.
  frame->m_destroyedFlag = nullptr;
  if (!created) {
    if (frame->GetSafeHwnd()) {
      frame->DestroyWindow();  // deletes the object
    } else {
      delete frame;
    }
    return nullptr;
  }
  return frame;
}

// There are three starts: a window with saved state, the default window named "wrenfield", which
// watches everything, and a newly named window, which asks for its filter first. The window joins
// the list before any saved walk starts.
BOOL CMainFrame::createFrame() {
  if (!Create("WrenfieldMainFrame", "", WF_FRAME_STYLE, rectDefault, nullptr,
              MAKEINTRESOURCE(wfresdll::IDR_MAINFRAME)))
    return FALSE;
  LoadAccelTable(MAKEINTRESOURCE(wfresdll::IDR_MAINFRAME));
  CWFWindowList* windows = windowList();
  CWFApp* app = theApp();
  // The walk looks the window up by title, so it starts once the list holds it.
  bool walkSaved = false;
  // The second HasSavedWindow check runs after RestoreFromRegistry. When it holds, the saved
  // printers are walked and a full enumeration is no longer asked for.
  if (HasSavedWindow(FALSE)) {
    SetTitle(m_name);  // until a saved caption replaces it
    if (app && app->GetStartupEnumAll()) {
      app->SetFullEnumWanted(TRUE);
      // Printers posted while the startup enumeration runs are tested against this window's filter
      // until OnEnumAllDone clears the flag.
      m_filterAdded = TRUE;
    }
    RestoreFromRegistry();
    if (HasSavedWindow(TRUE)) {
      if (app) app->SetFullEnumWanted(FALSE);
      walkSaved = true;
    }
  } else if (m_name == "wrenfield") {
    m_savePrinters = TRUE;
    m_maximised = FALSE;
    m_minimised = FALSE;
    CString title;
    title.LoadString(wfresdll::IDS_PRODUCT_TITLE);
    SetTitle(title);
    if (app) app->SetFullEnumWanted(TRUE);
  } else {
    // A new name: the user chooses what the window shows before it shows.
    SetTitle(m_name);
    // Runs before the window joins the list and before it is shown.
    OnFilterPrinters();
  }
  if (windows) windows->Add(this);
  if (walkSaved) StartSavedPrinterEnum();
  if (app && app->GetWFTopmost()) SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, kTopmostFlags);
  // While the splash screen shows, the window stays hidden and is not painted.
  if (!app || !app->GetSplashShowing()) {
    ShowWindow(SW_SHOW);
    UpdateWindow();
  }
  if (enumerating()) SetMessageText(wfresdll::IDS_LOOKING_FOR_PRINTERS);
  return TRUE;
}

BOOL CMainFrame::PreCreateWindow(CREATESTRUCT& cs) {
  if (!CFrameWnd::PreCreateWindow(cs)) return FALSE;
  cs.lpszClass = "WrenfieldMainFrame";
  return TRUE;
}

BOOL CMainFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext*) {
  if (!m_toolBar.Create(this, 0x50002800 | CBRS_TOOLTIPS | CBRS_FLYBY, AFX_IDW_TOOLBAR)) return FALSE;
  // Without its pictures the toolbar shows the buttons' words.
  m_toolBar.LoadToolBar(wfresdll::IDR_MAINFRAME);
  if (!m_toolBar.SetButtons(kToolbarButtons, std::size(kToolbarButtons))) return FALSE;
  if (!m_statusBar.Create(this, 0x50008200, AFX_IDW_STATUS_BAR) ||
      !m_statusBar.SetIndicators(kIndicators, std::size(kIndicators)))
    return FALSE;
  CString count;
  count.LoadString(wfresdll::IDS_PRINTER_COUNT);
  CClientDC dc(this);
  TEXTMETRIC metrics{};
  dc.GetTextMetrics(&metrics);
  // A font reporting no average width falls back to 6 pixels.
  const int average = metrics.tmAveCharWidth > 0 ? metrics.tmAveCharWidth : 6;
  // The pane is six characters wider than the format text. A 10-character format with an average
  // width of 7 gives (10+6)*7 = 112 pixels.
  m_statusBar.SetPaneInfo(1, WF_COUNT_PANE, SBPS_STRETCH, (count.GetLength() + 6) * average);
  auto* view = new CWFListView;
  CWFApp* app = theApp();
  RECT space{};
  // reposQuery measures the client area left over by the bars without moving them, and the view is
  // created to fill that space.
  RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, WF_VIEW_ID, reposQuery, &space);
  if (!view->CreateView(this, space, app ? app->GetNetsAvailable() : 0)) {
    delete view;
    return FALSE;
  }
  m_pView = view;
  // The starting widths are kept so OnViewMode can restore them when details mode returns.
  for (int column = 0; column < WF_COLUMNS; ++column) m_columnWidths[column] = view->GetColumnWidth(column);
  return TRUE;
}

// The flag is set before anything else so that Make learns of the deletion. MFC's
// CFrameWnd::PostNcDestroy then deletes the frame object itself.
void CMainFrame::PostNcDestroy() {
  if (m_destroyedFlag) *m_destroyedFlag = true;
  delete m_pView;
  m_pView = nullptr;
  CFrameWnd::PostNcDestroy();
}

void CMainFrame::SetTitle(const CString& title) {
  // An empty title falls back to the product string rather than leaving a blank caption.
  if (title.IsEmpty()) {
    CString product;
    product.LoadString(wfresdll::IDS_PRODUCT);
    SetWindowText(product);
  } else {
    SetWindowText(title);
  }
}

CString CMainFrame::GetTitle() const {
  CString title;
  GetWindowText(title);
  return title;
}

// True while a global enumeration runs or while any enumeration specs are still pending.
bool CMainFrame::enumerating() const {
  CWFApp* app = theApp();
  return app && (app->GetGlobalEnumState() || app->GetEnumSpecCount() > 0);
}

// The idle prompt is sent rather than set directly, so OnSetMessageString picks which status to
// show.
void CMainFrame::refreshIdlePrompt() {
  SendMessage(WM_SETMESSAGESTRING, AFX_IDS_IDLEMESSAGE, 0);
}

// This runs on SC_CLOSE and again in OnDestroy. If this is the main window, SetNewMainWnd tries to
// hand that role to another window.
void CMainFrame::LeaveWindowList() {
  CWFApp* app = theApp();
  CWFWindowList* windows = windowList();
  if (!app || !windows) return;
  if (app->m_pMainWnd == this) {
    windows->SetNewMainWnd(this);
    if (!app->m_pMainWnd) {
      // The last window stays the main window: its end ends the program.
      app->m_pMainWnd = this;
      app->NoteClosing();
      app->stopStartingWork();
    } else {
      // The timers move along with the main role, so blinking, flashing and registration retries
      // continue after this window goes.
      app->MoveTimers(this, app->m_pMainWnd);
    }
  }
  windows->Remove(this, CWFWindowList::REMOVE_ONLY);
}

// Runs when an enumeration completes. It adds each listed printer that passes this window's
// filter, then sorts once at the end instead of once per printer.
void CMainFrame::AddPassingPrinters() {
  CWFPrinterList* list = frameMainPrinterList();
  if (!list || !m_pView) return;
  for (CWFPrinterIcon* icon : list->GetIcons()) {
    // The snapshot may hold icons a replacing enumeration has freed since.
    wf::IconLock held(list->IsInList(icon) ? icon : nullptr, wf::kAdoptIconLock);
    if (!held) continue;
    // The filter and the new row under one read of the capabilities.
    const CWFPrinterIcon::CapsReadOnce once(held.get());
    if (FilterTest(held.get())) m_pView->AddHeldPrinter(held.get());
  }
  m_pView->Sort();
}

BOOL CMainFrame::LacksPrinter(CWFPrinterIcon* icon) const {
  // An empty or missing view counts as lacking every printer, without a lookup.
  return !m_pView || m_pView->GetItemCount() == 0 || m_pView->FindItem(icon) < 0;
}

// Shows the alert icon and joins the app's flash list when any printer in this view has a hard
// error. Otherwise it returns to the normal icon, but only if it was flashing.
void CMainFrame::UpdateAlertIcon() {
  CWFApp* app = theApp();
  CWFPrinterList* list = frameMainPrinterList();
  if (!app || !list || !m_pView) return;
  bool hardError = false;
  for (CWFPrinterIcon* icon : m_pView->Printers()) {
    // Stops at once when no windows are left, for example while the program closes.
    if (!app->AnyWindowsLeft()) return;
    wf::IconLock held(list->FindPrinterIcon(icon), wf::kAdoptIconLock);
    if (!held) continue;
    hardError = held->GetAnyHardErrors();
    held.release();
    // The first hard error decides, so the remaining printers are not locked.
    if (hardError) break;
  }
  if (hardError) {
    m_normalIcon = FALSE;
    PostMessage(WM_SETICON, 0, reinterpret_cast<LPARAM>(LoadIcon(nullptr, wfresdll::IDI_PRINTER_ALERT)));
    // m_flashing keeps the window from joining the flash list twice.
    if (!m_flashing) {
      app->AddToFlashList(this);
      m_flashing = TRUE;
    }
    return;
  }
  if (m_flashing) {
    app->RemoveFromFlashList(this);
    m_flashing = FALSE;
    m_normalIcon = TRUE;
    PostMessage(WM_SETICON, 0, reinterpret_cast<LPARAM>(LoadIcon(nullptr, wfresdll::IDI_PRINTER_NORMAL)));
  }
}

// Does nothing while anything is selected, so a posted selection never replaces the user's choice.
void CMainFrame::SelectFirstItem(int index) {
  if (!m_pView || m_pView->GetSelectedCount() > 0) return;
  m_pView->SetItemState(index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  m_pView->Update(index);
}

BOOL CMainFrame::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) {
  // The view has the first say, as a frame's active view would.
  if (m_pView && m_pView->OnCmdMsg(id, code, extra, handlerInfo)) return TRUE;
  return CFrameWnd::OnCmdMsg(id, code, extra, handlerInfo);
}

void CMainFrame::OnGetDispInfo(NMHDR* header, LRESULT* result) {
  if (m_pView) m_pView->OnGetDispInfo(header, result);
}

void CMainFrame::OnColumnClick(NMHDR* header, LRESULT* result) {
  if (m_pView) m_pView->OnColumnClick(header, result);
}

void CMainFrame::OnBeginLabelEdit(NMHDR* header, LRESULT* result) {
  if (m_pView) m_pView->OnBeginLabelEdit(header, result);
}

void CMainFrame::OnEndLabelEdit(NMHDR* header, LRESULT* result) {
  if (m_pView) m_pView->OnEndLabelEdit(header, result);
}

// The low four bits of a system command are used by the system, so they are masked off before
// comparing.
void CMainFrame::OnSysCommand(UINT id, LPARAM lParam) {
  if ((id & 0xFFF0) == SC_KEYMENU) {
    // Keyboard access opens the focused printer's menu, never the menu bar.
    if (m_pView) m_pView->FocusedPrinterMenu();
    return;
  }
  if ((id & 0xFFF0) == SC_CLOSE) {
    // The bar is repainted at once so the saving message shows before the save holds up the
    // message loop.
    SetMessageText(wfresdll::IDS_SAVING_PRINTERS);
    if (CWnd* bar = GetMessageBar()) bar->UpdateWindow();
    // The window leaves the list before saving; the save runs while the frame still exists.
    LeaveWindowList();
    SaveToRegistry();
  }
  CFrameWnd::OnSysCommand(id, lParam);
}

// The normal rectangle is recorded only in the restored state, so maximising or minimising keeps
// the last normal placement.
void CMainFrame::OnWindowPosChanged(WINDOWPOS* pos) {
  if (IsZoomed()) {
    m_maximised = TRUE;
    m_minimised = FALSE;
  } else if (IsIconic()) {
    m_maximised = FALSE;
    m_minimised = TRUE;
  } else {
    m_maximised = FALSE;
    m_minimised = FALSE;
    m_normal = {pos->x, pos->y, pos->x + pos->cx, pos->y + pos->cy};
  }
  // Moves that leave the size alone do not reposition the view.
  if (m_pView && !(pos->flags & SWP_NOSIZE)) m_pView->Reposition(FALSE);
  CFrameWnd::OnWindowPosChanged(pos);
}

// For the idle prompt, the first condition that holds wins: lost shared tables, then nothing
// watched, then an enumeration running, then the text of any transport failures. Any other message
// passes through unchanged.
LRESULT CMainFrame::OnSetMessageString(WPARAM id, LPARAM text) {
  CWFApp* app = theApp();
  if (id == AFX_IDS_IDLEMESSAGE && app && app->SharesNoTables())
    return CFrameWnd::OnSetMessageString(wfresdll::IDS_SHARED_TABLES_LOST, 0);
  if (id == AFX_IDS_IDLEMESSAGE && app && app->IsNothingWatched())
    return CFrameWnd::OnSetMessageString(wfresdll::IDS_PRINTERS_NOT_WATCHED, 0);
  if (id == AFX_IDS_IDLEMESSAGE && enumerating())
    return CFrameWnd::OnSetMessageString(wfresdll::IDS_LOOKING_FOR_PRINTERS, 0);
  if (id == AFX_IDS_IDLEMESSAGE && app && !app->GetTransportFailures().IsEmpty())
    return CFrameWnd::OnSetMessageString(
        id, reinterpret_cast<LPARAM>(static_cast<LPCSTR>(app->GetTransportFailures())));
  return CFrameWnd::OnSetMessageString(id, text);
}

LRESULT CMainFrame::OnPrevInstance(WPARAM, LPARAM) {
  CWFApp* app = theApp();
  if (!app) return WF_PREVINSTANCE_NOT_NOW;
  // The window opens after the answer, so the sender never waits for its
  // filter dialog.
  const LRESULT answer = app->TakeHandedOverName();
  if (answer == WF_PREVINSTANCE_TAKEN) PostMessage(WM_WF_PRIVATE_OPENQUEUED);
  return answer;
}

LRESULT CMainFrame::OnOpenQueuedWindows(WPARAM, LPARAM) {
  if (CWFApp* app = theApp()) app->OpenQueuedWindows();
  return 0;
}

LRESULT CMainFrame::OnPrimaryGone(WPARAM, LPARAM) {
  if (CWFApp* app = theApp()) app->PrimaryGone();
  return 0;
}

// The printer number arrives in WPARAM and is narrowed to USHORT; the recovery value comes in
// LPARAM.
LRESULT CMainFrame::OnRearmPrinter(WPARAM printer, LPARAM recovery) {
  if (CWFApp* app = theApp()) app->RearmPrinter(static_cast<USHORT>(printer), static_cast<UINT>(recovery));
  return 0;
}

LRESULT CMainFrame::OnAddPrinter(WPARAM, LPARAM lParam) {
  auto* icon = reinterpret_cast<CWFPrinterIcon*>(lParam);
  // A printer already in the view is neither added again nor filter-tested.
  if (m_pView && LacksPrinter(icon)) {
    bool add = true;
    if (m_filterAdded) {
      // Compared by pointer only: the icon may be gone since it was posted.
      CWFPrinterList* list = frameMainPrinterList();
      wf::IconLock held(list && list->IsInList(icon) ? icon : nullptr, wf::kAdoptIconLock);
      add = held && FilterTest(held.get());
    }
    if (add) m_pView->AddPrinter(icon);
    // The first printer to arrive is selected. SelectFirstItem leaves an existing selection alone.
    if (m_pView->GetItemCount() == 1) SelectFirstItem(0);
  }
  refreshIdlePrompt();
  return 0;
}

// The recovery value is passed on so that alerts are re-armed after the printers have been added.
LRESULT CMainFrame::OnEnumComplete(WPARAM recovery, LPARAM) {
  AddPassingPrinters();
  if (CWFApp* app = theApp()) {
    app->RearmAlertsAfterRecovery(static_cast<UINT>(recovery));
    app->NoteTransportsThatCannotStart();
  }
  refreshIdlePrompt();
  return 0;
}

LRESULT CMainFrame::OnSelectItem(WPARAM index, LPARAM) {
  // -1 would select every item.
  if (!m_pView || index >= static_cast<WPARAM>(m_pView->GetItemCount())) return 0;
  SelectFirstItem(static_cast<int>(index));
  return 0;
}

LRESULT CMainFrame::OnEnumAllDone(WPARAM, LPARAM) {
  m_filterAdded = FALSE;
  return 0;
}

LRESULT CMainFrame::OnResort(WPARAM, LPARAM) {
  if (m_pView) m_pView->Sort();
  return 0;
}

// Each call shows the icon opposite to the one marked as current, then flips the mark, so repeated
// calls alternate alert and normal.
LRESULT CMainFrame::OnFlash(WPARAM, LPARAM) {
  PostMessage(WM_SETICON, 0,
              reinterpret_cast<LPARAM>(LoadIcon(
                  nullptr, m_normalIcon ? wfresdll::IDI_PRINTER_ALERT : wfresdll::IDI_PRINTER_NORMAL)));
  m_normalIcon = !m_normalIcon;
  return 0;
}

LRESULT CMainFrame::OnRemovePrinterSent(WPARAM printer, LPARAM) {
  // The view removes the printer by its number from WPARAM.
  if (m_pView) m_pView->RemovePrinter(static_cast<USHORT>(printer));
  return 0;
}

LRESULT CMainFrame::OnReplacePrinterSent(WPARAM, LPARAM icons) {
  auto* pair = reinterpret_cast<std::pair<CWFPrinterIcon*, CWFPrinterIcon*>*>(icons);
  // The pair is read only while the handler runs; a null pointer is ignored.
  if (m_pView && pair) m_pView->ReplacePrinter(pair->first, pair->second);
  return 0;
}

LRESULT CMainFrame::OnAnyAlertsPosted(WPARAM, LPARAM) {
  UpdateAlertIcon();
  return 0;
}

LRESULT CMainFrame::OnRestoreOnError(WPARAM, LPARAM) {
  // A minimised window is restored first, so bringing it to the foreground shows it.
  if (IsMinimised()) SendMessage(WM_SYSCOMMAND, SC_RESTORE, WF_RESTORE_FROM_ICON);
  SetForegroundWindow();
  return 0;
}

void CMainFrame::OnUpdateCount(CCmdUI* ui) {
  CString format;
  format.LoadString(wfresdll::IDS_PRINTER_COUNT);
  CString text;
  // Without a view the count shows as zero.
  text.Format(format, m_pView ? m_pView->GetItemCount() : 0);
  ui->SetText(text);
  ui->Enable(TRUE);
}

void CMainFrame::OnUpdateRefresh(CCmdUI* ui) {
  CWFApp* app = theApp();
  ui->Enable(app && !app->GetGlobalEnumState());
}

void CMainFrame::OnProperties() {
  CCfgPs::Show(this, 0);
  if (m_pView) m_pView->SetFocus();
  Invalidate();
}

LRESULT CMainFrame::OnOpenSettings(WPARAM, LPARAM page) {
  CWFApp* app = theApp();
  CCfgPs::Show(app ? app->GetMainWindow() : this, static_cast<int>(page));
  if (m_pView) m_pView->SetFocus();
  return 0;
}

void CMainFrame::OnUpdateInventory(CCmdUI* ui) {
  CWFApp* app = theApp();
  // Allowed only when there are printers, no enumeration is running and no inventory is already
  // open.
  ui->Enable(app && !app->GetPrinterList()->IsEmpty() && !enumerating() && !app->IsPrinterInventoryActive());
}

BOOL CMainFrame::OnQueryEndSession() {
  if (!CFrameWnd::OnQueryEndSession()) return FALSE;
  // Every window goes: no name handed over now may open one.
  if (CWFApp* app = theApp()) app->NoteClosing();
  SendMessage(WM_CLOSE);
  return TRUE;
}

void CMainFrame::OnExit() {
  if (CWFApp* app = theApp()) app->Exit();
}

void CMainFrame::OnRefreshAll() {
  if (CWFApp* app = theApp()) app->GlobalReEnum();
}

void CMainFrame::OnDestroy() {
  LeaveWindowList();
  CFrameWnd::OnDestroy();
}

// Only the blink, flash and registration timers have work here; every ID also reaches the base
// class.
void CMainFrame::OnTimer(UINT_PTR id) {
  CWFApp* app = theApp();
  if (app && id == WF_BLINK_TIMER) app->ServiceBlinks();
  if (app && id == WF_FLASH_TIMER) app->ServiceFlash();
  if (app && id == WF_REGISTER_TIMER) app->RetryRegistration();
  CFrameWnd::OnTimer(id);
}

void CMainFrame::OnSize(UINT type, int cx, int cy) {
  CFrameWnd::OnSize(type, cx, cy);
  if (m_pView) m_pView->Reposition(FALSE);
}

LRESULT CMainFrame::OnSetFocusMessage(WPARAM, LPARAM) {
  if (m_pView) m_pView->SetFocus();
  return 0;
}

void CMainFrame::OnViewMode(UINT id) {
  if (!m_pView) return;
  // Command IDs run large, small, list, details, while the view numbers its modes differently.
  // ID_VIEW_DETAILS, the fourth command, maps to mode 1. This relies on the IDs staying contiguous
  // in that order, as the command range does too.
  static const int kModes[] = {0, 2, 3, 1};  // Large, Small, List, Details
  const int mode = kModes[id - wfresdll::ID_VIEW_LARGE_ICONS];
  // Leaving details mode saves the current column widths so that the next switch back restores
  // them.
  if (m_pView->GetViewMode() == 1) {
    for (int column = 0; column < WF_COLUMNS; ++column)
      m_columnWidths[column] = m_pView->GetColumnWidth(column);
  }
  m_pView->SetViewMode(mode);
  if (mode == 1) {
    for (int column = 0; column < WF_COLUMNS; ++column)
      m_pView->SetColumnWidth(column, m_columnWidths[column] & 0xFFFF);
  }
  // Texts are reset after the mode change so that items are redrawn for the new layout.
  m_pView->ResetTexts();
}

void CMainFrame::OnUpdateViewMode(CCmdUI* ui) {
  static const int kModes[] = {0, 2, 3, 1};
  // The same table marks the command matching the current mode as the checked radio item.
  ui->SetRadio(m_pView && m_pView->GetViewMode() == kModes[ui->m_nID - wfresdll::ID_VIEW_LARGE_ICONS]);
}
