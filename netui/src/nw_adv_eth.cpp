#include "nw_adv_eth.h"

namespace wf::netui {
namespace {

constexpr NWAdvControl kNWAdvEthControls[] = {
    {NWAdvControl::Check, 1094, &NWAdvValues::broadcastSaps},
    {NWAdvControl::Check, 1093, &NWAdvValues::directedSaps},
    {NWAdvControl::Check, 1101, &NWAdvValues::frameBit2},
    {NWAdvControl::Check, 1102, &NWAdvValues::frameBit1},
    {NWAdvControl::Check, 1104, &NWAdvValues::frameBit3},
    {NWAdvControl::Check, 1103, &NWAdvValues::frameBit0},
};

constexpr DWORD kNWAdvEthHelp[] = {1136, 6600, 1093, 6601, 1094, 6602, 1137, 6603, 1138, 6606, 1101,
                                   6606, 1102, 6606, 1103, 6606, 1104, 6606, 2,    5005, 0,    0};

const NWAdvLayout kNWAdvEthLayout{2170, NWAdvKind::Ethernet, kNWAdvEthControls, kNWAdvEthHelp};

}  // namespace

NWAdvEth::NWAdvEth(CWnd* parent) : NWAdvDialog(kNWAdvEthLayout, parent) {}

}  // namespace wf::netui
