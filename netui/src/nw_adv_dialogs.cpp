/*
 * Describes the four NetWare advanced dialogs as data: control lists and help tables are built at
 * compile time from shared pieces. Each dialog's constructor hands its layout to NWAdvDialog.
 * joined concatenates fixed arrays in argument order, which fixes the exchange order of controls
 * and the listing order of help. helpIds flattens pairs and appends the 0, 0 terminator. The
 * extended forms swap the plain SAP boxes for packet and SAP switches and add the GSQ numbers.
 */
#include "nw_adv_dialogs.h"

#include <array>
#include <cstddef>

#include "cornetui_ids.h"

namespace wf::netui {
namespace {

using namespace cornetui;

// The parts in order, as one array.
template <class T, std::size_t... N>
constexpr std::array<T, (N + ...)> joined(const T (&... parts)[N]) {
  // Value-initialized, then each part is copied in after the previous one. The size is the sum of
  // the parts' lengths, so joined(kSaps, kEthernetFrames) gives 6 controls with the two SAP boxes
  // first.
  std::array<T, (N + ...)> all{};
  std::size_t at = 0;
  (..., [&] {
    for (const T& item : parts) all[at++] = item;
  }());
  return all;
}

// One control id and its help topic.
struct HelpPair {
  DWORD control, topic;
};

// A help table as the dialogs give it: control and topic, then 0, 0.
template <std::size_t N>
constexpr std::array<DWORD, 2 * N + 2> helpIds(const std::array<HelpPair, N>& pairs) {
  // N pairs become 2N+2 values, and the last two stay 0 from value-initialization to end the
  // table. kEthHelp joins 3+1+1+4+1 = 10 pairs, so it has 22 entries.
  std::array<DWORD, 2 * N + 2> ids{};
  for (std::size_t i = 0; i < N; ++i) {
    ids[2 * i] = pairs[i].control;
    ids[2 * i + 1] = pairs[i].topic;
  }
  return ids;
}

// Controls, in exchange order.
constexpr NWAdvControl kSaps[] = {
    {NWAdvControl::Check, IDC_BROADCAST_SAPS, &NWAdvValues::broadcastSaps},
    {NWAdvControl::Check, IDC_DIRECTED_SAPS, &NWAdvValues::directedSaps},
};
// Used by both extended dialogs in place of kSaps.
constexpr NWAdvControl kPacketAndSaps[] = {
    {NWAdvControl::Check, IDC_ENABLE_CHECKSUMS, &NWAdvValues::checksums},
    {NWAdvControl::Check, IDC_ENABLE_PACKET_SIGNING, &NWAdvValues::packetSigning},
    {NWAdvControl::Check, IDC_ENABLE_SAPS, &NWAdvValues::sapsEnabled},
};
// Each frame-type box is bound to one frameBit member; the list order is not the bit order.
constexpr NWAdvControl kEthernetFrames[] = {
    {NWAdvControl::Check, IDC_ETHERNET_802_2, &NWAdvValues::frameBit2},
    {NWAdvControl::Check, IDC_ETHERNET_802_3, &NWAdvValues::frameBit1},
    {NWAdvControl::Check, IDC_ETHERNET_SNAP, &NWAdvValues::frameBit3},
    {NWAdvControl::Check, IDC_ETHERNET_TYPE_II, &NWAdvValues::frameBit0},
};
// The same four frameBit members as Ethernet, bound to the Token Ring boxes.
constexpr NWAdvControl kTokenRingFrames[] = {
    {NWAdvControl::Check, IDC_TR, &NWAdvValues::frameBit0},
    {NWAdvControl::Check, IDC_TR_SNAP, &NWAdvValues::frameBit2},
    {NWAdvControl::Check, IDC_TR_SNAP_SOURCE, &NWAdvValues::frameBit3},
    {NWAdvControl::Check, IDC_TR_SOURCE_ROUTED, &NWAdvValues::frameBit1},
};
constexpr NWAdvControl kGsqStart[] = {
    {NWAdvControl::Number, IDC_INITIAL_GSQ_COUNT_EDIT, &NWAdvValues::gsqCount, 1, 50},
    {NWAdvControl::Number, IDC_INITIAL_GSQ_TIME_EDIT, &NWAdvValues::gsqTime, 5, 600},
};
constexpr NWAdvControl kGsqSteady[] = {
    {NWAdvControl::Number, IDC_STEADY_STATE_GSQ_EDIT, &NWAdvValues::gsqSteady, 5, 600},
};
constexpr NWAdvControl kBroadcastRoute[] = {
    {NWAdvControl::Radio, IDC_SINGLE_ROUTES_BROADCAST, &NWAdvValues::broadcastRoute},
};

constexpr auto kEthControls = joined(kSaps, kEthernetFrames);
constexpr auto kEthXControls = joined(kPacketAndSaps, kEthernetFrames, kGsqStart, kGsqSteady);
constexpr auto kTRControls = joined(kBroadcastRoute, kSaps, kTokenRingFrames);
// The order here is the exchange order: the extended Token Ring dialog exchanges its broadcast
// radio between the start and steady GSQ settings.
constexpr auto kTRXControls =
    joined(kPacketAndSaps, kGsqStart, kBroadcastRoute, kGsqSteady, kTokenRingFrames);

// Help, in the order the dialogs list it.
constexpr HelpPair kSapHelp[] = {
    {IDC_SERVICE_ADVERTISING_GROUP, 6600}, {IDC_DIRECTED_SAPS, 6601}, {IDC_BROADCAST_SAPS, 6602}};
// Shared by both extended dialogs; the group boxes come after their controls.
constexpr HelpPair kExtendedHelp[] = {
    {IDC_ENABLE_CHECKSUMS, 6028},      {IDC_ENABLE_PACKET_SIGNING, 6027},
    {IDC_ENABLE_SAPS, 6021},           {IDC_INITIAL_GSQ_COUNT_EDIT, 6024},
    {IDC_INITIAL_GSQ_TIME_EDIT, 6023}, {IDC_STEADY_STATE_GSQ_EDIT, 6025},
    {IDC_FRAME_TYPE_GROUP, 6606},      {IDC_SERVICE_ADVERTISING_GROUP, 6020},
    {IDC_GSQ_SETTINGS_GROUP, 6022},    {IDC_PACKET_SETTINGS_GROUP, 6026}};
// Every frame-type box shares the group's topic.
constexpr HelpPair kFrameGroupHelp[] = {{IDC_FRAME_TYPE_GROUP, 6606}};
constexpr HelpPair kEthernetFrameHelp[] = {{IDC_ETHERNET_802_2, 6606},
                                           {IDC_ETHERNET_802_3, 6606},
                                           {IDC_ETHERNET_TYPE_II, 6606},
                                           {IDC_ETHERNET_SNAP, 6606}};
constexpr HelpPair kTokenRingFrameHelp[] = {
    {IDC_TR, 6606}, {IDC_TR_SOURCE_ROUTED, 6606}, {IDC_TR_SNAP, 6606}, {IDC_TR_SNAP_SOURCE, 6606}};
constexpr HelpPair kBroadcastHelp[] = {
    {IDC_BROADCAST_TYPE_GROUP, 6603}, {IDC_SINGLE_ROUTES_BROADCAST, 6604}, {IDC_ALL_ROUTES_BROADCAST, 6605}};
constexpr HelpPair kExtendedBroadcastHelp[] = {
    {IDC_BROADCAST_TYPE_GROUP, 6029}, {IDC_SINGLE_ROUTES_BROADCAST, 6030}, {IDC_ALL_ROUTES_BROADCAST, 6031}};
// The plain dialogs' SAP button (no symbol of its own) and their Cancel.
constexpr HelpPair kSapButtonHelp[] = {{1137, 6603}};
// Only the plain dialogs list Cancel.
constexpr HelpPair kCancelHelp[] = {{IDCANCEL, 5005}};

constexpr auto kEthHelp =
    helpIds(joined(kSapHelp, kSapButtonHelp, kFrameGroupHelp, kEthernetFrameHelp, kCancelHelp));
constexpr auto kEthXHelp = helpIds(joined(kExtendedHelp, kEthernetFrameHelp));
constexpr auto kTRHelp =
    helpIds(joined(kSapHelp, kBroadcastHelp, kFrameGroupHelp, kTokenRingFrameHelp, kCancelHelp));
constexpr auto kTRXHelp = helpIds(joined(kExtendedHelp, kExtendedBroadcastHelp, kTokenRingFrameHelp));

// The help arrays are namespace-scope constants, so the pointers from data() stay valid for the
// program's life.
const NWAdvLayout kEthLayout{IDD_NW_ADV_ETH, NWAdvKind::Ethernet, kEthControls, kEthHelp.data()};
const NWAdvLayout kEthXLayout{IDD_NW_ADV_ETHX, NWAdvKind::EthernetExtended, kEthXControls, kEthXHelp.data()};
const NWAdvLayout kTRLayout{IDD_NW_ADV_TR, NWAdvKind::TokenRing, kTRControls, kTRHelp.data()};
const NWAdvLayout kTRXLayout{IDD_NW_ADV_TRX, NWAdvKind::TokenRingExtended, kTRXControls, kTRXHelp.data()};

}  // namespace

// Each constructor only picks its layout.
NWAdvEth::NWAdvEth(CWnd* parent) : NWAdvDialog(kEthLayout, parent) {}
NWAdvEthX::NWAdvEthX(CWnd* parent) : NWAdvDialog(kEthXLayout, parent) {}
NWAdvTR::NWAdvTR(CWnd* parent) : NWAdvDialog(kTRLayout, parent) {}
NWAdvTRX::NWAdvTRX(CWnd* parent) : NWAdvDialog(kTRXLayout, parent) {}

}  // namespace wf::netui
