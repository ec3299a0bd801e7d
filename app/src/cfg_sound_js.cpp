// The settings sheet's Sound Setup and Job Statistics pages, and Delete Jobs.
#include <strings.h>

#include <algorithm>
#include <cstdio>

#include "app/cfg_sheet.h"
#include "app/wf_app.h"
#include "common/browse.h"
#include "framework/control_styles.h"
#include "framework/controls.h"
#include "framework/ddx.h"
#include "framework/file_dialog.h"
#include "framework/shell_calls.h"
#include "wfresdll_ids.h"

namespace {

constexpr const char* kSoundJsMainHelp = "WRENFLD.HLP";
// Used both as the edit box limit and as the DDV check for the statistics file name.
constexpr int kFileLimit = 260;
// Upper end of the year up-down; the lower end is 1.
constexpr int kLastYear = 3000;

// A typed day or year outside the up-down's range counts as its nearest end.
int clampedPos(const CSpinButtonCtrl& spin) {
  int lower = 0, upper = 0;
  spin.GetRange(lower, upper);
  // min and max make a reversed range work too: with range 1..3000 a typed 5000 reads as 3000 and
  // 0 reads as 1.
  return std::clamp(spin.GetPos(), std::min(lower, upper), std::max(lower, upper));
}

CString loadedSoundJsText(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

// The directory part of a wave file, with its separator; "/" and "\" both count.
CString directoryOf(const CString& file) {
  const std::string path = file.str();
  // "C:\snd\a.wav" gives "C:\snd\", while a bare "a.wav" gives an empty directory.
  const std::size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? CString() : CString(path.substr(0, cut + 1).c_str());
}

CString nameOf(const CString& file) {
  const std::string path = file.str();
  // "C:\snd\a.wav" gives "a.wav"; a name with no separator comes back whole.
  const std::size_t cut = path.find_last_of("\\/");
  return CString((cut == std::string::npos ? path : path.substr(cut + 1)).c_str());
}

}  // namespace

// ---- Sound Setup ----

struct CSoundPage::Entry {
  // One per event list item, held in the item's data; freeEntries deletes it.
  int event = 0;
  CString file;
};

BEGIN_MESSAGE_MAP(CSoundPage, CWFPropertyPage)
ON_LBN_SELCHANGE(IDC_SND_EVENTS, OnEventChanged)
ON_CBN_SELENDOK(IDC_SND_FILES, OnSoundChosen)
ON_BN_CLICKED(IDC_SND_BROWSE, OnBrowse)
ON_BN_CLICKED(IDC_SND_PLAY, OnPlay)
ON_BN_CLICKED(IDC_SND_ENABLE, OnEnable)
ON_BN_CLICKED(IDC_SND_DEFAULTS, OnDefaults)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CSoundPage::CSoundPage() : CWFCfgPage(IDD_CFG_SOUND, kSoundJsMainHelp) {}

BOOL CSoundPage::OnInitDialog() {
  // open() fills the event list and sound controls before the base OnInitDialog runs.
  open();
  CWFApp* app = WFGetWFApp();
  for (int i = 0; i < kEvents; ++i)
    m_files[static_cast<std::size_t>(i)] = app ? app->GetWaveFile(i).GetPath() : "";
  return CWFPropertyPage::OnInitDialog();
}

void CSoundPage::open() {
  CWFApp* app = WFGetWFApp();
  auto* events = static_cast<CListBox*>(GetDlgItem(IDC_SND_EVENTS));
  if (!app || !events) return;
  // Entries from an earlier fill, as after Defaults, are freed before their items are removed.
  freeEntries();
  events->ResetContent();
  for (int i = 0; i < kEvents; ++i) {
    CString name;
    // A name whose string resource fails to load falls back to the app's event name.
    if (!name.LoadString(app->GetWaveEventID(i))) name = app->GetWaveEventName(i);
    const int at = events->AddString(name);
    // The entry keeps its event index, so refreshFromEntries does not depend on the item's
    // position in the list.
    events->SetItemData(at, reinterpret_cast<DWORD_PTR>(new Entry{i, app->GetWaveFile(i).GetPath()}));
  }
  events->SetCurSel(0);
  if (Entry* entry = selectedEntry()) showFile(entry->file);
  // The "Was" copy is reset too, so after Defaults Cancel returns to the state shown now.
  m_bEnabled = m_bEnabledWas = app->GetSoundEnabled();
  CheckDlgButton(IDC_SND_ENABLE, m_bEnabled ? 1 : 0);
  enableSoundButtons();
}

CSoundPage::Entry* CSoundPage::selectedEntry() const {
  auto* events = static_cast<CListBox*>(GetDlgItem(IDC_SND_EVENTS));
  if (!events || events->GetCurSel() < 0) return nullptr;
  return reinterpret_cast<Entry*>(events->GetItemData(events->GetCurSel()));
}

void CSoundPage::showFile(const CString& file) {
  auto* sounds = static_cast<CComboBox*>(GetDlgItem(IDC_SND_FILES));
  if (!sounds) return;
  sounds->ResetContent();
  const CString none = loadedSoundJsText(wfresdll::IDS_NONE);
  // The "none" file shows just the "none" item.
  if (file == none) {
    sounds->AddString(none);
    sounds->SetCurSel(0);
    return;
  }
  const CString directory = directoryOf(file);
  // A file in "C:\snd\" lists "C:\snd\*.WAV"; one with no directory lists "*.WAV". The buffer is
  // writable because DlgDirListComboBox may rewrite it.
  std::string wanted = (directory.IsEmpty() ? std::string() : directory.str()) + "*.WAV";
  DlgDirListComboBox(wanted.data(), IDC_SND_FILES, IDC_SND_DIRECTORY, DDL_READWRITE);
  // Inserted after the listing, so index 0 is always "none" and an unmatched name falls back to
  // it.
  sounds->InsertString(0, none);
  // The combo holds bare names, so only the file's name part is matched.
  const int match = sounds->FindStringExact(-1, nameOf(file));
  sounds->SetCurSel(match >= 0 ? match : 0);
}

void CSoundPage::refreshFromEntries() {
  auto* events = static_cast<CListBox*>(GetDlgItem(IDC_SND_EVENTS));
  if (!events) return;
  for (int i = 0; i < events->GetCount(); ++i) {
    const auto* entry = reinterpret_cast<const Entry*>(events->GetItemData(i));
    // Entries with an event index outside 0..kEvents-1 are ignored.
    if (entry && entry->event >= 0 && entry->event < kEvents)
      m_files[static_cast<std::size_t>(entry->event)] = entry->file;
  }
}

void CSoundPage::freeEntries() {
  auto* events = static_cast<CListBox*>(GetDlgItem(IDC_SND_EVENTS));
  if (!events) return;
  for (int i = 0; i < events->GetCount(); ++i) {
    delete reinterpret_cast<Entry*>(events->GetItemData(i));
    // Zeroed data makes a second freeEntries, as from OnDestroy after open, delete nothing twice.
    events->SetItemData(i, 0);
  }
}

void CSoundPage::enableSoundButtons() {
  if (CWnd* browse = GetDlgItem(IDC_SND_BROWSE)) browse->EnableWindow(m_bEnabled);
  if (CWnd* play = GetDlgItem(IDC_SND_PLAY)) play->EnableWindow(m_bEnabled);
}

void CSoundPage::DoDataExchange(CDataExchange* dx) {
  CWFPropertyPage::DoDataExchange(dx);
  DDX_Check(dx, IDC_SND_ENABLE, m_bEnabled);
}

const DWORD* CSoundPage::GetHelpIDs() {
  static const DWORD ids[] = {wfresdll::IDC_SND_EVENTS,
                              800,
                              wfresdll::IDC_SND_FILES,
                              801,
                              wfresdll::IDC_SND_DIRECTORY,
                              806,
                              wfresdll::IDC_SND_DIRECTORY_LABEL,
                              806,
                              wfresdll::IDC_SND_ENABLE,
                              802,
                              wfresdll::IDC_SND_PLAY,
                              803,
                              wfresdll::IDC_SND_BROWSE,
                              804,
                              wfresdll::IDC_SND_DEFAULTS,
                              805,
                              ID_APPLY_NOW,
                              9001,
                              IDHELP,
                              9002,
                              0,
                              0};
  return ids;
}

void CSoundPage::OnEventChanged() {
  if (Entry* entry = selectedEntry()) showFile(entry->file);
}

void CSoundPage::OnSoundChosen() {
  auto* sounds = static_cast<CComboBox*>(GetDlgItem(IDC_SND_FILES));
  Entry* entry = selectedEntry();
  if (!sounds || !entry || sounds->GetCurSel() < 0) return;
  CString chosen;
  sounds->GetLBText(sounds->GetCurSel(), chosen);
  const CString directory = directoryOf(entry->file);
  // The chosen name replaces the old file's name and keeps its directory: "C:\snd\old.wav" plus
  // "new.wav" gives "C:\snd\new.wav"; with no directory the name stands alone.
  entry->file =
      directory.IsEmpty() && chosen == loadedSoundJsText(wfresdll::IDS_NONE) ? chosen : directory + chosen;
  // Copies every entry into m_files so the next Apply stores the change.
  refreshFromEntries();
  OnChanged();
}

void CSoundPage::OnBrowse() {
  if (Entry* entry = selectedEntry()) {
    const CString filter = loadedSoundJsText(wfresdll::IDS_WAVE_FILTER);
    const CString name = nameOf(entry->file);
    CFileDialog browse(
        TRUE, "WAV", name,
        OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_NONETWORKBUTTON,
        filter, this);
    if (browse.DoModal() == IDOK) {
      entry->file = browse.GetPathName();
      showFile(entry->file);
      refreshFromEntries();
    }
  }
  // Runs even when nothing was selected or the browse was cancelled.
  OnChanged();
}

void CSoundPage::OnPlay() {
  if (Entry* entry = selectedEntry())
    PlaySound(entry->file, nullptr, SND_ASYNC | SND_FILENAME | SND_NODEFAULT);
}

void CSoundPage::OnEnable() {
  OnChanged();
  enableSoundButtons();
}

void CSoundPage::OnDefaults() {
  if (CWFApp* app = WFGetWFApp()) app->SetWaveDefaults();
  // Defaults are stored in the app at once, so a later Revert, which rereads the app's files,
  // keeps them.
  open();
  refreshFromEntries();
}

void CSoundPage::Apply() {
  CWFApp* app = WFGetWFApp();
  if (!app) return;
  app->SetSoundEnabled(m_bEnabled);
  for (int i = 0; i < kEvents; ++i) app->SetWaveFile(i, CFilename(m_files[static_cast<std::size_t>(i)]));
}

void CSoundPage::Remember() {
  m_bEnabledWas = m_bEnabled;
  // Files have no "Was" copy: Revert rereads them from the app instead.
  refreshFromEntries();
}

void CSoundPage::Revert() {
  m_bEnabled = m_bEnabledWas;
  CWFApp* app = WFGetWFApp();
  for (int i = 0; i < kEvents; ++i)
    m_files[static_cast<std::size_t>(i)] = app ? app->GetWaveFile(i).GetPath() : "";
  Apply();
}

void CSoundPage::OnDestroy() {
  // Entries are freed while the list box still exists to hand back their data.
  freeEntries();
  CWFPropertyPage::OnDestroy();
}

// ---- Job Statistics ----

BEGIN_MESSAGE_MAP(CJobStatsPage, CWFPropertyPage)
ON_BN_CLICKED(IDC_JS_TRACKING, OnChanged)
ON_BN_CLICKED(IDC_JS_BOUNDED, OnBounded)
ON_EN_CHANGE(IDC_JS_SIZE, OnSizeChanged)
ON_BN_CLICKED(IDC_JS_BROWSE, OnBrowse)
ON_BN_CLICKED(IDC_JS_DELETE, OnDeleteJobs)
END_MESSAGE_MAP()

CJobStatsPage::CJobStatsPage() : CWFCfgPage(IDD_CFG_JOBSTATS, kSoundJsMainHelp) {
  // Without an app the members keep their initial values.
  if (CWFApp* app = WFGetWFApp()) {
    m_bTracking = m_bTrackingWas = app->GetJSTracking();
    m_strFile = m_strFileWas = app->GetJSFilename();
    m_bBounded = m_bBoundedWas = app->GetJSFileBounded();
    m_nSize = m_nSizeWas = app->GetJSMaxSize();
  }
}

BOOL CJobStatsPage::OnInitDialog() {
  CWFPropertyPage::OnInitDialog();
  // The edit limit matches the DDV_MaxChars check below.
  if (auto* file = static_cast<CEdit*>(GetDlgItem(IDC_JS_FILE))) file->LimitText(kFileLimit);
  enableSize();
  return TRUE;
}

void CJobStatsPage::enableSize() {
  // The size box and controls 1078 and 1079 are enabled only while the file is bounded.
  for (UINT id : {1078u, IDC_JS_SIZE, 1079u})
    if (CWnd* control = GetDlgItem(id)) control->EnableWindow(m_bBounded);
}

void CJobStatsPage::DoDataExchange(CDataExchange* dx) {
  CWFPropertyPage::DoDataExchange(dx);
  DDX_Check(dx, IDC_JS_TRACKING, m_bTracking);
  DDX_Text(dx, IDC_JS_FILE, m_strFile);
  DDV_MaxChars(dx, m_strFile, kFileLimit);
  DDX_Check(dx, IDC_JS_BOUNDED, m_bBounded);
  // The size is read and shown only while bounded; otherwise m_nSize keeps what OnBounded left.
  if (m_bBounded) DDX_Text(dx, IDC_JS_SIZE, m_nSize);
}

const DWORD* CJobStatsPage::GetHelpIDs() {
  static const DWORD ids[] = {wfresdll::IDC_JS_TRACKING,
                              300,
                              wfresdll::IDC_JS_FILE,
                              301,
                              wfresdll::IDC_JS_FILE_LABEL,
                              301,
                              wfresdll::IDC_JS_BROWSE,
                              302,
                              wfresdll::IDC_JS_BOUNDED,
                              303,
                              wfresdll::IDC_JS_SIZE,
                              304,
                              wfresdll::IDC_JS_SIZE_LABEL,
                              304,
                              wfresdll::IDC_JS_SIZE_UNIT,
                              304,
                              wfresdll::IDC_JS_DELETE,
                              305,
                              wfresdll::IDC_JS_DEFAULTS_GROUP,
                              9000,
                              wfresdll::IDC_JS_FILE_GROUP,
                              9000,
                              ID_APPLY_NOW,
                              9001,
                              IDHELP,
                              9002,
                              0,
                              0};
  return ids;
}

void CJobStatsPage::OnBounded() {
  OnChanged();
  enableSize();
  // OnChanged has already read the check box; unchecking sets the size to 0, and checking again
  // does not bring back the old size.
  if (!m_bBounded) m_nSize = 0;
}

void CJobStatsPage::OnSizeChanged() {
  CString text;
  GetDlgItemText(IDC_JS_SIZE, text);
  // Any '-' is refused: a beep, then the last accepted size goes back into the box. That
  // SetDlgItemText raises EN_CHANGE again, and the text is then free of '-'.
  if (text.Find('-') >= 0) {
    MessageBeep(MB_ICONEXCLAMATION);
    char size[16];
    std::snprintf(size, sizeof size, "%u", m_nSize);
    SetDlgItemText(IDC_JS_SIZE, size);
  }
  OnChanged();
}

void CJobStatsPage::OnBrowse() {
  const CString filter = loadedSoundJsText(wfresdll::IDS_JS_FILTER);
  CWFBrowse browse(TRUE, "txt", "*.txt", OFN_HIDEREADONLY, filter, kBrowseHelpId, this);
  browse.SetTitle(loadedSoundJsText(wfresdll::IDS_JS_TITLE));
  if (browse.DoModal() != IDOK) return;
  m_strFile = browse.GetPathName();
  UpdateData(FALSE);
}

void CJobStatsPage::OnDeleteJobs() {
  CDeleteJobsDlg dialog(this);
  // A cancelled dialog keeps any cut-off chosen before; the deletion waits for Apply.
  if (dialog.DoModal() == IDOK) m_deleteBefore = dialog.m_cutOff;
}

void CJobStatsPage::applyValues() {
  CWFApp* app = WFGetWFApp();
  if (!app) return;
  app->SetJSTracking(m_bTracking);
  app->SetJSFilename(m_strFile);
  app->SetJSFileBounded(m_bBounded);
  app->SetJSMaxSize(m_nSize);
}

void CJobStatsPage::Apply() {
  applyValues();
  CWFApp* app = WFGetWFApp();
  // Deletion is posted only when a cut-off was chosen, with the cut-off time as lParam.
  if (app && m_deleteBefore)
    ::PostMessage(app->GetJSFNotificationWindow(), WM_WF_JSFDELETEJOBS, 0,
                  static_cast<LPARAM>(m_deleteBefore));
}

void CJobStatsPage::Remember() {
  m_bTrackingWas = m_bTracking;
  m_strFileWas = m_strFile;
  m_bBoundedWas = m_bBounded;
  m_nSizeWas = m_nSize;
}

void CJobStatsPage::Revert() {
  m_bTracking = m_bTrackingWas;
  m_strFile = m_strFileWas;
  m_bBounded = m_bBoundedWas;
  m_nSize = m_nSizeWas;
  // Cancel deletes no jobs: the pending date goes only with Apply and OK.
  applyValues();
}

// ---- Delete Jobs ----

BEGIN_MESSAGE_MAP(CDeleteJobsDlg, CDialog)
ON_CBN_SELCHANGE(IDC_DJ_MONTH, OnMonthChanged)
ON_EN_CHANGE(IDC_DJ_YEAR, OnYearChanged)
ON_MESSAGE(WM_HELP, OnHelp)
ON_MESSAGE(WM_CONTEXTMENU, OnHelpContextMenu)
END_MESSAGE_MAP()

CDeleteJobsDlg::CDeleteJobsDlg(CWnd* parent) : CDialog(IDD_DELETE_JOBS, parent) {
  // The month names are the English ones of strings 141-152, as "%B" gives them in the C locale.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_mon counts from 0, so March (tm_mon 2) loads IDS_FIRST_MONTH + 2.
  m_strMonth = loadedSoundJsText(wfresdll::IDS_FIRST_MONTH + static_cast<UINT>(local.tm_mon));
  m_nDay = local.tm_mday;
  m_nYear = local.tm_year + 1900;
}

int CDeleteJobsDlg::DaysIn(int month, int year) {
  // Month counts from 1: February has 29 days in 2024 and 2000 but 28 in 1900 and 2023.
  if (month == 2) return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 29 : 28;
  if (month == 4 || month == 6 || month == 9 || month == 11) return 30;
  return 31;
}

BOOL CDeleteJobsDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // SETBUDDYINT writes the position into the buddy edit box, and UDS_WRAP wraps at either end of
  // the range.
  const DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER | UDS_WRAP | UDS_SETBUDDYINT | UDS_ALIGNRIGHT |
                      UDS_ARROWKEYS | UDS_NOTHOUSANDS;
  auto makeSpin = [&](CSpinButtonCtrl& spin, UINT id, UINT buddy, short lower, short upper, int pos) {
    spin.CreateEx(0, "msctls_updown32", "", style, 0, 0, 16, 16, GetSafeHwnd(), id);
    spin.SetBuddy(GetDlgItem(buddy));
    spin.SetRange(lower, upper);
    spin.SetPos(pos);
  };
  // Days start at 1..31 and fitDays then narrows them to the selected month.
  makeSpin(m_yearSpin, IDC_DJ_YEARSPIN, IDC_DJ_YEAR, 1, kLastYear, m_nYear);
  makeSpin(m_daySpin, IDC_DJ_DAYSPIN, IDC_DJ_DAY, 1, 31, m_nDay);
  if (auto* months = static_cast<CComboBox*>(GetDlgItem(IDC_DJ_MONTH))) {
    for (UINT i = 0; i < 12; ++i) months->AddString(loadedSoundJsText(wfresdll::IDS_FIRST_MONTH + i));
    // The current month is selected by matching the text loaded in the constructor.
    months->SetCurSel(months->FindStringExact(-1, m_strMonth));
  }
  fitDays();
  CenterWindow();
  return TRUE;
}

void CDeleteJobsDlg::fitDays() {
  auto* months = static_cast<CComboBox*>(GetDlgItem(IDC_DJ_MONTH));
  auto* days = static_cast<CSpinButtonCtrl*>(GetDlgItem(IDC_DJ_DAYSPIN));
  auto* years = static_cast<CSpinButtonCtrl*>(GetDlgItem(IDC_DJ_YEARSPIN));
  if (!months || !days || !years) return;
  // The combo index counts from 0 while DaysIn counts from 1. Example: February 2023 gives 28, so
  // a day of 31 becomes 28 and the range becomes 1..28.
  const int length = DaysIn(months->GetCurSel() + 1, clampedPos(*years));
  if (days->GetPos() > length) days->SetPos(length);
  days->SetRange(1, static_cast<short>(length));
}

void CDeleteJobsDlg::OnMonthChanged() {
  fitDays();
}

void CDeleteJobsDlg::OnYearChanged() {
  auto* months = static_cast<CComboBox*>(GetDlgItem(IDC_DJ_MONTH));
  // Only February's length depends on the year, so other months need no refit.
  if (months && months->GetCurSel() == 1) fitDays();
}

void CDeleteJobsDlg::OnOK() {
  auto* months = static_cast<CComboBox*>(GetDlgItem(IDC_DJ_MONTH));
  auto* days = static_cast<CSpinButtonCtrl*>(GetDlgItem(IDC_DJ_DAYSPIN));
  auto* years = static_cast<CSpinButtonCtrl*>(GetDlgItem(IDC_DJ_YEARSPIN));
  if (!months || !days || !years) return;
  m_nYear = clampedPos(*years);
  // A typed day past the month's end is cut to it, so 31 in April becomes 30.
  m_nDay = std::min(clampedPos(*days), DaysIn(months->GetCurSel() + 1, m_nYear));
  std::tm midnight{};
  midnight.tm_year = m_nYear - 1900;
  midnight.tm_mon = months->GetCurSel();
  midnight.tm_mday = m_nDay;
  // Time fields stay 0, giving midnight at the start of the chosen day, and -1 lets mktime work
  // out daylight saving.
  midnight.tm_isdst = -1;
  m_cutOff = std::mktime(&midnight);
  EndDialog(IDOK);
}

namespace {

// Pairs of control id and help context id, ended by a 0,0 pair; 1107 shares the day's context and
// 1113 the year's.
const DWORD kDeleteJobsHelp[] = {wfresdll::IDC_DJ_BEFORE_LABEL,
                                 9000,
                                 wfresdll::IDC_DJ_MONTH,
                                 310,
                                 wfresdll::IDC_DJ_MONTH_LABEL,
                                 310,
                                 wfresdll::IDC_DJ_DAY,
                                 311,
                                 1107,
                                 311,
                                 wfresdll::IDC_DJ_DAY_LABEL,
                                 311,
                                 wfresdll::IDC_DJ_YEAR,
                                 312,
                                 1113,
                                 312,
                                 wfresdll::IDC_DJ_YEAR_LABEL,
                                 312,
                                 0,
                                 0};

// "WRENFLD.HLP" in the program's own directory.
std::string programHelpFile() {
  CWFApp* app = WFGetWFApp();
  // With no app the directory part is empty and the path is "/" + the help file name.
  return std::string(app ? app->GetProgramDirectory() : "") + "/" + kSoundJsMainHelp;
}

}  // namespace

LRESULT CDeleteJobsDlg::OnHelp(WPARAM, LPARAM helpInfo) {
  const auto* info = reinterpret_cast<const HELPINFO*>(helpInfo);
  // The control the help was asked for comes from HELPINFO, or 0 when there is none.
  WinHelp(info ? info->hItemHandle : 0, programHelpFile().c_str(), HELP_WM_HELP,
          reinterpret_cast<std::uintptr_t>(kDeleteJobsHelp));
  return TRUE;
}

LRESULT CDeleteJobsDlg::OnHelpContextMenu(WPARAM window, LPARAM) {
  // wParam is the window that was right-clicked.
  WinHelp(static_cast<HWND>(window), programHelpFile().c_str(), HELP_CONTEXTMENU,
          reinterpret_cast<std::uintptr_t>(kDeleteJobsHelp));
  return 0;
}
