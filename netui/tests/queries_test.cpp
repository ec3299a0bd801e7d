// The three queries over the scripted broker, with recording makers in the
// factory table: which page or dialog each offers, what its factory hands
// the class, and what they ask the broker.
#include <cstring>
#include <optional>

#include "netui_fixture.h"
#include "recording_makers.h"

namespace wf::netui::testing {
namespace {

using wf::net::NETADAPTERINFO;
using wf::net::NETADAPTERPARMS;

// Each test starts with a recording maker in every factory slot, so calling a factory a query
// hands back leaves one Made entry in madeLog() holding the Factory enum and the MakerContext the
// class would have received.
class QueriesTest : public NetUIFixture {
 protected:
  void SetUp() override {
    NetUIFixture::SetUp();
    // installRecordingMakers also clears madeLog(), so the log starts empty for every test.
    installRecordingMakers();
  }

  // Scripts the PRTINFO the broker returns for `handle`, holding the printer's own connection
  // bits, and the broker's net bits. The query only considers bits present in both; IP appears
  // only in the nets of several tests and is never asked.
  static void printer(USHORT handle, uint32_t connections, uint32_t nets) {
    PRTINFO info{};
    info.handle = handle;
    info.connections = connections;
    fakebce::setPrtInfoFor(handle, info);
    fakebce::setNets(nets);
  }
  // Queues one answer to BceGetNetInfo item 135 on `bit`, carrying a NETADAPTERINFO. A nonzero
  // `rc` makes that request fail.
  static void adapterInfo(USHORT handle, uint32_t bit, uint8_t supervisor, int32_t rc = 0) {
    // Only the fourth member, taken from `supervisor`, differs between tests. It decides whether
    // the first pass settles on this bit.
    NETADAPTERINFO info{2, 2, 2, supervisor, {0, 0, 0xC0, 0x11, 0x22, 0x33}};
    fakebce::NetAnswer a;
    a.rc = rc;
    a.bytes.assign(reinterpret_cast<const char*>(&info), sizeof info);
    fakebce::pushGetNetInfo(handle, bit, 135, a);
  }
  // Builds the item 129 answer. Only AdapterClass and PortType vary, and between them they choose
  // the page factory. The Firmware text lets tests check that this record reached the maker.
  static NETADAPTERPARMS record(uint8_t adapterClass, uint8_t portType) {
    NETADAPTERPARMS r{};
    r.Control = 0x17;
    r.AdapterClass = adapterClass;
    r.PortType = portType;
    r.Media = 2;
    // The five bytes are the four characters and their terminating NUL, which EXPECT_STREQ on the
    // logged record depends on.
    std::memcpy(r.Firmware, "3.10", 5);
    return r;
  }
  // Queues the item 129 answer for `bit`; a nonzero `rc` fails it.
  static void adapterRecord(USHORT handle, uint32_t bit, const NETADAPTERPARMS& r, int32_t rc = 0) {
    fakebce::NetAnswer a;
    a.rc = rc;
    a.bytes.assign(reinterpret_cast<const char*>(&r), sizeof r);
    fakebce::pushGetNetInfo(handle, bit, 129, a);
  }

  // The query, then its factory at once, as the hosts do.
  std::optional<Made> pipPage(USHORT handle, CString* caption = nullptr) {
    // The factory starts null so that EXPECT_NE catches a query that returns TRUE without writing
    // its factory.
    NetUIFactoryProc factory = nullptr;
    CString title;
    if (!NetUIQueryPIPPage(handle, &factory, &title)) return std::nullopt;
    if (caption) *caption = title;
    EXPECT_NE(factory, nullptr);
    // The made object is deleted at once; only the entry it left in madeLog() is of interest.
    std::unique_ptr<CObject> made(factory ? factory(0, nullptr) : nullptr);
    // back() is taken because this helper does not clear the log. An empty log means no maker ran.
    if (madeLog().empty()) return std::nullopt;
    return madeLog().back();
  }

  // Gives the (netMask, code) of every BceGetNetInfo call in the order the broker saw them. Tests
  // use it to check which bits were asked, for which items, and in what order.
  static std::vector<std::pair<uint32_t, uint32_t>> requests() {  // (bit, item)
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const auto& c : fakebce::callsOf("BceGetNetInfo")) out.emplace_back(c.netMask, c.code);
    return out;
  }
};

// Each row pairs an adapter class and port type with the expected page, or nullopt where the query
// offers nothing. For example, class 2 or 4 gives ConAdPR with port 2 and ConAdSR with port 4,
// while class 8 with port 3 gives no page.
TEST_F(QueriesTest, TheAdapterPageFollowsClassAndPortType) {
  const struct {
    uint8_t adapterClass, portType;
    std::optional<Factory> factory;
  } cases[] = {
      {1, 1, Factory::ConAdIn}, {16, 1, Factory::ConAdIn}, {8, 2, Factory::ConAdP4}, {8, 4, Factory::ConAdS4},
      {2, 2, Factory::ConAdPR}, {4, 2, Factory::ConAdPR},  {2, 4, Factory::ConAdSR}, {4, 4, Factory::ConAdSR},
      {8, 3, std::nullopt},     {2, 1, std::nullopt},      {32, 2, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << int{c.adapterClass} << "/" << int{c.portType});
    // Queued answers and the made log are reset for every row, so no row consumes answers or sees
    // entries left by the previous one.
    fakebce::reset();
    madeLog().clear();
    // With NetWare as the only shared bit and supervisor 1, the first pass settles on bit 1 and
    // its record comes from item 129 on that bit.
    printer(12, BCE_NET_NETWARE, BCE_NET_NETWARE | BCE_NET_IP);
    adapterInfo(12, 1, 1);
    adapterRecord(12, 1, record(c.adapterClass, c.portType));
    NetUIFactoryProc factory = nullptr;
    // The caption is seeded so a refusal can be shown to leave it as it was.
    CString caption("untouched");
    const BOOL offered = NetUIQueryPIPPage(12, &factory, &caption);
    EXPECT_EQ(offered != FALSE, c.factory.has_value());
    if (!c.factory) {
      EXPECT_EQ(factory, nullptr);
      EXPECT_EQ(caption.str(), "untouched");
      continue;
    }
    EXPECT_EQ(caption.str(), "&Adapter Settings");
    std::unique_ptr<CObject> page(factory(5, nullptr));
    ASSERT_EQ(madeLog().size(), 1u);
    EXPECT_EQ(madeLog()[0].factory, *c.factory);
    EXPECT_EQ(madeLog()[0].context.printer, 12);
    EXPECT_EQ(madeLog()[0].context.protocol, BCE_NET_NETWARE);
    EXPECT_EQ(madeLog()[0].context.record.AdapterClass, c.adapterClass);
    EXPECT_STREQ(madeLog()[0].context.record.Firmware, "3.10");
    // The binding lasts only for the query, so factories called afterwards run without a loaded
    // broker.
    EXPECT_EQ(broker().module, nullptr);  // freed at the end of the query
  }
}

TEST_F(QueriesTest, WithoutSupervisorRightsTheSecondPassTakesTheFirstRecord) {
  // The bits shared by printer and broker are IPX and NetWare, and only these are asked.
  printer(12, BCE_NET_NETWARE | BCE_NET_IPX, BCE_NET_NETWARE | BCE_NET_IPX | BCE_NET_IP);
  // Both info answers report supervisor 0, so the first pass selects no bit and the second pass
  // falls back to the first shared bit, IPX.
  adapterInfo(12, 4, 0);
  adapterInfo(12, 1, 0);
  // IPX's record (class 2, port 2) gives ConAdPR. NetWare's (class 4, port 4) would have given
  // ConAdSR, but it is never requested.
  adapterRecord(12, 4, record(2, 2));
  adapterRecord(12, 1, record(4, 4));
  const auto made = pipPage(12);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->factory, Factory::ConAdPR);
  EXPECT_EQ(made->context.protocol, BCE_NET_IPX);
  // The connection bits read from PRTINFO are kept in the module state.
  EXPECT_EQ(moduleState().connections, BCE_NET_NETWARE | BCE_NET_IPX);
  // Pass 1 over IPX then NetWare, pass 2 over IPX; the broker's IP bit is not the printer's.
  EXPECT_EQ(requests(), (std::vector<std::pair<uint32_t, uint32_t>>{{4, 135}, {1, 135}, {4, 129}}));
}

TEST_F(QueriesTest, EachRequestAsksWithItsFullLengthAfterAFailure) {
  // IPX's requests fail below, so the page must come from CorLink, the remaining shared bit.
  printer(12, BCE_NET_IPX | BCE_NET_CORLINK, BCE_NET_IPX | BCE_NET_CORLINK);
  fakebce::NetAnswer failed;
  failed.rc = -8;
  // With lengthOnFailure 0, each failed answer reports a length of zero. The loop below checks
  // that later requests still go out at full size: 70 bytes for item 129 and 10 for item 135.
  failed.lengthOnFailure = 0;
  fakebce::pushGetNetInfo(12, 4, 135, failed);
  fakebce::pushGetNetInfo(12, 4, 129, failed);
  adapterInfo(12, 8, 1);
  adapterRecord(12, 8, record(2, 2));
  const auto made = pipPage(12);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->context.protocol, BCE_NET_CORLINK);
  for (const auto& call : fakebce::callsOf("BceGetNetInfo"))
    EXPECT_EQ(call.request.size(), call.code == 129 ? 70u : 10u) << call.netMask << "/" << call.code;
}

// Both of NetWare's requests fail, yet a page is still offered. The basic ConAdIn is handed a zero
// printer and a zero protocol instead of the queried handle.
TEST_F(QueriesTest, APrinterWithoutAnAdapterRecordGetsTheBasicPageWithoutHandle) {
  printer(12, BCE_NET_NETWARE, BCE_NET_NETWARE);
  adapterInfo(12, 1, 1, -8);
  adapterRecord(12, 1, record(2, 2), -8);
  const auto made = pipPage(12);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->factory, Factory::ConAdIn);
  EXPECT_EQ(made->context.printer, 0);
  EXPECT_EQ(made->context.protocol, 0u);
}

TEST_F(QueriesTest, AnUnknownPrinterOrFailedNetsOffersNothing) {
  // The factory and caption are seeded so both refusals can be shown to leave them untouched.
  NetUIFactoryProc factory = &CreateIPConf;
  CString caption("kept");
  PRTINFO none{};
  // Printer 40's PRTINFO request fails with -8, so the query stops before reading any nets.
  fakebce::setPrtInfoFor(40, none, -8);
  EXPECT_FALSE(NetUIQueryPIPPage(40, &factory, &caption));
  printer(41, BCE_NET_NETWARE, BCE_NET_NETWARE);
  // Printer 41 reads fine, but the nets request is scripted to fail, which also ends the query
  // before any adapter request.
  fakebce::setNets(0, 1);
  EXPECT_FALSE(NetUIQueryPIPPage(41, &factory, &caption));
  EXPECT_EQ(factory, &CreateIPConf);
  EXPECT_EQ(caption.str(), "kept");
  EXPECT_TRUE(fakebce::callsOf("BceGetNetInfo").empty());
  EXPECT_EQ(broker().module, nullptr);
}

// Both queries run before either factory is called. The factories then report printer 13 and port
// type 4, which shows the context comes from shared state written by the latest query, not from
// anything captured when each factory was handed out.
TEST_F(QueriesTest, FactoriesCalledAfterASecondQuerySeeItsPrinter) {
  printer(12, BCE_NET_NETWARE, BCE_NET_NETWARE);
  adapterInfo(12, 1, 1);
  adapterRecord(12, 1, record(2, 2));
  printer(13, BCE_NET_NETWARE, BCE_NET_NETWARE);
  adapterInfo(13, 1, 1);
  adapterRecord(13, 1, record(2, 4));
  NetUIFactoryProc first = nullptr, second = nullptr;
  CString caption;
  ASSERT_TRUE(NetUIQueryPIPPage(12, &first, &caption));
  ASSERT_TRUE(NetUIQueryPIPPage(13, &second, &caption));
  std::unique_ptr<CObject> a(first(0, nullptr)), b(second(0, nullptr));
  ASSERT_EQ(madeLog().size(), 2u);
  for (const Made& made : madeLog()) {
    EXPECT_EQ(made.context.printer, 13);
    EXPECT_EQ(made.context.record.PortType, 4);
  }
}

TEST_F(QueriesTest, AFactoryWithoutItsMakerAnswersNull) {
  // With every slot emptied, offering a page still works, because it does not depend on a maker.
  // Each of the twelve listed factories then returns null.
  factoryMakers().fill(nullptr);
  printer(12, BCE_NET_NETWARE, BCE_NET_NETWARE);
  adapterInfo(12, 1, 1);
  adapterRecord(12, 1, record(2, 2));
  NetUIFactoryProc factory = nullptr;
  CString caption;
  ASSERT_TRUE(NetUIQueryPIPPage(12, &factory, &caption));
  EXPECT_EQ(factory(0, nullptr), nullptr);
  for (NetUIFactoryProc f :
       {&CreateConAdIn, &CreateConAdP4, &CreateConAdS4, &CreateConAdPR, &CreateConAdSR, &CreateNPPCL,
        &CreateNPPIP, &CreateNWConf, &CreateNWSearch, &CreateIPConf, &CreateCLConf, &CreateP2PConf})
    EXPECT_EQ(f(0, nullptr), nullptr);
}

TEST_F(QueriesTest, SettingsOfferTheWorkstationDialogs) {
  // Queues the answer to the login probe: item 8 of bit 1 on handle 0xFFFF. Each code passes
  // through int16_t, so for example 0xFC17 becomes rc -1001.
  const auto login = [](int32_t rc) {
    fakebce::NetAnswer a;
    a.rc = rc;
    fakebce::pushGetNetInfo(0xFFFF, 1, 8, a);
  };
  // Only 0xFC17 offers the NetWare dialog. Protocols 2 and 16 are offered without asking the
  // broker. Protocol 8 needs a successful item 135 answer on bit 8 with supervisor 1.
  const struct {
    UINT protocol;
    std::function<void()> script;
    bool offered;
    const char* caption;
    std::optional<Factory> factory;
  } cases[] = {
      {1, [&] { login(static_cast<int16_t>(0xFC17)); }, true, "&NetWare", Factory::NWSearch},
      {1, [&] { login(static_cast<int16_t>(0xFC16)); }, false, "kept", std::nullopt},
      {1, [&] { login(static_cast<int16_t>(0xFC18)); }, false, "kept", std::nullopt},
      {1, [&] { login(0); }, false, "kept", std::nullopt},
      {2, [] {}, true, "&TCP/IP", Factory::IPConf},
      {8, [] { adapterInfo(0xFFFF, 8, 1); }, true, "&CorLink", Factory::CLConf},
      {8, [] { adapterInfo(0xFFFF, 8, 0); }, false, "kept", std::nullopt},
      {8, [] { adapterInfo(0xFFFF, 8, 1, 1); }, false, "kept", std::nullopt},
      {16, [] {}, true, "P&eer To Peer", Factory::P2PConf},
  };
  CWnd parent;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.protocol);
    fakebce::reset();
    madeLog().clear();
    c.script();
    // The factory is seeded so refused rows can show it left unchanged.
    NetUIFactoryProc factory = &CreateNPPIP;
    CString caption("kept");
    EXPECT_EQ(NetUIQuerySettings(c.protocol, &factory, &caption) != FALSE, c.offered);
    EXPECT_EQ(caption.str(), c.caption);
    EXPECT_EQ(broker().module, nullptr);
    // TCP/IP and Peer To Peer are decided with no broker call of any kind.
    if (c.protocol == 2 || c.protocol == 16) {
      EXPECT_TRUE(fakebce::calls().empty());
    }
    if (!c.offered) {
      EXPECT_EQ(factory, &CreateNPPIP);
      continue;
    }
    // The parent window given to the factory is passed through to the maker's context.
    std::unique_ptr<CObject> dialog(factory(3, &parent));
    ASSERT_EQ(madeLog().size(), 1u);
    EXPECT_EQ(madeLog()[0].factory, *c.factory);
    EXPECT_EQ(madeLog()[0].context.parent, &parent);
  }
  // The probes on the raw procedures: the expected request, no box, no floor.
  EXPECT_EQ(dialogs_.runs(2180), 0);
  EXPECT_TRUE(sleeps_.empty());

  // Protocol 4 is refused differently from the refused rows above: the factory is set to null and
  // the caption to a single blank.
  NetUIFactoryProc factory = &CreateNPPIP;
  CString caption("kept");
  EXPECT_FALSE(NetUIQuerySettings(4, &factory, &caption));
  EXPECT_EQ(factory, nullptr);
  EXPECT_EQ(caption.str(), " ");
}

// The login probe is a single request to the workstation handle 0xFFFF, with a 48-byte buffer.
TEST_F(QueriesTest, TheLoginProbeAsksItem8OfTheWorkstationWith48Bytes) {
  fakebce::NetAnswer a;
  a.rc = static_cast<int16_t>(0xFC17);
  fakebce::pushGetNetInfo(0xFFFF, 1, 8, a);
  NetUIFactoryProc factory = nullptr;
  CString caption;
  ASSERT_TRUE(NetUIQuerySettings(1, &factory, &caption));
  const auto calls = fakebce::callsOf("BceGetNetInfo");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].handle, 0xFFFFu);
  EXPECT_EQ(calls[0].request.size(), 48u);
}

// Rows map each protocol to its page; 4 and 8 share NPPCL, while 16 and 0 get none.
TEST_F(QueriesTest, TheProtocolPageRemembersThePrinterWithoutAskingTheBroker) {
  const struct {
    UINT protocol;
    std::optional<Factory> factory;
    const char* caption;
  } cases[] = {
      {1, Factory::NWConf, "&NetWare Settings"},
      {2, Factory::NPPIP, "&TCP/IP Settings"},
      {4, Factory::NPPCL, "&CorLink Settings"},
      {8, Factory::NPPCL, "&CorLink Settings"},
      {16, std::nullopt, "kept"},
      {0, std::nullopt, "kept"},
  };
  // The handle is pre-incremented in each row (21, 22, ...). This shows that every query,
  // including a refused one, stores its own printer in the module state.
  USHORT handle = 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.protocol);
    madeLog().clear();
    NetUIFactoryProc factory = &CreateIPConf;
    CString caption("kept");
    EXPECT_EQ(NetUIQueryNetPage(++handle, c.protocol, &factory, &caption) != FALSE, c.factory.has_value());
    EXPECT_EQ(moduleState().printer, handle);
    EXPECT_EQ(caption.str(), c.caption);
    if (!c.factory) {
      EXPECT_EQ(factory, &CreateIPConf);
      continue;
    }
    std::unique_ptr<CObject> page(factory(0, nullptr));
    ASSERT_EQ(madeLog().size(), 1u);
    EXPECT_EQ(madeLog()[0].factory, *c.factory);
    EXPECT_EQ(madeLog()[0].context.printer, handle);
  }
  // No row asks the broker anything.
  EXPECT_TRUE(fakebce::calls().empty());
}

}  // namespace
}  // namespace wf::netui::testing
