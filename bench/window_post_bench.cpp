// Cross-process posted-message round trips: this process posts to a window
// of a child process, whose procedure posts the message straight back; one
// child takes messages in the platform's loop, another in Qt's event loop on
// its GUI thread, as the program does. Then sent messages, one sendMessage a
// round trip, so a syscall count divides by it. Each figure stands beside a
// baseline, a plain Unix datagram round trip of the same size between the
// same two processes, after a warm-up of both.
// Usage: window_post_bench [round trips] [sends]
// With "sends" only the sent round trips run, with no warm-up: what
// strace -f -c counts then is the cost of that many sendMessage calls, plus
// the start-up of the three processes.
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gui_thread.h"
#include "platform/unique_fd.h"
#include "platform/window_messages.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kEcho = wf::WM_USER + 1;
constexpr std::uint32_t kStop = wf::WM_USER + 2;
constexpr std::uint32_t kAsk = wf::WM_USER + 3;

// The child's other echo: every datagram straight back, until the socket closes.
void echoDatagrams(int fd) {
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0 || ::send(fd, buffer.data(), static_cast<std::size_t>(n), 0) != n) return;
  }
}

// Echoes every posted message to the window named in lParam; answers a sent one with wParam + 1.
wf::LResult echo(std::uint32_t msg, wf::WParam w, wf::LParam l) {
  if (msg == kStop) {
    wf::postQuitMessage(0);
  } else if (msg == kEcho) {
    wf::Payload* p = wf::currentPayload();
    wf::postMessage(static_cast<wf::Hwnd>(l), msg, w, 0, p ? std::move(*p) : wf::Payload{});
  } else if (msg == kAsk) {
    return static_cast<wf::LResult>(w + 1);
  }
  return 0;
}

// The child of the plain loop, which also echoes datagrams for the baseline.
int runEcho(int datagrams) {
  std::thread(echoDatagrams, datagrams).detach();
  wf::Hwnd self = wf::createWindow(
      "BenchEcho", [](wf::Hwnd, std::uint32_t msg, wf::WParam w, wf::LParam l) { return echo(msg, w, l); });
  if (!self) return 1;
  wf::Message m;
  while (wf::getMessage(m)) wf::dispatchMessage(m);
  return 0;
}

// The child of Qt's loop: its window belongs to the GUI thread.
int runGuiEcho() {
  int argc = 1;
  char name[] = "window_post_bench";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  wf::fw::ensureGuiQueue();
  wf::Hwnd self = wf::createWindow("BenchGuiEcho", [](wf::Hwnd, std::uint32_t msg, wf::WParam w,
                                                      wf::LParam l) { return echo(msg, w, l); });
  if (!self) return 1;
  return wf::fw::runGuiLoop(nullptr);
}

struct Home {
  wf::Hwnd self = 0;
  wf::Hwnd echo = 0;
  long replies = 0;

  // Takes messages until `target` replies have come back.
  void pumpUntil(long target) {
    wf::Message m;
    while (replies < target && wf::getMessage(m)) wf::dispatchMessage(m);
  }
};

// Microseconds per round trip.
double report(const char* what, long messages, Clock::duration took) {
  double us = std::chrono::duration<double, std::micro>(took).count();
  std::printf("%-44s %8ld round trips  %8.2f us/round trip  %10.0f round trips/s\n", what, messages,
              us / static_cast<double>(messages), static_cast<double>(messages) / (us / 1e6));
  return us / static_cast<double>(messages);
}

double pingPong(Home& home, wf::Hwnd echo, const char* what, long rounds, std::size_t payloadBytes) {
  long start = home.replies;
  auto t0 = Clock::now();
  for (long i = 0; i < rounds; ++i) {
    if (!wf::postMessage(echo, kEcho, static_cast<wf::WParam>(i), home.self,
                         wf::Payload(payloadBytes, 'p'))) {
      std::fprintf(stderr, "post failed\n");
      std::exit(1);
    }
    home.pumpUntil(start + i + 1);
  }
  return what ? report(what, rounds, Clock::now() - t0) : 0;
}

// The baseline: a datagram of the same size as a posted message of that
// payload (header and both parameters: 32 bytes more), there and back.
double datagramPingPong(int fd, const char* what, long rounds, std::size_t payloadBytes) {
  std::vector<char> out(payloadBytes + 32, 'p'), in(out.size());
  auto t0 = Clock::now();
  for (long i = 0; i < rounds; ++i) {
    if (::send(fd, out.data(), out.size(), 0) != static_cast<ssize_t>(out.size()) ||
        ::recv(fd, in.data(), in.size(), 0) != static_cast<ssize_t>(out.size())) {
      std::fprintf(stderr, "datagram round trip failed\n");
      std::exit(1);
    }
  }
  return what ? report(what, rounds, Clock::now() - t0) : 0;
}

// How often the threads of a process were woken from a wait: a count that
// a loaded machine does not blur as it does times.
long wakeUps(pid_t process) {
  long total = 0;
  std::error_code ec;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/task", ec)) {
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stol(line.substr(24));
  }
  return total;
}

void compare(Home& home, wf::Hwnd echo, pid_t echoProcess, int fd, const char* what, const char* baseline,
             long rounds, std::size_t payloadBytes) {
  const long woken = wakeUps(echoProcess);
  const double post = pingPong(home, echo, what, rounds, payloadBytes);
  const double echoWakeUps = static_cast<double>(wakeUps(echoProcess) - woken) / static_cast<double>(rounds);
  const double plain = datagramPingPong(fd, baseline, rounds, payloadBytes);
  std::printf("%-44s %.2f\n", "  posted / datagram time per round trip:", post / plain);
  std::printf("%-44s %.2f\n", "  echo process wake-ups per round trip:", echoWakeUps);
}

// One sendMessage per round trip.
double sendPingPong(wf::Hwnd echo, const char* what, long rounds) {
  auto t0 = Clock::now();
  for (long i = 0; i < rounds; ++i) {
    if (wf::sendMessage(echo, kAsk, static_cast<wf::WParam>(i), 0) != static_cast<wf::LResult>(i + 1)) {
      std::fprintf(stderr, "send failed\n");
      std::exit(1);
    }
  }
  return what ? report(what, rounds, Clock::now() - t0) : 0;
}

wf::Hwnd waitForWindow(const char* className) {
  wf::Hwnd found = 0;
  for (int i = 0; i < 10000 && !found; ++i) {
    found = wf::findWindow(className);
    if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return found;
}

void pipelined(Home& home, const char* what, long rounds, long inFlight) {
  long start = home.replies;
  long posted = 0;
  auto t0 = Clock::now();
  while (home.replies - start < rounds) {
    while (posted < rounds && posted - (home.replies - start) < inFlight) {
      if (!wf::postMessage(home.echo, kEcho, static_cast<wf::WParam>(posted), home.self)) {
        std::fprintf(stderr, "post failed\n");
        std::exit(1);
      }
      ++posted;
    }
    home.pumpUntil(home.replies + 1);
  }
  report(what, rounds, Clock::now() - t0);
}

void everyFigure(Home& home, wf::Hwnd guiEcho, pid_t child, pid_t guiChild, int datagrams, long rounds) {
  // Warm-up, not reported: every path, their buffers and caches.
  pingPong(home, home.echo, nullptr, rounds / 10, 256);
  pingPong(home, guiEcho, nullptr, rounds / 10, 256);
  sendPingPong(home.echo, nullptr, rounds / 10);
  datagramPingPong(datagrams, nullptr, rounds / 10, 256);
  compare(home, home.echo, child, datagrams, "ping-pong, no payload", "  datagram baseline, 32 bytes", rounds,
          0);
  compare(home, home.echo, child, datagrams, "ping-pong, 256-byte payload", "  datagram baseline, 288 bytes",
          rounds, 256);
  compare(home, home.echo, child, datagrams, "ping-pong, 16 KiB payload",
          "  datagram baseline, 16 KiB + 32 bytes", rounds / 4, 16 * 1024);
  compare(home, guiEcho, guiChild, datagrams, "ping-pong to a Qt GUI thread, no payload",
          "  datagram baseline, 32 bytes", rounds, 0);
  compare(home, guiEcho, guiChild, datagrams, "ping-pong to a Qt GUI thread, 256 bytes",
          "  datagram baseline, 288 bytes", rounds, 256);
  const double sent = sendPingPong(home.echo, "sendMessage round trip", rounds);
  const double plain = datagramPingPong(datagrams, "  datagram baseline, 32 bytes", rounds, 0);
  std::printf("%-44s %.2f\n", "  sent / datagram time per round trip:", sent / plain);
  pipelined(home, "pipelined, 64 in flight, no payload", rounds * 5, 64);
}

}  // namespace

int main(int argc, char** argv) {
  long rounds = argc > 1 ? std::atol(argv[1]) : 20000;
  std::string dir = (std::filesystem::temp_directory_path() / "wfbench-XXXXXX").string();
  if (!::mkdtemp(dir.data())) return 1;
  ::setenv("WRENFIELD_RUNTIME_DIR", (dir + "/r").c_str(), 1);

  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair) != 0) return 1;
  // Fork before any thread or window exists: the child must not share our slot lock.
  wf::UniqueFd ours(pair[0]), theirs(pair[1]);
  pid_t child = ::fork();
  if (child == 0) {
    ours.reset();
    ::_exit(runEcho(theirs.get()));
  }
  theirs.reset();
  pid_t guiChild = ::fork();
  if (guiChild == 0) {
    ours.reset();
    ::_exit(runGuiEcho());
  }
  const int datagrams = ours.get();

  Home home;
  home.self = wf::createWindow("BenchHome",
                               [&home](wf::Hwnd, std::uint32_t msg, wf::WParam, wf::LParam) -> wf::LResult {
                                 if (msg == kEcho) ++home.replies;
                                 return 0;
                               });
  home.echo = waitForWindow("BenchEcho");
  const wf::Hwnd guiEcho = waitForWindow("BenchGuiEcho");
  if (!home.self || !home.echo || !guiEcho) {
    std::fprintf(stderr, "no echo window\n");
    return 1;
  }

  std::printf("cpus online: %ld\n", ::sysconf(_SC_NPROCESSORS_ONLN));
  const bool sendsOnly = argc > 2 && std::string(argv[2]) == "sends";
  if (sendsOnly)
    sendPingPong(home.echo, "sendMessage round trip", rounds);
  else
    everyFigure(home, guiEcho, child, guiChild, datagrams, rounds);

  ours.reset();  // ends the child's datagram echo
  wf::postMessage(home.echo, kStop, 0, 0);
  wf::postMessage(guiEcho, kStop, 0, 0);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::waitpid(guiChild, &status, 0);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
