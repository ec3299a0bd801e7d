// Request families decoded from the simulated printer's replies, and from
// hand-made replies where a case needs exact bytes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "sim_printer.h"
#include "test_support.h"

namespace prtobjtest {
namespace {

// Pairs a simulated printer loaded from a shipped profile with a fresh object of the given printer
// type. sim is declared first, so it is built before the constructor body makes the object, and
// attach runs last.
struct OnSim {
  explicit OnSim(const char* profile, WFPrtObj::ULONG type = 1) : sim(shippedProfile(profile)) {
    obj.reset(freshObject(type));
    sim.attach();
  }
  SimPrinter sim;
  std::unique_ptr<TestObj> obj;
};

// Builds one input-source entry. A 30-byte fixed part holds the id at byte 0, four capacity bytes
// from byte 1, the paper type at byte 8 and the form size at byte 9; then come a length byte, the
// name and a zero byte. Tray 1 gives 30 + 1 + 6 + 1 = 38 bytes.
std::string inputEntry(int id, std::string capacity, int paperType, int formSize, const std::string& name) {
  std::string e(30, '\0');
  e[0] = static_cast<char>(id);
  // The capacity string must be exactly four bytes; any other length would shift the rest of the
  // fixed part.
  e.replace(1, 4, capacity);
  e[8] = static_cast<char>(paperType);
  e[9] = static_cast<char>(formSize);
  return e + static_cast<char>(name.size()) + name + '\0';
}

// Device characteristics are checked against the profile's own state, so the test follows whatever
// values the profile holds; memory comes back in KB, hence the shift by 10.
TEST(PrtObjDecode, DeviceCharacteristicsAndCodeLevelsFromTheSimulator) {
  OnSim p("meridian-vireo10.profile");
  const auto profile = p.sim.model().state();
  WFPrtObj::DEVICECHARS chars;
  ASSERT_EQ(p.obj->bidiGetDeviceChars(&chars), 0);
  EXPECT_EQ(chars.model, profile.model);
  EXPECT_EQ(chars.revisionLevel, profile.revision);
  EXPECT_EQ(chars.serialNumber, profile.serial);
  EXPECT_EQ(chars.memoryKb, profile.memoryBytes >> 10);

  WFPrtObj::CODELEVELS levels;
  ASSERT_EQ(p.obj->bidiGetCodeLevels(&levels), 0);
  EXPECT_EQ(levels.revisionLevel, profile.revision);
  EXPECT_EQ(levels.eng, "2.10");  // "ENGB" and "ENGF" lines are not taken for "ENG"
  EXPECT_EQ(levels.engb, "1.05");
  EXPECT_EQ(levels.engf, "1.00");
  EXPECT_EQ(levels.ina, "3.01");
  EXPECT_EQ(levels.ina2, "3.02");
  EXPECT_EQ(levels.flker, "1.00");
}

TEST(PrtObjDecode, ShortFixedPartAnswersBadReply) {
  std::unique_ptr<TestObj> obj(freshObject());
  // 21 bytes, too short for the fixed part of the device characteristics.
  fakebce::pushReply(0, "\x01" + std::string(20, '\x05'));
  WFPrtObj::DEVICECHARS chars;
  EXPECT_EQ(obj->bidiGetDeviceChars(&chars), kBadReply);
  EXPECT_TRUE(obj->bidiGetDeviceChars(nullptr) == BCE_ERR_REPLY_TOO_LONG);
}

// A reply cut after its first byte (a list's count of 3): fixed layouts
// answer -2, lists decode to nothing; no decoder reads a byte that did not
// arrive.
TEST(PrtObjDecode, ReplyCutAfterItsFirstByteIsNeverReadPast) {
  // The two-byte variable name used for the OM variable read.
  static const std::uint8_t kLock[2] = {0x00, 0x4D};
  const struct {
    const char* name;
    WFPrtObj::LONG expected;
    std::function<WFPrtObj::LONG(TestObj&)> call;
  } kCases[] = {
      {"device chars", -2,
       [](TestObj& o) {
         WFPrtObj::DEVICECHARS c;
         return o.bidiGetDeviceChars(&c);
       }},
      {"output capacity", -2,
       [](TestObj& o) {
         WFPrtObj::OUTPUTBINS b;
         return o.bidiGetOutputChars(&b);
       }},
      {"om variable", -2,
       [](TestObj& o) {
         void* v = nullptr;
         WFPrtObj::ULONG n = 0;
         return o.bidiReadOMVar(kLock, &v, &n);
       }},
      {"inputs", 0,
       [](TestObj& o) {
         WFPrtObj::UINT n = 9;
         WFPrtObj::INPUTBIN* bins = nullptr;
         const auto rc = o.bidiGetInputChars(&n, &bins);
         // A count preset to 9 must come back as 0 with no array; any decoded entry turns the
         // result into -99 so it cannot pass as a success.
         return rc == 0 && (n != 0 || bins) ? -99 : rc;
       }},
      {"outputs", 0,
       [](TestObj& o) {
         WFPrtObj::UINT n = 9;
         WFPrtObj::OUTPUTBIN* bins = nullptr;
         const auto rc = o.bidiGetOutputChars(&n, &bins);
         return rc == 0 && (n != 0 || bins) ? -99 : rc;
       }},
      {"page counts", 0,
       [](TestObj& o) {
         WFPrtObj::PAGECOUNTDATA p;
         const auto rc = o.bidiGetPageCounts(&p);
         return rc == 0 && p.counters[0] != 0 ? -99 : rc;
       }},
      {"paper jams", 0,
       [](TestObj& o) {
         WFPrtObj::UINT n = 9;
         WFPrtObj::WFPALERTDATA* alerts = nullptr;
         const auto rc = o.bidiQueryPaperJams(&n, &alerts);
         return rc == 0 && (n != 0 || alerts) ? -99 : rc;
       }},
      {"configuration changes", 0,
       [](TestObj& o) {
         WFPrtObj::UINT n = 0;
         WFPrtObj::WFPALERTDATA* alerts = nullptr;
         const auto rc = o.bidiQueryConfigChg(&n, &alerts);
         // The one change the short reply yields has alert id 6201, and the caller frees the array
         // with delete[].
         const bool oneChange = n == 1 && alerts[0].alertId == 6201;  // too short for its records
         delete[] alerts;
         return rc == 0 && !oneChange ? -99 : rc;
       }},
  };
  for (const auto& c : kCases) {
    std::unique_ptr<TestObj> obj(freshObject());
    // After the stripped first byte only the count byte 03 remains, with no entries behind it.
    fakebce::pushReply(0, hex("01 03"));
    EXPECT_EQ(c.call(*obj), c.expected) << c.name;
  }
}

// Four entries follow a count byte. Bin numbers come from the id, so 3 gives 7103, except where
// the names make the Feeder bins.
TEST(PrtObjDecode, InputSourcesAndTheirBinNumbers) {
  std::unique_ptr<TestObj> obj(freshObject());
  // Capacity 01 F4 41 64 is 500; Feeder (envelope sizes) then Feeder 2 make 7108, 7109.
  fakebce::pushReply(0, std::string("\x00\x04", 2) + inputEntry(3, hex("01 F4 41 64"), 1, 2, "Tray 1") +
                            inputEntry(5, hex("00 00 00 32"), 0, 81, "Feeder") +
                            inputEntry(6, hex("00 00 00 32"), 0, 82, "Feeder 2") +
                            inputEntry(1, hex("00 00 00 01"), 0, 2, ""));
  WFPrtObj::UINT count = 0;
  WFPrtObj::INPUTBIN* bins = nullptr;
  ASSERT_EQ(obj->bidiGetInputChars(&count, &bins), 0);
  ASSERT_EQ(count, 4u);
  EXPECT_EQ(bins[0].capacity, 500u);
  EXPECT_EQ(bins[0].binNumber, 7103);
  EXPECT_EQ(bins[1].binNumber, 7108);
  EXPECT_EQ(bins[2].binNumber, 7109);
  EXPECT_EQ(bins[3].binNumber, 7101);  // no name: by id
  EXPECT_EQ(bins[3].name, "");
  delete[] bins;
}

// A Feeder 2 entry with no entry before it still gets 7109.
TEST(PrtObjDecode, FirstEntryFeederTwoTouchesNothingBeforeIt) {
  std::unique_ptr<TestObj> obj(freshObject());
  fakebce::pushReply(0, std::string("\x00\x01", 2) + inputEntry(6, hex("00 00 00 32"), 0, 82, "Feeder 2"));
  WFPrtObj::UINT count = 0;
  WFPrtObj::INPUTBIN* bins = nullptr;
  ASSERT_EQ(obj->bidiGetInputChars(&count, &bins), 0);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(bins[0].binNumber, 7109);
  delete[] bins;
}

TEST(PrtObjDecode, OverstatedCountDecodesOnlyCompleteEntries) {
  std::unique_ptr<TestObj> obj(freshObject());
  const std::string full = inputEntry(3, hex("00 00 00 FA"), 1, 2, "Tray 1");
  // The count claims nine entries, but only one whole entry and 20 bytes of a second arrived, so
  // only the whole one is decoded.
  fakebce::pushReply(0, std::string("\x00\x09", 2) + full + full.substr(0, 20));
  WFPrtObj::UINT count = 0;
  WFPrtObj::INPUTBIN* bins = nullptr;
  ASSERT_EQ(obj->bidiGetInputChars(&count, &bins), 0);
  EXPECT_EQ(count, 1u);
  delete[] bins;
}

// The bin of an id-4 source depends on the source count, capacity and form size. With two sources,
// capacity bytes 00 00 01 F4 give 7104 and 00 00 00 64 give 7107; five sources give 7104, and form
// size 80 gives 7106.
TEST(PrtObjDecode, InputIdFourByCountAndCapacity) {
  const struct {
    int sources;
    const char* capacity;
    int formSize;
    WFPrtObj::USHORT bin;
  } cases[] = {{2, "00 00 01 F4", 2, 7104},
               {5, "00 00 00 64", 2, 7104},
               {2, "00 00 00 64", 2, 7107},
               {2, "00 00 00 64", 80, 7106}};
  for (const auto& c : cases) {
    std::unique_ptr<TestObj> obj(freshObject());
    // The leading zero is the byte the query strips; the second byte is the source count.
    std::string reply = std::string(1, '\0') + static_cast<char>(c.sources);
    reply += inputEntry(4, hex(c.capacity), 0, c.formSize, "");
    // Sources after the first are id-1 entries that only raise the count.
    for (int i = 1; i < c.sources; ++i) reply += inputEntry(1, hex("00 00 00 01"), 0, 2, "");
    fakebce::pushReply(0, reply);
    WFPrtObj::UINT count = 0;
    WFPrtObj::INPUTBIN* bins = nullptr;
    ASSERT_EQ(obj->bidiGetInputChars(&count, &bins), 0);
    ASSERT_GE(count, 1u);
    EXPECT_EQ(bins[0].binNumber, c.bin) << c.sources << " " << c.capacity << " " << c.formSize;
    delete[] bins;
  }
}

TEST(PrtObjDecode, OutputBinsAndStorageFromTheSimulator) {
  OnSim p("meridian-vireo10.profile");
  WFPrtObj::UINT count = 0;
  WFPrtObj::OUTPUTBIN* bins = nullptr;
  ASSERT_EQ(p.obj->bidiGetOutputChars(&count, &bins), 0);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(bins[0].name, "Upper Bin");
  EXPECT_EQ(bins[0].capacity, 250u);
  EXPECT_EQ(bins[0].binNumber, 7201);
  EXPECT_EQ(bins[1].binNumber, 7203);
  delete[] bins;

  WFPrtObj::STORAGEOPTIONS storage;
  ASSERT_EQ(p.obj->bidiGetStorageOptions(&storage), 0);
  EXPECT_EQ(storage.flashSize, 4096u);
  EXPECT_EQ(storage.flashFree, 2048u);
  EXPECT_EQ(storage.diskSize, 512000u);
  EXPECT_EQ(storage.diskFree, 100000u);
  EXPECT_TRUE(storage.fontCartridge);
  EXPECT_EQ(storage.cartridgeName, "Fonts A");
  EXPECT_EQ(storage.cartridgeDetail, "Serif pack");
}

// The item is one length-prefixed text of name, total and free fields. A free space of -1 reads as
// 0, and the preset 77 shows the field is overwritten.
TEST(PrtObjDecode, StorageFreeOfMinusOneReadsZero) {
  std::unique_ptr<TestObj> obj(freshObject());
  const std::string item = "FLASH: 1;TOTAL: 1024;FREE SPACE: -1";
  fakebce::pushReply(0, std::string("\x00\x01", 2) + static_cast<char>(item.size()) + item);
  WFPrtObj::STORAGEOPTIONS storage;
  storage.flashFree = 77;
  ASSERT_EQ(obj->bidiGetStorageOptions(&storage), 0);
  EXPECT_EQ(storage.flashSize, 1024u);
  EXPECT_EQ(storage.flashFree, 0u);
}

// Codes 0, 2 and 3 map to type 0, codes 5 and 8 to type 1, and the other listed codes to
// kUnknownType. The raw code is returned alongside, and both outputs are preset to 77 to show they
// are written.
TEST(PrtObjDecode, PrinterTypeByCode) {
  const struct {
    int code;
    WFPrtObj::ULONG type;
  } cases[] = {{0, 0},
               {2, 0},
               {3, 0},
               {1, WFPrtObj::kUnknownType},
               {4, WFPrtObj::kUnknownType},
               {5, 1},
               {8, 1},
               {9, WFPrtObj::kUnknownType}};
  for (const auto& c : cases) {
    std::unique_ptr<TestObj> obj(freshObject());
    // The byte after the four leading bytes is the type code.
    fakebce::pushReply(0, hex("EB 00 00 A7") + static_cast<char>(c.code));
    WFPrtObj::ULONG type = 77, code = 77;
    ASSERT_EQ(obj->bidiGetPrinterType(&type, &code), 0);
    EXPECT_EQ(type, c.type) << c.code;
    EXPECT_EQ(code, static_cast<WFPrtObj::ULONG>(c.code));
  }
}

// Each profile must yield its own family even when the type code answer errs.
TEST(PrtObjDecode, FamilyComesFromItsOwnVariableWhenTheTypeCodeErrs) {
  const struct {
    const char* profile;
    WFPrtObj::ULONG family;
  } cases[] = {
      {"meridian-vireo10.profile", 1}, {"tidewater-pagecrest2.profile", 3}, {"halcyon-chroma.profile", 6}};
  for (const auto& c : cases) {
    OnSim p(c.profile);
    WFPrtObj::ULONG family = 0;
    EXPECT_EQ(p.obj->bidiGetPrinterFamily(&family), 0) << c.profile;
    EXPECT_EQ(family, c.family) << c.profile;
  }
}

TEST(PrtObjDecode, PageCountsAndPanelFromTheSimulator) {
  OnSim p("meridian-vireo10.profile");
  WFPrtObj::PAGECOUNTDATA counts;
  ASSERT_EQ(p.obj->bidiGetPageCounts(&counts), 0);
  EXPECT_EQ(counts.counters[0], 12345u);
  EXPECT_EQ(counts.counters[1], 6789u);
  EXPECT_EQ(counts.counters[2], 0u);
  EXPECT_EQ(counts.counters[3], 321u);
  EXPECT_FALSE(counts.missing[0] || counts.missing[1] || counts.missing[3]);

  void* raw = nullptr;
  ASSERT_EQ(p.obj->bidiROPQueryData(&raw), 0);
  // The panel record is allocated for the caller and is owned here by a unique_ptr.
  std::unique_ptr<WFPrtObj::OPPANELDATA> panel(static_cast<WFPrtObj::OPPANELDATA*>(raw));
  EXPECT_EQ(panel->columns, 20u);
  EXPECT_EQ(panel->lines, 4u);
  // 20 columns by 4 lines is 80 characters, so only the first 80 of the profile's panel text are
  // expected.
  EXPECT_EQ(panel->text, p.sim.model().state().panelText.substr(0, 80));

  EXPECT_EQ(p.obj->bidiROPContinue(), 0);
  EXPECT_EQ(p.obj->bidiROPReset(), 0);
  // Continue and reset each send one panel command, B0 then B1, in call order.
  EXPECT_EQ(p.sim.model().panelCommands(), (std::vector<std::uint8_t>{0xB0, 0xB1}));
  EXPECT_EQ(p.obj->bidiROPSetLock(1), 0);
  int locked = 0;
  ASSERT_EQ(p.obj->bidiROPQueryLock(&locked), 0);
  EXPECT_EQ(locked, 1);
  // Setting the lock pressed button 0x40 exactly once.
  EXPECT_EQ(p.sim.model().buttonsPressed(), (std::vector<std::uint8_t>{0x40}));
}

// A counter is had only from a whole entry of a kind the host keeps; every
// other one is marked missing, so a page can tell "no answer" from 0.
TEST(PrtObjDecode, PageCountsTheReplyDidNotCarryAreMissing) {
  const std::string total = hex("01 00 00 30 39"), user = hex("04 00 00 01 41"), third = hex("03 00 00 00 07");
  const struct {
    const char* what;
    std::string list;
    bool missing[4];
  } cases[] = {
      {"an empty list", hex("00"), {true, true, true, true}},
      {"total and user", hex("02") + total + user, {false, true, true, false}},
      {"the second entry one byte short", hex("02") + total + user.substr(0, 4), {false, true, true, true}},
      {"a count one short of the entries", hex("01") + total + user, {false, true, true, true}},
      {"a kind the host does not keep", hex("01") + third, {true, true, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<TestObj> obj(freshObject());
    // The leading 00 is the byte the query strips.
    fakebce::pushReply(0, hex("00") + c.list);
    WFPrtObj::PAGECOUNTDATA counts;
    ASSERT_EQ(obj->bidiGetPageCounts(&counts), 0);
    // The values the entries carry; a missing counter must read 0 instead.
    const WFPrtObj::ULONG sent[4] = {12345, 0, 0, 321};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(counts.missing[i], c.missing[i]) << i;
      EXPECT_EQ(counts.counters[i], c.missing[i] ? 0u : sent[i]) << i;
    }
  }
}

// Replies whose echo is wrong or cut short give kBadReply, yet unlike an empty reply they leave
// bidi active.
TEST(PrtObjDecode, EchoChecksFailCleanlyWithoutSwitchingBidiOff) {
  const struct {
    const char* reply;
    int which;  // 0 button, 1 reset, 2 set variable
  } cases[] = {{"E0 00 01", 0}, {"E0 00", 0},       {"EB 01 00 B0", 1},
               {"EB 01", 1},    {"E7 01 00 4E", 2}, {"E7 01", 2}};
  for (const auto& c : cases) {
    // Not a parallel port: there the button asks for no reply.
    std::unique_ptr<TestObj> obj(freshObject(1, localPrinter("COM1:")));
    fakebce::pushReply(0, hex(c.reply));
    static const std::uint8_t lock[2] = {0x00, 0x4D};
    const std::uint8_t one = 1;
    // which picks the call that should see the reply: a button press, a reset, or setting the lock
    // variable to 1.
    const WFPrtObj::LONG rc = c.which == 0   ? obj->bidiROPPushButton(0x40)
                              : c.which == 1 ? obj->bidiROPReset()
                                             : obj->bidiSetOMVar(lock, &one, 1);
    EXPECT_EQ(rc, kBadReply) << c.reply;
    WFPrtObj::BIDICAPABILITIES caps;
    ASSERT_TRUE(obj->getBidiCaps(&caps));
    EXPECT_TRUE(caps.bidiActive) << c.reply;
  }
}

// Panel bytes are decoded as code page 850, so 0x81 becomes ü and the first three bytes give ü and
// two x's.
TEST(PrtObjDecode, PanelTextIsCp850AndCutToTheDisplay) {
  std::unique_ptr<TestObj> obj(freshObject());
  WFPrtObj::OPPANELDATA panel;
  const std::string data = "\x81" + std::string(100, 'x');
  ASSERT_EQ(obj->parseROPData(data.data(), 3, &panel), 0);  // copies only what arrived
  EXPECT_EQ(panel.text, "üxx");
  // The full 101 bytes are cut to the 80 the panel shows, ü then 79 x's.
  ASSERT_EQ(obj->parseROPData(data.data(), static_cast<WFPrtObj::ULONG>(data.size()), &panel), 0);
  EXPECT_EQ(panel.text.size(), 81u);  // 80 bytes, the first two in UTF-8
}

// Reading an OM variable returns the two name bytes echoed before the value, so the length is 2
// plus the value's length; the buffer is freed with wfPrtObjFree.
TEST(PrtObjDecode, ReadVariableReturnsEchoAndValue) {
  OnSim p("meridian-vireo10.profile");
  const std::uint8_t name[2] = {0x00, 0x30};
  void* value = nullptr;
  WFPrtObj::ULONG len = 0;
  ASSERT_EQ(p.obj->bidiReadOMVar(name, &value, &len), 0);
  const std::string expected = p.sim.model().state().omVars.at(0x0030);
  EXPECT_EQ(std::string(static_cast<char*>(value), len), std::string("\x00\x30", 2) + expected);
  wfPrtObjFree(value);
}

}  // namespace
}  // namespace prtobjtest
