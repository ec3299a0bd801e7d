/*
 * Shows and edits the network adapter settings that a printer reports under protocol kNWProtocol,
 * as one property page. OnInitDialog reads the settings record and the adapter info through
 * BceGetNetInfoRetry, copies them into the m_ members, fills the language and server controls, and
 * shows the controls that match the print mode and adapter class. Each edit handler marks the page
 * changed and enables Apply and Cancel. The writing_ flag keeps handlers from reacting to text the
 * page writes itself. OnOK builds a record from the controls, writes it, then writes the serviced
 * server list. OnCancel rebuilds every control from the last stored m_settings.
 */
#include "nw_conf.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "adapter_password.h"
#include "broker_binding.h"
#include "cornetui_ids.h"
#include "factories.h"
#include "framework/ddx.h"
#include "framework/shell_calls.h"
#include "notices.h"
#include "nw_advanced.h"
#include "nw_blocks.h"
#include "nw_conf_layout.h"
#include "nw_names.h"
#include "nw_prt_srv.h"
#include "nw_queues.h"
#include "nw_srv_list.h"

namespace wf::netui {
namespace {

// Protocol number passed as the second argument of every BceGetNetInfoRetry and BceSetNetInfoRetry
// call on this page.
constexpr UINT kNWProtocol = 1;
// Limit for the login name, applied both by LimitText in OnInitDialog and by DDV_MaxChars when
// data is read back.
constexpr int kLoginChars = 43;
// Limit shared by the parallel, serial and print-server edits and by both server combos.
constexpr int kNameChars = 47;
// Upper bound of the polling interval, enforced by DDV_MinMaxInt and by OnPollingChange; the lower
// bound is 0.
constexpr int kPollingMax = 16384;
// Caps the serviced list, both when servers are added and when the list is written in OnOK.
constexpr int kServersMax = 16;
// Size of the index buffer handed to GetSelItems, so one add or remove click moves at most this
// many entries.
constexpr int kServersTakenAtOnce = 17;
// Result codes compared against lastResultCode() after a write fails or succeeds.
constexpr uint16_t kAdapterBusy = 0xFC15;
constexpr uint16_t kMemoryFull = 0xFB82;
// busyRetry subtracts this from the disable-ports result code and keeps the low four bits as the
// mask of ports to enable again.
constexpr uint16_t kPortMaskBase = 0xFBA0;
// Offset into the raw NWSETTINGS bytes; readServerLists fetches the serviced list from the adapter
// when the byte there is 0xFF.
constexpr std::size_t kServerListFlagByte = 52;  // the byte after an empty PrintServer

// The language strings and the codes they are written as.
struct Language {
  // String resource id of the language name shown in the combo.
  int text;
  // Byte stored in NWSETTINGS.Language for this entry.
  BYTE code;
};
// Used in both directions: selectLanguage maps a stored code to a name, and settingsFromControls
// maps the chosen name back to a code. A code that is not in the table leaves the combo
// unselected, and saving then writes 0.
constexpr Language kLanguages[] = {{cornetui::IDS_LANGUAGE_ENGLISH, 1},
                                   {cornetui::IDS_LANGUAGE_FRENCH, 2},
                                   {cornetui::IDS_LANGUAGE_GERMAN, 3},
                                   {cornetui::IDS_LANGUAGE_SPANISH, 4},
                                   {cornetui::IDS_LANGUAGE_ITALIAN, 5}};

// Pairs of control id and help context id, ended by a 0,0 pair and returned by GetHelpIDs. A label
// and its edit or combo share one help id.
constexpr DWORD kNWConfHelp[] = {cornetui::IDC_NW_LOGIN_LABEL,
                                 6000,
                                 cornetui::IDC_ADAPTER_LOGIN_NAME_EDIT,
                                 6000,
                                 cornetui::IDC_ADAPTER_LANGUAGE_LABEL,
                                 6004,
                                 cornetui::IDC_ADAPTER_LANGUAGE_COMBO,
                                 6004,
                                 cornetui::IDC_PRINT_MODE_GROUP,
                                 6001,
                                 cornetui::IDC_PSERVER,
                                 6002,
                                 cornetui::IDC_RPRINTER,
                                 6003,
                                 cornetui::IDC_PORT_ENABLED1,
                                 6012,
                                 cornetui::IDC_POLLING_INTERVAL_LABEL,
                                 6005,
                                 cornetui::IDC_POLLING_INTERVAL_EDIT,
                                 6005,
                                 cornetui::IDC_PORT_ENABLED2,
                                 6012,
                                 cornetui::IDC_POLLING_INTERVAL_GROUP,
                                 6200,
                                 cornetui::IDC_BANNER_PAGE,
                                 6200,
                                 cornetui::IDC_ASCII,
                                 6201,
                                 cornetui::IDC_POSTSCRIPT,
                                 6202,
                                 cornetui::IDC_USE_ONLY_ONE,
                                 6008,
                                 cornetui::IDC_SERVER_1_LABEL,
                                 6009,
                                 cornetui::IDC_SERVER_1_COMBO,
                                 6009,
                                 cornetui::IDC_SERVER_2_LABEL,
                                 6010,
                                 cornetui::IDC_SERVER_2_COMBO,
                                 6010,
                                 cornetui::IDC_FILE_SERVERS_SERVICE_GROUP,
                                 6203,
                                 cornetui::IDC_FILE_SERVERS_SERVICED_LABEL,
                                 6203,
                                 cornetui::IDC_FILE_SERVERS_SERVICED_LIST,
                                 6203,
                                 cornetui::IDC_AVAILABLE_FILE_SERVERS_LABEL,
                                 6204,
                                 cornetui::IDC_AVAILABLE_FILE_SERVERS_LIST,
                                 6204,
                                 cornetui::IDC_ADD_SERVERS,
                                 6205,
                                 cornetui::IDC_REMOVE_SERVERS,
                                 6206,
                                 cornetui::IDC_NW_PRINT_SERVER_GROUP,
                                 6102,
                                 cornetui::IDC_PARALLEL_LABEL,
                                 6100,
                                 cornetui::IDC_PARALLEL_EDIT,
                                 6100,
                                 cornetui::IDC_SERIAL_LABEL,
                                 6101,
                                 cornetui::IDC_SERIAL_EDIT,
                                 6101,
                                 cornetui::IDC_PRINT_SERVER_GROUP,
                                 6102,
                                 cornetui::IDC_PRINT_SERVER_EDIT,
                                 6102,
                                 1,
                                 5003,
                                 2,
                                 5005,
                                 cornetui::IDC_MANAGE_QUEUES,
                                 6006,
                                 cornetui::IDC_RESET_PROTOCOL,
                                 6011,
                                 cornetui::IDC_SHOW_SERVERS,
                                 6013,
                                 cornetui::IDC_NW_ADVANCED_SETTINGS,
                                 6207,
                                 0,
                                 0};

// Disabled by disableForFailure when the adapter cannot be reached or read, leaving the page
// visible but inert.
constexpr int kOpeningControls[] = {cornetui::IDC_ADAPTER_LOGIN_NAME_EDIT,
                                    cornetui::IDC_ADAPTER_LANGUAGE_COMBO,
                                    cornetui::IDC_PSERVER,
                                    cornetui::IDC_RPRINTER,
                                    cornetui::IDC_POLLING_INTERVAL_EDIT,
                                    IDOK,
                                    IDCANCEL,
                                    cornetui::IDC_MANAGE_QUEUES,
                                    cornetui::IDC_RESET_PROTOCOL,
                                    cornetui::IDC_SHOW_SERVERS};
// Disabled when the second adapter-info read fails or reports Supervisor == 0. It holds every
// editable control and Apply and Cancel, but not IDC_MANAGE_QUEUES or IDC_SHOW_SERVERS.
constexpr int kSupervisorControls[] = {cornetui::IDC_SERVER_1_COMBO,
                                       cornetui::IDC_SERVER_2_COMBO,
                                       cornetui::IDC_USE_ONLY_ONE,
                                       cornetui::IDC_BANNER_PAGE,
                                       cornetui::IDC_ASCII,
                                       cornetui::IDC_POSTSCRIPT,
                                       cornetui::IDC_FILE_SERVERS_SERVICED_LIST,
                                       cornetui::IDC_AVAILABLE_FILE_SERVERS_LIST,
                                       cornetui::IDC_ADD_SERVERS,
                                       cornetui::IDC_REMOVE_SERVERS,
                                       cornetui::IDC_PORT_ENABLED1,
                                       cornetui::IDC_PORT_ENABLED2,
                                       cornetui::IDC_PARALLEL_EDIT,
                                       cornetui::IDC_SERIAL_EDIT,
                                       cornetui::IDC_PRINT_SERVER_EDIT,
                                       cornetui::IDC_ADAPTER_LOGIN_NAME_EDIT,
                                       cornetui::IDC_ADAPTER_LANGUAGE_COMBO,
                                       cornetui::IDC_PSERVER,
                                       cornetui::IDC_RPRINTER,
                                       cornetui::IDC_POLLING_INTERVAL_EDIT,
                                       IDOK,
                                       IDCANCEL,
                                       cornetui::IDC_RESET_PROTOCOL};

// Name fields are fixed-size and need not end in a NUL, so strnlen stops at the field size. A
// field filled to its last byte gives a string of exactly size characters.
std::string fieldText(const char* field, std::size_t size) {
  return std::string(field, strnlen(field, size));
}

// Loads a string resource by id; the language table and the combo are matched through these loaded
// texts.
CString loadedText(int id) {
  CString text;
  text.LoadString(static_cast<UINT>(id));
  return text;
}

// The modeless "resetting" box, shown while it lives.
class ResetBox {
 public:
  // Shows the box only if Create succeeds, so a failed Create leaves nothing visible.
  explicit ResetBox(CWnd* parent) {
    if (box_.Create(cornetui::IDD_WAIT_RESET, parent)) box_.ShowWindow(SW_SHOW);
  }
  // Destroys only a window that exists. The box therefore lives exactly as long as the enclosing
  // scope, which writeReset and OnAdvanced rely on.
  ~ResetBox() {
    if (box_.GetSafeHwnd()) box_.DestroyWindow();
  }
  ResetBox(const ResetBox&) = delete;
  ResetBox& operator=(const ResetBox&) = delete;

 private:
  WaitReset box_;
};

// Factory maker for Factory::NWConf. It allocates the page with new, records which printer it
// configures, and hands the page back without keeping it.
CObject* makeNWConf(const MakerContext& context) {
  auto* page = new NWConf;
  page->m_nPrinter = context.printer;
  return page;
}
// The comma expression runs setFactoryMaker during static initialization; the bool exists only to
// force that call.
const bool nwConfRegistered = (setFactoryMaker(Factory::NWConf, &makeNWConf), true);

}  // namespace

// The ASCII and PostScript radios share OnBannerType, and the language and both server combos
// share OnSelectionChange, so a selection in any of them marks both reset and settings as changed.
IMPLEMENT_DYNCREATE(NWConf, CWFPropertyPage)
BEGIN_MESSAGE_MAP(NWConf, CWFPropertyPage)
ON_BN_CLICKED(cornetui::IDC_PSERVER, OnPserver)
ON_BN_CLICKED(cornetui::IDC_RPRINTER, OnRprinter)
ON_BN_CLICKED(cornetui::IDC_PORT_ENABLED1, OnPortEnabled)
ON_BN_CLICKED(cornetui::IDC_PORT_ENABLED2, OnPortEnabled2)
ON_EN_CHANGE(cornetui::IDC_PARALLEL_EDIT, OnParallelChange)
ON_EN_CHANGE(cornetui::IDC_PRINT_SERVER_EDIT, OnPrintServerChange)
ON_EN_CHANGE(cornetui::IDC_SERIAL_EDIT, OnSerialChange)
ON_EN_CHANGE(cornetui::IDC_ADAPTER_LOGIN_NAME_EDIT, OnLoginChange)
ON_EN_CHANGE(cornetui::IDC_POLLING_INTERVAL_EDIT, OnPollingChange)
ON_BN_CLICKED(cornetui::IDC_BANNER_PAGE, OnBanner)
ON_BN_CLICKED(cornetui::IDC_ASCII, OnBannerType)
ON_BN_CLICKED(cornetui::IDC_POSTSCRIPT, OnBannerType)
ON_CBN_SELCHANGE(cornetui::IDC_ADAPTER_LANGUAGE_COMBO, OnSelectionChange)
ON_CBN_SELCHANGE(cornetui::IDC_SERVER_1_COMBO, OnSelectionChange)
ON_CBN_SELCHANGE(cornetui::IDC_SERVER_2_COMBO, OnSelectionChange)
ON_CBN_EDITCHANGE(cornetui::IDC_SERVER_1_COMBO, OnServer1Edit)
ON_CBN_EDITCHANGE(cornetui::IDC_SERVER_2_COMBO, OnServer2Edit)
ON_CBN_KILLFOCUS(cornetui::IDC_SERVER_1_COMBO, OnServer1Left)
ON_CBN_KILLFOCUS(cornetui::IDC_SERVER_2_COMBO, OnServer2Left)
ON_BN_CLICKED(cornetui::IDC_USE_ONLY_ONE, OnOneServer)
ON_BN_CLICKED(cornetui::IDC_ADD_SERVERS, OnAddServers)
ON_BN_CLICKED(cornetui::IDC_REMOVE_SERVERS, OnRemoveServers)
ON_BN_CLICKED(cornetui::IDC_MANAGE_QUEUES, OnManageQueues)
ON_BN_CLICKED(cornetui::IDC_RESET_PROTOCOL, OnResetProtocol)
ON_BN_CLICKED(cornetui::IDC_SHOW_SERVERS, OnShowServers)
ON_BN_CLICKED(cornetui::IDC_NW_ADVANCED_SETTINGS, OnAdvanced)
END_MESSAGE_MAP()

NWConf::NWConf() : CWFPropertyPage(cornetui::IDD_P_CON_NW) {}

// Returns the control-to-help table above for context help.
const DWORD* NWConf::GetHelpIDs() {
  return kNWConfHelp;
}

// UpdateData(FALSE) pushes the m_ members into the controls, and UpdateData(TRUE) pulls them back
// and validates them. The DDX_Control lines attach the combo and list members, so they must run
// before any member combo is used. m_printMode is the radio index counted from IDC_PSERVER, and
// m_bannerType the index counted from IDC_ASCII.
void NWConf::DoDataExchange(CDataExchange* dx) {
  CWFPropertyPage::DoDataExchange(dx);
  DDX_Control(dx, cornetui::IDC_SERVER_2_COMBO, m_server2);
  DDX_Control(dx, cornetui::IDC_SERVER_1_COMBO, m_server1);
  DDX_Control(dx, cornetui::IDC_FILE_SERVERS_SERVICED_LIST, m_serviced);
  DDX_Control(dx, cornetui::IDC_AVAILABLE_FILE_SERVERS_LIST, m_available);
  DDX_Control(dx, cornetui::IDC_ADAPTER_LANGUAGE_COMBO, m_language);
  DDX_Check(dx, cornetui::IDC_BANNER_PAGE, m_banner);
  DDX_Check(dx, cornetui::IDC_PORT_ENABLED1, m_portEnabled);
  DDX_Check(dx, cornetui::IDC_PORT_ENABLED2, m_portEnabled2);
  DDX_Check(dx, cornetui::IDC_USE_ONLY_ONE, m_oneServer);
  DDX_Radio(dx, cornetui::IDC_PSERVER, m_printMode);
  DDX_Text(dx, cornetui::IDC_POLLING_INTERVAL_EDIT, m_polling);
  DDV_MinMaxInt(dx, m_polling, 0, kPollingMax);
  DDX_Radio(dx, cornetui::IDC_ASCII, m_bannerType);
  DDX_Text(dx, cornetui::IDC_ADAPTER_LOGIN_NAME_EDIT, m_strLoginName);
  DDV_MaxChars(dx, m_strLoginName, kLoginChars);
  DDX_Text(dx, cornetui::IDC_PARALLEL_EDIT, m_strParallel);
  DDV_MaxChars(dx, m_strParallel, kNameChars);
  DDX_Text(dx, cornetui::IDC_PRINT_SERVER_EDIT, m_strPrintServer);
  DDV_MaxChars(dx, m_strPrintServer, kNameChars);
  DDX_Text(dx, cornetui::IDC_SERIAL_EDIT, m_strSerial);
  DDV_MaxChars(dx, m_strSerial, kNameChars);
  DDX_CBString(dx, cornetui::IDC_SERVER_1_COMBO, m_strServer1);
  DDV_MaxChars(dx, m_strServer1, kNameChars);
  DDX_CBString(dx, cornetui::IDC_SERVER_2_COMBO, m_strServer2);
  DDV_MaxChars(dx, m_strServer2, kNameChars);
}

// A control missing from the template is silently skipped.
void NWConf::enableItem(int id, BOOL enable) {
  if (CWnd* item = GetDlgItem(id)) item->EnableWindow(enable);
}

void NWConf::enableApplyCancel(BOOL enable) {
  enableItem(IDOK, enable);
  enableItem(IDCANCEL, enable);
}

// The enabled state of the IDOK button doubles as the page's dirty flag; OnOK does nothing while
// it is disabled.
bool NWConf::applyEnabled() {
  CWnd* apply = GetDlgItem(IDOK);
  return apply && apply->IsWindowEnabled();
}

// Saves and restores writing_ rather than clearing it, so show can be called inside a region that
// is already guarded without ending that guard early.
void NWConf::show() {
  const bool was = writing_;
  writing_ = true;
  UpdateData(FALSE);
  writing_ = was;
}

void NWConf::disableForFailure() {
  for (int id : kOpeningControls) enableItem(id, FALSE);
}

// True only for single-port adapters flagged as NVRAM, which use a different control set and keep
// their server names in the settings record.
bool NWConf::nvramLayout() const {
  return nwAdapterKind(m_info.AdapterClass) == NWAdapterKind::SinglePort && nvram_;
}

// Hides the whole layout set first, then shows what nwConfVisible picks for the mode, class, NVRAM
// flag and one-server flag. OnCancel passes -1 when the stored print mode is neither 1 nor 2.
void NWConf::layout(int printMode) {
  for (int id : nwConfLayoutControls())
    if (CWnd* item = GetDlgItem(id)) item->ShowWindow(SW_HIDE);
  for (int id : nwConfVisible(printMode, m_info.AdapterClass, nvram_, m_oneServer != 0))
    if (CWnd* item = GetDlgItem(id)) item->ShowWindow(SW_SHOW);
}

// PrintMode 1 maps to radio 0 and PrintMode 2 to radio 1; any other value leaves m_printMode
// unchanged. For PortOptions, bit 0x80 sets the banner flag, and bit 0x01 wins over 0x02 for the
// type. For example, 0x82 gives banner on and type 1, while 0x80 gives banner on and type -1, so
// neither radio is checked.
void NWConf::membersFromSettings() {
  const wf::net::NWSETTINGS& s = m_settings;
  m_portEnabled = m_portEnabled2 = s.PortEnabled == 1 ? 1 : 0;
  if (s.PrintMode == 1) m_printMode = 0;
  if (s.PrintMode == 2) m_printMode = 1;
  m_polling = s.PollingInterval;
  m_banner = (s.PortOptions & 0x80) ? 1 : 0;
  m_bannerType = (s.PortOptions & 0x01) ? 0 : (s.PortOptions & 0x02) ? 1 : -1;
  m_strLoginName = fieldText(s.LoginName, sizeof s.LoginName).c_str();
}

// Rebuilds the list on every call and clears the selection before matching, so a stored code
// missing from kLanguages leaves nothing selected.
void NWConf::selectLanguage() {
  m_language.ResetContent();
  for (const Language& l : kLanguages) m_language.AddString(loadedText(l.text));
  m_language.SetCurSel(-1);
  for (const Language& l : kLanguages)
    if (l.code == m_settings.Language)
      m_language.SetCurSel(m_language.FindStringExact(-1, loadedText(l.text)));
}

// Selects the exact entry, ignoring case as CB_FINDSTRINGEXACT does, or appends the name and
// selects it. An empty name adds and selects an empty entry.
void NWConf::selectOrAdd(CComboBox& combo, const CString& name) {
  int at = combo.FindStringExact(-1, name);
  if (at < 0) at = combo.AddString(name);
  combo.SetCurSel(at);
}

// The first stored server feeds the server-1 combo and both the parallel and print-server edits;
// the second feeds the server-2 combo and the serial edit. This must run after readServerLists,
// which empties the combos. The one-server flag is set only when the second name is non-empty and
// equal to the first.
void NWConf::selectServers() {
  const CString first = fieldText(m_settings.PrintServer, sizeof m_settings.PrintServer).c_str();
  const CString second = fieldText(m_settings.PrintServer2, sizeof m_settings.PrintServer2).c_str();
  selectOrAdd(m_server1, first);
  m_strParallel = m_strPrintServer = m_strServer1 = first;
  selectOrAdd(m_server2, second);
  m_strSerial = m_strServer2 = second;
  m_oneServer = !second.IsEmpty() && second == first ? 1 : 0;
}

// Fills the serviced list, the available list and both server combos, and returns false if any
// adapter read fails. Only multi-port adapters and NVRAM single-port RuVa1 adapters touch the
// serviced list; for other classes it keeps whatever it held before.
bool NWConf::readServerLists() {
  const uint8_t cls = m_info.AdapterClass;
  const bool multi = cls == wf::net::kClassMultiPort || cls == wf::net::kClassMultiPortSerial;
  if (multi || (cls == wf::net::kClassSinglePortRuVa1 && nvram_)) {
    m_serviced.ResetContent();
    const std::string first = fieldText(m_settings.PrintServer, sizeof m_settings.PrintServer);
    // Raw byte view of the stored settings, read at kServerListFlagByte below.
    const auto* raw = reinterpret_cast<const uint8_t*>(&m_settings);
    // An RuVa1 adapter with a first server takes its serviced list from the two name fields. With
    // an empty first server it falls through to the flag-byte test.
    if (cls == wf::net::kClassSinglePortRuVa1 && !first.empty()) {
      m_serviced.AddString(first.c_str());
      const std::string second = fieldText(m_settings.PrintServer2, sizeof m_settings.PrintServer2);
      if (!second.empty()) m_serviced.AddString(second.c_str());
    } else if (multi || raw[kServerListFlagByte] == 0xFF) {
      // Reads the serviced list straight from the adapter; a failed read aborts before the
      // available list is touched.
      wf::net::NWSERVERLIST list{};
      USHORT length = sizeof list;
      if (!BceGetNetInfoRetry(m_nPrinter, kNWProtocol, wf::net::kItemNwServersServiced, &list, &length,
                              nullptr, this))
        return false;
      // The count reported by the adapter is capped at kNWBlockEntries, so a larger count cannot
      // read past Names.
      for (std::size_t i = 0; i < std::min<std::size_t>(list.Count, kNWBlockEntries); ++i)
        m_serviced.AddString(nwName(list.Names[i]).c_str());
    }
  }
  m_available.ResetContent();
  // Known servers arrive in blocks through the collectServerBlock callback instead of through a
  // buffer.
  const bool known = BceGetNetInfoRetry(m_nPrinter, kNWProtocol, wf::net::kItemNwKnownServers, nullptr,
                                        nullptr, &collectServerBlock, this);
  // takeServerBlocks runs before the failure check, so it is called on both outcomes.
  const auto blocks = takeServerBlocks();
  if (!known) return false;
  // Cancel reads the lists again into combos that already hold them.
  m_server1.ResetContent();
  m_server2.ResetContent();
  // The combos take typed text, so the name limit is applied to their edit parts.
  m_server1.LimitText(kNameChars);
  m_server2.LimitText(kNameChars);
  // Every known name goes into both combos. Only names not already in the serviced list, by
  // case-sensitive comparison, go into the available list. A name that appears in two blocks is
  // added twice.
  for (const auto& block : blocks)
    for (const std::string& name : serverNames(block)) {
      m_server1.AddString(name.c_str());
      m_server2.AddString(name.c_str());
      bool serviced = false;
      for (int i = 0; i < m_serviced.GetCount() && !serviced; ++i) {
        CString t;
        m_serviced.GetText(i, t);
        serviced = t.str() == name;
      }
      if (!serviced) m_available.AddString(name.c_str());
    }
  return true;
}

// Base initialization runs DoDataExchange, whose writes would otherwise fire the change handlers
// and enable Apply. Every failure path still returns TRUE, so the page opens with its controls
// disabled. nvram_ is set before readServerLists and selectServers run, because both depend on it.
BOOL NWConf::OnInitDialog() {
  writing_ = true;
  const BOOL result = CWFPropertyPage::OnInitDialog();
  writing_ = false;
  if (!result) return FALSE;
  for (int id : nwConfLayoutControls())
    if (CWnd* item = GetDlgItem(id)) item->ShowWindow(SW_HIDE);
  resetWarning_ = settingsChanged_ = serversChanged_ = false;
  if (auto* e = dynamic_cast<CEdit*>(GetDlgItem(cornetui::IDC_ADAPTER_LOGIN_NAME_EDIT)))
    e->LimitText(kLoginChars);
  for (int id : {cornetui::IDC_PARALLEL_EDIT, cornetui::IDC_PRINT_SERVER_EDIT, cornetui::IDC_SERIAL_EDIT})
    if (auto* e = dynamic_cast<CEdit*>(GetDlgItem(id))) e->LimitText(kNameChars);
  BrokerScope bce;
  if (!bce.bound()) {
    disableForFailure();
    return TRUE;
  }
  WaitBoxScope wait(this);
  // Closes the wait box before disabling the controls, and returns TRUE so the page still opens.
  auto fail = [&] {
    wait.hide();
    disableForFailure();
    return TRUE;
  };
  wf::net::NWSETTINGS settings{};
  USHORT length = sizeof settings;
  if (!BceGetNetInfoRetry(m_nPrinter, kNWProtocol, wf::net::kItemNwSettings, &settings, &length, nullptr,
                          this))
    return fail();
  wf::net::NETADAPTERINFO info{};
  length = sizeof info;
  if (!BceGetNetInfoRetry(m_nPrinter, kNWProtocol, wf::net::kItemAdapterInfo, &info, &length, nullptr, this))
    return fail();
  m_settings = settings;
  m_info = info;
  nvram_ = settings.NvramAdapter;
  membersFromSettings();
  // The banner-type radios are only usable while the banner page is on; OnBanner keeps this in
  // step.
  enableItem(cornetui::IDC_ASCII, m_banner);
  enableItem(cornetui::IDC_POSTSCRIPT, m_banner);
  writing_ = true;
  selectLanguage();
  const bool lists = readServerLists();
  writing_ = false;
  if (!lists) return fail();
  writing_ = true;
  selectServers();
  writing_ = false;
  show();
  layout(m_printMode);

  // A second adapter-info read decides supervisor rights. Either a failed read or Supervisor == 0
  // makes the page read-only apart from the queue and server-list buttons, and m_changesAllowed
  // carries this to the advanced dialog.
  wf::net::NETADAPTERINFO again{};
  length = sizeof again;
  m_changesAllowed = 1;
  if (!BceGetNetInfoRetry(m_nPrinter, kNWProtocol, wf::net::kItemAdapterInfo, &again, &length, nullptr,
                          this) ||
      again.Supervisor == 0) {
    m_changesAllowed = 0;
    for (int id : kSupervisorControls) enableItem(id, FALSE);
  }
  wait.hide();
  // Remote-printer mode has no queue manager or polling, which matches what OnRprinter does on a
  // click.
  if (m_printMode == 1) {
    enableItem(cornetui::IDC_MANAGE_QUEUES, FALSE);
    enableItem(cornetui::IDC_POLLING_INTERVAL_EDIT, FALSE);
  }
  // Nothing has changed yet, so Apply and Cancel start disabled.
  enableApplyCancel(FALSE);
  return TRUE;
}

// reset makes OnOK ask for NtcResetProto confirmation; settings makes OnOK write the settings
// record. Only OnInitDialog clears settingsChanged_ and serversChanged_, and OnCancel clears only
// resetWarning_.
void NWConf::changed(bool reset, bool settings) {
  enableApplyCancel(TRUE);
  if (reset) resetWarning_ = true;
  if (settings) settingsChanged_ = true;
}

// Checks the text typed into control id. A refused name shows NtcBadCharNW and puts back the
// previous text and member. Otherwise the loop calls nwNameUnderscore until it returns npos and
// keeps the last position it returned. The text is written back only if it changed, with the caret
// placed just after that position. For example, a last position of 3 puts the caret at 4. Returns
// false only on refusal.
bool NWConf::nameRule(int id, CString& member, bool upper) {
  const CString before = member;
  CString typed;
  GetDlgItemText(id, typed);
  std::string text = typed.str();
  if (upper)
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (nwNameRefused(text)) {
    NtcBadCharNW(this).DoModal();
    writing_ = true;
    SetDlgItemText(id, before);
    writing_ = false;
    member = before;
    if (auto* e = dynamic_cast<CEdit*>(GetDlgItem(id))) e->SetSel(0, -1);
    if (auto* c = dynamic_cast<CComboBox*>(GetDlgItem(id))) c->SetEditSel(-1, -1);
    return false;
  }
  std::size_t at = std::string::npos;
  for (std::size_t next; (next = nwNameUnderscore(text)) != std::string::npos;) at = next;
  member = text.c_str();
  if (at != std::string::npos || text != typed.str()) {
    writing_ = true;
    SetDlgItemText(id, member);
    writing_ = false;
    const int caret = at == std::string::npos ? -1 : static_cast<int>(at + 1);
    if (auto* e = dynamic_cast<CEdit*>(GetDlgItem(id))) e->SetSel(caret, caret);
    if (auto* c = dynamic_cast<CComboBox*>(GetDlgItem(id))) c->SetEditSel(caret, caret);
  }
  return true;
}

// The parallel and print-server edits hold the same name, so an accepted change is copied to the
// other one under writing_ to keep its EN_CHANGE from echoing back. The page is marked changed
// before the check, so refused input still leaves Apply enabled.
void NWConf::mirroredNameChange(int id, CString& member, int mirrorId, CString& mirror) {
  if (writing_) return;
  changed(true, true);
  if (!nameRule(id, member, false)) return;
  mirror = member;
  writing_ = true;
  SetDlgItemText(mirrorId, mirror);
  writing_ = false;
}

void NWConf::OnParallelChange() {
  mirroredNameChange(cornetui::IDC_PARALLEL_EDIT, m_strParallel, cornetui::IDC_PRINT_SERVER_EDIT,
                     m_strPrintServer);
}

void NWConf::OnPrintServerChange() {
  mirroredNameChange(cornetui::IDC_PRINT_SERVER_EDIT, m_strPrintServer, cornetui::IDC_PARALLEL_EDIT,
                     m_strParallel);
}

// The serial name is checked like the others but has no mirror and is not uppercased.
void NWConf::OnSerialChange() {
  if (writing_) return;
  changed(true, true);
  nameRule(cornetui::IDC_SERIAL_EDIT, m_strSerial, false);
}

// The login name follows the same character rule without uppercasing.
void NWConf::OnLoginChange() {
  if (writing_) return;
  changed(true, true);
  nameRule(cornetui::IDC_ADAPTER_LOGIN_NAME_EDIT, m_strLoginName, false);
}

// Server names typed into the combos are uppercased as they are typed, unlike the edit fields.
void NWConf::comboNameRule(int id) {
  if (writing_) return;
  // A typed server is a change of the settings too, so Apply writes it.
  changed(true, true);
  nameRule(id, id == cornetui::IDC_SERVER_1_COMBO ? m_strServer1 : m_strServer2, true);
}

// On losing focus, the typed text becomes the selected list entry, added if needed.
// settingsFromControls reads the selection with GetLBText, so text that was typed but never
// selected would otherwise be lost.
void NWConf::comboLeft(CComboBox& combo, CString& member) {
  if (writing_) return;
  CString typed;
  combo.GetWindowText(typed);
  member = typed;
  writing_ = true;
  selectOrAdd(combo, typed);
  writing_ = false;
}

// Accepts 1 to 5 digits whose value is at most kPollingMax. The five-digit cap keeps stoi from
// overflowing. "16384" is taken. "20000" and "12a" bring up the message and put back m_polling.
// "123456" is refused without calling stoi. An empty field is left alone and m_polling keeps its
// old value.
void NWConf::OnPollingChange() {
  if (writing_) return;
  changed(false, true);
  CString typed;
  GetDlgItemText(cornetui::IDC_POLLING_INTERVAL_EDIT, typed);
  const std::string& text = typed.str();
  const bool number =
      !text.empty() && text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos;
  const int value = number ? std::stoi(text) : -1;
  if (number && value <= kPollingMax) {
    m_polling = value;
    previousPolling_ = value;
    return;
  }
  if (text.empty()) return;
  CString message;
  message.Format("Please enter an integer between %d and %d.", 0, kPollingMax);
  AfxMessageBox(message);
  writing_ = true;
  SetDlgItemInt(cornetui::IDC_POLLING_INTERVAL_EDIT, static_cast<UINT>(m_polling));
  writing_ = false;
  if (auto* e = dynamic_cast<CEdit*>(GetDlgItem(cornetui::IDC_POLLING_INTERVAL_EDIT))) e->SetSel(-1, -1);
}

// The two port-enabled boxes carry one flag. The clicked box sets both members and copies its
// check to the other box.
void NWConf::portEnabledClicked(int clicked, int other) {
  if (writing_) return;
  changed(false, true);
  auto* box = dynamic_cast<CButton*>(GetDlgItem(clicked));
  if (!box) return;
  m_portEnabled = m_portEnabled2 = box->GetCheck() == BST_CHECKED ? 1 : 0;
  if (auto* peer = dynamic_cast<CButton*>(GetDlgItem(other))) peer->SetCheck(box->GetCheck());
}

// Turning the banner page off also disables the type radios, but leaves m_bannerType unchanged.
void NWConf::OnBanner() {
  if (writing_) return;
  changed(true, true);
  auto* box = dynamic_cast<CButton*>(GetDlgItem(cornetui::IDC_BANNER_PAGE));
  m_banner = box && box->GetCheck() == BST_CHECKED;
  enableItem(cornetui::IDC_ASCII, m_banner);
  enableItem(cornetui::IDC_POSTSCRIPT, m_banner);
}

void NWConf::OnBannerType() {
  if (writing_) return;
  changed(false, true);
}

void NWConf::OnSelectionChange() {
  if (writing_) return;
  changed(true, true);
}

// Switching to print-server mode selects the remote-printer name in the server-1 combo, taking the
// parallel edit for external adapters and the print-server edit otherwise. A missing name is added
// unless it is empty and the combo has entries. In that case an empty first entry is reused, and
// otherwise the selection is cleared: an empty name with "ALPHA" first selects nothing. layout
// runs again at the end because m_oneServer may have changed.
void NWConf::OnPserver() {
  if (writing_) return;
  changed(true, true);
  m_printMode = 0;
  enableItem(IDOK, TRUE);
  enableItem(IDCANCEL, TRUE);
  enableItem(cornetui::IDC_MANAGE_QUEUES, TRUE);
  enableItem(cornetui::IDC_POLLING_INTERVAL_EDIT, TRUE);
  layout(0);
  writing_ = true;
  const bool external = nwAdapterKind(m_info.AdapterClass) == NWAdapterKind::External;
  const CString name = external ? m_strParallel : m_strPrintServer;
  int at = m_server1.FindStringExact(-1, name);
  if (at < 0) {
    if (!name.IsEmpty() || m_server1.GetCount() == 0) {
      at = m_server1.AddString(name);
    } else {
      CString firstText;
      m_server1.GetLBText(0, firstText);
      if (firstText.IsEmpty()) at = 0;
    }
  }
  m_server1.SetCurSel(at);
  if (!nvramLayout()) selectOrAdd(m_server2, m_strSerial);
  if (external) m_oneServer = !m_strSerial.IsEmpty() && m_strSerial == m_strParallel ? 1 : 0;
  if (auto* box = dynamic_cast<CButton*>(GetDlgItem(cornetui::IDC_USE_ONLY_ONE))) box->SetCheck(m_oneServer);
  writing_ = false;
  layout(0);
}

// Switching to remote-printer mode copies the combo selections into the edits. A combo with no
// selection gives an empty name. The NVRAM layout skips this copy.
void NWConf::OnRprinter() {
  if (writing_) return;
  changed(true, true);
  m_printMode = 1;
  enableItem(cornetui::IDC_MANAGE_QUEUES, FALSE);
  enableItem(cornetui::IDC_POLLING_INTERVAL_EDIT, FALSE);
  layout(1);
  if (!nvramLayout()) {
    CString first, second;
    if (m_server1.GetCurSel() >= 0) m_server1.GetLBText(m_server1.GetCurSel(), first);
    if (m_server2.GetCurSel() >= 0) m_server2.GetLBText(m_server2.GetCurSel(), second);
    m_strPrintServer = m_strParallel = first;
    m_strSerial = second;
    writing_ = true;
    SetDlgItemText(cornetui::IDC_PRINT_SERVER_EDIT, m_strPrintServer);
    SetDlgItemText(cornetui::IDC_PARALLEL_EDIT, m_strParallel);
    SetDlgItemText(cornetui::IDC_SERIAL_EDIT, m_strSerial);
    writing_ = false;
  }
}

// Checking one server hides server 2 and copies the server-1 selection into it. The saved record
// then holds equal names, which selectServers reads back as one server.
void NWConf::OnOneServer() {
  if (writing_) return;
  changed(true, true);
  auto* box = dynamic_cast<CButton*>(GetDlgItem(cornetui::IDC_USE_ONLY_ONE));
  m_oneServer = box && box->GetCheck() == BST_CHECKED;
  for (int id : {cornetui::IDC_SERVER_2_LABEL, cornetui::IDC_SERVER_2_COMBO})
    if (CWnd* item = GetDlgItem(id)) item->ShowWindow(m_oneServer ? SW_HIDE : SW_SHOW);
  if (m_oneServer && m_server1.GetCurSel() >= 0) {
    CString first;
    m_server1.GetLBText(m_server1.GetCurSel(), first);
    writing_ = true;
    selectOrAdd(m_server2, first);
    writing_ = false;
  }
}

// Indices from GetSelItems are ascending, so entries are moved from the last one back, which keeps
// deletions from shifting the indices still to be moved. With 15 serviced and 3 selected, one
// entry moves and then the notice stops the loop; entries already moved stay moved. A server
// change needs a reset but is not a settings change.
void NWConf::OnAddServers() {
  changed(true, false);
  serversChanged_ = true;
  std::vector<int> items(static_cast<std::size_t>(kServersTakenAtOnce));
  const int n = m_available.GetSelItems(kServersTakenAtOnce, items.data());
  for (int k = n - 1; k >= 0; --k) {
    if (m_serviced.GetCount() >= kServersMax) {
      NtcTooManyServers(this).DoModal();
      return;
    }
    CString name;
    m_available.GetText(items[static_cast<std::size_t>(k)], name);
    m_available.DeleteString(static_cast<UINT>(items[static_cast<std::size_t>(k)]));
    m_serviced.AddString(name);
  }
}

// Same back-to-front move as adding, with no cap, because the available list has no limit.
void NWConf::OnRemoveServers() {
  changed(true, false);
  serversChanged_ = true;
  std::vector<int> items(static_cast<std::size_t>(kServersTakenAtOnce));
  const int n = m_serviced.GetSelItems(kServersTakenAtOnce, items.data());
  for (int k = n - 1; k >= 0; --k) {
    CString name;
    m_serviced.GetText(items[static_cast<std::size_t>(k)], name);
    m_serviced.DeleteString(static_cast<UINT>(items[static_cast<std::size_t>(k)]));
    m_available.AddString(name);
  }
}

// Reads the adapter info again instead of using m_info. Only multi-port classes require a
// password; every other class passes, and a failed read fails the check.
bool NWConf::passwordChecked() {
  wf::net::NETADAPTERINFO info{};
  USHORT length = sizeof info;
  if (!BceGetNetInfoRetry(m_nPrinter, kNWProtocol, wf::net::kItemAdapterInfo, &info, &length, nullptr, this))
    return false;
  if (info.AdapterClass != wf::net::kClassMultiPort && info.AdapterClass != wf::net::kClassMultiPortSerial)
    return true;
  // Keyed by the universal address, whatever address the adapter uses now.
  wf::net::NETADAPTERPARMS parms{};
  length = sizeof parms;
  if (!BceGetNetInfoRetry(m_nPrinter, kNWProtocol, wf::net::kItemAdapterParms, &parms, &length, nullptr,
                          this))
    return false;
  UniversalAddress uaa{};
  std::copy(std::begin(parms.UniversalAddress), std::end(parms.UniversalAddress), uaa.begin());
  return CheckAdapterPassword(m_nPrinter, kNWProtocol, uaa, this);
}

// A write refused as busy again (an adapter whose ports cannot be disabled
// from here) asks again, so the user learns it and may wait or cancel.
std::optional<NWConf::RepeatedWrite> NWConf::busyRetry(USHORT item, const void* data, USHORT length) {
  // Each pass asks the user first, and cancelling releases the Bce functions and returns nullopt.
  // Otherwise it disables all ports, rewrites the item, and enables the ports again with the mask
  // taken from the disable result. The item's result code is captured before enabling, because
  // that call replaces lastResultCode(). For example, a disable code of kPortMaskBase + 3 gives
  // mask 3.
  RepeatedWrite repeated;
  do {
    if (NtcAdPrinting(this).DoModal() != IDOK) {
      FreeBceFunctions();
      return std::nullopt;
    }
    const BYTE none = 0;
    BceSetNetInfoRetry(m_nPrinter, kNWProtocol, wf::net::kItemNwDisablePorts, &none, 1, this);
    const uint16_t code = lastResultCode();
    // A zero code from disabling ends the loop with repeated as it stands.
    if (code == 0) break;
    const BYTE mask = static_cast<BYTE>((code - kPortMaskBase) & 0x0F);
    repeated.written = BceSetNetInfoRetry(m_nPrinter, kNWProtocol, item, data, length, this);
    repeated.code = lastResultCode();
    BceSetNetInfoRetry(m_nPrinter, kNWProtocol, wf::net::kItemNwEnablePorts, &mask, 1, this);
  } while (!repeated.written && repeated.code == kAdapterBusy);
  return repeated;
}

// The reset box shows only during the first attempt. A busy refusal goes to busyRetry, whose
// result is not used.
void NWConf::writeReset() {
  const BYTE none = 0;
  bool done = false;
  {
    ResetBox box(this);
    done = BceSetNetInfoRetry(m_nPrinter, kNWProtocol, wf::net::kItemNwResetProtocol, &none, 1, this);
  }
  if (!done && lastResultCode() == kAdapterBusy) busyRetry(wf::net::kItemNwResetProtocol, &none, 1);
}

// Starts from a zeroed record, so every field not set here is written as zero. A print mode
// outside the radios keeps the stored PrintMode. Banner on with ASCII gives PortOptions 0x81. In
// remote-printer mode the names come from the edits, with the server-2 combo used for non-external
// adapters; in print-server mode they come from the combo selections. A combo with no selection
// writes an empty name.
wf::net::NWSETTINGS NWConf::settingsFromControls() {
  wf::net::NWSETTINGS r{};
  const bool external = nwAdapterKind(m_info.AdapterClass) == NWAdapterKind::External;
  r.PortEnabled = m_portEnabled ? 1 : 0;
  r.NvramAdapter = nvram_;
  r.PrintMode = m_printMode == 0 ? 1 : m_printMode == 1 ? 2 : m_settings.PrintMode;
  r.PollingInterval = static_cast<uint16_t>(m_polling);
  r.Language = 0;
  if (m_language.GetCurSel() >= 0) {
    CString chosen;
    m_language.GetLBText(m_language.GetCurSel(), chosen);
    for (const Language& l : kLanguages)
      if (chosen == loadedText(l.text)) r.Language = l.code;
  }
  r.PortOptions = static_cast<uint8_t>((m_banner ? 0x80 : 0) | (m_bannerType == 0   ? 1
                                                                : m_bannerType == 1 ? 2
                                                                                    : 0));
  putNWName(r.LoginName, sizeof r.LoginName, m_strLoginName.str());
  auto selected = [](CComboBox& combo) {
    CString t;
    if (combo.GetCurSel() >= 0) combo.GetLBText(combo.GetCurSel(), t);
    return t.str();
  };
  if (m_printMode == 1) {
    putNWName(r.PrintServer, sizeof r.PrintServer, (external ? m_strParallel : m_strPrintServer).str());
    putNWName(r.PrintServer2, sizeof r.PrintServer2, external ? m_strSerial.str() : selected(m_server2));
  } else {
    putNWName(r.PrintServer, sizeof r.PrintServer, selected(m_server1));
    putNWName(r.PrintServer2, sizeof r.PrintServer2, selected(m_server2));
  }
  return r;
}

// Writes the settings record. ended tells OnOK to stop at once, without the base OnOK, which
// happens when the user cancels the busy prompt or a busy retry still fails. A memory-full result
// offers an adapter reset. The return value says whether the record was stored.
bool NWConf::writeSettings(const wf::net::NWSETTINGS& record, bool& ended) {
  ended = false;
  bool written =
      BceSetNetInfoRetry(m_nPrinter, kNWProtocol, wf::net::kItemNwSettings, &record, sizeof record, this);
  uint16_t code = lastResultCode();
  const bool busy = !written && code == kAdapterBusy;
  if (busy) {
    const auto repeated = busyRetry(wf::net::kItemNwSettings, &record, sizeof record);
    if (!repeated) {
      ended = true;
      return false;
    }
    // The ports' enabling came after it: its code is not the settings write's.
    written = repeated->written;
    code = repeated->code;
  }
  if (!written && code == kMemoryFull && NtcAdMemFull(this).DoModal() == IDOK)
    BceSetNetInfoRetry(m_nPrinter, kNWProtocol, wf::net::kItemReset, nullptr, 0, this);
  if (busy && !written) {
    FreeBceFunctions();
    ended = true;
  }
  return written;
}

// Order matters: the reset warning, then the broker binding, then validation by UpdateData(TRUE),
// then the password. Any failure returns with the page still dirty. The server list is written
// only if no settings write was needed or it succeeded. Apply and Cancel are disabled only when
// everything succeeded, but the base OnOK runs either way.
void NWConf::OnOK() {
  if (!applyEnabled() || !(settingsChanged_ || serversChanged_)) return;
  if (resetWarning_ && NtcResetProto(this).DoModal() != IDOK) return;
  BrokerScope bce;
  if (!bce.bound() || !UpdateData(TRUE) || !passwordChecked()) return;
  bool failed = false;
  bool settingsGood = true;
  if (settingsChanged_) {
    const wf::net::NWSETTINGS record = settingsFromControls();
    bool ended = false;
    settingsGood = writeSettings(record, ended);
    if (ended) return;
    if (settingsGood) {
      // Stored so that Cancel later restores what was last written.
      m_settings = record;
      // An empty login name is read back from the adapter, so the page shows the name the adapter
      // stored.
      if (m_strLoginName.IsEmpty()) {
        wf::net::NWSETTINGS reread{};
        USHORT length = sizeof reread;
        settingsGood = BceGetNetInfoRetry(m_nPrinter, kNWProtocol, wf::net::kItemNwSettings, &reread, &length,
                                          nullptr, this);
        if (settingsGood) {
          m_strLoginName = fieldText(reread.LoginName, sizeof reread.LoginName).c_str();
          show();
        }
      }
    }
    failed = !settingsGood;
  }
  if (serversChanged_ && settingsGood) {
    wf::net::NWSERVERLIST list{};
    // The count sent is capped at kServersMax even though adding already stops there.
    const int n = std::min(m_serviced.GetCount(), kServersMax);
    list.Count = static_cast<uint16_t>(n);
    for (int i = 0; i < n; ++i) {
      CString name;
      m_serviced.GetText(i, name);
      putNWName(list.Names[i], kNWNameBytes, name.str());
    }
    if (!BceSetNetInfoRetry(m_nPrinter, kNWProtocol, wf::net::kItemNwServersServiced, &list, sizeof list,
                            this))
      failed = true;
  }
  if (!failed) enableApplyCancel(FALSE);
  CWFPropertyPage::OnOK();
}

// Reports success to the sheet whatever OnOK did.
BOOL NWConf::OnApply() {
  OnOK();
  return TRUE;
}

// Does nothing while Cancel is disabled. writing_ covers the language fill, the list read and
// selectServers, and is cleared inside the block. Without a broker binding, the lists are not read
// and every layout and opening control is disabled. The mode passed to layout comes from
// m_settings, and is -1 when PrintMode is neither 1 nor 2.
void NWConf::OnCancel() {
  CWnd* cancel = GetDlgItem(IDCANCEL);
  if (!cancel || !cancel->IsWindowEnabled()) return;
  resetWarning_ = false;
  membersFromSettings();
  writing_ = true;
  selectLanguage();
  bool read = false;
  {
    BrokerScope bce;
    WaitBoxScope wait(this, bce.bound());
    read = bce.bound() && readServerLists();
    selectServers();
    writing_ = false;
  }
  show();
  const int mode = m_settings.PrintMode == 1 ? 0 : m_settings.PrintMode == 2 ? 1 : -1;
  layout(mode);
  enableApplyCancel(FALSE);
  if (!read) {
    for (int id : nwConfLayoutControls()) enableItem(id, FALSE);
    disableForFailure();
  }
}

// routePageButtons handles the page's OK and Cancel messages through OnOK and OnCancel; a handled
// message returns 0 and never reaches the base class.
LRESULT NWConf::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (routePageButtons(
          *this, message, wParam, lParam, [this] { OnOK(); }, [this] { OnCancel(); }))
    return 0;
  return CWFPropertyPage::WindowProc(message, wParam, lParam);
}

// The wait box covers only the password check and closes before writeReset shows its own reset
// box.
void NWConf::OnResetProtocol() {
  BrokerScope bce;
  if (!bce.bound()) return;
  {
    WaitBoxScope wait(this);
    if (!passwordChecked()) return;
  }
  writeReset();
}

// Nothing happens when the adapter read fails or advancedDialogFor finds no dialog for this media
// and NVRAM combination. The reset box is created and destroyed at once. A memory-full result
// counts as a failure even when the write returned true, so the protocol is reset only after a
// clean write.
void NWConf::OnAdvanced() {
  BrokerScope bce;
  if (!bce.bound()) return;
  wf::net::NWADVANCED read{};
  USHORT length = sizeof read;
  const auto kind = advancedDialogFor(m_info.Media, nvram_);
  if (!BceGetNetInfoRetry(m_nPrinter, kNWProtocol, wf::net::kItemNwAdvanced, &read, &length, nullptr, this) ||
      !kind)
    return;
  auto dialog = makeAdvancedDialog(*kind, read, this);
  dialog->ChangesAllowed = m_changesAllowed;
  dialog->HidePacketSettings = m_printMode == 1;
  if (dialog->DoModal() != IDOK) return;
  const wf::net::NWADVANCED record = advancedRecord(read, dialog->m_values, *kind);
  { ResetBox flash(this); }
  WaitBoxScope wait(this);
  if (!passwordChecked()) return;
  bool written =
      BceSetNetInfoRetry(m_nPrinter, kNWProtocol, wf::net::kItemNwAdvanced, &record, sizeof record, this);
  if (written && lastResultCode() == kMemoryFull) {
    if (NtcAdMemFull(this).DoModal() == IDOK)
      BceSetNetInfoRetry(m_nPrinter, kNWProtocol, wf::net::kItemReset, nullptr, 0, this);
    written = false;
  }
  wait.hide();
  if (written) {
    const BYTE none = 0;
    BceSetNetInfoRetry(m_nPrinter, kNWProtocol, wf::net::kItemNwResetProtocol, &none, 1, this);
  }
}

// UpdateData(TRUE) refreshes the print mode and login name before they are passed on. Print-server
// mode opens the queue dialog, remote-printer mode opens the print-server dialog, and any other
// mode does nothing. The protocol is reset only after IDOK and a successful LoadBceFunctions.
void NWConf::OnManageQueues() {
  UpdateData(TRUE);
  int result = IDCANCEL;
  if (m_printMode == 0) {
    NWQueues queues(this);
    queues.m_nPrinter = m_nPrinter;
    result = static_cast<int>(queues.DoModal());
  } else if (m_printMode == 1) {
    NWPrtSrv servers(this);
    servers.m_nPrinter = m_nPrinter;
    servers.m_strLoginName = m_strLoginName;
    result = static_cast<int>(servers.DoModal());
  } else {
    return;
  }
  if (result != IDOK || !LoadBceFunctions()) return;
  writeReset();
  FreeBceFunctions();
}

// The list shows status only in print-server mode, and only for multi-port adapters or the NVRAM
// layout.
void NWConf::OnShowServers() {
  UpdateData(TRUE);
  NWSrvList list(this);
  list.m_nPrinter = m_nPrinter;
  list.m_strLoginName = m_strLoginName;
  const NWAdapterKind kind = nwAdapterKind(m_info.AdapterClass);
  list.m_nShowStatus = m_printMode == 0 && (kind == NWAdapterKind::MultiPort || nvramLayout()) ? 1 : 0;
  list.DoModal();
}

}  // namespace wf::netui
