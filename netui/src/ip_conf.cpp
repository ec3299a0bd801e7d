/*
 * Runs the workstation's Configure TCP/IP dialog and the Add and Change entry dialogs that feed
 * it. On open, IPConf loads the transport functions and asks for the adapter list item, with
 * receiveIpAdapter collecting each entry the transport delivers; each collected entry becomes one
 * tab-separated list line. Add, Change and Remove first check the user's input against the
 * existing lines, then send their item, and only alter the list box after the transport accepts
 * it, so the list shows what was accepted. Closing the dialog sends the closed item, frees the
 * transport functions and quits help, in that order.
 */
#include "ip_conf.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "broker_binding.h"
#include "cornetui_ids.h"
#include "factories.h"
#include "framework/dc.h"
#include "framework/ddx.h"
#include "framework/menu.h"
#include "framework/shell_calls.h"
#include "ip_list.h"
#include "notices.h"
#include "wfresdll_ids.h"

namespace wf::netui {
namespace {

// OnSysCommand treats the whole range 16-31 as About, though OnInitDialog appends only the first
// id to the system menu.
constexpr UINT kAboutFirst = 16;  // system menu ids that show the About box
constexpr UINT kAboutLast = 31;

// Three tab stops split the four columns that ipListLine writes: address, community, host name and
// port name.
constexpr int kIPTabStops[] = {63, 193, 500};
// Width in pixels given to the list so that lines longer than the box can be scrolled sideways.
constexpr int kIPListExtent = 900;
// The most selected indices remove() fetches in one pass; its outer loop keeps fetching while any
// selection remains.
constexpr int kIPRemovePass = 255;

// The number edits in address order; position i pairs with m_strAddress[i] in DoDataExchange and
// with the index numberUpdated receives.
constexpr int kIPNumberEdits[] = {cornetui::IDC_IP_OCTET1, cornetui::IDC_IP_OCTET2, cornetui::IDC_IP_OCTET3,
                                  cornetui::IDC_IP_OCTET4};
// Edit limits applied in OnInitDialog; the three-character limit on number fields also triggers
// the move to the next field in numberUpdated.
constexpr int kIPHostChars = 79;
constexpr int kIPCommunityChars = 31;
constexpr int kIPNumberChars = 3;
// The dot is accepted so that typing "." can end a number and move on to the next field.
constexpr const char* kIPNumberCharacters = "0123456789.";
constexpr std::size_t kIPAddressColumn = 15;

// Handle passed to the transport calls in place of a printer number, for the workstation's own
// adapter list.
constexpr USHORT kIPWorkstation = 0xFFFF;
constexpr UINT kIPBit = 2;

// Control id / help id pairs, ending with 0, 0, that GetHelpIDs returns for the main dialog.
constexpr DWORD kIPConfHelp[] = {cornetui::IDC_IP_ADAPTERS_GROUP,
                                 8000,
                                 cornetui::IDC_IP_ADDRESS_LABEL,
                                 8000,
                                 cornetui::IDC_IP_COMMUNITY_COLUMN,
                                 8000,
                                 cornetui::IDC_IP_HOST_COLUMN,
                                 8000,
                                 cornetui::IDC_IP_ADAPTER_LIST,
                                 8000,
                                 1,
                                 8004,
                                 cornetui::IDC_ADD_ADAPTER,
                                 8001,
                                 cornetui::IDC_CHANGE_ADAPTER,
                                 8002,
                                 cornetui::IDC_REMOVE_ADAPTER,
                                 8003,
                                 0,
                                 0};
// Help pairs for the Add dialog, with every address field and its label sharing a single help id.
constexpr DWORD kIPAddHelp[] = {cornetui::IDC_IP_ADDRESS_LABEL,
                                8102,
                                cornetui::IDC_IP_OCTET1,
                                8102,
                                cornetui::IDC_IP_OCTET2,
                                8102,
                                cornetui::IDC_IP_OCTET3,
                                8102,
                                cornetui::IDC_IP_OCTET4,
                                8102,
                                cornetui::IDC_IP_COMMUNITY_LABEL,
                                8101,
                                cornetui::IDC_IP_COMMUNITY_EDIT,
                                8101,
                                cornetui::IDC_IP_HOST_LABEL,
                                8100,
                                cornetui::IDC_IP_HOST_EDIT,
                                8100,
                                2,
                                5005,
                                0,
                                0};
// Help pairs for the Change dialog; the address fields use their own help id, while the host and
// community fields share Add's.
constexpr DWORD kIPChangeHelp[] = {cornetui::IDC_IP_OCTET1,
                                   8200,
                                   cornetui::IDC_IP_OCTET2,
                                   8200,
                                   cornetui::IDC_IP_OCTET3,
                                   8200,
                                   cornetui::IDC_IP_OCTET4,
                                   8200,
                                   cornetui::IDC_IP_ADDRESS_LABEL,
                                   8200,
                                   cornetui::IDC_IP_COMMUNITY_EDIT,
                                   8101,
                                   cornetui::IDC_IP_COMMUNITY_LABEL,
                                   8101,
                                   cornetui::IDC_IP_HOST_EDIT,
                                   8100,
                                   cornetui::IDC_IP_HOST_LABEL,
                                   8100,
                                   2,
                                   5005,
                                   0,
                                   0};

// Accepts only a non-empty run of decimal digits that lies within [low, high]. For example, "007"
// gives 7, while "256" with a range of 0-255, a "-1" or a value too large for an int all give
// null.
std::optional<int> typedNumber(const CString& text, int low, int high) {
  const std::string& s = text.str();
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size() || value < low || value > high) return std::nullopt;
  return value;
}

// Copies line `index` of the list box as a std::string so that it can be searched and parsed.
std::string lineText(const CListBox& list, int index) {
  CString text;
  list.GetText(index, text);
  return text.str();
}

// The host name column of a list line: the text after the second tab.
std::string hostColumn(const std::string& line) {
  std::size_t at = line.find('\t');
  if (at == std::string::npos || (at = line.find('\t', at + 1)) == std::string::npos) return {};
  return line.substr(at + 1, line.find('\t', at + 1) - at - 1);
}

}  // namespace

std::optional<wf::net::IpAddress> ipTypedAddress(const CString (&numbers)[4]) {
  wf::net::IpAddress address{};
  for (std::size_t i = 0; i < address.size(); ++i) {
    const std::optional<int> value =
        i == 3 ? typedNumber(numbers[i], 1, 254) : typedNumber(numbers[i], 0, 255);
    if (!value) return std::nullopt;
    address[i] = static_cast<std::uint8_t>(*value);
  }
  return address;
}

// ---- The entry dialogs ----

IPAdapterEntryDialog::IPAdapterEntryDialog(int templateId, CWnd* parent) : CWFDialog(templateId, parent) {}

void IPAdapterEntryDialog::DoDataExchange(CDataExchange* dx) {
  CWFDialog::DoDataExchange(dx);
  // The four number edits map in order to m_strAddress[0..3].
  for (std::size_t i = 0; i < 4; ++i) DDX_Text(dx, kIPNumberEdits[i], m_strAddress[i]);
  DDX_Text(dx, cornetui::IDC_IP_HOST_EDIT, m_strHostName);
  DDX_Text(dx, cornetui::IDC_IP_COMMUNITY_EDIT, m_strCommunity);
}

BOOL IPAdapterEntryDialog::OnInitDialog() {
  // Filling the fields is no typing of the user's.
  filtering_ = true;
  // The base init pushes the members into the controls, which raises EN_CHANGE and EN_UPDATE;
  // filtering_ makes OnCommand ignore those notifications, so OK stays disabled until the user
  // actually types.
  CWFDialog::OnInitDialog();
  filtering_ = false;
  static_cast<CEdit*>(GetDlgItem(cornetui::IDC_IP_HOST_EDIT))->LimitText(kIPHostChars);
  static_cast<CEdit*>(GetDlgItem(cornetui::IDC_IP_COMMUNITY_EDIT))->LimitText(kIPCommunityChars);
  for (int id : kIPNumberEdits) static_cast<CEdit*>(GetDlgItem(id))->LimitText(kIPNumberChars);
  // OK starts disabled and is enabled only by an edit the user makes in one of the fields.
  GetDlgItem(IDOK)->EnableWindow(FALSE);
  return TRUE;
}

BOOL IPAdapterEntryDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  const bool edit =
      id == cornetui::IDC_IP_HOST_EDIT || id == cornetui::IDC_IP_COMMUNITY_EDIT ||
      std::find(std::begin(kIPNumberEdits), std::end(kIPNumberEdits), id) != std::end(kIPNumberEdits);
  // Any user change in an entry field enables OK. Only the Add dialog, through filtersNumbers,
  // passes EN_UPDATE on a number field to numberUpdated. The message always goes on to the base
  // handler.
  if (edit && !filtering_) {
    if (code == EN_CHANGE) GetDlgItem(IDOK)->EnableWindow(TRUE);
    if (code == EN_UPDATE && filtersNumbers())
      for (std::size_t i = 0; i < 4; ++i)
        if (kIPNumberEdits[i] == id) numberUpdated(static_cast<int>(i));
  }
  return CWFDialog::OnCommand(wParam, lParam);
}

void IPAdapterEntryDialog::numberUpdated(int index) {
  GetDlgItem(IDOK)->EnableWindow(TRUE);
  // Reads every field into its member, so m_strAddress[index] holds the text just typed.
  UpdateData(TRUE);
  const std::string text = m_strAddress[index].str();
  // A character other than a digit or a dot shows the bad-setting notice. The first field stops
  // there, while the others go on to the dot and length handling below.
  if (text.find_first_not_of(kIPNumberCharacters) != std::string::npos) {
    NtcBadSetting(this).DoModal();
    if (index == 0) return;
  }
  const int id = kIPNumberEdits[index];
  // The fourth number field is followed by the host name edit.
  const int next = index == 3 ? cornetui::IDC_IP_HOST_EDIT : kIPNumberEdits[index + 1];
  if (text.empty()) return;
  // SetDlgItemText raises EN_UPDATE again; filtering_ stops that notification from re-entering
  // numberUpdated.
  filtering_ = true;
  // A lone "." is cleared and focus stays in the field. "12." is trimmed to "12" and focus moves
  // on. "192" reaches the three-character limit and focus moves on.
  if (text == ".") {
    SetDlgItemText(id, "");
  } else if (text.back() == '.') {
    SetDlgItemText(id, text.substr(0, text.size() - 1).c_str());
    GotoDlgCtrl(GetDlgItem(next));
  } else if (text.size() == kIPNumberChars) {
    GotoDlgCtrl(GetDlgItem(next));
  }
  filtering_ = false;
  // Reads the fields again so that the members match any text trimmed above.
  UpdateData(TRUE);
}

IPAddAd::IPAddAd(CWnd* parent) : IPAdapterEntryDialog(cornetui::IDD_IP_ADD_AD, parent) {}

const DWORD* IPAddAd::GetHelpIDs() {
  return kIPAddHelp;
}

// The Change dialog keeps the base filtersNumbers, so its number fields get no character check and
// no automatic move between fields.
IPChgAd::IPChgAd(CWnd* parent) : IPAdapterEntryDialog(cornetui::IDD_IP_CHG_AD, parent) {}

const DWORD* IPChgAd::GetHelpIDs() {
  return kIPChangeHelp;
}

NetAbout::NetAbout(CWnd* parent) : CDialog(cornetui::IDD_NET_ABOUT, parent) {}

BOOL NetAbout::OnInitDialog() {
  CDialog::OnInitDialog();
  CenterWindow();
  return TRUE;
}

// ---- Configure TCP/IP ----

BEGIN_MESSAGE_MAP(IPConf, CWFDialog)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_WM_DESTROY()
END_MESSAGE_MAP()

IPConf::IPConf(CWnd* parent) : CWFDialog(cornetui::IDD_IP_CONF, parent) {}

// Releases the icon handle that OnInitDialog loaded and kept in icon_.
IPConf::~IPConf() {
  if (icon_) DestroyIcon(icon_);
}

const DWORD* IPConf::GetHelpIDs() {
  return kIPConfHelp;
}

CListBox& IPConf::adapters() {
  return *static_cast<CListBox*>(GetDlgItem(cornetui::IDC_IP_ADAPTER_LIST));
}

void IPConf::enableChangeRemove(BOOL enable) {
  GetDlgItem(cornetui::IDC_REMOVE_ADAPTER)->EnableWindow(enable);
  GetDlgItem(cornetui::IDC_CHANGE_ADAPTER)->EnableWindow(enable);
}

BOOL IPConf::OnInitDialog() {
  CWFDialog::OnInitDialog();
  // Cleared on each open; only a successful Add sets it, and OnOK then shows the refresh notice.
  changed_ = false;
  CenterWindow();
  // The community offered by the first Add; later Adds offer the last community that was accepted.
  lastCommunity_ = "public";
  if (!icon_) icon_ = LoadIcon(nullptr, wfresdll::IDI_NETWORK_SETTINGS);
  SetIcon(icon_, TRUE);
  SetIcon(icon_, FALSE);
  CString about;
  about.LoadString(cornetui::IDS_ABOUT_MENU);
  if (!about.IsEmpty()) {
    if (CMenu* menu = GetSystemMenu(FALSE)) {
      menu->AppendMenu(MF_SEPARATOR);
      menu->AppendMenu(MF_STRING, kAboutFirst, about);
    }
  }
  adapters().SetTabStops(static_cast<int>(std::size(kIPTabStops)), kIPTabStops);
  // Without the transport functions, init returns FALSE and no list is read.
  if (!LoadBceFunctions()) return FALSE;

  // The received-entry buffer is a single static shared by all callers, so entries left from an
  // earlier read are discarded before this one.
  takeReceivedIpAdapters();
  // The transport delivers each adapter through receiveIpAdapter into the shared buffer. On
  // failure, partial entries are dropped, all buttons are disabled and the dialog ends with
  // IDCANCEL.
  if (!BceGetNetInfoRetry(kIPWorkstation, kIPBit, wf::net::kItemIpAdapterList, nullptr, nullptr,
                          &receiveIpAdapter, this)) {
    takeReceivedIpAdapters();
    GetDlgItem(cornetui::IDC_ADD_ADAPTER)->EnableWindow(FALSE);
    enableChangeRemove(FALSE);
    EndDialog(IDCANCEL);
    return TRUE;
  }
  // Takes every collected entry, which also empties the buffer, and lists each one as a line.
  for (const wf::net::IpAdapterEntry& entry : takeReceivedIpAdapters())
    adapters().AddString(ipListLine(entry).c_str());
  if (adapters().GetCount() == 0) enableChangeRemove(FALSE);
  adapters().SetHorizontalExtent(kIPListExtent);
  return TRUE;
}

BOOL IPConf::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  // A double-click on a list line does the same as the Change button.
  if (id == cornetui::IDC_IP_ADAPTER_LIST && code == LBN_DBLCLK) {
    change();
    return TRUE;
  }
  if (code == BN_CLICKED) {
    switch (id) {
      case cornetui::IDC_ADD_ADAPTER:
        add();
        return TRUE;
      case cornetui::IDC_CHANGE_ADAPTER:
        change();
        return TRUE;
      case cornetui::IDC_REMOVE_ADAPTER:
        remove();
        return TRUE;
      default:
        break;
    }
  }
  return CWFDialog::OnCommand(wParam, lParam);
}

bool IPConf::listed(const std::string& address, const std::string& hostName, int except) {
  CListBox& list = adapters();
  for (int i = 0; i < list.GetCount(); ++i) {
    if (i == except) continue;
    const std::string line = lineText(list, i);
    // Address test: the text before the first tab, cut to 15 characters; a line with no tab is
    // compared on its first 15 characters. An empty `address` skips this test, which is how
    // change() checks host names alone.
    if (!address.empty() && line.substr(0, std::min(line.find('\t'), kIPAddressColumn)) == address)
      return true;
    if (!hostName.empty() && hostColumn(line) == hostName) return true;
  }
  return false;
}

void IPConf::add() {
  IPAddAd entry(this);
  // Each notice reopens the same dialog object, so the address and host name the user typed are
  // kept. The community field, however, is reset to lastCommunity_ on every round.
  for (;;) {
    entry.m_strCommunity = lastCommunity_;
    if (entry.DoModal() != IDOK) return;
    const std::optional<wf::net::IpAddress> address = ipTypedAddress(entry.m_strAddress);
    if (!address) {
      NtcBadSetting(this).DoModal();
      continue;
    }
    // The dotted form is used for the duplicate check and is stored in broker().lastAddedAddress
    // before the item is sent.
    const std::string dotted = wf::net::dottedAddress(*address);
    if (listed(dotted, entry.m_strHostName.str(), -1)) {
      NtcDupAddrHost(this).DoModal();
      continue;
    }
    // A newly added adapter has an empty port name, which is the second field of IpAdapterEntry.
    const wf::net::IpAdapterEntry adapter{*address, "", entry.m_strHostName.str(),
                                          entry.m_strCommunity.str()};
    broker().lastAddedAddress = dotted;
    const std::vector<std::uint8_t> record = wf::net::buildIpAdapterEntry(adapter);
    // Listed only once the transport has it: 0, or added though not found on the network.
    if (!BceSetNetInfoRetry(kIPWorkstation, kIPBit, wf::net::kItemIpAddAdapter, record.data(),
                            wf::net::ipAddRequestLength(adapter), &entry))
      return;
    // After acceptance the line is listed, Change and Remove become usable, the community is
    // remembered for the next Add, and changed_ makes OK show the refresh notice.
    adapters().AddString(ipListLine(adapter).c_str());
    enableChangeRemove(TRUE);
    lastCommunity_ = entry.m_strCommunity;
    changed_ = true;
    return;
  }
}

void IPConf::change() {
  CListBox& list = adapters();
  int index = -1;
  // Asks for at most one selected index, so with several lines selected the first of them is the
  // one changed; with none selected nothing happens.
  if (list.GetSelItems(1, &index) != 1) return;
  // The line is parsed back into an entry; a line that cannot be parsed is left alone.
  const std::optional<wf::net::IpAdapterEntry> listedEntry = parseIpListLine(lineText(list, index));
  if (!listedEntry) return;
  IPChgAd entry(this);
  // Fills the dialog from the line, writing each address byte in decimal.
  for (std::size_t i = 0; i < 4; ++i) entry.m_strAddress[i].Format("%d", listedEntry->address[i]);
  entry.m_strCommunity = listedEntry->community.c_str();
  entry.m_strHostName = listedEntry->hostName.c_str();
  for (;;) {
    // Cancelling deselects the line.
    if (entry.DoModal() != IDOK) {
      list.SetSel(index, FALSE);
      return;
    }
    // Only host names are checked, and the line being changed is excluded; address and port are
    // taken unchanged from the listed line.
    if (listed("", entry.m_strHostName.str(), index)) {
      NtcDupAddrHost(this).DoModal();
      continue;
    }
    break;
  }
  wf::net::IpAdapterEntry changed = *listedEntry;
  changed.hostName = entry.m_strHostName.str();
  changed.community = entry.m_strCommunity.str();
  const std::vector<std::uint8_t> record = wf::net::buildIpChangeRecord(changed);
  // An empty record means nothing can be sent, so neither the transport nor the list is touched.
  if (record.empty()) return;
  if (!BceSetNetInfoRetry(kIPWorkstation, kIPBit, wf::net::kItemIpChangeAdapter, record.data(),
                          wf::net::kIpChangeRecordLength, this))
    return;
  // Removes the old line and adds the new one, so the line can move within the list. Change does
  // not set changed_.
  list.DeleteString(static_cast<UINT>(index));
  list.AddString(ipListLine(changed).c_str());
}

void IPConf::remove() {
  CListBox& list = adapters();
  // A single confirmation covers every selected line.
  if (list.GetSelCount() <= 0 || NtcRemoveAdVerify(this).DoModal() != IDOK) return;
  bool failed = false;
  while (!failed && list.GetSelCount() > 0) {
    std::array<int, kIPRemovePass> selected{};
    const int count = list.GetSelItems(kIPRemovePass, selected.data());
    for (int i = count - 1; i >= 0 && !failed; --i) {
      const int index = selected[static_cast<std::size_t>(i)];
      const std::optional<wf::net::IpAdapterEntry> entry = parseIpListLine(lineText(list, index));
      // A line with a port name is not removed. Deselecting it keeps the next pass from fetching
      // it again, which lets the outer loop end.
      if (entry && !entry->portName.empty()) {
        NtcAdNotRemoved(this).DoModal();
        list.SetSel(index, FALSE);
        continue;
      }
      const std::vector<std::uint8_t> record =
          entry ? wf::net::buildIpChangeRecord(*entry) : std::vector<std::uint8_t>{};
      // An unparsable line, an empty record or a refused send stops the whole removal. Lines
      // already removed stay removed, and the remaining lines stay selected.
      failed = record.empty() || !BceSetNetInfoRetry(kIPWorkstation, kIPBit, wf::net::kItemIpRemoveAdapter,
                                                     record.data(), wf::net::kIpChangeRecordLength, this);
      if (!failed) list.DeleteString(static_cast<UINT>(index));
    }
  }
  if (list.GetCount() == 0) enableChangeRemove(FALSE);
}

void IPConf::OnOK() {
  // The refresh notice appears only if an Add succeeded during this session.
  if (changed_) NtcRefreshAll(this).DoModal();
  EndDialog(IDOK);
}

void IPConf::OnSysCommand(UINT id, LPARAM) {
  if (id >= kAboutFirst && id <= kAboutLast) {
    NetAbout(this).DoModal();
    return;
  }
  Default();
}

void IPConf::OnPaint() {
  // A window that is not minimized paints normally. A minimized one draws the icon centred in its
  // client area: a width of 40 and an icon of 32 give x = (40 - 32 + 1) / 2 = 4.
  if (!IsIconic()) {
    Default();
    return;
  }
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  const CSize size = GetIconSize(icon_);
  dc.DrawIcon((client.Width() - size.cx + 1) / 2, (client.Height() - size.cy + 1) / 2, icon_);
}

HICON IPConf::OnQueryDragIcon() {
  return icon_;
}

void IPConf::OnDestroy() {
  BrokerState& b = broker();
  // The closed item is sent directly, without the retrying wrapper, and only when the module and
  // its set function are still loaded; FreeBceFunctions follows it.
  if (b.module && b.setNetInfo)
    b.setNetInfo(kIPWorkstation, kIPBit, wf::net::kItemIpConfigClosed, nullptr, 0);
  FreeBceFunctions();
  WinHelp(m_hWnd, networkHelpPath(), HELP_QUIT, 0);
  Default();
}

namespace {
CObject* makeIPConf(const MakerContext& context) {
  return new IPConf(context.parent);
}
// Registers the maker during static initialisation so the factory can create IPConf by its Factory
// id.
const bool ipConfRegistered = (setFactoryMaker(Factory::IPConf, &makeIPConf), true);
}  // namespace

}  // namespace wf::netui
