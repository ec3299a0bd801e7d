#pragma once
// The commands of a printer's pop-up menu. The icon builds the menu
// (CWFPrinterIcon::GetRtBtnPopup) and the main program's list view handles
// every entry, so both take the numbers from here. The entries that open a
// page are the view commands of common/notebook_messages.h.
#include "platform/win_types.h"
#include "wfguidll_ids.h"
#include "wfresdll_ids.h"

namespace wf::printer_menu {

constexpr UINT ID_TEST_PAGE = 32774;
constexpr UINT ID_REFRESH = 32778;
constexpr UINT ID_QUICK_SETUP_SEND = 32781;
constexpr UINT ID_DRIVER_PROPERTIES = 32783;
constexpr UINT ID_HELP_ON_ERROR = 32784;
constexpr UINT ID_ALERT_SETTINGS = 32795;
constexpr UINT ID_RENAME = 32832;
// Also entries of the window's Printer menu, named by the main program's resources.
using wfresdll::ID_COPY;
using wfresdll::ID_DELETE;
using wfresdll::ID_MOVE;
// The Download submenu, named by WFGUIDLL beside its texts.
using wfguidll::ID_DOWNLOAD_DEMO;
using wfguidll::ID_DOWNLOAD_FONT;
using wfguidll::ID_DOWNLOAD_OVERLAY;

}  // namespace wf::printer_menu
