// The remote operator panel page: the panel picture with the printer's
// display, the eight buttons, the panel lock, and Quick Setup save and restore.
#include <fcntl.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "common/app_services.h"
#include "common/icon_guards.h"
#include "common/notebook_messages.h"
#include "common/printer_dll.h"
#include "common/printer_icon.h"
#include "common/printer_list.h"
#include "common/quick_dlg.h"
#include "framework/ddx.h"
#include "framework/file_dialog.h"
#include "framework/resources.h"
#include "framework/shell_calls.h"
#include "page_common.h"
#include "platform/module.h"
#include "platform/regular_file.h"
#include "platform/trace.h"
#include "prtgui/prt_pages.h"
#include "wfguidll_ids.h"

using wf::prtgui::createPanelFont;
using wf::prtgui::drawPanelLines;
using wf::prtgui::findIcon;
using wf::prtgui::handleParam;
using wf::prtgui::kModernDefaultPitch;
using wf::prtgui::kModernFixedPitch;
using wf::prtgui::kPanelGreen;

namespace {

// Page client pixels over the panel picture, which is drawn at 0,0.
constexpr COLORREF kWhite = RGB(255, 255, 255);
// Both panel labels share this strip, one aligned left and one right.
const CRect kLabelStrip(46, 147, 371, 166);
const CRect kDisplay(46, 20, 291, 132);
using wf::PanelBlock;

// Strings of this page come from WFGUIDLL: the main program's library, searched
// first, uses some of the same numbers for other texts.
CString pageString(CWFPrinterIcon* icon, UINT id) {
  // The qualified call takes CWFPrinterIcon's own GetResourceInstance rather than any override,
  // unlike the panel picture's virtual call.
  wf::fw::ResourceHandleSwitch resources(icon ? icon->CWFPrinterIcon::GetResourceInstance(0) : HINSTANCE{});
  CString text;
  text.LoadString(id);
  return text;
}

class PanelFileDialog : public CFileDialog {
 public:
  PanelFileDialog(BOOL open, DWORD flags, const CString& filter, const CString& title, CWnd* parent)
      : CFileDialog(open, "psf", nullptr, flags, filter.str().c_str(), parent) {
    m_request.title = title.str();
  }
};

}  // namespace

// Each command from IDC_PANEL_ONLINE to IDC_PANEL_STOP reaches OnROPButtonPress with its ID.
BEGIN_MESSAGE_MAP(CPrtOOpPanel, CWFPropertyPage)
ON_WM_PAINT()
ON_COMMAND_RANGE(wfguidll::IDC_PANEL_ONLINE, wfguidll::IDC_PANEL_STOP, OnROPButtonPress)
ON_BN_CLICKED(wfguidll::IDC_LOCK, OnLockOppanel)
ON_BN_CLICKED(wfguidll::IDC_SAVE, OnSaveSettings)
ON_BN_CLICKED(wfguidll::IDC_RESTORE, OnRestoreSettings)
ON_MESSAGE(WM_WF_QSDONE, OnQSDone)
END_MESSAGE_MAP()

BOOL CPrtOOpPanel::OnInitDialog() {
  CWFPropertyPage::OnInitDialog();
  PositionROPButtons();
  return TRUE;
}

// Moves six panel buttons to fixed points on the picture and shows them, skipping any the dialog
// lacks; unlisted buttons keep their template places.
void CPrtOOpPanel::PositionROPButtons() {
  static constexpr struct {
    UINT id;
    int x, y;
  } places[] = {{wfguidll::IDC_PANEL_MENU_NEXT, 318, 28}, {wfguidll::IDC_PANEL_MENU_BACK, 318, 56},
                {wfguidll::IDC_PANEL_ITEM_NEXT, 318, 84}, {wfguidll::IDC_PANEL_ITEM_BACK, 318, 112},
                {wfguidll::IDC_PANEL_RETURN, 45, 173},    {wfguidll::IDC_PANEL_ENTER, 325, 173}};
  for (const auto& p : places)
    if (CWnd* button = GetDlgItem(p.id))
      button->SetWindowPos(0, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

// On loading, UpdateCustomData copies the icon's lock into m_bLock before DDX_Check shows it; on
// saving, the box's state comes back into m_bLock through the int that DDX_Check needs.
void CPrtOOpPanel::DoDataExchange(CDataExchange* dx) {
  CWFPropertyPage::DoDataExchange(dx);
  ExchangeOpPanelInfo(dx);
  UpdateCustomData(dx);
  int lock = m_bLock ? 1 : 0;
  DDX_Check(dx, wfguidll::IDC_LOCK, lock);
  m_bLock = lock != 0;
}

void CPrtOOpPanel::ExchangeOpPanelInfo(CDataExchange*) {
  // The display is drawn only while painting, so an exchange just asks for a repaint.
  ShowOPText();
}

void CPrtOOpPanel::UpdateCustomData(CDataExchange* dx) {
  if (!dx->m_bSaveAndValidate && m_pIcon) m_bLock = m_pIcon->GetOpPanelLock();
}

BOOL CPrtOOpPanel::OnSetActive() {
  // Only an activation while panel alerts are off turns them on and starts a background read of
  // the panel data.
  if (m_pIcon && !m_pIcon->GetPanelAlertsActive()) {
    m_pIcon->ActivatePanelAlerts(TRUE);
    if (WFAppServices* app = WFGetApp())
      app->BeginThread(&CPrtOStatus::UpdateROPData, handleParam(m_pIcon), 0,
                       m_pIcon->BuildDescriptiveString("UpdateROPData() from CPrtOOpPanel::OnSetActive()"),
                       wf::WorkKind::Background);
  }
  return CWFPropertyPage::OnSetActive();
}

// ---- painting ----

void CPrtOOpPanel::OnPaint() {
  CPaintDC dc(this);
  DrawOpPanel(dc.GetSafeHdc());
  // m_pPaintDC points at this call's context only while ShowOPText draws over the picture, and is
  // cleared before the context is destroyed.
  m_pPaintDC = &dc;
  ShowOPText();
  m_pPaintDC = nullptr;
}

// Returns true when the library holds the resource; otherwise the miss is traced once per
// (library, type, id) triple, recorded in m_missingTold, and false is returned.
bool CPrtOOpPanel::PanelResourceIn(HINSTANCE library, wf::fw::res::Type type, UINT id) {
  if (library && wf::fw::findResourceIn(library, type, id)) return true;
  // Once per page: it repaints often.
  if (!m_missingTold.emplace(library, type, id).second) return false;
  CWFPrinterDLL* family = m_pIcon ? m_pIcon->GetPrinterDLL() : nullptr;
  const std::string what = (type == wf::fw::res::Type::Bitmap ? "bitmap " : "string ") + std::to_string(id);
  wf::platformTrace("operator panel of " + (family ? family->GetName().str() : std::string("a printer")) +
                    (library ? ": its resource library has no " + what : ": no resource library, so no " + what));
  return false;
}

BOOL CPrtOOpPanel::LoadPanelPicture(HINSTANCE library, UINT id, CBitmap& picture) {
  // LoadBitmap is tried only on a found resource, with the library as the resource handle.
  if (!PanelResourceIn(library, wf::fw::res::Type::Bitmap, id)) return FALSE;
  wf::fw::ResourceHandleSwitch resources(library);
  return picture.LoadBitmap(id);
}

CString CPrtOOpPanel::LoadPanelLabel(HINSTANCE library, UINT id) {
  CString text;
  if (!PanelResourceIn(library, wf::fw::res::Type::String, id)) return text;
  wf::fw::ResourceHandleSwitch resources(library);
  text.LoadString(id);
  return text;
}

// Draws both labels into the panel bitmap through a memory context, then copies the whole bitmap
// to the page; without the picture nothing is drawn.
void CPrtOOpPanel::DrawOpPanel(HDC hdc) {
  CDC* target = CDC::FromHandle(hdc);
  if (!target) return;
  CBitmap panel;
  // The virtual call gives the printer family's library for the picture.
  if (!LoadPanelPicture(m_pIcon ? m_pIcon->GetResourceInstance(0) : HINSTANCE{}, wfguidll::IDB_PANEL, panel))
    return;
  // The labels are WFGUIDLL's, as the page's other strings.
  const HINSTANCE labels = m_pIcon ? m_pIcon->CWFPrinterIcon::GetResourceInstance(0) : HINSTANCE{};
  CDC memory;
  memory.CreateCompatibleDC(target);
  CBitmap* oldBitmap = memory.SelectObject(&panel);
  CFont font;
  createPanelFont(font, -12, kModernFixedPitch, "Arial Bold");
  CFont* oldFont = memory.SelectObject(&font);
  memory.SetBkMode(TRANSPARENT);
  memory.SetTextColor(kWhite);
  // Each label gets a fresh copy of the strip.
  CRect strip = kLabelStrip;
  memory.DrawText(LoadPanelLabel(labels, wfguidll::IDS_PANEL_NAME), &strip, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  strip = kLabelStrip;
  memory.DrawText(LoadPanelLabel(labels, wfguidll::IDS_PANEL_DISPLAY), &strip,
                  DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
  const CSize size = panel.GetSize();
  target->BitBlt(0, 0, size.cx, size.cy, &memory, 0, 0, SRCCOPY);
  // The old font and bitmap go back before font and panel are destroyed at the end of the scope.
  memory.SelectObject(oldFont);
  memory.SelectObject(oldBitmap);
}

void CPrtOOpPanel::ShowOPText() {
  if (!GetSafeHwnd()) return;
  // Only the paint handler draws; elsewhere the display is asked to repaint.
  if (!m_pPaintDC) {
    // FALSE keeps the picture from being erased; the next paint refills the display.
    InvalidateRect(&kDisplay, FALSE);
    return;
  }
  CDC& dc = *m_pPaintDC;
  dc.FillSolidRect(&kDisplay, kPanelGreen);
  CFont font;
  createPanelFont(font, -20, kModernDefaultPitch, "Courier New Bold");
  CFont* oldFont = dc.SelectObject(&font);
  dc.SetBkMode(TRANSPARENT);
  TEXTMETRIC metrics;
  dc.GetTextMetrics(&metrics);
  // Lines start 3 pixels in and half a line down, one tmHeight apart: with tmHeight 22 the first
  // is at x 49, y 31.
  drawPanelLines(dc, m_pIcon, kDisplay.left + 3, kDisplay.top + metrics.tmHeight / 2, metrics.tmHeight);
  dc.SelectObject(oldFont);
}

// ---- buttons and lock ----

void CPrtOOpPanel::OnROPButtonPress(UINT id) {
  if (id < wfguidll::IDC_PANEL_ONLINE || id > wfguidll::IDC_PANEL_STOP || !m_pIcon) return;
  WFAppServices* app = WFGetApp();
  if (!app) return;
  // The worker thread takes over the block, freeing it through unique_ptr.
  auto* block = new PanelBlock;
  // The code's bit is the ID's offset from IDC_PANEL_ONLINE: that ID gives 1, the third after it
  // 8.
  block->code = 1u << (id - wfguidll::IDC_PANEL_ONLINE);
  block->printer = m_pIcon->GetPrinterHandle();
  app->BeginThread(&CPrtOOpPanel::PressROPButtons, block, 0,
                   m_pIcon->BuildDescriptiveString("PressROPButtons()"), wf::WorkKind::UserAsked);
}

UINT CPrtOOpPanel::PressROPButtons(void* parameter) {
  std::unique_ptr<PanelBlock> block(static_cast<PanelBlock*>(parameter));
  // The icon is looked up again by printer handle on the worker thread; when none is found the
  // press is dropped.
  wf::IconLock icon(block ? findIcon(block->printer) : nullptr, wf::kAdoptIconLock);
  if (!icon) return 0;
  if (wf::BorrowedPrinter object(icon.get()); object) {
    icon->BCEReturnCheck(object->bidiROPPushButton(block->code));
  }
  icon.release();
  return 0;
}

// Stores the box's state in the icon at once, then sets the printer's lock on a worker thread.
void CPrtOOpPanel::OnLockOppanel() {
  if (!m_pIcon) return;
  CButton* box = static_cast<CButton*>(GetDlgItem(wfguidll::IDC_LOCK));
  const BOOL lock = box && box->GetCheck() == BST_CHECKED ? 1 : 0;
  m_pIcon->SetOpPanelLock(lock);
  WFAppServices* app = WFGetApp();
  if (!app) return;
  auto* block = new PanelBlock;
  block->printer = m_pIcon->GetPrinterHandle();
  block->lock = static_cast<DWORD>(lock);
  app->BeginThread(&CPrtOOpPanel::LockROP, block, 0, m_pIcon->BuildDescriptiveString("LockROP()"),
                   wf::WorkKind::UserAsked);
}

UINT CPrtOOpPanel::LockROP(void* parameter) {
  std::unique_ptr<PanelBlock> block(static_cast<PanelBlock*>(parameter));
  wf::IconLock icon(block ? findIcon(block->printer) : nullptr, wf::kAdoptIconLock);
  if (!icon) return 0;
  if (wf::BorrowedPrinter object(icon.get()); object) {
    const BOOL wanted = block->lock ? TRUE : FALSE;
    const BOOL ok = icon->BCEReturnCheck(object->bidiROPSetLock(wanted));
    // A failed set stores the opposite of the wanted state, undoing OnLockOppanel's early change.
    icon->SetOpPanelLock(ok ? wanted : !wanted);
    // The open notebook is told by a posted message, so the worker does not wait for it.
    if (HWND notebook = icon->GetOpenDlgHandle()) ::PostMessage(notebook, WM_WF_OPPANEL, 0, 0);
  }
  icon.release();
  return 0;
}

// ---- Quick Setup ----

namespace wf {

CString mainProgramString(UINT id) {
  CString text;
  const wf::ModuleHandle library = wf::loadModule("WFRESDLL.DLL");
  {
    wf::fw::ResourceHandleSwitch mainProgram(library);
    text.LoadString(id);
  }
  if (library) wf::freeModule(library);
  return text;
}

CString chooseQuickSetupFile(CWnd* owner, BOOL open, const CString& filter, const CString& title) {
  // Opening needs an existing file and saving asks before overwriting; Cancel gives an empty path.
  const DWORD flags =
      open ? (OFN_FILEMUSTEXIST | OFN_HIDEREADONLY) : (OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY);
  PanelFileDialog dialog(open, flags, filter, title, owner);
  if (dialog.DoModal() != IDOK) return CString();
  return dialog.GetPathName();
}

// Returns nullopt when no printer object can be borrowed. A file that cannot be opened counts as
// kQuickSetupMismatch; otherwise the printer's verdict is returned, with the file closed before
// the object is given back.
std::optional<LONG> verifyQuickSetupPath(CWFPrinterIcon* icon, const CString& path) {
  wf::BorrowedPrinter object(icon);
  if (!object) return std::nullopt;
  LONG result = kQuickSetupMismatch;
  if (std::FILE* file = wf::openRegularStream(path.str(), O_RDONLY, "rb")) {
    result = object->verifyQuickSetupFile(file);
    std::fclose(file);
  }
  object.release();
  return result;
}

// After confirmation, keeps offering the file dialog until a file passes verification and is sent,
// the user cancels, or no printer object is available; each refused file is reported before the
// next choice.
void sendQuickSetup(CWnd* page, CWFPrinterIcon* icon, const std::function<CString(UINT)>& text,
                    const QuickSetupTextIds& ids, const std::function<CString(const CString&)>& refusedName) {
  const CString caption = text(ids.caption);
  if (MessageBox(page->GetSafeHwnd(), text(ids.confirm).str().c_str(), caption.str().c_str(), MB_OKCANCEL) !=
      IDOK)
    return;
  for (;;) {
    const CString path = chooseQuickSetupFile(page, TRUE, text(ids.filter), caption);
    if (path.IsEmpty()) return;
    // A file that cannot be read is refused like a wrong header.
    const std::optional<LONG> result = verifyQuickSetupPath(icon, path);
    if (!result) return;
    if (*result != kQuickSetupMismatch) {
      icon->DoQuickSetupSend(page, path);
      return;
    }
    // The name is an argument, never format text.
    CString message;
    message.Format(text(ids.mismatch).str().c_str(), refusedName(path).str().c_str());
    MessageBox(page->GetSafeHwnd(), message.str().c_str(), caption.str().c_str(), MB_OK);
  }
}

void endQuickSetup(LPARAM lParam) {
  if (auto* dialog = reinterpret_cast<CQuickDlg*>(lParam)) {
    // The dialog's window is destroyed before the object is deleted; a zero lParam does nothing.
    dialog->DestroyWindow();
    delete dialog;
  }
}

}  // namespace wf

CString CPrtOOpPanel::ChooseFile(BOOL open) {
  return wf::chooseQuickSetupFile(this, open, pageString(m_pIcon, wfguidll::IDS_QUICK_SETUP_FILES_PSF),
                                  pageString(m_pIcon, wfguidll::IDS_QUICK_SETUP));
}

void CPrtOOpPanel::OnSaveSettings() {
  if (!m_pIcon) return;
  const CString path = ChooseFile(FALSE);
  // An empty path means the dialog was cancelled.
  if (!path.IsEmpty()) m_pIcon->DoQuickSetupReceive(this, path);
}

void CPrtOOpPanel::OnRestoreSettings() {
  if (!m_pIcon) return;
  // A refused file is named by its path.
  wf::sendQuickSetup(
      this, m_pIcon, [this](UINT id) { return pageString(m_pIcon, id); },
      {wfguidll::IDS_QUICK_SETUP, wfguidll::IDS_QUICK_SETUP_RESTORE_CONFIRM,
       wfguidll::IDS_QUICK_SETUP_FILES_PSF, wfguidll::IDS_FILE_DOES_NOT_HOLD},
      [](const CString& path) { return path; });
}

LRESULT CPrtOOpPanel::OnQSDone(WPARAM, LPARAM lParam) {
  // WM_WF_QSDONE carries the finished Quick Setup dialog in lParam.
  wf::endQuickSetup(lParam);
  return 0;
}
