/*
 * Runs the Printer Inventory dialog and its modal status dialog, which start worker threads to
 * create the inventory data file and to print a report from it. CPrtInvDlg moves its options
 * between controls and members through DDX, and enable() greys controls to match the create and
 * print checks. OnOK copies those options into a shared Run and shows CPrtInvStatusDlg modally.
 * The status dialog posts itself a create or print message, starts a wf::Thread on the shared Run,
 * and reacts to the worker's posted end by chaining print after create, closing, or posting an
 * error. ViewClosing and PostNcDestroy handle the owning view going away during or after a run.
 */
#include "app/inventory_dlg.h"

#include <sys/stat.h>

#include <algorithm>

#include "app/list_view.h"
#include "app/private_messages.h"
#include "app/wf_app.h"
#include "common/browse.h"
#include "common/oid_list.h"
#include "common/printer_list.h"
#include "framework/controls.h"
#include "framework/ddx.h"
#include "framework/shell_calls.h"
#include "platform/runtime_dir.h"
#include "wfresdll_ids.h"

namespace {

// The header edit is capped twice with this value: by LimitText while typing and by DDV_MaxChars
// when the text is exchanged.
constexpr int kHeaderLimit = 80;
// helpFile() joins this name to the directory of the application's own help file.
constexpr const char* kInventoryHelpFile = "PRT_INV.HLP";
// How long the status dialog waits for a worker that has posted its end.
constexpr std::uint32_t kEndedJoin = 5000;

// Pairs of control id and help context id, ended by a 0,0 pair, which is the form HELP_WM_HELP and
// HELP_CONTEXTMENU read; a field and its label share one context.
const DWORD kHelpIds[] = {wfresdll::IDC_INV_DATAFILE,
                          2351,
                          wfresdll::IDC_INV_DATAFILE_LABEL,
                          2351,
                          wfresdll::IDC_INV_BROWSE,
                          2352,
                          wfresdll::IDC_INV_PRINTER,
                          2353,
                          wfresdll::IDC_INV_PRINTER_LABEL,
                          2353,
                          wfresdll::IDC_INV_SETUP,
                          2354,
                          wfresdll::IDC_INV_CREATE,
                          2355,
                          wfresdll::IDC_INV_WINDOWONLY,
                          2356,
                          wfresdll::IDC_INV_PRINT,
                          2357,
                          wfresdll::IDC_INV_NEWPAGE,
                          2358,
                          wfresdll::IDC_INV_NONBIDI,
                          2359,
                          wfresdll::IDC_INV_HEADER,
                          2360,
                          wfresdll::IDC_INV_HEADER_LABEL,
                          2360,
                          1,
                          2361,
                          wfresdll::IDC_INV_EXIT,
                          2362,
                          0,
                          0};

// Loads one string resource into a fresh CString for use as a message, caption or filter text.
CString loadedInventoryText(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

// Prefers the file the application remembers from an earlier browse; otherwise it uses
// INVENTOR.DAT under the data root, or under "." when there is no root, so a root of /var/wf gives
// "/var/wf/INVENTOR.DAT".
CString defaultDataFile() {
  CWFApp* app = WFGetWFApp();
  CString file = app ? app->GetPrtInvDataFile() : CString();
  if (!file.IsEmpty()) return file;
  // The program's directory is not writable: the data root holds the file.
  const auto root = wf::dataRoot();
  return CString(((root ? root->string() : std::string(".")) + "/INVENTOR.DAT").c_str());
}

// Unwraps each oid in the list into the printer info pointer it holds, keeping list order; a null
// list gives an empty vector.
std::vector<_WF_PRINTER_INFO*> takeEntries(CWFoidList* list) {
  std::vector<_WF_PRINTER_INFO*> entries;
  if (!list) return entries;
  for (POSITION p = list->GetHeadPosition(); p;)
    entries.push_back(static_cast<_WF_PRINTER_INFO*>(static_cast<CWFoid*>(list->GetNext(p))->GetPointer()));
  delete list;  // the items, not the entries they point to
  return entries;
}

}  // namespace

// ---- the inventory dialog ----

BEGIN_MESSAGE_MAP(CPrtInvDlg, CDialog)
ON_BN_CLICKED(IDC_INV_CREATE, OnCheck)
ON_BN_CLICKED(IDC_INV_WINDOWONLY, OnCheck)
ON_BN_CLICKED(IDC_INV_PRINT, OnCheck)
ON_BN_CLICKED(IDC_INV_NEWPAGE, OnCheck)
ON_BN_CLICKED(IDC_INV_NONBIDI, OnCheck)
ON_BN_CLICKED(IDC_INV_BROWSE, OnBrowse)
ON_BN_CLICKED(IDC_INV_SETUP, OnSetup)
ON_BN_CLICKED(IDC_INV_EXIT, OnExit)
ON_MESSAGE(WM_HELP, OnHelp)
ON_MESSAGE(WM_CONTEXTMENU, OnHelpContextMenu)
END_MESSAGE_MAP()

CPrtInvDlg::CPrtInvDlg(CWFListView* view)
    : CDialog(IDD_PRINTER_INVENTORY, view),
      m_pView(view),
      m_printDlg(FALSE, PD_ALLPAGES | PD_NOSELECTION | PD_NOPAGENUMS | PD_COLLATE, view) {
  // The page range of 1 to 0xFFFF and one copy are set before any GetDefaults or DoModal call
  // reads the structure.
  m_printDlg.m_pd.nFromPage = 1;
  m_printDlg.m_pd.nToPage = 0xFFFF;
  m_printDlg.m_pd.nCopies = 1;
}

CPrtInvDlg::~CPrtInvDlg() = default;

BOOL CPrtInvDlg::Create() {
  return CDialog::Create(IDD_PRINTER_INVENTORY, m_pView);
}

// The data file is chosen first so that the suggested PDF name can be derived from it. When no
// default printer is found, printing starts unchecked; create always starts checked. The final
// UpdateData(FALSE) pushes every member into its control, and its exchange also runs enable().
BOOL CPrtInvDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_strDataFile = defaultDataFile();
  m_printDlg.SetSuggestedFile(wf::inventory::SuggestedPdf(m_strDataFile.str()));
  if (m_printDlg.GetDefaults()) {
    TakePrinterChoice();
  } else {
    m_strPrinter.Empty();
    m_bPrint = FALSE;
  }
  m_bCreate = TRUE;
  if (auto* header = static_cast<CEdit*>(GetDlgItem(IDC_INV_HEADER))) header->LimitText(kHeaderLimit);
  UpdateData(FALSE);
  return TRUE;
}

// The printer text is the device name, the IDS_ON string and the port name joined together; an
// empty device name clears the text and turns printing off.
void CPrtInvDlg::TakePrinterChoice() {
  if (m_printDlg.GetDeviceName().IsEmpty()) {
    m_strPrinter.Empty();
    m_bPrint = FALSE;
    return;
  }
  m_strPrinter =
      m_printDlg.GetDeviceName() + loadedInventoryText(wfresdll::IDS_ON) + m_printDlg.GetPortName();
  m_bPrint = TRUE;
}

// enable() runs at the end of every exchange, in either direction, so the enabled state always
// follows the check values just exchanged.
void CPrtInvDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_INV_DATAFILE, m_strDataFile);
  DDX_Text(dx, IDC_INV_PRINTER, m_strPrinter);
  DDX_Check(dx, IDC_INV_CREATE, m_bCreate);
  DDX_Check(dx, IDC_INV_WINDOWONLY, m_bWindowOnly);
  DDX_Check(dx, IDC_INV_PRINT, m_bPrint);
  DDX_Check(dx, IDC_INV_NEWPAGE, m_bNewPage);
  DDX_Check(dx, IDC_INV_NONBIDI, m_bIncludeNonBidi);
  DDX_Text(dx, IDC_INV_HEADER, m_strHeader);
  DDV_MaxChars(dx, m_strHeader, kHeaderLimit);
  enable();
}

// Data file, browse and OK are enabled while either create or print is checked; window-only
// follows create; printer, setup, new page, non-bidirectional and header follow print.
void CPrtInvDlg::enable() {
  auto set = [this](std::initializer_list<UINT> ids, BOOL on) {
    for (UINT id : ids)
      if (CWnd* control = GetDlgItem(id)) control->EnableWindow(on);
  };
  const BOOL either = m_bCreate || m_bPrint;
  set({IDC_INV_DATAFILE, wfresdll::IDC_INV_DATAFILE_LABEL, IDC_INV_BROWSE}, either);
  set({IDC_INV_WINDOWONLY}, m_bCreate);
  set({IDC_INV_PRINTER, wfresdll::IDC_INV_PRINTER_LABEL, IDC_INV_SETUP}, m_bPrint);
  set({IDOK}, either);
  set({IDC_INV_NEWPAGE, IDC_INV_NONBIDI, IDC_INV_HEADER, wfresdll::IDC_INV_HEADER_LABEL}, m_bPrint);
}

// Reading every check and then writing them back runs enable() on the new values.
void CPrtInvDlg::OnCheck() {
  UpdateData(TRUE);
  UpdateData(FALSE);
}

// A cancelled browse changes nothing. UpdateData(TRUE) runs before the path is replaced so that
// other unsaved edits survive the UpdateData(FALSE) that follows. The chosen path is stored in the
// application and also renames the suggested PDF.
void CPrtInvDlg::OnBrowse() {
  const CString filter = loadedInventoryText(wfresdll::IDS_BROWSE_FILTER);
  CWFBrowse browse(TRUE, "dat", "*.dat", OFN_HIDEREADONLY, filter, kBrowseHelpId, this);
  browse.SetTitle(loadedInventoryText(wfresdll::IDS_BROWSE_TITLE));
  if (browse.DoModal() != IDOK) return;
  UpdateData(TRUE);
  m_strDataFile = browse.GetPathName();
  if (CWFApp* app = WFGetWFApp()) app->SetPrtInvDataFile(m_strDataFile);
  m_printDlg.SetSuggestedFile(wf::inventory::SuggestedPdf(m_strDataFile.str()));
  UpdateData(FALSE);
}

// The flags are switched to print-setup mode without returning defaults or a DC, then restored
// whether or not the user confirms, so later print calls see the original flags.
void CPrtInvDlg::OnSetup() {
  UpdateData(TRUE);
  CPrintDialog& setup = m_printDlg;
  const DWORD flags = setup.m_pd.Flags;
  setup.m_pd.Flags = (flags | PD_PRINTSETUP) & ~(PD_RETURNDEFAULT | PD_RETURNDC);
  setup.SetSuggestedFile(wf::inventory::SuggestedPdf(m_strDataFile.str()));
  const int answer = static_cast<int>(setup.DoModal());
  setup.m_pd.Flags = flags;
  if (answer != IDOK) return;
  TakePrinterChoice();
  UpdateData(FALSE);
}

// Snapshot of the dialog's options. Entries, copies, the printer DC and the status window are
// filled in later by the status dialog.
std::shared_ptr<wf::inventory::Run> CPrtInvDlg::NewRun() const {
  auto run = std::make_shared<wf::inventory::Run>();
  run->dataFile = m_strDataFile.str();
  run->print = m_bPrint;
  run->windowOnly = m_bWindowOnly;
  run->newPage = m_bNewPage;
  run->includeNonBidirectional = m_bIncludeNonBidi;
  run->header = m_strHeader.str();
  return run;
}

// A failed validation, such as an over-long header, leaves the dialog open. m_pStatus points at
// the stack dialog only while its modal loop runs, so ViewClosing can cancel it. The window is
// destroyed only after that loop has returned.
void CPrtInvDlg::OnOK() {
  if (!UpdateData(TRUE)) return;
  {
    CWaitCursor wait;
    CPrtInvStatusDlg status(this, NewRun());
    m_pStatus = &status;
    status.DoModal();
    m_pStatus = nullptr;
  }
  if (!m_pView) DestroyWindow();  // the owner closed during the run
}

// Clearing m_pView first keeps PostNcDestroy from posting to a view that is closing. During a run
// only a cancel is requested; OnOK destroys the window once the status dialog has ended.
void CPrtInvDlg::ViewClosing() {
  m_pView = nullptr;
  if (m_pStatus)
    m_pStatus->OnCancel();
  else
    DestroyWindow();
}

// The dialog is modeless, so leaving it destroys the window instead of ending a modal loop.
void CPrtInvDlg::OnExit() {
  DestroyWindow();
}

// Escape and the close box take the same path as Exit.
void CPrtInvDlg::OnCancel() {
  OnExit();
}

// When the message reaches the view, the view receives this pointer and the object is not deleted
// here; otherwise it deletes itself.
void CPrtInvDlg::PostNcDestroy() {
  // Whatever ended the dialog, Printer Inventory is offered again.
  if (CWFApp* app = WFGetWFApp()) app->SetPrinterInventoryActive(FALSE);
  if (m_pView && m_pView->PostMessage(WM_WF_INVENTORYDONE, 0, reinterpret_cast<LPARAM>(this))) return;
  delete this;
}

// Keeps the directory of the application's help path, separator included: "C:\wf\WF.HLP" gives
// "C:\wf\PRT_INV.HLP". With no application or no separator, only the bare name is returned.
CString CPrtInvDlg::helpFile() const {
  CWFApp* app = WFGetWFApp();
  const std::string appPath = app ? app->GetHelpFilePath() : "";
  const std::size_t cut = appPath.find_last_of("\\/");
  const std::string dir = cut == std::string::npos ? std::string() : appPath.substr(0, cut + 1);
  return CString((dir + kInventoryHelpFile).c_str());
}

// A null HELPINFO sends handle 0.
LRESULT CPrtInvDlg::OnHelp(WPARAM, LPARAM helpInfo) {
  const auto* info = reinterpret_cast<const HELPINFO*>(helpInfo);
  WinHelp(info ? info->hItemHandle : 0, helpFile(), HELP_WM_HELP, reinterpret_cast<std::uintptr_t>(kHelpIds));
  return TRUE;
}

// wParam of WM_CONTEXTMENU is the window that was right-clicked.
LRESULT CPrtInvDlg::OnHelpContextMenu(WPARAM window, LPARAM) {
  WinHelp(static_cast<HWND>(window), helpFile(), HELP_CONTEXTMENU,
          reinterpret_cast<std::uintptr_t>(kHelpIds));
  return 0;
}

// ---- the status dialog ----

BEGIN_MESSAGE_MAP(CPrtInvStatusDlg, CDialog)
ON_MESSAGE(WM_WF_INVCREATE, OnCreateFile)
ON_MESSAGE(WM_WF_INVPRINT, OnPrint)
ON_MESSAGE(WM_WF_INVERROR, OnError)
ON_MESSAGE(WM_WF_INVSETRANGE, OnSetRange)
ON_MESSAGE(WM_WF_INVSTEP, OnStep)
ON_MESSAGE(WM_WF_PRIVATE_INVENDED, OnWorkerEnded)
END_MESSAGE_MAP()

CPrtInvStatusDlg::CPrtInvStatusDlg(CPrtInvDlg* inventory, std::shared_ptr<wf::inventory::Run> run)
    : CDialog(IDD_INVENTORY_STATUS, inventory), m_pInventory(inventory), m_run(std::move(run)) {}

// The run learns this window so the worker can post to it. A message is posted rather than handled
// here, so the dialog is already shown before the file question or the print dialog appears.
// Printing after a create is chained in OnWorkerEnded.
BOOL CPrtInvStatusDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_run->status = GetSafeHwnd();
  wf::inventory::RegisterActive(m_run);
  PostMessage(m_pInventory->m_bCreate ? WM_WF_INVCREATE : WM_WF_INVPRINT);
  return TRUE;
}

// The text is kept in m_strStatus as well as shown.
void CPrtInvStatusDlg::setStatus(UINT textId) {
  m_strStatus = loadedInventoryText(textId);
  SetDlgItemText(IDC_INV_STATUS_TEXT, m_strStatus);
}

// cancel is reset and running is set before the thread exists, so an OnCancel at any point sees a
// running worker. The worker reads the status window before clearing running. lParam tells
// OnWorkerEnded whether this worker was the print step.
void CPrtInvStatusDlg::start(int (*work)(wf::inventory::Run&), const char* name) {
  m_run->cancel = false;
  m_run->running = true;
  // The worker keeps the block: one abandoned at shutdown still has it.
  m_worker = wf::Thread(name, [run = m_run, work](std::stop_token) {
    const int code = work(*run);
    const HWND status = run->status;
    run->running = false;
    ::PostMessage(status, WM_WF_PRIVATE_INVENDED, static_cast<WPARAM>(code),
                  work == &wf::inventory::PrintDataFile);
  });
}

// An existing regular file is overwritten only after a Yes answer; a directory with that name
// counts as not existing. Window-only takes the view's list, otherwise the application's
// enumerated list is used; with no view or no application the entry list is empty.
LRESULT CPrtInvStatusDlg::OnCreateFile(WPARAM, LPARAM) {
  setStatus(wfresdll::IDS_CREATING);
  // Asked here, on the dialog's thread, before the worker starts.
  struct stat info;
  const bool exists = ::stat(m_run->dataFile.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
  if (exists &&
      ::MessageBox(GetSafeHwnd(), loadedInventoryText(wfresdll::IDS_EXISTS_QUESTION),
                   loadedInventoryText(wfresdll::IDS_EXISTS_CAPTION), MB_YESNO | MB_ICONQUESTION) != IDYES) {
    EndDialog(IDCANCEL);
    return 0;
  }
  CWFListView* view = m_pInventory->GetView();
  CWFApp* app = WFGetWFApp();
  CWFoidList* list = nullptr;
  if (m_run->windowOnly)
    list = view ? view->GetViewPrinterList() : nullptr;
  else if (app)
    list = app->GetPrinterList()->GetPrinterListEnumerated();
  m_run->entries = takeEntries(list);
  start(&wf::inventory::CreateDataFile, "inventory file");
  return 0;
}

// Header and new-page setting are read again from the inventory dialog. The print dialog runs in
// setup mode with a DC requested, and its flags are restored whatever the answer.
LRESULT CPrtInvStatusDlg::OnPrint(WPARAM, LPARAM) {
  setStatus(wfresdll::IDS_PRINTING);
  m_run->header = m_pInventory->m_strHeader.str();
  m_run->newPage = m_pInventory->m_bNewPage;
  CPrintDialog& print = m_pInventory->PrintDialog();
  const DWORD flags = print.m_pd.Flags;
  print.m_pd.Flags = (flags | PD_PRINTSETUP | PD_RETURNDC) & ~PD_RETURNDEFAULT;
  print.SetSuggestedFile(wf::inventory::SuggestedPdf(m_run->dataFile));
  const int answer = static_cast<int>(print.DoModal());
  print.m_pd.Flags = flags;
  if (answer != IDOK) {
    EndDialog(IDCANCEL);
    return 0;
  }
  m_pInventory->TakePrinterChoice();
  m_pInventory->UpdateData(FALSE);
  m_run->copies = print.GetCopies();
  m_run->printer = print.GetPrinterDC();
  // The DC now belongs to the run, so the print dialog's copy of the handle is cleared.
  print.m_pd.hDC = nullptr;
  if (!m_run->printer) {
    OnError(wfresdll::IDS_PRINT_ERROR, wfresdll::IDS_INTERNAL_ERROR);
    return 0;
  }
  start(&wf::inventory::PrintDataFile, "inventory print");
  return 0;
}

// The wait is bounded by kEndedJoin milliseconds.
void CPrtInvStatusDlg::joinWorker() {
  if (m_worker.joinable()) m_worker.joinFor(kEndedJoin);
}

// A cancel overrides any result. A successful create is followed by printing when print was
// checked. Failures are mapped to texts by step: printing knows damaged, no file and I/O; creating
// knows no printers, and treats I/O and checksum failures as I/O. Any other result shows the
// internal error text.
LRESULT CPrtInvStatusDlg::OnWorkerEnded(WPARAM code, LPARAM printing) {
  joinWorker();
  const int result = static_cast<int>(code);
  if (m_run->cancel || result == wf::inventory::kCancelled) {
    EndDialog(IDCANCEL);
    return 0;
  }
  if (result == wf::inventory::kOk) {
    if (!printing && m_run->print)
      PostMessage(WM_WF_INVPRINT);
    else
      EndDialog(IDOK);
    return 0;
  }
  UINT text = wfresdll::IDS_INTERNAL_ERROR;
  if (printing) {
    if (result == wf::inventory::kDamaged) text = wfresdll::IDS_DAMAGED;
    if (result == wf::inventory::kNoFile) text = wfresdll::IDS_NO_FILE;
    if (result == wf::inventory::kIoError) text = wfresdll::IDS_IO_ERROR;
  } else {
    if (result == wf::inventory::kNoPrinters) text = wfresdll::IDS_NO_PRINTERS;
    if (result == wf::inventory::kIoError || result == wf::inventory::kChecksumFailed)
      text = wfresdll::IDS_IO_ERROR;
  }
  PostMessage(WM_WF_INVERROR, printing ? wfresdll::IDS_PRINT_ERROR : wfresdll::IDS_CREATE_ERROR, text);
  return 0;
}

// Posted errors from OnWorkerEnded and the direct call from OnPrint both end the dialog with
// IDCANCEL once the box is closed.
LRESULT CPrtInvStatusDlg::OnError(WPARAM caption, LPARAM text) {
  ::MessageBox(GetSafeHwnd(), loadedInventoryText(static_cast<UINT>(text)),
               loadedInventoryText(static_cast<UINT>(caption)), MB_OK | MB_ICONEXCLAMATION);
  EndDialog(IDCANCEL);
  return 0;
}

// SetRange takes a short, so the step count is capped: 40000 steps become a range of 1 to 32767.
LRESULT CPrtInvStatusDlg::OnSetRange(WPARAM steps, LPARAM) {
  if (auto* bar = static_cast<CProgressCtrl*>(GetDlgItem(IDC_INV_PROGRESS))) {
    bar->SetRange(1, static_cast<short>(std::min<WPARAM>(steps, 0x7FFF)));
    bar->SetStep(1);
  }
  return 0;
}

// The position is read from the shared counter, not from the message, so a late step message still
// shows the newest value.
LRESULT CPrtInvStatusDlg::OnStep(WPARAM, LPARAM) {
  if (auto* bar = static_cast<CProgressCtrl*>(GetDlgItem(IDC_INV_PROGRESS)))
    bar->SetPos(static_cast<int>(m_run->progress.load()));
  return 0;
}

// Also reached from ViewClosing while the view is closing.
void CPrtInvStatusDlg::OnCancel() {
  m_run->cancel = true;
  // The dialog closes when the running worker reports its end.
  if (!m_run->running) EndDialog(IDCANCEL);
}
