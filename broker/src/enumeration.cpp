// Printer list exports: enumeration, printer information and names.
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "broker/corbce.h"
#include "broker_state.h"
#include "local_ports.h"
#include "named_lock.h"
#include "platform/clock.h"
#include "printer_list.h"
#include "registration.h"
#include "trace.h"
#include "transports.h"

using wf::bce::bceTrace;
using wf::bce::copyName;
using wf::bce::EnumCallback;
using wf::bce::enumerationRunning;
using wf::bce::eventsHeard;
using wf::bce::findLocalPrinter;
using wf::bce::forgetEndedPrograms;
using wf::bce::GlobalInLock;
using wf::bce::kIpSecondNameBit;
using wf::bce::kIpxSecondNameBit;
using wf::bce::kNetTransports;
using wf::bce::LoadNetDll;
using wf::bce::LocalScan;
using wf::bce::localScanRunning;
using wf::bce::NetEntryPoints;
using wf::bce::networkBitOf;
using wf::bce::PrinterEntry;
using wf::bce::printerList;
using wf::bce::PrinterList;
using wf::bce::PrinterListLock;
using wf::bce::refreshLocalPrinter;
using wf::bce::registerEventCallbacksOf;
using wf::bce::removeStalePrinters;
using wf::bce::startCallbackRegistration;
using wf::bce::startEnumeration;
using wf::bce::startSpoolerScan;
using wf::bce::stopEnumerationFlag;
using wf::bce::transportIndexOf;
using wf::bce::transportTable;

namespace {

// At most, after a pass that found nothing new while enumerations run.
constexpr std::uint32_t kPassPause = 500;
constexpr std::uint32_t kPassListWait = 2000;
constexpr std::uint32_t kPassSpacing = 2;  // after a pass that handed printers on

// Network bits in the order enumerations start.
constexpr int kStartOrder[] = {0, 3, 1, 2, 4};

struct Kind {
  std::uint32_t bit;
  const char* line;
};
constexpr Kind kKindLines[] = {
    {BCE_NET_NETWARE, "  - NetWare\n"},
    {BCE_NET_IP, "  - IP\n"},
    {BCE_NET_IPX, "  - CorIPX\n"},
    {BCE_NET_CORLINK, "  - CorLink\n"},
    {BCE_NET_PEER, "  - Peer To Peer\n"},
    {BCE_NET_LOCAL, "  - Local\n"},
    {BCE_NET_FORCE, "  - Forced Enumeration\n"},
};

// A local printer the running scan has yet to find again waits for its
// probe (or the scan's end): its finding would hand it to the callback twice.
bool awaitsItsProbe(const PrinterEntry& e) {
  return e.on(BCE_NET_LOCAL) && e.stale[wf::bce::kLocalSlot];
}

bool validApp(std::uint32_t appId) {
  return (appId & 0xFFFF) < BCE_MAX_APPS;
}

// Entries handed on per release of the list lock. Taking the lock again for
// each entry made the enumeration and a callback that calls back into the
// broker trade the lock once per printer, each trade a thread switch.
constexpr std::size_t kDeliveryBatch = 64;

// The application an enumeration hands printers to, under the registration
// it was asked in: once that registration is gone, so is the walk.
struct Recipient {
  unsigned app = 0;
  std::uint32_t registration = 0;
};

// Under the list lock.
Recipient recipientOf(unsigned app) {
  return {app, printerList().registrationOf(app)};
}

// Under the list lock: a printer marked for a registration that has gone
// would never reach the one that took its id.
bool registrationGone(const Recipient& to) {
  return printerList().registrationOf(to.app) != to.registration;
}

// Hands every entry `wanted` accepts and the application has not had yet to
// `proc`, a batch at a time with the list lock released around the calls;
// the batch's entries are pinned meanwhile, so their links are still good
// afterwards. Stops once the application registered again. Counts the calls.
template <typename Wanted>
int deliver(PrinterListLock& lock, PrinterEntry* from, Recipient to, BCEENUMPROC proc, bool honourStop,
            bool& stopped, Wanted wanted) {
  PrinterList& list = printerList();
  const unsigned app = to.app;
  int delivered = 0;
  std::vector<PrinterEntry*> batch;
  std::vector<PRTINFO> copies;
  batch.reserve(kDeliveryBatch);
  copies.reserve(kDeliveryBatch);
  for (PrinterEntry* e = from; e;) {
    if (registrationGone(to)) {
      stopped = true;
      break;
    }
    for (; e && batch.size() < kDeliveryBatch; e = list.next(e)) {
      if (e->apps[app].delivered || !wanted(*e)) continue;
      e->apps[app].delivered = 1;
      list.pin(*e);
      batch.push_back(e);
      copies.push_back(e->info);
    }
    if (batch.empty()) break;
    lock.unlock();
    std::this_thread::yield();
    std::size_t handed = 0;
    for (; handed < copies.size(); ++handed) {
      if (honourStop && stopEnumerationFlag().load()) {
        stopped = true;
        break;
      }
      const PRTINFO& copy = copies[handed];
      bceTrace("Enumerating to app, handle = %3d, Address=%02X%02X%02X%02X%02X%02X Connections = 0x%08lX\n",
               copy.handle, copy.node[0], copy.node[1], copy.node[2], copy.node[3], copy.node[4],
               copy.node[5], static_cast<unsigned long>(copy.connections));
      proc(&copy);
      ++delivered;
    }
    lock.relock();
    // Those a stop kept back are the application's still.
    for (std::size_t k = handed; k < batch.size(); ++k) list.offerAgain(*batch[k], app);
    PrinterEntry* last = batch.back();
    e = stopped ? nullptr : list.next(last);
    for (PrinterEntry* held : batch) list.unpin(*held);
    batch.clear();
    copies.clear();
  }
  return delivered;
}

// One search's matches, from the head, each once its transports' events are heard.
template <typename Wanted>
void deliverHeard(unsigned app, BCEENUMPROC proc, Wanted wanted) {
  bool stopped = false;
  std::optional<Recipient> to;
  for (int round = 0; round < 2; ++round) {
    std::uint32_t unheard = 0;
    {
      PrinterListLock lock;
      if (!to) to = recipientOf(app);
      deliver(lock, printerList().first(), *to, proc, false, stopped,
              [&](const PrinterEntry& e) { return wanted(e) && eventsHeard(e, unheard); });
    }
    if (!unheard || stopped) return;
    registerEventCallbacksOf(unheard);
  }
}

void clearDelivered(unsigned app, std::uint32_t bit) {
  PrinterListLock lock;
  PrinterList& list = printerList();
  for (PrinterEntry* e = list.first(); e; e = list.next(e))
    if (e->on(bit)) list.offerAgain(*e, app);
}

bool allZero(const std::uint8_t* p, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k)
    if (p[k]) return false;
  return true;
}

// Calls the transport's entry point under "bce_MutGlobalIn", loading it first; NET_FAIL when it has none.
template <typename Call>
std::int32_t withTransport(int index, Call call) {
  GlobalInLock lock;
  if (LoadNetDll(index) != BCE_OK) return NET_FAIL;
  return call(transportTable().nets[index].fn);
}

}  // namespace

int32_t BceEnumPrintersMF(uint32_t appId, uint32_t netMask, BCEENUMPROC proc) {
  bceTrace("EnumPrinters() called...\n");
  for (const Kind& k : kKindLines)
    if (netMask & k.bit) bceTrace("%s", k.line);
  if (!validApp(appId)) return BCE_OK;
  const unsigned app = appId & 0xFFFF;
  // A walk is when a primary hears of programs that ended unheard.
  forgetEndedPrograms();
  {
    GlobalInLock lock;
    for (int i = 0; i < kNetTransports; ++i)
      if (netMask & networkBitOf(i)) LoadNetDll(i);
  }
  for (int i : kStartOrder) {
    const std::uint32_t bit = networkBitOf(i);
    if (!(netMask & bit)) continue;
    bool once;
    {
      GlobalInLock lock;
      once = transportTable().enumeratedOnce[i] != 0;
    }
    if (once && !(netMask & BCE_NET_FORCE))
      clearDelivered(app, bit);
    else
      startEnumeration(i);
  }
  std::optional<LocalScan> scan;
  if (netMask & BCE_NET_LOCAL) scan.emplace(app, (netMask & BCE_NET_FORCE) != 0);

  stopEnumerationFlag().store(0);
  const std::uint32_t requested = netMask & 0xFFF;
  bool stopped = false;
  PrinterList::PassStart passStart;
  Recipient to;
  {
    PrinterListLock lock;
    printerList().watch(passStart);
    to = recipientOf(app);
  }
  bool wasScanning = true;
  std::uint32_t unheard = 0;
  for (bool firstPass = true; proc; firstPass = false) {
    // Printers the last pass held back go on once their transports' events are heard.
    if (unheard) registerEventCallbacksOf(unheard);
    const bool heldBack = unheard != 0;
    unheard = 0;
    // Judged before the pass: a report that lands during it is seen by the next one.
    const std::uint64_t rings = wf::bce::listingRings();
    const bool scanning = scan && !scan->done();
    const bool finished = !firstPass && !enumerationRunning(netMask) && !scanning;
    // From the head at first, once the scan let go the printers awaiting
    // their probes, after printers were held back, and to make sure at the
    // end; else from the earliest printer noted since the last pass.
    const bool wholeList = firstPass || finished || heldBack || (wasScanning && !scanning);
    wasScanning = scanning;
    int delivered = 0;
    {
      PrinterListLock lock(kPassListWait);
      if (lock.held()) {
        PrinterList& list = printerList();
        PrinterEntry* noted = list.takeEarliest(passStart);
        PrinterEntry* from = wholeList ? list.first() : noted ? list.liveFrom(*noted) : nullptr;
        if (from)
          // Nothing after a printer held back goes first: the printers keep the list's order.
          delivered = deliver(lock, from, to, proc, true, stopped, [&](const PrinterEntry& e) {
            return !unheard && e.on(requested) && !(scanning && awaitsItsProbe(e)) && eventsHeard(e, unheard);
          });
        if (noted) list.unpin(*noted);
        stopped = stopped || registrationGone(to);
      }
    }
    if (stopped || (finished && delivered == 0 && !unheard)) break;
    if (unheard) continue;
    // A printer is handed on as soon as it is listed or its probe ends, not
    // at the next pause's end; but while a transport reports printers one by
    // one, a pass for each would trade the list lock with it at every one.
    if (delivered == 0 && !finished)
      wf::bce::waitForListingPast(rings, kPassPause);
    else if (!finished)
      wf::sleepFor(kPassSpacing);
  }
  {
    PrinterListLock lock;
    printerList().unwatch(passStart);
  }
  scan.reset();  // its printers are all in the list before any is judged gone
  if (!stopped) {
    // Transport enumerations and local scans mark their printers stale as
    // they start under this lock: none starts between the look and the removal.
    GlobalInLock lock;
    if (!enumerationRunning(BCE_NET_ALL_BITS) && !localScanRunning()) removeStalePrinters();
  }
  if (netMask & BCE_NET_LOCAL) startSpoolerScan();
  startCallbackRegistration();
  return BCE_OK;
}

int32_t BceEnumSpecificMF(uint32_t appId, const NETADDRESS* address, BCEENUMPROC proc, uint32_t tryAll) {
  if (!address || !proc) return BCE_FAIL;
  if (!validApp(appId)) return 0;
  struct Part {
    int index;
    std::size_t offset, length, node;
  };
  static constexpr Part kParts[] = {{0, 0, 24, 4}, {1, 24, 112, 120}, {2, 136, 30, 136}, {3, 166, 92, 246}};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(address);
  std::uint32_t found = 0;
  std::uint8_t node[6] = {};
  for (const Part& part : kParts) {
    if (allZero(bytes + part.offset, part.length) || (found && !tryAll)) continue;
    const std::int32_t r = withTransport(part.index, [&](const NetEntryPoints& f) {
      return f.NetEnumSpecific ? f.NetEnumSpecific(address, &EnumCallback) : NET_FAIL;
    });
    if (r != NET_OKAY) continue;
    found |= networkBitOf(part.index);
    std::memcpy(node, bytes + part.node, sizeof node);
  }
  if (!found && !allZero(address->peer, sizeof address->peer)) {
    const std::int32_t r = withTransport(4, [&](const NetEntryPoints& f) {
      return f.NetEnumSpecific ? f.NetEnumSpecific(address, &EnumCallback) : NET_FAIL;
    });
    if (r == NET_OKAY) found = BCE_NET_PEER;
  }
  if (!found && address->local[0]) {
    found = BCE_NET_LOCAL;
    findLocalPrinter(appId & 0xFFFF,
                     std::string_view(address->local, ::strnlen(address->local, sizeof address->local)));
  }

  char peerName[BCE_NAME_LENGTH];
  copyName(peerName, reinterpret_cast<const char*>(address->peer));
  deliverHeard(appId & 0xFFFF, proc, [&](const PrinterEntry& e) {
    if (!e.on(found)) return false;
    if (found == BCE_NET_PEER) return std::strstr(e.info.name, peerName) != nullptr;
    return std::memcmp(e.info.node, node, sizeof node) == 0;
  });
  if (found == BCE_NET_LOCAL) startSpoolerScan();
  startCallbackRegistration();
  return static_cast<int32_t>(found);
}

int32_t BceEnumSpecificPortMF(uint32_t appId, uint32_t netBit, const void* portDescriptor, BCEENUMPROC proc) {
  if ((netBit != BCE_NET_IP && netBit != BCE_NET_IPX) || !portDescriptor || !proc) return BCE_FAIL;
  if (!validApp(appId)) return 0;
  const int i = transportIndexOf(netBit);
  const std::int32_t r = withTransport(i, [&](const NetEntryPoints& f) {
    return f.NetEnumSpecificPort ? f.NetEnumSpecificPort(portDescriptor, &EnumCallback) : NET_FAIL;
  });
  const std::string text(static_cast<const char*>(portDescriptor),
                         ::strnlen(static_cast<const char*>(portDescriptor), BCE_PORT_DESCRIPTOR_SIZE));
  const std::uint32_t secondBit = i == 1 ? kIpSecondNameBit : kIpxSecondNameBit;
  deliverHeard(appId & 0xFFFF, proc, [&](const PrinterEntry& e) {
    return e.on(netBit) && e.on(secondBit) && text == e.secondNames[i];
  });
  return r == NET_OKAY ? static_cast<int32_t>(netBit) : 0;
}

int32_t BceGetPrtInfoMF(uint32_t appId, uint32_t handle, PRTINFO* info, uint32_t refresh) {
  if (refresh && info) refreshLocalPrinter(appId, static_cast<std::uint16_t>(handle));
  PrinterListLock lock;
  PrinterEntry* e = printerList().findByHandle(static_cast<std::uint16_t>(handle));
  if (!e) return BCE_ERR_BAD_HANDLE;
  if (!info) return BCE_ERR_PRTINFO_NOT_WRITABLE;
  if (refresh) {
    e->summaryPending = 0;
    e->forgetSummary();
  }
  std::memcpy(info, &e->info, sizeof *info);
  bceTrace("Port: %s\n", e->info.name);
  bceTrace("Handle: %d\n", e->info.handle);
  return BCE_OK;
}

int32_t BceGetPrinterNameMF(uint32_t handle, uint32_t netBit, char* name, char* secondName) {
  PrinterListLock lock;
  const PrinterEntry* e = printerList().findByHandle(static_cast<std::uint16_t>(handle));
  if (!e) return BCE_ERR_BAD_HANDLE;
  const int i = transportIndexOf(netBit);
  if (i < 0 || !e->on(netBit)) return BCE_ERR_NOT_ON_NETWORK;
  if (name) copyName(name, e->names[i].c_str());
  if (secondName) copyName(secondName, e->secondNames[i].c_str());
  return BCE_OK;
}
