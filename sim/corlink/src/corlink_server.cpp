/*
 * Runs one CorLink print server on four named pipes (request, alert, transaction and
 * administration), with a listener and an accept thread per pipe and a thread per connected
 * client, chosen by the listener's index. Request frames are acknowledged one by one, gathered
 * into a message and answered from the server's tables, or handed to a simulated printer model
 * when the command is 0, and any printer alerts are pushed to every open alert pipe.
 * Administration packets change adapter state, including node addresses, flash images and
 * restarts. mutex_ guards server_ and the printers, alertMutex_ the alert-pipe list, and
 * servedMutex_ whether the pipes are up, while the server's knobs bend the wire behaviour for
 * tests.
 */
#include "sim/corlink/corlink_server.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/byte_codec.h"
#include "platform/clock.h"
#include "protocol/npa.h"
#include "sim/printer/npa.h"
#include "sim/printer/profile.h"
#include "sim/printer/simulator.h"

namespace wf::sim::corlink {
namespace {

namespace wire = ::wf::protocol::npa;

// How long a write to a client that does not read may take.
constexpr std::uint32_t kClientWriteWait = 10'000;

// Two upper-case hex digits per byte, high nibble first, so {0x0A, 0xFF} becomes "0AFF" and an
// empty buffer gives "".
std::string hexText(const Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out(bytes.size() * 2, '0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  return out;
}

// Loops because one read may return fewer bytes than asked; any failed read (client gone, stop
// requested) gives false and leaves the buffer partly filled.
bool readFull(NamedPipe& pipe, std::uint8_t* out, std::size_t size, std::stop_token stop) {
  std::size_t done = 0;
  while (done < size) {
    std::size_t got = 0;
    if (pipe.read(out + done, size - done, &got, kInfinite, stop) != ERROR_SUCCESS) return false;
    done += got;
  }
  return true;
}

// One decoded frame: the 32-bit command word, the port block if the frame carried one, and the
// payload after header and block.
struct WireFrame {
  std::uint32_t command = 0;
  std::optional<PortAddress> block;
  Bytes data;
};

// Closed means the pipe read failed; Bad means the header was inconsistent, and the caller logs
// the raw bytes before closing the pipe.
enum class FrameIn { Ok, Closed, Bad };

// Header layout: bytes 0-1 big-endian total length, 3-6 little-endian command word, 7-8 big-endian
// block length; byte 2 is not checked. raw keeps the whole frame for logging, and on Bad it holds
// only the header.
FrameIn readWireFrame(NamedPipe& pipe, WireFrame& frame, Bytes& raw, std::string& why, std::stop_token stop) {
  raw.assign(kFrameHeader, 0);
  if (!readFull(pipe, raw.data(), kFrameHeader, stop)) return FrameIn::Closed;
  const std::size_t length = loadBe16(raw.data());
  frame.command = loadLe32(raw.data() + 3);
  const std::size_t blockLength = loadBe16(raw.data() + 7);
  // A block is either absent (length 0) or exactly kPortBlockSize; any other size stops the
  // connection.
  if (blockLength != 0 && blockLength != kPortBlockSize) {
    why = "port block length " + std::to_string(blockLength);
    return FrameIn::Bad;
  }
  // The total must at least cover header and block and may not pass kFrameMax, so the resize below
  // is bounded.
  if (length < kFrameHeader + blockLength || length > kFrameMax) {
    why = "frame length " + std::to_string(length);
    return FrameIn::Bad;
  }
  raw.resize(length);
  if (!readFull(pipe, raw.data() + kFrameHeader, length - kFrameHeader, stop)) return FrameIn::Closed;
  // The frame is reused across reads, so a block left over from the previous frame must be
  // cleared.
  frame.block.reset();
  if (blockLength) {
    PortAddress a;
    // The block's first ten bytes: six node bytes, then hi, lo, number and kind, the same
    // positions encodeFrame writes.
    std::copy_n(raw.begin() + kFrameHeader, 6, a.node.begin());
    a.hi = raw[kFrameHeader + 6];
    a.lo = raw[kFrameHeader + 7];
    a.number = raw[kFrameHeader + 8];
    a.kind = raw[kFrameHeader + 9];
    frame.block = a;
  }
  frame.data.assign(raw.begin() + static_cast<std::ptrdiff_t>(kFrameHeader + blockLength), raw.end());
  return FrameIn::Ok;
}

// Mirror of readWireFrame: the length field counts header, block and data; byte 2 is always
// written as 2; the block length stays zero when there is no block.
Bytes encodeFrame(std::uint32_t command, const std::optional<PortAddress>& block, const std::uint8_t* data,
                  std::size_t size) {
  Bytes f(kFrameHeader + (block ? kPortBlockSize : 0) + size, 0);
  storeBe16(f.data(), static_cast<std::uint16_t>(f.size()));
  f[2] = 2;
  storeLe32(f.data() + 3, command);
  if (block) {
    storeBe16(f.data() + 7, kPortBlockSize);
    std::copy(block->node.begin(), block->node.end(), f.begin() + 9);
    f[15] = block->hi;
    f[16] = block->lo;
    f[17] = block->number;
    f[18] = block->kind;
  }
  // The payload sits at the tail, after the header and the optional block.
  if (size) std::copy_n(data, size, f.end() - static_cast<std::ptrdiff_t>(size));
  return f;
}

// True for a printer packet that starts with kStart, carries the request flag and is not print
// data; such packets are answered, everything else is treated as job data.
bool isHostRequest(const Bytes& data) {
  return data.size() > wire::kCommandOffset && data[0] == wire::kStart &&
         (data[wire::kFlagsOffset] & wire::kFlagRequest) && data[wire::kCommandOffset] != wire::kPrintData;
}

// Layout: big-endian total length, marker, command, data. For example adminError(0x51, 3) yields
// 00 05 FF 51 03.
Bytes adminReply(std::uint8_t marker, std::uint8_t command, const Bytes& data = {}) {
  Bytes r = {0, 0, marker, command};
  r.insert(r.end(), data.begin(), data.end());
  storeBe16(r.data(), static_cast<std::uint16_t>(r.size()));
  return r;
}

Bytes adminError(std::uint8_t command, std::uint8_t code) {
  return adminReply(0xFF, command, {code});
}

// Reads at most width bytes from at, stopping at a NUL or the buffer end; a start past the end
// gives "".
std::string textAt(const Bytes& b, std::size_t at, std::size_t width) {
  std::string out;
  for (std::size_t i = at; i < std::min(b.size(), at + width) && b[i]; ++i) out += static_cast<char>(b[i]);
  return out;
}

}  // namespace

// The pipes while the server is up: one thread per listener and per client.
struct ServerHost::Served {
  // One listener per pipe, in the order of the table in up().
  std::vector<std::unique_ptr<PipeListener>> listeners;
  std::vector<Thread> acceptors;
  // Guards clients only, since acceptor threads add to it while finished threads are pruned.
  std::mutex mutex;
  std::vector<Thread> clients;

  // Acceptors are asked to stop and the listeners cancelled first, so pending accepts return and
  // no new client arrives; acceptors are cleared before the mutex is taken because an acceptor
  // inside addClient needs it.
  ~Served() {
    for (auto& a : acceptors) a.requestStop();
    for (auto& l : listeners) l->cancel();
    acceptors.clear();
    std::lock_guard hold(mutex);
    clients.clear();  // each is stopped and joined; its pipe closes with it
  }

  // Finished client threads are pruned on each new connection, so the vector does not grow with
  // every client ever served.
  void addClient(Thread thread) {
    std::lock_guard hold(mutex);
    std::erase_if(clients, [](const Thread& t) { return t.finished(); });
    clients.push_back(std::move(thread));
  }
};

ServerHost::ServerHost(CorLinkServer server, std::filesystem::path profileDir, std::filesystem::path jobDir,
                       Log log)
    : name_(server.name),
      profileDir_(std::move(profileDir)),
      jobDir_(std::move(jobDir)),
      log_(std::move(log)),
      server_(std::move(server)) {}

// Pipes and threads go down before the members their threads use are destroyed.
ServerHost::~ServerHost() {
  down();
}

// On failure the half-built host is destroyed and nullptr returned, with *error set by up().
std::unique_ptr<ServerHost> ServerHost::start(CorLinkServer server, std::filesystem::path profileDir,
                                              std::filesystem::path jobDir, Log log, std::string* error) {
  std::unique_ptr<ServerHost> host(
      new ServerHost(std::move(server), std::move(profileDir), std::move(jobDir), std::move(log)));
  if (!host->up(error)) return nullptr;
  return host;
}

// Calling it while up does nothing. All four listeners are created before any thread starts, so a
// failure leaves nothing served, and served_ is published only once every acceptor runs, all under
// servedMutex_ so down() cannot interleave.
bool ServerHost::up(std::string* error) {
  std::lock_guard hold(servedMutex_);
  if (served_) return true;
  auto served = std::make_unique<Served>();
  // The index in this table picks the handler in the switch below; reordering it changes which
  // code serves which pipe.
  const std::pair<const char*, PipeMode> pipes[] = {{kRequestPipe, PipeMode::Byte},
                                                    {kAlertPipe, PipeMode::Byte},
                                                    {kTransactionPipe, PipeMode::Message},
                                                    {kAdministrationPipe, PipeMode::Byte}};
  for (const auto& [pipeName, mode] : pipes) {
    DWORD result = 0;
    // The pipe path is two backslashes, the server name, then the pipe's constant name.
    auto listener = PipeListener::listen("\\\\" + name_ + pipeName, mode, &result);
    if (!listener) {
      if (error) *error = name_ + ": cannot serve " + pipeName + " (" + std::to_string(result) + ")";
      return false;
    }
    served->listeners.push_back(std::make_unique<PipeListener>(std::move(*listener)));
  }
  Served* s = served.get();
  for (std::size_t i = 0; i < s->listeners.size(); ++i) {
    PipeListener* listener = s->listeners[i].get();
    s->acceptors.emplace_back(name_ + "-accept", [this, s, listener, i](std::stop_token stop) {
      // The loop ends when accept returns nothing, either because stop was requested or because
      // the listener was cancelled.
      while (auto accepted = listener->accept(nullptr, kInfinite, stop)) {
        // Shared ownership, since the alert registry keeps weak references to these pipes while
        // the client thread holds the pipe alive.
        auto pipe = std::make_shared<NamedPipe>(std::move(*accepted));
        s->addClient(Thread(name_ + "-client", [this, pipe, i](std::stop_token clientStop) {
          switch (i) {
            case 0:
              serveRequests(*pipe, clientStop);
              break;
            case 1:
              serveAlerts(pipe, clientStop);
              break;
            case 2:
              serveTransactions(*pipe, clientStop);
              break;
            default:
              serveAdministration(*pipe, clientStop);
              break;
          }
        }));
      }
    });
  }
  served_ = std::move(served);
  log_(name_ + " up");
  return true;
}

// served_ is taken out under the lock and destroyed outside it, so joining threads does not hold
// servedMutex_; a second call finds nothing and logs nothing.
void ServerHost::down() {
  std::unique_ptr<Served> gone;
  {
    std::lock_guard hold(servedMutex_);
    gone = std::move(served_);
  }
  if (gone) {
    gone.reset();
    log_(name_ + " down");
  }
}

void ServerHost::withServer(const std::function<void(CorLinkServer&)>& change) {
  std::lock_guard hold(mutex_);
  change(server_);
}

// Log line: name, direction, pipe, then the frame in hex.
void ServerHost::logFrame(const char* pipe, const char* direction, const Bytes& frame) {
  log_(name_ + " " + direction + " " + pipe + " " + hexText(frame));
}

// ---------------------------------------------------------------------------
// Request pipe

void ServerHost::serveRequests(NamedPipe& pipe, std::stop_token stop) {
  // Counts frames written on this connection only; once dropAfterFrames is reached send refuses,
  // and the thread returns, closing the pipe.
  int framesWritten = 0;
  // Knobs and the down-level flag are copied from server_ at every frame, so running changes apply
  // from the next frame on.
  ServerKnobs knobs;
  bool downLevel = false;
  auto send = [&](const Bytes& frame) {
    if (knobs.dropAfterFrames && framesWritten >= *knobs.dropAfterFrames) {
      log_(name_ + " drop request pipe after " + std::to_string(framesWritten) + " frames");
      return false;
    }
    logFrame("request", "out", frame);
    ++framesWritten;
    return pipe.write(frame.data(), frame.size(), kClientWriteWait, stop) == ERROR_SUCCESS;
  };
  // Returns void, so "return closeWith(...)" logs the reason and ends this client's thread.
  auto closeWith = [&](const std::string& why) { log_(name_ + " close request pipe: " + why); };
  for (;;) {
    // One request message: frames up to a final one, each acknowledged.
    WireFrame frame;
    Bytes raw, message;
    std::optional<PortAddress> block;
    std::uint8_t command = 0;
    for (;;) {
      std::string why;
      const FrameIn in = readWireFrame(pipe, frame, raw, why, stop);
      if (in == FrameIn::Closed) return;
      logFrame("request", "in", raw);
      if (in == FrameIn::Bad) return closeWith(why);
      if (frame.command & kAcknowledgement) return closeWith("acknowledgement where a request was due");
      // The whole message is capped, not each frame, so a long run of small frames is refused too.
      if (message.size() + frame.data.size() > kMessageMax) return closeWith("message beyond 1 MiB");
      {
        std::lock_guard hold(mutex_);
        knobs = server_.knobs;
        downLevel = server_.downLevel;
      }
      // Only the low byte of the command word is the command, and the last frame's byte is the one
      // kept.
      command = static_cast<std::uint8_t>(frame.command);
      // The first frame that carries a block names the port for the whole message.
      if (!block) block = frame.block;
      message.insert(message.end(), frame.data.begin(), frame.data.end());
      const bool final = frame.command & kFinalFrame;
      // The acknowledgement echoes the frame's word with the acknowledgement and final bits set.
      // For a final frame of command 127 on a down-level server the status bits are replaced by
      // kStatusDownLevel, and ackWithoutFinal clears the final bit.
      std::uint32_t ack = frame.command | kAcknowledgement | kFinalFrame;
      if (knobs.ackWithoutFinal) ack &= ~kFinalFrame;
      if (final && command == 127 && downLevel) ack = (ack & ~kStatusMask) | kStatusDownLevel;
      const Bytes extra = knobs.ackWithData ? Bytes{0xAC, 0xCE, 0x55} : Bytes{};
      if (!send(encodeFrame(ack, frame.block, extra.data(), extra.size()))) return;
      if (final) break;
    }
    // A silent server acknowledges every frame but never replies.
    if (knobs.silent) continue;
    const auto reply = answer(command, block, message);
    if (!reply) continue;
    // The reply, in frames; the client acknowledges each.
    const std::size_t room = knobs.replyFrame - kFrameHeader - (reply->block ? kPortBlockSize : 0);
    std::size_t at = 0;
    do {
      const std::size_t part = std::min(room, reply->data.size() - at);
      const bool final = at + part == reply->data.size();
      const std::uint32_t word = command | reply->status | (final ? kFinalFrame : 0);
      Bytes out = encodeFrame(word, reply->block, reply->data.data() + at, part);
      // The fault knobs corrupt each frame after encoding: oversizeFrame pads it to 600 bytes and
      // sets the length 600, blockLengthSeven writes 7 as block length, and shortFrame writes
      // length 5; send logs the bytes as corrupted.
      if (knobs.oversizeFrame) {
        out.resize(600, 0x55);
        storeBe16(out.data(), 600);
      }
      if (knobs.blockLengthSeven) storeBe16(out.data() + 7, 7);
      if (knobs.shortFrame) storeBe16(out.data(), 5);
      if (!send(out)) return;
      at += part;
      std::string why;
      // The client must acknowledge each reply frame before the next is sent; anything but an
      // acknowledgement closes the pipe.
      const FrameIn in = readWireFrame(pipe, frame, raw, why, stop);
      if (in == FrameIn::Closed) return;
      logFrame("request", "in", raw);
      if (in == FrameIn::Bad) return closeWith(why);
      if (!(frame.command & kAcknowledgement)) return closeWith("a request where an acknowledgement was due");
      if (!final) continue;
      break;
    } while (true);
    // Printer alerts go out only after the whole reply is acknowledged, with command 0 and the
    // reply's block.
    for (const Bytes& alert : reply->alerts) toAlertPipes(0, reply->block, alert);
  }
}

// Holds mutex_ for the whole answer, printer work included. nullopt means nothing is sent: command
// 127, and command 0 with data that is not a host request. Unknown commands and unknown ports get
// kStatusNoSuch with no data.
std::optional<ServerHost::Reply> ServerHost::answer(std::uint8_t command,
                                                    const std::optional<PortAddress>& block,
                                                    const Bytes& data) {
  std::unique_lock hold(mutex_);
  Reply reply;
  reply.block = block;  // a reply names the port its request named
  auto noSuch = [&] {
    reply.status = kStatusNoSuch;
    return reply;
  };
  auto port = block ? server_.find(*block) : std::nullopt;
  // Text replies end in a NUL byte.
  auto text = [](std::string_view s) {
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
  };
  switch (command) {
    case 127:
      return std::nullopt;
    case 2:
      // One byte: 1 when the request's bytes, taken as a name, are an administrator, else 0.
      reply.data = {server_.isAdministrator(std::string(data.begin(), data.end())) ? std::uint8_t{1}
                                                                                   : std::uint8_t{0}};
      return reply;
    case 5:
    case 13:
      // Command 5 lists every port and 13 only ports with a non-empty queue; records are
      // concatenated in adapter, then port order.
      for (const auto& a : server_.adapters)
        for (const auto& p : a.ports)
          if (command == 5 || !p.queue.empty()) {
            const Bytes r = portRecord(server_, a, p);
            reply.data.insert(reply.data.end(), r.begin(), r.end());
          }
      // The partialRecord knob cuts the last 40 bytes off the concatenated records.
      if (server_.knobs.partialRecord && !reply.data.empty()) reply.data.resize(reply.data.size() - 40);
      return reply;
    case 6:
      if (!port) return noSuch();
      reply.data = portRecord(server_, *port->first, *port->second);
      return reply;
    case 7: {
      // The request data is read as a NUL-terminated queue name.
      const auto byQueue = server_.findByQueue(textAt(data, 0, data.size()));
      if (!byQueue) return noSuch();
      reply.data = portRecord(server_, *byQueue->first, *byQueue->second);
      return reply;
    }
    case 8:
      if (!port) return noSuch();
      reply.data = adapterRecord(server_, *port->first, *port->second);
      return reply;
    case 9:
      if (!port) return noSuch();
      reply.data = text(port->second->nickname);
      return reply;
    case 10:
      if (!port) return noSuch();
      reply.data = port->first->advanced;
      // The stored advanced bytes are padded with zeros or cut to 143 bytes, or 142 under
      // shortAdvancedRecord.
      reply.data.resize(server_.knobs.shortAdvancedRecord ? 142 : 143);
      return reply;
    case 11: {
      if (!port) return noSuch();
      const std::string& password = port->first->config.password;
      // An 8-byte zero-padded field; longer passwords are cut to 8 bytes, and shortPasswordRecord
      // trims the field to 7.
      reply.data = Bytes(8, 0);
      std::copy_n(password.begin(), std::min<std::size_t>(8, password.size()), reply.data.begin());
      if (server_.knobs.shortPasswordRecord) reply.data.resize(7);
      return reply;
    }
    case 12:
      if (!port) return noSuch();
      reply.data = text(port->second->queue);
      return reply;
    case 0: {
      // Without a matching port, only host requests get a no-such reply; print data is dropped
      // silently.
      if (!port) return isHostRequest(data) ? std::optional(noSuch()) : std::nullopt;
      Reply r = printerRequest(*port->first, *port->second, data);
      // Print data is still fed to the printer above, but gets no reply.
      if (!isHostRequest(data)) return std::nullopt;
      // printerRequest leaves the block empty, so the request's port address is set here.
      r.block = block;
      return r;
    }
    default:
      return noSuch();
  }
}

// One model per adapter id and port number, made on first use from the port's profile, relative to
// profileDir_, with the settings kept in the adapter config or defaults. A failed make leaves a
// null entry, so the next call tries again.
PrinterModel* ServerHost::printerOf(const CorLinkAdapter& adapter, const CorLinkPort& port,
                                    std::string* error) {
  auto& printer = printers_[{adapter.id, port.number}];
  if (printer) return printer.get();
  if (port.printerProfile.empty()) {
    if (error) *error = "no printer behind " + port.nickname;
    return nullptr;
  }
  std::filesystem::path file = port.printerProfile;
  if (file.is_relative()) file = profileDir_ / file;
  const auto kept = adapter.config.ports.find(static_cast<std::uint8_t>(port.number));
  printer = makePrinter(
      file, kept == adapter.config.ports.end() ? PrinterSettings{} : kept->second.printerSettings, error);
  return printer.get();
}

// Without a job directory nothing is kept. Files are named server.nickname.N.prn with N counted
// from 1; with five jobs, files 4 and 5 are rewritten. Directory and write errors are not
// reported.
void ServerHost::keepJobs(const CorLinkPort& port, PrinterModel& printer) {
  if (jobDir_.empty()) return;
  // Each job as the printer took it, its packet framing gone; the last two
  // files are rewritten, as data may end one job and begin the next.
  const auto jobs = printer.printJobs();
  std::error_code ec;
  std::filesystem::create_directories(jobDir_, ec);
  for (std::size_t n = jobs.size() > 2 ? jobs.size() - 2 : 0; n < jobs.size(); ++n) {
    std::ofstream out(jobDir_ / (name_ + "." + port.nickname + "." + std::to_string(n + 1) + ".prn"),
                      std::ios::trunc | std::ios::binary);
    out.write(jobs[n].data(), static_cast<std::streamsize>(jobs[n].size()));
  }
}

// Feeds the request bytes to the printer model. Print data only updates the kept jobs and gets an
// empty reply. For host requests, alerts are split off each answer, and any reply packet with the
// error flag set turns the status into kStatusPrinterError.
ServerHost::Reply ServerHost::printerRequest(CorLinkAdapter& adapter, CorLinkPort& port, const Bytes& data) {
  Reply reply;
  std::string why;
  PrinterModel* printer = printerOf(adapter, port, &why);
  if (!printer) {
    log_(name_ + " drop printer " + why);
    reply.status = kStatusNoSuch;
    return reply;
  }
  const auto answers =
      printer->receive(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  if (!isHostRequest(data)) {
    keepJobs(port, *printer);
    return reply;
  }
  for (const Outgoing& a : answers) {
    const npa::Parted parted = npa::partAlerts(a.bytes);
    for (const std::string& alert : parted.alerts) reply.alerts.emplace_back(alert.begin(), alert.end());
    for (std::string_view rest = parted.reply; !rest.empty();) {
      // When packetSize cannot tell a packet's length, the rest of the buffer is taken as one
      // packet.
      const std::size_t size = npa::packetSize(rest).value_or(rest.size());
      if (size > wire::kFlagsOffset &&
          (static_cast<std::uint8_t>(rest[wire::kFlagsOffset]) & wire::kFlagError))
        reply.status = kStatusPrinterError;
      rest.remove_prefix(size);
    }
    reply.data.insert(reply.data.end(), parted.reply.begin(), parted.reply.end());
  }
  // A printer that answered nothing still gets a minimal reply packet: the reply flag, the
  // request's command byte and its first byte after the header, or 0 when there is none.
  if (reply.data.empty())
    reply.data = {wire::kStart,
                  0x00,
                  0x03,
                  wire::kFlagReply,
                  data[wire::kCommandOffset],
                  data.size() > wire::kHeaderSize ? data[wire::kHeaderSize] : std::uint8_t{0}};
  return reply;
}

// ---------------------------------------------------------------------------
// Alert pipes

void ServerHost::serveAlerts(const std::shared_ptr<NamedPipe>& pipe, std::stop_token stop) {
  {
    // Expired registrations are pruned on each new alert client.
    std::lock_guard hold(alertMutex_);
    std::erase_if(alertPipes_, [](const auto& w) { return w.expired(); });
    alertPipes_.push_back(pipe);
  }
  // Clients never write here; a read tells when this one has gone.
  std::uint8_t ignored[64];
  std::size_t got = 0;
  // Blocks until the client closes or stop is requested; whatever arrives is discarded.
  while (pipe->read(ignored, sizeof ignored, &got, kInfinite, stop) == ERROR_SUCCESS) {
  }
  std::lock_guard hold(alertMutex_);
  // Removes this pipe and any expired entries, so later alerts stop going to it.
  std::erase_if(alertPipes_, [&](const auto& w) { return w.expired() || w.lock() == pipe; });
}

// Counts only registrations whose pipe is still alive.
std::size_t ServerHost::openAlertPipes() {
  std::lock_guard hold(alertMutex_);
  return static_cast<std::size_t>(
      std::count_if(alertPipes_.begin(), alertPipes_.end(), [](const auto& w) { return !w.expired(); }));
}

// Live pipes are copied under alertMutex_ and written without it, so a slow client does not block
// registration. Data is split into frames of at most kFrameMax, each written to every open pipe
// with the results ignored; each frame is logged once, even with no pipe open.
void ServerHost::toAlertPipes(std::uint32_t command, const std::optional<PortAddress>& block,
                              const Bytes& data) {
  std::vector<std::shared_ptr<NamedPipe>> open;
  {
    std::lock_guard hold(alertMutex_);
    for (const auto& w : alertPipes_)
      if (auto p = w.lock()) open.push_back(std::move(p));
  }
  const std::size_t room = kFrameMax - kFrameHeader - (block ? kPortBlockSize : 0);
  std::size_t at = 0;
  do {
    const std::size_t part = std::min(room, data.size() - at);
    const bool final = at + part == data.size();
    const Bytes frame = encodeFrame(command | (final ? kFinalFrame : 0), block, data.data() + at, part);
    logFrame("alert", "out", frame);
    for (const auto& p : open) p->write(frame.data(), frame.size(), kClientWriteWait);
    at += part;
  } while (at < data.size());
}

// Runs use on the printer behind a nickname under mutex_; false with *error when the nickname is
// unknown or no printer can be made.
bool ServerHost::withPrinter(const std::string& nickname, const std::function<void(PrinterModel&)>& use,
                             std::string* error) {
  std::lock_guard hold(mutex_);
  auto port = server_.findByNickname(nickname);
  if (!port) {
    if (error) *error = name_ + " has no port " + nickname;
    return false;
  }
  PrinterModel* printer = printerOf(*port->first, *port->second, error);
  if (printer) use(*printer);
  return printer != nullptr;
}

// Asks the printer model for the alert of the given status mask; an absent or empty alert counts
// as failure. The port address is then looked up again and the alert goes out with command 0.
bool ServerHost::raiseDeviceStatus(const std::string& nickname, std::uint32_t mask, std::string* error) {
  std::optional<std::string> alert;
  std::optional<PortAddress> block;
  if (!withPrinter(
          nickname, [&](PrinterModel& p) { alert = p.deviceStatusAlert(mask); }, error))
    return false;
  if (!alert || alert->empty()) {
    if (error) *error = nickname + " sent no alert (the class is not enabled)";
    return false;
  }
  withServer([&](CorLinkServer& s) {
    auto port = s.findByNickname(nickname);
    block = port->first->address(*port->second);
  });
  toAlertPipes(0, block, Bytes(alert->begin(), alert->end()));
  return true;
}

// The nickname "-" sends an alert with no port block; code becomes the command word of every
// frame.
bool ServerHost::notice(const std::string& nickname, std::uint8_t code, const Bytes& data,
                        std::string* error) {
  std::optional<PortAddress> block;
  withServer([&](CorLinkServer& s) {
    if (auto port = s.findByNickname(nickname)) block = port->first->address(*port->second);
  });
  if (!block && nickname != "-") {
    if (error) *error = name_ + " has no port " + nickname;
    return false;
  }
  toAlertPipes(code, block, data);
  return true;
}

// Changes an adapter's node and announces it with command 135: the data is the old node followed
// by the new one, and the block names the adapter's first port, computed before the node changes.
// Empty data means no adapter matched.
bool ServerHost::move(const std::string& adapterId, const Node& node, std::string* error) {
  std::optional<PortAddress> block;
  Bytes data;
  withServer([&](CorLinkServer& s) {
    CorLinkAdapter* a = s.adapter(adapterId);
    if (!a) return;
    if (!a->ports.empty()) block = a->address(a->ports.front());
    data.assign(a->node.begin(), a->node.end());
    data.insert(data.end(), node.begin(), node.end());
    a->node = node;
  });
  if (data.empty()) {
    if (error) *error = name_ + " has no adapter " + adapterId;
    return false;
  }
  toAlertPipes(135, block, data);
  return true;
}

// ---------------------------------------------------------------------------
// Transaction and administration pipes

void ServerHost::serveTransactions(NamedPipe& pipe, std::stop_token stop) {
  // A message-mode pipe, so each read is taken as one whole request of at most 512 bytes.
  std::uint8_t in[512];
  std::size_t got = 0;
  while (pipe.read(in, sizeof in, &got, kInfinite, stop) == ERROR_SUCCESS) {
    const Bytes request(in, in + got);
    logFrame("transaction", "in", request);
    Bytes reply;
    // Only this exact four-byte request is answered with the administration pipe's name: the
    // echoed header, zeros to 14 bytes, the name, a NUL unless transactWithoutNul, with the length
    // written last.
    if (request == Bytes{0x00, 0x04, 0xCC, 0xFC}) {
      bool withoutNul = false;
      withServer([&](CorLinkServer& s) { withoutNul = s.knobs.transactWithoutNul; });
      reply = {0x00, 0x00, 0xCC, 0xFC};
      reply.resize(14, 0);
      const std::string pipeName = kAdministrationPipe;
      reply.insert(reply.end(), pipeName.begin(), pipeName.end());
      if (!withoutNul) reply.push_back(0);
      storeBe16(reply.data(), static_cast<std::uint16_t>(reply.size()));
    } else {
      // Anything else gets error code 1 for the request's byte 3, or 0 when the request is
      // shorter.
      reply = adminError(request.size() > 3 ? request[3] : 0, 1);
    }
    logFrame("transaction", "out", reply);
    if (pipe.write(reply.data(), reply.size(), kClientWriteWait, stop) != ERROR_SUCCESS) return;
  }
}

// Byte-mode pipe of length-prefixed packets: a length under 4 or a missing 0xCC marker at byte 2
// closes the pipe, and command 0xDD ends it without a reply.
void ServerHost::serveAdministration(NamedPipe& pipe, std::stop_token stop) {
  for (;;) {
    Bytes packet(2);
    if (!readFull(pipe, packet.data(), 2, stop)) return;
    const std::size_t length = loadBe16(packet.data());
    if (length < 4) {
      logFrame("admin", "in", packet);
      log_(name_ + " close admin pipe: packet length " + std::to_string(length));
      return;
    }
    packet.resize(length);
    if (!readFull(pipe, packet.data() + 2, length - 2, stop)) return;
    logFrame("admin", "in", packet);
    if (packet[2] != 0xCC) {
      log_(name_ + " close admin pipe: no 0xCC marker");
      return;
    }
    if (packet[3] == 0xDD) return;
    const Bytes reply = administrate(packet);
    if (reply.empty()) continue;  // a query the adapter leaves unanswered
    logFrame("admin", "out", reply);
    if (pipe.write(reply.data(), reply.size(), kClientWriteWait, stop) != ERROR_SUCCESS) return;
  }
}

// Holds mutex_ throughout. Stop/start (0x80 stops, 0x81 starts) finds the port by a queue name
// from byte 4 and is handled before the adapterError knob, which then fails every other command
// with code 1. Flash blocks go to the adapter named by 0x91; all other commands name an adapter by
// node.
Bytes ServerHost::administrate(const Bytes& packet) {
  std::lock_guard hold(mutex_);
  const std::uint8_t command = packet[3];
  const ServerKnobs& knobs = server_.knobs;
  if (command == 0x80 || command == 0x81) {
    auto port = server_.findByQueue(textAt(packet, 4, 65));
    if (!port) return adminError(command, 2);
    if (knobs.refuseStopStart) return adminReply(0x00, command, {0x00, 0x05});
    port->second->stopped = command == 0x80;
    return adminReply(0xAA, command);
  }
  if (knobs.adapterError) return adminError(command, 1);
  // Flash blocks and their end name no adapter: they go to the one whose update began.
  if (command == 0x90 || command == 0x92) {
    CorLinkAdapter* flashing = server_.adapter(flashAdapter_);
    if (!flashing) return adminError(command, 4);
    if (command == 0x92) {
      // The first block carries the six bytes kept from the begin record.
      const std::size_t from = flashBlocks_++ == 0 ? 10 : 4;
      if (packet.size() > from)
        flashing->flashImage.insert(flashing->flashImage.end(), packet.begin() + from, packet.end());
      return adminReply(0x00, command);
    }
    // Ending the update closes it and restarts the adapter; 0x90 or 0x92 with no open update gets
    // code 4.
    flashAdapter_.clear();
    restart(*flashing);
    return adminReply(0x00, command);
  }
  // The node sits in bytes 4-9, so at least 11 bytes are needed; with two adapters on one node,
  // the last one matches.
  if (packet.size() < 11) return adminError(command, 3);
  Node node;
  std::copy_n(packet.begin() + 4, 6, node.begin());
  CorLinkAdapter* adapter = nullptr;
  for (auto& a : server_.adapters)
    if (a.node == node) adapter = &a;
  if (!adapter) return adminError(command, 2);
  const bool restarting =
      adapter->restartNeverEnds || std::chrono::steady_clock::now() < adapter->restartEnds;
  if (command == 0x22) {  // four bytes while the adapter restarts; more once it is back
    // While restarting, each 0x22 query spends one unansweredQueries from the server's own knobs
    // and gets no reply, so the count drops for good.
    if (restarting && server_.knobs.unansweredQueries > 0) {
      --server_.knobs.unansweredQueries;
      return {};
    }
    // Answered with four bytes while restarting or under neverBack, and with six once the adapter
    // is back.
    return knobs.neverBack || restarting ? adminReply(0x00, command)
                                         : adminReply(0x00, command, {0x00, 0x00});
  }
  // Any other command during a restart fails with code 5.
  if (restarting) return adminError(command, 5);
  auto bodyHas = [&](std::size_t size) { return packet.size() >= size; };
  switch (command) {
    case 0x30:
      // The node returns to the configured universal address and is echoed unless bareAddressReset
      // is set.
      adapter->node = adapter->config.universal;
      if (knobs.bareAddressReset) return adminReply(0x00, command);
      return adminReply(0x00, command, Bytes(adapter->node.begin(), adapter->node.end()));
    case 0x31:
      if (!bodyHas(17)) return adminError(command, 3);
      // The new node is bytes 11-16 of the packet.
      std::copy_n(packet.begin() + 11, 6, adapter->node.begin());
      return adminReply(0x00, command);
    case 0x51:
      return setPortParameters(*adapter, packet) ? adminReply(0x00, command) : adminError(command, 3);
    case 0xC0:
      // 152 bytes are needed so that byte 151, the last one read, exists.
      if (!bodyHas(152)) return adminError(command, 3);
      // Kept as command 10 answers it: contact, location, three addresses, end-of-job time-out.
      std::copy_n(packet.begin() + 23, 64, adapter->advanced.begin());
      std::copy_n(packet.begin() + 87, 64, adapter->advanced.begin() + 64);
      std::copy_n(packet.begin() + 11, 12, adapter->advanced.begin() + 128);
      adapter->advanced[142] = packet[151];
      return adminReply(0x00, command);
    case 0xC2:
      // Byte 11 chooses set or clear, byte 12 the bits: with 0x04 and a nonzero flag, a stored
      // 0x01 becomes 0x05 in both bytes.
      if (!bodyHas(13)) return adminError(command, 3);
      // An adapter runs the protocols it has enabled (bytes 140 and 141 of command 10).
      for (const std::size_t at : {140, 141})
        adapter->advanced[at] = packet[11] ? adapter->advanced[at] | packet[12]
                                           : adapter->advanced[at] & static_cast<std::uint8_t>(~packet[12]);
      return adminReply(0x00, command);
    case 0xC1:
      // At most eight bytes, ending at a NUL; a packet too short gives an empty password.
      adapter->config.password = textAt(packet, 11, 8);
      return adminReply(0x00, command);
    case 0x61:
      // Every port of the adapter takes the same nickname, up to 24 bytes.
      for (auto& p : adapter->ports) p.nickname = textAt(packet, 11, 24);
      return adminReply(0x00, command);
    case 0x91:
      adapter->flashImage.clear();
      flashAdapter_ = adapter->id;
      // A new update drops any earlier image and restarts the block count, so the next 0x92 skips
      // ten bytes.
      flashBlocks_ = 0;
      return adminReply(0x00, command);
    case 0xEF:
      restart(*adapter);
      return adminReply(0x00, command);
    default:
      return adminError(command, 1);
  }
}

// The restart lasts restartMs from now; the noRestart knob makes it never end, so the adapter
// answers only 0x22 from then on.
void ServerHost::restart(CorLinkAdapter& adapter) {
  adapter.restartNeverEnds = adapter.config.knobs.noRestart;
  adapter.restartEnds = deadlineAfter(adapter.config.restartMs);
}

// Byte 10 picks the port. The current area comes from portSettings, and only listed bytes are
// replaced: a 16-byte area takes bytes 13-20, a 6-byte area bytes 13-15. Any other size or a short
// packet fails, and administrate answers code 3.
bool ServerHost::setPortParameters(CorLinkAdapter& adapter, const Bytes& packet) {
  const auto port = std::find_if(adapter.ports.begin(), adapter.ports.end(), [&](const CorLinkPort& p) {
    return packet.size() > 10 && p.number == packet[10];
  });
  if (port == adapter.ports.end()) return false;
  Bytes area = portSettings(adapter, *port);
  // Only the settings a client may change; the rest of the area stays.
  if (area.size() == 16 && packet.size() >= 22) {
    area[2] = packet[13], area[3] = packet[14];
    area[5] = packet[15], area[7] = packet[16], area[9] = packet[17], area[11] = packet[18];
    area[14] = packet[19], area[15] = packet[20];
  } else if (area.size() == 6 && packet.size() >= 17) {
    area[1] = packet[13];
    area[4] = packet[14], area[5] = packet[15];
  } else {
    return false;
  }
  // The changed area is stored in the adapter config under the port's number.
  adapter.config.ports[port->number].settings = area;
  return true;
}

}  // namespace wf::sim::corlink
