// The printer window's network settings commands and its About box.
#include "app/about_dlg.h"
#include "app/main_frame.h"
#include "app/wf_app.h"
#include "framework/menu.h"
#include "platform/module.h"
#include "prtgui/net_ui.h"
#include "wfresdll_ids.h"

namespace {

// Menu order: TCP/IP, NetWare, CorLink, peer-to-peer, IPX.
struct NetEntry {
  UINT id;
  UINT bit;
};
// Rows follow menu order, not bit order: ID_NETWORK_SETTINGS_2 with bit 0x2 comes first. The bits
// here must agree with bitOfCommand.
constexpr NetEntry kNetEntries[] = {{wfresdll::ID_NETWORK_SETTINGS_2, 0x2},
                                    {wfresdll::ID_NETWORK_SETTINGS_1, 0x1},
                                    {wfresdll::ID_NETWORK_SETTINGS_3, 0x8},
                                    {wfresdll::ID_NETWORK_SETTINGS_4, 0x10},
                                    {wfresdll::ID_NETWORK_SETTINGS_5, 0x4}};

// Reverse lookup of kNetEntries by command id. Any id not listed, ID_NETWORK_SETTINGS_4 included,
// gives 0x10.
UINT bitOfCommand(UINT id) {
  switch (id) {
    case wfresdll::ID_NETWORK_SETTINGS_1:
      return 0x1;
    case wfresdll::ID_NETWORK_SETTINGS_2:
      return 0x2;
    case wfresdll::ID_NETWORK_SETTINGS_3:
      return 0x8;
    case wfresdll::ID_NETWORK_SETTINGS_5:
      return 0x4;
    default:
      return 0x10;
  }
}

// The settings-query entry of the app's network settings library. Null when there is no app, no
// library or no such entry.
NetUIQuerySettingsFn querySettings(CWFApp* app) {
  HINSTANCE library = app ? app->GetNetSetDLL() : nullptr;
  return library ? wf::moduleEntryAs<NetUIQuerySettingsFn>(library, kNetUIQuerySettings) : nullptr;
}

}  // namespace

// The Configure popup is the bar's submenu whose first item is ID_PROPERTIES. Null when there is
// no bar, none matches, or the count reports failure.
CMenu* CMainFrame::configurePopup() const {
  CMenu* bar = GetMenu();
  if (!bar) return nullptr;
  const UINT count = bar->GetMenuItemCount();
  for (UINT i = 0; i < count && count != 0xFFFFFFFF; ++i) {
    CMenu* popup = bar->GetSubMenu(static_cast<int>(i));
    if (popup && popup->GetMenuItemID(0) == wfresdll::ID_PROPERTIES) return popup;
  }
  return nullptr;
}

// Rebuilds the network part of the Configure popup on each update. It deletes position 1 and every
// network command, then appends one item per available transport.
void CMainFrame::OnUpdateNetSettingsMenu(CCmdUI*) {
  CMenu* popup = configurePopup();
  if (!popup) return;
  popup->DeleteMenu(1, MF_BYPOSITION);
  for (UINT id = wfresdll::ID_NETWORK_SETTINGS_1; id <= wfresdll::ID_NETWORK_SETTINGS_5; ++id)
    popup->DeleteMenu(id, MF_BYCOMMAND);
  CWFApp* app = WFGetWFApp();
  if (!app || !app->GetNetSetDLL() || app->GetNetsAvailable() == 0) return;
  // While enumeration runs, the items are added greyed.
  const UINT greyed = enumerating() ? MF_GRAYED : MF_ENABLED;
  NetUIQuerySettingsFn query = querySettings(app);
  if (!query) return;
  bool first = true;
  for (const NetEntry& entry : kNetEntries) {
    // A transport whose bit is not in the available mask gets no item, and neither does one the
    // library gives no title for.
    if (!(app->GetNetsAvailable() & entry.bit)) continue;
    NetUIFactoryProc factory = nullptr;
    CString title;
    if (!query(entry.bit, &factory, &title)) continue;
    // The separator goes only before the first item, so none appears when no transport answers.
    if (first) popup->AppendMenu(MF_SEPARATOR);
    first = false;
    popup->AppendMenu(MF_STRING | greyed, entry.id, title);
  }
}

void CMainFrame::OnUpdateNetSetting(CCmdUI* ui) {
  ui->Enable(!enumerating());
}

void CMainFrame::OnNetSetting(UINT id) {
  CWFApp* app = WFGetWFApp();
  NetUIQuerySettingsFn query = querySettings(app);
  if (!query) return;
  NetUIFactoryProc factory = nullptr;
  CString title;
  // The library is asked again by the command's bit. Nothing happens without a query entry, an
  // answer or a factory.
  if (!query(bitOfCommand(id), &factory, &title) || !factory) return;
  CObject* made = factory(app->GetAppID(), static_cast<CWnd*>(this));
  // The object is run modally only if it is a CDialog, and it is deleted either way.
  if (made && made->IsKindOf(RUNTIME_CLASS(CDialog))) static_cast<CDialog*>(made)->DoModal();
  delete made;
  if (m_pView) m_pView->SetFocus();
}

void CMainFrame::OnAppAbout() {
  CAboutDlg about(this);
  about.DoModal();
  if (m_pView) m_pView->SetFocus();
}
