/*
 * Edits the name of a new queue. DDX moves it into m_strName with a 47-character cap. Each edit
 * notification checks the text with nwNameRefused, restores the last good text on refusal, and
 * turns spaces into underscores. writing_ mutes the handler while the dialog sets the text itself,
 * and previous_ keeps the last accepted name.
 */
#include "nw_new_queue.h"

#include "cornetui_ids.h"
#include "framework/controls.h"
#include "framework/ddx.h"
#include "notices.h"
#include "nw_names.h"

namespace wf::netui {
namespace {

constexpr int kNewQueueMaxChars = 47;
constexpr DWORD kNewQueueHelp[] = {cornetui::IDC_QUEUE_NAME_EDIT, 6400, IDCANCEL, 5005, 0, 0};

}  // namespace

IMPLEMENT_DYNAMIC(NWNewQueue, CWFDialog)
BEGIN_MESSAGE_MAP(NWNewQueue, CWFDialog)
ON_EN_CHANGE(cornetui::IDC_QUEUE_NAME_EDIT, OnNameChange)
END_MESSAGE_MAP()

NWNewQueue::NWNewQueue(CWnd* parent) : CWFDialog(cornetui::IDD_NW_NEW_QUEUE, parent) {}

const DWORD* NWNewQueue::GetHelpIDs() {
  return kNewQueueHelp;
}

void NWNewQueue::DoDataExchange(CDataExchange* dx) {
  CWFDialog::DoDataExchange(dx);
  DDX_Text(dx, cornetui::IDC_QUEUE_NAME_EDIT, m_strName);
  DDV_MaxChars(dx, m_strName, kNewQueueMaxChars);
}

BOOL NWNewQueue::OnInitDialog() {
  // Mutes OnNameChange while the base class fills the edit from m_strName.
  writing_ = true;
  const BOOL result = CWFDialog::OnInitDialog();
  writing_ = false;
  previous_ = m_strName;
  return result;
}

void NWNewQueue::OnNameChange() {
  if (writing_) return;
  CString typed;
  GetDlgItemText(cornetui::IDC_QUEUE_NAME_EDIT, typed);
  auto* edit = dynamic_cast<CEdit*>(GetDlgItem(cornetui::IDC_QUEUE_NAME_EDIT));
  std::string text = typed.str();
  if (nwNameRefused(text)) {
    NtcBadCharNW(this).DoModal();
    writing_ = true;
    SetDlgItemText(cornetui::IDC_QUEUE_NAME_EDIT, previous_);
    writing_ = false;
    if (edit) edit->SetSel(-1, -1);
    return;
  }
  // Each space typed or pasted becomes "_" at once.
  std::size_t at = std::string::npos;
  // Repeats until no space is left, and `at` ends as the position of the last space replaced.
  // Example: "a b c" becomes "a_b_c" with at 3, and the caret goes to 4.
  for (std::size_t next; (next = nwNameUnderscore(text)) != std::string::npos;) at = next;
  previous_ = text.c_str();
  if (at == std::string::npos) return;
  writing_ = true;
  SetDlgItemText(cornetui::IDC_QUEUE_NAME_EDIT, previous_);
  writing_ = false;
  if (edit) edit->SetSel(static_cast<int>(at + 1), static_cast<int>(at + 1));
}

}  // namespace wf::netui
