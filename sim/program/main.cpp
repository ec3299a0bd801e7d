// wf-printer-sim <scenario>: plays the scenario's printers on their local
// ports until SIGINT, SIGTERM or "quit". Each line on standard input is a
// scenario line applied at once, answered "ok" or "err <why>".
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "sim/command_loop.h"
#include "sim/printer/simulator.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: wf-printer-sim <scenario file>\n");
    return 2;
  }
  wf::sim::CommandLoop commands;  // before any thread starts

  wf::sim::Simulator simulator;
  std::string error;
  if (!simulator.loadScenario(argv[1], &error)) {
    std::fprintf(stderr, "wf-printer-sim: %s\n", error.c_str());
    return 1;
  }
  std::cout << "ready" << std::endl;
  const auto base = std::filesystem::current_path();
  return commands.run([&](const std::string& line) -> std::string {
    return simulator.apply(line, base, &error) ? "ok" : "err " + error;
  });
}
