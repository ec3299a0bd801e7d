// Transport binding: loading by file name, the table of entry points, the
// exports that forward to the transports, and the transports' event callback.
#include "transports.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stop_token>
#include <vector>

#include "bidi.h"
#include "broker.h"
#include "broker_state.h"
#include "broker_timeouts.h"
#include "named_lock.h"
#include "platform/clock.h"
#include "platform/module.h"
#include "platform/start_failure.h"
#include "platform/thread.h"
#include "platform/version_info.h"
#include "registration.h"
#include "trace.h"
#include "workers.h"

namespace wf::bce {

namespace {

// Pairs a transport's library file name with the description its version record carries; kFiles is
// indexed by transport index.
struct TransportFile {
  const char* fileName;
  const char* description;
};

// Index order is NetWare 0, IP 1, IPX 2, CorLink 3, peer 4, the same indices networkBitOf and the
// entry table use.
constexpr TransportFile kFiles[kNetTransports] = {
    {netTransportName(BCE_NET_NETWARE)->part, "NetWare Net DLL"},
    {netTransportName(BCE_NET_IP)->part, "IP Net DLL"},
    {netTransportName(BCE_NET_IPX)->part, "CorIPX Net DLL"},
    {netTransportName(BCE_NET_CORLINK)->part, "CorLink Net DLL"},
    {netTransportName(BCE_NET_PEER)->part, "Peer-to-Peer DLL"},
};

// Version records list the transports as NetWare, CorLink, IP, IPX, peer.
constexpr int kVersionOrder[kNetTransports] = {0, 3, 1, 2, 4};
// Describe entry 0 of the version records, which stands for the broker's own library.
constexpr const char* kOwnDescription = "Binary Communications Encapsulator - BCE";
constexpr const char* kOwnFileName = "CORBCE.DLL";

// The first transport of the mask in the order NetWare, IP, IPX, CorLink, peer; -1 when none.
int firstTransportOf(std::uint32_t netMask) {
  // Indices are tried upward, so the lowest wins: a mask holding the IP and CorLink bits gives 1,
  // and a mask with no transport bit gives -1.
  for (int i = 0; i < kNetTransports; ++i)
    if (netMask & networkBitOf(i)) return i;
  return -1;
}

// The printer's port id on transport i; -1 for no such printer or no port there.
int portIdOn(std::uint32_t handle, int i) {
  // The list lock is held only for the lookup; the handle is cut to 16 bits before it is searched.
  PrinterListLock lock;
  const PrinterEntry* e = printerList().findByHandle(static_cast<std::uint16_t>(handle));
  return e && e->on(networkBitOf(i)) ? e->portIds[i] : -1;
}

std::uint16_t versionWord(const VersionInfo& v) {
  const std::uint32_t third = v.fileVersionLS >> 16, fourth = v.fileVersionLS & 0xFFFF;
  const std::uint32_t major = v.fileVersionMS >> 16, minor = v.fileVersionMS & 0xFFFF;
  const std::uint32_t word = (third << 8) | fourth;
  return static_cast<std::uint16_t>(word ? word : (major << 8) | minor);
}

// Reads the version of the transport's library where findModuleFile locates it; otherwise a
// value-initialized VersionRead is returned.
VersionRead versionOfTransport(int index) {
  const auto file = findModuleFile(kFiles[index].fileName);
  return file ? readVersionInfo(*file) : VersionRead{};
}

// dladdr on one of this library's own functions yields the path of the loaded library that holds
// the broker; without a path the result is a value-initialized VersionRead.
VersionRead ownVersion() {
  Dl_info info{};
  if (!::dladdr(reinterpret_cast<const void*>(&BceGetVersionMF), &info) || !info.dli_fname) return {};
  return readVersionInfo(info.dli_fname);
}

// The whole buffer is zeroed and at most size-1 characters copied, so the text is always
// terminated: with size 8, "CORBCE.DLL" becomes "CORBCE.".
void copyText(char* to, std::size_t size, const char* from) {
  std::memset(to, 0, size);
  std::strncpy(to, from, size - 1);
}

// Serves both version entry kinds; sizeof on each array member bounds the copy.
template <typename Entry>
void describe(Entry& e, const char* description, const char* fileName) {
  copyText(e.description, sizeof e.description, description);
  copyText(e.fileName, sizeof e.fileName, fileName);
}

// Only these five bits enter eventCallbacks; other connection bits, such as the local one, are
// masked out wherever this is applied.
constexpr std::uint32_t kTransportBits =
    BCE_NET_NETWARE | BCE_NET_IP | BCE_NET_IPX | BCE_NET_CORLINK | BCE_NET_PEER;

// Runs on the registration thread. It gathers the transports that have printers, drops the
// callback bits of the rest, registers or unregisters with each loaded transport, then sets the
// bits of those with printers.
void registerEventCallbacks() {
  GlobalInLock lock;
  TransportTable& t = transportTable();
  std::uint32_t present = 0;
  {
    PrinterListLock listLock;
    PrinterList& list = printerList();
    for (const PrinterEntry* e = list.first(); e; e = list.next(e)) present |= e->info.connections;
    // Cleared while the list lock is still held, as the table's rule requires, so a pass under the
    // list lock never sees the bit of a transport about to be unregistered.
    t.eventCallbacks &= present;
  }
  for (int i = 0; i < kNetTransports; ++i) {
    const NetEntryPoints& f = t.nets[i].fn;
    // An unloaded transport is skipped here, yet its bit is still set below if a printer names it,
    // so its printers do not wait for a callback that cannot come.
    if (!t.nets[i].loaded) continue;
    if (present & networkBitOf(i)) {
      if (f.NetRegisterCallback) f.NetRegisterCallback(&NetEventCallback);
    } else if (f.NetUnregisterCallback) {
      f.NetUnregisterCallback();
    }
  }
  // Bits are set only after the registrations above, so a reader that sees one finds the callback
  // already in place.
  t.eventCallbacks |= present & kTransportBits;
  startStatusPoll();
}

}  // namespace

// The table lives in the Broker singleton, one per process.
TransportTable& transportTable() {
  return Broker::instance().transports;
}

// Any index outside 0-4, the local ports' 5 included, gives null.
const char* transportFileName(int index) {
  return index >= 0 && index < kNetTransports ? kFiles[index].fileName : nullptr;
}

// Out-of-range index fails; an already loaded transport returns at once. A failed load leaves the
// entry unloaded, so the next call tries again.
int LoadNetDll(int index) {
  if (index < 0 || index >= kNetTransports) return BCE_FAIL;
  TransportEntry& t = transportTable().nets[index];
  if (t.loaded) return BCE_OK;
  // A reason an earlier primary's copy gave no longer holds; this copy's
  // start may give its own.
  clearStartFailure(kFiles[index].fileName);
  ModuleHandle module = loadModule(kFiles[index].fileName);
  if (!module) {
    bceTrace("LoadLibrary(%s) failed\n", kFiles[index].fileName);
    // A refused attach said why itself where it had to; a library that did
    // not load (missing, damaged, cut short) ran nothing that could.
    if (!moduleLoadRefusedAttach()) tellStartFailure(kFiles[index].fileName, moduleLoadFailure());
    return BCE_FAIL;
  }
  bceTrace("LoadLibrary(%s) worked\n", kFiles[index].fileName);
  // Module and entry points are stored before loaded is set, all under the caller's GlobalInLock,
  // so no reader sees loaded with unbound entry points.
  t.module = module;
  t.fn = bindNetEntryPoints(module);
  t.loaded = true;
  // Exit destroys a library's static objects in reverse order of loading, so
  // the broker's threads must be stopped by a handler registered after this
  // transport came in; otherwise a dispatcher may still call into it.
  std::atexit([] { detachBroker(); });
  return BCE_OK;
}

// The printers are marked stale even when the transport is not loaded or has no NetEnumerate and
// so no thread starts.
void startEnumeration(int index) {
  GlobalInLock lock;
  TransportTable& t = transportTable();
  if (t.enumerationRunning[index]) return;
  markStale(index);
  // Copied under the lock so the thread can call it without the lock; a loaded transport's entry
  // points never change.
  const NetEnumerateFn enumerate = t.nets[index].fn.NetEnumerate;
  if (!t.nets[index].loaded || !enumerate) return;
  t.enumerationRunning[index] = true;
  // The enumeration itself runs without GlobalInLock; only the flag updates at its end take it,
  // and the bell rings after the lock is let go.
  t.enumerationThreads[index] = Thread("bce-enum", [index, enumerate](std::stop_token) {
    enumerate(&EnumCallback);
    {
      GlobalInLock done;
      TransportTable& table = transportTable();
      table.enumerationRunning[index] = false;
      // Set after the first finished enumeration and not cleared here.
      table.enumeratedOnce[index] = 1;
    }
    ringListingBell();
  });
}

// True when any transport of the mask is enumerating; a mask with no transport bit gives false.
bool enumerationRunning(std::uint32_t netMask) {
  GlobalInLock lock;
  const TransportTable& t = transportTable();
  for (int i = 0; i < kNetTransports; ++i)
    if ((netMask & networkBitOf(i)) && t.enumerationRunning[i]) return true;
  return false;
}

// The registration never runs on the caller's thread, so the caller does not wait on the
// transports' register calls.
void startCallbackRegistration() {
  transportTable().callbackRegistration.start(
      "bce-netcb", [](std::stop_token) { registerEventCallbacks(); }, BrokerThreadSlot::Start::AfterTheRunningOne);
}

// For connections IP|IPX with only IP heard, IPX is missing: it is added to unheard and the result
// is false. Non-transport bits never count as missing.
bool eventsHeard(const PrinterEntry& e, std::uint32_t& unheard) {
  const std::uint32_t missing = e.info.connections & kTransportBits & ~transportTable().eventCallbacks.load();
  unheard |= missing;
  return missing == 0;
}

// Bits already heard are dropped first, so no transport is registered twice through this call.
void registerEventCallbacksOf(std::uint32_t netBits) {
  GlobalInLock lock;
  TransportTable& t = transportTable();
  netBits &= kTransportBits & ~t.eventCallbacks.load();
  for (int i = 0; i < kNetTransports; ++i) {
    const NetEntryPoints& f = t.nets[i].fn;
    if ((netBits & networkBitOf(i)) && t.nets[i].loaded && f.NetRegisterCallback)
      f.NetRegisterCallback(&NetEventCallback);
  }
  // Set also where there is nothing to register: the printers must not wait for it.
  t.eventCallbacks |= netBits;
}

// Threads are moved out under the lock and joined without it: an enumeration takes GlobalInLock at
// its end, so joining under the lock would hold it back until the timeout.
void stopTransportCallers() {
  TransportTable& t = transportTable();
  // Each of these may start the next, so they end in this order.
  std::vector<Thread> enumerations;
  {
    GlobalInLock lock;
    for (Thread& e : t.enumerationThreads) enumerations.push_back(std::move(e));
  }
  for (Thread& e : enumerations) e.joinFor(timeouts::kShutdownJoin);
  t.callbackRegistration.end(timeouts::kShutdownJoin);
  takeStatusPollThread().joinFor(timeouts::kShutdownJoin);
}

// Only NetShutDown is cleared; with it null every later shutDownTransports skips every transport.
void forgetTransportShutdowns() {
  GlobalInLock lock;
  TransportTable& t = transportTable();
  for (int i = 0; i < kNetTransports; ++i) t.nets[i].fn.NetShutDown = nullptr;
}

// Function pointers are gathered under the lock and called without it. stillTelling uses bits by
// index (1u << i), not network bits.
void shutDownTransports(const ReleasesLeft& left) {
  std::vector<NetShutDownFn> shutdowns;
  {
    GlobalInLock lock;
    TransportTable& t = transportTable();
    for (int i = 0; i < kNetTransports; ++i) {
      if (!t.nets[i].loaded || !t.nets[i].fn.NetShutDown) continue;
      if (left.stillTelling & (1u << i)) {
        bceTrace("Transport %d still telling a printer: not shut down\n", i);
        continue;
      }
      shutdowns.push_back(t.nets[i].fn.NetShutDown);
    }
  }
  // Without a deadline each shutdown runs in turn on the caller's thread and is waited for in
  // full.
  if (!left.deadline) {
    for (NetShutDownFn shutDown : shutdowns) shutDown();
    return;
  }
  std::vector<Thread> running;
  for (NetShutDownFn shutDown : shutdowns) running.emplace_back("bce-netshut", [shutDown](std::stop_token) { shutDown(); });
  // The wait is recomputed per thread, so all share the one deadline: 300 ms left at scale 0.5
  // gives 600; a passed deadline gives a negative value, clamped to 0.
  for (Thread& thread : running)
    thread.joinFor(static_cast<std::uint32_t>(std::max(0.0, msUntil(*left.deadline) / timeScale())));
}

// fetch_add returns the old value, so the key is the new one. At 0xFFFF the sum 0x10000 truncates
// to 0, which is skipped; the counter has wrapped to 0, so the next pass yields 1.
std::uint16_t nextAlertKey() {
  std::atomic<std::uint16_t>& counter = transportTable().alertKey;
  std::uint16_t key;
  do key = static_cast<std::uint16_t>(counter.fetch_add(1) + 1);
  while (key == 0);
  return key;
}

// Called on a transport's thread. The kind's network bit picks the transport and the port id picks
// the printer; an unknown bit, port or code posts nothing. The return is 0 in every case.
std::int32_t NetEventCallback(std::uint32_t kind, std::uint32_t portId, std::uint32_t code, void* data) {
  const std::uint32_t bit = kind & BCE_NET_ALL_BITS;
  const int i = transportIndexOf(bit);
  if (i < 0 || i >= kNetTransports) return 0;
  PrinterListLock lock;
  PrinterList& list = printerList();
  PrinterEntry* e = list.findByPort(i, static_cast<std::int16_t>(portId));
  if (!e) return 0;
  std::uint32_t message = code;
  switch (code) {
    case NETEVENT_RENAMED: {
      if (!data) return 0;
      setName(e->names[i], static_cast<const char*>(data));
      const int twin = i == 2 ? 3 : i == 3 ? 2 : -1;  // IPX and CorLink name one adapter alike
      if (twin >= 0) setName(e->names[twin], static_cast<const char*>(data));
      list.reindex(*e);
      message = WM_BCE_PRINTER_CHANGED;
      break;
    }
    case NETEVENT_ADDRESS_CHANGED:
      if (!data) return 0;
      // Exactly sizeof node bytes are read from data; the transport must supply at least that
      // many.
      std::memcpy(e->info.node, data, sizeof e->info.node);
      list.reindex(*e);
      message = WM_BCE_PRINTER_CHANGED;
      break;
    // The printer stays listed with this transport's connection, port, names and reported flag
    // cleared; the posted message is the event code itself.
    case NETEVENT_REMOVED:
      e->info.connections &= ~bit;
      e->portIds[i] = -1;
      e->names[i].clear();
      e->secondNames[i].clear();
      e->reported[i] = 0;
      break;
    // Forwarded unchanged, with the code as the message.
    case NETEVENT_DISCONNECTED:
    case NETEVENT_RESYNC:
      break;
    default:
      return 0;
  }
  list.postToDelivered(*e, message, kind);
  return 0;
}

}  // namespace wf::bce

using wf::bce::copyName;
using wf::bce::describe;
using wf::bce::firstTransportOf;
using wf::bce::GlobalInLock;
using wf::bce::kFiles;
using wf::bce::kNetTransports;
using wf::bce::kOwnDescription;
using wf::bce::kOwnFileName;
using wf::bce::kVersionOrder;
using wf::bce::LoadNetDll;
using wf::bce::networkBitOf;
using wf::bce::ownVersion;
using wf::bce::portIdOn;
using wf::bce::PrinterEntry;
using wf::bce::printerList;
using wf::bce::PrinterListLock;
using wf::bce::TransportEntry;
using wf::bce::transportTable;
using wf::bce::TransportTable;
using wf::bce::versionOfTransport;
using wf::bce::versionWord;

// Tries to load every transport on each call, under GlobalInLock as LoadNetDll requires; the mask
// holds those loaded. A null netMask still returns BCE_OK.
int32_t BceGetNetsMF(uint32_t* netMask) {
  std::uint32_t mask = 0;
  {
    GlobalInLock lock;
    for (int i = 0; i < kNetTransports; ++i)
      if (LoadNetDll(i) == BCE_OK) mask |= networkBitOf(i);
  }
  if (netMask) *netMask = mask;
  return BCE_OK;
}

// Returns the bits of the parts filled, not a status: a null address or an unknown handle gives 0.
int32_t BceGetPrinterAddrMF(uint32_t handle, uint32_t netMask, NETADDRESS* address) {
  if (!address) return 0;
  std::int32_t filled = 0;
  GlobalInLock lock;
  // The entry read once, for every transport and the name: each printer a
  // window adds asks this.
  int ports[kNetTransports];
  char name[BCE_NAME_LENGTH];
  bool listed = false;
  {
    PrinterListLock listLock;
    const PrinterEntry* e = printerList().findByHandle(static_cast<std::uint16_t>(handle));
    for (int i = 0; i < kNetTransports; ++i) ports[i] = e && e->on(networkBitOf(i)) ? e->portIds[i] : -1;
    if (e) copyName(name, e->info.name);
    listed = e != nullptr;
  }
  TransportTable& t = transportTable();
  for (int i = 0; i < kNetTransports; ++i) {
    const std::uint32_t bit = networkBitOf(i);
    // A zero netMask selects every transport.
    if (netMask && !(netMask & bit)) continue;
    if (!t.nets[i].loaded || !t.nets[i].fn.NetGetSpecificAddr || ports[i] < 0) continue;
    t.nets[i].fn.NetGetSpecificAddr(static_cast<std::uint16_t>(ports[i]), address);
    filled |= static_cast<std::int32_t>(bit);
  }
  // The local name is given to any listed printer when the mask is zero or holds the local bit,
  // whether or not it has a local connection.
  if (listed && (!netMask || (netMask & BCE_NET_LOCAL))) {
    copyName(address->local, name);
    filled |= static_cast<std::int32_t>(BCE_NET_LOCAL);
  }
  return filled;
}

namespace {
// Port id to hand a transport for `handle`, or the broker's answer when there is none.
bool portFor(std::uint32_t handle, int i, std::uint16_t& port) {
  // Only the low 16 bits are compared; the workstation asks the transport with NET_NO_PORT.
  if ((handle & 0xFFFF) == BCE_WORKSTATION_HANDLE) {
    port = NET_NO_PORT;
    return true;
  }
  const int id = portIdOn(handle, i);
  if (id < 0) return false;
  port = static_cast<std::uint16_t>(id);
  return true;
}

constexpr std::int32_t kNoPortThere = 0xFFF8;  // NET_BADID as the 16-bit value callers see
}  // namespace

// Only the first transport of the mask is asked: a mask of IPX and peer goes to IPX alone. The
// transport's result is cut to 16 bits, so -1 reaches the caller as 0xFFFF; length is zeroed only
// on the broker's own answers.
int32_t BceGetNetInfoMF(uint32_t handle, uint32_t netMask, uint32_t infoCode, void* buffer, uint16_t* length,
                        BCENETITEMPROC itemProc) {
  // A call the broker answers itself returns no data.
  auto answer = [&](std::int32_t result) {
    if (length) *length = 0;
    return result;
  };
  const int i = firstTransportOf(netMask);
  if (i < 0) return answer(BCE_FAIL);
  GlobalInLock lock;
  const TransportEntry& t = transportTable().nets[i];
  if (!t.loaded || !t.fn.NetGetInfo) return answer(BCE_FAIL);
  std::uint16_t port;
  if (!portFor(handle, i, port)) return answer(kNoPortThere);
  const std::int32_t r =
      t.fn.NetGetInfo(port, static_cast<std::uint16_t>(infoCode), buffer, length, itemProc);
  return static_cast<std::uint16_t>(r);
}

// Same routing and 16-bit result as BceGetNetInfoMF, with no length to clear.
int32_t BceSetNetInfoMF(uint32_t handle, uint32_t netMask, uint32_t infoCode, const void* buffer,
                        uint16_t length) {
  const int i = firstTransportOf(netMask);
  if (i < 0) return BCE_FAIL;
  GlobalInLock lock;
  const TransportEntry& t = transportTable().nets[i];
  if (!t.loaded || !t.fn.NetSetInfo) return BCE_FAIL;
  std::uint16_t port;
  if (!portFor(handle, i, port)) return kNoPortThere;
  const std::int32_t r = t.fn.NetSetInfo(port, static_cast<std::uint16_t>(infoCode), buffer, length);
  return static_cast<std::uint16_t>(r);
}

// Entry 0 is the broker, entries 1-5 the transports in kVersionOrder: n=1 puts CorLink (3) in
// entries[2]. A transport whose file version is not found is loaded and asked NetGetVersion; the
// version stays 0 when that fails too.
int32_t BceGetVersionMF(BCEVERSION* version) {
  if (!version) return BCE_OK;
  std::memset(version, 0, sizeof *version);
  const wf::VersionRead own = ownVersion();
  if (own.status == wf::VersionStatus::Found) version->entries[0].version = versionWord(own.info);
  describe(version->entries[0], kOwnDescription, kOwnFileName);
  for (int n = 0; n < kNetTransports; ++n) {
    const int i = kVersionOrder[n];
    BCEVERSIONENTRY& entry = version->entries[n + 1];
    const wf::VersionRead v = versionOfTransport(i);
    if (v.status == wf::VersionStatus::Found) {
      entry.version = versionWord(v.info);
    } else {
      GlobalInLock lock;
      const TransportEntry& t = transportTable().nets[i];
      if (LoadNetDll(i) == BCE_OK && t.fn.NetGetVersion) entry.version = t.fn.NetGetVersion();
    }
    describe(entry, kFiles[i].description, kFiles[i].fileName);
  }
  return BCE_OK;
}

// Gives both 32-bit halves of each file version, with no fallback to loading: a version not found
// stays zero.
int32_t BceGetVersionExMF(BCEVERSIONEX* version) {
  if (!version) return BCE_OK;
  std::memset(version, 0, sizeof *version);
  auto fill = [](BCEVERSIONEXENTRY& entry, const wf::VersionRead& v, const char* description,
                 const char* file) {
    if (v.status == wf::VersionStatus::Found) {
      entry.fileVersionMS = v.info.fileVersionMS;
      entry.fileVersionLS = v.info.fileVersionLS;
    }
    describe(entry, description, file);
  };
  fill(version->entries[0], ownVersion(), kOwnDescription, kOwnFileName);
  for (int n = 0; n < kNetTransports; ++n) {
    const int i = kVersionOrder[n];
    fill(version->entries[n + 1], versionOfTransport(i), kFiles[i].description, kFiles[i].fileName);
  }
  return BCE_OK;
}

// Answers 1 for any argument.
int32_t BceIsUserAdminMF(uint32_t) {
  return 1;
}
