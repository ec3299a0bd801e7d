/*
 * Builds and refreshes the status page's small operator panel: a grid of lamps, each with a text
 * label drawn in the page's own font. InitMiniOpPanel creates the font, measures it, and lays out
 * the lamps and labels inside the placeholder control. UpdateMiniOpPanel pushes the icon's latest
 * light data into the lamps.
 */
#include "tidewater/tw_status.h"

#include "framework/dc.h"
#include "framework/resources.h"
#include "twguidll_ids.h"
#include "wfguidll_ids.h"

namespace tidewater {
namespace {

constexpr int kColumns = 2;

}  // namespace

void ShowLights(PanelLamps& lamps, const CWFTwIcon::Lights& lights) {
  // Lamps whose window was never created are skipped.
  for (std::size_t i = 0; i < kPanelLights; ++i)
    if (lamps[i].GetSafeHwnd()) lamps[i].SetState(static_cast<UINT>(LightState(lights[i])));
}

BEGIN_MESSAGE_MAP(PanelLabel, CWnd)
ON_WM_PAINT()
END_MESSAGE_MAP()

BOOL PanelLabel::CreateLabel(const CString& text, CFont* font, const RECT& rect, CWnd* parent) {
  // The font is only borrowed. The status page deletes it in its destructor.
  m_pFont = font;
  return Create("STATIC", text.str().c_str(), WS_CHILD | WS_VISIBLE, rect.left, rect.top,
                rect.right - rect.left, rect.bottom - rect.top, parent, 0);
}

void PanelLabel::OnPaint() {
  CPaintDC dc(this);
  // Draws the text itself with the stored font on a transparent background, then puts back the
  // previous font.
  CFont* old = m_pFont ? dc.SelectObject(m_pFont) : nullptr;
  dc.SetBkMode(TRANSPARENT);
  CString text;
  GetWindowText(text);
  dc.TextOut(0, 0, text);
  if (old) dc.SelectObject(old);
}

}  // namespace tidewater

CTwStatus::CTwStatus(CWFTwIcon* icon) : CPrtOStatus(icon), m_pTwIcon(icon) {}

CTwStatus::~CTwStatus() {
  OpPanelDestructor();
}

void CTwStatus::OpPanelConstructor() {
  // Deleting any earlier font lets the panel be initialised again without leaking that font.
  m_font.DeleteObject();
  // A negative height asks GDI for a character height of 8 logical units.
  m_font.CreateFont(-8, 0, 0, 0, 400, FALSE, FALSE, FALSE, 0, 0, 0, 0, 0, "MS Sans Serif");
}

void CTwStatus::OpPanelDestructor() {
  m_font.DeleteObject();
}

void CTwStatus::InitMiniOpPanel() {
  OpPanelConstructor();
  CRect frame;
  // Without the placeholder control nothing is created, and ShowLights then skips every lamp.
  if (!wf::controlRect(*this, wfguidll::IDC_FAMILY_PANEL_PLACE, frame)) return;
  TEXTMETRIC metrics{};
  {
    CClientDC dc(this);
    CFont* old = dc.SelectObject(&m_font);
    dc.GetTextMetrics(&metrics);
    if (old) dc.SelectObject(old);
  }
  // Two columns of three lights, each a lamp as high as a line and its name.
  const int lamp = metrics.tmHeight;
  const int row = metrics.tmHeight + metrics.tmExternalLeading + 4;
  const int column = frame.Width() / tidewater::kColumns;
  CString names[tidewater::kPanelLights];
  {
    wf::fw::ResourceHandleSwitch resources(m_pTwIcon ? m_pTwIcon->GetResourceInstance(0) : HINSTANCE{});
    for (std::size_t i = 0; i < tidewater::kPanelLights; ++i)
      names[i].LoadString(twguidll::IDS_STATUS_FIRST_LABEL + static_cast<UINT>(i));
  }
  for (std::size_t i = 0; i < tidewater::kPanelLights; ++i) {
    // Light i goes to column i % 2 and row i / 2, so light 3 sits in the right column of the
    // second row.
    const int left = frame.left + 4 + static_cast<int>(i % tidewater::kColumns) * column;
    const int top = frame.top + 4 + static_cast<int>(i / tidewater::kColumns) * row;
    const tidewater::PanelButton& b = tidewater::kPanelButtons[i];
    m_lamps[i].CreateROPButton(b.colour, b.state, CRect(left, top, left + lamp, top + lamp), this, b.id);
    const int textLeft = left + lamp + metrics.tmAveCharWidth;
    m_labels[i].CreateLabel(names[i], &m_font,
                            CRect(textLeft, top, left + column - 2, top + metrics.tmHeight), this);
  }
}

void CTwStatus::UpdateMiniOpPanel() {
  if (!m_pTwIcon) return;
  if (const auto lights = m_pTwIcon->GetROPData()) tidewater::ShowLights(m_lamps, *lights);
}
