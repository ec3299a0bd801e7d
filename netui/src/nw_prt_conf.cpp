/*
 * Lists the printers of one print server and adds, deletes or opens them. Each session first
 * writes the print server's name as item kItemNwPrintServer, then reads or writes printer records
 * under protocol 1 through the broker binding. List lines are the printers' text form, parsed back
 * with parsePrinterLine whenever a number or record is needed. Add writes the new record and then
 * runs Modify, which opens NWPrtQueues for that printer. OK and Cancel release the binding.
 */
#include "nw_prt_conf.h"

#include <array>

#include "broker_binding.h"
#include "cornetui_ids.h"
#include "framework/ddx.h"
#include "notices.h"
#include "nw_blocks.h"
#include "nw_prt_queues.h"

namespace wf::netui {
namespace {

constexpr UINT kPrtConfProtocol = 1;
constexpr DWORD kPrtConfHelp[] = {2,
                                  5005,
                                  cornetui::IDC_MODIFY_PRINTERS,
                                  0,
                                  cornetui::IDC_DELETE_PRINTER,
                                  0,
                                  cornetui::IDC_PRINTERS_LIST,
                                  0,
                                  cornetui::IDC_PRINT_SERVER_EDIT,
                                  0,
                                  cornetui::IDC_PRINTERS_LABEL,
                                  0,
                                  cornetui::IDC_PRINT_SERVER_GROUP,
                                  0,
                                  0,
                                  0};

// Empty when nothing is selected or when the selected line does not parse as a printer.
std::optional<NWPrinter> selectedPrinter(const CListBox& list) {
  const int selected = list.GetCurSel();
  if (selected < 0) return std::nullopt;
  CString line;
  list.GetText(selected, line);
  return parsePrinterLine(line.str());
}

}  // namespace

// Example: {1, 2, 4} gives 3, since position 3 holds 4; {1, 2, 3} gives 4, and an empty list gives
// 1. A repeated number yields the position it pushes along, so {1, 1, 2} gives 2.
int nextPrinterNumber(const std::vector<int>& sortedNumbers) {
  for (std::size_t p = 1; p <= sortedNumbers.size(); ++p)
    if (sortedNumbers[p - 1] != static_cast<int>(p)) return static_cast<int>(p);
  return static_cast<int>(sortedNumbers.size()) + 1;
}

IMPLEMENT_DYNAMIC(NWPrtConf, CWFDialog)
BEGIN_MESSAGE_MAP(NWPrtConf, CWFDialog)
ON_BN_CLICKED(cornetui::IDC_ADD_PRINTER, OnAdd)
ON_BN_CLICKED(cornetui::IDC_MODIFY_PRINTERS, OnModify)
ON_BN_CLICKED(cornetui::IDC_DELETE_PRINTER, OnDelete)
END_MESSAGE_MAP()

NWPrtConf::NWPrtConf(CWnd* parent) : CWFDialog(cornetui::IDD_NW_PRT_CONF, parent) {}

const DWORD* NWPrtConf::GetHelpIDs() {
  return kPrtConfHelp;
}

void NWPrtConf::DoDataExchange(CDataExchange* dx) {
  CWFDialog::DoDataExchange(dx);
  DDX_Control(dx, cornetui::IDC_PRINTERS_LIST, m_printers);
  DDX_Text(dx, cornetui::IDC_PRINT_SERVER_EDIT, m_strPrintServer);
  DDV_MaxChars(dx, m_strPrintServer, 47);
}

// Reuses the loaded broker module when there is one, and otherwise loads it again.
bool NWPrtConf::bind() {
  return broker().module || LoadBceFunctions();
}

bool NWPrtConf::selectPrintServer() {
  // The name is laid into a zero-initialised array of kNWNameBytes, and the whole array is sent as
  // the item.
  std::array<char, kNWNameBytes> name{};
  putNWName(name.data(), name.size(), m_strPrintServer.str());
  return bind() && BceSetNetInfoRetry(m_nPrinter, kPrtConfProtocol, wf::net::kItemNwPrintServer, name.data(),
                                      static_cast<USHORT>(name.size()), this);
}

BOOL NWPrtConf::OnInitDialog() {
  const BOOL result = CWFDialog::OnInitDialog();
  // Opened from the print-server dialog, which holds the binding already.
  if (!bind()) {
    EndDialog(IDCANCEL);
    return result;
  }
  // The wait notice is hidden afterwards only when this call reported showing it.
  const bool shown = ShowWaitUpdate(this) == 1;
  bool filled = selectPrintServer();
  if (filled) {
    m_printers.ResetContent();
    filled = BceGetNetInfoRetry(m_nPrinter, kPrtConfProtocol, wf::net::kItemNwNoData14, nullptr, nullptr,
                                &collectPrinterRecord, this);
    // The collected records are taken even after a failed read, so none are left over for the next
    // read. They are added to the list only when the read succeeded.
    for (const auto& record : takePrinterRecords())
      if (filled) m_printers.AddString(printerLine(printerOf(record)).c_str());
  }
  if (shown) HideWaitUpdate();
  // On any failure the binding is released and the dialog is cancelled.
  if (!filled) {
    FreeBceFunctions();
    EndDialog(IDCANCEL);
  }
  return result;
}

void NWPrtConf::OnDelete() {
  const auto printer = selectedPrinter(m_printers);
  if (!printer) return;
  const auto record = printerRecord(*printer);
  // The line is removed only after the adapter accepted the deletion.
  if (bind() && BceSetNetInfoRetry(m_nPrinter, kPrtConfProtocol, wf::net::kItemNwNoData16, record.data(),
                                   static_cast<USHORT>(record.size()), this))
    m_printers.DeleteString(static_cast<UINT>(m_printers.GetCurSel()));
}

void NWPrtConf::OnModify() {
  const auto printer = selectedPrinter(m_printers);
  if (!printer) return;
  const auto record = printerRecord(*printer);
  const bool chosen =
      selectPrintServer() && BceSetNetInfoRetry(m_nPrinter, kPrtConfProtocol, wf::net::kItemNwNoData14,
                                                record.data(), static_cast<USHORT>(record.size()), this);
  // Released whether or not the writes went through; NWPrtQueues binds again when it opens.
  FreeBceFunctions();
  if (!chosen) return;
  NWPrtQueues queues(this);
  queues.m_nPrinter = m_nPrinter;
  queues.m_strPrintServer = m_strPrintServer;
  queues.m_strPrinter = printerLine(*printer).c_str();
  queues.DoModal();
}

void NWPrtConf::OnAdd() {
  std::vector<int> numbers;
  for (int i = 0; i < m_printers.GetCount(); ++i) {
    CString line;
    m_printers.GetText(i, line);
    if (const auto printer = parsePrinterLine(line.str())) numbers.push_back(printer->number);
  }
  std::sort(numbers.begin(), numbers.end());
  // The new printer takes the first free number and the adapter login name given by the caller.
  const NWPrinter printer{nextPrinterNumber(numbers), m_strNewPrinterName.str()};
  const auto record = printerRecord(printer);
  // A printer that was not added is not selected either.
  if (!bind() ||
      !BceSetNetInfoRetry(m_nPrinter, kPrtConfProtocol, wf::net::kItemNwNoData15, record.data(),
                          static_cast<USHORT>(record.size()), this) ||
      !BceSetNetInfoRetry(m_nPrinter, kPrtConfProtocol, wf::net::kItemNwNoData14, record.data(),
                          static_cast<USHORT>(record.size()), this))
    return;
  // Selected so that OnModify, which works on the selection, opens the new printer's queues at
  // once.
  m_printers.SetCurSel(m_printers.AddString(printerLine(printer).c_str()));
  OnModify();
}

void NWPrtConf::OnOK() {
  CWnd* ok = GetDlgItem(IDOK);
  // A disabled OK button also stops Enter from closing the dialog.
  if (ok && !ok->IsWindowEnabled()) return;
  FreeBceFunctions();
  EndDialog(IDOK);
}

void NWPrtConf::OnCancel() {
  FreeBceFunctions();
  EndDialog(IDCANCEL);
}

}  // namespace wf::netui
