/*
 * Runs a quick-setup transfer between a file and a printer object in a dialog, with `m_bSend`
 * choosing the direction. `OnInitDialog` offsets the window by its cascade level, fills in the
 * texts, and starts the transfer through a `WFQSThreadControl` that reports back with
 * `WM_WF_NOTIFICATION`. Step notifications advance the progress bar. A done or error notification
 * ends the dialog through `finish`, unless a cancel question is open, in which case `OnCancel`
 * replays it after the answer. `finish` frees the control and hands the dialog to the parent,
 * which deletes it.
 */
#include "common/quick_dlg.h"

#include <new>

#include "common/icon_guards.h"
#include "common/printer_icon.h"
#include "framework/controls.h"
#include "framework/shell_calls.h"
#include "wfresdll_ids.h"

namespace {

constexpr int kCascadeShift = 15;
// Posted to itself when the run could not start.
constexpr UINT WM_QS_START_FAILED = WM_USER + 0x1B9;

CString load(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

}  // namespace

BEGIN_MESSAGE_MAP(CQuickDlg, CDialog)
ON_MESSAGE(WM_WF_NOTIFICATION, OnWFNotification)
ON_MESSAGE(WM_QS_START_FAILED, onStartFailed)
END_MESSAGE_MAP()

CQuickDlg::CQuickDlg(CWFPrinterIcon* icon, CString file, USHORT cascade, BOOL send, CWnd* parent)
    : CDialog(IDD, parent), m_pIcon(icon), m_file(file), m_cascade(cascade), m_bSend(send) {}

CQuickDlg::~CQuickDlg() {
  delete m_pControl;
}

void CQuickDlg::DoDataExchange(CDataExchange*) {}

int CQuickDlg::ask(UINT textId, UINT type) {
  return MessageBox(GetSafeHwnd(), load(textId), load(wfresdll::IDS_QUICK_SETUP_CAPTION), type);
}

BOOL CQuickDlg::OnInitDialog() {
  if (m_cascade != 1) {
    RECT rect;
    GetWindowRect(&rect);
    // Level 1 stays where the template puts it; level 3 moves 30 pixels right and 30 down.
    const int shift = (m_cascade - 1) * kCascadeShift;
    MoveWindow(rect.left + shift, rect.top + shift, rect.right - rect.left, rect.bottom - rect.top);
  }
  SetText();
  // Zero steps means the transfer did not start.
  m_steps = StartQuickSetup();
  if (m_steps == 0) {
    // Finished once creation has returned: the caller still holds the dialog.
    PostMessage(WM_QS_START_FAILED);
    // The progress bar is left unset, since no notifications will follow.
    return CDialog::OnInitDialog();
  }
  SetupProgressBar();
  CDialog::OnInitDialog();
  return TRUE;
}

void CQuickDlg::SetText() {
  // The caption string with the direction's word appended: restore when sending, save otherwise.
  SetWindowText(load(wfresdll::IDS_QUICK_SETUP_CAPTION) +
                load(m_bSend ? wfresdll::IDS_RESTORE : wfresdll::IDS_SAVE));
  // Without an icon the printer side reads as an empty name.
  const CString printer = m_pIcon ? m_pIcon->GetName() : CString();
  SetDlgItemText(wfresdll::IDC_QS_FROM, load(wfresdll::IDS_FROM) + (m_bSend ? m_file : printer));
  SetDlgItemText(wfresdll::IDC_QS_TO, load(wfresdll::IDS_TO) + (m_bSend ? printer : m_file));
}

ULONG CQuickDlg::StartQuickSetup() {
  // Given back on return; the transfer thread goes on using the object through the control.
  wf::BorrowedPrinter object(m_pIcon);
  // No printer object gives 0 steps, which `OnInitDialog` treats as a failed start.
  if (!object) return 0;
  // With nothrow, a failed allocation leaves `m_pControl` null and the step count 0.
  m_pControl = new (std::nothrow) WFQSThreadControl(m_file.str(), nullptr, 0, object.get(), m_bSend,
                                                    GetSafeHwnd(), 1, WFQSThreadControl::WF_ACTION_RUN);
  ULONG steps = 0;
  if (m_pControl) {
    const long rc = m_bSend ? object->bidiQuickSetupSend(m_pControl, &steps)
                            : object->bidiQuickSetupReceive(m_pControl, &steps);
    // A nonzero result counts as a failure whatever step count was written.
    if (rc != 0) steps = 0;
  }
  m_position = 0;
  return steps;
}

void CQuickDlg::SetupProgressBar() {
  if (auto* bar = dynamic_cast<CProgressCtrl*>(GetDlgItem(wfresdll::IDC_PROGRESS_BAR))) {
    // Only the low 16 bits of the step count are used and the range starts at 1, so 12 steps give
    // positions 1 to 12.
    bar->SetRange(1, static_cast<short>(m_steps & 0xFFFF));
    bar->SetStep(1);
  }
}

void CQuickDlg::MoveProgressBar() {
  if (auto* bar = dynamic_cast<CProgressCtrl*>(GetDlgItem(wfresdll::IDC_PROGRESS_BAR)))
    bar->SetPos(static_cast<int>(m_position));
}

LRESULT CQuickDlg::onStartFailed(WPARAM, LPARAM) {
  ask(wfresdll::IDS_QUICK_SETUP_FAILED, MB_OK);
  finish();
  return 0;
}

LRESULT CQuickDlg::OnWFNotification(WPARAM wParam, LPARAM) {
  if (wParam == QS_NOTIFY_STEP) {
    ++m_position;
    MoveProgressBar();
    return 0;
  }
  // Any other notification code is ignored.
  if (wParam != QS_NOTIFY_DONE && wParam != QS_NOTIFY_ERROR) return 0;
  // The cancel question is open; `OnCancel` handles this end once the box closes.
  if (m_bAsking) {
    m_deferredEnd = wParam;
    return 0;
  }
  // `m_bErrorShown` keeps a later done notification from reporting success after a failure.
  if (wParam == QS_NOTIFY_ERROR) {
    m_bErrorShown = TRUE;
    ask(wfresdll::IDS_QUICK_SETUP_FAILED, MB_OK);
    finish();
  } else if (!m_bErrorShown) {
    // A run the user cancelled ends without the done message.
    if (!m_bCancelled) ask(wfresdll::IDS_QUICK_SETUP_DONE, MB_OK);
    finish();
  }
  return 0;
}

void CQuickDlg::OnCancel() {
  // Before the start, after `finish`, or while the question is already open, cancel does nothing,
  // so Esc never closes the dialog directly.
  if (!m_pControl || m_bAsking) return;
  // The control stays locked for as long as the question is on screen.
  m_pControl->lock(1);
  m_bAsking = TRUE;
  const int answer = ask(m_bSend ? wfresdll::IDS_CANCEL_SEND : wfresdll::IDS_CANCEL_SAVE, MB_YESNO);
  m_bAsking = FALSE;
  m_pControl->unlock(1);
  if (answer == IDYES) {
    // The dialog stays open until the thread reports done or error after being asked to stop.
    m_pControl->setWFThreadAction(WFQSThreadControl::WF_ACTION_STOP);
    m_bCancelled = TRUE;
  }
  // The exchange clears the stored end, so it is replayed only once.
  if (const WPARAM end = std::exchange(m_deferredEnd, 0)) OnWFNotification(end, 0);
}

void CQuickDlg::finish() {
  // Nulling the pointer keeps the destructor from deleting the control a second time.
  delete std::exchange(m_pControl, nullptr);
  EndDialog(2);
  // Nothing after the send touches members, because the dialog is gone once it returns.
  CWnd* parent = m_pParentWnd;
  // The parent deletes this dialog while handling the message.
  if (parent) ::SendMessage(parent->GetSafeHwnd(), WM_WF_QSDONE, 0, reinterpret_cast<LPARAM>(this));
}
