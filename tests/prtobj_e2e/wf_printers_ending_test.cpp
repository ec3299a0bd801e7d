// wf-printers told to end while it watches a printer's alerts, as a user
// ends it: Ctrl-C (SIGINT), SIGTERM, a closed terminal (SIGHUP), or the
// reader of its output going away (`wf-printers ... | head`). It ends with
// 128 and the signal's number, every line it had shown kept whole, and its
// unregistration releases its capture at the printer and its application
// slot for the next program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "broker/corbce.h"
#include "eventually.h"
#include "platform/clock.h"
#include "prtobj_app.h"
#include "sim/printer/port_server.h"
#include "sim/printer/printer.h"
#include "sim/printer/profile.h"
#include "test_dirs.h"

extern char** environ;

namespace prtobje2e {
namespace {

namespace fs = std::filesystem;
namespace sim = wf::sim;

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// For a program's end or its watch: several programs start or end at once
// on a machine that may be loaded.
constexpr std::uint32_t kProgramPatience = 300'000;

// A program started in a process group of its own, so that whatever it
// started goes with it should the case fail; killed if it still runs at the end.
class Started {
 public:
  Started(const std::string& program, std::vector<std::string> args, const fs::path& out,
          const fs::path& err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), environ), 0) << program;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Started() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    if (!status_) ::waitpid(pid_, nullptr, 0);
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  pid_t pid() const { return pid_; }
  // Its wait status once it has ended, waited for generously; none when it still runs.
  std::optional<int> end() {
    (void)wf::testing::eventually(
        [&] {
          int status = 0;
          if (!status_ && ::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
          return status_.has_value();
        },
        kProgramPatience);
    return status_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

fs::path builtProgram(const std::string& name) {
  return fs::read_symlink("/proc/self/exe").parent_path() / name;
}

class WfPrintersEnding : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("WRENFIELD_TIME_SCALE", "0.2", 1);
    wf::setTimeScaleForTest(0.2);
    auto profile = sim::loadProfile(fs::path(WF_SIM_PROFILE_DIR) / "meridian-vireo10.profile");
    ASSERT_TRUE(profile);
    printer = std::make_shared<sim::PrinterModel>(std::move(*profile));
    server = sim::PortServer::start(1, printer);
    ASSERT_TRUE(server);
    // The primary stays for the whole case: it is the one that frees what an
    // ended program leaves, and it would take its slot table with it.
    primary = std::make_unique<PrtObjApp>();
    ASSERT_EQ(primary->registerApp(), BCE_PRIMARY_APP_ID);
    fs::create_directories(wf::testing::testDataRoot());
  }
  void TearDown() override {
    if (primary) primary->quit();
    server.reset();
  }

  fs::path file(const std::string& name) const { return wf::testing::testDataRoot() / name; }

  // wf-printers watching the printer for long, its output in `<name>.out`.
  std::unique_ptr<Started> startWatcher(const std::string& name) {
    return std::make_unique<Started>(builtProgram("wf-printers").string(),
                                     std::vector<std::string>{"--watch", "600"}, file(name + ".out"),
                                     file(name + ".err"));
  }

  // A listing after them: it registers in the slot they left, the lowest.
  void expectTheNextRegistersInTheLowestSlot() {
    Started next(builtProgram("wf-printers").string(), {}, file("next.out"), file("next.err"));
    const auto status = next.end();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << contents(file("next.err"));
    EXPECT_EQ(contents(file("next.out")).rfind("registered with the broker as application 1\n", 0), 0u)
        << contents(file("next.out"));
  }

  // Whether the program writing `<name>.out` shows that it watches.
  bool watching(const std::string& name) const {
    return contents(file(name + ".out")).find("\nwatching alerts for 600 s\n") != std::string::npos;
  }

  std::shared_ptr<sim::PrinterModel> printer;
  std::unique_ptr<sim::PortServer> server;
  std::unique_ptr<PrtObjApp> primary;
};

// One watcher after another, each told to end in its own way while it
// watches: each registered in the slot the one before it left.
TEST_F(WfPrintersEnding, WfPrintersToldToEndUnregistersAndEndsWithItsSignalsStatus) {
  const struct {
    const char* what;
    int signal;  // 0: the reader of its output goes away
    int status;
  } cases[] = {
      {"SIGINT", SIGINT, 130},
      {"SIGTERM", SIGTERM, 143},
      {"SIGHUP", SIGHUP, 129},
      {"its reader gone", 0, 141},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = std::string("watcher-") + c.what;
    std::unique_ptr<Started> watcher;
    if (c.signal) {
      watcher = startWatcher(name);
    } else {
      // `wf-printers --watch 600 | sed '/^watching alerts/q'`: the reader
      // ends once it is shown the watch, and wf-printers has nothing more to
      // write for long. The shell says how wf-printers ended.
      watcher = std::make_unique<Started>(
          "/bin/bash",
          std::vector<std::string>{
              "-c",
              "\"$0\" --watch 600 2>\"$1\" | sed '/^watching alerts/q'; echo \"ended ${PIPESTATUS[0]}\"",
              builtProgram("wf-printers").string(), file(name + ".err").string()},
          file(name + ".out"), file(name + ".shell.err"));
    }
    ASSERT_TRUE(wf::testing::eventually([&] { return watching(name); }))
        << contents(file(name + ".out")) << contents(file(name + ".err"));
    // It captured the printer's alerts, in the slot the last one left.
    const std::string shown = contents(file(name + ".out"));
    EXPECT_EQ(shown.rfind("registered with the broker as application 1\n", 0), 0u) << shown;
    EXPECT_NE(shown.find("\ncapturing device-status alerts of printer 11: ok\n"), std::string::npos) << shown;
    if (c.signal) {
      // At the printer too (a reader gone ends it as soon as it shows the watch).
      EXPECT_NE(printer->enabledAlerts(), 0u);
    }

    if (c.signal) {
      ASSERT_EQ(::kill(watcher->pid(), c.signal), 0);
    }
    const auto status = watcher->end();
    ASSERT_TRUE(status) << "still runs\n" << contents(file(name + ".err"));
    const std::string out = contents(file(name + ".out"));
    const std::string said = contents(file(name + ".err"));
    if (c.signal) {
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == c.status) << *status << "\n" << out << said;
      // Every line it had shown is there whole, and none came after.
      EXPECT_EQ(out, shown);
    } else {
      EXPECT_TRUE(out.ends_with("\nwatching alerts for 600 s\nended " + std::to_string(c.status) + "\n"))
          << out << said;
    }
    EXPECT_NE(out.find("printer 11 on LPT1: ("), std::string::npos) << out;
    EXPECT_EQ(said, "wf-printers: looking for printers (local)\n");
    // The broker told the printer that nobody captures its alerts any more.
    EXPECT_TRUE(wf::testing::eventually([&] { return printer->enabledAlerts() == 0; }));
  }
  expectTheNextRegistersInTheLowestSlot();
}

// The primary stopped (SIGSTOP) while wf-printers watches, or before it
// registers: SIGTERM still ends it, with 143. What it sent the stopped
// primary on its way out is done once the primary goes on: its capture is
// released and its slot is the next program's.
TEST_F(WfPrintersEnding, WfPrintersToldToEndWhileThePrimaryIsStoppedEnds) {
  const fs::path windows = wf::testing::testRuntimeDir() / "win";
  const auto windowSockets = [&] {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(windows, ec)) n += entry.path().extension() == ".sock";
    return n;
  };
  for (const bool watching : {true, false}) {
    SCOPED_TRACE(watching ? "while it watches" : "while it registers");
    const std::string name = watching ? "stopped-watching" : "stopped-registering";
    const std::size_t before = windowSockets();
    if (!watching) {
      ASSERT_EQ(::kill(primary->pid(), SIGSTOP), 0);
    }
    auto watcher = startWatcher(name);
    if (watching) {
      ASSERT_TRUE(wf::testing::eventually([&] { return this->watching(name); }))
          << contents(file(name + ".err"));
      ASSERT_EQ(::kill(primary->pid(), SIGSTOP), 0);
    } else {
      // It made its window: it asks to register next, or asks already.
      ASSERT_TRUE(wf::testing::eventually([&] { return windowSockets() > before; }));
    }
    ASSERT_EQ(::kill(watcher->pid(), SIGTERM), 0);
    const auto status = watcher->end();
    ::kill(primary->pid(), SIGCONT);
    ASSERT_TRUE(status) << "still runs\n" << contents(file(name + ".err"));
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 143)
        << *status << "\n"
        << contents(file(name + ".out")) << contents(file(name + ".err"));
    if (watching) {
      EXPECT_TRUE(wf::testing::eventually([&] { return printer->enabledAlerts() == 0; }));
      expectTheNextRegistersInTheLowestSlot();
    }
  }
}

// Every slot but the primary's taken by watchers, so the next program is
// refused; each watcher then ended by Ctrl-C, SIGTERM or SIGHUP: the next
// program registers in the lowest slot.
TEST_F(WfPrintersEnding, WatchersFillingTheSlotTableAndEndedBySignalsLeaveEverySlotFree) {
  constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  std::vector<std::unique_ptr<Started>> watchers;
  std::vector<std::string> names;
  for (int i = 1; i < BCE_MAX_APPS; ++i) {
    names.push_back("full-" + std::to_string(i));
    watchers.push_back(startWatcher(names.back()));
  }
  for (const std::string& name : names) {
    ASSERT_TRUE(wf::testing::eventually([&] { return watching(name); }, kProgramPatience))
        << name << "\n"
        << contents(file(name + ".out")) << contents(file(name + ".err"));
  }
  {
    Started refused(builtProgram("wf-printers").string(), {}, file("refused.out"), file("refused.err"));
    const auto status = refused.end();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
    EXPECT_NE(
        contents(file("refused.err")).find("refused the registration (-12: no application slot was free"),
        std::string::npos)
        << contents(file("refused.err"));
  }
  for (std::size_t i = 0; i < watchers.size(); ++i) ASSERT_EQ(::kill(watchers[i]->pid(), kSignals[i % 3]), 0);
  for (std::size_t i = 0; i < watchers.size(); ++i) {
    const auto status = watchers[i]->end();
    ASSERT_TRUE(status) << names[i] << " still runs";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 128 + kSignals[i % 3])
        << names[i] << ": " << *status << "\n"
        << contents(file(names[i] + ".err"));
  }
  expectTheNextRegistersInTheLowestSlot();
}

}  // namespace
}  // namespace prtobje2e
