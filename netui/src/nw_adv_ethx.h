#pragma once
// "NetWare Advanced Settings" of an Ethernet adapter keeping its settings in NVRAM:
// SAPs on or off, packet settings, frame types and the GSQ timing.
#include "nw_advanced.h"

namespace wf::netui {

class NWAdvEthX : public NWAdvDialog {
 public:
  explicit NWAdvEthX(CWnd* parent = nullptr);
};

}  // namespace wf::netui
