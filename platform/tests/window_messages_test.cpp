/*
 * Exercises the window-message layer: handle allocation and reuse, per-thread queues, and posts
 * and sends within a thread, between threads and across processes, with helper child processes
 * driven through WindowClient. Most window procedures here are RecordingWindow instances that log
 * each message under a mutex. Messages run either through pumpUntil on the test thread, through a
 * WindowThread's plain loop, or through an installed MessageQueue. The cross-process cases rely on
 * the runtime directory under "win/", where each slot has a file named by the handle's bits from
 * 22 upward, plus a .sock datagram socket and a .cls class list. Some cases write raw datagrams to
 * those sockets to check that malformed input is dropped with a trace.
 */
#include "platform/window_messages.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <future>
#include <latch>
#include <set>
#include <sstream>

#include "child_process.h"
#include "eventually.h"
#include "mapped_file_guard.h"
#include "platform/byte_codec.h"
#include "platform/clock.h"
#include "platform/fd_wait.h"
#include "platform/runtime_dir.h"
#include "platform/trace.h"
#include "platform/unique_fd.h"
#include "window_client.h"

namespace wf {
namespace {

using namespace std::chrono_literals;

// One logged message. The thread field is 0 in records built from a child's log, because those
// thread ids are not compared. The defaulted == lets whole records be compared in one EXPECT_EQ.
struct Received {
  std::uint32_t message = 0;
  WParam wParam = 0;
  LParam lParam = 0;
  std::string payload;
  ThreadId thread = 0;
  bool operator==(const Received&) const = default;
};

// A window procedure that logs what it is given, payloads as text.
struct RecordingWindow {
  // Locked by proc() on whichever thread dispatches and by tests that read log from another
  // thread.
  std::mutex m;
  std::vector<Received> log;
  // Counts WM_DESTROY calls, which are kept out of log.
  int destroyed = 0;

  WindowProc proc() {
    // The procedure returns wParam + lParam, so a send's result shows the handler ran with the
    // values given: 40 and 2 give 42.
    return [this](Hwnd, std::uint32_t msg, WParam w, LParam l) -> LResult {
      std::lock_guard lock(m);
      if (msg == WM_DESTROY) {
        ++destroyed;
        return 0;
      }
      // The payload is read during the call. A message without one is logged with an empty string.
      Payload* p = currentPayload();
      log.push_back({msg, w, l, p ? std::string(p->begin(), p->end()) : "", currentThreadId()});
      return static_cast<LResult>(w) + l;
    };
  }
  std::size_t size() {
    std::lock_guard lock(m);
    return log.size();
  }
};

// Runs the calling thread's plain queue until `done` holds, within the
// bound of eventually().
bool pumpUntil(const std::function<bool()>& done) {
  // done is checked before and after each round, so a condition already met returns without
  // waiting. Each round waits at most 50 ms for the queue fd, then dispatches everything queued.
  return testing::eventually([&] {
    if (done()) return true;
    waitFdRealMs(messageQueueFd(), POLLIN, 50);
    Message m;
    while (peekMessage(m, PeekMode::Remove)) dispatchMessage(m);
    return done();
  });
}

// When the whole program runs in one process, earlier cases may leave
// messages on this thread's queue.
void drainOwnQueue() {
  // Removes without dispatching, so stale messages reach no procedure.
  Message m;
  while (peekMessage(m, PeekMode::Remove)) {
  }
}

// A thread owning one window and running the plain message loop.
struct WindowThread {
  Hwnd hwnd = 0;
  ThreadId id = 0;
  Thread thread;

  // Blocks until the new thread has created its window, so hwnd and id are set when the
  // constructor returns. The window is created on that thread, which therefore owns it. Its loop
  // ends when the Thread's stop token fires.
  WindowThread(std::string className, WindowProc proc) {
    std::promise<std::pair<Hwnd, ThreadId>> created;
    auto result = created.get_future();
    thread = Thread("win-owner", [&created, className, proc](std::stop_token stop) {
      created.set_value({createWindow(className, proc), currentThreadId()});
      Message m;
      while (getMessage(m, stop)) dispatchMessage(m);
    });
    std::tie(hwnd, id) = result.get();
  }
};

using testing::WindowClient;

std::string hex(Hwnd h) {
  return WindowClient::hex(h);
}

LResult noop(Hwnd, std::uint32_t, WParam, LParam) {
  return 0;
}

// Every tenth handle stays alive, so later handles are allocated beside live ones, while the rest
// are destroyed at once and a second destroy must fail. seen spans all 3000 handles, so a freed
// value handed out again would be caught.
TEST(WindowHandles, NeverZeroOrAllOnesAndNeverRepeatedWhileProcessLives) {
  std::set<Hwnd> seen;
  std::vector<Hwnd> kept;
  for (int i = 0; i < 3000; ++i) {
    Hwnd h = createWindow("Churn", noop);
    ASSERT_NE(h, 0u);
    ASSERT_NE(h, 0xFFFFFFFFu);
    ASSERT_TRUE(seen.insert(h).second) << "handle repeated: " << hex(h);
    ASSERT_TRUE(isWindow(h));
    if (i % 10 == 0) {
      kept.push_back(h);
    } else {
      ASSERT_TRUE(destroyWindow(h));
      ASSERT_FALSE(isWindow(h));
      ASSERT_FALSE(destroyWindow(h));
    }
  }
  for (Hwnd h : kept) EXPECT_TRUE(isWindow(h));
  EXPECT_FALSE(isWindow(0));
  EXPECT_FALSE(isWindow(0xFFFFFFFFu));
}

// Each round makes one window in each child and one here, nine in all, and every handle must be
// distinct. A child must also see this process's window through isWindow.
TEST(WindowHandles, UniqueAcrossProcesses) {
  testing::ChildProcess a, b;
  std::set<Hwnd> all;
  for (int i = 0; i < 3; ++i) {
    for (auto* child : {&a, &b}) {
      const Hwnd h = WindowClient(*child).create("Any");
      ASSERT_NE(h, 0u);
      EXPECT_TRUE(all.insert(h).second);
    }
    Hwnd own = createWindow("Any", noop);
    EXPECT_TRUE(all.insert(own).second);
    EXPECT_TRUE(WindowClient(a).isWindow(own));
  }
  for (Hwnd h : all) EXPECT_TRUE(isWindow(h)) << hex(h);
}

TEST(WindowHandles, NextOwnerOfASlotDoesNotReviveOldHandles) {
  Hwnd first;
  {
    testing::ChildProcess child;
    first = WindowClient(child).create("Old");
    ASSERT_NE(first, 0u);
    child.kill(SIGKILL);
  }
  testing::ChildProcess next;
  Hwnd second = WindowClient(next).create("New");
  ASSERT_NE(second, 0u);
  // The bits from 22 upward name the slot. The slot is the same but the full handle differs, so
  // the killed owner's handle stays dead under the new owner.
  EXPECT_EQ(second >> 22, first >> 22) << "the freed slot is taken again";
  EXPECT_NE(second, first);
  EXPECT_FALSE(isWindow(first));
  EXPECT_FALSE(postMessage(first, WM_USER, 0, 0));
  EXPECT_TRUE(isWindow(second));
}

// A process that ends normally removes its slot's socket and class list; a
// killed one leaves them, and they do not hinder the slot's next owner.
TEST(WindowHandles, AProcessThatEndsNormallyTakesItsSocketAndClassListAlong) {
  // Tells, for h's slot, whether the slot file, its .sock and its .cls exist.
  auto filesOf = [](Hwnd h) {
    std::vector<bool> there;
    for (const char* suffix : {"", ".sock", ".cls"})
      there.push_back(std::filesystem::exists(*runtimePath("win/" + std::to_string(h >> 22) + suffix)));
    return there;
  };
  Hwnd killed;
  {
    testing::ChildProcess child;
    killed = WindowClient(child).create("Killed");
    ASSERT_NE(killed, 0u);
    child.kill(SIGKILL);
  }
  // A SIGKILL runs no cleanup, so all three files remain.
  EXPECT_EQ(filesOf(killed), (std::vector<bool>{true, true, true}));
  testing::ChildProcess next;
  const Hwnd ended = WindowClient(next).create("Ended");
  ASSERT_NE(ended, 0u);
  EXPECT_EQ(ended >> 22, killed >> 22) << "the freed slot is taken again";
  RecordingWindow rec;
  const Hwnd here = createWindow("Here", rec.proc());
  // findWindow and postMessage reaching the new owner show that the leftover files did not block
  // it.
  EXPECT_EQ(findWindow("Ended"), ended) << "its class list is read";
  EXPECT_TRUE(postMessage(ended, WM_USER, 0, 0)) << "its socket is reached";
  // win-quit makes the child end normally, with exit code 0.
  next.call("win-quit");
  EXPECT_EQ(next.waitExit(), 0);
  // The slot file stays: it hands the handle counter on.
  EXPECT_EQ(filesOf(ended), (std::vector<bool>{true, false, false}));
  destroyWindow(here);
}

TEST(MessageQueue, PostsFromAnyThreadRunOnTheOwnerInOrder) {
  RecordingWindow rec;
  WindowThread owner("Owner", rec.proc());
  ASSERT_NE(owner.hwnd, 0u);
  for (int i = 0; i < 200; ++i) {
    // Every third message carries text and the rest have an empty payload, so order is checked
    // across both kinds.
    std::string text = i % 3 ? "" : "text " + std::to_string(i);
    ASSERT_TRUE(postMessage(owner.hwnd, WM_USER + 5, i, -i, Payload(text.begin(), text.end())));
  }
  // pumpUntil only paces the wait here. The posts run on the owner thread, as the recorded thread
  // id shows.
  ASSERT_TRUE(pumpUntil([&] { return rec.size() == 200; }));
  std::lock_guard lock(rec.m);
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(rec.log[i], (Received{WM_USER + 5, static_cast<WParam>(i), -i,
                                    i % 3 ? "" : "text " + std::to_string(i), owner.id}));
  }
}

TEST(MessageQueue, ThreadMessagesPeekAndQuit) {
  // Starts from an empty queue, so the fd must not be readable.
  drainOwnQueue();
  int fd = messageQueueFd();
  ASSERT_GE(fd, 0);
  // A zero timeout polls once. The fd is readable while a message is queued and stops being
  // readable once the queue is emptied.
  EXPECT_EQ(waitFdRealMs(fd, POLLIN, 0), FdWait::TimedOut);
  ASSERT_TRUE(postThreadMessage(currentThreadId(), WM_USER + 1, 11, -11, Payload{'a', 'b'}));
  EXPECT_EQ(waitFdRealMs(fd, POLLIN, 0), FdWait::Ready);

  Message m;
  for (int i = 0; i < 2; ++i) {  // a peek without removal leaves the message
    ASSERT_TRUE(peekMessage(m, PeekMode::NoRemove));
    EXPECT_EQ(m.message, WM_USER + 1u);
    EXPECT_EQ(m.payload, (Payload{'a', 'b'}));
  }
  ASSERT_TRUE(peekMessage(m, PeekMode::Remove));
  EXPECT_EQ(m.wParam, 11u);
  EXPECT_EQ(m.lParam, -11);
  EXPECT_FALSE(peekMessage(m, PeekMode::Remove));
  EXPECT_EQ(waitFdRealMs(fd, POLLIN, 0), FdWait::TimedOut);

  ASSERT_TRUE(postThreadMessage(currentThreadId(), WM_USER + 2, 0, 0));
  // The quit sits between two messages. getMessage returns false for it, with WM_QUIT and the exit
  // code 7 in wParam, and the message after it is still delivered, so the quit does not flush the
  // queue.
  postQuitMessage(7);
  ASSERT_TRUE(postThreadMessage(currentThreadId(), WM_USER + 3, 0, 0));
  ASSERT_TRUE(getMessage(m));
  EXPECT_EQ(m.message, WM_USER + 2u);
  EXPECT_FALSE(getMessage(m));
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 7u);
  ASSERT_TRUE(getMessage(m));
  EXPECT_EQ(m.message, WM_USER + 3u);
}

TEST(MessageQueue, PostToAThreadWithoutQueueFails) {
  std::atomic<ThreadId> id{0};
  // This thread never touches the message layer, so it has no queue to post to.
  Thread plain("no-queue", [&](std::stop_token) { id = currentThreadId(); });
  ASSERT_TRUE(plain.joinFor(10'000));
  EXPECT_FALSE(postThreadMessage(id, WM_USER, 0, 0));

  // A thread whose queue existed stops taking messages when it ends.
  std::atomic<ThreadId> ended{0};
  Thread withQueue("ended", [&](std::stop_token) {
    // Called only so this thread gets a queue before it ends.
    messageQueueFd();
    ended = currentThreadId();
  });
  ASSERT_TRUE(withQueue.joinFor(10'000));
  // The refused post carries a 100-byte payload, so the refusal path also handles a payload.
  EXPECT_FALSE(postThreadMessage(ended, WM_USER, 0, 0, Payload(100, 1)));
}

TEST(MessageQueue, StopTokenWakesABlockedGet) {
  std::promise<void> waiting;
  std::atomic<int> result{-1};
  std::atomic<std::uint32_t> seen{1};
  Thread t("blocked", [&](std::stop_token stop) {
    messageQueueFd();
    waiting.set_value();
    Message m;
    // A stop makes getMessage return false. seen starts at 1, so reading 0 afterwards shows
    // m.message was set to 0 rather than left alone.
    result = getMessage(m, stop) ? 1 : 0;
    seen = m.message;
  });
  waiting.get_future().wait();
  t.requestStop();
  EXPECT_TRUE(t.joinFor(10'000));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(seen, 0u);  // not mistaken for a quit or a message
}

TEST(WindowMessages, DestroyedWindowTakesNoMoreMessages) {
  RecordingWindow rec;
  Hwnd h = createWindow("Short", rec.proc());
  ASSERT_NE(h, 0u);
  // Queued on this thread, which owns h. It is still queued after the destroy and is removed
  // below.
  ASSERT_TRUE(postMessage(h, WM_USER, 1, 0, Payload(64, 'q')));  // queued, never dispatched

  std::atomic<bool> fromOther{true};
  // Runs on a thread that does not own h, so the destroy is refused and h stays alive.
  Thread other("other", [&](std::stop_token) { fromOther = destroyWindow(h); });
  other.joinFor(10'000);
  EXPECT_FALSE(fromOther) << "only the owner thread destroys";

  ASSERT_TRUE(destroyWindow(h));
  EXPECT_EQ(rec.destroyed, 1);
  EXPECT_FALSE(isWindow(h));
  // Fails at once; the payload goes with the refused message (the sanitizer
  // build reports it should it leak).
  EXPECT_FALSE(postMessage(h, WM_USER, 2, 0, Payload(64, 'r')));
  // A send to a destroyed window returns no value instead of calling the procedure.
  EXPECT_FALSE(sendMessage(h, WM_USER, 3, 0).has_value());

  Message m;
  // The message queued before the destroy is still removed from the queue. Dispatching it returns
  // 0 and never reaches the procedure, so nothing is logged.
  ASSERT_TRUE(peekMessage(m, PeekMode::Remove));
  EXPECT_EQ(dispatchMessage(m), 0);
  EXPECT_EQ(rec.size(), 0u);
}

TEST(WindowMessages, PostsOwningTheirLParamAreHandedOverWhenTheirWindowWentFirst) {
  constexpr std::uint32_t kOwning = WM_USER + 40;
  std::vector<std::pair<WParam, LParam>> freed;
  // Registered before the window exists. It is called for queued kOwning posts whose window is
  // gone, so whatever lParam owns can be freed.
  setDroppedPostHandler(kOwning, [&](WParam w, LParam l) { freed.emplace_back(w, l); });
  drainOwnQueue();
  RecordingWindow rec;
  Hwnd h = createWindow("Owning", rec.proc());
  ASSERT_NE(h, 0u);
  ASSERT_TRUE(postMessage(h, kOwning, 1, 11));       // handled by its live window
  ASSERT_TRUE(postMessage(h, kOwning, 2, 22));       // queued when the window goes
  ASSERT_TRUE(postMessage(h, WM_USER + 41, 3, 33));  // no handler: just dropped
  Message m;
  // Only the first post is dispatched while the window lives. The other two are still queued when
  // destroyWindow runs.
  ASSERT_TRUE(peekMessage(m, PeekMode::Remove));
  dispatchMessage(m);
  ASSERT_TRUE(destroyWindow(h));
  while (peekMessage(m, PeekMode::Remove)) dispatchMessage(m);
  EXPECT_EQ(rec.size(), 1u);
  // Only the second post reaches the handler. The first was handled by the live window, and
  // WM_USER + 41 has no handler.
  EXPECT_EQ(freed, (std::vector<std::pair<WParam, LParam>>{{2, 22}}));

  // A send is never the receiver's to free, and a removed handler runs no more.
  Message sent{h, kOwning, 4, 44, {}};
  // A send to the destroyed window fails without reaching the handler.
  EXPECT_FALSE(sendMessage(h, kOwning, 4, 44).has_value());
  setDroppedPostHandler(kOwning, {});
  // Dispatching a message built by hand for the dead window, after the handler was cleared, calls
  // nothing, so freed keeps its one entry.
  dispatchMessage(sent);
  EXPECT_EQ(freed.size(), 1u);
}

TEST(WindowMessages, OversizedPayloadIsRefused) {
  Hwnd h = createWindow("Big", noop);
  // The limit is inclusive: kMaxMessagePayload bytes are accepted, and one byte more is refused.
  EXPECT_FALSE(postMessage(h, WM_USER, 0, 0, Payload(kMaxMessagePayload + 1)));
  EXPECT_TRUE(postMessage(h, WM_USER, 0, 0, Payload(kMaxMessagePayload)));
}

TEST(WindowMessages, SendRunsOnTheOwnerAndReturnsItsResult) {
  RecordingWindow rec;
  WindowThread owner("Sent", rec.proc());
  // The send blocks until the owner thread has run the procedure, which returns 40 + 2.
  auto r = sendMessage(owner.hwnd, WM_USER + 7, 40, 2);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, 42);
  {
    std::lock_guard lock(rec.m);
    ASSERT_EQ(rec.log.size(), 1u);
    EXPECT_EQ(rec.log[0].thread, owner.id);
  }

  // On the owner thread the procedure is called directly, nothing queued.
  drainOwnQueue();
  RecordingWindow mine;
  Hwnd h = createWindow("Mine", mine.proc());
  // On the owner thread the result 5 + 5 comes back from a direct call.
  EXPECT_EQ(sendMessage(h, WM_USER, 5, 5), 10);
  EXPECT_EQ(mine.size(), 1u);
  Message m;
  EXPECT_FALSE(peekMessage(m, PeekMode::NoRemove));
}

TEST(WindowMessages, SendToAnOwnerThatDoesNotPumpEndsAtTheBound) {
  // Time is scaled down so the send's 5,000 bound ends well inside the sender's join bound. The
  // scale is set back to 1.0 afterwards.
  setTimeScaleForTest(0.001);
  Hwnd h = createWindow("Idle", noop);  // this thread never pumps during the send
  std::optional<LResult> r = LResult{1};
  // r starts with a value, so finding it empty shows the send itself returned no value.
  Thread sender("sender", [&](std::stop_token) { r = sendMessage(h, WM_USER, 0, 0, 5'000); });
  ASSERT_TRUE(sender.joinFor(60'000'000));
  EXPECT_FALSE(r.has_value());
  setTimeScaleForTest(1.0);
}

TEST(WindowMessages, WaitingSendersRunTheSendsAddressedToThem) {
  constexpr std::uint32_t kStart = WM_USER + 20, kCross = WM_USER + 21, kRelay = WM_USER + 22;
  std::atomic<Hwnd> peer[2] = {0, 0};
  std::atomic<ThreadId> crossRanOn[2] = {0, 0};
  std::latch bothStarted(2);
  std::promise<std::optional<LResult>> answers[2];
  // Each window's procedure knows its index self, and kCross returns w * 10 + self. A sends w = 1
  // to B and gets 11, and B sends w = 2 to A and gets 20.
  auto proc = [&](int self) -> WindowProc {
    return [&, self](Hwnd, std::uint32_t msg, WParam w, LParam) -> LResult {
      switch (msg) {
        case kCross:
          crossRanOn[self] = currentThreadId();
          return static_cast<LResult>(w) * 10 + self;
        case kStart:
          // Both inside their handler, then both send at once.
          bothStarted.arrive_and_wait();
          // Each thread is now blocked in its own send while the other's send waits on it. Both
          // can finish only because a thread waiting in a send runs the sends addressed to it.
          answers[self].set_value(sendMessage(peer[self], kCross, self + 1, 0, 10'000));
          return 0;
        case kRelay:
          // Relays a send to window w. For the recording window, 5 + 0 plus one gives 6, and -100
          // marks a failed inner send.
          return sendMessage(static_cast<Hwnd>(w), kCross, 5, 0, 10'000).value_or(-100) + 1;
      }
      return 0;
    };
  };
  WindowThread a("CrossA", proc(0)), b("CrossB", proc(1));
  peer[0] = b.hwnd;
  peer[1] = a.hwnd;
  ASSERT_TRUE(postMessage(a.hwnd, kStart, 0, 0));
  ASSERT_TRUE(postMessage(b.hwnd, kStart, 0, 0));
  EXPECT_EQ(answers[0].get_future().get(), LResult{11});
  EXPECT_EQ(answers[1].get_future().get(), LResult{20});
  // Each kCross ran on the thread that owns the target window, not on the sending thread.
  EXPECT_EQ(crossRanOn[0], a.id);
  EXPECT_EQ(crossRanOn[1], b.id);

  // The handler of a send sends back to a window of the waiting sender.
  drainOwnQueue();
  RecordingWindow mine;
  Hwnd h = createWindow("Waiting", mine.proc());
  // A's handler sends to h while this thread is still waiting for A's answer.
  EXPECT_EQ(sendMessage(a.hwnd, kRelay, h, 0, 10'000), LResult{6});
  std::lock_guard lock(mine.m);
  ASSERT_EQ(mine.log.size(), 1u);
  // The inner send ran here, on the thread waiting in its own send.
  EXPECT_EQ(mine.log[0].thread, currentThreadId());
}

TEST(WindowMessages, MalformedDatagramsAreDroppedWithATrace) {
  std::mutex traceMutex;
  std::vector<std::string> traces;
  // Keeps only lines that mention "dropped", so unrelated traces do not change the count.
  setPlatformTraceSink([&](std::string_view line) {
    std::lock_guard lock(traceMutex);
    if (line.find("dropped") != std::string_view::npos) traces.emplace_back(line);
  });
  RecordingWindow rec;
  Hwnd h = createWindow("Target", rec.proc());
  ASSERT_NE(h, 0u);
  auto path = runtimePath("win/" + std::to_string(h >> 22) + ".sock");
  ASSERT_TRUE(path);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path->c_str());
  const UniqueFd socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  const int s = socket.get();
  ASSERT_GE(s, 0);

  auto header = [&](std::uint32_t magic, Hwnd target, std::uint32_t length) {
    // Builds a 32-byte header with little-endian fields at offsets 0, 4 and 12 and every other
    // byte zero.
    std::vector<std::uint8_t> d(32, 0);
    storeLe32(&d[0], magic);
    storeLe32(&d[4], target);
    storeLe32(&d[12], length);
    return d;
  };
  const std::uint32_t magic = 0x4D574657;
  // Flipping bit 22 changes the slot number, so the target names a window outside this process's
  // slot.
  Hwnd otherSlot = h ^ (1u << 22);
  std::vector<std::vector<std::uint8_t>> bad = {
      {1, 2, 3},                    // shorter than a header
      header(0x12345678, h, 0),     // wrong magic
      header(magic, h, 10),         // announces more payload than it carries
      header(magic, otherSlot, 0),  // not a window of this process
      header(magic, h + 1, 0),      // no such window
  };
  for (auto& d : bad)
    ASSERT_EQ(::sendto(s, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr),
              static_cast<ssize_t>(d.size()));
  // Posting to ourselves takes the local path, so a good one comes from a child.
  testing::ChildProcess child;
  // The helper posts one message whose payload is "good" plus its index 0. Its arrival shows that
  // valid datagrams still get through after the bad ones.
  ASSERT_EQ(WindowClient(child).post(h, 1, "good"), 0);
  ASSERT_TRUE(pumpUntil([&] { return rec.size() == 1; }));
  setPlatformTraceSink({});
  EXPECT_EQ(rec.log[0].payload, "good0");
  std::lock_guard lock(traceMutex);
  // One trace for each bad datagram.
  EXPECT_EQ(traces.size(), bad.size());
}

// The user-interface layer plugs its own loop in through this interface.
class RecordingQueue : public MessageQueue {
 public:
  // Stores the message and wakes the loop. Returning true tells the platform the post was
  // accepted.
  bool post(Message message) override {
    std::lock_guard lock(m);
    posted.push_back(std::move(message));
    cv.notify_all();
    return true;
  }
  // Counted, so the loop below runs processSentMessages once for each wake. That is how sends
  // reach this thread.
  void wake() override {
    std::lock_guard lock(m);
    ++wakes;
    cv.notify_all();
  }
  std::mutex m;
  std::condition_variable cv;
  std::deque<Message> posted;
  int wakes = 0;
};

TEST(MessageQueue, AnInstalledQueueReceivesLocalAndForeignPostsAndSends) {
  auto queue = std::make_shared<RecordingQueue>();
  RecordingWindow rec;
  std::promise<Hwnd> created;
  std::atomic<bool> secondInstall{true}, plainGet{true};
  Thread loop("custom-loop", [&](std::stop_token stop) {
    // The queue is installed before any window exists. A second install on the thread is refused,
    // and getMessage then returns false at once, as checked after the thread starts.
    installThreadQueue(queue);
    secondInstall = installThreadQueue(std::make_shared<RecordingQueue>());
    Message ignored;
    plainGet = getMessage(ignored, stop);
    created.set_value(createWindow("Custom", rec.proc()));
    int handled = 0;
    // queue->m is held except while dispatching or processing sends, so procedures and senders can
    // post back into the queue without deadlocking.
    std::unique_lock lock(queue->m);
    while (!stop.stop_requested()) {
      // The 10 ms bound lets the loop notice a stop request even when nothing arrives.
      queue->cv.wait_for(lock, 10ms);
      while (queue->wakes > handled) {
        ++handled;
        lock.unlock();
        processSentMessages();
        lock.lock();
      }
      while (!queue->posted.empty()) {
        Message m = std::move(queue->posted.front());
        queue->posted.pop_front();
        lock.unlock();
        dispatchMessage(m);
        lock.lock();
      }
    }
  });
  Hwnd h = created.get_future().get();
  ASSERT_NE(h, 0u);
  EXPECT_FALSE(secondInstall);
  EXPECT_FALSE(plainGet);

  // The result 2 + 3 comes back through the wake and processSentMessages path.
  EXPECT_EQ(sendMessage(h, WM_USER + 2, 2, 3), 5);
  ASSERT_TRUE(postMessage(h, WM_USER + 1, 1, 0, Payload{'x'}));
  testing::ChildProcess child;
  ASSERT_EQ(WindowClient(child).post(h, 3, "far"), 0);
  // Five records: the send, the local post, and three posts from the child.
  ASSERT_TRUE(pumpUntil([&] { return rec.size() == 5; }));
  std::lock_guard lock(rec.m);
  EXPECT_EQ(rec.log[0].message, WM_USER + 2u);
  EXPECT_EQ(rec.log[1].payload, "x");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rec.log[2 + i].payload, "far" + std::to_string(i));
}

// What a helper's window received, as the records this side compares.
std::vector<Received> received(const std::vector<testing::ChildReceived>& log) {
  std::vector<Received> out;
  for (const auto& r : log) out.push_back({r.message, r.wParam, r.lParam, r.payload, 0});
  return out;
}

TEST(CrossProcess, PostsArriveInOrderWithValuesAndPayloads) {
  testing::ChildProcess child;
  WindowClient windows(child);
  Hwnd far = windows.create("Far");
  ASSERT_NE(far, 0u);
  constexpr int kCount = 600;
  std::vector<Received> sent;
  for (int i = 0; i < kCount; ++i) {
    // The values sit near the top of the WParam range and far below zero for LParam, to check they
    // cross the process boundary intact.
    Received r{WM_USER + 10 + static_cast<std::uint32_t>(i % 7), ~WParam{0} - static_cast<WParam>(i),
               static_cast<LParam>(-1) - i * 1'000'003LL, i % 2 ? "" : "payload-" + std::to_string(i), 0};
    ASSERT_TRUE(postMessage(far, r.message, r.wParam, r.lParam, Payload(r.payload.begin(), r.payload.end())));
    sent.push_back(r);
  }
  auto got = received(windows.log(far, kCount));
  ASSERT_EQ(got.size(), sent.size());
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(got[i], sent[i]) << "message " << i;

  // And the other way: a child posting to a window of this process.
  RecordingWindow rec;
  Hwnd near = createWindow("Near", rec.proc());
  // The child posts kCount messages with payloads "back0", "back1" and so on.
  ASSERT_EQ(windows.post(near, kCount, "back"), 0);
  ASSERT_TRUE(pumpUntil([&] { return rec.size() == kCount; }));
  std::lock_guard lock(rec.m);
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(rec.log[i], (Received{WM_USER + 1, static_cast<WParam>(i), -i, "back" + std::to_string(i),
                                    currentThreadId()}));
  }
}

TEST(CrossProcess, PostToADeadOrDestroyedWindowFailsAtOnce) {
  testing::ChildProcess child;
  WindowClient windows(child);
  Hwnd doomed = windows.create("Doomed");
  Hwnd closed = windows.create("Closed");
  ASSERT_TRUE(isWindow(doomed) && isWindow(closed));

  ASSERT_TRUE(windows.destroy(closed));
  EXPECT_FALSE(isWindow(closed));
  // A window destroyed in a live process refuses posts, while its sibling still takes them.
  EXPECT_FALSE(postMessage(closed, WM_USER, 0, 0, Payload(10, 'z')));
  EXPECT_TRUE(postMessage(doomed, WM_USER, 0, 0));

  child.kill(SIGKILL);
  EXPECT_FALSE(isWindow(doomed));
  // Every one of 1000 posts to the killed process fails, each carrying a payload.
  for (int i = 0; i < 1000; ++i) ASSERT_FALSE(postMessage(doomed, WM_USER, i, 0, Payload(10, 'z')));
}

TEST(CrossProcess, PostsReachTheNextOwnerOfASlot) {
  Hwnd first;
  {
    testing::ChildProcess child;
    first = WindowClient(child).create("Old");
    // A post the killed owner may never read.
    ASSERT_TRUE(postMessage(first, WM_USER, 0, 0));
    child.kill(SIGKILL);
  }
  testing::ChildProcess next;
  WindowClient windows(next);
  Hwnd second = windows.create("New");
  ASSERT_EQ(second >> 22, first >> 22) << "the freed slot is taken again";
  ASSERT_TRUE(postMessage(second, WM_USER + 1, 7, -7, Payload{'n'}));
  auto got = received(windows.log(second, 1));
  ASSERT_EQ(got.size(), 1u);
  // Only the new post is logged, so nothing sent to the killed owner carries over to the slot's
  // next owner.
  EXPECT_EQ(got[0], (Received{WM_USER + 1, 7, -7, "n", 0}));
}

// A slot file cut under its owner (by anyone: the user, a damaged disk)
// ends no program: the owner's next touch of it meets pages of its own, it
// maps the file afresh and marks its windows again, also when the file had
// its size again before that touch, and ends in order.
TEST(CrossProcess, AWindowSlotFileCutUnderItsOwnerEndsNothingAndItsWindowsAreReachedAgain) {
  testing::ChildProcess child;
  WindowClient windows(child);
  const Hwnd kept = windows.create("Kept");
  const Hwnd firstClosed = windows.create("Closed");
  const Hwnd secondClosed = windows.create("Closed");
  ASSERT_TRUE(kept && firstClosed && secondClosed);
  ASSERT_TRUE(isWindow(kept));
  // The slot file and its size, so the second case can give the file its size again.
  const auto file = *runtimePath("win/" + std::to_string(kept >> 22));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  const struct {
    const char* what;
    bool sizedAgain;
    Hwnd closed;
  } cases[] = {{"cut", false, firstClosed}, {"cut, then its size again", true, secondClosed}};
  int posted = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Cuts the file to zero bytes. The second case then restores the original size, so size alone
    // cannot show the cut.
    ASSERT_EQ(::truncate(file.c_str(), 0), 0);
    if (c.sizedAgain) {
      ASSERT_EQ(::truncate(file.c_str(), st.st_size), 0);
    }
    // With the file cut, the mark that isWindow reads is gone, even though the child still holds
    // the window.
    EXPECT_FALSE(isWindow(kept)) << "the cut took its mark";
    // The destroy makes the owner touch the slot file, and after that touch the kept window is
    // reachable again.
    ASSERT_TRUE(windows.destroy(c.closed));
    EXPECT_FALSE(isWindow(c.closed));
    EXPECT_TRUE(isWindow(kept));
    ASSERT_TRUE(postMessage(kept, WM_USER + 1, static_cast<WParam>(posted), 0, Payload{'k'}));
    ++posted;
    // The child's log grows by one message each round.
    EXPECT_EQ(windows.log(kept, posted).size(), static_cast<std::size_t>(posted));
  }
  // A window made later still gets the same slot.
  EXPECT_EQ(windows.create("Later") >> 22, kept >> 22);
  child.call("win-quit");
  EXPECT_EQ(child.waitExit(), 0);
}

// Each time its owner finds the slot file cut, it maps the file afresh and
// lets the old mapping's guard go: cut more often than a process may guard
// mappings at once, its windows are reached again after every cut.
TEST(CrossProcess, AWindowSlotFileCutOverAndOverIsPublishedAgainEveryTime) {
  testing::ChildProcess child;
  WindowClient windows(child);
  const Hwnd kept = windows.create("Kept");
  ASSERT_TRUE(kept);
  const auto file = *runtimePath("win/" + std::to_string(kept >> 22));
  // There are more rounds than the process can guard mappings at once, so old guards must be let
  // go each time.
  for (std::size_t round = 0; round < detail::kGuardedMappings + 8; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(::truncate(file.c_str(), 0), 0);
    const Hwnd made = windows.create("Round");  // where its owner finds the cut
    ASSERT_TRUE(made);
    ASSERT_TRUE(isWindow(kept));
    ASSERT_TRUE(windows.destroy(made));
  }
  child.call("win-quit");
  EXPECT_EQ(child.waitExit(), 0);
}

// A window thread that waits for other processes' messages itself, while it
// is busy elsewhere: answers to its own sends and posts from outside still come.
TEST(CrossProcess, AWindowThreadBusyElsewhereStillGetsAnswersAndLaterPosts) {
  constexpr std::uint32_t kAskFar = WM_USER + 50;
  constexpr std::uint32_t kBusy = WM_USER + 51;
  testing::ChildProcess child;
  WindowClient windows(child);
  Hwnd far = windows.create("Far");
  ASSERT_NE(far, 0u);
  RecordingWindow rec;
  std::promise<std::optional<LResult>> answer;
  std::promise<void> busy;
  std::promise<void> release;
  auto released = release.get_future().share();
  WindowThread owner("Busy",
                     [&, logged = rec.proc()](Hwnd h, std::uint32_t msg, WParam w, LParam l) -> LResult {
                       if (msg == kAskFar) {
                         answer.set_value(sendMessage(far, WM_USER + 7, 40, 2, 20'000));
                       } else if (msg == kBusy) {
                         busy.set_value();
                         released.wait();
                       } else {
                         return logged(h, msg, w, l);
                       }
                       return 0;
                     });

  // The child posts three messages before anything else happens.
  ASSERT_EQ(windows.post(owner.hwnd, 3, "first"), 0);
  ASSERT_TRUE(testing::eventually([&] { return rec.size() == 3; }));
  ASSERT_TRUE(postMessage(owner.hwnd, kAskFar, 0, 0));
  auto answered = answer.get_future();
  // The owner is inside its own handler, waiting on a send. The answer arriving shows it receives
  // replies while it is outside its loop.
  ASSERT_EQ(answered.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(answered.get(), LResult{42});

  ASSERT_TRUE(postMessage(owner.hwnd, kBusy, 0, 0));
  busy.get_future().wait();
  // These posts are made while the owner thread is blocked in kBusy, and they must still arrive
  // once it is released.
  ASSERT_EQ(windows.post(owner.hwnd, 5, "later"), 0);
  release.set_value();
  // Eight records: 3 posts first and 5 later.
  ASSERT_TRUE(testing::eventually([&] { return rec.size() == 8; }));
  std::lock_guard lock(rec.m);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(rec.log[3 + i],
              (Received{WM_USER + 1, static_cast<WParam>(i), -i, "later" + std::to_string(i), owner.id}));
}

constexpr std::uint32_t kSendBack = WM_USER + 901;  // the child's procedure sends to window wParam
constexpr std::uint32_t kHold = WM_USER + 902;      // the child's procedure waits for "win-release"

// The address of the datagram socket for h's slot. If runtimePath fails, sun_path stays all zero.
sockaddr_un receiverOf(Hwnd h) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  auto path = runtimePath("win/" + std::to_string(h >> 22) + ".sock");
  if (path) std::strcpy(addr.sun_path, path->c_str());
  return addr;
}

// Collects the platform's trace lines that contain `word`.
struct TraceCatcher {
  explicit TraceCatcher(std::string word) {
    setPlatformTraceSink([this, word](std::string_view line) {
      std::lock_guard lock(m);
      if (line.find(word) != std::string_view::npos) lines.emplace_back(line);
    });
  }
  // Clears the sink, so no trace reaches a destroyed catcher.
  ~TraceCatcher() { setPlatformTraceSink({}); }
  std::size_t size() {
    std::lock_guard lock(m);
    return lines.size();
  }
  std::mutex m;
  std::vector<std::string> lines;
};

TEST(CrossProcess, SendsAreAnsweredBothWays) {
  testing::ChildProcess child;
  WindowClient windows(child);
  Hwnd far = windows.create("Far");
  ASSERT_NE(far, 0u);
  EXPECT_EQ(sendMessage(far, WM_USER + 7, 40, 2), LResult{42});
  // The sum overflows no type, and a large negative lParam survives both directions.
  EXPECT_EQ(sendMessage(far, WM_USER + 8, 1, -1'000'000'000'000LL), LResult{1 - 1'000'000'000'000LL});
  auto got = received(windows.log(far, 2));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (Received{WM_USER + 7, 40, 2, "", 0}));

  // From the child to a window of this process.
  RecordingWindow rec;
  WindowThread owner("Near", rec.proc());
  // The child sends to a window of this process, which returns 5 + 6.
  EXPECT_EQ(windows.send(owner.hwnd, 1031, 5, 6), LResult{11});
  {
    std::lock_guard lock(rec.m);
    ASSERT_EQ(rec.log.size(), 1u);
    EXPECT_EQ(rec.log[0], (Received{1031, 5, 6, "", owner.id}));
  }

  // The child's procedure sends back to this thread, which waits for it.
  drainOwnQueue();
  RecordingWindow mine;
  Hwnd h = createWindow("Asker", mine.proc());
  // While this thread waits, the child's handler sends WM_USER + 3 with lParam 21 to h, and the
  // record shows it ran here.
  EXPECT_EQ(sendMessage(far, kSendBack, h, 21), LResult{22});
  {
    std::lock_guard lock(mine.m);
    ASSERT_EQ(mine.log.size(), 1u);
    EXPECT_EQ(mine.log[0], (Received{WM_USER + 3, 0, 21, "", currentThreadId()}));
  }

  ASSERT_TRUE(windows.destroy(far));
  // A send to a window destroyed in a live process returns no value.
  EXPECT_FALSE(sendMessage(far, WM_USER + 7, 0, 0).has_value());
}

TEST(CrossProcess, SendEndsWhenTheBoundExpiresOrTheTargetDies) {
  testing::ChildProcess child;
  WindowClient windows(child);
  Hwnd far = windows.create("Held");
  ASSERT_TRUE(isWindow(far));
  // Creating a window gives this process its receiver socket, where answers to its sends arrive.
  Hwnd mine = createWindow("Late", noop);  // gives this process its receiver
  ASSERT_NE(mine, 0u);
  {
    TraceCatcher late("no send waits");
    setTimeScaleForTest(0.001);
    // The child's procedure holds kHold, so the bound passes without an answer.
    EXPECT_FALSE(sendMessage(far, kHold, 0, 0, 5'000).has_value());
    setTimeScaleForTest(1.0);
    // The answer that comes after all is dropped.
    ASSERT_TRUE(windows.held());
    ASSERT_TRUE(windows.release());
    // The late answer is read while pumping and dropped, with a trace saying no send waits for it.
    ASSERT_TRUE(pumpUntil([&] { return late.size() == 1; }));
  }

  std::optional<LResult> r = LResult{1};
  // A send with no explicit bound, which would wait for kSendMessageWait.
  Thread sender("sender", [&](std::stop_token) { r = sendMessage(far, kHold, 0, 0); });
  ASSERT_TRUE(windows.held());
  child.kill(SIGKILL);
  // Well before the send's own bound: the target's death ends it.
  ASSERT_TRUE(sender.joinFor(kSendMessageWait / 2));
  EXPECT_FALSE(r.has_value());
}

TEST(CrossProcess, MalformedAnswersAreDroppedWithATrace) {
  testing::ChildProcess child;
  WindowClient windows(child);
  Hwnd far = windows.create("Held");
  Hwnd mine = createWindow("Asker", noop);
  ASSERT_NE(mine, 0u);
  TraceCatcher dropped("dropped");
  std::optional<LResult> r;
  Thread sender("sender", [&](std::stop_token) { r = sendMessage(far, kHold, 0, 0); });
  ASSERT_TRUE(windows.held());

  // A 24-byte reply: a magic value, the answered flag at 4, the sequence at 8 and the result at
  // 16. It is resized after filling, so a smaller size cuts fields off and a larger one adds zero
  // bytes.
  auto reply = [](std::uint32_t answered, std::uint64_t sequence, std::uint64_t result, std::size_t size) {
    std::vector<std::uint8_t> d(std::max<std::size_t>(size, 24), 0);
    storeLe32(&d[0], 0x52574657);  // "WFWR"
    storeLe32(&d[4], answered);
    storeLe64(&d[8], sequence);
    storeLe64(&d[16], result);
    d.resize(size);
    return d;
  };
  std::vector<std::vector<std::uint8_t>> bad = {
      reply(1, 0, 5, 3),       // too short to tell what it is
      reply(1, 0, 5, 23),      // cut short
      reply(1, 0, 5, 25),      // trailing bytes
      reply(7, 0, 5, 24),      // neither answered nor refused
      reply(1, 12345, 5, 24),  // no send waits for it
  };
  sockaddr_un addr = receiverOf(mine);
  const UniqueFd socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  const int s = socket.get();
  ASSERT_GE(s, 0);
  for (auto& d : bad)
    ASSERT_EQ(::sendto(s, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr),
              static_cast<ssize_t>(d.size()));
  EXPECT_TRUE(pumpUntil([&] { return dropped.size() == bad.size(); }));

  // After the bad replies, the real answer still reaches the waiting sender.
  ASSERT_TRUE(windows.release());
  ASSERT_TRUE(sender.joinFor(kSendMessageWait / 2));
  EXPECT_EQ(r, LResult{77});
}

TEST(CrossProcess, FindWindowByClassAcrossProcesses) {
  testing::ChildProcess running, second;
  WindowClient there(second);
  // Nothing is found before the class exists anywhere.
  EXPECT_EQ(there.find("WrenfieldMainFrame"), 0u);
  Hwnd frame = WindowClient(running).create("WrenfieldMainFrame");
  ASSERT_NE(frame, 0u);
  EXPECT_EQ(there.find("WrenfieldMainFrame"), frame);
  // The search by class ignores case, and a prefix of the class name does not match.
  EXPECT_EQ(findWindow("wrenfieldMAINFRAME"), frame);
  EXPECT_EQ(findWindow("WrenfieldMainFram"), 0u);

  Hwnd mine = createWindow("OwnClass", noop);
  EXPECT_EQ(there.find("ownclass"), mine);
  ASSERT_TRUE(destroyWindow(mine));
  // A destroyed window drops out of the search at once.
  EXPECT_EQ(there.find("OwnClass"), 0u);

  running.kill(SIGKILL);
  // A killed process's windows are found neither here nor from the other child.
  EXPECT_EQ(findWindow("WrenfieldMainFrame"), 0u);
  EXPECT_EQ(there.find("WrenfieldMainFrame"), 0u);
}

// lParam carries a pointer to the vector. Returning TRUE asks for the next window.
BOOL collectWindow(Hwnd h, LParam into) {
  reinterpret_cast<std::vector<Hwnd>*>(into)->push_back(h);
  return TRUE;
}

// Returning FALSE stops the enumeration after the first window.
BOOL stopAtFirst(Hwnd h, LParam into) {
  reinterpret_cast<std::vector<Hwnd>*>(into)->push_back(h);
  return FALSE;
}

TEST(CrossProcess, EnumWindowsVisitsEveryProcesssTopLevelWindowsOnce) {
  testing::ChildProcess other;
  WindowClient there(other);
  Hwnd theirs = there.create("Corvane");
  Hwnd theirChild = there.create("Button", "child");
  ASSERT_NE(theirs, 0u);
  ASSERT_NE(theirChild, 0u);
  Hwnd mine = createWindow("Setup", noop);
  // With false, the window is one that EnumWindows skips, as its count of 0 below shows.
  Hwnd myChild = createWindow("Static", noop, false);

  std::vector<Hwnd> seen;
  ASSERT_TRUE(EnumWindows(collectWindow, reinterpret_cast<LParam>(&seen)));
  std::multiset<Hwnd> counted(seen.begin(), seen.end());
  EXPECT_EQ(counted.count(mine), 1u);
  EXPECT_EQ(counted.count(theirs), 1u);
  EXPECT_EQ(counted.count(myChild), 0u);
  EXPECT_EQ(counted.count(theirChild), 0u);
  // Children still count for a search by class.
  EXPECT_EQ(findWindow("Button"), theirChild);

  std::vector<Hwnd> first;
  // EnumWindows still returns true when the callback stopped it early.
  ASSERT_TRUE(EnumWindows(stopAtFirst, reinterpret_cast<LParam>(&first)));
  EXPECT_EQ(first.size(), 1u);

  other.kill(SIGKILL);
  seen.clear();
  // After the kill, the dead process's window is no longer visited.
  EnumWindows(collectWindow, reinterpret_cast<LParam>(&seen));
  EXPECT_EQ(std::count(seen.begin(), seen.end(), theirs), 0);
  destroyWindow(mine);
  destroyWindow(myChild);
}

}  // namespace
}  // namespace wf
