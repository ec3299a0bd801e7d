/*
 * Builds the dialog for an Ethernet adapter whose NetWare settings sit in NVRAM, as tables handed
 * to NWAdvDialog: controls with their NWAdvValues fields, help pairs and a layout of kind
 * EthernetExtended. Because the kind is extended, advancedRecord writes Sap only as on or off, and
 * also writes PacketOptions and the three GSQ words. OnInitDialog may also hide the
 * packet-settings controls for this kind.
 */
#include "nw_adv_ethx.h"
#include "cornetui_ids.h"

namespace wf::netui {
namespace {

// The three Number rows carry their accepted range, which DDV_MinMaxInt checks right after that
// edit's value is exchanged; e.g. an Initial GSQ Count of 0 or 51 is refused while 1 to 50 passes.
// The directed and broadcast SAP checks are absent here, and advancedRecord clears those Sap bits
// for this kind.
constexpr NWAdvControl kNWAdvEthXControls[] = {
    {NWAdvControl::Check, cornetui::IDC_ENABLE_CHECKSUMS, &NWAdvValues::checksums},
    {NWAdvControl::Check, cornetui::IDC_ENABLE_PACKET_SIGNING, &NWAdvValues::packetSigning},
    {NWAdvControl::Check, cornetui::IDC_ENABLE_SAPS, &NWAdvValues::sapsEnabled},
    {NWAdvControl::Check, cornetui::IDC_ETHERNET_802_2, &NWAdvValues::frameBit2},
    {NWAdvControl::Check, cornetui::IDC_ETHERNET_802_3, &NWAdvValues::frameBit1},
    {NWAdvControl::Check, cornetui::IDC_ETHERNET_SNAP, &NWAdvValues::frameBit3},
    {NWAdvControl::Check, cornetui::IDC_ETHERNET_TYPE_II, &NWAdvValues::frameBit0},
    {NWAdvControl::Number, cornetui::IDC_INITIAL_GSQ_COUNT_EDIT, &NWAdvValues::gsqCount, 1, 50},
    {NWAdvControl::Number, cornetui::IDC_INITIAL_GSQ_TIME_EDIT, &NWAdvValues::gsqTime, 5, 600},
    {NWAdvControl::Number, cornetui::IDC_STEADY_STATE_GSQ_EDIT, &NWAdvValues::gsqSteady, 5, 600},
};

// Control and help id pairs ended by 0, 0; every frame-type check shares the frame-type group's
// help id.
constexpr DWORD kNWAdvEthXHelp[] = {cornetui::IDC_ENABLE_CHECKSUMS,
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
                                    cornetui::IDC_ETHERNET_802_2,
                                    6606,
                                    cornetui::IDC_ETHERNET_802_3,
                                    6606,
                                    cornetui::IDC_ETHERNET_TYPE_II,
                                    6606,
                                    cornetui::IDC_ETHERNET_SNAP,
                                    6606,
                                    0,
                                    0};

// Referenced, not copied, by the dialog, so it lives at namespace scope for the whole program.
const NWAdvLayout kNWAdvEthXLayout{cornetui::IDD_NW_ADV_ETHX, NWAdvKind::EthernetExtended, kNWAdvEthXControls,
                                   kNWAdvEthXHelp};

}  // namespace

NWAdvEthX::NWAdvEthX(CWnd* parent) : NWAdvDialog(kNWAdvEthXLayout, parent) {}

}  // namespace wf::netui
