/*
 * Routes each mailed request from a registered sender to a handler that runs the matching worker
 * call and answers it. dispatchRequest checks the sender, finds the request's kind from the
 * protocol and its handler in kRoutes, unpacks the data and hands the handler a Request view of
 * all three. Streaming handlers publish a thread-local Streaming record, so the worker's callbacks
 * can send item replies carrying the request's serial before the final reply. When unpacking or a
 * handler refuses the data, the request is traced and, unless its kind has no reply or it is a
 * registration, answered with BCE_ERR_BAD_REQUEST.
 */
#include "request_dispatch.h"

#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "dispatcher.h"
#include "mail_protocol.h"
#include "registration.h"
#include "trace.h"
#include "workers.h"

namespace wf::bce {

namespace {

// replyBuffer caps every requested size here, so a request asking for 5 MiB gets a 1 MiB buffer,
// and the worker is told 1 MiB.
constexpr std::uint32_t kMaxReplyBuffer = 1u << 20;  // what one reply may ask the primary to hold

// The request a streaming callback belongs to; callbacks run on the
// dispatcher thread that runs the worker.
struct Streaming {
  unsigned sender;
  std::uint32_t serial;
  // The reply code each streamed item goes out under, taken from the kind's itemReply; the final
  // reply uses finalReply instead.
  std::uint32_t itemCode;
};
// Per thread, so dispatcher threads running workers at once each see their own request; it is null
// outside stream(), and the callbacks then send nothing but still return 1.
thread_local const Streaming* gCurrentStream = nullptr;

// Sends the whole PRTINFO record as one item, or an empty item when the worker passes null; it
// returns 1 in every case.
uint16_t streamPrinter(const PRTINFO* info) {
  if (const Streaming* s = gCurrentStream) {
    if (info)
      writeReply(s->sender, s->serial, s->itemCode,
                 std::span(reinterpret_cast<const std::uint8_t*>(info), sizeof *info));
    else
      writeReply(s->sender, s->serial, s->itemCode, {});
  }
  return 1;
}

// A null item goes out as an empty item even when length is nonzero.
std::int32_t streamNetItem(const void* item, std::uint16_t length) {
  if (const Streaming* s = gCurrentStream)
    writeReply(s->sender, s->serial, s->itemCode,
               std::span(static_cast<const std::uint8_t*>(item), item ? length : 0));
  return 1;
}

// One request as its handler sees it: the data unpacked by the protocol.
struct Request {
  // Only references: a Request is a temporary built in dispatchRequest and lives for one handler
  // call.
  const Mail& mail;
  unsigned sender;
  const RequestKind& kind;
  const UnpackedRequest& data;

  // Uses the mail's serial so the client can match the final reply to its request.
  void reply(std::string_view bytes) const {
    writeReply(sender, mail.header.serial, kind.finalReply, asBytes(bytes));
  }
};

// Runs the request's worker and answers it; false when the data, though of
// the right shape, cannot be taken (the protocol has checked the shape).
using Handler = bool (*)(const Request&);

// Every reply but the version records starts with the worker's result.
ByteWriter withResult(std::int32_t result) {
  ByteWriter w;
  // The signed result keeps its bit pattern in the unsigned field, so -18 is written as
  // 0xFFFFFFEE.
  w.le32(static_cast<std::uint32_t>(result));
  return w;
}

std::string_view chars(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

std::string resultOnly(std::int32_t result) {
  return withResult(result).take();
}

// Items go out as the worker reports them; the final reply follows.
template <typename Run>
void stream(const Request& r, Run run) {
  // s lives on this frame, so the pointer to it is cleared right after run() and before the final
  // reply.
  const Streaming s{r.sender, r.mail.header.serial, r.kind.itemReply};
  gCurrentStream = &s;
  const std::int32_t result = run();
  gCurrentStream = nullptr;
  r.reply(resultOnly(result));
}

// A buffer the primary holds for a reply, bounded; empty when it cannot be had.
std::optional<Bytes> replyBuffer(std::uint32_t size) {
  // A failed allocation yields nullopt; the handlers then answer BCE_ERR_NO_MEMORY rather than
  // refusing the request.
  try {
    return Bytes(std::min(size, kMaxReplyBuffer));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

bool onRegister(const Request& r) {
  const auto req = r.data.as<BCEREQ_APPID>();
  // appId 0 counts as malformed; dispatchRequest traces it but sends no error reply for a
  // registration.
  if (req.appId == 0) return false;
  // Returning true keeps dispatchRequest from tracing this as malformed; with no reply mailslot
  // there is nothing to answer on.
  if (!registerWorker(req.appId)) return true;  // nobody to answer: the client times out
  // The dispatcher is started once the registration is made and before the empty reply tells the
  // client it is registered.
  startDispatcher();
  r.reply({});
  return true;
}

bool onUnregister(const Request& r) {
  const auto req = r.data.as<BCEREQ_APPID>();
  if (req.appId == 0) return false;
  // Unregistration sends no reply.
  unregisterWorker(req.appId);
  return true;
}

bool onEnumPrinters(const Request& r) {
  const auto req = r.data.as<BCEREQ_ENUMPRINTERS>();
  stream(r, [&] { return workers().enumPrinters(req.appId, req.netMask, &streamPrinter); });
  return true;
}

bool onEnumSpecific(const Request& r) {
  const auto req = r.data.as<BCEREQ_ENUMSPECIFIC>();
  stream(r, [&] { return workers().enumSpecific(req.appId, &req.address, &streamPrinter, req.tryAll); });
  return true;
}

bool onEnumSpecificPort(const Request& r) {
  const auto req = r.data.as<BCEREQ_ENUMPORT>();
  stream(r,
         [&] { return workers().enumSpecificPort(req.appId, req.netBit, req.descriptor, &streamPrinter); });
  return true;
}

bool onNetInfoItems(const Request& r) {
  const auto req = r.data.as<BCEREQ_NETINFOITEMS>();
  // With a null buffer the items reach the client through streamNetItem; length is only passed for
  // the worker's use.
  std::uint16_t length = 0;
  stream(r, [&] {
    return workers().getNetInfo(req.handle, req.netMask, req.infoCode, nullptr, &length, &streamNetItem);
  });
  return true;
}

bool onStopTrace(const Request&) {
  workers().stopTrace();
  return true;
}

bool onStartDoc(const Request& r) {
  const auto req = r.data.as<BCEREQ_STARTDOC>();
  workers().startDoc(req.handle, req.netMask, req.jobArgument);
  return true;
}

bool onEndDoc(const Request& r) {
  const auto req = r.data.as<BCEREQ_HANDLE_NET>();
  workers().endDoc(req.handle, req.netMask);
  return true;
}

bool onStartTrace(const Request& r) {
  const auto req = r.data.as<BCEREQ_STARTTRACE>();
  const std::string name(r.data.trailing.begin(), r.data.trailing.end());
  // A name of BCE_NAME_LENGTH bytes or more would leave no room for its terminator, and an
  // embedded NUL would cut it short, so both are refused; an empty name is passed as nullptr.
  if (name.size() >= BCE_NAME_LENGTH || name.find('\0') != std::string::npos) return false;
  workers().startTrace(name.empty() ? nullptr : name.c_str(), req.level);
  return true;
}

bool onOpen(const Request& r) {
  const auto req = r.data.as<BCEREQ_OPEN>();
  r.reply(resultOnly(workers().open(req.appId, req.handle, req.mode)));
  return true;
}

bool onClose(const Request& r) {
  const auto req = r.data.as<BCEREQ_CLOSE>();
  r.reply(resultOnly(workers().close(req.appId, req.handle)));
  return true;
}

bool onCaptureAlerts(const Request& r) {
  const auto req = r.data.as<BCEREQ_CAPTURE>();
  const ALERTS alerts{req.alertMask};
  r.reply(resultOnly(workers().captureAlerts(req.appId, req.handle, &alerts, req.alertWindow, req.flag)));
  return true;
}

bool onReleaseAlerts(const Request& r) {
  const auto req = r.data.as<BCEREQ_RELEASE>();
  r.reply(resultOnly(workers().releaseAlerts(req.appId, req.handle, req.flag)));
  return true;
}

bool onVersion(const Request& r) {
  BCEVERSION v{};
  workers().getVersion(&v);
  r.reply(recordBytes(v));
  return true;
}

bool onVersionEx(const Request& r) {
  BCEVERSIONEX v{};
  workers().getVersionEx(&v);
  r.reply(recordBytes(v));
  return true;
}

bool onWrite(const Request& r) {
  const auto req = r.data.as<BCEREQ_WRITE>();
  Bytes copy(r.data.trailing.begin(), r.data.trailing.end());  // the worker may frame packets in place
  // Passed in and out: the worker's updated length goes back after the result.
  std::uint32_t length = req.length;
  const std::int32_t result =
      workers().write(req.appId, req.handle, req.netMask, copy.data(), &length, req.raw);
  r.reply(withResult(result).le32(length).take());
  return true;
}

bool onSendBidi(const Request& r) {
  const auto req = r.data.as<BCEREQ_SENDBIDI>();
  auto buffer = replyBuffer(req.replySize);
  if (!buffer) {
    r.reply(resultOnly(BCE_ERR_NO_MEMORY));
    return true;
  }
  // The worker sees the capped size, never the raw replySize.
  std::uint32_t length = static_cast<std::uint32_t>(buffer->size());
  const auto& in = r.data.trailing;
  const std::int32_t result = workers().sendBidi(req.appId, req.handle, req.netMask, req.command,
                                                 req.replySize ? buffer->data() : nullptr, &length,
                                                 in.empty() ? nullptr : in.data(), req.requestLength);
  // The worker's length can exceed the buffer; only what fits is sent.
  const std::uint32_t copied = std::min<std::uint32_t>(length, static_cast<std::uint32_t>(buffer->size()));
  // -18 carries the length the caller's buffer would need.
  const std::uint32_t told = result == BCE_ERR_REPLY_TOO_LONG ? length : copied;
  r.reply(withResult(result).le32(told).bytes(chars(buffer->data(), copied)).take());
  return true;
}

bool onPrtInfo(const Request& r) {
  const auto req = r.data.as<BCEREQ_PRTINFO>();
  PRTINFO info{};
  const std::int32_t result = workers().getPrtInfo(req.appId, req.handle, &info, req.refresh);
  r.reply(withResult(result).bytes(recordBytes(info)).take());
  return true;
}

bool onPrinterName(const Request& r) {
  const auto req = r.data.as<BCEREQ_HANDLE_NET>();
  char name[BCE_NAME_LENGTH] = {}, second[BCE_NAME_LENGTH] = {};
  const std::int32_t result = workers().getPrinterName(req.handle, req.netMask, name, second);
  // Terminates both names even if the worker filled every byte, so strlen stays inside the arrays;
  // the reply is the result, then each name as length and bytes.
  name[BCE_NAME_LENGTH - 1] = second[BCE_NAME_LENGTH - 1] = '\0';
  const auto n1 = static_cast<std::uint32_t>(std::strlen(name));
  const auto n2 = static_cast<std::uint32_t>(std::strlen(second));
  r.reply(withResult(result).le32(n1).bytes({name, n1}).le32(n2).bytes({second, n2}).take());
  return true;
}

bool onQueryAlerts(const Request& r) {
  const auto req = r.data.as<BCEREQ_QUERYALERT>();
  Bytes buffer(req.bufferLength);
  std::uint16_t length = req.bufferLength;
  const std::int32_t result = workers().queryAlerts(req.appId, req.alertKey, req.handle, req.flag,
                                                    req.bufferLength ? buffer.data() : nullptr, &length);
  // Clamped so the reply never reads past the buffer, whatever length the worker reports.
  length = std::min(length, std::uint16_t{req.bufferLength});
  r.reply(withResult(result).le16(length).bytes(chars(buffer.data(), length)).take());
  return true;
}

bool onNets(const Request& r) {
  std::uint32_t mask = 0;
  const std::int32_t result = workers().getNets(&mask);
  r.reply(withResult(result).le32(mask).take());
  return true;
}

bool onPrinterAddr(const Request& r) {
  const auto req = r.data.as<BCEREQ_HANDLE_NET>();
  NETADDRESS address{};
  const std::int32_t result = workers().getPrinterAddr(req.handle, req.netMask, &address);
  r.reply(withResult(result).bytes(recordBytes(address)).take());
  return true;
}

bool onNetInfo(const Request& r) {
  const auto req = r.data.as<BCEREQ_NETINFO>();
  // Input longer than the buffer it must be copied into is refused as malformed.
  if (req.inputLength > req.bufferLength) return false;
  Bytes buffer(req.bufferLength);
  // The input goes to the front of the buffer; the reply sends back the buffer's first length
  // bytes as the worker left them.
  std::copy(r.data.trailing.begin(), r.data.trailing.end(), buffer.begin());
  std::uint16_t length = req.bufferLength;
  const std::int32_t result =
      workers().getNetInfo(req.handle, req.netMask, req.infoCode, buffer.data(), &length, nullptr);
  length = std::min(length, std::uint16_t{req.bufferLength});
  r.reply(withResult(result).le16(length).bytes(chars(buffer.data(), length)).take());
  return true;
}

bool onSetNetInfo(const Request& r) {
  const auto req = r.data.as<BCEREQ_SETNETINFO>();
  const auto& data = r.data.trailing;
  r.reply(resultOnly(workers().setNetInfo(req.handle, req.netMask, req.infoCode,
                                          data.empty() ? nullptr : data.data(), req.length)));
  return true;
}

bool onIsAdmin(const Request& r) {
  r.reply(resultOnly(workers().isUserAdmin(0)));
  return true;
}

bool onHoldPort(const Request& r) {
  // The two names come from the unpacked request data.
  r.reply(resultOnly(workers().holdPort(r.data.names[0], r.data.names[1])));
  return true;
}

bool onDeviceControl(const Request& r) {
  const auto req = r.data.as<BCEREQ_DEVICECONTROL>();
  auto out = replyBuffer(req.outSize);
  if (!out) {
    r.reply(resultOnly(BCE_ERR_NO_MEMORY));
    return true;
  }
  const auto& in = r.data.trailing;
  std::uint32_t returned = 0;
  const std::int32_t result = workers().portDeviceControl(
      req.appId, req.handle, req.controlCode, in.empty() ? nullptr : in.data(), req.inSize,
      out->empty() ? nullptr : out->data(), static_cast<std::uint32_t>(out->size()), &returned);
  // Clamped like the others so the reply never reads past the output buffer.
  returned = std::min<std::uint32_t>(returned, static_cast<std::uint32_t>(out->size()));
  r.reply(withResult(result).le32(returned).bytes(chars(out->data(), returned)).take());
  return true;
}

struct Route {
  std::uint32_t code;
  Handler handler;
};

// Searched in order and the first match wins, so each code must appear once;
// dispatchesEveryRequest checks the table against the protocol's kinds.
constexpr Route kRoutes[] = {
    {BCE_REQ_REGISTER, onRegister},
    {BCE_REQ_UNREGISTER, onUnregister},
    {BCE_REQ_ENUM_PRINTERS, onEnumPrinters},
    {BCE_REQ_ENUM_SPECIFIC, onEnumSpecific},
    {BCE_REQ_OPEN, onOpen},
    {BCE_REQ_CLOSE, onClose},
    {BCE_REQ_CAPTURE_ALERTS, onCaptureAlerts},
    {BCE_REQ_RELEASE_ALERTS, onReleaseAlerts},
    {BCE_REQ_VERSION, onVersion},
    {BCE_REQ_WRITE, onWrite},
    {BCE_REQ_SEND_BIDI, onSendBidi},
    {BCE_REQ_PRTINFO, onPrtInfo},
    {BCE_REQ_PRINTER_NAME, onPrinterName},
    {BCE_REQ_QUERY_ALERTS, onQueryAlerts},
    {BCE_REQ_NETS, onNets},
    {BCE_REQ_PRINTER_ADDR, onPrinterAddr},
    {BCE_REQ_START_DOC, onStartDoc},
    {BCE_REQ_END_DOC, onEndDoc},
    {BCE_REQ_NET_INFO, onNetInfo},
    {BCE_REQ_SET_NET_INFO, onSetNetInfo},
    {BCE_REQ_START_TRACE, onStartTrace},
    {BCE_REQ_IS_ADMIN, onIsAdmin},
    {BCE_REQ_HOLD_PORT, onHoldPort},
    {BCE_REQ_ENUM_SPECIFIC_PORT, onEnumSpecificPort},
    {BCE_REQ_DEVICE_CONTROL, onDeviceControl},
    {BCE_REQ_VERSION_EX, onVersionEx},
    {BCE_REQ_NET_INFO_ITEMS, onNetInfoItems},
    {BCE_REQ_STOP_TRACE, onStopTrace},
};

// A linear search over the table; null for a code with no route.
Handler handlerOf(std::uint32_t code) {
  for (const Route& route : kRoutes)
    if (route.code == code) return route.handler;
  return nullptr;
}

}  // namespace

void dispatchRequest(const Mail& mail) {
  const std::uint32_t sender = mail.header.sender;
  const std::uint32_t code = mail.header.code;
  // Sender 0 and senders from BCE_MAX_APPS up have no slot to answer on, so they are dropped
  // without a reply.
  if (sender >= BCE_MAX_APPS || sender == 0) {
    bceTrace("Dropped a request of code 0x%lx from unknown sender %lu\n", static_cast<unsigned long>(code),
             static_cast<unsigned long>(sender));
    return;
  }
  // A request needs both a protocol kind, which gives its shape and reply codes, and a handler;
  // either missing drops it without a reply.
  const RequestKind* kind = requestKind(code);
  const Handler handler = handlerOf(code);
  if (!kind || !handler) {
    bceTrace("Dropped a request of unknown code 0x%lx\n", static_cast<unsigned long>(code));
    return;
  }
  // The handler runs only when the data unpacked; its false return falls through to the malformed
  // case below.
  if (const auto data = unpackRequest(*kind, mail.data, sender);
      data && handler(Request{mail, sender, *kind, *data}))
    return;
  bceTrace("Dropped a malformed request of code 0x%lx (%lu data bytes)\n", static_cast<unsigned long>(code),
           static_cast<unsigned long>(mail.data.size()));
  // Registrations get no error reply, so a rejected one times out like one without a reply
  // mailslot.
  if (kind->reply != ReplyShape::None && code != BCE_REQ_REGISTER)
    writeReply(sender, mail.header.serial, kind->finalReply, asBytes(resultOnly(BCE_ERR_BAD_REQUEST)));
}

// True only when every protocol kind has a handler and the table has exactly as many entries as
// there are kinds.
bool dispatchesEveryRequest() {
  for (const RequestKind& kind : requestKinds())
    if (!handlerOf(kind.code)) return false;
  return std::size(kRoutes) == requestKinds().size();
}

}  // namespace wf::bce
