// The simulated CorLink servers over many connections: each cycle opens the
// transaction pipe, asks for the administration pipe's name, and closes.
// Prints the process's resident size every 1,000 cycles (server and client
// share the process); a simulator that keeps what connections leave grows
// with the cycles, a sound one stays flat once settled: its log's window in
// memory (two lines a cycle) fills in the first 5,000 cycles. Figures vary
// with the machine: read the slope after that, not the level.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/named_pipe.h"
#include "sim/corlink/simulator.h"

namespace {

long residentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const long cycles = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 20'000;
  const std::string base = "/tmp/wf-corlink-memory-bench-" + std::to_string(::getpid());
  ::setenv("WRENFIELD_RUNTIME_DIR", (base + "/run").c_str(), 0);
  ::setenv("WRENFIELD_ROOT", (base + "/root").c_str(), 0);
  int status = 0;
  {
    wf::sim::corlink::CorLinkSimulator sim;
    std::string error;
    if (!sim.loadScenario(WF_CORLINK_WORLD, &error)) {
      std::fprintf(stderr, "corlink_sim_memory_bench: %s\n", error.c_str());
      return 1;
    }
    const std::string pipe = std::string("\\\\SRV1") + wf::sim::corlink::kTransactionPipe;
    const unsigned char ask[] = {0x00, 0x04, 0xCC, 0xFC};
    unsigned char reply[512];
    std::printf("%8s %10s\n", "cycles", "RSS (kB)");
    for (long n = 0; n <= cycles; ++n) {
      if (n % 1000 == 0) std::printf("%8ld %10ld\n", n, residentKb());
      if (n == cycles) break;
      auto client = wf::NamedPipe::open(pipe);
      std::size_t got = 0;
      if (!client || client->transact(ask, sizeof ask, reply, sizeof reply, &got) != wf::ERROR_SUCCESS) {
        std::fprintf(stderr, "corlink_sim_memory_bench: cycle %ld failed\n", n);
        status = 1;
        break;
      }
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(base, ec);
  return status;
}
