// The status page: model, printer picture with its options, feature tree,
// event list, mini operator panel, and the Continue and Reset workers.
#include <cstdint>
#include <string>

#include "common/app_services.h"
#include "common/icon_guards.h"
#include "common/notebook_messages.h"
#include "common/printer_icon.h"
#include "common/printer_list.h"
#include "common/text_helpers.h"
#include "framework/ddx.h"
#include "framework/resources.h"
#include "page_common.h"
#include "platform/utf8.h"
#include "prtgui/printer_picture.h"
#include "prtgui/prt_pages.h"
#include "wfguidll_ids.h"

using wf::prtgui::createPanelFont;
using wf::prtgui::drawPanelLines;
using wf::prtgui::handleParam;
using wf::prtgui::kModernDefaultPitch;
using wf::prtgui::kPanelGreen;

namespace {

// Child-window id of the printer picture control that InitGraphicStatus creates.
constexpr int kPicture = 1001;
// Child-window id of the mini operator panel bitmap control that InitMiniOpPanel creates.
constexpr int kMiniPanel = 107;
// Characters per display line: panelLines cuts each of its four lines at this many UTF-8
// characters, and CreateOpPanelGraphic sizes the panel bitmap's width from it.
constexpr int kLineChars = 20;

// Workers receive the icon as an opaque pointer-sized handle; it is turned back into the integer
// key findIcon expects, and callers test the result before using it.
CWFPrinterIcon* findStatusIcon(void* handle) {
  return wf::prtgui::findIcon(reinterpret_cast<std::uintptr_t>(handle));
}

// Sends one panel command; the page hears of its effect through the next alert.
template <class Command>
UINT sendPanelCommand(void* handle, Command command) {
  // An empty guard means no icon matched the handle, so nothing is sent.
  wf::IconLock icon(findStatusIcon(handle), wf::kAdoptIconLock);
  if (!icon) return 0;
  // The command runs only when the icon lends its printer object; its return code goes to the
  // icon's BCEReturnCheck, not to the caller, so the worker returns 0 in every case.
  if (wf::BorrowedPrinter object(icon.get()); object) {
    icon->BCEReturnCheck(command(object.get()));
  }
  icon.release();
  return 0;
}

// The display's lines as the mini panel's window text, which the panel's
// picture does not draw: what the page tells a reader it shows.
CString panelText(CWFPrinterIcon* icon) {
  // Joins the four lines from panelLines with newlines, and only after the text is non-empty:
  // lines {"READY","","",""} give "READY\n\n\n", while leading empty lines add nothing, and a
  // missing icon gives an empty text.
  std::string text;
  for (const std::string& line : wf::panelLines(icon ? icon->GetOpPanelText().str() : std::string()))
    text += (text.empty() ? "" : "\n") + line;
  return CString(text.c_str());
}

// A memory context compatible with the page's, its bitmap and font put back on leaving.
struct MemoryContext {
  // The memory DC is made compatible with a client DC of the window, which lives as long as the
  // struct does.
  explicit MemoryContext(CWnd* window) : screen(window) { dc.CreateCompatibleDC(&screen); }
  // Members are destroyed in reverse order, so dc is deleted before screen; putting the saved font
  // and bitmap back first leaves any bitmap the caller drew into free of the DC.
  ~MemoryContext() {
    if (oldFont) dc.SelectObject(oldFont);
    if (oldBitmap) dc.SelectObject(oldBitmap);
  }
  // Only the first displaced bitmap is remembered, so several selects still restore the context's
  // original one.
  void select(CBitmap& bitmap) {
    CBitmap* previous = dc.SelectObject(&bitmap);
    if (!oldBitmap) oldBitmap = previous;
  }
  // Declared before dc so the screen DC exists when CreateCompatibleDC runs and outlives dc.
  CClientDC screen;
  CDC dc;
  // Null means nothing to put back; the panel code fills both fields itself before drawing.
  CBitmap* oldBitmap = nullptr;
  CFont* oldFont = nullptr;
};

}  // namespace

namespace wf {

// Converts both screen corners of a dialog item into the page's client coordinates; returns false
// and leaves rect untouched when the id has no control.
bool controlRect(CWnd& page, int id, CRect& rect) {
  CWnd* control = page.GetDlgItem(id);
  if (!control) return false;
  control->GetWindowRect(&rect);
  CPoint topLeft(rect.left, rect.top), bottomRight(rect.right, rect.bottom);
  page.ScreenToClient(&topLeft);
  page.ScreenToClient(&bottomRight);
  rect = CRect(topLeft.x, topLeft.y, bottomRight.x, bottomRight.y);
  return true;
}

// Produces exactly four lines of up to kLineChars characters, stepping by whole UTF-8 characters
// so no multibyte character is split; text past 80 characters is dropped. A 25-character text
// gives lines of 20 and 5 characters and two empty ones.
std::vector<std::string> panelLines(const std::string& text) {
  std::vector<std::string> lines(4);
  std::size_t at = 0;
  for (auto& line : lines) {
    for (int n = 0; n < kLineChars && at < text.size(); ++n) {
      const std::size_t end = utf8::characterEnd(text, at);
      line.append(text, at, end - at);
      at = end;
    }
  }
  return lines;
}

}  // namespace wf

// Both buttons only queue workers, so the page's thread never waits on the printer.
BEGIN_MESSAGE_MAP(CPrtOStatus, CWFPropertyPage)
ON_BN_CLICKED(wfguidll::IDC_CONTINUE, OnROPContinue)
ON_BN_CLICKED(wfguidll::IDC_RESET, OnROPReset)
END_MESSAGE_MAP()

CPrtOStatus::~CPrtOStatus() {
  // Frees the feature image list and the panel font; neither is released anywhere else.
  m_featureImages.DeleteImageList();
  OpPanelDestructor();
}

// The picture control is created before the base initialisation, whose data exchange redraws into
// it; the mini panel comes after, so the first UpdateMiniOpPanel finds no window and returns.
BOOL CPrtOStatus::OnInitDialog() {
  InitGraphicStatus();
  CWFPropertyPage::OnInitDialog();
  InitMiniOpPanel();
  // 16x16 masked images; pixels of RGB(192,192,192) in the loaded strip become transparent.
  if (m_featureImages.Create(16, 16, ILC_MASK, 1, 1)) {
    CBitmap strip;
    if (strip.LoadBitmap("FEATURES_IMAGELIST")) m_featureImages.Add(&strip, RGB(192, 192, 192));
    if (m_featureTree.GetSafeHwnd()) m_featureTree.SetImageList(&m_featureImages, TVSIL_NORMAL);
  }
  // Filled again here because in DoDataExchange UpdateCustomData runs before the DDX_Control lines
  // attach the list and tree, so on a first exchange its fill calls find no window.
  FillEventList();
  FillFeatureTree();
  return TRUE;
}

void CPrtOStatus::DoDataExchange(CDataExchange* dx) {
  CWFPropertyPage::DoDataExchange(dx);
  ExchangeGraphicInfo(dx);
  UpdateCustomData(dx);
  DDX_Control(dx, wfguidll::IDC_EVENT_LIST, m_eventList);
  DDX_Control(dx, wfguidll::IDC_FEATURE_TREE, m_featureTree);
  DDX_Text(dx, wfguidll::IDC_MODEL, m_model);
}

void CPrtOStatus::UpdateCustomData(CDataExchange* dx) {
  // A save-and-validate pass redraws and refills nothing; only loading into the page does.
  if (dx->m_bSaveAndValidate) return;
  CreatePrinterGraphic();
  FillFeatureTree();
  FillEventList();
  UpdateMiniOpPanel();
  // Without an icon both buttons keep whatever state they had.
  if (!m_pIcon) return;
  if (CWnd* button = GetDlgItem(wfguidll::IDC_CONTINUE))
    button->EnableWindow(m_pIcon->EnableContinueAndReset(TRUE) != 0);
  if (CWnd* button = GetDlgItem(wfguidll::IDC_RESET))
    button->EnableWindow(m_pIcon->EnableContinueAndReset(FALSE) != 0);
}

void CPrtOStatus::ExchangeGraphicInfo(CDataExchange* dx) {
  // Selects the first event on every load into the page, when the list window exists.
  if (!dx->m_bSaveAndValidate && m_eventList.GetSafeHwnd()) m_eventList.SetCurSel(0);
}

BOOL CPrtOStatus::OnSetActive() {
  // Panel alerts are switched on only if not already active; the background worker then refreshes
  // the panel text and tells the open notebook.
  if (m_pIcon && !m_pIcon->GetPanelAlertsActive()) {
    m_pIcon->ActivatePanelAlerts(TRUE);
    QueueWorker(&CPrtOStatus::UpdateROPData, "UpdateROPData() from CPrtOStatus::OnSetActive()", wf::WorkKind::Background);
  }
  return CWFPropertyPage::OnSetActive();
}

void CPrtOStatus::QueueWorker(UINT (*worker)(void*), const char* name, wf::WorkKind kind) {
  WFAppServices* app = WFGetApp();
  if (!app || !m_pIcon) return;
  // The icon travels as an opaque parameter and names the work; with no app service or icon
  // nothing is started.
  app->BeginThread(worker, handleParam(m_pIcon), 0, m_pIcon->BuildDescriptiveString(name), kind);
}

void CPrtOStatus::FillEventList() {
  if (!m_eventList.GetSafeHwnd()) return;
  // Cleared even without an icon so stale events do not remain.
  m_eventList.ResetContent();
  if (!m_pIcon) return;
  // The icon hands out entries of its own snapshot, so the alert thread may go on.
  for (CWFAlertHistoryEntry* entry = m_pIcon->GetNextAlertHistory(FALSE); entry;
       entry = m_pIcon->GetNextAlertHistory(TRUE))
    m_eventList.AddString(entry->GetDescription());
  // The first row is selected only while some alert is active.
  if (m_pIcon->GetAnyActiveAlerts()) m_eventList.SetCurSel(0);
}

// ---- mini operator panel ----

void CPrtOStatus::OpPanelConstructor() {
  // Deleting first lets this run again without leaking a font.
  m_panelFont.DeleteObject();
  createPanelFont(m_panelFont, -14, kModernDefaultPitch, "Courier New");
}

void CPrtOStatus::OpPanelDestructor() {
  m_panelFont.DeleteObject();
}

// Draws the panel into a new bitmap left selected into hdc. Width is kLineChars average characters
// plus 10 px, height five lines plus external leading plus 4 px: 8-px characters and 16-px lines
// give 170 by 84. On success the panel font also stays selected; callers save the DC's font and
// bitmap to put back.
void CPrtOStatus::CreateOpPanelGraphic(HDC hdc) {
  CDC* dc = CDC::FromHandle(hdc);
  if (!dc) return;
  CFont* oldFont = dc->SelectObject(&m_panelFont);
  TEXTMETRIC metrics;
  dc->GetTextMetrics(&metrics);
  const int width = kLineChars * metrics.tmAveCharWidth + 10;
  const int height = 5 * metrics.tmHeight + metrics.tmExternalLeading + 4;
  // Zeroed so a failed load leaves bmBitsPixel 0, which selects a bitmap compatible with the DC
  // instead.
  BITMAP format{};
  {
    CBitmap sample;
    if (sample.LoadBitmap(wfguidll::IDB_PANEL_FORMAT)) sample.GetBitmap(&format);
  }
  // Kept by the page: the caller restores the context's own bitmap before the next drawing.
  m_panelImage.DeleteObject();
  const BOOL made = format.bmBitsPixel ? m_panelImage.CreateBitmap(width, height, format.bmPlanes,
                                                                   format.bmBitsPixel, nullptr)
                                       : m_panelImage.CreateCompatibleBitmap(dc, width, height);
  // On failure the DC's bitmap is untouched, which callers detect by comparing it with the one
  // they saved.
  if (!made) {
    dc->SelectObject(oldFont);
    return;
  }
  dc->SelectObject(&m_panelImage);
  // Green background, then text drawn transparently so the green shows between glyphs; lines start
  // 4 px in and half a line down, one line height apart.
  dc->FillSolidRect(0, 0, width, height, kPanelGreen);
  dc->SetBkMode(TRANSPARENT);
  drawPanelLines(*dc, m_pIcon, 4, metrics.tmHeight / 2, metrics.tmHeight);
}

void CPrtOStatus::InitMiniOpPanel() {
  OpPanelConstructor();
  CRect place;
  // Without the IDC_PANEL_PLACE placeholder no panel is created, and UpdateMiniOpPanel then
  // returns early each time.
  if (!wf::controlRect(*this, wfguidll::IDC_PANEL_PLACE, place)) return;
  MemoryContext memory(this);
  // Saving the DC's own objects lets the destructor deselect the page's panel bitmap and lets the
  // check below notice a failed draw.
  memory.oldFont = memory.dc.GetCurrentFont();
  memory.oldBitmap = memory.dc.GetCurrentBitmap();
  CreateOpPanelGraphic(memory.dc.GetSafeHdc());
  CBitmap* panel = memory.dc.GetCurrentBitmap();
  if (!panel || panel == memory.oldBitmap) return;
  const CSize size = panel->GetSize();
  // The control takes the bitmap's size at the placeholder's top-left corner.
  m_miniPanel.CreateBMPControl(memory.dc.GetSafeHdc(), 3,
                               CRect(place.left, place.top, place.left + size.cx, place.top + size.cy), this,
                               kMiniPanel);
  // The window text carries the display's lines for readers, since the picture does not draw them.
  m_miniPanel.SetWindowText(panelText(m_pIcon));
}

void CPrtOStatus::UpdateMiniOpPanel() {
  if (!m_miniPanel.GetSafeHwnd()) return;
  MemoryContext memory(this);
  memory.oldFont = memory.dc.GetCurrentFont();
  memory.oldBitmap = memory.dc.GetCurrentBitmap();
  CreateOpPanelGraphic(memory.dc.GetSafeHdc());
  // Only a successful redraw is pushed to the control; the text is set either way.
  if (memory.dc.GetCurrentBitmap() != memory.oldBitmap) m_miniPanel.UpdateImage(memory.dc.GetSafeHdc());
  m_miniPanel.SetWindowText(panelText(m_pIcon));
}

// ---- Continue, Reset and the panel data ----

void CPrtOStatus::OnROPContinue() {
  QueueWorker(&CPrtOStatus::ROPContinue, "ROPContinue() from CPrtOStatus::OnROPContinue()", wf::WorkKind::UserAsked);
}

void CPrtOStatus::OnROPReset() {
  QueueWorker(&CPrtOStatus::ROPReset, "ROPReset() from CPrtOStatus::OnROPReset()", wf::WorkKind::UserAsked);
}

UINT CPrtOStatus::ROPContinue(void* handle) {
  return sendPanelCommand(handle, [](WFPrtObj* object) { return object->bidiROPContinue(); });
}

UINT CPrtOStatus::ROPReset(void* handle) {
  return sendPanelCommand(handle, [](WFPrtObj* object) { return object->bidiROPReset(); });
}

// Refreshes the icon's panel text off the page's thread, then posts WM_WF_OPPANEL to the icon's
// open notebook, if any, so the window thread redraws.
UINT CPrtOStatus::UpdateROPData(void* handle) {
  wf::IconLock icon(findStatusIcon(handle), wf::kAdoptIconLock);
  if (!icon) return 0;
  icon->UpdateOpPanelText();
  if (HWND notebook = icon->GetOpenDlgHandle()) ::PostMessage(notebook, WM_WF_OPPANEL, 0, 0);
  icon.release();
  return 0;
}

// ---- printer picture ----

BOOL CPrtOStatus::LoadPicture(CBitmap& bitmap, UINT id) {
  // Bitmaps load from the resource module the icon names for the id; with no icon a null instance
  // is switched in, and the switch lasts until return.
  HINSTANCE library = m_pIcon ? m_pIcon->GetResourceInstance(id) : HINSTANCE{};
  wf::fw::ResourceHandleSwitch resources(library);
  return bitmap.LoadBitmap(id);
}

void CPrtOStatus::InitGraphicStatus() {
  CBitmap printer;
  CRect place;
  if (!LoadPicture(printer, wfguidll::IDB_PRINTER) ||
      !wf::controlRect(*this, wfguidll::IDC_PICTURE_PLACE, place))
    return;
  const CSize size = printer.GetSize();
  // Centred on the placeholder: a 100-px bitmap on a 160-px placeholder at x 10 starts at x 40;
  // the top sits three frame heights below the placeholder, and the control is 4 px larger each
  // way.
  const int left = place.left + (place.Width() - size.cx) / 2;
  const int top = place.top + 3 * GetSystemMetrics(SM_CYFRAME);
  m_picture.CreateBMPControl(printer, 0, CRect(left, top, left + size.cx + 4, top + size.cy + 4), this,
                             kPicture);
}

void CPrtOStatus::CreatePrinterGraphic() {
  // A hard-error bitmap from the icon replaces the plain printer; only the plain printer gets
  // option pictures drawn onto it.
  const UINT hardError = m_pIcon ? m_pIcon->Get1stHardErrorBMP() : 0;
  const UINT id = hardError ? hardError : wfguidll::IDB_PRINTER;
  ShowPrinterPicture(id, id == wfguidll::IDB_PRINTER);
}

BOOL CPrtOStatus::ShowPrinterPicture(UINT id, BOOL decode) {
  CBitmap picture;
  if (!LoadPicture(picture, id)) return FALSE;
  MemoryContext memory(this);
  // memory is declared after picture, so it is destroyed first and deselects the picture before
  // the bitmap is freed.
  memory.select(picture);
  if (decode) {
    const CSize size = picture.GetSize();
    // Option pictures are blitted onto the loaded bitmap itself, anchored to corners of its size.
    DecodeImage(&memory.dc, CPoint(size.cx, size.cy));
  }
  if (m_picture.GetSafeHwnd()) m_picture.UpdateImage(memory.dc.GetSafeHdc());
  return TRUE;
}

int CPrtOStatus::DecodeImage(CDC* dc, CPoint size) {
  if (!m_pIcon) return 0;
  // The plan lists option pictures with corner flags; the return is 1 only when the plan is
  // combined, and ShowPrinterPicture ignores it.
  const wf::PicturePlan plan = wf::decodeImageIds(wf::pictureOptionsOf(*m_pIcon));
  for (const wf::OptionPicture& option : plan.pictures)
    AddOptionGraphic(dc, option.id, size, option.top, option.left);
  return plan.combined ? 1 : 0;
}

// Copies the option into a corner: a TRUE flag anchors at 0, FALSE puts it flush with the far
// edge, so a 30x20 option on a 200x150 picture with both FALSE lands at (170,130).
void CPrtOStatus::AddOptionGraphic(CDC* dc, UINT bitmapId, CPoint size, BOOL top, BOOL left) {
  CBitmap option;
  if (!dc || !LoadPicture(option, bitmapId)) return;
  const CSize own = option.GetSize();
  CDC source;
  source.CreateCompatibleDC(dc);
  CBitmap* old = source.SelectObject(&option);
  dc->BitBlt(left ? 0 : size.x - own.cx, top ? 0 : size.y - own.cy, own.cx, own.cy, &source, 0, 0, SRCCOPY);
  if (old) source.SelectObject(old);
}

// Maps a paper type to a feature image index: types 2, 3 and 4 give 0, 5 and 8, and every other
// type gives 4.
UINT CPrtOStatus::GetPaperTypeImage(WFPrtObj::PAPERTYPE type) {
  switch (static_cast<int>(type)) {
    case 2:
      return 0;
    case 3:
      return 5;
    case 4:
      return 8;
    default:
      return 4;
  }
}

// ---- feature tree ----

namespace {

CString resource(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

CString joined(std::initializer_list<CString> parts) {
  std::string out;
  for (const CString& part : parts) out += part.str();
  return CString(out.c_str());
}

// The format must take a string and then an unsigned value, in that order.
CString formatted(const char* format, const CString& text, unsigned long value) {
  CString out;
  out.Format(format, text.str().c_str(), value);
  return out;
}

}  // namespace

// Rebuilds the whole tree from the icon: input trays, the feeder node, duplex, outputs, speed,
// font cartridge, memory, flash, disk, serial, code levels, then AddMoreTreeItems.
void CPrtOStatus::FillFeatureTree() {
  if (!m_featureTree.GetSafeHwnd() || !m_pIcon) return;
  // Deleting TVI_ROOT clears every item; if that fails the old tree is left and nothing is added.
  if (!m_featureTree.DeleteItem(TVI_ROOT)) return;
  CWFPrinterIcon& icon = *m_pIcon;
  // Each item uses one image for both selected and unselected states and is appended last under
  // its parent.
  auto add = [this](const CString& text, int image, HTREEITEM parent = TVI_ROOT) {
    return m_featureTree.InsertItem(text, image, image, parent, TVI_LAST);
  };
  const CString sep(" : ");

  if (icon.NumInputSources() != 0) {
    for (UINT tray = 7101; tray <= 7110; ++tray) {
      // 7106 and 7107 are left to the feeder node below; trays the icon reports as detached are
      // skipped.
      if (tray == 7106 || tray == 7107 || !icon.GetTrayAttached(tray)) continue;
      HTREEITEM top = add(icon.GetTrayName(static_cast<USHORT>(tray)), 2);
      const int image = static_cast<int>(GetPaperTypeImage(icon.GetTrayType(tray)));
      add(joined({resource(491), sep, icon.GetPaperSizeString(icon.GetTraySize(tray))}), image, top);
      // 7102 gets no type row.
      if (tray != 7102)
        add(joined({resource(492), sep, icon.GetPaperTypeString(icon.GetTrayType(tray))}), image, top);
      if (tray >= 7103 && tray <= 7105) {
        const UINT capacity = icon.GetTrayCapacity(tray);
        // A capacity of UINT max is shown as 0.
        add(formatted("%s : %-u", resource(490), capacity == static_cast<UINT>(-1) ? 0ul : capacity), image,
            top);
        const CString level = icon.GetTrayLevelName(static_cast<USHORT>(tray));
        // A level row is added only when the icon supports input levels and names a level for this
        // tray.
        if (icon.SupportInputLevels() && !level.IsEmpty())
          add(joined({resource(602), sep, level}), image, top);
      }
    }
  }
  const bool envelope = icon.GetTrayAttached(7106) != 0;
  const bool auxiliary = icon.GetTrayAttached(7107) != 0;
  if (envelope || auxiliary) {
    // When both feeders are attached the node shows 7106, with image 0; the auxiliary feeder alone
    // uses image 2.
    const USHORT tray = envelope ? 7106 : 7107;
    HTREEITEM top = add(icon.GetTrayName(tray), envelope ? 0 : 2);
    add(joined({resource(491), sep, icon.GetTraySizeName(tray)}), envelope ? 0 : 2, top);
    if (auxiliary) add(joined({resource(492), sep, icon.GetTrayTypeName(7107)}), envelope ? 0 : 2, top);
  }
  if (icon.GetDuplexOption()) add(resource(489), 9);

  const UINT outputs = icon.NumOutputDestinations();
  // One destination gives a single row with 7201's capacity; two or more give a parent node with a
  // row for each supported bin 7201-7204; none gives nothing.
  if (outputs == 1) {
    add(formatted("%s: %-u", resource(506), icon.GetOutputCapacity(7201)), 2);
  } else if (outputs >= 2) {
    HTREEITEM top = add(resource(506), 2);
    for (UINT bin = 7201; bin <= 7204; ++bin)
      if (icon.OutputDestSupported(bin))
        add(formatted("%s : %u", icon.GetOutputBinName(bin), icon.GetOutputCapacity(bin)), 2, top);
  }
  if (const unsigned long speed = icon.GetPrinterSpeed()) {
    CString text;
    text.Format("%u %s", static_cast<unsigned>(speed), resource(494).str().c_str());
    add(text, 1);
  }
  if (icon.GetFontCartOption()) {
    HTREEITEM top = add(resource(524), 3);
    add(joined({resource(525), sep, icon.GetFontCartName()}), 3, top);
    add(joined({resource(528), sep, icon.GetFontCartFormat()}), 3, top);
  }
  const CString colon(": "), space(" ");
  if (const unsigned long memory = icon.GetMemorySize())
    add(joined({resource(493), colon, FormatNumberString(memory), space, resource(589)}), 6);
  // Adds a titled node with size and remaining rows in the same unit; flash and disk each appear
  // only when their size is non-zero.
  auto storage = [&](UINT title, int image, unsigned long size, unsigned long remaining) {
    HTREEITEM top = add(resource(title), image);
    add(joined({resource(491), colon, FormatNumberString(size), space, resource(526)}), image, top);
    add(joined({resource(527), colon, FormatNumberString(remaining), space, resource(526)}), image, top);
  };
  if (icon.GetFlashSize()) storage(498, 6, icon.GetFlashSize(), icon.GetFlashRemaining());
  if (icon.GetHDSize()) storage(497, 7, icon.GetHDSize(), icon.GetHDRemaining());
  const CString serial = icon.GetSerialNo();
  if (!serial.IsEmpty()) add(joined({resource(496), space, serial}), 1);
  // The node is created when the count is non-zero, then levels 0-10 are probed with string ids
  // 550 to 560 and empty ones skipped, so the node can end up with no children.
  if (icon.GetNumCodeLevels() != 0) {
    HTREEITEM top = add(resource(549), 6);
    for (UINT i = 0; i <= 10; ++i) {
      const CString level = icon.GetCodeLevel(i);
      if (!level.IsEmpty()) add(joined({resource(550 + i), colon, level}), 6, top);
    }
  }
  // Further items are appended after everything above.
  AddMoreTreeItems();
}
