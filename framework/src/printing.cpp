/*
 * Connects the framework's print dialog and printer device contexts to Qt printing. CPrintDialog
 * builds a PrintDialogRequest and passes it to the installed PrintDialogService, which is
 * QtPrintDialog or a ScriptedPrintDialog, and keeps the PrinterChoice that comes back.
 * CreatePrinterDC turns a choice into a DC state that owns a QtPrintTarget. The CDC document calls
 * then drive that target in order: StartDoc, then pairs of StartPage and EndPage, then EndDoc or
 * AbortDoc. Fields in the state track whether a document and a page are open.
 */
#include "framework/printing.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <atomic>

#include "dc_state.h"
#include "framework/wnd.h"
#include "platform/trace.h"
#include "wnd_widget.h"

IMPLEMENT_DYNAMIC(CPrintDialog, CObject)

namespace wf::fw {
namespace {

// Stays null until a service is installed; until then CPrintDialog::run cancels at once.
std::atomic<PrintDialogService*> gInstalled{nullptr};

class QtPrintTarget : public PrintTarget {
 public:
  // HighResolution makes drawing coordinates follow the printer's resolution, not the screen's.
  explicit QtPrintTarget(const PrinterChoice& choice) : printer_(QPrinter::HighResolution) {
    // An output file takes priority over a device name, and printing then goes to a PDF at that
    // path.
    if (!choice.outputFile.empty()) {
      printer_.setOutputFormat(QPrinter::PdfFormat);
      printer_.setOutputFileName(QString::fromStdString(choice.outputFile));
    } else {
      printer_.setPrinterName(QString::fromStdString(choice.deviceName));
    }
    // Without full-page mode the painter's origin is the corner of the printable area, inside the
    // page margins.
    printer_.setFullPage(false);
  }
  QPaintDevice* device() override { return &printer_; }
  bool begin(QPainter& painter, const std::string& name) override {
    printer_.setDocName(QString::fromStdString(name));
    return painter.begin(&printer_);
  }
  // Qt opens the first page when painting begins, so only later pages need newPage; StartPage
  // relies on this.
  bool newPage() override { return printer_.newPage(); }
  bool finish(QPainter& painter) override { return painter.end(); }
  void abort(QPainter& painter) override {
    printer_.abort();
    painter.end();
  }

 private:
  QPrinter printer_;
};

PrinterChoice choiceOf(const QPrinterInfo& info) {
  PrinterChoice choice;
  choice.deviceName = info.printerName().toStdString();
  choice.driverName = info.makeAndModel().toStdString();
  // The port is Qt's location text, which can be empty.
  choice.portName = info.location().toStdString();
  return choice;
}

}  // namespace

PrintDialogService* installPrintDialogService(PrintDialogService* service) {
  return gInstalled.exchange(service);
}

PrintDialogResult QtPrintDialog::run(const PrintDialogRequest& request) {
  PrintDialogResult result;
  // PD_RETURNDEFAULT asks for the default printer without showing a dialog; if there is no default
  // printer, the result is returned as constructed.
  if (request.flags & PD_RETURNDEFAULT) {
    QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull()) return result;
    result.answer = IDOK;
    result.printer = choiceOf(info);
    return result;
  }
  QPrinter printer;
  if (!request.suggestedFile.empty())
    printer.setOutputFileName(QString::fromStdString(request.suggestedFile));
  // The current choice's file replaces the suggested file; without a file, its device is
  // preselected.
  if (!request.current.outputFile.empty())
    printer.setOutputFileName(QString::fromStdString(request.current.outputFile));
  else if (!request.current.deviceName.empty())
    printer.setPrinterName(QString::fromStdString(request.current.deviceName));
  printer.setCopyCount(request.current.copies);
  QPrintDialog dialog(&printer, widgetOf(request.owner));
  if (request.flags & PD_NOPAGENUMS) dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
  if (request.flags & PD_NOSELECTION) dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
  // Any ending other than Accepted returns the result as constructed, which the caller reads as a
  // cancel.
  if (dialog.exec() != QDialog::Accepted) return result;
  result.answer = IDOK;
  result.printer.deviceName = printer.printerName().toStdString();
  result.printer.copies = printer.copyCount();
  // When printing to a file, the device is reported as "PDF" and the file path is also used as the
  // port; the driver stays empty.
  if (printer.outputFormat() == QPrinter::PdfFormat) {
    result.printer.deviceName = "PDF";
    result.printer.outputFile = printer.outputFileName().toStdString();
    result.printer.portName = result.printer.outputFile;
    return result;
  }
  // For a real printer, the driver and port come from Qt's printer info; a name Qt does not know
  // leaves both empty.
  QPrinterInfo info = QPrinterInfo::printerInfo(printer.printerName());
  if (!info.isNull()) {
    result.printer.driverName = info.makeAndModel().toStdString();
    result.printer.portName = info.location().toStdString();
  }
  return result;
}

ScriptedPrintDialog::ScriptedPrintDialog()
    : Scripted(PrintDialogResult{}), previous_(installPrintDialogService(this)) {}
ScriptedPrintDialog::~ScriptedPrintDialog() {
  installPrintDialogService(previous_);
}

}  // namespace wf::fw

HDC CreatePrinterDC(const wf::fw::PrinterChoice& printer) {
  // A choice with neither a device nor a file gets no DC. Otherwise the State pointer itself is
  // returned as the HDC.
  if (printer.deviceName.empty() && printer.outputFile.empty()) return nullptr;
  auto* state = new CDC::State(CDC::State::Target::Printer);
  state->print = std::make_unique<wf::fw::QtPrintTarget>(printer);
  return state;
}

int CDC::StartDoc(LPCSTR docName) {
  State* state = wf::fw::dcState(m_hDC);
  // Fails when the DC has no print target, or when a document is already open because a painter
  // exists.
  if (!state || !state->print || state->printPainter) return -1;
  auto painter = std::make_unique<QPainter>();
  if (!state->print->begin(*painter, docName ? docName : "")) {
    wf::platformTrace("framework: the printer would not start a document");
    return -1;
  }
  state->printPainter = std::move(painter);
  state->inPage = false;
  // pagesEnded counts EndPage calls since StartDoc; StartPage uses it to tell the first page from
  // later ones.
  state->pagesEnded = 0;
  return 1;
}

int CDC::StartPage() {
  State* state = wf::fw::dcState(m_hDC);
  if (!state || !state->printPainter || state->inPage) return -1;
  // Example: after two EndPage calls, the third StartPage calls newPage; the first StartPage calls
  // nothing, since begin opened that page.
  if (state->pagesEnded > 0 && !state->print->newPage()) return -1;
  state->inPage = true;
  return 1;
}

int CDC::EndPage() {
  State* state = wf::fw::dcState(m_hDC);
  if (!state || !state->printPainter || !state->inPage) return -1;
  state->inPage = false;
  ++state->pagesEnded;
  return 1;
}

int CDC::EndDoc() {
  State* state = wf::fw::dcState(m_hDC);
  if (!state || !state->printPainter) return -1;
  const bool done = state->print->finish(*state->printPainter);
  // The painter is dropped whether or not finish succeeded, so StartDoc can run again even after a
  // failed EndDoc.
  state->printPainter.reset();
  state->inPage = false;
  return done ? 1 : -1;
}

int CDC::AbortDoc() {
  State* state = wf::fw::dcState(m_hDC);
  if (!state || !state->printPainter) return -1;
  state->print->abort(*state->printPainter);
  state->printPainter.reset();
  state->inPage = false;
  return 1;
}

// ---- CPrintDialog ----

CPrintDialog::CPrintDialog(BOOL printSetupOnly, DWORD flags, CWnd* parent) : parent_(parent) {
  // A print-setup-only dialog adds PD_PRINTSETUP to the caller's flags.
  m_pd.Flags = flags | (printSetupOnly ? PD_PRINTSETUP : 0);
}

int CPrintDialog::run(DWORD flags) {
  wf::fw::PrintDialogService* service = wf::fw::gInstalled.load();
  if (!service) {
    wf::platformTrace("framework: no print dialog service");
    return IDCANCEL;
  }
  wf::fw::PrintDialogRequest request;
  request.owner = parent_ ? parent_->m_hWnd : 0;
  request.flags = flags;
  request.fromPage = m_pd.nFromPage;
  request.toPage = m_pd.nToPage;
  request.current = choice_;
  request.current.copies = m_pd.nCopies;
  request.suggestedFile = suggested_;
  wf::fw::PrintDialogResult result = service->run(request);
  if (result.answer != IDOK) return IDCANCEL;
  choice_ = result.printer;
  // Stores at least one copy: a choice with 0 or a negative copy count stores 1.
  m_pd.nCopies = static_cast<WORD>(std::max(1, choice_.copies));
  m_pd.hDC = (flags & PD_RETURNDC) ? CreatePrinterDC() : nullptr;
  return IDOK;
}

int CPrintDialog::DoModal() {
  // PD_RETURNDEFAULT is stripped so the dialog always shows; GetDefaults adds the flag so that
  // nothing shows.
  return run(m_pd.Flags & ~PD_RETURNDEFAULT);
}

BOOL CPrintDialog::GetDefaults() {
  return run(m_pd.Flags | PD_RETURNDEFAULT) == IDOK;
}
