// The NetWare page: its layout, the opening reads, the name rule, Apply and
// its busy-adapter retry, Cancel, and the commands that write item 2.
#include <cstring>
#include <string>
#include <vector>

#include "adapter_fixture.h"
#include "framework/controls.h"
#include "nw_blocks.h"
#include "nw_conf.h"
#include "nw_conf_layout.h"

namespace wf::netui::testing {
namespace {

// Tests the NetWare configuration page against a scripted broker in which each expected
// BceGetNetInfo or BceSetNetInfo answer is queued in advance. scriptOpening queues the reads a
// page makes when shown: settings (item 1), adapter info (135), serviced servers (3) and known
// servers (4). open then shows the page. Each Apply test queues the adapter-info re-read and the
// writes before pressing OK, then checks the written items and the settings decoded from item 1.
// watchResetBox and itemsSetBehindTheResetBox pair each broker request with whether the modeless
// reset dialog 2175 was visible when it started. kNwBit is the protocol bit passed with every
// request.
constexpr UINT kNwBit = 1;

// Sorts a copy so visible sets compare regardless of order.
std::vector<int> sorted(std::vector<int> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// preferredOne is preferred without 1126 and 1166, which the single-server flag hides. Class 1
// uses the preferred layout only with NVRAM 0. Only mode 1 with class 2 or 16 adds the advanced
// button 1083 to the print server set. Mode -1, class 3, and mode 1 with class 0 show nothing.
TEST(NWConfLayout, ModeAdapterAndNvramChooseTheVisibleSet) {
  const std::vector<int> preferred = {1127, 1125, 1165, 1085, 1126, 1166, 1084};
  const std::vector<int> preferredOne = {1127, 1125, 1165, 1085, 1084};
  const std::vector<int> list = {1086, 1087, 1088, 1117, 1120, 1119, 1005, 1118, 1089, 4, 5, 1082, 1083};
  const std::vector<int> external = {1123, 1121, 1090, 1122, 1091, 1084};
  const std::vector<int> printServer = {1128, 1109, 1084};
  std::vector<int> printServerAdvanced = printServer;
  printServerAdvanced.push_back(1083);
  const struct {
    int mode;
    uint8_t cls, nvram;
    bool one;
    std::vector<int> visible;
  } cases[] = {
      {0, 8, 0, false, preferred},
      {0, 8, 0, true, preferredOne},
      {0, 1, 0, false, preferred},
      {0, 1, 1, false, list},
      {0, 16, 1, false, list},
      {0, 2, 0, false, list},
      {0, 4, 1, false, list},
      {1, 8, 0, false, external},
      {1, 1, 0, false, printServer},
      {1, 2, 0, false, printServerAdvanced},
      {1, 16, 1, false, printServerAdvanced},
      {-1, 2, 0, false, {}},
      {0, 3, 0, false, {}},
      {1, 0, 0, false, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sorted(nwConfVisible(c.mode, c.cls, c.nvram, c.one)), sorted(c.visible))
        << c.mode << " " << int(c.cls) << " " << int(c.nvram) << " " << c.one;
}

wf::net::NWSETTINGS settings(uint8_t mode, const std::string& login, const std::string& server1 = "",
                             const std::string& server2 = "", uint8_t language = 1, uint8_t nvram = 0) {
  // Value-initialised, so every field not set here, and every byte after a copied name, is 0.
  // Names are cut at 43 or 47 characters.
  wf::net::NWSETTINGS s{};
  s.PortEnabled = 1;
  s.NvramAdapter = nvram;
  s.PrintMode = mode;
  s.PollingInterval = 30;
  s.Language = language;
  s.PortOptions = 0x81;
  std::strncpy(s.LoginName, login.c_str(), 43);
  std::strncpy(s.PrintServer, server1.c_str(), 47);
  std::strncpy(s.PrintServer2, server2.c_str(), 47);
  return s;
}

std::string serverList(const std::vector<std::string>& names) {
  wf::net::NWSERVERLIST list{};
  // Count records the number of names given, and the remaining slots and Flags stay zero.
  list.Count = static_cast<uint16_t>(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) std::strncpy(list.Names[i], names[i].c_str(), 47);
  return bytesOf(list);
}

class NWConfTest : public AdapterFixture {
 protected:
  void SetUp() override {
    AdapterFixture::SetUp();
    // Dialogs 2176, 2182 and 2212 (refused server, refused character, memory full) are answered
    // with OK in every test unless a test overrides them.
    for (UINT id : {2176u, 2182u, 2212u}) dialogs_.on(id, press(IDOK));
  }
  static void scriptOpening(const wf::net::NWSETTINGS& s, uint8_t cls,
                            const std::vector<std::string>& serviced, const std::vector<std::string>& known,
                            uint8_t supervisor = 1, uint8_t media = 2) {
    // The answers are queued in the order the page asks. Item 1 is the settings, and 135 the
    // adapter info with class, media and supervisor flag.
    fakebce::pushGetNetInfo(kPrinter, kNwBit, 1, netAnswer(0, bytesOf(s)));
    wf::net::NETADAPTERINFO info{};
    info.AdapterClass = cls;
    info.Media = media;
    info.Supervisor = supervisor;
    fakebce::pushGetNetInfo(kPrinter, kNwBit, 135, netAnswer(0, bytesOf(info)));
    // The item 3 answer is queued in every case; whether the page reads it depends on the
    // settings, as the class 16 test checks.
    fakebce::pushGetNetInfo(kPrinter, kNwBit, 3, netAnswer(0, serverList(serviced)));
    fakebce::NetAnswer servers = netAnswer(0);
    // Known servers arrive as one answer item per 16 names. 17 names give two items of 16 and 1.
    for (std::size_t first = 0; first < known.size(); first += 16)
      servers.items.push_back(serverList(std::vector<std::string>(
          known.begin() + static_cast<std::ptrdiff_t>(first),
          known.begin() + static_cast<std::ptrdiff_t>(std::min(known.size(), first + 16)))));
    fakebce::pushGetNetInfo(kPrinter, kNwBit, 4, servers);
  }
  NWConf& open() {
    NWConf& page = makePage<NWConf>();
    page.m_nPrinter = kPrinter;
    // Showing the page makes it consume the queued opening answers, so scriptOpening must be
    // called first.
    show(page);
    return page;
  }
  // The 7390's page in RPRINTER mode whose Apply is refused as busy; the
  // repeated writes answer `repeated` (the last one again), item 20 `disabled`.
  NWConf& openBusy7390(const std::vector<int32_t>& repeated, int32_t disabled) {
    fakebce::reset();
    scriptOpening(settings(2, "EX", "PSERV_PAR", "PSERV_SER"), wf::net::kClass7390, {}, {});
    NWConf& page = open();
    wf::net::NETADAPTERINFO info{};
    info.AdapterClass = wf::net::kClass7390;
    // After opening, Apply re-reads adapter info (135). Its first item 1 write is answered 0xFC15,
    // the code the page treats as busy.
    fakebce::pushGetNetInfo(kPrinter, kNwBit, 135, netAnswer(0, bytesOf(info)));
    fakebce::pushSetNetInfo(kPrinter, kNwBit, 1, netAnswer(0xFC15));
    for (int32_t code : repeated) fakebce::pushSetNetInfo(kPrinter, kNwBit, 1, netAnswer(code));
    // Item 20 answers `disabled`. Item 21 is always answered 0.
    fakebce::pushSetNetInfo(kPrinter, kNwBit, 20, netAnswer(disabled));
    fakebce::pushSetNetInfo(kPrinter, kNwBit, 21, netAnswer(0));
    return page;
  }
  static void apply(CWnd& page) { pressOwn(page, IDOK); }
  static void cancel(CWnd& page) { pressOwn(page, IDCANCEL); }
  static std::vector<std::string> lines(CWnd& page, int id) {
    std::vector<std::string> out;
    auto* list = static_cast<CListBox*>(page.GetDlgItem(id));
    for (int i = 0; i < list->GetCount(); ++i) {
      CString t;
      list->GetText(i, t);
      out.push_back(t.str());
    }
    return out;
  }
  static bool visible(CWnd& page, int id) { return page.GetDlgItem(id)->IsWindowVisible(); }
  static void type(CWnd& page, int id, const char* text) {
    static_cast<CEdit*>(page.GetDlgItem(id))->TypeText(text);
  }
  static void answerClass(uint8_t cls) {
    wf::net::NETADAPTERINFO info{};
    info.AdapterClass = cls;
    fakebce::pushGetNetInfo(kPrinter, kNwBit, 135, netAnswer(0, bytesOf(info)));
  }

  // From here on notes, request by request, whether the modeless
  // "resetting" box is up: each request reads the clock before and after
  // the broker call. The requests so far are forgotten.
  void watchResetBox() {
    forgetRequests();
    // Each request reads the clock twice, so the even reads (0, 2, 4, ...) are the before-reads.
    // At each of them the visibility of the reset box is appended, making resetBoxUp_[n] belong to
    // request n. The returned time grows by 600 per read, and the second callback ignores its
    // argument.
    setRequestClockForTest({[this] {
                              if (clockReads_++ % 2 == 0) resetBoxUp_.push_back(resetBoxShown());
                              return 600 * clockReads_;
                            },
                            [](uint32_t) {}});
  }
  static bool resetBoxShown() {
    // Only a visible dialog built from template 2175 counts. A hidden one or another template does
    // not.
    for (HWND w : GetTopLevelWindows()) {
      auto* box = dynamic_cast<CDialog*>(CWnd::FromHandle(w));
      if (box && box->m_nIDTemplate == 2175 && box->IsWindowVisible()) return true;
    }
    return false;
  }
  std::vector<uint32_t> itemsSetBehindTheResetBox() const {
    std::vector<uint32_t> items;
    std::size_t request = 0;
    for (const auto& c : fakebce::calls()) {
      // Only the two broker functions count as requests, keeping the index in step with
      // resetBoxUp_. Gets are counted but never collected.
      if (c.function != "BceGetNetInfo" && c.function != "BceSetNetInfo") continue;
      if (c.function == "BceSetNetInfo" && request < resetBoxUp_.size() && resetBoxUp_[request])
        items.push_back(c.code);
      ++request;
    }
    return items;
  }
  void forgetRequests() {
    // Clears the broker script and calls too, so answers must be queued after this.
    fakebce::reset();
    resetBoxUp_.clear();
    clockReads_ = 0;
  }

 private:
  uint32_t clockReads_ = 0;
  std::vector<bool> resetBoxUp_;

 protected:
  static std::vector<wf::net::NWSETTINGS> settingsSent() {
    std::vector<wf::net::NWSETTINGS> out;
    for (const auto& c : fakebce::callsOf("BceSetNetInfo"))
      if (c.code == 1) {
        wf::net::NWSETTINGS s{};
        EXPECT_EQ(c.request.size(), sizeof s);
        std::memcpy(&s, c.request.data(), std::min(sizeof s, c.request.size()));
        out.push_back(s);
      }
    return out;
  }
};

TEST_F(NWConfTest, AMultiPortPserverAdapterOpensWithItsFileServerLists) {
  scriptOpening(settings(1, "PORTBAY_1", "", "", 1), wf::net::kClassMultiPortSerial, {"FS1"},
                {"FS1", "FS2", "FS3"});
  NWConf& page = open();
  // Language 1 selects the first of the five names. The available list 1089 holds the known
  // servers not already serviced.
  EXPECT_EQ(textOf(page, 1078).str(), "PORTBAY_1");
  EXPECT_EQ(selectedText(page, 1020), "English");
  EXPECT_EQ(listTexts(page, 1020),
            (std::vector<std::string>{"English", "French", "German", "Italian", "Spanish"}));
  EXPECT_EQ(lines(page, 1005), std::vector<std::string>{"FS1"});
  EXPECT_EQ(lines(page, 1089), (std::vector<std::string>{"FS2", "FS3"}));
  // Settings PrintMode 1 shows as m_printMode 0.
  EXPECT_EQ(page.m_printMode, 0);
  EXPECT_TRUE(visible(page, 1005));
  EXPECT_FALSE(visible(page, 1165));
  // Apply and Cancel start disabled because nothing has changed, while command 3 stays available.
  EXPECT_FALSE(enabled(page, IDOK));
  EXPECT_FALSE(enabled(page, IDCANCEL));
  EXPECT_TRUE(enabled(page, 3));
  EXPECT_EQ(broker().module, nullptr);
}

TEST_F(NWConfTest, AClass16AdapterTakesItsServicedListFromTheSettingsOrItemThree) {
  const struct {
    std::string first, second;
    bool flagByte;
    std::vector<std::string> serviced;
    bool item3;
  } cases[] = {
      {"FSA", "FSB", false, {"FSA", "FSB"}, false},
      {"", "", false, {}, false},
      {"", "", true, {"FS9"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first + "/" + std::to_string(c.flagByte));
    fakebce::reset();
    auto s = settings(1, "RU", c.first, c.second, 1, 1);
    // Writing 0xFF into byte 52 of the settings makes the page read the serviced list from item 3
    // instead of using PrintServer and PrintServer2. Empty names give an empty list.
    if (c.flagByte) reinterpret_cast<uint8_t*>(&s)[52] = 0xFF;
    scriptOpening(s, wf::net::kClassSinglePortRuVa1, {"FS9"}, {"FS1"});
    NWConf& page = open();
    EXPECT_EQ(lines(page, 1005), c.serviced);
    int item3 = 0;
    // Counts item 3 reads: exactly one only when the flag byte is set, none otherwise.
    for (const auto& call : fakebce::callsOf("BceGetNetInfo")) item3 += call.code == 3;
    EXPECT_EQ(item3, c.item3 ? 1 : 0);
  }
}

TEST_F(NWConfTest, TheLoginNameTakesUnderscoresAndRefusesAForeignCharacter) {
  scriptOpening(settings(1, "PB"), wf::net::kClassMultiPortSerial, {}, {});
  NWConf& page = open();
  auto* login = static_cast<CEdit*>(page.GetDlgItem(1078));
  // A typed space becomes an underscore, so "PB 2" shows as "PB_2".
  login->TypeText("PB 2");
  EXPECT_EQ(textOf(page, 1078).str(), "PB_2");
  // A semicolon is refused: the text stays as before and dialog 2182 runs once. The earlier change
  // still enables OK and raises the reset warning.
  login->TypeText("PB_2;");
  EXPECT_EQ(textOf(page, 1078).str(), "PB_2");
  EXPECT_EQ(dialogs_.runs(2182), 1);
  EXPECT_TRUE(enabled(page, IDOK));
  EXPECT_TRUE(page.resetWarning_);
}

TEST_F(NWConfTest, ApplyAsksForTheResetThenWritesTheSettingsBuiltFromTheControls) {
  dialogs_.on(2201, press(IDOK));
  // Language 0, and 6, which has no name on the page, both leave the combo unselected. Apply then
  // writes Language 0.
  for (uint8_t language : {0, 6}) {  // none, and one the page has no name for
    SCOPED_TRACE(int{language});
    fakebce::reset();
    scriptOpening(settings(1, "PB", "", "", language), wf::net::kClassSinglePort, {}, {"FS1"});
    NWConf& page = open();
    EXPECT_EQ(selectedText(page, 1020), "");
    // Queued after opening so Apply, not the opening, consumes this adapter-info answer and the
    // item 1 write.
    fakebce::pushGetNetInfo(kPrinter, kNwBit, 135, netAnswer(0, [] {
                              wf::net::NETADAPTERINFO info{};
                              info.AdapterClass = wf::net::kClassSinglePort;
                              return bytesOf(info);
                            }()));
    fakebce::pushSetNetInfo(kPrinter, kNwBit, 1, netAnswer(0));
    const int asked = dialogs_.runs(2201);
    static_cast<CEdit*>(page.GetDlgItem(1078))->TypeText("PB 2");
    apply(page);
    // A login change sets resetWarning_, so Apply asks 2201 once before writing.
    EXPECT_EQ(dialogs_.runs(2201) - asked, 1);
    const auto sent = settingsSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_STREQ(sent[0].LoginName, "PB_2");
    EXPECT_EQ(sent[0].PrintMode, 1);
    EXPECT_EQ(int{sent[0].PollingInterval}, 30);
    EXPECT_EQ(sent[0].Language, 0) << "no language chosen";
    EXPECT_EQ(sent[0].PortOptions, 0x81);
    EXPECT_EQ(sent[0].PortEnabled, 1);
    // A successful write disables OK and copies the written values into m_settings.
    EXPECT_FALSE(enabled(page, IDOK));
    EXPECT_STREQ(page.m_settings.LoginName, "PB_2");
    EXPECT_EQ(broker().module, nullptr);
  }
}

TEST_F(NWConfTest, ThePollingIntervalPortBoxOrBannerTypeAloneAppliesWithoutTheResetQuestion) {
  for (int which = 0; which < 3; ++which) {
    fakebce::reset();
    scriptOpening(settings(1, "PB"), wf::net::kClassSinglePort, {}, {});
    NWConf& page = open();
    wf::net::NETADAPTERINFO info{};
    info.AdapterClass = wf::net::kClassSinglePort;
    fakebce::pushGetNetInfo(kPrinter, kNwBit, 135, netAnswer(0, bytesOf(info)));
    fakebce::pushSetNetInfo(kPrinter, kNwBit, 1, netAnswer(0));
    // Each of these changes alone leaves resetWarning_ clear, so Apply writes without asking 2201.
    // Example: 1088 turns PortOptions 0x81 into 0x82 while bit 0x80 stays, and 1084 clears
    // PortEnabled.
    if (which == 0)
      static_cast<CEdit*>(page.GetDlgItem(1081))->TypeText("45");
    else if (which == 1)
      click(page, 1084);
    else
      click(page, 1088);  // PostScript
    EXPECT_FALSE(page.resetWarning_);
    apply(page);
    EXPECT_EQ(dialogs_.runs(2201), 0);
    const auto sent = settingsSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(int{sent[0].PollingInterval}, which == 0 ? 45 : 30);
    EXPECT_EQ(sent[0].PortEnabled, which == 1 ? 0 : 1);
    EXPECT_EQ(sent[0].PortOptions, which == 2 ? 0x82 : 0x81);
  }
}

TEST_F(NWConfTest, ASeventeenthServiceServerIsRefused) {
  std::vector<std::string> serviced, known;
  for (int i = 0; i < 16; ++i) serviced.push_back("S" + std::to_string(10 + i));
  known = serviced;
  known.push_back("EXTRA");
  scriptOpening(settings(1, "PB"), wf::net::kClassMultiPortSerial, serviced, known);
  NWConf& page = open();
  auto* available = static_cast<CListBox*>(page.GetDlgItem(1089));
  // Index 0 of the available list is EXTRA, the only known server not serviced. Adding it with
  // command 4 is refused through 2176 because 16 servers are already serviced, so both lists keep
  // their contents.
  available->SetSel(0);
  page.SendMessage(WM_COMMAND, MAKELONG(4, BN_CLICKED), 0);
  EXPECT_EQ(dialogs_.runs(2176), 1);
  EXPECT_EQ(lines(page, 1005).size(), 16u);
  EXPECT_EQ(lines(page, 1089), std::vector<std::string>{"EXTRA"});
  EXPECT_TRUE(page.serversChanged_);
}

TEST_F(NWConfTest, ABusyAdapterIsDisabledWrittenAndEnabledAgainOnContinue) {
  const struct {
    int answer;
    int32_t repeated;  // the repeated item 1 write's code
  } cases[] = {{IDCANCEL, 0}, {IDOK, 0}, {IDOK, 0xFB82}};
  for (const auto& c : cases) {
    const int answer = c.answer;
    SCOPED_TRACE(std::to_string(answer) + " " + std::to_string(c.repeated));
    const int memoryFullBefore = dialogs_.runs(2212);
    NWConf& page = openBusy7390({c.repeated}, 0xFBA0 + 6);
    fakebce::pushSetNetInfo(kPrinter, kNwBit, 136, netAnswer(0));
    dialogs_.on(2203, press(answer));
    dialogs_.on(2201, press(IDOK));
    // Typing into 1090 also updates the print server text 1109.
    static_cast<CEdit*>(page.GetDlgItem(1090))->TypeText("PSERV_NEW");
    EXPECT_EQ(textOf(page, 1109).str(), "PSERV_NEW") << "the print server text follows";
    apply(page);
    std::vector<uint32_t> items;
    std::string mask, disable;
    for (const auto& c : fakebce::callsOf("BceSetNetInfo")) {
      items.push_back(c.code);
      if (c.code == 21) mask = c.request;
      if (c.code == 20) disable = c.request;
    }
    // Cancel on the busy question stops after the first refused write, so nothing is stored and
    // Apply stays enabled.
    if (answer == IDCANCEL) {
      EXPECT_EQ(items, std::vector<uint32_t>{1});
      EXPECT_TRUE(enabled(page, IDOK)) << "nothing was written";
    } else if (c.repeated == 0xFB82) {
      EXPECT_EQ(items, (std::vector<uint32_t>{1, 20, 1, 21, 136})) << "memory full as without the retry";
      EXPECT_EQ(dialogs_.runs(2212) - memoryFullBefore, 1);
      EXPECT_STREQ(page.m_settings.PrintServer, "PSERV_PAR");
      EXPECT_TRUE(enabled(page, IDOK));
    } else {
      EXPECT_EQ(items, (std::vector<uint32_t>{1, 20, 1, 21}));
      // Item 20 carries one byte, 0. Item 21 carries the item 20 answer minus 0xFBA0: 0xFBA0 + 6
      // gives the byte 0x06.
      EXPECT_EQ(disable, std::string(1, '\0')) << "one data byte, 0";
      EXPECT_EQ(mask, std::string(1, '\x06'));
      EXPECT_STREQ(settingsSent().back().PrintServer, "PSERV_NEW");
      EXPECT_STREQ(page.m_settings.PrintServer, "PSERV_NEW");
    }
    EXPECT_EQ(broker().module, nullptr);
  }
}

// An adapter whose ports stay busy (a multi-port one answers item 20 with no
// port handled) refuses the repeated write as busy: the user is asked again.
TEST_F(NWConfTest, AWriteRefusedAsBusyAgainAsksAgain) {
  const struct {
    std::vector<int> presses;
    std::vector<int32_t> repeated;  // the repeated item 1 writes' codes, the last one again
    std::vector<uint32_t> items;
    bool written;
  } cases[] = {{{IDOK, IDCANCEL}, {0xFC15}, {1, 20, 1, 21}, false},
               {{IDOK, IDOK}, {0xFC15, 0}, {1, 20, 1, 21, 20, 1, 21}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.items));
    const int told = dialogs_.runs(2203);
    NWConf& page = openBusy7390(c.repeated, 0xFBA0);
    Presses presses(c.presses);
    dialogs_.on(2203, presses.action());
    dialogs_.on(2201, press(IDOK));
    static_cast<CEdit*>(page.GetDlgItem(1090))->TypeText("PSERV_NEW");
    apply(page);
    std::vector<uint32_t> items;
    for (const auto& call : fakebce::callsOf("BceSetNetInfo")) {
      items.push_back(call.code);
      if (call.code == 21) {
        // An item 20 answer of exactly 0xFBA0 makes every item 21 byte 0.
        EXPECT_EQ(call.request, std::string(1, '\0')) << "no port to enable";
      }
    }
    EXPECT_EQ(items, c.items);
    EXPECT_EQ(dialogs_.runs(2203) - told, 2);
    EXPECT_STREQ(page.m_settings.PrintServer, c.written ? "PSERV_NEW" : "PSERV_PAR");
    EXPECT_EQ(enabled(page, IDOK), !c.written);
    EXPECT_EQ(broker().module, nullptr);
  }
}

TEST_F(NWConfTest, AFailedWriteThenCancelShowsTheValuesRead) {
  scriptOpening(settings(1, "PB"), wf::net::kClassSinglePort, {}, {"FS1"});
  NWConf& page = open();
  wf::net::NETADAPTERINFO info{};
  info.AdapterClass = wf::net::kClassSinglePort;
  fakebce::pushGetNetInfo(kPrinter, kNwBit, 135, netAnswer(0, bytesOf(info)));
  // Any nonzero code other than the busy and memory-full ones counts as a failed write here.
  fakebce::pushSetNetInfo(kPrinter, kNwBit, 1, netAnswer(5));
  dialogs_.on(2201, press(IDOK));
  static_cast<CEdit*>(page.GetDlgItem(1078))->TypeText("OTHER");
  apply(page);
  EXPECT_TRUE(enabled(page, IDOK)) << "a failed Apply leaves Apply enabled";
  EXPECT_STREQ(page.m_settings.LoginName, "PB") << "the copy stays as read";
  // Cancel re-reads the known servers (item 4), so that answer must be queued before it.
  fakebce::NetAnswer servers = netAnswer(0);
  servers.items = {serverList({"FS1"})};
  fakebce::pushGetNetInfo(kPrinter, kNwBit, 4, servers);
  cancel(page);
  EXPECT_EQ(textOf(page, 1078).str(), "PB");
  EXPECT_FALSE(enabled(page, IDOK));
  EXPECT_FALSE(enabled(page, IDCANCEL));
  // Each server combo lists an empty entry first, then the known servers.
  for (int combo : {1165, 1166})
    EXPECT_EQ(listTexts(page, combo), (std::vector<std::string>{"", "FS1"})) << combo;
}

TEST_F(NWConfTest, AdvancedSettingsWriteItemFiveThenResetTheProtocol) {
  // Class RuVa1 with NVRAM 1 and media 2 opens the advanced dialog through button 1083. Media 2
  // with NVRAM 1 is the EthernetExtended template 2210.
  scriptOpening(settings(1, "PB", "", "", 1, 1), wf::net::kClassSinglePortRuVa1, {}, {}, 1, 2);
  NWConf& page = open();
  fakebce::pushGetNetInfo(kPrinter, kNwBit, 5,
                          netAnswer(0, bytesOf(wf::net::NWADVANCED{0x80, 1, 0, 0, 20, 3, 40})));
  wf::net::NETADAPTERINFO info{};
  info.AdapterClass = wf::net::kClassSinglePortRuVa1;
  fakebce::pushGetNetInfo(kPrinter, kNwBit, 135, netAnswer(0, bytesOf(info)));
  // The advanced dialog reads item 5 and adapter info, then writes item 5 followed by item 2 to
  // reset the protocol.
  fakebce::pushSetNetInfo(kPrinter, kNwBit, 5, netAnswer(0));
  fakebce::pushSetNetInfo(kPrinter, kNwBit, 2, netAnswer(0));
  dialogs_.on(2210, [](CDialog& d) {
    static_cast<CButton*>(d.GetDlgItem(1030))->Click();
    d.SendMessage(WM_COMMAND, MAKELONG(IDOK, BN_CLICKED), 0);
  });
  page.SendMessage(WM_COMMAND, MAKELONG(1083, BN_CLICKED), 0);
  EXPECT_EQ(dialogs_.runs(2210), 1);
  std::vector<uint32_t> items;
  for (const auto& c : fakebce::callsOf("BceSetNetInfo")) items.push_back(c.code);
  EXPECT_EQ(items, (std::vector<uint32_t>{5, 2}));
  // Byte 3 of item 5 is PacketOptions, where the checksums box 1030 sets 0x02.
  EXPECT_EQ(fakebce::callsOf("BceSetNetInfo")[0].request[3], 0x02) << "checksums";

  // Memory full: 2212, OK resets the adapter, and item 2 is not sent.
  fakebce::reset();
  fakebce::pushGetNetInfo(kPrinter, kNwBit, 5,
                          netAnswer(0, bytesOf(wf::net::NWADVANCED{0x80, 1, 0, 0, 20, 3, 40})));
  fakebce::pushGetNetInfo(kPrinter, kNwBit, 135, netAnswer(0, bytesOf(info)));
  // The 2210 handler is still registered. With 0xFB82 on item 5, dialog 2212 is answered OK and
  // the adapter reset 136 replaces the item 2 write.
  fakebce::pushSetNetInfo(kPrinter, kNwBit, 5, netAnswer(0xFB82));
  fakebce::pushSetNetInfo(kPrinter, kNwBit, 136, netAnswer(0));
  page.SendMessage(WM_COMMAND, MAKELONG(1083, BN_CLICKED), 0);
  items.clear();
  for (const auto& c : fakebce::callsOf("BceSetNetInfo")) items.push_back(c.code);
  EXPECT_EQ(items, (std::vector<uint32_t>{5, 136}));
  EXPECT_EQ(dialogs_.runs(2212), 1);
}

TEST_F(NWConfTest, NoPrintModeShowsNoGroupAndManageQueuesOpensNothing) {
  // PrintMode 0 and 3 both map to m_printMode -1, hiding every layout control. Command 3 then
  // opens neither queue dialog (2171 or 2183).
  for (uint8_t mode : {0, 3}) {
    fakebce::reset();
    scriptOpening(settings(mode, "PB"), wf::net::kClassMultiPortSerial, {}, {});
    NWConf& page = open();
    EXPECT_EQ(page.m_printMode, -1);
    for (int id : nwConfLayoutControls()) EXPECT_FALSE(visible(page, id)) << id;
    page.SendMessage(WM_COMMAND, MAKELONG(3, BN_CLICKED), 0);
    EXPECT_EQ(dialogs_.runs(2171) + dialogs_.runs(2183), 0);
  }
}

TEST_F(NWConfTest, TwoPagesKeepTheirOwnFlags) {
  scriptOpening(settings(1, "PB"), wf::net::kClassSinglePort, {}, {});
  NWConf& first = open();
  static_cast<CEdit*>(first.GetDlgItem(1078))->TypeText("PB2");
  // Moving the sheet out keeps the first page alive while the fixture builds a second one. Both
  // pages' flags are checked independently before the first sheet is destroyed.
  auto firstSheet = std::move(sheet_);
  scriptOpening(settings(1, "EX"), wf::net::kClassSinglePort, {}, {});
  NWConf& second = open();
  EXPECT_TRUE(first.settingsChanged_);
  EXPECT_TRUE(first.resetWarning_);
  EXPECT_FALSE(second.settingsChanged_);
  firstSheet->DestroyWindow();
}

TEST_F(NWConfTest, WithoutSupervisorRightsTheSettingsCannotBeChanged) {
  scriptOpening(settings(1, "PB"), wf::net::kClassMultiPortSerial, {}, {});
  wf::net::NETADAPTERINFO info{};
  info.AdapterClass = wf::net::kClassMultiPortSerial;
  info.Supervisor = 0;
  // Queues another adapter-info answer, with Supervisor 0, after the opening script.
  fakebce::pushGetNetInfo(kPrinter, kNwBit, 135, netAnswer(0, bytesOf(info)));
  NWConf& page = open();
  EXPECT_EQ(page.m_changesAllowed, 0);
  // The editing controls are disabled, while commands 3, 1093 and 1083 stay enabled.
  for (int id : {1078, 1020, 1079, 1081, 1005, 1077}) EXPECT_FALSE(enabled(page, id)) << id;
  for (int id : {3, 1093, 1083}) EXPECT_TRUE(enabled(page, id)) << id;
}

TEST_F(NWConfTest, ResetProtocolAndManageQueuesSendItemTwoBehindTheResetBox) {
  scriptOpening(settings(1, "PB"), wf::net::kClassSinglePort, {}, {});
  NWConf& page = open();
  watchResetBox();
  answerClass(wf::net::kClassSinglePort);
  fakebce::pushSetNetInfo(kPrinter, kNwBit, 2, netAnswer(0));
  // Command 1077 resets the protocol: item 2 with one data byte, 0, sent while the reset box 2175
  // is visible. The box is gone again once the write returns.
  page.SendMessage(WM_COMMAND, MAKELONG(1077, BN_CLICKED), 0);
  std::vector<std::string> twos;
  for (const auto& c : fakebce::callsOf("BceSetNetInfo"))
    if (c.code == 2) twos.push_back(c.request);
  EXPECT_EQ(twos, std::vector<std::string>{std::string(1, '\0')}) << "one data byte, 0";
  EXPECT_EQ(itemsSetBehindTheResetBox(), std::vector<uint32_t>{2});
  EXPECT_FALSE(resetBoxShown()) << "gone after the write";

  // Manage Queues in PSERVER mode: the queue dialog, and item 2 after its OK.
  forgetRequests();
  // Manage Queues in PSERVER mode reads items 4 and 8, writes 8, and reads items 7 and 13 before
  // dialog 2171 opens.
  fakebce::NetAnswer known = netAnswer(0);
  known.items = {serverList({"FS1"})};
  fakebce::pushGetNetInfo(kPrinter, kNwBit, 4, known);
  fakebce::pushGetNetInfo(kPrinter, kNwBit, 8, netAnswer(0, std::string("FS1") + std::string(45, '\0')));
  fakebce::pushSetNetInfo(kPrinter, kNwBit, 8, netAnswer(0));
  fakebce::pushGetNetInfo(kPrinter, kNwBit, 7, netAnswer(0));
  fakebce::pushGetNetInfo(kPrinter, kNwBit, 13, netAnswer(0, std::string(48, '\0')));
  dialogs_.on(2171, [](CDialog& d) { d.EndDialog(IDOK); });
  // After queue dialog OK, item 2 is refused as busy. The question 2203 is answered OK, and item
  // 20 answers 0xFBA0 + 1, so item 21 later carries 0x01.
  fakebce::pushSetNetInfo(kPrinter, kNwBit, 2, netAnswer(0xFC15));
  fakebce::pushSetNetInfo(kPrinter, kNwBit, 2, netAnswer(0));
  fakebce::pushSetNetInfo(kPrinter, kNwBit, 20, netAnswer(0xFBA0 + 1));
  dialogs_.on(2203, press(IDOK));
  page.SendMessage(WM_COMMAND, MAKELONG(3, BN_CLICKED), 0);
  EXPECT_EQ(dialogs_.runs(2171), 1);
  std::vector<uint32_t> items;
  std::string mask;
  for (const auto& c : fakebce::callsOf("BceSetNetInfo")) {
    items.push_back(c.code);
    if (c.code == 21) mask = c.request;
  }
  EXPECT_EQ(items, (std::vector<uint32_t>{8, 2, 20, 2, 21})) << "busy: disabled, sent again, enabled";
  // Only the first item 2 runs behind the reset box. The retry after the busy answer runs with the
  // box already gone.
  EXPECT_EQ(itemsSetBehindTheResetBox(), std::vector<uint32_t>{2}) << "the first item 2 only";
  EXPECT_EQ(mask, std::string(1, '\x01'));
  EXPECT_EQ(broker().module, nullptr);
}

TEST_F(NWConfTest, ShowAdaptersServersAsksForStatesOnAMultiPortPserverAdapter) {
  const struct {
    uint8_t mode, cls, nvram;
    int show;
  } cases[] = {{1, 2, 0, 1}, {1, 16, 1, 1}, {1, 1, 0, 0}, {2, 2, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.cls));
    fakebce::reset();
    scriptOpening(settings(c.mode, "PB", "", "", 1, c.nvram), c.cls, {}, {});
    NWConf& page = open();
    wf::net::NWSERVERLIST attached{};
    attached.Count = 1;
    std::strcpy(attached.Names[0], "FS1");
    // Flags 0x41 must be shown as the words "Servicing Connected" after the name, each followed by
    // a space.
    attached.Flags[0] = 0x41;
    fakebce::pushGetNetInfo(kPrinter, kNwBit, 11, netAnswer(0, bytesOf(attached)));
    std::string line;
    dialogs_.on(2186, [&](CDialog& d) {
      CString t;
      static_cast<CListBox*>(d.GetDlgItem(1169))->GetText(0, t);
      line = t.str();
      d.SendMessage(WM_COMMAND, MAKELONG(IDOK, BN_CLICKED), 0);
    });
    page.SendMessage(WM_COMMAND, MAKELONG(1093, BN_CLICKED), 0);
    EXPECT_EQ(line, c.show ? "FS1 Servicing Connected " : "FS1");
  }
}

TEST_F(NWConfTest, MemoryFullOnTheSettingsWriteOffersTheAdapterReset) {
  scriptOpening(settings(1, "PB"), wf::net::kClassSinglePort, {}, {});
  NWConf& page = open();
  fakebce::pushSetNetInfo(kPrinter, kNwBit, 1, netAnswer(0xFB82));
  fakebce::pushSetNetInfo(kPrinter, kNwBit, 136, netAnswer(0));
  dialogs_.on(2201, press(IDOK));
  static_cast<CEdit*>(page.GetDlgItem(1078))->TypeText("PB2");
  apply(page);
  // Dialog 2177 runs first. The 2212 question, answered OK by SetUp, then sends the adapter reset
  // 136, and the settings stay as read.
  EXPECT_EQ(dialogs_.runs(2177), 1) << "the Retry box first";
  EXPECT_EQ(dialogs_.runs(2212), 1);
  std::vector<uint32_t> items;
  for (const auto& c : fakebce::callsOf("BceSetNetInfo")) items.push_back(c.code);
  EXPECT_EQ(items, (std::vector<uint32_t>{1, 136}));
  EXPECT_TRUE(enabled(page, IDOK)) << "the write failed";
  EXPECT_STREQ(page.m_settings.LoginName, "PB");
}

TEST_F(NWConfTest, AMultiPortAdapterAsksItsPasswordOnceWithItsUniversalAddress) {
  dialogs_.on(2201, press(IDOK));
  dialogs_.on(2163, [](CDialog& box) {
    box.SetDlgItemText(1076, "PBPASS");
    box.SendMessage(WM_COMMAND, MAKELONG(IDOK, BN_CLICKED), 0);
  });
  for (uint8_t cls : {wf::net::kClassMultiPort, wf::net::kClassMultiPortSerial}) {
    SCOPED_TRACE(int{cls});
    fakebce::reset();
    scriptOpening(settings(1, "PB"), cls, {}, {});
    NWConf& page = open();
    wf::net::NETADAPTERPARMS parms = parallelXle();
    // An in-use address different from the universal one makes Apply ask for the password (2163).
    // The second Apply reuses the answer, so the password is asked once for two item 1 writes.
    parms.Address[5] = 0x77;          // a locally administered address in use
    parms.UniversalAddress[5] = cls;  // an adapter not verified yet
    fakebce::pushGetNetInfo(kPrinter, kNwBit, 129, netAnswer(0, bytesOf(parms)));
    answerPassword("PBPASS", parms, kNwBit);
    fakebce::pushSetNetInfo(kPrinter, kNwBit, 1, netAnswer(0));
    const int asked = dialogs_.runs(2163);
    static_cast<CEdit*>(page.GetDlgItem(1078))->TypeText("PB2");
    apply(page);
    static_cast<CEdit*>(page.GetDlgItem(1078))->TypeText("PB3");
    apply(page);
    EXPECT_EQ(dialogs_.runs(2163) - asked, 1);
    EXPECT_EQ(settingsSent().size(), 2u);
  }
}

TEST_F(NWConfTest, AServerTypedIntoTheComboIsUpperCasedAndKeptWhenTheFocusLeaves) {
  scriptOpening(settings(1, "PB", "FS1"), wf::net::kClass7390, {}, {"FS1", "FS2"});
  NWConf& page = open();
  EXPECT_TRUE(visible(page, 1165));
  auto* server = static_cast<CComboBox*>(page.GetDlgItem(1165));
  // Lowercase is upper-cased and a space becomes an underscore. The typed server alone marks the
  // settings changed.
  server->TypeText("fs new");
  EXPECT_EQ(textOf(page, 1165).str(), "FS_NEW");
  EXPECT_TRUE(page.settingsChanged_) << "a typed server is written by Apply";
  // An equals sign is refused: the text stays and dialog 2182 runs once.
  server->TypeText("FS_NEW=");
  EXPECT_EQ(textOf(page, 1165).str(), "FS_NEW");
  EXPECT_EQ(dialogs_.runs(2182), 1);
  // When focus leaves the combo, the typed name is appended to its list and selected.
  page.SendMessage(WM_COMMAND, MAKELONG(1165, CBN_KILLFOCUS), static_cast<LPARAM>(server->GetSafeHwnd()));
  EXPECT_EQ(selectedText(page, 1165), "FS_NEW");
  EXPECT_EQ(listTexts(page, 1165), (std::vector<std::string>{"FS1", "FS2", "FS_NEW"}));
}

TEST_F(NWConfTest, TheModeRadiosCarryTheServerNamesBetweenTheLayouts) {
  scriptOpening(settings(1, "EX", "FS1", "FS2"), wf::net::kClass7390, {}, {"FS1", "FS2"});
  NWConf& page = open();
  // Switching to RPRINTER copies the chosen servers into the print server edits 1090 and 1091 and
  // mirrors the first into 1109. It disables command 3 and the polling edit 1081.
  click(page, 1080);  // RPRINTER: the chosen servers become the ports' print servers
  EXPECT_TRUE(page.resetWarning_);
  EXPECT_TRUE(page.settingsChanged_);
  for (int id : {1090, 1091}) EXPECT_TRUE(visible(page, id)) << id;
  for (int id : {1165, 1085}) EXPECT_FALSE(visible(page, id)) << id;
  EXPECT_FALSE(enabled(page, 3));
  EXPECT_FALSE(enabled(page, 1081));
  EXPECT_EQ(textOf(page, 1090).str(), "FS1");
  EXPECT_EQ(textOf(page, 1109).str(), "FS1");
  EXPECT_EQ(textOf(page, 1091).str(), "FS2");

  type(page, 1090, "PS_A");
  type(page, 1091, "PS_A");
  // Switching back to PSERVER selects each print server name in the combos, adding it when
  // missing. The same name on both ports sets m_oneServer and hides 1166.
  click(page, 1079);  // PSERVER: the print server names are the preferred servers
  EXPECT_TRUE(visible(page, 1165));
  EXPECT_FALSE(visible(page, 1090));
  EXPECT_TRUE(enabled(page, 3));
  EXPECT_TRUE(enabled(page, 1081));
  EXPECT_EQ(selectedText(page, 1165), "PS_A") << "added when missing";
  EXPECT_EQ(selectedText(page, 1166), "PS_A");
  EXPECT_EQ(page.m_oneServer, 1) << "one name on both ports";
  EXPECT_FALSE(visible(page, 1166));

  // An empty print server selects nothing when no entry is empty.
  click(page, 1080);
  // With no empty entry in the list, an emptied print server leaves the combo unselected and its
  // entries unchanged.
  type(page, 1090, "");
  click(page, 1079);
  EXPECT_EQ(selectedText(page, 1165), "");
  EXPECT_EQ(listTexts(page, 1165), (std::vector<std::string>{"FS1", "FS2", "PS_A"}));
}

TEST_F(NWConfTest, OneFileServerAndThePollingRangeOnThePreferredServers) {
  scriptOpening(settings(1, "EX", "FS1", "FS2"), wf::net::kClass7390, {}, {"FS1", "FS2"});
  NWConf& page = open();
  // 1085 toggles the single-server mode: server 2 copies server 1 and its controls hide. Three
  // clicks leave it on.
  click(page, 1085);
  for (int id : {1126, 1166}) EXPECT_FALSE(visible(page, id)) << id;
  EXPECT_EQ(selectedText(page, 1166), "FS1") << "server 2 follows server 1";
  EXPECT_TRUE(page.resetWarning_);
  click(page, 1085);
  for (int id : {1126, 1166}) EXPECT_TRUE(visible(page, id)) << id;
  click(page, 1085);

  type(page, 1081, "45");
  // 16385 is refused with one message box and the previous text 45 is restored, while 16384 is
  // taken.
  type(page, 1081, "16385");
  EXPECT_EQ(textOf(page, 1081).str(), "45") << "put back";
  EXPECT_EQ(shell_.messageBox.calls().size(), 1u);
  type(page, 1081, "16384");
  EXPECT_EQ(shell_.messageBox.calls().size(), 1u) << "the top of the range is taken";

  answerClass(wf::net::kClass7390);
  fakebce::pushSetNetInfo(kPrinter, kNwBit, 1, netAnswer(0));
  dialogs_.on(2201, press(IDOK));
  apply(page);
  const auto sent = settingsSent();
  ASSERT_EQ(sent.size(), 1u);
  // In single-server mode both print server fields are written as FS1.
  EXPECT_STREQ(sent[0].PrintServer, "FS1");
  EXPECT_STREQ(sent[0].PrintServer2, "FS1");
  EXPECT_EQ(int{sent[0].PollingInterval}, 16384);
}

TEST_F(NWConfTest, TheBannerBoxAndRemovingAServerOnTheFileServerList) {
  auto s = settings(1, "RU", "", "", 1, 1);
  // The serviced list is read from item 3, so removing a server can be tested.
  reinterpret_cast<uint8_t*>(&s)[52] = 0xFF;  // the serviced list comes from item 3
  scriptOpening(s, wf::net::kClassSinglePortRuVa1, {"FS1", "FS2"}, {"FS1", "FS2", "FS3"});
  NWConf& page = open();
  EXPECT_TRUE(enabled(page, 1087));
  // Clicking 1086 disables 1087 and 1088 and raises the reset warning.
  click(page, 1086);
  EXPECT_FALSE(enabled(page, 1087));
  EXPECT_FALSE(enabled(page, 1088));
  EXPECT_TRUE(page.resetWarning_);

  static_cast<CListBox*>(page.GetDlgItem(1005))->SetSel(0);
  // Command 5 removes the selected serviced server. FS1 returns to the available list in sorted
  // order, before FS3.
  page.SendMessage(WM_COMMAND, MAKELONG(5, BN_CLICKED), 0);
  EXPECT_EQ(lines(page, 1005), std::vector<std::string>{"FS2"});
  EXPECT_EQ(lines(page, 1089), (std::vector<std::string>{"FS1", "FS3"}));
  EXPECT_TRUE(page.serversChanged_);

  answerClass(wf::net::kClassSinglePortRuVa1);
  fakebce::pushSetNetInfo(kPrinter, kNwBit, 1, netAnswer(0));
  fakebce::pushSetNetInfo(kPrinter, kNwBit, 3, netAnswer(0));
  dialogs_.on(2201, press(IDOK));
  apply(page);
  std::vector<uint32_t> items;
  wf::net::NWSERVERLIST written{};
  for (const auto& c : fakebce::callsOf("BceSetNetInfo")) {
    items.push_back(c.code);
    // Item 3 must carry a whole NWSERVERLIST. Count is 1, the remaining name is FS2, and every
    // flag is zero.
    if (c.code == 3) {
      ASSERT_EQ(c.request.size(), sizeof written);
      std::memcpy(&written, c.request.data(), sizeof written);
    }
  }
  EXPECT_EQ(items, (std::vector<uint32_t>{1, 3}));
  // Bit 0x80 of PortOptions is the banner, cleared by the 1086 click.
  EXPECT_EQ(settingsSent()[0].PortOptions & 0x80, 0) << "no banner";
  EXPECT_EQ(written.Count, 1);
  EXPECT_STREQ(written.Names[0], "FS2");
  for (uint8_t flag : written.Flags) EXPECT_EQ(flag, 0);
}

TEST_F(NWConfTest, WithoutAPrintModeApplyWritesTheModeAsRead) {
  dialogs_.on(2201, press(IDOK));
  // Even with no print mode shown, Apply writes PrintMode exactly as read (0 or 3), not the page's
  // -1.
  for (uint8_t mode : {0, 3}) {
    SCOPED_TRACE(int{mode});
    fakebce::reset();
    scriptOpening(settings(mode, "PB"), wf::net::kClassSinglePort, {}, {});
    NWConf& page = open();
    answerClass(wf::net::kClassSinglePort);
    fakebce::pushSetNetInfo(kPrinter, kNwBit, 1, netAnswer(0));
    type(page, 1078, "PB2");
    apply(page);
    const auto sent = settingsSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].PrintMode, mode);
  }
}

}  // namespace
}  // namespace wf::netui::testing
