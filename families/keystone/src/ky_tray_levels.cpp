/*
 * Runs a property page that shows fill levels for three input trays, each with a caption, a level
 * text and a gauge. OnInitDialog hides every control but the title and creates each gauge over a
 * marker control. It then calls UpdateLevels, which fills the level text and shows the caption,
 * text and gauge of each tray the icon reports attached. DoDataExchange refreshes the texts on
 * every load. A tray's slot indexes both the gauge array and the level-text array.
 */
#include "keystone/ky_tray_levels.h"

#include "keystone/ky_icon.h"
#include "kyguidll_ids.h"

namespace {

// The template's controls, in the order the page binds them.
constexpr UINT kControlIds[CKYTrayLevels::kControlCount] = {
    kyguidll::IDC_TRAY_LEVELS_TITLE, kyguidll::IDC_COLUMN4_CAPTION, kyguidll::IDC_TRAY3_CAPTION,
    kyguidll::IDC_TRAY2_CAPTION,     kyguidll::IDC_TRAY1_CAPTION,   kyguidll::IDC_COLUMN6_CAPTION,
    kyguidll::IDC_COLUMN5_CAPTION,   kyguidll::IDC_COLUMN7_CAPTION, kyguidll::IDC_COLUMN7_LEVEL,
    kyguidll::IDC_TRAY3_LEVEL,       kyguidll::IDC_TRAY2_LEVEL,     kyguidll::IDC_TRAY1_LEVEL,
    kyguidll::IDC_COLUMN6_LEVEL,     kyguidll::IDC_COLUMN5_LEVEL,   kyguidll::IDC_COLUMN4_LEVEL,
    kyguidll::IDC_COLUMN7_GAUGE,     kyguidll::IDC_TRAY3_GAUGE,     kyguidll::IDC_TRAY2_GAUGE,
    kyguidll::IDC_TRAY1_GAUGE,       kyguidll::IDC_COLUMN5_GAUGE,   kyguidll::IDC_COLUMN6_GAUGE,
    kyguidll::IDC_COLUMN4_GAUGE};
// Indexed by slot: slots 3, 4 and 5 are the level texts of trays 1 to 3, matching the slots in
// kTrays, and DDX_Text binds m_levelTexts in this order.
constexpr UINT kLevelTextIds[CKYTrayLevels::kLevelCount] = {
    kyguidll::IDC_COLUMN4_LEVEL, kyguidll::IDC_COLUMN5_LEVEL, kyguidll::IDC_COLUMN6_LEVEL,
    kyguidll::IDC_TRAY1_LEVEL,   kyguidll::IDC_TRAY2_LEVEL,   kyguidll::IDC_TRAY3_LEVEL,
    kyguidll::IDC_COLUMN7_LEVEL};

// The three trays that report levels: their label, and where their level
// text, gauge and gauge place are.
struct LevelTray {
  UINT tray;
  UINT label;
  int slot;  // index of the level text and the gauge
  UINT place;
};
// 7105 is the same optional tray the status picture checks.
constexpr LevelTray kTrays[] = {{7103, kyguidll::IDC_TRAY1_CAPTION, 3, kyguidll::IDC_TRAY1_GAUGE},
                                {7104, kyguidll::IDC_TRAY2_CAPTION, 4, kyguidll::IDC_TRAY2_GAUGE},
                                {7105, kyguidll::IDC_TRAY3_CAPTION, 5, kyguidll::IDC_TRAY3_GAUGE}};

constexpr UINT kWarningLevel = 30;
// COLORREF values are 0x00BBGGRR, so the fill is blue and the warning color red.
constexpr COLORREF kFillColor = 0xFF0000;
constexpr COLORREF kWarnColor = 0x0000FF;

}  // namespace

CKYTrayLevels::CKYTrayLevels(CWFKstoneIcon* icon)
    : CWFPropertyPage(kyguidll::IDD_TRAY_LEVELS, "WRENFLD.HLP"), m_pIcon(icon) {}

// Finds the gauge by tray number; a tray not in kTrays falls back to slot 0, a gauge OnInitDialog
// never initializes.
CGasGauge& CKYTrayLevels::GetGauge(UINT tray) {
  for (const LevelTray& t : kTrays)
    if (t.tray == tray) return m_gauges[t.slot];
  return m_gauges[0];
}

BOOL CKYTrayLevels::OnInitDialog() {
  CWFPropertyPage::OnInitDialog();
  // The template shows every control; all but its title (the first) wait
  // for their tray to be attached.
  for (int i = 1; i < kControlCount; ++i) m_controls[i].ShowWindow(SW_HIDE);
  // Without an icon, or when the icon reports no input levels, only the title stays visible and no
  // gauge is created.
  if (!m_pIcon || !m_pIcon->SupportInputLevels()) return TRUE;
  for (const LevelTray& t : kTrays) {
    m_levelTexts[t.slot] = m_pIcon->GetTrayLevelName(static_cast<USHORT>(t.tray));
    CRect place;
    // The marker's screen rectangle is turned into page client coordinates so the gauge covers it;
    // a missing marker leaves an empty rectangle.
    if (CWnd* marker = GetDlgItem(t.place)) {
      CRect screen;
      marker->GetWindowRect(&screen);
      CPoint topLeft = screen.TopLeft(), bottomRight = screen.BottomRight();
      ScreenToClient(&topLeft);
      ScreenToClient(&bottomRight);
      place = CRect(topLeft.x, topLeft.y, bottomRight.x, bottomRight.y);
    }
    CGasGauge& gauge = m_gauges[t.slot];
    gauge.InitGauge(this, place, kWarningLevel, static_cast<UINT>(t.place));
    gauge.SetFillColor(kFillColor);
    gauge.SetWarnColor(kWarnColor);
    // Tray 7103's gauge gets no level here; UpdateLevels sets it once that tray reports attached.
    if (t.tray != 7103) gauge.SetLevel(m_pIcon->GetTrayLevelPercent(static_cast<USHORT>(t.tray)));
  }
  UpdateLevels();  // shows the attached trays
  return TRUE;
}

void CKYTrayLevels::UpdateLevels() {
  if (!m_pIcon) return;
  for (const LevelTray& t : kTrays) {
    // Only attached trays are touched; any other tray's controls stay as they were.
    if (!m_pIcon->GetTrayAttached(t.tray)) continue;
    const auto tray = static_cast<USHORT>(t.tray);
    m_levelTexts[t.slot] = m_pIcon->GetTrayLevelName(tray);
    CGasGauge& gauge = m_gauges[t.slot];
    // A gauge has a window only once OnInitDialog created it, so this skips gauges on an icon
    // without input levels and calls made before they exist.
    if (gauge.GetSafeHwnd()) {
      gauge.SetLevel(m_pIcon->GetTrayLevelPercent(tray));
      gauge.ShowWindow(SW_SHOW);
    }
    if (CWnd* label = GetDlgItem(t.label)) label->ShowWindow(SW_SHOW);
    if (CWnd* text = GetDlgItem(kLevelTextIds[t.slot])) text->ShowWindow(SW_SHOW);
  }
}

void CKYTrayLevels::DoDataExchange(CDataExchange* dx) {
  CWFPropertyPage::DoDataExchange(dx);
  // On a load the names are refreshed first so the DDX_Text calls below push current text into the
  // controls.
  if (!dx->m_bSaveAndValidate) UpdateLevels();
  for (int i = 0; i < kControlCount; ++i) DDX_Control(dx, kControlIds[i], m_controls[i]);
  for (int i = 0; i < kLevelCount; ++i) DDX_Text(dx, kLevelTextIds[i], m_levelTexts[i]);
}
