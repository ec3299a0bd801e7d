#include "nw_adv_trx.h"

namespace wf::netui {
namespace {

constexpr NWAdvControl kNWAdvTRXControls[] = {
    {NWAdvControl::Check, 1030, &NWAdvValues::checksums},
    {NWAdvControl::Check, 1029, &NWAdvValues::packetSigning},
    {NWAdvControl::Check, 1250, &NWAdvValues::sapsEnabled},
    {NWAdvControl::Number, 1252, &NWAdvValues::gsqCount, 1, 50},
    {NWAdvControl::Number, 1251, &NWAdvValues::gsqTime, 5, 600},
    {NWAdvControl::Radio, 1095, &NWAdvValues::broadcastRoute},
    {NWAdvControl::Number, 1253, &NWAdvValues::gsqSteady, 5, 600},
    {NWAdvControl::Check, 1097, &NWAdvValues::frameBit0},
    {NWAdvControl::Check, 1099, &NWAdvValues::frameBit2},
    {NWAdvControl::Check, 1100, &NWAdvValues::frameBit3},
    {NWAdvControl::Check, 1098, &NWAdvValues::frameBit1},
};

constexpr DWORD kNWAdvTRXHelp[] = {1030, 6028, 1029, 6027, 1250, 6021, 1252, 6024, 1251, 6023, 1253, 6025,
                                   1138, 6606, 1136, 6020, 1254, 6022, 1128, 6026, 1137, 6029, 1095, 6030,
                                   1096, 6031, 1097, 6606, 1098, 6606, 1099, 6606, 1100, 6606, 0,    0};

const NWAdvLayout kNWAdvTRXLayout{2211, NWAdvKind::TokenRingExtended, kNWAdvTRXControls, kNWAdvTRXHelp};

}  // namespace

NWAdvTRX::NWAdvTRX(CWnd* parent) : NWAdvDialog(kNWAdvTRXLayout, parent) {}

}  // namespace wf::netui
