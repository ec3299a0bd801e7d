/*
 * Tests finding resources in two test resource libraries, and tests the resource compiler wf-rc.
 * The fixture loads both libraries before each test. In TearDown it takes each library out of the
 * resource chain before unloading it, so no test leaves either one joined. Some tests read single
 * libraries directly with findResourceIn. Others search the chain that joinResourceChain,
 * joinResourceChainFirst and leaveResourceChain build, through CString::LoadString, findString and
 * AfxFindResourceHandle. The compiler tests run wf-rc as a separate process through std::system
 * and check its exit status, its error text and the files it leaves behind.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "framework/control_styles.h"
#include "framework/cstring.h"
#include "framework/resources.h"
#include "framework/virtual_keys.h"
#include "test_dirs.h"

namespace {

using wf::fw::findResourceIn;
namespace res = wf::fw::res;

// Holds the two libraries a test works on; the first has ids that the second lacks, and the second
// has its own strings under some shared ids.
class ResourceLibraries : public ::testing::Test {
 protected:
  void SetUp() override {
    first = wf::loadModule("wftestres1");
    second = wf::loadModule("wftestres2");
    // A fatal failure here ends SetUp, and gtest then skips the test body; TearDown still runs and
    // copes with null handles.
    ASSERT_TRUE(first && second);
  }
  void TearDown() override {
    // Leaving comes before freeing, so the chain is not left holding the handle of an unloaded
    // library. Leaving is called even for a library the test never joined.
    wf::fw::leaveResourceChain(first);
    wf::fw::leaveResourceChain(second);
    wf::freeModule(first);
    wf::freeModule(second);
  }
  HINSTANCE first = nullptr;
  HINSTANCE second = nullptr;
};

TEST_F(ResourceLibraries, EveryKindReadsBackAsWritten) {
  // findResourceIn looks in one library only, not in the chain. String 11 checks that a tab,
  // quotes and non-ASCII bytes come back exactly as written.
  auto text = static_cast<LPCSTR>(findResourceIn(first, res::Type::String, 11));
  ASSERT_TRUE(text);
  EXPECT_STREQ(text, "Tab\there, \"quoted\", Caf\xC3\xA9");

  auto dialog = static_cast<const res::Dialog*>(findResourceIn(first, res::Type::Dialog, 100));
  ASSERT_TRUE(dialog);
  EXPECT_STREQ(dialog->caption, "Settings");
  EXPECT_STREQ(dialog->fontName, "MS Sans Serif");
  EXPECT_EQ(dialog->fontSize, 8);
  // Exact equality: the reader adds no style bits of its own beyond those the source names.
  EXPECT_EQ(dialog->style, DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_CONTEXTHELP);
  EXPECT_EQ(dialog->cx, 180);
  EXPECT_EQ(dialog->cy, 90);
  // Asserted before items[1] to items[4] are read, so a short list stops the test instead of
  // indexing past it.
  ASSERT_EQ(dialog->itemCount, 5u);
  const res::DialogItem& edit = dialog->items[1];
  EXPECT_EQ(edit.id, 1001u);
  EXPECT_STREQ(edit.className, "Edit");
  EXPECT_EQ(edit.style, WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL | ES_UPPERCASE | WS_BORDER | WS_TABSTOP);
  EXPECT_EQ(edit.exStyle, WS_EX_CLIENTEDGE);
  EXPECT_EQ(edit.x, 50);
  EXPECT_EQ(edit.cy, 14);
  EXPECT_EQ(dialog->items[0].id, 0xFFFFu);  // a label without an id of its own
  EXPECT_STREQ(dialog->items[2].text, "OK");
  // "NOT WS_VISIBLE" drops the style every control gets, and only that one.
  EXPECT_EQ(dialog->items[4].style, WS_CHILD | BS_AUTOCHECKBOX | WS_TABSTOP);

  auto menu = static_cast<const res::Menu*>(findResourceIn(first, res::Type::Menu, 128));
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->count, 2u);
  const res::MenuItem& file = menu->items[0];
  // A popup's flags are exactly MF_POPUP, and its children hang under it: a command, a separator
  // and a greyed item, in source order.
  EXPECT_EQ(file.flags, res::MF_POPUP);
  ASSERT_EQ(file.childCount, 3u);
  EXPECT_STREQ(file.children[0].text, "&Refresh\tF5");
  EXPECT_EQ(file.children[0].id, 32771u);
  EXPECT_EQ(file.children[1].flags, res::MF_SEPARATOR);
  EXPECT_EQ(file.children[2].flags, res::MF_GRAYED);
  EXPECT_EQ(menu->items[1].flags, res::MF_CHECKED);

  auto accel = static_cast<const res::AcceleratorTable*>(findResourceIn(first, res::Type::Accelerators, 128));
  ASSERT_TRUE(accel);
  ASSERT_EQ(accel->count, 2u);
  EXPECT_EQ(accel->entries[0].key, VK_F5);
  // fVirt carries the key's kind and modifier bits: F5 alone is only FVIRTKEY, while Ctrl+N adds
  // FCONTROL.
  EXPECT_EQ(accel->entries[0].fVirt, res::FVIRTKEY);
  EXPECT_EQ(accel->entries[1].key, 'N');
  EXPECT_EQ(accel->entries[1].fVirt, res::FVIRTKEY | res::FCONTROL);
  EXPECT_EQ(accel->entries[1].cmd, 57600);

  auto bar = static_cast<const res::Toolbar*>(findResourceIn(first, res::Type::Toolbar, 128));
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->width, 16);
  EXPECT_EQ(bar->height, 15);
  ASSERT_EQ(bar->count, 3u);
  // Toolbar items keep their source order, and a zero entry sits between two command ids.
  EXPECT_EQ(bar->items[1], 0u);
  EXPECT_EQ(bar->items[2], 57670u);
}

TEST_F(ResourceLibraries, PicturesByNumberAndByNameDecode) {
  // The same bitmap by plain number, by a MAKEINTRESOURCE pointer and by name in two letter cases,
  // so a name matches regardless of case.
  for (const wf::fw::ResourceId& id :
       {wf::fw::ResourceId(305), wf::fw::ResourceId(MAKEINTRESOURCE(305)),
        wf::fw::ResourceId("features_imagelist"), wf::fw::ResourceId("FEATURES_IMAGELIST")}) {
    auto image = static_cast<const res::Image*>(findResourceIn(first, res::Type::Bitmap, id));
    // Prints both the number and the name, so a failing case can be told apart.
    ASSERT_TRUE(image) << id.id() << id.name();
    QImage decoded;
    // The bytes are an encoded picture that QImage decodes on its own; the size is narrowed to int
    // for loadFromData.
    ASSERT_TRUE(decoded.loadFromData(image->bytes, static_cast<int>(image->size)));
    EXPECT_EQ(decoded.size(), QSize(16, 16));
    EXPECT_EQ(decoded.pixelColor(12, 8), QColor(0x20, 0xC0, 0x20));  // the status light
  }
  // The type is part of the key: the same id under another type must miss.
  EXPECT_TRUE(findResourceIn(first, res::Type::Icon, 104));
  // A type is part of the key: bitmap 305 is no icon, icon 104 no bitmap.
  EXPECT_FALSE(findResourceIn(first, res::Type::Icon, 305));
  EXPECT_FALSE(findResourceIn(first, res::Type::Bitmap, 104));
}

TEST_F(ResourceLibraries, ChainIsSearchedInJoinOrder) {
  // Join order first, then second. Joining first again succeeds but does not move it, so it stays
  // the head of the chain.
  ASSERT_TRUE(wf::fw::joinResourceChain(first));
  ASSERT_TRUE(wf::fw::joinResourceChain(second));
  ASSERT_TRUE(wf::fw::joinResourceChain(first));  // keeps its place
  // The resource handle reported is the head of the chain.
  EXPECT_EQ(AfxGetResourceHandle(), first);

  CString text;
  // String 10 is in both libraries; the one earlier in the chain wins.
  EXPECT_TRUE(text.LoadString(10));
  EXPECT_EQ(text, CString("Cover Open"));
  // String 30 is only in the second, so the search falls through to it.
  EXPECT_TRUE(text.LoadString(30));
  EXPECT_EQ(text, CString("Only in the second library"));
  // AfxFindResourceHandle names the library that answered, per type and id.
  EXPECT_EQ(AfxFindResourceHandle(30, res::Type::String), second);
  EXPECT_EQ(AfxFindResourceHandle(305, res::Type::Bitmap), first);

  // With first gone, string 10 comes from second, and string 20, only in first, is not found.
  wf::fw::leaveResourceChain(first);
  EXPECT_TRUE(text.LoadString(10));
  EXPECT_EQ(text, CString("Cover Open (second)"));
  EXPECT_FALSE(text.LoadString(20));
  // A failed LoadString leaves the CString empty.
  EXPECT_TRUE(text.IsEmpty());
}

// The main program's library goes ahead of a module's that joined before it,
// and stays ahead of those joining after it.
TEST_F(ResourceLibraries, TheMainProgramsLibraryIsSearchedFirstWhenItJoinsLast) {
  // Second joins before first, so until first joins, second alone answers.
  ASSERT_TRUE(wf::fw::joinResourceChain(second));
  EXPECT_STREQ(wf::fw::findString(10), "Cover Open (second)");
  // joinResourceChainFirst puts first ahead of the library already in the chain.
  ASSERT_TRUE(wf::fw::joinResourceChainFirst(first));
  EXPECT_EQ(AfxGetResourceHandle(), first);
  EXPECT_STREQ(wf::fw::findString(10), "Cover Open");
  ASSERT_TRUE(wf::fw::joinResourceChain(second));  // keeps its place behind
  ASSERT_TRUE(wf::fw::joinResourceChainFirst(first));
  // Repeating joinResourceChainFirst keeps first at the head, and second still answers its own ids
  // from behind.
  EXPECT_STREQ(wf::fw::findString(10), "Cover Open");
  EXPECT_STREQ(wf::fw::findString(30), "Only in the second library");
  // A null library is refused.
  EXPECT_FALSE(wf::fw::joinResourceChainFirst(nullptr));
  wf::fw::leaveResourceChain(first);
  EXPECT_STREQ(wf::fw::findString(10), "Cover Open (second)");
}

// What a search found is kept, but never past a change of the chain: a
// library leaving, or joining again behind another, changes the answer.
TEST_F(ResourceLibraries, KeptFindsFollowTheChainAsItChanges) {
  ASSERT_TRUE(wf::fw::joinResourceChain(first));
  ASSERT_TRUE(wf::fw::joinResourceChain(second));
  // Two rounds: the second round may be answered from a kept find and must agree with the first.
  for (int again = 0; again < 2; ++again) {
    EXPECT_STREQ(wf::fw::findString(10), "Cover Open");
    EXPECT_EQ(AfxFindResourceHandle(10, res::Type::String), first);
  }
  // After first leaves, a kept find naming first must not be returned.
  wf::fw::leaveResourceChain(first);
  EXPECT_STREQ(wf::fw::findString(10), "Cover Open (second)");
  ASSERT_TRUE(wf::fw::joinResourceChain(first));  // now behind the second
  EXPECT_STREQ(wf::fw::findString(10), "Cover Open (second)");
  // The handle for string 10 is now second, which joined earlier.
  EXPECT_EQ(AfxFindResourceHandle(10, res::Type::String), second);
  // First still answers ids that only it holds, from its later place in the chain.
  EXPECT_STREQ(wf::fw::findString(20), "Only in the first library");
}

// A library's table, once found, is kept; once the library was unloaded
// the table is looked for afresh, wherever the library is loaded again.
TEST_F(ResourceLibraries, ALibraryUnloadedAndLoadedAgainIsReadAfresh) {
  ASSERT_TRUE(wf::fw::joinResourceChain(first));
  CString text;
  EXPECT_TRUE(text.LoadString(10));
  EXPECT_EQ(text, CString("Cover Open"));
  // The table is kept from here on; after an unload it must not be used again.
  const res::Table* table = wf::fw::resourceTableOf(first);
  ASSERT_NE(table, nullptr);

  wf::fw::leaveResourceChain(first);
  // Freed and loaded again, the library may sit at another address, so a kept table could point
  // into freed memory.
  ASSERT_TRUE(wf::freeModule(first));
  first = wf::loadModule("wftestres1");
  ASSERT_TRUE(first);
  ASSERT_TRUE(wf::fw::joinResourceChain(first));
  const res::Table* again = wf::fw::resourceTableOf(first);
  ASSERT_NE(again, nullptr);
  // The table must be the one the reloaded library's own entry function returns now.
  EXPECT_EQ(again, static_cast<const res::Table*>(
                       wf::moduleEntryAs<const res::Table* (*)()>(first, WF_RESOURCE_TABLE_ENTRY)()));
  EXPECT_TRUE(text.LoadString(10));
  EXPECT_EQ(text, CString("Cover Open"));
}

TEST_F(ResourceLibraries, MissingResourcesFailCleanly) {
  ASSERT_TRUE(wf::fw::joinResourceChain(first));
  CString text = "stale";
  // A missing id makes LoadString fail and clears the old "stale" text.
  EXPECT_FALSE(text.LoadString(9999));
  EXPECT_TRUE(text.IsEmpty());
  EXPECT_EQ(wf::fw::findDialog(101), nullptr);
  EXPECT_EQ(wf::fw::findMenu("NOSUCHMENU"), nullptr);
  HINSTANCE where = first;
  // findResource reports its library through the out-parameter; a miss sets it to null even though
  // it held first.
  EXPECT_EQ(wf::fw::findResource(res::Type::Toolbar, 129, &where), nullptr);
  EXPECT_EQ(where, nullptr);
  // An id found nowhere gives no library handle.
  EXPECT_EQ(AfxFindResourceHandle(9999, res::Type::String), nullptr);
  EXPECT_FALSE(wf::fw::joinResourceChain(nullptr));
  // A library that is no resource library contributes nothing.
  HINSTANCE plain = wf::loadModule("wfplatform");
  ASSERT_TRUE(plain);
  // A module without the resource table entry has no table, and a direct lookup in it finds
  // nothing.
  EXPECT_EQ(wf::fw::resourceTableOf(plain), nullptr);
  EXPECT_EQ(findResourceIn(plain, res::Type::String, 10), nullptr);
  wf::freeModule(plain);
}

TEST_F(ResourceLibraries, SwitchIsPerThreadAndRestored) {
  ASSERT_TRUE(wf::fw::joinResourceChain(first));
  ASSERT_TRUE(wf::fw::joinResourceChain(second));
  // Two promises form a handshake: the worker reports once it has switched, then waits until the
  // main thread has checked.
  std::promise<void> switched, checked;
  std::string workerSaw, workerAfter;
  HINSTANCE workerHandle = nullptr;
  std::thread worker([&] {
    {
      // The switch is held only for this scope and only on the worker's thread.
      wf::fw::ResourceHandleSwitch guard(second);
      workerHandle = AfxGetResourceHandle();
      workerSaw = wf::fw::findString(10);
      switched.set_value();
      // The worker keeps its switch while the main thread checks, so the two overlap in time.
      checked.get_future().wait();
    }
    // Past the guard's scope, the worker searches the chain again, headed by first.
    workerAfter = wf::fw::findString(10);
  });
  switched.get_future().wait();
  // The worker's switch is not seen here.
  EXPECT_EQ(AfxGetResourceHandle(), first);
  EXPECT_STREQ(wf::fw::findString(10), "Cover Open");
  checked.set_value();
  worker.join();
  EXPECT_EQ(workerHandle, second);
  EXPECT_EQ(workerSaw, "Cover Open (second)");
  // The switch was undone on the worker alone; first answers again.
  EXPECT_EQ(workerAfter, "Cover Open");

  {
    wf::fw::ResourceHandleSwitch none(nullptr);  // no library: nothing changes
    EXPECT_EQ(AfxGetResourceHandle(), first);
    // Switches nest: the inner one restores the outer one's second when it ends, not first.
    wf::fw::ResourceHandleSwitch outer(second);
    {
      wf::fw::ResourceHandleSwitch inner(first);
      EXPECT_STREQ(wf::fw::findString(10), "Cover Open");
    }
    EXPECT_STREQ(wf::fw::findString(10), "Cover Open (second)");
    // The switched library is searched first but the chain still follows.
    EXPECT_STREQ(wf::fw::findString(20), "Only in the first library");
  }
  // With every guard gone, the head is the chain's first library again.
  EXPECT_EQ(AfxGetResourceHandle(), first);
  AfxSetResourceHandle(second);
  EXPECT_EQ(AfxGetResourceHandle(), second);
  // Setting a null handle goes back to the chain's head rather than leaving no library.
  AfxSetResourceHandle(nullptr);
  EXPECT_EQ(AfxGetResourceHandle(), first);
}

// The resource compiler refuses what the framework could not read, naming the line.
TEST(ResourceCompiler, RefusesBadSources) {
  const std::filesystem::path dir = wf::testing::testDataRoot() / "rc";
  std::filesystem::create_directories(dir);
  // wf-rc is looked for in the directory of the running test module.
  const std::filesystem::path tool = wf::moduleDirectory() / "wf-rc";
  // Each case pairs a bad source with a part of the error message it must give, led by the line
  // number.
  struct Case {
    const char* source;
    const char* message;
  } cases[] = {
      {"STRINGTABLE\nBEGIN\n  10 \"open\n", ":3: error: unterminated text"},
      {"STRINGTABLE\nBEGIN\n10 \"a\"\n10 \"b\"\nEND\n", ":4: error: duplicate String 10"},
      {"STRINGTABLE\nBEGIN\n0 \"a\"\nEND\n", ":3: error: resource id must be 1 to 65535"},
      {"STRINGS\n", ":1: error: unknown resource keyword STRINGS"},
      {"BITMAP 5 \"missing.png\"\n", ":1: error: cannot read"},
      {"ACCELERATORS 1\nBEGIN\nVK_F5, 100\nEND\n", ":3: error: a named key needs VIRTKEY"},
      {"DIALOG 1 0 0 10 10\nBEGIN\nCONTROL \"a\", 5, \"Button\", 0, 0, 0, 1, 1\n"
       "CONTROL \"b\", 5, \"Button\", 0, 0, 0, 1, 1\nEND\n",
       ":4: error: duplicate control id 5"},
      {"MENU 1\nBEGIN\nMENUITEM \"x\"\nEND\n", ":4: error: expected a number"},
      {"STRINGTABLE\nBEGIN\nIDS_A = 10 \"a\"\nIDS_A = 11 \"b\"\nEND\n",
       ":4: error: IDS_A is bound to 10 at line 3, not 11"},
      {"DIALOG 1 0 0 10 10\nBEGIN\nCONTROL \"a\", IDC_A = 5, \"Button\", 0, 0, 0, 1, 1\nEND\n"
       "DIALOG 2 0 0 10 10\nBEGIN\nCONTROL \"b\", IDC_A = 5, \"Button\", 0, 0, 0, 1, 1\nEND\n",
       ":7: error: duplicate name IDC_A (first at line 3)"},
      {"STRINGTABLE\nBEGIN\nIDS_A = 0 \"a\"\nEND\n", ":3: error: resource id out of range: 0"},
      {"MENU 1\nBEGIN\nMENUITEM \"x\", ID_UNBOUND\nEND\n", ":3: error: expected a number"},
  };
  // Each case overwrites the same source, output and error files in one directory.
  for (const Case& c : cases) {
    const auto source = dir / "bad.wrc";
    std::ofstream(source) << c.source;
    const auto out = dir / "bad.cpp";
    // Arguments are the source, the .cpp to write and a .d file; stderr goes to err.txt to be read
    // back.
    const std::string command = tool.string() + " " + source.string() + " " + out.string() + " " +
                                (dir / "bad.d").string() + " 2>" + (dir / "err.txt").string();
    // A refused source must end with a nonzero exit status.
    EXPECT_NE(std::system(command.c_str()), 0) << c.source;
    std::ifstream err(dir / "err.txt");
    const std::string message((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_NE(message.find(c.message), std::string::npos) << c.source << "\n" << message;
    // rfind from position 0 checks that the message begins with the source path and a colon.
    EXPECT_EQ(message.rfind(source.string() + ":", 0), 0u) << "names the file: " << message;
    // A refused source leaves no generated .cpp behind.
    EXPECT_FALSE(std::filesystem::exists(out)) << c.source;
  }
}

// Names change nothing of the compiled resources: the library is the same as
// one written with numbers, and the names with their numbers go to the header.
TEST(ResourceCompiler, NamesIdsOnceAndWritesThemToAHeader) {
  const std::filesystem::path root = wf::testing::testDataRoot() / "rc";
  const std::filesystem::path tool = wf::moduleDirectory() / "wf-rc";
  // Compiles one source in its own directory. With withIds it also passes a header path and the
  // namespace name lib.
  const auto compile = [&](const char* dirName, const std::string& source, bool withIds) {
    const auto dir = root / dirName;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "lib.wrc") << source;
    std::string command = tool.string() + " " + (dir / "lib.wrc").string() + " " +
                          (dir / "lib.cpp").string() + " " + (dir / "lib.d").string();
    if (withIds) command += " " + (dir / "lib_ids.h").string() + " lib";
    // A good source must compile with exit status zero.
    EXPECT_EQ(std::system(command.c_str()), 0) << source;
    const auto read = [](const std::filesystem::path& file) {
      std::ifstream in(file);
      return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // Returns the generated .cpp text, and the header text or an empty string when no header was
    // asked for.
    return std::make_pair(read(dir / "lib.cpp"), withIds ? read(dir / "lib_ids.h") : std::string());
  };
  const auto numbered =
      compile("numbered",
              "STRINGTABLE\nBEGIN\n129 \"Title\"\nEND\n"
              "MENU 128\nBEGIN\nMENUITEM \"&Refresh\", 32771\nEND\n"
              "ACCELERATORS 128\nBEGIN\nVK_F5, 32771, VIRTKEY\nEND\n"
              "DIALOG 158 0 0 10 10\nBEGIN\nCONTROL \"\", 1131, \"Static\", 0, 0, 0, 1, 1\n"
              "CONTROL \"\", -1, \"Static\", 0, 0, 0, 1, 1\nEND\n"
              "DIALOG 159 0 0 10 10\nBEGIN\nCONTROL \"\", 1131, \"Static\", 0, 0, 0, 1, 1\nEND\n",
              false);
  // Each name is bound once with = and used bare afterwards: IDR_MAIN by the accelerators,
  // ID_REFRESH by the key, IDC_TEXT by the second dialog. The -1 control stays unnamed.
  const auto named = compile("named",
                             "STRINGTABLE\nBEGIN\nIDS_TITLE = 129 \"Title\"\nEND\n"
                             "MENU IDR_MAIN = 128\nBEGIN\nMENUITEM \"&Refresh\", ID_REFRESH = 32771\nEND\n"
                             "ACCELERATORS IDR_MAIN\nBEGIN\nVK_F5, ID_REFRESH, VIRTKEY\nEND\n"
                             "DIALOG IDD_FIRST = 158 0 0 10 10\nBEGIN\n"
                             "CONTROL \"\", IDC_TEXT = 1131, \"Static\", 0, 0, 0, 1, 1\n"
                             "CONTROL \"\", -1, \"Static\", 0, 0, 0, 1, 1\nEND\n"
                             "DIALOG IDD_SECOND = 159 0 0 10 10\nBEGIN\n"
                             "CONTROL \"\", IDC_TEXT, \"Static\", 0, 0, 0, 1, 1\nEND\n",
                             true);
  EXPECT_FALSE(numbered.first.empty());
  // Names change nothing of the compiled output: the two .cpp files must match byte for byte.
  EXPECT_EQ(named.first, numbered.first);
  // The header lists each name once, in the order first bound, as constants in namespace lib.
  EXPECT_EQ(
      named.second,
      "#pragma once\n// Generated by wf-rc from lib.wrc; edit the source, not this file.\n"
      "// The resource ids of the library, by name.\n\nnamespace lib {\n\n"
      "constexpr unsigned IDS_TITLE = 129;\nconstexpr unsigned IDR_MAIN = 128;\n"
      "constexpr unsigned ID_REFRESH = 32771;\nconstexpr unsigned IDD_FIRST = 158;\n"
      "constexpr unsigned IDC_TEXT = 1131;\nconstexpr unsigned IDD_SECOND = 159;\n\n}  // namespace lib\n");
}

}  // namespace
