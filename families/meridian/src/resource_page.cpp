// The Meridian resource page and its file list.
#include <algorithm>
#include <cstring>
#include <new>

#include "common/text_helpers.h"
#include "framework/dc.h"
#include "framework/ddx.h"
#include "framework/gdi.h"
#include "framework/win_app.h"
#include "meridian/meridian_icon.h"
#include "meridian/resource_page.h"
#include "mrguidll_ids.h"
#include "platform/module.h"
#include "wfguidll_ids.h"

IMPLEMENT_DYNCREATE(CMerOResDir, CListCtrl)

namespace {

constexpr UINT kListId = 1039;
// Headings and width factors share an index, and a column's width is its factor times the average
// character width. With 7-pixel characters, the description starts at 224 pixels.
constexpr UINT kColumnHeadings[] = {mrguidll::IDS_COLUMN_DESCRIPTION, mrguidll::IDS_COLUMN_DEVICE,
                                    mrguidll::IDS_COLUMN_SIZE, mrguidll::IDS_COLUMN_ID};
constexpr int kColumnFactors[] = {32, 10, 9, 7};
constexpr int kSizeColumn = 2;
// The description keeps at least this many average character widths.
constexpr int kLeastDescriptionChars = 12;

// ASCII letters folded, bytes compared: a UTF-8 character is never split.
int compareNoCase(const CString& a, const CString& b) {
  // Returns -1, 0 or 1. Only A to Z are folded; every other byte is compared unsigned, so bytes of
  // 0x80 and above sort after all ASCII. A prefix sorts first: ab comes before abc, and Abc before
  // abD.
  const std::string& x = a.str();
  const std::string& y = b.str();
  const std::size_t n = std::min(x.size(), y.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    const int d = fold(static_cast<unsigned char>(x[i])) - fold(static_cast<unsigned char>(y[i]));
    if (d != 0) return d < 0 ? -1 : 1;
  }
  return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
}

// Sort callback for SortItems: the first two arguments are the item pointers stored as row data,
// and the third is the column. Column 0 falls straight through to the description order, and every
// column breaks ties by description. A null item answers 1. Sizes compare as numbers from
// GetSizeD, not by the shown text.
int compareItems(LPARAM first, LPARAM second, LPARAM column) {
  const auto* a = reinterpret_cast<const CWFResMgmtItem*>(first);
  const auto* b = reinterpret_cast<const CWFResMgmtItem*>(second);
  if (!a || !b) return 1;
  int order = 0;
  switch (column) {
    case 0:
      break;
    case 1:
      order = compareNoCase(a->GetResourceName(), b->GetResourceName());
      break;
    case 2:
      order = a->GetSizeD() == b->GetSizeD() ? 0 : (a->GetSizeD() < b->GetSizeD() ? -1 : 1);
      break;
    default:
      order = compareNoCase(a->GetID(), b->GetID());
      break;
  }
  return order != 0 ? order : compareNoCase(a->GetDescription(), b->GetDescription());
}

CString columnText(const CWFResMgmtItem& item, int column) {
  switch (column) {
    case 0:
      return item.GetDescription();
    case 1:
      return item.GetResourceName();
    case 2:
      return item.GetSize();
    default:
      return item.GetID();
  }
}

void enablePageItem(CWnd* page, UINT id, BOOL on) {
  if (CWnd* control = page->GetDlgItem(static_cast<int>(id))) control->EnableWindow(on);
}

// Shows 0 when the device has no size or no room left. Otherwise the remaining count is formatted
// by SizeToString into a 32-byte buffer.
CString freeText(unsigned long size, unsigned long remaining) {
  if (size == 0 || remaining == 0) return "0";
  char buffer[32];
  SizeToString(static_cast<DWORD>(remaining), buffer);
  return buffer;
}

}  // namespace

// ---- The list ----

BEGIN_MESSAGE_MAP(CMerOResDir, CListCtrl)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CMerOResDir::CMerOResDir() = default;

CMerOResDir::CMerOResDir(CMerOResourceMgmt* page) : m_pPage(page) {}

// Inserts four columns at their character widths, stopping at the first failure, then shrinks the
// description so all columns fit beside a vertical scroll bar. With 7-pixel characters the widths
// add up to 406. A client 360 wide, less a 17-pixel bar, leaves 343, so the description gives up
// 63 and drops to 161.
int CMerOResDir::OnCreate(LPCREATESTRUCT cs) {
  if (CListCtrl::OnCreate(cs) == -1) return -1;
  CClientDC dc(this);
  TEXTMETRIC metrics{};
  dc.GetTextMetrics(&metrics);
  m_averageChar = static_cast<int>(metrics.tmAveCharWidth);
  for (int column = 0; column < 4; ++column) {
    CString heading;
    heading.LoadString(kColumnHeadings[column]);
    if (InsertColumn(column, heading, LVCFMT_LEFT, m_averageChar * kColumnFactors[column], column) == -1)
      break;
  }
  // The four columns are wider than the page's list: the description gives
  // up the difference, so that every column, and each size, shows whole.
  CRect client;
  GetClientRect(&client);
  int total = 0;
  for (int column = 0; column < 4; ++column) total += GetColumnWidth(column);
  giveFromDescription(total - (client.Width() - GetSystemMetrics(SM_CXVSCROLL)));
  m_sortColumn = 1;
  return 0;
}

// Never takes the description below 12 average character widths, so at that floor the columns can
// still be wider than the list. Zero or negative requests do nothing.
void CMerOResDir::giveFromDescription(int pixels) {
  if (pixels <= 0) return;
  SetColumnWidth(0, std::max(kLeastDescriptionChars * m_averageChar, GetColumnWidth(0) - pixels));
}

// Only ever widens the size column: it grows to the text plus two average characters, and the
// description gives up the same amount. With 7-pixel characters, a 63-pixel column and a 60-pixel
// text, the column becomes 74 and the description loses 11.
void CMerOResDir::fitSize(const CString& size) {
  CClientDC dc(this);
  // The text and the cell's insets on both sides.
  const int needed = static_cast<int>(dc.GetTextExtent(size).cx) + 2 * m_averageChar;
  const int wider = needed - GetColumnWidth(kSizeColumn);
  if (wider <= 0) return;
  SetColumnWidth(kSizeColumn, needed);
  giveFromDescription(wider);
}

void CMerOResDir::OnDestroy() {
  DeleteAllResItems();
  CListCtrl::OnDestroy();
}

// Default runs first so that the control has moved the selection before the page reads it. A plain
// left click inside the client area then writes the page's values out, which re-enables Copy, Move
// and Delete according to the new selection.
void CMerOResDir::OnLButtonDown(UINT flags, CPoint point) {
  Default();
  CRect client;
  GetClientRect(&client);
  if (!client.PtInRect(point) || (flags & (MK_RBUTTON | MK_MBUTTON | MK_SHIFT | MK_CONTROL))) return;
  refreshPage(FALSE);
}

// The flag goes to the page's UpdateData: TRUE reads the controls back, FALSE writes the members
// out. The page part is skipped before its window exists.
void CMerOResDir::refreshPage(BOOL save) {
  Invalidate();
  UpdateWindow();
  if (!m_pPage || !m_pPage->GetSafeHwnd()) return;
  m_pPage->UpdateData(save);
  m_pPage->Invalidate();
  m_pPage->UpdateWindow();
}

// If a row with the same resource ID and name is already present, returns -1 and leaves the item
// with the caller. Otherwise the new row holds the item pointer and owns the item. Every column's
// text is a callback, so OnGetDispInfo supplies it on each paint. Rows are appended here and
// sorted later.
int CMerOResDir::AddResItem(CWFResMgmtItem* item) {
  for (int i = 0; i < GetItemCount(); ++i) {
    const auto* held = reinterpret_cast<const CWFResMgmtItem*>(GetItemData(i));
    if (held && held->GetResourceID() == item->GetResourceID() && held->GetName() == item->GetName())
      return -1;
  }
  const int index = InsertItem(LVIF_TEXT | LVIF_PARAM, GetItemCount(), LPSTR_TEXTCALLBACK, 0, 0, 0,
                               reinterpret_cast<LPARAM>(item));
  if (index < 0) return -1;
  for (int column = 1; column < 4; ++column) SetItemText(index, column, LPSTR_TEXTCALLBACK);
  fitSize(item->GetSize());
  return index;
}

CWFResMgmtItem* CMerOResDir::GetSelectedItem() const {
  const int index = GetNextItem(-1, LVNI_SELECTED);
  return index < 0 ? nullptr : reinterpret_cast<CWFResMgmtItem*>(GetItemData(index));
}

void CMerOResDir::SortByColumn(int column) {
  m_sortColumn = column;
  SortItems(&compareItems, static_cast<DWORD_PTR>(column));
}

// Copies the text into the control's buffer up to cchTextMax - 1 bytes and terminates it: with
// room for 5, the description report shows as repo. Requests without LVIF_TEXT, an item or a
// buffer are ignored.
void CMerOResDir::OnGetDispInfo(NMHDR* header) {
  auto* info = reinterpret_cast<NMLVDISPINFO*>(header);
  const auto* item = reinterpret_cast<const CWFResMgmtItem*>(info->item.lParam);
  if (!(info->item.mask & LVIF_TEXT) || !item || !info->item.pszText || info->item.cchTextMax <= 0) return;
  const CString shown = columnText(*item, info->item.iSubItem);
  const std::string& text = shown.str();
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(info->item.cchTextMax - 1));
  std::memcpy(info->item.pszText, text.data(), n);
  info->item.pszText[n] = '\0';
  // Asked while the list paints: reading the page back is all that is safe here.
  if (m_pPage && m_pPage->GetSafeHwnd()) m_pPage->UpdateData(TRUE);
}

void CMerOResDir::OnColumnClick(NMHDR* header) {
  SortByColumn(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem);
  refreshPage(TRUE);
}

void CMerOResDir::OnInsertItem(NMHDR*) {
  refreshPage(TRUE);
}

// Each row's data is cleared right after its item is deleted, so no row points at freed memory
// when the rows themselves go.
void CMerOResDir::DeleteAllResItems() {
  for (int i = 0; i < GetItemCount(); ++i) {
    delete reinterpret_cast<CWFResMgmtItem*>(GetItemData(i));
    SetItemData(i, 0);
  }
  DeleteAllItems();
}

// ---- The page ----

BEGIN_MESSAGE_MAP(CMerOResourceMgmt, CPrtOResourceMgmt)
END_MESSAGE_MAP()

CMerOResourceMgmt::CMerOResourceMgmt(CWFPrinterIcon* icon) : CPrtOResourceMgmt(icon) {
  // ConstructorInit resets m_pList and m_bAdmin among other members, so it has to run before they
  // are set below. Called later, it would lose the list.
  ConstructorInit();
  m_pMerIcon = dynamic_cast<CWFMeridianIcon*>(icon);
  m_pList = new CMerOResDir(this);
  m_bAdmin = icon ? icon->IsUserAdmin() : FALSE;
}

CMerOResourceMgmt::~CMerOResourceMgmt() {
  if (m_pMerIcon) m_pMerIcon->ActivateResMgmtAlerts(FALSE);
  if (m_pList) {
    if (m_pMerIcon) m_pMerIcon->SetRMListView(FALSE);
    if (m_pList->GetSafeHwnd()) m_pList->DestroyWindow();
    delete m_pList;
  }
}

void CMerOResourceMgmt::ConstructorInit() {
  m_diskFree = "0";
  m_flashFree = "0";
  m_files = 0;
  m_pList = nullptr;
  m_bAdmin = FALSE;
  m_bListingRequested = FALSE;
}

// Running the base first lets ExchangeResourceInfo fill the free-space texts and the file count
// before the three DDX_Text calls write them out.
void CMerOResourceMgmt::DoDataExchange(CDataExchange* dx) {
  // The base's exchange runs ExchangeResourceInfo.
  CPrtOResourceMgmt::DoDataExchange(dx);
  DDX_Text(dx, wfguidll::IDC_RESOURCE_TEXT3, m_diskFree);
  DDX_Text(dx, wfguidll::IDC_RESOURCE_TEXT2, m_flashFree);
  DDX_Text(dx, wfguidll::IDC_RESOURCE_TEXT1, m_files);
}

// The list takes the frame control's place, its screen rectangle converted into page coordinates,
// or an empty rectangle when there is no frame. It starts disabled, and ExchangeResourceInfo
// enables it when a device exists. Returns FALSE, so the framework does not set the focus.
BOOL CMerOResourceMgmt::OnInitDialog() {
  CPrtOResourceMgmt::OnInitDialog();
  CRect place(0, 0, 0, 0);
  if (CWnd* frame = GetDlgItem(wfguidll::IDC_LIST_FRAME)) {
    frame->GetWindowRect(&place);
    CPoint corners[2] = {{place.left, place.top}, {place.right, place.bottom}};
    ScreenToClient(&corners[0]);
    ScreenToClient(&corners[1]);
    place = CRect(corners[0].x, corners[0].y, corners[1].x, corners[1].y);
  }
  m_pList->Create(WS_CHILD | WS_VISIBLE | WS_DISABLED | WS_BORDER | LVS_REPORT | LVS_SINGLESEL |
                      LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS | LVS_AUTOARRANGE,
                  place, this, kListId);
  StartListing();
  return FALSE;
}

// While the icon's format flag is set, the list is reloaded on each return to the page;
// StartListing clears that flag.
BOOL CMerOResourceMgmt::OnSetActive() {
  const BOOL shown = CPrtOResourceMgmt::OnSetActive();
  if (m_pMerIcon && m_pMerIcon->GetRMFormat()) OnResRefresh();
  return shown;
}

// When the icon does not yet allow a new listing, only a request is noted. ExchangeResourceInfo
// starts the listing on a later pass once it is allowed.
void CMerOResourceMgmt::StartListing() {
  if (!m_pMerIcon) return;
  if (m_pMerIcon->GetRMFormat()) m_pMerIcon->SetRMFormat(FALSE);
  if (m_pMerIcon->IsNewListingAllowed()) {
    m_pMerIcon->SetRMListView(TRUE);
    m_pMerIcon->ActivateResMgmtAlerts(TRUE);
  } else {
    m_bListingRequested = TRUE;
  }
}

void CMerOResourceMgmt::QueryDisk() {
  if (m_pMerIcon && m_pMerIcon->GetHDSize() != 0) m_pMerIcon->QueueDeviceList(1);
}

// The item arrives as the LPARAM and is owned here. It is deleted when the list window does not
// exist or AddResItem refuses it; otherwise the list keeps it.
void CMerOResourceMgmt::OnNewItem(LPARAM lParam) {
  auto* item = reinterpret_cast<CWFResMgmtItem*>(lParam);
  if (!item) return;
  if (!m_pList->GetSafeHwnd() || m_pList->AddResItem(item) < 0) delete item;
  UpdateData(FALSE);
}

void CMerOResourceMgmt::OnListingDone() {
  if (m_pList->GetSafeHwnd()) m_pList->SortByColumn(m_pList->GetSortColumn());
  UpdateData(FALSE);
}

// Refresh stays disabled until a later data exchange enables it again. The old rows and their
// items are deleted before the listing starts over.
void CMerOResourceMgmt::OnResRefresh() {
  enablePageItem(this, wfguidll::IDC_RESOURCE_REFRESH, FALSE);
  if (m_pList->GetSafeHwnd()) m_pList->DeleteAllResItems();
  StartListing();
}

// Runs only while loading the controls, and only with a Meridian icon and a page window. With
// neither flash nor disk, the counts are zeroed and the controls are disabled. Otherwise Copy and
// Move need both devices, a selected row and an administrator, Delete needs a selection and an
// administrator, and Format needs an administrator only.
void CMerOResourceMgmt::ExchangeResourceInfo(CDataExchange* dx) {
  if (dx->m_bSaveAndValidate || !m_pMerIcon || !GetSafeHwnd()) return;
  const BOOL flash = m_pMerIcon->GetFlashSize() != 0;
  const BOOL disk = m_pMerIcon->GetHDSize() != 0;
  const BOOL connected = m_pMerIcon->GetConnection() != 0xFFFFFFFF;
  for (UINT id : {wfguidll::IDC_DOWNLOAD_FONT, wfguidll::IDC_DOWNLOAD_DEMO, wfguidll::IDC_DOWNLOAD_OVERLAY})
    enablePageItem(this, id, connected);
  const BOOL listed = m_pList->GetSafeHwnd() != 0;
  if (!flash && !disk) {
    m_files = 0;
    m_flashFree = "0";
    m_diskFree = "0";
    // The loop covers every ID from IDC_RESOURCE_COPY to IDC_RESOURCE_TEXT3, so the controls it is
    // meant to disable must lie in that range.
    for (UINT id = wfguidll::IDC_RESOURCE_COPY; id <= wfguidll::IDC_RESOURCE_TEXT3; ++id)
      enablePageItem(this, id, FALSE);
    if (listed) m_pList->EnableWindow(FALSE);
    return;
  }
  if (listed) m_pList->EnableWindow(TRUE);
  m_files = listed ? m_pList->GetItemCount() : 0;
  enablePageItem(this, wfguidll::IDC_RESOURCE_LABEL1, TRUE);
  enablePageItem(this, wfguidll::IDC_RESOURCE_TEXT1, TRUE);
  enablePageItem(this, wfguidll::IDC_RESOURCE_LABEL2, flash);
  enablePageItem(this, wfguidll::IDC_RESOURCE_TEXT2, flash);
  m_flashFree = flash ? freeText(m_pMerIcon->GetFlashSize(), m_pMerIcon->GetFlashRemaining()) : CString("0");
  enablePageItem(this, wfguidll::IDC_RESOURCE_LABEL3, disk);
  enablePageItem(this, wfguidll::IDC_RESOURCE_TEXT3, disk);
  m_diskFree = disk ? freeText(m_pMerIcon->GetHDSize(), m_pMerIcon->GetHDRemaining()) : CString("0");
  const BOOL selected = listed && m_pList->GetSelectedItem() != nullptr;
  enablePageItem(this, wfguidll::IDC_RESOURCE_COPY, flash && disk && selected && m_bAdmin);
  enablePageItem(this, wfguidll::IDC_RESOURCE_MOVE, flash && disk && selected && m_bAdmin);
  enablePageItem(this, wfguidll::IDC_RESOURCE_DELETE, selected && m_bAdmin);
  enablePageItem(this, wfguidll::IDC_RESOURCE_FORMAT, m_bAdmin);
  // A listing that StartListing noted as requested is started here once allowed, and Refresh stays
  // disabled while it waits.
  if (m_bListingRequested) {
    if (m_pMerIcon->IsNewListingAllowed()) {
      m_bListingRequested = FALSE;
      m_pMerIcon->SetRMListView(TRUE);
      enablePageItem(this, wfguidll::IDC_RESOURCE_REFRESH, TRUE);
    } else {
      enablePageItem(this, wfguidll::IDC_RESOURCE_REFRESH, FALSE);
    }
  } else {
    enablePageItem(this, wfguidll::IDC_RESOURCE_REFRESH, m_pMerIcon->IsRefreshAllowed());
  }
}

void CMerOResourceMgmt::OnLVNGetDispInfo(NMHDR* header, LRESULT*) {
  m_pList->OnGetDispInfo(header);
}

void CMerOResourceMgmt::OnLVNColumnClick(NMHDR* header, LRESULT*) {
  m_pList->OnColumnClick(header);
}

void CMerOResourceMgmt::OnLVNInsertItem(NMHDR* header, LRESULT*) {
  m_pList->OnInsertItem(header);
  UpdateData(FALSE);
}

void CMerOResourceMgmt::runDialog(CDialog* dialog) {
  if (!dialog) return;
  dialog->DoModal();
  delete dialog;
}

void CMerOResourceMgmt::OnResCopy() {
  runDialog(new (std::nothrow) CMerOResFileDlg(CMerOResFileDlg::kCopy, this));
}

void CMerOResourceMgmt::OnResMove() {
  runDialog(new (std::nothrow) CMerOResFileDlg(CMerOResFileDlg::kMove, this));
}

void CMerOResourceMgmt::OnResDelete() {
  runDialog(new (std::nothrow) CMerOResFileDlg(CMerOResFileDlg::kDelete, this));
}

void CMerOResourceMgmt::OnResFormat() {
  runDialog(new (std::nothrow) CMerOResFormatDlg(this));
}

void CMerOResourceMgmt::OnDownloadFont() {
  if (m_pIcon) m_pIcon->DownloadFont(this, wf::moduleContaining(AfxGetApp()));
}

void CMerOResourceMgmt::OnDownloadDemo() {
  if (m_pIcon) m_pIcon->DownloadDemo(this, wf::moduleContaining(AfxGetApp()));
}

void CMerOResourceMgmt::OnDownloadOverlay() {
  if (m_pIcon) m_pIcon->DownloadOverlay(this, wf::moduleContaining(AfxGetApp()));
}
