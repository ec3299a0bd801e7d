// The request primitives, the cached connection facts and the factory.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "platform/module.h"
#include "test_support.h"

namespace prtobjtest {
namespace {

// Copies the capabilities record and records a test failure when the object reports it is not
// initialised; the record is returned either way.
WFPrtObj::BIDICAPABILITIES capsOf(WFPrtObj& obj) {
  WFPrtObj::BIDICAPABILITIES caps;
  EXPECT_TRUE(obj.getBidiCaps(&caps));
  return caps;
}

// An empty reply and a one-byte reply both count as bad; each iteration then shows that bidi is
// off and stays off.
TEST(PrtObjQuery, EmptyOrOneByteReplyAnswersBadReplyAndSwitchesBidiOff) {
  for (const std::string& reply : {std::string(), std::string("\x05", 1)}) {
    std::unique_ptr<TestObj> obj(freshObject());
    ASSERT_TRUE(capsOf(*obj).bidiActive);
    fakebce::pushReply(0, reply);
    WFPrtObj::PAGECOUNTDATA counts;
    EXPECT_EQ(obj->bidiGetPageCounts(&counts), kBadReply) << reply.size();
    EXPECT_FALSE(capsOf(*obj).bidiActive);

    // Off now: the next request never reaches the broker.
    const auto sent = fakebce::callsOf("BceSendBidi").size();
    EXPECT_EQ(obj->bidiGetPageCounts(&counts), BCE_ERR_NOT_CAPABLE);
    EXPECT_EQ(fakebce::callsOf("BceSendBidi").size(), sent);
  }
}

// Each broker code is returned unchanged. Only the port-open, not-capable and network read or
// write codes turn bidi off.
TEST(PrtObjQuery, FailuresSwitchBidiOffOnlyForTheirCodes) {
  const struct {
    std::int32_t rc;
    bool off;
  } cases[] = {{BCE_ERR_PORT_OPEN, true},  {BCE_ERR_NOT_CAPABLE, true},     {NET_WRITEFAIL, true},
               {NET_READFAIL, true},       {BCE_ERR_ERROR_RESPONSE, false}, {1, false},
               {BCE_ERR_BAD_HANDLE, false}};
  for (const auto& c : cases) {
    // An unknown type sends once, so the single pushed reply decides each case.
    std::unique_ptr<TestObj> obj(freshObject(WFPrtObj::kUnknownType));
    fakebce::pushReply(c.rc);
    WFPrtObj::PAGECOUNTDATA counts;
    EXPECT_EQ(obj->bidiGetPageCounts(&counts), c.rc);
    EXPECT_EQ(capsOf(*obj).bidiActive, c.off ? 0 : 1) << c.rc;
  }
}

// Two failing replies are queued so a retrying type has a second one to consume; the send count
// then shows how many attempts each type makes.
TEST(PrtObjQuery, RetryCountFollowsThePrinterType) {
  // Type 0 retries once; an unknown type sends once.
  const struct {
    WFPrtObj::ULONG type;
    std::size_t sends;
  } cases[] = {{0, 2}, {WFPrtObj::kUnknownType, 1}, {1, 1}};
  for (const auto& c : cases) {
    std::unique_ptr<TestObj> obj(freshObject(c.type));
    fakebce::pushReply(-3);
    fakebce::pushReply(-3);
    WFPrtObj::PAGECOUNTDATA counts;
    EXPECT_EQ(obj->bidiGetPageCounts(&counts), BCE_ERR_ERROR_RESPONSE);
    EXPECT_EQ(fakebce::callsOf("BceSendBidi").size(), c.sends) << c.type;
  }
  // Built without a handle, an object repeats a failed request once.
  fakebce::reset();
  TestObj plain;
  fakebce::pushReply(-3);
  fakebce::pushReply(-3);
  void* reply = nullptr;
  WFPrtObj::ULONG length = 0;
  EXPECT_EQ(plain.bidiQuery(4, nullptr, 0, &reply, &length, TRUE, TRUE), BCE_ERR_ERROR_RESPONSE);
  EXPECT_EQ(fakebce::callsOf("BceSendBidi").size(), 2u);
  // And it is one of the framework's objects.
  EXPECT_TRUE(plain.IsKindOf(RUNTIME_CLASS(CObject)));
}

// A failed first send is retried and the second reply ends the loop. Its leading byte is stripped
// before the data reaches the caller, so AA 01 02 03 comes back as three bytes.
TEST(PrtObjQuery, RetryStopsAtTheFirstSuccessAndDropsTheFirstByte) {
  std::unique_ptr<TestObj> obj(freshObject(0));
  obj->setBceAppId(3);
  fakebce::pushReply(-17);
  fakebce::pushReply(0, hex("AA 01 02 03"));
  void* reply = nullptr;
  WFPrtObj::ULONG len = 0;
  const std::uint8_t data[] = {0x00, 0xA6};
  EXPECT_EQ(obj->bidiQuery(86, data, 2, &reply, &len, 1, 0), 0);
  ASSERT_EQ(len, 3u);
  EXPECT_EQ(std::string(static_cast<char*>(reply), len), hex("01 02 03"));
  // The reply buffer belongs to the caller and is released with the library's free function.
  wfPrtObjFree(reply);
  const auto sends = fakebce::callsOf("BceSendBidi");
  ASSERT_EQ(sends.size(), 2u);
  // The retried send carries the app id set above, the object's handle, the request code and the
  // request bytes unchanged.
  EXPECT_EQ(sends[1].appId, 3u);
  EXPECT_EQ(sends[1].handle, 7u);
  EXPECT_EQ(sends[1].code, 86u);
  EXPECT_EQ(sends[1].request, hex("00 A6"));
}

// A family's icon sets the network to ask through on its own thread while
// another thread asks the printer: each question goes out through a network
// the printer is on (a local printer: none), never the one just refused.
TEST(PrtObjQuery, ANetTypeSetWhileAnotherThreadAsksGoesOutOnlyWhenThePrinterIsOnIt) {
  std::unique_ptr<TestObj> obj(freshObject());
  fakebce::setResponder([](std::uint32_t, const std::string&) { return fakebce::Reply{0, hex("00 01")}; });
  constexpr int kQuestions = 200;
  std::thread setter([&] {
    for (int i = 0; i < 5 * kQuestions; ++i) obj->setBidiQueryNetType(i % 2 ? BCE_NET_IPX : 0);
  });
  std::thread asker([&] {
    for (int i = 0; i < kQuestions; ++i) {
      void* reply = nullptr;
      WFPrtObj::ULONG length = 0;
      if (obj->bidiQuery(4, nullptr, 0, &reply, &length, TRUE, TRUE) == 0) wfPrtObjFree(reply);
    }
  });
  setter.join();
  asker.join();
  const auto sends = fakebce::callsOf("BceSendBidi");
  // Every send is answered with success, so no retry adds a send and the count equals the number
  // of questions.
  ASSERT_EQ(sends.size(), static_cast<std::size_t>(kQuestions));
  for (const auto& send : sends) EXPECT_EQ(send.netMask, 0u);
}

// With bidi off, a read is refused unless its last argument forces it; the forced read returns
// only the reply's final byte as the value.
TEST(PrtObjQuery, ForcedReadGoesOutWhileBidiIsOff) {
  std::unique_ptr<TestObj> obj(freshObject());
  obj->setBidiOff();
  fakebce::pushReply(0, hex("EB 00 00 B2 01"));
  void* value = nullptr;
  WFPrtObj::ULONG len = 0;
  const std::uint8_t name[] = {0x00, 0xB2};
  EXPECT_EQ(obj->bidiReadMiscVar(name, &value, &len, 0), BCE_ERR_NOT_CAPABLE);
  EXPECT_EQ(obj->bidiReadMiscVar(name, &value, &len, 1), 0);
  ASSERT_EQ(len, 1u);
  EXPECT_EQ(*static_cast<std::uint8_t*>(value), 1);
  wfPrtObjFree(value);
}

// A default-built object is not initialised: getBidiCaps returns false and writes no field, which
// the preset values detect.
TEST(PrtObjCaps, NotInitialisedLeavesTheRecordAlone) {
  fakebce::reset();
  WFPrtObj obj;
  WFPrtObj::BIDICAPABILITIES caps;
  caps.portType = 99;
  caps.portName = "untouched";
  EXPECT_FALSE(obj.getBidiCaps(&caps));
  EXPECT_EQ(caps.portType, 99u);
  EXPECT_EQ(caps.portName, "untouched");
}

// Port names match regardless of case and with or without a trailing colon: COM gives 2, LPT 1 and
// FILE 3. The name is kept as given, and flags are 1 for each of these local ports.
TEST(PrtObjCaps, LocalPortTypeByName) {
  const struct {
    const char* port;
    WFPrtObj::UINT type;
  } cases[] = {{"com2", 2}, {"COM1:", 2}, {"lpt3:", 1}, {"LPT1:", 1}, {"FILE:", 3}};
  for (const auto& c : cases) {
    std::unique_ptr<TestObj> obj(freshObject(0, localPrinter(c.port)));
    const auto caps = capsOf(*obj);
    EXPECT_EQ(caps.portType, c.type) << c.port;
    EXPECT_EQ(caps.portName, c.port);
    EXPECT_EQ(caps.flags, 1u);
  }
}

// Port type follows the pair of adapter class and port kind; pairs outside the table, such as
// class 2 with kind 3 or class 32, give 0.
TEST(PrtObjCaps, NetworkPortTypeByAdapterClassAndPortKind) {
  const struct {
    std::uint16_t adapterClass, portKind;
    WFPrtObj::UINT type;
  } cases[] = {{0, 1, 11}, {1, 0, 9},     {2, 1, 4},   {4, 2, 5}, {2, 0x101, 6}, {8, 1, 7},
               {8, 2, 7},  {8, 0x101, 8}, {16, 3, 10}, {2, 3, 0}, {32, 1, 0}};
  for (const auto& c : cases) {
    PRTINFO info{};
    info.flags = BCE_PRTINFO_FLAG_NPA;
    info.connections = BCE_NET_NETWARE;
    info.adapterClass = c.adapterClass;
    info.portKind = c.portKind;
    std::unique_ptr<TestObj> obj(freshObject(0, info));
    EXPECT_EQ(capsOf(*obj).portType, c.type) << c.adapterClass << "/" << c.portKind;
  }
}

// A printer reached over both IP and IPX gets one display name per transport, joined with a comma,
// and keeps each network name apart. The adapter address is the node bytes in the same
// twelve-digit form parseAdapterAddress gives.
TEST(PrtObjCaps, PrinterOnIpAndIpxShowsBothNames) {
  PRTINFO info{};
  const std::uint8_t node[6] = {0x00, 0x04, 0xAC, 0x0F, 0x10, 0xFF};
  std::memcpy(info.node, node, 6);
  info.flags = BCE_PRTINFO_FLAG_NPA | 0x8000;
  info.connections = BCE_NET_IP | BCE_NET_IPX | 0x02000000 | 0x04000000;
  fakebce::reset();
  fakebce::setPrtInfo(info);
  fakebce::setPrinterName(BCE_NET_IP, "ipname", "10.0.0.5");
  fakebce::setPrinterName(BCE_NET_IPX, "ipxname", "PRT_IPX");
  TestObj obj(7, 0u, 1);
  const auto caps = capsOf(obj);
  EXPECT_EQ(caps.displayName, "[IP]  10.0.0.5, [IPX]  PRT_IPX");
  EXPECT_EQ(caps.nameCount, 2u);
  EXPECT_EQ(caps.ipName, "ipname");
  EXPECT_EQ(caps.ipxName, "ipxname");
  EXPECT_EQ(caps.transports, 0x2u | 0x10u);
  EXPECT_EQ(caps.adapterAddress, "0004AC0F10FF");
  EXPECT_TRUE(caps.highFlag);
  EXPECT_TRUE(caps.bidiActive);
}

// When the broker fails to return printer info, initialisation leaves bidi off and port type 0. A
// later query is then refused without any send.
TEST(PrtObjCaps, BrokerFailureLeavesBidiOff) {
  fakebce::reset();
  fakebce::setPrtInfo(localPrinter(), -8);
  TestObj obj(7, 0u, 1);
  const auto caps = capsOf(obj);
  EXPECT_FALSE(caps.bidiActive);
  EXPECT_EQ(caps.portType, 0u);
  WFPrtObj::PAGECOUNTDATA counts;
  EXPECT_EQ(obj.bidiGetPageCounts(&counts), BCE_ERR_NOT_CAPABLE);
  EXPECT_TRUE(fakebce::callsOf("BceSendBidi").empty());
}

// The list view copies the capabilities while the alert thread asks the
// printer again: every copy holds the whole of one answer.
TEST(PrtObjCaps, ACopyTakenWhileThePrinterIsAskedAgainIsWhole) {
  // One thread re-initialises the same local printer repeatedly while this thread copies the
  // capabilities. A copy with any other name or type would mean it caught an update half done.
  std::unique_ptr<TestObj> obj(freshObject(0, localPrinter("LPT1:")));
  std::atomic<bool> asking{true};
  std::thread again([&] {
    for (int i = 0; i < 2000; ++i) obj->bidiInitialize(1);
    asking = false;
  });
  int copies = 0, partial = 0;
  // The loop runs until the other thread ends, so the number of copies varies from run to run and
  // is only reported.
  while (asking) {
    const auto caps = capsOf(*obj);
    ++copies;
    if (caps.portName != "LPT1:" || caps.portType != WFPrtObj::PORT_LPT) ++partial;
  }
  again.join();
  EXPECT_EQ(partial, 0) << "of " << copies << " copies";
}

// Loads the library under test and finds its creator only by ordinal, since the name lookup must
// fail. Type 2 is refused, while types 0, 1 and the all-ones value each give an object with its
// own PSF header and type.
TEST(PrtObjFactory, OrdinalHundredCreatesObjectsOfKnownTypesOnly) {
  fakebce::reset();
  fakebce::setPrtInfo(localPrinter());
  wf::setModuleSearchPath({WF_PRTOBJ_UNDER_TEST});  // the variant this program runs on
  wf::ModuleHandle module = wf::loadModule("WFPRTOBJ.DLL");
  ASSERT_NE(module, nullptr);
  auto create = wf::moduleOrdinalAs<CreatePrtObjFn>(module, kCreatePrtObjOrdinal);
  ASSERT_NE(create, nullptr);
  EXPECT_EQ(wf::moduleEntry(module, "CreatePrtObj"), nullptr);

  EXPECT_EQ(create(7, 2, 2), nullptr);
  const struct {
    std::uint32_t type;
    const char* header;
    WFPrtObj::PSFTYPES psf;
  } cases[] = {{0, "BIDI", WFPrtObj::PSF_BIDI},
               {1, "MERBIDI", WFPrtObj::PSF_MERBIDI},
               {0xFFFFFFFF, "", WFPrtObj::PSF_NONE}};
  for (const auto& c : cases) {
    std::unique_ptr<WFPrtObj> obj(create(7, 2, c.type));
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->getPsfHeader(), c.header);
    EXPECT_EQ(obj->getPsfType(), c.psf);
    // Each object keeps the handle it was created with.
    EXPECT_EQ(obj->getBCEHandle(), 7);
    WFPrtObj::BIDICAPABILITIES caps;
    EXPECT_TRUE(obj->getBidiCaps(&caps));
  }
  wf::freeModule(module);
}

TEST(PrtObjHelpers, SmallFormattersAndByteHelpers) {
  const struct {
    long n;
    const char* text;
  } sizes[] = {
      {0, "0"}, {-5, "0"}, {7, "  7"}, {1234, "1,234"}, {12345678, "12,345,678"}, {1000005, "1,000,005"}};
  for (const auto& s : sizes) {
    char out[16];
    SizeToString(s.n, out);
    EXPECT_STREQ(out, s.text);
  }
  PRTINFO info{};
  const std::uint8_t node[6] = {0x00, 0x1B, 0xA0, 0x0F, 0xFF, 0x42};
  std::memcpy(info.node, node, sizeof node);
  std::string address = "left over";
  parseAdapterAddress(&info, &address);
  EXPECT_EQ(address, "001BA00FFF42");
  EXPECT_EQ(StrCodeLevelToLong("3.10.0"), 3100);
  // Non-digits are dropped, so v3.02a9 keeps 3, 0, 2 and 9.
  EXPECT_EQ(StrCodeLevelToLong("v3.02a9"), 3029);
  std::uint16_t w = 0x1234;
  twoByteSwap(&w);
  EXPECT_EQ(w, 0x3412);
  std::uint32_t d = 0x01020304;
  fourByteSwap(&d);
  EXPECT_EQ(d, 0x04030201u);
  EXPECT_EQ(ReverseBits(0x01), 0x80);
  // 0xA0 has bits 5 and 7 set; mirrored they become bits 2 and 0, which is 0x05.
  EXPECT_EQ(ReverseBits(0xA0), 0x05);
  const std::uint8_t be[] = {0xFF, 0x01, 0xF4, 0x41, 0x64};
  // Starting one byte in skips the 0xFF, so the read sees 01 F4 41 64. The two-byte read below
  // sees only 01 F4, which is 500.
  EXPECT_EQ(MakeULONG(be + 1), 0x01F44164u);
  EXPECT_EQ(MakeUSHORT(be + 1), 500);
}

TEST(PrtObjHelpers, VersionNumberOfTheLibraryFile) {
  std::string version = "stale";
  WFPrtObj obj;
  // The library's own file is read, and a dot at index 1 means a single-digit major part. The
  // missing file below clears the earlier text to empty.
  obj.getVersionNumber(wf::moduleDirectory().string(), &version);
  EXPECT_FALSE(version.empty());
  EXPECT_EQ(version.find('.'), 1u);
  obj.getVersionNumber("/nonexistent", &version);
  EXPECT_EQ(version, "");
}

// Each byte maps through the display table. High bytes give the characters the host shows, ASCII
// passes through, and bytes with no display form all give the same filler character.
TEST(PrtObjText, Cp850ShowsWhatTheDisplayCodePageHas) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"\x81", "ü"},
      {"\x80", "Ç"},
      {"\xE1", "ß"},
      {"\xFF", "\xC2\xA0"},
      {"READY 1", "READY 1"},
      // box drawing, block, florin, dotless i, double low line, black square
      {"\xB3\xDB\x9F\xD5\xF2\xFE", "€€€€€€"},
  };
  for (const auto& c : cases) EXPECT_EQ(cp850ToUtf8(c.in), c.out) << c.in;
}

TEST(PrtObjText, Utf8GoesBackToCp850OnlyWhenEveryCharacterFits) {
  std::string out = "unchanged";
  // Characters that fit go back to single bytes, here 0x81, 0xE1 and 0xFF.
  EXPECT_TRUE(utf8ToCp850("font \xC3\xBC\xC3\x9F\xC2\xA0.ttf", &out));
  EXPECT_EQ(out, "font \x81\xE1\xFF.ttf");
  // The last two are é, overlong, and a surrogate: not sent as characters.
  for (const char* in :
       {"\xE2\x82\xAC", "\xE4\xB8\xAD", "\xC3", "\xFF", "\xF0\x9F\x98\x80", "\xE0\x83\xA9", "\xED\xA0\x80"}) {
    out = "unchanged";
    EXPECT_FALSE(utf8ToCp850(in, &out)) << in;
    EXPECT_EQ(out, "unchanged");
  }
  // A 255-byte ASCII name converts byte for byte.
  const std::string longest(255, 'n');
  ASSERT_TRUE(utf8ToCp850(longest, &out));
  EXPECT_EQ(out, longest);
}

}  // namespace
}  // namespace prtobjtest
