/*
 * Configures the domain and server lists of the dialog made by Factory::CLConf. Its behaviour
 * comes from WsListDialog, driven by the layout built here, while askName supplies the name for a
 * new entry. The Add Domain and Add Server dialogs share CLAddEntry, which hands each command
 * first to an entry helper built with a character list. When OK is clicked, CLAddEntry copies the
 * helper's text into m_name.
 */
#include "cl_conf.h"

#include <memory>

#include "cornetui_ids.h"
#include "factories.h"

namespace wf::netui {
namespace {

constexpr DWORD kCLConfHelp[] = {cornetui::IDC_SCAN_MY_DOMAIN,
                                 7100,
                                 cornetui::IDC_DISPLAY_ONLY_DEFINED,
                                 7105,
                                 cornetui::IDC_ADDITIONAL_DOMAINS_LIST,
                                 7101,
                                 cornetui::IDC_ADDITIONAL_DOMAINS_GROUP,
                                 7101,
                                 cornetui::IDC_ADDITIONAL_SERVERS_LIST,
                                 7102,
                                 cornetui::IDC_ADDITIONAL_SERVERS_GROUP,
                                 7102,
                                 cornetui::IDC_DONE,
                                 9003,
                                 cornetui::IDC_ADD_DOMAIN,
                                 7103,
                                 cornetui::IDC_ADD_SERVER,
                                 7104,
                                 cornetui::IDC_REMOVE_CURRENT,
                                 9006,
                                 0,
                                 0};
// Handed to each name entry's helper together with its edit id.
constexpr const char* kCLRefusedChars = "/\\{};:,|><+=?*";

// Bit 8 and items 2 to 5 are the values WsListDialog gets for this dialog. The lists, add buttons
// and checks are each given domains first, so list, button and check pair up by position.
WsListLayout clLayout() {
  WsListLayout layout;
  layout.templateId = cornetui::IDD_CL_CONF;
  layout.bit = 8;
  layout.listItem = 2;
  layout.flagsItem = 5;
  layout.addItem = 3;
  layout.removeItem = 4;
  layout.lists = {cornetui::IDC_ADDITIONAL_DOMAINS_LIST, cornetui::IDC_ADDITIONAL_SERVERS_LIST};
  layout.addButtons = {cornetui::IDC_ADD_DOMAIN, cornetui::IDC_ADD_SERVER};
  layout.checks = {cornetui::IDC_SCAN_MY_DOMAIN, cornetui::IDC_DISPLAY_ONLY_DEFINED};
  layout.helpIds = kCLConfHelp;
  return layout;
}

CObject* makeCLConf(const MakerContext& context) {
  return new CLConf(context.parent);
}
// Registration runs during static initialization, so the factory has the maker before any dialog
// is requested.
const bool clConfRegistered = (setFactoryMaker(Factory::CLConf, &makeCLConf), true);

}  // namespace

CLConf::CLConf(CWnd* parent) : WsListDialog(clLayout(), parent) {}

// Kind 1 opens the domain dialog and any other value opens the server dialog. On Cancel, name is
// left untouched and the method returns false.
bool CLConf::askName(int kind, CString& name) {
  std::unique_ptr<CLAddEntry> entry;
  if (kind == 1)
    entry = std::make_unique<CLAddDom>(this);
  else
    entry = std::make_unique<CLAddSrv>(this);
  if (entry->DoModal() != IDOK) return false;
  name = entry->m_name;
  return true;
}

CLAddEntry::CLAddEntry(int templateId, int editId, CWnd* parent)
    : CDialog(static_cast<UINT>(templateId), parent), entry_(editId, kCLRefusedChars) {}

BOOL CLAddEntry::OnInitDialog() {
  CDialog::OnInitDialog();
  // The helper is set up only after the base init has created the controls.
  entry_.init(*this);
  return TRUE;
}

BOOL CLAddEntry::OnCommand(WPARAM wParam, LPARAM lParam) {
  // A command the helper consumes goes no further. m_name is read before the base handler runs,
  // because IDOK's default handling ends the dialog.
  if (entry_.command(*this, wParam)) return TRUE;
  if (LOWORD(wParam) == IDOK && HIWORD(wParam) == BN_CLICKED) m_name = entry_.text();
  return CDialog::OnCommand(wParam, lParam);
}

CLAddDom::CLAddDom(CWnd* parent) : CLAddEntry(cornetui::IDD_CL_ADD_DOM, cornetui::IDC_DOMAIN_EDIT, parent) {}
CLAddSrv::CLAddSrv(CWnd* parent) : CLAddEntry(cornetui::IDD_CL_ADD_SRV, cornetui::IDC_SERVER_EDIT, parent) {}

}  // namespace wf::netui
