// The main program end to end: wf-printer-sim plays smoke.scenario, wrenfld
// runs offscreen in fresh directories, and its UI snapshot says what its
// windows show.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QString>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "../e2e/child/e2e_child.h"
#include "broker/corbce.h"
#include "child_process.h"
#include "eventually.h"
#include "hostile_places.h"
#include "platform/clock.h"
#include "platform/module.h"
#include "platform/netdde.h"
#include "platform/registry.h"
#include "platform/runtime_dir.h"
#include "platform/scope_guard.h"
#include "platform/version_info.h"
#include "platform/window_messages.h"
#include "test_dirs.h"
#include "ui_snapshot_reader.h"

namespace {

namespace fs = std::filesystem;
using wf::testing::ChildProcess;
using wf::testing::eventually;

struct Window {
  std::string className;
  std::string title;
  std::string state;
  std::string icon;      // "icon=<resource id>"
  std::string listMode;  // "mode=<n>"
  std::vector<std::string> widths;
  std::vector<std::string> panes;
  std::vector<std::vector<std::string>> rows;  // fields after "row"
};


class WrenfldSmoke : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(wf::testing::testDataRoot());
    ::chmod(wf::testing::testDataRoot().c_str(), 0700);
    snapshot_ = wf::testing::testDataRoot() / "ui.snapshot";
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("WRENFIELD_UI_SNAPSHOT", snapshot_.c_str(), 1);
    ::setenv("WRENFIELD_TIME_SCALE", wf::testing::kEndToEndTimeScale, 1);
    sim_ = std::make_unique<ChildProcess>("wf-printer-sim", std::vector<std::string>{WF_SMOKE_SCENARIO});
    ASSERT_EQ(sim_->readLine(), "ready");
  }
  void TearDown() override {
    ::unsetenv("WRENFIELD_UI_SNAPSHOT");
    ::unsetenv("WRENFIELD_TIME_SCALE");
    ::unsetenv("WRENFIELD_UI_ANSWERS");
  }

  std::vector<Window> windows() const {
    std::vector<Window> result;
    for (const auto& shown : wf::testing::snapshotWindows(snapshot_)) {
      const auto& f = shown.fields;
      if (f.size() < 4) continue;
      Window window{f[0], f[1], f[3].substr(f[3].find('=') + 1), f[2], "", {}, {}, {}};
      for (const auto& pane : shown.lines("pane"))
        if (pane.size() >= 2) window.panes.push_back(pane[1]);
      for (const auto& list : shown.lines("list"))
        if (list.size() >= 2) window.listMode = list[1];
      for (const auto& column : shown.lines("column"))
        if (column.size() >= 3) window.widths.push_back(column[2]);
      window.rows = shown.lines("row");
      result.push_back(std::move(window));
    }
    return result;
  }

  // `program` (a wrenfld) started: it ends 1, with a line on standard error
  // ("wrenfld: " first) and an entry in its log that begin with `why`.
  void expectStartToFail(const fs::path& program, const std::string& why) const {
    const fs::path said = wf::testing::testDataRoot() / "wrenfld.stderr";
    fs::remove(wf::testing::testDataRoot() / "drives" / "c" / "wf32.log");
    ChildProcess wrenfld("/bin/sh", {"-c", "exec \"$0\" 2>\"$1\"", program.string(), said.string()});
    const int status = wrenfld.waitExit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    std::vector<std::string> lines;
    std::ifstream in(said);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.starts_with("wrenfld: " + why); }))
        << ::testing::PrintToString(lines);
    const auto entries = logEntries();
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(),
                            [&](const std::string& entry) { return entry.starts_with(why); }))
        << ::testing::PrintToString(entries);
  }

  // The whole snapshot, for a failure's message.
  std::string snapshotText() const {
    std::ifstream in(snapshot_);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // wrenfld's first window showing its six printers, bounded generously:
  // under ThreadSanitizer on a loaded machine two minutes were once too few.
  ::testing::AssertionResult everyPrinterShown() const {
    if (eventually(
            [&] {
              const auto shown = windows();
              return shown.size() == 1 && shown[0].rows.size() == 6;
            },
            600'000))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no window with the six printers\n" << snapshotText();
  }

  // wf32.log's entries without their time stamps.
  static std::vector<std::string> logEntries() {
    std::ifstream log(wf::testing::testDataRoot() / "drives" / "c" / "wf32.log");
    std::vector<std::string> entries;
    for (std::string line; std::getline(log, line);)
      if (line.size() > 18) entries.push_back(line.substr(18));
    return entries;
  }

  // The fields after the kind of every line of that kind.
  std::vector<std::vector<std::string>> linesOf(const std::string& kind) const {
    return wf::testing::snapshotLines(snapshot_, kind);
  }

  // The row of the printer on `port` in the first window; empty while there is none.
  std::vector<std::string> rowOf(const char* port) const {
    auto shown = windows();
    if (shown.empty()) return {};
    for (const auto& row : shown[0].rows) {
      // index, image, selected, name, model, connection, ...
      if (row.size() > 5 && row[5] == port) return row;
    }
    return {};
  }
  std::vector<std::string> genericPrinterRow() const { return rowOf("LPT5:"); }
  bool showsTheGenericPrinter() const { return !genericPrinterRow().empty(); }

  static int endWithSigterm(ChildProcess& program) {
    program.kill(SIGTERM);
    return program.waitExit();
  }

  fs::path snapshot_;
  std::unique_ptr<ChildProcess> sim_;
};

TEST_F(WrenfldSmoke, ShowsThePrintersAFamilyClaimsAndShutsDownInOrder) {
  ChildProcess wrenfld("wrenfld");
  ASSERT_TRUE(eventually([&] { return showsTheGenericPrinter(); }, 60000));
  // The model rule names only printers of family key 0; the generic
  // family's key is 0xFFFFFFFF, so its model cell stays empty.
  EXPECT_EQ(genericPrinterRow().at(4), "");
  auto shown = windows();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].className, "WrenfieldMainFrame");
  EXPECT_EQ(shown[0].title, "Wrenfield Printer Utility");
  ASSERT_EQ(shown[0].panes.size(), 2u);
  EXPECT_EQ(shown[0].panes[1], std::to_string(shown[0].rows.size()) + " printer(s)");
  const int status = endWithSigterm(wrenfld);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  // The slot was freed: a new process becomes the primary and finds the printer.
  fs::remove(snapshot_);
  ChildProcess again("wrenfld");
  EXPECT_TRUE(eventually([&] { return showsTheGenericPrinter(); }, 60000));
  const int second = endWithSigterm(again);
  EXPECT_TRUE(WIFEXITED(second) && WEXITSTATUS(second) == 0) << second;
}

// The peer world beside the local printers: every printer another computer
// shares that a family claims gets its row; the one LPT2 is redirected to
// shows by that port.
TEST_F(WrenfldSmoke, ShowsThePrintersPeersShare) {
  ::setenv("WRENFIELD_SCENARIO", WF_PEER_SCENARIO, 1);
  ChildProcess peers("wf-peer-sim", std::vector<std::string>{WF_PEER_SCENARIO});
  ASSERT_EQ(peers.readLine(), "ready");
  ChildProcess wrenfld("wrenfld");
  auto peerRows = [&] {
    std::vector<std::string> names;
    auto shown = windows();
    if (shown.empty()) return names;
    for (const auto& row : shown[0].rows) {
      for (const auto& field : row) {
        std::string folded = field;
        for (char& c : folded) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (folded.find("\\\\PEER") != std::string::npos) names.push_back(field);
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> expected = {"LPT2:  (\\\\peer1\\color2)", "\\\\PEER10\\INK",
                                             "\\\\PEER1\\LASER"};
  EXPECT_TRUE(eventually([&] { return peerRows() == expected; }, 60000))
      << ::testing::PrintToString(peerRows());
  const int status = endWithSigterm(wrenfld);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  peers.call("quit", 100);
  EXPECT_EQ(peers.waitExit(), 0);
  ::unsetenv("WRENFIELD_SCENARIO");
}

// The CorLink world beside the local printers: the printers behind the
// servers that a family claims get their rows, each with its adapter's node
// and nickname; the one LPT1 prints to shows by that port.
TEST_F(WrenfldSmoke, ShowsThePrintersBehindCorLinkServers) {
  ::setenv("WRENFIELD_SCENARIO", WF_CORLINK_WORLD, 1);
  ChildProcess servers("wf-corlink-sim", std::vector<std::string>{WF_CORLINK_WORLD});
  ASSERT_EQ(servers.readLine(), "ready");
  ChildProcess wrenfld("wrenfld");
  // Fields: index, image, selected, name, model, connection, status, adapter, node, -, nickname.
  auto byNickname = [&] {
    std::map<std::string, std::vector<std::string>> rows;
    auto shown = windows();
    if (!shown.empty())
      for (const auto& row : shown[0].rows)
        if (row.size() > 10 && (row[10] == "VIREO1" || row[10] == "VIREO2")) rows[row[10]] = row;
    return rows;
  };
  ASSERT_TRUE(eventually([&] { return byNickname().size() == 2; }, 60000));
  auto rows = byNickname();
  EXPECT_EQ(rows["VIREO1"][3], "Vireo 10");
  EXPECT_EQ(rows["VIREO1"][5], "LPT1:  (\\\\SRV1\\Q_VIREO)");
  EXPECT_EQ(rows["VIREO1"][8], "0000C0010203");
  EXPECT_EQ(rows["VIREO2"][8], "0000C0010203");
  EXPECT_EQ(rows["VIREO2"][5], "") << "no local port prints there";
  const int status = endWithSigterm(wrenfld);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  servers.call("quit", 100);
  EXPECT_EQ(servers.waitExit(), 0);
  ::unsetenv("WRENFIELD_SCENARIO");
}

TEST_F(WrenfldSmoke, MeridianPrintersShowTheirFamilyModelsAndAlerts) {
  ChildProcess wrenfld("wrenfld");
  // The family's strings 40002 and 40007, 40006 with "+" for key 5.
  ASSERT_TRUE(eventually(
      [&] {
        return rowOf("LPT1:").size() > 4 && rowOf("LPT1:")[4] == "Corvane Vireo 16" &&
               rowOf("LPT6:").size() > 4 && rowOf("LPT6:")[4] == "Corvane Vireo 16 DX+";
      },
      60000))
      << "LPT1 " << (rowOf("LPT1:").size() > 4 ? rowOf("LPT1:")[4] : "") << ", LPT6 "
      << (rowOf("LPT6:").size() > 4 ? rowOf("LPT6:")[4] : "");
  EXPECT_EQ(rowOf("LPT1:").at(3), "Corvane Vireo 10");
  EXPECT_EQ(rowOf("LPT6:").at(3), "Corvane Vireo 10 Plus");
  EXPECT_EQ(rowOf("LPT1:").at(1), "image=5") << "the family's first image, behind the generic five";
  EXPECT_EQ(rowOf("LPT6:").at(1), "image=5");
  // The Tidewater printer names the maker: the family's string 50165.
  ASSERT_TRUE(eventually(
      [&] { return rowOf("LPT2:").size() > 4 && rowOf("LPT2:")[4] == "Corvane Pagecrest"; }, 60000))
      << "LPT2 " << (rowOf("LPT2:").size() > 4 ? rowOf("LPT2:")[4] : "");
  EXPECT_EQ(rowOf("LPT2:").at(1), "image=10") << "behind the generic family's and Vireo's five";
  // The Keystone printer names the maker: the family's string 49000, behind Tidewater's five.
  ASSERT_TRUE(
      eventually([&] { return rowOf("LPT3:").size() > 4 && rowOf("LPT3:")[4] == "Corvane Vireo N"; }, 60000))
      << "LPT3 " << (rowOf("LPT3:").size() > 4 ? rowOf("LPT3:")[4] : "");
  EXPECT_EQ(rowOf("LPT3:").at(1), "image=15");
  // The Halcyon printer: the family's string 45000, behind Keystone's five.
  ASSERT_TRUE(
      eventually([&] { return rowOf("LPT4:").size() > 4 && rowOf("LPT4:")[4] == "Corvane Vireo C"; }, 60000))
      << "LPT4 " << (rowOf("LPT4:").size() > 4 ? rowOf("LPT4:")[4] : "");
  EXPECT_EQ(rowOf("LPT4:").at(1), "image=20");
  ASSERT_TRUE(eventually([&] { return showsTheGenericPrinter(); }, 60000));
  auto shown = windows();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].rows.size(), 6u);
  EXPECT_EQ(shown[0].panes[1], "6 printer(s)");

  // A family intervention (6137, the family's string 40008) on LPT1 shows in
  // its row with the hard-error image; cleared, the row is as before.
  const std::vector<std::string> before = rowOf("LPT1:");
  ASSERT_GT(before.size(), 6u);
  ASSERT_EQ(sim_->call("LPT1.alert 6 = 01 01 FF 00"), "ok");
  // Sent once the program captured the printer's interventions.
  ASSERT_TRUE(eventually([&] { return sim_->call("LPT1.raise-status = 0x10") == "ok"; }, 60000));
  std::vector<std::string> raised;
  ASSERT_TRUE(eventually(
      [&] {
        raised = rowOf("LPT1:");
        return raised.size() > 6 && raised[6] == "Short Paper Error" && raised[1] == "image=7";
      },
      60000))
      << (raised.size() > 6 ? raised[1] + " " + raised[6] : "no row");
  EXPECT_EQ(rowOf("LPT6:").at(1), "image=5") << "the other Meridian printer stays as it was";

  ASSERT_EQ(sim_->call("LPT1.clear-alert 6 = 1"), "ok");
  ASSERT_EQ(sim_->call("LPT1.raise-status = 0"), "ok");
  std::vector<std::string> cleared;
  EXPECT_TRUE(eventually(
      [&] {
        cleared = rowOf("LPT1:");
        return cleared.size() > 6 && cleared[6] == before[6] && cleared[1] == before[1];
      },
      60000))
      << (cleared.size() > 6 ? cleared[1] + " " + cleared[6] : "no row");

  const int status = endWithSigterm(wrenfld);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Whether `picture` shows `button` somewhere in its top rows: every pixel of
// the button but its clear ones and its face colour (which show the bar
// through) in place.
bool showsButton(const QImage& picture, const QImage& button) {
  const QRgb face = qRgb(192, 192, 192);
  for (int top = 0; top + button.height() <= std::min(picture.height(), 120); ++top)
    for (int left = 0; left + button.width() <= picture.width(); ++left) {
      bool same = true;
      for (int y = 0; same && y < button.height(); ++y)
        for (int x = 0; same && x < button.width(); ++x) {
          const QRgb pixel = button.pixel(x, y);
          same = qAlpha(pixel) == 0 || pixel == face || picture.pixel(left + x, top + y) == pixel;
        }
      if (same) return true;
    }
  return false;
}

// The main window's toolbar shows the five pictures of the main program's
// strip, though the generic family's library, with a bitmap of the same
// number, joins the resource chain before the program's own.
TEST_F(WrenfldSmoke, TheToolbarShowsTheFivePicturesOfTheProgramsStrip) {
  const fs::path pictures = wf::testing::testDataRoot() / "pictures";
  fs::create_directories(pictures);
  ::setenv("WRENFIELD_UI_PICTURES", pictures.c_str(), 1);
  ChildProcess wrenfld("wrenfld");
  ::unsetenv("WRENFIELD_UI_PICTURES");
  ASSERT_TRUE(eventually([&] { return windows().size() == 1; }, 60000)) << snapshotText();
  QImage window;
  ASSERT_TRUE(eventually(
      [&] { return window.load(QString::fromStdString((pictures / "frame1.png").string())); }, 60000));
  window = window.convertToFormat(QImage::Format_RGB32);
  const QImage strip = QImage(WF_TOOLBAR_STRIP).convertToFormat(QImage::Format_ARGB32);
  constexpr int kWidth = 16, kHeight = 15;
  ASSERT_EQ(strip.size(), QSize(5 * kWidth, kHeight));
  for (int n = 0; n < 5; ++n)
    EXPECT_TRUE(showsButton(window, strip.copy(n * kWidth, 0, kWidth, kHeight))) << "picture " << n;
  const int status = endWithSigterm(wrenfld);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Without the program's resource library nothing of its own can show, not
// even the start failure's box: the library and why it cannot be used are
// said on standard error and in the log, and the start ends with 1. Another
// library in its place loads, but holds none of the program's texts.
// One cut short is refused before it is mapped.
TEST_F(WrenfldSmoke, AResourceLibraryThatDoesNotLoadIsNamedWithWhy) {
  const fs::path modules = wf::testing::testDataRoot() / "modules";
  fs::create_directories(modules);
  const fs::path library = modules / wf::moduleFileName("WFRESDLL.DLL");
  const auto another = wf::findModuleFile("MRGUIDLL.DLL");
  ASSERT_TRUE(another);
  const auto own = wf::findModuleFile("WFRESDLL.DLL");
  ASSERT_TRUE(own);
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string why;
  };
  const Case cases[] = {
      {"garbage", [&] { std::ofstream(library, std::ios::trunc) << "not a library at all"; },
       "the resource library WFRESDLL.DLL cannot be loaded: cannot load " + library.string() + ": "},
      // A broken download: the loader would die of SIGBUS mapping it.
      {"cut short",
       [&] {
         fs::copy_file(*own, library, fs::copy_options::overwrite_existing);
         fs::resize_file(library, 20000);
       },
       "the resource library WFRESDLL.DLL cannot be loaded: cannot load " + library.string() +
           ": cut short at 20000 bytes: its segments end at byte "},
      {"another module's resources",
       [&] { fs::copy_file(*another, library, fs::copy_options::overwrite_existing); },
       "the resource library WFRESDLL.DLL is not the program's: " + library.string() + " has no text 50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    ::setenv("WRENFIELD_MODULE_PATH", modules.c_str(), 1);
    expectStartToFail(wf::moduleDirectory() / "wrenfld", c.why);
    ::unsetenv("WRENFIELD_MODULE_PATH");
  }
}

// The printer library WFPRTGUI, which wrenfld links, loads its resource
// library WFGUIDLL as the program is loaded, before anything can be shown.
// One cut short (refused before it is mapped) or missing is told as any
// start failure: named with why on standard error and in the log, the
// start-up box shown, and the start ends 1. Each runs from an installation
// of its own: the build's files behind links, wrenfld itself linked hard, so
// that it looks for its modules there.
TEST_F(WrenfldSmoke, ALinkedLibraryCutShortOrMissingIsNamedWithWhyAndEndsTheStart) {
  const fs::path built = wf::moduleDirectory();
  const fs::path install = wf::testing::testDataRoot() / "install";
  fs::create_directories(install);
  for (const auto& entry : fs::directory_iterator(built)) {
    const fs::path name = entry.path().filename();
    if (name != "wrenfld" && name != "libwfguidll.so") fs::create_symlink(entry.path(), install / name);
  }
  std::error_code linked;
  fs::create_hard_link(built / "wrenfld", install / "wrenfld", linked);
  if (linked) fs::copy_file(built / "wrenfld", install / "wrenfld");
  std::ifstream in(built / "libwfguidll.so", std::ios::binary);
  const std::string whole{std::istreambuf_iterator<char>(in), {}};
  ASSERT_GT(whole.size(), 20000u);
  const fs::path library = install / "libwfguidll.so";
  const auto cutAt = [&](std::size_t size) {
    return "cannot load " + library.string() + ": cut short at " + std::to_string(size) + " bytes: its ";
  };
  struct Case {
    std::string what;
    std::optional<std::size_t> size;  // none: missing
    std::string why;
  };
  const Case cases[] = {
      {"cut to 1000 bytes", 1000, cutAt(1000)},
      {"cut to 20000 bytes", 20000, cutAt(20000)},
      {"cut to half", whole.size() / 2, cutAt(whole.size() / 2)},
      {"a byte short", whole.size() - 1,
       cutAt(whole.size() - 1) + "section headers end at byte " + std::to_string(whole.size())},
      {"missing", std::nullopt, "no file for WFGUIDLL.DLL"},
  };
  const fs::path answers = wf::testing::testDataRoot() / "ui.answers";
  std::ofstream(answers) << "box: 1\n";
  ::setenv("WRENFIELD_UI_ANSWERS", answers.c_str(), 1);
  const std::string told =
      "the printer library WFPRTGUI.DLL cannot start: its resource library WFGUIDLL.DLL cannot be loaded: ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(library);
    if (c.size) std::ofstream(library, std::ios::binary) << whole.substr(0, *c.size);
    fs::remove(snapshot_);
    expectStartToFail(install / "wrenfld", told + c.why);
    EXPECT_NE(snapshotText().find("box\tWrenfield\tWrenfield was unable to initialize properly.  " + told + c.why),
              std::string::npos)
        << snapshotText();
  }
}

TEST_F(WrenfldSmoke, ASecondStartHandsItsWindowNameOver) {
  // A window of a new name asks for its filter first: Cancel.
  const fs::path answers = wf::testing::testDataRoot() / "ui.answers";
  std::ofstream(answers) << "151: click 2\n";
  ::setenv("WRENFIELD_UI_ANSWERS", answers.c_str(), 1);
  ChildProcess first("wrenfld");
  ASSERT_TRUE(eventually([&] { return windows().size() == 1; }, 60000));
  ChildProcess other("wrenfld", {"Other"});
  const int handedOver = other.waitExit();
  EXPECT_TRUE(WIFEXITED(handedOver) && WEXITSTATUS(handedOver) == 0) << handedOver;
  ASSERT_TRUE(eventually([&] { return windows().size() == 2; }, 30000));
  std::vector<std::string> titles;
  for (const auto& window : windows()) titles.push_back(window.title);
  EXPECT_NE(std::find(titles.begin(), titles.end(), "Other"), titles.end());
  // Started bare, a second process only restores the existing window.
  ChildProcess bare("wrenfld");
  bare.waitExit();
  EXPECT_EQ(windows().size(), 2u);
  const int status = endWithSigterm(first);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(Wrenfld, TheProgramCarriesItsVersionRecord) {
  const wf::VersionRead read = wf::readVersionInfo(wf::moduleDirectory() / "wrenfld");
  ASSERT_EQ(read.status, wf::VersionStatus::Found);
  ASSERT_NE(read.info.value("FileVersion"), nullptr);
  EXPECT_FALSE(read.info.value("FileVersion")->empty());
}

TEST_F(WrenfldSmoke, TheSplashStandsCentredUntilItHandsOverToTheFirstWindow) {
  // At the real pace the splash stays 7 s, longer than the start-up, so the
  // first snapshot still shows it.
  ::setenv("WRENFIELD_TIME_SCALE", "1", 1);
  // The second window's name is new, so its filter dialog comes first: Cancel.
  const fs::path answers = wf::testing::testDataRoot() / "ui.answers";
  std::ofstream(answers) << "151: click 2\n";
  ::setenv("WRENFIELD_UI_ANSWERS", answers.c_str(), 1);
  ChildProcess wrenfld("wrenfld");
  // The splash shows while the broker registration still runs: the first
  // window comes behind it.
  ASSERT_TRUE(eventually([&] { return !linesOf("toplevel").empty() && !windows().empty(); }, 60000));
  const auto screen = linesOf("screen");
  const auto splash = linesOf("toplevel");
  ASSERT_EQ(screen.size(), 1u);
  ASSERT_EQ(splash.size(), 1u);
  const int width = std::stoi(screen[0].at(0).substr(6));
  const int height = std::stoi(screen[0].at(1).substr(7));
  EXPECT_EQ(std::vector<std::string>(splash[0].begin() + 2, splash[0].end()),
            (std::vector<std::string>{"x=" + std::to_string((width - 550) / 2),
                                      "y=" + std::to_string((height - 225) / 2), "width=550", "height=225",
                                      "frameless=1"}));
  auto shown = windows();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].state, "hidden") << "the first window waits for the splash";

  ASSERT_TRUE(eventually(
      [&] {
        auto now = windows();
        return linesOf("toplevel").empty() && now.size() == 1 && now[0].state == "normal";
      },
      60000));
  // The splash is over: a window made from now on shows itself.
  ChildProcess other("wrenfld", {"Other"});
  other.waitExit();
  EXPECT_TRUE(eventually(
      [&] {
        auto now = windows();
        return now.size() == 2 && now[0].state == "normal" && now[1].state == "normal";
      },
      30000));
}

// A paper jam on the generic printer shows in its row and flashes the
// window's icon while it lasts; cleared, both come back.
TEST_F(WrenfldSmoke, APaperJamShowsAndFlashesWhileItLasts) {
  wf::HKEY settings = nullptr;
  ASSERT_EQ(wf::RegCreateKeyExA(wf::HKEY_CURRENT_USER, "Software\\Corvane\\Wrenfield\\1.0\\Settings", 0,
                                nullptr, 0, wf::KEY_ALL_ACCESS, nullptr, &settings, nullptr),
            wf::ERROR_SUCCESS);
  const wf::DWORD flags = 0x10F0 | 0x4;  // the defaults and FlashIcon
  wf::RegSetValueExA(settings, "globalflags", 0, wf::REG_DWORD, reinterpret_cast<const wf::BYTE*>(&flags), 4);
  wf::RegCloseKey(settings);

  ChildProcess wrenfld("wrenfld");
  ASSERT_TRUE(eventually([&] { return genericPrinterRow().size() > 6; }, 60000));
  const std::vector<std::string> before = genericPrinterRow();
  ASSERT_EQ(sim_->call("LPT5.alert 5 = 01 FF 01 00"), "ok");
  // Sent once the program captured the printer's alerts.
  ASSERT_TRUE(eventually([&] { return sim_->call("LPT5.raise-status = 0x4") == "ok"; }, 60000));
  std::vector<std::string> jammed;
  ASSERT_TRUE(eventually(
      [&] {
        jammed = genericPrinterRow();
        // The status text and the hard-error image.
        return jammed.size() > 6 && jammed[6].find("Paper Jam") != std::string::npos &&
               jammed[1] != before[1];
      },
      60000));
  // The window's icon alternates while the jam lasts.
  EXPECT_TRUE(eventually([&] { return !windows().empty() && windows()[0].icon == "icon=132"; }, 30000));
  EXPECT_TRUE(eventually([&] { return !windows().empty() && windows()[0].icon == "icon=102"; }, 30000));
  EXPECT_TRUE(eventually([&] { return !windows().empty() && windows()[0].icon == "icon=132"; }, 30000));

  ASSERT_EQ(sim_->call("LPT5.clear-alert 5 = 1"), "ok");
  ASSERT_EQ(sim_->call("LPT5.raise-status = 0x4"), "ok");
  EXPECT_TRUE(eventually(
      [&] {
        const auto row = genericPrinterRow();
        return row.size() > 6 && row[6] == before[6] && row[1] == before[1] &&
               windows()[0].icon == "icon=102";
      },
      60000));
  const int status = endWithSigterm(wrenfld);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A window saved at an earlier close, opened by its name as its shortcut
// does: title, view, columns, filter and its own printers come back; a
// printer whose port is gone stays away without ghosts (app_tests show the
// ghost it becomes with them).
TEST_F(WrenfldSmoke, ASavedWindowOpensWithItsOwnPrinters) {
  const std::string app = "Software\\Corvane\\Wrenfield\\1.0\\";
  auto set = [&](const std::string& key, const char* name, wf::DWORD type, const void* data, wf::DWORD size) {
    wf::HKEY handle = nullptr;
    ASSERT_EQ(wf::RegCreateKeyExA(wf::HKEY_CURRENT_USER, (app + key).c_str(), 0, nullptr, 0,
                                  wf::KEY_ALL_ACCESS, nullptr, &handle, nullptr),
              wf::ERROR_SUCCESS);
    wf::RegSetValueExA(handle, name, 0, type, static_cast<const wf::BYTE*>(data), size);
    wf::RegCloseKey(handle);
  };
  auto number = [&](const std::string& key, const char* name, wf::DWORD value) {
    set(key, name, wf::REG_DWORD, &value, 4);
  };
  auto text = [&](const std::string& key, const char* name, const std::string& value) {
    set(key, name, wf::REG_SZ, value.c_str(), static_cast<wf::DWORD>(value.size() + 1));
  };
  number("Settings", "globalflags", 0x0070);  // the defaults without start-up enumeration and ghosts
  text("WFWindows\\Lab", "caption", "Lab printers");
  number("WFWindows\\Lab", "sortcol", 2);
  number("WFWindows\\Lab", "viewstate", 1);
  number("WFWindows\\Lab", "saveprinters", 1);
  number("WFWindows\\Lab", "modelcolumn", 0);  // hidden
  number("WFWindows\\Lab", "connectcol", 123);
  number("WFWindows\\Lab\\filter", "OffOn", 0xFB);
  text("WFWindows\\Lab\\printers\\     0", "localport", "LPT5");
  text("WFWindows\\Lab\\printers\\     1", "localport", "LPT9");

  ChildProcess lab("wrenfld", {"Lab"});
  std::vector<std::string> ports;
  ASSERT_TRUE(eventually(
      [&] {
        const auto shown = windows();
        if (shown.size() != 1 || shown[0].title != "Lab printers") return false;
        ports.clear();
        for (const auto& row : shown[0].rows)
          if (row.size() > 5) ports.push_back(row[5]);
        // Asked for and answered: no enumeration left.
        return ports == std::vector<std::string>{"LPT5"} && !shown[0].panes.empty() &&
               shown[0].panes[0] == "Ready";
      },
      60000))
      << ports.size();
  const Window window = windows()[0];
  EXPECT_EQ(window.listMode, "mode=1");
  ASSERT_GT(window.widths.size(), 2u);
  EXPECT_EQ(window.widths[1], "0");
  EXPECT_EQ(window.widths[2], "123");
  const int status = endWithSigterm(lab);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A first window of a new name asks for its filter before it shows; the
// answer decides which of the printers it takes.
TEST_F(WrenfldSmoke, ANewlyNamedWindowShowsWhatItsFilterLets) {
  const fs::path answers = wf::testing::testDataRoot() / "ui.answers";
  std::ofstream(answers) << "151: text 1043 7301*; click 1\n";
  ::setenv("WRENFIELD_UI_ANSWERS", answers.c_str(), 1);
  ChildProcess lab("wrenfld", {"Lab"});
  std::vector<std::string> names;
  EXPECT_TRUE(eventually(
      [&] {
        const auto shown = windows();
        if (shown.size() != 1 || shown[0].title != "Lab" || shown[0].panes.empty() ||
            shown[0].panes[0] != "Ready")
          return false;
        names.clear();
        for (const auto& row : shown[0].rows)
          if (row.size() > 3) names.push_back(row[3]);
        return names == std::vector<std::string>{"7301 plus"};
      },
      60000))
      << names.size() << "\n"
      << snapshotText();
  const int status = endWithSigterm(lab);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace

// Job statistics tracked by default and a file named in the settings: a
// job another application prints on LPT1 lands as one job line, and the
// file is complete after SIGTERM.
TEST_F(WrenfldSmoke, APrintedJobBecomesOneLineOfTheJobStatisticsFile) {
  const fs::path file = wf::testing::testDataRoot() / "jobs.csv";
  wf::HKEY settings = nullptr;
  ASSERT_EQ(wf::RegCreateKeyExA(wf::HKEY_CURRENT_USER, "Software\\Corvane\\Wrenfield\\1.0\\Settings", 0,
                                nullptr, 0, wf::KEY_ALL_ACCESS, nullptr, &settings, nullptr),
            wf::ERROR_SUCCESS);
  const wf::DWORD flags = 0x10F0 | 0x400;  // the defaults and JSTracking
  wf::RegSetValueExA(settings, "globalflags", 0, wf::REG_DWORD, reinterpret_cast<const wf::BYTE*>(&flags), 4);
  const std::string name = file.string();
  wf::RegSetValueExA(settings, "jsfilename", 0, wf::REG_SZ, reinterpret_cast<const wf::BYTE*>(name.c_str()),
                     static_cast<wf::DWORD>(name.size() + 1));
  wf::RegCloseKey(settings);
  ASSERT_EQ(sim_->call("LPT1.job-source = 3"), "ok");
  ASSERT_EQ(sim_->call("LPT1.job-seconds = 42"), "ok");

  ChildProcess wrenfld("wrenfld");
  // Tracking captured the job statistics class of the Meridian on LPT1: a
  // report of no sheets is sent once it has, and comes back as a line.
  ASSERT_TRUE(eventually([&] { return !rowOf("LPT1:").empty(); }, 60000));
  ASSERT_TRUE(eventually(
      [&] { return sim_->call("LPT1.raise-alert = 03 01 00 00 00 00 00 00 00 00 00 00 00") == "ok"; },
      60000));
  auto contents = [&] {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // The other Meridian (LPT6) reports its own first line whenever it is
  // ready, before or after LPT1's: only LPT1's lines are counted.
  auto linesOfLpt1 = [](const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("LPT1:,")) lines.push_back(line + '\n');
    return lines;
  };
  ASSERT_TRUE(eventually([&] { return !linesOfLpt1(contents()).empty(); }, 30000)) << contents();
  const std::size_t before = contents().size();

  wf::testing::EndToEndChild printing;
  ASSERT_GT(printing.registerApp(), 0);
  const auto listed = printing.enumerate(BCE_NET_LOCAL);
  ASSERT_FALSE(listed.handles.empty());
  const std::string uel = "\x1B%-12345X";
  const std::string job = uel + "@PJL JOB NAME=\"report\"\r\n@PJL ENTER LANGUAGE=PCL\r\none\ftwo\fthree\f" +
                          uel + "@PJL EOJ\r\n" + uel;
  // The handles in port order: LPT1 first.
  EXPECT_EQ(printing.startDoc(listed.handles[0]), BCE_OK);
  EXPECT_EQ(printing.writeBytes(listed.handles[0], job).result, BCE_OK);
  ASSERT_TRUE(eventually([&] { return contents().find(",,,report,") != std::string::npos; }, 30000))
      << contents();
  printing.unregisterApp();

  const int status = endWithSigterm(wrenfld);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string written = contents().substr(before);
  const auto jobLines = linesOfLpt1(written);
  ASSERT_EQ(jobLines.size(), 1u) << written;
  EXPECT_TRUE(jobLines[0].ends_with(",,,report,,,,,,\r\n")) << written;
  EXPECT_TRUE(written.ends_with("\r\n")) << "the file ends with a whole line\n" << written;
}

namespace {

constexpr std::uint32_t kCommandMessage = 0x0111;  // WM_COMMAND
constexpr wf::WParam kAboutCommand = 57664;
constexpr wf::WParam kCancel = 2;

// The titles of the dialogs and boxes the program shows now.
std::vector<std::string> dialogTitles(const std::vector<std::vector<std::string>>& toplevels) {
  std::vector<std::string> titles;
  for (const auto& line : toplevels)
    if (line.size() > 1 && line[0] == "#32770" && !line[1].empty()) titles.push_back(line[1]);
  return titles;
}

// Ended, without reaping it, so waitExit still reads its status.
bool hasEnded(const ChildProcess& program) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(program.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == program.pid();
}

class WrenfldShutdown : public WrenfldSmoke {
 protected:
  std::vector<std::string> dialogs() const { return dialogTitles(linesOf("toplevel")); }
  bool shows(const std::string& title) const {
    const auto now = dialogs();
    return std::find(now.begin(), now.end(), title) != now.end();
  }
  // SIGTERM, then an exit within the shutdown's own steps (five paced
  // pauses) and a margin for a loaded machine: a modal loop that kept the
  // program alive would take the whole bound.
  void endsInOrderOnSigterm(ChildProcess& program) {
    // Not ChildProcess::kill: that waits for the end without a bound.
    ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
    EXPECT_TRUE(eventually([&] { return hasEnded(program); }, 50000)) << "still running after SIGTERM";
    const int status = program.waitExit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  // `program` of the build, its standard error going to the file `said`.
  static ChildProcess withStderrIn(const char* program, const fs::path& said, std::vector<std::string> args) {
    args.insert(args.begin(), {"-c", "exec \"$0\" \"$@\" 2>\"$WF_SAID\"", (wf::moduleDirectory() / program).string()});
    ::setenv("WF_SAID", said.c_str(), 1);
    ChildProcess started("/bin/sh", args);
    ::unsetenv("WF_SAID");
    return started;
  }
  // A first start on a loaded machine takes long.
  bool oneWindowShowsPrinters() const {
    return eventually(
        [&] {
          const auto shown = windows();
          return shown.size() == 1 && !shown[0].rows.empty();
        },
        600'000);
  }
  static std::string textOf(const fs::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(WrenfldShutdown, SigtermEndsItWhateverModalBoxOrDialogIsOpen) {
  struct Case {
    const char* what;
    const char* shown;  // the dialog's or box's title
    bool refusedRoot;   // the registry box at start-up
    std::vector<std::string> secondStart;
    bool about;
  };
  const Case cases[] = {
      {"About", "About Wrenfield", false, {}, true},
      {"the filter dialog of a second start's window", "Filter Printers", false, {"Other"}, false},
      {"the registry box of a refused data root", "Error", true, {}, false},
  };
  const std::string root = ::getenv("WRENFIELD_ROOT");
  // A box waits for its answer only where one may come: an answers file, here without one for it.
  const fs::path answers = wf::testing::testDataRoot() / "ui.answers";
  std::ofstream{answers};
  ::setenv("WRENFIELD_UI_ANSWERS", answers.c_str(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(snapshot_);
    const fs::path refused = wf::testing::testDataRoot() / "refused";
    if (c.refusedRoot) {
      fs::create_directories(refused);
      ::chmod(refused.c_str(), 0755);
      ::setenv("WRENFIELD_ROOT", refused.c_str(), 1);
    }
    ChildProcess wrenfld("wrenfld");
    ::setenv("WRENFIELD_ROOT", root.c_str(), 1);
    if (!c.refusedRoot) {
      ASSERT_TRUE(eventually([&] { return windows().size() == 1; }, 60000));
    }
    if (c.about) {
      const wf::Hwnd frame = wf::findWindow("WrenfieldMainFrame");
      ASSERT_NE(frame, 0u);
      ASSERT_TRUE(wf::postMessage(frame, kCommandMessage, kAboutCommand, 0));
    }
    if (!c.secondStart.empty()) {
      ChildProcess second("wrenfld", c.secondStart);
      second.waitExit();
    }
    ASSERT_TRUE(eventually([&] { return shows(c.shown); }, 60000)) << dialogs().size();
    endsInOrderOnSigterm(wrenfld);
  }
}

// Offscreen, the first start with a new window name asks for its filter
// before any window runs its loop: the dialog is in the snapshot all the
// same, and SIGTERM ends the program in order.
TEST_F(WrenfldShutdown, TheFilterDialogOfAFirstStartsNewWindowIsInTheSnapshot) {
  ChildProcess wrenfld("wrenfld", {"Fresh"});
  ASSERT_TRUE(eventually([&] { return shows("Filter Printers"); }, 60000)) << snapshotText();
  endsInOrderOnSigterm(wrenfld);
}

// Second starts hand their names over and end while the first still shows
// the first name's filter dialog; the windows open in turn, one dialog at a
// time, each after the dialog before it was answered.
TEST_F(WrenfldShutdown, SecondStartsEndAtOnceAndTheirWindowsOpenOneDialogAtATime) {
  ChildProcess first("wrenfld");
  ASSERT_TRUE(eventually([&] { return windows().size() == 1 && linesOf("toplevel").empty(); }, 60000));
  auto titles = [&] {
    std::vector<std::string> names;
    for (const auto& window : windows()) names.push_back(window.title);
    return names;
  };
  const std::vector<std::string> names = {"A", "B", "C"};
  for (const std::string& name : names) {
    ChildProcess second("wrenfld", {name});
    const int status = second.waitExit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << " " << status;
    ASSERT_TRUE(eventually([&] { return shows("Filter Printers"); }, 60000)) << name;
  }
  // All three ended while A's dialog is open: one dialog, and only A's
  // window is made (it waits, hidden, for its filter).
  EXPECT_EQ(dialogs(), std::vector<std::string>{"Filter Printers"});
  std::vector<std::string> expected = {titles().at(0), "A"};
  EXPECT_EQ(titles(), expected);
  for (size_t answered = 0; answered < names.size(); ++answered) {
    const wf::Hwnd dialog = wf::findWindow("#32770");
    ASSERT_NE(dialog, 0u) << names[answered];
    ASSERT_TRUE(wf::postMessage(dialog, kCommandMessage, kCancel, 0)) << names[answered];
    // The next name's window comes only now, with its own dialog.
    if (answered + 1 < names.size()) expected.push_back(names[answered + 1]);
    ASSERT_TRUE(eventually([&] { return titles() == expected; }, 60000))
        << names[answered] << ": " << titles().size();
    EXPECT_LE(dialogs().size(), 1u) << "dialogs nest after " << names[answered];
  }
  EXPECT_TRUE(eventually([&] { return dialogs().empty(); }, 30000));
  endsInOrderOnSigterm(first);
}

}  // namespace

namespace {

// A helper registered with the broker is its primary and wrenfld its
// secondary; the helper ends once the window is full, however long that
// took. The window says at once that nothing is watched, takes the
// primary's place without a restart and shows a paper jam again.
TEST_F(WrenfldSmoke, APrimaryThatEndsIsReplacedAndAlertsReachTheWindowAgain) {
  // At the real pace: a loaded machine missed a fifth of the printers' reply
  // wait after the takeover, and the printer's bidi went off.
  ::setenv("WRENFIELD_TIME_SCALE", "1", 1);
  wf::testing::EndToEndChild primary;
  ASSERT_EQ(primary.registerApp(), 0);
  ChildProcess wrenfld("wrenfld");
  ASSERT_TRUE(everyPrinterShown());
  ASSERT_TRUE(eventually([&] {
    const auto row = genericPrinterRow();
    return row.size() > 6 && row[6] == "Ready";
  })) << snapshotText();

  const std::size_t earlierEntries = logEntries().size();
  primary.unregisterApp();
  primary.quit();
  EXPECT_TRUE(WIFEXITED(primary.process().waitExit()));
  // The loss shows until the window holds the printers again. On a busy
  // machine the new primary can find them before the window is next idle,
  // so the loss is never drawn; the log then shows the recovery ran (the
  // words themselves are checked in the application's own end-to-end case).
  bool lossShown = false;
  std::vector<std::string> statuses;
  const auto recoveryLogged = [&] {
    const auto entries = logEntries();
    const auto gone = std::find(entries.begin() + std::min(earlierEntries, entries.size()), entries.end(),
                                "The printer service's primary went away: registering again");
    return std::find_if(gone, entries.end(), [](const std::string& e) {
             return e.rfind("Registered again as application", 0) == 0;
           }) != entries.end();
  };
  EXPECT_TRUE(eventually(
      [&] {
        const auto shown = windows();
        if (shown.size() != 1 || shown[0].panes.empty() || shown[0].rows.empty()) return false;
        statuses.clear();
        for (const auto& row : shown[0].rows) statuses.push_back(row.size() > 6 ? row[6] : "");
        const auto all = [&](const char* status) {
          return std::all_of(statuses.begin(), statuses.end(), [&](const std::string& s) { return s == status; });
        };
        lossShown = shown[0].panes[0].find("not being watched") != std::string::npos && all("Not being watched");
        return lossShown || (all("Ready") && recoveryLogged());
      },
      25000))
      << (statuses.empty() ? "no rows" : statuses[0]) << "\n" << ::testing::PrintToString(logEntries());

  // Registered again and enumerated again: every printer is back and a
  // program started now registers with the new primary and reaches them.
  EXPECT_TRUE(eventually(
      [&] {
        const auto row = genericPrinterRow();
        return row.size() > 6 && row[6] == "Ready";
      },
      60000));
  ChildProcess lister("wf-printers");
  std::string listed;
  do listed = lister.readLine();
  while (listed.rfind("local enumeration", 0) != 0 && listed.rfind("err", 0) != 0);
  EXPECT_EQ(listed, "local enumeration: result 0, 6 printer(s)");
  EXPECT_EQ(lister.waitExit(), 0);

  // A paper jam reaches the window again. The printer still sends the
  // class the old primary enabled, so it is raised again until the window
  // has captured it anew and shows it.
  ASSERT_EQ(sim_->call("LPT5.alert 5 = 01 FF 01 00"), "ok");
  auto lastRaise = std::chrono::steady_clock::time_point{};
  std::string raised;  // the printer's answer to the last raise
  std::vector<std::string> jammed;
  EXPECT_TRUE(eventually(
      [&] {
        if (std::chrono::steady_clock::now() - lastRaise > std::chrono::milliseconds(300)) {
          raised = sim_->call("LPT5.raise-status = 0x4");
          lastRaise = std::chrono::steady_clock::now();
        }
        jammed = genericPrinterRow();
        return jammed.size() > 6 && jammed[6].find("Paper Jam") != std::string::npos;
      },
      60000))
      << (jammed.size() > 6 ? jammed[6] : "no row") << ", the last raise: " << raised << "\n"
      << ::testing::PrintToString(logEntries()) << "\n"
      << snapshotText();
  // The enumeration that brings them back may still be adding rows.
  std::size_t rows = 0;
  EXPECT_TRUE(eventually(
      [&] {
        rows = windows().at(0).rows.size();
        return rows == 6u;
      },
      60000))
      << rows << " rows: every printer comes back";
  const int status = endWithSigterm(wrenfld);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace

namespace {

// The primary is killed; a paper jam begins while nobody holds the printers
// and still stands. The window shows the loss, takes the primary's place
// and, holding the printers again, reads their status afresh: the jam shows
// without being raised again.
TEST_F(WrenfldSmoke, AJamThatBeganWhileNoPrimaryHeldThePrintersShowsOnceTheWindowTakesOver) {
  ChildProcess watcher("wf-printers", {"--watch", "100"});
  std::string line;
  do line = watcher.readLine();
  while (line.rfind("watching alerts", 0) != 0 && line.rfind("err", 0) != 0);
  ASSERT_EQ(line.rfind("watching alerts", 0), 0u) << line;
  ChildProcess wrenfld("wrenfld");
  ASSERT_TRUE(everyPrinterShown());
  ASSERT_EQ(genericPrinterRow().at(6), "Ready");

  // Held still while the primary dies and the jam begins, the window cannot
  // take over first: the printer sends the jam to nobody.
  ASSERT_EQ(::kill(wrenfld.pid(), SIGSTOP), 0);
  watcher.kill(SIGKILL);
  ASSERT_EQ(sim_->call("LPT5.alert 5 = 01 FF 01 00"), "ok");
  ASSERT_EQ(sim_->call("LPT5.status = 00 02 00"), "ok");
  EXPECT_EQ(sim_->call("LPT5.raise-status = 0x4"), "err not sent: no host, or the class is not enabled");
  ASSERT_EQ(::kill(wrenfld.pid(), SIGCONT), 0);

  bool lossShown = false;
  std::vector<std::string> row;
  EXPECT_TRUE(eventually(
      [&] {
        const auto shown = windows();
        if (shown.size() == 1 && !shown[0].panes.empty() &&
            shown[0].panes[0].find("not being watched") != std::string::npos)
          lossShown = true;
        row = genericPrinterRow();
        return row.size() > 6 && row[6].find("Paper Jam") != std::string::npos;
      },
      60000))
      << (row.size() > 6 ? row[6] : "no row") << "\n" << snapshotText();
  EXPECT_TRUE(lossShown) << "the loss was not shown before the jam";
  const int status = endWithSigterm(wrenfld);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace

namespace {

// wrenfld and four wf-printers started at the same moment, again and again:
// whichever becomes the primary and leaves, the window ends with every
// printer, and SIGTERM ends it in order.
TEST_F(WrenfldShutdown, FiveProgramsAtOnceLeaveTheWindowWithEveryPrinter) {
  // The window walks again whenever a primary leaves: five programs under
  // ThreadSanitizer on a loaded machine were still walking after two
  // minutes. Five minutes of real time at this fixture's fifth.
  constexpr std::uint32_t kEveryPrinterReady = 1'500'000;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove(snapshot_);
    std::vector<ChildProcess> programs;
    programs.emplace_back("wrenfld");
    for (int i = 0; i < 4; ++i) programs.emplace_back("wf-printers");
    // Each lists the printers and ends, one perhaps as the primary.
    for (size_t i = 1; i < programs.size(); ++i)
      ASSERT_TRUE(eventually([&] { return hasEnded(programs[i]); }, 60000)) << "wf-printers " << i;
    std::vector<std::string> ports;
    EXPECT_TRUE(eventually(
        [&] {
          const auto shown = windows();
          if (shown.size() != 1) return false;
          ports.clear();
          for (const auto& row : shown[0].rows)
            if (row.size() > 6 && row[6] == "Ready") ports.push_back(row[5]);
          std::sort(ports.begin(), ports.end());
          return ports == std::vector<std::string>{"LPT1:", "LPT2:", "LPT3:", "LPT4:", "LPT5:", "LPT6:"};
        },
        kEveryPrinterReady))
        << ports.size() << " printers ready\n"
        << snapshotText();
    endsInOrderOnSigterm(programs[0]);
  }
}

}  // namespace

namespace {

// wf-printers watching alerts as wrenfld's secondary: wrenfld, the primary,
// ends; wf-printers takes its place, captures its printers' alerts again
// and shows a paper jam raised afterwards, instead of watching nothing for
// the rest of its time.
TEST_F(WrenfldShutdown, AWatchingWfPrintersTakesThePlaceOfItsPrimaryAndWatchesOn) {
  ChildProcess wrenfld("wrenfld");
  ASSERT_TRUE(everyPrinterShown());
  ChildProcess watcher("wf-printers", {"--watch", "3000"});
  std::string line;
  do line = watcher.readLine();
  while (line.rfind("watching alerts", 0) != 0 && line.rfind("err", 0) != 0);
  ASSERT_EQ(line.rfind("watching alerts", 0), 0u) << line;
  endsInOrderOnSigterm(wrenfld);
  do line = watcher.readLine(60000);
  while (line != "capturing device-status alerts of printer 15: ok" && line.rfind("err", 0) != 0);
  ASSERT_EQ(line, "capturing device-status alerts of printer 15: ok") << "not watched again";
  ASSERT_EQ(sim_->call("LPT5.alert 5 = 01 FF 01 00"), "ok");
  // Until its capture reaches the printer the raise finds the class not enabled.
  EXPECT_TRUE(eventually([&] { return sim_->call("LPT5.raise-status = 0x4") == "ok"; }, 60000));
  do line = watcher.readLine(60000);
  while (line.rfind("alert from printer 15:", 0) != 0 && line.rfind("err", 0) != 0);
  EXPECT_EQ(line.rfind("alert from printer 15:", 0), 0u) << line;
  ASSERT_EQ(::kill(watcher.pid(), SIGTERM), 0);
  const int status = watcher.waitExit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM)
      << "it watched on until told to stop: " << status;
}

// The shared maps cut and given their size back, over and over for 15 s,
// while a primary, wrenfld and a watching wf-printers use them: none of
// them dies (a touch of a page cut away ended them with SIGBUS), and each
// says that the shared tables are not used.
// The broker's primary stopped (Ctrl-Z): its mailslot keeps its reader but
// answers nothing, and the alerts the closing windows release wait for it.
// SIGTERM still ends wrenfld in order, and the primary going on afterwards
// finds nothing of it left to crash.
TEST_F(WrenfldShutdown, SigtermEndsItInOrderWhileItsPrimaryIsStopped) {
  ChildProcess watcher("wf-printers", {"--watch", "3000"});
  std::string line;
  do line = watcher.readLine(60000);
  while (line.rfind("watching alerts", 0) != 0 && line.rfind("err", 0) != 0);
  ASSERT_EQ(line.rfind("watching alerts", 0), 0u) << line;
  ChildProcess wrenfld("wrenfld");
  ASSERT_TRUE(everyPrinterShown());
  ASSERT_EQ(::kill(watcher.pid(), SIGSTOP), 0);
  ASSERT_EQ(::kill(wrenfld.pid(), SIGTERM), 0);
  const bool ended = eventually([&] { return hasEnded(wrenfld); }, 50000);
  ASSERT_EQ(::kill(watcher.pid(), SIGCONT), 0);
  EXPECT_TRUE(ended) << "still running after SIGTERM while the primary was stopped";
  const int status = wrenfld.waitExit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  watcher.kill(SIGTERM);
}

// A wf-printers watching as the primary, stopped (Ctrl-Z): its mailslot
// keeps its reader but nobody answers a registration.
class WrenfldStartedUnderAStoppedPrimary : public WrenfldShutdown {
 protected:
  void SetUp() override {
    WrenfldShutdown::SetUp();
    watcher_ = std::make_unique<ChildProcess>("wf-printers", std::vector<std::string>{"--watch", "3000"});
    std::string line;
    do line = watcher_->readLine(60000);
    while (line.rfind("watching alerts", 0) != 0 && line.rfind("err", 0) != 0);
    ASSERT_EQ(line.rfind("watching alerts", 0), 0u) << line;
    ASSERT_EQ(::kill(watcher_->pid(), SIGSTOP), 0);
  }
  void TearDown() override {
    if (watcher_) {
      ::kill(watcher_->pid(), SIGCONT);
      watcher_->kill(SIGTERM);
    }
    WrenfldShutdown::TearDown();
  }
  std::unique_ptr<ChildProcess> watcher_;
};

// Told to end while it waits for the primary's answer to its registration,
// it ends at once and in order, as told, not as a failure.
TEST_F(WrenfldStartedUnderAStoppedPrimary, EndsWhenTold) {
  const fs::path said = wf::testing::testDataRoot() / "wrenfld.stderr";
  ChildProcess wrenfld = withStderrIn("wrenfld", said, {});
  // The splash shows while the start waits for the primary's answer.
  ASSERT_TRUE(eventually([&] { return !linesOf("toplevel").empty(); }, 60000)) << snapshotText();
  endsInOrderOnSigterm(wrenfld);
  const std::string text = textOf(said);
  EXPECT_EQ(text.find("unable to initialize"), std::string::npos) << text;
}

// Left alone, it gives up on the primary after its bound and says why on
// standard error, in the log and in its box, then ends with 1.
TEST_F(WrenfldStartedUnderAStoppedPrimary, SaysWhyWhenItGivesUp) {
  const fs::path said = wf::testing::testDataRoot() / "wrenfld.stderr";
  ChildProcess wrenfld = withStderrIn("wrenfld", said, {});
  // Its bound is real time (20 s): three minutes of it at the tests' pace.
  ASSERT_TRUE(eventually([&] { return hasEnded(wrenfld); }, 900000)) << "still waiting for the primary";
  const int status = wrenfld.waitExit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  const std::string why = "the broker's primary program did not answer the registration within 20 s";
  const std::string text = textOf(said);
  EXPECT_NE(text.find("wrenfld: " + why), std::string::npos) << text;
  const auto entries = logEntries();
  EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const std::string& e) { return e.starts_with(why); }))
      << ::testing::PrintToString(entries);
  EXPECT_NE(snapshotText().find("box\tWrenfield\tWrenfield was unable to initialize properly.  " + why),
            std::string::npos)
      << snapshotText();
}

TEST_F(WrenfldShutdown, SharedMapsCutAndRestoredUnderRunningProgramsEndNone) {
  wf::testing::EndToEndChild primary;
  ASSERT_EQ(primary.registerApp(), 0);
  const fs::path wrenfldSaid = wf::testing::testDataRoot() / "wrenfld.stderr";
  const fs::path watcherSaid = wf::testing::testDataRoot() / "wf-printers.stderr";
  ChildProcess wrenfld = withStderrIn("wrenfld", wrenfldSaid, {});
  ASSERT_TRUE(oneWindowShowsPrinters()) << snapshotText();
  ChildProcess watcher = withStderrIn("wf-printers", watcherSaid, {"--watch", "3000"});
  std::string line;
  do line = watcher.readLine(60000);
  while (line.rfind("watching alerts", 0) != 0 && line.rfind("err", 0) != 0);
  ASSERT_EQ(line.rfind("watching alerts", 0), 0u) << line;

  struct Map {
    fs::path file;
    off_t size;
  };
  std::vector<Map> maps;
  for (const char* name : {"bcemem_apphandles", "bcemem_printerhandles", "bcemem_Interrupthandle"}) {
    const fs::path file = *wf::runtimePath(std::string("shm/") + name + ".map");
    maps.push_back({file, static_cast<off_t>(fs::file_size(file))});
  }
  std::mt19937 random(90);
  auto pause = [&] { std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000)); };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  int rounds = 0;
  while (std::chrono::steady_clock::now() < end && !hasEnded(wrenfld) && !hasEnded(watcher) &&
         !hasEnded(primary.process())) {
    for (const Map& m : maps) ASSERT_EQ(::truncate(m.file.c_str(), random() % 2 ? 0 : m.size / 2), 0);
    pause();
    for (const Map& m : maps) ASSERT_EQ(::truncate(m.file.c_str(), m.size), 0);
    pause();
    ++rounds;
  }
  EXPECT_FALSE(hasEnded(primary.process()));
  EXPECT_FALSE(hasEnded(wrenfld));
  EXPECT_FALSE(hasEnded(watcher));
  std::printf("%d rounds of cuts\n", rounds);
  ASSERT_EQ(::kill(watcher.pid(), SIGTERM), 0);
  const int watcherStatus = watcher.waitExit();
  EXPECT_TRUE(WIFEXITED(watcherStatus) && WEXITSTATUS(watcherStatus) == 128 + SIGTERM) << watcherStatus;
  endsInOrderOnSigterm(wrenfld);
  primary.quit();
  EXPECT_TRUE(WIFEXITED(primary.process().waitExit()));
  for (const fs::path& said : {wrenfldSaid, watcherSaid}) {
    const std::string text = textOf(said);
    EXPECT_NE(text.find("broker: the shared tables are not used: shared memory "), std::string::npos)
        << said << ":\n" << text;
  }
}

// The file of wrenfld's own window slot, as its mappings list it.
fs::path ownWindowSlotFile(pid_t program) {
  std::ifstream maps("/proc/" + std::to_string(program) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    const auto path = line.find(" /");
    if (line.find(" rw-s ") != std::string::npos && path != std::string::npos &&
        line.find("/win/", path) != std::string::npos)
      return line.substr(path + 1);
  }
  return {};
}

// wrenfld beside a primary; the application table is cut under them, or
// cut and given its size back before anyone looked (its header then reads
// zeros). wrenfld can no longer take part in the printer service: its
// status bar says so, not only its standard error, which says it once.
// Its window slot file cut too (first case) ends nothing: SIGTERM still
// ends it in order.
TEST_F(WrenfldShutdown, AProgramLeftWithoutTheSharedTablesSaysSoOnItsStatusBar) {
  for (const bool sizedAgain : {false, true}) {
    SCOPED_TRACE(sizedAgain ? "cut, then its size again" : "cut");
    fs::remove(snapshot_);
    wf::testing::EndToEndChild primary;
    ASSERT_EQ(primary.registerApp(), 0);
    const fs::path said = wf::testing::testDataRoot() / (sizedAgain ? "restored.stderr" : "cut.stderr");
    ChildProcess wrenfld = withStderrIn("wrenfld", said, {});
    ASSERT_TRUE(oneWindowShowsPrinters()) << snapshotText();
    const fs::path table = *wf::runtimePath("shm/bcemem_apphandles.map");
    const auto size = static_cast<off_t>(fs::file_size(table));
    ASSERT_EQ(::truncate(table.c_str(), 0), 0);
    if (sizedAgain) {
      ASSERT_EQ(::truncate(table.c_str(), size), 0);
    } else {
      const fs::path slot = ownWindowSlotFile(wrenfld.pid());
      ASSERT_FALSE(slot.empty());
      ASSERT_EQ(::truncate(slot.c_str(), 0), 0);
    }
    std::string prompt;
    EXPECT_TRUE(eventually(
        [&] {
          const auto shown = windows();
          if (shown.size() != 1 || shown[0].panes.empty()) return false;
          prompt = shown[0].panes[0];
          return prompt == "Printers are not being watched: the printer service's shared tables were cut or damaged.";
        },
        60000))
        << prompt;
    endsInOrderOnSigterm(wrenfld);
    primary.quit();
    EXPECT_TRUE(WIFEXITED(primary.process().waitExit()));
    // The NetDDE agent wrenfld started ends once its last user has gone,
    // taking its files along: it is gone before the case's directory goes.
    EXPECT_TRUE(eventually([] {
      auto agent = wf::openNetDdeAgentLock();
      return agent && agent->tryExclusive();
    }));
    const std::string text = textOf(said);
    const std::string told = "broker: the shared tables are not used: shared memory ";
    const auto first = text.find(told);
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(told, first + 1), std::string::npos) << "said more than once:\n" << text;
  }
}

}  // namespace

namespace {

// Whether `program` has the file `path` open.
bool holdsOpen(pid_t program, const fs::path& path) {
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(program) + "/fd", ec))
    if (fs::read_symlink(fd.path(), ec) == path) return true;
  return false;
}

// Starts of wrenfld beside another: each with a UI snapshot of its own.
class WrenfldAgain : public WrenfldShutdown {
 protected:
  void SetUp() override {
    WrenfldShutdown::SetUp();
    // Every start opens the instance lock first and decides by it.
    lock_ = fs::weakly_canonical(*wf::runtimePath("mutex/Wrenfield%20Application%20Instance.owner"));
  }

  // wrenfld (its standard error in `said` when given), whose snapshot the
  // fixture reads from now on. At the real pace unless told: its waits for
  // another instance are bounded by the system's own seconds, which a
  // loaded machine's slowed shutdown must not outlast.
  ChildProcess start(const std::string& tag, std::vector<std::string> args = {}, const fs::path& said = {},
                     const char* timeScale = "1") {
    snapshot_ = wf::testing::testDataRoot() / (tag + ".snapshot");
    ::setenv("WRENFIELD_UI_SNAPSHOT", snapshot_.c_str(), 1);
    ::setenv("WRENFIELD_TIME_SCALE", timeScale, 1);
    ChildProcess started = said.empty() ? ChildProcess("wrenfld", std::move(args))
                                        : withStderrIn("wrenfld", said, std::move(args));
    ::setenv("WRENFIELD_TIME_SCALE", wf::testing::kEndToEndTimeScale, 1);
    return started;
  }
  // The start has looked for a running instance (or already ended).
  bool hasLooked(const ChildProcess& program) const {
    return holdsOpen(program.pid(), lock_) || hasEnded(program);
  }
  bool windowShows() const {
    const auto shown = windows();
    return shown.size() == 1 && shown[0].state == "normal";
  }
  std::vector<std::string> titles() const {
    std::vector<std::string> names;
    for (const auto& window : windows()) names.push_back(window.title);
    return names;
  }
  // The step the shutdown box shows (control 1137).
  bool showsStep(const std::string& step) const {
    const auto controls = linesOf("control");
    return std::any_of(controls.begin(), controls.end(), [&](const std::vector<std::string>& control) {
      return control.size() > 2 && control[0] == "1137" && control[2] == step;
    });
  }
  static int exitOf(ChildProcess& program) {
    EXPECT_TRUE(eventually([&] { return hasEnded(program); }, 600'000)) << "still running";
    return program.waitExit();
  }

  fs::path lock_;
};

// wrenfld opened again at a few moments of the last one's shutdown, held
// there (stopped) until the new start has looked, then let go on or killed:
// the new start waits for that end and opens its window as the first
// instance, never ending 0 without one. Each new one is the next one closed.
TEST_F(WrenfldAgain, OpenedAgainWhileTheLastOneClosesTheNewWindowShows) {
  struct Moment {
    const char* step;
    int then;  // SIGCONT: it shuts down on; SIGKILL: it dies there
  };
  const Moment moments[] = {
      {"Terminating pending operations to all printers.", SIGCONT},
      {"Shutting down bidirectional communication with all printers.", SIGKILL},
      {"Wrenfield shutdown is complete.", SIGCONT},
  };
  auto closing = std::make_unique<ChildProcess>(start("first"));
  ASSERT_TRUE(eventually([&] { return windowShows(); }, 600'000)) << snapshotText();
  int round = 0;
  for (const Moment& moment : moments) {
    SCOPED_TRACE(moment.step);
    ASSERT_EQ(::kill(closing->pid(), SIGTERM), 0);
    ASSERT_TRUE(eventually([&] { return showsStep(moment.step); }, 600'000)) << snapshotText();
    ASSERT_EQ(::kill(closing->pid(), SIGSTOP), 0);
    auto again = std::make_unique<ChildProcess>(start("again" + std::to_string(++round)));
    ASSERT_TRUE(eventually([&] { return hasLooked(*again); }, 600'000));
    ASSERT_EQ(::kill(closing->pid(), moment.then), 0);
    if (moment.then == SIGCONT) {
      const int status = exitOf(*closing);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
      closing->waitExit();
    }
    EXPECT_TRUE(eventually([&] { return windowShows() || hasEnded(*again); }, 600'000)) << snapshotText();
    ASSERT_FALSE(hasEnded(*again)) << "ended without a window: " << again->waitExit();
    EXPECT_TRUE(windowShows()) << snapshotText();
    closing = std::move(again);
  }
  endsInOrderOnSigterm(*closing);
}

// A second start while the first is still starting (held, stopped, before
// its first window exists) waits for it and hands its name over once it
// runs: the window opens and only then does the second start end 0.
TEST_F(WrenfldAgain, WhileTheLastOneClosesOrTheFirstStillStartsASecondStartWaits) {
  // The second window's name is new: its filter dialog is cancelled.
  const fs::path answers = wf::testing::testDataRoot() / "ui.answers";
  std::ofstream(answers) << "151: click 2\n";
  ::setenv("WRENFIELD_UI_ANSWERS", answers.c_str(), 1);
  std::unique_ptr<ChildProcess> first;
  for (int attempt = 0;; ++attempt) {
    ASSERT_LT(attempt, 20) << "the first start was never held before its window existed";
    first = std::make_unique<ChildProcess>(start("first"));
    // Its first window of any kind (the splash, a service's) comes once it is the instance.
    ASSERT_TRUE(eventually([&] { return !ownWindowSlotFile(first->pid()).empty() || hasEnded(*first); }, 600'000));
    ASSERT_EQ(::kill(first->pid(), SIGSTOP), 0);
    if (!hasEnded(*first) && wf::findWindow("WrenfieldMainFrame") == 0) break;
    first->kill(SIGKILL);
  }
  const fs::path firstSnapshot = snapshot_;
  ChildProcess second = start("second", {"Other"});
  ASSERT_TRUE(eventually([&] { return hasLooked(second); }, 600'000));
  ASSERT_EQ(::kill(first->pid(), SIGCONT), 0);
  const int status = exitOf(second);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  snapshot_ = firstSnapshot;
  EXPECT_TRUE(eventually(
      [&] {
        const auto names = titles();
        return std::find(names.begin(), names.end(), "Other") != names.end();
      },
      600'000))
      << snapshotText();
  endsInOrderOnSigterm(*first);
}

// A window name handed over while the data root is full cannot be written
// for the running one to read: the second start says so on standard error
// and in a box, and ends with 1; the running one opens nothing.
TEST_F(WrenfldAgain, AHandOverOnAFullDiskIsSaidAndTheStartEndsWith1) {
  std::string why;
  const auto root = wf::testing::mountTmpfs(wf::testing::testDataRoot() / "small-root", "size=4m", &why);
  if (!root) GTEST_SKIP() << "no tmpfs of our own: " << why;
  const std::string usualRoot = ::getenv("WRENFIELD_ROOT");
  ::setenv("WRENFIELD_ROOT", root->c_str(), 1);
  // The cases after this one in the same process keep their own data root.
  const wf::ScopeGuard restore([&] {
    ::setenv("WRENFIELD_ROOT", usualRoot.c_str(), 1);
    ::umount2(root->c_str(), MNT_DETACH);
  });
  ChildProcess first = start("first");
  ASSERT_TRUE(eventually([&] { return windowShows(); }, 600'000)) << snapshotText();
  const fs::path firstSnapshot = snapshot_;
  const fs::path filler = *root / "filler";
  {
    std::ofstream fill(filler, std::ios::binary);
    const std::string block(4096, 'f');
    while (fill.write(block.data(), block.size())) {
    }
  }
  const fs::path said = wf::testing::testDataRoot() / "second.stderr";
  ChildProcess second = start("second", {"Other"}, said);
  const int status = exitOf(second);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  const std::string reason = "the window name cannot be handed to the Wrenfield already running: cannot write ";
  const std::string text = textOf(said);
  EXPECT_NE(text.find("wrenfld: " + reason), std::string::npos) << text;
  EXPECT_NE(text.find(": No space left on device\n"), std::string::npos) << text;
  const auto boxes = linesOf("box");
  ASSERT_EQ(boxes.size(), 1u) << snapshotText();
  EXPECT_EQ(boxes[0].at(0), "Wrenfield");
  EXPECT_TRUE(boxes[0].at(1).starts_with("Wrenfield could not open the window \"Other\": " + reason))
      << boxes[0].at(1);
  fs::remove(filler);
  snapshot_ = firstSnapshot;
  EXPECT_EQ(titles().size(), 1u);
  endsInOrderOnSigterm(first);
}

// A running wrenfld held still (stopped) cannot answer a hand-over: the
// second start says so once the send's bound has passed, and ends with 1.
TEST_F(WrenfldAgain, AHandOverTheRunningOneDoesNotAnswerIsSaid) {
  ChildProcess first = start("first");
  ASSERT_TRUE(eventually([&] { return windowShows(); }, 600'000)) << snapshotText();
  ASSERT_EQ(::kill(first.pid(), SIGSTOP), 0);
  const fs::path said = wf::testing::testDataRoot() / "second.stderr";
  // A fifth of the send's 60 s.
  ChildProcess second = start("second", {"Other"}, said, "0.2");
  const int status = exitOf(second);
  ASSERT_EQ(::kill(first.pid(), SIGCONT), 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  const std::string reason = "the Wrenfield already running did not answer within 60 s";
  EXPECT_NE(textOf(said).find("wrenfld: " + reason + "\n"), std::string::npos) << textOf(said);
  const auto boxes = linesOf("box");
  ASSERT_EQ(boxes.size(), 1u) << snapshotText();
  EXPECT_EQ(boxes[0].at(1), "Wrenfield could not open the window \"Other\": " + reason + ".");
  endsInOrderOnSigterm(first);
}

}  // namespace
