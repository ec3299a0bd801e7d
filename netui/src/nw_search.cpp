/*
 * Reads the adapter's search setting as one method byte followed by up to eight number characters,
 * shows the method as one of three radio buttons with the number editable only for the third, and
 * writes the record back on OK. The broker is loaded in OnInitDialog and freed on every way out: a
 * failed read, OK or Cancel. `restoring_` marks text the code fills in itself, so OnNumberChange
 * neither counts it as a change nor validates it. `changed_` decides whether the refresh notice
 * follows a successful write.
 */
#include "nw_search.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "broker_binding.h"
#include "cornetui_ids.h"
#include "factories.h"
#include "framework/ddx.h"
#include "notices.h"

namespace wf::netui {
namespace {
constexpr USHORT kNWWorkstation = 0xFFFF;
constexpr UINT kNWProtocol = 1;
constexpr USHORT kNWSearchItem = 18;
constexpr int kNWNumberChars = 8;
constexpr int kNWSingleIndex = 2;
// Radio index i stands for method byte kNWMethodBytes[i]: index 0 is byte 1, index 1 is byte 2 and
// index 2 (the single-number radio) is byte 4.
constexpr std::array<BYTE, 3> kNWMethodBytes = {1, 2, 4};

constexpr DWORD kNWSearchHelp[] = {cornetui::IDC_NW_BINDERY,
                                   6902,
                                   cornetui::IDC_NW_LOCAL,
                                   6903,
                                   cornetui::IDC_NW_SINGLE,
                                   6904,
                                   cornetui::IDC_SEARCH_METHOD_GROUP,
                                   6905,
                                   cornetui::IDC_NW_NUMBER,
                                   6906,
                                   1,
                                   5003,
                                   2,
                                   5005,
                                   0,
                                   0};

}  // namespace

// An out-of-range index, such as the -1 that nwSearchMethodIndex returns when no bit matches,
// yields method byte 0.
BYTE nwSearchMethodByte(int index) {
  if (index < 0 || index >= static_cast<int>(kNWMethodBytes.size())) return 0;
  return kNWMethodBytes[static_cast<std::size_t>(index)];
}

// The first matching bit wins, so byte 6 gives index 1, and byte 8 matches nothing and gives -1.
int nwSearchMethodIndex(BYTE method) {
  for (std::size_t i = 0; i < kNWMethodBytes.size(); ++i)
    if (method & kNWMethodBytes[i]) return static_cast<int>(i);
  return -1;
}

// Only uppercase hex digits pass, so "1a" is rejected. Empty text passes, which is why OnOK tests
// IsEmpty separately.
bool nwSearchNumberValid(const CString& text) {
  return text.str().find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

IMPLEMENT_DYNAMIC(NWSearch, CWFDialog)

BEGIN_MESSAGE_MAP(NWSearch, CWFDialog)
ON_BN_CLICKED(cornetui::IDC_NW_BINDERY, OnMethodOff)
ON_BN_CLICKED(cornetui::IDC_NW_LOCAL, OnMethodOff)
ON_BN_CLICKED(cornetui::IDC_NW_SINGLE, OnMethodSingle)
ON_EN_CHANGE(cornetui::IDC_NW_NUMBER, OnNumberChange)
END_MESSAGE_MAP()

NWSearch::NWSearch(CWnd* parent) : CWFDialog(cornetui::IDD_NW_SEARCH, parent) {}

const DWORD* NWSearch::GetHelpIDs() {
  return kNWSearchHelp;
}

void NWSearch::DoDataExchange(CDataExchange* dx) {
  CWFDialog::DoDataExchange(dx);
  DDX_Control(dx, cornetui::IDC_NW_NUMBER, numberEdit_);
  DDX_Radio(dx, cornetui::IDC_NW_BINDERY, m_method);
  DDX_Text(dx, cornetui::IDC_NW_NUMBER, m_number);
}

// The base OnInitDialog exchanges data into the controls, which raises EN_CHANGE on the number
// edit; `restoring_` keeps that from counting as a user edit.
BOOL NWSearch::OnInitDialog() {
  changed_ = false;
  // Filling the controls is no change of the user's.
  restoring_ = true;
  CWFDialog::OnInitDialog();
  restoring_ = false;
  if (!LoadBceFunctions()) return TRUE;
  numberEdit_.LimitText(kNWNumberChars);

  // Nine bytes: byte 0 is the method, and bytes 1 to 8 hold the number with no guaranteed
  // terminator.
  std::array<char, 1 + kNWNumberChars> record{};
  // Passed in as the buffer size; the call may update it to the length it returned.
  USHORT length = static_cast<USHORT>(record.size());
  if (!BceGetNetInfoRetry(kNWWorkstation, kNWProtocol, kNWSearchItem, record.data(), &length, nullptr,
                          this)) {
    // Ended here, the dialog passes no Cancel that would free it.
    FreeBceFunctions();
    EndDialog(IDCANCEL);
    return TRUE;
  }
  m_method = nwSearchMethodIndex(static_cast<BYTE>(record[0]));
  // strnlen stops at the first NUL or after eight characters, whichever comes first.
  m_number = CString(std::string(record.data() + 1, strnlen(record.data() + 1, kNWNumberChars)).c_str());
  // This is the last accepted text, restored if the user types an invalid character.
  previousNumber_ = m_number;
  numberEdit_.EnableWindow(m_method == kNWSingleIndex);
  restoring_ = true;
  UpdateData(FALSE);
  restoring_ = false;
  // OK stays disabled until a radio click or an edit enables it.
  GetDlgItem(IDOK)->EnableWindow(FALSE);
  return TRUE;
}

void NWSearch::methodClicked(bool single) {
  GetDlgItem(IDOK)->EnableWindow(TRUE);
  numberEdit_.EnableWindow(single);
  changed_ = true;
}

void NWSearch::OnMethodOff() {
  methodClicked(false);
}

void NWSearch::OnMethodSingle() {
  methodClicked(true);
}

// Each keystroke is validated. On invalid input the notice is shown, the last valid text is put
// back, and the caret moves to its end. `restoring_` stops the SetDlgItemText below from
// re-entering this check.
void NWSearch::OnNumberChange() {
  if (restoring_) return;
  GetDlgItem(IDOK)->EnableWindow(TRUE);
  changed_ = true;
  CString typed;
  GetDlgItemText(cornetui::IDC_NW_NUMBER, typed);
  if (nwSearchNumberValid(typed)) {
    previousNumber_ = typed;
    return;
  }
  NtcBadNetNum(this).DoModal();
  restoring_ = true;
  SetDlgItemText(cornetui::IDC_NW_NUMBER, previousNumber_);
  restoring_ = false;
  numberEdit_.SetSel(previousNumber_.GetLength(), previousNumber_.GetLength());
}

void NWSearch::OnOK() {
  UpdateData(TRUE);
  // Only the single-number method requires a non-empty, valid number. For the other methods the
  // edit's text is written as it stands.
  if (m_method == kNWSingleIndex && (m_number.IsEmpty() || !nwSearchNumberValid(m_number))) {
    NtcBadNetNum(this).DoModal();
    return;
  }
  std::array<char, 1 + kNWNumberChars> record{};
  record[0] = static_cast<char>(nwSearchMethodByte(m_method));
  // Right-aligned in its eight characters, zero-padded; a longer text keeps its first eight.
  const std::string& number = m_number.str();
  // For example, "1A3" gives used = 3, the eight characters are first filled with '0', and the
  // text is copied to the last three, giving "000001A3".
  const std::size_t used = std::min<std::size_t>(number.size(), kNWNumberChars);
  std::memset(record.data() + 1, '0', kNWNumberChars);
  std::memcpy(record.data() + 1 + (kNWNumberChars - used), number.data(), used);
  // The refresh notice appears only when the write succeeded and the user changed something. The
  // broker is freed and the dialog closed whether or not the write succeeded.
  if (BceSetNetInfoRetry(kNWWorkstation, kNWProtocol, kNWSearchItem, record.data(),
                         static_cast<USHORT>(record.size()), this) &&
      changed_)
    NtcRefreshAll(this).DoModal();
  FreeBceFunctions();
  EndDialog(IDOK);
}

void NWSearch::OnCancel() {
  FreeBceFunctions();
  EndDialog(IDCANCEL);
}

namespace {
CObject* makeNWSearch(const MakerContext& context) {
  return new NWSearch(context.parent);
}
// Registers the maker during static initialisation, so Factory::NWSearch can build this dialog.
const bool nwSearchRegistered = (setFactoryMaker(Factory::NWSearch, &makeNWSearch), true);
}  // namespace

}  // namespace wf::netui
