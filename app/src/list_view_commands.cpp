// The view's mouse and key handling and the commands it runs on the
// selected printers. Every printer is taken from the printer list (which
// locks it) at the moment it is used; boxes and dialogs run their own loops,
// so no printer stays locked while one is up.
#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "app/list_view.h"
#include "app/main_frame.h"
#include "app/wf_app.h"
#include "app/window_list.h"
#include "common/driver_dlg.h"
#include "common/icon_guards.h"
#include "common/notebook_messages.h"
#include "common/printer_icon.h"
#include "common/printer_list.h"
#include "common/quick_dlg.h"
#include "framework/file_dialog.h"
#include "framework/frame_wnd.h"
#include "framework/menu.h"
#include "framework/printer_properties.h"
#include "framework/resources.h"
#include "framework/shell_calls.h"
#include "framework/virtual_keys.h"
#include "platform/regular_file.h"
#include "platform/spooler.h"
#include "platform/window_messages.h"
#include "prtgui/printer_menu.h"
#include "prtgui/prt_pages.h"
#include "wfprtmgr/wfprtmgr.h"
#include "wfresdll_ids.h"

namespace {

// Buttons and keys that make a click something else than a plain one.
constexpr UINT kNotPlainRight = MK_LBUTTON | MK_MBUTTON | MK_SHIFT | MK_CONTROL;
// A left double-click is ignored when any of these is down.
constexpr UINT kNotPlainLeft = MK_RBUTTON | MK_MBUTTON | MK_SHIFT | MK_CONTROL;
// The value -1 marks that the driver chooser gave no printer handle.
const HANDLE kNoPrinter = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

// Null when no application object exists.
CWFPrinterList* commandsPrinterList() {
  CWFApp* app = WFGetWFApp();
  return app ? app->GetPrinterList() : nullptr;
}

// The icon, thread-locked, while the list still holds that very object. The
// pointer is only compared: it may be stale after a box's loop ran.
wf::IconLock<CWFPrinterIcon> commandsLookUp(CWFPrinterIcon* icon) {
  CWFPrinterList* list = commandsPrinterList();
  // An empty guard when the list no longer holds the pointer, or when there is no list.
  return wf::IconLock(list && list->IsInList(icon) ? icon : nullptr, wf::kAdoptIconLock);
}

// String `id` with the printer's long name in its %s.
CString withName(UINT id, const CString& name) {
  CString text;
  // The name is passed as a C string to the %s in the format.
  text.Format(wf::mainProgramString(id), name.str().c_str());
  return text;
}

bool insideClient(const CWnd* window, CPoint point) {
  RECT client{};
  window->GetClientRect(&client);
  // Right and bottom edges are outside: with a client width of 100, x = 100 is not inside.
  return point.x >= client.left && point.x < client.right && point.y >= client.top && point.y < client.bottom;
}

int box(CWnd* owner, const CString& text, UINT captionId, UINT type) {
  // The box is modal and runs its own loop; the caption is a resource string.
  return MessageBox(owner->GetSafeHwnd(), text, wf::mainProgramString(captionId), type);
}

}  // namespace

// The selected rows in order, with rows whose GetPrinterAt is null left out. The pointers are not
// locked, and each use checks them again.
std::vector<CWFPrinterIcon*> CWFListView::selectedIcons() const {
  std::vector<CWFPrinterIcon*> icons;
  for (int i = GetNextItem(-1, LVNI_SELECTED); i >= 0; i = GetNextItem(i, LVNI_SELECTED)) {
    if (CWFPrinterIcon* icon = GetPrinterAt(i)) icons.push_back(icon);
  }
  return icons;
}

void CWFListView::focusFrame() {
  // Posted, so the frame takes focus after the current handler returns.
  if (m_frame) m_frame->PostMessage(WM_SETFOCUS, 0, 0);
}

// TRUE when nothing is selected or every selected printer has gone. A printer counts as connected
// when its connection is anything other than 0xFFFFFFFF.
BOOL CWFListView::NoSelectedPrinterConnected() const {
  for (CWFPrinterIcon* icon : selectedIcons()) {
    wf::IconLock held = commandsLookUp(icon);
    if (!held) continue;
    const ULONG connection = held->GetConnection();
    held.release();
    if (connection != 0xFFFFFFFF) return FALSE;
  }
  return TRUE;
}

// TRUE when no selected printer, among those still held, reports that the user administers it.
BOOL CWFListView::NoSelectedPrinterAdministered() const {
  for (CWFPrinterIcon* icon : selectedIcons()) {
    wf::IconLock held = commandsLookUp(icon);
    if (!held) continue;
    const BOOL admin = held->IsUserAdmin();
    held.release();
    if (admin) return FALSE;
  }
  return TRUE;
}

void CWFListView::OfferExtraCommand(UINT id) {
  for (CWFPrinterIcon* icon : selectedIcons()) {
    wf::IconLock held = commandsLookUp(icon);
    if (!held) continue;
    // Every selected printer is offered the id, not only the focused one.
    held->HandleExtraMenuCmd(id);
  }
}

BOOL CWFListView::OnCommand(WPARAM wParam, LPARAM lParam) {
  // The base handler goes first; when it handles the command, nothing more is done here.
  if (CListView::OnCommand(wParam, lParam)) return TRUE;
  // Only a command sent to the view itself (its context menus): one that
  // came through the frame is offered once the frame's routing is done.
  const UINT id = LOWORD(wParam);
  // A zero lParam marks a command from a menu or accelerator, which have notification codes 0 and
  // 1; control notifications are not offered.
  if (lParam == 0 && id != 0 && HIWORD(wParam) <= 1) OfferExtraCommand(id);
  return FALSE;
}

// ---- Mouse and keys ----

void CWFListView::printerMenu(int item, CPoint screen) {
  wf::IconLock held = commandsLookUp(GetPrinterAt(item));
  if (!held) return;
  CMenu menu;
  // The menu is built under the lock, which is released before tracking because the popup runs its
  // own message loop. The returned value is used as a menu position.
  const int named = held->GetRtBtnPopup(&menu);
  held.release();
  if (!menu.GetSafeHmenu()) return;
  // Test page, driver properties and the submenu at that position are greyed when no selected
  // printer is connected. Quick setup is greyed when none is administered.
  if (NoSelectedPrinterConnected()) {
    menu.EnableMenuItem(wf::printer_menu::ID_TEST_PAGE, MF_BYCOMMAND | MF_GRAYED);
    menu.EnableMenuItem(wf::printer_menu::ID_DRIVER_PROPERTIES, MF_BYCOMMAND | MF_GRAYED);
    menu.EnableMenuItem(static_cast<UINT>(named), MF_BYPOSITION | MF_GRAYED);
  }
  if (NoSelectedPrinterAdministered())
    menu.EnableMenuItem(wf::printer_menu::ID_QUICK_SETUP_SEND, MF_BYCOMMAND | MF_GRAYED);
  menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, screen.x, screen.y, this);
}

void CWFListView::FocusedPrinterMenu() {
  // The keyboard path to the printer menu: the focused row's menu opens at the top-left corner of
  // its label.
  const int item = GetNextItem(-1, LVNI_FOCUSED);
  if (item < 0) return;
  RECT label{};
  if (!GetItemRect(item, &label, LVIR_LABEL)) return;
  CPoint at{label.left, label.top};
  ClientToScreen(&at);
  printerMenu(item, at);
}

void CWFListView::OnRButtonDown(UINT flags, CPoint point) {
  // Default runs first so that the control selects the clicked row before the menu appears.
  Default();
  if (!insideClient(this, point)) return;
  CPoint screen = point;
  ClientToScreen(&screen);
  const int item = HitTest(point);
  // A plain click on a row opens the printer menu. A click with modifiers, or a click on empty
  // space, gets the frame's window menu.
  if (!(flags & kNotPlainRight) && item >= 0) {
    printerMenu(item, screen);
  } else if (m_frame) {
    m_frame->WindowContextMenu(0, screen);
  }
}

void CWFListView::OnLButtonDblClk(UINT flags, CPoint point) {
  Default();
  if (!insideClient(this, point)) return;
  const int item = HitTest(point);
  if (item < 0 || (flags & kNotPlainLeft)) return;
  if (wf::IconLock held = commandsLookUp(GetPrinterAt(item))) {
    // Id 0 opens the printer's default view.
    held->OpenPrinterA(0);
  }
}

void CWFListView::OnChar(UINT ch, UINT, UINT) {
  // Enter opens the default view for every selected printer, then the control gets the key as
  // well.
  if (ch == VK_RETURN) OnOpenView(0);
  Default();
}

void CWFListView::OnKeyDown(UINT key, UINT, UINT) {
  if (key == VK_DELETE) {
    // Delete is posted as a command, so it runs after this message, and the control does not see
    // the key.
    PostMessage(WM_COMMAND, wfresdll::ID_DELETE, 0);
    return;
  }
  Default();
}

// ---- Commands ----

void CWFListView::OnOpenView(UINT id) {
  for (CWFPrinterIcon* icon : selectedIcons()) {
    wf::IconLock held = commandsLookUp(icon);
    if (!held) continue;
    held->OpenPrinterA(id);
  }
}

void CWFListView::OnRefreshPrinters() {
  CWFApp* app = WFGetWFApp();
  WFPrtMgr* manager = app ? app->GetWFPrtMgr() : nullptr;
  if (manager) {
    for (CWFPrinterIcon* icon : selectedIcons()) {
      wf::IconLock held = commandsLookUp(icon);
      if (!held) continue;
      // Each printer gets its own request with a mode of 2 and the printer's stored record.
      auto request = std::make_unique<ENUMPRTDATA>();
      request->hNotify = m_frame ? m_frame->GetSafeHwnd() : 0;
      request->pList = app->GetPrinterList();
      request->mode = 2;
      request->pStoredRecord = held->CreateRefreshData();
      // The address comes from the live printer object, or else from the address kept for a
      // printer that is gone; otherwise the request keeps its default address.
      if (wf::BorrowedPrinter object(held.get()); object) {
        object->getBCENetAddress(&request->address, 0);
      } else if (const NETADDRESS* kept = held->GetGhostAddress()) {
        request->address = *kept;
      }
      // The count is raised before the enumeration starts.
      app->IncreaseEnumSpecCount();
      // The callback owns the request from here on.
      ENUMPRTDATA* sent = request.release();
      manager->enumSpecificPrinter(&sent->address, &EnumPrintersCallback,
                                   reinterpret_cast<std::uintptr_t>(sent), 1);
      held->OnRefresh();
    }
  }
  // The frame's status line goes back to its idle message once every request has been sent.
  if (m_frame) m_frame->SendMessage(WM_SETMESSAGESTRING, AFX_IDS_IDLEMESSAGE, 0);
}

void CWFListView::OnRenamePrinter() {
  const int item = GetNextItem(-1, LVNI_FOCUSED);
  // Only the focused row is renamed; the edit ends in OnEndLabelEdit.
  if (item >= 0) EditLabel(item);
}

void CWFListView::OnHelpOnError() {
  const int item = GetNextItem(-1, LVNI_FOCUSED);
  if (wf::IconLock held = commandsLookUp(item >= 0 ? GetPrinterAt(item) : nullptr)) {
    held->ShowHelpforError();
  }
}

void CWFListView::OnQuickSetupSend() {
  if (box(this, wf::mainProgramString(wfresdll::IDS_QUICK_SETUP_WARNING), wfresdll::IDS_QUICK_SETUP_CAPTION,
          MB_OKCANCEL) != IDOK)
    return focusFrame();
  const std::vector<CWFPrinterIcon*> icons = selectedIcons();
  // Numbers the progress dialogs 1, 2, ... across every pass.
  USHORT started = 0;
  // A pass opens the file dialog and sends the file to each selected printer. A new pass begins
  // only when one printer alone was selected and the file did not match it.
  for (bool again = true; again;) {
    again = false;
    CFileDialog dialog(TRUE, "psf", nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY,
                       wf::mainProgramString(wfresdll::IDS_QUICK_SETUP_FILTER), this);
    if (dialog.DoModal() != IDOK) break;
    const CString path = dialog.GetPathName();
    for (CWFPrinterIcon* icon : icons) {
      wf::IconLock held = commandsLookUp(icon);
      if (!held) continue;
      const CString name = held->GetLongName();
      // A printer the user does not administer is skipped. Its lock is released before the box so
      // that no printer stays locked while the box runs its loop.
      if (!held->IsUserAdmin()) {
        held.release();
        box(this, withName(wfresdll::IDS_QUICK_SETUP_NOT_ADMIN, name), wfresdll::IDS_QUICK_SETUP_CAPTION,
            MB_OK);
        continue;
      }
      wf::BorrowedPrinter object(held.get());
      if (!object) continue;
      // A file that cannot be read does not match any printer.
      WFPrtObj::LONG result = WFPrtObj::QS_HEADER_MISMATCH;
      if (std::FILE* file = wf::openRegularStream(path.str(), O_RDONLY, "rb")) {
        result = object->verifyQuickSetupFile(file);
        std::fclose(file);
      }
      object.release();
      if (result == WFPrtObj::QS_HEADER_MISMATCH) {
        held.release();
        box(this, withName(wfresdll::IDS_QUICK_SETUP_MISMATCH, name), wfresdll::IDS_QUICK_SETUP_CAPTION,
            MB_OK);
        // With several printers one pass is all: another file would not suit them all.
        again = icons.size() < 2;
        continue;
      }
      // A progress dialog that fails to allocate or create is deleted and skipped. Adopted dialogs
      // are released when WM_WF_QSDONE arrives.
      auto* progress = new (std::nothrow) CQuickDlg(held.get(), path, ++started, TRUE, this);
      if (progress && progress->Create(CQuickDlg::IDD, this)) {
        AdoptDialog(progress);
      } else {
        delete progress;
      }
    }
  }
  focusFrame();
}

void CWFListView::AdoptDialog(CWnd* dialog) {
  // A dialog is listed once, however often it is adopted.
  if (dialog && std::find(m_dialogs.begin(), m_dialogs.end(), dialog) == m_dialogs.end())
    m_dialogs.push_back(dialog);
}

BOOL CWFListView::releaseDialog(LPARAM lParam) {
  auto* dialog = reinterpret_cast<CWnd*>(lParam);
  auto found = std::find(m_dialogs.begin(), m_dialogs.end(), dialog);
  // Returns FALSE for null or for a window this view never adopted, leaving it untouched.
  if (!dialog || found == m_dialogs.end()) return FALSE;
  m_dialogs.erase(found);
  // The window is destroyed if it still exists, then the object is deleted.
  if (dialog->GetSafeHwnd()) dialog->DestroyWindow();
  delete dialog;
  return TRUE;
}

LRESULT CWFListView::OnQuickSetupDone(WPARAM, LPARAM dialog) {
  releaseDialog(dialog);
  return 0;
}

void CWFListView::OnTestPage() {
  for (CWFPrinterIcon* icon : selectedIcons()) {
    wf::IconLock held = commandsLookUp(icon);
    if (!held) continue;
    const BOOL started = held->PrintTestPage(this);
    const CString name = held->GetLongName();
    held.release();
    // The lock is released before the box, and a box appears only for a page that did not start.
    if (!started)
      box(this, withName(wfresdll::IDS_TEST_PAGE_NOT_STARTED, name), wfresdll::IDS_TEST_PAGE_CAPTION, MB_OK);
  }
}

LRESULT CWFListView::OnTestPageDone(WPARAM printed, LPARAM lParam) {
  // The printer may have gone while its page printed.
  wf::IconLock held = commandsLookUp(reinterpret_cast<CWFPrinterIcon*>(lParam));
  if (!held) return 0;
  const CString name = held->GetLongName();
  held.release();
  box(this, withName(printed ? wfresdll::IDS_TEST_PAGE_PRINTED : wfresdll::IDS_TEST_PAGE_FAILED, name),
      wfresdll::IDS_TEST_PAGE_CAPTION, MB_OK);
  return 0;
}

void CWFListView::OnDriverProperties() {
  for (CWFPrinterIcon* icon : selectedIcons()) {
    wf::IconLock held = commandsLookUp(icon);
    if (!held) continue;
    CWFDriverDlg chooser(held.get(), this, 0);
    // Any outcome other than WFDRV_CHOSEN yields kNoPrinter, and that printer is skipped.
    const HANDLE printer = chooser.DoModal() == WFDRV_CHOSEN ? chooser.GetPrinterHandle() : kNoPrinter;
    held.release();
    if (printer == kNoPrinter) continue;
    PrinterProperties(GetSafeHwnd(), printer);
    // The handle the chooser gave is closed through the spooler after the properties sheet
    // returns.
    wf::spool::spooler().closePrinter(
        static_cast<wf::spool::PrinterHandle>(reinterpret_cast<std::uintptr_t>(printer)));
  }
}

void CWFListView::OnDownload(UINT id) {
  for (CWFPrinterIcon* icon : selectedIcons()) {
    wf::IconLock held = commandsLookUp(icon);
    if (!held) continue;
    // The program's own module: the tool kit is told who asks.
    const HINSTANCE instance = wf::moduleContaining(reinterpret_cast<const void*>(&WFGetWFApp));
    // At most one of the three ids matches; an id in the range that matches none of them does
    // nothing.
    if (id == wf::printer_menu::ID_DOWNLOAD_FONT) held->DownloadFont(this, instance);
    if (id == wf::printer_menu::ID_DOWNLOAD_DEMO) held->DownloadDemo(this, instance);
    if (id == wf::printer_menu::ID_DOWNLOAD_OVERLAY) held->DownloadOverlay(this, instance);
  }
}
