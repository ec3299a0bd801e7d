/*
 * Operator-panel property page for a Tidewater icon. It draws lamp buttons over the dialog's lamp
 * controls, shows the lights and the message for their pattern, and forwards short and long button
 * presses and Quick Setup file transfers. Activating the page while panel alerts are off turns
 * them on and starts a background UpdateROPData thread; each data exchange then pulls the latest
 * lights through the icon's GetROPData. Button presses go out on a worker thread, started through
 * the application services, with a block holding the press code and the printer handle.
 */
#include "tidewater/tw_op_panel.h"

#include <cstdint>

#include "common/app_services.h"
#include "common/quick_dlg.h"
#include "framework/ddx.h"
#include "framework/resources.h"
#include "framework/shell_calls.h"
#include "prtgui/prt_pages.h"
#include "twguidll_ids.h"
#include "wfresdll_ids.h"

namespace {

// Press codes sent in the panel block; short and long presses differ only in this code.
constexpr DWORD kShortCode = 2;
constexpr DWORD kLongCode = 4;

// Pairs of control id and help context, closed by a 0,0 pair; the message label is given context
// 0.
constexpr DWORD kOpPanelHelpIDs[] = {twguidll::IDC_READY_LAMP,
                                     10201,
                                     twguidll::IDC_READY_LABEL,
                                     10201,
                                     twguidll::IDC_DATA_LAMP,
                                     10202,
                                     twguidll::IDC_DATA_LABEL,
                                     10202,
                                     twguidll::IDC_TONER_LOW_LAMP,
                                     10203,
                                     twguidll::IDC_TONER_LOW_LABEL,
                                     10203,
                                     twguidll::IDC_LOAD_PAPER_LAMP,
                                     10204,
                                     twguidll::IDC_LOAD_PAPER_LABEL,
                                     10204,
                                     twguidll::IDC_PAPER_JAM_LAMP,
                                     10205,
                                     twguidll::IDC_PAPER_JAM_LABEL,
                                     10205,
                                     twguidll::IDC_ERROR_LAMP,
                                     10206,
                                     twguidll::IDC_ERROR_LABEL,
                                     10206,
                                     twguidll::IDC_MESSAGE,
                                     10207,
                                     twguidll::IDC_RECEIVE,
                                     10213,
                                     twguidll::IDC_SEND,
                                     10209,
                                     twguidll::IDC_LONG_PRESS,
                                     10210,
                                     twguidll::IDC_SHORT_PRESS,
                                     10208,
                                     twguidll::IDC_PANEL_GROUP,
                                     10212,
                                     twguidll::IDC_MESSAGE_LABEL,
                                     0,
                                     twguidll::IDC_QUICK_SETUP_GROUP,
                                     10212,
                                     0,
                                     0};

}  // namespace

BEGIN_MESSAGE_MAP(CTwOpPanel, CWFPropertyPage)
ON_BN_CLICKED(twguidll::IDC_SHORT_PRESS, OnShortPress)
ON_BN_CLICKED(twguidll::IDC_LONG_PRESS, OnLongPress)
ON_BN_CLICKED(twguidll::IDC_RECEIVE, OnQuickSetupReceive)
ON_BN_CLICKED(twguidll::IDC_SEND, OnQuickSetupSend)
ON_MESSAGE(WM_WF_QSDONE, OnQSDone)
END_MESSAGE_MAP()

CTwOpPanel::CTwOpPanel(CWFTwIcon* icon)
    : CWFPropertyPage(twguidll::IDD_OPERATOR_PANEL, "VIREOE.HLP"), m_pIcon(icon) {}

// The table has static storage, so the returned pointer stays valid for the page's life.
const DWORD* CTwOpPanel::GetHelpIDs() {
  return kOpPanelHelpIDs;
}

BOOL CTwOpPanel::OnInitDialog() {
  CWFPropertyPage::OnInitDialog();
  // One lamp per light; a lamp control missing from the dialog template is skipped and its slot
  // left uncreated.
  for (std::size_t i = 0; i < tidewater::kPanelLights; ++i) {
    const tidewater::PanelButton& b = tidewater::kPanelButtons[i];
    CRect place;
    if (!wf::controlRect(*this, static_cast<int>(b.id), place)) continue;
    // The lamp is created with the placeholder control's rectangle and id.
    m_lamps[i].CreateROPButton(b.colour, b.state, place, this, b.id);
  }
  return TRUE;
}

void CTwOpPanel::DoDataExchange(CDataExchange* dx) {
  CWFPropertyPage::DoDataExchange(dx);
  // Lights are refreshed before DDX_Text, so when the controls are loaded the message shown
  // matches the new lights.
  UpdateLights();
  DDX_Text(dx, twguidll::IDC_MESSAGE, m_message);
}

void CTwOpPanel::UpdateLights() {
  // No icon, or the lock not had in time, leaves the lamps and the message as they were.
  const auto lights = m_pIcon ? m_pIcon->GetROPData() : std::nullopt;
  if (!lights) return;
  tidewater::ShowLights(m_lamps, *lights);
  const unsigned string = tidewater::PatternString(tidewater::LightPattern(*lights));
  // A pattern with no string (0) keeps the previous message.
  if (!string) return;
  // The message string is loaded from the icon's resource library.
  wf::fw::ResourceHandleSwitch resources(m_pIcon->GetResourceInstance(0));
  m_message.LoadString(string);
}

BOOL CTwOpPanel::OnSetActive() {
  // The reader thread starts only when panel alerts were off, so repeated activations do not start
  // more readers.
  if (m_pIcon && !m_pIcon->GetPanelAlertsActive()) {
    m_pIcon->ActivatePanelAlerts(TRUE);
    if (WFAppServices* app = WFGetApp())
      app->BeginThread(&CPrtOStatus::UpdateROPData,
                       reinterpret_cast<void*>(static_cast<std::uintptr_t>(m_pIcon->GetPrinterHandle())), 0,
                       m_pIcon->BuildDescriptiveString("UpdateROPData() from CTwOpPanel::OnSetActive()"),
                       wf::WorkKind::Background);
  }
  return CWFPropertyPage::OnSetActive();
}

// ---- the panel's button ----

void CTwOpPanel::Press(DWORD code, const char* label) {
  WFAppServices* app = WFGetApp();
  // Without an application or an icon nothing is allocated or sent.
  if (!app || !m_pIcon) return;
  // The block goes to the worker thread; this function keeps no pointer to it.
  auto* block = new wf::PanelBlock;
  block->code = code;
  block->printer = m_pIcon->GetPrinterHandle();
  // Presses run as UserAsked work, unlike the Background panel reader.
  app->BeginThread(&CPrtOOpPanel::PressROPButtons, block, 0, m_pIcon->BuildDescriptiveString(label),
                   wf::WorkKind::UserAsked);
}

void CTwOpPanel::OnShortPress() {
  Press(kShortCode, "PressROPButtons() from CTwOpPanel::OnShortPress()");
}

void CTwOpPanel::OnLongPress() {
  Press(kLongCode, "PressROPButtons() from CTwOpPanel::OnLongPress()");
}

// ---- Quick Setup ----

void CTwOpPanel::OnQuickSetupReceive() {
  if (!m_pIcon) return;
  // The chooser's filter and caption come from the main program's strings, not the family library.
  const CString path =
      wf::chooseQuickSetupFile(this, FALSE, wf::mainProgramString(wfresdll::IDS_QUICK_SETUP_FILTER),
                               wf::mainProgramString(wfresdll::IDS_QUICK_SETUP_CAPTION));
  // An empty path does nothing.
  if (!path.IsEmpty()) m_pIcon->DoQuickSetupReceive(this, path);
}

void CTwOpPanel::OnQuickSetupSend() {
  if (!m_pIcon) return;
  // A refused file is told with the printer's name.
  wf::sendQuickSetup(this, m_pIcon, wf::mainProgramString,
                     {wfresdll::IDS_QUICK_SETUP_CAPTION, wfresdll::IDS_QUICK_SETUP_WARNING,
                      wfresdll::IDS_QUICK_SETUP_FILTER, wfresdll::IDS_QUICK_SETUP_MISMATCH},
                     [this](const CString&) { return m_pIcon->GetName(); });
}

// Handles WM_WF_QSDONE by passing lParam to endQuickSetup; the result is always 0.
LRESULT CTwOpPanel::OnQSDone(WPARAM, LPARAM lParam) {
  wf::endQuickSetup(lParam);
  return 0;
}
