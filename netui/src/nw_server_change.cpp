/*
 * Shares the current-server change between dialogs. changeFileServer tries to set item 8 directly
 * and, when that fails, reads broker().lastResult to decide between an existing supervisor login,
 * a confirmation for user rights, the login dialog, or failure. The broker is loaded only if no
 * module is already present. Only the failure path after a failed request frees it; every other
 * outcome leaves it loaded for the caller.
 */
#include "nw_server_change.h"

#include <algorithm>
#include <array>

#include "broker_binding.h"
#include "notices.h"
#include "nw_blocks.h"
#include "nw_srv_login.h"

namespace wf::netui {
namespace {

constexpr UINT kServerProtocol = 1;
constexpr uint16_t kNotLoggedIn = 0xFC18;
constexpr uint16_t kSupervisorRights = 0xFC17;
constexpr uint16_t kUserRights = 0xFC16;

}  // namespace

bool loginStateCode(uint16_t code) {
  return code == kNotLoggedIn || code == kSupervisorRights || code == kUserRights;
}

std::vector<std::string> comboEntries(const CComboBox& combo) {
  std::vector<std::string> entries;
  for (int i = 0; i < combo.GetCount(); ++i) {
    CString t;
    combo.GetLBText(i, t);
    entries.push_back(t.str());
  }
  return entries;
}

ServerChangeResult changeFileServer(USHORT printer, const std::string& wanted,
                                    const std::vector<std::string>& servers, CWnd* wnd) {
  // A failed load returns the default result, which is Failed with an empty server.
  if (!broker().module && !LoadBceFunctions()) return {};
  std::array<char, kNWNameBytes> name{};
  putNWName(name.data(), name.size(), wanted);
  if (BceSetNetInfoRetry(printer, kServerProtocol, wf::net::kItemNwCurrentServer, name.data(),
                         static_cast<USHORT>(name.size()), wnd))
    return {ServerChange::Selected, wanted};
  const auto code = static_cast<uint16_t>(broker().lastResult);
  if (code == kSupervisorRights) return {ServerChange::Supervisor, wanted};
  // If the user confirms, the code falls through to the full login dialog; if not, the result is
  // view-only.
  if (code == kUserRights && NWSrvLoginUser(wnd).DoModal() != IDOK) return {ServerChange::ViewOnly, wanted};
  // Any answer other than the three login-state codes counts as failure.
  if (code != kUserRights && code != kNotLoggedIn) {
    FreeBceFunctions();
    return {};
  }
  NWSrvLogin login(wnd);
  login.m_nPrinter = printer;
  // At most kLoginServersMax - 1 (511) names are passed, so the login dialog still has room for
  // `wanted` if it has to add it.
  login.m_servers.assign(servers.begin(), servers.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                servers.size(), kLoginServersMax - 1)));
  login.m_strServer = wanted.c_str();
  // Cancelling, the "FAIL" result, or a login that still leaves only user rights all give
  // view-only access.
  if (login.DoModal() != IDOK || login.m_strServer == kLoginFailed ||
      static_cast<uint16_t>(broker().lastResult) == kUserRights)
    return {ServerChange::ViewOnly, wanted};
  // The login dialog lets the user pick another server, so the result can differ from `wanted`.
  return {ServerChange::LoggedIn, login.m_strServer.str()};
}

}  // namespace wf::netui
