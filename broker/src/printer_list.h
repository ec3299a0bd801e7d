#pragma once
// The primary's list of every printer a transport or a local port reported,
// in insertion order, guarded by "bce_MutPrintersAccess". Entries are merged
// by address across transports and named by 16-bit handles: 11-19 for LPT1-9,
// 51-59 for COM1-9, 60-99 for other local names, 101 upward for network
// printers. A process that takes an ended primary's place gives each
// printer the handle the table of handles (handle_table.h) holds for it.
//
// An entry that is removed while some thread has it pinned stays linked (and
// invisible to look-ups) until the last pin goes, so a walk that releases the
// lock around a callback can always follow its entry's link afterwards.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "broker/corbce.h"
#include "broker_state.h"
#include "handle_table.h"
#include "named_lock.h"
#include "platform/sync.h"

namespace wf::bce {

// Transport index 0-5 <-> network bit 0x1, 0x2, 0x4, 0x8, 0x10, 0x800.
constexpr int kTransportSlots = 6;
constexpr int kLocalSlot = 5;
int transportIndexOf(std::uint32_t netBit);  // -1 unless exactly one of those bits
std::uint32_t networkBitOf(int index);

constexpr std::uint16_t kFirstOtherLocalHandle = 60;  // above COM9, so no local name takes another's handle
constexpr std::uint16_t kFirstNetworkHandle = 101;
constexpr std::uint32_t kFirstReportedByOwnSide = 0x8000;  // first seen by IP, IPX, peer or local
constexpr std::uint32_t kIpSecondNameBit = 0x2000000;
constexpr std::uint32_t kIpxSecondNameBit = 0x4000000;
constexpr std::uint16_t kInitialPacketSize = 1024;
constexpr std::uint32_t kSummarySize = 2048;  // the whole summary reply, not a cut one

struct PrinterEntry {
  PRTINFO info{};  // what the exports copy out
  struct PerApp {
    std::uint32_t alertMask = 0;  // ALERTS classes captured on this printer
    std::uint32_t delivered = 0;  // handed to the application by an enumeration
  } apps[BCE_MAX_APPS];
  std::int16_t portIds[kTransportSlots] = {-1, -1, -1, -1, -1, -1};
  std::uint32_t localPort = 0;                   // 1-9 once the local port was opened
  std::uint32_t stale[kTransportSlots] = {};     // not yet confirmed by that transport's running enumeration
  std::uint32_t reported[kTransportSlots] = {};  // connections word of that transport's last report
  // Per transport, cut to a name field (setName): most printers are on one
  // or two transports, so empty slots cost no field.
  std::string names[kTransportSlots];
  std::string secondNames[kTransportSlots];
  SyncHandle mutex = kNoSyncHandle;  // the entry's own, unnamed
  std::uint32_t summaryPending = 1;
  // The printer's summary reply, kept whole once fetched; empty until then,
  // so printers whose summary is never asked for carry no buffer.
  std::vector<std::uint8_t> summary;

  PrinterEntry() = default;
  PrinterEntry(const PrinterEntry&) = delete;
  PrinterEntry& operator=(const PrinterEntry&) = delete;
  ~PrinterEntry();

  std::uint16_t handle() const { return info.handle; }
  void forgetSummary() { std::vector<std::uint8_t>().swap(summary); }
  bool on(std::uint32_t netBits) const { return (info.connections & netBits) != 0; }

 private:
  friend class PrinterList;
  PrinterEntry* prev_ = nullptr;
  PrinterEntry* next_ = nullptr;
  int pins_ = 0;
  bool removed_ = false;
  std::string addressKey_;  // current key in the address index
  std::string peerKey_;     // current key in the peer-name index (empty: none)
  std::uint64_t order_ = 0;
};

// Every member: the caller holds PrinterListLock.
class PrinterList {
 public:
  PrinterList() = default;
  PrinterList(const PrinterList&) = delete;
  PrinterList& operator=(const PrinterList&) = delete;
  // The primary's own list is never destroyed; one made apart frees its entries.
  ~PrinterList();

  // Walk in insertion order, skipping removed entries.
  PrinterEntry* first() const;
  PrinterEntry* next(const PrinterEntry* entry) const;

  PrinterEntry* findByHandle(std::uint16_t handle) const;
  // The entry on transport `index` whose port id there is `portId`.
  PrinterEntry* findByPort(int index, std::int16_t portId) const;
  // The entry a report belongs to (first match in list order); null: a new printer.
  PrinterEntry* findForReport(const NETPORTINFO& report) const;

  // A new entry for the report of transport `index`, at the tail, but a
  // printer on an LPT port goes before those of later ports: the ports are
  // probed at once, yet the list keeps port order. Null when no handle or no
  // mutex can be had.
  PrinterEntry* add(const NETPORTINFO& report, int index);
  // Folds a later report of transport `index` into the entry.
  void merge(PrinterEntry& entry, const NETPORTINFO& report, int index);

  // Posts WM_BCE_PRINTER_REMOVED (0xFFF) to the applications that had the
  // printer, then unlinks it (freed now, or when its last pin goes).
  void remove(PrinterEntry& entry);

  // Keep an entry's memory and link while the lock is released.
  void pin(PrinterEntry& entry);
  void unpin(PrinterEntry& entry);

  // After node or name changes made outside merge (events).
  void reindex(PrinterEntry& entry);

  // Where an enumeration's next delivery pass may start: the earliest entry
  // listed or let go to the applications again since its last pass. While
  // transports report printers the applications had, one by one, a pass
  // from the head walked the whole list to find each few.
  struct PassStart {
    PrinterEntry* earliest = nullptr;  // pinned while noted
  };
  void watch(PassStart& start);
  void unwatch(PassStart& start);
  // The entry noted, pinned (the caller unpins it), and the note cleared;
  // null when none was noted.
  PrinterEntry* takeEarliest(PassStart& start);
  // Lets application `app` have `entry` again from an enumeration, noted
  // for every watch (add and merge note theirs themselves).
  void offerAgain(PrinterEntry& entry, unsigned app);
  // A registration of application `app` began or ended. What the printers
  // were handed under the one before went with it: an enumeration still
  // running for it hands on nothing more, and the next one has them all.
  void registrationChanged(unsigned app);
  // Changes with each registration of `app`: an enumeration hands printers
  // on only under the registration it began in.
  std::uint32_t registrationOf(unsigned app) const { return registrations_[app]; }
  // `entry` itself, or the first entry after it when it was removed.
  PrinterEntry* liveFrom(PrinterEntry& entry) const { return entry.removed_ ? next(&entry) : &entry; }

  // Posts `message` (wParam handle) to every application that had the printer.
  void postToDelivered(const PrinterEntry& entry, std::uint32_t message, std::uint32_t lParam) const;

  std::size_t size() const { return count_; }
  // Removes every entry without messages (the primary's unload, tests).
  // The table of handles keeps them: a primary that takes over needs them.
  void clear();

  // From now on every entry's handle is published in `table` (null: no
  // longer). With `takeOver`, the handles it holds are kept for their
  // printers: a report of one of them gets its handle back, and new
  // printers are numbered above every handle it ever held and above
  // `held`, in each range.
  void shareHandles(HandleTable* table, bool takeOver, HeldHandles held = {});

 private:
  std::uint16_t newHandle(const PrinterEntry& entry) const;
  // The handle kept for the printer of `report`, 0: none.
  std::uint16_t reservedFor(const NETPORTINFO& report) const;
  void claim(std::uint16_t handle);
  void index(PrinterEntry& entry);
  void unindex(PrinterEntry& entry);
  void unlink(PrinterEntry& entry);
  // The first printer of a later LPT port than `entry`'s; null: none, or not an LPT printer.
  PrinterEntry* laterPort(const PrinterEntry& entry) const;
  // Links a new entry before `before` (null: at the tail), its order between its neighbours'.
  void link(PrinterEntry& entry, PrinterEntry* before);
  // Spreads the orders out again when two neighbours have none left between them.
  void renumber();
  // Notes `entry` for every watch whose earliest it comes before.
  void noteDeliverable(PrinterEntry& entry);

  PrinterEntry* head_ = nullptr;
  PrinterEntry* tail_ = nullptr;
  std::size_t count_ = 0;
  std::uint64_t nextOrder_ = 0;
  struct Indexes;
  Indexes* indexes_ = nullptr;
  std::vector<PassStart*> watches_;
  HandleTable* shared_ = nullptr;
  std::uint32_t registrations_[BCE_MAX_APPS] = {};
};

PrinterList& printerList();

// The NETENUMPROC given to every transport's NetEnumerate, NetEnumSpecific
// and NetEnumSpecificPort, and the local scan's way in: merges or adds one
// report. Always 1 (go on).
std::uint16_t EnumCallback(const NETPORTINFO* report);

// Rung whenever the enumeration may have more to hand on: a printer a
// transport listed or reported again, a local probe or scan ended, a
// transport's enumeration ended. A delivery pass that found nothing waits for the next ring rather
// than a whole pause, so printers go on as they are found.
void ringListingBell();
std::uint64_t listingRings();
// Waits at most `ms` for a ring after the `seen`-th.
void waitForListingPast(std::uint64_t seen, std::uint32_t ms);

// The start of an enumeration of transport `index`: every entry on it is
// marked stale there and loses the transport's captured-port bits and second name.
void markStale(int index);
// A registration of application `app` began or ended at this primary.
void applicationRegistrationChanged(unsigned app);
// All enumerations have ended: entries lose the bits of transports that did
// not confirm them; those left without any bit are removed.
void removeStalePrinters();

// The primary's list shares its handles with the processes that may take
// its place, and no longer once it ends (detach).
void shareHandles();
// A takeover: `win` says whether this process became the primary; only
// then is the table read, before any request is served.
bool takeOverHandles(const std::function<bool()>& win);
void stopSharingHandles();

// Copies of at most 79 characters, always terminated.
void copyName(char* to, const char* from);        // `to` holds BCE_NAME_LENGTH bytes
void setName(std::string& to, const char* from);  // as copyName, into a string

}  // namespace wf::bce
