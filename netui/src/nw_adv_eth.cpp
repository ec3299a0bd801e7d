/*
 * Builds the plain Ethernet dialog from three static tables. The control table binds controls to
 * NWAdvValues fields, the help table pairs controls with help ids, and the layout ties both to the
 * IDD_NW_ADV_ETH template and NWAdvKind::Ethernet. NWAdvDialog does all the work from the layout,
 * so changing what the dialog shows means editing these tables and the template together.
 */
#include "nw_adv_eth.h"
#include "cornetui_ids.h"

namespace wf::netui {
namespace {

// Exchange follows table order. Each frame-type check names the FrameTypes bit that advancedRecord
// sets from it, e.g. 802.2 and SNAP checked gives 0x0C. The directed and broadcast SAP checks
// become Sap bits 0x01 and 0x02.
constexpr NWAdvControl kNWAdvEthControls[] = {
    {NWAdvControl::Check, cornetui::IDC_BROADCAST_SAPS, &NWAdvValues::broadcastSaps},
    {NWAdvControl::Check, cornetui::IDC_DIRECTED_SAPS, &NWAdvValues::directedSaps},
    {NWAdvControl::Check, cornetui::IDC_ETHERNET_802_2, &NWAdvValues::frameBit2},
    {NWAdvControl::Check, cornetui::IDC_ETHERNET_802_3, &NWAdvValues::frameBit1},
    {NWAdvControl::Check, cornetui::IDC_ETHERNET_SNAP, &NWAdvValues::frameBit3},
    {NWAdvControl::Check, cornetui::IDC_ETHERNET_TYPE_II, &NWAdvValues::frameBit0},
};

// Pairs of control id and help id, returned by GetHelpIDs and ended by the 0, 0 pair. The
// frame-type group and all four frame-type checks share one help id.
constexpr DWORD kNWAdvEthHelp[] = {cornetui::IDC_SERVICE_ADVERTISING_GROUP,
                                   6600,
                                   cornetui::IDC_DIRECTED_SAPS,
                                   6601,
                                   cornetui::IDC_BROADCAST_SAPS,
                                   6602,
                                   1137,
                                   6603,
                                   cornetui::IDC_FRAME_TYPE_GROUP,
                                   6606,
                                   cornetui::IDC_ETHERNET_802_2,
                                   6606,
                                   cornetui::IDC_ETHERNET_802_3,
                                   6606,
                                   cornetui::IDC_ETHERNET_TYPE_II,
                                   6606,
                                   cornetui::IDC_ETHERNET_SNAP,
                                   6606,
                                   2,
                                   5005,
                                   0,
                                   0};

// NWAdvDialog keeps only a reference to this layout, so it must be a namespace-scope object that
// outlives every dialog built from it.
const NWAdvLayout kNWAdvEthLayout{cornetui::IDD_NW_ADV_ETH, NWAdvKind::Ethernet, kNWAdvEthControls,
                                  kNWAdvEthHelp};

}  // namespace

NWAdvEth::NWAdvEth(CWnd* parent) : NWAdvDialog(kNWAdvEthLayout, parent) {}

}  // namespace wf::netui
