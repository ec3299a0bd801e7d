/*
 * Shows the queue dialog for one printer. The base runs with printerConfiguration true, so it has
 * no server combo and reads no print server name, and this dialog adds the printer's line in an
 * edit. The title places the first three characters of that line, "007" for "007: LASER", between
 * two loaded strings.
 */
#include "nw_prt_queues.h"

#include "cornetui_ids.h"
#include "framework/ddx.h"

namespace wf::netui {
namespace {

constexpr int kPrinterNumberChars = 3;

}  // namespace

IMPLEMENT_DYNAMIC(NWPrtQueues, NWQueues)

NWPrtQueues::NWPrtQueues(CWnd* parent) : NWQueues(cornetui::IDD_NW_PRT_QUEUES, parent, true) {}

void NWPrtQueues::DoDataExchange(CDataExchange* dx) {
  NWQueues::DoDataExchange(dx);
  DDX_Text(dx, cornetui::IDC_QUEUE_PRINTER_EDIT, m_strPrinter);
  DDV_MaxChars(dx, m_strPrinter, 47);
}

BOOL NWPrtQueues::OnInitDialog() {
  const BOOL result = NWQueues::OnInitDialog();
  if (!opened()) {
    EndDialog(IDCANCEL);
    return result;
  }
  CString start, end, shown;
  start.LoadString(cornetui::IDS_PRINTER_CONFIG_TITLE_START);
  end.LoadString(cornetui::IDS_PRINTER_CONFIG_TITLE_END);
  GetDlgItemText(cornetui::IDC_QUEUE_PRINTER_EDIT, shown);
  CString title = start;
  title += shown.str().substr(0, kPrinterNumberChars).c_str();
  title += end;
  SetWindowText(title);
  return result;
}

}  // namespace wf::netui
