#include "nw_adv_tr.h"

namespace wf::netui {
namespace {

constexpr NWAdvControl kNWAdvTRControls[] = {
    {NWAdvControl::Radio, 1095, &NWAdvValues::broadcastRoute},
    {NWAdvControl::Check, 1094, &NWAdvValues::broadcastSaps},
    {NWAdvControl::Check, 1093, &NWAdvValues::directedSaps},
    {NWAdvControl::Check, 1097, &NWAdvValues::frameBit0},
    {NWAdvControl::Check, 1099, &NWAdvValues::frameBit2},
    {NWAdvControl::Check, 1100, &NWAdvValues::frameBit3},
    {NWAdvControl::Check, 1098, &NWAdvValues::frameBit1},
};

constexpr DWORD kNWAdvTRHelp[] = {1136, 6600, 1093, 6601, 1094, 6602, 1137, 6603, 1095,
                                  6604, 1096, 6605, 1138, 6606, 1097, 6606, 1098, 6606,
                                  1099, 6606, 1100, 6606, 2,    5005, 0,    0};

const NWAdvLayout kNWAdvTRLayout{2169, NWAdvKind::TokenRing, kNWAdvTRControls, kNWAdvTRHelp};

}  // namespace

NWAdvTR::NWAdvTR(CWnd* parent) : NWAdvDialog(kNWAdvTRLayout, parent) {}

}  // namespace wf::netui
