// The Keystone job-buffering page, its progress dialog and their workers.
#include "keystone/ky_jobbuf.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "broker/corbce.h"
#include "common/app_services.h"
#include "common/icon_guards.h"
#include "common/notebook_messages.h"
#include "common/printer_list.h"
#include "framework/ddx.h"
#include "framework/global_memory.h"
#include "framework/shell_calls.h"
#include "keystone/ky_icon.h"
#include "kyguidll_ids.h"
#include "platform/clock.h"
#include "prtgui/prt_open_dlg.h"

namespace keystone {

namespace {

// Scanned lowest bit first by DoPortChange, so the lowest differing port changes first.
constexpr std::uint16_t kBits[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20};

}  // namespace

// For example, kind 5 gives 0x20, while kind 4 gives 0, so foldSummary leaves such a port out of
// every mask.
std::uint16_t portBit(std::uint32_t kind) {
  switch (kind) {
    case 0:
      return 0x01;
    case 1:
      return 0x02;
    case 2:
      return 0x04;
    case 3:
      return 0x08;
    case 5:
      return 0x20;
    default:
      return 0;
  }
}

// Undoes portBit for 0x02 to 0x20; bit 0x01 and any unknown bit both give port 0, which is also
// kind 0's port.
RM_PORTID portId(std::uint16_t bit) {
  switch (bit) {
    case 0x02:
      return 1;
    case 0x04:
      return 2;
    case 0x08:
      return 3;
    case 0x20:
      return 5;
    default:
      return 0;
  }
}

// count is capped at ports.size(): a count of 4 with 3 entries folds 3. Each port's bit goes into
// present, and into active or set when the port reports that flag.
PortMasks foldSummary(const std::vector<RM_JOBBUFFSUMMARY>& ports, std::uint32_t count) {
  PortMasks masks;
  const std::size_t n = std::min<std::size_t>(count, ports.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint16_t bit = portBit(ports[i].portKind);
    masks.present |= bit;
    if (ports[i].active) masks.active |= bit;
    if (ports[i].set) masks.set |= bit;
  }
  return masks;
}

// Line codes move by 1, page codes by 10, and both thumb codes take the bar's position; SB_LEFT
// and SB_RIGHT jump to the ends. Any other code returns current before clamping.
int scrolledPercent(UINT code, int thumb, int current) {
  int next = current;
  switch (code) {
    case SB_LINELEFT:
      next = current - 1;
      break;
    case SB_PAGELEFT:
      next = current - 10;
      break;
    case SB_LINERIGHT:
      next = current + 1;
      break;
    case SB_PAGERIGHT:
      next = current + 10;
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      next = thumb;
      break;
    case SB_LEFT:
      next = 0;
      break;
    case SB_RIGHT:
      next = 100;
      break;
    default:
      return current;
  }
  // Clamped to 0..100, then the snap follows the direction: from 10 a line left gives 9, which
  // becomes 0; from 0 a line right gives 1, which becomes 10; dragging the thumb to 5 gives 0 when
  // coming from 30 and 10 when coming from 0.
  next = std::clamp(next, 0, 100);
  // The smallest partition is ten percent.
  if (next >= 1 && next <= 9) next = next < current ? 0 : 10;
  return next;
}

}  // namespace keystone

using keystone::AlertRequest;
using keystone::JobBufInfo;
using keystone::PartitionRequest;
using keystone::PortMasks;
using keystone::PortRequest;
using keystone::QueryRequest;
using keystone::ResetRequest;

namespace {

// The port check boxes and their bits.
constexpr UINT kPortBoxes[5] = {kyguidll::IDC_PORT_PARALLEL, kyguidll::IDC_PORT_SERIAL,
                                kyguidll::IDC_PORT_NETWORK1, kyguidll::IDC_PORT_NETWORK2,
                                kyguidll::IDC_PORT_INFRARED};
// Index i of this array matches kPortBoxes[i]; the masks' 0x10 bit has no box.
constexpr std::uint16_t kPortBoxBits[5] = {0x01, 0x02, 0x04, 0x08, 0x20};
// Shown only with a disk.
constexpr UINT kDiskControls[] = {kyguidll::IDC_DISK_BUFFER_GROUP,
                                  kyguidll::IDC_NEW_PERCENT_UNIT,
                                  kyguidll::IDC_NEW_MEGABYTES_UNIT,
                                  kyguidll::IDC_CURRENT_PERCENT_UNIT,
                                  kyguidll::IDC_DISK_MEGABYTES_UNIT,
                                  kyguidll::IDC_SMALLEST_BUFFER_NOTE,
                                  kyguidll::IDC_RESET_NOTE,
                                  kyguidll::IDC_DISK_SPACER1,
                                  kyguidll::IDC_DISK_SPACER2,
                                  kyguidll::IDC_DISK_SPACER3,
                                  kyguidll::IDC_NEW_SIZE_LABEL,
                                  kyguidll::IDC_NEW_PERCENT,
                                  49006,  // listed, though the template has no such control
                                  kyguidll::IDC_NEW_MEGABYTES,
                                  kyguidll::IDC_CURRENT_SIZE_LABEL,
                                  kyguidll::IDC_CURRENT_PERCENT,
                                  kyguidll::IDC_DISK_SIZE_LABEL,
                                  kyguidll::IDC_DISK_MEGABYTES};

// Pairs of control id and help context, ending with a 0,0 pair; GetHelpIDs returns this array.
constexpr DWORD kHelpIDs[] = {kyguidll::IDC_SCROLL_BAR,
                              2301,
                              kyguidll::IDC_NEW_PERCENT,
                              2302,
                              kyguidll::IDC_NEW_MEGABYTES,
                              2303,
                              kyguidll::IDC_CURRENT_PERCENT,
                              2304,
                              kyguidll::IDC_DISK_MEGABYTES,
                              2305,
                              kyguidll::IDC_PORT_PARALLEL,
                              2306,
                              kyguidll::IDC_PORT_SERIAL,
                              2307,
                              kyguidll::IDC_PORT_NETWORK1,
                              2308,
                              kyguidll::IDC_PORT_NETWORK2,
                              2309,
                              kyguidll::IDC_PORTS_GROUP,
                              2310,
                              kyguidll::IDC_PORT_INFRARED,
                              2311,
                              kyguidll::IDC_REREAD,
                              2312,
                              kyguidll::IDC_APPLY,
                              2313,
                              kyguidll::IDC_NEW_SIZE_LABEL,
                              2302,
                              49006,
                              2303,
                              kyguidll::IDC_CURRENT_SIZE_LABEL,
                              2304,
                              kyguidll::IDC_DISK_SIZE_LABEL,
                              2305,
                              kyguidll::IDC_SCALE_LOW,
                              9000,
                              kyguidll::IDC_SCALE_HIGH,
                              9000,
                              0,
                              0};

// Family strings.

constexpr BYTE kJobBufPartitionChanged = 82;
// QueryJBInfoWorker waits this long before asking the notebook to refresh its message line.
constexpr std::uint32_t kStatusPauseMs = 1000;

// Error boxes of this module: one at a time (the dialog's thread only).
bool gErrorBoxShowing = false;

// A missing control is skipped.
void enable(CWnd* parent, int id, bool on) {
  if (CWnd* control = parent->GetDlgItem(id)) control->EnableWindow(on ? TRUE : FALSE);
}

// The icon of `printer` from the printer list, held; empty when gone.
wf::IconLock<CWFKstoneIcon> findIcon(USHORT printer) {
  // The lookup goes by printer handle, so workers use only an icon that is still in the printer
  // list, held for as long as the lock lives.
  WFAppServices* app = WFGetApp();
  CWFPrinterList* list = app ? app->GetPrinterList() : nullptr;
  return wf::asFamily<CWFKstoneIcon>(
      wf::IconLock(list ? list->FindPrinterIcon(printer) : nullptr, wf::kAdoptIconLock));
}

// The summary, folded; false when the printer did not give it.
bool querySummary(CWFKstoneIcon& icon, WFPrtObj& object, std::uint32_t* percent, PortMasks* masks) {
  WFPrtObj::ULONG partition = 0, count = 0;
  std::vector<RM_JOBBUFFSUMMARY> ports;
  // On a failed check, percent and masks are left untouched.
  if (!icon.BCEReturnCheck(bidiResMgmtQueryJobBufferingSummary(object, &partition, &count, &ports)))
    return false;
  *percent = partition;
  *masks = keystone::foldSummary(ports, count);
  return true;
}

}  // namespace

// ---- The page ----

BEGIN_MESSAGE_MAP(CKYJobBuf, CWFPropertyPage)
ON_WM_HSCROLL()
ON_COMMAND(kyguidll::IDC_APPLY, OnApplyChanges)
ON_COMMAND(kyguidll::IDC_REREAD, OnReread)
ON_BN_CLICKED(kyguidll::IDC_PORT_PARALLEL, OnPortBox)
ON_BN_CLICKED(kyguidll::IDC_PORT_SERIAL, OnPortBox)
ON_BN_CLICKED(kyguidll::IDC_PORT_NETWORK1, OnPortBox)
ON_BN_CLICKED(kyguidll::IDC_PORT_NETWORK2, OnPortBox)
ON_BN_CLICKED(kyguidll::IDC_PORT_INFRARED, OnPortBox)
ON_MESSAGE(WM_WF_UPDATEPAGE, OnUpdatePage)
END_MESSAGE_MAP()

CKYJobBuf::CKYJobBuf(CWFKstoneIcon* icon)
    : CWFPropertyPage(kyguidll::IDD_JOB_BUFFERING, "JOB_BUFF.HLP"),
      m_newPercentText("0"),
      m_newMegabytesText("0.00"),
      m_currentPercentText("0"),
      m_diskMegabytesText("0.00"),
      m_pIcon(icon),
      m_bAdmin(icon ? icon->IsUserAdmin() : FALSE) {}

const DWORD* CKYJobBuf::GetHelpIDs() {
  return kHelpIDs;
}

CString CKYJobBuf::FamilyString(UINT id) const {
  return m_pIcon ? m_pIcon->familyString(id) : CString();
}

BOOL CKYJobBuf::OnInitDialog() {
  // Apply and Reread start disabled until a reading arrives and there are changes; the bar's range
  // 0..100 matches what scrolledPercent returns.
  enable(this, kyguidll::IDC_APPLY, false);
  enable(this, kyguidll::IDC_REREAD, false);
  if (auto* bar = dynamic_cast<CScrollBar*>(GetDlgItem(kyguidll::IDC_SCROLL_BAR)))
    bar->SetScrollRange(0, 100);
  const BOOL result = CWFPropertyPage::OnInitDialog();
  // The first reading starts here, and m_bFirstActivation makes the OnSetActive that follows skip
  // a second one.
  QueryJBInfo();
  m_bFirstActivation = TRUE;
  return result;
}

// Every later activation reads again, so the page shows the printer's current state each time it
// comes to the front.
BOOL CKYJobBuf::OnSetActive() {
  if (m_bFirstActivation)
    m_bFirstActivation = FALSE;
  else
    QueryJBInfo();
  return CWFPropertyPage::OnSetActive();
}

// Disk controls are enabled only when a disk size was read; editing also needs admin rights. A
// port box is enabled only for a present port, and Apply and Reread only with unapplied changes.
// Without a disk, the texts go back to zeros and the boxes keep their values.
void CKYJobBuf::UpdatePage() {
  const bool disk = m_diskSize != 0;
  const bool mayEdit = disk && m_bAdmin;
  for (UINT id : kDiskControls) enable(this, id, disk);
  enable(this, kyguidll::IDC_SCROLL_BAR, mayEdit);
  for (int i = 0; i < 5; ++i) enable(this, kPortBoxes[i], mayEdit && (m_present & kPortBoxBits[i]));
  enable(this, kyguidll::IDC_APPLY, mayEdit && m_bModified);
  enable(this, kyguidll::IDC_REREAD, mayEdit && m_bModified);
  if (!disk) {
    m_newPercentText = "0";
    m_newMegabytesText = "0.00";
    m_currentPercentText = "0";
    m_diskMegabytesText = "0.00";
    return;
  }
  if (auto* bar = dynamic_cast<CScrollBar*>(GetDlgItem(kyguidll::IDC_SCROLL_BAR)))
    bar->SetScrollPos(m_newPercent);
  m_newPercentText.Format("%d", m_newPercent);
  // The new size uses the disk's whole megabytes, the total uses exact bytes: a 1,572,864,000-byte
  // disk shows "1500.00", and at 10% the new size is "150.00".
  m_newMegabytesText.Format("%3.2f", static_cast<double>(m_newPercent) * (m_diskSize >> 20) / 100.0);
  m_currentPercentText.Format("%d", m_currentPercent);
  m_diskMegabytesText.Format("%3.2f", m_diskSize / 1048576.0);
  // The boxes mirror m_wanted before DDX_Check writes them to the controls.
  for (int i = 0; i < 5; ++i) m_portBoxes[i] = (m_wanted & kPortBoxBits[i]) ? TRUE : FALSE;
}

void CKYJobBuf::DoDataExchange(CDataExchange* dx) {
  CWFPropertyPage::DoDataExchange(dx);
  // The exchange always refreshes enabling and texts from the members first; every caller here
  // passes FALSE, pushing members to the controls.
  UpdatePage();
  DDX_Text(dx, kyguidll::IDC_NEW_PERCENT, m_newPercentText);
  DDX_Text(dx, kyguidll::IDC_NEW_MEGABYTES, m_newMegabytesText);
  DDX_Text(dx, kyguidll::IDC_CURRENT_PERCENT, m_currentPercentText);
  DDX_Text(dx, kyguidll::IDC_DISK_MEGABYTES, m_diskMegabytesText);
  for (int i = 0; i < 5; ++i) DDX_Check(dx, kPortBoxes[i], m_portBoxes[i]);
}

void CKYJobBuf::OnHScroll(UINT code, UINT position, CScrollBar*) {
  // Ignored under the same condition that disables the bar.
  if (m_diskSize == 0 || !m_bAdmin) return;
  m_newPercent = keystone::scrolledPercent(code, static_cast<int>(position), m_newPercent);
  Recompute();
  UpdateData(FALSE);
}

// m_wanted is rebuilt from the check states alone, including a box that is disabled but checked.
void CKYJobBuf::ReadPortBoxes() {
  m_wanted = 0;
  for (int i = 0; i < 5; ++i) {
    m_portBoxes[i] = IsDlgButtonChecked(kPortBoxes[i]) ? TRUE : FALSE;
    if (m_portBoxes[i]) m_wanted |= kPortBoxBits[i];
  }
}

void CKYJobBuf::OnPortBox() {
  ReadPortBoxes();
  Recompute();
  UpdateData(FALSE);
}

void CKYJobBuf::OnReread() {
  QueryJBInfo();
}

// Refuses a zero partition while ports are wanted, asks for confirmation before changing the
// partition, then returns with nothing to do when the partition matches and wanted, active and set
// agree. Otherwise it runs the progress dialog modally and, if the icon is still listed, marks the
// reset format and reads again.
void CKYJobBuf::OnApplyChanges() {
  ReadPortBoxes();
  if (m_newPercent == 0 && m_wanted != 0) {
    ::MessageBox(GetSafeHwnd(), FamilyString(kyguidll::IDS_ZERO_WITH_PORTS),
                 FamilyString(kyguidll::IDS_ZERO_WITH_PORTS_CAPTION), MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  if (m_newPercent != m_currentPercent &&
      ::MessageBox(GetSafeHwnd(), FamilyString(kyguidll::IDS_QUESTION_PARTITION),
                   FamilyString(kyguidll::IDS_PARTITION_CAPTION), MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
    return;
  // When wanted equals active but differs from set, the dialog still runs, so a pending port
  // change can be undone; the same goes for set differing from active while wanted equals set.
  if (m_newPercent == m_currentPercent && m_wanted == m_active && m_wanted == m_set) return;
  BOOL reset = FALSE;
  {
    // Scoped so the dialog is destroyed before the page and icon are checked again.
    CKYJBStatus status(this, m_pIcon, m_newPercent, m_currentPercent, m_wanted, m_active, m_set);
    status.DoModal();
    reset = status.NeedsPOR();
  }
  // A printer lost meanwhile closed the dialog first; the notebook may go next.
  if (!GetSafeHwnd() || !IsWindow(GetSafeHwnd()) || !m_pIcon) return;
  WFAppServices* app = WFGetApp();
  CWFPrinterList* list = app ? app->GetPrinterList() : nullptr;
  // The icon is used only while it is still in the printer list, and it is held during
  // SetRMFormat.
  wf::IconLock held(list && list->IsInList(m_pIcon) ? m_pIcon : nullptr, wf::kAdoptIconLock);
  if (!held) return;
  // Only when a partition-changed confirmation set NeedsPOR.
  if (reset) held->SetRMFormat(TRUE);
  held.release();
  QueryJBInfo();
}

// Takes the block from QueryJBInfoWorker and always frees it here; a block of the wrong size is
// ignored. The new percent is reset to the current one and wanted to active, which drops unapplied
// edits, so Recompute clears the modified flag. UpdateData runs even when no block came.
LRESULT CKYJobBuf::OnUpdatePage(WPARAM, LPARAM info) {
  if (auto block = reinterpret_cast<HGLOBAL>(info)) {
    JobBufInfo read;
    if (GlobalSize(block) == sizeof read) {
      if (const void* bytes = GlobalLock(block)) {
        std::memcpy(&read, bytes, sizeof read);
        GlobalUnlock(block);
        m_diskSize = read.diskSize;
        m_newPercent = m_currentPercent = static_cast<int>(read.percent);
        m_present = read.ports.present;
        m_active = read.ports.active;
        m_set = read.ports.set;
        m_wanted = m_active;
        Recompute();
      }
    }
    GlobalFree(block);
  }
  UpdateData(FALSE);
  return 0;
}

void CKYJobBuf::QueryJBInfo() {
  WFAppServices* app = WFGetApp();
  if (!app || !m_pIcon) return;
  // Only the printer handle and the page window travel; the worker finds the icon again.
  auto* request = new (std::nothrow) QueryRequest{m_pIcon->GetPrinterHandle(), GetSafeHwnd()};
  if (!request) return;
  // Told here, while the page is in front; the worker may start after the user has moved on.
  ShowStatusLine(FamilyString(kyguidll::IDS_READING));
  app->BeginThread(&QueryJBInfoWorker, request, 0, m_pIcon->BuildDescriptiveString("QueryJBInfo()"),
                   wf::WorkKind::Background);
}

BOOL CKYJobBuf::OnKillActive() {
  auto* notebook = dynamic_cast<CPrtOpenDlg*>(GetParent());
  // Only the reading text is replaced; any other message line is left alone.
  if (notebook && m_pIcon && notebook->GetMessageA() == FamilyString(kyguidll::IDS_READING))
    notebook->UpdateMessage(m_pIcon->GetStatus());
  return CWFPropertyPage::OnKillActive();
}

void CKYJobBuf::ShowStatusLine(const CString& text) {
  if (auto* notebook = dynamic_cast<CPrtOpenDlg*>(GetParent())) notebook->UpdateMessage(text);
}

// With no listed icon, the worker only frees the request. Otherwise it reads the disk size and the
// summary and posts a global block only if the notebook is still open; the page frees the block,
// or this worker does if posting fails. In every case where the icon was found, it then waits and
// asks the notebook to refresh its message.
UINT CKYJobBuf::QueryJBInfoWorker(void* param) {
  auto* request = static_cast<QueryRequest*>(param);
  wf::IconLock icon = findIcon(request->printer);
  if (!icon) {
    delete request;
    return 0;
  }
  if (wf::BorrowedPrinter object(icon.get()); object) {
    JobBufInfo info;
    info.diskSize = static_cast<std::uint32_t>(icon->GetHDSize());
    // Only the page writes its members: the results travel with the post,
    // and a page closed meanwhile drops them.
    if (querySummary(*icon, *object, &info.percent, &info.ports) && icon->GetOpenDlgHandle()) {
      if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof info)) {
        if (void* bytes = GlobalLock(block)) {
          std::memcpy(bytes, &info, sizeof info);
          GlobalUnlock(block);
        }
        if (!::PostMessage(request->page, WM_WF_UPDATEPAGE, 0, reinterpret_cast<LPARAM>(block)))
          GlobalFree(block);
      }
    }
  }
  // This also runs when reading failed, so the notebook's reading text is still replaced.
  wf::sleepFor(kStatusPauseMs);
  if (HWND notebook = icon->GetOpenDlgHandle()) ::PostMessage(notebook, WM_WF_MESSAGE, 0, 0);
  icon.release();
  delete request;
  return 0;
}

// ---- The progress dialog ----

BEGIN_MESSAGE_MAP(CKYJBStatus, CDialog)
ON_MESSAGE(WM_KY_JBARMED, OnArmed)
ON_MESSAGE(WM_KY_JBPARTITION, OnPartition)
ON_MESSAGE(WM_KY_JBPORTCHANGE, OnPortChange)
ON_MESSAGE(WM_KY_JBPOR, OnPOR)
ON_MESSAGE(WM_KY_JBALERT, OnAlert)
ON_MESSAGE(WM_KY_JBERROR, OnError)
END_MESSAGE_MAP()

CKYJBStatus::CKYJBStatus(CKYJobBuf* page, CWFKstoneIcon* icon, int newPercent, int currentPercent,
                         std::uint16_t wanted, std::uint16_t active, std::uint16_t set)
    : CDialog(kyguidll::IDD_JOB_BUFFERING_PROGRESS, page),
      m_pPage(page),
      m_pIcon(icon),
      m_newPercent(newPercent),
      m_currentPercent(currentPercent),
      m_wanted(wanted),
      m_active(active),
      m_set(set) {}

void CKYJBStatus::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, kyguidll::IDC_STATUS_TEXT, m_status);
}

// Arming begins when the dialog opens; no change starts until armNotify posts WM_KY_JBARMED, and
// WM_KY_JBERROR ends the dialog.
BOOL CKYJBStatus::OnInitDialog() {
  const BOOL result = CDialog::OnInitDialog();
  ShowStatus(kyguidll::IDS_ARMING);
  if (m_pIcon) m_pIcon->ActivateResMgmtAlertsNotify(1, GetSafeHwnd());
  return result;
}

void CKYJBStatus::ShowStatus(UINT id) {
  m_status = m_pIcon ? m_pIcon->familyString(id) : CString();
  UpdateData(FALSE);
}

// Takes ownership of the request: a null one starts nothing, and without an app or icon it is
// freed here.
template <class Request>
void CKYJBStatus::Start(UINT (*worker)(void*), Request* request, const char* label) {
  WFAppServices* app = WFGetApp();
  if (!request) return;
  if (!app || !m_pIcon) {
    delete request;
    return;
  }
  // Every step is of the change the user asked for.
  app->BeginThread(worker, request, 0, m_pIcon->BuildDescriptiveString(label), wf::WorkKind::UserAsked);
}

// Picks the first step. The partition comes first, unless the new partition is 0 while ports are
// wanted or set; then the ports go first. For example, going from 20% to 0% with set 0x01 and
// wanted 0: the port turns off, its confirmation runs DoAlert, and DoAlert then finds 20 ≠ 0 and
// changes the partition. With only a reset pending, the reset question follows.
LRESULT CKYJBStatus::OnArmed(WPARAM, LPARAM) {
  if (m_newPercent != m_currentPercent) {
    if (m_newPercent == 0 && (m_wanted != 0 || m_set != 0))
      ::PostMessage(GetSafeHwnd(), WM_KY_JBPORTCHANGE, 0, m_set);
    else
      ::PostMessage(GetSafeHwnd(), WM_KY_JBPARTITION, 0, 0);
  } else if (m_wanted != m_set) {
    ::PostMessage(GetSafeHwnd(), WM_KY_JBPORTCHANGE, 0, m_set);
  } else if (m_active != m_set) {
    ::PostMessage(GetSafeHwnd(), WM_KY_JBPOR, m_active, m_set);
  }
  return 0;
}

LRESULT CKYJBStatus::OnPartition(WPARAM, LPARAM) {
  ShowStatus(kyguidll::IDS_CHANGING_PARTITION);
  if (m_pIcon)
    Start(&DoPartition,
          new (std::nothrow) PartitionRequest{m_pIcon->GetPrinterHandle(), GetSafeHwnd(), m_newPercent},
          "DoPartition()");
  return 0;
}

// lParam carries the printer's set ports, which the worker compares with m_wanted.
LRESULT CKYJBStatus::OnPortChange(WPARAM, LPARAM set) {
  ShowStatus(kyguidll::IDS_CHANGING_PORT);
  if (m_pIcon)
    Start(&DoPortChange,
          new (std::nothrow) PortRequest{m_pIcon->GetPrinterHandle(), GetSafeHwnd(), m_wanted,
                                         static_cast<std::uint16_t>(set)},
          "DoPortChange()");
  return 0;
}

LRESULT CKYJBStatus::OnAlert(WPARAM, LPARAM kind) {
  // Only the partition-changed kind marks a power-on reset as needed; DoPartition's kind 0 post
  // for a 0% partition does not. Every alert starts DoAlert, which reads again and posts the next
  // step, so the sequence goes on until the dialog closes or asks for the reset.
  if (kind == kJobBufPartitionChanged) m_bPOR = TRUE;
  if (m_pIcon)
    Start(&DoAlert,
          new (std::nothrow) AlertRequest{m_pIcon->GetPrinterHandle(), GetSafeHwnd(), m_newPercent, m_wanted},
          "DoAlert()");
  return 0;
}

LRESULT CKYJBStatus::OnPOR(WPARAM, LPARAM) {
  const CString text = m_pIcon ? m_pIcon->familyString(kyguidll::IDS_QUESTION_RESET) : CString();
  const CString caption = m_pIcon ? m_pIcon->familyString(kyguidll::IDS_RESET_CAPTION) : CString();
  // Declining ends the dialog, and NeedsPOR still reports what the confirmations said.
  if (::MessageBox(GetSafeHwnd(), text, caption, MB_YESNO | MB_ICONQUESTION) != IDYES) {
    EndDialog(IDCANCEL);
    return 0;
  }
  ShowStatus(kyguidll::IDS_RESETTING);
  if (m_pIcon)
    Start(&DoPOR, new (std::nothrow) ResetRequest{m_pIcon->GetPrinterHandle(), GetSafeHwnd()}, "DoPOR()");
  return 0;
}

// Every error ends the dialog; while one error box is showing, a second error closes the dialog
// without its own box.
LRESULT CKYJBStatus::OnError(WPARAM caption, LPARAM text) {
  if (!gErrorBoxShowing && m_pIcon) {
    gErrorBoxShowing = true;
    ::MessageBox(GetSafeHwnd(), m_pIcon->familyString(static_cast<UINT>(text)),
                 m_pIcon->familyString(static_cast<UINT>(caption)), MB_OK | MB_ICONEXCLAMATION);
    gErrorBoxShowing = false;
  }
  EndDialog(IDCANCEL);
  return 0;
}

// ---- The dialog's workers ----

UINT CKYJBStatus::DoPartition(void* param) {
  auto* request = static_cast<PartitionRequest*>(param);
  bool ok = false;
  if (wf::IconLock icon = findIcon(request->printer)) {
    if (wf::BorrowedPrinter object(icon.get()); object) {
      ok = icon->BCEReturnCheck(
          bidiResMgmtSetBufferingPartition(*object, static_cast<WFPrtObj::ULONG>(request->percent)));
    }
  }
  // A new partition is confirmed by the printer's alert; none is sent for 0.
  if (!ok)
    ::PostMessage(request->dialog, WM_KY_JBERROR, kyguidll::IDS_PARTITION_FAILED_CAPTION,
                  kyguidll::IDS_SEND_FAILED);
  else if (request->percent == 0)
    ::PostMessage(request->dialog, WM_KY_JBALERT, 0, 0);
  delete request;
  return 0;
}

// Changes one port per run, the lowest bit where wanted and set differ: with wanted 0x05 and set
// 0x01 the XOR is 0x04, so port 2 is turned on. The printer's confirmation then leads through
// DoAlert to the next bit. With no bit differing, it posts an alert of kind 0 itself so that
// DoAlert re-reads.
UINT CKYJBStatus::DoPortChange(void* param) {
  auto* request = static_cast<PortRequest*>(param);
  std::uint16_t bit = 0;
  for (std::uint16_t b : keystone::kBits)
    if ((request->wanted ^ request->set) & b) {
      bit = b;
      break;
    }
  bool ok = false;
  if (bit == 0) {
    ::PostMessage(request->dialog, WM_KY_JBALERT, 0, 0);
    delete request;
    return 0;
  }
  if (wf::IconLock icon = findIcon(request->printer)) {
    if (wf::BorrowedPrinter object(icon.get()); object) {
      ok = icon->BCEReturnCheck(
          bidiResMgmtChangeBufferingState(*object, keystone::portId(bit), (request->wanted & bit) ? 1 : 0));
    }
  }
  if (!ok)
    ::PostMessage(request->dialog, WM_KY_JBERROR, kyguidll::IDS_PORT_FAILED_CAPTION,
                  kyguidll::IDS_SEND_FAILED);
  delete request;
  return 0;
}

// Reads the summary again and posts the next step: a differing partition changes it again, and
// differing wanted and set ports change a port. When set matches active the dialog closes;
// otherwise the reset is offered. A failed reading logs and ends with the not-confirmed error.
UINT CKYJBStatus::DoAlert(void* param) {
  auto* request = static_cast<AlertRequest*>(param);
  bool read = false;
  std::uint32_t percent = 0;
  PortMasks masks;
  if (wf::IconLock icon = findIcon(request->printer)) {
    if (wf::BorrowedPrinter object(icon.get()); object) {
      read = querySummary(*icon, *object, &percent, &masks);
    }
  }
  if (!read) {
    if (WFAppServices* app = WFGetApp()) app->Log(0, "BADDISKALERTTITLE from DoAlert()\n");
    ::PostMessage(request->dialog, WM_KY_JBERROR, kyguidll::IDS_ALERT_CAPTION, kyguidll::IDS_NOT_CONFIRMED);
  } else if (static_cast<int>(percent) != request->percent) {
    ::PostMessage(request->dialog, WM_KY_JBPARTITION, 0, 0);
  } else if (request->wanted != masks.set) {
    ::PostMessage(request->dialog, WM_KY_JBPORTCHANGE, 0, masks.set);
  } else if (masks.set == masks.active) {
    ::PostMessage(request->dialog, WM_CLOSE, 0, 0);
  } else {
    ::PostMessage(request->dialog, WM_KY_JBPOR, masks.active, masks.set);
  }
  delete request;
  return 0;
}

// Without an icon this reports a failed reset; without a printer object the dialog just closes.
// Otherwise the reset's outcome picks the error or the close.
UINT CKYJBStatus::DoPOR(void* param) {
  auto* request = static_cast<ResetRequest*>(param);
  wf::IconLock icon = findIcon(request->printer);
  if (!icon) {
    ::PostMessage(request->dialog, WM_KY_JBERROR, kyguidll::IDS_RESET_FAILED_CAPTION,
                  kyguidll::IDS_RESET_FAILED);
    delete request;
    return 0;
  }
  if (wf::BorrowedPrinter object(icon.get()); object) {
    const CWFKstoneIcon::ResetOutcome outcome = icon->PowerOnReset(*object);
    object.release();
    if (outcome == CWFKstoneIcon::ResetOutcome::kNotRecaptured)
      ::PostMessage(request->dialog, WM_KY_JBERROR, kyguidll::IDS_RECAPTURE_CAPTION,
                    kyguidll::IDS_RECAPTURE_FAILED);
    else if (outcome == CWFKstoneIcon::ResetOutcome::kRefused)
      ::PostMessage(request->dialog, WM_KY_JBERROR, kyguidll::IDS_RESET_FAILED_CAPTION,
                    kyguidll::IDS_RESET_FAILED);
    else
      ::PostMessage(request->dialog, WM_CLOSE, 0, 0);
  } else {
    ::PostMessage(request->dialog, WM_CLOSE, 0, 0);
  }
  icon.release();
  delete request;
  return 0;
}

// ---- The icon's part of the power-on reset ----

CWFKstoneIcon::ResetOutcome CWFKstoneIcon::PowerOnReset(WFPrtObj& object) {
  constexpr int kCaptureTries = 10;
  constexpr std::uint32_t kCaptureDelayMs = 1000;
  WFAppServices* app = WFGetApp();
  const std::uint16_t appId = static_cast<std::uint16_t>(app ? app->GetAppID() : 0);
  // The reset forgets the host's captures; they are taken again whatever
  // the reset answered, or the icon's alerts would stop while it says armed.
  BceReleaseAlerts(appId, GetPrinterHandle(), 1);
  const BOOL reset = BCEReturnCheck(object.bidiPORPrinter());
  bool captured = false;
  for (int attempt = 0; attempt < kCaptureTries && !captured; ++attempt) {
    wf::sleepFor(kCaptureDelayMs);
    // The lock covers one attempt's copy, capture and write-back, not the pause before it.
    std::lock_guard lock(m_armLock);
    ALERTS alerts = m_activeAlerts;  // as it stands now
    WFAlertManagerServices* manager = app ? app->GetAlertManager() : nullptr;
    const HWND window = manager ? manager->GetNotificationWindow() : 0;
    captured = BceCaptureAlerts(appId, GetPrinterHandle(), &alerts, window, 0) == 0;
    // On a failed capture, m_activeAlerts is left unchanged for the next attempt.
    if (captured) m_activeAlerts = alerts;
  }
  if (!captured) return ResetOutcome::kNotRecaptured;
  return reset ? ResetOutcome::kDone : ResetOutcome::kRefused;
}
