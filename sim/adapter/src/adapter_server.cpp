/*
 * Simulates a networked print adapter over IPX sockets. start checks the config, then binds the
 * command socket, the variable socket and the per-port data sockets under mutex_, and starts a
 * reader thread for each socket plus a supervisor thread. Each reader hands a datagram to the
 * AdapterModel, or to a PrinterModel built on first use, while holding mutex_, then sends the
 * replies outside the lock after the configured delays. A response that asks for a restart sets
 * pending_ and ends its reader; the supervisor then closes every socket, stays silent, calls
 * onRestart, rebinds and counts the restart, which waitForRestarts watches. Alerts go to the IPX
 * side and to the address a host registered on a data channel.
 */
#include "sim/adapter/adapter_server.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "log_text.h"
#include "platform/clock.h"
#include "protocol/adapter_layout.h"
#include "sim/printer/npa.h"
#include "sim/printer/profile.h"
#include "sim/printer/simulator.h"

namespace wf::sim::adapter {
namespace {

// The silence before rebinding for any pending After other than Restart, which uses the configured
// restartMs instead.
constexpr std::uint32_t kBriefRestartMs = 1000;

}  // namespace

// Returns null, with *error set when error is given, if the config pairs corlink IPX with an
// External7390 or if any socket fails to bind; otherwise the readers and the supervisor are
// running.
std::unique_ptr<AdapterServer> AdapterServer::start(std::string id, AdapterConfig config, LogSink log,
                                                    std::string* error) {
  if (config.corlinkIpx && config.kind == Kind::External7390) {
    if (error) *error = id + ": corlink-ipx: a 7390 does not speak the IPX datagrams";
    return nullptr;
  }
  std::unique_ptr<AdapterServer> s(new AdapterServer(std::move(id), std::move(config), std::move(log)));
  // mutex_ stays held through bindSockets, which expects it; the supervisor started below blocks
  // on mutex_ until start returns.
  std::lock_guard g(s->mutex_);
  if (!s->bindSockets(error)) return nullptr;
  AdapterServer* self = s.get();
  s->supervisor_ = Thread("adapter-sup", [self](std::stop_token stop) { self->supervise(stop); });
  return s;
}

AdapterServer::AdapterServer(std::string id, AdapterConfig config, LogSink log)
    : id_(std::move(id)), log_(std::move(log)), model_(std::move(config)) {}

AdapterServer::~AdapterServer() {
  // The supervisor is stopped and replaced before closeSockets, so it is not rebinding while the
  // sockets close; notifying under mutex_ wakes its wait on wake_.
  supervisor_.requestStop();
  {
    std::lock_guard g(mutex_);
    wake_.notify_all();
  }
  supervisor_ = Thread();
  closeSockets();
}

// change runs with mutex_ held, so it is serialised with every reader's and the supervisor's use
// of the model.
void AdapterServer::withModel(const std::function<void(AdapterModel&)>& change) {
  std::lock_guard g(mutex_);
  change(model_);
}

std::uint32_t AdapterServer::restarts() const {
  std::lock_guard g(mutex_);
  return restarts_;
}

// True once restarts_ reaches count before the deadline; the supervisor notifies wake_ after each
// rebind. Example: with restarts() at 2, waitForRestarts(3, 500) waits up to 500 ms for one more
// restart.
bool AdapterServer::waitForRestarts(std::uint32_t count, std::uint32_t ms) const {
  std::unique_lock g(mutex_);
  return wake_.wait_until(g, deadlineAfter(ms), [&] { return restarts_ >= count; });
}

// Called with mutex_ held.
bool AdapterServer::bindSockets(std::string* error) {
  // at is shared by each open call; only its socket number changes between sockets.
  IpxAddress at;
  at.network = model_.config().network;
  at.node = model_.node();
  auto open = [&](std::uint16_t number) -> std::unique_ptr<IpxSocket> {
    auto s = std::make_unique<IpxSocket>();
    at.socket = number;
    std::string why;
    // A non-zero bind result is a failure, reported through *error together with the socket
    // number.
    if (s->bind(at.toSockaddr(), &why)) {
      if (error) *error = id_ + ": cannot bind socket " + std::to_string(number) + ": " + why;
      return nullptr;
    }
    s->setPacketType(::wf::adapter::kPacketType);
    return s;
  };
  commands_ = open(::wf::adapter::kCommandSocket);
  if (!commands_) return false;
  // Only a multi-port adapter has the variable socket; if it fails to bind, the command socket is
  // released again.
  if (model_.config().kind == Kind::MultiPort) {
    variables_ = open(::wf::adapter::kVariableSocket);
    if (!variables_) return commands_.reset(), false;
  }
  // Data channels: every port of a multi-port adapter, the one port of an NPA-on single-port one.
  std::vector<std::pair<int, std::uint16_t>> channels;
  // Example: ports 1 and 2 give two channels, on dataChannelSocket(1) and dataChannelSocket(2); a
  // single-port adapter without NPA, or an External7390, gets none.
  if (model_.config().kind == Kind::MultiPort)
    for (const auto& [n, port] : model_.config().ports)
      channels.emplace_back(n, ::wf::adapter::dataChannelSocket(static_cast<unsigned>(n)));
  else if (model_.config().kind == Kind::SinglePort && model_.config().npa)
    channels.emplace_back(1, ::wf::adapter::kDataChannelSocket);
  for (const auto& [n, number] : channels) {
    // An existing channel is reused across restarts, so its printer and registered alertTo
    // survive; only its number, socket and reader are new.
    DataChannel* channel = channelOf(n);
    if (!channel) {
      channels_.push_back(std::make_unique<DataChannel>());
      channel = channels_.back().get();
      channel->port = n;
    }
    channel->number = number;
    channel->socket = open(number);
    if (!channel->socket) return false;
    channel->reader =
        Thread("adapter-data", [this, channel](std::stop_token stop) { serveData(*channel, stop); });
  }
  if (model_.config().corlinkIpx && !bindIpx(error)) return false;
  IpxSocket* c = commands_.get();
  commandReader_ = Thread(
      "adapter-cmd", [this, c](std::stop_token stop) { serve(*c, ::wf::adapter::kCommandSocket, stop); });
  if (IpxSocket* v = variables_.get())
    variableReader_ = Thread(
        "adapter-var", [this, v](std::stop_token stop) { serve(*v, ::wf::adapter::kVariableSocket, stop); });
  return true;
}

// Sockets close before their reader Threads are replaced, and the readers return on WSAENOTSOCK or
// WSAEINTR. Call it without mutex_: it locks mutex_ at the end, and the readers lock it while
// serving.
void AdapterServer::closeSockets() {
  for (IpxSocket* s : {commands_.get(), variables_.get(), ipxQuery_.get(), ipxData_.get(), ipxQueryT_.get(),
                       ipxDataT_.get()})
    if (s) s->close();
  for (Thread& t : ipxReaders_) t = Thread();
  ipxTimers_.clear();
  ipxQuery_.reset();
  ipxData_.reset();
  ipxQueryT_.reset();
  ipxDataT_.reset();
  for (auto& channel : channels_)
    if (channel->socket) channel->socket->close();
  commandReader_ = Thread();
  variableReader_ = Thread();
  for (auto& channel : channels_) channel->reader = Thread();
  commands_.reset();
  variables_.reset();
  // Channel sockets are reset under mutex_ because raiseChannelAlert and serveData read
  // channel->socket under that lock; the channel objects themselves are kept.
  std::lock_guard g(mutex_);
  for (auto& channel : channels_) channel->socket.reset();
}

void AdapterServer::setProfileDir(std::filesystem::path dir) {
  std::lock_guard g(mutex_);
  profileDir_ = std::move(dir);
}

// Linear search that returns null when the port has no channel yet; callers hold mutex_.
AdapterServer::DataChannel* AdapterServer::channelOf(int port) {
  for (auto& channel : channels_)
    if (channel->port == port) return channel.get();
  return nullptr;
}

// Builds the port's printer from its profile on first use and caches it on the channel. Returns
// null if the port is not configured, has no profile, or makePrinter fails; after a failure the
// next call tries again. A relative profile path is resolved against profileDir_ when one is set.
PrinterModel* AdapterServer::printerOf(DataChannel& channel) {
  if (channel.printer) return channel.printer.get();
  const auto port = model_.config().ports.find(channel.port);
  if (port == model_.config().ports.end() || port->second.printerProfile.empty()) return nullptr;
  std::filesystem::path file = port->second.printerProfile;
  if (file.is_relative() && !profileDir_.empty()) file = profileDir_ / file;
  std::string error;
  channel.printer = makePrinter(file, port->second.printerSettings, &error);
  if (!channel.printer) log_(id_ + " drop printer " + error);
  return channel.printer.get();
}

bool AdapterServer::raiseAlert(int port, std::string_view packet) {
  // The IPX alert is evaluated first, so the channel alert is tried even when the IPX one
  // succeeds; the result is true if either went out.
  const bool overIpx = raiseIpxAlert(port, packet);
  return raiseChannelAlert(port, packet) || overIpx;
}

// Needs a bound channel socket and an address registered by the host packet-size message.
bool AdapterServer::raiseChannelAlert(int port, std::string_view packet) {
  std::lock_guard g(mutex_);
  DataChannel* channel = channelOf(port);
  if (!channel || !channel->socket || !channel->alertTo) return false;
  const auto shape = model_.config().knobs.alertShape;
  // The two leading bytes are the fragment number: 0, or 1 for NumberedOne. d[5] is the packet's
  // own flag byte.
  Bytes d = {0, shape == Knobs::AlertShape::NumberedOne ? std::uint8_t{1} : std::uint8_t{0}};
  d.insert(d.end(), packet.begin(), packet.end());
  if (shape == Knobs::AlertShape::Fragment && d.size() > 5) d[5] |= ::wf::adapter::kNpaMore;
  const IpxIo out = channel->socket->sendTo(d.data(), d.size(), *channel->alertTo);
  log_(id_ + " alert " + addressText(*channel->alertTo) + " " + hexOf(d));
  return out.error == 0;
}

bool AdapterServer::raiseDeviceStatus(int port, std::uint32_t mask) {
  std::optional<std::string> alert;
  // False when the port has no printer; otherwise true only if the printer produced a non-empty
  // alert and it was sent.
  if (!withPrinter(port, [&](PrinterModel& p) { alert = p.deviceStatusAlert(mask); })) return false;
  return alert && !alert->empty() && raiseAlert(port, *alert);
}

bool AdapterServer::withPrinter(int port, const std::function<void(PrinterModel&)>& use) {
  std::lock_guard g(mutex_);
  DataChannel* channel = channelOf(port);
  PrinterModel* printer = channel ? printerOf(*channel) : nullptr;
  if (printer) use(*printer);
  return printer != nullptr;
}

// The host packet size names where alerts go and is not answered; every
// other packet goes to the printer, whose answers return one packet a
// datagram, fragments numbered from 0, while its alerts go where the
// channel's alerts go. A packet that asks no reply and gets none is
// acknowledged with its command and sub-code.
void AdapterServer::serveData(DataChannel& channel, std::stop_token stop) {
  // Matched byte for byte; any other content or length is treated as a printer request.
  const Bytes hostPacketSize = {0xA5, 0x00, 0x05, 0x40, 0x03, 0x05, 0x02, 0x00};
  std::vector<std::uint8_t> buffer(2048);
  char socketText[8];
  // Four hex digits of the channel's socket number, used in every log line.
  std::snprintf(socketText, sizeof socketText, "%04X", channel.number);
  while (!stop.stop_requested()) {
    SOCKADDR_IPX from{};
    const IpxIo in = channel.socket->receiveFrom(buffer.data(), buffer.size(), &from, nullptr, stop);
    // The socket was closed or the wait was interrupted, so the reader ends.
    if (in.error == WSAEINTR || in.error == WSAENOTSOCK) return;
    const View request(buffer.data(), static_cast<std::size_t>(in.bytes));
    log_(id_ + " in " + socketText + " " + addressText(from) + " " + hexOf(request));
    if (Bytes(request.begin(), request.end()) == hostPacketSize) {
      std::lock_guard g(mutex_);
      channel.alertTo = from;
      continue;
    }
    std::vector<Outgoing> answers;
    std::vector<std::string> alerts;
    std::uint32_t delay = 0;
    IpxSocket* replyFrom = channel.socket.get();
    {
      std::lock_guard g(mutex_);
      delay = model_.config().knobs.dataDelayMs;
      // replyFromPort makes answers leave from another port's socket when that channel is bound; a
      // value of 0 keeps this channel's socket.
      if (const int other = model_.config().knobs.replyFromPort)
        if (DataChannel* c = channelOf(other); c && c->socket) replyFrom = c->socket.get();
      if (PrinterModel* printer = printerOf(channel))
        answers =
            printer->receive(std::string_view(reinterpret_cast<const char*>(request.data()), request.size()));
    }
    std::vector<std::pair<std::uint32_t, Bytes>> datagrams;
    // Fragment numbers run across all answers to one request. Example: two answers of one NPA
    // packet each go out as fragments 0 and 1.
    std::uint16_t fragment = 0;
    for (const Outgoing& a : answers) {
      npa::Parted parted = npa::partAlerts(a.bytes);
      std::move(parted.alerts.begin(), parted.alerts.end(), std::back_inserter(alerts));
      for (std::string_view rest = parted.reply; !rest.empty(); ++fragment) {
        // A remainder that cannot be parsed is sent whole as one fragment.
        const std::size_t size = npa::packetSize(rest).value_or(rest.size());
        Bytes d = {static_cast<std::uint8_t>(fragment >> 8), static_cast<std::uint8_t>(fragment)};
        d.insert(d.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(size));
        // The adapter marks the printer's answer to the request as a reply.
        if (d.size() > 6 && request.size() > 4 && d[6] == request[4]) d[5] |= ::wf::adapter::kNpaReply;
        // Every fragment of an answer waits that answer's delayMs before it is sent.
        datagrams.emplace_back(a.delayMs, std::move(d));
        rest.remove_prefix(size);
      }
    }
    // asked means the request's flag byte has the reply bit. Example: a request without that bit,
    // which the printer ignores, gets fragment 0 with a three-byte reply packet that echoes its
    // command and sub-code bytes.
    const bool asked = request.size() > 3 && (request[3] & ::wf::adapter::kNpaReply);
    if (datagrams.empty() && !asked && request.size() > 4)
      datagrams.emplace_back(0, Bytes{0, 0, ::wf::adapter::kNpaStart, 0x00, 0x03, ::wf::adapter::kNpaReply,
                                      request[4], request.size() > 5 ? request[5] : std::uint8_t{0}});
    // dataDelayMs applies once per request, before the first datagram; a stop during any sleep
    // ends the reader.
    if (!datagrams.empty() && delay && !sleepFor(delay, stop)) return;
    for (const auto& [after, d] : datagrams) {
      if (after && !sleepFor(after, stop)) return;
      const IpxIo out = replyFrom->sendTo(d.data(), d.size(), from);
      log_(id_ + " out " + socketText + " " + addressText(from) + " " + hexOf(d) +
           (out.error ? " error " + std::to_string(out.error) : ""));
    }
    // Printer alerts go only to this channel's registered address, after the replies.
    for (const std::string& alert : alerts) raiseChannelAlert(channel.port, alert);
  }
}

// Serves the command or the variable socket; number picks which model handler answers.
void AdapterServer::serve(IpxSocket& socket, std::uint16_t number, std::stop_token stop) {
  std::vector<std::uint8_t> buffer(2048);
  while (!stop.stop_requested()) {
    SOCKADDR_IPX from{};
    const IpxIo in = socket.receiveFrom(buffer.data(), buffer.size(), &from, nullptr, stop);
    if (in.error == WSAEINTR || in.error == WSAENOTSOCK) return;
    const View request(buffer.data(), static_cast<std::size_t>(in.bytes));
    char socketText[8];
    std::snprintf(socketText, sizeof socketText, "%04X", number);
    log_(id_ + " in " + socketText + " " + addressText(from) + " " + hexOf(request));
    Response r;
    std::uint32_t delay;
    {
      std::lock_guard g(mutex_);
      // The model is asked and the delay knob read under one lock, which is released before
      // sleeping and sending.
      r = number == ::wf::adapter::kCommandSocket ? model_.onCommand(request) : model_.onVariables(request);
      delay = model_.config().knobs.delayMs;
    }
    if (!r.note.empty()) log_(id_ + " drop " + socketText + " " + r.note);
    if (!r.datagrams.empty() && delay && !sleepFor(delay, stop)) return;
    for (const Bytes& d : r.datagrams) {
      const IpxIo out = socket.sendTo(d.data(), d.size(), from);
      log_(id_ + " out " + socketText + " " + addressText(from) + " " + hexOf(d) +
           (out.error ? " error " + std::to_string(out.error) : ""));
    }
    // A response that asks for a restart hands it to the supervisor, after its reply datagrams
    // have gone out.
    if (r.after != Response::After::Nothing) {
      std::lock_guard g(mutex_);
      pending_ = r.after;
      wake_.notify_all();
      return;  // this incarnation is over; the supervisor closes it
    }
  }
}

// Holds mutex_ for the server's lifetime, except while closing the sockets and while sleeping.
void AdapterServer::supervise(std::stop_token stop) {
  std::unique_lock g(mutex_);
  while (!stop.stop_requested()) {
    // The stop_token overload wakes on a stop request as well as on a notify.
    wake_.wait(g, stop, [&] { return pending_ != Response::After::Nothing; });
    if (stop.stop_requested()) return;
    // Example: After::Restart with restartMs 3000 keeps the adapter silent for 3 s; any other
    // After uses 1000 ms.
    const std::uint32_t silence =
        pending_ == Response::After::Restart ? model_.config().restartMs : kBriefRestartMs;
    pending_ = Response::After::Nothing;
    // closeSockets locks mutex_ itself, and the readers it replaces may be waiting for the lock,
    // so the lock is released first.
    g.unlock();
    closeSockets();
    log_(id_ + " restart");
    const bool slept = sleepFor(silence, stop);
    g.lock();
    if (!slept) return;
    // While noRestart is set, the adapter stays down and checks again once per silence period.
    while (model_.config().knobs.noRestart) {
      g.unlock();
      const bool waited = sleepFor(silence, stop);
      g.lock();
      if (!waited) return;
    }
    model_.onRestart();
    std::string error;
    // bindSockets expects mutex_ held, as it is here; a failed bind is logged and retried once per
    // silence period.
    while (!bindSockets(&error)) {
      log_(id_ + " " + error);
      g.unlock();
      const bool waited = sleepFor(silence, stop);
      g.lock();
      if (!waited) return;
    }
    // Counted only once the sockets are back, so when waitForRestarts returns true the adapter is
    // serving again.
    ++restarts_;
    wake_.notify_all();
    log_(id_ + " back");
  }
}

}  // namespace wf::sim::adapter
