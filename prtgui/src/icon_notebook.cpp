// The icon's image, its right-button menu, the numbering of its notebook's
// pages, opening the notebook (with the network adapter pages) and the
// operator-panel text the pages show.
#include <chrono>
#include <cstdint>
#include <vector>

#include "common/app_services.h"
#include "common/icon_guards.h"
#include "common/notebook_messages.h"
#include "common/printer_dll.h"
#include "common/printer_icon.h"
#include "common/wait_guards.h"
#include "framework/menu.h"
#include "framework/shell_calls.h"
#include "icon_records.h"
#include "prtgui/net_ui.h"
#include "prtgui/printer_menu.h"
#include "prtgui/prt_open_dlg.h"
#include "prtgui/prt_open_frame.h"
#include "prtgui/prt_pages.h"
#include "wfguidll_ids.h"

using wf::prtgui::underIconMutex;

namespace {

// The GetValidProtocols value of a printer reached only peer to peer: it gets no adapter page, and
// AnyNetworkPages reports none.
constexpr ULONG kPeerToPeerOnly = 0x10;
// Either bit brings the CorLink page; AddNetworkPage asks for protocol 8 when either bit is set.
constexpr ULONG kCorLinkBits = 0x8 | 0x4;
// When the first active alert has this type, AnyNetworkPages reports no network pages.
constexpr ULONG kDisconnectedAlert = 100;
// Real milliseconds between looks at a notebook another thread is closing.
constexpr int kCloseRecheckMs = 50;

CString resourceText(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

// The status, statistics, operator-panel and resources pages exist only for a known printer with
// bidirectional contact.
bool hasBidiPages(CWFPrinterIcon* icon) {
  return icon->GetBidiActive() && !icon->IsUnknownPrinter();
}

HINSTANCE netUI() {
  WFAppServices* app = WFGetApp();
  return app ? app->GetNetSetDLL() : nullptr;
}

// The network views the notebook holds, in page order: the adapter page
// unless only peer-to-peer answers, then the protocol pages the library
// can make.
std::vector<UINT> networkViews(ULONG protocols, HINSTANCE library) {
  // Example: protocols 0x3, with a library that exports the net-page query, give adapter, NetWare,
  // TCP/IP. Protocols 0x10 give no views at all. Without the query entry, only the adapter
  // remains. The order matches AddNetworkPage, and GetPageNum and NumPagesInNotebook rely on that.
  std::vector<UINT> views;
  if (!library) return views;
  if (protocols != kPeerToPeerOnly) views.push_back(WF_VIEW_ADAPTER);
  if (!wf::moduleEntry(library, kNetUIQueryNetPage)) return views;
  if (protocols & kCorLinkBits) views.push_back(WF_VIEW_CORLINK);
  if (protocols & 0x1) views.push_back(WF_VIEW_NETWARE);
  if (protocols & 0x2) views.push_back(WF_VIEW_TCPIP);
  return views;
}

// Calls the factory a query handed out, at once; no page for a null factory or result.
void addFactoryPage(CPropertySheet* sheet, NetUIFactoryProc factory, CWFPrinterIcon* icon) {
  if (!factory) return;
  // The object made here is owned by this function: it goes to the sheet when it is a property
  // page and is deleted otherwise.
  CObject* made = factory(0, icon);
  if (!made) return;
  if (made->IsKindOf(RUNTIME_CLASS(CPropertyPage)))
    sheet->AddPage(static_cast<CPropertyPage*>(made));
  else
    delete made;
}

}  // namespace

// ---- Image and default view ----

int CWFPrinterIcon::GetIconIndex() {
  // The cases are checked in this order, so an unknown printer shows image 4 even when it is a
  // ghost. A family's offset then moves the index into its own images; for example, offset 5 with
  // a hard error gives 7.
  int index = IsUnknownPrinter() ? 4 : m_bGhost ? 1 : !GetBidiActive() ? 3 : GetAnyHardErrors() ? 2 : 0;
  if (CWFPrinterDLL* family = GetPrinterDLL()) index += family->GetImageListOffset();
  return index;
}

// OpenPrinterA treats the stored value as a page index when it is asked for view 0, and falls back
// to the first page when the value is past the notebook's end.
UINT CWFPrinterIcon::SetDefaultView(UINT view) {
  return m_defaultView = view;
}

// ---- Menu ----

int CWFPrinterIcon::GetRtBtnPopup(CMenu* menu) {
  // An existing menu is appended to; the answer is 0 when no menu could be made.
  if (!menu->GetSafeHmenu() && !menu->CreatePopupMenu()) return 0;
  // A placeholder that AddOpenViewsToMenu turns into the Open submenu; it is removed when there is
  // nothing to open.
  menu->AppendMenu(MF_STRING, WF_VIEW_STATUS, resourceText(wfguidll::IDS_OPEN));
  if (!AddOpenViewsToMenu(menu)) menu->DeleteMenu(WF_VIEW_STATUS, MF_BYCOMMAND);
  const bool bidi = hasBidiPages(this);
  if (bidi) {
    // Help on error is greyed while the printer has no active alert.
    menu->AppendMenu(MF_STRING | (GetAnyActiveAlerts() ? MF_ENABLED : MF_GRAYED),
                     wf::printer_menu::ID_HELP_ON_ERROR, resourceText(wfguidll::IDS_HELP_ON_ERROR));
    menu->AppendMenu(MF_STRING, wf::printer_menu::ID_ALERT_SETTINGS,
                     resourceText(wfguidll::IDS_ALERT_SETTINGS));
  }
  WFAppServices* app = WFGetApp();
  // Refresh is greyed while the application is enumerating.
  const bool enumerating = app && app->GetGlobalEnumState();
  menu->AppendMenu(MF_STRING | (enumerating ? MF_GRAYED : MF_ENABLED), wf::printer_menu::ID_REFRESH,
                   resourceText(wfguidll::IDS_REFRESH));
  menu->AppendMenu(MF_SEPARATOR);
  AddObjManipToMenu(menu);
  menu->AppendMenu(MF_SEPARATOR);
  menu->AppendMenu(MF_STRING, wf::printer_menu::ID_DRIVER_PROPERTIES, resourceText(wfguidll::IDS_PROPERTIES));
  // Counted, not summed: a family's entries above move it down.
  const int downloads = static_cast<int>(menu->GetMenuItemCount());
  // The `downloads` count taken just before this call is the Download submenu's position. For a
  // fresh menu with bidirectional pages and an Open entry it is 11: Open, two alert entries,
  // Refresh, a separator, four object entries, a separator and Properties.
  AddDownloadsToMenu(menu);
  if (bidi) {
    menu->AppendMenu(MF_SEPARATOR);
    menu->AppendMenu(MF_STRING, wf::printer_menu::ID_QUICK_SETUP_SEND,
                     resourceText(wfguidll::IDS_QUICK_SETUP_SEND));
    menu->AppendMenu(MF_STRING, wf::printer_menu::ID_TEST_PAGE, resourceText(wfguidll::IDS_TEST_PAGE));
  }
  AddExtrasToMenu(menu);
  return downloads;
}

int CWFPrinterIcon::AddOpenViewsToMenu(CMenu* menu) {
  // Returns FALSE for a ghost, or when there are neither bidirectional nor network pages; the
  // caller then deletes the placeholder.
  if (m_bGhost) return FALSE;
  if (!GetBidiActive() && !AnyNetworkPages()) return FALSE;
  CMenu views;
  if (!views.CreatePopupMenu()) return FALSE;
  BOOL added = FALSE;
  if (hasBidiPages(this)) {
    views.AppendMenu(MF_STRING, WF_VIEW_STATUS, resourceText(wfguidll::IDS_VIEW_STATUS));
    // This is the same admin rule that AddOpPanelPage and GetPageNum apply, so the entries and the
    // pages agree.
    if (IsUserAdmin())
      views.AppendMenu(MF_STRING, WF_VIEW_OPPANEL, resourceText(wfguidll::IDS_VIEW_OPERATOR_PANEL));
    views.AppendMenu(MF_STRING, WF_VIEW_STATISTICS, resourceText(wfguidll::IDS_VIEW_STATISTICS));
    if (m_bPageNumbering)
      views.AppendMenu(MF_STRING, WF_VIEW_RESOURCES, resourceText(wfguidll::IDS_VIEW_RESOURCES));
    added = TRUE;
  }
  if (AddExtraOpenTabs(&views)) added = TRUE;
  if (AddNetworkTabs(&views)) added = TRUE;
  // An empty submenu is destroyed along with `views`, since only a detached menu outlives it.
  if (!added) return FALSE;
  // The entry owns the submenu from here on.
  menu->ModifyMenu(WF_VIEW_STATUS, MF_BYCOMMAND | MF_POPUP, reinterpret_cast<UINT_PTR>(views.Detach()),
                   resourceText(wfguidll::IDS_OPEN));
  return TRUE;
}

int CWFPrinterIcon::AddNetworkTabs(CMenu* menu) {
  if (!IsNetworkPrinter()) return FALSE;
  const std::vector<UINT> views = networkViews(GetValidProtocols(), netUI());
  for (UINT view : views) {
    // Only the four views that networkViews makes reach this point, so the last branch is TCP/IP.
    const UINT text = view == WF_VIEW_ADAPTER   ? wfguidll::IDS_ADAPTER
                      : view == WF_VIEW_CORLINK ? wfguidll::IDS_CORLINK
                      : view == WF_VIEW_NETWARE ? wfguidll::IDS_NETWARE
                                                : wfguidll::IDS_TCP_IP;
    menu->AppendMenu(MF_STRING, view, resourceText(text));
  }
  return !views.empty();
}

int CWFPrinterIcon::AnyNetworkPages() {
  if (!IsNetworkPrinter()) return FALSE;
  // Get1stActiveAlertMsg takes the same recursive lock again. Holding the lock here keeps the
  // message from being removed while its type is read.
  const bool disconnected = underIconMutex(this, "AlertLock", [&] {
    CWFAlertMsg* first = Get1stActiveAlertMsg();
    return first && first->GetAlert()->GetType() == kDisconnectedAlert;
  });
  // There are also no network pages without the network library, or when only peer to peer
  // answers.
  if (disconnected || !netUI()) return FALSE;
  return GetValidProtocols() != kPeerToPeerOnly;
}

void CWFPrinterIcon::AddObjManipToMenu(CMenu* menu) {
  WFAppServices* app = WFGetApp();
  WFWindowListServices* windows = app ? app->GetWindowList() : nullptr;
  // Copy and Move are enabled only when the window list holds at least two windows.
  const UINT moves = windows && windows->GetCount() >= 2 ? MF_ENABLED : MF_GRAYED;
  menu->AppendMenu(MF_STRING | moves, wf::printer_menu::ID_COPY, resourceText(wfguidll::IDS_COPY));
  menu->AppendMenu(MF_STRING, wf::printer_menu::ID_DELETE, resourceText(wfguidll::IDS_DELETE));
  menu->AppendMenu(MF_STRING | moves, wf::printer_menu::ID_MOVE, resourceText(wfguidll::IDS_MOVE));
  menu->AppendMenu(MF_STRING, wf::printer_menu::ID_RENAME, resourceText(wfguidll::IDS_RENAME));
}

void CWFPrinterIcon::AddDownloadsToMenu(CMenu* menu) {
  CMenu downloads;
  if (!downloads.CreatePopupMenu()) return;
  downloads.AppendMenu(MF_STRING, wf::printer_menu::ID_DOWNLOAD_FONT, resourceText(wfguidll::IDS_FONT));
  downloads.AppendMenu(MF_STRING, wf::printer_menu::ID_DOWNLOAD_DEMO, resourceText(wfguidll::IDS_DEMO_PAGE));
  downloads.AppendMenu(MF_STRING, wf::printer_menu::ID_DOWNLOAD_OVERLAY, resourceText(wfguidll::IDS_OVERLAY));
  menu->AppendMenu(MF_STRING | MF_POPUP, reinterpret_cast<UINT_PTR>(downloads.Detach()),
                   resourceText(wfguidll::IDS_DOWNLOAD_MENU));
}

void CWFPrinterIcon::AddExtrasToMenu(CMenu*) {}

int CWFPrinterIcon::HandleExtraMenuCmd(UINT) {
  return FALSE;
}

int CWFPrinterIcon::AddExtraOpenTabs(CMenu*) {
  return FALSE;
}

// ---- Page numbering ----

int CWFPrinterIcon::GetExtraPageNum(UINT*, int* any, UINT) {
  // The base class has no extra pages. It clears *any and answers FALSE, so GetPageNum goes on to
  // the network pages.
  if (any) *any = 0;
  return FALSE;
}

UINT CWFPrinterIcon::NumExtraPages() {
  return 0;
}

int CWFPrinterIcon::GetPageNum(UINT view) {
  UINT next = 0;
  if (hasBidiPages(this)) {
    // A page that is not present takes no index. For example, with an admin and no page numbering:
    // status 0, operator panel 1, statistics 2, and later pages from 3.
    const bool present[] = {true, IsUserAdmin() != FALSE, true, m_bPageNumbering != FALSE};
    const UINT views[] = {WF_VIEW_STATUS, WF_VIEW_OPPANEL, WF_VIEW_STATISTICS, WF_VIEW_RESOURCES};
    for (std::size_t i = 0; i < std::size(views); ++i) {
      if (!present[i]) continue;
      if (view == views[i]) return static_cast<int>(next);
      ++next;
    }
  } else if (view == WF_VIEW_OPPANEL || view == WF_VIEW_STATUS || view == WF_VIEW_RESOURCES) {
    // Without bidirectional pages these views have no index. Statistics falls through and is
    // looked for among the later pages.
    return -1;
  }
  // Families advance the index of the last page counted: theirs follow it.
  UINT last = next - 1;
  int anyExtra = 0;
  if (GetExtraPageNum(&last, &anyExtra, view)) return static_cast<int>(last);
  // When no page was counted, `last` started as 0 - 1, the largest UINT, and adding 1 here wraps
  // it back to 0.
  next = last + 1;
  if (!IsNetworkPrinter()) return -1;
  // Network pages follow the extra pages in networkViews order; a view found nowhere gives -1.
  const std::vector<UINT> views = networkViews(GetValidProtocols(), netUI());
  for (UINT network : views) {
    if (view == network) return static_cast<int>(next);
    ++next;
  }
  return -1;
}

int CWFPrinterIcon::NumPagesInNotebook() {
  int pages = static_cast<int>(NumExtraPages());
  // The 2 counts status and statistics. Example: bidirectional, admin, no page numbering, and a
  // network printer with protocols 0x3 and the net-page query give 3 + 3 = 6 pages.
  if (hasBidiPages(this)) pages += 2 + (IsUserAdmin() ? 1 : 0) + (m_bPageNumbering ? 1 : 0);
  if (IsNetworkPrinter()) pages += static_cast<int>(networkViews(GetValidProtocols(), netUI()).size());
  return pages;
}

// ---- Pages ----

void CWFPrinterIcon::AddStatusPage(CPropertySheet* sheet) {
  if (hasBidiPages(this)) sheet->AddPage(new CPrtOStatus(this));
}

void CWFPrinterIcon::AddOpPanelPage(CPropertySheet* sheet) {
  if (hasBidiPages(this) && IsUserAdmin()) sheet->AddPage(new CPrtOOpPanel(this));
}

void CWFPrinterIcon::AddStatsPage(CPropertySheet* sheet) {
  if (hasBidiPages(this)) sheet->AddPage(new CPrtOStatistics(this));
}

void CWFPrinterIcon::AddResourcePage(CPropertySheet*) {}

void CWFPrinterIcon::AddExtraOpenPages(CPropertySheet*) {}

void CWFPrinterIcon::AddNetworkPage(CPropertySheet* sheet) {
  HINSTANCE library = netUI();
  if (!library || !IsNetworkPrinter()) return;
  const ULONG protocols = GetValidProtocols();
  if (protocols != kPeerToPeerOnly) {
    // The adapter page comes from the PIP query's factory; a peer-to-peer-only printer gets none.
    if (auto query = wf::moduleEntryAs<NetUIQueryPIPPageFn>(library, kNetUIQueryPIPPage)) {
      NetUIFactoryProc factory = nullptr;
      CString title;
      if (query(m_hPrinter, &factory, &title)) addFactoryPage(sheet, factory, this);
    }
  }
  auto query = wf::moduleEntryAs<NetUIQueryNetPageFn>(library, kNetUIQueryNetPage);
  if (!query) return;
  // Asked in networkViews order: CorLink, NetWare, TCP/IP.
  for (UINT protocol : {8u, 1u, 2u}) {
    const ULONG bits = protocol == 8 ? kCorLinkBits : protocol;
    if (!(protocols & bits)) continue;
    NetUIFactoryProc factory = nullptr;
    CString title;
    if (query(m_hPrinter, protocol, &factory, &title)) addFactoryPage(sheet, factory, this);
  }
}

// ---- Opening ----

int CWFPrinterIcon::OpenPrinterA(UINT view) {
  if (m_bGhost) return FALSE;
  // These are the same conditions AddOpenViewsToMenu uses for the Open entry.
  if (!GetBidiActive() && !AnyNetworkPages()) return FALSE;
  CWaitCursor wait;
  int start = 0;
  // Example: a stored default of 5 with 4 pages opens page 0. A view that GetPageNum cannot place
  // (-1) also opens page 0.
  if (view == 0)
    start = static_cast<int>(m_defaultView) < NumPagesInNotebook() ? static_cast<int>(m_defaultView) : 0;
  else
    start = std::max(GetPageNum(view), 0);

  if (m_pOpenFrame) {
    // A notebook that is still alive is only turned to the asked page and brought forward.
    if (m_pOpenFrame->m_hWnd) {
      m_pOpenFrame->SetActivePage(start);
      if (m_pOpenFrame->IsIconic()) m_pOpenFrame->ShowWindow(SW_RESTORE);
      m_pOpenFrame->BringWindowToTop();
      return TRUE;
    }
    // A frame without a window is taken out under the lock and deleted outside it.
    CPrtOpenFrame* stale = nullptr;
    {
      std::lock_guard lock(m_notebookLock);
      stale = std::exchange(m_pOpenFrame, nullptr);
    }
    delete stale;
  }

  m_pageCount = 0;
  // Pages are added in the same order GetPageNum numbers them.
  auto* notebook = new CPrtOpenDlg(this, static_cast<UINT>(start), "", nullptr);
  AddStatusPage(notebook);
  AddOpPanelPage(notebook);
  AddStatsPage(notebook);
  AddResourcePage(notebook);
  AddExtraOpenPages(notebook);
  AddNetworkPage(notebook);

  // The frame is published before CreateFrame, while its window handle is still 0. A
  // closeOpenNotebook on another thread therefore waits, until the window appears or creation
  // fails, instead of returning.
  auto* frame = new CPrtOpenFrame(this, notebook);
  {
    std::lock_guard lock(m_notebookLock);
    m_pOpenFrame = frame;
  }
  if (!frame->CreateFrame()) {
    // No window ever held the pages: the frame takes the notebook, the notebook its pages.
    delete frame;
    std::lock_guard lock(m_notebookLock);
    m_pOpenFrame = nullptr;
    m_hOpenFrame = 0;
    m_hOpenDlg = 0;
    m_pageCount = 0;
    // Wakes any closeOpenNotebook that is waiting for the frame to go.
    m_notebookGone.notify_all();
    return FALSE;
  }
  std::lock_guard lock(m_notebookLock);
  m_hOpenFrame = frame->m_hWnd;
  m_hOpenDlg = notebook->m_hWnd;
  m_pageCount = notebook->GetPageCount();
  // closeOpenNotebook destroys the frame directly only on this thread; other threads post
  // WM_CLOSE.
  m_notebookThread = wf::currentThreadId();
  return TRUE;
}

void CWFPrinterIcon::ResetDlgPtr() {
  // Told under the lock: a worker deleting the icon may destroy it as soon as
  // it sees the notebook gone.
  std::lock_guard lock(m_notebookLock);
  m_pOpenFrame = nullptr;
  m_hOpenFrame = 0;
  m_hOpenDlg = 0;
  m_notebookGone.notify_all();
}

void CWFPrinterIcon::closeOpenNotebook() {
  std::unique_lock lock(m_notebookLock);
  if (!m_pOpenFrame) return;
  // On the notebook's own thread the window is destroyed directly. The lock is not held across
  // DestroyWindow or delete, so code they run on this thread can take m_notebookLock, as
  // ResetDlgPtr does.
  if (m_notebookThread == wf::currentThreadId()) {
    CPrtOpenFrame* frame = m_pOpenFrame;
    lock.unlock();
    if (frame->m_hWnd)
      frame->DestroyWindow();  // the notebook lets go, the frame deletes itself
    else
      delete frame;
    lock.lock();
    // The pointer is cleared here whether or not the destroy path already cleared it.
    m_pOpenFrame = nullptr;
    return;
  }
  // A frame still being made gets its window (or fails) on the GUI thread
  // meanwhile: ask again until the notebook has let go.
  HWND asked = 0;
  while (m_pOpenFrame) {
    // WM_CLOSE is posted once per frame handle, outside the lock, and the state is read again
    // afterwards because the lock was let go. While the handle is 0 (frame still being made) or
    // has already been asked, the loop waits up to 50 ms on m_notebookGone and looks again.
    if (m_hOpenFrame && m_hOpenFrame != asked) {
      asked = m_hOpenFrame;
      lock.unlock();
      ::PostMessage(asked, WM_CLOSE, 0, 0);
      lock.lock();
      continue;
    }
    m_notebookGone.wait_for(lock, std::chrono::milliseconds(kCloseRecheckMs));
  }
}

// ---- Operator-panel text ----

CString CWFPrinterIcon::GetOpPanelText() {
  // The record itself is made by the first writer, under the same lock.
  wf::HeldNamedMutex mutex(GetMutexName("OpPanelData"), wf::prtgui::kReaderWait);
  // The text is empty when the mutex is not had within kReaderWait (3000 ms), or when no writer
  // has made the record yet.
  if (!mutex) return CString();
  const auto* panel = static_cast<const WFPrtObj::OPPANELDATA*>(m_pOpPanelData);
  return panel ? CString(panel->text.c_str()) : CString();
}

void CWFPrinterIcon::SetOpPanelText(CWFPanelAlertMsg* message) {
  const auto* panel = message ? static_cast<const WFPrtObj::OPPANELDATA*>(message->GetPanelData()) : nullptr;
  // A message without panel data leaves the text as it was.
  if (!panel) return;
  underIconMutex(this, "OpPanelData", [&] {
    if (!m_pOpPanelData) m_pOpPanelData = GetROPDataStruct();
    static_cast<WFPrtObj::OPPANELDATA*>(m_pOpPanelData)->text = panel->text;
  });
}

void CWFPrinterIcon::UpdateOpPanelText() {
  if (!hasBidiPages(this)) return;
  wf::BorrowedPrinter object(this);
  if (!object) return;
  void* data = nullptr;
  // The record is copied whole, under the mutex, only when the query succeeds. A failed result
  // goes through BCEReturnCheck, which may close the notebook.
  if (BCEReturnCheck(object->bidiROPQueryData(&data)) && data) {
    const auto* fresh = static_cast<const WFPrtObj::OPPANELDATA*>(data);
    underIconMutex(this, "OpPanelData", [&] {
      if (!m_pOpPanelData) m_pOpPanelData = GetROPDataStruct();
      *static_cast<WFPrtObj::OPPANELDATA*>(m_pOpPanelData) = *fresh;
    });
  }
  // The data is freed whenever the query handed some back, even if its result was rejected.
  if (data) FreeOPPanelData(data);
}

void* CWFPrinterIcon::GetROPDataStruct() {
  // The icon owns the record through m_pOpPanelData once it is stored there.
  return new WFPrtObj::OPPANELDATA;
}
