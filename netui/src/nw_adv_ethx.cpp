#include "nw_adv_ethx.h"

namespace wf::netui {
namespace {

constexpr NWAdvControl kNWAdvEthXControls[] = {
    {NWAdvControl::Check, 1030, &NWAdvValues::checksums},
    {NWAdvControl::Check, 1029, &NWAdvValues::packetSigning},
    {NWAdvControl::Check, 1250, &NWAdvValues::sapsEnabled},
    {NWAdvControl::Check, 1101, &NWAdvValues::frameBit2},
    {NWAdvControl::Check, 1102, &NWAdvValues::frameBit1},
    {NWAdvControl::Check, 1104, &NWAdvValues::frameBit3},
    {NWAdvControl::Check, 1103, &NWAdvValues::frameBit0},
    {NWAdvControl::Number, 1252, &NWAdvValues::gsqCount, 1, 50},
    {NWAdvControl::Number, 1251, &NWAdvValues::gsqTime, 5, 600},
    {NWAdvControl::Number, 1253, &NWAdvValues::gsqSteady, 5, 600},
};

constexpr DWORD kNWAdvEthXHelp[] = {1030, 6028, 1029, 6027, 1250, 6021, 1252, 6024, 1251, 6023,
                                    1253, 6025, 1138, 6606, 1136, 6020, 1254, 6022, 1128, 6026,
                                    1101, 6606, 1102, 6606, 1103, 6606, 1104, 6606, 0,    0};

const NWAdvLayout kNWAdvEthXLayout{2210, NWAdvKind::EthernetExtended, kNWAdvEthXControls, kNWAdvEthXHelp};

}  // namespace

NWAdvEthX::NWAdvEthX(CWnd* parent) : NWAdvDialog(kNWAdvEthXLayout, parent) {}

}  // namespace wf::netui
