// The copy, move, delete and format dialogs of the Meridian resource page.
// Each registers itself with the icon while it waits for the printer, and
// shows the result text the icon posts.
#include "common/notebook_messages.h"
#include "framework/controls.h"
#include "framework/ddx.h"
#include "framework/gdi.h"
#include "framework/global_memory.h"
#include "framework/shell_calls.h"
#include "meridian/meridian_icon.h"
#include "meridian/resource_page.h"
#include "mrguidll_ids.h"
#include "wfguidll_ids.h"

namespace {

constexpr UINT kFlashDevice = 2;
constexpr UINT kDiskDevice = 1;
// Longest text that DDV_MaxChars lets back from the description, device and status fields; 260
// characters.
constexpr int kMaxText = 260;

// The file dialog's constructor indexes this table by the Operation value. Its order must
// therefore follow the same operation order that first[] in OnInitDialog and HelpIDs assume.
constexpr UINT kTemplates[] = {mrguidll::IDD_COPY_FILE, mrguidll::IDD_MOVE_FILE, mrguidll::IDD_DELETE_FILE};

// Each control ID is followed by its help context number, and a 0, 0 pair ends the table. This is
// the layout WinHelp reads for HELP_WM_HELP and HELP_CONTEXTMENU.
const DWORD kCopyHelp[] = {mrguidll::IDC_FILE_DESCRIPTION,
                           1300,
                           mrguidll::IDC_FILE_DEVICE,
                           1301,
                           mrguidll::IDC_ON_FLASH,
                           1302,
                           mrguidll::IDC_ON_DISK,
                           1303,
                           0,
                           0};
const DWORD kMoveHelp[] = {mrguidll::IDC_FILE_DESCRIPTION,
                           1400,
                           mrguidll::IDC_FILE_DEVICE,
                           1401,
                           mrguidll::IDC_ON_FLASH,
                           1402,
                           mrguidll::IDC_ON_DISK,
                           1403,
                           0,
                           0};
const DWORD kDeleteHelp[] = {mrguidll::IDC_FILE_DESCRIPTION,
                             1500,
                             mrguidll::IDC_FILE_DEVICE,
                             1501,
                             mrguidll::IDC_ON_FLASH,
                             1502,
                             mrguidll::IDC_ON_DISK,
                             1503,
                             0,
                             0};
const DWORD kFormatHelp[] = {mrguidll::IDC_ON_FLASH, 1600, mrguidll::IDC_ON_DISK, 1601, 0, 0};

// Does nothing when the template has no control with that ID, so a template lacking one of these
// controls is accepted.
void enableDialogItem(CWnd* dialog, int id, BOOL on) {
  if (CWnd* control = dialog->GetDlgItem(id)) control->EnableWindow(on);
}

}  // namespace

// ---- Shared ----

BEGIN_MESSAGE_MAP(CMerOResDlg, CDialog)
ON_MESSAGE(WM_WF_RESOPRESULT, OnResOpResult)
ON_MESSAGE(WM_HELP, OnHelp)
ON_MESSAGE(WM_CONTEXTMENU, OnHelpContextMenu)
END_MESSAGE_MAP()

CMerOResDlg::CMerOResDlg(UINT templateId, CMerOResourceMgmt* page)
    : CDialog(templateId, page), m_pPage(page) {}

CMerOResDlg::~CMerOResDlg() {
  for (HICON icon : m_icons)
    if (icon) DestroyIcon(icon);
}

CWFMeridianIcon* CMerOResDlg::Icon() const {
  return m_pPage ? m_pPage->GetMeridianIcon() : nullptr;
}

// Slot 0 holds the flash picture and slot 1 the disk picture, and any device other than
// kFlashDevice uses slot 1. Each picture is loaded once from the icon's resource instance and then
// reused, so switching buttons in the format dialog does not load it again. For example, device 1
// gives slot 1 and IDI_DISK. Without an icon the module handle passed is null.
void CMerOResDlg::ShowDevice(UINT device) {
  const int slot = device == kFlashDevice ? 0 : 1;
  if (!m_icons[slot]) {
    CWFMeridianIcon* icon = Icon();
    m_icons[slot] = LoadIcon(icon ? icon->GetResourceInstance(0) : nullptr,
                             slot == 0 ? mrguidll::IDI_FLASH : mrguidll::IDI_DISK);
  }
  if (auto* picture = dynamic_cast<CStatic*>(GetDlgItem(mrguidll::IDC_FILE_ICON)))
    picture->SetIcon(m_icons[slot]);
}

// Puts the dialog into its running state: running text, OK disabled so the operation cannot start
// twice, and focus on Cancel. The controls are refreshed, and only then is the window registered
// with the icon as the target for this operation's result.
void CMerOResDlg::ShowRunning() {
  if (CWFMeridianIcon* icon = Icon()) m_status = icon->familyString(mrguidll::IDS_RUNNING);
  enableDialogItem(this, IDOK, FALSE);
  if (CWnd* cancel = GetDlgItem(IDCANCEL)) GotoDlgCtrl(cancel);
  UpdateData(FALSE);
  Register(GetSafeHwnd());
}

// OK works in two phases keyed on m_bFinished. The first press starts the operation. Once a result
// or the no-room text has set m_bFinished, the next press refreshes the page's list and closes.
void CMerOResDlg::OnOK() {
  if (!m_bFinished) {
    Start();
    return;
  }
  if (m_pPage) m_pPage->OnResRefresh();
  EndDialog(IDOK);
  m_bFinished = FALSE;
}

// Unregisters before closing, so the icon no longer has this window as its result target. When the
// page window still exists, it also turns back on the page's Refresh button, which OnResRefresh
// turns off.
void CMerOResDlg::OnCancel() {
  Register(0);
  if (m_pPage && m_pPage->GetSafeHwnd()) enableDialogItem(m_pPage, wfguidll::IDC_RESOURCE_REFRESH, TRUE);
  EndDialog(IDCANCEL);
}

// The LPARAM is a global memory block holding the result text, and this handler frees it at the
// end whether or not it could be locked. strnlen is bounded by the block's size, so a block with
// no terminator is read only to its end. For example, a 64-byte block holding Done and then a zero
// gives 4 characters. A null block leaves the status text unchanged but still finishes the dialog.
LRESULT CMerOResDlg::OnResOpResult(WPARAM, LPARAM text) {
  auto block = reinterpret_cast<HGLOBAL>(text);
  Register(0);
  if (const auto* chars = block ? static_cast<const char*>(GlobalLock(block)) : nullptr) {
    m_status = CString(chars, static_cast<int>(strnlen(chars, GlobalSize(block))));
    GlobalUnlock(block);
  }
  enableDialogItem(this, IDCANCEL, FALSE);
  enableDialogItem(this, IDOK, TRUE);
  if (CWnd* ok = GetDlgItem(IDOK)) GotoDlgCtrl(ok);
  UpdateData(FALSE);
  m_bFinished = TRUE;
  if (block) GlobalFree(block);
  return 0;
}

LRESULT CMerOResDlg::OnHelp(WPARAM, LPARAM helpInfo) {
  const auto* info = reinterpret_cast<const HELPINFO*>(helpInfo);
  WinHelp(info ? info->hItemHandle : 0, m_pPage ? m_pPage->HelpFilePath() : CString("WRENFLD.HLP"),
          HELP_WM_HELP, reinterpret_cast<std::uintptr_t>(HelpIDs()));
  return 0;
}

LRESULT CMerOResDlg::OnHelpContextMenu(WPARAM window, LPARAM) {
  WinHelp(static_cast<HWND>(window), m_pPage ? m_pPage->HelpFilePath() : CString("WRENFLD.HLP"),
          HELP_CONTEXTMENU, reinterpret_cast<std::uintptr_t>(HelpIDs()));
  return 0;
}

// ---- Copy, move, delete ----

CMerOResFileDlg::CMerOResFileDlg(Operation operation, CMerOResourceMgmt* page)
    : CMerOResDlg(kTemplates[operation], page), m_operation(operation) {}

// m_choice 0 stands for the flash button and 1 for the disk button, as OnInitDialog and the format
// dialog's handlers set it.
void CMerOResFileDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, mrguidll::IDC_FILE_DESCRIPTION, m_description);
  DDV_MaxChars(dx, m_description, kMaxText);
  DDX_Text(dx, mrguidll::IDC_FILE_DEVICE, m_deviceText);
  DDV_MaxChars(dx, m_deviceText, kMaxText);
  DDX_Radio(dx, mrguidll::IDC_ON_FLASH, m_choice);
  DDX_Text(dx, mrguidll::IDC_FILE_STATUS, m_status);
  DDV_MaxChars(dx, m_status, kMaxText);
}

// Ends the dialog at once when there is no icon or no selected row. The fields are filled before
// CDialog::OnInitDialog, which writes them into the controls. Only the button of the device shown
// is enabled, so the user sees the target but cannot change it. Returns FALSE because focus is put
// on OK here.
BOOL CMerOResFileDlg::OnInitDialog() {
  CWFMeridianIcon* icon = Icon();
  CWFResMgmtItem* item = m_pPage && m_pPage->GetList() ? m_pPage->GetList()->GetSelectedItem() : nullptr;
  if (!icon || !item) {
    // Nothing selected: nothing to act on.
    EndDialog(IDCANCEL);
    return FALSE;
  }
  const UINT first[] = {mrguidll::IDS_COPY_FIRST, mrguidll::IDS_MOVE_FIRST, mrguidll::IDS_DELETE_FIRST};
  m_status = icon->familyString(first[m_operation]);
  m_description = item->GetDescription();
  m_fileName = item->GetName();
  m_size = item->GetSizeD();
  const bool onFlash = item->GetResourceID() == kFlashDevice;
  m_source = onFlash ? kFlashDevice : kDiskDevice;
  m_deviceText = icon->familyString(onFlash ? mrguidll::IDS_FLASH : mrguidll::IDS_DISK);
  m_destination = onFlash ? kDiskDevice : kFlashDevice;
  // Copy and move choose the other device; delete shows the file's own.
  const UINT shown = m_operation == kDelete ? m_source : m_destination;
  // For a file on flash, copy shows the disk (m_choice 1) while delete shows flash (m_choice 0).
  m_choice = shown == kFlashDevice ? 0 : 1;
  CDialog::OnInitDialog();
  enableDialogItem(this, mrguidll::IDC_ON_FLASH, m_choice == 0);
  enableDialogItem(this, mrguidll::IDC_ON_DISK, m_choice == 1);
  ShowDevice(shown);
  if (CWnd* ok = GetDlgItem(IDOK)) GotoDlgCtrl(ok);
  return FALSE;
}

// The icon keeps one result window per kind of operation; passing 0 clears this dialog's kind.
void CMerOResFileDlg::Register(HWND window) {
  CWFMeridianIcon* icon = Icon();
  if (!icon) return;
  if (m_operation == kCopy)
    icon->SetRMCopyWindow(window);
  else if (m_operation == kMove)
    icon->SetRMMoveWindow(window);
  else
    icon->SetRMDelWindow(window);
}

// For copy and move the file must fit strictly: with m_size 1000 and 1000 left on the destination,
// the no-room text is shown and m_bFinished is set. The next OK then only closes and refreshes.
// Delete skips the check.
void CMerOResFileDlg::Start() {
  CWFMeridianIcon* icon = Icon();
  if (!icon) return;
  if (m_operation != kDelete) {
    const unsigned long room =
        m_destination == kFlashDevice ? icon->GetFlashRemaining() : icon->GetHDRemaining();
    if (!(m_size < room)) {
      m_bFinished = TRUE;
      m_status = icon->familyString(mrguidll::IDS_NO_ROOM);
      UpdateData(FALSE);
      return;
    }
  }
  // ShowRunning registers the window before the request is made, so the icon knows the window from
  // the start. A move is CopyResource with its last argument TRUE.
  ShowRunning();
  if (m_operation == kDelete)
    icon->DeleteResource(m_description, m_fileName, m_source);
  else
    icon->CopyResource(m_description, m_fileName, m_source, m_destination, m_operation == kMove);
}

const DWORD* CMerOResFileDlg::HelpIDs() const {
  return m_operation == kCopy ? kCopyHelp : m_operation == kMove ? kMoveHelp : kDeleteHelp;
}

// ---- Format ----

BEGIN_MESSAGE_MAP(CMerOResFormatDlg, CMerOResDlg)
ON_BN_CLICKED(mrguidll::IDC_ON_FLASH, OnFlash)
ON_BN_CLICKED(mrguidll::IDC_ON_DISK, OnDisk)
END_MESSAGE_MAP()

CMerOResFormatDlg::CMerOResFormatDlg(CMerOResourceMgmt* page)
    : CMerOResDlg(mrguidll::IDD_FORMAT_DEVICE, page) {}

void CMerOResFormatDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Radio(dx, mrguidll::IDC_ON_FLASH, m_choice);
  DDX_Text(dx, mrguidll::IDC_FILE_STATUS, m_status);
  DDV_MaxChars(dx, m_status, kMaxText);
}

// Each button is enabled only for a device whose size is nonzero, and flash is chosen first when
// present. For example, with no flash and a disk, the one-device text is shown, the disk button is
// chosen and the flash button is disabled.
BOOL CMerOResFormatDlg::OnInitDialog() {
  CWFMeridianIcon* icon = Icon();
  if (!icon) {
    EndDialog(IDCANCEL);
    return FALSE;
  }
  const BOOL flash = icon->GetFlashSize() != 0;
  const BOOL disk = icon->GetHDSize() != 0;
  m_status = icon->familyString(flash && disk ? mrguidll::IDS_FORMAT_BOTH : mrguidll::IDS_FORMAT_ONE);
  m_target = flash ? kFlashDevice : kDiskDevice;
  m_choice = flash ? 0 : 1;
  CDialog::OnInitDialog();
  enableDialogItem(this, mrguidll::IDC_ON_FLASH, flash);
  enableDialogItem(this, mrguidll::IDC_ON_DISK, disk);
  ShowDevice(m_target);
  if (CWnd* ok = GetDlgItem(IDOK)) GotoDlgCtrl(ok);
  return FALSE;
}

void CMerOResFormatDlg::OnFlash() {
  m_target = kFlashDevice;
  m_choice = 0;
  ShowDevice(m_target);
}

void CMerOResFormatDlg::OnDisk() {
  m_target = kDiskDevice;
  m_choice = 1;
  ShowDevice(m_target);
}

void CMerOResFormatDlg::Register(HWND window) {
  if (CWFMeridianIcon* icon = Icon()) icon->SetRMFmtWindow(window);
}

// Both device buttons are disabled before the request, so the target cannot change while the
// format runs. Unlike the file dialog, there is no space check.
void CMerOResFormatDlg::Start() {
  CWFMeridianIcon* icon = Icon();
  if (!icon) return;
  enableDialogItem(this, mrguidll::IDC_ON_FLASH, FALSE);
  enableDialogItem(this, mrguidll::IDC_ON_DISK, FALSE);
  ShowRunning();
  icon->FormatResource(m_target);
}

const DWORD* CMerOResFormatDlg::HelpIDs() const {
  return kFormatHelp;
}
