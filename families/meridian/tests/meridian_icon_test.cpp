// The Meridian family module and its icon: registration, the stored record,
// the ghost name, the model name and the family pages' count.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <thread>

#include "framework/scripted_shell.h"
#include "gui_pump.h"
#include "meridian_fixture.h"
#include "platform/registry.h"
#include "test_dirs.h"

namespace wf::testing {
namespace {

using Bins = std::vector<WFPrtObj::INPUTBIN>;
using OutBins = std::vector<WFPrtObj::OUTPUTBIN>;

// Adds nothing to MeridianFixture; the tests below use its addMeridian, addLocal, list_, app_,
// icons() and resources_.
class MeridianIconTest : public MeridianFixture {};

// Builds a stored record with family key 1, a fixed base alert mask and the given family mask and
// tracking value. The name is copied with strcpy, so it must fit in base.name.
MERIDIANBINARYDATA record(ULONG mask, ULONG tracking, const char* name = "") {
  MERIDIANBINARYDATA r{};
  r.base.familyKey = 1;
  r.base.storedAlerts = 0x3FFFFF;
  std::strcpy(r.base.name, name);
  r.storedAlerts = mask;
  r.trackingJS = tracking;
  return r;
}

// Reads the family flags in index order. The tests compare this with 27-element vectors, so those
// comparisons hold only while kStoredAlertCount is 27.
std::vector<int> flags(CWFMeridianIcon* icon) {
  std::vector<int> out;
  for (int i = 0; i < CWFMeridianIcon::kStoredAlertCount; ++i) out.push_back(icon->GetStoredAlertFlag(i));
  return out;
}

// ---- Registration ----

TEST(MeridianModule, LoadsFromTheDefaultListAndClaimsKeysOneAndFive) {
  // The scenario file sits beside the test data root and holds only an empty printers section. The
  // temporary stream is closed at the end of the statement, before the variable points at the
  // file.
  const auto scenario = testDataRoot().parent_path() / "scenario";
  std::ofstream(scenario) << "[printers]\n";
  ::setenv("WRENFIELD_SCENARIO", scenario.c_str(), 1);
  // The scripted WFPRTGUI this program runs with stands for the deliverable.
  wf::setModuleSearchPath({WF_PRTGUI_FAKE_DIR});
  {
    // The manager is attached to the app before LoadDLLs, and both live only inside this block, so
    // they are destroyed before the search path is reset.
    FakeWFApp app;
    CWFPrinterDLLManager manager;
    app.printerDLLManager = &manager;
    ASSERT_EQ(manager.LoadDLLs(), 1);
    CWFPrinterDLL* vireo = manager.FindPrinterDLL(1);
    ASSERT_NE(vireo, nullptr);
    EXPECT_EQ(vireo->GetName(), "Vireo");
    EXPECT_EQ(manager.FindPrinterDLL(5), vireo);
    ASSERT_NE(manager.FindPrinterDLL(7), nullptr);
    EXPECT_EQ(manager.FindPrinterDLL(7)->GetName(), "Vireo N");
    // A default-constructed icon still reaches the family's registration, which is the same object
    // found under key 1.
    EXPECT_EQ(CWFMeridianIcon().GetPrinterDLL(), vireo);
    EXPECT_NE(CWFMeridianIcon().GetResourceInstance(0), nullptr);
    // Each family contributes five images, so Vireo starts at 5 after the generic family's 0 to 4.
    // The last family of the five starts at 20, and the lists hold 5 × 5 = 25.
    EXPECT_EQ(vireo->GetImageListOffset(), 5) << "behind the generic family's five";
    ASSERT_NE(manager.FindPrinterDLL(6), nullptr);
    EXPECT_EQ(manager.FindPrinterDLL(6)->GetName(), "Vireo C");
    EXPECT_EQ(manager.FindPrinterDLL(6)->GetImageListOffset(), 20) << "the last of the default list";
    // Five each: the generic family's, Vireo's, then Tidewater's, Keystone's and Halcyon's.
    EXPECT_EQ(app.GetNormalImageList()->GetImageCount(), 25);
    EXPECT_EQ(app.GetSmallImageList()->GetImageCount(), 25);
    EXPECT_EQ(app.GetNormalImageList()->GetImageSize().cx, 32);
    EXPECT_EQ(app.GetNormalImageList()->GetImageSize().cy, 32);
    EXPECT_EQ(app.GetSmallImageList()->GetImageSize().cx, 16);
  }
  wf::setModuleSearchPath({});
  ::unsetenv("WRENFIELD_SCENARIO");
}

// The third argument to addMeridian is the family key. Keys 1 and 5 both yield an icon, while 7
// and 0 are not claimed by BelongsToFamily.
TEST_F(MeridianIconTest, KeysOneAndFiveMakeMeridianIconsAndSevenIsNotClaimed) {
  EXPECT_NE(addMeridian(21, "LPT1", 1), nullptr);
  EXPECT_NE(addMeridian(22, "LPT2", 5), nullptr);
  CWFMeridianIcon probe;
  EXPECT_TRUE(probe.BelongsToFamily(1));
  EXPECT_TRUE(probe.BelongsToFamily(5));
  EXPECT_FALSE(probe.BelongsToFamily(7));
  EXPECT_FALSE(probe.BelongsToFamily(0));
  EXPECT_STREQ(probe.GetRuntimeClass()->m_lpszClassName, "CWFMeridianIcon");
  // In MFC's runtime-class scheme, 0xFFFF is the schema of a class declared dynamic rather than
  // serializable.
  EXPECT_EQ(probe.GetRuntimeClass()->m_wSchema, 0xFFFFu);
}

// Matches the registration callback's signature and returns null for every call, so the family
// registers nothing.
CWFPrinterDLL* refuse(HINSTANCE, const char*, DWORD, PFNCREATEPRINTERICON, const DWORD*, DWORD, CBitmap*) {
  return nullptr;
}

TEST_F(MeridianIconTest, ARefusedRegistrationLeavesNoFamily) {
  CWFPrinterDLLManager fresh;
  app_.printerDLLManager = &fresh;
  // The base family registers normally while Meridian's registration goes through refuse. A
  // printer of key 1 must then get some other icon type.
  InitBaseGuiDLL(nullptr, &RegisterDLL);
  InitMeridianGuiDLL(nullptr, &refuse);
  EXPECT_EQ(CWFMeridianIcon().GetPrinterDLL(), nullptr);
  ScriptedPrtObj* printer = addLocal(23, "LPT3", 1);
  list_.NewPrinterIcon(printer, nullptr);
  for (CWFPrinterIcon* icon : icons()) EXPECT_EQ(dynamic_cast<CWFMeridianIcon*>(icon), nullptr);
  list_.DeleteAllPrinters();
  // Puts the fixture's own manager back, so teardown deletes icons against the manager it set up.
  app_.printerDLLManager = &families_;
}

// ---- Stored record ----

TEST_F(MeridianIconTest, TheRecordRestoresFlagsAndTracking) {
  // The table shows the rule for family flags. Flag i follows bit 26 − i, so 0x04000000 sets only
  // flag 0, and bits above the low 27 are dropped: 0xFC000000 & 0x7FFFFFF = 0x04000000. Tracking
  // is on if the record's value is non-zero or the app default is on, so a stored 0 does not
  // switch a default-on setting off. Without a record, every flag is on and tracking equals the
  // app default.
  const std::vector<int> allOn(27, 1), allOff(27, 0);
  std::vector<int> firstOnly(27, 0);
  firstOnly[0] = 1;
  struct Case {
    const char* what;
    bool withRecord;
    ULONG mask, tracking;
    BOOL defaultTracking;
    std::vector<int> flags;
    BOOL tracked;
  } cases[] = {
      {"no record", false, 0, 0, FALSE, allOn, FALSE},
      {"no record, default on", false, 0, 0, TRUE, allOn, TRUE},
      {"mask 0", true, 0, 0, FALSE, allOff, FALSE},
      {"bit 26 only", true, 0x04000000, 0, FALSE, firstOnly, FALSE},
      {"high bits ignored", true, 0xF8000000 | 0x04000000, 0, FALSE, firstOnly, FALSE},
      {"tracking 1 over default off", true, 0x7FFFFFF, 1, FALSE, allOn, TRUE},
      {"tracking 0 over default on", true, 0x7FFFFFF, 0, TRUE, allOn, TRUE},
      {"non-zero tracking", true, 0x7FFFFFF, 7, FALSE, allOn, TRUE},
  };
  // Each case gets a new handle, so every icon is added as a separate printer.
  std::uint16_t handle = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app_.jsTracking = c.defaultTracking;
    MERIDIANBINARYDATA r = record(c.mask, c.tracking);
    CWFMeridianIcon* icon = addMeridian(handle, "LPT1", 1, "Corvane Vireo 12", c.withRecord ? &r : nullptr);
    ++handle;
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(flags(icon), c.flags);
    EXPECT_EQ(icon->GetTrackingJS(), c.tracked);
    MERIDIANBINARYDATA out{};
    icon->CreateSpecificBinaryData(&out);
    // The written mask is the input masked to 27 bits, or all 27 bits when no record was given.
    EXPECT_EQ(out.storedAlerts, c.withRecord ? (c.mask & 0x7FFFFFF) : 0x7FFFFFFu);
    EXPECT_EQ(out.trackingJS, c.tracked ? 1u : 0u);
  }
}

TEST_F(MeridianIconTest, ALongerRecordIsReadAtItsFamilyOffsetsOnly) {
  // A derived family's record: its own mask follows at 112.
  struct Longer {
    MERIDIANBINARYDATA meridian;
    std::uint32_t more;
  } longer{record(0x04000000, 1), 0xFFFFFFFF};
  // 112 bytes of Meridian record plus 4 more. The all-ones word after byte 112 must not reach the
  // family mask, which stays 0x04000000.
  static_assert(sizeof longer == 116);
  CWFMeridianIcon* icon = addMeridian(39, "LPT1", 1, "Corvane Vireo 12", &longer);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->CreateVireoStoredAlerts(), 0x04000000u);
  EXPECT_TRUE(icon->GetTrackingJS());
}

TEST_F(MeridianIconTest, DataIsTheBasePartAndTheFamilyPart) {
  CWFMeridianIcon* icon = addMeridian(40, "LPT1");
  // 0x04000001 sets flags 0 (bit 26) and 26 (bit 0).
  icon->RestoreVireoAlerts(0x04000001);
  icon->SetTrackingJS(TRUE);
  HKEY key = nullptr;
  // The registry calls go through wf, so the key lives in the test's registry, not the system's.
  ASSERT_EQ(wf::RegCreateKeyExA(wf::HKEY_CURRENT_USER, "Software\\Test\\p", 0, nullptr, 0, wf::KEY_ALL_ACCESS,
                                nullptr, &key, nullptr),
            0);
  icon->WriteBinaryEnumData(key);
  BYTE data[200];
  DWORD size = sizeof data, type = 0;
  ASSERT_EQ(wf::RegQueryValueExA(key, "data", nullptr, &type, data, &size), 0);
  wf::RegCloseKey(key);
  EXPECT_EQ(type, wf::REG_BINARY);
  // The stored value is exactly one MERIDIANBINARYDATA: the base part followed by the family
  // fields.
  ASSERT_EQ(size, 112u);

  ENUMBINARYDATA base{};
  // The qualified call runs the base class's version only, giving the bytes the base part must
  // match at the start of the value.
  icon->CWFPrinterIcon::CreateSpecificBinaryData(&base);
  EXPECT_EQ(std::memcmp(data, &base, sizeof base), 0);
  const auto* family = reinterpret_cast<const MERIDIANBINARYDATA*>(data);
  EXPECT_EQ(family->storedAlerts, 0x04000001u);
  EXPECT_EQ(family->trackingJS, 1u);

  // The refresh buffer is allocated with new[] and owned by the caller. It holds the same 112
  // bytes that were written to the registry.
  BYTE* refresh = static_cast<BYTE*>(icon->CreateRefreshData());
  ASSERT_NE(refresh, nullptr);
  EXPECT_EQ(std::memcmp(refresh, data, 112), 0);
  delete[] refresh;
}

TEST_F(MeridianIconTest, RestoreAlertsTakesTheBaseAndTheFamilyMask) {
  CWFMeridianIcon* icon = addMeridian(41, "LPT1");
  // With no record, every family flag is set.
  icon->RestoreAlerts(nullptr);
  EXPECT_EQ(icon->CreateVireoStoredAlerts(), 0x7FFFFFFu);
  MERIDIANBINARYDATA r = record(0x1, 0);
  // With a record, the base mask and the family mask are restored independently from their own
  // fields.
  r.base.storedAlerts = 0x200000;  // base flag 0 only
  icon->RestoreAlerts(&r);
  EXPECT_EQ(icon->CreateVireoStoredAlerts(), 0x1u);
  EXPECT_EQ(icon->CreateBaseStoredAlerts(), 0x200000u);
}

TEST_F(MeridianIconTest, AGhostTakesTheFamilyGhostNameUnlessTheRecordNamesIt) {
  MERIDIANBINARYDATA unnamed = record(0x7FFFFFF, 0);
  // With no printer object the icon is a ghost. An empty record name, or no record at all, falls
  // back to string 40049, while a named record keeps its own name.
  CWFMeridianIcon ghost(nullptr, &unnamed);
  EXPECT_TRUE(ghost.IsGhost());
  EXPECT_EQ(ghost.GetName(), text(40049));
  EXPECT_EQ(ghost.GetName(), "Remembered Vireo printer");
  CWFMeridianIcon noRecord(nullptr, nullptr);
  EXPECT_EQ(noRecord.GetName(), "Remembered Vireo printer");
  MERIDIANBINARYDATA named = record(0x7FFFFFF, 0, "Front desk");
  CWFMeridianIcon kept(nullptr, &named);
  EXPECT_EQ(kept.GetName(), "Front desk");
}

TEST_F(MeridianIconTest, TheResourcePageIsAnnounced) {
  CWFMeridianIcon* icon = addMeridian(42, "LPT1");
  // Status and statistics, the operator panel for an administrator, and resources.
  EXPECT_EQ(icon->NumPagesInNotebook(), 3 + (icon->IsUserAdmin() ? 1 : 0));
}

// ---- Model ----

TEST_F(MeridianIconTest, ModelNamesFollowSpeedTraysAndBins) {
  // Expected names by family, speed and bins. At speed 12, a tray numbered 2 holding 200 gives
  // "LF", and tray 2 beside a 500-sheet tray 1 gives "HC". At speed 16, an output bin of 250 gives
  // "DX", but 500 does not, and neither does a 500-sheet input tray. An unlisted speed such as 10
  // leaves only "Corvane Vireo " with its trailing space. Family key 5 adds "+".
  struct Case {
    ULONG family;
    ULONG speed;
    Bins in;
    OutBins out;
    std::string model;
  } cases[] = {
      {1, 12, {{2, 7104, 200, "Tray 2", 1, 1}}, {}, "Corvane Vireo 12 LF"},
      {1, 12, {{2, 7104, 250, "Tray 2", 1, 1}, {1, 7103, 500, "Tray 1", 1, 1}}, {}, "Corvane Vireo 12 HC"},
      {1, 12, {{1, 7103, 200, "Tray 1", 1, 1}}, {}, "Corvane Vireo 12"},
      {1, 16, {{1, 7103, 200, "Tray 1", 1, 1}}, {{1, 7201, 250, "Top", 0, {}}}, "Corvane Vireo 16 DX"},
      {1, 16, {{1, 7103, 200, "Tray 1", 1, 1}}, {{1, 7201, 500, "Top", 0, {}}}, "Corvane Vireo 16"},
      {1, 16, {{1, 7103, 500, "Tray 1", 1, 1}}, {{1, 7201, 250, "Top", 0, {}}}, "Corvane Vireo 16"},
      {1, 10, {{2, 7104, 200, "Tray 2", 1, 1}}, {}, "Corvane Vireo "},
      {5, 12, {{2, 7104, 200, "Tray 2", 1, 1}}, {}, "Corvane Vireo 12 LF+"},
      {5, 16, {{1, 7103, 200, "Tray 1", 1, 1}}, {}, "Corvane Vireo 16 DX+"},
      {5, 12, {{1, 7103, 250, "Tray 1", 1, 1}}, {}, "Corvane Vireo 16+"},
  };
  std::uint16_t handle = 50;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    ScriptedPrtObj* printer = addLocal(handle, "LPT1", c.family, "Corvane Vireo");
    printer->deviceChars.speed = c.speed;
    printer->inputBins = c.in;
    printer->outputBins = c.out;
    list_.NewPrinterIcon(printer, nullptr);
    auto* icon = dynamic_cast<CWFMeridianIcon*>(icons().back());
    ASSERT_NE(icon, nullptr);
    ++handle;
    icon->DetermineModel();
    EXPECT_EQ(std::string(icon->GetModel().str()), c.model);
    // DetermineModel switches to the family's resources while it works and must switch back
    // afterwards.
    EXPECT_EQ(AfxGetResourceHandle(), resources_) << "the program's strings come first again";
  }
}

// Trays or bins that cannot be read (the printer service between two
// primaries answers 1) tell no variant: the model stays as it was shown,
// blank at first, and is named once they answer again.
TEST_F(MeridianIconTest, TraysThatCannotBeReadLeaveTheModelAsShown) {
  const struct {
    ULONG family;
    ULONG speed;
    OutBins out;
    std::string model;
  } cases[] = {
      {5, 16, {}, "Corvane Vireo 16 DX+"},
      {1, 16, {{1, 7201, 250, "Top", 0, {}}}, "Corvane Vireo 16 DX"},
  };
  std::uint16_t handle = 70;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    ScriptedPrtObj* printer = addLocal(handle++, "LPT1", c.family, "Corvane Vireo");
    printer->deviceChars.speed = c.speed;
    printer->inputBins = {{1, 7103, 200, "Tray 1", 1, 1}};
    printer->outputBins = c.out;
    // A failing tray query makes DetermineModel leave the model unchanged instead of naming a
    // variant without tray data.
    printer->trayRc = BCE_FAIL;
    list_.NewPrinterIcon(printer, nullptr);
    auto* icon = dynamic_cast<CWFMeridianIcon*>(icons().back());
    ASSERT_NE(icon, nullptr);
    icon->DetermineModel();
    EXPECT_EQ(std::string(icon->GetModel().str()), "");
    printer->trayRc = 0;
    icon->DetermineModel();
    EXPECT_EQ(std::string(icon->GetModel().str()), c.model);
    // After ResetPrinterData, another failed query still keeps the name found when the trays last
    // answered.
    icon->ResetPrinterData();
    printer->trayRc = BCE_FAIL;
    icon->DetermineModel();
    EXPECT_EQ(std::string(icon->GetModel().str()), c.model);
  }
}

TEST_F(MeridianIconTest, NoModelWithoutBidiOutsideTheFamilyOrForAnotherMaker) {
  ScriptedPrtObj* noBidi = addLocal(60, "LPT1", 1, "Corvane Vireo");
  // Without an active bidi link no model is read, and neither is one whose reported name is not
  // the maker's.
  noBidi->caps.bidiActive = FALSE;
  ScriptedPrtObj* oem = addLocal(61, "LPT2", 1, "Vireo 10");
  for (ScriptedPrtObj* printer : {noBidi, oem}) {
    list_.NewPrinterIcon(printer, nullptr);
    auto* icon = dynamic_cast<CWFMeridianIcon*>(icons().back());
    ASSERT_NE(icon, nullptr);
    icon->DetermineModel();
    EXPECT_TRUE(icon->GetModel().IsEmpty());
  }
  // A Meridian icon on a printer of another family.
  ScriptedPrtObj* other = addLocal(62, "LPT3", 3, "Corvane Vireo");
  // The icon is built directly on a printer of key 3, which its family does not claim, so the
  // model stays empty.
  CWFMeridianIcon icon(other, nullptr);
  icon.DetermineModel();
  EXPECT_TRUE(icon.GetModel().IsEmpty());
}

// A remembered printer of the family that claims a link: its printer object
// cannot be borrowed.
class LinkedGhost : public CWFMeridianIcon {
 public:
  using CWFMeridianIcon::CWFMeridianIcon;
  // Reports a live link even though the icon has no printer object.
  BOOL GetBidiActive() override { return TRUE; }
  void setNames(const char* physical, const char* model) {
    setText(m_physicalName, physical);
    setText(m_model, model);
  }
};

TEST_F(MeridianIconTest, WithoutAPrinterObjectTheModelStays) {
  MERIDIANBINARYDATA r = record(0x7FFFFFF, 0);
  // A null printer object with a record makes a ghost that still claims bidi, so DetermineModel
  // has nothing to query.
  LinkedGhost icon(nullptr, &r);
  icon.setNames("Corvane Vireo", "Earlier model");
  icon.DetermineModel();
  // The preset model survives, and the resource handle is restored even on this early path.
  EXPECT_EQ(icon.GetModel(), "Earlier model");
  EXPECT_EQ(AfxGetResourceHandle(), resources_);
}

// Loses the link on request, as a printer switched off: the next
// characteristics request is refused and bidi is gone.
class LosingPrinter : public ScriptedPrtObj {
 public:
  using ScriptedPrtObj::ScriptedPrtObj;
  // Atomic because the main thread sets it while the worker thread reads it in bidiGetDeviceChars.
  std::atomic<bool> refuse{false};
  LONG bidiGetDeviceChars(DEVICECHARS* out) override {
    if (!refuse) return ScriptedPrtObj::bidiGetDeviceChars(out);
    // Clearing bidi before failing makes the printer look switched off from then on.
    caps.bidiActive = FALSE;
    return -5;
  }
};

TEST_F(MeridianIconTest, ARefusedRequestReportsAndLeavesNoRecordNorLock) {
  wf::fw::ScriptedShell shell;
  auto owned = std::make_unique<LosingPrinter>(64, 1);
  owned->caps.bidiActive = TRUE;
  owned->caps.portType = WFPrtObj::PORT_LPT;
  owned->caps.portName = "LPT1";
  owned->deviceChars.model = "Corvane Vireo";
  owned->deviceChars.speed = 12;
  // The fake service needs printer info for handle 64 before the icon is created.
  fakebce::setPrtInfoFor(64, prtInfo(64, "LPT1"));
  LosingPrinter* printer = owned.get();
  add(std::move(owned));
  list_.NewPrinterIcon(printer, nullptr);
  auto* icon = dynamic_cast<CWFMeridianIcon*>(icons().back());
  ASSERT_NE(icon, nullptr);
  // Paired with the DecrementUsageCount at the end. The queued work runs before the first model
  // lookup.
  icon->IncrementUsageCount();
  runQueuedWork();
  icon->DetermineModel();
  const CString before = icon->GetModel();

  printer->refuse = true;
  // The failing lookup runs on a worker thread, and the resource handle must also be reset on that
  // thread.
  std::thread worker([&] {
    icon->DetermineModel();
    EXPECT_EQ(AfxGetResourceHandle(), resources_) << "the worker's lookups start at the program's strings";
  });
  worker.join();
  // A worker's notice is shown by the user-interface thread.
  EXPECT_TRUE(wf::fw::testing::pumpUntil([&] { return shell.messageBox.calls().size() == 1; }))
      << "the lost link is reported";
  EXPECT_EQ(icon->GetModel(), before);
  bool free = false;
  // Another thread tries the DeviceChars mutex without waiting. Success shows that the failed
  // lookup released it, and it is released again only if it was taken.
  std::thread([&] {
    CMutex mutex(icon->GetMutexName("DeviceChars"));
    free = mutex.Wait(0) != wf::kWaitTimeout;
    if (free) mutex.Release();
  }).join();
  EXPECT_TRUE(free);
  icon->DecrementUsageCount();
}

}  // namespace
}  // namespace wf::testing
