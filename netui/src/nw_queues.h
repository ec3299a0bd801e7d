#pragma once
// "Manage Adapter Queues": the file server the adapter's port works with,
// the queues it services and those it may service, with queue creation and
// deletion at once and the service changes written by OK or before another
// server is chosen. Looking at a server the user is not logged in to asks
// for a login. NWPrtQueues reuses it for one printer of a print server.
#include <string>
#include <vector>

#include "framework/controls.h"
#include "framework/cstring.h"
#include "wf_dialog.h"

namespace wf::netui {

class NWQueues : public CWFDialog {
  DECLARE_DYNAMIC(NWQueues)
 public:
  explicit NWQueues(CWnd* parent = nullptr);

  const DWORD* GetHelpIDs() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  USHORT m_nPrinter = 0;  // set by the opener
  CString m_strPrintServer;
  CComboBox m_servers;
  CListBox m_serviced;
  CListBox m_available;
  // The server whose queues are shown, and the queues released since the
  // last write: the dialog's own, so two dialogs never share them.
  CString m_strCurrentServer;
  std::vector<std::string> m_pendingReleases;

 protected:
  NWQueues(int templateId, CWnd* parent, bool printerConfiguration);
  // False when the opening stopped on a failure.
  bool opened() const { return opened_; }

 private:
  void OnServiced();
  void OnAvailable();
  void OnRelease();
  void OnService();
  void OnCreate();
  void OnDelete();
  void OnServerChosen();

  bool bind();
  void release();
  bool openLists();
  bool fillQueueLists();
  void enableQueueControls(BOOL enable);
  void viewOnly(const std::string& server);
  bool changeServer(const std::string& wanted);
  bool writeChanges();
  void selectServer(const CString& name);
  void moveSelected(CListBox& from, CListBox& to, bool released);
  bool listed(const std::string& name);
  void enableOk();
  void enableOkItem(BOOL enable);

  bool printerConfiguration_ = false;
  bool opened_ = false;
  DECLARE_MESSAGE_MAP()
};

}  // namespace wf::netui
