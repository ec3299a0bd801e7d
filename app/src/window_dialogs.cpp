/*
 * The main frame's dialogs: a help base that hands each dialog's control-to-topic table to
 * WinHelp, plus dialogs for column choice, window naming, the open windows list, printer filters
 * and stored filters. The filter dialog is table driven: kPatternEdits and kFlagBoxes pair each
 * control with a WINDOWFILTER member through member pointers, so show() and read() copy every
 * field in one loop each. Save, Restore and Delete open the stored-filter dialogs, which work on
 * the filter key the application hands out. Change handlers on some edits strip the first
 * disallowed character and say why.
 */
#include "app/window_dialogs.h"

#include <cstring>
#include <vector>

#include "app/list_view.h"
#include "app/main_frame.h"
#include "app/wf_app.h"
#include "app/window_list.h"
#include "framework/controls.h"
#include "framework/dc.h"
#include "framework/ddx.h"
#include "framework/shell_calls.h"
#include "registry_values.h"
#include "wfresdll_ids.h"

namespace {

// helpPath joins this to the program directory, or uses the bare name when there is none.
constexpr const char* kHelpFile = "WRENFLD.HLP";
// Passed to LimitText on the window name edit.
constexpr int kWindowNameChars = 128;

// Pairs of control id and help topic, closed by a 0,0 pair; the whole array goes to WinHelp for
// both F1 and right-click help.
const DWORD kColumnsHelp[] = {wfresdll::IDC_COLUMN_MODEL,
                              1702,
                              wfresdll::IDC_COLUMN_CONNECTION,
                              1700,
                              wfresdll::IDC_COLUMN_STATUS,
                              1704,
                              wfresdll::IDC_COLUMN_ADAPTER_TYPE,
                              1705,
                              wfresdll::IDC_COLUMN_NETWORK_ADDRESS,
                              1701,
                              wfresdll::IDC_COLUMN_NETWARE_LOGIN,
                              1706,
                              wfresdll::IDC_COLUMN_CORLINK_NICKNAME,
                              1707,
                              wfresdll::IDC_COLUMN_TCP_IP_HOSTNAME,
                              1708,
                              0,
                              0};
const DWORD kWindowNameHelp[] = {wfresdll::IDC_WINDOW_NAME, 600, 0, 0};
// A label and its edit share one topic, so either brings up the same help; the group boxes all
// share one topic.
const DWORD kFilterHelp[] = {wfresdll::IDC_SHOW_LOCAL,
                             700,
                             wfresdll::IDC_SHOW_NETWORK,
                             701,
                             wfresdll::IDC_SHOW_MISSING,
                             728,
                             wfresdll::IDC_BIDI_ONLY,
                             703,
                             wfresdll::IDC_PARALLEL,
                             710,
                             wfresdll::IDC_SERIAL,
                             711,
                             wfresdll::IDC_CONNECTION_PATTERN,
                             712,
                             wfresdll::IDC_CONNECTION_PATTERN_LABEL,
                             712,
                             wfresdll::IDC_FILTER_DELETE,
                             713,
                             wfresdll::IDC_PORTBAY,
                             714,
                             wfresdll::IDC_NICKNAME_PATTERN,
                             715,
                             wfresdll::IDC_NICKNAME_PATTERN_LABEL,
                             715,
                             wfresdll::IDC_PORTBAY_XL,
                             716,
                             wfresdll::IDC_LOGIN_PATTERN,
                             717,
                             wfresdll::IDC_LOGIN_PATTERN_LABEL,
                             717,
                             wfresdll::IDC_ADDRESS_PATTERN,
                             718,
                             wfresdll::IDC_ADDRESS_PATTERN_LABEL,
                             718,
                             wfresdll::IDC_NAME_PATTERN,
                             719,
                             wfresdll::IDC_NAME_PATTERN_LABEL,
                             719,
                             wfresdll::IDC_FILTER_RESTORE,
                             720,
                             wfresdll::IDC_FILTER_SAVE,
                             721,
                             wfresdll::IDC_HOST_PATTERN,
                             722,
                             wfresdll::IDC_HOST_PATTERN_LABEL,
                             722,
                             wfresdll::IDC_FILTER_DEFAULTS,
                             723,
                             wfresdll::IDC_SHOW_GROUP,
                             9000,
                             wfresdll::IDC_MATCHING_GROUP,
                             9000,
                             wfresdll::IDC_ADAPTERS_GROUP,
                             9000,
                             wfresdll::IDC_INTEGRATED_GROUP,
                             9000,
                             wfresdll::IDC_PORTBAY_GROUP,
                             9000,
                             wfresdll::IDC_STORED_FILTERS_GROUP,
                             9000,
                             1155,
                             9000,
                             0,
                             0};
// Entry i is the box for column i+1, the numbering the constructor and DoDataExchange both rely
// on.
const UINT kColumnBoxes[8] = {wfresdll::IDC_COLUMN_MODEL,
                              wfresdll::IDC_COLUMN_CONNECTION,
                              wfresdll::IDC_COLUMN_STATUS,
                              wfresdll::IDC_COLUMN_ADAPTER_TYPE,
                              wfresdll::IDC_COLUMN_NETWORK_ADDRESS,
                              wfresdll::IDC_COLUMN_NETWARE_LOGIN,
                              wfresdll::IDC_COLUMN_CORLINK_NICKNAME,
                              wfresdll::IDC_COLUMN_TCP_IP_HOSTNAME};

// The pattern edits: control, label, limit, field.
struct PatternEdit {
  UINT id;
  UINT label;
  // Maximum characters, applied with LimitText in CFilterDlg::OnInitDialog.
  int limit;
  // Member pointer that lets show() and read() reach the text without naming the field.
  CString WINDOWFILTER::*field;
};
// Adding a pattern field to the dialog means one row here; the help map is separate and needs its
// own entry.
const PatternEdit kPatternEdits[] = {
    {IDC_NAME_PATTERN, wfresdll::IDC_NAME_PATTERN_LABEL, 80, &WINDOWFILTER::name},
    {IDC_CONNECTION_PATTERN, wfresdll::IDC_CONNECTION_PATTERN_LABEL, 80, &WINDOWFILTER::connection},
    {IDC_ADDRESS_PATTERN, wfresdll::IDC_ADDRESS_PATTERN_LABEL, 12, &WINDOWFILTER::netAddress},
    {IDC_LOGIN_PATTERN, wfresdll::IDC_LOGIN_PATTERN_LABEL, 43, &WINDOWFILTER::nwLogin},
    {IDC_NICKNAME_PATTERN, wfresdll::IDC_NICKNAME_PATTERN_LABEL, 24, &WINDOWFILTER::clNickname},
    {IDC_HOST_PATTERN, wfresdll::IDC_HOST_PATTERN_LABEL, 79, &WINDOWFILTER::tcpHost},
};
struct FlagBox {
  UINT id;
  BOOL WINDOWFILTER::*field;
};
// show() checks each box from its flag and read() sets each flag from its box.
const FlagBox kFlagBoxes[] = {
    {IDC_SHOW_LOCAL, &WINDOWFILTER::showLocal},
    {IDC_SHOW_NETWORK, &WINDOWFILTER::showNetwork},
    {IDC_SHOW_MISSING, &WINDOWFILTER::showMissing},
    {IDC_BIDI_ONLY, &WINDOWFILTER::bidiOnly},
    {IDC_PORTBAY, &WINDOWFILTER::portbay},
    {IDC_PORTBAY_XL, &WINDOWFILTER::portbayXL},
    {IDC_SERIAL, &WINDOWFILTER::serial},
    {IDC_PARALLEL, &WINDOWFILTER::parallel},
};

// The load result is ignored; callers get whatever text the CString holds afterwards.
CString loadString(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

// Both the text and the caption are resource ids; returns the button MessageBox reports, and with
// no owner the box is ownerless.
int ask(CWnd* owner, UINT text, UINT caption, UINT type) {
  return MessageBox(owner ? owner->GetSafeHwnd() : 0, loadString(text), loadString(caption), type);
}

// Turns a character count into pixels for horizontal extents; 6 is used when the metrics report no
// width, so 40 characters give 240.
int averageCharWidth(CWnd* window) {
  CClientDC dc(window);
  TEXTMETRIC metrics{};
  dc.GetTextMetrics(&metrics);
  return metrics.tmAveCharWidth > 0 ? metrics.tmAveCharWidth : 6;
}

// Null when no CWFApp exists, which every caller checks.
CWFWindowList* dialogsWindowList() {
  CWFApp* app = WFGetWFApp();
  return app ? app->GetWFWindowList() : nullptr;
}

// Takes the first forbidden character out of an edit, tells why, and puts
// the caret at the end; false when the text was clean.
bool removeFirstOf(CDialog& dialog, UINT id, const char* allowed, const char* forbidden, UINT message,
                   UINT caption) {
  CString text;
  dialog.GetDlgItemText(static_cast<int>(id), text);
  const std::string value = text.str();
  // With `allowed` given, anything outside it is bad; otherwise only characters in `forbidden`
  // are. Example: "ab:c" with forbidden ":" gives at = 2 and the edit becomes "abc".
  const size_t at = allowed ? value.find_first_not_of(allowed) : value.find_first_of(forbidden);
  if (at == std::string::npos) return false;
  ask(&dialog, message, caption, MB_OK | MB_ICONEXCLAMATION);
  // Only the first bad character goes per call.
  const std::string cleaned = value.substr(0, at) + value.substr(at + 1);
  dialog.SetDlgItemText(static_cast<int>(id), cleaned.c_str());
  if (auto* edit = dynamic_cast<CEdit*>(dialog.GetDlgItem(static_cast<int>(id)))) edit->SetSel(-1, -1);
  return true;
}

}  // namespace

// ---- Context help ----

BEGIN_MESSAGE_MAP(CWFHelpDialog, CDialog)
ON_MESSAGE(WM_HELP, OnHelp)
ON_MESSAGE(WM_CONTEXTMENU, OnHelpContextMenu)
END_MESSAGE_MAP()

namespace {
// E.g. program directory "/opt/wf" gives "/opt/wf/WRENFLD.HLP".
CString helpPath() {
  WFAppServices* app = WFGetApp();
  const std::string dir = app && app->GetProgramDirectory() ? app->GetProgramDirectory() : "";
  return CString((dir.empty() ? std::string(kHelpFile) : dir + "/" + kHelpFile).c_str());
}
}  // namespace

// The control the user asked about gets the popup; m_helpIds is the table given to the
// constructor.
LRESULT CWFHelpDialog::OnHelp(WPARAM, LPARAM helpInfo) {
  const auto* info = reinterpret_cast<const HELPINFO*>(helpInfo);
  WinHelp(info ? info->hItemHandle : 0, helpPath(), HELP_WM_HELP,
          reinterpret_cast<std::uintptr_t>(m_helpIds));
  return 0;
}

// wParam is the window that was right-clicked.
LRESULT CWFHelpDialog::OnHelpContextMenu(WPARAM window, LPARAM) {
  WinHelp(static_cast<HWND>(window), helpPath(), HELP_CONTEXTMENU,
          reinterpret_cast<std::uintptr_t>(m_helpIds));
  return 0;
}

// ---- Select Columns ----

CSelectColumnsDlg::CSelectColumnsDlg(CWFListView* view, CWnd* parent)
    : CWFHelpDialog(IDD_SELECT_COLUMNS, parent, kColumnsHelp) {
  // Columns are numbered 1 to 8 and stored from index 0; with no view every box starts unchecked.
  for (int column = 1; column <= 8; ++column) m_columns[column - 1] = view && view->ColumnShown(column);
}

void CSelectColumnsDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  // Runs in both directions: it fills the boxes at start and reads them back on OK.
  for (int i = 0; i < 8; ++i) DDX_Check(dx, static_cast<int>(kColumnBoxes[i]), m_columns[i]);
}

// ---- Window Name ----

BEGIN_MESSAGE_MAP(CWindowNameDlg, CWFHelpDialog)
ON_EN_CHANGE(IDC_WINDOW_NAME, OnNameChange)
END_MESSAGE_MAP()

CWindowNameDlg::CWindowNameDlg(CWnd* parent, const CString& name)
    : CWFHelpDialog(IDD_WINDOW_NAME, parent, kWindowNameHelp), m_name(name) {}

BOOL CWindowNameDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (auto* edit = dynamic_cast<CEdit*>(GetDlgItem(IDC_WINDOW_NAME))) edit->LimitText(kWindowNameChars);
  return TRUE;
}

void CWindowNameDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_WINDOW_NAME, m_name);
}

void CWindowNameDlg::OnNameChange() {
  // Characters not allowed in a window name; each change removes the first found.
  removeFirstOf(*this, IDC_WINDOW_NAME, nullptr, "\"<>*|\\:/,", wfresdll::IDS_BAD_WINDOW_NAME,
                wfresdll::IDS_PRODUCT);
}

void CWindowNameDlg::OnOK() {
  if (!UpdateData(TRUE)) return;
  CWFApp* app = WFGetWFApp();
  // An empty name is replaced by "<product title> - <new window name>" and accepted without the
  // duplicate checks below.
  if (m_name.IsEmpty()) {
    if (app) {
      m_name = loadString(wfresdll::IDS_PRODUCT_TITLE) + " - " + app->GetNewWindowName();
      app->SetWindowCount(app->GetWindowCount() - 1);  // the number stays free
    }
    // Shown in the edit too, so the name the caller reads matches what was displayed.
    SetDlgItemText(IDC_WINDOW_NAME, m_name);
    EndDialog(IDOK);
    return;
  }
  // A name can clash both with a stored window configuration and with an open window; each clash
  // is handled separately after one confirmation.
  const BOOL stored = app && app->IsDuplicateWindowName(m_name);
  CWFWindowList* windows = dialogsWindowList();
  const BOOL open = windows && windows->FindWindowA(m_name);
  if (stored || open) {
    // Cancel leaves the dialog open for another name.
    if (ask(this, wfresdll::IDS_WINDOW_EXISTS, wfresdll::IDS_PRODUCT, MB_OKCANCEL | MB_ICONEXCLAMATION) !=
        IDOK)
      return;
    // `stored` is only TRUE when app is non-null.
    if (stored) app->CleanUpRegistry(m_name);
    // The caller sees m_replace and deals with the open window of that name.
    if (open) m_replace = TRUE;
  }
  EndDialog(IDOK);
}

// ---- Wrenfield Windows ----

BOOL CWindowsDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  auto* list = dynamic_cast<CListBox*>(GetDlgItem(IDC_WINDOWS_LIST));
  CWFWindowList* windows = dialogsWindowList();
  if (list && windows) {
    int longest = 0;
    for (CMainFrame* window : windows->Windows()) {
      const CString title = window->GetTitle();
      list->AddString(title);
      longest = std::max(longest, title.GetLength());
    }
    // Lets the list scroll sideways far enough for the longest title, e.g. 30 characters at width
    // 7 give 210 pixels.
    list->SetHorizontalExtent(averageCharWidth(list) * longest);
    // The first title starts selected, so OK without a click picks it.
    if (list->GetCount() > 0) list->SetCurSel(0);
  }
  return TRUE;
}

void CWindowsDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  // m_index receives the selected row, in the order the window list gave the titles.
  DDX_LBIndex(dx, IDC_WINDOWS_LIST, m_index);
}

// ---- Filter Printers ----

BEGIN_MESSAGE_MAP(CFilterDlg, CWFHelpDialog)
ON_EN_CHANGE(IDC_ADDRESS_PATTERN, OnAddressChange)
ON_EN_CHANGE(IDC_LOGIN_PATTERN, OnLoginChange)
ON_BN_CLICKED(IDC_FILTER_DEFAULTS, OnDefaults)
ON_BN_CLICKED(IDC_FILTER_SAVE, OnSave)
ON_BN_CLICKED(IDC_FILTER_RESTORE, OnRestore)
ON_BN_CLICKED(IDC_FILTER_DELETE, OnDelete)
END_MESSAGE_MAP()

CFilterDlg::CFilterDlg(CMainFrame* parent)
    : CWFHelpDialog(IDD_FILTER, parent, kFilterHelp), m_pFrame(parent) {}

BOOL CFilterDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  for (const PatternEdit& pattern : kPatternEdits)
    if (auto* edit = dynamic_cast<CEdit*>(GetDlgItem(static_cast<int>(pattern.id))))
      edit->LimitText(pattern.limit);
  // Without a frame, a default-constructed filter is shown.
  show(m_pFrame ? m_pFrame->GetFilter() : WINDOWFILTER{});
  return TRUE;
}

void CFilterDlg::show(const WINDOWFILTER& filter) {
  for (const PatternEdit& pattern : kPatternEdits)
    SetDlgItemText(static_cast<int>(pattern.id), filter.*pattern.field);
  for (const FlagBox& box : kFlagBoxes)
    CheckDlgButton(static_cast<int>(box.id), filter.*box.field ? BST_CHECKED : BST_UNCHECKED);
  CWFApp* app = WFGetWFApp();
  const UINT nets = app ? app->GetNetsAvailable() : 0;
  // A criterion with no usable network is shown as "*" and greyed out, together with its label.
  auto unavailable = [this](UINT id, UINT label) {
    SetDlgItemText(static_cast<int>(id), "*");
    if (CWnd* edit = GetDlgItem(static_cast<int>(id))) edit->EnableWindow(FALSE);
    if (CWnd* text = GetDlgItem(static_cast<int>(label))) text->EnableWindow(FALSE);
  };
  // Bits of the available-nets mask: 0x2 keeps the host pattern, 0x1 the login pattern, either 0x4
  // or 0x8 the nickname, and any bit the address. E.g. nets = 0x1 greys host and nickname but
  // leaves login and address enabled.
  if (!(nets & 0x2)) unavailable(IDC_HOST_PATTERN, wfresdll::IDC_HOST_PATTERN_LABEL);
  if (!(nets & 0x1)) unavailable(IDC_LOGIN_PATTERN, wfresdll::IDC_LOGIN_PATTERN_LABEL);
  if (!(nets & 0xC)) unavailable(IDC_NICKNAME_PATTERN, wfresdll::IDC_NICKNAME_PATTERN_LABEL);
  if (!nets) unavailable(IDC_ADDRESS_PATTERN, wfresdll::IDC_ADDRESS_PATTERN_LABEL);
}

WINDOWFILTER CFilterDlg::read() {
  // Fields outside the two tables keep their default-constructed values.
  WINDOWFILTER filter;
  for (const PatternEdit& pattern : kPatternEdits)
    GetDlgItemText(static_cast<int>(pattern.id), filter.*pattern.field);
  for (const FlagBox& box : kFlagBoxes)
    filter.*box.field = IsDlgButtonChecked(static_cast<int>(box.id)) == BST_CHECKED;
  return filter;
}

void CFilterDlg::OnAddressChange() {
  // Whitelist: hexadecimal digits in upper case and '*'; a lower-case letter is removed like any
  // other character.
  removeFirstOf(*this, IDC_ADDRESS_PATTERN, "01234567890ABCDEF*", nullptr, wfresdll::IDS_BAD_ADDRESS,
                wfresdll::IDS_FILTER_CAPTION);
}

void CFilterDlg::OnLoginChange() {
  // Blacklist for login patterns.
  removeFirstOf(*this, IDC_LOGIN_PATTERN, nullptr, "\\/:;,?=<>+[]\"|", wfresdll::IDS_BAD_LOGIN,
                wfresdll::IDS_FILTER_CAPTION);
}

void CFilterDlg::OnDefaults() {
  // The frame's filter is reset at once, before OK or Cancel, and the controls show a
  // default-constructed filter.
  if (m_pFrame) m_pFrame->GetFilter().SetDefaults();
  show(WINDOWFILTER{});
}

void CFilterDlg::OnSave() {
  // Read before the save dialog opens, so what is stored is what the controls show, not the
  // frame's filter.
  const WINDOWFILTER values = read();
  CSaveFilterDlg save(this);
  if (save.DoModal() != IDOK) return;
  CWFApp* app = WFGetWFApp();
  wf::app::Key filters;
  if (app) *filters.out() = app->GetFilterKey();
  // With no application or no key, nothing is written and nothing is said.
  if (filters) WriteFilter(filters.get(), save.m_name, values);
}

// TRUE after warning the user that none are stored, so Restore and Delete stop before opening
// their dialogs.
BOOL CFilterDlg::noStoredFilters() {
  CWFApp* app = WFGetWFApp();
  if (app && app->GetStoredFilterCount() > 0) return FALSE;
  ask(this, wfresdll::IDS_NO_FILTERS, wfresdll::IDS_WARNING, MB_OK | MB_ICONEXCLAMATION);
  return TRUE;
}

void CFilterDlg::OnRestore() {
  if (noStoredFilters()) return;
  CRestoreFilterDlg restore(this);
  if (restore.DoModal() != IDOK) return;
  CWFApp* app = WFGetWFApp();
  wf::app::Key filters;
  if (app) *filters.out() = app->GetFilterKey();
  if (!filters) {
    // The controls stay as they were.
    ask(this, wfresdll::IDS_REGISTRY_DEFAULTS, wfresdll::IDS_WARNING, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  WINDOWFILTER stored;
  ReadFilter(filters.get(), restore.m_name, stored);
  // Only the controls change; the frame gets the filter on OK.
  show(stored);
}

void CFilterDlg::OnDelete() {
  if (noStoredFilters()) return;
  CDeleteFiltersDlg remove(this);
  // The result is ignored; the controls keep their values.
  remove.DoModal();
}

void CFilterDlg::OnOK() {
  // The only place the dialog's contents reach the frame.
  if (m_pFrame) m_pFrame->GetFilter() = read();
  EndDialog(IDOK);
}

// ---- Stored filters ----

namespace {
// The stored names, the first selected when `select`; the sideways extent
// covers the longest.
void fillNames(CListBox* list, bool select) {
  CWFApp* app = WFGetWFApp();
  if (!list || !app) return;
  // FillFilterNames returns the longest name's length; 0 leaves the extent as it was.
  const int longest = app->FillFilterNames(list);
  if (longest > 0) list->SetHorizontalExtent(averageCharWidth(list) * longest);
  if (select && list->GetCount() > 0) list->SetCurSel(0);
}
}  // namespace

BOOL CRestoreFilterDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // Restore preselects the first name; Delete, which takes several, starts with none.
  fillNames(dynamic_cast<CListBox*>(GetDlgItem(IDC_RESTORE_LIST)), true);
  return TRUE;
}

void CRestoreFilterDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  // Only on OK; with no selection m_name keeps its value.
  if (!dx->m_bSaveAndValidate) return;
  auto* list = dynamic_cast<CListBox*>(GetDlgItem(IDC_RESTORE_LIST));
  if (list && list->GetCurSel() >= 0) list->GetText(list->GetCurSel(), m_name);
}

BOOL CDeleteFiltersDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  fillNames(dynamic_cast<CListBox*>(GetDlgItem(IDC_DELETE_LIST)), false);
  return TRUE;
}

void CDeleteFiltersDlg::OnOK() {
  auto* list = dynamic_cast<CListBox*>(GetDlgItem(IDC_DELETE_LIST));
  CWFApp* app = WFGetWFApp();
  wf::app::Key filters;
  if (app) *filters.out() = app->GetFilterKey();
  if (list && filters && list->GetSelCount() > 0) {
    // All selected indices are collected first; deleting registry keys does not change the list
    // box, so they stay valid.
    std::vector<int> chosen(static_cast<size_t>(list->GetSelCount()));
    list->GetSelItems(static_cast<int>(chosen.size()), chosen.data());
    for (int index : chosen) {
      CString name;
      list->GetText(index, name);
      RegDeleteKeyA(filters.get(), name);  // one already gone changes nothing
    }
  }
  EndDialog(IDOK);
}

BOOL CSaveFilterDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  GotoDlgCtrl(GetDlgItem(IDC_FILTER_NAME));
  // FALSE because focus was set here; returning TRUE would let the dialog move it to its first
  // control.
  return FALSE;
}

void CSaveFilterDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_FILTER_NAME, m_name);
}

void CSaveFilterDlg::OnOK() {
  if (!UpdateData(TRUE)) return;
  // A backslash would name a key below another.
  if (m_name.IsEmpty() || std::strchr(m_name, '\\')) return;
  CWFApp* app = WFGetWFApp();
  // An existing name is overwritten only after OK in the warning; Cancel keeps the dialog open.
  if (app && app->DoesFilterExist(m_name) &&
      ask(this, wfresdll::IDS_FILTER_EXISTS, wfresdll::IDS_WARNING, MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK)
    return;
  EndDialog(IDOK);
}
