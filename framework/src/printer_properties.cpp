/*
 * Shows a printer's properties for the PrinterProperties call. The call asks the spooler for the
 * printer's name, port and driver. It then passes the request to the installed
 * PrinterPropertiesService if there is one, or else to a read-only Qt dialog.
 * ScriptedPrinterProperties installs itself as that service when constructed and puts back the
 * previous one when destroyed, so nested instances must end in reverse order.
 */
#include "framework/printer_properties.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>

#include <atomic>
#include <cstdint>

#include "gui_thread.h"
#include "platform/spooler.h"
#include "wnd_widget.h"

namespace wf::fw {
namespace {

std::atomic<PrinterPropertiesService*> gInstalledPropertiesService{nullptr};

BOOL showQtDialog(const PrinterPropertiesRequest& request) {
  // Widgets can only be made on the GUI thread, so from any other thread the call reports failure
  // and shows nothing.
  if (!isGuiThread()) return FALSE;
  QDialog dialog(widgetOf(request.parent));
  dialog.setWindowTitle(QString::fromStdString(request.name) + QStringLiteral(" Properties"));
  auto* form = new QFormLayout(&dialog);
  // Read-only: the texts can be selected and copied, never changed.
  for (const auto& [label, text] : {std::pair{"Printer:", &request.name}, std::pair{"Port:", &request.port},
                                    std::pair{"Driver:", &request.driver}}) {
    auto* value = new QLabel(QString::fromStdString(*text), &dialog);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(QString::fromLatin1(label), value);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  form->addRow(buttons);
  // Close is the only button and it rejects; the call returns TRUE however the dialog ends.
  dialog.exec();
  return TRUE;
}

}  // namespace

PrinterPropertiesService* installPrinterPropertiesService(PrinterPropertiesService* service) {
  // Returns the service that was replaced, so the caller can put it back; installing nullptr
  // brings back the built-in Qt dialog.
  return gInstalledPropertiesService.exchange(service);
}

ScriptedPrinterProperties::ScriptedPrinterProperties()
    : Scripted(TRUE), previous_(installPrinterPropertiesService(this)) {}

ScriptedPrinterProperties::~ScriptedPrinterProperties() {
  installPrinterPropertiesService(previous_);
}

}  // namespace wf::fw

BOOL PrinterProperties(HWND parent, HANDLE printer) {
  // The HANDLE carries the spooler's printer handle as an integer value.
  const auto handle = static_cast<wf::spool::PrinterHandle>(reinterpret_cast<std::uintptr_t>(printer));
  wf::fw::PrinterPropertiesRequest request;
  request.parent = parent;
  // A handle the spooler does not know fails here, before any dialog shows.
  if (wf::spool::spooler().getPrinterIdentity(handle, request.name, request.port, request.driver) !=
      wf::spool::kSuccess)
    return FALSE;
  if (wf::fw::PrinterPropertiesService* service = wf::fw::gInstalledPropertiesService.load())
    return service->show(request);
  return wf::fw::showQtDialog(request);
}
