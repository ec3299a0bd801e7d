// Every family's operator panel page as its printer's notebook adds it: the
// panel buttons lie on the sockets of the picture the page draws, and both
// labels show whole on their strip. A family library without the picture or
// a label still gives a page, which draws what the library has and traces
// what it lacks.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "framework/dc.h"
#include "framework/gdi.h"
#include "framework/property_sheet.h"
#include "framework/resources.h"
#include "halcyon/hc_family.h"
#include "halcyon/hc_icon.h"
#include "keystone/ky_family.h"
#include "keystone/ky_icon.h"
#include "meridian/meridian_family.h"
#include "meridian/meridian_icon.h"
#include "panel_layout.h"
#include "panel_sockets.h"
#include "platform/module.h"
#include "platform/trace.h"
#include "prtgui/prt_pages.h"
#include "test_fixture.h"

namespace wf::testing {
namespace {

constexpr std::uint16_t kFirstHandle = 60;
constexpr COLORREF kUnpainted = RGB(255, 0, 255);
constexpr int kPanelButtons[] = {1036, 1037, 1038, 1039, 1040, 1041, 1042, 1043};
constexpr int kBelowPanel[] = {1035, 1033, 1034};

// A family's icon with the notebook's page-adding call in reach, and with
// another resource library when a case asks for one.
template <class Icon>
class PanelProbe : public Icon {
 public:
  using Icon::AddOpPanelPage;
  using Icon::Icon;
  static inline std::optional<HINSTANCE> library;
  static CWFPrinterIcon* create(WFPrtObj* object, void* record) { return new PanelProbe(object, record); }
  HINSTANCE GetResourceInstance(UINT which) override {
    return library ? *library : Icon::GetResourceInstance(which);
  }
};
using GenericProbe = PanelProbe<CWFPrinterIcon>;
using MeridianProbe = PanelProbe<CWFMeridianIcon>;
using KeystoneProbe = PanelProbe<CWFKstoneIcon>;
using HalcyonProbe = PanelProbe<CWFHalcIcon>;

// What the page paints, into a picture of the page's size that starts unpainted.
PixelArea pixelArea(const CRect& r) {
  return {r.left, r.top, r.right, r.bottom};
}

class Painted {
 public:
  Painted(CPrtOOpPanel& page, int width, int height) : width(width), height(height) {
    dc_.CreateCompatibleDC(nullptr);
    bitmap_.CreateBitmap(width, height, 1, 32, nullptr);
    previous_ = dc_.SelectObject(&bitmap_);
    dc_.FillSolidRect(0, 0, width, height, kUnpainted);
    page.DrawOpPanel(dc_.GetSafeHdc());
  }
  ~Painted() { dc_.SelectObject(previous_); }
  Painted(const Painted&) = delete;
  Painted& operator=(const Painted&) = delete;
  COLORREF at(int x, int y) const { return dc_.GetPixel(x, y); }
  // The painted part: the picture lies at the page's top-left corner.
  CRect picture() const {
    CRect r(0, 0, 0, 0);
    while (r.right < width && at(r.right, 0) != kUnpainted) ++r.right;
    while (r.bottom < height && at(0, r.bottom) != kUnpainted) ++r.bottom;
    return r;
  }
  ColourAt colourAt() const {
    return [this](int x, int y) { return at(x, y); };
  }
  // The colours of `area` and how many pixels show each.
  std::map<std::uint32_t, int> colours(const CRect& area) const {
    return coloursIn(colourAt(), pixelArea(area));
  }
  const int width, height;

 private:
  CDC dc_;
  CBitmap bitmap_;
  CBitmap* previous_ = nullptr;
};

// A label the page paints from its library's string into a rectangle of the picture.
struct Label {
  UINT id;
  CRect rect;
};

// The page's own label font.
int textWidth(const CString& text) {
  CFont font;
  font.CreateFont(-12, 0, 0, 0, 400, FALSE, FALSE, FALSE, 0, 4, 0x20, 2, 0x31, "Arial Bold");
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  CFont* old = dc.SelectObject(&font);
  const int width = dc.GetTextExtent(text).cx;
  dc.SelectObject(old);
  return width;
}

class FamilyPanelTest : public PrinterFixture {
 protected:
  void SetUp() override {
    PrinterFixture::SetUp();
    // In the order of the program's family list, so that the libraries join the chain alike.
    InitMeridianGuiDLL(nullptr, &RegisterDLL);
    InitKeystoneGuiDLL(nullptr, &RegisterDLL);
    InitHalcyonGuiDLL(nullptr, &RegisterDLL);
    setPlatformTraceSink([this](std::string_view line) {
      if (line.starts_with("operator panel")) traces_.emplace_back(line);
    });
  }
  void TearDown() override {
    setPlatformTraceSink({});
    if (sheet_ && sheet_->GetSafeHwnd()) sheet_->DestroyWindow();
    sheet_.reset();
    for (CPrtOOpPanel* page : pages_) delete page;
    GenericProbe::library.reset();
    MeridianProbe::library.reset();
    PrinterFixture::TearDown();
  }

  template <class Probe>
  Probe* add(ULONG key, const char* model) {
    const DWORD keys[] = {key};
    const auto handle = static_cast<std::uint16_t>(kFirstHandle + icons().size());
    return addFamilyPrinter<Probe>(handle, "LPT2", key, model, keys, BCE_NET_LOCAL | 0x8000, nullptr);
  }

  // The page the icon's notebook adds, shown alone.
  template <class Probe>
  CPrtOOpPanel* open(Probe* icon) {
    if (!icon) return nullptr;
    sheet_ = std::make_unique<CPropertySheet>("Panel");
    icon->AddOpPanelPage(sheet_.get());
    if (sheet_->GetPageCount() != 1) return nullptr;
    auto* page = dynamic_cast<CPrtOOpPanel*>(sheet_->GetPage(0));
    pages_.push_back(page);
    EXPECT_TRUE(sheet_->Create());
    QCoreApplication::processEvents();
    return page && page->GetSafeHwnd() ? page : nullptr;
  }

  // Where the page's buttons and labels stand against the picture it paints, one line a fault.
  static std::vector<std::string> faults(CPrtOOpPanel& page, HINSTANCE labels, const std::vector<Label>& texts) {
    CRect client;
    page.GetClientRect(&client);
    const Painted painted(page, client.Width(), client.Height());
    const CRect picture = painted.picture();
    std::vector<std::string> found;
    if (picture.IsRectEmpty()) return {"no picture painted"};
    std::vector<CRect> labelRects;
    for (const Label& label : texts) labelRects.push_back(label.rect);
    found = panelLayoutFaults(page, {picture, {std::begin(kPanelButtons), std::end(kPanelButtons)},
                                     {std::begin(kBelowPanel), std::end(kBelowPanel)}, labelRects});
    std::vector<PanelButton> buttons;
    for (int id : kPanelButtons) buttons.push_back({id, pixelArea(placeOf(page, id))});
    const auto under = [&](const PixelArea& area) { return coloursIn(painted.colourAt(), area); };
    for (std::string& fault :
         buttonsOffTheirSockets(buttons, commonest(painted.colours(picture)).value_or(kUnpainted), under))
      found.push_back(std::move(fault));
    // Labels sharing a strip must fit in it side by side.
    std::map<std::tuple<int, int, int, int>, int> widths;
    for (const Label& label : texts) {
      const std::string who = "label " + std::to_string(label.id);
      const CRect& r = label.rect;
      // On one strip of the picture, with ink on it.
      const auto shown = painted.colours(r);
      const auto strip = commonest(shown);
      if (shown.size() < 2) found.push_back(who + " is not painted");
      const auto edge = painted.colours(CRect(r.left, r.top, r.right, r.top + 1));
      if (edge.size() != 1 || commonest(edge) != strip) found.push_back(who + " does not lie on one strip");
      CString text;
      if (fw::findResourceIn(labels, fw::res::Type::String, label.id)) {
        fw::ResourceHandleSwitch current(labels);
        text.LoadString(label.id);
      }
      if (text.IsEmpty()) {
        found.push_back(who + " is not in the page's library");
        continue;
      }
      int& used = widths[{r.left, r.top, r.right, r.bottom}];
      used += textWidth(text) + (used ? textWidth(" ") : 0);
      if (used > r.Width()) found.push_back(who + " \"" + text.str() + "\" does not fit its rectangle");
    }
    return found;
  }

  std::unique_ptr<CPropertySheet> sheet_;
  std::vector<CPrtOOpPanel*> pages_;
  std::vector<std::string> traces_;
};

const CRect kGenericStrip(46, 147, 371, 166);
const std::vector<Label> kGenericLabels = {{547, kGenericStrip}, {548, kGenericStrip}};
const std::vector<Label> kMeridianLabels = {{547, CRect(249, 180, 301, 205)}, {548, CRect(311, 180, 370, 205)}};

// Every family whose page shows the panel picture: its buttons on its sockets, its labels whole.
TEST_F(FamilyPanelTest, EveryFamilysButtonsLieOnThePictureItsPagePaintsAndItsLabelsAreWhole) {
  struct Case {
    const char* family;
    std::function<CPrtOOpPanel*()> open;
    const std::vector<Label>& labels;
  };
  const Case cases[] = {
      {"generic", [&] { return open(add<GenericProbe>(40, "Quorra 1210")); }, kGenericLabels},
      {"meridian", [&] { return open(add<MeridianProbe>(1, "Corvane Vireo 12")); }, kMeridianLabels},
      {"keystone", [&] { return open(add<KeystoneProbe>(7, "Corvane Vireo N 17")); }, kMeridianLabels},
      {"halcyon", [&] { return open(add<HalcyonProbe>(6, "Corvane Chroma Imager")); }, kMeridianLabels},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    CPrtOOpPanel* page = c.open();
    ASSERT_NE(page, nullptr);
    CWFPrinterIcon* icon = page->GetIcon();
    // The generic page's labels are WFGUIDLL's, the families' their own library's.
    const HINSTANCE labels = &c.labels == &kGenericLabels ? icon->CWFPrinterIcon::GetResourceInstance(0)
                                                          : icon->GetResourceInstance(0);
    EXPECT_EQ(faults(*page, labels, c.labels), std::vector<std::string>{});
    sheet_->DestroyWindow();
  }
  EXPECT_EQ(traces_, std::vector<std::string>{}) << "no family misses a resource";
}

// A family library that lacks what the page looks up: the page opens and
// paints what that library has, never another library's picture or labels
// found further along the chain, and the trace names what is missing.
TEST_F(FamilyPanelTest, APageWhoseLibraryLacksItsPictureOrLabelsPaintsWhatItHasAndTracesTheRest) {
  const HINSTANCE pictureOnly = loadModule("PANELPICTURE.DLL");
  ASSERT_NE(pictureOnly, nullptr);
  MeridianProbe::library = pictureOnly;
  CPrtOOpPanel* page = open(add<MeridianProbe>(1, "Corvane Vireo 12"));
  ASSERT_NE(page, nullptr);
  CRect client;
  page->GetClientRect(&client);
  {
    const Painted painted(*page, client.Width(), client.Height());
    EXPECT_EQ(painted.picture(), CRect(0, 0, 420, 240));
    for (const Label& label : kMeridianLabels)
      EXPECT_EQ(painted.colours(label.rect).size(), 1u) << "label " << label.id << " painted from another library";
  }
  EXPECT_EQ(traces_, (std::vector<std::string>{"operator panel of Vireo: its resource library has no string 547",
                                                "operator panel of Vireo: its resource library has no string 548"}));
  sheet_->DestroyWindow();
  traces_.clear();

  MeridianProbe::library = HINSTANCE{};
  page = open(add<MeridianProbe>(1, "Corvane Vireo 12"));
  ASSERT_NE(page, nullptr);
  page->UpdateWindow();
  EXPECT_TRUE(Painted(*page, client.Width(), client.Height()).picture().IsRectEmpty());
  EXPECT_EQ(traces_, std::vector<std::string>{"operator panel of Vireo: no resource library, so no bitmap 2000"});
  sheet_->DestroyWindow();
  freeModule(pictureOnly);
}

}  // namespace
}  // namespace wf::testing
