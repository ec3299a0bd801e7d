#pragma once
// Making a file server the port's current one (item 8), with the login it
// may need first: what the queue and print-server dialogs share of it.
#include <cstdint>
#include <string>
#include <vector>

#include "framework/controls.h"
#include "framework/wnd.h"

namespace wf::netui {

enum class ServerChange {
  Failed,      // the request failed; the broker was released
  Selected,    // item 8 answered success
  Supervisor,  // already logged in with supervisor rights
  LoggedIn,    // logged in through the login dialog
  ViewOnly,    // user rights only, or no login: look, change nothing
};

struct ServerChangeResult {
  ServerChange outcome = ServerChange::Failed;
  std::string server;  // the current server after the change
};

// Item 8's answers that tell the login state (not logged in, supervisor,
// user rights) rather than a failure.
bool loginStateCode(uint16_t code);

// The entries of a server list, in order.
std::vector<std::string> comboEntries(const CComboBox& combo);

// `servers` are offered by the login dialog (at most 511 of them).
ServerChangeResult changeFileServer(USHORT printer, const std::string& wanted,
                                    const std::vector<std::string>& servers, CWnd* wnd);

}  // namespace wf::netui
