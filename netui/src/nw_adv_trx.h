#pragma once
// "NetWare Advanced Settings" of a Token-Ring adapter keeping its settings in NVRAM:
// SAPs on or off, packet settings, broadcast type, frame types and the GSQ timing.
#include "nw_advanced.h"

namespace wf::netui {

class NWAdvTRX : public NWAdvDialog {
 public:
  explicit NWAdvTRX(CWnd* parent = nullptr);
};

}  // namespace wf::netui
