/*
 * Decides which controls of the NetWare page are shown. nwAdapterKind folds the adapter class into
 * four kinds, and nwConfVisible combines that kind with the print mode, the NVRAM flag and the
 * one-server box into a list of control ids. Every id it returns is drawn from the fixed list that
 * nwConfLayoutControls returns. Neither function keeps any state between calls.
 */
#include "nw_conf_layout.h"

#include "cornetui_ids.h"
#include "transports/common/net_items.h"

namespace wf::netui {

// Two classes map to SinglePort, two to MultiPort and one to External. Any other class is Other,
// which shows nothing in either print mode.
NWAdapterKind nwAdapterKind(std::uint8_t adapterClass) {
  switch (adapterClass) {
    case wf::net::kClassSinglePort:
    case wf::net::kClassSinglePortRuVa1:
      return NWAdapterKind::SinglePort;
    case wf::net::kClassMultiPort:
    case wf::net::kClassMultiPortSerial:
      return NWAdapterKind::MultiPort;
    case wf::net::kClass7390:
      return NWAdapterKind::External;
    default:
      return NWAdapterKind::Other;
  }
}

// Built once, on the first call, and returned by reference. It names all 27 ids that nwConfVisible
// can return.
const std::vector<int>& nwConfLayoutControls() {
  static const std::vector<int> ids = {cornetui::IDC_PREFERRED_SERVERS_OPTIONAL_GROUP,
                                       cornetui::IDC_SERVER_1_LABEL,
                                       cornetui::IDC_SERVER_1_COMBO,
                                       cornetui::IDC_USE_ONLY_ONE,
                                       cornetui::IDC_SERVER_2_LABEL,
                                       cornetui::IDC_SERVER_2_COMBO,
                                       cornetui::IDC_PORT_ENABLED2,
                                       cornetui::IDC_BANNER_PAGE,
                                       cornetui::IDC_ASCII,
                                       cornetui::IDC_POSTSCRIPT,
                                       cornetui::IDC_POLLING_INTERVAL_GROUP,
                                       cornetui::IDC_FILE_SERVERS_SERVICE_GROUP,
                                       cornetui::IDC_FILE_SERVERS_SERVICED_LABEL,
                                       cornetui::IDC_FILE_SERVERS_SERVICED_LIST,
                                       cornetui::IDC_AVAILABLE_FILE_SERVERS_LABEL,
                                       cornetui::IDC_AVAILABLE_FILE_SERVERS_LIST,
                                       cornetui::IDC_ADD_SERVERS,
                                       cornetui::IDC_REMOVE_SERVERS,
                                       cornetui::IDC_PORT_ENABLED1,
                                       cornetui::IDC_NW_ADVANCED_SETTINGS,
                                       cornetui::IDC_NW_PRINT_SERVER_GROUP,
                                       cornetui::IDC_PARALLEL_LABEL,
                                       cornetui::IDC_PARALLEL_EDIT,
                                       cornetui::IDC_SERIAL_LABEL,
                                       cornetui::IDC_SERIAL_EDIT,
                                       cornetui::IDC_PRINT_SERVER_GROUP,
                                       cornetui::IDC_PRINT_SERVER_EDIT};
  return ids;
}

std::vector<int> nwConfVisible(int printMode, std::uint8_t adapterClass, std::uint8_t nvramAdapter,
                               bool oneServer) {
  const NWAdapterKind kind = nwAdapterKind(adapterClass);
  const bool single = kind == NWAdapterKind::SinglePort;
  // The NVRAM flag matters only for single-port adapters. With it they take the multi-port
  // server-list layout; without it they take the external adapter's preferred-server layout.
  const bool listLayout = kind == NWAdapterKind::MultiPort || (single && nvramAdapter);
  std::vector<int> shown;
  auto add = [&shown](std::initializer_list<int> ids) { shown.insert(shown.end(), ids); };
  // PSERVER. Example: a single-port adapter without NVRAM and with oneServer false gives seven
  // ids: the group, the server 1 label and combo, the one-server box, the server 2 label and
  // combo, and port 2. A multi-port adapter gives the thirteen list-layout ids instead.
  if (printMode == 0) {
    if (kind == NWAdapterKind::External || (single && !nvramAdapter)) {
      add({cornetui::IDC_PREFERRED_SERVERS_OPTIONAL_GROUP, cornetui::IDC_SERVER_1_LABEL,
           cornetui::IDC_SERVER_1_COMBO, cornetui::IDC_USE_ONLY_ONE});
      if (!oneServer) add({cornetui::IDC_SERVER_2_LABEL, cornetui::IDC_SERVER_2_COMBO});
      add({cornetui::IDC_PORT_ENABLED2});
    }
    if (listLayout)
      add({cornetui::IDC_BANNER_PAGE, cornetui::IDC_ASCII, cornetui::IDC_POSTSCRIPT,
           cornetui::IDC_POLLING_INTERVAL_GROUP, cornetui::IDC_FILE_SERVERS_SERVICE_GROUP,
           cornetui::IDC_FILE_SERVERS_SERVICED_LABEL, cornetui::IDC_FILE_SERVERS_SERVICED_LIST,
           cornetui::IDC_AVAILABLE_FILE_SERVERS_LABEL, cornetui::IDC_AVAILABLE_FILE_SERVERS_LIST,
           cornetui::IDC_ADD_SERVERS, cornetui::IDC_REMOVE_SERVERS, cornetui::IDC_PORT_ENABLED1,
           cornetui::IDC_NW_ADVANCED_SETTINGS});
  } else if (printMode == 1) {
    // RPRINTER. The external adapter's branch and the single-port or multi-port branch cannot both
    // run, so port 2 appears at most once. Here NVRAM adds only the advanced settings button.
    if (kind == NWAdapterKind::External)
      add({cornetui::IDC_NW_PRINT_SERVER_GROUP, cornetui::IDC_PARALLEL_LABEL, cornetui::IDC_PARALLEL_EDIT,
           cornetui::IDC_SERIAL_LABEL, cornetui::IDC_SERIAL_EDIT, cornetui::IDC_PORT_ENABLED2});
    if (single || kind == NWAdapterKind::MultiPort)
      add({cornetui::IDC_PRINT_SERVER_GROUP, cornetui::IDC_PRINT_SERVER_EDIT, cornetui::IDC_PORT_ENABLED2});
    if (listLayout) add({cornetui::IDC_NW_ADVANCED_SETTINGS});
  }
  // Empty for a print mode other than 0 or 1.
  return shown;
}

}  // namespace wf::netui
