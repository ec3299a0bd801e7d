// The adapter configuration library against the real broker: the test
// process registers as the broker's primary, Cornw32 and the IP stand-in
// load by name and serve the world of netui-world.scenario, whose IPX
// adapters wf-adapter-sim plays. The factories' makers record what the
// classes would be given.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "broker/corbce.h"
#include "child_process.h"
#include "corip32/corip32_test.h"
#include "cornwthk/cornwthk.h"
#include "eventually.h"
#include "framework/controls.h"
#include "framework/property_sheet.h"
#include "framework/scripted_shell.h"
#include "framework/win_app.h"
#include "netui/internal_testing.h"
#include "own_process.h"
#include "platform/clock.h"
#include "platform/module.h"
#include "platform/window_messages.h"
#include "recording_makers.h"

namespace netuie2e {
namespace {

namespace fs = std::filesystem;
namespace net = wf::net;
using wf::netui::Factory;
using wf::testing::eventually;

// start passes world_ both to the WRENFIELD_SCENARIO variable and to the adapter simulator child,
// so the two read the same scenario.
const fs::path kWorld = fs::path(WF_SIM_SCENARIO_DIR) / "netui-world.scenario";
// The same world with the adapters' port settings and PB's password.
const fs::path kAdapterWorld = fs::path(WF_SIM_SCENARIO_DIR) / "netui-adapters.scenario";

using wf::netui::testing::Made;
using wf::netui::testing::madeLog;

uint16_t collectPrinter(const PRTINFO* info);
// A function-local static, so collectPrinter, a plain function pointer with no context, can fill
// it; start clears it before each enumeration.
std::map<std::string, std::uint16_t>& printers() {
  static std::map<std::string, std::uint16_t> found;
  return found;
}
// By the port name of the first transport that names the printer.
uint16_t collectPrinter(const PRTINFO* info) {
  if (!info) return 1;
  // BCE_NET_NETWARE is tried before BCE_NET_IP, and the first call that succeeds with a non-empty
  // name wins, so a printer known both ways is keyed by its first name. A name seen again from
  // another handle takes the later handle.
  for (std::uint32_t bit : {BCE_NET_NETWARE, BCE_NET_IP}) {
    char name[BCE_NAME_LENGTH] = {}, second[BCE_NAME_LENGTH] = {};
    if (BceGetPrinterName(info->handle, bit, name, second) == BCE_OK && name[0]) {
      printers()[name] = info->handle;
      break;
    }
  }
  return 1;
}

// Each case runs in a process of its own started with the case's
// directories, since the broker keeps the directory of its first use.
class NetUIEndToEnd : public ::testing::Test {
 protected:
  // Runs start, the body and finish in the separate process that wf::testing::inOwnProcess makes.
  // The body is skipped when start has failed, but finish always runs, so whatever start managed
  // to set up is undone.
  void inOwnProcess(void (NetUIEndToEnd::*body)()) {
    wf::testing::inOwnProcess(
        [&] {
          start();
          if (!::testing::Test::HasFailure()) (this->*body)();
          finish();
        },
        0.2);
  }

  // Order matters here. The scenario variable is set before anything loads, the resources are
  // attached before the makers are read, and the real makers are saved before the recording ones
  // replace them. The simulator must report "ready" before the window registers, and registration
  // must give the primary id before printers are enumerated.
  void start() {
    ::setenv("WRENFIELD_SCENARIO", world_.c_str(), 1);
    app_.m_pszHelpFilePath = "/opt/wrenfield/WRENFLD.HLP";
    resources_ = wf::loadModule("CORNETUIRES.DLL");
    ASSERT_NE(resources_, nullptr);
    ASSERT_TRUE(wf::netui::attachLibrary(resources_));
    realMakers_ = wf::netui::factoryMakers();
    wf::netui::testing::installRecordingMakers();

    adapters_ = std::make_unique<wf::testing::ChildProcess>("wf-adapter-sim",
                                                            std::vector<std::string>{world_.string()});
    // An ASSERT in a void method returns from start only; inOwnProcess then skips the body but
    // still calls finish.
    ASSERT_EQ(adapters_->readLine(), "ready");
    window_ = wf::createWindow(
        "WfNetUIEndToEnd", [](wf::Hwnd, std::uint32_t, wf::WParam, wf::LParam) { return wf::LResult{0}; });
    appId_ = BceRegisterApp(window_);
    ASSERT_EQ(appId_, BCE_PRIMARY_APP_ID);
    printers().clear();
    // Fills printers() through collectPrinter; every case finds its printer handle by name in that
    // map.
    ASSERT_EQ(BceEnumPrinters(static_cast<std::uint32_t>(appId_),
                              BCE_NET_NETWARE | BCE_NET_IP | BCE_NET_FORCE, &collectPrinter),
              BCE_OK);
  }

  // Undoes start in reverse and tolerates a partial start, since each step first checks that its
  // resource exists. The notebook goes before the app leaves the broker. The makers are cleared
  // before the library is detached and its resources freed. The simulator is told to quit and must
  // exit with status 0.
  void finish() {
    closePage();
    if (appId_ >= 0) BceUnregisterApp(static_cast<std::uint32_t>(appId_));
    if (window_) wf::destroyWindow(window_);
    wf::netui::factoryMakers().fill(nullptr);
    wf::netui::detachLibrary();
    if (resources_) wf::freeModule(resources_);
    if (adapters_) {
      adapters_->call("quit", 100);
      EXPECT_EQ(adapters_->waitExit(), 0);
    }
  }

  // The adapter page the library offers for the printer, as its maker saw it.
  std::optional<Made> adapterPage(const std::string& name) {
    const auto it = printers().find(name);
    if (it == printers().end()) {
      ADD_FAILURE() << "no printer " << name;
      return std::nullopt;
    }
    NetUIFactoryProc factory = nullptr;
    CString caption;
    madeLog().clear();
    if (!NetUIQueryPIPPage(it->second, &factory, &caption) || !factory) return std::nullopt;
    std::unique_ptr<CObject> page(factory(0, nullptr));
    if (madeLog().empty()) return std::nullopt;
    return madeLog().back();
  }

  // `page` for the printer's adapter, as its factory would make it, shown in
  // a notebook; the password prompt answered "PBPASS", retry boxes Cancel.
  template <class Page>
  Page* showPage(const std::string& name) {
    if (!adapterPage(name)) return nullptr;
    const wf::netui::ModuleState& state = wf::netui::moduleState();
    auto* page = new Page;
    page_.reset(page);
    page->SetAdapterValues(state.record, state.printer, state.protocol);
    // Registered before the sheet is created, so boxes opened while the page starts up are
    // answered too. Box 2163 gets "PBPASS" typed into control 1076 and then OK, 2177 and 2180 are
    // cancelled, and the five ids below get OK; a case may register an id again to change its
    // answer.
    dialogs_.on(2163, [](CDialog& box) {
      box.SetDlgItemText(1076, "PBPASS");
      box.SendMessage(WM_COMMAND, MAKELONG(IDOK, BN_CLICKED), 0);
    });
    for (UINT box : {2177u, 2180u})
      dialogs_.on(box, [](CDialog& b) { b.SendMessage(WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED), 0); });
    for (UINT box : {2191u, 2153u, 2154u, 2155u, 2156u})
      dialogs_.on(box, [](CDialog& b) { b.SendMessage(WM_COMMAND, MAKELONG(IDOK, BN_CLICKED), 0); });
    owner_ = std::make_unique<CWnd>();
    if (!owner_->CreateEx(0, "AfxWnd", "owner", WS_POPUP, 0, 0, 600, 400, 0)) return nullptr;
    sheet_ = std::make_unique<CPropertySheet>("Printer", owner_.get());
    sheet_->AddPage(page);
    return sheet_->Create(owner_.get()) && page->GetSafeHwnd() ? page : nullptr;
  }
  // The notebook before its page.
  void closePage() {
    if (sheet_) sheet_->DestroyWindow();
    sheet_.reset();
    if (owner_) owner_->DestroyWindow();
    owner_.reset();
    // The page is freed last, after the sheet that shows it and its owner window are gone.
    page_.reset();
  }
  // The control must exist, because GetDlgItem's result is used without a check.
  static std::string textOf(CWnd& page, int id) {
    CString t;
    page.GetDlgItem(id)->GetWindowText(t);
    return t.str();
  }

  // Put into each case's SCOPED_TRACE, so a failed lookup shows which names and handles the
  // enumeration did find.
  std::string printerNames() const {
    std::string out;
    for (const auto& [name, handle] : printers()) out += name + "=" + std::to_string(handle) + " ";
    return out;
  }

 public:  // the cases' bodies, run by inOwnProcess
  void adapterPages();
  void parallelPageApplies();
  void flashAndReset();
  void serialAndIpFlash();
  void addressAndPassword();
  void advancedSettings();
  void workstationDialogs();
  void addedIpAdapter();
  void ipPageAndTraps();

 protected:
  // The library's own makers, as loaded, before the recording ones replace them.
  std::array<wf::netui::FactoryMaker, static_cast<std::size_t>(Factory::Count)> realMakers_{};

  // Cases that need the adapters' port settings switch this to kAdapterWorld before inOwnProcess,
  // because start reads it.
  fs::path world_ = kWorld;
  // Declared before owner_ and sheet_, so on destruction the sheet and its owner go before the
  // page.
  std::unique_ptr<wf::netui::PConAdIn> page_;
  std::unique_ptr<CWnd> owner_;
  std::unique_ptr<CPropertySheet> sheet_;
  CWinApp app_{"netui_e2e_tests"};
  wf::fw::ScriptedShell shell_;
  wf::fw::ScriptedDialogs dialogs_;
  HINSTANCE resources_ = nullptr;
  std::unique_ptr<wf::testing::ChildProcess> adapters_;
  // 0 and -1 mean not created and not registered; finish checks both before releasing.
  wf::Hwnd window_ = 0;
  std::int16_t appId_ = -1;
};

TEST_F(NetUIEndToEnd, EachPrintersAdapterGetsItsPage) {
  inOwnProcess(&NetUIEndToEnd::adapterPages);
}

void NetUIEndToEnd::adapterPages() {
  SCOPED_TRACE(printerNames());
  // adapterPage clears the maker log on each call, so each result reflects only that printer's
  // query.
  const auto parallel = adapterPage("PORTBAY_1_P1");
  ASSERT_TRUE(parallel);
  EXPECT_EQ(parallel->factory, Factory::ConAdPR);
  EXPECT_EQ(parallel->context.protocol, BCE_NET_NETWARE);
  EXPECT_EQ(parallel->context.printer, printers()["PORTBAY_1_P1"]);
  const net::NETADAPTERPARMS& record = parallel->context.record;
  EXPECT_EQ(record.AdapterClass, net::kClassMultiPortSerial);
  EXPECT_EQ(record.PortType, net::kPortTypeParallel);
  EXPECT_EQ(record.Media, net::kMediaEthernet);
  EXPECT_STREQ(record.Firmware, "3.1.7");
  // The simulated adapter's universal address, as Cornw32 hands it out (canonical).
  const std::uint8_t canonical[6] = {0x00, 0x00, 0xC0, 0x4A, 0x10, 0x01};
  // The page's record must hold the six address bytes in this order.
  EXPECT_EQ(std::vector<std::uint8_t>(record.Address, record.Address + 6),
            std::vector<std::uint8_t>(canonical, canonical + 6));

  const auto serial = adapterPage("PORTBAY_1_P0");
  ASSERT_TRUE(serial);
  EXPECT_EQ(serial->factory, Factory::ConAdSR);

  const auto kestrel = adapterPage("KESTREL_7");
  ASSERT_TRUE(kestrel);
  EXPECT_EQ(kestrel->factory, Factory::ConAdIn);

  const auto extParallel = adapterPage("EXTBOX_3_PAR");
  ASSERT_TRUE(extParallel);
  EXPECT_EQ(extParallel->factory, Factory::ConAdP4);
  const auto extSerial = adapterPage("EXTBOX_3_SER");
  ASSERT_TRUE(extSerial);
  EXPECT_EQ(extSerial->factory, Factory::ConAdS4);

  // The listed IP adapter, through bit 2.
  const auto ip = adapterPage("pb-ip");
  ASSERT_TRUE(ip);
  // The IP printer gets the same factory as the parallel port and differs in protocol and record.
  EXPECT_EQ(ip->factory, Factory::ConAdPR);
  EXPECT_EQ(ip->context.protocol, BCE_NET_IP);
  EXPECT_STREQ(ip->context.record.Firmware, "3.10");
  EXPECT_EQ(ip->context.record.Address[5], 0x20);
}

TEST_F(NetUIEndToEnd, TheParallelPageAppliesToTheSimulatedAdapterAfterItsPassword) {
  world_ = kAdapterWorld;
  inOwnProcess(&NetUIEndToEnd::parallelPageApplies);
}

// PB's port 1 through the real broker and Cornw32: the page shows what the
// adapter holds, and Apply reaches its variables once the password is given.
void NetUIEndToEnd::parallelPageApplies() {
  SCOPED_TRACE(printerNames());
  auto* shown = showPage<wf::netui::PConAdPR>("PORTBAY_1_P1");
  ASSERT_NE(shown, nullptr);
  wf::netui::PConAdPR& page = *shown;
  auto* modes = static_cast<CComboBox*>(page.GetDlgItem(1018));
  // The six address bytes 00 00 C0 4A 10 01 appear as twelve hex digits with no separators.
  EXPECT_EQ(textOf(page, 1065), "0000C04A1001");
  EXPECT_EQ(textOf(page, 1058), "60");
  EXPECT_EQ(modes->GetCount(), 3);
  CString mode;
  modes->GetLBText(modes->GetCurSel(), mode);
  EXPECT_EQ(mode.str(), "Standard");
  EXPECT_TRUE(page.GetDlgItem(1015)->IsWindowEnabled()) << "PB is password protected";

  // 120 is 0x78, so the simulator shows it as the two bytes 00 78; mode entry 1 shows as 40 in
  // variable 129.6. One run of 2163 means the password was asked once, and no run of 2177 means no
  // box was cancelled.
  page.SetDlgItemText(1058, "120");
  modes->UserSelect(1);
  static_cast<CButton*>(page.GetDlgItem(IDOK))->Click();
  EXPECT_EQ(dialogs_.runs(2163), 1);
  EXPECT_EQ(dialogs_.runs(2177), 0);
  EXPECT_EQ(adapters_->call("PB.show var 129.4"), "ok 00 78");
  EXPECT_EQ(adapters_->call("PB.show var 129.6"), "ok 40");
  // After a successful apply, OK is disabled.
  EXPECT_FALSE(page.GetDlgItem(IDOK)->IsWindowEnabled());

  // The adapter is verified for this notebook: no second prompt.
  page.SetDlgItemText(1058, "90");
  static_cast<CButton*>(page.GetDlgItem(IDOK))->Click();
  EXPECT_EQ(dialogs_.runs(2163), 1);
  // 90 is 0x5A, written without a second run of 2163.
  EXPECT_EQ(adapters_->call("PB.show var 129.4"), "ok 00 5A");
}

TEST_F(NetUIEndToEnd, AFlashFileReachesTheSimulatedAdapterAndResetRestartsIt) {
  world_ = kAdapterWorld;
  inOwnProcess(&NetUIEndToEnd::flashAndReset);
}

// The checked-in flash file goes to PB; its version shows in the
// information dialog once read back; Reset restarts PB only on Yes.
void NetUIEndToEnd::flashAndReset() {
  SCOPED_TRACE(printerNames());
  auto* shown = showPage<wf::netui::PConAdPR>("PORTBAY_1_P1");
  ASSERT_NE(shown, nullptr);
  wf::netui::PConAdPR& page = *shown;
  // The scripted file dialog answers OK with the test data file, so button 1038 sends the file
  // with no real chooser.
  shell_.fileDialog.script({IDOK, std::string(WF_NETUI_TEST_DATA_DIR) + "/portbay-xle-3.2.0.prp"});
  static_cast<CButton*>(page.GetDlgItem(1038))->Click();
  EXPECT_EQ(dialogs_.runs(2191), 1);
  EXPECT_EQ(dialogs_.runs(2153), 1) << "flash file sent";
  EXPECT_EQ(adapters_->call("PB.show flash"), "ok 4785 609FD134");
  // The restart is polled with eventually until the count reaches 1.
  EXPECT_TRUE(eventually([&] { return adapters_->call("PB.show restarts") == "ok 1"; }));

  std::string firmware;
  // Box 2145 is read for the version in control 1062 and closed, so firmware is set by the time
  // the click returns.
  dialogs_.on(2145, [&](CDialog& box) {
    CString t;
    box.GetDlgItem(1062)->GetWindowText(t);
    firmware = t.str();
    box.SendMessage(WM_COMMAND, MAKELONG(IDOK, BN_CLICKED), 0);
  });
  static_cast<CButton*>(page.GetDlgItem(1039))->Click();
  EXPECT_EQ(firmware, "3.2.0");

  // Cancel on 2190 leaves the restart count at 1; OK then raises it to 2.
  dialogs_.on(2190, [](CDialog& box) { box.SendMessage(WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED), 0); });
  static_cast<CButton*>(page.GetDlgItem(1040))->Click();
  EXPECT_EQ(adapters_->call("PB.show restarts"), "ok 1");
  dialogs_.on(2190, [](CDialog& box) { box.SendMessage(WM_COMMAND, MAKELONG(IDOK, BN_CLICKED), 0); });
  static_cast<CButton*>(page.GetDlgItem(1040))->Click();
  EXPECT_TRUE(eventually([&] { return adapters_->call("PB.show restarts") == "ok 2"; }));
  // The single run of 2163 covers the flash and both resets, since the adapter stays verified for
  // this notebook.
  EXPECT_EQ(dialogs_.runs(2163), 1) << "asked once, for the flash";
}

TEST_F(NetUIEndToEnd, SerialSettingsReachTheExternalAdapterAndAnIpFlashGoesWhole) {
  world_ = kAdapterWorld;
  inOwnProcess(&NetUIEndToEnd::serialAndIpFlash);
}

// EX's serial port lists what its block supports and takes a new baud rate
// and parity; the listed IP adapter takes the whole flash file in blocks.
void NetUIEndToEnd::serialAndIpFlash() {
  SCOPED_TRACE(printerNames());
  auto* serial = showPage<wf::netui::PConAdS4>("EXTBOX_3_SER");
  ASSERT_NE(serial, nullptr);
  auto* baud = static_cast<CComboBox*>(serial->GetDlgItem(1055));
  // EX's serial block offers five rates; entry 4 reads "115,200", with a thousands separator.
  ASSERT_EQ(baud->GetCount(), 5);
  CString text;
  baud->GetLBText(4, text);
  EXPECT_EQ(text.str(), "115,200");
  baud->UserSelect(4);
  static_cast<CComboBox*>(serial->GetDlgItem(1021))->UserSelect(2);  // Even
  static_cast<CButton*>(serial->GetDlgItem(IDOK))->Click();
  EXPECT_EQ(dialogs_.runs(2163), 0) << "the 7390 has no password";
  // The whole settings block is compared byte for byte, as the simulator prints it.
  EXPECT_EQ(adapters_->call("EX.show port0.settings"), "ok 0F 10 00 10 E0 20 F0 10 E0 80 C0 80 02 58 00 3C");
  // Needed before the second showPage: otherwise page_.reset would free the serial page while its
  // sheet still shows it.
  closePage();

  auto* ip = showPage<wf::netui::PConAdPR>("pb-ip");
  ASSERT_NE(ip, nullptr);
  const std::string path = std::string(WF_NETUI_TEST_DATA_DIR) + "/portbay-xle-3.2.0.prp";
  shell_.fileDialog.script({IDOK, path});
  static_cast<CButton*>(ip->GetDlgItem(1038))->Click();
  EXPECT_EQ(dialogs_.runs(2153), 1);
  EXPECT_EQ(dialogs_.runs(2163), 0) << "no password on the IP adapter";
  const wf::ModuleHandle corip = wf::loadModule("CORIP32.DLL");
  ASSERT_NE(corip, nullptr);
  // The IP module is loaded by name and asked, with argument 1, for the image it received. A
  // 6000-byte buffer is cut to the returned length, which must equal the 4999 bytes of the whole
  // file.
  const auto image = wf::moduleEntryAs<CorIp32FlashImageFn>(corip, "CorIp32FlashImage");
  ASSERT_NE(image, nullptr);
  std::vector<std::uint8_t> sent(6000);
  sent.resize(image(1, sent.data(), static_cast<std::uint32_t>(sent.size())));
  std::ifstream file(path, std::ios::binary);
  const std::vector<std::uint8_t> whole((std::istreambuf_iterator<char>(file)),
                                        std::istreambuf_iterator<char>());
  EXPECT_EQ(sent.size(), 4999u);
  EXPECT_TRUE(sent == whole) << "the stand-in's image is the whole file";
  wf::freeModule(corip);
}

TEST_F(NetUIEndToEnd, ANewAddressRestartsPbThereAndANewPasswordIsStoredScrambled) {
  world_ = kAdapterWorld;
  inOwnProcess(&NetUIEndToEnd::addressAndPassword);
}

void NetUIEndToEnd::addressAndPassword() {
  SCOPED_TRACE(printerNames());
  auto* shown = showPage<wf::netui::PConAdPR>("PORTBAY_1_P1");
  ASSERT_NE(shown, nullptr);
  wf::netui::PConAdPR& page = *shown;
  // Box 2204 is confirmed, so the change of node address goes ahead.
  dialogs_.on(2204, [](CDialog& box) { box.SendMessage(WM_COMMAND, MAKELONG(IDOK, BN_CLICKED), 0); });
  page.SetDlgItemText(1065, "0000C04A10AB");
  static_cast<CButton*>(page.GetDlgItem(IDOK))->Click();
  EXPECT_EQ(dialogs_.runs(2204), 1);
  EXPECT_EQ(dialogs_.runs(2177), 0);
  // The new node and the restart it causes are each polled until the simulator reports them.
  EXPECT_TRUE(eventually([&] { return adapters_->call("PB.show node") == "ok 0000C04A10AB"; }));
  EXPECT_TRUE(eventually([&] { return adapters_->call("PB.show restarts") == "ok 1"; }));
  EXPECT_EQ(textOf(page, 1065), "0000C04A10AB");
  std::vector<std::string> info;
  dialogs_.on(2145, [&](CDialog& box) {
    for (int id : {1022, 1060}) {
      CString t;
      box.GetDlgItem(id)->GetWindowText(t);
      info.push_back(t.str());
    }
    box.SendMessage(WM_COMMAND, MAKELONG(IDOK, BN_CLICKED), 0);
  });
  static_cast<CButton*>(page.GetDlgItem(1039))->Click();
  // The information box shows both addresses: control 1022 keeps the universal one and 1060 shows
  // the new node.
  EXPECT_EQ(info, (std::vector<std::string>{"0000C04A1001", "0000C04A10AB"}));

  // Set Password, from "PBPASS" to "NEWPW1": stored scrambled with PB's universal address.
  dialogs_.on(2141, [](CDialog& box) {
    const std::pair<int, const char*> typed[] = {{1040, "PBPASS"}, {1041, "NEWPW1"}, {1042, "NEWPW1"}};
    for (const auto& [id, text] : typed) static_cast<CEdit*>(box.GetDlgItem(id))->TypeText(text);
    box.SendMessage(WM_COMMAND, MAKELONG(IDOK, BN_CLICKED), 0);
  });
  static_cast<CButton*>(page.GetDlgItem(1015))->Click();
  EXPECT_EQ(dialogs_.runs(2141), 1);
  // The expected bytes come from the library's own encoder and the original universal address, not
  // the new node; variable 6.13 must hold them as hex pairs.
  const auto encoded = wf::netui::EncodeAdapterPassword("NEWPW1", {0x00, 0x00, 0xC0, 0x4A, 0x10, 0x01});
  std::string hex;
  for (std::uint8_t b : encoded) {
    char two[4];
    // Only the first byte has no leading space, so the bytes 0x0A and 0xFF give "0A FF".
    std::snprintf(two, sizeof two, hex.empty() ? "%02X" : " %02X", b);
    hex += two;
  }
  EXPECT_EQ(adapters_->call("PB.show var 6.13"), "ok " + hex);
}

TEST_F(NetUIEndToEnd, AdvancedSettingsAskForTheResetOnlyAfterAProtocolChange) {
  world_ = kAdapterWorld;
  inOwnProcess(&NetUIEndToEnd::advancedSettings);
}

void NetUIEndToEnd::advancedSettings() {
  SCOPED_TRACE(printerNames());
  auto* page = showPage<wf::netui::PConAdPR>("PORTBAY_1_P1");
  ASSERT_NE(page, nullptr);
  dialogs_.on(2204, [](CDialog& box) { box.SendMessage(WM_COMMAND, MAKELONG(IDOK, BN_CLICKED), 0); });
  std::string contactShown;
  // Box 2140 reads the contact it shows, replaces it with "Lab" and confirms.
  dialogs_.on(2140, [&](CDialog& box) {
    CString t;
    box.GetDlgItem(1051)->GetWindowText(t);
    contactShown = t.str();
    box.SetDlgItemText(1051, "Lab");
    box.SendMessage(WM_COMMAND, MAKELONG(IDOK, BN_CLICKED), 0);
  });
  static_cast<CButton*>(page->GetDlgItem(1028))->Click();
  EXPECT_EQ(contactShown, "Network team");
  // rfind at 0 is a prefix test: the variable must start with the bytes of "Lab" (4C 61 62) and a
  // 00, whatever follows.
  EXPECT_EQ(adapters_->call("PB.show var 6.10").rfind("ok 4C 61 62 00", 0), 0u);
  // A change to the contact alone must not open box 2204.
  EXPECT_EQ(dialogs_.runs(2204), 0);

  dialogs_.on(2140, [&](CDialog& box) {
    static_cast<CButton*>(box.GetDlgItem(1049))->Click();  // AppleTalk off
    box.SendMessage(WM_COMMAND, MAKELONG(IDOK, BN_CLICKED), 0);
  });
  // This time toggle 1049 is clicked, so box 2204 appears once, variable 9.0 becomes 00 and a
  // restart follows.
  static_cast<CButton*>(page->GetDlgItem(1028))->Click();
  EXPECT_EQ(dialogs_.runs(2204), 1);
  EXPECT_EQ(adapters_->call("PB.show var 9.0"), "ok 00");
  EXPECT_TRUE(eventually([&] { return adapters_->call("PB.show restarts") == "ok 1"; }));
  // 2163 runs once over both applies: the password given at the first covers the second.
  EXPECT_EQ(dialogs_.runs(2163), 1);
}

TEST_F(NetUIEndToEnd, TheWorkstationsDialogsFollowItsTransportsAndNetWareLogin) {
  inOwnProcess(&NetUIEndToEnd::workstationDialogs);
}

void NetUIEndToEnd::workstationDialogs() {
  // The caption starts as "kept", so the result shows whether NetUIQuerySettings wrote it.
  const auto offered = [](UINT protocol) {
    NetUIFactoryProc factory = nullptr;
    CString caption("kept");
    const BOOL answer = NetUIQuerySettings(protocol, &factory, &caption);
    return std::make_pair(answer != FALSE, caption.str());
  };
  // Bits 1, 2 and 16 are offered with captions; 8 is refused and leaves the caption alone; 4 is
  // refused but still writes " ".
  EXPECT_EQ(offered(1), std::make_pair(true, std::string("&NetWare")));
  EXPECT_EQ(offered(2), std::make_pair(true, std::string("&TCP/IP")));
  EXPECT_EQ(offered(16), std::make_pair(true, std::string("P&eer To Peer")));
  EXPECT_EQ(offered(8), std::make_pair(false, std::string("kept")));
  EXPECT_EQ(offered(4), std::make_pair(false, std::string(" ")));

  // FS1's login becomes a user's.
  const wf::ModuleHandle client = wf::loadModule("Cornwthk.DLL");
  ASSERT_NE(client, nullptr);
  const auto setLevel =
      wf::moduleEntryAs<decltype(&CornwthkSetAccessLevel)>(client, "CornwthkSetAccessLevel");
  ASSERT_NE(setLevel, nullptr);
  // After CornwthkSetAccessLevel gives FS1 level 11, bit 1 is no longer offered and the caption
  // stays "kept".
  ASSERT_EQ(setLevel("FS1", 11), NW_SUCCESS);
  wf::freeModule(client);
  EXPECT_EQ(offered(1), std::make_pair(false, std::string("kept")));

  // The get wrapper on the logged-in check: the answer is the caller's, no box.
  ASSERT_TRUE(wf::netui::LoadBceFunctions());
  char buffer[48] = {};
  USHORT length = sizeof buffer;
  // The retry wrapper returns false and leaves the broker's code in lastResult, and box 2180 is
  // never run.
  EXPECT_FALSE(wf::netui::BceGetNetInfoRetry(0xFFFF, 1, 8, buffer, &length, nullptr, nullptr));
  EXPECT_EQ(wf::netui::broker().lastResult, 0xFC16u);
  EXPECT_EQ(dialogs_.runs(2180), 0);
  wf::netui::FreeBceFunctions();
}

TEST_F(NetUIEndToEnd, AnAddedIpAdapterNotOnTheNetworkIsNamedThenListed) {
  inOwnProcess(&NetUIEndToEnd::addedIpAdapter);
}

void NetUIEndToEnd::addedIpAdapter() {
  ASSERT_TRUE(wf::netui::LoadBceFunctions());
  const net::IpAdapterEntry added{{10, 1, 1, 99}, "", "far-ip", "public"};
  // Set to the address being added before the call; box 2199, which the add opens, must show that
  // same text in control 1235.
  wf::netui::broker().lastAddedAddress = net::dottedAddress(added.address);
  CString shown;
  dialogs_.on(2199, [&](CDialog& box) {
    box.GetDlgItemText(1235, shown);
    box.EndDialog(IDOK);
  });
  const auto bytes = net::buildIpAdapterEntry(added);
  EXPECT_TRUE(wf::netui::BceSetNetInfoRetry(0xFFFF, BCE_NET_IP, net::kItemIpAddAdapter, bytes.data(),
                                            net::ipAddRequestLength(added), nullptr));
  EXPECT_EQ(shown.str(), "10.1.1.99");

  // Called once first to empty anything received earlier, so the list checked holds only this
  // call's entries.
  wf::netui::takeReceivedIpAdapters();
  EXPECT_TRUE(wf::netui::BceGetNetInfoRetry(0xFFFF, BCE_NET_IP, net::kItemIpAdapterList, nullptr, nullptr,
                                            &wf::netui::receiveIpAdapter, nullptr));
  std::vector<std::string> lines;
  for (const auto& entry : wf::netui::takeReceivedIpAdapters()) lines.push_back(wf::netui::ipListLine(entry));
  // The adapter already in the world comes first with its port; the added one has an empty port
  // field after the last tab.
  EXPECT_EQ(lines,
            (std::vector<std::string>{"10.1.1.20\tpublic\tpb-ip\tLPT7", "10.1.1.99\tpublic\tfar-ip\t"}));
  wf::netui::FreeBceFunctions();

  // A secondary gets the same list over the mail channel's item stream.
  auto secondary = wf::testing::ChildProcess::withCommands("netui");
  // Registering after the primary gives the child id 1; its list must match the primary's,
  // preceded by result 0.
  EXPECT_EQ(secondary.call("register"), "ok 1");
  EXPECT_EQ(secondary.call("iplist"), "ok 0|10.1.1.20\tpublic\tpb-ip\tLPT7|10.1.1.99\tpublic\tfar-ip\t");
  secondary.call("quit", 100);
  EXPECT_EQ(secondary.waitExit(), 0);
}

TEST_F(NetUIEndToEnd, TheTcpIpPageRenamesTheAdapterAndItsTrapsReachTheStandIn) {
  inOwnProcess(&NetUIEndToEnd::ipPageAndTraps);
}

void NetUIEndToEnd::ipPageAndTraps() {
  SCOPED_TRACE(printerNames());
  const std::uint16_t printer = printers()["pb-ip"];
  ASSERT_NE(printer, 0);
  // Puts the library's own NPPIP maker back over the recording one, so the factory builds a real
  // page rather than a log entry.
  wf::netui::factoryMakers()[static_cast<std::size_t>(Factory::NPPIP)] =
      realMakers_[static_cast<std::size_t>(Factory::NPPIP)];
  NetUIFactoryProc factory = nullptr;
  CString caption;
  ASSERT_TRUE(NetUIQueryNetPage(printer, BCE_NET_IP, &factory, &caption));
  ASSERT_NE(factory, nullptr);
  std::unique_ptr<CObject> made(factory(0, nullptr));
  // dynamic_cast confirms that the factory made the real page type.
  auto* page = dynamic_cast<wf::netui::NPPIP*>(made.get());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->m_nPrinter, printer);
  // This case builds its sheet without showPage, so boxes 2177 and 2180 are registered here.
  for (UINT box : {2177u, 2180u})
    dialogs_.on(box, [](CDialog& b) { b.SendMessage(WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED), 0); });

  CWnd owner;
  ASSERT_TRUE(owner.CreateEx(0, "AfxWnd", "owner", WS_POPUP, 0, 0, 600, 400, 0));
  auto sheet = std::make_unique<CPropertySheet>("Printer", &owner);
  sheet->AddPage(page);
  ASSERT_TRUE(sheet->Create(&owner));
  EXPECT_EQ(textOf(*page, 1011), "pb-ip");
  EXPECT_EQ(textOf(*page, 1075), "10.1.1.20");
  EXPECT_FALSE(page->GetDlgItem(3)->IsWindowVisible());
  static_cast<CEdit*>(page->GetDlgItem(1011))->TypeText("pb-ip2");
  // OK is sent as a command that carries the button's window handle, and the new host name is then
  // read back through the broker.
  page->SendMessage(WM_COMMAND, MAKELONG(IDOK, BN_CLICKED),
                    static_cast<LPARAM>(page->GetDlgItem(IDOK)->GetSafeHwnd()));

  std::uint8_t host[100] = {};
  std::uint16_t length = sizeof host;
  ASSERT_EQ(BceGetNetInfo(printer, BCE_NET_IP, net::kItemIpHost, host, &length, nullptr), BCE_OK);
  // Only the length bytes the broker filled in are parsed.
  const auto record = wf::netui::readHostReply(std::span(host, length));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->hostName, "pb-ip2");
  // The sheet is destroyed before its owner window; made still owns the page and frees it when the
  // case ends.
  sheet->DestroyWindow();
  sheet.reset();
  owner.DestroyWindow();

  // A destination the stand-in holds, changed through the two dialogs.
  net::IPTRAPENTRY held{0, {10, 1, 1, 5}, 0x200};
  // Seeds one trap destination with mask 0x200 directly through the broker, so the dialogs start
  // from a known entry.
  ASSERT_EQ(BceSetNetInfo(printer, BCE_NET_IP, net::kItemIpTrapEntry, &held, sizeof held), BCE_OK);
  std::vector<std::string> lines;
  dialogs_.on(2214, [](CDialog& box) {
    static_cast<CEdit*>(box.GetDlgItem(1263))->TypeText("9");
    static_cast<CEdit*>(box.GetDlgItem(1263))->TypeText("99");
    // Clicking 1267 adds bit 0x004, so the mask becomes 0x204.
    static_cast<CButton*>(box.GetDlgItem(1267))->Click();
    box.SendMessage(WM_COMMAND, MAKELONG(IDOK, BN_CLICKED), 0);
  });
  // Box 2213 records every line of list 1257, selects the first, sends command 3, then OK.
  dialogs_.on(2213, [&](CDialog& box) {
    auto* list = static_cast<CListBox*>(box.GetDlgItem(1257));
    for (int i = 0; i < list->GetCount(); ++i) {
      CString t;
      list->GetText(i, t);
      lines.push_back(t.str());
    }
    list->UserSelect(0);
    box.SendMessage(WM_COMMAND, MAKELONG(3, BN_CLICKED), 0);
    box.SendMessage(WM_COMMAND, MAKELONG(IDOK, BN_CLICKED), 0);
  });
  wf::netui::IPTrapList traps;
  traps.m_nPrinter = printer;
  EXPECT_EQ(traps.DoModal(), IDOK);
  // Lines read "NN: address", numbered from 01.
  EXPECT_EQ(lines, std::vector<std::string>{"01: 10.1.1.5"});
  net::IPTRAPENTRY entry{};
  length = sizeof entry;
  ASSERT_EQ(BceGetNetInfo(printer, BCE_NET_IP, net::kItemIpTrapEntry, &entry, &length, nullptr), BCE_OK);
  EXPECT_EQ(
      net::dottedAddress({entry.ipAddress[0], entry.ipAddress[1], entry.ipAddress[2], entry.ipAddress[3]}),
      "10.1.1.99");
  EXPECT_EQ(entry.conditionMask, 0x204u) << "Paper Jam on, the unshown bit kept";
}

}  // namespace
}  // namespace netuie2e
