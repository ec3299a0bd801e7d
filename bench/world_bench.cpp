// A forced BceEnumPrinters of every transport (NetWare, IPX, CorLink, peer)
// on the network world, beside each transport's forced walk alone, in the
// same run: all-together ÷ slowest-alone. Each transport enumerates on a
// thread of its own, so the ratio should stay near 1.
//
// Then, in a runtime directory and world of their own, `wf-printers --all`
// lists the world as the broker's primary, as a first listing does, and
// with --watch also captures every printer's alerts: the time to its end,
// and to its "watching alerts" line, ÷ its own walk (to its "enumeration:
// result" line). It asks its printers side by side, so a listing should
// take about the walk and the slowest printer. (A secondary's listing is
// held to the broker's reply pacing instead, 100 ms between replies to one
// program.)
//
// Started plainly it moves into a fresh runtime directory and data root,
// starts wf-world (beside this program) on the network world and becomes the
// broker's primary.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench_roles.h"
#include "broker/corbce.h"
#include "broker_bench_world.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 7;
constexpr int kListings = 3;
constexpr std::uint32_t kEveryTransport = BCE_NET_NETWARE | BCE_NET_IPX | BCE_NET_CORLINK | BCE_NET_PEER;
constexpr std::pair<std::uint32_t, const char*> kTransports[] = {
    {BCE_NET_NETWARE, "NetWare"}, {BCE_NET_IPX, "IPX"}, {BCE_NET_CORLINK, "CorLink"}, {BCE_NET_PEER, "peer"}};

// wf-world as a child: started, its "ready" awaited, told to quit at the end.
class World {
 public:
  World() {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC)) return;
    const std::string program = (fs::read_symlink("/proc/self/exe").parent_path() / "wf-world").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::execl(program.c_str(), program.c_str(), WF_NETWORK_WORLD, static_cast<char*>(nullptr));
      std::fprintf(stderr, "cannot run %s\n", program.c_str());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    toWorld_ = in[1];
    fromWorld_ = out[0];
  }
  ~World() {
    if (pid_ <= 0) return;
    if (::write(toWorld_, "quit\n", 5) != 5) ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    ::close(toWorld_);
    ::close(fromWorld_);
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // Its first line; "ready" when every simulator is.
  std::string firstLine() {
    std::string line;
    char c = 0;
    while (pid_ > 0 && ::read(fromWorld_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

 private:
  pid_t pid_ = -1;
  int toWorld_ = -1, fromWorld_ = -1;
};

// Milliseconds of one forced walk of `nets`; the printers it handed in `count`.
double walk(std::uint32_t nets, std::size_t& count) {
  const auto start = std::chrono::steady_clock::now();
  count = wf::bench::enumeratePrinters(nets).size();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Milliseconds from starting wf-printers with `args` to its end, or to its
// first line that begins with `until`; to the end of its walk in `walkMs`,
// the printers it listed in `count`.
double listing(const std::vector<std::string>& args, const std::string& until, double& walkMs,
               std::size_t& count) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC)) return 0;
  const std::string program = (fs::read_symlink("/proc/self/exe").parent_path() / "wf-printers").string();
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  count = 0;
  std::string line;
  char c = 0;
  auto since = [&] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  while (::read(out[0], &c, 1) == 1) {
    if (c != '\n') {
      line += c;
      continue;
    }
    if (line.find(" enumeration: result ") != std::string::npos) walkMs = since();
    if (line.rfind("printer ", 0) == 0) ++count;
    if (!until.empty() && line.rfind(until, 0) == 0) break;
    line.clear();
  }
  const double ms = since();
  ::close(out[0]);
  ::waitpid(pid, nullptr, 0);
  return ms;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int runPrimary() {
  World world;
  if (const auto line = world.firstLine(); line != "ready") {
    std::fprintf(stderr, "wf-world did not start: %s\n", line.c_str());
    return 1;
  }
  const wf::bench::BrokerPrimary primary("WfWorldBenchApp");
  if (!primary.registered()) return 1;
  std::size_t count = 0;
  walk(kEveryTransport, count);  // loads the transports and connects to the servers once
  std::vector<double> together;
  std::map<std::uint32_t, std::vector<double>> alone;
  std::map<std::uint32_t, std::size_t> printers;
  for (int round = 0; round < kRounds; ++round) {
    together.push_back(walk(kEveryTransport, printers[kEveryTransport]));
    for (const auto& [bit, name] : kTransports) alone[bit].push_back(walk(bit, printers[bit]));
  }

  double loads[3] = {};
  std::ifstream("/proc/loadavg") >> loads[0] >> loads[1] >> loads[2];
  std::printf("forced walks on the network world, median of %d rounds (nproc %u, load %.2f %.2f %.2f)\n",
              kRounds, std::thread::hardware_concurrency(), loads[0], loads[1], loads[2]);
  double slowest = 0;
  const char* slowestName = "";
  for (const auto& [bit, name] : kTransports) {
    const double ms = median(alone[bit]);
    std::printf("  %-24s %9.1f ms  %3zu printer(s)\n", (std::string(name) + " alone").c_str(), ms,
                printers[bit]);
    if (ms > slowest) slowest = ms, slowestName = name;
  }
  const double all = median(together);
  std::printf("  %-24s %9.1f ms  %3zu printer(s)\n", "every transport", all, printers[kEveryTransport]);
  std::printf("  all together / slowest alone (%s): %.2f\n", slowestName, slowest > 0 ? all / slowest : 0.0);
  return 0;
}

// wf-printers as the primary of a fresh runtime directory (this process's
// broker is attached to another one) on a world of its own.
int listAsPrimary() {
  char dir[] = "/tmp/wfbench-XXXXXX";
  if (!::mkdtemp(dir)) return 1;
  ::setenv("WRENFIELD_RUNTIME_DIR", dir, 1);
  std::vector<double> walked, listed, watched;
  std::size_t listedCount = 0, watchedCount = 0;
  {
    World world;
    if (const auto line = world.firstLine(); line != "ready") {
      std::fprintf(stderr, "wf-world did not start: %s\n", line.c_str());
      return 1;
    }
    for (int round = 0; round < kListings; ++round) {
      walked.emplace_back();
      listed.push_back(listing({"--all"}, "", walked.back(), listedCount));
      double ignored = 0;
      watched.push_back(listing({"--all", "--watch", "1"}, "watching alerts", ignored, watchedCount));
    }
  }
  wf::bench::awaitProcessesWith(std::string("WRENFIELD_RUNTIME_DIR=") + dir, 10);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  const double walk = median(walked);
  double loads[3] = {};
  std::ifstream("/proc/loadavg") >> loads[0] >> loads[1] >> loads[2];
  std::printf("wf-printers --all as the primary, median of %d runs (nproc %u, load %.2f %.2f %.2f)\n",
              kListings, std::thread::hardware_concurrency(), loads[0], loads[1], loads[2]);
  std::printf("  %-24s %9.1f ms\n", "its walk", walk);
  std::printf("  %-24s %9.1f ms  %3zu printer(s)  ÷ its walk %.2f\n", "listed", median(listed), listedCount,
              walk > 0 ? median(listed) / walk : 0.0);
  std::printf("  %-24s %9.1f ms  %3zu printer(s)  ÷ its walk %.2f\n", "alerts captured", median(watched),
              watchedCount, walk > 0 ? median(watched) / walk : 0.0);
  return 0;
}

}  // namespace

int main(int, char** argv) {
  if (wf::bench::benchRole()) return runPrimary();
  // The registry values wf-world writes go to a data root of the run's own.
  char root[] = "/tmp/wfbench-root-XXXXXX";
  if (!::mkdtemp(root)) return 1;
  ::setenv("WRENFIELD_ROOT", root, 1);
  int status = wf::bench::mainAsPrimary(argv, WF_NETWORK_WORLD, runPrimary);
  if (status == 0) status = listAsPrimary();
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return status;
}
