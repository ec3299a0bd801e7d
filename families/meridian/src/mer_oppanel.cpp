/*
 * Places the operator-panel buttons and paints the panel. PositionROPButtons puts six buttons at
 * fixed spots, sized from the menu-next button. DrawOpPanel draws the family's panel picture and
 * two labels in a memory DC, then copies the result to the target.
 */
#include "meridian/mer_oppanel.h"

#include "common/printer_icon.h"
#include "framework/dc.h"
#include "framework/gdi.h"
#include "framework/resources.h"
#include "mrguidll_ids.h"
#include "wfguidll_ids.h"

void CMerOOpPanel::PositionROPButtons() {
  CWnd* first = GetDlgItem(wfguidll::IDC_PANEL_MENU_NEXT);
  if (!first) return;
  CRect size;
  first->GetWindowRect(&size);
  // Every button takes this button's height, and its width plus widen; a 60-pixel button gives
  // back buttons of 69 and the others 46.
  const int w = size.Width(), h = size.Height();
  static constexpr struct {
    UINT id;
    int x, y, widen;
  } places[] = {{wfguidll::IDC_PANEL_MENU_NEXT, 318, 28, -14}, {wfguidll::IDC_PANEL_MENU_BACK, 318, 56, 9},
                {wfguidll::IDC_PANEL_ITEM_NEXT, 318, 84, -14}, {wfguidll::IDC_PANEL_ITEM_BACK, 318, 112, 9},
                {wfguidll::IDC_PANEL_RETURN, 251, 156, -14},   {wfguidll::IDC_PANEL_ENTER, 318, 156, -14}};
  // A button the dialog lacks is skipped.
  for (const auto& p : places)
    if (CWnd* button = GetDlgItem(p.id))
      button->SetWindowPos(0, p.x, p.y, w + p.widen, h, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void CMerOOpPanel::DrawOpPanel(HDC hdc) {
  CDC* target = CDC::FromHandle(hdc);
  if (!target) return;
  // The family's own picture and labels: the buttons are placed for them.
  const HINSTANCE family = m_pIcon ? m_pIcon->GetResourceInstance(0) : HINSTANCE{};
  CBitmap panel;
  // If the picture cannot be loaded, nothing is painted.
  if (!LoadPanelPicture(family, mrguidll::IDB_PANEL, panel)) return;
  const CString left = LoadPanelLabel(family, mrguidll::IDS_PANEL_LEFT_LABEL);
  const CString right = LoadPanelLabel(family, mrguidll::IDS_PANEL_RIGHT_LABEL);
  CDC memory;
  memory.CreateCompatibleDC(target);
  CBitmap* oldBitmap = memory.SelectObject(&panel);
  const CSize size = panel.GetSize();
  CFont font;
  font.CreateFont(-12, 0, 0, 0, 400, FALSE, FALSE, FALSE, 0, 4, 0x20, 2, 0x31, "Arial Bold");
  CFont* oldFont = memory.SelectObject(&font);
  memory.SetBkMode(TRANSPARENT);
  CRect leftRect(249, 180, 301, 205), rightRect(311, 180, 370, 205);
  memory.DrawText(left, &leftRect, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
  memory.DrawText(right, &rightRect, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
  target->BitBlt(0, 0, size.cx, size.cy, &memory, 0, 0, SRCCOPY);
  // The old font and bitmap are selected back before the font and the panel are destroyed at scope
  // end.
  memory.SelectObject(oldFont);
  memory.SelectObject(oldBitmap);
}
