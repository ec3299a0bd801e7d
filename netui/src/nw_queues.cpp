/*
 * Shows the queues a print server services and those it may service, and writes changes to the
 * adapter under protocol 1. Without printerConfiguration_ it also picks a file server from a combo
 * and reads the print server's name; NWPrtQueues sets the flag and skips both. Moving queues only
 * changes the lists and enables OK, which marks unsaved changes. Releases wait in
 * m_pendingReleases until writeChanges, run by OK or before a server switch, sends the serviced
 * list and then the releases. Creating and deleting queues are written at once. Failed requests
 * release the binding, and bind loads it again.
 */
#include "nw_queues.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "adapter_password.h"
#include "broker_binding.h"
#include "cornetui_ids.h"
#include "framework/ddx.h"
#include "notices.h"
#include "nw_blocks.h"
#include "nw_new_queue.h"
#include "nw_server_change.h"

namespace wf::netui {
namespace {

constexpr int kQueueListExtent = 400;
constexpr int kQueueNameChars = 47;
constexpr UINT kQueueProtocol = 1;

constexpr DWORD kQueuesHelp[] = {cornetui::IDC_PRINT_SERVER_EDIT,
                                 6302,
                                 cornetui::IDC_PRINT_SERVER_GROUP,
                                 6302,
                                 cornetui::IDC_FILE_SERVER_COMBO,
                                 6303,
                                 cornetui::IDC_FILE_SERVER_LABEL,
                                 6303,
                                 cornetui::IDC_QUEUES_SERVICED_LIST,
                                 6304,
                                 cornetui::IDC_QUEUES_SERVICED_LABEL,
                                 6304,
                                 cornetui::IDC_QUEUES_AVAILABLE_LIST,
                                 6305,
                                 cornetui::IDC_QUEUES_AVAILABLE_LABEL,
                                 6305,
                                 cornetui::IDC_QUEUE_CREATE,
                                 6306,
                                 cornetui::IDC_QUEUE_SERVICE,
                                 6307,
                                 cornetui::IDC_QUEUE_RELEASE,
                                 6308,
                                 cornetui::IDC_QUEUE_DELETE,
                                 6309,
                                 2,
                                 5005,
                                 0,
                                 0};

// A single-selection list box answers GetSelCount with LB_ERR, so its one current selection is
// used instead. For a multi-selection box the vector is cut to the count GetSelItems actually
// filled.
std::vector<int> selectedItems(const CListBox& list) {
  std::vector<int> items;
  const int many = list.GetSelCount();
  if (many == LB_ERR) {
    if (list.GetCurSel() >= 0) items.push_back(list.GetCurSel());
  } else {
    items.resize(static_cast<std::size_t>(many));
    items.resize(static_cast<std::size_t>(list.GetSelItems(many, items.data())));
  }
  return items;
}

// Same fallback: SetSel fails on a single-selection box, where SetCurSel(-1) clears the selection
// instead.
void clearSelection(CListBox& list) {
  if (list.SetSel(-1, FALSE) == LB_ERR) list.SetCurSel(-1);
}

void selectItem(CListBox& list, int index) {
  if (list.SetSel(index, TRUE) == LB_ERR) list.SetCurSel(index);
}

std::vector<std::string> textsOf(const CListBox& list) {
  std::vector<std::string> texts;
  for (int i = 0; i < list.GetCount(); ++i) {
    CString t;
    list.GetText(i, t);
    texts.push_back(t.str());
  }
  return texts;
}

// Sends `names` as the item's write blocks; stops at the first failed block.
bool writeQueueBlocks(USHORT printer, USHORT item, const std::vector<std::string>& names, CWnd* wnd) {
  for (const wf::net::NWQUEUELIST& block : queueWriteBlocks(names))
    if (!BceSetNetInfoRetry(printer, kQueueProtocol, item, &block, sizeof block, wnd)) return false;
  return true;
}

}  // namespace

IMPLEMENT_DYNAMIC(NWQueues, CWFDialog)
BEGIN_MESSAGE_MAP(NWQueues, CWFDialog)
ON_LBN_SELCHANGE(cornetui::IDC_QUEUES_SERVICED_LIST, OnServiced)
ON_LBN_SELCHANGE(cornetui::IDC_QUEUES_AVAILABLE_LIST, OnAvailable)
ON_LBN_DBLCLK(cornetui::IDC_QUEUES_SERVICED_LIST, OnRelease)
ON_LBN_DBLCLK(cornetui::IDC_QUEUES_AVAILABLE_LIST, OnService)
ON_BN_CLICKED(cornetui::IDC_QUEUE_RELEASE, OnRelease)
ON_BN_CLICKED(cornetui::IDC_QUEUE_SERVICE, OnService)
ON_BN_CLICKED(cornetui::IDC_QUEUE_CREATE, OnCreate)
ON_BN_CLICKED(cornetui::IDC_QUEUE_DELETE, OnDelete)
ON_CBN_SELCHANGE(cornetui::IDC_FILE_SERVER_COMBO, OnServerChosen)
END_MESSAGE_MAP()

NWQueues::NWQueues(CWnd* parent) : NWQueues(cornetui::IDD_NW_QUEUES, parent, false) {}

NWQueues::NWQueues(int templateId, CWnd* parent, bool printerConfiguration)
    : CWFDialog(templateId, parent), printerConfiguration_(printerConfiguration) {}

const DWORD* NWQueues::GetHelpIDs() {
  return kQueuesHelp;
}

void NWQueues::DoDataExchange(CDataExchange* dx) {
  CWFDialog::DoDataExchange(dx);
  // Only the plain queue dialog binds the server combo.
  if (!printerConfiguration_) DDX_Control(dx, cornetui::IDC_FILE_SERVER_COMBO, m_servers);
  DDX_Control(dx, cornetui::IDC_QUEUES_SERVICED_LIST, m_serviced);
  DDX_Control(dx, cornetui::IDC_QUEUES_AVAILABLE_LIST, m_available);
  DDX_Text(dx, cornetui::IDC_PRINT_SERVER_EDIT, m_strPrintServer);
  DDV_MaxChars(dx, m_strPrintServer, kQueueNameChars);
}

// Once released after a failure, the broker is bound again before the next request.
bool NWQueues::bind() {
  return broker().module || LoadBceFunctions();
}

void NWQueues::release() {
  FreeBceFunctions();
}

BOOL NWQueues::OnInitDialog() {
  const BOOL result = CWFDialog::OnInitDialog();
  // Releases left from an earlier run of the dialog are dropped.
  m_pendingReleases.clear();
  if (!bind()) {
    EndDialog(IDCANCEL);
    return result;
  }
  const bool shown = ShowWaitUpdate(this) == 1;
  opened_ = openLists();
  if (shown) HideWaitUpdate();
  // Pushes m_strPrintServer into its edit once the lists are read.
  if (opened_) UpdateData(FALSE);
  return result;
}

bool NWQueues::openLists() {
  if (!printerConfiguration_) {
    m_servers.ResetContent();
    const bool listed = BceGetNetInfoRetry(m_nPrinter, kQueueProtocol, wf::net::kItemNwKnownServers, nullptr,
                                           nullptr, &collectServerBlock, this);
    // Taken before the check, so a failed read leaves no blocks for the next one.
    const auto blocks = takeServerBlocks();
    if (!listed) {
      release();
      EndDialog(IDCANCEL);
      return false;
    }
    for (const auto& block : blocks)
      for (const std::string& name : serverNames(block)) m_servers.AddString(name.c_str());

    std::array<char, kNWNameBytes> current{};
    USHORT length = static_cast<USHORT>(current.size());
    if (!BceGetNetInfoRetry(m_nPrinter, kQueueProtocol, wf::net::kItemNwCurrentServer, current.data(),
                            &length, nullptr, this)) {
      // The transport fills the name before it tells the login state.
      if (!loginStateCode(lastResultCode())) return false;
    }
    // OK is greyed before the change, so changeServer finds no unsaved changes and asks nothing.
    enableOkItem(FALSE);
    const std::string name(current.data(), strnlen(current.data(), current.size()));
    // A failed change with a non-zero last result still goes on to the lists.
    if (!changeServer(name) && lastResultCode() == 0) {
      release();
      return false;
    }
    selectServer(m_strCurrentServer);
  }
  if (!fillQueueLists()) {
    release();
    return false;
  }
  if (!printerConfiguration_) {
    std::array<char, kNWNameBytes> server{};
    USHORT length = static_cast<USHORT>(server.size());
    if (!bind() || !BceGetNetInfoRetry(m_nPrinter, kQueueProtocol, wf::net::kItemNwPrintServer, server.data(),
                                       &length, nullptr, this)) {
      release();
      return false;
    }
    // The name is cut at its first zero byte or at the end of the slot.
    m_strPrintServer = std::string(server.data(), strnlen(server.data(), server.size())).c_str();
  }
  return true;
}

void NWQueues::enableOkItem(BOOL enable) {
  if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(enable);
}

void NWQueues::enableOk() {
  enableOkItem(TRUE);
}

void NWQueues::selectServer(const CString& name) {
  if (printerConfiguration_) return;
  int at = m_servers.FindStringExact(-1, name);
  if (at < 0) at = m_servers.AddString(name);
  m_servers.SetCurSel(at);
}

bool NWQueues::fillQueueLists() {
  m_serviced.ResetContent();
  m_available.ResetContent();
  const bool read = bind() && BceGetNetInfoRetry(m_nPrinter, kQueueProtocol, wf::net::kItemNwQueues, nullptr,
                                                 nullptr, &collectQueueBlock, this);
  const auto blocks = takeQueueBlocks();
  if (!read) {
    enableQueueControls(FALSE);
    release();
    return false;
  }
  for (const auto& block : blocks)
    for (const NWQueueEntry& entry : queueEntries(block))
      (entry.serviced ? m_serviced : m_available).AddString(entry.name.c_str());
  // Lets names wider than the list scroll sideways, up to 400 pixels.
  m_serviced.SetHorizontalExtent(kQueueListExtent);
  m_available.SetHorizontalExtent(kQueueListExtent);
  return true;
}

void NWQueues::enableQueueControls(BOOL enable) {
  for (int id : {cornetui::IDC_PRINT_SERVER_EDIT, cornetui::IDC_QUEUES_SERVICED_LIST,
                 cornetui::IDC_QUEUES_AVAILABLE_LIST, cornetui::IDC_QUEUE_CREATE, cornetui::IDC_QUEUE_SERVICE,
                 cornetui::IDC_QUEUE_RELEASE, cornetui::IDC_QUEUE_DELETE})
    if (CWnd* item = GetDlgItem(id)) item->EnableWindow(enable);
  // With OK greyed, OnOK ignores the button and changeServer asks nothing.
  if (!enable) enableOkItem(FALSE);
}

void NWQueues::viewOnly(const std::string& server) {
  enableQueueControls(FALSE);
  if (CWnd* list = GetDlgItem(cornetui::IDC_FILE_SERVER_COMBO)) list->EnableWindow(TRUE);
  // The server is recorded as current even though nothing can be changed on it.
  m_strCurrentServer = server.c_str();
}

bool NWQueues::changeServer(const std::string& wanted) {
  CWnd* ok = GetDlgItem(IDOK);
  // An enabled OK means unsaved moves on the current server. The user either writes them there
  // before leaving or drops the pending releases.
  if (ok && ok->IsWindowEnabled()) {
    NtcApplyServers apply(this);
    apply.m_strServer = m_strCurrentServer;
    if (apply.DoModal() == IDOK) {
      // A failed write keeps the old server and stops the change.
      if (!writeChanges()) return false;
      enableOkItem(FALSE);
    } else {
      m_pendingReleases.clear();
      enableOkItem(FALSE);
    }
  }
  const std::vector<std::string> servers =
      printerConfiguration_ ? std::vector<std::string>{} : comboEntries(m_servers);
  const ServerChangeResult result = changeFileServer(m_nPrinter, wanted, servers, this);
  // ViewOnly leaves the queue controls off but the combo on. Supervisor and LoggedIn turn the
  // controls on, and Selected leaves them as they were. Failed turns them off and releases the
  // binding.
  switch (result.outcome) {
    case ServerChange::Failed:
      enableQueueControls(FALSE);
      release();
      return false;
    case ServerChange::ViewOnly:
      viewOnly(result.server);
      return true;
    case ServerChange::Supervisor:
    case ServerChange::LoggedIn:
      enableQueueControls(TRUE);
      break;
    case ServerChange::Selected:
      break;
  }
  m_strCurrentServer = result.server.c_str();
  return true;
}

// Runs the pending work for the current server. It reads the adapter info and checks the password
// on multi-port adapters. It then writes the serviced names followed by the pending releases, each
// in blocks from queueWriteBlocks. The wait notice is hidden on every return path through done.
bool NWQueues::writeChanges() {
  const bool shown = ShowWaitUpdate(this) == 1;
  auto done = [shown](bool result) {
    if (shown) HideWaitUpdate();
    return result;
  };
  wf::net::NETADAPTERINFO info{};
  USHORT length = sizeof info;
  if (!bind() || !BceGetNetInfoRetry(m_nPrinter, kQueueProtocol, wf::net::kItemAdapterInfo, &info, &length,
                                     nullptr, this))
    return done(false);
  // Multi-port adapters ask for the adapter password before anything is written.
  if (info.AdapterClass == wf::net::kClassMultiPort || info.AdapterClass == wf::net::kClassMultiPortSerial) {
    // The universal address keys the password, whatever address the adapter uses now.
    wf::net::NETADAPTERPARMS parms{};
    USHORT parmsLength = sizeof parms;
    UniversalAddress uaa{};
    const bool read = BceGetNetInfoRetry(m_nPrinter, kQueueProtocol, wf::net::kItemAdapterParms, &parms,
                                         &parmsLength, nullptr, this);
    // Copied even after a failed read; the read result is checked next, before the address is
    // used.
    std::copy(std::begin(parms.UniversalAddress), std::end(parms.UniversalAddress), uaa.begin());
    if (!read || !CheckAdapterPassword(m_nPrinter, kQueueProtocol, uaa, this)) {
      release();
      return done(false);
    }
  }
  // The whole serviced list is sent each time, not only the queues that were moved. An empty list
  // sends nothing.
  const std::vector<std::string> serviced = textsOf(m_serviced);
  if (!serviced.empty() && !writeQueueBlocks(m_nPrinter, wf::net::kItemNwServiceQueues, serviced, this))
    return done(false);
  if (!m_pendingReleases.empty()) {
    if (!writeQueueBlocks(m_nPrinter, wf::net::kItemNwStopQueues, m_pendingReleases, this))
      return done(false);
    // Cleared only after all release blocks went through, so a failed write keeps them for the
    // next try.
    m_pendingReleases.clear();
  }
  return done(true);
}

void NWQueues::OnServiced() {
  clearSelection(m_available);
}

void NWQueues::OnAvailable() {
  clearSelection(m_serviced);
}

// Moves the selected lines of `from` to `to`, clearing the old selection there and selecting the
// moved lines. `released` says whether the move puts queues on the pending list or takes them off
// it.
void NWQueues::moveSelected(CListBox& from, CListBox& to, bool released) {
  std::vector<int> items = selectedItems(from);
  if (items.empty()) return;
  enableOk();
  clearSelection(to);
  // From the last, so the indexes left stay true.
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    CString name;
    from.GetText(*it, name);
    from.DeleteString(static_cast<UINT>(*it));
    selectItem(to, to.AddString(name));
    // Example: releasing Q1 adds it to the pending releases. Servicing it again before OK takes it
    // off, so nothing is stopped.
    auto pending = std::find(m_pendingReleases.begin(), m_pendingReleases.end(), name.str());
    if (released && pending == m_pendingReleases.end()) m_pendingReleases.push_back(name.str());
    if (!released && pending != m_pendingReleases.end()) m_pendingReleases.erase(pending);
  }
}

void NWQueues::OnRelease() {
  moveSelected(m_serviced, m_available, true);
}

void NWQueues::OnService() {
  moveSelected(m_available, m_serviced, false);
}

// Searches both lists, so a new name must match neither a serviced nor an available queue.
bool NWQueues::listed(const std::string& name) {
  for (const CListBox* list : {&m_serviced, &m_available})
    for (const std::string& text : textsOf(*list))
      if (text == name) return true;
  return false;
}

void NWQueues::OnCreate() {
  NWNewQueue create(this);
  if (create.DoModal() == IDCANCEL) return;
  // Marks changes even when the name turns out to be empty or taken.
  enableOk();
  const std::string name = create.m_strName.str();
  if (name.empty()) return;
  if (listed(name)) {
    NtcDupQueue(this).DoModal();
    return;
  }
  // The queue is created on the adapter at once, and is listed as serviced only when the write
  // succeeded.
  std::array<char, kNWNameBytes> slot{};
  putNWName(slot.data(), slot.size(), name);
  if (bind() && BceSetNetInfoRetry(m_nPrinter, kQueueProtocol, wf::net::kItemNwCreateQueue, slot.data(),
                                   static_cast<USHORT>(slot.size()), this))
    m_serviced.AddString(name.c_str());
}

void NWQueues::OnDelete() {
  // Deletions go to the adapter at once, starting from the last index of each list so the earlier
  // indexes stay valid. A failed deletion keeps its line, and a deletion does not enable OK.
  for (CListBox* list : {&m_serviced, &m_available}) {
    std::vector<int> items = selectedItems(*list);
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
      CString name;
      list->GetText(*it, name);
      std::array<char, kNWNameBytes> slot{};
      putNWName(slot.data(), slot.size(), name.str());
      if (bind() && BceSetNetInfoRetry(m_nPrinter, kQueueProtocol, wf::net::kItemNwDeleteQueue, slot.data(),
                                       static_cast<USHORT>(slot.size()), this))
        list->DeleteString(static_cast<UINT>(*it));
    }
  }
}

void NWQueues::OnServerChosen() {
  const int chosen = m_servers.GetCurSel();
  if (chosen < 0) return;
  CString name;
  m_servers.GetLBText(chosen, name);
  if (name == m_strCurrentServer) return;
  // When a change is refused, the combo goes back to the current server and the lists stay as they
  // were.
  if (!changeServer(name.str())) {
    selectServer(m_strCurrentServer);
    return;
  }
  selectServer(m_strCurrentServer);
  fillQueueLists();
}

void NWQueues::OnOK() {
  CWnd* ok = GetDlgItem(IDOK);
  if (ok && !ok->IsWindowEnabled()) return;
  // The binding is released whether or not the write worked. On failure the dialog stays open with
  // its lists for another try.
  const bool written = writeChanges();
  release();
  if (written) EndDialog(IDOK);
}

void NWQueues::OnCancel() {
  release();
  EndDialog(IDCANCEL);
}

}  // namespace wf::netui
