#include "nw_prt_queues.h"

#include "framework/ddx.h"

namespace wf::netui {
namespace {

constexpr int kPrtQueuesTemplate = 2185;
constexpr int kPrtQueuesPrinter = 1110;
constexpr int kPrtQueuesTitleStart = 2143;
constexpr int kPrtQueuesTitleEnd = 2144;
constexpr int kPrinterNumberChars = 3;

}  // namespace

IMPLEMENT_DYNAMIC(NWPrtQueues, NWQueues)

NWPrtQueues::NWPrtQueues(CWnd* parent) : NWQueues(kPrtQueuesTemplate, parent, true) {}

void NWPrtQueues::DoDataExchange(CDataExchange* dx) {
  NWQueues::DoDataExchange(dx);
  DDX_Text(dx, kPrtQueuesPrinter, m_strPrinter);
  DDV_MaxChars(dx, m_strPrinter, 47);
}

BOOL NWPrtQueues::OnInitDialog() {
  const BOOL result = NWQueues::OnInitDialog();
  if (!opened()) {
    EndDialog(IDCANCEL);
    return result;
  }
  CString start, end, shown;
  start.LoadString(kPrtQueuesTitleStart);
  end.LoadString(kPrtQueuesTitleEnd);
  GetDlgItemText(kPrtQueuesPrinter, shown);
  CString title = start;
  title += shown.str().substr(0, kPrinterNumberChars).c_str();
  title += end;
  SetWindowText(title);
  return result;
}

}  // namespace wf::netui
