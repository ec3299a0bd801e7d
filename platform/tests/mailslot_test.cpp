/*
 * Tests the mailslot layer: a named queue that keeps message boundaries, with one live reader per
 * name (Mailslot) and any number of writers (MailslotWriter). Readers and writers run in this
 * process, in threads, or in PlatformChild processes, so the tests can also cover killed and
 * stopped readers. mailslotHasReader, holdReaderlessMailslot and mailslotSocketPath are checked
 * alongside. The last test bypasses MailslotWriter and sends raw datagrams to the socket path, to
 * show that malformed input is dropped and traced while valid messages still get through. Tests
 * that shorten timeouts with setTimeScaleForTest set the scale back to 1.0 afterwards.
 */
#include "platform/mailslot.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stop_token>
#include <thread>

#include "eventually.h"
#include "platform/byte_codec.h"
#include "platform/thread.h"
#include "platform/trace.h"
#include "platform/unique_fd.h"
#include "platform_child.h"

namespace wf {
namespace {

// Name shared by most tests. The backslashes are doubled only for C++ escaping.
const std::string kPrimary = "\\\\.\\mailslot\\bce\\primary";

// Turns a received message into a string so it can be compared with EXPECT_EQ.
std::string text(const std::vector<std::uint8_t>& m) {
  return std::string(m.begin(), m.end());
}

// Records a non-fatal failure that carries the described status, so a failed open names its cause
// in the test output.
MailslotWriter openWriter(const std::string& name) {
  MailslotStatus status;
  auto w = MailslotWriter::open(name, &status);
  if (!w) ADD_FAILURE() << "open " << name << ": " << describe(status);
  return std::move(*w);
}

// Sends the whole string as one message. An empty string gives an empty message, not "no message".
MailslotStatus writeText(MailslotWriter& w, const std::string& s) {
  return w.write(s.data(), s.size());
}

}  // namespace

// The size query looks at the head of the queue without taking it. "No message" is falsy and
// differs from a size of 0.
TEST(Mailslot, KeepsBoundariesAndReportsSizesWithoutTaking) {
  auto slot = Mailslot::create(kPrimary);
  ASSERT_TRUE(slot);
  EXPECT_FALSE(slot->nextMessageSize());
  auto w = openWriter(kPrimary);
  for (std::string m : {"alpha", "", "bc"}) ASSERT_EQ(writeText(w, m), MailslotStatus::Ok);

  EXPECT_EQ(slot->nextMessageSize(), 5u);
  EXPECT_EQ(slot->nextMessageSize(), 5u);  // looking does not take
  char buf[64];
  std::size_t size = 0;
  // A timeout of 0 returns at once. The byte count comes back through size, not through the
  // buffer.
  ASSERT_EQ(slot->read(buf, sizeof buf, &size, 0), MailslotStatus::Ok);
  EXPECT_EQ(std::string(buf, size), "alpha");
  EXPECT_EQ(slot->nextMessageSize(), 0u);  // an empty message is still a message
  ASSERT_EQ(slot->read(buf, sizeof buf, &size, 0), MailslotStatus::Ok);
  EXPECT_EQ(size, 0u);
  std::vector<std::uint8_t> whole;
  // The vector overload sizes the vector to the message, so no buffer size is needed.
  ASSERT_EQ(slot->read(whole, 0), MailslotStatus::Ok);
  EXPECT_EQ(text(whole), "bc");
  EXPECT_FALSE(slot->nextMessageSize());
}

TEST(Mailslot, EmptyMessageTakenWhole) {
  // A reader taking whole messages must survive an empty one from any writer.
  auto slot = Mailslot::create(kPrimary);
  ASSERT_TRUE(slot);
  auto w = openWriter(kPrimary);
  ASSERT_EQ(writeText(w, ""), MailslotStatus::Ok);
  ASSERT_EQ(writeText(w, "after"), MailslotStatus::Ok);
  // An empty vector with no storage must come back still empty, not fail.
  std::vector<std::uint8_t> whole;  // no storage yet, as in a fresh reader
  ASSERT_EQ(slot->read(whole, 0), MailslotStatus::Ok);
  EXPECT_TRUE(whole.empty());
  ASSERT_EQ(slot->read(whole, 0), MailslotStatus::Ok);
  EXPECT_EQ(text(whole), "after");
}

TEST(Mailslot, TooSmallBufferFailsAndLeavesTheMessage) {
  auto slot = Mailslot::create(kPrimary);
  ASSERT_TRUE(slot);
  auto w = openWriter(kPrimary);
  const std::string small = "0123456789";
  // 100,000 bytes takes the large-message path, unlike the 10-byte one.
  const std::string large(100'000, 'L');  // beyond one datagram
  for (const auto& m : {small, large}) {
    ASSERT_EQ(writeText(w, m), MailslotStatus::Ok);
    // One byte short: 9 bytes for "0123456789", 99,999 for the large one.
    std::string buf(m.size() - 1, '\0');
    std::size_t size = 0;
    EXPECT_EQ(slot->read(buf.data(), buf.size(), &size, 0), MailslotStatus::BufferTooSmall);
    // On BufferTooSmall, size reports the length needed, and the message stays queued for a retry.
    EXPECT_EQ(size, m.size());
    EXPECT_EQ(slot->nextMessageSize(), m.size());
    buf.resize(m.size());
    ASSERT_EQ(slot->read(buf.data(), buf.size(), &size, 0), MailslotStatus::Ok);
    EXPECT_EQ(size, m.size());
    EXPECT_EQ(buf, m);
  }
}

TEST(Mailslot, NamesAreCaseInsensitiveAndBadOnesRefused) {
  auto slot = Mailslot::create(kPrimary);
  ASSERT_TRUE(slot);
  // A writer name in different case reaches the same reader.
  auto w = openWriter("\\\\.\\MailSlot\\BCE\\Primary");
  ASSERT_EQ(writeText(w, "x"), MailslotStatus::Ok);
  EXPECT_EQ(slot->nextMessageSize(), 1u);

  // Covers, in order: empty, no "\\.\mailslot\" prefix, nothing after the prefix, the pipe
  // namespace, and a name too long to accept.
  const std::string bad[] = {
      "",
      "bce\\primary",
      "\\\\.\\mailslot\\",
      "\\\\.\\pipe\\bce",
      "\\\\.\\mailslot\\" + std::string(120, 'n'),  // never cut down to a shorter name
  };
  for (const auto& name : bad) {
    MailslotStatus created = MailslotStatus::Ok, opened = MailslotStatus::Ok;
    EXPECT_FALSE(Mailslot::create(name, &created));
    EXPECT_FALSE(MailslotWriter::open(name, &opened));
    // Both create and open must give BadName, not NotFound or a shortened name.
    EXPECT_EQ(created, MailslotStatus::BadName) << name;
    EXPECT_EQ(opened, MailslotStatus::BadName) << name;
  }
}

TEST(Mailslot, OneLiveReaderPerNameAndWritersFailWithoutIt) {
  MailslotStatus status;
  EXPECT_FALSE(MailslotWriter::open(kPrimary, &status));
  EXPECT_EQ(status, MailslotStatus::NotFound);

  EXPECT_FALSE(mailslotHasReader(kPrimary));
  auto slot = Mailslot::create(kPrimary);
  ASSERT_TRUE(slot);
  EXPECT_TRUE(mailslotHasReader(kPrimary));
  struct stat st {};
  // The socket path is derived from the name. Its mode is checked, so it must be 0600 with no
  // wider window after creation.
  ASSERT_EQ(::stat(mailslotSocketPath(kPrimary)->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // owner-only from its creation
  // Names compare without case, so this counts as the same live reader.
  EXPECT_FALSE(Mailslot::create("\\\\.\\MAILSLOT\\bce\\primary", &status));
  EXPECT_EQ(status, MailslotStatus::AlreadyExists);
  auto w = openWriter(kPrimary);

  // Destroying the reader cuts off existing writers (ReaderGone) and new opens (NotFound).
  slot.reset();
  EXPECT_FALSE(mailslotHasReader(kPrimary));
  EXPECT_EQ(writeText(w, "late"), MailslotStatus::ReaderGone);
  EXPECT_FALSE(MailslotWriter::open(kPrimary, &status));
  EXPECT_EQ(status, MailslotStatus::NotFound);

  // A new reader of the same name is a new mailslot: the old writer stays cut off.
  slot = Mailslot::create(kPrimary);
  ASSERT_TRUE(slot);
  EXPECT_EQ(writeText(w, "late"), MailslotStatus::ReaderGone);
  auto fresh = openWriter(kPrimary);
  EXPECT_EQ(writeText(fresh, "fresh"), MailslotStatus::Ok);
  EXPECT_EQ(slot->nextMessageSize(), 5u);
}

// The reader lives in a child process, so it can die by SIGKILL without any cleanup.
TEST(Mailslot, DeadReaderProcessIsToldFromALiveOne) {
  const std::string app1 = "\\\\.\\mailslot\\bce\\app1";
  testing::PlatformChild reader;
  reader.mailslotCreate(app1);
  MailslotStatus status;
  EXPECT_FALSE(Mailslot::create(app1, &status));
  EXPECT_EQ(status, MailslotStatus::AlreadyExists);
  auto w = openWriter(app1);
  ASSERT_EQ(writeText(w, "before"), MailslotStatus::Ok);

  EXPECT_TRUE(mailslotHasReader(app1));
  reader.process().kill(SIGKILL);
  // Liveness is judged from the reader process, not from the socket file, which is still there
  // below.
  EXPECT_FALSE(mailslotHasReader(app1));
  auto socket = mailslotSocketPath(app1);
  ASSERT_TRUE(socket);
  EXPECT_TRUE(std::filesystem::exists(*socket));  // left behind by the killed reader
  EXPECT_EQ(writeText(w, "after"), MailslotStatus::ReaderGone);
  EXPECT_FALSE(MailslotWriter::open(app1, &status));
  EXPECT_EQ(status, MailslotStatus::NotFound);

  // A new create takes over the leftover name, and its queue starts empty.
  auto reclaimed = Mailslot::create(app1);
  ASSERT_TRUE(reclaimed);
  auto again = openWriter(app1);
  ASSERT_EQ(writeText(again, "again"), MailslotStatus::Ok);
  std::vector<std::uint8_t> m;
  ASSERT_EQ(reclaimed->read(m, 0), MailslotStatus::Ok);
  EXPECT_EQ(text(m), "again");  // nothing of the dead reader's queue survives
}

// A hold of a readerless name is what tells a live reader from a dead one
// for certain: while it is held, no reader can come and be taken for dead.
TEST(Mailslot, AHoldOfAReaderlessNameKeepsReadersOutAndNeverTakesALiveOnes) {
  // The reader is in another process, so SIGSTOP and SIGKILL affect it but not this test.
  const std::string app2 = "\\\\.\\mailslot\\bce\\app2";
  testing::PlatformChild reader;
  reader.mailslotCreate(app2);
  // No hold while a live reader owns the name.
  EXPECT_FALSE(holdReaderlessMailslot(app2));
  ::kill(reader.process().pid(), SIGSTOP);
  EXPECT_FALSE(holdReaderlessMailslot(app2));  // stopped is not gone
  reader.process().kill(SIGKILL);

  // Only after the reader is killed can the name be held.
  auto hold = holdReaderlessMailslot(app2);
  ASSERT_TRUE(hold);
  EXPECT_FALSE(holdReaderlessMailslot(app2));  // one hold at a time, also within a process
  MailslotStatus status;
  // While held, the name counts as taken, so no reader can start and be mistaken for dead.
  EXPECT_FALSE(Mailslot::create(app2, &status));
  EXPECT_EQ(status, MailslotStatus::AlreadyExists);
  hold.reset();
  auto slot = Mailslot::create(app2);
  ASSERT_TRUE(slot);
  EXPECT_FALSE(holdReaderlessMailslot(app2));
  slot.reset();
  // An in-process reader that was destroyed leaves the name free to hold again.
  EXPECT_TRUE(holdReaderlessMailslot(app2));
  EXPECT_FALSE(holdReaderlessMailslot("not a mailslot"));
}

TEST(Mailslot, WritersInOtherProcessesInterleaveWholeMessages) {
  auto slot = Mailslot::create(kPrimary);
  ASSERT_TRUE(slot);
  // One inline size, one near the page size and one that travels as a file.
  const std::map<std::string, std::size_t> sizes = {{"A", 64}, {"B", 2048}, {"C", 40'000}};
  constexpr int kCount = 150;

  std::vector<std::string> received;
  std::thread reader([&] {
    std::vector<std::uint8_t> m;
    // Read timeouts are in milliseconds (20 s here). Stopping at the expected count of 3 × 150 =
    // 450 keeps the loop from waiting out that timeout after the last message.
    while (received.size() < sizes.size() * kCount && slot->read(m, 20'000) == MailslotStatus::Ok)
      received.push_back(text(m));
  });
  // Each driver thread writes only its own tag's entry, under answersMutex.
  std::map<std::string, std::string> failures;  // by tag; empty when the writer got through
  std::mutex answersMutex;
  std::vector<std::thread> drivers;
  for (const auto& [tag, size] : sizes) {
    // Copies tag and size into each thread, which outlives this loop iteration.
    drivers.emplace_back([&, tag = tag, size = size] {
      std::string failure;
      try {
        // Each child opens its own writer and sends kCount messages. A ChildError turns into a
        // failure string instead of ending the thread.
        testing::PlatformChild writer;
        writer.mailslotOpen(kPrimary);
        writer.mailslotWriteSeries(kPrimary, tag, kCount, size);
      } catch (const testing::ChildError& e) {
        failure = e.what();
      }
      std::lock_guard hold(answersMutex);
      failures[tag] = failure;
    });
  }
  for (auto& d : drivers) d.join();
  reader.join();
  for (const auto& [tag, failure] : failures) EXPECT_EQ(failure, "") << tag;

  ASSERT_EQ(received.size(), sizes.size() * kCount);
  // Counts per tag, so each writer's messages must arrive in its own order even when interleaved
  // with the others.
  std::map<std::string, int> nextIndex;
  for (const auto& m : received) {
    const std::string tag = m.substr(0, 1);
    ASSERT_TRUE(sizes.count(tag)) << m.substr(0, 40);
    // For example, the fourth message from A is "A:3:" padded with 'A' to 64 bytes.
    std::string expected = tag + ":" + std::to_string(nextIndex[tag]++) + ":";
    expected.resize(sizes.at(tag), tag[0]);
    ASSERT_EQ(m, expected);  // whole, unmixed, and in each writer's own order
  }
}

TEST(Mailslot, FourMebibyteMessageArrivesWhole) {
  // 4 << 20 = 4,194,304 bytes.
  constexpr std::size_t kSize = 4u << 20;
  auto slot = Mailslot::create(kPrimary);
  ASSERT_TRUE(slot);
  testing::PlatformChild writer;
  writer.mailslotOpen(kPrimary);
  writer.mailslotWriteBig(kPrimary, kSize);
  // A short message after the big one checks that the two stay separate.
  writer.mailslotWrite(kPrimary, "tail");

  EXPECT_EQ(slot->nextMessageSize(), kSize);
  std::vector<std::uint8_t> m;
  ASSERT_EQ(slot->read(m, 0), MailslotStatus::Ok);
  ASSERT_EQ(m.size(), kSize);
  for (std::size_t i = 0; i < kSize; ++i) {
    // The child's pattern: byte i is i*7 mod 251. For example, byte 40 is 280 - 251 = 29.
    if (m[i] != static_cast<std::uint8_t>(i * 7 % 251)) FAIL() << "byte " << i << " differs";
  }
  ASSERT_EQ(slot->read(m, 0), MailslotStatus::Ok);
  EXPECT_EQ(text(m), "tail");
}

TEST(Mailslot, ReaderThreadsEachGetDistinctMessages) {
  auto slot = Mailslot::create(kPrimary);
  ASSERT_TRUE(slot);
  constexpr int kMessages = 400;
  std::mutex seenMutex;
  // A multiset, so a message delivered to both threads shows up as a count of 2.
  std::multiset<std::string> seen;
  std::atomic<int> done{0};
  auto readLoop = [&](std::stop_token stop) {
    std::vector<std::uint8_t> m;
    // The loop ends on any status other than Ok. Here that should be Stopped, after requestStop.
    while (slot->read(m, kInfinite, stop) == MailslotStatus::Ok) {
      std::lock_guard hold(seenMutex);
      seen.insert(text(m));
      ++done;
    }
  };
  Thread first("reader1", readLoop), second("reader2", readLoop);
  auto w = openWriter(kPrimary);
  for (int i = 0; i < kMessages; ++i) ASSERT_EQ(writeText(w, "m" + std::to_string(i)), MailslotStatus::Ok);
  while (done.load() < kMessages) std::this_thread::yield();
  first.requestStop();
  second.requestStop();
  ASSERT_TRUE(first.joinFor(10'000));
  ASSERT_TRUE(second.joinFor(10'000));
  // 400 entries, each counted once: every message reached exactly one thread.
  ASSERT_EQ(seen.size(), std::size_t(kMessages));
  for (int i = 0; i < kMessages; ++i) EXPECT_EQ(seen.count("m" + std::to_string(i)), 1u) << i;
}

TEST(Mailslot, ReadTimesOutOnTheScaledClockAndStopWakesIt) {
  setTimeScaleForTest(0.0001);  // the broker's 20-minute wait becomes 120 ms
  auto slot = Mailslot::create(kPrimary);
  ASSERT_TRUE(slot);
  char buf[8];
  std::size_t size = 0;
  // A timeout of 0 on an empty queue gives TimedOut at once.
  EXPECT_EQ(slot->read(buf, sizeof buf, &size, 0), MailslotStatus::TimedOut);
  // 1,200,000 ms × 0.0001 = 120 ms of real waiting.
  EXPECT_EQ(slot->read(buf, sizeof buf, &size, 1'200'000), MailslotStatus::TimedOut);
  // Restored before the infinite read, which must end only because of the stop.
  setTimeScaleForTest(1.0);

  std::atomic<MailslotStatus> result{MailslotStatus::Ok};
  std::atomic<bool> entered{false};
  Thread blocked("blocked", [&](std::stop_token stop) {
    std::vector<std::uint8_t> m;
    entered = true;
    result = slot->read(m, kInfinite, stop);
  });
  while (!entered) std::this_thread::yield();
  blocked.requestStop();
  ASSERT_TRUE(blocked.joinFor(10'000));
  EXPECT_EQ(result.load(), MailslotStatus::Stopped);
}

TEST(Mailslot, WriteToAFullQueueWaitsBoundedThenGoesOn) {
  // Shortens the bounded wait for room, so the write that finds the queue full ends quickly.
  setTimeScaleForTest(0.001);
  auto slot = Mailslot::create(kPrimary);
  ASSERT_TRUE(slot);
  auto w = openWriter(kPrimary);
  int written = 0;
  MailslotStatus s;
  while ((s = writeText(w, "fill")) == MailslotStatus::Ok) {
    // Guards against a queue that never fills, which would loop forever.
    ASSERT_LT(++written, 100'000) << "the queue never filled";
  }
  EXPECT_EQ(s, MailslotStatus::Full);
  std::vector<std::uint8_t> m;
  // Taking one message frees room, so the next write succeeds.
  ASSERT_EQ(slot->read(m, 0), MailslotStatus::Ok);
  EXPECT_EQ(writeText(w, "room"), MailslotStatus::Ok);
  setTimeScaleForTest(1.0);
}

// A writer tells a reader behind on its mail (Full: wait, or drop later)
// from one that has gone (nobody will ever read). A stopped reader keeps its
// queue full; a write waiting for room there ends as soon as the reader
// dies, however far its own deadline.
TEST(Mailslot, AWriteWhoseReaderIsGoneSaysSoAtOnceAndOneToAFullQueueSaysFull) {
  const std::string app1 = "\\\\.\\mailslot\\bce\\app1";
  testing::PlatformChild reader;
  reader.mailslotCreate(app1);
  auto w = openWriter(app1);
  // A default time_point is the clock's epoch, long past, so writeBy does not wait for room.
  const auto now = std::chrono::steady_clock::time_point{};  // passed: no wait for room
  int written = 0;
  MailslotStatus s;
  while ((s = w.writeBy("fill", 4, now)) == MailslotStatus::Ok) {
    ASSERT_LT(++written, 100'000) << "the queue never filled";
  }
  EXPECT_EQ(s, MailslotStatus::Full);
  EXPECT_GT(written, 0);
  // A stopped reader stays live, so its full queue still gives Full, not ReaderGone.
  ASSERT_EQ(::kill(reader.process().pid(), SIGSTOP), 0);
  EXPECT_EQ(w.writeBy("stopped", 7, now), MailslotStatus::Full);

  // The deadline is an hour away, so only the reader's death can end the wait within the test.
  const auto farOff = std::chrono::steady_clock::now() + std::chrono::hours(1);
  std::atomic<bool> done{false};
  std::atomic<MailslotStatus> waited{MailslotStatus::Ok};
  Thread waiting("waiting", [&](std::stop_token) {
    waited = w.writeBy("wait", 4, farOff);
    done = true;
  });
  // Killing the reader must wake the waiting write with ReaderGone.
  reader.process().kill(SIGKILL);
  EXPECT_TRUE(testing::eventually([&] { return done.load(); }));
  EXPECT_EQ(waited.load(), MailslotStatus::ReaderGone);
  EXPECT_TRUE(waiting.joinFor(60'000));
  // Once the reader is gone, every later write says so at once, whatever its deadline.
  EXPECT_EQ(w.writeBy("after", 5, farOff), MailslotStatus::ReaderGone);
}

// A writer that must not wait (a program closing while the reader is
// stopped) gives up at once on a full queue, or as soon as it is told to.
TEST(Mailslot, AStopEndsAWriteWaitingForRoomInAFullQueue) {
  auto slot = Mailslot::create(kPrimary);
  ASSERT_TRUE(slot);
  auto w = openWriter(kPrimary);
  std::stop_source stopped;
  // The stop is already requested, so each write succeeds while there is room and gives Stopped as
  // soon as the queue is full, without waiting.
  stopped.request_stop();
  int written = 0;
  MailslotStatus s;
  while ((s = w.write("fill", 4, stopped.get_token())) == MailslotStatus::Ok) {
    ASSERT_LT(++written, 100'000) << "the queue never filled";
  }
  EXPECT_EQ(s, MailslotStatus::Stopped);
  EXPECT_GT(written, 0);

  std::atomic<MailslotStatus> result{MailslotStatus::Ok};
  std::atomic<bool> entered{false};
  // This write waits for room until its own stop token fires.
  Thread waiting("waiting", [&](std::stop_token stop) {
    entered = true;
    result = w.write("wait", 4, stop);
  });
  while (!entered) std::this_thread::yield();
  waiting.requestStop();
  ASSERT_TRUE(waiting.joinFor(60'000));
  EXPECT_EQ(result.load(), MailslotStatus::Stopped);
  std::vector<std::uint8_t> m;
  // After a read frees room, a write without a stop token succeeds.
  ASSERT_EQ(slot->read(m, 0), MailslotStatus::Ok);
  EXPECT_EQ(writeText(w, "room"), MailslotStatus::Ok);
}

namespace {

// Raw datagrams straight to the mailslot's socket, as a faulty or hostile writer would send them.
class RawSender {
 public:
  // Connects a datagram socket to the mailslot's path. strncpy leaves the last byte of sun_path
  // zero, so the path stays terminated.
  explicit RawSender(const std::filesystem::path& socket) {
    fd_.reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(::connect(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  // Sends one datagram. When fd is not negative, it also passes that descriptor through SCM_RIGHTS
  // in a control buffer sized for one int.
  void send(const std::string& bytes, int fd = -1) {
    iovec iov{const_cast<char*>(bytes.data()), bytes.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    if (fd >= 0) {
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
      cmsghdr* c = CMSG_FIRSTHDR(&msg);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(c), &fd, sizeof(int));
    }
    // The whole datagram must be accepted. A short send would change what the case tests.
    ASSERT_EQ(::sendmsg(fd_.get(), &msg, 0), static_cast<ssize_t>(bytes.size()));
  }

 private:
  UniqueFd fd_;
};

// Builds a 16-byte header: "WFMS", the kind byte, three zero bytes, then the length as 64-bit
// little-endian at offset 8. The cases use kind 1 for inline and kind 2 for file messages.
std::string header(char kind, std::uint64_t length) {
  std::string h = "WFMS";
  h += kind;
  h.append(3 + 8, '\0');
  storeLe64(h.data() + 8, length);
  return h;
}

// A memory file kept open in `owned` until the test ends.
int memoryFile(std::size_t size, bool sealed, std::vector<UniqueFd>& owned) {
  // The vector owns the descriptor. The returned int is only borrowed, and it stays valid while
  // owned lives.
  int fd = owned.emplace_back(::memfd_create("test", MFD_CLOEXEC | MFD_ALLOW_SEALING)).get();
  EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  // Sealing against shrink, grow and write is what tells the "sealed" cases apart from the
  // "unsealed file" case.
  if (sealed) {
    EXPECT_EQ(::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE), 0);
  }
  return fd;
}

}  // namespace

TEST(Mailslot, MalformedDatagramsAreDroppedAndTraced) {
  std::vector<std::string> traced;
  std::mutex tracedMutex;
  // Collects trace lines under a mutex, in case the sink is called from another thread.
  setPlatformTraceSink([&](std::string_view line) {
    std::lock_guard hold(tracedMutex);
    traced.emplace_back(line);
  });
  auto slot = Mailslot::create(kPrimary);
  ASSERT_TRUE(slot);
  auto socket = mailslotSocketPath(kPrimary);
  ASSERT_TRUE(socket);
  RawSender raw(*socket);
  // A real writer sends a valid message after each bad datagram, to show the mailslot recovers.
  auto w = openWriter(kPrimary);

  int pipeFds[2];
  // The pipe's read end supplies a descriptor that is not a memory file.
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  std::vector<UniqueFd> owned;
  owned.emplace_back(pipeFds[0]);
  owned.emplace_back(pipeFds[1]);
  // One past the largest message size. The file is sparse, so its size costs no memory.
  constexpr std::uint64_t kBeyond = kMailslotMaxMessage + 1;
  struct Case {
    const char* what;
    std::string bytes;
    int fd;
  };
  const Case cases[] = {
      {"empty datagram", "", -1},
      {"shorter than a header", "WFMS\1", -1},
      {"bad magic", "XXXX" + header(1, 3).substr(4) + "abc", -1},
      {"inline length too long", header(1, 4) + "abc", -1},
      {"inline length too short", header(1, 2) + "abc", -1},
      {"inline length past any size", header(1, ~0ull), -1},
      {"inline beyond what a writer sends inline", header(1, 40'000) + std::string(40'000, 'x'), -1},
      {"unknown kind", header(9, 0), -1},
      {"inline with a descriptor", header(1, 0), memoryFile(0, true, owned)},
      {"file message without a file", header(2, 10), -1},
      {"file message with extra bytes", header(2, 10) + "x", memoryFile(10, true, owned)},
      {"unsealed file", header(2, 10), memoryFile(10, false, owned)},
      {"file of another size", header(2, 11), memoryFile(10, true, owned)},
      {"file beyond the largest message", header(2, kBeyond),
       memoryFile(kBeyond, true, owned)},  // sparse: costs nothing
      {"not a memory file", header(2, 0), pipeFds[0]},
  };
  std::vector<std::uint8_t> m;
  for (const auto& c : cases) {
    // Each bad datagram is followed by one valid message. The read must skip the bad one and
    // deliver exactly the valid one.
    raw.send(c.bytes, c.fd);
    const std::string after = std::string("after ") + c.what;
    ASSERT_EQ(writeText(w, after), MailslotStatus::Ok);
    // Looking skips a malformed head just as reading does.
    EXPECT_EQ(slot->nextMessageSize(), after.size()) << c.what;
    ASSERT_EQ(slot->read(m, 0), MailslotStatus::Ok) << c.what;
    EXPECT_EQ(text(m), after);
  }
  // Nothing malformed is left queued: a timeout of 0 on the emptied queue gives TimedOut.
  EXPECT_EQ(slot->read(m, 0), MailslotStatus::TimedOut);
  // Clears the sink before traced, which the sink captures by reference, goes out of scope.
  setPlatformTraceSink({});
  // Exactly one trace line per dropped case.
  ASSERT_EQ(traced.size(), std::size(cases));
  for (const auto& line : traced)
    EXPECT_NE(line.find("dropped a malformed message"), std::string::npos) << line;
}

}  // namespace wf
