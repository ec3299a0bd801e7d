#pragma once
// The alert types the icon itself knows: the rows of its base alert states.
#include "common/printer_icon.h"
#include "wfguidll_ids.h"
#include "wfresdll_ids.h"

namespace wf::prtgui {

struct BaseAlertRow {
  UINT alertId;
  UINT nameString;
};
// In the order of the icon's base alert states.
inline constexpr BaseAlertRow kBaseAlerts[CWFPrinterIcon::kBaseAlertCount] = {
    {6102, wfresdll::IDS_COVER_OPEN},
    {6103, wfguidll::IDS_DOOR_OPEN},
    {6118, wfguidll::IDS_OPERATOR_INTERVENTION_REQUIRED},
    {6113, wfguidll::IDS_PAPER_OUT},
    {6117, wfguidll::IDS_TRAY_EMPTY},
    {6104, wfguidll::IDS_PAPER_JAM},
    {6106, wfguidll::IDS_PAPER_JAM_DUPLEX_UNIT},
    {6107, wfguidll::IDS_PAPER_JAM_OUTPUT_AREA},
    {6105, wfguidll::IDS_PAPER_JAM_INPUT_AREA},
    {6108, wfguidll::IDS_PAPER_JAM_ENVELOPE_FEEDER},
    {6116, wfguidll::IDS_TONER_LOW},
    {6226, wfguidll::IDS_PRINTER_WARNING},
    {6135, wfguidll::IDS_PRINTER_WARNING},
    {6114, wfguidll::IDS_OUTPUT_BIN_FULL},
    {6115, wfguidll::IDS_SERVICE_REQUESTED},
    {21, wfguidll::IDS_INPUT_PROBLEM},
    {22, wfguidll::IDS_OUTPUT_PROBLEM},
    {23, wfguidll::IDS_PAPER_JAM_OTHER},
    {24, wfguidll::IDS_SUPPLIES_PROBLEM},
    {20, wfguidll::IDS_PRINTER_NEEDS_ATTENTION},
    {25, wfguidll::IDS_SERVICE_PROBLEM},
    {6001, wfresdll::IDS_OFFLINE}};

}  // namespace wf::prtgui
