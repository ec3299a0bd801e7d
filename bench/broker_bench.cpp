// Round trips of a request with a 2 KiB reply from a secondary through the
// primary's dispatchers and back, beside the same exchange over bare
// mailslots in the broker's shape (one request mailslot served by as many
// threads as the broker has dispatchers, which take turns to read it and
// answer outside the turn, one reply mailslot per client process shared by
// its threads and read by one of them at a time, the same bounded wait on a
// full queue), with 1, 4 and 16 client threads. The ratio of the two is
// printed with the CPU time each process spends per call (the calling one
// and the serving one) and how often the calling process waits per call.
//
// The program plays both sides: started plainly it moves into a fresh
// runtime directory and becomes the primary there; it then starts itself
// again as the secondary that drives the benchmarks.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_roles.h"
#include "broker/corbce.h"
#include "broker/internal_testing.h"
#include "platform/mailslot.h"
#include "platform/timed_lock.h"
#include "platform/window_messages.h"

namespace {

constexpr std::uint32_t kReplySize = 2048;
constexpr int kRawServerThreads = 5;  // as many as the broker's dispatchers for one secondary
const char kRawServer[] = "\\\\.\\mailslot\\rawbench\\server";
const char kRawClient[] = "\\\\.\\mailslot\\rawbench\\client";

int32_t replyWorker(uint32_t, uint32_t, uint32_t, uint32_t, void* reply, uint32_t* length, const void*,
                    uint32_t) {
  *length = std::min(*length, kReplySize);
  std::memset(reply, 'r', *length);
  return 0;
}

// The bare exchange: an 8-byte request (the asking thread and its count), a
// 2 KiB answer that starts with the same 8 bytes, to the one client mailslot.
// One thread at a time reads, as the broker's dispatchers do: threads all
// polling the one mailslot would be woken together for every request.
void rawServer(std::stop_token stop, wf::Mailslot& server, wf::TimedMutex& readTurn, std::mutex& writerLock,
               std::unique_ptr<wf::MailslotWriter>& client) {
  std::vector<char> answer(kReplySize, 'r');
  while (!stop.stop_requested()) {
    std::uint32_t request[2];
    std::size_t size = 0;
    wf::MailslotStatus status = wf::MailslotStatus::TimedOut;
    if (std::unique_lock turn(readTurn, std::defer_lock); turn.try_lock_for(std::chrono::milliseconds(200)))
      status = server.read(request, sizeof request, &size, 200, stop);
    if (status != wf::MailslotStatus::Ok || size != sizeof request) continue;
    wf::MailslotWriter* writer;
    {
      std::lock_guard lock(writerLock);
      if (!client) {
        auto w = wf::MailslotWriter::open(kRawClient);
        if (!w) continue;
        client = std::make_unique<wf::MailslotWriter>(std::move(*w));
      }
      writer = client.get();
    }
    std::memcpy(answer.data(), request, sizeof request);
    writer->write(answer.data(),
                  answer.size());  // waits for room while the queue is full, as the broker's writes do
  }
}

// The client process's side: one reply mailslot for all its threads. One
// waiting thread reads at a time, as the broker's mail client does: it takes
// every answer queued, hands each to the thread it belongs to and wakes that
// thread alone, then hands the reading on to a thread still waiting.
struct RawClient {
  struct Waiter {
    bool waiting = false;         // under the shared lock; whoever clears it wakes the thread
    bool reads = false;           // under the shared lock
    std::atomic<int> arrived{0};  // answers handed to it; taken by the thread alone
    std::mutex wakeLock;
    std::condition_variable woken;
    bool wake = false;

    void signal() {
      {
        std::lock_guard hold(wakeLock);
        wake = true;
      }
      woken.notify_one();
    }
    void sleep() {
      std::unique_lock hold(wakeLock);
      woken.wait(hold, [&] { return wake; });
      wake = false;
    }
  };

  std::optional<wf::Mailslot> replies = wf::Mailslot::create(kRawClient);
  std::optional<wf::MailslotWriter> server = wf::MailslotWriter::open(kRawServer);
  std::mutex lock;
  bool reading = false;
  std::map<std::uint32_t, Waiter> waiters;  // by thread; never removed, so a wake-up never outlives one

  static void signalAll(std::vector<Waiter*>& wakes) {
    for (Waiter* w : wakes) w->signal();
    wakes.clear();
  }

  // One reading turn: the first answer waited for, then every one queued.
  bool readTurn(std::vector<std::uint32_t>& owners) {
    std::vector<std::uint8_t> answer;
    if (replies->read(answer, 10'000) != wf::MailslotStatus::Ok) return false;
    do {
      if (answer.size() != kReplySize) return false;
      std::uint32_t owner;
      std::memcpy(&owner, answer.data(), sizeof owner);
      owners.push_back(owner);
    } while (replies->read(answer, 0) == wf::MailslotStatus::Ok);
    return true;
  }

  bool roundTrip(std::uint32_t thread, std::uint32_t count) {
    const std::uint32_t request[2] = {thread, count};
    if (server->write(request, sizeof request) != wf::MailslotStatus::Ok) return false;
    std::vector<Waiter*> wakes;
    std::unique_lock hold(lock);
    Waiter& me = waiters[thread];
    bool ok = false;
    for (;;) {
      if (me.arrived > 0) {
        --me.arrived;
        ok = true;
        break;
      }
      if (!reading) reading = me.reads = true;
      if (me.reads) {
        hold.unlock();
        signalAll(wakes);
        std::vector<std::uint32_t> owners;
        const bool got = readTurn(owners);
        hold.lock();
        for (std::uint32_t owner : owners) {
          Waiter& w = waiters[owner];
          ++w.arrived;
          if (w.waiting) {
            w.waiting = false;
            wakes.push_back(&w);
          }
        }
        if (!got) break;
        continue;
      }
      me.waiting = true;
      hold.unlock();
      signalAll(wakes);
      me.sleep();
      // Handed its answer: taken without the shared lock, as nobody else takes it.
      if (me.arrived > 0) {
        --me.arrived;
        return true;
      }
      hold.lock();
    }
    if (me.reads) {
      me.reads = reading = false;
      for (auto& [other, w] : waiters) {
        if (!w.waiting) continue;
        w.waiting = false;
        w.reads = reading = true;
        wakes.push_back(&w);
        break;
      }
    }
    hold.unlock();
    signalAll(wakes);
    return ok;
  }
};

std::uint32_t appId = 0;

// CPU time of this process and of the serving one (the primary, our parent),
// and how often this process's threads gave up the processor to wait, or
// were put off it.
struct ProcessCpu {
  double calling = 0, serving = 0;  // µs
  double waits = 0, preempted = 0;

  static ProcessCpu now() {
    static const clockid_t servingClock = [] {
      clockid_t id = CLOCK_PROCESS_CPUTIME_ID;
      return ::clock_getcpuclockid(::getppid(), &id) == 0 ? id : CLOCK_PROCESS_CPUTIME_ID;
    }();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return {microseconds(CLOCK_PROCESS_CPUTIME_ID), microseconds(servingClock), double(usage.ru_nvcsw),
            double(usage.ru_nivcsw)};
  }
  static double microseconds(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
  }
};

// Times the calls of every thread of one run: the first thread samples the
// CPU clocks outside the loop, where all threads wait for each other.
template <typename Call>
void timeCalls(benchmark::State& state, Call call) {
  const ProcessCpu before = state.thread_index() == 0 ? ProcessCpu::now() : ProcessCpu{};
  for (auto _ : state) call();
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() != 0) return;
  const ProcessCpu after = ProcessCpu::now();
  state.counters["calling_us"] =
      benchmark::Counter(after.calling - before.calling, benchmark::Counter::kAvgIterations);
  state.counters["serving_us"] =
      benchmark::Counter(after.serving - before.serving, benchmark::Counter::kAvgIterations);
  state.counters["calling_waits"] =
      benchmark::Counter(after.waits - before.waits, benchmark::Counter::kAvgIterations);
  state.counters["calling_preempted"] =
      benchmark::Counter(after.preempted - before.preempted, benchmark::Counter::kAvgIterations);
}

void BM_BrokerRoundTrip(benchmark::State& state) {
  std::vector<char> reply(kReplySize);
  timeCalls(state, [&] {
    uint32_t length = kReplySize;
    if (BceSendBidi(appId, 11, 1, 16, reply.data(), &length, "Q", 1) != 0 || length != kReplySize)
      state.SkipWithError("broker round trip failed");
  });
}

RawClient* rawClient = nullptr;
std::atomic<std::uint32_t> rawThreads{0};

void BM_RawMailslotRoundTrip(benchmark::State& state) {
  if (!rawClient->replies || !rawClient->server) {
    state.SkipWithError("raw mailslots unavailable");
    return;
  }
  const std::uint32_t thread = rawThreads++;
  std::uint32_t count = 0;
  timeCalls(state, [&] {
    if (!rawClient->roundTrip(thread, ++count)) state.SkipWithError("raw round trip failed");
  });
}

// Keeps each run's calls per second and CPU per call, to print the broker's
// against the raw figures. On a loaded machine run it with repetitions
// interleaved at random, so that both sides meet the same load:
//   --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  struct Figures {
    double rate = 0, calling = 0, serving = 0, waits = 0, preempted = 0;
  };
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // With repetitions, their median stands for the run.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      const auto rate = run.counters.find("items_per_second");
      if (rate == run.counters.end()) continue;
      Figures& f = figures[run.run_name.str()];
      f.rate = rate->second;
      if (auto c = run.counters.find("calling_us"); c != run.counters.end()) f.calling = c->second;
      if (auto s = run.counters.find("serving_us"); s != run.counters.end()) f.serving = s->second;
      if (auto w = run.counters.find("calling_waits"); w != run.counters.end()) f.waits = w->second;
      if (auto p = run.counters.find("calling_preempted"); p != run.counters.end()) f.preempted = p->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void printRatios() const {
    for (int threads : {1, 4, 16}) {
      const std::string suffix = "/real_time/threads:" + std::to_string(threads);
      const auto broker = figures.find("BrokerRoundTrip" + suffix);
      const auto raw = figures.find("RawMailslotRoundTrip" + suffix);
      if (broker == figures.end() || raw == figures.end() || raw->second.rate == 0) continue;
      const Figures& b = broker->second;
      const Figures& r = raw->second;
      std::printf(
          "broker / raw at %2d threads: %.0f / %.0f calls/s = %.2f;"
          " CPU per call, calling %.1f / %.1f us, serving %.1f / %.1f us;"
          " calling waits per call %.2f / %.2f, preempted %.2f / %.2f\n",
          threads, b.rate, r.rate, b.rate / r.rate, b.calling, r.calling, b.serving, r.serving, b.waits,
          r.waits, b.preempted, r.preempted);
    }
  }
  std::map<std::string, Figures> figures;
};

int runClient(int argc, char** argv) {
  static wf::Hwnd window = wf::createWindow(
      "WfBrokerBench", [](wf::Hwnd, std::uint32_t, wf::WParam, wf::LParam) { return wf::LResult{0}; });
  const int16_t id = BceRegisterApp(window);
  if (id <= 0) {
    std::fprintf(stderr, "secondary registration failed: %d\n", id);
    return 1;
  }
  appId = static_cast<std::uint32_t>(id);
  for (int threads : {1, 4, 16}) {
    benchmark::RegisterBenchmark("BrokerRoundTrip", BM_BrokerRoundTrip)->Threads(threads)->UseRealTime();
  }
  RawClient raw;
  rawClient = &raw;
  for (int threads : {1, 4, 16})
    benchmark::RegisterBenchmark("RawMailslotRoundTrip", BM_RawMailslotRoundTrip)
        ->Threads(threads)
        ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  BceUnregisterApp(appId);
  return 0;
}

int runPrimary(char** argv) {
  wf::bce::internal_testing::replaceSendBidiWorker(replyWorker);
  static wf::Hwnd window = wf::createWindow(
      "WfBrokerBench", [](wf::Hwnd, std::uint32_t, wf::WParam, wf::LParam) { return wf::LResult{0}; });
  if (BceRegisterApp(window) != 0) {
    std::fprintf(stderr, "this process did not become the broker's primary\n");
    return 1;
  }
  auto server = wf::Mailslot::create(kRawServer);
  if (!server) return 1;
  wf::TimedMutex readTurn;
  std::mutex writerLock;
  std::unique_ptr<wf::MailslotWriter> client;
  std::vector<std::jthread> servers;
  for (int i = 0; i < kRawServerThreads; ++i)
    servers.emplace_back([&](std::stop_token st) { rawServer(st, *server, readTurn, writerLock, client); });

  const int rc = wf::bench::runRole(argv, "secondary");
  for (auto& t : servers) t.request_stop();
  servers.clear();
  BceUnregisterApp(0);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  const char* role = wf::bench::benchRole();
  if (!role) return wf::bench::restartAsPrimary(argv);
  const std::string r = role;
  if (r == "primary") return runPrimary(argv);
  return runClient(argc, argv);
}
