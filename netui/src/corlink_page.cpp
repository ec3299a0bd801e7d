/*
 * Shows and changes an adapter's nickname on the page made by Factory::NPPCL. OnInitDialog binds
 * the broker, reads the printer's connection mask, and looks for the nickname over kOverIpx (item
 * 5) and then over kOverPipes (item 1). Editing is allowed only when a supervisor answers, and the
 * bit that answered becomes m_nProtocol. apply rebinds the broker, asks for the adapter password
 * on multi-port adapters, writes the 26-byte record over the page's own bit and then over the
 * other connected one, and frees the broker again. writing_ keeps OnNicknameChange from treating
 * the page's own writes as edits.
 */
#include "corlink_page.h"

#include <cstring>
#include <utility>

#include "adapter_password.h"
#include "broker_binding.h"
#include "cornetui_ids.h"
#include "factories.h"
#include "framework/controls.h"
#include "notices.h"
#include "transports/common/net_items.h"

namespace wf::netui {
namespace {

// The record is 26 bytes but text is capped at 24 characters, so a copied nickname always keeps
// trailing zero bytes.
constexpr int kNicknameChars = 24;
constexpr std::size_t kNicknameBytes = 26;
constexpr UINT kOverIpx = 4;
constexpr UINT kOverPipes = 8;
// The broker's set rules class this code as Success for these items. BceSetNetInfoRetry therefore
// returns TRUE and leaves the code in lastResult, where setOver spots it.
constexpr uint16_t kDuplicateNickname = 0xFB91;
constexpr std::uint8_t kNicknameSupervisor = 1;

// Pairs of control id and help context, ended by a 0, 0 pair.
constexpr DWORD kCLPageHelp[] = {cornetui::IDC_ADAPTER_NICKNAME_LABEL,
                                 7000,
                                 cornetui::IDC_ADAPTER_NICKNAME_EDIT,
                                 7000,
                                 1,
                                 5003,
                                 2,
                                 5005,
                                 0,
                                 0};

// kOverIpx reads and writes item 5; every other bit uses item 1.
USHORT nicknameItem(UINT bit) {
  return bit == kOverIpx ? 5 : 1;
}

// Compares only the low 16 bits, as the retry wrappers do.
bool answered(int32_t rc) {
  return static_cast<uint16_t>(rc) == 0;
}

// Item 135 on the raw procedure: answered, and by a supervisor.
bool rawSupervisor(USHORT printer, UINT bit) {
  // Calls the bound procedure directly, with no wait box, no 500 ms floor and no Retry box, so a
  // failure just moves the search on.
  wf::net::NETADAPTERINFO info{};
  uint16_t length = sizeof info;
  return answered(broker().getNetInfo(printer, bit, wf::net::kItemAdapterInfo, &info, &length, nullptr)) &&
         info.Supervisor == kNicknameSupervisor;
}

using NicknameRecord = char[kNicknameBytes];

bool rawNickname(USHORT printer, UINT bit, NicknameRecord& record) {
  uint16_t length = kNicknameBytes;
  return answered(broker().getNetInfo(printer, bit, nicknameItem(bit), record, &length, nullptr));
}

CObject* makeNPPCL(const MakerContext& context) {
  auto* page = new NPPCL;
  page->m_nPrinter = context.printer;
  return page;
}
const bool npPCLRegistered = (setFactoryMaker(Factory::NPPCL, &makeNPPCL), true);

}  // namespace

CString nicknameText(const char (&record)[26]) {
  // Stops at the first zero byte or after 24 characters, whichever comes first.
  return CString(std::string(record, strnlen(record, kNicknameChars)).c_str());
}

IMPLEMENT_DYNCREATE(NPPCL, CWFPropertyPage)

BEGIN_MESSAGE_MAP(NPPCL, CWFPropertyPage)
ON_EN_CHANGE(cornetui::IDC_ADAPTER_NICKNAME_EDIT, OnNicknameChange)
END_MESSAGE_MAP()

NPPCL::NPPCL() : CWFPropertyPage(cornetui::IDD_P_CON_CL) {}

const DWORD* NPPCL::GetHelpIDs() {
  return kCLPageHelp;
}

void NPPCL::enableApplyCancel(BOOL enable) {
  GetDlgItem(IDOK)->EnableWindow(enable);
  GetDlgItem(IDCANCEL)->EnableWindow(enable);
}

void NPPCL::enableEditing(BOOL enable) {
  GetDlgItem(cornetui::IDC_ADAPTER_NICKNAME_EDIT)->EnableWindow(enable);
  enableApplyCancel(enable);
}

void NPPCL::showNickname(const CString& nickname) {
  m_strNickname = nickname;
  writing_ = true;
  SetDlgItemText(cornetui::IDC_ADAPTER_NICKNAME_EDIT, nickname);
  writing_ = false;
}

NPPCL::Found NPPCL::findNickname(uint32_t connections) {
  NicknameRecord record{};
  // Records the bit that answered and the nickname just read.
  auto found = [&](UINT bit, Found how) {
    m_nProtocol = bit;
    m_strNickname = nicknameText(record);
    return how;
  };
  // Search order: a supervisor over kOverIpx when the mask has it, then a supervisor over
  // kOverPipes whatever the mask, then plain reads in the same order through the retry wrapper. In
  // the plain reads, a Cancel over one bit moves on to the next.
  if ((connections & kOverIpx) && rawSupervisor(m_nPrinter, kOverIpx) &&
      rawNickname(m_nPrinter, kOverIpx, record))
    return found(kOverIpx, Found::Supervisor);
  // Cleared so that bytes from a failed read are not taken as the next nickname.
  std::memset(record, 0, sizeof record);
  if (rawSupervisor(m_nPrinter, kOverPipes) && rawNickname(m_nPrinter, kOverPipes, record))
    return found(kOverPipes, Found::Supervisor);
  for (UINT bit : {kOverIpx, kOverPipes}) {
    if (bit == kOverIpx && !(connections & kOverIpx)) continue;
    std::memset(record, 0, sizeof record);
    USHORT length = kNicknameBytes;
    if (BceGetNetInfoRetry(m_nPrinter, bit, nicknameItem(bit), record, &length, nullptr, this))
      return found(bit, Found::WithoutRights);
  }
  return Found::None;
}

BOOL NPPCL::OnInitDialog() {
  // The base init writes m_strNickname into the edit, raising EN_CHANGE; writing_ keeps that from
  // enabling Apply.
  writing_ = true;
  CWFPropertyPage::OnInitDialog();
  writing_ = false;
  if (!LoadBceFunctions()) {
    enableEditing(FALSE);
    return TRUE;
  }
  PRTINFO info{};
  // Retries until the printer info comes back or the user cancels; a Cancel leaves the page
  // read-only with the broker freed.
  while (!answered(broker().getPrtInfo(m_nPrinter, &info, 0))) {
    const INT_PTR retry = NtcCommErrGet(this).DoModal();
    InvalidateRect(nullptr, TRUE);
    if (retry != IDOK) {
      enableEditing(FALSE);
      FreeBceFunctions();
      return TRUE;
    }
  }
  // Kept for apply, which writes over the other bit only when the mask has it.
  connections_ = info.connections;
  const Found found = findNickname(connections_);
  // A nickname read without supervisor rights is shown but cannot be edited; when none is found,
  // the edit stays empty.
  if (found != Found::Supervisor) enableEditing(FALSE);
  if (found == Found::None) {
    FreeBceFunctions();
    return TRUE;
  }
  m_strSavedNickname = m_strNickname;
  showNickname(m_strNickname);
  FreeBceFunctions();
  static_cast<CEdit*>(GetDlgItem(cornetui::IDC_ADAPTER_NICKNAME_EDIT))->LimitText(kNicknameChars);
  // Apply and Cancel enable only once the user changes the text.
  enableApplyCancel(FALSE);
  return TRUE;
}

void NPPCL::OnNicknameChange() {
  if (writing_) return;
  GetDlgItemText(cornetui::IDC_ADAPTER_NICKNAME_EDIT, m_strNickname);
  enableApplyCancel(TRUE);
}

NPPCL::SetResult NPPCL::setOver(UINT bit, const char* buffer) {
  // The bit that is not the page's own gets a raw write, only when the mask has it, and counts as
  // sent whatever it answers.
  if (m_nProtocol != bit) {
    // The answer over the other way is not the page's to judge.
    if (connections_ & bit) broker().setNetInfo(m_nPrinter, bit, nicknameItem(bit), buffer, kNicknameBytes);
    return SetResult::Sent;
  }
  // FALSE covers both a Cancel in the Retry box and a reported code.
  if (!BceSetNetInfoRetry(m_nPrinter, bit, nicknameItem(bit), buffer, kNicknameBytes, this))
    return SetResult::Failed;
  return broker().lastResult == kDuplicateNickname ? SetResult::Duplicate : SetResult::Sent;
}

void NPPCL::apply() {
  GetDlgItemText(cornetui::IDC_ADAPTER_NICKNAME_EDIT, m_strNickname);
  if (!LoadBceFunctions()) return;
  // Showing the box here makes each request inside skip its own show and hide, so the box stays up
  // for the whole apply. stop hides it at most once and frees the broker.
  const bool shown = ShowWaitUpdate(this) == 1;
  bool showing = shown;
  auto stop = [&showing] {
    if (std::exchange(showing, false)) HideWaitUpdate();
    FreeBceFunctions();
  };
  wf::net::NETADAPTERINFO info{};
  USHORT length = sizeof info;
  if (!BceGetNetInfoRetry(m_nPrinter, m_nProtocol, wf::net::kItemAdapterInfo, &info, &length, nullptr, this))
    return stop();
  // Multi-port adapters need the password first; CheckAdapterPassword finds the broker bound, so
  // it neither rebinds nor frees it.
  if (info.AdapterClass == wf::net::kClassMultiPort || info.AdapterClass == wf::net::kClassMultiPortSerial) {
    // Keyed by the universal address: Node turns into the locally set address once one is in use.
    wf::net::NETADAPTERPARMS record{};
    USHORT recordLength = sizeof record;
    if (!BceGetNetInfoRetry(m_nPrinter, m_nProtocol, wf::net::kItemAdapterParms, &record, &recordLength,
                            nullptr, this))
      return stop();
    UniversalAddress uaa;
    std::memcpy(uaa.data(), record.UniversalAddress, uaa.size());
    if (!CheckAdapterPassword(m_nPrinter, m_nProtocol, uaa, this)) return stop();
  }
  NicknameRecord buffer{};
  // Copies at most 24 characters into a zeroed 26-byte buffer.
  std::strncpy(buffer, m_strNickname, kNicknameChars);
  // The page's own bit first: a refused nickname goes nowhere else.
  const UINT own = m_nProtocol;
  const UINT other = own == kOverIpx ? kOverPipes : kOverIpx;
  const SetResult result = setOver(own, buffer);
  // The wait box is hidden before the duplicate notice so it does not sit over it. The other bit
  // is written only after the own bit has accepted the name.
  if (result == SetResult::Duplicate) {
    if (std::exchange(showing, false)) HideWaitUpdate();
    NtcDupNickname(this).DoModal();
  } else if (result == SetResult::Sent) {
    setOver(other, buffer);
  }
  GotoDlgCtrl(GetDlgItem(IDOK));
  // On Failed or Duplicate the page keeps the user's text and its enabled buttons for another try.
  if (result != SetResult::Sent) return stop();
  // With an empty nickname, the nickname the adapter now reports is read back and shown, so the
  // edit matches the adapter; a failed read disables editing.
  if (m_strNickname.IsEmpty()) {
    NicknameRecord reported{};
    USHORT reportedLength = kNicknameBytes;
    if (!BceGetNetInfoRetry(m_nPrinter, m_nProtocol, nicknameItem(m_nProtocol), reported, &reportedLength,
                            nullptr, this)) {
      enableEditing(FALSE);
      return stop();
    }
    showNickname(nicknameText(reported));
  }
  stop();
  // Only a complete apply updates the saved copy that OnCancel restores.
  m_strSavedNickname = m_strNickname;
  enableApplyCancel(FALSE);
  GotoDlgCtrl(GetDlgItem(cornetui::IDC_ADAPTER_NICKNAME_EDIT));
  CWFPropertyPage::OnOK();
}

BOOL NPPCL::OnApply() {
  CWnd* button = GetDlgItem(IDOK);
  // Runs apply only while the page's own OK button is enabled, that is, while a change is
  // unapplied. TRUE is returned even when apply fails or is skipped.
  if (button && button->IsWindowEnabled()) apply();
  return TRUE;
}

void NPPCL::OnCancel() {
  // Restores the last applied nickname without triggering the change handler.
  showNickname(m_strSavedNickname);
  enableApplyCancel(FALSE);
  GotoDlgCtrl(GetDlgItem(cornetui::IDC_ADAPTER_NICKNAME_EDIT));
  CWFPropertyPage::OnCancel();
}

LRESULT NPPCL::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Messages that routePageButtons reports as handled stop here; it is given this page's OnApply
  // and OnCancel.
  if (routePageButtons(
          *this, message, wParam, lParam, [this] { OnApply(); }, [this] { OnCancel(); }))
    return 0;
  return CWFPropertyPage::WindowProc(message, wParam, lParam);
}

}  // namespace wf::netui
