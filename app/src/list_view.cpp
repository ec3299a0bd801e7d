/*
 * Shows printers as rows of a list control whose item data is each row's CWFPrinterIcon pointer,
 * with the same pointers kept in order in m_items under m_itemsLock. Row texts and images are not
 * stored in the control: OnGetDispInfo asks the icon each time. An icon is read only after the
 * printer list confirms it still holds that pointer, and only while an IconLock is held. Adding a
 * row raises the icon's usage count and removing one lowers it. Model and initial-alert questions
 * run on background threads that find the icon again by handle and then refresh the views. Sort
 * ranks the rows once and reorders the control and m_items together.
 */
#include "app/list_view.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <unordered_map>
#include <utility>

#include "app/inventory_dlg.h"
#include "app/main_frame.h"
#include "app/wf_app.h"
#include "app/window_list.h"
#include "common/app_services.h"
#include "common/icon_guards.h"
#include "common/notebook_messages.h"
#include "common/oid_list.h"
#include "common/printer_icon.h"
#include "common/printer_list.h"
#include "common/quick_dlg.h"
#include "framework/dc.h"
#include "framework/frame_wnd.h"
#include "platform/window_messages.h"
#include "prtgui/printer_menu.h"
#include "wfprtmgr/wfprtmgr.h"
#include "wfresdll_ids.h"

namespace {

// Sort stops redrawing while it reorders more than this many rows, then invalidates the view once
// at the end.
constexpr int kRedrawLimit = 50;
// This column's text depends only on the port type, so Sort caches it per type instead of asking
// each icon.
constexpr int kAdapterColumn = 4;

// Null while no application object exists, and every caller checks for that.
CWFPrinterList* printerList() {
  CWFApp* app = WFGetWFApp();
  return app ? app->GetPrinterList() : nullptr;
}

// The icon locked for this thread when the list still holds that very
// object. Only the pointer is compared: a posted icon may have been replaced
// and freed since, and reading it would wait on a freed lock.
wf::IconLock<CWFPrinterIcon> lookUp(CWFPrinterIcon* icon) {
  CWFPrinterList* list = printerList();
  // A pointer the list no longer holds, or a null one, yields an empty guard; callers test the
  // guard before they use it.
  return wf::IconLock(list && list->IsInList(icon) ? icon : nullptr, wf::kAdoptIconLock);
}

// A text folded once for comparing without regard to case, so that a sort
// of many printers compares bytes: ASCII texts (without NUL) compare as their
// lower case, exactly as CString::CompareNoCase compares them; any other
// text falls back to that compare.
struct FoldedText {
  // text points at the caller's CString, so a FoldedText must not outlive it. In Sort the SortKey
  // vector stays alive for as long as the prepared keys are used.
  explicit FoldedText(const CString& from) : text(&from) {
    const std::string& s = from.str();
    // A text is simple only when every char is above zero. NUL, and on platforms where char is
    // signed every byte of 0x80 and above, sends the whole text to CompareNoCase.
    simple = std::all_of(s.begin(), s.end(), [](char c) { return c > 0; });
    if (simple) {
      // Only A to Z are lowered and all other bytes are kept, so "Lab-3" folds to "lab-3"; lower
      // stays empty when the text is not simple.
      lower.resize(s.size());
      std::transform(s.begin(), s.end(), lower.begin(),
                     [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    }
  }
  const CString* text;
  std::string lower;
  bool simple;
};

// Returns -1, 0 or 1. When either side is not simple, both sides are compared with CompareNoCase
// so that the order stays consistent.
int compareFolded(const FoldedText& a, const FoldedText& b) {
  if (!a.simple || !b.simple) return a.text->CompareNoCase(*b.text);
  const int order = a.lower.compare(b.lower);
  // Turns any sign from std::string::compare into -1, 0 or 1. Comparing "alpha" with "beta" gives
  // a negative order, so the result is -1.
  return (order > 0) - (order < 0);
}

// A SortKey with its texts folded once, so that a sort of n rows folds 2n texts instead of folding
// on every comparison.
struct PreparedSortKey {
  explicit PreparedSortKey(const CWFListView::SortKey& k)
      : present(k.present),
        blank(k.key.IsEmpty() || k.key == " "),
        key(k.key),
        name(k.name),
        found(k.found) {}
  bool present;
  bool blank;
  FoldedText key;
  FoldedText name;
  ULONG found;
};

// Rows with a present key come first, and absent rows tie with each other. Non-blank keys come
// before blank ones, then rows order by key, then by name, then by ascending found value. With
// keys "Lab" and " ", the "Lab" row comes first. With keys "Lab"/"lab", names "P1"/"p1" and found
// values 3/5, the row with 3 comes first.
bool preparedBefore(const PreparedSortKey& a, const PreparedSortKey& b) {
  if (a.present != b.present) return a.present;
  // Neither row is present, so returning false keeps their order under stable_sort.
  if (!a.present) return false;
  if (a.blank != b.blank) return b.blank;
  int order = a.blank ? 0 : compareFolded(a.key, b.key);
  if (order == 0) order = compareFolded(a.name, b.name);
  if (order == 0) return a.found < b.found;
  return order < 0;
}

// Allocated with new by the queue functions; the worker takes ownership through unique_ptr. A view
// of 0 makes the model worker post to every window.
struct PrinterWork {
  HWND view = 0;
  USHORT printer = 0;
};

// Finds the icon by handle, not by pointer, so it works on whatever icon the list holds for that
// printer now. If none is found, it does nothing and posts nothing.
UINT determinePrinterModelWork(void* param) {
  std::unique_ptr<PrinterWork> work(static_cast<PrinterWork*>(param));
  CWFPrinterList* list = printerList();
  wf::IconLock icon(list ? list->FindPrinterIcon(work->printer) : nullptr, wf::kAdoptIconLock);
  if (!icon) return 0;
  icon->DetermineModel();
  // The lock is given up before any message is posted.
  icon.release();
  if (work->view) {
    wf::postMessage(work->view, WM_WF_UPDATEPRINTER, 0, work->printer);
  } else if (CWFApp* app = WFGetWFApp(); app && app->GetWindowList()) {
    app->GetWindowList()->PostToAll(WM_WF_UPDATEPRINTER, 0, work->printer);
  }
  return 0;
}

// Asks for the printer's initial alerts and re-reads its identity, then refreshes its views and
// the application's alert state.
UINT getInitialAlertStateWork(void* param) {
  std::unique_ptr<PrinterWork> work(static_cast<PrinterWork*>(param));
  CWFPrinterList* list = printerList();
  wf::IconLock icon(list ? list->FindPrinterIcon(work->printer) : nullptr, wf::kAdoptIconLock);
  if (!icon) return 0;
  const UINT result = icon->GetInitialAlerts();
  // Read again after a change of primary: a printer that answers now gets
  // back what it is, when that question had failed.
  const BOOL identity = icon->AskIdentityAgain();
  icon.release();
  CWFApp* app = WFGetWFApp();
  CWFWindowList* windows = app ? app->GetWFWindowList() : nullptr;
  if (!windows) return 0;
  // Views of this printer are refreshed when bit 0 of the result is set or the identity question
  // answered. AnyAlerts runs whenever the icon was found and a window list exists.
  if ((result & 1) || identity) windows->UpdatePrinterViews(work->printer, nullptr);
  windows->AnyAlerts();
  return 0;
}

// A minimum width in characters for each column; a zero leaves the width to the caption length.
// Columns 0 and 2 get fixed widths in CreateView.
const int kMinimumWidths[WF_COLUMNS] = {0, 15, 0, 0, 0, 14, 0, 0, 0};

}  // namespace

// The single-id ranges send each view command to OnOpenView with its id. The download range passes
// the chosen id to OnDownload.
BEGIN_MESSAGE_MAP(CWFListView, CListCtrl)
ON_MESSAGE(WM_WF_UPDATEPRINTER, OnUpdatePrinter)
ON_WM_DESTROY()
ON_COMMAND(wf::printer_menu::ID_COPY, OnCopyPrinters)
ON_COMMAND(wf::printer_menu::ID_MOVE, OnMovePrinters)
ON_COMMAND(wf::printer_menu::ID_DELETE, OnDeletePrinters)
ON_COMMAND(wfresdll::ID_PRINTER_INVENTORY, OnPrinterInventory)
ON_MESSAGE(WM_WF_INVENTORYDONE, OnInventoryDone)
ON_COMMAND(wf::printer_menu::ID_ALERT_SETTINGS, OnAlertSettings)
ON_WM_RBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_WM_CHAR()
ON_WM_KEYDOWN()
ON_COMMAND_RANGE(WF_VIEW_OPPANEL, WF_VIEW_OPPANEL, OnOpenView)
ON_COMMAND_RANGE(WF_VIEW_STATUS, WF_VIEW_STATUS, OnOpenView)
ON_COMMAND_RANGE(WF_VIEW_ADAPTER, WF_VIEW_ADAPTER, OnOpenView)
ON_COMMAND_RANGE(WF_VIEW_STATISTICS, WF_VIEW_STATISTICS, OnOpenView)
ON_COMMAND_RANGE(WF_VIEW_RESOURCES, WF_VIEW_RESOURCES, OnOpenView)
ON_COMMAND_RANGE(WF_VIEW_PROTOCOL_FIRST, WF_VIEW_PROTOCOL_LAST, OnOpenView)
ON_MESSAGE(WM_WF_TESTPAGEDONE, OnTestPageDone)
ON_COMMAND(wf::printer_menu::ID_REFRESH, OnRefreshPrinters)
ON_COMMAND(wf::printer_menu::ID_RENAME, OnRenamePrinter)
ON_COMMAND(wf::printer_menu::ID_HELP_ON_ERROR, OnHelpOnError)
ON_COMMAND(wf::printer_menu::ID_QUICK_SETUP_SEND, OnQuickSetupSend)
ON_MESSAGE(WM_WF_QSDONE, OnQuickSetupDone)
ON_COMMAND(wf::printer_menu::ID_TEST_PAGE, OnTestPage)
ON_COMMAND(wf::printer_menu::ID_DRIVER_PROPERTIES, OnDriverProperties)
ON_COMMAND_RANGE(wf::printer_menu::ID_DOWNLOAD_FONT, wf::printer_menu::ID_DOWNLOAD_OVERLAY, OnDownload)
END_MESSAGE_MAP()

CWFListView::~CWFListView() = default;

int CWFListView::AverageCharWidth() {
  CClientDC dc(this);
  TEXTMETRIC metrics{};
  dc.GetTextMetrics(&metrics);
  // Falls back to 6 pixels when the font reports no positive average width.
  return metrics.tmAveCharWidth > 0 ? metrics.tmAveCharWidth : 6;
}

BOOL CWFListView::CreateView(CMainFrame* frame, const RECT& rect, UINT networks) {
  m_frame = frame;
  if (!Create(WF_VIEW_STYLE, rect, frame, WF_VIEW_ID)) return FALSE;
  if (CWFApp* app = WFGetWFApp()) {
    SetImageList(app->GetNormalImageList(), LVSIL_NORMAL);
    SetImageList(app->GetSmallImageList(), LVSIL_SMALL);
  }
  const int average = AverageCharWidth();
  for (int column = 0; column < WF_COLUMNS; ++column) {
    CString caption;
    caption.LoadString(wfresdll::IDS_COLUMN_NAME + column);
    // For example, a five-letter caption in column 1 gives max(6, 15) = 15 characters, which is
    // multiplied by the average character width in pixels.
    int chars = column == 0   ? 32
                : column == 2 ? 20
                              : std::max(caption.GetLength() + 1, kMinimumWidths[column]);
    // Columns 6, 7 and 8 are inserted with zero width unless their bits in networks are set (0x1,
    // either of 0xC, and 0x2). They stay in the control so that column indexes do not shift.
    if ((column == 6 && !(networks & 0x1)) || (column == 7 && !(networks & 0xC)) ||
        (column == 8 && !(networks & 0x2)))
      chars = 0;
    // The column index is passed as its subitem, which keeps it equal to the iSubItem that
    // ColumnText switches on.
    InsertColumn(column, caption, LVCFMT_LEFT, chars * average, column);
  }
  m_sortColumn = 0;
  return TRUE;
}

int CWFListView::insertAt(int index, CWFPrinterIcon* icon) {
  // Text and image are callbacks, so the control asks OnGetDispInfo for them. lParam carries the
  // icon for display and for SortItems.
  const int item = InsertItem(LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM, index, LPSTR_TEXTCALLBACK, 0, 0,
                              I_IMAGECALLBACK, reinterpret_cast<LPARAM>(icon));
  if (item < 0) return -1;
  // The usage count is raised only after the control accepted the row; deleteAt and
  // RemoveAllPrinters lower it again.
  icon->IncrementUsageCount();
  for (int sub = 1; sub < WF_COLUMNS; ++sub) SetItemText(item, sub, LPSTR_TEXTCALLBACK);
  std::lock_guard lock(m_itemsLock);
  // The mirror is inserted at the index the control returned, which keeps m_items in the same
  // order as the rows.
  m_items.insert(item, icon);
  return item;
}

void CWFListView::deleteAt(int index) {
  CWFPrinterIcon* icon = nullptr;
  {
    std::lock_guard lock(m_itemsLock);
    // An index outside the mirror does nothing and leaves the usage count alone.
    if (index < 0 || index >= static_cast<int>(m_items.size())) return;
    icon = m_items.at(index);
    m_items.erase(index);
  }
  // The row leaves the control after the mirror and before the count is lowered, outside
  // m_itemsLock.
  DeleteItem(index);
  if (icon) icon->DecrementUsageCount();
}

void CWFListView::queueModelWork(USHORT printer, const char* from) {
  CWFApp* app = WFGetWFApp();
  if (!app) return;
  // The icon is locked only to build the descriptive thread name. If it has gone, the name is just
  // the caller's text.
  wf::IconLock icon(printerList() ? printerList()->FindPrinterIcon(printer) : nullptr, wf::kAdoptIconLock);
  CString name = icon ? icon->BuildDescriptiveString(from) : CString(from);
  icon.release();
  // Without an active thread manager no work is queued and nothing is allocated.
  if (!app->GetThreadMgr() || !app->IsThreadMgrActive()) return;
  app->BeginThread(determinePrinterModelWork, new PrinterWork{GetSafeHwnd(), printer}, 0, name, wf::WorkKind::Background);
}

void CWFListView::queueAlertWork(USHORT printer, const char* from) {
  WFQueueInitialAlertState(printer, from);
}

// Queues the initial-alert question for a printer handle on a background thread; it does nothing
// while the thread manager is inactive.
void WFQueueInitialAlertState(USHORT printer, const char* from) {
  CWFApp* app = WFGetWFApp();
  if (!app || !app->IsThreadMgrActive()) return;
  wf::IconLock icon(printerList() ? printerList()->FindPrinterIcon(printer) : nullptr, wf::kAdoptIconLock);
  CString name = icon ? icon->BuildDescriptiveString(from) : CString(from);
  icon.release();
  app->BeginThread(getInitialAlertStateWork, new PrinterWork{0, printer}, 0, name, wf::WorkKind::Background);
}

int CWFListView::AddPrinter(CWFPrinterIcon* icon) {
  // Returns -1 when the list no longer holds the icon.
  wf::IconLock held = lookUp(icon);
  if (!held) return -1;
  // The row's questions of the printer under one read of its capabilities.
  const CWFPrinterIcon::CapsReadOnce once(held.get());
  return AddHeldPrinter(held.get());
}

// The caller holds the icon's lock. Returns -1 if the icon already has a row, so each icon is
// shown at most once per view.
int CWFListView::AddHeldPrinter(CWFPrinterIcon* icon) {
  if (FindItem(icon) >= 0) return -1;
  // The status is set with a null pointer before the row appears, so the row's first status text
  // comes from that call.
  icon->SetStatus(nullptr);
  const USHORT printer = icon->GetPrinterHandle();
  const BOOL bidi = icon->GetBidiActive();
  if (bidi && icon->GetModel().IsEmpty())
    queueModelWork(printer, "DeterminePrinterModel() from AddPrinterIconToListCtrl()");
  const int item = insertAt(GetItemCount(), icon);
  // Alerts are queued only when this insert brought the usage count to 1, not for each further row
  // showing the same icon.
  if (item >= 0 && bidi && icon->GetUsageCount() == 1)
    queueAlertWork(printer, "GetInitialAlertState() from AddPrinterIconToListCtrl()");
  return item;
}

void CWFListView::ReplacePrinter(CWFPrinterIcon* oldIcon, CWFPrinterIcon* newIcon) {
  // Nothing happens when oldIcon has no row or newIcon is null.
  const int index = FindItem(oldIcon);
  if (index < 0 || !newIcon) return;
  deleteAt(index);
  // A fill may have shown the successor already: one row per printer.
  if (FindItem(newIcon) >= 0) return;
  newIcon->SetStatus(nullptr);
  const USHORT printer = newIcon->GetPrinterHandle();
  const BOOL bidi = newIcon->GetBidiActive();
  if (bidi && newIcon->GetModel().IsEmpty())
    queueModelWork(printer, "DeterminePrinterModel() from ReplacePrinter");
  // The successor takes the old row's index, so the view keeps its order. Unlike AddHeldPrinter,
  // alert work is queued whatever the usage count.
  insertAt(index, newIcon);
  if (bidi) queueAlertWork(printer, "GetInitialAlertState() from ReplacePrinter()");
}

int CWFListView::RemovePrinter(USHORT printer) {
  const int index = FindItem(printer);
  // Returns -1 when the printer has no row and TRUE (1) when the row was removed.
  if (index < 0) return -1;
  deleteAt(index);
  return TRUE;
}

int CWFListView::FindItem(USHORT printer) const {
  // A linear scan under m_itemsLock; icons the printer list no longer holds are skipped, so a
  // stale row never matches.
  std::lock_guard lock(m_itemsLock);
  for (size_t i = 0; i < m_items.size(); ++i) {
    // The handle is read only while the printer list still holds the icon.
    wf::IconLock held = lookUp(m_items.at(i));
    if (!held) continue;
    const bool same = held->GetPrinterHandle() == printer;
    held.release();
    if (same) return static_cast<int>(i);
  }
  return -1;
}

int CWFListView::FindItem(CWFPrinterIcon* icon) const {
  std::lock_guard lock(m_itemsLock);
  // Compares pointers only and never reads the icon; callers treat a negative result as not shown.
  return m_items.find(icon);
}

CWFPrinterIcon* CWFListView::GetPrinterAt(int index) const {
  CWFApp* app = WFGetWFApp();
  // Gives null once the application reports no windows left, and for any index outside the mirror.
  if (!app || !app->AnyWindowsLeft()) return nullptr;
  std::lock_guard lock(m_itemsLock);
  return index >= 0 && index < static_cast<int>(m_items.size()) ? m_items.at(index) : nullptr;
}

std::vector<CWFPrinterIcon*> CWFListView::Printers() const {
  std::lock_guard lock(m_itemsLock);
  // A copy of the pointers, so callers can iterate without holding m_itemsLock. The pointers may
  // go stale and are checked before use.
  return m_items.items();
}

void CWFListView::UpdatePrinter(USHORT printer) {
  const int index = FindItem(printer);
  if (index < 0) return;
  Update(index);
  const int mode = GetViewMode();
  // Modes 0 and 2 are the icon and small-icon styles. There the item's bounds grow by 2 pixels on
  // each side and are repainted at once.
  if (mode == 0 || mode == 2) {
    RECT bounds{};
    if (GetItemRect(index, &bounds, LVIR_BOUNDS)) {
      bounds.left -= 2;
      bounds.top -= 2;
      bounds.right += 2;
      bounds.bottom += 2;
      InvalidateRect(&bounds);
      UpdateWindow();
    }
  }
}

LRESULT CWFListView::OnUpdatePrinter(WPARAM, LPARAM printer) {
  // The printer handle travels in lParam, as posted by determinePrinterModelWork and the window
  // list.
  UpdatePrinter(static_cast<USHORT>(printer));
  return 0;
}

void CWFListView::RemoveFilteredOut(const WINDOWFILTER& filter) {
  // Walks backwards so that deleting row i leaves the indexes of rows not yet visited unchanged.
  // Icons the list no longer holds keep their rows.
  for (int i = GetItemCount() - 1; i >= 0; --i) {
    wf::IconLock held = lookUp(GetPrinterAt(i));
    if (!held) continue;
    const BOOL passes = PassesFilter(filter, held.get());
    held.release();
    if (!passes) deleteAt(i);
  }
}

void CWFListView::RemoveAllPrinters() {
  std::vector<CWFPrinterIcon*> icons;
  {
    std::lock_guard lock(m_itemsLock);
    // The mirror is emptied under the lock. Counts are lowered and the control cleared after it is
    // released.
    icons = m_items.take();
  }
  for (CWFPrinterIcon* icon : icons) icon->DecrementUsageCount();
  DeleteAllItems();
}

void CWFListView::OnDestroy() {
  // The pointer is cleared first, so a later done message no longer matches this view's dialog.
  if (CPrtInvDlg* dialog = std::exchange(m_pInventoryDlg, nullptr)) {
    if (dialog->GetSafeHwnd())
      dialog->ViewClosing();
    else
      delete dialog;  // closed, its 2490 not handled yet
  }
  RemoveAllPrinters();
  CListCtrl::OnDestroy();
}

CString CWFListView::ColumnText(CWFPrinterIcon* icon, int column, BOOL details) {
  switch (column) {
    case 0:
      // details selects the short name (report view) or the long name (other views) for column 0.
      return details ? icon->GetName() : icon->GetLongName();
    case 1:
      return icon->GetModel();
    case 2:
      return icon->GetPort();
    case 3:
      return icon->GetStatus();
    case kAdapterColumn:
      return icon->GetAdapterType();
    case 5:
      return icon->GetNetAddress();
    case 6:
      return icon->GetNWLogin();
    case 7:
      return icon->GetCLNickname();
    case 8:
      return icon->GetTCPHost();
    default:
      // An unknown column gives an empty text rather than failing.
      return CString();
  }
}

// Uses the same order as Sort, applied to one pair of keys.
bool CWFListView::SortsBefore(const SortKey& a, const SortKey& b) {
  return preparedBefore(PreparedSortKey(a), PreparedSortKey(b));
}

void CWFListView::Sort() {
  // Works on a snapshot of the rows and writes the result back to m_items only if the rows are
  // unchanged (see below).
  const std::vector<CWFPrinterIcon*> icons = Printers();
  // The adapter column is a resource text per port type: looked up once a type.
  std::unordered_map<int, CString> adapterTexts;
  auto keyOf = [&](CWFPrinterIcon* icon) {
    if (m_sortColumn != kAdapterColumn) return ColumnText(icon, m_sortColumn, TRUE);
    // try_emplace inserts an empty text on the first use of a port type; only then is the icon
    // asked, and later rows of that type reuse the text.
    auto [text, added] = adapterTexts.try_emplace(icon->GetPortType());
    if (added) text->second = icon->GetAdapterType();
    return text->second;
  };
  CWFApp* app = WFGetWFApp();
  WFPrtMgr* manager = app ? app->GetWFPrtMgr() : nullptr;
  std::vector<SortKey> keys(icons.size());
  for (size_t i = 0; i < icons.size(); ++i) {
    wf::IconLock held = lookUp(icons[i]);
    // A row whose icon has gone keeps its default SortKey.
    if (!held) continue;
    keys[i] = {true, keyOf(held.get()), held->GetName(),
               manager ? manager->getHandOverOrder(held->GetPrinterHandle()) : WFPrtMgr::kNeverHandedOn};
  }
  std::vector<PreparedSortKey> prepared;
  prepared.reserve(keys.size());
  for (const SortKey& key : keys) prepared.emplace_back(key);
  // The sort runs over indexes, so icons and keys stay in place. stable_sort keeps the current row
  // order for ties.
  std::vector<size_t> order(icons.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return preparedBefore(prepared[a], prepared[b]); });
  // The control's items carry the icons; each is sorted by its rank.
  std::unordered_map<LPARAM, size_t> ranks(icons.size());
  // Rank by icon pointer: with keys "b", "a", " " for rows A, B, C, the order is [1, 0, 2], so B
  // gets 0, A gets 1 and C gets 2.
  for (size_t r = 0; r < order.size(); ++r) ranks.emplace(reinterpret_cast<LPARAM>(icons[order[r]]), r);
  const bool quiet = icons.size() > kRedrawLimit;
  if (quiet) SetRedraw(FALSE);
  SortItems(
      [](LPARAM a, LPARAM b, LPARAM data) {
        auto* table = reinterpret_cast<std::unordered_map<LPARAM, size_t>*>(data);
        auto rankOf = [table](LPARAM icon) {
          auto it = table->find(icon);
          // An icon missing from the table ranks as size(), after every ranked row.
          return it != table->end() ? it->second : table->size();
        };
        const size_t ra = rankOf(a);
        const size_t rb = rankOf(b);
        return ra < rb ? -1 : ra > rb ? 1 : 0;
      },
      reinterpret_cast<DWORD_PTR>(&ranks));
  {
    std::lock_guard lock(m_itemsLock);
    // Items added meanwhile (none on this thread) would keep their place.
    if (m_items.items() == icons) {
      std::vector<CWFPrinterIcon*> sorted;
      for (size_t index : order) sorted.push_back(icons[index]);
      m_items.assign(std::move(sorted));
    }
  }
  if (quiet) {
    SetRedraw(TRUE);
    Invalidate();
  }
}

int CWFListView::SetSortColumn(int column, BOOL sortNow) {
  // A column out of range is ignored and the current one kept; returns the column in effect.
  if (column >= 0 && column < WF_COLUMNS) m_sortColumn = column;
  if (sortNow) Sort();
  return m_sortColumn;
}

void CWFListView::ShowColumn(int column, BOOL show) {
  const BOOL shown = ColumnShown(column);
  // A shown column is given 32 average character widths, and a hidden one width 0.
  if (show && !shown) SetColumnWidth(column, 32 * AverageCharWidth());
  if (!show && shown) SetColumnWidth(column, 0);
}

void CWFListView::SetViewMode(int mode) {
  // Only the low two bits (the list-view type mask) are used, and the style changes only when they
  // differ from the current mode.
  if (GetViewMode() != (mode & 3)) ModifyStyle(3, static_cast<DWORD>(mode & 3));
}

void CWFListView::Reposition(BOOL repaint) {
  if (!m_frame) return;
  // Lays out the frame's control bars with this view as the client window; without a frame it does
  // nothing.
  m_frame->RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, WF_VIEW_ID);
  if (repaint) Invalidate();
}

void CWFListView::ResetTexts() {
  for (int i = 0; i < GetItemCount(); ++i) {
    // Setting every cell back to a callback makes the control ask OnGetDispInfo again.
    for (int sub = 0; sub < WF_COLUMNS; ++sub) SetItemText(i, sub, LPSTR_TEXTCALLBACK);
  }
}

int CWFListView::Traverse(BOOL (*fn)(CWFPrinterIcon*, void*), void* data) const {
  return TraverseIcons(Printers(), fn, data);
}

int CWFListView::TraverseIcons(const std::vector<CWFPrinterIcon*>& icons, BOOL (*fn)(CWFPrinterIcon*, void*),
                               void* data) {
  CWFPrinterList* list = printerList();
  // Returns 0 when there is no callback, no printer list, or no call returned nonzero.
  if (!fn || !list) return 0;
  for (CWFPrinterIcon* icon : icons) {
    // Only icons the list still holds: IsInList locks them for the call.
    wf::IconLock held(list->IsInList(icon) ? icon : nullptr, wf::kAdoptIconLock);
    if (!held) continue;
    const int result = fn(held.get(), data);
    held.release();
    // Stops at the first nonzero result and returns it, so fn can end the walk early.
    if (result) return result;
  }
  return 0;
}

CWFoidList* CWFListView::GetViewPrinterList() const {
  const std::vector<CWFPrinterIcon*> icons = Printers();
  // Null for an empty view. Otherwise the caller owns the list, which may be empty if every
  // printer has gone.
  if (icons.empty()) return nullptr;
  auto* list = new CWFoidList(0);
  for (CWFPrinterIcon* icon : icons) {
    wf::IconLock held = lookUp(icon);
    if (!held) continue;
    auto* info = new _WF_PRINTER_INFO;
    info->hPrinter = held->GetPrinterHandle();
    info->strName = held->GetName();
    list->Add(new CWFoid(info));
  }
  return list;
}

void CWFListView::OnPrinterInventory() {
  CWFApp* app = WFGetWFApp();
  // One inventory at a time across the application, tracked by the application's flag.
  if (!app || app->IsPrinterInventoryActive()) return;
  auto* dialog = new CPrtInvDlg(this);
  if (!dialog->Create()) {
    delete dialog;
    return;
  }
  m_pInventoryDlg = dialog;
  app->SetPrinterInventoryActive(TRUE);
}

LRESULT CWFListView::OnInventoryDone(WPARAM, LPARAM dialog) {
  if (CWFApp* app = WFGetWFApp()) app->SetPrinterInventoryActive(FALSE);
  auto* closed = reinterpret_cast<CPrtInvDlg*>(dialog);
  // The flag is cleared whatever the message carries. This view's own dialog is deleted here, and
  // any other one is left to releaseDialog.
  if (closed && closed == m_pInventoryDlg) {
    m_pInventoryDlg = nullptr;
    delete closed;
    return 0;
  }
  releaseDialog(dialog);
  return 0;
}

void CWFListView::OnGetDispInfo(NMHDR* header, LRESULT* result) {
  auto* info = reinterpret_cast<NMLVDISPINFO*>(header);
  *result = 0;
  wf::IconLock held = lookUp(reinterpret_cast<CWFPrinterIcon*>(info->item.lParam));
  if (!held) return;
  // Text is copied only when the control gave a buffer of at least one character.
  if ((info->item.mask & LVIF_TEXT) && info->item.pszText && info->item.cchTextMax > 0) {
    const CString text = ColumnText(held.get(), info->item.iSubItem, GetViewMode() == 1);
    // Truncates to fit with room for the NUL: with cchTextMax 8 and "LaserPrinter", 7 bytes are
    // copied and byte 7 becomes '\0'.
    const size_t length = std::min<size_t>(text.GetLength(), info->item.cchTextMax - 1);
    std::memcpy(info->item.pszText, static_cast<LPCSTR>(text), length);
    info->item.pszText[length] = '\0';
  }
  // The image index is read at each request, so a changed icon shows on the next redraw.
  if (info->item.mask & LVIF_IMAGE) info->item.iImage = held->GetIconIndex();
}

void CWFListView::OnColumnClick(NMHDR* header, LRESULT* result) {
  // A click selects that column and sorts at once; a subitem out of range just re-sorts by the
  // current column.
  SetSortColumn(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem, TRUE);
  *result = 0;
}

void CWFListView::OnBeginLabelEdit(NMHDR*, LRESULT* result) {
  // Names are limited to 80 characters. FALSE lets the edit begin.
  if (CEdit* edit = GetEditControl()) edit->LimitText(80);
  *result = FALSE;
}

void CWFListView::OnEndLabelEdit(NMHDR* header, LRESULT* result) {
  auto* info = reinterpret_cast<NMLVDISPINFO*>(header);
  *result = FALSE;
  // A null text (the edit was cancelled) or an empty one leaves the name as it was.
  if (!info->item.pszText || !info->item.pszText[0]) return;
  wf::IconLock held = lookUp(reinterpret_cast<CWFPrinterIcon*>(info->item.lParam));
  if (!held) return;
  held->SetName(info->item.pszText);
  // The label stays a callback, so the new name is shown from the icon.
  SetItemText(info->item.iItem, 0, LPSTR_TEXTCALLBACK);
  held->SetUserDefinedName(TRUE);
  const USHORT printer = held->GetPrinterHandle();
  const HWND notebook = held->GetOpenDlgHandle();
  // Handle and notebook are read under the lock, which is released before other views and the
  // notebook are told of the change.
  held.release();
  if (CWFApp* app = WFGetWFApp(); app && app->GetWFWindowList())
    app->GetWFWindowList()->UpdatePrinterViews(printer, m_frame);
  if (notebook) wf::postMessage(notebook, WM_WF_UPDATEPAGE, 0, 0);
}
