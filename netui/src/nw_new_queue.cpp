#include "nw_new_queue.h"

#include "framework/controls.h"
#include "framework/ddx.h"
#include "notices.h"
#include "nw_names.h"

namespace wf::netui {
namespace {

constexpr int kNewQueueTemplate = 2172;
constexpr int kNewQueueName = 1113;
constexpr int kNewQueueMaxChars = 47;
constexpr DWORD kNewQueueHelp[] = {kNewQueueName, 6400, IDCANCEL, 5005, 0, 0};

}  // namespace

IMPLEMENT_DYNAMIC(NWNewQueue, CWFDialog)
BEGIN_MESSAGE_MAP(NWNewQueue, CWFDialog)
ON_EN_CHANGE(kNewQueueName, OnNameChange)
END_MESSAGE_MAP()

NWNewQueue::NWNewQueue(CWnd* parent) : CWFDialog(kNewQueueTemplate, parent) {}

const DWORD* NWNewQueue::GetHelpIDs() {
  return kNewQueueHelp;
}

void NWNewQueue::DoDataExchange(CDataExchange* dx) {
  CWFDialog::DoDataExchange(dx);
  DDX_Text(dx, kNewQueueName, m_strName);
  DDV_MaxChars(dx, m_strName, kNewQueueMaxChars);
}

BOOL NWNewQueue::OnInitDialog() {
  writing_ = true;
  const BOOL result = CWFDialog::OnInitDialog();
  writing_ = false;
  previous_ = m_strName;
  return result;
}

void NWNewQueue::OnNameChange() {
  if (writing_) return;
  CString typed;
  GetDlgItemText(kNewQueueName, typed);
  auto* edit = dynamic_cast<CEdit*>(GetDlgItem(kNewQueueName));
  std::string text = typed.str();
  if (nwNameRefused(text)) {
    NtcBadCharNW(this).DoModal();
    writing_ = true;
    SetDlgItemText(kNewQueueName, previous_);
    writing_ = false;
    if (edit) edit->SetSel(-1, -1);
    return;
  }
  // Each space typed or pasted becomes "_" at once.
  std::size_t at = std::string::npos;
  for (std::size_t next; (next = nwNameUnderscore(text)) != std::string::npos;) at = next;
  previous_ = text.c_str();
  if (at == std::string::npos) return;
  writing_ = true;
  SetDlgItemText(kNewQueueName, previous_);
  writing_ = false;
  if (edit) edit->SetSel(static_cast<int>(at + 1), static_cast<int>(at + 1));
}

}  // namespace wf::netui
