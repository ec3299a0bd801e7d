// The icon's image index, its page numbering and its right-button menu,
// for printers of every mix of bidi, rights and protocols.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "notebook_fixture.h"

namespace wf::testing {
namespace {

class IconMenuTest : public NotebookFixture {
 protected:
  // One line per entry: "id text", "- ", "> text {...}"; " (grey)" for greyed entries.
  static std::vector<std::string> describe(CMenu& menu) {
    // Walks the menu by position and recurses into submenus. Their entries are joined inside
    // braces, and a greyed submenu also gets " (grey)".
    std::vector<std::string> out;
    for (UINT i = 0; i < menu.GetMenuItemCount(); ++i) {
      const UINT state = menu.GetMenuState(i, MF_BYPOSITION);
      CString text;
      menu.GetMenuString(i, text, MF_BYPOSITION);
      std::string line;
      if (state & MF_SEPARATOR) {
        line = "-";
      } else if (CMenu* sub = menu.GetSubMenu(static_cast<int>(i))) {
        line = "> " + text.str() + " {";
        for (const std::string& inner : describe(*sub)) line += " " + inner + ";";
        line += " }";
      } else {
        line = std::to_string(menu.GetMenuItemID(static_cast<int>(i))) + " " + text.str();
      }
      if (state & MF_GRAYED) line += " (grey)";
      out.push_back(line);
    }
    return out;
  }
  // GetRtBtnPopup's return value is the position the tests check against the Download submenu. In
  // the full menu below that is position 11: Open at 0, Properties at 10, Download at 11.
  std::vector<std::string> menuOf(CWFPrinterIcon* icon, int* downloads = nullptr) {
    CMenu menu;
    const int position = icon->GetRtBtnPopup(&menu);
    if (downloads) *downloads = position;
    return describe(menu);
  }
  void activeAlert(CWFPrinterIcon* icon, ULONG type, BOOL hard) {
    // Builds an active alert of the given type, with a hard flag, and logs it into the icon's
    // alert storage. The icon's state is then read from there.
    CWFAlert alert(icon->GetPrinterHandle(), nullptr, 0, type, CWFAlert::ACTIVE, 0, 6104, FALSE, FALSE, hard,
                   FALSE);
    icon->GetAlertStorage().LogEvent(&alert, "alert", CFilename(), 0);
  }
};

// Each row gives the page index for each view in the listed order, with -1 for a view that is
// absent, and the total page count. For example, "not admin" removes the operator panel, so
// Statistics moves from page 2 to page 1. "unknown printer on the network" shows no bidi pages,
// only Adapter at 0 and NetWare at 1.
TEST_F(IconMenuTest, PageNumbersFollowBidiRightsResourcesAndProtocols) {
  // Page of 32775, 32772, 32779, 32797, 32776, 110, 109, 111 and an unknown command.
  using Pages = std::vector<int>;
  const struct {
    const char* name;
    PrinterSpec spec;
    bool resources;
    Pages pages;
    int count;
  } cases[] = {
      {"local, bidi, admin", {}, false, {0, 1, 2, -1, -1, -1, -1, -1, -1}, 3},
      {"local, bidi, not admin", {true, false}, false, {0, -1, 1, -1, -1, -1, -1, -1, -1}, 2},
      {"local, bidi, admin, resources", {}, true, {0, 1, 2, 3, -1, -1, -1, -1, -1}, 4},
      {"NetWare and TCP/IP, bidi, admin",
       {true, true, kNetWare | kTcpIp},
       false,
       {0, 1, 2, -1, 3, -1, 4, 5, -1},
       6},
      {"all protocols, no bidi",
       {false, true, kNetWare | kTcpIp | kCorLink | kIpx},
       false,
       {-1, -1, -1, -1, 0, 1, 2, 3, -1},
       4},
      {"peer-to-peer only, no bidi", {false, true, kPeer}, false, {-1, -1, -1, -1, -1, -1, -1, -1, -1}, 0},
      {"unknown printer on the network",
       {true, true, kNetWare, WF_GENERIC_FAMILY_KEY},
       false,
       {-1, -1, -1, -1, 0, -1, 1, -1, -1},
       2},
  };
  // The handle goes up before each use, so every case gets a printer of its own, starting at 21.
  std::uint16_t handle = 20;
  for (const auto& c : cases) {
    CWFPrinterIcon* icon = makeIcon(++handle, c.spec);
    // Only NotebookIcon has a resource-page setting, so other icon types keep their default.
    if (auto* own = dynamic_cast<NotebookIcon*>(icon)) own->setResourcePage(c.resources);
    Pages pages;
    for (UINT view : {WF_VIEW_STATUS, WF_VIEW_OPPANEL, WF_VIEW_STATISTICS, WF_VIEW_RESOURCES, WF_VIEW_ADAPTER,
                      WF_VIEW_CORLINK, WF_VIEW_NETWARE, WF_VIEW_TCPIP, 12345u})
      pages.push_back(icon->GetPageNum(view));
    EXPECT_EQ(pages, c.pages) << c.name;
    EXPECT_EQ(icon->NumPagesInNotebook(), c.count) << c.name;
  }
}

// Each image index is the state's image plus the family's offset of 5. Normal gives 5, ghost 6, a
// hard active alert 7, and {false} gives 8. The generic family's image 4 gets no offset.
TEST_F(IconMenuTest, ImageIndexByStateWithTheFamilysOffset) {
  const int offset = NotebookIcon::registration->GetImageListOffset();
  ASSERT_EQ(offset, 5) << "the generic family's five images come first";
  CWFPrinterIcon* normal = makeIcon(31, {});
  EXPECT_EQ(normal->GetIconIndex(), 0 + offset);
  activeAlert(normal, 1524, TRUE);
  EXPECT_EQ(normal->GetIconIndex(), 2 + offset);
  // While a hard alert is active, the shown image is the error image.
  EXPECT_EQ(normal->GetIconIndex(), normal->GetErrorIconIndex());
  EXPECT_EQ(makeIcon(32, {false})->GetIconIndex(), 3 + offset);
  auto* ghost = static_cast<NotebookIcon*>(makeIcon(33, {}));
  ghost->makeGhost();
  EXPECT_EQ(ghost->GetIconIndex(), 1 + offset);
  // An unknown printer belongs to the generic family, at offset 0.
  EXPECT_EQ(makeIcon(34, {true, true, kNetWare, WF_GENERIC_FAMILY_KEY})->GetIconIndex(), 4);
}

TEST_F(IconMenuTest, MenuOfABidiAdministratorsLocalPrinter) {
  CWFPrinterIcon* icon = makeIcon(40, {});
  int downloads = -1;
  const std::vector<std::string> expected = {
      "> &Open { 32775 &Status; 32772 &Operator Panel; 32779 S&tatistics; }",
      "32784 &Help on Error (grey)",
      "32795 Alert &Settings...",
      "32778 Re&fresh",
      "-",
      "32789 &Copy (grey)",
      "32791 &Delete",
      "32790 &Move (grey)",
      "32832 Re&name",
      "-",
      "32783 P&roperties...",
      "> Do&wnload { 586 &Font...; 587 D&emo Page...; 588 O&verlay...; }",
      "-",
      "32781 Quick Setup Sen&d...",
      "32774 Print &Test Page",
  };
  EXPECT_EQ(menuOf(icon, &downloads), expected);
  EXPECT_EQ(downloads, 11);

  // An active alert, an enumeration running and two printer windows.
  activeAlert(icon, 1524, FALSE);
  // A nonzero enumeration state greys Refresh. The active alert enables Help on Error, and two
  // open windows enable Copy and Move. The Download position stays 11.
  app_.SetGlobalEnumState(1);
  app_.windowList.windowCount = 2;
  const std::vector<std::string> busy = menuOf(icon, &downloads);
  EXPECT_EQ(busy[1], "32784 &Help on Error");
  EXPECT_EQ(busy[3], "32778 Re&fresh (grey)");
  EXPECT_EQ(busy[5], "32789 &Copy");
  EXPECT_EQ(busy[7], "32790 &Move");
  EXPECT_EQ(downloads, 11);
}

TEST_F(IconMenuTest, MenusOfOtherPrinters) {
  // With the resource page on and the operator panel absent, Open lists Status, Statistics and
  // Resources.
  auto* resources = dynamic_cast<NotebookIcon*>(makeIcon(41, {true, false}));
  ASSERT_NE(resources, nullptr);
  resources->setResourcePage(TRUE);
  int downloads = -1;
  EXPECT_EQ(menuOf(resources, &downloads)[0],
            "> &Open { 32775 &Status; 32779 S&tatistics; 32797 &Resources; }");
  EXPECT_EQ(downloads, 11);

  // Without bidi only the network pages are offered, and no alert or Quick Setup entries.
  const std::vector<std::string> network =
      menuOf(makeIcon(42, {false, true, kNetWare | kTcpIp | kCorLink}), &downloads);
  EXPECT_EQ(network.front(), "> &Open { 32776 &Adapter; 110 Cor&Link; 109 &NetWare; 111 &TCP/IP; }");
  EXPECT_EQ(network.size(), 10u);
  EXPECT_EQ(network.back(), "> Do&wnload { 586 &Font...; 587 D&emo Page...; 588 O&verlay...; }");
  EXPECT_EQ(downloads, 9);

  // An unknown network printer: network pages, no bidi entries.
  const std::vector<std::string> unknown =
      menuOf(makeIcon(43, {true, true, kNetWare, WF_GENERIC_FAMILY_KEY}), &downloads);
  EXPECT_EQ(unknown.front(), "> &Open { 32776 &Adapter; 109 &NetWare; }");
  EXPECT_EQ(unknown.size(), 10u);

  // Peer-to-peer only without bidi: nothing to open, so no Open entry.
  CWFPrinterIcon* peer = makeIcon(44, {false, true, kPeer});
  // A peer-only printer without bidi has nothing to open, so the menu starts with Refresh,
  // Download moves to 8, and opening fails.
  EXPECT_FALSE(static_cast<NotebookIcon*>(peer)->AnyNetworkPages());
  const std::vector<std::string> peerMenu = menuOf(peer, &downloads);
  EXPECT_EQ(peerMenu.front(), "32778 Re&fresh");
  EXPECT_EQ(downloads, 8);
  EXPECT_FALSE(peer->OpenPrinterA(0));

  // A ghost has no Open entry either.
  auto* ghost = static_cast<NotebookIcon*>(makeIcon(45, {}));
  ghost->makeGhost();
  forget(45);
  EXPECT_EQ(menuOf(ghost).front(), "32778 Re&fresh");
  EXPECT_FALSE(ghost->OpenPrinterA(0));
}

TEST_F(IconMenuTest, ADisconnectedPrinterOffersNoNetworkPages) {
  auto* icon = static_cast<NotebookIcon*>(makeIcon(50, {false, true, kNetWare}));
  EXPECT_TRUE(icon->AnyNetworkPages());
  // After an alert of type 100, the network pages are gone, so there is no Open entry and the
  // Adapter view cannot be opened.
  activeAlert(icon, 100, FALSE);
  EXPECT_FALSE(icon->AnyNetworkPages());
  EXPECT_EQ(menuOf(icon).front(), "32778 Re&fresh");
  EXPECT_FALSE(icon->OpenPrinterA(WF_VIEW_ADAPTER));
}

TEST_F(IconMenuTest, WithoutTheProtocolQueryOnlyTheAdapterPage) {
  // With this mock network library only the Adapter page is offered, even though three protocols
  // are set.
  useNetUI(WF_MOCK_NETUI_PIP_DIR);
  CWFPrinterIcon* icon = makeIcon(60, {false, true, kNetWare | kTcpIp | kCorLink});
  EXPECT_EQ(menuOf(icon).front(), "> &Open { 32776 &Adapter; }");
  EXPECT_EQ(icon->NumPagesInNotebook(), 1);
  EXPECT_EQ(icon->GetPageNum(WF_VIEW_ADAPTER), 0);
  EXPECT_EQ(icon->GetPageNum(WF_VIEW_NETWARE), -1);

  // No network library at all: a network printer without bidi has nothing to show.
  wf::freeModule(std::exchange(app_.netSet, nullptr));
  EXPECT_EQ(icon->NumPagesInNotebook(), 0);
  EXPECT_EQ(icon->GetPageNum(WF_VIEW_ADAPTER), -1);
  EXPECT_EQ(menuOf(icon).front(), "32778 Re&fresh");
}

// The item already in the menu keeps position 0, and everything added comes after it, which moves
// the Download position from 11 to 12.
TEST_F(IconMenuTest, AMenuHandedInAlreadyMadeIsExtended) {
  CWFPrinterIcon* icon = makeIcon(70, {});
  // A menu handed in already made is filled as it is.
  CMenu menu;
  ASSERT_TRUE(menu.CreatePopupMenu());
  menu.AppendMenu(MF_STRING, 1, "first");
  EXPECT_EQ(icon->GetRtBtnPopup(&menu), 12);
  EXPECT_EQ(menu.GetMenuItemID(0), 1u);
}

TEST_F(IconMenuTest, OperatorPanelTextIsCachedFromAlertsAndFromThePrinter) {
  CWFPrinterIcon* icon = makeIcon(80, {});
  EXPECT_EQ(icon->GetOpPanelText().str(), "") << "nothing cached yet";
  // The returned record is owned by the caller, so it is wrapped to be deleted at scope end.
  std::unique_ptr<WFPrtObj::OPPANELDATA> fresh(static_cast<WFPrtObj::OPPANELDATA*>(icon->GetROPDataStruct()));
  EXPECT_TRUE(fresh->text.empty());

  CWFAlert alert(80, nullptr, 0, 300, CWFAlert::ACTIVE, 0, 0, FALSE, FALSE, FALSE, FALSE);
  CWFPanelAlertMsg message(&alert, new WFPrtObj::OPPANELDATA{20, 4, "READY"});
  icon->SetOpPanelText(&message);
  EXPECT_EQ(icon->GetOpPanelText().str(), "READY");
  // A message without panel data leaves the text as it was.
  CWFPanelAlertMsg empty(&alert, nullptr);
  icon->SetOpPanelText(&empty);
  icon->SetOpPanelText(nullptr);
  EXPECT_EQ(icon->GetOpPanelText().str(), "READY");

  // From the printer: a rejected query keeps the text, an accepted one replaces it.
  auto* printer = static_cast<ScriptedPrtObj*>(app_.GetPrinterFromHandle(80));
  // The scripted printer fails its bidiROPQueryData query with -2 until the map is cleared.
  printer->rejects["bidiROPQueryData"] = -2;
  icon->UpdateOpPanelText();
  EXPECT_EQ(icon->GetOpPanelText().str(), "READY");
  printer->rejects.clear();
  icon->UpdateOpPanelText();
  EXPECT_EQ(icon->GetOpPanelText().str(), "") << "the scripted printer's panel is blank";

  // A reader gives up when the record is held too long.
  icon->SetOpPanelText(&message);
  // Waits are scaled down a thousandfold so the reader's timeout passes quickly. The scale is set
  // back to 1.0 after the threads join.
  wf::setTimeScaleForTest(0.001);
  std::thread holder([&] {
    // The holder takes the record's named mutex and can still read the text itself. A second
    // thread blocked on that mutex gives up and reads "" instead.
    CMutex other(icon->GetMutexName("OpPanelData"));
    other.Wait(wf::kInfinite);
    EXPECT_EQ(icon->GetOpPanelText().str(), "READY") << "the holder itself reads it";
    std::string seen = "unset";
    std::thread reader([&] { seen = icon->GetOpPanelText().str(); });
    reader.join();
    EXPECT_EQ(seen, "");
    other.Release();
  });
  holder.join();
  wf::setTimeScaleForTest(1.0);
  EXPECT_EQ(icon->GetOpPanelText().str(), "READY");
}

// The status thread makes the record while a page paints: the painter may
// not look at the record before it holds the record's lock.
TEST_F(IconMenuTest, OperatorPanelTextReadWhileTheFirstTextIsCachedIsOneOrTheOther) {
  // The reader loops until the writer's text appears. Every read must be either empty or the whole
  // "READY", never anything in between.
  CWFPrinterIcon* icon = makeIcon(80, {});
  CWFAlert alert(80, nullptr, 0, 300, CWFAlert::ACTIVE, 0, 0, FALSE, FALSE, FALSE, FALSE);
  CWFPanelAlertMsg message(&alert, new WFPrtObj::OPPANELDATA{20, 4, "READY"});
  std::thread writer([&] { icon->SetOpPanelText(&message); });
  std::string seen;
  do {
    seen = icon->GetOpPanelText().str();
    EXPECT_TRUE(seen.empty() || seen == "READY") << seen;
  } while (seen.empty());
  writer.join();
}

TEST_F(IconMenuTest, WithoutTheProtocolQueryTheNotebookHoldsOnlyTheAdapterPage) {
  useNetUI(WF_MOCK_NETUI_PIP_DIR);
  CWFPrinterIcon* icon = makeIcon(81, {false, true, kNetWare | kTcpIp});
  // Asking for the NetWare view still opens the notebook, but only the Adapter page is in it, at
  // page 0. One protocol query is made, for handle 81 with 0.
  ASSERT_TRUE(icon->OpenPrinterA(WF_VIEW_NETWARE));
  EXPECT_EQ(icon->GetPageCount(), 1);
  EXPECT_EQ(icon->GetOpenFrame()->GetNotebook()->GetCurrentPage(), 0);
  EXPECT_EQ(netQueries(), (std::vector<std::pair<USHORT, UINT>>{{81, 0}}));
}

// A family page whose template is missing: the notebook cannot be made.
class BrokenPageIcon : public NotebookIcon {
 public:
  using NotebookIcon::NotebookIcon;
  // Factory handed to RegisterDLL, so icons of this family are made as BrokenPageIcon.
  static CWFPrinterIcon* create(WFPrtObj* object, void* record) { return new BrokenPageIcon(object, record); }
  // Claims only family key 10, the key registered in the test below.
  int BelongsToFamily(ULONG key) override { return key == 10; }

 protected:
  void AddExtraOpenPages(CPropertySheet* sheet) override {
    // Adds a page built from template 4999, which the test expects cannot be made.
    sheet->AddPage(new CWFPropertyPage(4999, "X.HLP"));
  }
};

TEST_F(IconMenuTest, AFrameThatCannotBeMadeTakesItsNotebookAndPagesWithIt) {
  const DWORD broken = 10;
  // Registers the broken family under key 10, so a printer of that family gets a BrokenPageIcon.
  families_.RegisterDLL(nullptr, "Broken", 0, &BrokenPageIcon::create, &broken, 1, nullptr);
  CWFPrinterIcon* icon = makeIcon(82, {true, true, 0, broken});
  ASSERT_NE(dynamic_cast<BrokenPageIcon*>(icon), nullptr);
  // The failed open leaves no frame, no dialog handle and no pages, and the wait cursor depth
  // returns to 0.
  EXPECT_FALSE(icon->OpenPrinterA(0));
  EXPECT_EQ(icon->GetOpenFrame(), nullptr);
  EXPECT_EQ(icon->GetOpenDlgHandle(), 0u);
  EXPECT_EQ(icon->GetPageCount(), 0);
  EXPECT_EQ(shell_.waitCursor.depth(), 0);
  // The next try starts afresh.
  EXPECT_FALSE(icon->OpenPrinterA(WF_VIEW_STATISTICS));
}

}  // namespace
}  // namespace wf::testing
