// The printer icon: construction, borrowing and holding, identity texts.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "common/wait_objects.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "test_fixture.h"

namespace wf::testing {
namespace {

using namespace std::chrono_literals;

// Reaches the icon's protected protocol answer.
class ProbeIcon : public CWFPrinterIcon {
 public:
  using CWFPrinterIcon::CWFPrinterIcon;
  using CWFPrinterIcon::GetValidProtocols;
};

// Polls `done` for up to ten real seconds.
bool eventually(const std::function<bool()>& done) {
  // A thousand rounds of ten milliseconds give about ten seconds before the last check; the final
  // call after the loop gives the condition one more chance once time is up.
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

// True while some thread holds the named mutex.
bool mutexHeld(const CString& name) {
  bool held = false;
  // The probe runs on a fresh thread, so a hold by the calling thread also shows as held rather
  // than being granted again to its owner.
  std::thread([&] {
    CMutex probe(name);
    const DWORD rc = probe.Wait(0);
    held = rc == wf::kWaitTimeout;
    // A probe that won the mutex gives it straight back, so asking never leaves the mutex held.
    if (!held) probe.Release();
  }).join();
  return held;
}

class IconTest : public PrinterFixture {
 protected:
  void TearDown() override {
    // Several tests shrink time to a thousandth; restoring the scale here keeps their short waits
    // from leaking into later tests, even when an assertion ends a test early.
    wf::setTimeScaleForTest(1.0);
    PrinterFixture::TearDown();
  }
};

TEST_F(IconTest, GenericFamilyRegistersItselfAndClaimsOnlyItsKeys) {
  // Both the all-ones key and key 0 must resolve to the same generic family object, and a
  // default-constructed icon must report it too.
  CWFPrinterDLL* generic = families_.FindPrinterDLL(0xFFFFFFFF);
  ASSERT_NE(generic, nullptr);
  EXPECT_EQ(generic->GetName(), "Generic/7301");
  EXPECT_EQ(families_.FindPrinterDLL(0), generic);
  EXPECT_EQ(CWFPrinterIcon().GetPrinterDLL(), generic);
  // Five images of the family's bitmap went into the image list.
  EXPECT_EQ(app_.GetNormalImageList()->GetImageCount(), 5);

  CWFPrinterIcon icon(nullptr, nullptr);
  EXPECT_TRUE(icon.BelongsToFamily(0xFFFFFFFF));
  EXPECT_TRUE(icon.BelongsToFamily(0));
  EXPECT_FALSE(icon.BelongsToFamily(1));
  EXPECT_FALSE(icon.BelongsToFamily(5));
  EXPECT_EQ(icon.GetNormalIconIndex(), generic->GetImageListOffset());
  // The error image sits two places after the normal one, inside the family's block of five images
  // that begins at its image-list offset.
  EXPECT_EQ(icon.GetErrorIconIndex(), generic->GetImageListOffset() + 2);
  EXPECT_STREQ(icon.GetRuntimeClass()->m_lpszClassName, "CWFPrinterIcon");
}

TEST_F(IconTest, ALiveIconBindsItsObjectAndAGhostKeepsItsRecord) {
  ScriptedPrtObj* object = addLocal(11, "LPT1:", 0, "Quorra 1210");
  CWFPrinterIcon live(object, nullptr);
  EXPECT_EQ(live.GetPrinterHandle(), 11);
  EXPECT_FALSE(live.IsGhost());
  // Binding stores the icon's own address in the printer object's user data, which is how the
  // object leads back to its icon.
  EXPECT_EQ(object->getUserData(), reinterpret_cast<std::uintptr_t>(&live));
  EXPECT_EQ(live.GetName(), "Quorra 1210");
  EXPECT_EQ(live.GetPhysicalName(), "Quorra 1210");
  EXPECT_EQ(live.GetPort(), "LPT1:");
  EXPECT_EQ(live.GetPortType(), WFPrtObj::PORT_LPT);
  EXPECT_EQ(live.GetConnectionWord(), BCE_NET_LOCAL);
  EXPECT_EQ(live.GetPrinterFamily(), 0u);

  // Value-initialising the record zeroes every field the test does not set, so the node reads as
  // five zero bytes and then 0x42, and the net address comes out as twelve hex digits ending in
  // "42".
  ENUMBINARYDATA record{};
  record.node[5] = 0x42;
  record.portType = WFPrtObj::PORT_ADAPTER_PARALLEL_1;
  std::strcpy(record.name, "Front desk");
  record.familyKey = 5;
  record.storedAlerts = 0x1FFFFF;
  CWFPrinterIcon ghost(nullptr, &record);
  EXPECT_TRUE(ghost.IsGhost());
  EXPECT_EQ(ghost.GetPrinterHandle(), 0);
  EXPECT_EQ(ghost.GetName(), "Front desk");
  EXPECT_EQ(ghost.GetPrinterFamily(), 5u);
  EXPECT_EQ(ghost.GetPortType(), WFPrtObj::PORT_ADAPTER_PARALLEL_1);
  EXPECT_EQ(ghost.GetNodeAddress()[5], 0x42);
  EXPECT_EQ(ghost.GetBaseAlertFlag(0), 0);
  EXPECT_EQ(ghost.GetBaseAlertFlag(1), 1);
  EXPECT_EQ(ghost.GetNetAddress(), "000000000042");
  // A ghost has no printer to ask, so a status request without text gives "Not found".
  ghost.SetStatus(nullptr);
  EXPECT_EQ(ghost.GetStatus(), "Not found");

  CWFPrinterIcon unnamedGhost(nullptr, nullptr);
  EXPECT_EQ(unnamedGhost.GetName(), "Remembered printer");
}

// The constructor asks its many questions under one borrow, lent to its own
// nested borrows, and gives it back whole; later borrows are real again.
TEST_F(IconTest, ConstructionBorrowsThePrinterOnceAndGivesEveryUnitBack) {
  ScriptedPrtObj* object = addLocal(21, "LPT1:");
  // Only the difference in lookups is checked: construction must cost exactly one lookup, however
  // many questions it asks.
  const int before = app_.printerLookups;
  ProbeIcon icon(object, nullptr);
  EXPECT_EQ(app_.printerLookups - before, 1);
  EXPECT_EQ(icon.GetPort(), "LPT1:");
  EXPECT_EQ(icon.GetPhysicalName(), "Quorra 1210");
  // Both unit semaphores exist under GetMutexName's names, every unit free.
  for (const char* suffix : {"PrtObjUse", "ThreadLock"}) {
    // Each semaphore is opened by the name the icon builds. Units are taken without waiting until
    // none are left, capped at sixty, so a count above fifty shows up as a mismatch instead of
    // looping forever.
    const SyncHandle units = wf::openSyncObject(wf::SyncKind::Semaphore, icon.GetMutexName(suffix).str());
    ASSERT_NE(units, kNoSyncHandle) << suffix;
    int free = 0;
    while (free < 60 && wf::waitForObject(units, 0) == wf::kWaitObject0) ++free;
    // Every unit taken is returned, so the icon's own borrows below find the semaphore as it was.
    if (free) wf::releaseSemaphore(units, free);
    EXPECT_EQ(free, 50) << suffix;
    wf::closeSyncHandle(units);
  }
  ASSERT_EQ(icon.GetPrinterObj(), object);
  // This borrow counts as the second lookup, showing that borrows made after construction go back
  // to the printer.
  EXPECT_EQ(app_.printerLookups - before, 2);
  icon.ReleasePrinterObj();
}

TEST_F(IconTest, ABorrowDuringALockGivesNullAfterTheWaitThenAtOnceUntilUnlocked) {
  // At a thousandth of real time, the icon's timed wait on the lock ends almost at once.
  wf::setTimeScaleForTest(0.001);
  ScriptedPrtObj* object = addLocal(12, "LPT2:");
  CWFPrinterIcon icon(object, nullptr);
  // This borrow stays open, so LockPrinterObj on the other thread cannot finish until it is
  // returned.
  ASSERT_EQ(icon.GetPrinterObj(), object);  // a borrower the lock must wait for

  std::atomic<bool> locked{false};
  std::thread locker([&] {
    icon.LockPrinterObj();
    locked = true;
  });
  // The test continues only once the locker thread holds the lock mutex; before that, the borrow
  // below could still succeed.
  ASSERT_TRUE(eventually([&] { return mutexHeld(icon.GetMutexName("PrtObjLock")); }));
  EXPECT_EQ(icon.GetPrinterObj(), nullptr);  // timed out on "PrtObjLock"
  EXPECT_FALSE(locked);

  // Returning the open borrow lets LockPrinterObj complete, which is what the join waits for.
  icon.ReleasePrinterObj();
  locker.join();
  EXPECT_TRUE(icon.IsPrinterObjLocked());
  // The lock mutex is free again while the icon still counts as locked, so the null borrow on the
  // next line comes from the locked flag, not from a timed-out wait.
  EXPECT_FALSE(mutexHeld(icon.GetMutexName("PrtObjLock")));
  EXPECT_EQ(icon.GetPrinterObj(), nullptr);  // the flag, not the wait

  // The test expects FALSE from this unlock, and once it returns, borrowing gives the object
  // again.
  EXPECT_FALSE(icon.UnlockPrinterObj());
  ASSERT_EQ(icon.GetPrinterObj(), object);
  icon.ReleasePrinterObj();
}

// The icon keeps its borrow lock open; a new handle renames it, and a
// holder of the old name must no longer keep borrowers out.
TEST_F(IconTest, ABorrowWaitsOnlyForTheLockNamedByTheCurrentHandle) {
  wf::setTimeScaleForTest(0.001);
  ScriptedPrtObj* first = addLocal(21, "LPT1:");
  ScriptedPrtObj* second = addLocal(22, "LPT2:");
  CWFPrinterIcon icon(first, nullptr);
  ASSERT_EQ(icon.GetPrinterObj(), first);
  icon.ReleasePrinterObj();
  const CString oldName = icon.GetMutexName("PrtObjLock");
  // The lock name starts with the printer handle, so moving from handle 21 to 22 changes it.
  icon.SetPrinterObj(second);
  const CString newName = icon.GetMutexName("PrtObjLock");
  ASSERT_NE(oldName, newName);

  // A helper thread takes the named mutex and keeps it until the borrow attempt is over, so the
  // borrow always runs while the name is held.
  auto borrowWhileHeld = [&](const CString& name) {
    std::atomic<bool> held{false};
    std::atomic<bool> done{false};
    std::thread holder([&] {
      CMutex mutex(name);
      mutex.Wait(wf::kInfinite);
      held = true;
      while (!done) std::this_thread::sleep_for(1ms);
      mutex.Release();
    });
    while (!held) std::this_thread::sleep_for(1ms);
    WFPrtObj* borrowed = icon.GetPrinterObj();
    // Only a successful borrow is returned, which keeps the unit count balanced for the next call.
    if (borrowed) icon.ReleasePrinterObj();
    done = true;
    holder.join();
    return borrowed;
  };
  EXPECT_EQ(borrowWhileHeld(oldName), second);
  EXPECT_EQ(borrowWhileHeld(newName), nullptr);  // timed out on the lock of handle 22
}

TEST_F(IconTest, TheFiftyFirstBorrowerWaitsForAUnit) {
  ScriptedPrtObj* object = addLocal(13, "LPT3:");
  CWFPrinterIcon icon(object, nullptr);
  // Fifty borrows take every unit, the count seen in the construction test.
  for (int i = 0; i < 50; ++i) ASSERT_EQ(icon.GetPrinterObj(), object);
  std::atomic<bool> borrowed{false};
  std::thread late([&] { borrowed = icon.GetPrinterObj() == object; });
  // Fifty milliseconds give the late thread time to reach its blocking wait before the check.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(borrowed);
  icon.ReleasePrinterObj();
  late.join();
  EXPECT_TRUE(borrowed);
  // Fifty borrows, one returned, then one taken by the late thread leaves fifty out; returning
  // fifty brings the count back to zero.
  for (int i = 0; i < 50; ++i) icon.ReleasePrinterObj();
}

TEST_F(IconTest, NamesCarryTheHandleAndTheIconsAddress) {
  ScriptedPrtObj* object = addLocal(101, "LPT1:");
  CWFPrinterIcon first(object, nullptr);
  CWFPrinterIcon second(object, nullptr);
  const CString a = first.GetMutexName("PrtObjLock");
  const CString b = second.GetMutexName("PrtObjLock");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.Find("101 "), 0);
  CString expected;
  // The expected name is the decimal handle, a space, and the icon's address in hex, then the
  // suffix: handle 101 at address 0x1a2b gives "101 1a2bPrtObjLock". Different addresses therefore
  // give two icons of one printer different names.
  expected.Format("101 %lx", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(&first)));
  EXPECT_EQ(a, expected + "PrtObjLock");
  CWFPrinterIcon ghost(nullptr, nullptr);
  // A ghost has no handle, so its names start with "0 ".
  EXPECT_EQ(ghost.GetMutexName("AlertLock").Find("0 "), 0);
}

TEST_F(IconTest, DeletingWaitsForAHolderOnlyWhileTheThreadManagerRuns) {
  // The active round must block the deletion until the worker lets go. In the inactive round,
  // deletion must finish even though the lock is never released.
  for (BOOL active : {TRUE, FALSE}) {
    app_.threadMgrActive = active;
    // Each round uses its own handle, so the two icons' named objects differ.
    auto* icon = new CWFPrinterIcon(addLocal(active ? 14 : 15, "LPT4:"), nullptr);
    icon->ThreadLock();  // a worker holding the icon
    std::atomic<bool> deleted{false};
    std::thread deleter([&] {
      delete icon;
      deleted = true;
    });
    if (active) {
      // The pause gives the deleter time to block on the held icon before the test checks that
      // deletion has not finished.
      std::this_thread::sleep_for(50ms);
      EXPECT_FALSE(deleted);
      icon->ThreadUnlock();
    }
    deleter.join();
    EXPECT_TRUE(deleted);
  }
}

// Each case pairs the printer's transport bits and port type with the protocol mask and network
// answer the icon must give.
struct ProtocolCase {
  UINT transports;
  UINT portType;
  ULONG protocols;
  BOOL network;
};

TEST_F(IconTest, ProtocolBitsFollowTheTransportsAndThePortType) {
  const ProtocolCase cases[] = {
      {0x0, WFPrtObj::PORT_LPT, 0x800, FALSE},        {0x0, WFPrtObj::PORT_COM, 0x800, FALSE},
      {0x1, WFPrtObj::PORT_PORTBAY, 0x1, TRUE},       {0x2, WFPrtObj::PORT_PORTBAY, 0x2, TRUE},
      {0x10, WFPrtObj::PORT_PORTBAY, 0x4, TRUE},      {0x4, WFPrtObj::PORT_PORTBAY, 0x8, TRUE},
      {0x8, WFPrtObj::PORT_OTHER_LOCAL, 0x810, TRUE}, {0x1F, WFPrtObj::PORT_PORTBAY_XL, 0x1F, TRUE},
  };
  // Each case gets its own handle, so every icon has its own printer and its own named objects,
  // and the trace shows which case failed.
  std::uint16_t handle = 101;
  for (const auto& c : cases) {
    SCOPED_TRACE(handle);
    auto object = localPrinter(handle, "LPT1:");
    object->caps.transports = c.transports;
    object->caps.portType = c.portType;
    ProbeIcon icon(add(std::move(object)), nullptr);
    EXPECT_EQ(icon.GetValidProtocols(), c.protocols);
    EXPECT_EQ(icon.IsNetworkPrinter(), c.network);
    ++handle;
  }
  // A ghost has no capabilities to read, so its protocol mask is empty.
  ProbeIcon ghost(nullptr, nullptr);
  EXPECT_EQ(ghost.GetValidProtocols(), 0u);
}

TEST_F(IconTest, TheConnectionCodeComesFromTheConnectionWord) {
  // The first bits present decide the code. For example, 0x20000 with 0x40000 gives 0x20000, while
  // 0x2 with 0x8000, or no bits at all, gives 0xFFFFFFFF.
  const std::pair<std::uint32_t, ULONG> cases[] = {
      {0x800 | 0x10000, 0}, {0x20000 | 0x40000, 0x20000}, {0x1000000, 0x1000000}, {0x2000000, 2},
      {0x4000000, 4},       {0x2 | 0x8000, 0xFFFFFFFF},   {0, 0xFFFFFFFF},
  };
  std::uint16_t handle = 201;
  for (const auto& [word, code] : cases) {
    SCOPED_TRACE(word);
    auto object = localPrinter(handle, "LPT1:");
    // The connection word comes from the printer info stored for this handle, not from the
    // object's capabilities.
    fakebce::setPrtInfoFor(handle, prtInfo(handle, "LPT1:", word));
    CWFPrinterIcon icon(add(std::move(object)), nullptr);
    EXPECT_EQ(icon.GetConnection(), code);
    // Administrator rights follow bit 0x8000 alone, whatever code the word produces.
    EXPECT_EQ(icon.IsUserAdmin(), (word & 0x8000) != 0);
    ++handle;
  }
}

TEST_F(IconTest, PortTextsJoinQueueConnectionsAndNames) {
  struct Case {
    BOOL redirected;
    UINT nameCount;
    const char* port;
  } cases[] = {{FALSE, 0, "LPT1"}, {TRUE, 1, "Q1,N1"}, {FALSE, 1, "N1"}, {TRUE, 0, "Q1"}};
  std::uint16_t handle = 301;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    auto object = localPrinter(handle++, "LPT1");
    object->caps.redirected = c.redirected;
    object->caps.redirections = "Q1";
    object->caps.nameCount = c.nameCount;
    object->caps.displayName = "N1";
    CWFPrinterIcon icon(add(std::move(object)), nullptr);
    EXPECT_EQ(icon.GetPort(), c.port);
  }
  // Without caps the column texts are one blank.
  auto silent = localPrinter(handle, "LPT2");
  // With unreadable capabilities, every column text falls back to a single blank and bidi reads as
  // off.
  silent->capsReadable = false;
  CWFPrinterIcon icon(add(std::move(silent)), nullptr);
  EXPECT_EQ(icon.GetPort(), " ");
  EXPECT_EQ(icon.GetNetAddress(), " ");
  EXPECT_EQ(icon.GetTCPHost(), " ");
  EXPECT_FALSE(icon.GetBidiActive());
}

TEST_F(IconTest, NetworkTextsFollowTheTransports) {
  auto object = localPrinter(401, "LPT1");
  object->caps.transports = 0x1 | 0x2 | 0x4;
  object->caps.netwareName = "NW-Q";
  object->caps.ipName = "host.example";
  object->caps.ipxName = "CL-NICK";
  object->caps.adapterAddress = "0000C0FFEE01";
  CWFPrinterIcon icon(add(std::move(object)), nullptr);
  // Each network text is expected here because its transport bit is set in the capabilities.
  EXPECT_EQ(icon.GetNWLogin(), "NW-Q");
  EXPECT_EQ(icon.GetTCPHost(), "host.example");
  EXPECT_EQ(icon.GetCLNickname(), "CL-NICK");
  EXPECT_EQ(icon.GetNetAddress(), "0000C0FFEE01");
  EXPECT_EQ(icon.GetLongName(), "Quorra 1210 - LPT1");
}

TEST_F(IconTest, AdapterTextsFollowThePortType) {
  // Each port type gives one adapter text and one job-statistics text; types 1 and 11 give empty
  // strings.
  const std::tuple<UINT, const char*, const char*> cases[] = {
      {1, "", ""},
      {4, "Portbay XLe, PAR1", "Portbay XLe PAR1"},
      {6, "Portbay XLe, SER", "Portbay XLe SER"},
      {7, "7390,PAR", "7390 PAR"},
      {8, "7390,SER", "7390 SER"},
      {10, "Portbay XL", "Portbay XL"},
      {11, "", ""},
  };
  std::uint16_t handle = 501;
  for (const auto& [type, text, jobStats] : cases) {
    SCOPED_TRACE(type);
    auto object = localPrinter(handle++, "LPT1");
    object->caps.portType = type;
    CWFPrinterIcon icon(add(std::move(object)), nullptr);
    EXPECT_EQ(icon.GetAdapterType(), text);
    EXPECT_EQ(icon.GetJSAdapterType(), jobStats);
  }
}

// An enumeration sets the port type again on the printer manager's thread
// while the window paints the row, reading it, on its own.
TEST_F(IconTest, ThePortTypeIsReadWhileAnEnumerationSetsItAgain) {
  auto object = localPrinter(511, "LPT1");
  object->caps.portType = 4;
  CWFPrinterIcon icon(add(std::move(object)), nullptr);
  std::atomic<bool> enumerating{true};
  std::thread enumeration([&] {
    // Two hundred rewrites of the same port type run against the reads on the main thread.
    for (int round = 0; round < 200; ++round) icon.SetPortType();
    enumerating = false;
  });
  int other = 0;
  while (enumerating) other += icon.GetAdapterType() != "Portbay XLe, PAR1";
  enumeration.join();
  // The reader must never see a text other than the one for port type 4, so the rewrite may not
  // pass through any other value a reader could catch.
  EXPECT_EQ(other, 0);
}

// Two reports of one printer may make its icons at once: each icon gives the
// printer object its pointer, from its own thread.
TEST_F(IconTest, TwoIconsOfOnePrinterSetItsUserDataAtOnce) {
  ScriptedPrtObj* object = add(localPrinter(512, "LPT1"));
  CWFPrinterIcon first(object, nullptr), second(object, nullptr);
  std::atomic<bool> go{false};
  std::vector<std::thread> reports;
  for (CWFPrinterIcon* icon : {&first, &second})
    reports.emplace_back([&, icon] {
      while (!go) std::this_thread::yield();
      // The two icons race to write the object's user data, and the go flag releases both threads
      // together.
      icon->SetPrinterObj(object);
    });
  go = true;
  for (std::thread& report : reports) report.join();
  const std::uintptr_t data = object->getUserData();
  // Either icon may win the race, but the stored value must be exactly one of the two addresses.
  EXPECT_TRUE(data == reinterpret_cast<std::uintptr_t>(&first) ||
              data == reinterpret_cast<std::uintptr_t>(&second));
}

TEST_F(IconTest, NamesComeFromTheModelOrTheDefaults) {
  auto noModel = localPrinter(601, "LPT1", 0, "");
  CWFPrinterIcon unknownBidi(add(std::move(noModel)), nullptr);
  // An empty model name gives this default, and so does the failed device read in the next case.
  EXPECT_EQ(unknownBidi.GetName(), "Unknown bidi printer");

  auto failing = localPrinter(602, "LPT1");
  failing->deviceCharsRc = -2;
  CWFPrinterIcon failed(add(std::move(failing)), nullptr);
  EXPECT_EQ(failed.GetName(), "Unknown bidi printer");

  auto plain = localPrinter(603, "LPT1");
  plain->caps.bidiActive = FALSE;
  ScriptedPrtObj* plainObject = add(std::move(plain));
  CWFPrinterIcon noBidi(plainObject, nullptr);
  EXPECT_EQ(noBidi.GetName(), "Printer");

  // A printer that lost bidi keeps the name its model gave it.
  ScriptedPrtObj* once = addLocal(604, "LPT1", 0, "Quorra 1610");
  CWFPrinterIcon previous(once, nullptr);
  ASSERT_EQ(previous.GetName(), "Quorra 1610");
  once->caps.bidiActive = FALSE;
  // Passing no text makes the icon derive the name again; a printer that has lost bidi keeps the
  // model name it had.
  previous.SetName(nullptr);
  EXPECT_EQ(previous.GetName(), "Quorra 1610");

  previous.SetName("Chosen");
  EXPECT_EQ(previous.GetName(), "Chosen");
  // Once the printer is forgotten there is no object to ask, so a derived name falls back to
  // "Printer".
  forget(604);
  previous.SetName(nullptr);  // no object any more
  EXPECT_EQ(previous.GetName(), "Printer");
}

TEST_F(IconTest, StatusTextsAndTheChangeHook) {
  struct Recorder : CWFPrinterIcon {
    using CWFPrinterIcon::CWFPrinterIcon;
    // Each call of the hook is recorded as the old and new status joined by ">".
    void OnSetStatus(const char* oldStatus, const char* newStatus) override {
      changes.push_back(std::string(oldStatus) + ">" + newStatus);
    }
    std::vector<std::string> changes;
  };
  ScriptedPrtObj* object = addLocal(701, "LPT1");
  Recorder icon(object, nullptr);
  icon.SetStatus(nullptr);
  EXPECT_EQ(icon.GetStatus(), "Ready");
  icon.SetStatus("Offline");
  EXPECT_EQ(icon.GetStatus(), "Offline");
  object->caps.bidiActive = FALSE;
  icon.SetStatus(nullptr);
  EXPECT_EQ(icon.GetStatus(), "Status not available");
  // The first status request, which gave "Ready", left no entry; only the two later changes are
  // recorded.
  EXPECT_EQ(icon.changes, (std::vector<std::string>{"Ready>Offline", "Offline>Status not available"}));

  // An unknown printer (family key 0xFFFFFFFF) is never bidi-active.
  auto unknown = localPrinter(702, "LPT1", 0xFFFFFFFF);
  CWFPrinterIcon other(add(std::move(unknown)), nullptr);
  other.SetStatus(nullptr);
  EXPECT_EQ(other.GetStatus(), "Status not available");
}

TEST_F(IconTest, OemPrintersLackTheMakersNames) {
  const std::pair<const char*, BOOL> cases[] = {
      {"Quorra 1210", FALSE}, {"Corvane Laser", FALSE}, {"quorra 5", TRUE}, {"Other 5", TRUE}};
  std::uint16_t handle = 801;
  for (const auto& [model, oem] : cases) {
    CWFPrinterIcon icon(addLocal(handle++, "LPT1", 0, model), nullptr);
    EXPECT_EQ(icon.IsOEMPrinter(), oem) << model;
  }
}

TEST_F(IconTest, ModelTextIsBuiltForFamilyZeroAndRestoresTheResourceHandle) {
  ScriptedPrtObj* object = addLocal(901, "LPT1", 0, "Quorra 1210");
  object->deviceChars.speed = 12;
  CWFPrinterIcon icon(object, nullptr);
  HINSTANCE before = AfxGetResourceHandle();
  // For family 0 the model text is built around the speed from the device record, so 12 appears in
  // the middle of the text.
  icon.DetermineModel();
  EXPECT_EQ(icon.GetModel(), "Corvane 12 Laser Printer");
  EXPECT_EQ(AfxGetResourceHandle(), before);

  object->deviceChars.model = "Quorra Vx20";
  icon.DetermineModel();
  EXPECT_EQ(icon.GetModel(), "Quorra Vx20");

  object->deviceCharsRc = -11;
  icon.DetermineModel();
  // Without a record the speed is left out, leaving two spaces where it would go. The resource
  // handle must be restored on this path as well.
  EXPECT_EQ(icon.GetModel(), "Corvane  Laser Printer");  // no record: no size text
  EXPECT_EQ(AfxGetResourceHandle(), before);

  ScriptedPrtObj* other = addLocal(902, "LPT1", 1);
  CWFPrinterIcon notFamilyZero(other, nullptr);
  notFamilyZero.DetermineModel();
  // A printer outside family 0 gets no model text.
  EXPECT_EQ(notFamilyZero.GetModel(), "");
}

TEST_F(IconTest, SameAddressComparesPortTypeNodeAndPortText) {
  ScriptedPrtObj* lpt1 = addLocal(1001, "LPT1");
  CWFPrinterIcon live(lpt1, nullptr);
  NETADDRESS address{};
  std::strcpy(address.local, "LPT1");
  ENUMBINARYDATA record{};
  record.portType = WFPrtObj::PORT_LPT;
  CWFPrinterIcon ghost(nullptr, &record);
  ghost.SetGhostAddress(&address);
  // The ghost matches by port type, a zero node and its port text, both against a printer object
  // and against a live icon; a null object never matches.
  EXPECT_TRUE(ghost.IsSameAddress(lpt1));
  EXPECT_TRUE(ghost.IsSameAddress(&live));
  EXPECT_TRUE(live.IsSameAddress(&ghost));
  EXPECT_FALSE(ghost.IsSameAddress(static_cast<WFPrtObj*>(nullptr)));

  // Containment is one-way: "LPT1" holds "LPT" but not the reverse.
  std::strcpy(address.local, "LPT");
  ghost.SetGhostAddress(&address);
  // The live icon's "LPT1" contains the ghost's "LPT", so the match holds in that direction only.
  EXPECT_TRUE(live.IsSameAddress(&ghost));
  EXPECT_FALSE(ghost.IsSameAddress(&live));

  // A non-zero node decides alone.
  ENUMBINARYDATA networked = record;
  networked.node[5] = 7;
  CWFPrinterIcon a(nullptr, &networked), b(nullptr, &networked);
  EXPECT_TRUE(a.IsSameAddress(&b));
  // Equal non-zero nodes match, and a non-zero node against a zero one does not, whatever the port
  // texts say.
  EXPECT_FALSE(a.IsSameAddress(&ghost));

  // A stored port text that fills its field is read to the field's end only.
  std::memset(address.local, 'P', sizeof address.local);
  ghost.SetGhostAddress(&address);
  EXPECT_EQ(ghost.GetAddressPort(), CString(std::string(sizeof address.local, 'P').c_str()));
  EXPECT_TRUE(ghost.IsSameAddress(&ghost));
}

TEST_F(IconTest, TheConstructorReadsTheCapabilitiesOnceAndLaterReadsAreFresh) {
  auto made = localPrinter(402, "LPT1:");
  made->caps.transports = 0x1 | 0x2;
  made->caps.netwareName = "NW-Q";
  made->caps.ipName = "host-a";
  ScriptedPrtObj* object = add(std::move(made));
  ProbeIcon icon(object, nullptr);
  const std::vector<std::string> calls = object->calls();
  // Counting caps reads in the call log shows that construction asked for the capabilities only
  // once.
  const auto reads = std::count(calls.begin(), calls.end(), "getBidiCaps");
  // One read serves every text, the device characteristics' and the connection word's.
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(icon.GetPort(), "LPT1:");
  EXPECT_EQ(icon.GetNWLogin(), "NW-Q");
  EXPECT_EQ(icon.GetTCPHost(), "host-a");
  EXPECT_EQ(icon.GetValidProtocols(), 0x1u | 0x2u | BCE_NET_LOCAL);
  EXPECT_EQ(icon.GetPortType(), WFPrtObj::PORT_LPT);

  // After construction every reader sees the printer's capabilities as they are now.
  object->caps.portName = "LPT2:";
  object->caps.transports = 0x2;
  object->caps.ipName = "host-b";
  object->caps.portType = WFPrtObj::PORT_COM;
  // EstablishColumnData reads the capabilities again. Dropping transport bit 0x1 empties the
  // NetWare text to a blank, and the other texts take their new values.
  icon.EstablishColumnData();
  EXPECT_EQ(icon.GetPort(), "LPT2:");
  EXPECT_EQ(icon.GetNWLogin(), " ");
  EXPECT_EQ(icon.GetTCPHost(), "host-b");
  EXPECT_EQ(icon.GetPortType(), WFPrtObj::PORT_COM);
  EXPECT_EQ(icon.GetValidProtocols(), 0x2u | BCE_NET_LOCAL);
  EXPECT_TRUE(icon.GetBidiActive());
  object->caps.bidiActive = FALSE;
  // Outside construction, the bidi answer reflects a change made just before it is asked.
  EXPECT_FALSE(icon.GetBidiActive());
  object->capsReadable = false;
  // Unreadable capabilities now give an empty protocol mask, not the mask read earlier.
  EXPECT_EQ(icon.GetValidProtocols(), 0u);
}

// A step that asks a printer several questions (a filter test, a new row)
// borrows it once; what changes meanwhile shows after the step, and another
// thread's questions are answered fresh throughout.
TEST_F(IconTest, AStepUnderOneReadAsksThePrinterOnceAndLaterReadsAreFresh) {
  ScriptedPrtObj* object = add(localPrinter(403, "LPT1:"));
  ProbeIcon icon(object, nullptr);
  auto asked = [&](const char* call) {
    const std::vector<std::string> calls = object->calls();
    return std::count(calls.begin(), calls.end(), call);
  };
  const auto capsBefore = asked("getBidiCaps");
  const auto familyBefore = asked("getPrinterType");
  {
    // While this object lives, this thread's questions share a single capability read and a single
    // family read; the nested one reuses the read already in place instead of asking again.
    const CWFPrinterIcon::CapsReadOnce once(&icon);
    const CWFPrinterIcon::CapsReadOnce nested(&icon);  // the thread's read already stands
    EXPECT_TRUE(icon.IsLocalPrinter());
    EXPECT_FALSE(icon.IsNetworkPrinter());
    EXPECT_FALSE(icon.IsUnknownPrinter());
    object->caps.bidiActive = FALSE;
    object->family = WF_GENERIC_FAMILY_KEY;
    // The changes made inside the scope stay hidden from this thread, which still sees the values
    // read when the scope began.
    EXPECT_TRUE(icon.GetBidiActive());
    EXPECT_EQ(icon.GetPrinterFamily(), 0u);
    EXPECT_EQ(asked("getBidiCaps") - capsBefore, 1);
    EXPECT_EQ(asked("getPrinterType") - familyBefore, 1);
    // Another thread is not covered by this thread's scope, so it sees the changed bidi state and
    // family.
    std::thread([&] {
      EXPECT_FALSE(icon.GetBidiActive());
      EXPECT_TRUE(icon.IsUnknownPrinter());
    }).join();
  }
  // Once the scope ends, this thread also reads the printer afresh.
  EXPECT_FALSE(icon.GetBidiActive());
  EXPECT_TRUE(icon.IsUnknownPrinter());
}

}  // namespace
}  // namespace wf::testing
