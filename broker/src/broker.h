#pragma once
// The broker of this process, its one composition root: every part the
// exports reach lives here, and each module reaches its part through it.
// The first use attaches the library (its shared tables are mapped then, not
// when the program starts); made then and never destroyed:
// detach runs after the library's static destructors, and transport and
// port threads may still run while the process ends. The trace sink is not
// a part: it is a process-wide service the port reader also uses alone.
#include <atomic>
#include <list>

#include "alerts.h"
#include "bidi.h"
#include "broker_state.h"
#include "dispatcher.h"
#include "handle_table.h"
#include "local_ports.h"
#include "mail_client.h"
#include "printer_list.h"
#include "transports.h"
#include "workers.h"

namespace wf::bce {

struct Broker {
  static Broker& instance();

  BrokerState state;  // every process: primary or not, registration, named objects
  // What requests reach in the primary: null for the product's table, else
  // the newest of the tables tests put in place, each kept, since a request
  // under way may still read the one it found.
  std::atomic<const Workers*> workers{nullptr};
  std::list<Workers> testWorkers;
  MailClient mail;    // a secondary's side of the request channel
  HandleTable handles;  // mapped by every process, so it outlives any primary
  // The primary's parts.
  PrimaryChannel primary;
  TransportTable transports;
  PrinterList printers;
  LocalPortTable localPorts;
  AlertQueue alerts;
  StatusPoll statusPoll;
};

}  // namespace wf::bce
