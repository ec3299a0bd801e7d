#pragma once
// "CorLink Settings": the nickname under which CorLink workstations see a
// printer's adapter, item 5 over IPX (bit 4) or item 1 over CorLink pipes
// (bit 8), 26 bytes each. Read with supervisor rights first; only a
// supervisor may change it, and a change goes over both ways the printer
// is reached.
#include <cstdint>

#include "framework/cstring.h"
#include "wf_dialog.h"

namespace wf::netui {

class NPPCL : public CWFPropertyPage {
  DECLARE_DYNCREATE(NPPCL)
 public:
  NPPCL();

  const DWORD* GetHelpIDs() override;
  BOOL OnInitDialog() override;
  void OnCancel() override;
  // The notebook's OK and Apply Now: the page's own Apply.
  BOOL OnApply() override;

  USHORT m_nPrinter = 0;  // given by the factory
  UINT m_nProtocol = 0;   // 4 or 8: the bit the nickname was read over
  CString m_strSavedNickname;
  CString m_strNickname;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  enum class Found { None, WithoutRights, Supervisor };
  Found findNickname(uint32_t connections);
  void apply();
  enum class SetResult { Sent, Failed, Duplicate };
  // Sets the nickname over `bit` (item 5 on 4, item 1 on 8): through the
  // wrapper on the page's own bit, raw on the other when the printer has it.
  SetResult setOver(UINT bit, const char* buffer);
  void showNickname(const CString& nickname);
  void enableEditing(BOOL enable);
  void enableApplyCancel(BOOL enable);
  void OnNicknameChange();

  uint32_t connections_ = 0;  // the printer's, as this page's open read them
  bool writing_ = false;
  DECLARE_MESSAGE_MAP()
};

// The 26-byte nickname record's text: up to its NUL, at most 24 characters.
CString nicknameText(const char (&record)[26]);

}  // namespace wf::netui
