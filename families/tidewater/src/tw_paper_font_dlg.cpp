/*
 * Paper-and-font property page over the shared CTwSettingsPage. It shows the cached settings in
 * lists, in edits with spin buttons and in a tray-linking box, and records each edited setting as
 * a bit in m_changes through NoteChange. ShowCache fills every control from the cache, while
 * FillPapers and FillSymbolSets refill the lists that depend on the chosen source and font. The
 * Shown helpers read the current selections back, falling back to the cache where nothing is
 * selected, and StoreControls copies them into the cache. Whether the font is fixed-pitch decides
 * which of the pitch and point-size fields is enabled, validated and stored.
 */
#include "tidewater/tw_paper_font_dlg.h"

#include <cstdlib>

#include "framework/control_styles.h"
#include "framework/ddx.h"
#include "tidewater/tw_fonts.h"
#include "tidewater/tw_paper_font.h"
#include "tidewater/tw_paper_tables.h"
#include "twguidll_ids.h"
#include "wfguidll_ids.h"

namespace {

using tidewater::ChangeFlags;
using tidewater::kPaperFontTable;
using tidewater::kPaperTypeStrings;
using tidewater::kPfCopiesRow;
using tidewater::kPfFontRow;
using tidewater::kPfPitchRow;
using tidewater::kPfPointRow;
using tidewater::kPfSizeRow;
using tidewater::kPfSourceRow;
using tidewater::kPfSymbolSetRow;
using tidewater::kPfTrayLinkingRow;
using tidewater::kPfTypeRow;
using tidewater::kResidentFonts;
using tidewater::kSymbolSets;
using tidewater::PaperFontRow;
using tidewater::PaperSize;
using tidewater::PaperSizePosition;
using tidewater::PaperSizesOf;
using tidewater::PaperSourceStrings;
using tidewater::PaperTypeApplies;
using tidewater::ResidentFont;
using tidewater::SymbolSetId;
using tidewater::SymbolSetPosition;
using tidewater::SymbolSetRows;

// Returned by ShownSizeCode when the other-size entry is selected.
constexpr UINT kOtherSizeCode = 255;
// Tray id asked of the icon; tray linking can be changed only while this tray is attached.
constexpr UINT kTray2 = 7104;

// Pairs of control id and help context, closed by 0,0; the two group boxes carry context 0.
const DWORD kPaperFontHelpIDs[] = {twguidll::IDC_SOURCE_LIST,
                                   10301,
                                   twguidll::IDC_SOURCE_LABEL,
                                   10301,
                                   twguidll::IDC_SIZE_LIST,
                                   10302,
                                   twguidll::IDC_SIZE_LABEL,
                                   10302,
                                   twguidll::IDC_TYPE_LIST,
                                   10304,
                                   twguidll::IDC_TYPE_LABEL,
                                   10304,
                                   twguidll::IDC_COPIES_EDIT,
                                   10305,
                                   twguidll::IDC_COPIES_LABEL,
                                   10305,
                                   twguidll::IDC_TRAY_LINKING,
                                   10306,
                                   twguidll::IDC_NOTE,
                                   10401,
                                   twguidll::IDC_NOTE_LABEL,
                                   10401,
                                   twguidll::IDC_FONT_LIST,
                                   10402,
                                   twguidll::IDC_FONT_LABEL,
                                   10402,
                                   twguidll::IDC_POINT_SIZE_EDIT,
                                   10403,
                                   twguidll::IDC_POINT_SIZE_LABEL,
                                   10403,
                                   twguidll::IDC_PITCH_EDIT,
                                   10404,
                                   twguidll::IDC_PITCH_LABEL,
                                   10404,
                                   twguidll::IDC_SYMBOL_SET_LIST,
                                   10405,
                                   twguidll::IDC_SYMBOL_SET_LABEL,
                                   10405,
                                   twguidll::IDC_PAPER_FONT_SET,
                                   10406,
                                   twguidll::IDC_PAPER_FONT_DEFAULTS,
                                   10407,
                                   twguidll::IDC_PAPER_GROUP,
                                   0,
                                   twguidll::IDC_FONT_GROUP,
                                   0,
                                   0,
                                   0};

// One bit per row, so row 3 gives 8; ChangeFlags must be wide enough for the highest row.
constexpr ChangeFlags flagOf(PaperFontRow row) {
  return ChangeFlags{1} << row;
}

bool isPitchFont(UINT font) {
  // An index outside kResidentFonts counts as not fixed-pitch, so the point size applies.
  return font < kResidentFonts.size() && kResidentFonts[font].fixedPitch;
}

}  // namespace

BEGIN_MESSAGE_MAP(CTwPaperFont, CTwSettingsPage)
ON_BN_CLICKED(twguidll::IDC_PAPER_FONT_SET, OnSetPaperfont)
ON_BN_CLICKED(twguidll::IDC_PAPER_FONT_DEFAULTS, OnDefaultPaperfont)
ON_CBN_SELCHANGE(twguidll::IDC_SOURCE_LIST, OnSelchangePaperSource)
ON_CBN_SELCHANGE(twguidll::IDC_SIZE_LIST, OnSelchangePaperSize)
ON_CBN_SELCHANGE(twguidll::IDC_TYPE_LIST, OnSelchangePaperType)
ON_CBN_SELCHANGE(twguidll::IDC_FONT_LIST, OnSelchangeFont)
ON_CBN_SELCHANGE(twguidll::IDC_SYMBOL_SET_LIST, OnSelchangeSymbolSet)
ON_BN_CLICKED(twguidll::IDC_TRAY_LINKING, OnTrayLinking)
ON_EN_CHANGE(twguidll::IDC_COPIES_EDIT, OnChangeEditCopies)
ON_EN_CHANGE(twguidll::IDC_PITCH_EDIT, OnChangeEditPitch)
ON_EN_CHANGE(twguidll::IDC_POINT_SIZE_EDIT, OnChangeEditPointSize)
END_MESSAGE_MAP()

CTwPaperFont::CTwPaperFont(CWFPrinterIcon* icon)
    : CTwSettingsPage(twguidll::IDD_PAPER_FONT, icon, kPaperFontTable,
                      {"UpdatePaperFont() from CTwPaperFont::OnInitDialog()",
                       "SetPaperFont() from CTwPaperFont::OnSetPaperfont()",
                       "DefaultsPaperFont() from CTwPaperFont::OnDefaultPaperfont()"}) {}

const DWORD* CTwPaperFont::GetHelpIDs() {
  return kPaperFontHelpIDs;
}

BOOL CTwPaperFont::OnInitDialog() {
  // Cleared before the base starts reading, so no leftover flags mark settings as edited.
  m_changes = 0;
  // Starts the reading; its exchange attaches the controls.
  CTwSettingsPage::OnInitDialog();
  // The note text comes from the family library through FamilyString.
  if (CWnd* note = GetDlgItem(twguidll::IDC_NOTE)) note->SetWindowText(FamilyString(twguidll::IDS_FONT_NOTE));
  m_fontList.ResetContent();
  // A font's list index is its font number, as ShowCache and ShownFont use it.
  for (const ResidentFont& font : kResidentFonts) m_fontList.AddString(font.name);
  m_typeList.ResetContent();
  // A type's list index is its paper type number, as FillPapers and OnSelchangePaperType use it.
  for (UINT type : kPaperTypeStrings) m_typeList.AddString(FamilyString(type));
  // The upper bounds match the DDV checks in DoDataExchange: 99 copies, pitch 100, point size
  // 1008.
  const struct {
    CSpinButtonCtrl& spin;
    int buddy;
    short upper;
  } spins[] = {{m_copiesSpin, twguidll::IDC_COPIES_EDIT, 99},
               {m_pitchSpin, twguidll::IDC_PITCH_EDIT, 100},
               {m_pointSizeSpin, twguidll::IDC_POINT_SIZE_EDIT, 1008}};
  for (const auto& s : spins) {
    CWnd* buddy = GetDlgItem(s.buddy);
    // A missing edit gets no spin, and the GetSafeHwnd checks elsewhere then skip that spin.
    if (!buddy) continue;
    CRect place;
    buddy->GetWindowRect(&place);
    // The spin sits at the edit's top-right corner, converted to client coordinates, 16 pixels
    // wide and as tall as the edit.
    CPoint corner(place.right, place.top);
    ScreenToClient(&corner);
    s.spin.CreateEx(
        0, UPDOWN_CLASS, "",
        WS_CHILD | WS_VISIBLE | UDS_ARROWKEYS | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_WRAP | UDS_NOTHOUSANDS,
        corner.x, corner.y, 16, place.Height(), GetSafeHwnd());
    // The range starts at 1, matching the DDV minimums.
    s.spin.SetRange(1, s.upper);
    s.spin.SetBuddy(buddy);
  }
  // Run again now that the spins exist, since the exchange during the base call filled the
  // controls before the spins were created.
  if (m_pSettings) ShowCache();
  return TRUE;
}

void CTwPaperFont::DoDataExchange(CDataExchange* dx) {
  CWFPropertyPage::DoDataExchange(dx);
  // Controls are attached before ShowCache, which fills the lists through them.
  DDX_Control(dx, twguidll::IDC_PAPER_FONT_SET, m_setButton);
  DDX_Control(dx, twguidll::IDC_SOURCE_LIST, m_sourceList);
  DDX_Control(dx, twguidll::IDC_SIZE_LIST, m_sizeList);
  DDX_Control(dx, twguidll::IDC_TYPE_LIST, m_typeList);
  DDX_Control(dx, twguidll::IDC_FONT_LIST, m_fontList);
  DDX_Control(dx, twguidll::IDC_SYMBOL_SET_LIST, m_symbolSetList);
  // On load the members are set from the cache first, so the DDX_Text calls below show the cached
  // values.
  if (!dx->m_bSaveAndValidate && m_pSettings) ShowCache();
  DDX_Text(dx, twguidll::IDC_COPIES_EDIT, m_copies);
  DDV_MinMaxUInt(dx, m_copies, 1, 99);
  // Only the size the font uses is checked: the other field is disabled.
  const bool pitch = isPitchFont(ShownFont());
  DDX_Text(dx, twguidll::IDC_PITCH_EDIT, m_pitch);
  if (pitch) DDV_MinMaxUInt(dx, m_pitch, 1, 100);
  DDX_Text(dx, twguidll::IDC_POINT_SIZE_EDIT, m_pointSize);
  if (!pitch) DDV_MinMaxUInt(dx, m_pointSize, 1, 1008);
  DDX_Check(dx, twguidll::IDC_TRAY_LINKING, m_trayLinking);
}

// ---- what the lists show ----

bool CTwPaperFont::Tray2Attached() const {
  // False without an icon.
  return m_pIcon && m_pIcon->GetTrayAttached(kTray2);
}

void CTwPaperFont::ShowCache() {
  m_copies = m_pSettings->GetNumCopies();
  m_pitch = m_pSettings->GetPitchSize();
  m_pointSize = m_pSettings->GetPointSize();
  m_trayLinking = m_pSettings->GetTrayLinking() ? 1 : 0;
  // During the first exchange the spins may not exist yet; OnInitDialog's ShowCache then sets
  // their positions.
  if (m_copiesSpin.GetSafeHwnd()) m_copiesSpin.SetPos(static_cast<int>(m_copies));
  if (m_pitchSpin.GetSafeHwnd()) m_pitchSpin.SetPos(static_cast<int>(m_pitch));
  if (m_pointSizeSpin.GetSafeHwnd()) m_pointSizeSpin.SetPos(static_cast<int>(m_pointSize));

  const bool tray2 = Tray2Attached();
  m_sourceList.ResetContent();
  for (UINT source : PaperSourceStrings(tray2)) m_sourceList.AddString(FamilyString(source));
  const UINT source = m_pSettings->GetTWPaperSource();
  // Sources are 1-based list positions, so source 3 selects entry 2; 0 or a number past the listed
  // entries leaves no selection.
  m_sourceList.SetCurSel(
      source >= 1 && static_cast<int>(source) <= m_sourceList.GetCount() ? static_cast<int>(source) - 1 : -1);
  // Size and type lists are filled for the cached source.
  FillPapers(source);
  // Tray linking is editable only with tray 2 attached.
  if (CWnd* linking = GetDlgItem(twguidll::IDC_TRAY_LINKING)) linking->EnableWindow(tray2);

  const UINT font = m_pSettings->GetFontNumber();
  // The font number is used directly as the list index.
  m_fontList.SetCurSel(static_cast<int>(font));
  ShowFontControls(font);
  // A forced refill, so a cached set the font does not offer is marked for sending.
  FillSymbolSets(font, true);
}

void CTwPaperFont::FillSymbolSets(UINT font, bool forced) {
  // A font outside the table uses symbol-set class 1.
  m_symbolSetRows = SymbolSetRows(font < kResidentFonts.size() ? kResidentFonts[font].symbolSetClass : 1);
  m_symbolSetList.ResetContent();
  for (int row : m_symbolSetRows)
    m_symbolSetList.AddString(kSymbolSets[static_cast<std::size_t>(row)].display);
  const CString cached = m_pSettings->GetSymbolSet();
  const int position = SymbolSetPosition(m_symbolSetRows, cached);
  // A cached set not offered for this font shows the first row.
  m_symbolSetList.SetCurSel(position < 0 ? 0 : position);
  // Nothing is noted when the shown set equals the cached one.
  if (ShownSymbolSet() == cached) return;
  // A font change goes through NoteChange; the forced path from ShowCache sets the flag and
  // enables Set directly. For example, when the cached set is missing from the font's rows, row 0
  // is shown, it differs, and Set will send row 0's id.
  if (!forced) {
    NoteChange(kPfSymbolSetRow, true);
    return;
  }
  m_changes |= flagOf(kPfSymbolSetRow);
  m_setButton.EnableWindow(TRUE);
}

void CTwPaperFont::FillPapers(UINT source) {
  m_sizeList.ResetContent();
  for (const PaperSize& size : PaperSizesOf(source)) m_sizeList.AddString(FamilyString(size.string));
  // The selection comes from PaperSizePosition for this source's cached size.
  m_sizeList.SetCurSel(PaperSizePosition(source, m_pSettings->GetTWPaperSize(source)));
  m_typeList.SetCurSel(static_cast<int>(m_pSettings->GetTWPaperType(source)));
  // The type list is greyed where the source takes no type, though its selection is still set.
  m_typeList.EnableWindow(PaperTypeApplies(source));
}

void CTwPaperFont::ShowFontControls(UINT font) {
  // Exactly one of the pitch and point-size fields, with its spin, is enabled.
  const bool pitch = isPitchFont(font);
  if (CWnd* edit = GetDlgItem(twguidll::IDC_PITCH_EDIT)) edit->EnableWindow(pitch);
  if (CWnd* edit = GetDlgItem(twguidll::IDC_POINT_SIZE_EDIT)) edit->EnableWindow(!pitch);
  if (m_pitchSpin.GetSafeHwnd()) m_pitchSpin.EnableWindow(pitch);
  if (m_pointSizeSpin.GetSafeHwnd()) m_pointSizeSpin.EnableWindow(!pitch);
}

UINT CTwPaperFont::ShownSource() const {
  const int selected = m_sourceList.GetCurSel();
  // Selection 0 is source 1; no selection falls back to the cache, so callers must have
  // m_pSettings.
  return selected >= 0 ? static_cast<UINT>(selected) + 1 : m_pSettings->GetTWPaperSource();
}

UINT CTwPaperFont::ShownFont() const {
  const int selected = m_fontList.GetCurSel();
  if (selected >= 0) return static_cast<UINT>(selected);
  // Without a selection or a cache the result is font 0.
  return m_pSettings ? m_pSettings->GetFontNumber() : 0;
}

CString CTwPaperFont::ShownSymbolSet() const {
  const int selected = m_symbolSetList.GetCurSel();
  // Empty when nothing is selected; StoreControls then keeps the cached set.
  if (selected < 0) return CString();
  CString display;
  m_symbolSetList.GetLBText(selected, display);
  // The list shows display names; SymbolSetId maps one back to the id the cache stores.
  return SymbolSetId(display);
}

int CTwPaperFont::ShownSizeCode() const {
  const int selected = m_sizeList.GetCurSel();
  if (selected < 0) return -1;
  CString name;
  m_sizeList.GetLBText(selected, name);
  // The selected text is matched against source 3's size names, whatever source is shown: a name
  // found there returns its code, the other-size text returns 255, and a name found nowhere
  // returns 1.
  for (const PaperSize& size : PaperSizesOf(3))
    if (FamilyString(size.string) == name) return static_cast<int>(size.code);
  if (FamilyString(wfguidll::IDS_OTHER_SIZE) == name) return kOtherSizeCode;
  return 1;
}

UINT CTwPaperFont::EditValue(int id) const {
  CString text;
  if (CWnd* edit = GetDlgItem(id)) edit->GetWindowText(text);
  // Empty or non-numeric text, or a missing control, gives 0.
  return static_cast<UINT>(std::strtoul(text, nullptr, 10));
}

// ---- changes ----

void CTwPaperFont::OnSelchangePaperSource() {
  if (!m_pSettings) return;
  const UINT source = ShownSource();
  // The flag is raised when the shown source differs from the cached one, then the size and type
  // lists refill for it.
  NoteChange(kPfSourceRow, source != m_pSettings->GetTWPaperSource());
  FillPapers(source);
}

void CTwPaperFont::OnSelchangePaperSize() {
  if (!m_pSettings) return;
  const int code = ShownSizeCode();
  // Compared with the cached size of the shown source; no selection counts as unchanged.
  NoteChange(kPfSizeRow, code >= 0 && static_cast<UINT>(code) != m_pSettings->GetTWPaperSize(ShownSource()));
}

void CTwPaperFont::OnSelchangePaperType() {
  if (!m_pSettings) return;
  const int type = m_typeList.GetCurSel();
  NoteChange(kPfTypeRow, type >= 0 && static_cast<UINT>(type) != m_pSettings->GetTWPaperType(ShownSource()));
}

void CTwPaperFont::OnSelchangeFont() {
  if (!m_pSettings) return;
  const UINT font = ShownFont();
  NoteChange(kPfFontRow, font != m_pSettings->GetFontNumber());
  ShowFontControls(font);
  // The spin of the newly enabled field is reset to the cached value for that size.
  if (isPitchFont(font)) {
    if (m_pitchSpin.GetSafeHwnd()) m_pitchSpin.SetPos(static_cast<int>(m_pSettings->GetPitchSize()));
  } else if (m_pointSizeSpin.GetSafeHwnd()) {
    m_pointSizeSpin.SetPos(static_cast<int>(m_pSettings->GetPointSize()));
  }
  // An unforced refill: a cached set the new font lacks is noted through NoteChange.
  FillSymbolSets(font, false);
}

void CTwPaperFont::OnSelchangeSymbolSet() {
  if (m_pSettings) NoteChange(kPfSymbolSetRow, ShownSymbolSet() != m_pSettings->GetSymbolSet());
}

void CTwPaperFont::OnTrayLinking() {
  // dynamic_cast gives null if the control is not a CButton, and then nothing is noted.
  const auto* box = dynamic_cast<CButton*>(GetDlgItem(twguidll::IDC_TRAY_LINKING));
  if (m_pSettings && box)
    NoteChange(kPfTrayLinkingRow, (box->GetCheck() ? 1 : 0) != m_pSettings->GetTrayLinking());
}

void CTwPaperFont::OnChangeEditCopies() {
  if (m_pSettings)
    NoteChange(kPfCopiesRow, EditValue(twguidll::IDC_COPIES_EDIT) != m_pSettings->GetNumCopies());
}

void CTwPaperFont::OnChangeEditPitch() {
  if (m_pSettings)
    NoteChange(kPfPitchRow, EditValue(twguidll::IDC_PITCH_EDIT) != m_pSettings->GetPitchSize());
}

void CTwPaperFont::OnChangeEditPointSize() {
  if (m_pSettings)
    NoteChange(kPfPointRow, EditValue(twguidll::IDC_POINT_SIZE_EDIT) != m_pSettings->GetPointSize());
}

// ---- buttons ----

void CTwPaperFont::StoreControls() {
  // The font is stored first, before the cache's IsPitchFont is asked.
  m_pSettings->SetFontNumber(ShownFont());
  // The font says which size goes out; the other's flag may remain from an
  // earlier font.
  if (m_pSettings->IsPitchFont()) {
    // m_pitch and m_pointSize hold the values from the last exchange; the edits are not read here.
    m_pSettings->SetPitchSize(m_pitch);
    m_changes &= ~flagOf(kPfPointRow);
  } else {
    m_pSettings->SetPointSize(m_pointSize);
    m_changes &= ~flagOf(kPfPitchRow);
  }
  const UINT source = ShownSource();
  // The source is stored before size and type, which are kept per source.
  m_pSettings->SetTWPaperSource(source);
  // Without a selection the cached size stays.
  if (const int code = ShownSizeCode(); code >= 0)
    m_pSettings->SetTWPaperSize(source, static_cast<UINT>(code));
  // The type is stored only where the source takes one.
  if (const int type = m_typeList.GetCurSel(); type >= 0 && PaperTypeApplies(source))
    m_pSettings->SetTWPaperType(source, static_cast<UINT>(type));
  m_pSettings->SetNumCopies(m_copies);
  // Without tray 2 the cached linking stays, matching its box being disabled then.
  if (Tray2Attached()) m_pSettings->SetTrayLinking(m_trayLinking ? 1 : 0);
  if (m_symbolSetList.GetCurSel() >= 0) m_pSettings->SetSymbolSet(ShownSymbolSet());
}

void CTwPaperFont::OnSetPaperfont() {
  // Set hands the work to the base's SetChanged.
  SetChanged();
}

void CTwPaperFont::OnDefaultPaperfont() {
  // Defaults hands the work to the base's SetDefaults.
  SetDefaults();
}
