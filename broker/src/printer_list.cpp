/*
 * Keeps the primary's list of printers. EnumCallback takes each transport report, finds the entry
 * it belongs to by peer name, local name or address, and either merges into it or adds an entry
 * with a new or reserved handle. Entries form a doubly linked chain ordered by a sparse 64-bit
 * order, with side indexes by address key, peer key and handle. A removed entry stays linked while
 * pinned, until its last unpin frees it. While handles are shared, each indexed entry is published
 * to the HandleTable, and a takeover reserves the table's handles so re-reported printers get
 * theirs back. markStale and removeStalePrinters bracket an enumeration, and a counted bell wakes
 * delivery passes waiting for new reports.
 */
#include "printer_list.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "broker.h"
#include "broker/printer_identity.h"
#include "broker_state.h"
#include "local_ports.h"
#include "platform/clock.h"
#include "platform/window_messages.h"
#include "trace.h"

namespace wf::bce {

namespace {

// Mask of the network bits in a connections word: each transport bit from 0x1 to 0x800 lies inside
// it.
constexpr std::uint32_t kAnyBit = 0xFFF;
constexpr std::uint16_t kFirstComHandle = 51;
constexpr std::uint16_t kLastHandle = 0xFFFE;         // 0xFFFF names the workstation
// Room between neighbours' orders, so an entry can go between two without renumbering.
constexpr std::uint64_t kOrderStep = 1u << 16;

// Stops at the first NUL, or after BCE_NAME_LENGTH bytes when there is none, so an unterminated
// field is never read past its end.
std::string_view nameOf(const char (&name)[BCE_NAME_LENGTH]) {
  return {name, ::strnlen(name, BCE_NAME_LENGTH)};
}

// The captured-port bits of every transport's last report but `except`'s.
std::uint32_t otherCapturedBits(const PrinterEntry& e, int except) {
  std::uint32_t bits = 0;
  for (int i = 0; i < kTransportSlots; ++i)
    if (i != except) bits |= e.reported[i] & BCE_NET_LOCAL_PORT_BITS;
  return bits;
}

// Drops transport i's captured-port bits, keeping those another transport still reports.
void dropCapturedBits(PrinterEntry& e, int i) {
  // Non-port bits stay as they are. The port bits become the union of the other transports' last
  // reports, so a port bit only transport i reported is cleared.
  e.info.connections = (e.info.connections & ~BCE_NET_LOCAL_PORT_BITS) | otherCapturedBits(e, i);
}

// Only IP (slot 1) and IPX (slot 2) carry a second name, each with its own flag bit. Every other
// slot gives 0, which makes takeNames and markStale skip the second-name step.
std::uint32_t secondNameBit(int index) {
  return index == 1 ? kIpSecondNameBit : index == 2 ? kIpxSecondNameBit : 0;
}

// Second name and own-name rules shared by add and merge.
void takeNames(PrinterEntry& e, const NETPORTINFO& report, int i) {
  setName(e.names[i], report.portName);
  // An empty second name clears the kept one and its flag, so a name the transport stopped
  // reporting does not linger.
  if (const std::uint32_t bit = secondNameBit(i)) {
    if (report.secondName[0]) {
      setName(e.secondNames[i], report.secondName);
      e.info.connections |= bit;
    } else {
      e.secondNames[i].clear();
      e.info.connections &= ~bit;
    }
  }
  // The peer slot's port name and the local slot's second name become the entry's own name; other
  // transports leave info.name as it was.
  if (i == 4) copyName(e.info.name, report.portName);
  if (i == kLocalSlot) copyName(e.info.name, report.secondName);
}

// Keys of the handles kept after a takeover, made as findForReport matches
// a report (broker/printer_identity.h): every way the record can be told by.
std::vector<std::string> reservationKeys(const HandleRecord& r) {
  std::vector<std::string> keys;
  if ((r.networks & BCE_NET_PEER) && r.name[0])
    keys.push_back(identity::byPeerName(identity::fieldText(r.name)));
  if ((r.networks & BCE_NET_LOCAL) && r.name[0])
    keys.push_back(identity::byLocalName(identity::fieldText(r.name)));
  // Any network bit other than local also makes the record findable by address; a local-only
  // record gets no address key.
  if (r.networks & kAnyBit & ~BCE_NET_LOCAL)
    keys.push_back(identity::byAddress(r.node, r.adapterClass, r.portKind));
  return keys;
}

// A peer report names the printer in its port name, a local one in its second name.
std::string reportKey(const NETPORTINFO& report) {
  const auto& name = report.connections & BCE_NET_PEER ? report.portName : report.secondName;
  return identity::of(report.connections, identity::fieldText(name), report.node, report.adapterClass,
                      report.portKind);
}

// The name a peer report is matched by: the list's index and the table's
// record both take it from here.
const std::string& peerKeyOf(const PrinterEntry& e) {
  return e.names[4];
}

HandleRecord handleRecordOf(const PrinterEntry& e) {
  HandleRecord r;
  r.handle = e.info.handle;
  // Only the network bits go into the record. A peer printer is named by its peer key and any
  // other by its own name, matching the keys reservationKeys derives on a takeover.
  r.networks = e.info.connections & kAnyBit;
  std::memcpy(r.node, e.info.node, 6);
  r.adapterClass = e.info.adapterClass;
  r.portKind = e.info.portKind;
  copyName(r.name, e.on(BCE_NET_PEER) ? peerKeyOf(e).c_str() : e.info.name);
  return r;
}

// Takes the first character after the prefix, which must be 1-9: "COM3" gives 53, "LPT12" gives
// 11, and "LPT0" or "PRN" give 0. The match is case-sensitive.
std::uint16_t localHandleFor(std::string_view name) {
  auto digitAfter = [&](std::string_view prefix) -> int {
    if (name.size() > prefix.size() && name.starts_with(prefix) && name[prefix.size()] >= '1' &&
        name[prefix.size()] <= '9')
      return name[prefix.size()] - '0';
    return 0;
  };
  if (const int d = digitAfter("LPT")) return static_cast<std::uint16_t>(10 + d);
  if (const int d = digitAfter("COM")) return static_cast<std::uint16_t>(50 + d);
  return 0;
}

}  // namespace

int transportIndexOf(std::uint32_t netBit) {
  switch (netBit) {
    case BCE_NET_NETWARE:
      return 0;
    case BCE_NET_IP:
      return 1;
    case BCE_NET_IPX:
      return 2;
    case BCE_NET_CORLINK:
      return 3;
    case BCE_NET_PEER:
      return 4;
    case BCE_NET_LOCAL:
      return kLocalSlot;
    default:
      return -1;
  }
}

std::uint32_t networkBitOf(int index) {
  static constexpr std::uint32_t bits[kTransportSlots] = {BCE_NET_NETWARE, BCE_NET_IP,   BCE_NET_IPX,
                                                          BCE_NET_CORLINK, BCE_NET_PEER, BCE_NET_LOCAL};
  // An out-of-range index gives 0, and on(0) is false for every entry, so findByPort then finds
  // nothing.
  return index >= 0 && index < kTransportSlots ? bits[index] : 0;
}

void setName(std::string& to, const char* from) {
  // A null source gives an empty string. At most BCE_NAME_LENGTH - 1 characters are kept, so the
  // string always fits back into a terminated field.
  to.assign(from ? from : "", from ? ::strnlen(from, BCE_NAME_LENGTH - 1) : 0);
}

void copyName(char* to, const char* from) {
  const std::size_t n = from ? ::strnlen(from, BCE_NAME_LENGTH - 1) : 0;
  std::memcpy(to, from ? from : "", n);
  // Zero-fills the rest of the field, so the last byte is always NUL and no bytes of an earlier,
  // longer name remain.
  std::memset(to + n, 0, BCE_NAME_LENGTH - n);
}

PrinterEntry::~PrinterEntry() {
  // An entry that add gives up on after making its mutex is destroyed through its unique_ptr, so
  // that mutex is closed here too.
  if (mutex != kNoSyncHandle) closeSyncHandle(mutex);
}

// ---- List -----------------------------------------------------------------

struct PrinterList::Indexes {
  // Entries by key, each key's entries by insertion order: the first is the first match.
  std::unordered_map<std::string, std::map<std::uint64_t, PrinterEntry*>> byAddress, byPeer;
  // One slot for every 16-bit value, so a handle indexes it directly.
  std::vector<PrinterEntry*> byHandle = std::vector<PrinterEntry*>(0x10000, nullptr);
  std::set<std::uint16_t> handles;  // live entries' and those kept for printers not reported yet
  // Handles kept after a takeover, by report key, and each one's keys.
  std::unordered_map<std::string, std::uint16_t> reserved;
  // Lets claim erase every key a handle was reserved under in one step.
  std::map<std::uint16_t, std::vector<std::string>> reservedKeys;
  std::uint16_t above = 0;  // new network printers are numbered above it
  std::uint16_t aboveLocal = 0;  // and new other local names above this
};

PrinterList& printerList() {
  return Broker::instance().printers;
}

PrinterList::~PrinterList() {
  // clear unindexes each entry, so it must run before the Indexes are freed. With no entry ever
  // added, indexes_ is null and clear touches nothing.
  clear();
  delete indexes_;
}

PrinterEntry* PrinterList::first() const {
  PrinterEntry* e = head_;
  while (e && e->removed_) e = e->next_;
  return e;
}

PrinterEntry* PrinterList::next(const PrinterEntry* entry) const {
  // Follows next_ even from a removed entry, which stays linked while pinned; liveFrom relies on
  // this to resume a walk.
  PrinterEntry* e = entry->next_;
  while (e && e->removed_) e = e->next_;
  return e;
}

PrinterEntry* PrinterList::findByHandle(std::uint16_t handle) const {
  // Null before the first add or shareHandles, when no Indexes exist yet.
  return indexes_ ? indexes_->byHandle[handle] : nullptr;
}

PrinterEntry* PrinterList::findByPort(int index, std::int16_t portId) const {
  const std::uint32_t bit = networkBitOf(index);
  // A linear walk, as port ids have no index. The bit check matters: removeStalePrinters clears
  // the bit and resets the id to -1.
  for (PrinterEntry* e = first(); e; e = next(e))
    if (e->on(bit) && e->portIds[index] == portId) return e;
  return nullptr;
}

PrinterEntry* PrinterList::findForReport(const NETPORTINFO& report) const {
  if (report.connections & BCE_NET_PEER) {
    if (!indexes_ || !report.portName[0]) return nullptr;
    char name[BCE_NAME_LENGTH];
    // Copied through a terminated field so the key is cut exactly as setName cut peerKeyOf's.
    copyName(name, report.portName);
    auto it = indexes_->byPeer.find(std::string(nameOf(name)));
    // Each key's map is ordered by order_, so begin() is the earliest; two entries with one name
    // resolve to the older one.
    return it == indexes_->byPeer.end() ? nullptr : it->second.begin()->second;
  }
  if (report.connections & BCE_NET_LOCAL) {
    char name[BCE_NAME_LENGTH];
    copyName(name, report.secondName);
    if (!name[0]) return nullptr;
    // Local printers have no index. The walk compares the report's second name with each live
    // entry's own name, which takeNames set from that second name.
    for (PrinterEntry* e = first(); e; e = next(e))
      if (nameOf(e->info.name) == nameOf(name)) return e;
    return nullptr;
  }
  if (!indexes_) return nullptr;
  // The address key is stored for every entry, peer and local ones included, so a report from any
  // other transport can merge into a printer first seen elsewhere.
  auto it = indexes_->byAddress.find(identity::address(report.node, report.adapterClass, report.portKind));
  return it == indexes_->byAddress.end() ? nullptr : it->second.begin()->second;
}

std::uint16_t PrinterList::newHandle(const PrinterEntry& entry) const {
  const auto& handles = indexes_->handles;
  if (entry.on(BCE_NET_LOCAL)) {
    // An LPT or COM name has a fixed handle. When a live entry already holds it the result is 0
    // and add fails; no other number is taken.
    if (const std::uint16_t h = localHandleFor(nameOf(entry.info.name))) return indexes_->byHandle[h] ? 0 : h;
    auto it = handles.lower_bound(kFirstNetworkHandle - 1);
    std::uint16_t h = kFirstOtherLocalHandle;
    // Other local names get one above the highest handle below 100, at least 60, and above
    // aboveLocal. For example, handles {11, 60, 61, 101} give 62, and a result of 100 or more
    // gives 0.
    if (it != handles.begin() && *std::prev(it) >= kFirstOtherLocalHandle)
      h = static_cast<std::uint16_t>(*std::prev(it) + 1);
    if (indexes_->aboveLocal >= h) h = static_cast<std::uint16_t>(indexes_->aboveLocal + 1);
    return h < kFirstNetworkHandle - 1 ? h : 0;
  }
  const std::uint16_t highest =
      std::max(handles.empty() ? std::uint16_t{0} : *handles.rbegin(), indexes_->above);
  // Network printers get one above the highest handle in use, kept, or recorded in `above`, and
  // never below 101. A highest handle of 250 gives 251.
  if (highest < kFirstNetworkHandle) return kFirstNetworkHandle;
  if (highest < kLastHandle) return static_cast<std::uint16_t>(highest + 1);
  // Every network handle taken: say so without a walk over all of them, which
  // each further report of a full list would repeat.
  const auto firstNetwork = handles.lower_bound(kFirstNetworkHandle);
  const auto localCount = static_cast<std::size_t>(std::distance(handles.begin(), firstNetwork));
  // The difference is the count of network handles. More than 0xFFFE - 101 of them means all 65434
  // from 101 to 0xFFFE are taken, reserved ones included.
  if (handles.size() - localCount > std::size_t{kLastHandle} - kFirstNetworkHandle) return 0;
  // The top is taken: the lowest free network handle.
  std::uint32_t h = kFirstNetworkHandle;
  // Walks the network handles upward while they run consecutively from 101; the first gap is the
  // result.
  for (auto it = handles.lower_bound(kFirstNetworkHandle); it != handles.end() && *it == h; ++it) ++h;
  return h <= kLastHandle ? static_cast<std::uint16_t>(h) : 0;
}

std::uint16_t PrinterList::reservedFor(const NETPORTINFO& report) const {
  if (indexes_->reserved.empty()) return 0;
  auto it = indexes_->reserved.find(reportKey(report));
  // A reserved handle that a live entry already uses counts as none, so the report gets a new
  // number.
  if (it == indexes_->reserved.end() || indexes_->byHandle[it->second]) return 0;
  return it->second;
}

void PrinterList::claim(std::uint16_t handle) {
  // Only keys that still name this handle are erased: a key shared with an older record stays
  // reserved for that record.
  auto it = indexes_->reservedKeys.find(handle);
  if (it == indexes_->reservedKeys.end()) return;
  for (const std::string& key : it->second)
    if (auto r = indexes_->reserved.find(key); r != indexes_->reserved.end() && r->second == handle)
      indexes_->reserved.erase(r);
  indexes_->reservedKeys.erase(it);
}

void PrinterList::shareHandles(HandleTable* table, bool takeOver, HeldHandles held) {
  // Set before the null check, so a null table stops index and remove from publishing or
  // withdrawing.
  shared_ = table;
  if (!table) return;
  // Created here as well, because a takeover may come before any report.
  if (!indexes_) indexes_ = new Indexes;
  if (takeOver) {
    // New printers go above every handle another process may hold: those
    // published, and those handed to any process, which still hold when
    // the table cannot be read.
    const HandleTable::Contents contents = table->read();
    // For example, a table topping at 140 and a held 150 make new network printers start at 151.
    indexes_->above = std::max(contents.highest, held.network);
    indexes_->aboveLocal = held.otherLocal;
    for (const HandleRecord& r : contents.records) {
      // A handle that a live entry already has is not reserved.
      if (indexes_->byHandle[r.handle]) continue;
      indexes_->handles.insert(r.handle);
      auto keys = reservationKeys(r);
      // Two printers with one key: the older, lower handle is the one a report finds.
      for (const std::string& key : keys) indexes_->reserved.emplace(key, r.handle);
      indexes_->reservedKeys[r.handle] = std::move(keys);
    }
  }
  // Entries listed before sharing began are published now; index publishes those added later.
  for (PrinterEntry* e = first(); e; e = next(e)) table->publish(handleRecordOf(*e));
}

void PrinterList::index(PrinterEntry& e) {
  // Publishing on each index means reindex, after a node or name change, republishes the record.
  if (shared_) shared_->publish(handleRecordOf(e));
  // The keys are stored on the entry so unindex can still find them after info has changed.
  e.addressKey_ = identity::address(e.info.node, e.info.adapterClass, e.info.portKind);
  indexes_->byAddress[e.addressKey_].emplace(e.order_, &e);
  e.peerKey_ = peerKeyOf(e);
  if (!e.peerKey_.empty()) indexes_->byPeer[e.peerKey_].emplace(e.order_, &e);
}

void PrinterList::unindex(PrinterEntry& e) {
  auto drop = [&](auto& map, const std::string& key) {
    auto it = map.find(key);
    if (it == map.end()) return;
    it->second.erase(e.order_);
    // A key whose last entry goes is erased, so findForReport's begin() never lands on an empty
    // map.
    if (it->second.empty()) map.erase(it);
  };
  drop(indexes_->byAddress, e.addressKey_);
  if (!e.peerKey_.empty()) drop(indexes_->byPeer, e.peerKey_);
}

void PrinterList::reindex(PrinterEntry& e) {
  // A removed entry is out of every index and must not be published again.
  if (e.removed_) return;
  unindex(e);
  index(e);
}

PrinterEntry* PrinterList::add(const NETPORTINFO& report, int i) {
  if (!indexes_) indexes_ = new Indexes;
  auto e = std::make_unique<PrinterEntry>();
  e->info.flags = report.flags;
  e->portIds[i] = static_cast<std::int16_t>(report.portId);
  e->info.adapterClass = report.adapterClass;
  e->info.portKind = report.portKind;
  e->info.connections = report.connections;
  if (i != 0 && i != 3) e->info.connections |= kFirstReportedByOwnSide;
  e->reported[i] = report.connections;
  e->info.packetSize = kInitialPacketSize;
  takeNames(*e, report, i);
  std::memcpy(e->info.node, report.node, 6);
  e->mutex = createMutex("", false);
  // Returns before any handle is taken or the entry is linked; the unique_ptr frees it.
  if (e->mutex == kNoSyncHandle) return nullptr;
  e->info.handle = reservedFor(report);
  if (e->info.handle == 0) e->info.handle = newHandle(*e);
  if (e->info.handle == 0) {
    bceTrace("No handle left for printer \"%s\"\n", e->names[i].c_str());
    return nullptr;
  }
  // The reservation is spent once used, so a later printer with the same key cannot take this
  // handle.
  claim(e->info.handle);
  PrinterEntry* raw = e.release();
  // Linking assigns order_, which index and noteDeliverable both key on, so it must come first.
  link(*raw, laterPort(*raw));
  ++count_;
  indexes_->byHandle[raw->info.handle] = raw;
  indexes_->handles.insert(raw->info.handle);
  index(*raw);
  noteDeliverable(*raw);
  return raw;
}

void PrinterList::merge(PrinterEntry& e, const NETPORTINFO& report, int i) {
  e.stale[i] = 0;
  takeNames(e, report, i);
  std::memcpy(e.info.node, report.node, 6);
  e.info.flags = report.flags;
  e.portIds[i] = static_cast<std::int16_t>(report.portId);
  // This transport's earlier port bits are dropped, and other transports' bits survive through
  // their reported words. The new report's whole word is then ORed in, so merge never clears a
  // network bit.
  if (e.on(kAnyBit)) dropCapturedBits(e, i);
  e.info.connections |= report.connections;
  e.reported[i] = report.connections;
  // Every application is offered the printer again, and the kept summary is freed.
  for (auto& app : e.apps) app.delivered = 0;
  noteDeliverable(e);
  e.summaryPending = 0;
  e.forgetSummary();
  // Reindexed last, after node and names have changed, so the address and peer keys follow the
  // report.
  reindex(e);
}

void PrinterList::postToDelivered(const PrinterEntry& e, std::uint32_t message, std::uint32_t lParam) const {
  for (unsigned app = 0; app < BCE_MAX_APPS; ++app) {
    if (!e.apps[app].delivered) continue;
    if (const std::uint32_t window = registrationWindow(app).load())
      postMessage(window, message, e.info.handle, lParam);
  }
}

void PrinterList::remove(PrinterEntry& e) {
  if (e.removed_) return;
  postToDelivered(e, WM_BCE_PRINTER_REMOVED, BCE_PRINTER_DELETED);
  if (shared_) shared_->withdraw(e.info.handle);
  e.removed_ = true;
  unindex(e);
  indexes_->byHandle[e.info.handle] = nullptr;
  indexes_->handles.erase(e.info.handle);
  --count_;
  // byHandle and handles drop the entry at once, so its fixed LPT or COM handle can be given out
  // again. A pinned entry stays linked until its last unpin frees it.
  if (e.pins_ == 0) unlink(e);
}

PrinterEntry* PrinterList::laterPort(const PrinterEntry& e) const {
  const std::uint16_t handle = e.info.handle;
  if (handle < kFirstLocalHandle || handle > kLastLocalHandle) return nullptr;
  // The first live entry at a higher handle up to kLastLocalHandle is the one to insert before.
  for (std::uint16_t h = handle + 1; h <= kLastLocalHandle; ++h)
    if (PrinterEntry* later = indexes_->byHandle[h]) return later;
  return nullptr;
}

void PrinterList::link(PrinterEntry& e, PrinterEntry* before) {
  if (!before) {
    // A tail entry's order is kOrderStep above the last, leaving 65535 free orders between
    // neighbours.
    nextOrder_ += kOrderStep;
    e.order_ = nextOrder_;
    e.prev_ = tail_;
    (tail_ ? tail_->next_ : head_) = &e;
    tail_ = &e;
    return;
  }
  auto orderBefore = [&] { return before->prev_ ? before->prev_->order_ : 0; };
  // Orders fewer than two apart leave no integer between them, so all orders are spread out again
  // first, and orderBefore is read afresh.
  if (before->order_ - orderBefore() < 2) renumber();
  // The midpoint: with the previous entry at 65536 and `before` at 131072, the new entry gets
  // 98304; at the head the lower bound is 0.
  e.order_ = orderBefore() + (before->order_ - orderBefore()) / 2;
  e.prev_ = before->prev_;
  e.next_ = before;
  (before->prev_ ? before->prev_->next_ : head_) = &e;
  before->prev_ = &e;
}

void PrinterList::renumber() {
  for (PrinterEntry* e = head_; e; e = e->next_)
    if (!e->removed_) unindex(*e);
  nextOrder_ = 0;
  for (PrinterEntry* e = head_; e; e = e->next_) {
    nextOrder_ += kOrderStep;
    e->order_ = nextOrder_;
    if (!e->removed_) index(*e);
  }
}

void PrinterList::unlink(PrinterEntry& e) {
  (e.prev_ ? e.prev_->next_ : head_) = e.next_;
  (e.next_ ? e.next_->prev_ : tail_) = e.prev_;
  // Each caller reaches this only for a removed entry with no pins left.
  delete &e;
}

void PrinterList::watch(PassStart& start) {
  watches_.push_back(&start);
}

void PrinterList::unwatch(PassStart& start) {
  std::erase(watches_, &start);
  // A noted entry is pinned, so dropping the watch unpins it, which frees it if it was removed
  // meanwhile.
  if (PrinterEntry* noted = std::exchange(start.earliest, nullptr)) unpin(*noted);
}

PrinterEntry* PrinterList::takeEarliest(PassStart& start) {
  // The pin passes to the caller along with the entry.
  return std::exchange(start.earliest, nullptr);
}

void PrinterList::offerAgain(PrinterEntry& e, unsigned app) {
  e.apps[app].delivered = 0;
  noteDeliverable(e);
}

void PrinterList::registrationChanged(unsigned app) {
  ++registrations_[app];
  for (PrinterEntry* e = first(); e; e = next(e)) e->apps[app].delivered = 0;
}

void PrinterList::noteDeliverable(PrinterEntry& e) {
  for (PassStart* start : watches_) {
    // A watch keeps only its earliest entry, and an entry not before it is skipped. Otherwise the
    // new entry is pinned before the old note is unpinned, since unpinning a removed entry frees
    // it.
    if (start->earliest && start->earliest->order_ <= e.order_) continue;
    pin(e);
    if (PrinterEntry* later = std::exchange(start->earliest, &e)) unpin(*later);
  }
}

void PrinterList::pin(PrinterEntry& e) {
  ++e.pins_;
}

void PrinterList::unpin(PrinterEntry& e) {
  // Freeing happens only when remove has already run; a live entry just loses a pin.
  if (--e.pins_ == 0 && e.removed_) unlink(e);
}

void PrinterList::clear() {
  for (PrinterEntry* e = head_; e;) {
    // Read before the current entry may be freed. Pinned entries stay linked until their last
    // unpin.
    PrinterEntry* following = e->next_;
    if (!e->removed_) {
      e->removed_ = true;
      unindex(*e);
      indexes_->byHandle[e->info.handle] = nullptr;
      indexes_->handles.erase(e->info.handle);
      --count_;
    }
    if (e->pins_ == 0) unlink(*e);
    e = following;
  }
}

// ---- Reports --------------------------------------------------------------

std::uint16_t EnumCallback(const NETPORTINFO* report) {
  // A null report is ignored, and the transport is still told to go on.
  if (!report) return 1;
  const std::uint32_t bits = report->connections & kAnyBit;
  bceTrace("Protocol is 0x%02X\n", static_cast<unsigned>(bits));
  // Reports with no network bit, or more than one, are dropped, as no single slot could hold them.
  const int i = transportIndexOf(bits);
  if (i < 0) {
    bceTrace("Dropped a printer report of no single network (0x%03X)\n", static_cast<unsigned>(bits));
    return 1;
  }
  {
    // Find and merge-or-add run under one lock, so two reports of one printer cannot both miss and
    // be added twice.
    PrinterListLock lock;
    PrinterList& list = printerList();
    if (PrinterEntry* e = list.findForReport(*report)) {
      bceTrace("Merging the printer into the Printers list\n");
      list.merge(*e, *report, i);
    } else {
      // A null result from add (no handle or no mutex) leaves the report dropped.
      list.add(*report, i);
    }
  }
  // A local printer goes on when its probe ends, which rings for it: a ring
  // at each listing handed the printers of ports probed at once on in
  // whatever order their probes happened to list them.
  if (i != kLocalSlot) ringListingBell();
  bceTrace("****** Exiting EnumCallback for type 0x%02X\n", static_cast<unsigned>(bits));
  return 1;
}

namespace {
struct ListingBell {
  std::mutex m;
  std::condition_variable rung;
  std::uint64_t rings = 0;
};
// Never destroyed: transports' threads still report during exit.
ListingBell& listingBell() {
  static ListingBell* bell = new ListingBell;
  return *bell;
}
}  // namespace

void ringListingBell() {
  ListingBell& bell = listingBell();
  {
    std::lock_guard lock(bell.m);
    // Counted under the mutex so a waiter comparing the count cannot miss a ring; the notify
    // follows the release.
    ++bell.rings;
  }
  bell.rung.notify_all();
}

std::uint64_t listingRings() {
  ListingBell& bell = listingBell();
  std::lock_guard lock(bell.m);
  return bell.rings;
}

void waitForListingPast(std::uint64_t seen, std::uint32_t ms) {
  ListingBell& bell = listingBell();
  std::unique_lock lock(bell.m);
  // The predicate covers spurious wakes and a ring that came before the wait began: with rings
  // already past `seen` it returns at once.
  bell.rung.wait_until(lock, deadlineAfter(ms), [&] { return bell.rings > seen; });
}

void shareHandles() {
  PrinterListLock lock;
  printerList().shareHandles(&Broker::instance().handles, false);
}

bool takeOverHandles(const std::function<bool()>& win) {
  PrinterListLock lock;
  // win runs under the list lock, so no report is added between becoming primary and reading the
  // table.
  if (!win()) return false;
  printerList().shareHandles(&Broker::instance().handles, true, handlesHeld());
  return true;
}

void stopSharingHandles() {
  PrinterListLock lock;
  printerList().shareHandles(nullptr, false);
}

void markStale(int i) {
  const std::uint32_t bit = networkBitOf(i);
  PrinterListLock lock;
  PrinterList& list = printerList();
  for (PrinterEntry* e = list.first(); e; e = list.next(e)) {
    // Entries not on this transport are left untouched.
    if (!e->on(bit)) continue;
    e->stale[i] = 1;
    dropCapturedBits(*e, i);
    // The transport's own word loses its port bits as well, so otherCapturedBits stops counting
    // them for the other transports.
    e->reported[i] &= ~BCE_NET_LOCAL_PORT_BITS;
    if (const std::uint32_t second = secondNameBit(i)) {
      e->info.connections &= ~second;
      e->secondNames[i].clear();
    }
  }
}

void applicationRegistrationChanged(unsigned app) {
  PrinterListLock lock;
  printerList().registrationChanged(app);
}

void removeStalePrinters() {
  PrinterListLock lock;
  PrinterList& list = printerList();
  for (PrinterEntry* e = list.first(); e;) {
    // Taken first, since remove may unlink and free e.
    PrinterEntry* following = list.next(e);
    const std::uint32_t before = e->info.connections;
    for (int i = 0; i < kTransportSlots; ++i) {
      if (!e->stale[i]) continue;
      e->stale[i] = 0;
      // Each stale transport loses its bit and its port id. An entry on IP and peer that only peer
      // confirmed keeps the peer bit.
      e->info.connections &= ~networkBitOf(i);
      e->portIds[i] = -1;
    }
    // No network bit left means no transport still reports the printer, so it goes. A changed word
    // is republished through reindex.
    if (!e->on(kAnyBit))
      list.remove(*e);
    else if (e->info.connections != before)
      list.reindex(*e);
    e = following;
  }
}

}  // namespace wf::bce
