/*
 * Drives every notice box from the kNotices table. PlainNotice and HelpNotice look up their row by
 * template id at init, at data exchange and at each command, so the two class bodies serve every
 * template. A row's text fields fill NoticeValues::text slots in table order, and a number field
 * fills the single number. Fields get their length limits when the box opens and are copied back
 * on exchange, or at every edit for a live field. HelpNotice adds the row's help pairs and turns
 * its Help button into a topic popup. The please-wait box is one instance, made on first use and
 * kept in a function-local pointer.
 */
#include "notices.h"

#include <memory>

#include "cornetui_ids.h"
#include "framework/controls.h"
#include "framework/ddx.h"

namespace wf::netui {
namespace {

// Each help table is control id and topic pairs ended by 0, 0; here the text and the Help button
// lead to the same topic.
constexpr DWORD kAdNotRemovedHelp[] = {
    cornetui::IDC_AD_NOT_REMOVED_TEXT, 8005, cornetui::IDC_NTC_AD_NOT_REMOVED_HELP, 8005, 0, 0};
constexpr DWORD kDupAddrHostHelp[] = {
    cornetui::IDC_DUP_ADDR_HOST_TEXT, 8103, cornetui::IDC_NTC_DUP_ADDR_HOST_HELP, 8103, 0, 0};
constexpr DWORD kPwdIncorrectHelp[] = {
    cornetui::IDC_PWD_INCORRECT_TEXT, 5503, cornetui::IDC_NTC_PWD_INCORRECT_HELP, 5503, 0, 0};
constexpr DWORD kPwdMismatchHelp[] = {
    cornetui::IDC_PWD_MISMATCH_TEXT, 5504, cornetui::IDC_NTC_PWD_MISMATCH_HELP, 5504, 0, 0};
constexpr DWORD kFlashReadHelp[] = {
    cornetui::IDC_FLASH_READ_TEXT, 5902, cornetui::IDC_NTC_FLASH_READ_HELP, 5902, 0, 0};
constexpr DWORD kFlashFormatHelp[] = {
    cornetui::IDC_FLASH_FORMAT_TEXT, 5901, cornetui::IDC_NTC_FLASH_FORMAT_HELP, 5901, 0, 0};
constexpr DWORD kFlashWriteHelp[] = {
    cornetui::IDC_FLASH_WRITE_TEXT, 5903, cornetui::IDC_NTC_FLASH_WRITE_HELP, 5903, 0, 0};
constexpr DWORD kPwdInvalidHelp[] = {
    cornetui::IDC_PWD_INVALID_TEXT, 5503, cornetui::IDC_NTC_PWD_INVALID_HELP, 5503, 0, 0};
// Control 2 is the standard Cancel id, which this box uses for its Help button.
constexpr DWORD kTooManyServersHelp[] = {cornetui::IDC_TOO_MANY_SERVERS_TEXT, 6607, 2, 6607, 0, 0};
// Ids 1 and 2 are the standard OK and Cancel ids, so those buttons also map to the box's topic.
constexpr DWORD kFlashConfirmHelp[] = {cornetui::IDC_FLASH_CONFIRM_TEXT,
                                       5900,
                                       cornetui::IDC_FLASH_CONFIRM_QUESTION,
                                       5900,
                                       1,
                                       5900,
                                       2,
                                       5900,
                                       cornetui::IDC_NTC_FLASH_CONFIRM_HELP,
                                       5900,
                                       0,
                                       0};
constexpr DWORD kLoginUserHelp[] = {
    cornetui::IDC_LOGIN_USER_TEXT, 0, cornetui::IDC_LOGIN_USER_CHOICE, 0, 0, 0};

// Two text fields of 12 characters each, for the low and high edits of the bad-address box;
// neither is live.
constexpr NoticeField kText12a{cornetui::IDC_BAD_AD_ADDR_LOW_EDIT, false, 12, false},
    kText12b{cornetui::IDC_BAD_AD_ADDR_HIGH_EDIT, false, 12, false};

// template, class, CWFDialog base, help pairs, Help button and topic, fields
const NoticeSpec kNotices[] = {
    {cornetui::IDD_NTC_REMOVE_AD_VERIFY, "NtcRemoveAdVerify", false, nullptr, 0, 0, {}},
    {cornetui::IDD_NTC_AD_NOT_REMOVED,
     "NtcAdNotRemoved",
     true,
     kAdNotRemovedHelp,
     cornetui::IDC_NTC_AD_NOT_REMOVED_HELP,
     8005,
     {}},
    {cornetui::IDD_NTC_DUP_ADDR_HOST,
     "NtcDupAddrHost",
     true,
     kDupAddrHostHelp,
     cornetui::IDC_NTC_DUP_ADDR_HOST_HELP,
     8103,
     {}},
    {cornetui::IDD_NTC_BAD_AD_ADDR, "NtcBadAdAddr", false, nullptr, 0, 0, {kText12a, kText12b}},
    {cornetui::IDD_NTC_MAX_TIMEOUT,
     "NtcMaxTimeout",
     false,
     nullptr,
     0,
     0,
     {NoticeField{cornetui::IDC_MAX_TIMEOUT_EDIT, true, 0, false}}},
    {cornetui::IDD_NTC_BAD_SETTING, "NtcBadSetting", false, nullptr, 0, 0, {}},
    {cornetui::IDD_NTC_PWD_INCORRECT,
     "NtcPwdIncorrect",
     true,
     kPwdIncorrectHelp,
     cornetui::IDC_NTC_PWD_INCORRECT_HELP,
     5503,
     {}},
    {cornetui::IDD_NTC_PWD_MISMATCH,
     "NtcPwdMismatch",
     true,
     kPwdMismatchHelp,
     cornetui::IDC_NTC_PWD_MISMATCH_HELP,
     5504,
     {}},
    {cornetui::IDD_NTC_FLASH_SENT, "NtcFlashSent", false, nullptr, 0, 0, {}},
    {cornetui::IDD_NTC_FLASH_READ,
     "NtcFlashRead",
     true,
     kFlashReadHelp,
     cornetui::IDC_NTC_FLASH_READ_HELP,
     5902,
     {}},
    {cornetui::IDD_NTC_FLASH_FORMAT,
     "NtcFlashFormat",
     true,
     kFlashFormatHelp,
     cornetui::IDC_NTC_FLASH_FORMAT_HELP,
     5901,
     {}},
    {cornetui::IDD_NTC_FLASH_WRITE,
     "NtcFlashWrite",
     true,
     kFlashWriteHelp,
     cornetui::IDC_NTC_FLASH_WRITE_HELP,
     5903,
     {}},
    {cornetui::IDD_WAIT_FLASH, "WaitFlash", false, nullptr, 0, 0, {}},
    {cornetui::IDD_NTC_PWD_INVALID,
     "NtcPwdInvalid",
     true,
     kPwdInvalidHelp,
     cornetui::IDC_NTC_PWD_INVALID_HELP,
     5503,
     {}},
    {cornetui::IDD_AD_ENTER_PWD,
     "AdEnterPwd",
     false,
     nullptr,
     0,
     0,
     {NoticeField{cornetui::IDC_PASSWORD_ENTRY_EDIT, false, 8, true}}},
    {cornetui::IDD_WAIT_RESET, "WaitReset", false, nullptr, 0, 0, {}},
    // Its Help button carries the Cancel id: Esc and the close box show the topic too.
    {cornetui::IDD_NTC_TOO_MANY_SERVERS, "NtcTooManyServers", true, kTooManyServersHelp, IDCANCEL, 6607, {}},
    {cornetui::IDD_NTC_COMM_ERR_SET, "NtcCommErrSet", false, nullptr, 0, 0, {}},
    {cornetui::IDD_WAIT_UPDATE, "WaitUpdate", false, nullptr, 0, 0, {}},
    {cornetui::IDD_NTC_DUP_QUEUE, "NtcDupQueue", false, nullptr, 0, 0, {}},
    {cornetui::IDD_NTC_COMM_ERR_GET, "NtcCommErrGet", false, nullptr, 0, 0, {}},
    {cornetui::IDD_NTC_ADDR_WARNING, "NtcAddrWarning", false, nullptr, 0, 0, {}},
    {cornetui::IDD_NTC_BAD_CHAR_NW, "NtcBadCharNW", false, nullptr, 0, 0, {}},
    {cornetui::IDD_NTC_RESET_AD, "NtcResetAd", false, nullptr, 0, 0, {}},
    {cornetui::IDD_NTC_FLASH_CONFIRM,
     "NtcFlashConfirm",
     true,
     kFlashConfirmHelp,
     cornetui::IDC_NTC_FLASH_CONFIRM_HELP,
     5900,
     {}},
    {cornetui::IDD_NTC_LOGIN_FAILED, "NtcLoginFailed", false, nullptr, 0, 0, {}},
    {cornetui::IDD_NW_SRV_LOGIN_USER, "NWSrvLoginUser", true, kLoginUserHelp, 0, 0, {}},
    {cornetui::IDD_NTC_REFRESH_ALL, "NtcRefreshAll", false, nullptr, 0, 0, {}},
    {cornetui::IDD_NTC_IP_NOT_FOUND,
     "NtcIPNotFound",
     false,
     nullptr,
     0,
     0,
     {NoticeField{cornetui::IDC_IP_NOT_FOUND_EDIT, false, 15, false}}},
    {cornetui::IDD_NTC_BAD_NET_NUM, "NtcBadNetNum", false, nullptr, 0, 0, {}},
    {cornetui::IDD_NTC_RESET_PROTO, "NtcResetProto", false, nullptr, 0, 0, {}},
    {cornetui::IDD_NTC_APPLY_SERVERS,
     "NtcApplyServers",
     false,
     nullptr,
     0,
     0,
     {NoticeField{cornetui::IDC_APPLY_SERVERS_EDIT, false, 0, false}}},
    {cornetui::IDD_NTC_AD_PRINTING, "NtcAdPrinting", false, nullptr, 0, 0, {}},
    {cornetui::IDD_NTC_RESET_ALL_PORTS, "NtcResetAllPorts", false, nullptr, 0, 0, {}},
    {cornetui::IDD_NTC_BAD_CHAR_CL, "NtcBadCharCL", false, nullptr, 0, 0, {}},
    {cornetui::IDD_NTC_DUP_AD_ADDR, "NtcDupAdAddr", false, nullptr, 0, 0, {}},
    {cornetui::IDD_NTC_DUP_NICKNAME, "NtcDupNickname", false, nullptr, 0, 0, {}},
    {cornetui::IDD_NTC_DUP_HOST, "NtcDupHost", false, nullptr, 0, 0, {}},
    {cornetui::IDD_NTC_AD_MEM_FULL, "NtcAdMemFull", false, nullptr, 0, 0, {}},
};

// NtcLoginFailed's Retry carries command id 4 and ends the box as OK.

const NoticeSpec& specOf(UINT templateId) {
  // Unknown templates get an all-default row: no fields, no help table and no Help button, so
  // callers never check for null.
  static const NoticeSpec none{};
  const NoticeSpec* spec = noticeSpec(templateId);
  return spec ? *spec : none;
}

void limitFields(CDialog& box, const NoticeSpec& spec) {
  for (const NoticeField& field : spec.fields) {
    // A field without a control or without a limit is skipped.
    if (field.controlId == 0 || field.maxChars == 0) continue;
    // The limit is set only when the control resolves to a CEdit.
    if (auto* edit = dynamic_cast<CEdit*>(box.GetDlgItem(field.controlId))) edit->LimitText(field.maxChars);
  }
}

void exchangeFields(CDataExchange* dx, const NoticeSpec& spec, NoticeValues& values) {
  // Counts text fields only, so the first text field uses text[0] and the second text[1], while a
  // number field uses number. For NtcBadAdAddr the low edit goes to text[0] and the high edit to
  // text[1].
  std::size_t text = 0;
  for (const NoticeField& field : spec.fields) {
    if (field.controlId == 0) continue;
    if (field.number) {
      DDX_Text(dx, field.controlId, values.number);
    } else {
      DDX_Text(dx, field.controlId, values.text[text]);
      // On save, text over the limit fails validation, so the exchange does not complete.
      if (field.maxChars) DDV_MaxChars(dx, values.text[text], field.maxChars);
      ++text;
    }
  }
}

// A live field takes the control's text at every change; true when handled.
bool copyLiveField(CDialog& box, const NoticeSpec& spec, NoticeValues& values, WPARAM wParam) {
  // Only edit-change notifications are handled here; any other command goes on to the caller's
  // handling.
  if (HIWORD(wParam) != EN_CHANGE) return false;
  // Counts text slots exactly as exchangeFields does, so a live field writes the slot the exchange
  // reads. AdEnterPwd's password edit is its first text field and lands in text[0].
  std::size_t text = 0;
  for (const NoticeField& field : spec.fields) {
    if (field.controlId == 0 || field.number) continue;
    if (field.live && field.controlId == LOWORD(wParam)) {
      box.GetDlgItemText(field.controlId, values.text[text]);
      return true;
    }
    ++text;
  }
  return false;
}

}  // namespace

// Linear search; the first row with the template id wins.
const NoticeSpec* noticeSpec(UINT templateId) {
  for (const NoticeSpec& spec : kNotices)
    if (spec.templateId == templateId) return &spec;
  return nullptr;
}

PlainNotice::PlainNotice(UINT templateId, CWnd* parent) : CDialog(templateId, parent) {}

BOOL PlainNotice::OnInitDialog() {
  // The base runs first so the controls exist and hold their exchanged values before their limits
  // are set.
  CDialog::OnInitDialog();
  limitFields(*this, specOf(m_nIDTemplate));
  return TRUE;
}

void PlainNotice::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  exchangeFields(dx, specOf(m_nIDTemplate), values_);
}

BOOL PlainNotice::OnCommand(WPARAM wParam, LPARAM lParam) {
  // Live fields are copied before any other handling of the command.
  if (copyLiveField(*this, specOf(m_nIDTemplate), values_, wParam)) return TRUE;
  if (m_nIDTemplate == cornetui::IDD_NTC_LOGIN_FAILED && LOWORD(wParam) == cornetui::IDC_RETRY &&
      HIWORD(wParam) == BN_CLICKED) {
    EndDialog(IDOK);
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

HelpNotice::HelpNotice(UINT templateId, CWnd* parent) : CWFDialog(static_cast<int>(templateId), parent) {}

const DWORD* HelpNotice::GetHelpIDs() {
  // Null for a template without a help table.
  return specOf(m_nIDTemplate).helpIds;
}

BOOL HelpNotice::OnInitDialog() {
  CWFDialog::OnInitDialog();
  limitFields(*this, specOf(m_nIDTemplate));
  return TRUE;
}

void HelpNotice::DoDataExchange(CDataExchange* dx) {
  CWFDialog::DoDataExchange(dx);
  exchangeFields(dx, specOf(m_nIDTemplate), values_);
}

BOOL HelpNotice::OnCommand(WPARAM wParam, LPARAM lParam) {
  const NoticeSpec& spec = specOf(m_nIDTemplate);
  if (copyLiveField(*this, spec, values_, wParam)) return TRUE;
  // A zero helpButton means no Help button, which keeps command id 0 from matching. When it is
  // IDCANCEL, as for NtcTooManyServers, a Cancel click shows the topic and returns here without
  // the base handling.
  if (spec.helpButton != 0 && LOWORD(wParam) == spec.helpButton && HIWORD(wParam) == BN_CLICKED) {
    HelpButton(spec.helpButton, spec.helpTopic);
    return TRUE;
  }
  return CWFDialog::OnCommand(wParam, lParam);
}

// ---- The shared please-wait box ----

namespace {
std::unique_ptr<WaitUpdate>& waitUpdateBox() {
  // Kept across shows, so only the window is made and destroyed each time.
  static std::unique_ptr<WaitUpdate> box;
  return box;
}
}  // namespace

void makeWaitUpdate() {
  // Does nothing when the object already exists, so attach and every show may call it.
  if (!waitUpdateBox()) waitUpdateBox() = std::make_unique<WaitUpdate>();
}

void dropWaitUpdate() {
  waitUpdateBox().reset();
}

bool waitUpdateShown() {
  // Shown means the object exists and owns a window.
  return waitUpdateBox() && waitUpdateBox()->GetSafeHwnd() != 0;
}

int ShowWaitUpdate(CWnd* parent) {
  makeWaitUpdate();
  WaitUpdate& box = *waitUpdateBox();
  // A window that is already there belongs to an earlier show. Returning 0 tells this caller not
  // to hide it.
  if (box.GetSafeHwnd()) return 0;
  // Created modeless. A failure also returns 0, so the caller will not try to hide it.
  if (!box.Create(cornetui::IDD_WAIT_UPDATE, parent)) return 0;
  box.ShowWindow(SW_SHOW);
  // The caller blocks the GUI thread next: paint now or never.
  box.UpdateWindow();
  return 1;
}

int HideWaitUpdate() {
  if (!waitUpdateShown()) return 0;
  // Only the window is destroyed; the object stays for the next show.
  waitUpdateBox()->DestroyWindow();
  return 1;
}

}  // namespace wf::netui
