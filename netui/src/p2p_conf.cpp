/*
 * Registers a maker for Factory::P2PConf that builds P2PConf, a WsListDialog set up by the layout
 * below with two lists, their add buttons and one check box. When the list dialog needs a new name
 * it calls askName, which runs P2PAddWG or P2PAddPC modally. Both are P2PAddEntry and differ only
 * in template, edit control and help table. Each copies its edit's text into m_name when OK is
 * clicked.
 */
#include "p2p_conf.h"

#include <memory>

#include "cornetui_ids.h"
#include "factories.h"

namespace wf::netui {
namespace {

// Pairs of control id and help topic, ended by 0, 0; each list shares its topic with its group
// box.
constexpr DWORD kP2PConfHelp[] = {cornetui::IDC_SCAN_MY_WORKGROUP,
                                  9000,
                                  cornetui::IDC_ADDITIONAL_WORKGROUPS_LIST,
                                  9001,
                                  cornetui::IDC_ADDITIONAL_WORKGROUPS_GROUP,
                                  9001,
                                  cornetui::IDC_ADDITIONAL_COMPUTERS_LIST,
                                  9002,
                                  cornetui::IDC_ADDITIONAL_COMPUTERS_GROUP,
                                  9002,
                                  cornetui::IDC_DONE,
                                  9003,
                                  cornetui::IDC_ADD_WORKGROUP,
                                  9004,
                                  cornetui::IDC_ADD_COMPUTER,
                                  9005,
                                  cornetui::IDC_REMOVE_CURRENT,
                                  9006,
                                  0,
                                  0};
constexpr DWORD kP2PAddWGHelp[] = {cornetui::IDC_WORKGROUP_EDIT, 9100, 0, 0};
constexpr DWORD kP2PAddPCHelp[] = {cornetui::IDC_COMPUTER_EDIT, 9200, 0, 0};

WsListLayout p2pLayout() {
  WsListLayout layout;
  layout.templateId = cornetui::IDD_P2_P_CONF;
  layout.bit = 16;
  layout.listItem = 1;
  layout.flagsItem = 4;
  layout.addItem = 2;
  layout.removeItem = 3;
  // The lists and their add buttons are given in the same order, workgroups first.
  layout.lists = {cornetui::IDC_ADDITIONAL_WORKGROUPS_LIST, cornetui::IDC_ADDITIONAL_COMPUTERS_LIST};
  layout.addButtons = {cornetui::IDC_ADD_WORKGROUP, cornetui::IDC_ADD_COMPUTER};
  layout.checks = {cornetui::IDC_SCAN_MY_WORKGROUP};
  layout.helpIds = kP2PConfHelp;
  return layout;
}

CObject* makeP2PConf(const MakerContext& context) {
  return new P2PConf(context.parent);
}
// The comma expression registers the maker while this file's statics are initialised.
const bool p2pConfRegistered = (setFactoryMaker(Factory::P2PConf, &makeP2PConf), true);

}  // namespace

P2PConf::P2PConf(CWnd* parent) : WsListDialog(p2pLayout(), parent) {}

// Kind 1 asks for a workgroup and any other kind for a computer. On Cancel, false is returned and
// `name` stays as it was. The unique_ptr deletes the dialog on every path.
bool P2PConf::askName(int kind, CString& name) {
  std::unique_ptr<P2PAddEntry> entry;
  if (kind == 1)
    entry = std::make_unique<P2PAddWG>(this);
  else
    entry = std::make_unique<P2PAddPC>(this);
  if (entry->DoModal() != IDOK) return false;
  name = entry->m_name;
  return true;
}

P2PAddEntry::P2PAddEntry(int templateId, int editId, const DWORD* helpIds, CWnd* parent)
    : CWFDialog(templateId, parent), entry_(editId, nullptr), helpIds_(helpIds) {}

const DWORD* P2PAddEntry::GetHelpIDs() {
  return helpIds_;
}

BOOL P2PAddEntry::OnInitDialog() {
  CWFDialog::OnInitDialog();
  entry_.init(*this);
  return TRUE;
}

BOOL P2PAddEntry::OnCommand(WPARAM wParam, LPARAM lParam) {
  // Commands that the entry helper claims stop here and never reach the base.
  if (entry_.command(*this, wParam)) return TRUE;
  // The text is taken on the OK click, before the base closes the dialog, because the edit control
  // no longer exists once DoModal returns.
  if (LOWORD(wParam) == IDOK && HIWORD(wParam) == BN_CLICKED) m_name = entry_.text();
  return CWFDialog::OnCommand(wParam, lParam);
}

P2PAddWG::P2PAddWG(CWnd* parent)
    : P2PAddEntry(cornetui::IDD_P2_P_ADD_WG, cornetui::IDC_WORKGROUP_EDIT, kP2PAddWGHelp, parent) {}
P2PAddPC::P2PAddPC(CWnd* parent)
    : P2PAddEntry(cornetui::IDD_P2_P_ADD_PC, cornetui::IDC_COMPUTER_EDIT, kP2PAddPCHelp, parent) {}

}  // namespace wf::netui
