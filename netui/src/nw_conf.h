#pragma once
// "NetWare Settings": the page of a printer behind a NetWare adapter. It
// reads and writes the adapter's NetWare settings (item 1) and the file
// servers it services (item 3), resets its NetWare protocol, and opens the
// advanced settings, queue and server list dialogs. Its flags are its own,
// so two pages open at once never mix their changes.
#include <optional>
#include <vector>

#include "cornetui_ids.h"
#include "framework/controls.h"
#include "framework/cstring.h"
#include "transports/common/net_items.h"
#include "wf_dialog.h"

namespace wf::netui {

class NWConf : public CWFPropertyPage {
  DECLARE_DYNCREATE(NWConf)
 public:
  NWConf();

  const DWORD* GetHelpIDs() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  // The page's Apply and Cancel; the notebook's OK runs the same Apply.
  void OnOK() override;
  void OnCancel() override;
  BOOL OnApply() override;

  USHORT m_nPrinter = 0;             // given by the factory
  wf::net::NWSETTINGS m_settings{};  // as last read or written
  wf::net::NETADAPTERINFO m_info{};
  BYTE m_changesAllowed = 1;
  CComboBox m_server2;
  CComboBox m_server1;
  CListBox m_serviced;
  CListBox m_available;
  CComboBox m_language;
  int m_banner = 0;
  int m_portEnabled = 0;
  int m_portEnabled2 = 0;
  int m_oneServer = 0;
  int m_printMode = -1;  // 0 PSERVER, 1 RPRINTER
  int m_polling = 0;
  int m_bannerType = -1;  // 0 ASCII, 1 PostScript
  CString m_strLoginName;
  CString m_strParallel;
  CString m_strPrintServer;
  CString m_strSerial;
  CString m_strServer1;
  CString m_strServer2;

  // The page's own state between its handlers.
  bool resetWarning_ = false;
  bool settingsChanged_ = false;
  bool serversChanged_ = false;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // Handlers.
  void OnPserver();
  void OnRprinter();
  void OnPortEnabled() { portEnabledClicked(cornetui::IDC_PORT_ENABLED1, cornetui::IDC_PORT_ENABLED2); }
  void OnPortEnabled2() { portEnabledClicked(cornetui::IDC_PORT_ENABLED2, cornetui::IDC_PORT_ENABLED1); }
  void OnParallelChange();
  void OnPrintServerChange();
  void OnSerialChange();
  void OnLoginChange();
  void OnPollingChange();
  void OnBanner();
  void OnBannerType();
  void OnSelectionChange();
  void OnServer1Edit() { comboNameRule(cornetui::IDC_SERVER_1_COMBO); }
  void OnServer2Edit() { comboNameRule(cornetui::IDC_SERVER_2_COMBO); }
  void OnServer1Left() { comboLeft(m_server1, m_strServer1); }
  void OnServer2Left() { comboLeft(m_server2, m_strServer2); }
  void OnOneServer();
  void OnAddServers();
  void OnRemoveServers();
  void OnResetProtocol();
  void OnAdvanced();
  void OnManageQueues();
  void OnShowServers();

  void portEnabledClicked(int clicked, int other);
  void changed(bool reset, bool settings);
  void enableItem(int id, BOOL enable);
  void enableApplyCancel(BOOL enable);
  bool applyEnabled();
  void show();  // UpdateData(FALSE) with the handlers standing aside
  void disableForFailure();
  void membersFromSettings();
  void selectLanguage();
  void selectServers();
  bool readServerLists();
  void layout(int printMode);
  bool nameRule(int id, CString& member, bool upper);
  // The parallel and print server texts are one name shown twice.
  void mirroredNameChange(int id, CString& member, int mirrorId, CString& mirror);
  void comboNameRule(int id);
  void comboLeft(CComboBox& combo, CString& member);
  static void selectOrAdd(CComboBox& combo, const CString& name);
  bool nvramLayout() const;
  bool passwordChecked();
  // The busy-adapter retry after `item` was refused: empty when the user
  // ended the command there, else how the repeated write went (not made when
  // the ports could not be disabled).
  struct RepeatedWrite {
    bool written = false;
    uint16_t code = 0;
  };
  std::optional<RepeatedWrite> busyRetry(USHORT item, const void* data, USHORT length);
  void writeReset();
  wf::net::NWSETTINGS settingsFromControls();
  bool writeSettings(const wf::net::NWSETTINGS& record, bool& ended);

  bool writing_ = false;
  BYTE nvram_ = 0;
  CString previousText_;
  int previousPolling_ = 0;
  DECLARE_MESSAGE_MAP()
};

}  // namespace wf::netui
