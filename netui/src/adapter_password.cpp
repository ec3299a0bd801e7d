/*
 * Scrambles and unscrambles the adapter's 8-byte password (kItemPassword), using a key taken from
 * bytes 4 and 5 of the universal address. It also asks for the password before protected changes
 * and runs the Set Password dialog. CheckAdapterPassword reads the scrambled bytes through the
 * broker, decodes them and prompts until the entry matches or the user cancels. Each verified
 * address goes into a process-wide set, so later checks skip the prompt until
 * forgetVerifiedAdapters clears it. SetAdapterPassword keeps the broker bound while AdSetPwd runs,
 * checks the old and repeated entries, and writes the newly encoded bytes back.
 */
#include "adapter_password.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "adapter_password_tables.h"
#include "broker_binding.h"
#include "cornetui_ids.h"
#include "framework/controls.h"
#include "framework/ddx.h"
#include "framework/shell_calls.h"
#include "notices.h"
#include "transports/common/net_items.h"

namespace wf::netui {
namespace {

// The scrambling key for one address is one row of each table plus the address's four nibbles
// repeated twice, so byte i uses offsets[i], permutation[i] and nibbles[i].
struct PasswordKey {
  const uint8_t* offsets;
  const uint8_t* permutation;
  uint8_t nibbles[8];
};

// Example: k4 = 0x3A, k5 = 0x5C selects offset row (3 + 0x5C) & 7 = 7 and permutation row (5 +
// 0x3A) & 7 = 7, with nibbles 3, 10, 5, 12, 3, 10, 5, 12. Only bytes 4 and 5 are used, so
// addresses that differ elsewhere share a key.
PasswordKey passwordKey(const UniversalAddress& uaa) {
  const uint8_t k4 = uaa[4], k5 = uaa[5];
  PasswordKey key{kPasswordOffsets[((k4 >> 4) + k5) & 7], kPasswordPermutations[((k5 >> 4) + k4) & 7], {}};
  const uint8_t four[4] = {static_cast<uint8_t>(k4 >> 4), static_cast<uint8_t>(k4 & 15),
                           static_cast<uint8_t>(k5 >> 4), static_cast<uint8_t>(k5 & 15)};
  for (int i = 0; i < 8; ++i) key.nibbles[i] = four[i % 4];
  return key;
}

// The set is a function-local static, so it exists from first use; entries last for the whole
// process unless forgetVerifiedAdapters runs.
std::set<UniversalAddress>& verifiedAdapters() {
  static std::set<UniversalAddress> verified;
  return verified;
}

// Only digits and upper-case letters pass; lower case is refused, not converted.
bool isPasswordChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
}

// Item 131 as the adapter holds it; false unless exactly 8 bytes came.
bool readScrambledPassword(USHORT printer, UINT protocol, ScrambledPassword& out, CWnd* wnd) {
  wf::net::NETPASSWORD record{};
  USHORT length = sizeof record;
  if (!BceGetNetInfoRetry(printer, protocol, wf::net::kItemPassword, &record, &length, nullptr, wnd) ||
      length != sizeof record)
    return false;
  std::copy(std::begin(record.Password), std::end(record.Password), out.begin());
  return true;
}

// Pairs of control id and help context, ended by a 0, 0 pair; each label shares its edit's
// context.
constexpr DWORD kSetPwdHelp[] = {cornetui::IDC_OLD_PASSWORD_EDIT,
                                 5500,
                                 cornetui::IDC_OLD_PASSWORD_LABEL,
                                 5500,
                                 cornetui::IDC_NEW_PASSWORD_EDIT,
                                 5501,
                                 cornetui::IDC_NEW_PASSWORD_LABEL,
                                 5501,
                                 cornetui::IDC_VERIFY_PASSWORD_EDIT,
                                 5502,
                                 cornetui::IDC_VERIFY_PASSWORD_LABEL,
                                 5502,
                                 2,
                                 5005,
                                 0,
                                 0};

}  // namespace

ScrambledPassword EncodeAdapterPassword(const std::string& text, const UniversalAddress& uaa) {
  ScrambledPassword out{};
  // An empty text yields all-zero bytes, which DecodeAdapterPassword reads as no password.
  if (text.empty()) return out;
  const PasswordKey key = passwordKey(uaa);
  uint8_t plain[8] = {};
  // Text past 8 characters is dropped, and short text is padded with zero bytes, which are
  // scrambled like the rest.
  for (std::size_t i = 0; i < 8 && i < text.size(); ++i)
    plain[i] = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(text[i])));
  for (int i = 0; i < 8; ++i) {
    // Plain byte i plus its offset and nibble, wrapping modulo 256, lands at position
    // permutation[i] - 1. Each row names 1 to 8 once, so every output byte is written exactly
    // once.
    const auto b = static_cast<uint8_t>(plain[i] + key.offsets[i] + key.nibbles[i]);
    out[key.permutation[i] - 1] = b;
  }
  return out;
}

std::string DecodeAdapterPassword(const ScrambledPassword& in, const UniversalAddress& uaa) {
  // A zero first scrambled byte is taken as no password, without decoding.
  if (in[0] == 0) return {};
  const PasswordKey key = passwordKey(uaa);
  std::string out;
  for (int i = 0; i < 8; ++i) {
    // Undoes EncodeAdapterPassword step by step: reads byte i from the same permuted slot, then
    // subtracts the nibble and the offset with the same wraparound.
    const auto c = static_cast<uint8_t>(in[key.permutation[i] - 1] - key.nibbles[i] - key.offsets[i]);
    // A decoded zero is padding, so decoding stops at the first one; a password shorter than 8
    // characters comes back at its own length.
    if (c == 0) break;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

void forgetVerifiedAdapters() {
  verifiedAdapters().clear();
}

BOOL CheckAdapterPassword(USHORT printer, UINT protocol, const UniversalAddress& uaa, CWnd* page) {
  // An address already verified in this process passes without reading or prompting.
  if (verifiedAdapters().count(uaa)) return TRUE;
  ScrambledPassword scrambled{};
  {
    // The scope ends before any prompt, so a binding made just for this read is freed while the
    // user types, while an outer operation's binding stays.
    BrokerScope scope;
    if (!scope.bound() || !readScrambledPassword(printer, protocol, scrambled, page)) return FALSE;
  }
  const std::string password = DecodeAdapterPassword(scrambled, uaa);
  // An adapter with no password passes but is not remembered, so the next check reads it again.
  if (password.empty()) return TRUE;
  // Prompts until the typed text matches exactly or the user cancels; each mismatch shows the
  // invalid-password notice first.
  for (;;) {
    AdEnterPwd prompt(page);
    if (prompt.DoModal() != IDOK) return FALSE;
    if (prompt.m_strPassword.str() == password) {
      verifiedAdapters().insert(uaa);
      return TRUE;
    }
    NtcPwdInvalid(page).DoModal();
  }
}

BEGIN_MESSAGE_MAP(AdSetPwd, CWFDialog)
ON_EN_UPDATE(cornetui::IDC_NEW_PASSWORD_EDIT, OnNewUpdate)
ON_EN_UPDATE(cornetui::IDC_VERIFY_PASSWORD_EDIT, OnVerifyUpdate)
ON_EN_UPDATE(cornetui::IDC_OLD_PASSWORD_EDIT, OnOldUpdate)
END_MESSAGE_MAP()

AdSetPwd::AdSetPwd(CWnd* parent) : CWFDialog(cornetui::IDD_AD_SET_PWD, parent) {}

const DWORD* AdSetPwd::GetHelpIDs() {
  return kSetPwdHelp;
}

BOOL AdSetPwd::OnInitDialog() {
  // The base init writes the members into the edits, which raises EN_UPDATE; writing_ makes the
  // handlers ignore that, so setup does not enable OK.
  writing_ = true;
  CWFDialog::OnInitDialog();
  writing_ = false;
  for (int id :
       {cornetui::IDC_OLD_PASSWORD_EDIT, cornetui::IDC_NEW_PASSWORD_EDIT, cornetui::IDC_VERIFY_PASSWORD_EDIT})
    if (auto* edit = dynamic_cast<CEdit*>(GetDlgItem(id))) edit->LimitText(8);
  BOOL focusDefault = TRUE;
  // With no current password the old edit is disabled and left empty, so m_strOld stays empty and
  // matches m_strCurrent in SetAdapterPassword. Returning FALSE tells the framework that focus has
  // already been set.
  if (m_strCurrent.IsEmpty()) {
    if (CWnd* old = GetDlgItem(cornetui::IDC_OLD_PASSWORD_EDIT)) old->EnableWindow(FALSE);
    if (CWnd* next = GetDlgItem(cornetui::IDC_NEW_PASSWORD_EDIT)) {
      GotoDlgCtrl(next);
      focusDefault = FALSE;
    }
  }
  // OK stays disabled until the user edits any field.
  if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(FALSE);
  return focusDefault;
}

void AdSetPwd::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, cornetui::IDC_NEW_PASSWORD_EDIT, m_strNew);
  DDV_MaxChars(dx, m_strNew, 8);
  DDX_Text(dx, cornetui::IDC_OLD_PASSWORD_EDIT, m_strOld);
  DDV_MaxChars(dx, m_strOld, 8);
  DDX_Text(dx, cornetui::IDC_VERIFY_PASSWORD_EDIT, m_strVerify);
  DDV_MaxChars(dx, m_strVerify, 8);
}

// Any edit enables OK, then UpdateData pulls all three fields. If the edited field now holds a
// character outside 0-9 and A-Z, the filter beeps and puts back the previous text: typing 'c'
// after "AB1" restores "AB1" and selects it.
void AdSetPwd::filterPasswordEdit(int id, CString& text) {
  if (writing_) return;
  if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(TRUE);
  const CString before = text;
  UpdateData(TRUE);
  const std::string& typed = text.str();
  if (std::all_of(typed.begin(), typed.end(), isPasswordChar)) return;
  Beep(1000, 1000);
  text = before;
  // The guard keeps the restore from running this filter again.
  writing_ = true;
  SetDlgItemText(id, before);
  writing_ = false;
  if (auto* edit = dynamic_cast<CEdit*>(GetDlgItem(id))) edit->SetSel(0, -1);
}

void AdSetPwd::OnNewUpdate() {
  filterPasswordEdit(cornetui::IDC_NEW_PASSWORD_EDIT, m_strNew);
}

void AdSetPwd::OnVerifyUpdate() {
  filterPasswordEdit(cornetui::IDC_VERIFY_PASSWORD_EDIT, m_strVerify);
}

void AdSetPwd::OnOldUpdate() {
  if (writing_) return;
  if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(TRUE);
  UpdateData(TRUE);
}

// Enter reaches OnOK even while the OK button is disabled; this check makes Enter do nothing until
// a field has been edited.
void AdSetPwd::OnOK() {
  CWnd* ok = GetDlgItem(IDOK);
  if (ok && ok->IsWindowEnabled()) CWFDialog::OnOK();
}

void SetAdapterPassword(USHORT printer, UINT protocol, const UniversalAddress& uaa, CWnd* page) {
  // The scope spans the whole dialog, keeping the broker bound for the final write.
  BrokerScope scope;
  if (!scope.bound()) return;
  ScrambledPassword scrambled{};
  if (!readScrambledPassword(printer, protocol, scrambled, page)) return;
  AdSetPwd dialog(page);
  // Blank when the adapter has no password.
  dialog.m_strCurrent = DecodeAdapterPassword(scrambled, uaa).c_str();
  for (;;) {
    // Each refused entry shows a notice and opens the dialog again; Cancel leaves the adapter
    // unchanged.
    if (dialog.DoModal() != IDOK) break;
    if (dialog.m_strOld != dialog.m_strCurrent) {
      NtcPwdIncorrect(page).DoModal();
      continue;
    }
    if (dialog.m_strNew != dialog.m_strVerify) {
      NtcPwdMismatch(page).DoModal();
      continue;
    }
    // An empty new password encodes to all-zero bytes, which clears the password.
    const ScrambledPassword encoded = EncodeAdapterPassword(dialog.m_strNew.str(), uaa);
    BceSetNetInfoRetry(printer, protocol, wf::net::kItemPassword, encoded.data(), sizeof encoded, page);
    break;
  }
}

}  // namespace wf::netui
