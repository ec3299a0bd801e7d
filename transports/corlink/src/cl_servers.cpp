/*
 * Keeps the list of connected servers and talks to each over named pipes: a request pipe for
 * commands and replies, an alert pipe read by one thread per server, and an optional
 * administration pipe. Messages travel as frames of a header, an optional port block and data.
 * sendRequest splits data across frames and waits for an acknowledgement after each one;
 * readMessage gathers frames until one carries the final bit, acknowledging them when asked.
 * listMutex_ guards the list, the pipe pointers and the flags; requestLock keeps a request
 * together with its reply, and adminPipeLock does the same for administration commands. A failed
 * pipe disconnects its entry, and the next connection check reopens both pipes.
 */
#include "cl_servers.h"

#include <algorithm>
#include <cstring>

#include "cl_log.h"
#include "platform/ascii_case.h"
#include "platform/byte_codec.h"
#include "platform/clock.h"
#include "platform/net_connections.h"

namespace wf::corlink {
namespace {

// How long closing the administration pipe may wait to say so.
constexpr std::uint32_t kAdminCloseWait = 1'000;
// Room for the transaction pipe's reply, whose administration pipe name starts at byte
// kAdminNameOffset.
constexpr std::size_t kTransactionReply = 275;
constexpr std::size_t kAdminNameOffset = 14;
constexpr std::size_t kServerNameLimit = 15;

// Names are kept and compared in ASCII uppercase, so "srv1" and "SRV1" are one server.
std::string upperName(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = upperAscii(c);
  return out;
}

std::string pipePath(const std::string& server, const char* name) {
  // "\\%s\%s", or "\\%s%s" for a name with its own leading backslash.
  return "\\\\" + server + (name[0] == '\\' ? "" : "\\") + name;
}

// *done counts what came, also when the read failed part way.
DWORD readExact(NamedPipe& pipe, std::uint8_t* out, std::size_t size, std::uint32_t ms, std::stop_token stop,
                std::size_t* done = nullptr) {
  std::size_t have = 0;
  DWORD r = ERROR_SUCCESS;
  // This loops because a pipe read may return fewer bytes than asked; the first error ends the
  // loop with `have` short of `size`.
  while (have < size) {
    std::size_t got = 0;
    if ((r = pipe.read(out + have, size - have, &got, ms, stop)) != ERROR_SUCCESS) break;
    have += got;
  }
  if (done) *done = have;
  return r;
}

// Takes the list lock unless the caller's stop comes first: a reader being
// joined by a holder of the lock must not wait for it.
bool lockUnlessStopped(std::recursive_mutex& m, std::stop_token stop) {
  // Polls rather than blocking, so a stop can end the wait. On false the lock is not held; on true
  // the caller owns it and must adopt it.
  while (!m.try_lock()) {
    if (stop.stop_requested()) return false;
    sleepFor(1);
  }
  return true;
}

}  // namespace

// Gives the kind byte of a frame's port block: 2 for classes 1 and 16, 3 for classes 2 and 4, and
// 1 for any other class.
std::uint8_t portKindOfClass(std::uint16_t adapterClass) {
  if (adapterClass == 1 || adapterClass == 16) return 2;
  if (adapterClass == 2 || adapterClass == 4) return 3;
  return 1;
}

// The length field counts header, port block and data, though only the header and block are filled
// here. Example: 100 data bytes with no port give length 109 and a block length of 0.
Bytes frameHeader(std::size_t dataSize, std::uint32_t command, const PortBlock* port) {
  const std::size_t block = port ? kPortBlockBytes : 0;
  Bytes h;
  h.reserve(kFrameHeaderSize + block + dataSize);  // a sender appends the data
  h.resize(kFrameHeaderSize + block);
  storeBe16(h.data(), static_cast<std::uint16_t>(kFrameHeaderSize + block + dataSize));
  h[2] = 2;
  storeLe32(h.data() + 3, command);  // the one little-endian field
  storeBe16(h.data() + 7, static_cast<std::uint16_t>(block));
  if (port) {
    // The port block sits at bytes 9 to 18: node, PortHi, PortLo, port number, then kind.
    // readMessage reads it back in the same order.
    std::copy(std::begin(port->node), std::end(port->node), h.begin() + 9);
    h[15] = port->portHi;
    h[16] = port->portLo;
    h[17] = port->portNumber;
    h[18] = port->kind;
  }
  return h;
}

void atOnce(std::size_t count, const std::function<void(std::size_t)>& f) {
  std::vector<Thread> others;
  // f(0) runs on the caller's thread and each other index on its own thread. The lambdas hold f by
  // reference, so they rely on those threads ending before atOnce returns.
  for (std::size_t i = 1; i < count; ++i) others.emplace_back("corcl32-walk", [&f, i](std::stop_token) { f(i); });
  if (count) f(0);
  // Joined as they go.
}

ServerTable::ServerTable(ClLog& log) : log_(log) {}

ServerTable::~ServerTable() {
  clear();
}

void ServerTable::setAlertSink(AlertSink sink) {
  std::lock_guard hold(listMutex_);
  sink_ = std::move(sink);
}

ServerEntry* ServerTable::find(std::string_view name) {
  return share(name).get();
}

std::shared_ptr<ServerEntry> ServerTable::share(std::string_view name) {
  const std::string wanted = upperName(name);
  std::lock_guard hold(listMutex_);
  for (auto& e : entries_)
    if (e->name == wanted) return e;
  return nullptr;
}

std::vector<std::string> ServerTable::names() {
  std::lock_guard hold(listMutex_);
  std::vector<std::string> out;
  for (auto& e : entries_) out.push_back(e->name);
  return out;
}

// Opens the request pipe, then the alert pipe, and switches only the request pipe to byte read
// mode. A failure at any step is logged and gives none.
std::optional<ServerTable::Opened> ServerTable::openPipes(const std::string& name) {
  Opened o;
  for (auto [target, pipeName] :
       {std::pair{&o.request, kRequestPipeName}, std::pair{&o.alert, kAlertPipeName}}) {
    const std::string path = pipePath(name, pipeName);
    DWORD error = 0;
    auto pipe = NamedPipe::open(path, &error);
    if (!pipe) {
      log_.write(kLogConnections, {"Error opening ", path, " (rc = ", hex8(error), ")\r\n"});
      return std::nullopt;  // what was opened closes with `o`
    }
    *target = std::make_shared<NamedPipe>(std::move(*pipe));
    if (target == &o.request) {
      const DWORD mode = o.request->setReadMode(PipeMode::Byte);
      if (mode != ERROR_SUCCESS) {
        log_.write(kLogConnections, {"SetNamedPipeHandleState() failed (rc = ", hex8(mode), ")\r\n"});
        return std::nullopt;
      }
    }
  }
  return o;
}

ServerEntry* ServerTable::connect(std::string_view requested) {
  // Gives null when the name is refused, a pipe fails, the server is down-level, or the table is
  // closed.
  return connectAll({std::string(requested)}).front().get();
}

std::vector<std::shared_ptr<ServerEntry>> ServerTable::connectAll(const std::vector<std::string>& names) {
  std::vector<std::shared_ptr<ServerEntry>> opened(names.size());
  // Each open runs on its own thread and writes only its own slot. Listing starts after all of
  // them finish, in name order on this thread.
  atOnce(names.size(), [&](std::size_t i) { opened[i] = open(upperName(names[i])); });
  for (auto& e : opened)
    if (e) e = adopt(std::move(e));
  return opened;
}

std::shared_ptr<ServerEntry> ServerTable::open(const std::string& name) {
  log_.write(kLogConnections, {"Attempting to connect to server ", name, "\r\n"});
  // Names must be 1 to 15 characters long after uppercasing.
  if (name.empty() || name.size() > kServerNameLimit) {
    log_.write(kLogConnections, {"Server name ", name, " is not 1 to 15 characters; skipped\r\n"});
    return nullptr;
  }
  auto pipes = openPipes(name);
  if (!pipes) return nullptr;
  auto entry = std::make_shared<ServerEntry>();
  entry->name = name;
  entry->requestPipe = std::move(pipes->request);
  entry->alertPipe = std::move(pipes->alert);
  entry->connected = true;
  log_.write(kLogConnections, {"Connected to server ", name, "\r\n"});
  // The version request is sent under the entry's request lock, before the entry is listed or its
  // reader runs. Only a down-level answer rejects the server. A failed send leaves the entry
  // disconnected, and adopt then lists it without starting a reader.
  std::lock_guard request(entry->requestLock);
  if (sendRequest(*entry, nullptr, nullptr, 0, kCmdVersion) == kStatusDownLevel) {
    log_.write(kLogConnections, {"Server ", name, " contains downlevel Wrenfield Server code\r\n"});
    disconnect(*entry, PipeKind::Request);
    return nullptr;
  }
  return entry;
}

std::shared_ptr<ServerEntry> ServerTable::adopt(std::shared_ptr<ServerEntry> entry) {
  {
    std::lock_guard hold(listMutex_);
    auto listed = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e->name == entry->name; });
    // A name already listed, or a closed table, keeps this entry out of the list. The reader
    // starts only for a connected entry, and under the list lock.
    if (listed == entries_.end() && !closed_) {
      entries_.push_front(entry);
      if (entry->connected) startReader(*entry);
      return entry;
    }
  }
  // Connected meanwhile by another call, or shut down: this connection goes.
  disconnect(*entry, PipeKind::Request);
  std::lock_guard hold(listMutex_);
  // The listed entry is returned instead, so concurrent connects to one name end with one shared
  // entry; none is returned once the table is closed.
  return closed_ ? nullptr : share(entry->name);
}

void ServerTable::startReader(ServerEntry& entry) {
  // The reader holds its own reference to the alert pipe, so the pipe stays open for it after the
  // entry's pointer is reset or replaced. disconnectPipe compares against this reference to tell a
  // replaced pipe.
  entry.thread = Thread("corcl32-dsa", [this, &entry, pipe = entry.alertPipe](std::stop_token stop) {
    readAlerts(entry, pipe, stop);
  });
}

bool ServerTable::reconnect(ServerEntry& entry) {
  // Runs with the list lock held, called from checkConnection. It reopens both pipes and starts a
  // new reader but sends no version request.
  if (closed_) return false;
  log_.write(kLogConnections, {"Attempting to reconnect to server ", entry.name, "\r\n"});
  auto pipes = openPipes(entry.name);
  if (!pipes) return false;
  entry.requestPipe = std::move(pipes->request);
  entry.alertPipe = std::move(pipes->alert);
  entry.connected = true;
  log_.write(kLogConnections, {"Connected to server ", entry.name, "\r\n"});
  startReader(entry);
  return true;
}

bool ServerTable::checkConnection(ServerEntry& entry, PipeKind kind) {
  std::lock_guard hold(listMutex_);
  // A disconnected entry is reopened first. The peek then tests the chosen pipe; a failure only
  // logs, and the caller decides on disconnecting.
  if (!entry.connected && !reconnect(entry)) return false;
  const auto& pipe = kind == PipeKind::Request ? entry.requestPipe : entry.alertPipe;
  const DWORD r = pipe->peek();
  if (r != ERROR_SUCCESS) {
    log_.write(kLogConnections,
               {kind == PipeKind::Request ? "CheckServerConnection():Peek NPA Pipe failed (rc = "
                                          : "CheckServerConnection():Peek DSA Pipe failed (rc = ",
                hex8(r), ")\r\n"});
    return false;
  }
  return true;
}

void ServerTable::disconnect(ServerEntry& entry, PipeKind by) {
  Thread reader;
  {
    std::lock_guard hold(listMutex_);
    log_.write(kLogConnections, {"Disconnecting from server ", entry.name, "\r\n"});
    // A reader disconnecting its own server is on its way out: it is not
    // waited for. Another is stopped before its pipe is cancelled, so it
    // ends quietly.
    if (by != PipeKind::Alert) {
      reader = std::move(entry.thread);
      reader.requestStop();
    }
    // The pipes are cancelled before being reset so that reads and writes pending on other threads
    // end. The administrator flags are cleared, so that state is unknown again after a reconnect.
    if (entry.alertPipe) entry.alertPipe->cancel();
    if (entry.requestPipe) entry.requestPipe->cancel();
    closeAdminPipe(entry);
    entry.requestPipe.reset();
    entry.alertPipe.reset();
    entry.connected = false;
    entry.admin = false;
    entry.adminChecked = false;
  }
  reader = Thread();  // stopped and joined outside the lock it may be waiting for
}

void ServerTable::disconnectPipe(ServerEntry& entry, const std::shared_ptr<NamedPipe>& failed, PipeKind kind,
                                 std::stop_token stop) {
  // Request-side callers pass an empty stop token, so they always wait for the lock.
  if (!lockUnlessStopped(listMutex_, stop)) return;
  std::lock_guard hold(listMutex_, std::adopt_lock);
  // A pipe already replaced or closed needs nothing more.
  const auto& current = kind == PipeKind::Request ? entry.requestPipe : entry.alertPipe;
  if (current == failed) disconnect(entry, kind);
}

void ServerTable::remove(ServerEntry& entry) {
  // Disconnecting comes before unlinking, so the reader is stopped and joined while the entry is
  // still listed; callers holding a shared pointer keep the entry object.
  disconnect(entry, PipeKind::Request);
  std::lock_guard hold(listMutex_);
  entries_.remove_if([&](const auto& e) { return e.get() == &entry; });
}

void ServerTable::clear() {
  std::list<std::shared_ptr<ServerEntry>> gone;
  std::vector<Thread> readers;
  {
    std::lock_guard hold(listMutex_);
    // Set first, so adopt, reconnect and needsAdminPipe refuse from here on.
    closed_ = true;
    for (auto& e : entries_) {
      e->thread.requestStop();
      if (e->alertPipe) e->alertPipe->cancel();
      closeAdminPipe(*e);
      readers.push_back(std::move(e->thread));
    }
    // The entries move to `gone`, which keeps them alive until the scope ends, after
    // readers.clear() has joined the threads that reference them.
    gone.swap(entries_);
  }
  // Readers end on their cancelled reads and are joined here; an entry a
  // call still holds goes with that call.
  readers.clear();
}

void ServerTable::cancelAll() {
  // Cancels every pipe of every entry without disconnecting or joining; entries, flags and threads
  // stay in place.
  std::lock_guard hold(listMutex_);
  for (auto& e : entries_) {
    e->thread.requestStop();  // so its reader ends quietly on the cancel
    for (const auto* pipe : {&e->requestPipe, &e->alertPipe, &e->adminPipe})
      if (*pipe) (*pipe)->cancel();
  }
}

std::uint32_t ServerTable::sendRequest(ServerEntry& entry, const PortBlock* port, const std::uint8_t* data,
                                       std::size_t size, std::uint8_t command) {
  const std::size_t block = port ? kPortBlockBytes : 0;
  // The limit applies to the whole message, not to one frame; over the limit, nothing is sent.
  if (size > kMessageLimit) {
    log_.write(kLogFrames,
               {"Request of ", std::to_string(size), " bytes to server ", entry.name, " is over 1 MiB\r\n"});
    return 1;
  }
  std::size_t offset = 0;
  for (;;) {
    const std::size_t remaining = size - offset;
    // A frame is final when the header, the block and all remaining data fit in kFrameLimit;
    // otherwise it carries as much data as fits beside the header and block. Empty data still
    // sends one final frame.
    const bool final = kFrameHeaderSize + block + remaining <= kFrameLimit;
    const std::size_t part = final ? remaining : kFrameLimit - kFrameHeaderSize - block;
    Bytes frame = frameHeader(part, command | (final ? kFrameFinal : 0), port);
    if (part) frame.insert(frame.end(), data + offset, data + offset + part);
    // The pipe is fetched and peeked for every frame, and held by shared pointer so it stays open
    // through this write and its acknowledgement.
    const auto pipe = usableRequestPipe(entry);
    if (!pipe) return 1;
    const DWORD w = pipe->write(frame.data(), frame.size(), kServerReplyWait);
    if (w != ERROR_SUCCESS) {
      log_.write(kLogFrames,
                 {"Error writing WFS Header (rc = ", hex8(w), ") to server ", entry.name, "\r\n"});
      disconnectPipe(entry, pipe, PipeKind::Request, {});
      return 1;
    }
    // Every frame waits for its acknowledgement. A non-zero status stops the message and is
    // reported as 1, unless it is kStatusDownLevel.
    const std::uint32_t acked = readMessage(entry, pipe, PipeKind::Request, nullptr, nullptr, false, true);
    if (acked != 0) return acked == kStatusDownLevel ? kStatusDownLevel : 1;
    offset += part;
    if (final) return 0;
  }
}

std::shared_ptr<NamedPipe> ServerTable::usableRequestPipe(ServerEntry& entry) {
  if (!checkConnection(entry, PipeKind::Request)) {
    disconnect(entry, PipeKind::Request);
    return nullptr;
  }
  std::lock_guard hold(listMutex_);
  // Copied under the list lock, since disconnect can reset the entry's pointer from another
  // thread.
  return entry.requestPipe;
}

std::uint32_t ServerTable::readReply(ServerEntry& entry, Bytes* data, std::optional<PortBlock>* port) {
  const auto pipe = usableRequestPipe(entry);
  // `ack` is set, so every data frame of the reply is acknowledged as it arrives.
  return pipe ? readMessage(entry, pipe, PipeKind::Request, data, port, true, false) : 1;
}

std::uint32_t ServerTable::exchange(ServerEntry& entry, const PortBlock* port, const std::uint8_t* data,
                                    std::size_t size, std::uint8_t command, Bytes* reply) {
  // Holding the request lock from the first frame sent to the reply's last keeps other requests'
  // frames off this pipe in between.
  std::lock_guard request(entry.requestLock);
  const std::uint32_t sent = sendRequest(entry, port, data, size, command);
  return sent != 0 ? sent : readReply(entry, reply);
}

std::uint32_t ServerTable::readMessage(ServerEntry& entry, const std::shared_ptr<NamedPipe>& pipe,
                                       PipeKind kind, Bytes* data, std::optional<PortBlock>* port, bool ack,
                                       bool expectAck, std::stop_token stop) {
  // Request reads give up after kServerReplyWait, while the alert reader waits without limit for
  // the server's next message.
  const std::uint32_t wait = kind == PipeKind::Request ? kServerReplyWait : kInfinite;
  auto failed = [&](const char* text, DWORD error) -> std::uint32_t {
    // A read ended by a stop or a cancel belongs to whoever ended it.
    if (stop.stop_requested() || error == ERROR_OPERATION_ABORTED) return 1;
    log_.write(kLogFrames, {text, hex8(error), ") from server ", entry.name, "\r\n"});
    disconnectPipe(entry, pipe, kind, stop);
    return 1;
  };
  auto framing = [&](const std::string& why) -> std::uint32_t {
    log_.write(kLogFrames, {"Framing error (", why, ") from server ", entry.name, "\r\n"});
    disconnectPipe(entry, pipe, kind, stop);
    return 1;
  };
  Bytes gathered;
  for (;;) {
    std::uint8_t frame[kFrameLimit];
    // The length (2 bytes) and the rest of the header (7) in one read where
    // they came together, then the port block and the data in one more; a
    // failure is told by the part it ended in.
    std::size_t came = 0;
    DWORD r = readExact(*pipe, frame, kFrameHeaderSize, wait, stop, &came);
    if (r != ERROR_SUCCESS)
      return failed(came < 2 ? "Error reading WFS Data Length (rc = " : "Error reading WFS Header (rc = ", r);
    // The header holds a big-endian total length in bytes 0–1, a little-endian command in bytes
    // 3–6, and a big-endian port-block length in bytes 7–8.
    const std::size_t length = loadBe16(frame);
    const std::uint32_t command = loadLe32(frame + 3);
    const std::size_t block = loadBe16(frame + 7);
    // These checks run before anything more is read. The block must be absent or a full port
    // block, and the length must cover the header and block and fit kFrameLimit, so the second
    // read stays inside `frame`.
    if (block != 0 && block != kPortBlockBytes) return framing("port block length " + std::to_string(block));
    if (length < kFrameHeaderSize + block || length > kFrameLimit)
      return framing("frame length " + std::to_string(length));
    if (expectAck && !(command & kFrameAck)) return framing("a frame where an acknowledgement was due");
    const std::size_t dataLength = length - kFrameHeaderSize - block;
    // The limit applies to the data gathered over all frames of one message.
    if (gathered.size() + dataLength > kMessageLimit) return framing("message over 1 MiB");
    if (length > kFrameHeaderSize &&
        (r = readExact(*pipe, frame + kFrameHeaderSize, length - kFrameHeaderSize, wait, stop, &came)) !=
            ERROR_SUCCESS)
      return failed(
          came < block ? "Error reading WFS Port Information (rc = " : "Error reading WFS Data (rc = ", r);
    const std::uint8_t* const blockBytes = frame + kFrameHeaderSize;
    // Only the first port block of a message is kept, and only when the caller asked for one.
    if (block && port && !*port) {
      PortBlock b;
      std::copy_n(blockBytes, 6, b.node);
      b.portHi = blockBytes[6];
      b.portLo = blockBytes[7];
      b.portNumber = blockBytes[8];
      b.kind = blockBytes[9];
      *port = b;
    }
    // An acknowledgement's data is dropped.
    if (dataLength && !expectAck)
      gathered.insert(gathered.end(), blockBytes + block, blockBytes + block + dataLength);
    // Frames that carry the acknowledgement bit are never answered.
    if (ack && !(command & kFrameAck)) {
      // The same header and port block, no data: written over the frame's own.
      storeBe16(frame, static_cast<std::uint16_t>(kFrameHeaderSize + block));
      storeLe32(frame + 3, command | kFrameAck);
      const DWORD w = pipe->write(frame, kFrameHeaderSize + block, kServerReplyWait, stop);
      if (w != ERROR_SUCCESS) {
        // A write ended by a stop is left to whoever stopped it, with no logging or disconnecting.
        if (stop.stop_requested()) return 1;
        log_.write(kLogFrames, {"Error writing WFS ACK (rc = ", hex8(w), ") to server ", entry.name, "\r\n"});
        disconnectPipe(entry, pipe, kind, stop);
        return 1;
      }
    }
    // An acknowledgement is one frame, whatever its bit 21 says.
    if (expectAck) return command & kFrameStatus;
    // On the final frame, the gathered data goes to the caller. Codes above 128 are returned
    // whole; for example, a low byte of 0x85 gives 133. Lower codes give the frame's status bits
    // instead.
    if (command & kFrameFinal) {
      if (data) *data = std::move(gathered);
      const std::uint32_t code = command & 0xFF;
      // An alert frame of code 128 is the server's shutdown notice, not printer data.
      if (code > 128 || (code == 128 && kind == PipeKind::Alert)) return code;
      return command & kFrameStatus;
    }
  }
}

void ServerTable::readAlerts(ServerEntry& entry, std::shared_ptr<NamedPipe> pipe, std::stop_token stop) {
  for (;;) {
    Bytes data;
    std::optional<PortBlock> port;
    const std::uint32_t r = readMessage(entry, pipe, PipeKind::Alert, &data, &port, false, false, stop);
    // Codes 1 to 127 are read failures and end the thread; 0 brings data, and 128 or more brings a
    // notice.
    if (r >= 1 && r < 128) {
      if (!stop.stop_requested())
        log_.write(kLogAlerts, {"ReadDSA() error (rc = ", hex8(r), "), thread terminating\r\n"});
      return;
    }
    AlertSink sink;
    {
      // When a stop comes while waiting for the lock, the message just read is dropped.
      if (!lockUnlessStopped(listMutex_, stop)) return;
      std::lock_guard hold(listMutex_, std::adopt_lock);
      // The sink is copied under the list lock and called outside it, so a sink may take that lock
      // itself.
      sink = sink_;
    }
    if (r == 0) {
      if (sink.data) sink.data(entry, port, data);
    } else if (sink.notice) {
      sink.notice(entry, r, port, data);
    }
  }
}

void ServerTable::checkAdministrator(ServerEntry& entry) {
  char user[kUserNameLimit + 1] = {};
  DWORD length = sizeof user;
  bool admin = false;
  if (WNetGetUserA(nullptr, user, &length) == NO_ERROR) {
    const std::size_t size = std::strlen(user);
    Bytes reply;
    // The user name is sent without its terminator. An administrator is one whose reply's first
    // byte is 1 or 2; any failure counts as not an administrator, yet the check is still marked
    // done.
    admin = exchange(entry, nullptr, reinterpret_cast<const std::uint8_t*>(user), size, kCmdAdministrator,
                     &reply) == 0 &&
            !reply.empty() && (reply[0] == 1 || reply[0] == 2);
  }
  std::lock_guard hold(listMutex_);
  entry.admin = admin;
  entry.adminChecked = true;
}

bool ServerTable::openAdminPipe(ServerEntry& entry) {
  // Works in two steps: a fixed four-byte request on the transaction pipe, in message mode,
  // returns the administration pipe's name, which is then opened on the same server.
  const std::string transactionPath = pipePath(entry.name, kTransactionPipeName);
  DWORD error = 0;
  auto transaction = NamedPipe::open(transactionPath, &error);
  if (!transaction) {
    log_.write(kLogConnections, {"Error opening ", transactionPath, " (rc = ", hex8(error), ")\r\n"});
    return false;
  }
  std::uint8_t reply[kTransactionReply] = {};
  std::size_t got = 0;
  const std::uint8_t ask[4] = {0x00, 0x04, 0xCC, 0xFC};
  error = transaction->setReadMode(PipeMode::Message);
  if (error == ERROR_SUCCESS)
    error = transaction->transact(ask, sizeof ask, reply, sizeof reply, &got, kServerReplyWait);
  if (error != ERROR_SUCCESS) {
    log_.write(kLogConnections, {"TransactNamedPipe() failed (rc = ", hex8(error), ")\r\n"});
    return false;
  }
  // `begin` is clamped to the received bytes, so a short reply cannot push it past them. The name
  // runs from byte 14 to the first zero, which must lie inside the reply. Example: 20 bytes with a
  // zero at byte 18 give the four bytes 14 to 17.
  const std::uint8_t* begin = reply + std::min(got, kAdminNameOffset);
  const std::uint8_t* end = std::find(begin, static_cast<const std::uint8_t*>(reply + got), std::uint8_t{0});
  if (got <= kAdminNameOffset || end == reply + got) {
    log_.write(kLogConnections,
               {"Administration pipe name of server ", entry.name, " does not end in its reply\r\n"});
    return false;
  }
  // The name is appended directly after the server, with no separator added.
  const std::string adminPath = "\\\\" + entry.name + std::string(begin, end);
  auto admin = NamedPipe::open(adminPath, &error);
  if (!admin) {
    log_.write(kLogConnections, {"Error opening ", adminPath, " (rc = ", hex8(error), ")\r\n"});
    return false;
  }
  std::lock_guard hold(listMutex_);
  // Only the pointer store takes the list lock; both opens above run without it.
  entry.adminPipe = std::make_shared<NamedPipe>(std::move(*admin));
  return true;
}

bool ServerTable::needsAdminPipe(ServerEntry& entry) {
  std::lock_guard hold(listMutex_);
  // True only for an administrator that has no pipe yet, on a table that is still open.
  return entry.admin && !entry.adminPipe && !closed_;
}

void ServerTable::closeAdminPipe(ServerEntry& entry) {
  std::lock_guard hold(listMutex_);
  if (!entry.adminPipe) return;
  // The closing message is written with a short wait and its result ignored; the pipe is dropped
  // either way.
  const std::uint8_t bye[4] = {0x00, 0x04, 0xCC, 0xDD};
  entry.adminPipe->write(bye, sizeof bye, kAdminCloseWait);
  entry.adminPipe.reset();
}

bool ServerTable::adminExchange(ServerEntry& entry, const Bytes& packet, Bytes* reply) {
  // The administration lock spans the write and the answer, so two commands' answers cannot cross.
  // The pipe is copied under the list lock and used outside it.
  std::lock_guard command(entry.adminPipeLock);
  std::shared_ptr<NamedPipe> pipe;
  {
    std::lock_guard hold(listMutex_);
    pipe = entry.adminPipe;
  }
  if (!pipe) {
    log_.write(kLogAdmin, {"No administration pipe to server ", entry.name, "\r\n"});
    return false;
  }
  auto failed = [&](const char* text, DWORD error) {
    log_.write(kLogAdmin, {text, entry.name, " (rc = ", hex8(error), ")\r\n"});
    // An answer that may still come would be taken for the next command's.
    std::lock_guard hold(listMutex_);
    // The pipe is closed only if it is still the one this command used; a replacement opened
    // meanwhile is left alone.
    if (entry.adminPipe == pipe) closeAdminPipe(entry);
    return false;
  };
  DWORD r = pipe->write(packet.data(), packet.size(), kServerReplyWait);
  if (r != ERROR_SUCCESS) return failed("Error writing NPU command to server ", r);
  Bytes answer(kAdminHeaderSize);
  if ((r = readExact(*pipe, answer.data(), kAdminHeaderSize, kServerReplyWait, {})) != ERROR_SUCCESS)
    return failed("Error reading NPU response header from server ", r);
  // The answer's first two bytes give its big-endian total length, header included, which must lie
  // between the header size and kAdminAnswerLimit. Example: a length equal to the header size
  // gives a header-only reply with no second read.
  const std::size_t length = loadBe16(answer.data());
  if (length < kAdminHeaderSize || length > kAdminAnswerLimit) {
    log_.write(kLogAdmin,
               {"NPU response length ", std::to_string(length), " from server ", entry.name, "\r\n"});
    std::lock_guard hold(listMutex_);
    if (entry.adminPipe == pipe) closeAdminPipe(entry);
    return false;
  }
  answer.resize(length);
  if (length > kAdminHeaderSize &&
      (r = readExact(*pipe, answer.data() + kAdminHeaderSize, length - kAdminHeaderSize, kServerReplyWait,
                     {})) != ERROR_SUCCESS)
    return failed("Error reading NPU response data from server ", r);
  *reply = std::move(answer);
  return true;
}

}  // namespace wf::corlink
