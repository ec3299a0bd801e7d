#pragma once
// "NetWare Advanced Settings" of an Ethernet adapter: SAPs and frame types.
#include "nw_advanced.h"

namespace wf::netui {

class NWAdvEth : public NWAdvDialog {
 public:
  explicit NWAdvEth(CWnd* parent = nullptr);
};

}  // namespace wf::netui
