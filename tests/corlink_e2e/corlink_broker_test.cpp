// CorLink printers through the real broker: wf-corlink-sim plays the world's
// servers in a process of its own, the broker with CORCL32 runs in helper
// processes (primary and secondary), and the neighbourhood is read from the
// same scenario.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "broker/corbce.h"
#include "broker/net_transport.h"
#include "child_process.h"
#include "eventually.h"
#include "flash_listing.h"
#include "hex_bytes.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "prtobj/wfprtobj.h"
#include "prtobj_app.h"
#include "test_dirs.h"

namespace fs = std::filesystem;

namespace corlinkbroker {
namespace {

using prtobje2e::PrtObjApp;
using wf::testing::ChildProcess;

constexpr const char* kStartUp = "SOFTWARE\\Corvane\\Wrenfield\\CorLink\\StartUp Options";
// A paper jam in the Vireo's jam list, as the printer records it.
constexpr const char* kPaperJam = "SRV1.VIREO1.alert 5 = 01 FF 01 00";

void startUpValue(const char* name, wf::DWORD type, const std::string& bytes) {
  wf::HKEY key = nullptr;
  ASSERT_EQ(wf::RegCreateKeyExA(wf::HKEY_LOCAL_MACHINE, kStartUp, 0, nullptr, wf::REG_OPTION_NON_VOLATILE,
                                wf::KEY_ALL_ACCESS, nullptr, &key, nullptr),
            wf::ERROR_SUCCESS);
  wf::RegSetValueExA(key, name, 0, type, reinterpret_cast<const wf::BYTE*>(bytes.data()),
                     static_cast<wf::DWORD>(bytes.size()));
  wf::RegCloseKey(key);
}

// The world's file with its adapters found from anywhere and its print data kept.
fs::path worldWithJobs(const fs::path& jobs) {
  std::ifstream in(WF_CORLINK_WORLD);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  const std::string relative = "adapters = ../profiles";
  const auto at = text.find(relative);
  EXPECT_NE(at, std::string::npos);
  const fs::path profiles = fs::path(WF_CORLINK_WORLD).parent_path() / ".." / "profiles";
  const fs::path out = wf::testing::testDataRoot() / "corlink-world.scenario";
  std::ofstream(out) << text.substr(0, at) << "adapters = " << profiles.string()
                     << "\njobs = " << jobs.string() << text.substr(at + relative.size());
  return out;
}

std::string kept(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class CorLinkBroker : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(jobs_);
    fs::permissions(wf::testing::testDataRoot(), fs::perms::owner_all, fs::perm_options::replace);
    world_ = worldWithJobs(jobs_);
    ::setenv("WRENFIELD_SCENARIO", world_.c_str(), 1);
    ::setenv("WRENFIELD_TIME_SCALE", "0.2", 1);
    wf::setTimeScaleForTest(0.2);
    startUpValue("Enumerate Domain", wf::REG_DWORD, std::string("\x01\0\0\0", 4));
    startUpValue("Domains", wf::REG_SZ, std::string("CORPDOM\0", 8));
    startServers();
  }
  void TearDown() override {
    if (admin) admin->call("quit", 100);
    for (auto* a : {&secondary, &app})
      if (*a) {
        const int status = (*a)->quit();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a helper did not end cleanly";
      }
    if (servers) {
      servers->call("quit", 100);
      EXPECT_EQ(servers->waitExit(), 0);
    }
  }
  void startServers() {
    servers = std::make_unique<ChildProcess>("wf-corlink-sim", std::vector<std::string>{world_.string()});
    ASSERT_EQ(servers->readLine(), "ready");
  }
  std::string serverLine(const std::string& line) { return servers->call(line); }

  // The primary with every CorLink printer enumerated: nickname -> handle.
  std::map<std::string, std::uint16_t> startPrimary() {
    app = std::make_unique<PrtObjApp>();
    EXPECT_EQ(app->registerApp(), BCE_PRIMARY_APP_ID);
    const auto [rc, found] = app->enumerate(BCE_NET_CORLINK | BCE_NET_FORCE);
    EXPECT_EQ(rc, BCE_OK);
    std::map<std::string, std::uint16_t> byName;
    for (const auto& [name, handle] : found) byName[app->nameOn(handle, BCE_NET_CORLINK)] = handle;
    return byName;
  }

  // A second application that reads and writes the printers' items through the broker.
  void startAdmin() {
    admin = std::make_unique<ChildProcess>(ChildProcess::withCommands("corlink"));
    ASSERT_EQ(admin->call("register").substr(0, 3), "ok ");
  }
  // item-get: the result and the record's bytes.
  std::pair<long, std::string> getItem(std::uint16_t handle, unsigned item, std::size_t size) {
    const auto fields = prtobje2e::split(admin->call("item-get " + std::to_string(handle) + " " +
                                                     std::to_string(item) + " " + std::to_string(size)),
                                         ' ');
    if (fields.size() != 3) return {-1, ""};
    return {std::stol(fields[1]), wf::testing::hex(fields[2])};
  }
  std::string setItem(std::uint16_t handle, unsigned item, const std::string& record) {
    std::string shown = wf::testing::toHex(record);
    std::erase(shown, ' ');
    if (shown.empty()) shown = "-";  // no record
    return admin->call("item-set " + std::to_string(handle) + " " + std::to_string(item) + " " + shown);
  }
  // The program takes up its end of a new alert pipe a moment after the
  // connect returned; a jam raised before that reaches no one, so raise again.
  std::vector<prtobje2e::Post> raiseUntilPosted(PrtObjApp& to) {
    std::vector<prtobje2e::Post> posts;
    for (int attempt = 0; attempt < 5 && posts.empty(); ++attempt) {
      EXPECT_EQ(serverLine("SRV1.raise-status = VIREO1 4"), "ok");
      posts = to.posts(1, WM_BCE_DSA_ALERT);
    }
    return posts;
  }
  // The handles of the printers the primary is told changed, from `count` posts.
  std::set<std::uint32_t> changed(std::size_t count) {
    std::set<std::uint32_t> out;
    for (const auto& p : app->posts(count, WM_BCE_PRINTER_CHANGED)) out.insert(p.wParam & 0xFFFF);
    return out;
  }

  const fs::path jobs_ = wf::testing::testDataRoot() / "jobs";
  fs::path world_;
  std::unique_ptr<ChildProcess> admin;
  std::unique_ptr<ChildProcess> servers;
  std::unique_ptr<PrtObjApp> app, secondary;
};

TEST_F(CorLinkBroker, TheBrokerEnumeratesThePrintersBehindTheServers) {
  const auto printers = startPrimary();
  // The queue lists of the servers ALICE administers (SRV1; SRV4 in her workgroup; SRV5 in CORPDOM)
  // and SRV2's Keystone by its connection.
  std::set<std::string> names;
  std::set<std::uint16_t> handles;
  for (const auto& [name, handle] : printers) {
    names.insert(name);
    handles.insert(handle);
  }
  EXPECT_EQ(names, (std::set<std::string>{"CHROMA", "FARAWAY", "GENERIC", "HALCYON4", "KEYSTONE", "PAGECREST",
                                          "SERIAL7390", "VIREO1", "VIREO2"}));
  EXPECT_EQ(*handles.begin(), 101);
  // Node, class and port kind as the servers report them; LPT1 prints to the Vireo's queue.
  struct Expected {
    const char* name;
    const char* node;
    unsigned adapterClass, portKind;
    bool lpt1;
  };
  for (const Expected& e :
       {Expected{"VIREO1", "0000C0010203", 4, 1, true},
        Expected{"PAGECREST", "0000C0010203", 4, 0x0101, false},
        Expected{"KEYSTONE", "0000C0020304", 2, 1, false}, Expected{"HALCYON4", "0000C0040404", 16, 0, false},
        Expected{"FARAWAY", "0000C0050505", 4, 1, false}}) {
    SCOPED_TRACE(e.name);
    const std::uint16_t handle = printers.at(e.name);
    EXPECT_EQ(app->node(handle), e.node);
    const auto info = app->info(handle);
    ASSERT_EQ(info.rc, BCE_OK);
    EXPECT_EQ(info.adapterClass, e.adapterClass);
    EXPECT_EQ(info.portKind, e.portKind);
    EXPECT_EQ((info.connections & 0x10000) != 0, e.lpt1);
    EXPECT_NE(info.connections & BCE_NET_CORLINK, 0u);
  }
  // A second walk finds the same printers under the same handles.
  const auto [again, refound] = app->enumerate(BCE_NET_CORLINK | BCE_NET_FORCE);
  ASSERT_EQ(again, BCE_OK);
  std::set<std::uint16_t> rehandles;
  for (const auto& [name, handle] : refound) rehandles.insert(handle);
  EXPECT_EQ(rehandles, handles);
}

TEST_F(CorLinkBroker, ARequestObjectReadsTheVireoAlsoInSmallReplyFrames) {
  const auto printers = startPrimary();
  const std::uint16_t vireo = printers.at("VIREO1");
  ASSERT_TRUE(app->object(vireo, 1));
  const auto chars = app->chars(vireo);
  EXPECT_EQ(chars.rc, BCE_OK);
  EXPECT_EQ(chars.model, "Vireo 10");
  EXPECT_FALSE(chars.revision.empty());
  ASSERT_EQ(serverLine("SRV1.reply-frame = 64"), "ok");
  EXPECT_EQ(app->chars(vireo), chars);
}

TEST_F(CorLinkBroker, AJamRaisedBehindTheServerReachesASecondApplicationsWindow) {
  const auto printers = startPrimary();
  const std::uint16_t vireo = printers.at("VIREO1");
  ASSERT_TRUE(app->object(vireo, 1));
  secondary = std::make_unique<PrtObjApp>();
  ASSERT_GT(secondary->registerApp(), BCE_PRIMARY_APP_ID);
  ASSERT_EQ(secondary->enumerate(BCE_NET_CORLINK).first, BCE_OK);
  ASSERT_TRUE(secondary->object(vireo, 1));
  ASSERT_EQ(secondary->capture(vireo, 0x4), BCE_OK);
  EXPECT_EQ(secondary->jams(vireo), (prtobje2e::Alerts{BCE_OK, {}}));
  // The printer jams: its jam list names the jam before it raises the class.
  ASSERT_EQ(serverLine(kPaperJam), "ok");
  ASSERT_EQ(serverLine("SRV1.raise-status = VIREO1 4"), "ok");
  const auto posts = secondary->posts(1, WM_BCE_DSA_ALERT);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].lParam, 0x4u);
  EXPECT_EQ(posts[0].wParam & 0xFFFF, vireo);
  EXPECT_EQ(secondary->jams(vireo), (prtobje2e::Alerts{BCE_OK, {{6104, 0}}}));
}

// A listing's entries and its end come back as class-2 alerts through the
// server, each fetched by its key as the resource page does.
TEST_F(CorLinkBroker, AFlashListingBehindTheServerEndsWithItsEntries) {
  const auto printers = startPrimary();
  const std::uint16_t vireo = printers.at("VIREO1");
  ASSERT_TRUE(app->object(vireo, 1));
  ASSERT_EQ(app->capture(vireo, BCE_ALERT_CLASS_2), BCE_OK);
  EXPECT_EQ(app->list(vireo, WFPrtObj::DEVICE_FLASH), prtobje2e::shippedFlashListing());
}

TEST_F(CorLinkBroker, PrintDataArrivesWholeAsOneJobAndTheAddressFindsThePrinterAgain) {
  const auto printers = startPrimary();
  const std::uint16_t vireo = printers.at("VIREO1");
  // Both writes reach the printer's one open job, each byte in order.
  const fs::path file = jobs_ / "SRV1.VIREO1.1.prn";
  std::string sent;
  for (const std::size_t size : {std::size_t{2500}, std::size_t{65536}}) {
    SCOPED_TRACE(size);
    ASSERT_EQ(app->write(vireo, BCE_NET_CORLINK, size), BCE_OK);
    for (std::size_t i = 0; i < size; ++i) sent += static_cast<char>(i % 251);
    EXPECT_TRUE(wf::testing::eventually([&] { return kept(file).size() >= sent.size(); }));
    EXPECT_TRUE(kept(file) == sent) << "the job holds " << kept(file).size() << " bytes";
  }
  const auto [networks, found] = app->findAgain(vireo, BCE_NET_CORLINK);
  EXPECT_EQ(networks, static_cast<long>(BCE_NET_CORLINK));
  EXPECT_EQ(found, std::vector<std::uint16_t>{vireo});
}

TEST_F(CorLinkBroker, AServerThatGoesAwayIsUsedAgainWhenItComesBack) {
  const auto printers = startPrimary();
  const std::uint16_t vireo = printers.at("VIREO1");
  ASSERT_TRUE(app->object(vireo, 1));
  // Page counts are asked afresh each time, never from the object's cache.
  const auto pages = app->pages(vireo);
  ASSERT_EQ(pages.rc, BCE_OK);
  ASSERT_EQ(serverLine("SRV1.down"), "ok");
  EXPECT_NE(app->pages(vireo).rc, BCE_OK);
  ASSERT_EQ(serverLine("SRV1.up"), "ok");
  // The failure switched the object's requests off: a fresh object asks again.
  ASSERT_TRUE(app->object(vireo, 1));
  EXPECT_EQ(app->pages(vireo), pages);
  // A jam raised then reaches a window: a new alert reader.
  ASSERT_EQ(app->capture(vireo, 0x4), BCE_OK);
  auto posts = raiseUntilPosted(*app);
  ASSERT_FALSE(posts.empty());
  EXPECT_EQ(posts[0].wParam & 0xFFFF, vireo);

  // Killed and started again: the same.
  servers->kill(SIGKILL);
  servers->waitExit();
  servers.reset();
  EXPECT_NE(app->pages(vireo).rc, BCE_OK);
  startServers();
  ASSERT_TRUE(app->object(vireo, 1));
  EXPECT_EQ(app->pages(vireo).rc, BCE_OK);
  ASSERT_EQ(app->capture(vireo, 0x4), BCE_OK);
  posts = raiseUntilPosted(*app);
  ASSERT_FALSE(posts.empty());
  EXPECT_EQ(posts[0].wParam & 0xFFFF, vireo);
}

TEST_F(CorLinkBroker, WfPrintersListsTheCorLinkPrinters) {
  ChildProcess tool("wf-printers", {"--corlink"});
  std::string out;
  for (std::string line = tool.readLine(); line.rfind("err ", 0) != 0; line = tool.readLine())
    out += line + "\n";
  const int status = tool.waitExit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_NE(out.find("local and CorLink enumeration: result 0"), std::string::npos) << out;
  for (const char* name : {"VIREO1", "VIREO2", "PAGECREST", "KEYSTONE"})
    EXPECT_NE(out.find(std::string(" on ") + name + " (CorLink)"), std::string::npos) << name << "\n" << out;
  EXPECT_NE(out.find("model Vireo 10,"), std::string::npos) << out;
}

// A second application changes SRV1's adapter A through the broker: each
// change reaches the adapter (read back, or shown by the server), and the
// primary hears of the printers it renames or moves.
TEST_F(CorLinkBroker, ASecondaryRenamesMovesFlashesAndResetsTheAdapter) {
  const auto printers = startPrimary();
  const std::set<std::uint32_t> adapterA = {printers.at("PAGECREST"), printers.at("VIREO1"),
                                            printers.at("VIREO2")};
  const std::uint16_t vireo = printers.at("VIREO1");
  startAdmin();

  // A nickname names every printer of the adapter.
  std::string name = "GARDEN";
  name.resize(25, '\0');
  ASSERT_EQ(setItem(vireo, 1, name), "ok 0");
  EXPECT_EQ(changed(3), adapterA);
  for (const auto handle : adapterA) EXPECT_EQ(app->nameOn(handle, BCE_NET_CORLINK), "GARDEN") << handle;
  name = "CHROMA";
  name.resize(25, '\0');
  EXPECT_EQ(setItem(vireo, 1, name), "ok " + std::to_string(static_cast<std::uint16_t>(NET_NAME_IN_USE)))
      << "another adapter's nickname";

  // A locally administered address moves them; the server shows the adapter there.
  auto [rc, record] = getItem(vireo, 129, 70);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(record.size(), 70u);
  record[0] = '\x80';
  record.replace(6, 6, wf::testing::hex("02 00 C0 0A 0B 0C"));
  ASSERT_EQ(setItem(vireo, 129, record), "ok 0");
  EXPECT_EQ(changed(3), adapterA);
  for (const auto handle : adapterA) EXPECT_EQ(app->node(handle), "0200C00A0B0C") << handle;
  EXPECT_NE(serverLine("SRV1.show = A").find("address=0200C00A0B0C"), std::string::npos);

  // Port parameters and a password, read back from the adapter at its new node.
  std::tie(rc, record) = getItem(vireo, 129, 70);
  ASSERT_EQ(rc, 0);
  record[0] = 0x40;
  record[65] = 3;
  ASSERT_EQ(setItem(vireo, 129, record), "ok 0");
  EXPECT_EQ(getItem(vireo, 129, 70).second.at(65), 3);
  const std::string password("NEWPASS\0", 8);
  ASSERT_EQ(setItem(vireo, 131, password), "ok 0");
  EXPECT_EQ(getItem(printers.at("PAGECREST"), 131, 8).second, password);
  EXPECT_NE(serverLine("SRV1.show = A").find("password=NEWPASS"), std::string::npos);

  // A flash update in two blocks; its end answers once the adapter is back.
  ASSERT_EQ(setItem(vireo, 132, std::string("\x01\x00\x02\x00\x03\x00", 6)), "ok 0");
  std::string block("\x64\x00", 2);
  block.append(100, '\x5A');
  ASSERT_EQ(setItem(vireo, 133, block), "ok 0");
  ASSERT_EQ(setItem(vireo, 133, block), "ok 0");
  ASSERT_EQ(setItem(vireo, 134, ""), "ok 0");
  EXPECT_NE(serverLine("SRV1.show = A").find("flash=200"), std::string::npos);

  // A reset answers once the adapter is back.
  EXPECT_EQ(setItem(vireo, 136, ""), "ok 0");
  ASSERT_TRUE(app->object(vireo, 1));
  EXPECT_EQ(app->chars(vireo).model, "Vireo 10") << "the printer answers after the reset";
}

// Notices from the server reach the applications: 129 as event 100 for the
// port, 135 (the adapter moved from outside) as a change of each printer.
TEST_F(CorLinkBroker, NoticesAndAMoveFromOutsideReachTheApplications) {
  const auto printers = startPrimary();
  const std::uint16_t vireo = printers.at("VIREO1");
  // The program takes up its end of the alert pipe a moment after the connect: notify until one arrives.
  std::vector<prtobje2e::Post> inactive;
  for (int attempt = 0; attempt < 5 && inactive.empty(); ++attempt) {
    ASSERT_EQ(serverLine("SRV1.notice = VIREO1 129"), "ok");
    inactive = app->posts(1, NETEVENT_DISCONNECTED);
  }
  ASSERT_FALSE(inactive.empty());
  EXPECT_EQ(inactive[0].wParam & 0xFFFF, vireo);

  ASSERT_EQ(serverLine("SRV1.move = A 0000C0AABBCC"), "ok");
  EXPECT_EQ(changed(3), (std::set<std::uint32_t>{printers.at("PAGECREST"), vireo, printers.at("VIREO2")}));
  EXPECT_EQ(app->node(vireo), "0000C0AABBCC");
  ASSERT_TRUE(app->object(vireo, 1));
  EXPECT_EQ(app->chars(vireo).model, "Vireo 10") << "the printer answers at its new node";
}

// A domain taken off "Domains" through the broker drops its servers: their
// printers get event 102 and lose the CorLink bit.
TEST_F(CorLinkBroker, RemovingTheDomainDropsItsServersPrinters) {
  const auto printers = startPrimary();
  ASSERT_EQ(printers.count("FARAWAY"), 1u);
  const std::uint16_t far = printers.at("FARAWAY");
  EXPECT_EQ(app->info(far).connections & BCE_NET_CORLINK, static_cast<unsigned long>(BCE_NET_CORLINK));
  startAdmin();
  ASSERT_EQ(admin->call("edit 4 1 CORPDOM"), "ok 0");
  const auto removed = app->posts(1, NETEVENT_REMOVED);
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].wParam & 0xFFFF, far);
  EXPECT_EQ(app->info(far).connections & BCE_NET_CORLINK, 0u);
  EXPECT_EQ(app->info(printers.at("VIREO1")).connections & BCE_NET_CORLINK,
            static_cast<unsigned long>(BCE_NET_CORLINK))
      << "SRV1's printers stay";
}

}  // namespace
}  // namespace corlinkbroker
