#pragma once
// The library's notices: one small fixed box per template instead of a
// message box. Each box's help pairs, Help button and display fields come
// from one table (notices.cpp); texts, buttons and styles from its template.
// Modal boxes answer the id of the button that closed them; the shared
// please-wait box (2178) is shown around network requests.
#include <array>

#include "cornetui_ids.h"
#include "framework/cstring.h"
#include "wf_dialog.h"

namespace wf::netui {

// A display field moved into its control when the box opens.
struct NoticeField {
  int controlId = 0;
  bool number = false;  // a whole number, else text
  int maxChars = 0;     // 0: no limit
  bool live = false;    // copied back at every change of the control
};

struct NoticeSpec {
  UINT templateId = 0;
  const char* name = "";
  bool helpBase = false;           // built on CWFDialog (context help), else CDialog
  const DWORD* helpIds = nullptr;  // pairs ended by a 0 control id
  int helpButton = 0;              // its click shows `helpTopic` as a popup; 0: none
  int helpTopic = 0;
  std::array<NoticeField, 2> fields{};
};

// Null for a template that is no notice.
const NoticeSpec* noticeSpec(UINT templateId);

// Fields of a box: texts in order, or one number.
struct NoticeValues {
  std::array<CString, 2> text;
  int number = 0;
};

class PlainNotice : public CDialog {
 public:
  PlainNotice(UINT templateId, CWnd* parent);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 protected:
  NoticeValues values_;
};

class HelpNotice : public CWFDialog {
 public:
  HelpNotice(UINT templateId, CWnd* parent);
  const DWORD* GetHelpIDs() override;
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 protected:
  NoticeValues values_;
};

// One class per box, under its own name.
#define WF_NETUI_NOTICE(name, id, base)                         \
  class name : public base {                                    \
   public:                                                      \
    explicit name(CWnd* parent = nullptr) : base(id, parent) {} \
  };
WF_NETUI_NOTICE(NtcRemoveAdVerify, cornetui::IDD_NTC_REMOVE_AD_VERIFY, PlainNotice)
WF_NETUI_NOTICE(NtcAdNotRemoved, cornetui::IDD_NTC_AD_NOT_REMOVED, HelpNotice)
WF_NETUI_NOTICE(NtcDupAddrHost, cornetui::IDD_NTC_DUP_ADDR_HOST, HelpNotice)
WF_NETUI_NOTICE(NtcBadSetting, cornetui::IDD_NTC_BAD_SETTING, PlainNotice)
WF_NETUI_NOTICE(NtcPwdIncorrect, cornetui::IDD_NTC_PWD_INCORRECT, HelpNotice)
WF_NETUI_NOTICE(NtcPwdMismatch, cornetui::IDD_NTC_PWD_MISMATCH, HelpNotice)
WF_NETUI_NOTICE(NtcFlashSent, cornetui::IDD_NTC_FLASH_SENT, PlainNotice)
WF_NETUI_NOTICE(NtcFlashRead, cornetui::IDD_NTC_FLASH_READ, HelpNotice)
WF_NETUI_NOTICE(NtcFlashFormat, cornetui::IDD_NTC_FLASH_FORMAT, HelpNotice)
WF_NETUI_NOTICE(NtcFlashWrite, cornetui::IDD_NTC_FLASH_WRITE, HelpNotice)
WF_NETUI_NOTICE(WaitFlash, cornetui::IDD_WAIT_FLASH, PlainNotice)
WF_NETUI_NOTICE(NtcPwdInvalid, cornetui::IDD_NTC_PWD_INVALID, HelpNotice)
WF_NETUI_NOTICE(WaitReset, cornetui::IDD_WAIT_RESET, PlainNotice)
WF_NETUI_NOTICE(NtcTooManyServers, cornetui::IDD_NTC_TOO_MANY_SERVERS, HelpNotice)
WF_NETUI_NOTICE(NtcCommErrSet, cornetui::IDD_NTC_COMM_ERR_SET, PlainNotice)
WF_NETUI_NOTICE(WaitUpdate, cornetui::IDD_WAIT_UPDATE, PlainNotice)
WF_NETUI_NOTICE(NtcDupQueue, cornetui::IDD_NTC_DUP_QUEUE, PlainNotice)
WF_NETUI_NOTICE(NtcCommErrGet, cornetui::IDD_NTC_COMM_ERR_GET, PlainNotice)
WF_NETUI_NOTICE(NtcAddrWarning, cornetui::IDD_NTC_ADDR_WARNING, PlainNotice)
WF_NETUI_NOTICE(NtcBadCharNW, cornetui::IDD_NTC_BAD_CHAR_NW, PlainNotice)
WF_NETUI_NOTICE(NtcResetAd, cornetui::IDD_NTC_RESET_AD, PlainNotice)
WF_NETUI_NOTICE(NtcFlashConfirm, cornetui::IDD_NTC_FLASH_CONFIRM, HelpNotice)
WF_NETUI_NOTICE(NtcLoginFailed, cornetui::IDD_NTC_LOGIN_FAILED, PlainNotice)
WF_NETUI_NOTICE(NWSrvLoginUser, cornetui::IDD_NW_SRV_LOGIN_USER, HelpNotice)
WF_NETUI_NOTICE(NtcRefreshAll, cornetui::IDD_NTC_REFRESH_ALL, PlainNotice)
WF_NETUI_NOTICE(NtcBadNetNum, cornetui::IDD_NTC_BAD_NET_NUM, PlainNotice)
WF_NETUI_NOTICE(NtcResetProto, cornetui::IDD_NTC_RESET_PROTO, PlainNotice)
WF_NETUI_NOTICE(NtcAdPrinting, cornetui::IDD_NTC_AD_PRINTING, PlainNotice)
WF_NETUI_NOTICE(NtcResetAllPorts, cornetui::IDD_NTC_RESET_ALL_PORTS, PlainNotice)
WF_NETUI_NOTICE(NtcBadCharCL, cornetui::IDD_NTC_BAD_CHAR_CL, PlainNotice)
WF_NETUI_NOTICE(NtcDupAdAddr, cornetui::IDD_NTC_DUP_AD_ADDR, PlainNotice)
WF_NETUI_NOTICE(NtcDupNickname, cornetui::IDD_NTC_DUP_NICKNAME, PlainNotice)
WF_NETUI_NOTICE(NtcDupHost, cornetui::IDD_NTC_DUP_HOST, PlainNotice)
WF_NETUI_NOTICE(NtcAdMemFull, cornetui::IDD_NTC_AD_MEM_FULL, PlainNotice)
#undef WF_NETUI_NOTICE

// The boxes with display fields name them.
class NtcBadAdAddr : public PlainNotice {
 public:
  explicit NtcBadAdAddr(CWnd* parent = nullptr) : PlainNotice(cornetui::IDD_NTC_BAD_AD_ADDR, parent) {}
  CString& m_strLow = values_.text[0];  // the allowed range's ends, 12 characters each
  CString& m_strHigh = values_.text[1];
};

class NtcMaxTimeout : public PlainNotice {
 public:
  explicit NtcMaxTimeout(CWnd* parent = nullptr) : PlainNotice(cornetui::IDD_NTC_MAX_TIMEOUT, parent) {}
  int& m_nMaxTimeout = values_.number;  // seconds
};

class NtcIPNotFound : public PlainNotice {
 public:
  explicit NtcIPNotFound(CWnd* parent = nullptr) : PlainNotice(cornetui::IDD_NTC_IP_NOT_FOUND, parent) {}
  CString& m_strAddress = values_.text[0];  // as typed
};

class NtcApplyServers : public PlainNotice {
 public:
  explicit NtcApplyServers(CWnd* parent = nullptr) : PlainNotice(cornetui::IDD_NTC_APPLY_SERVERS, parent) {}
  CString& m_strServer = values_.text[0];
};

class AdEnterPwd : public PlainNotice {
 public:
  explicit AdEnterPwd(CWnd* parent = nullptr) : PlainNotice(cornetui::IDD_AD_ENTER_PWD, parent) {}
  CString& m_strPassword = values_.text[0];  // kept at every change, read after the box closed
};

// The one please-wait box of the library, made at attach. Show: 1 when it
// made the window, 0 when it was shown already. Hide: 1 when it removed it.
void makeWaitUpdate();
void dropWaitUpdate();
int ShowWaitUpdate(CWnd* parent);
int HideWaitUpdate();
bool waitUpdateShown();

// The please-wait box over one operation: hidden when the operation ends, or
// earlier by hide(); a box another operation showed is left to that one.
class WaitBoxScope {
 public:
  [[nodiscard]] explicit WaitBoxScope(CWnd* parent, bool show = true)
      : shown_(show && ShowWaitUpdate(parent) == 1) {}
  ~WaitBoxScope() { hide(); }
  WaitBoxScope(const WaitBoxScope&) = delete;
  WaitBoxScope& operator=(const WaitBoxScope&) = delete;
  void hide() {
    if (shown_) HideWaitUpdate();
    shown_ = false;
  }

 private:
  bool shown_;
};

}  // namespace wf::netui
