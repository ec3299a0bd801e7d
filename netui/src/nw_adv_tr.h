#pragma once
// "NetWare Advanced Settings" of a Token-Ring adapter: SAPs, broadcast type, frame types.
#include "nw_advanced.h"

namespace wf::netui {

class NWAdvTR : public NWAdvDialog {
 public:
  explicit NWAdvTR(CWnd* parent = nullptr);
};

}  // namespace wf::netui
