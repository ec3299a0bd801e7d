#pragma once
// Configure TCP/IP: the workstation's TCP/IP adapters as the IP transport
// lists them (items 1-5 on the workstation handle), one tab-separated line
// each; Add, Change and Remove send their item at once. Its entry dialogs
// share one set of fields; the About box is on its system menu.
#include <optional>
#include <string>

#include "framework/controls.h"
#include "framework/cstring.h"
#include "framework/gdi.h"
#include "transports/common/ip_items.h"
#include "wf_dialog.h"

namespace wf::netui {

// Add New Adapter (and, read-only in its address, Change Adapter): the four
// address numbers, host name and community.
class IPAdapterEntryDialog : public CWFDialog {
 public:
  IPAdapterEntryDialog(int templateId, CWnd* parent);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  CString m_strAddress[4];
  CString m_strHostName;
  CString m_strCommunity;

 protected:
  // The address numbers are typed (Add) or only shown (Change).
  virtual bool filtersNumbers() const { return false; }

 private:
  void numberUpdated(int index);
  bool filtering_ = false;
};

class IPAddAd : public IPAdapterEntryDialog {
 public:
  explicit IPAddAd(CWnd* parent = nullptr);
  const DWORD* GetHelpIDs() override;

 protected:
  bool filtersNumbers() const override { return true; }
};

class IPChgAd : public IPAdapterEntryDialog {
 public:
  explicit IPChgAd(CWnd* parent = nullptr);
  const DWORD* GetHelpIDs() override;
};

class NetAbout : public CDialog {
 public:
  explicit NetAbout(CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
};

class IPConf : public CWFDialog {
 public:
  explicit IPConf(CWnd* parent = nullptr);
  ~IPConf() override;

  const DWORD* GetHelpIDs() override;
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnOK() override;

  void OnSysCommand(UINT id, LPARAM lParam);
  void OnPaint();
  HICON OnQueryDragIcon();
  void OnDestroy();

  DECLARE_MESSAGE_MAP()

 private:
  CListBox& adapters();
  void enableChangeRemove(BOOL enable);
  void add();
  void change();
  void remove();
  // A line with that address, or that host name (unless empty), other than line `except`.
  bool listed(const std::string& address, const std::string& hostName, int except);

  HICON icon_ = nullptr;
  CString lastCommunity_;
  bool changed_ = false;
};

// The four typed numbers as an address: 0-255 each, the last 1-254; null
// for an empty field or one holding anything but digits.
std::optional<wf::net::IpAddress> ipTypedAddress(const CString (&numbers)[4]);

}  // namespace wf::netui
