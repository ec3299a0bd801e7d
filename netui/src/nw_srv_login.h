#pragma once
// "Login to Server": logs the adapter's port in to a file server (item 17)
// and makes it the port's current server (item 8). The result is the server
// logged in to, or "FAIL".
#include <string>
#include <vector>

#include "framework/cstring.h"
#include "framework/dialog.h"

namespace wf::netui {

constexpr const char* kLoginFailed = "FAIL";
constexpr std::size_t kLoginServersMax = 512;

class NWSrvLogin : public CDialog {
  DECLARE_DYNAMIC(NWSrvLogin)
 public:
  explicit NWSrvLogin(CWnd* parent = nullptr);

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;

  // Given by the opener.
  USHORT m_nPrinter = 0;
  std::vector<std::string> m_servers;  // at most 512 are listed
  CString m_strServer;                 // preselected; the result after OK
  CString m_strLoginName;
  CString m_strPassword;

 private:
  void OnEdited();
  // Makes the chosen server the port's current one and closes.
  void takeServer();
  DECLARE_MESSAGE_MAP()
};

}  // namespace wf::netui
