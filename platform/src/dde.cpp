/*
 * Implements the Dde* calls between processes over Unix sequenced-packet sockets named in the
 * runtime directory. Each instance belongs to the thread that initialized it and has an I/O thread
 * that polls its service listeners, its conversations and an eventfd. That thread accepts
 * connections, queues decoded frames in the instance's inbox and posts a wake message to the
 * instance's hidden window. The owner thread drains the inbox in pumpInstance, running the
 * application callback outside the lock and sending replies. Client calls send a frame and wait in
 * waitRunning, which keeps pumping every instance of the thread; all tables and handles live in
 * one DdeState under a single mutex.
 */
#include "platform/dde.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ipc_name.h"
#include "platform/clock.h"
#include "platform/dde_wire.h"
#include "platform/message_queue.h"
#include "platform/thread.h"
#include "platform/trace.h"
#include "platform/unique_fd.h"
#include "platform/window_messages.h"

namespace wf {
namespace {

using ddewire::Frame;
using ddewire::Kind;

// Posted to an instance's own window when its inbox has work.
constexpr std::uint32_t kDdeWakeMessage = WM_USER + 0x7D0;
// A send to a partner that does not read is given up after this long (real ms).
constexpr int kDdeSendTimeoutMs = 5'000;
// Handle numbers: data handles never equal the small values callbacks answer (TRUE, DDE_FACK).
constexpr std::uintptr_t kFirstDataHandle = 0x10000;

// Folds only ASCII A to Z, so service, topic and item names match ignoring ASCII case; all other
// bytes compare as they are.
std::string foldDdeName(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

struct DdeInstance;

// One socket connection, seen from either the server or the client side. It is shared by the
// instance's list, the handle table, the I/O thread's poll snapshot and queued events.
struct DdeConversation {
  std::uintptr_t handle = 0;  // 0 until established: not yet visible to the application
  // Weak, so a conversation does not keep its instance alive; lookups through it give null once
  // the instance is gone.
  std::weak_ptr<DdeInstance> owner;
  UniqueFd fd;
  bool server = false;
  std::string service, topic;
  // Client while connecting: set by the server's answer.
  std::optional<bool> connectAnswer;
  // Server: the advise loops of this conversation, (folded item, format).
  std::set<std::pair<std::string, UINT>> advises;
  // Ended locally or by the partner; the handle is stale. Set under the
  // lock by the I/O thread, read without it by the pump.
  std::atomic<bool> closed{false};
};

struct DdeService {
  std::string name;  // as registered
  std::filesystem::path path;
  UniqueFd fd;
};

struct DdeEvent {
  std::shared_ptr<DdeConversation> conv;
  std::optional<Frame> frame;  // none: the connection ended
};

// The instance's fields are read and written under DdeState's mutex, except where the callback
// path reads flags and inCallback on the owner thread.
struct DdeInstance {
  DWORD id = 0;
  std::weak_ptr<DdeInstance> self;
  PFNCALLBACK callback = nullptr;
  DWORD flags = 0;
  ThreadId owner = 0;
  Hwnd window = 0;
  UINT lastError = DMLERR_NO_ERROR;
  UniqueFd wakeFd;  // eventfd: the I/O thread rebuilds its poll set
  std::vector<std::shared_ptr<DdeService>> services;
  std::vector<std::shared_ptr<DdeConversation>> conversations;
  std::deque<DdeEvent> inbox;
  // At most one wake message is outstanding; pumpInstance clears the flag, and a failed post
  // leaves it false so the next queued event tries again.
  bool wakePosted = false;
  // Client transactions waiting for their answer; others' answers are dropped.
  std::map<std::uint32_t, std::optional<Frame>> pending;
  std::uint32_t nextTransaction = 1;
  // Depth of callbacks now running; while it is nonzero, the instance is not pumped and its own
  // client calls are refused.
  int inCallback = 0;
  // Set by DdeUninitialize: pumping stops and waits on this instance give up.
  bool ended = false;
  Thread io;
};

struct DdeStringEntry {
  std::string text;
  // The number of holders; the entry is removed when it drops to 0.
  int refs = 0;
};

struct DdeDataEntry {
  std::vector<BYTE> bytes;
};

// One lock for every table and instance: callbacks never run under it.
struct DdeState {
  std::mutex m;
  std::condition_variable inboxChanged;  // any instance's
  DWORD nextInstance = 1;
  std::map<DWORD, std::shared_ptr<DdeInstance>> instances;
  std::uintptr_t nextString = 1;
  std::map<std::uintptr_t, DdeStringEntry> strings;
  std::map<std::string, std::uintptr_t> stringByText;  // folded text
  std::uintptr_t nextData = kFirstDataHandle;
  std::map<std::uintptr_t, DdeDataEntry> data;
  std::uintptr_t nextConv = 1;
  std::map<std::uintptr_t, std::shared_ptr<DdeConversation>> convs;
};

DdeState& dde() {
  static DdeState* s = new DdeState;  // used by I/O threads until the process ends
  return *s;
}

std::shared_ptr<DdeInstance> findInstance(DWORD id) {
  auto it = dde().instances.find(id);
  return it == dde().instances.end() ? nullptr : it->second;
}

// The instance for a call on its owner thread; null (with its error set where
// there is an instance) otherwise. Caller holds the lock.
std::shared_ptr<DdeInstance> ownInstance(DWORD id) {
  auto inst = findInstance(id);
  if (!inst) return nullptr;
  if (inst->owner != currentThreadId()) {
    inst->lastError = DMLERR_DLL_USAGE;
    return nullptr;
  }
  return inst;
}

std::optional<std::string> stringText(HSZ hsz) {
  auto it = dde().strings.find(reinterpret_cast<std::uintptr_t>(hsz));
  if (it == dde().strings.end()) return std::nullopt;
  return it->second.text;
}

// Interns by folded text: "Topic" and "TOPIC" share one handle and one count, and the handle keeps
// whichever spelling was added first.
HSZ addString(std::string_view text) {
  auto& s = dde();
  const std::string key = foldDdeName(text);
  auto found = s.stringByText.find(key);
  if (found != s.stringByText.end()) {
    ++s.strings[found->second].refs;
    return reinterpret_cast<HSZ>(found->second);
  }
  const std::uintptr_t id = s.nextString++;
  s.strings[id] = {std::string(text), 1};
  s.stringByText[key] = id;
  return reinterpret_cast<HSZ>(id);
}

void releaseString(std::uintptr_t id) {
  auto& s = dde();
  auto it = s.strings.find(id);
  if (it == s.strings.end()) return;
  // Only the last release removes the entry, and it unindexes the folded key, so a later add of
  // the same text gets a new number.
  if (--it->second.refs > 0) return;
  s.stringByText.erase(foldDdeName(it->second.text));
  s.strings.erase(it);
}

// Each call makes a new handle, even for equal bytes; nextData only grows, so a freed number is
// not handed out again.
HDDEDATA addData(std::vector<BYTE> bytes) {
  const std::uintptr_t id = dde().nextData++;
  dde().data[id].bytes = std::move(bytes);
  return reinterpret_cast<HDDEDATA>(id);
}

// Takes ownership: the handle is gone afterwards. This both frees data and moves it into a reply.
std::optional<std::vector<BYTE>> takeData(HDDEDATA h) {
  auto it = dde().data.find(reinterpret_cast<std::uintptr_t>(h));
  if (it == dde().data.end()) return std::nullopt;
  auto bytes = std::move(it->second.bytes);
  dde().data.erase(it);
  return bytes;
}

std::shared_ptr<DdeConversation> findConversation(HCONV conv) {
  auto it = dde().convs.find(reinterpret_cast<std::uintptr_t>(conv));
  // A closed conversation counts as unknown even while it is still in the table.
  if (it == dde().convs.end() || it->second->closed) return nullptr;
  return it->second;
}

// The value written only makes poll return; a nonblocking write that fails leaves the counter
// nonzero, so the wake still happens.
void wakeIo(DdeInstance& inst) {
  const std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(inst.wakeFd.get(), &one, sizeof one);
}

// On a sequenced-packet socket one send is one frame, so a short count is a failure. MSG_NOSIGNAL
// turns a gone partner into an error instead of SIGPIPE, and SO_SNDTIMEO bounds how long this can
// block under the lock.
bool sendFrame(DdeConversation& conv, const Frame& frame) {
  auto bytes = ddewire::encode(frame);
  if (!bytes) return false;
  ssize_t n;
  do {
    n = ::send(conv.fd.get(), bytes->data(), bytes->size(), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(bytes->size());
}

// Ends a conversation from this side: the partner reads the end of the
// connection, this side's handle goes stale at once. Caller holds the lock.
void closeConversation(DdeInstance& inst, const std::shared_ptr<DdeConversation>& conv) {
  if (conv->closed) return;
  // Shutdown, not close: the descriptor stays owned by the conversation, so an I/O thread still
  // polling its snapshot never sees the number reused.
  conv->closed = true;
  ::shutdown(conv->fd.get(), SHUT_RDWR);
  if (conv->handle) dde().convs.erase(conv->handle);
  std::erase(inst.conversations, conv);
  // Makes the I/O thread rebuild its poll set without this socket.
  wakeIo(inst);
}

// ---- the I/O thread: reads every socket of an instance, queues for its owner ----

void queueEvent(DdeInstance& inst, DdeEvent event) {
  // notify_all wakes any waitRunning on any thread. The posted message wakes an owner thread
  // sitting in its message loop.
  inst.inbox.push_back(std::move(event));
  dde().inboxChanged.notify_all();
  if (!inst.wakePosted && inst.window) inst.wakePosted = postMessage(inst.window, kDdeWakeMessage, 0, 0);
}

void acceptConnection(DdeInstance& inst, DdeService& service) {
  int fd = ::accept4(service.fd.get(), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  // Five seconds, so a sendFrame under the lock cannot block forever on a partner that does not
  // read.
  timeval tv{kDdeSendTimeoutMs / 1000, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  auto conv = std::make_shared<DdeConversation>();
  conv->fd.reset(fd);
  conv->server = true;
  conv->owner = inst.self;
  conv->service = service.name;
  // Not yet in the handle table: it stays at handle 0 until answerConnect accepts the Connect
  // frame.
  inst.conversations.push_back(conv);
}

// Reads one frame; false when the conversation ended (closed by the partner,
// or a bad frame, which ends it).
bool readFrame(DdeInstance& inst, const std::shared_ptr<DdeConversation>& conv) {
  // One buffer per I/O thread: a frame is decoded (copied out) before the next read.
  thread_local std::vector<std::uint8_t> buffer(ddewire::kMaxFrame + 1);
  ssize_t n;
  do {
    // MSG_TRUNC makes recv return a datagram's full length. A frame longer than kMaxFrame
    // therefore reaches decode with kMaxFrame + 1 bytes instead of being silently cut to a size
    // that fits.
    n = ::recv(conv->fd.get(), buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
  } while (n < 0 && errno == EINTR);
  // Nothing waiting, after a spurious wake: the conversation is still open.
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
  // 0 is the partner's orderly end; other errors end the conversation as well.
  if (n <= 0) return false;
  std::string why;
  auto frame = ddewire::decode(
      std::span(buffer.data(), std::min<std::size_t>(static_cast<std::size_t>(n), buffer.size())), &why);
  if (!frame) {
    platformTrace("dde: bad frame on a conversation of \"" + conv->service + "\", ended: " + why);
    return false;
  }
  queueEvent(inst, {conv, std::move(frame)});
  return true;
}

// `inst` outlives the thread: DdeUninitialize joins it first.
void ioLoop(DdeInstance* inst, std::stop_token stop) {
  // Writing the eventfd makes a poll blocked without a timeout return and see the stop request.
  std::stop_callback wake(stop, [inst] { wakeIo(*inst); });
  while (!stop.stop_requested()) {
    // Index 0 is the eventfd, then services, then conversations in snapshot order; the loops below
    // map revents back by the same order.
    std::vector<pollfd> fds{{inst->wakeFd.get(), POLLIN, 0}};
    std::vector<std::shared_ptr<DdeService>> services;
    std::vector<std::shared_ptr<DdeConversation>> convs;
    {
      // Snapshot under the lock, poll without it, so the owner can change the lists meanwhile. The
      // shared_ptr copies keep every polled descriptor open.
      std::lock_guard lock(dde().m);
      services = inst->services;
      convs = inst->conversations;
    }
    for (auto& s : services) fds.push_back({s->fd.get(), POLLIN, 0});
    for (auto& c : convs) fds.push_back({c->fd.get(), POLLIN, 0});
    // Any poll error other than EINTR ends the thread.
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
    if (fds[0].revents) {
      std::uint64_t count;
      // Reading resets the eventfd counter, so the next poll blocks again.
      [[maybe_unused]] auto n = ::read(inst->wakeFd.get(), &count, sizeof count);
    }
    std::lock_guard lock(dde().m);
    for (std::size_t i = 0; i < services.size(); ++i) {
      // A service unregistered while poll waited is no longer in the list and accepts nothing.
      if (fds[1 + i].revents && std::ranges::find(inst->services, services[i]) != inst->services.end())
        acceptConnection(*inst, *services[i]);
    }
    for (std::size_t i = 0; i < convs.size(); ++i) {
      auto& conv = convs[i];
      // Skips conversations the owner closed meanwhile; their sockets were shut down, so they read
      // as ended anyway.
      if (!fds[1 + services.size() + i].revents || conv->closed) continue;
      if (readFrame(*inst, conv)) continue;
      // Same steps as closeConversation, except the end is also queued so the owner runs
      // XTYP_DISCONNECT and waiters see the close.
      conv->closed = true;
      if (conv->handle) dde().convs.erase(conv->handle);
      std::erase(inst->conversations, conv);
      queueEvent(*inst, {conv, std::nullopt});
    }
  }
}

// ---- the owner thread: callbacks and answers ----

struct CallbackScope {
  // Counts nesting, so a callback that calls back into DDE still leaves the instance marked as
  // inside a callback.
  explicit CallbackScope(DdeInstance& i) : inst(i) { ++inst.inCallback; }
  ~CallbackScope() { --inst.inCallback; }
  DdeInstance& inst;
};

HDDEDATA runCallback(DdeInstance& inst, UINT type, UINT format, HCONV conv, HSZ hsz1, HSZ hsz2, HDDEDATA data,
                     ULONG_PTR data1 = 0, ULONG_PTR data2 = 0) {
  // No callback answers null, which the callers take as refusal or no data.
  if (!inst.callback) return nullptr;
  CallbackScope scope(inst);
  return inst.callback(type, format, conv, hsz1, hsz2, data, data1, data2);
}

// Callbacks return DDE_F* flags in the handle's value; only the low 16 bits travel as the status.
DWORD flagsAnswer(HDDEDATA answer) {
  return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(answer)) & 0xFFFF;
}

// A server's transaction: the callback's answer goes back with its number.
void serveTransaction(DdeInstance& inst, const std::shared_ptr<DdeConversation>& conv, const Frame& in) {
  HSZ topic, item;
  HDDEDATA incoming = nullptr;
  HCONV handle;
  {
    std::lock_guard lock(dde().m);
    // The strings and data handle the callback sees are made under the lock and taken back after
    // it. The application must not keep them beyond the callback.
    topic = addString(conv->topic);
    item = addString(in.item);
    // Pokes and executes always get a data handle, even an empty one; other kinds get one only
    // when the frame carries bytes.
    if (!in.data.empty() || in.kind == Kind::Poke || in.kind == Kind::Execute) incoming = addData(in.data);
    handle = reinterpret_cast<HCONV>(conv->handle);
  }
  Frame reply;
  reply.kind = Kind::Reply;
  reply.transaction = in.transaction;
  reply.format = in.format;
  const DWORD f = inst.flags;
  // A CBF_FAIL_* flag skips the callback and leaves the reply's status as a default Frame has it.
  switch (in.kind) {
    case Kind::Poke:
      if (!(f & CBF_FAIL_POKES))
        reply.status = flagsAnswer(runCallback(inst, XTYP_POKE, in.format, handle, topic, item, incoming));
      break;
    case Kind::Execute:
      if (!(f & CBF_FAIL_EXECUTES))
        reply.status =
            flagsAnswer(runCallback(inst, XTYP_EXECUTE, in.format, handle, topic, nullptr, incoming));
      break;
    case Kind::Request:
      if (!(f & CBF_FAIL_REQUESTS)) {
        HDDEDATA answer = runCallback(inst, XTYP_REQUEST, in.format, handle, topic, item, nullptr);
        std::lock_guard lock(dde().m);
        // The answer's bytes move into the reply and its handle is freed. A null or unknown answer
        // leaves the status as it was.
        if (auto bytes = answer ? takeData(answer) : std::nullopt) {
          reply.status = DDE_FACK;
          reply.data = std::move(*bytes);
          // Bytes beyond what the wire carries are dropped, and the client gets DDE_FNOTPROCESSED.
          if (reply.data.size() > ddewire::kMaxData) {
            platformTrace("dde: an answer of " + std::to_string(reply.data.size()) + " bytes is refused");
            reply.data.clear();
            reply.status = DDE_FNOTPROCESSED;
          }
        }
      }
      break;
    case Kind::AdviseStart:
      // The loop is recorded only when the callback answers non-null. Its key is the folded item
      // plus format, so "Price" and "PRICE" name one loop.
      if (!(f & CBF_FAIL_ADVISES) &&
          runCallback(inst, XTYP_ADVSTART, in.format, handle, topic, item, nullptr)) {
        reply.status = DDE_FACK;
        std::lock_guard lock(dde().m);
        conv->advises.insert({foldDdeName(in.item), in.format});
      }
      break;
    case Kind::AdviseStop: {
      bool had;
      {
        std::lock_guard lock(dde().m);
        // Stopping a loop that was never started skips the callback and answers DDE_FNOTPROCESSED.
        had = conv->advises.erase({foldDdeName(in.item), in.format}) > 0;
      }
      if (had && !(f & CBF_FAIL_ADVISES))
        runCallback(inst, XTYP_ADVSTOP, in.format, handle, topic, item, nullptr);
      reply.status = had ? DDE_FACK : DDE_FNOTPROCESSED;
      break;
    }
    default:
      break;
  }
  std::lock_guard lock(dde().m);
  // Frees the incoming data whether or not the callback used it.
  if (incoming) takeData(incoming);
  releaseString(reinterpret_cast<std::uintptr_t>(topic));
  releaseString(reinterpret_cast<std::uintptr_t>(item));
  // A conversation closed while the callback ran gets no reply.
  if (!conv->closed) sendFrame(*conv, reply);
}

void answerConnect(DdeInstance& inst, const std::shared_ptr<DdeConversation>& conv, const Frame& in) {
  HSZ topic, service;
  {
    std::lock_guard lock(dde().m);
    // The Connect frame carries the topic in its item; the service name comes from the listener
    // that accepted the connection.
    conv->topic = in.item;
    topic = addString(in.item);
    service = addString(conv->service);
  }
  const bool accepted = !(inst.flags & CBF_FAIL_CONNECTIONS) &&
                        runCallback(inst, XTYP_CONNECT, 0, nullptr, topic, service, nullptr) != nullptr;
  HCONV handle = nullptr;
  {
    std::lock_guard lock(dde().m);
    releaseString(reinterpret_cast<std::uintptr_t>(topic));
    releaseString(reinterpret_cast<std::uintptr_t>(service));
    // Ended while the callback decided: nothing is sent and no handle is made.
    if (conv->closed) return;
    Frame reply;
    reply.kind = accepted ? Kind::ConnectAck : Kind::ConnectRefused;
    // A refusal is sent and then the conversation closes; an accept that cannot be sent is traced
    // and closes. Only a delivered ConnectAck gives the conversation its handle.
    if (!accepted || !sendFrame(*conv, reply)) {
      if (accepted)
        platformTrace("dde: a connection to \"" + conv->service + "\" ended before it was accepted");
      else
        sendFrame(*conv, reply);
      closeConversation(inst, conv);
      return;
    }
    // Handles come from a counter that only grows, so a stale HCONV never names a newer
    // conversation.
    conv->handle = dde().nextConv++;
    dde().convs[conv->handle] = conv;
    handle = reinterpret_cast<HCONV>(conv->handle);
    // New string handles, since the first ones were released before the confirm callback.
    topic = addString(conv->topic);
    service = addString(conv->service);
  }
  if (!(inst.flags & CBF_SKIP_CONNECT_CONFIRMS))
    runCallback(inst, XTYP_CONNECT_CONFIRM, 0, handle, topic, service, nullptr);
  std::lock_guard lock(dde().m);
  releaseString(reinterpret_cast<std::uintptr_t>(topic));
  releaseString(reinterpret_cast<std::uintptr_t>(service));
}

void adviseData(DdeInstance& inst, const std::shared_ptr<DdeConversation>& conv, const Frame& in) {
  HSZ topic, item;
  HDDEDATA data;
  {
    std::lock_guard lock(dde().m);
    topic = addString(conv->topic);
    item = addString(in.item);
    data = addData(in.data);
  }
  Frame ack;
  ack.kind = Kind::AdviseAck;
  ack.transaction = in.transaction;
  // The acknowledgement carries the callback's flags back to the server, which accepts it and
  // ignores it.
  ack.status = flagsAnswer(
      runCallback(inst, XTYP_ADVDATA, in.format, reinterpret_cast<HCONV>(conv->handle), topic, item, data));
  std::lock_guard lock(dde().m);
  takeData(data);
  releaseString(reinterpret_cast<std::uintptr_t>(topic));
  releaseString(reinterpret_cast<std::uintptr_t>(item));
  if (!conv->closed) sendFrame(*conv, ack);
}

void handleEvent(DdeInstance& inst, DdeEvent& event) {
  auto& conv = event.conv;
  // Only an established conversation reports XTYP_DISCONNECT; one that never got a handle ends
  // silently.
  if (!event.frame) {
    if (conv->handle && !(inst.flags & CBF_SKIP_DISCONNECTS))
      runCallback(inst, XTYP_DISCONNECT, 0, reinterpret_cast<HCONV>(conv->handle), nullptr, nullptr, nullptr);
    return;
  }
  Frame& in = *event.frame;
  const bool established = conv->handle != 0;
  // After its end only an answer still counts: the partner may answer and close at once.
  const bool answer = in.kind == Kind::Reply || in.kind == Kind::ConnectAck || in.kind == Kind::ConnectRefused;
  if (conv->closed && !answer) return;
  // Set when the frame's kind suits this side and stage of the conversation. A misplaced frame,
  // such as a Reply arriving at a server, ends the conversation.
  bool fitting = false;
  switch (in.kind) {
    case Kind::Connect:
      if ((fitting = conv->server && !established)) answerConnect(inst, conv, in);
      break;
    case Kind::ConnectAck:
    case Kind::ConnectRefused:
      // Only the first answer is taken; a second ConnectAck or ConnectRefused is out of place.
      if ((fitting = !conv->server && !conv->connectAnswer))
        conv->connectAnswer = in.kind == Kind::ConnectAck;
      break;
    case Kind::Poke:
    case Kind::Request:
    case Kind::AdviseStart:
    case Kind::AdviseStop:
    case Kind::Execute:
      if ((fitting = conv->server && established)) serveTransaction(inst, conv, in);
      break;
    case Kind::Reply: {
      if (!(fitting = !conv->server && established)) break;
      std::lock_guard lock(dde().m);
      auto it = inst.pending.find(in.transaction);
      // Stored only while its caller still waits with no answer yet. The caller erases the entry
      // when its wait ends, so later answers are traced and dropped.
      if (it != inst.pending.end() && !it->second)
        it->second = std::move(in);
      else
        platformTrace("dde: the answer to transaction " + std::to_string(in.transaction) +
                      " came after its caller stopped waiting, dropped");
      break;
    }
    case Kind::AdviseData:
      if ((fitting = !conv->server && established)) adviseData(inst, conv, in);
      break;
    case Kind::AdviseAck:
      fitting = conv->server && established;
      break;
  }
  if (!fitting) {
    platformTrace("dde: frame of kind " + std::to_string(static_cast<int>(in.kind)) +
                  " out of place on a conversation of \"" + conv->service + "\", ended");
    std::lock_guard lock(dde().m);
    closeConversation(inst, conv);
  }
}

// Runs everything the I/O thread queued. On the owner thread.
void pumpInstance(const std::shared_ptr<DdeInstance>& inst) {
  // One event at a time, with the lock released while it is handled, so callbacks may call the
  // Dde* functions.
  for (;;) {
    DdeEvent event;
    {
      std::lock_guard lock(dde().m);
      // Cleared each round, so an event queued while one is handled posts a fresh wake message.
      inst->wakePosted = false;
      if (inst->inbox.empty() || inst->ended) return;
      event = std::move(inst->inbox.front());
      inst->inbox.pop_front();
    }
    handleEvent(*inst, event);
  }
}

// Waits on the owner thread until `done` holds (checked under the lock) or
// the deadline passes, meanwhile running the callbacks of every instance of
// the thread: a server of this same thread must answer its own client.
template <typename Done>
bool waitRunning(const std::shared_ptr<DdeInstance>& inst, std::chrono::steady_clock::time_point deadline,
                 Done done) {
  const ThreadId self = currentThreadId();
  for (;;) {
    std::vector<std::shared_ptr<DdeInstance>> own;
    {
      std::lock_guard lock(dde().m);
      for (auto& [id, i] : dde().instances) {
        // Every instance of this thread, not only the waiting one, so a server on this thread can
        // answer its own client.
        if (i->owner == self) own.push_back(i);
      }
    }
    for (auto& i : own) {
      // An instance already in a callback is not pumped again from inside it.
      if (i->inCallback == 0) pumpInstance(i);
    }
    std::unique_lock lock(dde().m);
    // Checked under the lock, the same lock under which handleEvent stores answers.
    if (done()) return true;
    if (inst->ended) return false;
    auto idle = [&] {
      return std::ranges::all_of(own, [](auto& i) { return i->inbox.empty() || i->ended; });
    };
    // Sleeps only when nothing is left to pump; any instance's queueEvent wakes it. After a
    // timeout the inboxes are checked again, since an event may have arrived at the same moment,
    // and done() has the last word.
    if (idle() && dde().inboxChanged.wait_until(lock, deadline) == std::cv_status::timeout && idle())
      return done();
  }
}

bool bindService(DdeService& service, std::string* error) {
  // The socket is named by the folded service name, so names that differ only in ASCII case share
  // one socket.
  auto path = detail::runtimeObjectPath("dde", foldDdeName(service.name), "", error);
  if (!path) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path->c_str(), path->native().size() + 1);
  UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (!fd) return false;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EADDRINUSE) return false;
    // A stale socket of a server that died is taken over; a live one is not.
    UniqueFd probe(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    // A successful connect means a live server holds the name. A failed one means a stale socket,
    // which is unlinked and bound afresh.
    if (::connect(probe.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      if (error) *error = "the service is registered by another server";
      return false;
    }
    ::unlink(path->c_str());
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
  }
  // Up to 64 connections may wait for accept.
  if (::listen(fd.get(), 64) != 0) return false;
  service.path = *path;
  service.fd = std::move(fd);
  return true;
}

// Maps a transaction type to its time-out error; request and every unlisted type get
// DMLERR_DATAACKTIMEOUT.
UINT timeoutCode(UINT type) {
  switch (type) {
    case XTYP_POKE:
      return DMLERR_POKEACKTIMEOUT;
    case XTYP_EXECUTE:
      return DMLERR_EXECACKTIMEOUT;
    case XTYP_ADVSTART:
      return DMLERR_ADVACKTIMEOUT;
    case XTYP_ADVSTOP:
      return DMLERR_UNADVACKTIMEOUT;
    default:
      return DMLERR_DATAACKTIMEOUT;
  }
}

// Only these five types can be sent as transactions; any other type is refused as an invalid
// parameter.
std::optional<Kind> transactionKind(UINT type) {
  switch (type) {
    case XTYP_POKE:
      return Kind::Poke;
    case XTYP_REQUEST:
      return Kind::Request;
    case XTYP_ADVSTART:
      return Kind::AdviseStart;
    case XTYP_ADVSTOP:
      return Kind::AdviseStop;
    case XTYP_EXECUTE:
      return Kind::Execute;
    default:
      return std::nullopt;
  }
}

}  // namespace

UINT DdeInitializeA(DWORD* instance, PFNCALLBACK callback, DWORD flags, DWORD) {
  if (!instance) return DMLERR_INVALIDPARAMETER;
  // A nonzero instance changes only the flags, and only on its owner thread.
  if (*instance != 0) {  // changing an instance's flags
    std::lock_guard lock(dde().m);
    auto inst = ownInstance(*instance);
    if (!inst) return DMLERR_INVALIDPARAMETER;
    inst->flags = flags;
    return DMLERR_NO_ERROR;
  }
  auto inst = std::make_shared<DdeInstance>();
  inst->callback = callback;
  inst->flags = flags;
  inst->owner = currentThreadId();
  inst->self = inst;
  // Nonblocking, so wakeIo never blocks and the I/O thread's read of the counter never hangs.
  inst->wakeFd.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!inst->wakeFd) return DMLERR_SYS_ERROR;
  std::weak_ptr<DdeInstance> weak = inst;
  // The procedure holds a weak pointer, so the window does not keep the instance alive; the wake
  // message pumps it unless a callback is running.
  inst->window = createWindow("WfDdeInstance", [weak](Hwnd, std::uint32_t msg, WParam, LParam) -> LResult {
    if (msg != kDdeWakeMessage) return 0;
    if (auto i = weak.lock(); i && i->inCallback == 0) pumpInstance(i);
    return 0;
  });
  if (!inst->window) return DMLERR_SYS_ERROR;
  {
    std::lock_guard lock(dde().m);
    // The instance is registered before its I/O thread starts, so waitRunning and lookups can find
    // it from the first frame on.
    inst->id = dde().nextInstance++;
    dde().instances[inst->id] = inst;
  }
  inst->io = Thread("dde-io", [raw = inst.get()](std::stop_token stop) { ioLoop(raw, stop); });
  *instance = inst->id;
  return DMLERR_NO_ERROR;
}

BOOL DdeUninitialize(DWORD instance) {
  std::shared_ptr<DdeInstance> inst;
  {
    std::lock_guard lock(dde().m);
    inst = findInstance(instance);
    if (!inst) return FALSE;
    // Removed from the table and marked ended under the lock, so no new call finds the instance
    // and waits on it give up.
    dde().instances.erase(instance);
    inst->ended = true;
    // Iterates a copy, because closeConversation erases from the list.
    for (auto& conv : std::vector(inst->conversations)) closeConversation(*inst, conv);
    // Unlinking the socket paths keeps new clients out at once.
    for (auto& s : inst->services) ::unlink(s->path.c_str());
    dde().inboxChanged.notify_all();
  }
  // Stopped and joined outside the lock, because the I/O thread takes the lock itself.
  inst->io.requestStop();
  inst->io.joinFor(kInfinite);
  {
    std::lock_guard lock(dde().m);
    // The listeners close only after the join, so the I/O thread never polls a closed descriptor.
    inst->services.clear();
    inst->inbox.clear();
  }
  // destroyWindow works only on the owner thread; from any other thread the window is left as it
  // is.
  if (inst->owner == currentThreadId()) destroyWindow(inst->window);
  return TRUE;
}

UINT DdeGetLastError(DWORD instance) {
  std::lock_guard lock(dde().m);
  auto inst = findInstance(instance);
  if (!inst) return DMLERR_DLL_NOT_INITIALIZED;
  // Reading the error resets it to DMLERR_NO_ERROR.
  return std::exchange(inst->lastError, DMLERR_NO_ERROR);
}

HSZ DdeCreateStringHandleA(DWORD instance, const char* text, int) {
  std::lock_guard lock(dde().m);
  auto inst = findInstance(instance);
  if (!inst) return nullptr;
  // The length is limited so the text fits a frame's item field.
  if (!text || std::strlen(text) > ddewire::kMaxItem) {
    inst->lastError = DMLERR_INVALIDPARAMETER;
    return nullptr;
  }
  return addString(text);
}

BOOL DdeFreeStringHandle(DWORD instance, HSZ hsz) {
  std::lock_guard lock(dde().m);
  // String handles are not tied to an instance: any live instance may free or keep any handle.
  if (!findInstance(instance) || !stringText(hsz)) return FALSE;
  releaseString(reinterpret_cast<std::uintptr_t>(hsz));
  return TRUE;
}

BOOL DdeKeepStringHandle(DWORD instance, HSZ hsz) {
  std::lock_guard lock(dde().m);
  if (!findInstance(instance) || !stringText(hsz)) return FALSE;
  ++dde().strings[reinterpret_cast<std::uintptr_t>(hsz)].refs;
  return TRUE;
}

DWORD DdeQueryStringA(DWORD instance, HSZ hsz, char* buffer, DWORD capacity, int) {
  std::lock_guard lock(dde().m);
  auto text = findInstance(instance) ? stringText(hsz) : std::nullopt;
  if (!text) return 0;
  // A null buffer asks for the length, without the terminator. A short buffer truncates: "Prices"
  // with capacity 4 gives "Pri" and returns 3.
  if (!buffer) return static_cast<DWORD>(text->size());
  if (capacity == 0) return 0;
  const std::size_t n = std::min<std::size_t>(text->size(), capacity - 1);
  std::memcpy(buffer, text->data(), n);
  buffer[n] = '\0';
  return static_cast<DWORD>(n);
}

int DdeCmpStringHandles(HSZ a, HSZ b) {
  std::lock_guard lock(dde().m);
  // Unknown handles compare as empty text, and the comparison ignores ASCII case.
  const std::string left = foldDdeName(stringText(a).value_or(""));
  const std::string right = foldDdeName(stringText(b).value_or(""));
  return left < right ? -1 : left > right ? 1 : 0;
}

HDDEDATA DdeCreateDataHandle(DWORD instance, const BYTE* source, DWORD size, DWORD offset, HSZ, UINT, UINT) {
  std::lock_guard lock(dde().m);
  auto inst = findInstance(instance);
  if (!inst) return nullptr;
  if ((!source && size) || size > kDdeMaxData) {
    inst->lastError = DMLERR_INVALIDPARAMETER;
    return nullptr;
  }
  // offset leading zero bytes come first: offset 4 and size 3 give 7 bytes, the first 4 of them
  // zero.
  std::vector<BYTE> bytes(static_cast<std::size_t>(offset) + size);
  if (size) std::memcpy(bytes.data() + offset, source, size);
  return addData(std::move(bytes));
}

DWORD DdeGetData(HDDEDATA data, BYTE* destination, DWORD capacity, DWORD offset) {
  std::lock_guard lock(dde().m);
  auto it = dde().data.find(reinterpret_cast<std::uintptr_t>(data));
  if (it == dde().data.end()) return 0;
  const auto& bytes = it->second.bytes;
  // A null destination asks for the full size, whatever the offset.
  if (!destination) return static_cast<DWORD>(bytes.size());
  if (offset >= bytes.size()) return 0;
  // Copies at most capacity bytes and returns how many were copied.
  const std::size_t n = std::min<std::size_t>(capacity, bytes.size() - offset);
  std::memcpy(destination, bytes.data() + offset, n);
  return static_cast<DWORD>(n);
}

BOOL DdeFreeDataHandle(HDDEDATA data) {
  std::lock_guard lock(dde().m);
  // A handle frees only once; a second free answers FALSE.
  return takeData(data) ? TRUE : FALSE;
}

HDDEDATA DdeNameService(DWORD instance, HSZ hsz1, HSZ, UINT command) {
  std::lock_guard lock(dde().m);
  auto inst = ownInstance(instance);
  if (!inst) return nullptr;
  // Success is any non-null handle; 1 serves.
  auto done = [] { return reinterpret_cast<HDDEDATA>(std::uintptr_t{1}); };
  // A null name unregisters every service of the instance; otherwise services whose folded name
  // matches. Each socket path is unlinked, and the listener closes when the I/O thread's snapshot
  // lets go of it.
  if (command & DNS_UNREGISTER) {
    auto name = hsz1 ? stringText(hsz1) : std::nullopt;
    if (hsz1 && !name) {
      inst->lastError = DMLERR_INVALIDPARAMETER;
      return nullptr;
    }
    std::erase_if(inst->services, [&](const std::shared_ptr<DdeService>& s) {
      if (name && foldDdeName(s->name) != foldDdeName(*name)) return false;
      ::unlink(s->path.c_str());
      return true;
    });
    wakeIo(*inst);
    return done();
  }
  // Neither flag set: nothing to do, reported as success.
  if (!(command & DNS_REGISTER)) return done();
  auto name = stringText(hsz1);
  if (!name || name->empty()) {
    inst->lastError = DMLERR_INVALIDPARAMETER;
    return nullptr;
  }
  auto service = std::make_shared<DdeService>();
  service->name = *name;
  std::string error;
  // When bindService gives no text, errno from the failing socket call is traced instead.
  if (!bindService(*service, &error)) {
    platformTrace("dde: service \"" + *name +
                  "\" not registered: " + (error.empty() ? strerror(errno) : error));
    inst->lastError = DMLERR_DLL_USAGE;
    return nullptr;
  }
  inst->services.push_back(service);
  wakeIo(*inst);
  return done();
}

// Targets are collected under the lock, then each matching format's XTYP_ADVREQ runs outside it
// and its answer is sent as an AdviseData frame. The frame's number comes from the same counter as
// client transactions.
BOOL DdePostAdvise(DWORD instance, HSZ topic, HSZ item) {
  std::vector<std::shared_ptr<DdeConversation>> targets;
  std::shared_ptr<DdeInstance> inst;
  std::string itemText, topicText;
  {
    std::lock_guard lock(dde().m);
    inst = ownInstance(instance);
    auto t = stringText(topic);
    auto i = stringText(item);
    if (!inst || !t || !i) {
      if (inst) inst->lastError = DMLERR_INVALIDPARAMETER;
      return FALSE;
    }
    topicText = foldDdeName(*t);
    itemText = foldDdeName(*i);
    for (auto& conv : inst->conversations) {
      if (conv->server && conv->handle && foldDdeName(conv->topic) == topicText) targets.push_back(conv);
    }
  }
  for (auto& conv : targets) {
    std::vector<UINT> formats;
    {
      std::lock_guard lock(dde().m);
      for (auto& [loopItem, format] : conv->advises) {
        if (loopItem == itemText) formats.push_back(format);
      }
    }
    for (UINT format : formats) {
      HDDEDATA answer = runCallback(*inst, XTYP_ADVREQ, format, reinterpret_cast<HCONV>(conv->handle), topic,
                                    item, nullptr);
      std::lock_guard lock(dde().m);
      auto bytes = answer ? takeData(answer) : std::nullopt;
      // Skipped when the callback answered nothing or the conversation closed while the callback
      // ran.
      if (!bytes || conv->closed) continue;
      Frame frame;
      frame.kind = Kind::AdviseData;
      frame.format = static_cast<std::uint16_t>(format);
      frame.transaction = inst->nextTransaction++;
      frame.item = *stringText(item);
      frame.data = std::move(*bytes);
      if (!sendFrame(*conv, frame))
        platformTrace("dde: advise data not sent to a partner of \"" + conv->service + "\"");
    }
  }
  return TRUE;
}

HCONV DdeConnect(DWORD instance, HSZ service, HSZ topic, void*) {
  std::shared_ptr<DdeInstance> inst;
  auto conv = std::make_shared<DdeConversation>();
  {
    std::lock_guard lock(dde().m);
    inst = ownInstance(instance);
    if (!inst) return nullptr;
    if (inst->inCallback) {
      inst->lastError = DMLERR_REENTRANCY;
      return nullptr;
    }
    auto s = stringText(service);
    auto t = stringText(topic);
    if (!s || !t || s->empty()) {
      inst->lastError = DMLERR_INVALIDPARAMETER;
      return nullptr;
    }
    conv->service = *s;
    conv->topic = *t;
  }
  // Looked up without the lock; a failure here reports only DMLERR_NO_CONV_ESTABLISHED.
  auto path = detail::runtimeObjectPath("dde", foldDdeName(conv->service), "", nullptr);
  UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path) std::memcpy(addr.sun_path, path->c_str(), path->native().size() + 1);
  if (!path || !fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::lock_guard lock(dde().m);
    inst->lastError = DMLERR_NO_CONV_ESTABLISHED;
    return nullptr;
  }
  timeval tv{kDdeSendTimeoutMs / 1000, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  conv->fd = std::move(fd);
  conv->owner = inst;
  Frame hello;
  hello.kind = Kind::Connect;
  hello.item = conv->topic;
  // The hello also carries the service name in its data; the server answers under the name it
  // registered.
  hello.data.assign(conv->service.begin(), conv->service.end());
  {
    std::lock_guard lock(dde().m);
    if (!sendFrame(*conv, hello)) {
      inst->lastError = DMLERR_NO_CONV_ESTABLISHED;
      return nullptr;
    }
    // The conversation reaches the I/O thread only after the hello went out, and its handle stays
    // 0 until the answer comes.
    inst->conversations.push_back(conv);
    wakeIo(*inst);
  }
  const bool answered = waitRunning(inst, deadlineAfter(kDdeConnectWait), [&] {
    // Also done when the conversation closed and the inbox is drained, so a ConnectAck queued
    // before the end event is handled first.
    return conv->connectAnswer.has_value() || (conv->closed && inst->inbox.empty());
  });
  std::lock_guard lock(dde().m);
  if (!answered || conv->closed || !*conv->connectAnswer) {
    // Accepted, then gone before the call returned: reported as DMLERR_SERVER_DIED rather than as
    // no conversation.
    const bool acceptedThenGone = answered && conv->connectAnswer.value_or(false);
    closeConversation(*inst, conv);
    inst->lastError = acceptedThenGone ? DMLERR_SERVER_DIED : DMLERR_NO_CONV_ESTABLISHED;
    return nullptr;
  }
  // Only now does the client side get a handle and become visible to the other calls.
  conv->handle = dde().nextConv++;
  dde().convs[conv->handle] = conv;
  return reinterpret_cast<HCONV>(conv->handle);
}

BOOL DdeDisconnect(HCONV handle) {
  std::lock_guard lock(dde().m);
  auto conv = findConversation(handle);
  auto inst = conv ? conv->owner.lock() : nullptr;
  if (!inst) return FALSE;
  // Only the owner thread may end a conversation; other threads get DMLERR_DLL_USAGE.
  if (inst->owner != currentThreadId()) {
    inst->lastError = DMLERR_DLL_USAGE;
    return FALSE;
  }
  closeConversation(*inst, conv);
  return TRUE;
}

HDDEDATA DdeClientTransaction(const BYTE* data, DWORD size, HCONV handle, HSZ item, UINT format, UINT type,
                              DWORD timeout, DWORD* result) {
  std::shared_ptr<DdeInstance> inst;
  std::shared_ptr<DdeConversation> conv;
  std::uint32_t number = 0;
  {
    std::lock_guard lock(dde().m);
    conv = findConversation(handle);
    inst = conv ? conv->owner.lock() : nullptr;
    if (!inst) return nullptr;  // no instance to hold the error: the handle is stale
    auto fail = [&](UINT code) -> HDDEDATA {
      inst->lastError = code;
      return nullptr;
    };
    if (inst->owner != currentThreadId()) return fail(DMLERR_DLL_USAGE);
    if (inst->inCallback) return fail(DMLERR_REENTRANCY);
    auto kind = transactionKind(type);
    // A null item sends an empty item name; an unknown item handle is refused.
    auto itemText = item ? stringText(item) : std::optional<std::string>("");
    if (!kind || !itemText || timeout == 0xFFFFFFFFu || (!data && size) || size > kDdeMaxData)
      return fail(DMLERR_INVALIDPARAMETER);
    Frame frame;
    frame.kind = *kind;
    frame.format = static_cast<std::uint16_t>(format);
    frame.transaction = number = inst->nextTransaction++;
    frame.item = *itemText;
    if (size) frame.data.assign(data, data + size);
    // The empty entry exists before the send, so an answer handled during waitRunning finds its
    // waiter.
    inst->pending[number];
    if (!sendFrame(*conv, frame)) {
      inst->pending.erase(number);
      return fail(DMLERR_POSTMSG_FAILED);
    }
  }
  waitRunning(inst, deadlineAfter(timeout),
              [&] { return inst->pending[number].has_value() || (conv->closed && inst->inbox.empty()); });
  std::lock_guard lock(dde().m);
  auto answer = std::move(inst->pending[number]);
  inst->pending.erase(number);  // a late answer finds no one waiting
  if (!answer) {
    // A closed conversation reports no conversation; otherwise the time-out error of this
    // transaction type.
    inst->lastError = conv->closed ? DMLERR_NO_CONV_ESTABLISHED : timeoutCode(type);
    return nullptr;
  }
  // The partner's raw status flags reach the caller even when the call then fails.
  if (result) *result = answer->status;
  if (type == XTYP_REQUEST) {
    if (!(answer->status & DDE_FACK)) {
      inst->lastError = DMLERR_NOTPROCESSED;
      return nullptr;
    }
    // The answer's bytes become a new data handle that the caller must free.
    return addData(std::move(answer->data));
  }
  if (type == XTYP_ADVSTART || type == XTYP_ADVSTOP) {
    if (!(answer->status & DDE_FACK)) {
      inst->lastError = DMLERR_NOTPROCESSED;
      return nullptr;
    }
  } else if (!(answer->status & DDE_FACK)) {
    // A busy flag without DDE_FACK gives DMLERR_BUSY; any other refusal gives DMLERR_NOTPROCESSED.
    inst->lastError = (answer->status & DDE_FBUSY) ? DMLERR_BUSY : DMLERR_NOTPROCESSED;
    return nullptr;
  }
  // Transactions other than requests answer success with the handle value 1.
  return reinterpret_cast<HDDEDATA>(std::uintptr_t{1});
}

}  // namespace wf
