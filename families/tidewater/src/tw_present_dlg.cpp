/*
 * Drives the presentation property page. It fills the lists and the spin-paired edits, copies the
 * cached printer settings into the controls when data flows in, and copies the validated controls
 * back into the cache before a Set. Each control notification compares the live control with the
 * cache and flags the matching table row, which enables Set. The base page then sends only the
 * flagged rows, or runs the defaults worker. Toner saver and PQET are offered only at 300 dpi, and
 * PQET only while toner saver is clear, both when values are loaded and when the boxes are
 * enabled.
 */
#include "tidewater/tw_present_dlg.h"

#include <cstdlib>

#include "framework/ddx.h"
#include "tidewater/tw_present.h"
#include "twguidll_ids.h"

namespace {

using Printer = WFTidewaterPrtObj;
using tidewater::kPrDarknessRow;
using tidewater::kPresentationTable;
using tidewater::kPrLeftRow;
using tidewater::kPrLinesRow;
using tidewater::kPrOrientationRow;
using tidewater::kPrPQETRow;
using tidewater::kPrResolutionRow;
using tidewater::kPrTonerSaverRow;
using tidewater::kPrTopRow;

// List position p stands for darkness p + 1, so the five entries cover darkness 1 to 5.
constexpr int kDarknessLevels = 5;
// These ranges bound both the spin buttons and the validation run when data is saved.
constexpr int kMarginLow = -128, kMarginHigh = 127;
constexpr int kLinesLow = 1, kLinesHigh = 255;

// Pairs of control id and help topic, ended by a zero pair. Each label shares its control's topic,
// and both orientation buttons share one topic with their group.
const DWORD kPresentHelpIDs[] = {twguidll::IDC_RESOLUTION_LIST,
                                 10000,
                                 twguidll::IDC_RESOLUTION_LABEL,
                                 10000,
                                 twguidll::IDC_DARKNESS_LIST,
                                 10001,
                                 twguidll::IDC_DARKNESS_LABEL,
                                 10001,
                                 twguidll::IDC_LINES_EDIT,
                                 10002,
                                 twguidll::IDC_LINES_LABEL,
                                 10002,
                                 twguidll::IDC_TOP_EDIT,
                                 10003,
                                 twguidll::IDC_TOP_LABEL,
                                 10003,
                                 twguidll::IDC_LEFT_EDIT,
                                 10004,
                                 twguidll::IDC_LEFT_LABEL,
                                 10004,
                                 twguidll::IDC_PORTRAIT,
                                 10005,
                                 twguidll::IDC_LANDSCAPE,
                                 10005,
                                 twguidll::IDC_ORIENTATION_GROUP,
                                 10005,
                                 twguidll::IDC_TONER_SAVER,
                                 10006,
                                 twguidll::IDC_PQET,
                                 10007,
                                 twguidll::IDC_SET,
                                 10406,
                                 twguidll::IDC_DEFAULTS,
                                 10407,
                                 0,
                                 0};

// Only position 1 means 600 dpi. Position 0 and no selection (-1) both give 300, so an unselected
// list is stored and compared as 300.
Printer::Resolution resolutionAt(int position) {
  return position == 1 ? Printer::RES_600 : Printer::RES_300;
}

}  // namespace

// Both orientation buttons share one handler, which reads the landscape button to decide.
BEGIN_MESSAGE_MAP(CTwPresentDlg, CTwSettingsPage)
ON_CBN_SELCHANGE(twguidll::IDC_RESOLUTION_LIST, OnSelchangeResolution)
ON_CBN_SELCHANGE(twguidll::IDC_DARKNESS_LIST, OnSelchangeDarkness)
ON_EN_CHANGE(twguidll::IDC_LINES_EDIT, OnChangeLines)
ON_EN_CHANGE(twguidll::IDC_TOP_EDIT, OnChangeTopMargin)
ON_EN_CHANGE(twguidll::IDC_LEFT_EDIT, OnChangeLeftMargin)
ON_BN_CLICKED(twguidll::IDC_PORTRAIT, OnOrientation)
ON_BN_CLICKED(twguidll::IDC_LANDSCAPE, OnOrientation)
ON_BN_CLICKED(twguidll::IDC_TONER_SAVER, OnTonerSaver)
ON_BN_CLICKED(twguidll::IDC_PQET, OnPQET)
ON_BN_CLICKED(twguidll::IDC_DEFAULTS, OnPresDefaults)
ON_BN_CLICKED(twguidll::IDC_SET, OnPresSet)
END_MESSAGE_MAP()

CTwPresentDlg::CTwPresentDlg(CWFPrinterIcon* icon)
    : CTwSettingsPage(twguidll::IDD_PRESENTATION, icon, kPresentationTable,
                      {"UpdatePresentation() from CTwPresentDlg::OnInitDialog()",
                       "SetPresentation() from CTwPresentDlg::OnPresSet()",
                       "DefaultsPresentation() from CTwPresentDlg::OnPresDefaults()"}) {}

const DWORD* CTwPresentDlg::GetHelpIDs() {
  return kPresentHelpIDs;
}

// The base call starts the query worker. Until its reply arrives these controls show placeholder
// values; the reply's UpdateData(FALSE) then replaces them with the cached ones.
BOOL CTwPresentDlg::OnInitDialog() {
  CTwSettingsPage::OnInitDialog();
  // False when the icon is not a Tidewater settings host. The spins then start at the lowest line
  // count and at zero margins.
  const bool cached = m_pSettings != nullptr;
  CreateSpin(m_linesSpin, twguidll::IDC_LINES_EDIT, kLinesLow, kLinesHigh,
             cached ? static_cast<int>(m_pSettings->GetLinesPerPage()) : kLinesLow);
  CreateSpin(m_topSpin, twguidll::IDC_TOP_EDIT, kMarginLow, kMarginHigh,
             cached ? m_pSettings->GetTopMargin() : 0);
  CreateSpin(m_leftSpin, twguidll::IDC_LEFT_EDIT, kMarginLow, kMarginHigh,
             cached ? m_pSettings->GetLeftMargin() : 0);
  // Cleared with Set disabled, so that only edits made after the query reply count as changes.
  m_changes = 0;
  m_setButton.EnableWindow(FALSE);
  m_darknessList.ResetContent();
  for (int i = 0; i < kDarknessLevels; ++i)
    m_darknessList.AddString(FamilyString(twguidll::IDS_DARKNESS_LIGHTEST + i));
  // The middle entry is darkness 3, which matches the value the defaults row resets to.
  m_darknessList.SetCurSel(2);
  m_resolutionList.ResetContent();
  // Two consecutive string ids, so position 0 is the 300 dpi text and position 1 is the 600 dpi
  // text that resolutionAt expects.
  for (UINT i = 0; i < 2; ++i) m_resolutionList.AddString(FamilyString(twguidll::IDS_RESOLUTION_300 + i));
  m_resolutionList.SetCurSel(0);
  // With 300 selected both check boxes start enabled, and PQET still depends on the toner saver
  // box.
  EnableChecks();
  return TRUE;
}

// When loading, the members and list selections are set from the cache before the DDX calls push
// the members into the controls. When saving, the controls are read into the members and
// validated, and the lists are left for StoreControls to read directly.
void CTwPresentDlg::DoDataExchange(CDataExchange* dx) {
  CWFPropertyPage::DoDataExchange(dx);
  DDX_Control(dx, twguidll::IDC_SET, m_setButton);
  DDX_Control(dx, twguidll::IDC_RESOLUTION_LIST, m_resolutionList);
  DDX_Control(dx, twguidll::IDC_DARKNESS_LIST, m_darknessList);
  if (!dx->m_bSaveAndValidate && m_pSettings) {
    const bool at600 = m_pSettings->GetResolution() == Printer::RES_600;
    m_resolutionList.SetCurSel(at600 ? 1 : 0);
    // A darkness the list lacks shows no selection, and Set then keeps it.
    const UINT darkness = m_pSettings->GetDarkness();
    // For example, darkness 3 selects position 2, while 0 or 6 selects -1.
    m_darknessList.SetCurSel(darkness >= 1 && darkness <= kDarknessLevels ? static_cast<int>(darkness) - 1
                                                                          : -1);
    m_lines = m_pSettings->GetLinesPerPage();
    m_top = m_pSettings->GetTopMargin();
    m_left = m_pSettings->GetLeftMargin();
    m_orientation = m_pSettings->GetOrientation() == Printer::ORIENT_LANDSCAPE ? 1 : 0;
    // At 600 dpi both boxes show cleared whatever the cache holds. PQET also shows cleared while
    // toner saver is set, which matches what EnableChecks allows.
    m_tonerSaver = !at600 && m_pSettings->GetTonerSaver() ? 1 : 0;
    m_pqet = !at600 && !m_tonerSaver && m_pSettings->GetPQET() ? 1 : 0;
    // The spins exist only after OnInitDialog has created them. With UDS_SETBUDDYINT each position
    // also rewrites its edit, and DDX_Text then sets the same value again.
    if (m_linesSpin.GetSafeHwnd()) m_linesSpin.SetPos(static_cast<int>(m_lines));
    if (m_topSpin.GetSafeHwnd()) m_topSpin.SetPos(m_top);
    if (m_leftSpin.GetSafeHwnd()) m_leftSpin.SetPos(m_left);
  }
  DDX_Text(dx, twguidll::IDC_LINES_EDIT, m_lines);
  // When saving, an out-of-range value makes UpdateData(TRUE) fail, and SetChanged then stores and
  // sends nothing.
  DDV_MinMaxUInt(dx, m_lines, kLinesLow, kLinesHigh);
  DDX_Text(dx, twguidll::IDC_TOP_EDIT, m_top);
  DDV_MinMaxInt(dx, m_top, kMarginLow, kMarginHigh);
  DDX_Text(dx, twguidll::IDC_LEFT_EDIT, m_left);
  DDV_MinMaxInt(dx, m_left, kMarginLow, kMarginHigh);
  // IDC_PORTRAIT heads the radio group, so 0 is portrait and 1 is landscape.
  DDX_Radio(dx, twguidll::IDC_PORTRAIT, m_orientation);
  DDX_Check(dx, twguidll::IDC_TONER_SAVER, m_tonerSaver);
  DDX_Check(dx, twguidll::IDC_PQET, m_pqet);
  // Every exchange to the controls, after defaults too, follows the shown resolution.
  if (!dx->m_bSaveAndValidate) EnableChecks();
}

// Runs after a successful UpdateData(TRUE), so the members hold validated values. Every setting is
// written to the cache, but the send worker transmits only the rows whose change bit is set.
void CTwPresentDlg::StoreControls() {
  m_pSettings->SetResolution(resolutionAt(m_resolutionList.GetCurSel()));
  // When no darkness is selected, the cached darkness is left as it was.
  if (const int darkness = m_darknessList.GetCurSel(); darkness >= 0)
    m_pSettings->SetDarkness(static_cast<UINT>(darkness) + 1);
  m_pSettings->SetLinesPerPage(m_lines);
  m_pSettings->SetTopMargin(m_top);
  m_pSettings->SetLeftMargin(m_left);
  m_pSettings->SetOrientation(m_orientation == 1 ? Printer::ORIENT_LANDSCAPE : Printer::ORIENT_PORTRAIT);
  m_pSettings->SetTonerSaver(m_tonerSaver ? 1 : 0);
  m_pSettings->SetPQET(m_pqet ? 1 : 0);
}

void CTwPresentDlg::EnableChecks() {
  CWnd* tonerSaver = GetDlgItem(twguidll::IDC_TONER_SAVER);
  CWnd* pqet = GetDlgItem(twguidll::IDC_PQET);
  // Does nothing until both check boxes exist.
  if (!tonerSaver || !pqet) return;
  // This is also true when nothing is selected. It is false before the list's window exists, so
  // both boxes stay disabled then.
  const bool at300 = m_resolutionList.GetSafeHwnd() && m_resolutionList.GetCurSel() != 1;
  tonerSaver->EnableWindow(at300);
  // Checking toner saver greys out PQET but does not clear it.
  pqet->EnableWindow(at300 && !Checked(twguidll::IDC_TONER_SAVER));
}

BOOL CTwPresentDlg::Checked(int id) const {
  // A missing control, or one that is not a button, counts as unchecked.
  const auto* box = dynamic_cast<CButton*>(GetDlgItem(id));
  return box && box->GetCheck() ? TRUE : FALSE;
}

// Reads the edit's live text, because the members change only on UpdateData. Empty or non-numeric
// text gives 0, and "12x" gives 12.
int CTwPresentDlg::EditValue(int id) const {
  CString text;
  if (CWnd* edit = GetDlgItem(id)) edit->GetWindowText(text);
  return static_cast<int>(std::strtol(text, nullptr, 10));
}

// ---- changes ----

void CTwPresentDlg::OnSelchangeResolution() {
  if (m_resolutionList.GetCurSel() == 1) {
    // The printer has neither at 600 dpi: shown cleared, and so stored by Set.
    for (int id : {twguidll::IDC_TONER_SAVER, twguidll::IDC_PQET})
      if (auto* box = dynamic_cast<CButton*>(GetDlgItem(id))) box->SetCheck(0);
  }
  EnableChecks();
  // Compares with the cache, not with the previous selection. NoteChange only ever sets bits, so
  // moving back to the cached value leaves the row flagged until a successful Set.
  if (m_pSettings)
    NoteChange(kPrResolutionRow, resolutionAt(m_resolutionList.GetCurSel()) != m_pSettings->GetResolution());
}

void CTwPresentDlg::OnSelchangeDarkness() {
  const int position = m_darknessList.GetCurSel();
  // With no selection, nothing is noted.
  if (m_pSettings && position >= 0)
    NoteChange(kPrDarknessRow, static_cast<UINT>(position) + 1 != m_pSettings->GetDarkness());
}

void CTwPresentDlg::OnChangeLines() {
  if (m_pSettings)
    NoteChange(kPrLinesRow,
               EditValue(twguidll::IDC_LINES_EDIT) != static_cast<int>(m_pSettings->GetLinesPerPage()));
}

void CTwPresentDlg::OnChangeTopMargin() {
  if (m_pSettings) NoteChange(kPrTopRow, EditValue(twguidll::IDC_TOP_EDIT) != m_pSettings->GetTopMargin());
}

void CTwPresentDlg::OnChangeLeftMargin() {
  if (m_pSettings) NoteChange(kPrLeftRow, EditValue(twguidll::IDC_LEFT_EDIT) != m_pSettings->GetLeftMargin());
}

void CTwPresentDlg::OnOrientation() {
  // Called for either button. The landscape check decides, so an unchecked landscape button counts
  // as portrait.
  if (!m_pSettings) return;
  const auto shown = Checked(twguidll::IDC_LANDSCAPE) ? Printer::ORIENT_LANDSCAPE : Printer::ORIENT_PORTRAIT;
  NoteChange(kPrOrientationRow, shown != m_pSettings->GetOrientation());
}

void CTwPresentDlg::OnTonerSaver() {
  // Re-enabling first makes PQET grey out as soon as toner saver is checked.
  EnableChecks();
  // Checked yields 1 or 0. The cached value is folded to 1 or 0 before comparing, so any non-zero
  // cached value counts as on.
  if (m_pSettings)
    NoteChange(kPrTonerSaverRow,
               Checked(twguidll::IDC_TONER_SAVER) != (m_pSettings->GetTonerSaver() ? 1 : 0));
}

void CTwPresentDlg::OnPQET() {
  if (m_pSettings) NoteChange(kPrPQETRow, Checked(twguidll::IDC_PQET) != (m_pSettings->GetPQET() ? 1 : 0));
}

// ---- buttons ----

void CTwPresentDlg::OnPresSet() {
  SetChanged();
}

void CTwPresentDlg::OnPresDefaults() {
  // Resets every row that has a default, in the cache and on the printer, and the controls are
  // reloaded only if that succeeds.
  SetDefaults();
}
