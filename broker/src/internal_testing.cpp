/*
 * Test hooks into the broker's internals: they replace the send-bidi worker, drop one printer's
 * summary or the whole printer list under the printer list lock, and pass through primary status,
 * own application ID, registration windows and NPA packet building.
 */
#include "broker/internal_testing.h"

#include "broker_state.h"
#include "npa.h"
#include "printer_list.h"
#include "workers.h"

namespace wf::bce::internal_testing {

void replaceSendBidiWorker(SendBidiWorker worker) {
  Workers replacement;
  // Only sendBidi is set; every other worker is whatever a default Workers holds.
  replacement.sendBidi = worker;
  setWorkersForTest(replacement);
}

void forgetSummary(std::uint16_t handle) {
  PrinterListLock lock;
  // A handle with no entry in the list is ignored.
  if (PrinterEntry* e = printerList().findByHandle(handle)) e->forgetSummary();
}

void clearPrinterList() {
  PrinterListLock lock;
  printerList().clear();
}

bool isPrimary() {
  return bce::isPrimary();
}

int ownAppId() {
  return bce::ownAppId();
}

std::uint32_t registrationWindow(unsigned appId) {
  return bce::registrationWindow(appId).load();
}

std::optional<std::string> requestPacket(std::uint32_t code, std::string_view data, std::size_t maxPacket) {
  return npa::buildRequest(code, data, true, maxPacket);
}

std::string printDataPacket(std::string_view chunk) {
  return npa::printDataPacket(chunk);
}

}  // namespace wf::bce::internal_testing
