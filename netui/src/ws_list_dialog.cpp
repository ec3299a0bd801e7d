/*
 * Keeps two broker-side name lists, each entry a kind byte then a NUL-ended name, plus one flag
 * byte per check box. OnInitDialog reads the lists through receiveListEntry into a local vector
 * that is reachable only during that read, then reads the flags into the boxes. Each Add or Remove
 * goes to the broker at once, and the list box changes only when the broker accepts it. Done
 * writes the flags. Done and Cancel both free the broker functions before ending the dialog.
 */
#include "ws_list_dialog.h"

#include <cstring>
#include <string>

#include "broker_binding.h"
#include "cornetui_ids.h"
#include "notices.h"

namespace wf::netui {
namespace {

constexpr USHORT kWsListHandle = 0xFFFF;
// At most this many selected indices are fetched per GetSelItems call; removeSelected loops until
// nothing stays selected, so a larger selection takes several passes.
constexpr int kWsRemovePass = 255;

// The entries the list read hands to the callback, in arrival order.
std::vector<std::array<char, kWsEntryBytes>>* gReceivedEntries = nullptr;

// Collects one list entry. A call with no collector set, a null item or a length other than 17 is
// dropped, and 0 is returned either way. The bytes are copied so the vector owns them.
int32_t receiveListEntry(const void* item, uint16_t length) {
  if (!gReceivedEntries || !item || length != kWsEntryBytes) return 0;
  std::array<char, kWsEntryBytes> entry{};
  std::memcpy(entry.data(), item, kWsEntryBytes);
  gReceivedEntries->push_back(entry);
  return 0;
}

}  // namespace

// Example: \\PEER1 followed by two blanks becomes PEER1. Only backslashes at the very start go, so
// a leading blank keeps the backslashes after it, and a name of backslashes only becomes empty.
CString wsListName(const CString& typed) {
  std::string name = typed.str();
  if (name.find_first_not_of(' ') == std::string::npos) return CString();
  name.erase(0, name.find_first_not_of('\\'));
  const std::size_t last = name.find_last_not_of(' ');
  name.erase(last == std::string::npos ? 0 : last + 1);
  return CString(name.c_str());
}

WsListDialog::WsListDialog(const WsListLayout& layout, CWnd* parent)
    : CWFDialog(layout.templateId, parent), layout_(layout) {}

const DWORD* WsListDialog::GetHelpIDs() {
  return layout_.helpIds;
}

CListBox& WsListDialog::list(int kind) {
  // Kind 1 selects the first list control; any other kind, 2 included, selects the second.
  return *static_cast<CListBox*>(GetDlgItem(layout_.lists[kind == 1 ? 0 : 1]));
}

BOOL WsListDialog::OnInitDialog() {
  CWFDialog::OnInitDialog();
  CenterWindow();
  changed_ = false;
  openFailed_ = false;
  if (!LoadBceFunctions()) return TRUE;

  ShowWaitUpdate(this);
  std::vector<std::array<char, kWsEntryBytes>> entries;
  // The callback reaches the local vector only through this pointer, which is cleared right after
  // the read, so any later callback is dropped.
  gReceivedEntries = &entries;
  const BOOL listsRead = BceGetNetInfoRetry(kWsListHandle, layout_.bit, layout_.listItem, nullptr, nullptr,
                                            &receiveListEntry, this);
  gReceivedEntries = nullptr;
  for (const auto& entry : entries) {
    const int kind = static_cast<unsigned char>(entry[0]);
    // A name must end within its field; other kinds are no list's.
    if ((kind != 1 && kind != 2) || !std::memchr(entry.data() + 1, '\0', kWsEntryBytes - 1)) continue;
    list(kind).AddString(entry.data() + 1);
  }
  std::vector<char> flags(layout_.checks.size(), 0);
  USHORT length = static_cast<USHORT>(flags.size());
  // Short-circuit: the flags are read only when the lists were read.
  const BOOL flagsRead = listsRead && BceGetNetInfoRetry(kWsListHandle, layout_.bit, layout_.flagsItem,
                                                         flags.data(), &length, nullptr, this);
  HideWaitUpdate();
  // Either read failing disables the editing controls and ends with IDCANCEL; openFailed_ keeps
  // done() from writing flags.
  if (!flagsRead) {
    for (int id : layout_.addButtons) GetDlgItem(id)->EnableWindow(FALSE);
    GetDlgItem(cornetui::IDC_REMOVE_CURRENT)->EnableWindow(FALSE);
    for (int id : layout_.checks) GetDlgItem(id)->EnableWindow(FALSE);
    openFailed_ = true;
    FreeBceFunctions();
    EndDialog(IDCANCEL);
    return TRUE;
  }
  for (std::size_t i = 0; i < flags.size(); ++i)
    CheckDlgButton(layout_.checks[i], flags[i] ? BST_CHECKED : BST_UNCHECKED);
  scanAtOpen_ = flags[0] != 0;
  enableRemoveByContents();
  return TRUE;
}

BOOL WsListDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  if (HIWORD(wParam) == BN_CLICKED) {
    if (id == layout_.addButtons[0] || id == layout_.addButtons[1]) {
      add(id == layout_.addButtons[0] ? 1 : 2);
      return TRUE;
    }
    if (id == cornetui::IDC_REMOVE_CURRENT) {
      removeSelected();
      return TRUE;
    }
    if (id == cornetui::IDC_DONE) {
      done();
      return TRUE;
    }
  }
  return CWFDialog::OnCommand(wParam, lParam);
}

void WsListDialog::enableRemoveByContents() {
  GetDlgItem(cornetui::IDC_REMOVE_CURRENT)->EnableWindow(list(1).GetCount() > 0 || list(2).GetCount() > 0);
}

bool WsListDialog::sendEntry(USHORT item, int kind, const CString& name) {
  std::array<char, kWsEntryBytes> entry{};
  entry[0] = static_cast<char>(kind);
  // At most 15 characters are copied and the array starts zeroed, so the last byte stays NUL; a
  // 20-character name goes as its first 15.
  std::strncpy(entry.data() + 1, name, kWsEntryBytes - 2);
  return BceSetNetInfoRetry(kWsListHandle, layout_.bit, item, entry.data(), static_cast<USHORT>(entry.size()),
                            this);
}

void WsListDialog::add(int kind) {
  CString typed;
  if (!askName(kind, typed)) return;
  // Set once the entry dialog is confirmed, even if the name then proves empty, duplicate or
  // refused.
  changed_ = true;
  const CString name = wsListName(typed);
  if (name.IsEmpty()) return;
  CListBox& names = list(kind);
  for (int i = 0; i < names.GetCount(); ++i) {
    CString listed;
    names.GetText(i, listed);
    if (listed.str() == name.str()) return;
  }
  if (!sendEntry(layout_.addItem, kind, name)) return;
  names.AddString(name);
  GetDlgItem(cornetui::IDC_REMOVE_CURRENT)->EnableWindow(TRUE);
}

void WsListDialog::removeSelected() {
  for (int kind : {2, 1}) {
    CListBox& names = list(kind);
    while (names.GetSelCount() > 0) {
      std::array<int, kWsRemovePass> selected{};
      const int count = names.GetSelItems(kWsRemovePass, selected.data());
      // Deletes from the last returned index back to the first, so with the ascending order list
      // boxes return, the indices still to delete stay valid.
      for (int i = count - 1; i >= 0; --i) {
        CString name;
        names.GetText(selected[static_cast<std::size_t>(i)], name);
        // The first refused removal stops everything: names already removed stay removed and the
        // rest stay selected.
        if (!sendEntry(layout_.removeItem, kind, name)) {
          enableRemoveByContents();
          return;
        }
        names.DeleteString(static_cast<UINT>(selected[static_cast<std::size_t>(i)]));
      }
    }
  }
  enableRemoveByContents();
}

void WsListDialog::done() {
  std::vector<char> flags;
  for (int id : layout_.checks) flags.push_back(IsDlgButtonChecked(id) ? 1 : 0);
  // Turning the first box on since opening counts as a change; turning it off does not.
  if (!scanAtOpen_ && flags[0]) changed_ = true;
  // The refresh notice needs a good open, an accepted flags write and a change; the dialog closes
  // with IDOK regardless.
  if (!openFailed_ &&
      BceSetNetInfoRetry(kWsListHandle, layout_.bit, layout_.flagsItem, flags.data(),
                         static_cast<USHORT>(flags.size()), this) &&
      changed_)
    NtcRefreshAll(this).DoModal();
  FreeBceFunctions();
  EndDialog(IDOK);
}

void WsListDialog::OnCancel() {
  FreeBceFunctions();
  EndDialog(IDCANCEL);
}

}  // namespace wf::netui
