#include "nw_conf_layout.h"

#include "transports/common/net_items.h"

namespace wf::netui {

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

const std::vector<int>& nwConfLayoutControls() {
  static const std::vector<int> ids = {1127, 1125, 1165, 1085, 1126, 1166, 1084, 1086, 1087,
                                       1088, 1117, 1120, 1119, 1005, 1118, 1089, 4,    5,
                                       1082, 1083, 1123, 1121, 1090, 1122, 1091, 1128, 1109};
  return ids;
}

std::vector<int> nwConfVisible(int printMode, std::uint8_t adapterClass, std::uint8_t nvramAdapter,
                               bool oneServer) {
  const NWAdapterKind kind = nwAdapterKind(adapterClass);
  const bool single = kind == NWAdapterKind::SinglePort;
  const bool listLayout = kind == NWAdapterKind::MultiPort || (single && nvramAdapter);
  std::vector<int> shown;
  auto add = [&shown](std::initializer_list<int> ids) { shown.insert(shown.end(), ids); };
  if (printMode == 0) {
    if (kind == NWAdapterKind::External || (single && !nvramAdapter)) {
      add({1127, 1125, 1165, 1085});
      if (!oneServer) add({1126, 1166});
      add({1084});
    }
    if (listLayout) add({1086, 1087, 1088, 1117, 1120, 1119, 1005, 1118, 1089, 4, 5, 1082, 1083});
  } else if (printMode == 1) {
    if (kind == NWAdapterKind::External) add({1123, 1121, 1090, 1122, 1091, 1084});
    if (single || kind == NWAdapterKind::MultiPort) add({1128, 1109, 1084});
    if (listLayout) add({1083});
  }
  return shown;
}

}  // namespace wf::netui
