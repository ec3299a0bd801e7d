/*
 * Tests CWFPrinterDLLManager, which loads the printer family modules named by the `modules` key of
 * the scenario file's `[spooloak]` section and keeps the registrations those modules make through
 * RegisterDLL. Each test writes the scenario file, calls LoadDLLs, and then checks the
 * registrations by family id, the image-list offsets, the log lines, and which libraries dlopen
 * still finds in the process. The fixture points the fake application's printerDLLManager at the
 * manager so that the free RegisterDLL reaches it. TearDown destroys the manager before clearing
 * that pointer and the environment variable.
 */
#include "common/printer_dll.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "fake_wf_app.h"
#include "framework/dc.h"
#include "framework/image_list.h"
#include "platform/module.h"
#include "test_dirs.h"

namespace {

using GetListProc = const char* (*)(int);

// An icon factory that makes no icon; used wherever a registration needs a non-null creation
// function.
CWFPrinterIcon* noIcon(WFPrtObj*, void*) {
  return nullptr;
}

// True while the library of that system name is in the process.
bool isLoaded(const char* name) {
  const auto file = wf::findModuleFile(name);
  if (!file) return false;
  // RTLD_NOLOAD returns a handle only when the library is already mapped, and never loads it. That
  // handle adds a reference, so it is closed at once.
  void* handle = ::dlopen(file->c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle) ::dlclose(handle);
  return handle != nullptr;
}

class PrinterDLLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scenario_ = wf::testing::testDataRoot().parent_path() / "scenario";
    ::setenv("WRENFIELD_SCENARIO", scenario_.c_str(), 1);
    // The free RegisterDLL finds the manager through this pointer.
    app_.printerDLLManager = manager_.get();
  }
  void TearDown() override {
    // The manager is destroyed first, unloading its modules; the pointer is then cleared so that
    // it never outlives the manager.
    manager_.reset();
    app_.printerDLLManager = nullptr;
    ::unsetenv("WRENFIELD_SCENARIO");
  }

  // The temporary stream truncates the file, so each call replaces the whole scenario.
  void setScenario(const std::string& text) { std::ofstream(scenario_) << text; }
  void setModules(const std::string& list) { setScenario("[spooloak]\nmodules = " + list + "\n"); }

  // The colour that image `index` of `list` shows at (x, y) over white.
  static COLORREF pixel(CImageList& list, int index, int x, int y) {
    const CSize size = list.GetImageSize();
    CBitmap canvas;
    canvas.CreateBitmap(size.cx, size.cy, 1, 32, nullptr);
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CBitmap* previous = dc.SelectObject(&canvas);
    // The canvas is filled white first, so the parts that ILD_TRANSPARENT leaves undrawn read back
    // as white.
    dc.FillSolidRect(0, 0, size.cx, size.cy, RGB(255, 255, 255));
    list.Draw(&dc, index, CPoint(0, 0), ILD_TRANSPARENT);
    const COLORREF colour = dc.GetPixel(x, y);
    // Puts the previous bitmap back before `canvas` is destroyed.
    dc.SelectObject(previous);
    return colour;
  }

  std::filesystem::path scenario_;
  wf::testing::FakeWFApp app_;
  std::unique_ptr<CWFPrinterDLLManager> manager_ = std::make_unique<CWFPrinterDLLManager>();
};

TEST_F(PrinterDLLTest, LoadsTheListedModulesOnceAndTheLaterRegistrationWins) {
  setModules("STUBFAMA.DLL,STUBFAMB.DLL");
  // The first call loads and returns 1; the repeat at 341 returns 0 and adds no registrations.
  EXPECT_EQ(manager_->LoadDLLs(), 1);
  EXPECT_TRUE(manager_->IsLoaded());
  ASSERT_EQ(manager_->GetCount(), 2);
  // Id 1 resolves to the first stub, ids 5 and 9 to the second, and ids 2 and 0xFFFFFFFF to no
  // family.
  EXPECT_EQ(manager_->FindPrinterDLL(1)->GetName(), "Stub A");
  EXPECT_EQ(manager_->FindPrinterDLL(5)->GetName(), "Stub B");
  EXPECT_EQ(manager_->FindPrinterDLL(9)->GetName(), "Stub B");
  EXPECT_EQ(manager_->FindPrinterDLL(2), nullptr);
  EXPECT_EQ(manager_->FindPrinterDLL(0xFFFFFFFF), nullptr);
  EXPECT_EQ(manager_->LoadDLLs(), 0);
  EXPECT_EQ(manager_->GetCount(), 2);
}

TEST_F(PrinterDLLTest, ListForms) {
  struct Case {
    const char* scenario;
    int result;
    BOOL loaded;
    int registrations;
  };
  // An empty value loads nothing yet counts as loaded; "none" and a broken section header leave
  // the manager unloaded; an empty scenario gives five registrations.
  for (const Case& c :
       {Case{"[spooloak]\nmodules = STUBFAMA.DLL\n", 1, TRUE, 1}, Case{"[spooloak]\nmodules =\n", 0, TRUE, 0},
        Case{"[spooloak]\nmodules = none\n", 0, FALSE, 0},
        Case{"", 1, TRUE, 5},  // the default names, all of which register
        Case{"[spooloak\n", 0, FALSE, 0}}) {
    SCOPED_TRACE(c.scenario);
    // A fresh manager for each case, with the application re-pointed so that registrations land in
    // it.
    manager_ = std::make_unique<CWFPrinterDLLManager>();
    app_.printerDLLManager = manager_.get();
    setScenario(c.scenario);
    EXPECT_EQ(manager_->LoadDLLs(), c.result);
    EXPECT_EQ(manager_->IsLoaded(), c.loaded);
    EXPECT_EQ(manager_->GetCount(), c.registrations);
  }
  setModules("STUBFAMA.DLL");
  // The last case left the manager unloaded, so the same manager loads on this call.
  EXPECT_EQ(manager_->LoadDLLs(), 1) << "a null list leaves the next call to try again";
}

TEST_F(PrinterDLLTest, SpoolerStandInAnswersFromTheScenario) {
  HINSTANCE spooler = wf::loadModule("SPOOLOAK.DLL");
  ASSERT_NE(spooler, nullptr);
  // The entry exists only by ordinal 100, so a lookup by name finds nothing.
  EXPECT_EQ(wf::moduleEntry(spooler, "GetPrinterDLLList"), nullptr) << "by ordinal only";
  auto get = wf::moduleOrdinalAs<GetListProc>(spooler, 100);
  ASSERT_NE(get, nullptr);
  // Without a `[spooloak]` section, the default list of five names comes back.
  setScenario("[other]\nx = 1\n");
  EXPECT_STREQ(get(50), "WFPRTGUI.DLL,MRPRTGUI.DLL,TWPRTGUI.DLL,KYPRTGUI.DLL,HCPRTGUI.DLL");
  // The section name matches in another case, and a section holding only a comment still gives the
  // defaults.
  setScenario("[SpoolOak]\n# nothing listed\n");
  EXPECT_STREQ(get(50), "WFPRTGUI.DLL,MRPRTGUI.DLL,TWPRTGUI.DLL,KYPRTGUI.DLL,HCPRTGUI.DLL");
  setModules("A.DLL, B.DLL");
  // The value is returned as written, blank after the comma included.
  EXPECT_STREQ(get(50), "A.DLL, B.DLL");
  setModules("none");
  EXPECT_EQ(get(50), nullptr);
  wf::freeModule(spooler);
}

TEST_F(PrinterDLLTest, SkipsNamesThatAreNotFamilyModules) {
  // Holds empty entries, a path, a missing module, a name with a leading blank, a module without
  // registration, and the spooler module itself.
  setModules(",,STUBFAMA.DLL,,/tmp/STUBFAMB.DLL,NOSUCH.DLL, STUBFAMB.DLL,STUBFAMNOINIT.DLL,SPOOLOAK.DLL,");
  EXPECT_EQ(manager_->LoadDLLs(), 1);
  ASSERT_EQ(manager_->GetCount(), 1) << "only the first stub registered";
  EXPECT_EQ(manager_->FindPrinterDLL(1)->GetName(), "Stub A");
  // The blank is not trimmed from " STUBFAMB.DLL", so that entry finds no file.
  EXPECT_FALSE(isLoaded("STUBFAMB.DLL")) << "a path and a name with a blank are not loaded";
  EXPECT_TRUE(isLoaded("STUBFAMNOINIT.DLL")) << "loaded, without a registration";
  EXPECT_EQ(manager_->FindPrinterDLL(3), nullptr);
}

// A module that cannot be loaded (here cut short, as a broken download
// leaves it, or missing) is left out and named in the log with why; the
// others load.
TEST_F(PrinterDLLTest, AModuleThatCannotBeLoadedIsLeftOutAndLogged) {
  // Makes a copy of a stub, cut to 1000 bytes, under the file name that CUTFAM.DLL resolves to in
  // a directory on the search path.
  const auto dir = wf::testing::testDataRoot() / "modules";
  std::filesystem::create_directories(dir);
  const auto stub = wf::findModuleFile("STUBFAMB.DLL");
  ASSERT_TRUE(stub);
  std::filesystem::copy_file(*stub, dir / "libcutfam.so");
  std::filesystem::resize_file(dir / "libcutfam.so", 1000);
  wf::setModuleSearchPath({dir});
  setModules(",CUTFAM.DLL,STUBFAMA.DLL,NOSUCH.DLL");
  EXPECT_EQ(manager_->LoadDLLs(), 1);
  // The search path is reset before the assertions, so that a failing ASSERT cannot leave it set
  // for later tests.
  wf::setModuleSearchPath({});
  ASSERT_EQ(manager_->GetCount(), 1);
  EXPECT_EQ(manager_->FindPrinterDLL(1)->GetName(), "Stub A");
  const auto lines = app_.logLines();
  // The empty entry and STUBFAMA.DLL log nothing; each module that cannot be loaded logs one line.
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  // Only the start is compared, since the reported byte follows.
  EXPECT_TRUE(lines[0].starts_with("the printer family module CUTFAM.DLL cannot be loaded: cannot load " +
                                   (dir / "libcutfam.so").string() + ": cut short at 1000 bytes: its segments "
                                   "end at byte "))
      << lines[0];
  EXPECT_EQ(lines[1], "the printer family module NOSUCH.DLL cannot be loaded: no file for NOSUCH.DLL\n");
}

TEST_F(PrinterDLLTest, RegistrationAddsTheFamilyImagesAtFullAndHalfSize) {
  setModules("STUBFAMA.DLL,STUBFAMB.DLL");
  ASSERT_EQ(manager_->LoadDLLs(), 1);
  CImageList* normal = app_.GetNormalImageList();
  CImageList* small = app_.GetSmallImageList();
  // Each of the two stubs adds two images to each list, so the second stub's offset is 2.
  ASSERT_EQ(normal->GetImageCount(), 4);
  ASSERT_EQ(small->GetImageCount(), 4);
  EXPECT_EQ(manager_->FindPrinterDLL(1)->GetImageListOffset(), 0);
  EXPECT_EQ(manager_->FindPrinterDLL(9)->GetImageListOffset(), 2);
  struct Probe {
    CImageList* list;
    int index, x, y;
    COLORREF colour;
  };
  const COLORREF white = RGB(255, 255, 255), red = RGB(255, 0, 0), blue = RGB(0, 0, 255);
  // The corner shows white through the transparent part. In the normal list the centre is at
  // (16,16); in the half-size list it is at (8,8).
  for (const Probe& p :
       {Probe{normal, 0, 0, 0, white}, Probe{normal, 0, 16, 16, red}, Probe{normal, 1, 16, 16, blue},
        Probe{normal, 1, 2, 30, white}, Probe{small, 0, 0, 0, white}, Probe{small, 0, 8, 8, red},
        Probe{small, 1, 8, 8, blue}, Probe{small, 3, 8, 8, blue}}) {
    EXPECT_EQ(pixel(*p.list, p.index, p.x, p.y), p.colour)
        << (p.list == normal ? "normal" : "small") << " image " << p.index << " at " << p.x << "," << p.y;
  }
}

TEST_F(PrinterDLLTest, MissingOrEmptyBitmapsGiveOffsetZero) {
  // The two modules without images register with offset 0 and add nothing; the image count of 2 is
  // STUBFAMA.DLL's alone.
  setModules("STUBFAMA.DLL,STUBFAMNOBMP.DLL,STUBFAMEMPTYBMP.DLL");
  ASSERT_EQ(manager_->LoadDLLs(), 1);
  ASSERT_EQ(manager_->GetCount(), 3);
  EXPECT_EQ(manager_->FindPrinterDLL(7)->GetImageListOffset(), 0);
  EXPECT_EQ(manager_->FindPrinterDLL(7)->GetName(), "") << "an empty name stays empty";
  EXPECT_EQ(manager_->FindPrinterDLL(8)->GetImageListOffset(), 0);
  EXPECT_EQ(app_.GetNormalImageList()->GetImageCount(), 2);
}

TEST_F(PrinterDLLTest, TheFactoryIsTheModulesOwn) {
  setModules("STUBFAMA.DLL");
  ASSERT_EQ(manager_->LoadDLLs(), 1);
  const CWFPrinterDLL* family = manager_->FindPrinterDLL(5);
  ASSERT_NE(family, nullptr);
  // These exports let the test see what the stub itself received.
  auto calls = wf::moduleEntryAs<int (*)()>(family->GetModule(), "stubFactoryCalls");
  auto lastRecord = wf::moduleEntryAs<void* (*)()>(family->GetModule(), "stubLastRecord");
  auto registration = wf::moduleEntryAs<CWFPrinterDLL* (*)()>(family->GetModule(), "stubRegistration");
  ASSERT_TRUE(calls && lastRecord && registration);
  EXPECT_EQ(registration(), family) << "the module keeps what RegisterDLL returned";
  int record = 0;
  // Calling the registered creation function reaches the stub's own factory: it counts one call
  // and keeps the record pointer that was passed in.
  EXPECT_EQ(family->GetIconCreationFunction()(nullptr, &record), nullptr);
  EXPECT_EQ(calls(), 1);
  EXPECT_EQ(lastRecord(), &record);
}

TEST_F(PrinterDLLTest, RefusedRegistrations) {
  const DWORD ids[] = {4};
  // A null creation function, a null id list or a zero id count are each refused, and nothing is
  // registered.
  EXPECT_EQ(manager_->RegisterDLL(nullptr, "x", 0, nullptr, ids, 1, nullptr), nullptr);
  EXPECT_EQ(manager_->RegisterDLL(nullptr, "x", 0, &noIcon, nullptr, 1, nullptr), nullptr);
  EXPECT_EQ(manager_->RegisterDLL(nullptr, "x", 0, &noIcon, ids, 0, nullptr), nullptr);
  EXPECT_EQ(manager_->GetCount(), 0);
  // A null name is kept as an empty name, and the family supports only the listed id 4.
  CWFPrinterDLL* accepted = RegisterDLL(nullptr, nullptr, 0, &noIcon, ids, 1, nullptr);
  ASSERT_NE(accepted, nullptr) << "the free function reaches the application's manager";
  EXPECT_EQ(accepted->GetName(), "");
  EXPECT_TRUE(accepted->SupportsFamily(4));
  EXPECT_FALSE(accepted->SupportsFamily(5));
  app_.printerDLLManager = nullptr;
  // With the application's manager pointer cleared, the free function returns null.
  EXPECT_EQ(RegisterDLL(nullptr, "x", 0, &noIcon, ids, 1, nullptr), nullptr) << "no manager";
}

TEST_F(PrinterDLLTest, TheManagerUnloadsItsModulesWhenItGoes) {
  setModules("STUBFAMA.DLL,STUBFAMB.DLL");
  ASSERT_EQ(manager_->LoadDLLs(), 1);
  EXPECT_TRUE(isLoaded("STUBFAMA.DLL"));
  // Destroying the manager unloads both modules, so dlopen no longer finds them.
  manager_.reset();
  app_.printerDLLManager = nullptr;
  EXPECT_FALSE(isLoaded("STUBFAMA.DLL"));
  EXPECT_FALSE(isLoaded("STUBFAMB.DLL"));
}

TEST(PrinterDLL, WithoutAnApplicationNothingRegisters) {
  const DWORD ids[] = {4};
  // Without a fixture there is no FakeWFApp, and so no manager to register with.
  EXPECT_EQ(RegisterDLL(nullptr, "x", 0, &noIcon, ids, 1, nullptr), nullptr);
}

}  // namespace
