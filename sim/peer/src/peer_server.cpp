/*
 * Runs one simulated peer computer as a DDE server on its own thread. start creates the server,
 * then waits until that thread has initialized DDEML, made its string handles and registered the
 * service (unless the config starts it down). DDE transactions reach serve through the
 * thread-local gCurrentPeer. Pokes and requests there let a client list the shared printers,
 * capture them and write to them; each printer's PrinterModel produces the replies, and its alert
 * packets go out through advise loops. Other threads change knobs under mutex_, and reach the
 * thread-only printers and conversations through onThread.
 */
#include "peer_server.h"

#include <future>
#include <numeric>

#include "platform/byte_codec.h"
#include "platform/clock.h"
#include "platform/window_messages.h"
#include "protocol/alert_classes.h"
#include "sim/peer/simulator.h"
#include "sim/printer/npa.h"
#include "sim/printer/simulator.h"

namespace wf::sim::peer {
namespace {

// The only topic that XTYP_CONNECT accepts; start builds the service name from the peer's name.
constexpr const char* kPeerTopic = "CORPPS$";
constexpr const char* kAlertsItem = "PrinterAlerts";
// The thread message onThread posts; its lParam carries a heap-allocated std::function for run to
// execute and delete.
constexpr std::uint32_t kRunOnPeer = WM_USER + 0x7E0;
// A printer record is 100 zero-filled bytes: share text from offset 6 up to 86, the configured id
// at 86 and the flags at 88, both little-endian.
constexpr std::size_t kRecordSize = 100;
constexpr std::size_t kShareOffset = 6;
constexpr std::size_t kShareEnd = 86;  // the id follows the share text
// A WriteData poke has a 12-byte header: local id (16 bits) at 0, payload length (32 bits) at 4
// and reply capacity (32 bits) at 8. A reply has a 16-byte header holding the data length at 8 and
// the status at 12.
constexpr std::size_t kWriteHeader = 12;
constexpr std::size_t kWriteReplyHeader = 16;
// Write reply statuses.
constexpr std::uint16_t kReplyNone = 2, kReplyError = 3, kReplyCut = 4;

// The one peer whose callback runs on this thread.
thread_local PeerServer* gCurrentPeer = nullptr;

// DDEML callbacks return flags (DDE_FACK) or booleans (connect, advstart) in the HDDEDATA slot.
HDDEDATA flagAnswer(DWORD flags) {
  return reinterpret_cast<HDDEDATA>(std::uintptr_t{flags});
}

std::string hexOfBytes(const std::vector<std::uint8_t>& bytes) {
  return hexText(bytes.data(), bytes.size());
}

// The message the broker posts for a class byte.
std::uint32_t alertKindOfClass(std::uint8_t classByte) {
  // Only the five single-bit class bytes map to a kind; any other byte, or a combination such as
  // 0x03, gives 0, which postAlerts skips.
  switch (classByte) {
    case 0x01:
      return 1526;
    case 0x02:
      return 1525;
    case 0x04:
      return 1530;
    case 0x08:
      return 1528;
    case 0x10:
      return 1529;
    default:
      return 0;
  }
}

// The printer's three device-status bytes in the two bytes a peer reports,
// the inverse of the mapping its client applies.
std::array<std::uint8_t, 2> peerStatusBytes(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2) {
  // Only bits 0x80 and 0x40 of b0 and the low four bits of b1 and b2 count. For example, b0=0x80,
  // b1=0x02 and b2=0x01 give d1=0x02 and d0=0x04|0x80=0x84.
  std::uint8_t d0 = 0, d1 = 0;
  if (b0 & 0x80) d1 |= 0x02;
  if (b0 & 0x40) d1 |= 0x01;
  const std::uint8_t fromB1[4] = {0x08, 0x04, 0x02, 0x01};  // for 1, 2, 4, 8
  const std::uint8_t fromB2[4] = {0x80, 0x20, 0x40, 0x10};
  for (int i = 0; i < 4; ++i) {
    if (b1 & (1 << i)) d0 |= fromB1[i];
    if (b2 & (1 << i)) d0 |= fromB2[i];
  }
  return {d0, d1};
}

}  // namespace

PeerServer::PeerServer(std::string name, PeerConfig config, std::filesystem::path profiles, Log log)
    : name_(std::move(name)),
      profiles_(std::move(profiles)),
      log_(std::move(log)),
      config_(std::move(config)) {
  // Each printer starts with no model, local id 0 and not captured; model() builds its model on
  // first use.
  for (const auto& p : config_.printers) printers_.push_back({p, nullptr, 0, false});
}

std::unique_ptr<PeerServer> PeerServer::start(std::string name, PeerConfig config,
                                              std::filesystem::path profiles, Log log, std::string* error) {
  std::unique_ptr<PeerServer> server(
      new PeerServer(std::move(name), std::move(config), std::move(profiles), std::move(log)));
  std::promise<std::string> started;
  auto answer = started.get_future();
  PeerServer* self = server.get();
  // The thread uses `started` only before its set_value calls, while start is still blocked on
  // answer.get().
  server->loop_ = Thread("peer-" + self->name_, [self, &started](std::stop_token stop) {
    self->thread_ = currentThreadId();
    // Set before DdeInitializeA so that any callback on this thread finds this server.
    gCurrentPeer = self;
    if (DdeInitializeA(&self->instance_, &PeerServer::callback,
                       CBF_SKIP_REGISTRATIONS | CBF_SKIP_UNREGISTRATIONS, 0) != DMLERR_NO_ERROR) {
      // An instance's window is what fails in a runtime directory too full for it.
      const std::string why = windowCreationFailure();
      started.set_value("DDE would not start" + (why.empty() ? std::string() : ": " + why));
      return;
    }
    // A peer named PEER1 registers the service "\\PEER1\NDDE$".
    self->service_ = DdeCreateStringHandleA(self->instance_, ("\\\\" + self->name_ + "\\NDDE$").c_str(), 0);
    self->topic_ = DdeCreateStringHandleA(self->instance_, kPeerTopic, 0);
    self->alertsItem_ = DdeCreateStringHandleA(self->instance_, kAlertsItem, 0);
    bool down;
    {
      std::lock_guard lock(self->mutex_);
      down = self->config_.down;
    }
    // A peer configured down starts without a registered service; a later "down = 0" setting
    // registers it.
    if (!down && !self->registerService(true)) {
      started.set_value("service of " + self->name_ + " not registered");
      DdeUninitialize(self->instance_);
      return;
    }
    started.set_value("");
    self->run(stop);
    DdeUninitialize(self->instance_);
  });
  // Blocks until the thread reports; on failure, returning nullptr destroys the server, and its
  // destructor joins the thread.
  const std::string why = answer.get();
  if (!why.empty()) {
    if (error) *error = why;
    return nullptr;
  }
  return server;
}

PeerServer::~PeerServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  loop_.requestStop();
  loop_.joinFor(kInfinite);
}

void PeerServer::run(std::stop_token stop) {
  Message m;
  while (getMessage(m, stop)) {
    // Only thread messages (hwnd 0) carry onThread work; everything else, including DDEML's window
    // traffic, is dispatched.
    if (m.hwnd == 0 && m.message == kRunOnPeer) {
      auto* work = reinterpret_cast<std::function<void()>*>(m.lParam);
      (*work)();
      delete work;
      continue;
    }
    dispatchMessage(m);
  }
}

bool PeerServer::onThread(std::function<void()> work) {
  // Work from the peer's own thread runs inline, because posting it and waiting would block the
  // very loop that must run it.
  if (currentThreadId() == thread_) {
    work();
    return true;
  }
  // The task lives on this caller's stack; the heap function only refers to it. This holds because
  // the caller waits on done until run has executed it. If the post fails, the work never runs and
  // false is returned.
  std::packaged_task<void()> task(std::move(work));
  auto done = task.get_future();
  auto* heap = new std::function<void()>([&task] { task(); });
  if (!postThreadMessage(thread_, kRunOnPeer, 0, reinterpret_cast<LParam>(heap))) {
    delete heap;
    return false;
  }
  done.wait();
  return true;
}

bool PeerServer::registerService(bool on) {
  // Repeating the current state does nothing, so applying "down" twice is harmless.
  if (on == registered_) return true;
  if (!DdeNameService(instance_, service_, nullptr, on ? DNS_REGISTER : DNS_UNREGISTER)) return false;
  registered_ = on;
  return true;
}

std::string PeerServer::text(HSZ hsz) const {
  // Names longer than 255 characters are cut to fit the buffer.
  char buffer[256] = {};
  DdeQueryStringA(instance_, hsz, buffer, sizeof buffer, CP_WINANSI);
  return buffer;
}

bool PeerServer::holdAnswer() {
  std::unique_lock lock(mutex_);
  // While the silent knob is on, the DDE callback does not return, so the client's transaction
  // waits. applySetting's notify_all wakes this wait to recheck the knob. The delay wait that
  // follows ends early only when the peer is stopping.
  changed_.wait(lock, [this] { return !config_.knobs.silent || stopping_; });
  if (const std::uint32_t delay = config_.knobs.delayMs) {
    changed_.wait_until(lock, deadlineAfter(delay), [this] { return stopping_; });
  }
  return !stopping_;
}

HDDEDATA PeerServer::callback(UINT type, UINT, HCONV conv, HSZ hsz1, HSZ hsz2, HDDEDATA data, ULONG_PTR,
                              ULONG_PTR) {
  // DDEML passes no context pointer, so the thread-local pointer picks the server that owns this
  // thread.
  return gCurrentPeer ? gCurrentPeer->serve(type, conv, hsz1, hsz2, data) : nullptr;
}

HDDEDATA PeerServer::serve(UINT type, HCONV conv, HSZ hsz1, HSZ hsz2, HDDEDATA data) {
  switch (type) {
    case XTYP_CONNECT: {
      // Connections are accepted on the peer topic only.
      const bool ok = DdeCmpStringHandles(hsz1, topic_) == 0;
      log_(name_ + " connect " + text(hsz1) + (ok ? "" : " refused"));
      return flagAnswer(ok ? 1 : 0);
    }
    case XTYP_CONNECT_CONFIRM:
      // A new conversation starts at list index 0 with no reply pending. Pokes and requests on a
      // conversation that is not in this map are refused.
      conversations_[conv] = {};
      return nullptr;
    case XTYP_DISCONNECT:
      conversations_.erase(conv);
      log_(name_ + " disconnect");
      return nullptr;
    case XTYP_POKE: {
      // The first DdeGetData call, with no buffer, returns the size; the second copies the bytes.
      std::vector<std::uint8_t> bytes(DdeGetData(data, nullptr, 0, 0));
      DdeGetData(data, bytes.data(), static_cast<DWORD>(bytes.size()), 0);
      const std::string item = text(hsz2);
      // The poked data is read before the hold, and the transaction is handled only after it.
      if (!holdAnswer()) return nullptr;
      const DWORD answer = poke(conv, item, bytes);
      log_(name_ + " poke " + item + " " + hexOfBytes(bytes) + (answer == DDE_FACK ? "" : " refused"));
      return flagAnswer(answer);
    }
    case XTYP_REQUEST: {
      const std::string item = text(hsz2);
      if (!holdAnswer()) return nullptr;
      auto answer = request(conv, item);
      log_(name_ + " request " + item + (answer ? " " + hexOfBytes(*answer) : " refused"));
      if (!answer) return nullptr;
      return DdeCreateDataHandle(instance_, answer->data(), static_cast<DWORD>(answer->size()), 0, hsz2,
                                 CF_TEXT, 0);
    }
    case XTYP_ADVSTART: {
      // Only the alerts item can start an advise loop.
      const bool ok = DdeCmpStringHandles(hsz2, alertsItem_) == 0;
      log_(name_ + " advstart " + text(hsz2) + (ok ? "" : " refused"));
      return flagAnswer(ok ? 1 : 0);
    }
    case XTYP_ADVSTOP:
      log_(name_ + " advstop " + text(hsz2));
      return nullptr;
    case XTYP_ADVREQ:
      // Sends whatever alert postAlerts last stored in advising_ before it called DdePostAdvise.
      return DdeCreateDataHandle(instance_, advising_.data(), static_cast<DWORD>(advising_.size()), 0, hsz2,
                                 CF_TEXT, 0);
    default:
      return nullptr;
  }
}

PeerServer::SharedPrinter* PeerServer::byLocalId(std::uint16_t id) {
  for (auto& p : printers_) {
    // A local id of 0 means the client has not yet listed that printer, so id 0 never matches.
    if (p.localId == id && id != 0) return &p;
  }
  return nullptr;
}

PeerServer::SharedPrinter* PeerServer::byId(std::uint16_t id) {
  for (auto& p : printers_) {
    if (p.config.id == id) return &p;
  }
  return nullptr;
}

PrinterModel* PeerServer::model(SharedPrinter& printer) {
  if (printer.model) return printer.model.get();
  // Relative profile paths resolve under profiles_. A failed build is logged and leaves model
  // empty, so the next call tries again.
  std::filesystem::path file = printer.config.profile;
  if (file.is_relative()) file = profiles_ / file;
  std::string error;
  printer.model = makePrinter(file, printer.config.settings, &error);
  if (!printer.model) log_(name_ + " no printer " + error);
  return printer.model.get();
}

DWORD PeerServer::poke(HCONV conv, const std::string& item, const std::vector<std::uint8_t>& data) {
  auto at = conversations_.find(conv);
  if (at == conversations_.end()) return DDE_FNOTPROCESSED;
  Conversation& c = at->second;
  PeerKnobs knobs;
  {
    std::lock_guard lock(mutex_);
    // The knobs are read once from a copy, so a setting applied meanwhile does not change this
    // transaction halfway through.
    knobs = config_.knobs;
  }
  // CorHi is acknowledged and has no other effect.
  if (item == "CorHi") return DDE_FACK;
  if (item == "ListPrinters") {
    if (data.size() < 6) return DDE_FNOTPROCESSED;
    // The data is the index (32 bits) then the client's local id (16 bits). For example, 02 00 00
    // 00 07 00 stores local id 7 on printers_[2]. An index past the end is still acknowledged; the
    // next ListPrinters request then refuses it.
    const std::uint32_t index = loadLe32(&data[0]);
    if (knobs.listFailsAt && *knobs.listFailsAt == index) return DDE_FNOTPROCESSED;
    c.listIndex = index;
    if (index < printers_.size()) printers_[index].localId = loadLe16(&data[4]);
    return DDE_FACK;
  }
  if (item == "UpdateID") {
    if (data.size() < 6) return DDE_FNOTPROCESSED;
    SharedPrinter* p = byId(loadLe16(&data[4]));
    if (!p) return DDE_FNOTPROCESSED;
    // Only the low 16 bits of the 32-bit value at offset 0 become the local id; the configured id
    // is at offset 4.
    p->localId = static_cast<std::uint16_t>(loadLe32(&data[0]));
    return DDE_FACK;
  }
  if (item == "Capture" || item == "Release") {
    SharedPrinter* p = data.size() >= 2 ? byLocalId(loadLe16(&data[0])) : nullptr;
    if (!p || !model(*p)) return DDE_FNOTPROCESSED;
    // With keeps-released on, Release is acknowledged but the printer stays captured.
    if (item == "Release" && knobs.keepsReleased) return DDE_FACK;
    capture(*p, item == "Capture");
    return DDE_FACK;
  }
  if (item == "WriteData") {
    {
      std::lock_guard lock(mutex_);
      // The count is decremented in config_ itself, not in the snapshot, so it holds across pokes.
      // With poke-fails = 2, the first two WriteData pokes are refused and the third is processed.
      if (config_.knobs.pokeFails > 0) {
        --config_.knobs.pokeFails;
        return DDE_FNOTPROCESSED;
      }
    }
    SharedPrinter* p = data.size() >= kWriteHeader ? byLocalId(loadLe16(&data[0])) : nullptr;
    // The length field must equal the bytes after the 12-byte header. The reply is kept per
    // conversation until the next WriteData request; a second poke before that request replaces
    // it.
    if (!p || loadLe32(&data[4]) != data.size() - kWriteHeader || !model(*p)) return DDE_FNOTPROCESSED;
    c.writeReply = write(*p, data);
    c.replyPending = true;
    return DDE_FACK;
  }
  return DDE_FNOTPROCESSED;
}

std::optional<std::vector<std::uint8_t>> PeerServer::request(HCONV conv, const std::string& item) {
  auto at = conversations_.find(conv);
  if (at == conversations_.end()) return std::nullopt;
  Conversation& c = at->second;
  PeerKnobs knobs;
  {
    std::lock_guard lock(mutex_);
    knobs = config_.knobs;
  }
  if (item == "EnumPrinters") {
    if (knobs.enumFails) return std::nullopt;
    std::vector<std::uint8_t> count(4);
    storeLe32(count.data(),
              static_cast<std::uint32_t>(knobs.count.value_or(static_cast<std::int32_t>(printers_.size()))));
    return count;
  }
  if (item == "ListPrinters") {
    if (c.listIndex >= printers_.size()) return std::nullopt;
    auto record = printerRecord(printers_[c.listIndex]);
    // Filling all 80 share bytes with 'X' leaves no zero byte inside the share field.
    if (knobs.unterminatedShare) std::fill(record.begin() + kShareOffset, record.begin() + kShareEnd, 'X');
    return record;
  }
  if (item == "WriteData") {
    if (!c.replyPending) return std::nullopt;
    // A write reply is handed out once; a repeated request is refused until the next WriteData
    // poke.
    c.replyPending = false;
    return std::move(c.writeReply);
  }
  return std::nullopt;
}

std::vector<std::uint8_t> PeerServer::printerRecord(const SharedPrinter& printer) const {
  std::vector<std::uint8_t> record(kRecordSize);
  const std::string& share = printer.config.share;
  std::copy(share.begin(), share.end(), record.begin() + kShareOffset);
  storeLe16(&record[kShareEnd], printer.config.id);
  storeLe16(&record[kShareEnd + 2], printer.config.flags);
  return record;
}

// The poked bytes go to the printer as a stream; its reply packets' data,
// joined, make the reply. Alerts it sends meanwhile go to the advise loops.
std::vector<std::uint8_t> PeerServer::write(SharedPrinter& printer, const std::vector<std::uint8_t>& poke) {
  // The poke header has already been checked in poke().
  const std::uint32_t capacity = loadLe32(&poke[8]);
  const std::string_view bytes(reinterpret_cast<const char*>(poke.data() + kWriteHeader),
                               poke.size() - kWriteHeader);
  std::string data;
  bool replied = false, failed = false;
  for (const Outgoing& out : printer.model->receive(bytes)) {
    for (std::string_view rest = out.bytes; !rest.empty();) {
      // When packetSize cannot size a packet, the whole remainder is treated as one packet, so the
      // loop always advances.
      const std::size_t size = npa::packetSize(rest).value_or(rest.size());
      const auto packet = npa::decode(rest.substr(0, size));
      // Alert packets go to the advise loops, and print-data packets are dropped. Data from all
      // other packets joins into the reply, and any error flag among them marks the reply as
      // failed.
      if (packet.command >= npa::kFirstAlert) {
        postAlerts(printer, rest.substr(0, size));
      } else if (packet.command != npa::kPrintData) {
        replied = true;
        failed = failed || (packet.flags & npa::kFlagError);
        data += packet.data;
      }
      rest.remove_prefix(size);
    }
  }
  std::uint16_t status = failed ? kReplyError : kReplyNone;
  // A truncated reply gets kReplyCut even when a packet reported an error. For example, capacity
  // 10 and 25 bytes of data give 10 bytes with status kReplyCut.
  if (data.size() > capacity) {
    data.resize(capacity);
    status = kReplyCut;
  }
  if (!replied) data.clear();
  PeerKnobs knobs;
  {
    std::lock_guard lock(mutex_);
    knobs = config_.knobs;
  }
  // The reply-status knob overrides the computed status in every case.
  if (knobs.replyStatus) status = *knobs.replyStatus;
  std::vector<std::uint8_t> reply(kWriteReplyHeader + data.size());
  // The length field claims replyBeyond more bytes than actually follow. For example, 10 data
  // bytes with reply-beyond = 4 report 14. Bytes 0–7 and 14–15 stay zero.
  storeLe32(&reply[8], static_cast<std::uint32_t>(data.size() + knobs.replyBeyond));
  storeLe16(&reply[12], status);
  std::copy(data.begin(), data.end(), reply.begin() + kWriteReplyHeader);
  return reply;
}

// The peer is the printer's host: it captures every class for itself.
void PeerServer::capture(SharedPrinter& printer, bool on) {
  // A sync packet and then three requests turn on, or off, device-status capture, every alert
  // class and panel alert display in the model. The model's replies to these are discarded.
  const std::uint8_t all = on ? 0xFF : 0x00;
  const std::string packets =
      std::string(npa::kSyncPacket) +
      npa::encode(protocol::npa::kFlagRequest, protocol::npa::kControl,
                  std::string{char(protocol::npa::control::kCaptureDeviceStatus), char(all & 0xC0),
                              char(all & 0x0F), char(all & 0x0F)}) +
      npa::encode(protocol::npa::kFlagRequest, protocol::npa::kPanel,
                  std::string{char(protocol::npa::panel::kAlertClasses), char(all & 0x1F)}) +
      npa::encode(protocol::npa::kFlagRequest, protocol::npa::kPanel,
                  std::string{char(protocol::npa::panel::kDisplay),
                              char(protocol::npa::panel::kDisplayAlerts), char(on ? 1 : 0)});
  printer.model->receive(packets);
  // raiseStatus and raiseAlert act only on captured printers. Capture happens only after model()
  // has succeeded, so a captured printer has a model.
  printer.captured = on;
}

void PeerServer::postAlerts(const SharedPrinter& printer, std::string_view packets) {
  PeerKnobs knobs;
  {
    std::lock_guard lock(mutex_);
    knobs = config_.knobs;
  }
  for (std::string_view rest = packets; !rest.empty();) {
    const std::size_t size = npa::packetSize(rest).value_or(rest.size());
    const auto packet = npa::decode(rest.substr(0, size));
    rest.remove_prefix(size);
    std::string data;
    std::uint32_t kind = 0;
    // A device-status alert becomes the two peer status bytes plus a zero byte. A class alert
    // keeps its data, and its kind comes from the tag in the first byte or the class byte in the
    // second. Any other packet is skipped.
    if (packet.command == npa::kDeviceStatusAlert && packet.data.size() >= 3) {
      const auto d = peerStatusBytes(static_cast<std::uint8_t>(packet.data[0]),
                                     static_cast<std::uint8_t>(packet.data[1]),
                                     static_cast<std::uint8_t>(packet.data[2]));
      kind = kPeerStatusAlert;
      data = {char(d[0]), char(d[1]), '\0'};
    } else if (packet.command == npa::kClassAlert && packet.data.size() >= 2) {
      kind = packet.data[0] == char(protocol::alerts::kPanelAlertTag)
                 ? 1527
                 : alertKindOfClass(static_cast<std::uint8_t>(packet.data[1]));
      data = packet.data;
    }
    if (!kind) continue;
    // Advise record layout: configured id (16 bits) at 0, data length (16 bits) at 2, kind (32
    // bits) at 4 and data from 8. advising_ holds one alert and is overwritten for each packet.
    advising_.assign(8 + data.size(), 0);
    storeLe16(&advising_[0], printer.config.id);
    // With short-advise on, the length field claims 4 more bytes than the record carries.
    storeLe16(&advising_[2], static_cast<std::uint16_t>(data.size() + (knobs.shortAdvise ? 4 : 0)));
    storeLe32(&advising_[4], kind);
    std::copy(data.begin(), data.end(), advising_.begin() + 8);
    log_(name_ + " advise " + hexOfBytes(advising_));
    DdePostAdvise(instance_, topic_, alertsItem_);
  }
}

bool PeerServer::applySetting(std::string_view key, std::string_view value, std::string* error) {
  bool ok = false;
  bool down = false;
  {
    std::lock_guard lock(mutex_);
    // The setting is applied to a copy, so a failed setting leaves config_ unchanged.
    PeerConfig changed = config_;
    ok = applyPeerSetting(changed, key, value, error);
    // printers_ is built only by the constructor, so a printer added now could never be served;
    // the line is refused and the copy is discarded.
    if (ok && key == "printer") {
      if (error) *error = "printers are set in the scenario";
      return false;
    }
    if (ok) config_ = std::move(changed);
    down = config_.down;
  }
  // Wakes any callback held in holdAnswer, so it rechecks the silent and delay knobs.
  changed_.notify_all();
  if (ok && key == "down") {
    onThread([&] {
      if (down) {
        registerService(false);
        // The loop runs over a copy of the map, so it does not depend on conversations_ staying
        // unchanged while each DdeDisconnect runs.
        for (auto& [conv, state] : std::map(conversations_)) DdeDisconnect(conv);
        conversations_.clear();
      } else {
        ok = registerService(true);
        if (!ok && error) *error = "service not registered";
      }
    });
  }
  return ok;
}

bool PeerServer::raiseStatus(std::uint16_t id, std::uint32_t mask, std::string* error) {
  bool sent = false;
  onThread([&] {
    SharedPrinter* p = byId(id);
    if (!p || !p->captured) return;
    // The mask is handed to the model. An empty or missing alert means the printer sent nothing,
    // and false is returned.
    auto alert = p->model->deviceStatusAlert(mask);
    if (!alert || alert->empty()) return;
    postAlerts(*p, *alert);
    sent = true;
  });
  if (!sent && error) *error = "printer " + std::to_string(id) + " sent no alert";
  return sent;
}

bool PeerServer::raiseAlert(std::uint16_t id, std::uint8_t classByte, std::string* error) {
  bool sent = false;
  onThread([&] {
    SharedPrinter* p = byId(id);
    if (!p || !p->captured) return;
    // The alert data is the class-alert tag followed by the class byte, as the model's classAlert
    // expects.
    const std::string data{char(protocol::alerts::kClassAlertTag), char(classByte)};
    auto alert = p->model->classAlert(data);
    if (!alert || alert->empty()) return;
    postAlerts(*p, *alert);
    sent = true;
  });
  if (!sent && error) *error = "printer " + std::to_string(id) + " sent no alert";
  return sent;
}

void PeerServer::disconnectAll() {
  onThread([&] {
    // Each conversation is ended, and the map is emptied, on the peer's thread.
    for (auto& [conv, state] : conversations_) DdeDisconnect(conv);
    conversations_.clear();
  });
}

bool PeerServer::withPrinter(std::uint16_t id, const std::function<void(PrinterModel&)>& use) {
  bool found = false;
  onThread([&] {
    SharedPrinter* p = byId(id);
    // The model is built here if needed. False means the id is unknown or its profile failed to
    // load.
    PrinterModel* m = p ? model(*p) : nullptr;
    if (!m) return;
    use(*m);
    found = true;
  });
  return found;
}

std::optional<std::string> PeerServer::jobs(std::uint16_t id, std::string* error) {
  std::optional<std::string> answer;
  onThread([&] {
    SharedPrinter* p = byId(id);
    PrinterModel* m = p ? model(*p) : nullptr;
    if (!m) return;
    // The summary is produced on the peer's thread, which owns the models.
    answer = m->printJobsSummary();
  });
  if (!answer && error) *error = "no printer " + std::to_string(id);
  return answer;
}

}  // namespace wf::sim::peer
