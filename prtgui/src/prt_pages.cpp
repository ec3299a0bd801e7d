// The base pages: constructors and help tables. What each page shows and
// does is filled in by its own work; the notebook reaches them only through
// their virtual operations.
#include "prtgui/prt_pages.h"

#include <algorithm>
#include <initializer_list>
#include <optional>

#include "common/printer_icon.h"
#include "framework/cstring.h"
#include "framework/ddx.h"
#include "framework/list_ctrl.h"
#include "wfguidll_ids.h"

namespace {

// Every page is constructed with this help file.
constexpr const char* kHelpFile = "WRENFLD.HLP";

// An em dash: the printer gave no such count.
constexpr const char* kNoCount = "\xE2\x80\x94";

// Counts are shown, never typed in: saving leaves them as they are.
void showCount(CDataExchange* dx, int id, const std::optional<DWORD>& count) {
  if (dx->m_bSaveAndValidate) return;
  // The text keeps the no-count mark unless the count is known, then shows it in decimal: 12345
  // becomes "12345".
  CString text(kNoCount);
  if (count) text.Format("%lu", static_cast<unsigned long>(*count));
  DDX_Text(dx, id, text);
}

// Copies (control, topic) pairs and the closing 0, 0 into a page's table.
template <std::size_t N>
void fillHelpTable(DWORD (&table)[N], std::initializer_list<DWORD> pairs) {
  // The table must at least hold the closing pair.
  static_assert(N >= 2);
  // Zeroing the whole table supplies the closing 0, 0 and fills any unused slots.
  std::fill(std::begin(table), std::end(table), 0);
  // At most N - 2 values are copied so the last two stay zero: with N of 8 and ten values, only
  // the first six are copied and the last two pairs are lost.
  std::copy_n(pairs.begin(), std::min(pairs.size(), N - 2), table);
}

}  // namespace

// ---- Status ----

CPrtOStatus::CPrtOStatus() : CWFPropertyPage(wfguidll::IDD_STATUS, kHelpFile) {
  // The icon constructor delegates here, so ConstructorInit runs once for either constructor.
  ConstructorInit();
}

// The delegated constructor builds the help table first; a null icon leaves m_model as it was.
CPrtOStatus::CPrtOStatus(CWFPrinterIcon* icon) : CPrtOStatus() {
  m_pIcon = icon;
  if (icon) m_model = icon->GetModel();
}

void CPrtOStatus::ConstructorInit() {
  // Entries are a control ID followed by its help topic; a control and its label, or two controls,
  // may share one topic.
  fillHelpTable(m_helpIDs, {wfguidll::IDC_PICTURE_PLACE,
                            1100,
                            1001,
                            1100,
                            wfguidll::IDC_MODEL,
                            1100,
                            wfguidll::IDC_RESET,
                            1101,
                            wfguidll::IDC_CONTINUE,
                            1102,
                            wfguidll::IDC_PANEL_PLACE,
                            1103,
                            107,
                            1103,
                            wfguidll::IDC_FEATURE_TREE,
                            1104,
                            wfguidll::IDC_FEATURES_LABEL,
                            1104,
                            wfguidll::IDC_EVENT_LIST,
                            1105,
                            wfguidll::IDC_EVENTS_LABEL,
                            1105,
                            wfguidll::IDC_FAMILY_PANEL_PLACE,
                            9000});
}

// ---- Operator panel ----

IMPLEMENT_DYNCREATE(CPrtOOpPanel, CWFPropertyPage)

CPrtOOpPanel::CPrtOOpPanel() : CWFPropertyPage(wfguidll::IDD_OP_PANEL, kHelpFile) {
  // The lock starts off until the first data exchange reads it from the icon.
  m_bLock = FALSE;
  ConstructorInit();
}

CPrtOOpPanel::CPrtOOpPanel(CWFPrinterIcon* icon) : CPrtOOpPanel() {
  // Only the icon is stored; unlike the status page, no model is read.
  m_pIcon = icon;
}

void CPrtOOpPanel::ConstructorInit() {
  // Every panel button shares one topic.
  fillHelpTable(m_helpIDs, {wfguidll::IDC_SAVE,
                            403,
                            wfguidll::IDC_RESTORE,
                            404,
                            wfguidll::IDC_LOCK,
                            405,
                            wfguidll::IDC_PANEL_ONLINE,
                            406,
                            wfguidll::IDC_PANEL_MENU_NEXT,
                            406,
                            wfguidll::IDC_PANEL_MENU_BACK,
                            406,
                            wfguidll::IDC_PANEL_ITEM_NEXT,
                            406,
                            wfguidll::IDC_PANEL_ITEM_BACK,
                            406,
                            wfguidll::IDC_PANEL_ENTER,
                            406,
                            wfguidll::IDC_PANEL_RETURN,
                            406,
                            wfguidll::IDC_PANEL_STOP,
                            406,
                            wfguidll::IDC_PANEL_TEXT,
                            9000});
}

// ---- Statistics ----

BEGIN_MESSAGE_MAP(CPrtOStatistics, CWFPropertyPage)
ON_BN_CLICKED(wfguidll::IDC_TRACK_JOBS, OnTrackOn)
ON_BN_CLICKED(wfguidll::IDC_STATS_RESET, OnReset)
ON_BN_CLICKED(wfguidll::IDC_STATS_REFRESH, OnRefresh)
END_MESSAGE_MAP()

CPrtOStatistics::CPrtOStatistics() : CWFPropertyPage(wfguidll::IDD_STATISTICS, kHelpFile) {
  ConstructorInit();
}

// The icon is set after the delegated constructor has built the help table.
CPrtOStatistics::CPrtOStatistics(CWFPrinterIcon* icon) : CPrtOStatistics() {
  m_pIcon = icon;
}

void CPrtOStatistics::ConstructorInit() {
  // All three counts start unknown, so the page shows the no-count mark until an exchange reads
  // them.
  m_powerOnPages = m_userPageCount = m_totalPages = std::nullopt;
  // Each count field shares its topic with its label, as does each job text.
  fillHelpTable(m_helpIDs, {wfguidll::IDC_USER_PAGES,
                            1000,
                            wfguidll::IDC_USER_PAGES_LABEL,
                            1000,
                            wfguidll::IDC_POWER_ON_PAGES,
                            1001,
                            wfguidll::IDC_POWER_ON_PAGES_LABEL,
                            1001,
                            wfguidll::IDC_TOTAL_PAGES,
                            1002,
                            wfguidll::IDC_TOTAL_PAGES_LABEL,
                            1002,
                            wfguidll::IDC_STATS_RESET,
                            1003,
                            wfguidll::IDC_STATS_REFRESH,
                            1009,
                            wfguidll::IDC_TRACK_JOBS,
                            1004,
                            wfguidll::IDC_JOB_TEXT2,
                            1005,
                            wfguidll::IDC_JOB_LABEL2,
                            1005,
                            wfguidll::IDC_JOB_TEXT3,
                            1006,
                            wfguidll::IDC_JOB_LABEL3,
                            1006,
                            wfguidll::IDC_JOB_TEXT1,
                            1007,
                            wfguidll::IDC_JOB_LABEL1,
                            1007,
                            wfguidll::IDC_JOB_TEXT4,
                            1008,
                            wfguidll::IDC_JOB_LABEL4,
                            1008,
                            wfguidll::IDC_STATS_STATUS,
                            9000,
                            wfguidll::IDC_STATS_NOTE,
                            9000});
}

// On loading, ExchangeStatsInfo fills the three counts from the icon before showCount writes them
// to their controls; on saving both do nothing, so the counts are never read back.
void CPrtOStatistics::DoDataExchange(CDataExchange* dx) {
  CWFPropertyPage::DoDataExchange(dx);
  UpdateCustomData();
  ExchangeStatsInfo(dx);
  showCount(dx, wfguidll::IDC_POWER_ON_PAGES, m_powerOnPages);
  showCount(dx, wfguidll::IDC_USER_PAGES, m_userPageCount);
  showCount(dx, wfguidll::IDC_TOTAL_PAGES, m_totalPages);
}

void CPrtOStatistics::ExchangeStatsInfo(CDataExchange* dx) {
  // Nothing is read on saving or without an icon.
  if (dx->m_bSaveAndValidate || !m_pIcon) return;
  using Counter = CWFPrinterIcon::PageCounter;
  // A counter the icon lacks becomes nullopt and shows the mark; otherwise its value is kept as a
  // DWORD.
  auto count = [this](Counter counter, ULONG value) -> std::optional<DWORD> {
    if (!m_pIcon->HasPageCount(counter)) return std::nullopt;
    return static_cast<DWORD>(value);
  };
  // UseCapture chooses between the icon's GetC counts and its plain ones; both pass the same
  // HasPageCount test.
  if (m_pIcon->UseCapture()) {
    m_powerOnPages = count(Counter::powerOn, m_pIcon->GetCPowerOnPages());
    m_totalPages = count(Counter::total, m_pIcon->GetCTotalPages());
    m_userPageCount = count(Counter::user, m_pIcon->GetCUserPageCount());
  } else {
    m_powerOnPages = count(Counter::powerOn, m_pIcon->GetPowerOnPages());
    m_totalPages = count(Counter::total, m_pIcon->GetTotalPages());
    m_userPageCount = count(Counter::user, m_pIcon->GetUserPageCount());
  }
  // The Reset button is enabled only when the icon reports an administrator user.
  if (CWnd* reset = GetDlgItem(wfguidll::IDC_STATS_RESET)) reset->EnableWindow(m_pIcon->IsUserAdmin());
}

void CPrtOStatistics::OnTrackOn() {
  // Saves the controls into the members; the counts stay as they are because showCount ignores
  // saving.
  UpdateData(TRUE);
}

void CPrtOStatistics::OnReset() {
  // Reset passes TRUE and Refresh FALSE; the page's own counts change only at its next data
  // exchange.
  if (m_pIcon) m_pIcon->UpdatePageCounts(TRUE);
}

void CPrtOStatistics::OnRefresh() {
  if (m_pIcon) m_pIcon->UpdatePageCounts(FALSE);
}

// ---- Resource management ----

// Every entry goes through the virtual, so the family's page is reached.
BEGIN_MESSAGE_MAP(CPrtOResourceMgmt, CWFPropertyPage)
ON_BN_CLICKED(wfguidll::IDC_RESOURCE_REFRESH, OnResRefresh)
ON_NOTIFY(LVN_GETDISPINFO, 1039, OnLVNGetDispInfo)
ON_NOTIFY(LVN_COLUMNCLICK, 1039, OnLVNColumnClick)
ON_NOTIFY(LVN_INSERTITEM, 1039, OnLVNInsertItem)
ON_BN_CLICKED(wfguidll::IDC_RESOURCE_COPY, OnResCopy)
ON_BN_CLICKED(wfguidll::IDC_RESOURCE_MOVE, OnResMove)
ON_BN_CLICKED(wfguidll::IDC_RESOURCE_DELETE, OnResDelete)
ON_BN_CLICKED(wfguidll::IDC_RESOURCE_FORMAT, OnResFormat)
ON_BN_CLICKED(wfguidll::IDC_DOWNLOAD_FONT, OnDownloadFont)
ON_BN_CLICKED(wfguidll::IDC_DOWNLOAD_DEMO, OnDownloadDemo)
ON_BN_CLICKED(wfguidll::IDC_DOWNLOAD_OVERLAY, OnDownloadOverlay)
END_MESSAGE_MAP()

CPrtOResourceMgmt::CPrtOResourceMgmt() : CWFPropertyPage(0, kHelpFile) {
  // The default constructor passes 0 as the dialog template, while the one taking an icon passes
  // IDD_RESOURCES; both build the same help table.
  ConstructorInit();
}

CPrtOResourceMgmt::CPrtOResourceMgmt(CWFPrinterIcon* icon)
    : CWFPropertyPage(wfguidll::IDD_RESOURCES, kHelpFile) {
  ConstructorInit();
  m_pIcon = icon;
}

void CPrtOResourceMgmt::ConstructorInit() {
  // As in the other pages, each resource text shares its topic with its label, and the status text
  // has its own.
  fillHelpTable(m_helpIDs, {wfguidll::IDC_RESOURCE_COPY,
                            1200,
                            wfguidll::IDC_RESOURCE_MOVE,
                            1201,
                            wfguidll::IDC_RESOURCE_DELETE,
                            1202,
                            wfguidll::IDC_RESOURCE_FORMAT,
                            1203,
                            wfguidll::IDC_RESOURCE_REFRESH,
                            1204,
                            1039,
                            1205,
                            wfguidll::IDC_RESOURCE_TEXT1,
                            1206,
                            wfguidll::IDC_RESOURCE_TEXT2,
                            1207,
                            wfguidll::IDC_RESOURCE_TEXT3,
                            1208,
                            wfguidll::IDC_RESOURCE_LABEL1,
                            1206,
                            wfguidll::IDC_RESOURCE_LABEL2,
                            1207,
                            wfguidll::IDC_RESOURCE_LABEL3,
                            1208,
                            wfguidll::IDC_DOWNLOAD_FONT,
                            1209,
                            wfguidll::IDC_DOWNLOAD_DEMO,
                            1210,
                            wfguidll::IDC_DOWNLOAD_OVERLAY,
                            1211,
                            wfguidll::IDC_RESOURCE_STATUS,
                            9000});
}

// Base exchange first, then the page's own data, then the resource information.
void CPrtOResourceMgmt::DoDataExchange(CDataExchange* dx) {
  CWFPropertyPage::DoDataExchange(dx);
  UpdateCustomData();
  ExchangeResourceInfo(dx);
}
