/*
 * Builds the Token-Ring dialog for adapters whose NetWare settings are in NVRAM. It joins the
 * extended controls (SAPs on or off, packet options, GSQ numbers) with the Token-Ring broadcast
 * radio and frame types. NWAdvDialog exchanges them in table order. For this kind advancedRecord
 * writes Sap as on or off, PacketOptions, the GSQ words and BroadcastType.
 */
#include "nw_adv_trx.h"
#include "cornetui_ids.h"

namespace wf::netui {
namespace {

// Exchange follows this order, not the screen's, so the radio is exchanged between two GSQ edits.
// Ranges match the Ethernet extended dialog: count 1 to 50, both times 5 to 600. The frame checks
// map TR to bit 0, Source Routed to bit 1, SNAP to bit 2 and SNAP Source Routed to bit 3, so TR
// plus TR SNAP writes FrameTypes 0x05.
constexpr NWAdvControl kNWAdvTRXControls[] = {
    {NWAdvControl::Check, cornetui::IDC_ENABLE_CHECKSUMS, &NWAdvValues::checksums},
    {NWAdvControl::Check, cornetui::IDC_ENABLE_PACKET_SIGNING, &NWAdvValues::packetSigning},
    {NWAdvControl::Check, cornetui::IDC_ENABLE_SAPS, &NWAdvValues::sapsEnabled},
    {NWAdvControl::Number, cornetui::IDC_INITIAL_GSQ_COUNT_EDIT, &NWAdvValues::gsqCount, 1, 50},
    {NWAdvControl::Number, cornetui::IDC_INITIAL_GSQ_TIME_EDIT, &NWAdvValues::gsqTime, 5, 600},
    {NWAdvControl::Radio, cornetui::IDC_SINGLE_ROUTES_BROADCAST, &NWAdvValues::broadcastRoute},
    {NWAdvControl::Number, cornetui::IDC_STEADY_STATE_GSQ_EDIT, &NWAdvValues::gsqSteady, 5, 600},
    {NWAdvControl::Check, cornetui::IDC_TR, &NWAdvValues::frameBit0},
    {NWAdvControl::Check, cornetui::IDC_TR_SNAP, &NWAdvValues::frameBit2},
    {NWAdvControl::Check, cornetui::IDC_TR_SNAP_SOURCE, &NWAdvValues::frameBit3},
    {NWAdvControl::Check, cornetui::IDC_TR_SOURCE_ROUTED, &NWAdvValues::frameBit1},
};

// Control and help id pairs ended by 0, 0. Unlike the plain Token-Ring table, the broadcast group
// and both route buttons get help ids distinct from those used there.
constexpr DWORD kNWAdvTRXHelp[] = {cornetui::IDC_ENABLE_CHECKSUMS,
                                   6028,
                                   cornetui::IDC_ENABLE_PACKET_SIGNING,
                                   6027,
                                   cornetui::IDC_ENABLE_SAPS,
                                   6021,
                                   cornetui::IDC_INITIAL_GSQ_COUNT_EDIT,
                                   6024,
                                   cornetui::IDC_INITIAL_GSQ_TIME_EDIT,
                                   6023,
                                   cornetui::IDC_STEADY_STATE_GSQ_EDIT,
                                   6025,
                                   cornetui::IDC_FRAME_TYPE_GROUP,
                                   6606,
                                   cornetui::IDC_SERVICE_ADVERTISING_GROUP,
                                   6020,
                                   cornetui::IDC_GSQ_SETTINGS_GROUP,
                                   6022,
                                   cornetui::IDC_PACKET_SETTINGS_GROUP,
                                   6026,
                                   cornetui::IDC_BROADCAST_TYPE_GROUP,
                                   6029,
                                   cornetui::IDC_SINGLE_ROUTES_BROADCAST,
                                   6030,
                                   cornetui::IDC_ALL_ROUTES_BROADCAST,
                                   6031,
                                   cornetui::IDC_TR,
                                   6606,
                                   cornetui::IDC_TR_SOURCE_ROUTED,
                                   6606,
                                   cornetui::IDC_TR_SNAP,
                                   6606,
                                   cornetui::IDC_TR_SNAP_SOURCE,
                                   6606,
                                   0,
                                   0};

// Must outlive the dialog, which holds only a reference to it.
const NWAdvLayout kNWAdvTRXLayout{cornetui::IDD_NW_ADV_TRX, NWAdvKind::TokenRingExtended, kNWAdvTRXControls,
                                  kNWAdvTRXHelp};

}  // namespace

NWAdvTRX::NWAdvTRX(CWnd* parent) : NWAdvDialog(kNWAdvTRXLayout, parent) {}

}  // namespace wf::netui
