// Disk and flash resource management on the Meridian icon: listing both
// devices into the notebook's resource page, and the copy, move, delete and
// format requests whose results reach the dialog waiting for them. The
// printer answers every request later with a resource-management alert.
#include <cstring>
#include <new>
#include <string>

#include "common/app_services.h"
#include "common/icon_guards.h"
#include "common/notebook_messages.h"
#include "common/printer_list.h"
#include "common/text_helpers.h"
#include "framework/global_memory.h"
#include "framework/resources.h"
#include "framework/shell_calls.h"
#include "framework/win_app.h"
#include "framework/wnd.h"
#include "meridian/meridian_icon.h"
#include "meridian/res_mgmt_item.h"
#include "mrguidll_ids.h"
#include "platform/clock.h"

// Lists a printer's flash and disk storage and carries out copy, move, delete and format on it.
// Each request goes to a background thread as a small parameter struct; the thread finds the icon
// again by printer handle and frees the struct. The printer answers later through
// resource-management alerts. ProcessResMgmtAlert queues each one and UpdateViews drains it into
// DigestResMgmtData, which either posts a listed entry to the notebook or posts a result text to
// the window waiting on that operation. The resource alert class must be registered before a
// listing starts. m_listingState then moves from flash to disk to idle, and the names of pending
// operations are kept under m_rmNamesLock for the result texts.
IMPLEMENT_DYNAMIC(CWFResMgmtItem, CObject)

namespace {

// The alert-class bit that is set or cleared in the icon's mask; the other classes' bits are kept
// as they are.
constexpr ULONG kResMgmtClass = 0x1000;
// The pause armResMgmt takes before registering the class, passed to wf::sleepFor.
constexpr std::uint32_t kArmDelay = 5000;

// Values of data.kind read by DigestResMgmtData: kEntry is one listed file, and the others report
// a finished operation.
constexpr BYTE kEntry = 16;
constexpr BYTE kDeleted = 17;
constexpr BYTE kMoved = 18;
constexpr BYTE kFormatted = 19;
constexpr BYTE kCopied = 20;

// Values of m_listingState; digestListing treats any value other than the two listing states as
// not listing.
constexpr ULONG kIdle = 4;
constexpr ULONG kListingFlashState = 1;
constexpr ULONG kListingDiskState = 2;

// Each request struct is allocated by the method that queues it and deleted by its worker. It
// carries the printer handle rather than the icon, so the worker can find the icon again or
// nothing if it is gone.
struct ARMRMPARAM {
  USHORT hPrinter;
  ALERTS alerts;
  BOOL capture;
  // Compared by armResMgmt with the notebook that is open once arming finishes.
  HWND notebook;  // whose page asked
};
struct COPYRMPARAM {
  USHORT hPrinter;
  std::string source;
  UINT from;
  UINT to;
  BOOL move;
};
struct DELETERMPARAM {
  USHORT hPrinter;
  std::string source;
  UINT device;
};
struct FORMATRMPARAM {
  USHORT hPrinter;
  UINT device;
};
struct LISTRMPARAM {
  USHORT hPrinter;
  ULONG device;
};

// The icon, found by handle and held; empty when gone.
wf::IconLock<CWFMeridianIcon> findResourceIcon(USHORT printer) {
  WFAppServices* app = WFGetApp();
  CWFPrinterList* list = app ? app->GetPrinterList() : nullptr;
  return wf::asFamily<CWFMeridianIcon>(
      wf::IconLock(list ? list->FindPrinterIcon(printer) : nullptr, wf::kAdoptIconLock));
}

// Device 2 is flash; any other value, 1 included, means disk.
WFPrtObj::DEVICEID deviceId(ULONG device) {
  return device == 2 ? WFPrtObj::DEVICE_FLASH : WFPrtObj::DEVICE_DISK;
}

// The family's texts carry one %s for the name.
CString resourceWithName(const CString& format, const CString& name) {
  std::string text = format.str();
  if (const auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, name.str());
  return CString(text.c_str());
}

// The block is freed here only if the post fails; once posted, the receiving window takes it.
// FALSE also covers a block that could not be made.
BOOL postText(HWND window, UINT message, const CString& text) {
  HGLOBAL block = wf::fw::globalTextCopy(text.str());
  if (!block) return FALSE;
  if (PostMessage(window, message, 0, reinterpret_cast<LPARAM>(block))) return TRUE;
  GlobalFree(block);
  return FALSE;
}

// A substring match, so any entry whose name contains either password-file name is kept off the
// page.
bool isPasswordFile(const std::string& name) {
  return name.find("writepassword.password") != std::string::npos ||
         name.find("readpassword.password") != std::string::npos;
}

// Queues `request` as the icon's work; the worker frees it.
template <class Request>
void queueWork(CWFPrinterIcon* icon, UINT (*worker)(void*), Request* request, const char* label,
               wf::WorkKind kind) {
  WFAppServices* app = WFGetApp();
  // With no application object no worker will run, so the request is freed here.
  if (!app) {
    delete request;
    return;
  }
  app->BeginThread(worker, request, 0, icon->BuildDescriptiveString(label), kind);
}

}  // namespace

// ---- The listed item ----

CWFResMgmtItem::CWFResMgmtItem() = default;

// The size text is also parsed once into m_sizeD through StringToSize.
CWFResMgmtItem::CWFResMgmtItem(const WFPrtObj::DEVICEDIRECTORYDATA& entry, const CString& deviceName)
    : m_device(entry.device),
      m_name(entry.name.c_str()),
      m_id(entry.id.c_str()),
      m_type(entry.type.c_str()),
      m_size(entry.size.c_str()),
      m_value1(entry.value1),
      m_description(entry.description.c_str()),
      m_value2(entry.value2),
      m_deviceName(deviceName),
      m_sizeD(StringToSize(entry.size.c_str())) {}

// ---- Helpers ----

CString CWFMeridianIcon::familyString(UINT id) {
  // The family's own texts before those of the chain, which has its own 497 and 498.
  if (HINSTANCE module = GetResourceInstance(0))
    if (const auto* text = static_cast<LPCSTR>(wf::fw::findResourceIn(module, wf::fw::res::Type::String, id)))
      return CString(text);
  // Reached when there is no family module or the id is not found in it; the text is then loaded
  // through the resource chain.
  CString text;
  text.LoadString(id);
  return text;
}

void CWFMeridianIcon::postToNotebook(UINT message, LPARAM lParam) {
  // Dropped silently when no notebook is open.
  if (HWND notebook = GetOpenDlgHandle()) PostMessage(notebook, message, 0, lParam);
}

void CWFMeridianIcon::postTextToNotebook(UINT id) {
  if (HWND notebook = GetOpenDlgHandle()) postText(notebook, WM_WF_MESSAGE, familyString(id));
}

// The owner is the notebook's parent frame if a notebook is open, otherwise the application's main
// window, otherwise none.
void CWFMeridianIcon::resMgmtErrorBox() {
  HWND owner = 0;
  if (HWND notebook = GetOpenDlgHandle()) {
    CWnd* frame = CWnd::FromHandle(notebook)->GetParent();
    owner = frame ? frame->GetSafeHwnd() : 0;
  } else if (CWinApp* app = AfxGetApp()) {
    if (CWnd* main = app->GetMainWnd()) owner = main->GetSafeHwnd();
  }
  MessageBox(owner, familyString(mrguidll::IDS_LISTING_ERROR),
             familyString(mrguidll::IDS_LISTING_ERROR_CAPTION), MB_OK | MB_ICONEXCLAMATION);
}

// Also clears the disk flag, so the next flash listing can move on to the disk again.
void CWFMeridianIcon::stopListing() {
  m_listingState = kIdle;
  m_bDiskListingStarted = FALSE;
}

// done is FALSE when the disk listing could not follow the flash one: the status text is cleared,
// but no listing-done notice is sent.
void CWFMeridianIcon::endListing(BOOL done) {
  stopListing();
  postToNotebook(WM_WF_MESSAGE, 0);
  if (done) postToNotebook(WM_WF_RESLISTINGDONE, 0);
}

// ---- Names and waiting windows ----

CString CWFMeridianIcon::GetRMCopyFile() {
  // Locked because CopyResource and the others write these names on the caller's thread while
  // workers and alert digestion read them.
  std::lock_guard lock(m_rmNamesLock);
  return m_copyFile;
}

CString CWFMeridianIcon::GetRMMoveFile() {
  std::lock_guard lock(m_rmNamesLock);
  return m_moveFile;
}

CString CWFMeridianIcon::GetRMDelFile() {
  std::lock_guard lock(m_rmNamesLock);
  return m_deleteFile;
}

CString CWFMeridianIcon::GetRMFmtDev() {
  std::lock_guard lock(m_rmNamesLock);
  return m_formatDevice;
}

// ---- Arming and listing ----

void CWFMeridianIcon::UpdateSizeAvailable() {
  // Refreshes the flash and disk sizes that listNextDevice and digestListing read.
  UpdateStorageOptions();
}

BOOL CWFMeridianIcon::GetRMFormat() {
  return m_bFormatInProgress;
}

void CWFMeridianIcon::ActivateResMgmtAlerts(BOOL on) {
  ALERTS alerts = GetActiveAlerts();
  // Only the class bit of this mask reaches the worker; registerResAlerts builds the full mask
  // afresh when it runs.
  alerts.mask = on ? (alerts.mask | kResMgmtClass) : (alerts.mask & ~kResMgmtClass);
  // The open notebook is recorded now, so armResMgmt can tell whether the notebook that asked is
  // still the open one.
  queueWork(this, &CWFMeridianIcon::ArmRMAlerts,
            new ARMRMPARAM{GetPrinterHandle(), alerts, TRUE, GetOpenDlgHandle()}, "ArmRMAlerts()",
            wf::WorkKind::Background);
}

UINT CWFMeridianIcon::ArmRMAlerts(void* param) {
  auto* request = static_cast<ARMRMPARAM*>(param);
  // If the icon is gone nothing is armed; the request is freed either way.
  if (wf::IconLock icon = findResourceIcon(request->hPrinter))
    icon->armResMgmt((request->alerts.mask & kResMgmtClass) ? TRUE : FALSE, request->notebook);
  delete request;
  return 0;
}

BOOL CWFMeridianIcon::registerResAlerts(BOOL on) {
  // The mask as it stands now: arming made during the wait (job statistics,
  // the panel) must stay.
  std::lock_guard lock(m_armLock);
  ALERTS alerts = m_activeAlerts;
  alerts.mask = on ? (alerts.mask | kResMgmtClass) : (alerts.mask & ~kResMgmtClass);
  WFAppServices* app = WFGetApp();
  WFAlertManagerServices* manager = app ? app->GetAlertManager() : nullptr;
  // Returns the result of SetAlerts; with no application object, an app id of 0 and a null window
  // are passed.
  return SetAlerts(app ? app->GetAppID() : 0, manager ? manager->GetNotificationWindow() : 0, &alerts);
}

void CWFMeridianIcon::armResMgmt(BOOL on, HWND asker) {
  // Once armed, a later arming call skips the pause and the registration and goes straight to the
  // listing check below.
  if (on && !m_bResAlertsArmed) {
    // Runs on the worker thread that ArmRMAlerts started.
    wf::sleepFor(kArmDelay);
    if (!registerResAlerts(TRUE)) {
      // Without the capture no listing could ever end.
      resMgmtErrorBox();
      endListing(TRUE);
      return;
    }
    // OnRefresh clears this flag, so the next arming registers the class again.
    m_bResAlertsArmed = TRUE;
  } else if (!on && m_bResAlertsArmed) {
    // The result of unregistering is ignored; the flag is cleared either way.
    registerResAlerts(FALSE);
    m_bResAlertsArmed = FALSE;
    // A listing under way can no longer end: its entries are not captured.
    if (!IsNewListingAllowed()) stopListing();
  }
  // A notebook closed during the wait asked for this listing; the one open
  // now did not, and would be told of a reading for a page it lacks.
  if (on && GetOpenDlgHandle() == asker) listNextDevice();
}

// Flash is listed first, and digestListing moves on to the disk when the flash listing ends; with
// neither device present, the done notice is posted at once.
void CWFMeridianIcon::listNextDevice() {
  UpdateSizeAvailable();
  if (GetFlashSize() != 0) {
    StartDeviceList(2);
  } else if (GetHDSize() != 0) {
    StartDeviceList(1);
  } else {
    m_listingState = kIdle;
    postToNotebook(WM_WF_RESLISTINGDONE, 0);
  }
}

void CWFMeridianIcon::StartDeviceList(ULONG device) {
  // The state is set before the request goes out, so entries that arrive meanwhile are accepted by
  // digestListing.
  m_listingState = device == 2 ? kListingFlashState : kListingDiskState;
  postTextToNotebook(device == 2 ? mrguidll::IDS_LISTING_FLASH : mrguidll::IDS_LISTING_DISK);
  wf::BorrowedPrinter object(this);
  if (!object) return;
  const LONG rc = object->bidiDeviceFileListing(deviceId(device));
  const BOOL ok = BCEReturnCheck(rc);
  object.release();
  // On success the listing goes on through alerts; a failed request shows the error box, goes idle
  // and clears the status text.
  if (ok) return;
  resMgmtErrorBox();
  m_listingState = kIdle;
  postToNotebook(WM_WF_MESSAGE, 0);
}

void CWFMeridianIcon::QueueDeviceList(ULONG device) {
  queueWork(this, &CWFMeridianIcon::DeviceListFunc, new LISTRMPARAM{GetPrinterHandle(), device},
            "StartDeviceList()", wf::WorkKind::Background);
}

// The worker behind QueueDeviceList; it starts the listing off the calling thread.
UINT CWFMeridianIcon::DeviceListFunc(void* param) {
  auto* request = static_cast<LISTRMPARAM*>(param);
  if (wf::IconLock icon = findResourceIcon(request->hPrinter)) {
    icon->StartDeviceList(request->device);
  }
  delete request;
  return 0;
}

// A refresh ends any listing, so later entries are dropped by digestListing; clearing the armed
// flag makes the next armResMgmt register the class again.
void CWFMeridianIcon::OnRefresh() {
  m_listingState = kIdle;
  postToNotebook(WM_WF_MESSAGE, 0);
  m_bResAlertsArmed = FALSE;
}

// ---- Alerts ----

UINT CWFMeridianIcon::ProcessResMgmtAlert(CWFAlert* alert) {
  wf::BorrowedPrinter object(this);
  // Returns 0 on every failure and 0x20 only once the alert is queued.
  if (!object) return 0;
  WFPrtObj::DEVICEMGMTALERTDATA record;
  const LONG rc = object->bidiDeviceQueryAlert(alert->GetAlertID(), &record);
  object.release();
  // A return of -2 gets the error box; other failures are dropped silently.
  if (rc == -2) {
    resMgmtErrorBox();
    return 0;
  }
  if (!BCEReturnCheck(rc)) return 0;
  if (!m_resMgmtAlerts.Add(alert, &record)) return 0;
  // Drains the queue at once through the resource branch of UpdateViews.
  UpdateViews(0x20);
  return 0x20;
}

BOOL CWFMeridianIcon::DigestResMgmtData(CWFAlert*, WFPrtObj::DEVICEMGMTALERTDATA data) {
  // Unknown kinds are ignored, and the method returns TRUE whatever the kind.
  switch (data.kind) {
    case kEntry:
      digestListing(data);
      break;
    case kDeleted:
      // A nonzero result means the operation failed and selects the failure text.
      postResult(kDeleted, data.result ? mrguidll::IDS_DELETE_FAILED : mrguidll::IDS_DELETE_DONE,
                 GetRMDelFile());
      break;
    case kMoved:
      postResult(kMoved, data.result ? mrguidll::IDS_MOVE_FAILED : mrguidll::IDS_MOVE_DONE, GetRMMoveFile());
      break;
    case kFormatted:
      postResult(kFormatted, data.result ? mrguidll::IDS_FORMAT_FAILED : mrguidll::IDS_FORMAT_DONE,
                 GetRMFmtDev());
      break;
    case kCopied:
      postResult(kCopied, data.result ? mrguidll::IDS_COPY_FAILED : mrguidll::IDS_COPY_DONE, GetRMCopyFile());
      break;
    default:
      break;
  }
  return TRUE;
}

void CWFMeridianIcon::digestListing(const WFPrtObj::DEVICEMGMTALERTDATA& data) {
  const ULONG state = m_listingState;
  // Entries of a listing that was ended meanwhile (refresh, error) are stale.
  if (state != kListingFlashState && state != kListingDiskState) return;
  // A failed listing stops everything: the state goes idle and the status text is cleared, but no
  // listing-done notice is sent.
  if (data.result != 0) {
    resMgmtErrorBox();
    m_listingState = kIdle;
    postToNotebook(WM_WF_MESSAGE, 0);
    return;
  }
  // An entry is posted when the low 16 bits of entryFlag are set, a notebook is open and the list
  // view can be had; ReleaseRMListView runs whether or not GetRMListView succeeded.
  if ((data.entryFlag & 0xFFFF) && GetOpenDlgHandle() && GetBidiActive()) {
    if (GetRMListView()) postEntry(data.entry);
    ReleaseRMListView();
  }
  // More entries follow in later alerts, so the listing is not over yet.
  if (data.moreEntries != 0) return;
  // When the flash ends with a disk present that has not been listed, the notebook is asked to
  // start the disk; the disk request is not sent from here. For example, with flash and disk both
  // nonzero, the flash end switches to the disk, and the disk end reaches the branch below.
  if (m_listingState == kListingFlashState && GetHDSize() != 0 && !m_bDiskListingStarted) {
    BOOL ready = FALSE;
    if (GetOpenDlgHandle()) {
      ready = GetRMListView();
      ReleaseRMListView();
    }
    if (ready) {
      m_listingState = kListingDiskState;
      m_bDiskListingStarted = TRUE;
      postToNotebook(WM_WF_RESQUERYDISK, 0);
      postTextToNotebook(mrguidll::IDS_LISTING_DISK);
    } else {
      endListing(FALSE);
    }
  } else if (GetFlashSize() == 0 || GetHDSize() == 0 || m_listingState == kListingDiskState) {
    endListing(TRUE);
  }
}

void CWFMeridianIcon::postEntry(const std::string& entry) {
  wf::BorrowedPrinter object(this);
  if (!object) return;
  WFPrtObj::DEVICEDIRECTORYDATA directory;
  const LONG rc = object->parseDeviceDirectoryData(entry, &directory);
  object.release();
  if (rc == -2) {
    resMgmtErrorBox();
    return;
  }
  // Password files are skipped before any item is made.
  if (isPasswordFile(directory.name)) return;
  auto* item = new (std::nothrow) CWFResMgmtItem(
      directory, familyString(directory.device == 2 ? mrguidll::IDS_FLASH : mrguidll::IDS_DISK));
  if (!item) return;
  HWND notebook = GetOpenDlgHandle();
  // Once posted, the item belongs to the notebook; it is freed here when no notebook is open or
  // the post fails.
  if (!notebook || !PostMessage(notebook, WM_WF_RESNEWITEM, 0, reinterpret_cast<LPARAM>(item))) delete item;
}

void CWFMeridianIcon::postResult(UINT kind, UINT textId, const CString& name) {
  HWND window = 0;
  // Kinds other than delete, move and format, kCopied included, use the copy window.
  switch (kind) {
    case kDeleted:
      window = GetRMDelWindow();
      break;
    case kMoved:
      window = GetRMMoveWindow();
      break;
    case kFormatted:
      window = GetRMFmtWindow();
      break;
    default:
      window = GetRMCopyWindow();
      break;
  }
  // The name filled in is the file or device stored when the request was made; the window is
  // released whether or not one was waiting.
  if (window) postText(window, WM_WF_RESOPRESULT, resourceWithName(familyString(textId), name));
  switch (kind) {
    case kDeleted:
      ReleaseRMDelWindow();
      break;
    case kMoved:
      ReleaseRMMoveWindow();
      break;
    case kFormatted:
      ReleaseRMFmtWindow();
      break;
    default:
      ReleaseRMCopyWindow();
      break;
  }
}

// ---- Copy, move, delete, format ----

void CWFMeridianIcon::CopyResource(CString file, CString source, UINT from, UINT to, BOOL move) {
  {
    // Stored before the request is queued, so the answering alert finds it; copy and move names
    // are kept apart, so one of each can be pending.
    std::lock_guard lock(m_rmNamesLock);
    (move ? m_moveFile : m_copyFile) = file;
  }
  queueWork(this, &CWFMeridianIcon::CopyResourceFunc,
            new COPYRMPARAM{GetPrinterHandle(), source.str(), from, to, move}, "CopyResourceFunc()",
            wf::WorkKind::UserAsked);
}

UINT CWFMeridianIcon::CopyResourceFunc(void* param) {
  auto* request = static_cast<COPYRMPARAM*>(param);
  wf::IconLock icon = findResourceIcon(request->hPrinter);
  // If the icon is gone, the request is freed and 1 returned with no result posted.
  if (!icon) {
    delete request;
    return 1;
  }
  BOOL ok = FALSE;
  if (wf::BorrowedPrinter object(icon.get()); object) {
    const LONG rc = object->bidiDeviceCopyFile(request->source, deviceId(request->from),
                                               deviceId(request->to), request->move ? 1 : 0);
    ok = icon->BCEReturnCheck(rc);
  }
  // A request that fails is reported at once; success is reported later, when the printer's alert
  // reaches DigestResMgmtData.
  if (!ok) {
    if (request->move)
      icon->postResult(kMoved, mrguidll::IDS_MOVE_FAILED, icon->GetRMMoveFile());
    else
      icon->postResult(kCopied, mrguidll::IDS_COPY_FAILED, icon->GetRMCopyFile());
  }
  delete request;
  icon.release();
  return ok ? 0 : 1;
}

void CWFMeridianIcon::DeleteResource(CString file, CString source, UINT device) {
  {
    std::lock_guard lock(m_rmNamesLock);
    m_deleteFile = file;
  }
  queueWork(this, &CWFMeridianIcon::DeleteResourceFunc,
            new DELETERMPARAM{GetPrinterHandle(), source.str(), device}, "DeleteResourceFunc()",
            wf::WorkKind::UserAsked);
}

UINT CWFMeridianIcon::DeleteResourceFunc(void* param) {
  auto* request = static_cast<DELETERMPARAM*>(param);
  wf::IconLock icon = findResourceIcon(request->hPrinter);
  if (!icon) {
    delete request;
    return 1;
  }
  BOOL ok = FALSE;
  if (wf::BorrowedPrinter object(icon.get()); object) {
    ok = icon->BCEReturnCheck(object->bidiDeviceDeleteFile(request->source, deviceId(request->device)));
  }
  if (!ok) icon->postResult(kDeleted, mrguidll::IDS_DELETE_FAILED, icon->GetRMDelFile());
  delete request;
  icon.release();
  return ok ? 0 : 1;
}

void CWFMeridianIcon::FormatResource(UINT device) {
  {
    std::lock_guard lock(m_rmNamesLock);
    // Formatting has no file name, so the device's text (flash for 2, disk otherwise) fills the
    // result text instead.
    m_formatDevice = familyString(device == 2 ? mrguidll::IDS_FLASH : mrguidll::IDS_DISK);
  }
  queueWork(this, &CWFMeridianIcon::FormatResourceFunc, new FORMATRMPARAM{GetPrinterHandle(), device},
            "FormatResourceFunc()", wf::WorkKind::UserAsked);
}

UINT CWFMeridianIcon::FormatResourceFunc(void* param) {
  auto* request = static_cast<FORMATRMPARAM*>(param);
  wf::IconLock icon = findResourceIcon(request->hPrinter);
  if (!icon) {
    delete request;
    return 1;
  }
  BOOL ok = FALSE;
  if (wf::BorrowedPrinter object(icon.get()); object) {
    ok = icon->BCEReturnCheck(object->bidiDeviceFormat(deviceId(request->device)));
  }
  // As with copy, only a failed request is reported here; success arrives through the alert.
  if (!ok) icon->postResult(kFormatted, mrguidll::IDS_FORMAT_FAILED, icon->GetRMFmtDev());
  delete request;
  icon.release();
  return ok ? 0 : 1;
}
