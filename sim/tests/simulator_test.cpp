// Scenarios and settings, in process and through the wf-printer-sim program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "child_process.h"
#include "eventually.h"
#include "hex_bytes.h"
#include "hostile_places.h"
#include "platform/module.h"
#include "platform/parallel_port.h"
#include "port_client.h"
#include "sim/command_loop.h"
#include "sim/printer/npa.h"
#include "sim/printer/simulator.h"
#include "test_dirs.h"

namespace wf::sim {
namespace {

namespace fs = std::filesystem;
using portwire::FrameType;
using testing::PortClient;
using wf::testing::ChildProcess;
using wf::testing::hex;
using wf::testing::toHex;

fs::path writeScenario(const std::string& text) {
  const fs::path file = wf::testing::testDataRoot() / "test.scenario";
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "profiles = " << WF_SIM_PROFILE_DIR << "\n" << text;
  return file;
}

// Reads the whole file; a missing file yields an empty string.
std::string readFile(const fs::path& file) {
  std::ifstream in(file);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Simulator, ScenarioStartsItsPrintersAndAppliesSettings) {
  Simulator sim;
  std::string error;
  ASSERT_TRUE(sim.loadScenario(writeScenario("LPT2 = meridian-vireo10.profile\nLPT2.reply-delay = 40\n"
                                             "LPT2.fail-variable = 0x0031\nLPT2.status = 00 40 00\n"
                                             "LPT2.alert 6 = 01 FF 01 00\nLPT2.npa = auto\n"),
                               &error))
      << error;
  // Ports are indexed by LPT number, and only LPT2 is configured.
  EXPECT_EQ(sim.port(1), nullptr);
  ASSERT_NE(sim.port(2), nullptr);
  auto& printer = sim.port(2)->printer();
  EXPECT_EQ(printer.knobs().replyDelayMs, 40u);
  EXPECT_TRUE(printer.knobs().failVariables.count(0x0031));
  // The status line "00 40 00" sets byte 1 of the status to 0x40.
  EXPECT_EQ(printer.state().status[1], 0x40);
  EXPECT_EQ(printer.state().npa, NpaMode::Auto);
  EXPECT_EQ(toHex(printer.state().alertLists[1].at(0)), "01 FF 01 00");
  // The "alert 6" key fills alertLists[1], and clearing the same key empties that list.
  ASSERT_TRUE(sim.apply("LPT2.clear-alert 6 = 1", {}, &error)) << error;
  EXPECT_TRUE(printer.state().alertLists[1].empty());
  // What a finished job reports.
  for (const char* line : {"LPT2.job-source = 3", "LPT2.job-seconds = 42", "LPT2.job-host = \"PC1\"",
                           "LPT2.job-user = \"ann\"", "LPT2.job-queue = \"Q1\""})
    ASSERT_TRUE(sim.apply(line, {}, &error)) << line << ": " << error;
  EXPECT_EQ(printer.knobs().jobSource, 3u);
  EXPECT_EQ(printer.knobs().jobSeconds, 42u);
  EXPECT_EQ(printer.knobs().jobHost + printer.knobs().jobUser + printer.knobs().jobQueue, "PC1annQ1");
  ASSERT_TRUE(sim.apply("LPT2.fail-captures = 10", {}, &error)) << error;
  EXPECT_EQ(printer.knobs().failCaptures, 10);
  ASSERT_TRUE(sim.apply("LPT2.jobbuf-partition = 40", {}, &error)) << error;
  ASSERT_TRUE(sim.apply("LPT2.jobbuf-port = 3 0 1", {}, &error)) << error;
  EXPECT_EQ(printer.state().bufferPartition, 40u);
  ASSERT_EQ(printer.state().bufferedPorts.size(), 1u);
  // "jobbuf-port = 3 0 1" adds one buffered port whose set field is 1.
  EXPECT_EQ(printer.state().bufferedPorts[0].set, 1u);
}

TEST(Simulator, RejectsBadLinesWithTheReason) {
  Simulator sim;
  std::string error;
  ASSERT_TRUE(sim.loadScenario(writeScenario("LPT1 = generic-7301.profile\n"), &error)) << error;
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {"LPT0 = generic-7301.profile", "unknown key 'LPT0'"},
      {"LPT1 = generic-7301.profile", "LPT1 has a printer already"},
      {"LPT3.silent = 1", "no printer on LPT3"},
      {"LPT1.silent = yes", "expected 0 or 1"},
      {"LPT1.reply-delay = soon", "expected a number"},
      {"LPT1.write-error = jammed", "unknown write error 'jammed'"},
      {"LPT1.raise-status = 0x4", "not sent: no host, or the class is not enabled"},
      {"LPT1.noise = zz", "expected \"text\" or hex bytes"},
      {"LPT1.reply-command = 0x100", "expected a command byte"},
      {"LPT1.device-id-answer = maybe", "device-id-answer is id, fail or none"},
      {"LPT1.held = 2", "expected 0 or 1"},
      {"LPT1.job-source = 256", "expected an input source"},
      {"LPT1.job-seconds = 65536", "expected seconds up to 65535"},
      {"LPT1.colour = red", "unknown key 'colour'"},
      {"nothing here", "expected key = value"},
  };
  // Each line must be refused with exactly the message in the table; the loaded LPT1 printer stays
  // as it was.
  for (const auto& c : cases) {
    EXPECT_FALSE(sim.apply(c.line, {}, &error)) << c.line;
    EXPECT_EQ(error, c.error) << c.line;
  }
  EXPECT_FALSE(sim.loadScenario(writeScenario("LPT4 = missing.profile\n"), &error));
  EXPECT_NE(error.find("line 2: cannot read"), std::string::npos) << error;
}

TEST(Simulator, ScenarioProfileAndLogMustBeRegularFiles) {
  // The profile and log lines name "named" relative to dir, which is the directory holding place,
  // so all three callbacks aim at the same path.
  const fs::path dir = wf::testing::testDataRoot() / "hostile";
  const fs::path place = dir / "named";
  Simulator sim;
  {
    SCOPED_TRACE("scenario");
    wf::testing::expectHostilePlacesRefused(place,
                                            [&](std::string* e) { return sim.loadScenario(place, e); });
  }
  {
    SCOPED_TRACE("profile");
    wf::testing::expectHostilePlacesRefused(
        place, [&](std::string* e) { return sim.apply("LPT1 = named", dir, e); });
  }
  SCOPED_TRACE("log");
  wf::testing::expectHostilePlacesRefused(
      place, [&](std::string* e) { return sim.apply("log = named", dir, e); }, true);
}

// The program: started with a scenario, driven by lines on its input.
ChildProcess simProgram(const fs::path& scenario) {
  // Starts the simulator program with the scenario path as its only argument.
  return ChildProcess("wf-printer-sim", {scenario.string()});
}

// Sends the signal and returns the raw wait status; 0 means a normal exit with status 0.
int stop(ChildProcess& program, int signal) {
  program.kill(signal);
  return program.waitExit();
}

TEST(SimulatorProgram, ServesTheScenarioLogsTheWireAndTakesCommands) {
  const auto scenario =
      writeScenario("log = wire.log\nLPT1 = meridian-vireo10.profile\nLPT2 = halcyon-chroma.profile\n");
  ChildProcess program = simProgram(scenario);
  // "ready" comes once the scenario is loaded, and nothing is tried on the ports before it.
  ASSERT_EQ(program.readLine(), "ready");

  PortClient host;
  ASSERT_TRUE(host.connect(1));
  ASSERT_EQ(host.next()->type, FrameType::Welcome);
  ASSERT_TRUE(host.send(FrameType::DeviceIdRequest));
  EXPECT_NE(host.next()->payload.find("MDL:Vireo 10;"), std::string::npos);
  // A capture through the port enables the class that raise-status 0x4 needs below.
  host.write(hex("A5 00 06 50 03 03 40 02 01"));
  EXPECT_EQ(toHex(host.read(7)), "A5 00 04 00 03 03 00");

  EXPECT_EQ(program.call("LPT1.raise-status = 0x4"), "ok");
  EXPECT_EQ(toHex(host.read(8)), "A5 00 05 00 FF 00 02 00");
  // LPT2 has no connected host, so the alert is refused with the reason.
  EXPECT_EQ(program.call("LPT2.raise-status = 0x4"), "err not sent: no host, or the class is not enabled");
  // Setting a write error pushes an ErrorState frame to the connected host.
  EXPECT_EQ(program.call("LPT1.write-error = not-selected"), "ok");
  auto state = host.next();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->type, FrameType::ErrorState);
  EXPECT_EQ(toHex(state->payload), "02");

  EXPECT_EQ(stop(program, SIGTERM), 0);
  // The log's relative name is read back from the scenario's own directory.
  const std::string log = readFile(scenario.parent_path() / "wire.log");
  EXPECT_NE(log.find("LPT1 in port open\n"), std::string::npos) << log;
  EXPECT_NE(log.find("LPT1 out devid 4D 46 47"), std::string::npos) << log;
  EXPECT_NE(log.find("LPT1 in packet A5 00 06 50 03 03 40 02 01\nLPT1 out packet A5 00 04 00 03 03 00\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("LPT1 out packet A5 00 05 00 FF 00 02 00\n"), std::string::npos) << log;
  // Stopped cleanly: the endpoints are gone.
  PortClient late;
  // After SIGTERM the program's endpoints are removed, so a new client cannot connect.
  EXPECT_FALSE(late.connect(1));
}

// A refusal quotes a short head of what it refused, however long the line.
TEST(SimulatorProgram, ARefusalQuotesOnlyAShortHeadOfTheLine) {
  ChildProcess program = simProgram(writeScenario("LPT1 = meridian-vireo10.profile\n"));
  ASSERT_EQ(program.readLine(), "ready");
  // Keys of 63 and 64 bytes are quoted whole; 65 bytes and 1 MiB are cut to 64 bytes plus "...".
  const struct {
    std::size_t keyBytes;
    std::string quoted;
  } keys[] = {{63, std::string(63, 'k')},
              {64, std::string(64, 'k')},
              {65, std::string(64, 'k') + "..."},
              {1 << 20, std::string(64, 'k') + "..."}};
  for (const auto& key : keys) {
    SCOPED_TRACE(key.keyBytes);
    EXPECT_EQ(program.call(std::string(key.keyBytes, 'k') + " = 1"), "err unknown key '" + key.quoted + "'");
    EXPECT_EQ(program.call("LPT1.write-error = " + std::string(key.keyBytes, 'k')),
              "err unknown write error '" + key.quoted + "'");
  }
  // Whatever else refuses a huge line, its answer stays short.
  const std::string huge(1 << 20, 'x');
  // Four ways of refusing a 1 MiB line must each give an answer that starts with "err " and stays
  // under 1024 bytes.
  for (const std::string& line : {huge, "LPT1 = " + huge, "LPT1." + huge + " = 1", "LPT2.status = " + huge}) {
    const std::string answer = program.call(line);
    EXPECT_LT(answer.size(), 1024u) << answer.substr(0, 2048);
    EXPECT_EQ(answer.rfind("err ", 0), 0u) << answer.substr(0, 2048);
  }
  // After all the refusals the program still accepts a valid command.
  EXPECT_EQ(program.call("LPT1.model = Corvane Test"), "ok");
}

// A line is taken up to its bound and refused beyond it, however long,
// whether its end comes or not; the next line is answered as usual.
TEST(SimulatorProgram, ALineBeyondItsBoundIsRefusedByItsHead) {
  ChildProcess program = simProgram(writeScenario("LPT1 = meridian-vireo10.profile\n"));
  ASSERT_EQ(program.readLine(), "ready");
  const std::string head(64, 'k');
  // The refusal quotes a 64-byte head followed by "...".
  const std::string refused =
      "err line longer than " + std::to_string(kCommandLineBytes) + " bytes: '" + head + "...'";
  const struct {
    std::size_t bytes;
    std::string answer;
  } lines[] = {{kCommandLineBytes - 1, "err unknown key '" + head + "...'"},
               {kCommandLineBytes, "err unknown key '" + head + "...'"},
               {kCommandLineBytes + 1, refused},
               {3 * kCommandLineBytes + 5, refused}};
  for (const auto& line : lines) {
    SCOPED_TRACE(line.bytes);
    // bytes - 4 'k's plus " = 1" makes each line exactly line.bytes long. Lines up to
    // kCommandLineBytes are parsed as an unknown key; longer ones are refused for their length.
    EXPECT_EQ(program.call(std::string(line.bytes - 4, 'k') + " = 1"), line.answer);
    // After each refusal the next line is answered as usual.
    EXPECT_EQ(program.call("LPT1.model = Corvane Test"), "ok");
  }
}

// Ended, without reaping it, so waitExit still reads its status.
bool hasEnded(const ChildProcess& program) {
  // WNOWAIT leaves the child waitable, so waitExit can still collect its status afterwards.
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(program.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == program.pid();
}

// Input that cannot be read ends each program that reads commands, with a
// word and a failure status: a simulator deaf to its commands is no success.
TEST(SimulatorProgram, InputThatCannotBeReadEndsItWithAWordAndStatus1) {
  // Every program is given the same network-world scenario as its argument.
  const fs::path world = fs::path(WF_SIM_SCENARIO_DIR) / "network-world.scenario";
  fs::create_directories(wf::testing::testDataRoot());
  fs::permissions(wf::testing::testDataRoot(), fs::perms::owner_all, fs::perm_options::replace);  // wf-world's registry
  for (const char* name : {"wf-printer-sim", "wf-adapter-sim", "wf-corlink-sim", "wf-peer-sim", "wf-world"}) {
    SCOPED_TRACE(name);
    const fs::path said = wf::testing::testDataRoot() / (std::string(name) + ".stderr");
    // A directory as standard input: poll finds it readable, read fails.
    ChildProcess program("/bin/sh", {"-c", "exec \"$0\" \"$1\" <\"$2\" 2>\"$3\"",
                                     (moduleDirectory() / name).string(), world.string(),
                                     wf::testing::testDataRoot().string(), said.string()});
    const bool ended = wf::testing::eventually([&] { return hasEnded(program); });
    // The program is killed if it is still running, so the test never leaves it behind.
    if (!ended) program.kill(SIGKILL);
    ASSERT_TRUE(ended) << "still running with unreadable input";
    const int status = program.waitExit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    const std::string text = readFile(said);
    EXPECT_NE(text.find(std::string(name) + ": cannot read its input: Is a directory"), std::string::npos)
        << text;
  }
}

// Without a descriptor for them, SIGINT and SIGTERM are left to end the
// program rather than blocked for good.
TEST(CommandLoop, WithoutASignalDescriptorTheStopSignalsStayUnblocked) {
  // The child drops its descriptor limit to zero, so CommandLoop cannot open a signal descriptor.
  // It exits 1 if SIGTERM or SIGINT ended up blocked and 0 otherwise.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_NOFILE, &none);
    CommandLoop loop;
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    ::_exit(sigismember(&mask, SIGTERM) || sigismember(&mask, SIGINT) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Reads up to n bytes and trims the buffer to what was read.
std::string readPort(ParallelPort& port, std::size_t n) {
  std::string buffer(n, '\0');
  buffer.resize(port.read(buffer).bytes);
  return buffer;
}

// Asks for the device id into a 4096-byte buffer and trims it to the bytes returned. The port's
// error is passed out only when asked for.
std::string deviceIdOf(ParallelPort& port, PortError* error = nullptr) {
  std::string id(4096, '\0');
  std::size_t returned = 0;
  const PortError e = port.deviceControl(kDeviceControlGetDeviceId, {}, id, returned);
  if (error) *error = e;
  id.resize(returned);
  return id;
}

// What the broker does with two local printers, from another process than
// the simulator's, through the platform's port layer; faults set on the fly.
TEST(SimulatorProgram, TwoPrintersOnLpt1AndLpt3ServeAnotherProcess) {
  // Speeds time up for the port layer during this test; the normal scale is restored at the end.
  setTimeScaleForTest(0.05);
  ChildProcess program =
      simProgram(writeScenario("LPT1 = meridian-vireo10.profile\nLPT3 = generic-7301.profile\n"));
  ASSERT_EQ(program.readLine(), "ready");
  // No printer is configured on LPT2, so opening it fails.
  EXPECT_EQ(openParallelPort("LPT2:").error, PortError::FileNotFound);
  // 9 bytes of UEL + 21 bytes of query line + 9 bytes of UEL + NUL = 40, the count checked on
  // write.
  const std::string pjlQuery = std::string("\x1B%-12345X@PJL DINQUIRE LNPAP\r\n\x1B%-12345X") + '\0';
  const CommTimeouts query{50, 5, 1000, 10, 2500};

  auto lpt1 = openParallelPort("LPT1:");
  ASSERT_TRUE(lpt1.port);
  lpt1.port->setTimeouts(query);
  EXPECT_NE(deviceIdOf(*lpt1.port).find("MDL:Vireo 10;"), std::string::npos);
  ASSERT_EQ(lpt1.port->write(pjlQuery).written, 40u);
  EXPECT_EQ(readPort(*lpt1.port, 64), "@PJL DINQUIRE LNPAP\r\nON\r\n\f");

  auto lpt3 = openParallelPort("LPT3:");
  ASSERT_TRUE(lpt3.port);
  lpt3.port->setTimeouts(query);
  EXPECT_NE(deviceIdOf(*lpt3.port).find("MDL:7301 plus;"), std::string::npos);
  lpt3.port->write(pjlQuery);
  // This profile answers AUTO, so the packet below is sent after a sync.
  EXPECT_EQ(readPort(*lpt3.port, 64), "@PJL DINQUIRE LNPAP\r\nAUTO\r\n\f");
  lpt3.port->write(std::string(npa::kSyncPacket) + hex("A5 00 06 50 E0 E7 00 00 30"));
  EXPECT_EQ(toHex(readPort(*lpt3.port, 10)), "A5 00 07 00 E0 E7 00 00 30 01");

  // Faults set while the ports are open.
  EXPECT_EQ(program.call("LPT1.reply-command = 0x05"), "ok");
  EXPECT_EQ(program.call("LPT1.error-replies = 1"), "ok");
  lpt1.port->write(hex("A5 00 03 50 04 00"));
  // The reply carries flag 80 and command 05 in place of 04.
  EXPECT_EQ(toHex(readPort(*lpt1.port, 9)), "A5 00 06 80 05 00 00 00 00");
  EXPECT_EQ(program.call("LPT1.device-id-answer = fail"), "ok");
  PortError error{};
  EXPECT_EQ(deviceIdOf(*lpt1.port, &error), "");
  // With "fail" the device id comes back empty, with GenFailure as the error.
  EXPECT_EQ(error, PortError::GenFailure);

  EXPECT_EQ(program.call("LPT3.write-error = out-of-paper"), "ok");
  EXPECT_EQ(program.call("LPT3.held = 1"), "ok");
  // The port is closed first so that the held printer refuses the next open.
  lpt3.port.reset();
  EXPECT_EQ(openParallelPort("LPT3:").error, PortError::AccessDenied);
  EXPECT_EQ(program.call("LPT3.held = 0"), "ok");
  auto again = openParallelPort("LPT3:");
  ASSERT_TRUE(again.port);
  // Once released, the write error set earlier is reported on the first write.
  EXPECT_EQ(again.port->write("page").error, WriteErrorClass::OutOfPaper);

  EXPECT_EQ(stop(program, SIGTERM), 0);
  setTimeScaleForTest(1);
}

TEST(SimulatorProgram, BadScenarioEndsWithAnError) {
  ChildProcess program = simProgram(writeScenario("LPT1 = nowhere.profile\n"));
  // The child exits before printing "ready", so readLine gives "err child gone".
  EXPECT_EQ(program.readLine(), "err child gone");  // no "ready"
  const int status = program.waitExit();
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
}  // namespace wf::sim
