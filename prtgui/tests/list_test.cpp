// The application's printer list over real icons.
#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "common/wait_objects.h"
#include "test_fixture.h"

namespace wf::testing {
namespace {

using namespace std::chrono_literals;

class PrinterListTest : public PrinterFixture {
 protected:
  // Every "ThreadLock" unit of the icon is free.
  static bool allUnitsBack(CWFPrinterIcon* icon) {
    CSemaphore units(icon->GetMutexName("ThreadLock"), 50, 50);
    int taken = 0;
    while (taken < 50 && units.Wait(0) == 0) ++taken;
    if (taken) units.Release(taken);
    return taken == 50;
  }
  static NETADDRESS localAddress(const char* port) {
    NETADDRESS address{};
    std::strncpy(address.local, port, sizeof address.local - 1);
    return address;
  }
  static ENUMBINARYDATA record(ULONG family, const char* name = "", bool userNamed = false) {
    ENUMBINARYDATA r{};
    r.portType = WFPrtObj::PORT_LPT;
    r.familyKey = family;
    std::strcpy(r.name, name);
    r.userDefinedName = userNamed;
    r.storedAlerts = 0x3FFFFF;
    return r;
  }
  // Frees a snapshot with its records, as the main program does.
  static void freeSnapshot(CWFoidList* snapshot) {
    if (!snapshot) return;
    for (POSITION p = snapshot->GetHeadPosition(); p;)
      delete static_cast<_WF_PRINTER_INFO*>(static_cast<CWFoid*>(snapshot->GetNext(p))->GetPointer());
    delete snapshot;
  }
  // The window list's ReplacePrinter calls.
  int replacements() {
    int n = 0;
    for (const auto& call : app_.windowList.calls()) n += call.rfind("ReplacePrinter", 0) == 0;
    return n;
  }
  static ENUMBINARYDATA ghostRecord(WFPrtObj::PORTTYPE type, std::uint8_t node) {
    ENUMBINARYDATA r = record(0);
    r.portType = type;
    r.node[5] = node;
    return r;
  }
  CWFPrinterIcon* addGhost(WFPrtObj::PORTTYPE type, std::uint8_t node, const char* port) {
    ENUMBINARYDATA r = ghostRecord(type, node);
    NETADDRESS address = localAddress(port);
    return list_.CreateGhostPrinter(&address, &r, 0);
  }
  // What the index must agree with: the first IsSameAddress in list order,
  // for an icon or a printer object.
  template <class Probe>
  CWFPrinterIcon* linearFirst(Probe* probe) {
    for (CWFPrinterIcon* icon : icons())
      if (icon->IsSameAddress(probe)) return icon;
    return nullptr;
  }
  // An address looked for, and the listed icon expected to be found.
  struct AddressCase {
    WFPrtObj::PORTTYPE type;
    std::uint8_t node;
    const char* port;
    int expected;  // position in the list, -1 none
  };
  static std::string describe(const AddressCase& c) {
    return std::string("type ") + std::to_string(c.type) + " node " + std::to_string(c.node) + " \"" +
           c.port + "\"";
  }
  CWFPrinterIcon* found(CWFPrinterIcon* probe) {
    CWFPrinterIcon* icon = list_.FindPrinterIcon(probe);
    if (icon) icon->ThreadUnlock();
    return icon;
  }
};

TEST_F(PrinterListTest, APrinterReportedTwiceIsRefreshedNotDuplicated) {
  ScriptedPrtObj* object = addLocal(11, "LPT1");
  EXPECT_EQ(list_.NewPrinterIcon(object, nullptr), CWFPrinterList::NEW_ICON);
  CWFPrinterIcon* icon = icons().at(0);
  icon->SetStatus("Busy");
  EXPECT_EQ(list_.NewPrinterIcon(object, nullptr), CWFPrinterList::REFRESHED);
  ASSERT_EQ(icons().size(), 1u);
  EXPECT_EQ(icons()[0], icon);
  EXPECT_EQ(icon->GetStatus(), "Ready");  // PrinterReEnum reset it
  EXPECT_TRUE(allUnitsBack(icon));
  EXPECT_EQ(list_.FindPrinterIcon(11), icon);
  icon->ThreadUnlock();
}

// A printer whose questions failed when it was found (its primary ended
// meanwhile) shows a placeholder; the next walk that finds it, or the next
// read of its status, asks again, once.
TEST_F(PrinterListTest, APlaceholderNameIsAskedAgainByTheNextWalkOrStatusRead) {
  const struct {
    std::uint16_t handle;
    const char* port;
    LONG failure;
    bool byWalk;
  } cases[] = {{11, "LPT1", BCE_FAIL, true}, {12, "LPT2", -5, true}, {13, "LPT3", BCE_FAIL, false}};
  for (const auto& [handle, port, failure, byWalk] : cases) {
    SCOPED_TRACE(port);
    ScriptedPrtObj* object = addLocal(handle, port, 0, "Quorra 1210");
    object->deviceCharsRc = failure;
    ASSERT_EQ(list_.NewPrinterIcon(object, nullptr), CWFPrinterList::NEW_ICON);
    CWFPrinterIcon* icon = icons().back();
    EXPECT_EQ(icon->GetName(), "Unknown bidi printer");
    EXPECT_EQ(icon->GetPhysicalName(), "");
    object->deviceCharsRc = 0;
    if (byWalk)
      EXPECT_EQ(list_.NewPrinterIcon(object, nullptr), CWFPrinterList::REFRESHED);
    else
      EXPECT_TRUE(icon->AskIdentityAgain());
    EXPECT_EQ(icon->GetName(), "Quorra 1210");
    EXPECT_EQ(icon->GetPhysicalName(), "Quorra 1210");
    EXPECT_FALSE(icon->AskIdentityAgain()) << "asked again though it is known";
    // A name the user gave stays.
    icon->SetName("Reception");
    icon->SetUserDefinedName(TRUE);
    object->deviceChars.model = "Quorra 1220";
    EXPECT_EQ(list_.NewPrinterIcon(object, nullptr), CWFPrinterList::REFRESHED);
    EXPECT_FALSE(icon->AskIdentityAgain());
    EXPECT_EQ(icon->GetName(), "Reception");
  }
}

// A printer that answered what it is keeps that answer, an empty model
// too: only a question that went unanswered is asked again, by each walk
// that finds it and each read of its status.
TEST_F(PrinterListTest, OnlyAnUnansweredIdentityIsAskedAgain) {
  std::uint16_t handle = 10;
  for (const auto& [answer, askedAgain] : {std::pair{LONG{0}, false}, std::pair{LONG{BCE_FAIL}, true}}) {
    SCOPED_TRACE(answer);
    ++handle;
    ScriptedPrtObj* object = addLocal(handle, ("LPT" + std::to_string(handle - 10)).c_str(), 0, "");
    object->deviceCharsRc = answer;
    auto questions = [&] {
      const auto calls = object->calls();
      return std::count(calls.begin(), calls.end(), "bidiGetDeviceChars");
    };
    ASSERT_EQ(list_.NewPrinterIcon(object, nullptr), CWFPrinterList::NEW_ICON);
    CWFPrinterIcon* icon = icons().back();
    EXPECT_EQ(icon->GetName(), "Unknown bidi printer");
    for (int walk = 1; walk <= 2; ++walk) {
      SCOPED_TRACE("walk " + std::to_string(walk));
      const auto before = questions();
      EXPECT_EQ(list_.NewPrinterIcon(object, nullptr), CWFPrinterList::REFRESHED);
      runQueuedWork();
      const auto walked = questions();
      EXPECT_EQ(icon->AskIdentityAgain(), askedAgain);
      const auto read = questions();
      EXPECT_EQ(walked > before, askedAgain) << before << " then " << walked;
      EXPECT_EQ(read > walked, askedAgain) << walked << " then " << read;
    }
    EXPECT_EQ(icon->GetName(), "Unknown bidi printer");
  }
}

TEST_F(PrinterListTest, NothingIsMadeWithoutObjectWindowOrModule) {
  EXPECT_EQ(list_.NewPrinterIcon(nullptr, nullptr), CWFPrinterList::NOTHING_DONE);
  ScriptedPrtObj* unclaimed = addLocal(12, "LPT2", 9);  // no module claims key 9
  EXPECT_EQ(list_.NewPrinterIcon(unclaimed, nullptr), CWFPrinterList::NOTHING_DONE);
  app_.windowsLeft = FALSE;
  EXPECT_EQ(list_.NewPrinterIcon(addLocal(13, "LPT3"), nullptr), CWFPrinterList::NOTHING_DONE);
  EXPECT_TRUE(icons().empty());
  EXPECT_EQ(list_.GetPrinterListEnumerated(), nullptr);
}

TEST_F(PrinterListTest, AChangedFamilyReplacesTheIconInEveryWindow) {
  ScriptedPrtObj* object = addLocal(11, "LPT1", 0);
  list_.NewPrinterIcon(object, nullptr);
  CWFPrinterIcon* old = icons().at(0);
  old->SetName("Reception");
  old->SetUserDefinedName(TRUE);
  old->IncrementUsageCount();  // shown in one window
  object->family = 5;
  EXPECT_EQ(list_.NewPrinterIcon(object, nullptr), CWFPrinterList::REFRESHED);
  ASSERT_EQ(icons().size(), 1u);
  CWFPrinterIcon* now = icons()[0];
  EXPECT_NE(dynamic_cast<FamilyIcon*>(now), nullptr);
  EXPECT_EQ(now->GetName(), "Reception");
  EXPECT_TRUE(now->HasUserDefinedName());
  EXPECT_EQ(now->GetUsageCount(), 1u);  // the window's usage moved over
  EXPECT_EQ(replacements(), 1);
  EXPECT_TRUE(allUnitsBack(now));
}

TEST_F(PrinterListTest, AnIconInUseSurvivesDeletion) {
  list_.NewPrinterIcon(addLocal(11, "LPT1"), nullptr);
  CWFPrinterIcon* icon = icons().at(0);
  icon->IncrementUsageCount();
  EXPECT_TRUE(list_.DeletePrinterIcon(icon));
  EXPECT_EQ(icons().size(), 1u);
  icon->DecrementUsageCount();
  EXPECT_TRUE(list_.DeletePrinterIcon(icon));
  EXPECT_TRUE(icons().empty());
  CWFPrinterIcon stranger(nullptr, nullptr);
  EXPECT_FALSE(list_.DeletePrinterIcon(&stranger));
  EXPECT_FALSE(list_.DeletePrinterIcon(nullptr));
}

TEST_F(PrinterListTest, AGhostOfTheSameFamilyIsRefreshedInPlace) {
  NETADDRESS address = localAddress("LPT1");
  ENUMBINARYDATA stored = record(0, "Old name");
  CWFPrinterIcon* ghost = list_.CreateGhostPrinter(&address, &stored, 0);
  ASSERT_NE(ghost, nullptr);
  EXPECT_TRUE(ghost->IsGhost());
  EXPECT_EQ(ghost->GetName(), "Old name");
  EXPECT_TRUE(allUnitsBack(ghost));

  ScriptedPrtObj* object = addLocal(11, "LPT1", 0, "Quorra 1210");
  EXPECT_EQ(list_.NewPrinterIcon(object, nullptr), CWFPrinterList::REFRESHED);
  ASSERT_EQ(icons().size(), 1u);
  EXPECT_EQ(icons()[0], ghost);
  EXPECT_FALSE(ghost->IsGhost());
  EXPECT_EQ(ghost->GetPrinterHandle(), 11);
  EXPECT_EQ(replacements(), 0);
  // Found under the handle it took, so the next report refreshes it again.
  EXPECT_EQ(list_.FindPrinterIcon(11), ghost);
  ghost->ThreadUnlock();
  EXPECT_EQ(list_.NewPrinterIcon(object, nullptr), CWFPrinterList::REFRESHED);
  EXPECT_EQ(icons(), std::vector<CWFPrinterIcon*>{ghost});
}

TEST_F(PrinterListTest, AGhostOfAnotherFamilyGivesWayAndHandsOverItsUserName) {
  NETADDRESS address = localAddress("LPT1");
  ENUMBINARYDATA stored = record(5, "Desk", true);
  CWFPrinterIcon* ghost = list_.CreateGhostPrinter(&address, &stored, 0);
  ASSERT_NE(dynamic_cast<FamilyIcon*>(ghost), nullptr);

  ScriptedPrtObj* object = addLocal(11, "LPT1", 0, "Quorra 1210");
  EXPECT_EQ(list_.NewPrinterIcon(object, nullptr), CWFPrinterList::REFRESHED);
  ASSERT_EQ(icons().size(), 1u);
  CWFPrinterIcon* now = icons()[0];
  EXPECT_NE(now, ghost);
  EXPECT_FALSE(now->IsGhost());
  EXPECT_EQ(now->GetName(), "Desk");
  EXPECT_TRUE(now->HasUserDefinedName());
  EXPECT_EQ(replacements(), 1);
}

TEST_F(PrinterListTest, AGhostOfAPrinterAlreadyListedTakesItsPlace) {
  ScriptedPrtObj* object = addLocal(11, "LPT1", 0, "Quorra 1210");
  list_.NewPrinterIcon(object, nullptr);
  CWFPrinterIcon* live = icons().at(0);
  NETADDRESS address = localAddress("LPT1");
  ENUMBINARYDATA stored = record(0, "Saved name");
  HWND window = 0;  // no window to tell
  CWFPrinterIcon* ghost = list_.CreateGhostPrinter(&address, &stored, window);
  ASSERT_NE(ghost, nullptr);
  ASSERT_EQ(icons().size(), 1u);
  EXPECT_EQ(icons()[0], ghost);
  EXPECT_NE(ghost, live);
  EXPECT_EQ(ghost->GetPrinterHandle(), 11);  // bound to the found printer's object
  EXPECT_EQ(ghost->GetName(), "Saved name");
  EXPECT_EQ(replacements(), 1);
}

TEST_F(PrinterListTest, AdapterPrintersAreFoundByHandleAndByNode) {
  auto adapter = [&](std::uint16_t handle, std::uint8_t node) {
    ScriptedPrtObj* object = addLocal(handle, "PORT1");
    object->caps.portType = WFPrtObj::PORT_ADAPTER_PARALLEL_1;
    fakebce::setPrtInfoFor(handle, prtInfo(handle, "PORT1", BCE_NET_IPX, node));
    return object;
  };
  for (std::uint8_t node = 1; node <= 3; ++node)
    EXPECT_EQ(list_.NewPrinterIcon(adapter(20 + node, node), nullptr), CWFPrinterList::NEW_ICON);
  const std::vector<CWFPrinterIcon*> first = icons();
  ASSERT_EQ(first.size(), 3u);

  // The adapter at node 2 comes back under another handle: its icon gives
  // way to one for the new handle, the others stay.
  EXPECT_EQ(list_.NewPrinterIcon(adapter(32, 2), nullptr), CWFPrinterList::REFRESHED);
  const std::vector<CWFPrinterIcon*> now = icons();
  ASSERT_EQ(now.size(), 3u);
  EXPECT_EQ(now[0], first[0]);
  EXPECT_EQ(now[1], first[2]);
  EXPECT_EQ(now[2]->GetPrinterHandle(), 32);
  EXPECT_EQ(list_.FindPrinterIcon(22), nullptr);
  for (std::uint16_t handle : {21, 23, 32}) {
    CWFPrinterIcon* icon = list_.FindPrinterIcon(handle);
    ASSERT_NE(icon, nullptr) << handle;
    EXPECT_EQ(icon->GetPrinterHandle(), handle);
    icon->ThreadUnlock();
  }

  // A deleted icon is no longer found; its printer's next report makes a new one.
  EXPECT_TRUE(list_.DeletePrinterIcon(first[0]));
  EXPECT_EQ(list_.FindPrinterIcon(21), nullptr);
  EXPECT_FALSE(list_.IsInList(first[0]));
  EXPECT_EQ(list_.NewPrinterIcon(objects_[0].get(), nullptr), CWFPrinterList::NEW_ICON);
  EXPECT_EQ(icons().size(), 3u);
}

// Ghosts at no node are found through an index of their port texts; each
// lookup must give what the first match of IsSameAddress in list order gives.
TEST_F(PrinterListTest, GhostLookupsAgreeWithTheFirstSameAddressInListOrder) {
  ASSERT_EQ(list_.NewPrinterIcon(addLocal(11, "LPT2:"), nullptr), CWFPrinterList::NEW_ICON);
  addGhost(WFPrtObj::PORT_LPT, 0, "LPT1");
  addGhost(WFPrtObj::PORT_LPT, 0, "LPT12");
  addGhost(WFPrtObj::PORT_LPT, 0, "xLPT1y");
  addGhost(WFPrtObj::PORT_COM, 0, "LPT1");
  addGhost(WFPrtObj::PORT_LPT, 0x42, "LPT1");
  ASSERT_NE(list_.CreateGhostPrinter(nullptr, nullptr, 0), nullptr);  // no address, no port type
  const std::vector<CWFPrinterIcon*> listed = icons();
  ASSERT_EQ(listed.size(), 7u);

  const AddressCase cases[] = {
      {WFPrtObj::PORT_LPT, 0, "LPT1", 1},     {WFPrtObj::PORT_LPT, 0, "LPT12", 2},
      {WFPrtObj::PORT_LPT, 0, "PT1", 1},      {WFPrtObj::PORT_LPT, 0, "1y", 3},
      {WFPrtObj::PORT_LPT, 0, "T", 0},        {WFPrtObj::PORT_LPT, 0, "LPT2", 0},
      {WFPrtObj::PORT_LPT, 0, "", 0},         {WFPrtObj::PORT_LPT, 0, "LPT9", -1},
      {WFPrtObj::PORT_LPT, 0, "LPT12x", -1},  {WFPrtObj::PORT_COM, 0, "LPT1", 4},
      {WFPrtObj::PORT_COM, 0, "", 4},         {WFPrtObj::PORT_COM, 0, "LPT2", -1},
      {WFPrtObj::PORT_LPT, 0x42, "other", 5}, {WFPrtObj::PORT_LPT, 0x43, "LPT1", -1},
      {WFPrtObj::PORT_UNKNOWN, 0, "", 6},     {WFPrtObj::PORT_UNKNOWN, 0, "x", -1},
  };
  for (const auto& c : cases) {
    ENUMBINARYDATA r = ghostRecord(c.type, c.node);
    CWFPrinterIcon probe(nullptr, &r);
    NETADDRESS address = localAddress(c.port);
    probe.SetGhostAddress(&address);
    SCOPED_TRACE(describe(c));
    EXPECT_EQ(found(&probe), c.expected < 0 ? nullptr : listed[c.expected]);
    EXPECT_EQ(found(&probe), linearFirst(&probe));
  }

  // Deleted, a ghost leaves the index: the next listed container is found.
  ENUMBINARYDATA r = ghostRecord(WFPrtObj::PORT_LPT, 0);
  CWFPrinterIcon probe(nullptr, &r);
  NETADDRESS address = localAddress("LPT1");
  probe.SetGhostAddress(&address);
  EXPECT_TRUE(list_.DeletePrinterIcon(listed[1]));
  EXPECT_EQ(found(&probe), listed[2]);
  EXPECT_EQ(found(&probe), linearFirst(&probe));

  // A ghost whose printer returns is compared by the port it shows now,
  // no longer by the text it was remembered with.
  ENUMBINARYDATA named = record(0);
  NETADDRESS remembered = localAddress("LPT5:x");
  CWFPrinterIcon* ghost = list_.CreateGhostPrinter(&remembered, &named, 0);
  ASSERT_NE(ghost, nullptr);
  EXPECT_EQ(list_.NewPrinterIcon(addLocal(13, "LPT5:"), nullptr), CWFPrinterList::REFRESHED);
  ASSERT_FALSE(ghost->IsGhost());
  for (const char* port : {"LPT5", "5:x"}) {
    NETADDRESS sought = localAddress(port);
    probe.SetGhostAddress(&sought);
    EXPECT_EQ(found(&probe), std::string(port) == "LPT5" ? ghost : nullptr) << port;
    EXPECT_EQ(found(&probe), linearFirst(&probe)) << port;
  }
}

// A printer looked for by its handle also finds the first ghost, in list
// order, whose IsSameAddress finds its object's address: by node and port
// type at a node, by port type and contained port text at none.
TEST_F(PrinterListTest, AHandleFindsTheFirstGhostAtItsObjectsAddress) {
  addGhost(WFPrtObj::PORT_LPT, 0, "LPT1");
  addGhost(WFPrtObj::PORT_LPT, 0, "xLPT1y");
  addGhost(WFPrtObj::PORT_COM, 0, "LPT1");
  addGhost(WFPrtObj::PORT_LPT, 0x42, "LPT1");
  addGhost(WFPrtObj::PORT_COM, 0x42, "X");
  addGhost(WFPrtObj::PORT_LPT, 0x43, "Q");
  const std::vector<CWFPrinterIcon*> listed = icons();
  ASSERT_EQ(listed.size(), 6u);

  const AddressCase cases[] = {
      {WFPrtObj::PORT_LPT, 0, "LPT1", 0},     {WFPrtObj::PORT_LPT, 0, "PT1y", 1},
      {WFPrtObj::PORT_COM, 0, "LPT1", 2},     {WFPrtObj::PORT_LPT, 0x42, "other", 3},
      {WFPrtObj::PORT_COM, 0x42, "x", 4},     {WFPrtObj::PORT_LPT, 0x43, "", 5},
      {WFPrtObj::PORT_LPT, 0x44, "LPT1", -1}, {WFPrtObj::PORT_COM, 0x43, "Q", -1},
      {WFPrtObj::PORT_LPT, 0, "LPT9", -1},    {WFPrtObj::PORT_UNKNOWN, 0, "LPT1", -1},
  };
  std::uint16_t handle = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c));
    ScriptedPrtObj* object = addLocal(++handle, c.port);
    object->caps.portType = c.type;
    fakebce::setPrtInfoFor(handle, prtInfo(handle, c.port, c.node ? BCE_NET_IPX : BCE_NET_LOCAL, c.node));
    CWFPrinterIcon* found = list_.FindPrinterIcon(handle);
    if (found) found->ThreadUnlock();
    EXPECT_EQ(found, c.expected < 0 ? nullptr : listed[c.expected]);
    EXPECT_EQ(found, linearFirst(object));
  }
}

// Ports that share, repeat and overlap pieces of text, shorter and longer
// than the index's keys: every piece of every port, and texts that are in
// none, is found as IsSameAddress finds it, also after deletions; draining
// one sought text finds each of its matches and nothing more.
TEST_F(PrinterListTest, GhostLookupsAgreeWithSameAddressForEveryPieceOfEveryPort) {
  const std::string longPort = std::string(60, 'Q') + "ABCDABCDABCDE" + "\xC3\xA9";
  // Ascending length, so that no ghost takes the place of an earlier one.
  const std::vector<std::string> lptPorts = {
      "A",     "B:",    "\xC3\xA9", "AAAA",  "LPT1",   "ABCDx",  "ABCDy",
      "BCDE9", "ABCDE", "LPT10",    "QUEUE", "AAAAAB", "xLPT1y", "\\\\SERVER\\QUEUE_A",
      longPort};
  const std::vector<std::string> comPorts = {"A", "LPT1", "ABCDE"};
  auto addAll = [&] {
    for (const std::string& port : lptPorts)
      ASSERT_NE(addGhost(WFPrtObj::PORT_LPT, 0, port.c_str()), nullptr);
    for (const std::string& port : comPorts)
      ASSERT_NE(addGhost(WFPrtObj::PORT_COM, 0, port.c_str()), nullptr);
  };
  addAll();
  ASSERT_EQ(icons().size(), lptPorts.size() + comPorts.size());

  std::set<std::string> sought = {std::string(79, 'Q'), "ABCDABCDABCDABCD", "LPT1x"};
  for (const std::string& port : lptPorts) {
    for (std::size_t from = 0; from <= port.size(); ++from)
      for (std::size_t length = 0; from + length <= port.size(); ++length)
        sought.insert(port.substr(from, length));
    sought.insert(port + "!");
    sought.insert("!" + port);
    sought.insert(port.substr(0, port.size() - 1) + "#");
  }
  ENUMBINARYDATA lpt = ghostRecord(WFPrtObj::PORT_LPT, 0);
  ENUMBINARYDATA com = ghostRecord(WFPrtObj::PORT_COM, 0);
  CWFPrinterIcon lptProbe(nullptr, &lpt), comProbe(nullptr, &com);
  auto seek = [](CWFPrinterIcon& probe, const std::string& text) -> CWFPrinterIcon* {
    NETADDRESS address = localAddress(text.c_str());
    probe.SetGhostAddress(&address);
    return &probe;
  };
  auto checkEveryText = [&](const char* when) {
    int matched = 0, unmatched = 0;
    for (CWFPrinterIcon* probe : {&lptProbe, &comProbe}) {
      for (const std::string& text : sought) {
        CWFPrinterIcon* expected = linearFirst(seek(*probe, text));
        EXPECT_EQ(found(probe), expected)
            << when << ", type " << probe->GetPortType() << " \"" << text << "\"";
        ++(expected ? matched : unmatched);
      }
    }
    // Neither side may be empty, or the comparison shows nothing.
    EXPECT_GT(matched, 100) << when;
    EXPECT_GT(unmatched, 100) << when;
  };
  checkEveryText("all listed");

  // A piece whose rarer part lies past its start, and one found at a text's end.
  const std::vector<CWFPrinterIcon*> listed = icons();
  EXPECT_EQ(found(seek(lptProbe, "ABCDE")), listed[8]);
  EXPECT_EQ(found(seek(lptProbe, "BCDE")), listed[7]);
  EXPECT_EQ(found(seek(lptProbe, "CDE9")), listed[7]);
  EXPECT_EQ(found(seek(lptProbe, "DABCDE\xC3\xA9")), listed[14]);

  for (std::size_t gone : {0, 3, 5, 14}) ASSERT_TRUE(list_.DeletePrinterIcon(listed[gone]));
  checkEveryText("some deleted");

  for (const char* text : {"ABCD", "LPT1", "A", ""}) {
    std::set<CWFPrinterIcon*> matches;
    for (CWFPrinterIcon* icon : icons())
      if (icon->IsSameAddress(seek(lptProbe, text))) matches.insert(icon);
    ASSERT_FALSE(matches.empty()) << text;
    std::set<CWFPrinterIcon*> drained;
    while (CWFPrinterIcon* icon = found(seek(lptProbe, text))) {
      ASSERT_EQ(icon, linearFirst(&lptProbe)) << text;
      ASSERT_TRUE(drained.insert(icon).second) << text;
      ASSERT_TRUE(list_.DeletePrinterIcon(icon));
    }
    EXPECT_EQ(drained, matches) << text;
  }
  EXPECT_EQ(icons().size(), comPorts.size());

  // Emptied and filled again, the index knows only the new ghosts.
  list_.DeleteAllPrinters();
  EXPECT_EQ(found(seek(lptProbe, "BCD")), nullptr);
  addAll();
  checkEveryText("filled again");
}

TEST_F(PrinterListTest, ARefreshRemovesOnlyAStaleFirstAlert) {
  list_.NewPrinterIcon(addLocal(11, "LPT1"), nullptr);
  CWFPrinterIcon* icon = icons().at(0);
  for (ULONG type : {ULONG{100}, ULONG{101}}) {
    CWFAlert alert(11, nullptr, 1, type, CWFAlert::ACTIVE, 0, 6102, FALSE, FALSE, FALSE, FALSE);
    icon->GetAlertStorage().LogEvent(&alert, "Paper out", CFilename(), 0);
  }
  // Newest first: the type-101 alert leads and stays.
  list_.NewPrinterIcon(objects_[0].get(), nullptr);
  EXPECT_EQ(icon->GetAlertStorage().GetMessages().GetCount(), 2);

  while (CWFAlertMsg* message = icon->GetAlertStorage().GetTopAlertMsg())
    icon->GetAlertStorage().RemoveAlertMsg(message);
  CWFAlert stale(11, nullptr, 1, 100, CWFAlert::ACTIVE, 0, 6102, FALSE, FALSE, FALSE, FALSE);
  icon->GetAlertStorage().LogEvent(&stale, "Paper out", CFilename(), 0);
  list_.NewPrinterIcon(objects_[0].get(), nullptr);
  EXPECT_FALSE(icon->GetAnyActiveAlerts());
}

TEST_F(PrinterListTest, NamesAreKeptOrRecomputedOnRefresh) {
  ScriptedPrtObj* object = addLocal(11, "LPT1", 0, "Quorra 1210");
  object->caps.bidiActive = FALSE;
  list_.NewPrinterIcon(object, nullptr);
  CWFPrinterIcon* icon = icons().at(0);
  ASSERT_EQ(icon->GetName(), "Printer");

  // Still the default name and bidi now on: the model names it.
  object->caps.bidiActive = TRUE;
  list_.NewPrinterIcon(object, nullptr);
  EXPECT_EQ(icon->GetName(), "Quorra 1210");

  // A user's name survives a refresh without a record.
  icon->SetName("Mine");
  icon->SetUserDefinedName(TRUE);
  list_.NewPrinterIcon(object, nullptr);
  EXPECT_EQ(icon->GetName(), "Mine");

  // A record without the user flag: the icon names itself and the record.
  ENUMBINARYDATA stored = record(0, "Stale");
  icon->SetUserDefinedName(FALSE);
  object->deviceChars.model = "Quorra 1610";
  list_.NewPrinterIcon(object, &stored);
  EXPECT_EQ(icon->GetName(), "Quorra 1610");
  EXPECT_STREQ(stored.name, "Quorra 1610");
}

TEST_F(PrinterListTest, TheSnapshotHoldsHandlesAndNames) {
  list_.NewPrinterIcon(addLocal(11, "LPT1", 0, "A"), nullptr);
  list_.NewPrinterIcon(addLocal(12, "LPT2", 5, "B"), nullptr);
  std::unique_ptr<CWFoidList> snapshot(list_.GetPrinterListEnumerated());
  ASSERT_NE(snapshot, nullptr);
  ASSERT_EQ(snapshot->GetCount(), 2);
  std::vector<std::pair<USHORT, std::string>> seen;
  for (POSITION p = snapshot->GetHeadPosition(); p;) {
    std::unique_ptr<_WF_PRINTER_INFO> info(
        static_cast<_WF_PRINTER_INFO*>(static_cast<CWFoid*>(snapshot->GetNext(p))->GetPointer()));
    seen.emplace_back(info->hPrinter, info->strName.str());
    EXPECT_EQ(info->dwNoBidiData, 0u);
  }
  EXPECT_EQ(seen, (std::vector<std::pair<USHORT, std::string>>{{11, "A"}, {12, "B"}}));
}

TEST_F(PrinterListTest, ConcurrentAppendsGhostsAndReadersKeepTheListWhole) {
  constexpr int kPrinters = 40;
  for (int i = 0; i < kPrinters; ++i) {
    char port[8];
    std::snprintf(port, sizeof port, "P%02d", i);
    addLocal(static_cast<std::uint16_t>(100 + i), port);
  }
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      for (int i = 0; i < kPrinters; ++i)
        if (CWFPrinterIcon* icon = list_.FindPrinterIcon(static_cast<USHORT>(100 + i))) icon->ThreadUnlock();
      freeSnapshot(list_.GetPrinterListEnumerated());
    }
  });
  auto enumerate = [&](int first) {
    for (int i = first; i < kPrinters; i += 2) list_.NewPrinterIcon(objects_[i].get(), nullptr);
  };
  std::thread even(enumerate, 0), odd(enumerate, 1);
  std::thread ghosts([&] {
    for (int i = 0; i < kPrinters; ++i) {
      char port[8];
      std::snprintf(port, sizeof port, "G%02d", i);
      NETADDRESS address = localAddress(port);
      list_.CreateGhostPrinter(&address, nullptr, 0);
    }
  });
  even.join();
  odd.join();
  ghosts.join();
  stop = true;
  reader.join();
  std::set<CWFPrinterIcon*> distinct;
  for (CWFPrinterIcon* icon : icons()) distinct.insert(icon);
  EXPECT_EQ(distinct.size(), 2u * kPrinters);
  EXPECT_EQ(icons().size(), 2u * kPrinters);
}

TEST_F(PrinterListTest, TwoReportsReplacingOneIconAtOnceBothEnd) {
  for (int round = 0; round < 20; ++round) {
    list_.DeleteAllPrinters();
    objects_.clear();
    ScriptedPrtObj* object = addLocal(11, "LPT1", 0);
    list_.NewPrinterIcon(object, nullptr);
    object->family = 5;  // each report replaces the generic icon
    std::thread a([&] { list_.NewPrinterIcon(object, nullptr); });
    std::thread b([&] { list_.NewPrinterIcon(object, nullptr); });
    a.join();
    b.join();
    for (CWFPrinterIcon* icon : icons()) EXPECT_NE(dynamic_cast<FamilyIcon*>(icon), nullptr);
  }
}

TEST_F(PrinterListTest, DeletingAHeldIconWhoseHolderNeedsAReaderUnitEnds) {
  list_.NewPrinterIcon(addLocal(11, "LPT1"), nullptr);
  list_.NewPrinterIcon(addLocal(12, "LPT2"), nullptr);
  CWFPrinterIcon* held = list_.FindPrinterIcon(11);
  ASSERT_NE(held, nullptr);
  std::atomic<bool> deleted{false};
  std::thread deleter([&] {
    list_.DeletePrinterIcon(held);
    deleted = true;
  });
  std::this_thread::sleep_for(50ms);
  // The holder, as a resync would, looks another printer up meanwhile.
  CWFPrinterIcon* other = list_.FindPrinterIcon(12);
  ASSERT_NE(other, nullptr);
  other->ThreadUnlock();
  EXPECT_FALSE(deleted);
  held->ThreadUnlock();
  deleter.join();
  EXPECT_EQ(icons().size(), 1u);
}

}  // namespace
}  // namespace wf::testing
