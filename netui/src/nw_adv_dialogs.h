#pragma once
// The four "NetWare Advanced Settings" dialogs, one per adapter kind; each
// is the common dialog with its own template, controls and help.
#include "nw_advanced.h"

namespace wf::netui {

// An Ethernet adapter: SAPs and frame types.
class NWAdvEth : public NWAdvDialog {
 public:
  explicit NWAdvEth(CWnd* parent = nullptr);
};

// An Ethernet adapter keeping its settings in NVRAM: SAPs on or off, packet
// settings, frame types and the GSQ timing.
class NWAdvEthX : public NWAdvDialog {
 public:
  explicit NWAdvEthX(CWnd* parent = nullptr);
};

// A Token-Ring adapter: SAPs, broadcast type, frame types.
class NWAdvTR : public NWAdvDialog {
 public:
  explicit NWAdvTR(CWnd* parent = nullptr);
};

// A Token-Ring adapter keeping its settings in NVRAM: SAPs on or off, packet
// settings, broadcast type, frame types and the GSQ timing.
class NWAdvTRX : public NWAdvDialog {
 public:
  explicit NWAdvTRX(CWnd* parent = nullptr);
};

}  // namespace wf::netui
