/*
 * Runs the transport's load, shutdown, discovery and workstation-level info calls through one
 * CorLinkTransport that owns its log, server table and discovery. start builds it, starts the log,
 * then wires the alert sink and discovery's dropped-server hook back to the transport. shutdown
 * runs once and ends waits, pipes, servers and then the log. getInfo and setInfo pass port items
 * to the port handlers and answer NET_NO_PORT items here.
 */
#include "corlink_transport.h"

#include <cstdio>

#include "cl_options.h"

namespace wf::corlink {

// Only 128 to 133 and 135 have names; any other code, 134 among them, logs as "Unknown Alert".
const char* noticeName(std::uint32_t code) {
  switch (code) {
    case 128:
      return "NETALERT_WFS_SHUTDOWN (ignoring)";
    case 129:
      return "NETALERT_INACTIVE";
    case 130:
      return "NETALERT_ACTIVATE";
    case 131:
      return "NETALERT_ASSOCIATE (ignoring)";
    case 132:
      return "NETALERT_DISASSOCIATE (ignoring)";
    case 133:
      return "NETALERT_QUEUE_STATUS (ignoring)";
    case 135:
      return "NETALERT_ADDRESS_CHANGE";
    default:
      return "Unknown Alert";
  }
}

// servers_ takes log_, and discovery_ takes both, so the members must stay declared as log_,
// servers_, discovery_ to be built before they are handed on.
CorLinkTransport::CorLinkTransport() : servers_(log_), discovery_(servers_, log_) {}

std::unique_ptr<CorLinkTransport> CorLinkTransport::start(std::string* error) {
  std::unique_ptr<CorLinkTransport> t(new CorLinkTransport());
  // A log that fails to start makes start return empty, which fails the load.
  if (!t->log_.start(prepareStartUpOptions(), error)) return nullptr;
  CorLinkTransport* self = t.get();
  // The sinks hold the raw transport pointer; the alert readers that call them are ended in
  // shutdown, which the destructor runs. The notice sink drops the server argument.
  t->servers_.setAlertSink(
      AlertSink{[self](ServerEntry& server, const std::optional<PortBlock>& port, const Bytes& data) {
                  self->deliver(server, port, data);
                },
                [self](ServerEntry&, std::uint32_t code, const std::optional<PortBlock>& port,
                       const Bytes& data) { self->notice(code, port, data); }});
  t->discovery_.setDropped([self](const std::string& server) { self->dropPorts(server); });
  t->log_.write(kLogLoad, {"CORCL32.DLL started\r\n"});
  return t;
}

CorLinkTransport::~CorLinkTransport() {
  shutdown();
}

void CorLinkTransport::shutdown() {
  // Only the first call proceeds, so the destructor after NetShutdown does nothing more.
  if (shutDown_.exchange(true)) return;
  stopping_.request_stop();
  log_.write(kLogLoad, {"CORCL32.DLL shutting down\r\n"});
  // Pipes are cancelled before the entries are cleared, so calls in flight end now instead of
  // holding their entries through a reply wait.
  servers_.cancelAll();
  servers_.clear();
  log_.stop();
}

EnumerationOptions CorLinkTransport::enumerationOptions() {
  std::lock_guard hold(optionsLock_);
  return options_;
}

bool CorLinkTransport::discover() {
  log_.write(kLogConnections, {"NetEnumerate() called\r\n"});
  const auto options = readEnumerationOptions(log_);
  // Options are stored only when read, so a failed read leaves the last enumeration's options for
  // enumerationOptions.
  if (options) {
    std::lock_guard hold(optionsLock_);
    options_ = *options;
  }
  if (!options) {
    log_.write(kLogLoad, {"Unable to read enumeration parameters from registry\r\n"});
    return false;
  }
  if (!discovery_.run(*options)) {
    log_.write(kLogConnections, {"Can not find any servers to connect to\r\n"});
    return false;
  }
  return true;
}

std::int32_t CorLinkTransport::getInfo(std::uint16_t portId, std::uint16_t item, void* buffer,
                                       std::uint16_t* length, NETITEMPROC proc) {
  // After shutdown every item, port or workstation, answers NET_FAIL.
  if (shutDown_) return NET_FAIL;
  if (portId != NET_NO_PORT) return portGetInfo(portId, item, buffer, length);
  switch (item) {
    case 135:
      return workstationAccess(buffer, length);
    case 2:
      return discovery_.getLists(proc);
    case 5:
      return discovery_.getFlags(buffer, length);
    default:
      return NET_BADID;
  }
}

std::int32_t CorLinkTransport::setInfo(std::uint16_t portId, std::uint16_t item, const void* buffer,
                                       std::uint32_t length) {
  if (shutDown_) return NET_FAIL;
  if (portId != NET_NO_PORT) return portSetInfo(portId, item, buffer, length);
  switch (item) {
    case 3:
      return discovery_.addName(buffer, length);
    case 4:
      return discovery_.removeName(buffer, length);
    case 5:
      return discovery_.setFlags(buffer, length);
    default:
      return NET_BADID;
  }
}

}  // namespace wf::corlink
