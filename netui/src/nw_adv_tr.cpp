/*
 * Builds the plain Token-Ring dialog as tables for NWAdvDialog: controls bound to NWAdvValues,
 * help pairs and a TokenRing layout. Token-Ring adds the broadcast-type radio pair, so
 * advancedRecord also writes BroadcastType for this kind while leaving PacketOptions and the GSQ
 * words as read.
 */
#include "nw_adv_tr.h"
#include "cornetui_ids.h"

namespace wf::netui {
namespace {

// The radio row names only the Single Routes button. DDX_Radio reads the group from there: 0 for
// Single Routes and 1 for All Routes, which advancedRecord writes as BroadcastType 2 and 1. With
// neither button set the value is -1 and BroadcastType stays as read.
constexpr NWAdvControl kNWAdvTRControls[] = {
    {NWAdvControl::Radio, cornetui::IDC_SINGLE_ROUTES_BROADCAST, &NWAdvValues::broadcastRoute},
    {NWAdvControl::Check, cornetui::IDC_BROADCAST_SAPS, &NWAdvValues::broadcastSaps},
    {NWAdvControl::Check, cornetui::IDC_DIRECTED_SAPS, &NWAdvValues::directedSaps},
    {NWAdvControl::Check, cornetui::IDC_TR, &NWAdvValues::frameBit0},
    {NWAdvControl::Check, cornetui::IDC_TR_SNAP, &NWAdvValues::frameBit2},
    {NWAdvControl::Check, cornetui::IDC_TR_SNAP_SOURCE, &NWAdvValues::frameBit3},
    {NWAdvControl::Check, cornetui::IDC_TR_SOURCE_ROUTED, &NWAdvValues::frameBit1},
};

// Control and help id pairs ended by 0, 0. All Routes has its own pair here although the control
// table names only its group's first button.
constexpr DWORD kNWAdvTRHelp[] = {cornetui::IDC_SERVICE_ADVERTISING_GROUP,
                                  6600,
                                  cornetui::IDC_DIRECTED_SAPS,
                                  6601,
                                  cornetui::IDC_BROADCAST_SAPS,
                                  6602,
                                  cornetui::IDC_BROADCAST_TYPE_GROUP,
                                  6603,
                                  cornetui::IDC_SINGLE_ROUTES_BROADCAST,
                                  6604,
                                  cornetui::IDC_ALL_ROUTES_BROADCAST,
                                  6605,
                                  cornetui::IDC_FRAME_TYPE_GROUP,
                                  6606,
                                  cornetui::IDC_TR,
                                  6606,
                                  cornetui::IDC_TR_SOURCE_ROUTED,
                                  6606,
                                  cornetui::IDC_TR_SNAP,
                                  6606,
                                  cornetui::IDC_TR_SNAP_SOURCE,
                                  6606,
                                  2,
                                  5005,
                                  0,
                                  0};

// Held by reference in the dialog, hence its static lifetime.
const NWAdvLayout kNWAdvTRLayout{cornetui::IDD_NW_ADV_TR, NWAdvKind::TokenRing, kNWAdvTRControls,
                                 kNWAdvTRHelp};

}  // namespace

NWAdvTR::NWAdvTR(CWnd* parent) : NWAdvDialog(kNWAdvTRLayout, parent) {}

}  // namespace wf::netui
