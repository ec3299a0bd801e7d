// The client form of every export: the registration check, then the worker
// in the primary or the request to it from any other process.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string_view>

#include "broker/port_control.h"
#include "broker_state.h"
#include "mail_client.h"
#include "mail_protocol.h"
#include "npa.h"
#include "printer_list.h"
#include "trace.h"
#include "workers.h"

using wf::ByteReader;
using wf::bce::asBytes;
using wf::bce::bceTrace;
using wf::bce::copyName;
using wf::bce::Mail;
using wf::bce::ownAppId;
using wf::bce::packRequest;
using wf::bce::readRecord;
using wf::bce::readResult;
using wf::bce::registrationCheck;
using wf::bce::requestReply;
using wf::bce::requestStream;
using wf::bce::sendMail;
using wf::bce::stopEnumerationFlag;
using wf::bce::workers;

namespace {

// Requests carry ids, handles and codes in 16-bit fields, so 0x00010005 is sent as 5 and the upper
// half is dropped.
std::uint16_t low16(std::uint32_t v) {
  return static_cast<std::uint16_t>(v & 0xFFFF);
}

// Runs `direct` in the primary, `remote` elsewhere; -13 for a caller that is not registered as `appId`.
template <typename Direct, typename Remote>
std::int32_t clientCall(std::uint32_t appId, Direct direct, Remote remote) {
  // The check comes first on both paths, so an unregistered caller never reaches a worker and
  // never sends mail; the check also needs this process's slot in the shared table to still hold
  // its window.
  if (!registrationCheck(appId)) return BCE_ERR_NOT_REGISTERED;
  // Only the process whose own id is the primary's id runs the worker itself; every other
  // registered process turns the call into a request to the primary.
  if (ownAppId() == BCE_PRIMARY_APP_ID) return direct();
  return remote();
}

// Exports without an appId argument are checked against this process's own id, so they pass
// exactly when the process itself is registered.
std::uint32_t ownId() {
  return static_cast<std::uint32_t>(ownAppId());
}

// The reply's result, and a reader positioned after it; 1 for no reply or no result in it.
struct Reply {
  // Empty when no reply came; result then keeps the failure value and rest has nothing to read.
  std::optional<Mail> mail;
  std::int32_t result = BCE_FAIL;
  ByteReader rest{std::string_view()};

  explicit Reply(std::optional<Mail> m) : mail(std::move(m)) {
    if (!mail) return;
    // rest starts at the reply's first byte, and readResult consumes the result, so later reads of
    // rest see the out-fields that follow it.
    rest = ByteReader(mail->data);
    if (!readResult(rest, result)) result = BCE_FAIL;
  }
  // Out-bytes of the reply: at most `capacity`, at most what is there.
  std::uint32_t copyOut(std::uint32_t declared, void* out, std::uint32_t capacity) {
    // The copy is bounded by three limits: the length the reply declared, the caller's buffer and
    // the bytes actually left. For example, declared 200, capacity 64 and 150 remaining copies 64.
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>({declared, capacity, rest.remaining()}));
    std::string_view bytes;
    if (out && n && rest.bytes(n, bytes)) std::memcpy(out, bytes.data(), n);
    // A null out reports 0, so callers set their length to 0 and not to what the reply held.
    return out ? n : 0;
  }
};

// Sends one request and waits for its single reply; data must already hold the packed request
// record.
Reply ask(std::uint32_t code, std::string_view data) {
  return Reply(requestReply(code, asBytes(data)));
}

// Streams PRTINFO items to `proc`; a callback that asks to stop stops every process's enumeration.
std::int32_t streamPrinters(std::uint32_t code, std::string_view data, BCEENUMPROC proc) {
  // Each item mail is one printer, handed to proc as it arrives; the final mail carries the
  // result.
  auto final = requestStream(code, asBytes(data), [&](const Mail& item) {
    if (!proc) return;
    std::uint16_t go;
    // An item with no data reaches proc as a null PRTINFO.
    if (item.data.empty()) {
      go = proc(nullptr);
    } else {
      PRTINFO info{};
      // A shorter item leaves the rest of info zeroed; a longer one is cut to sizeof(PRTINFO).
      std::memcpy(&info, item.data.data(), std::min(item.data.size(), sizeof info));
      // The handle is recorded as held before the application sees it, so a later takeover numbers
      // above every handle handed out here.
      wf::bce::noteHandleHeld(info.handle);
      go = proc(&info);
    }
    // A 0 from proc only sets the shared stop flag; the stream is not ended here, and items still
    // arriving are still handed to proc.
    if (go == 0) stopEnumerationFlag().store(1);
  });
  // Without a final mail the result is the failure value.
  return Reply(std::move(final)).result;
}

}  // namespace

int32_t BceEnumPrinters(uint32_t appId, uint32_t netMask, BCEENUMPROC proc) {
  return clientCall(
      appId, [&] { return workers().enumPrinters(appId, netMask, proc); },
      [&] {
        return streamPrinters(BCE_REQ_ENUM_PRINTERS, packRequest(BCEREQ_ENUMPRINTERS{low16(appId), netMask}),
                              proc);
      });
}

int32_t BceEnumSpecific(uint32_t appId, const NETADDRESS* address, BCEENUMPROC proc, uint32_t tryAll) {
  return clientCall(
      appId, [&] { return workers().enumSpecific(appId, address, proc, tryAll); },
      [&] {
        // A null address or proc fails before any mail is sent.
        if (!address || !proc) return BCE_FAIL;
        return streamPrinters(BCE_REQ_ENUM_SPECIFIC,
                              packRequest(BCEREQ_ENUMSPECIFIC{low16(appId), *address, tryAll}), proc);
      });
}

int32_t BceEnumSpecificPort(uint32_t appId, uint32_t netBit, const void* portDescriptor, BCEENUMPROC proc) {
  return clientCall(
      appId, [&] { return workers().enumSpecificPort(appId, netBit, portDescriptor, proc); },
      [&] {
        if (!portDescriptor || !proc) return BCE_FAIL;
        BCEREQ_ENUMPORT req{low16(appId), netBit, {}};
        // Exactly BCE_PORT_DESCRIPTOR_SIZE bytes are read from portDescriptor, so the caller's
        // descriptor must be at least that long.
        std::memcpy(req.descriptor, portDescriptor, BCE_PORT_DESCRIPTOR_SIZE);
        return streamPrinters(BCE_REQ_ENUM_SPECIFIC_PORT, packRequest(req), proc);
      });
}

int32_t BceEnumQueues(uint32_t, uint32_t, void*, void*) {
  return 0;
}

int32_t BceOpen(uint32_t appId, uint32_t handle, uint32_t mode) {
  return clientCall(
      appId, [&] { return workers().open(appId, handle, mode); },
      [&] {
        // The primary's result is returned as it stands, or the failure value when no reply came.
        return ask(BCE_REQ_OPEN, packRequest(BCEREQ_OPEN{low16(appId), low16(handle), low16(mode)})).result;
      });
}

int32_t BceClose(uint32_t appId, uint32_t handle) {
  return clientCall(
      appId, [&] { return workers().close(appId, handle); },
      [&] {
        return ask(BCE_REQ_CLOSE, packRequest(BCEREQ_CLOSE{low16(appId), low16(handle)})).result;
      });
}

int32_t BceCaptureAlerts(uint32_t appId, uint32_t handle, const ALERTS* alerts, uint32_t alertWindow,
                         uint32_t flag) {
  return clientCall(
      appId, [&] { return workers().captureAlerts(appId, handle, alerts, alertWindow, flag); },
      [&] {
        // Only the mask of alerts goes into the request, 0 when alerts is null, and flag is
        // reduced to 0 or 1.
        const BCEREQ_CAPTURE req{low16(appId), low16(handle), alerts ? alerts->mask : 0, alertWindow,
                                 static_cast<std::uint8_t>(flag ? 1 : 0)};
        return ask(BCE_REQ_CAPTURE_ALERTS, packRequest(req)).result;
      });
}

int32_t BceReleaseAlerts(uint32_t appId, uint32_t handle, uint32_t flag) {
  return clientCall(
      appId, [&] { return workers().releaseAlerts(appId, handle, flag); },
      [&] {
        return ask(BCE_REQ_RELEASE_ALERTS, packRequest(BCEREQ_RELEASE{low16(appId), low16(handle), flag}))
            .result;
      });
}

namespace {
// Version replies carry the record alone, without a result.
template <typename Record>
std::int32_t askRecord(std::uint32_t code, Record* out) {
  // Version requests carry no data.
  auto reply = requestReply(code, {});
  if (!reply) return BCE_FAIL;
  // A reply of any other size is read as a reply carrying a result, so the primary's error code
  // comes back and out is left untouched.
  if (reply->data.size() != sizeof(Record)) return Reply(std::move(reply)).result;
  // A null out still answers BCE_OK once the record has arrived.
  if (out) std::memcpy(out, reply->data.data(), sizeof(Record));
  return BCE_OK;
}
}  // namespace

int32_t BceGetVersion(BCEVERSION* version) {
  return clientCall(
      ownId(), [&] { return workers().getVersion(version); },
      [&] { return askRecord(BCE_REQ_VERSION, version); });
}

int32_t BceGetVersionEx(BCEVERSIONEX* version) {
  return clientCall(
      ownId(), [&] { return workers().getVersionEx(version); },
      [&] { return askRecord(BCE_REQ_VERSION_EX, version); });
}

int32_t BceWrite(uint32_t appId, uint32_t handle, uint32_t netMask, void* data, uint32_t* length,
                 uint32_t raw) {
  return clientCall(
      appId, [&] { return workers().write(appId, handle, netMask, data, length, raw); },
      [&] {
        // With data or length null, n is 0 and no payload is sent.
        const std::uint32_t n = data && length ? *length : 0;
        const BCEREQ_WRITE req{low16(appId), low16(handle), netMask, raw, n};
        Reply reply = ask(BCE_REQ_WRITE, packRequest(req, {static_cast<const char*>(data), n}));
        std::uint32_t written = 0;
        // The written count follows the result in the reply; if it is missing it reads as 0.
        if (!reply.rest.le32(written)) written = 0;
        // The count is capped at n, so length never grows past what was sent. For example, 100
        // sent and 120 claimed gives 100.
        if (length) *length = std::min(written, n);
        return reply.result;
      });
}

namespace {
// The worker's own length stands with its result; only the failures before
// it (bad data, capture codes, no registration) clear the length here.
std::int32_t sendBidiChecked(uint32_t appId, uint32_t handle, uint32_t netMask, uint32_t code, void* reply,
                             uint32_t* replyLength, const void* request, uint32_t requestLength) {
  // Clears the reply length before returning a failure found in this function.
  auto early = [&](std::int32_t rc) {
    if (replyLength) *replyLength = 0;
    return rc;
  };
  // A nonzero length with no request is refused before any other check.
  if (requestLength && !request) return early(BCE_ERR_BAD_REQUEST);
  // For PJL codes the request is text, so its length is cut at the first NUL. A buffer holding
  // three characters and then a NUL, passed with length 8, sends 3 bytes.
  if (code >= wf::protocol::request::kFirstPjl && code <= wf::protocol::request::kLastPjl)
    requestLength =
        request ? static_cast<uint32_t>(strnlen(static_cast<const char*>(request), requestLength)) : 0;
  // The capture commands are the broker's own.
  if (wf::bce::npa::isCaptureCommand(code)) return early(BCE_ERR_BAD_REQUEST);
  // This is checked here as well as in clientCall so that this failure also clears the reply
  // length.
  if (!registrationCheck(appId)) return early(BCE_ERR_NOT_REGISTERED);
  return clientCall(
      appId,
      [&] {
        return workers().sendBidi(appId, handle, netMask, code, reply, replyLength, request, requestLength);
      },
      [&] {
        // capacity is 0 unless both a buffer and its length are given; it goes into the request
        // and bounds the copy.
        const std::uint32_t capacity = reply && replyLength ? *replyLength : 0;
        if (replyLength && !reply) *replyLength = 0;
        // The request length travels in a 16-bit field, so longer requests are refused rather than
        // cut.
        if (requestLength > 0xFFFF || (requestLength && !request)) {
          if (replyLength) *replyLength = 0;
          return BCE_ERR_BAD_REQUEST;
        }
        const BCEREQ_SENDBIDI req{low16(appId), low16(handle), netMask,
                                  low16(code),  capacity,      static_cast<std::uint16_t>(requestLength)};
        Reply answer =
            ask(BCE_REQ_SEND_BIDI, packRequest(req, {static_cast<const char*>(request), requestLength}));
        std::uint32_t declared = 0;
        if (!answer.rest.le32(declared)) declared = 0;
        // Bounded by declared, capacity and the bytes present. copied is what the caller learns
        // for every result except the too-long code.
        const std::uint32_t copied = answer.copyOut(declared, reply, capacity);
        // A cached summary too long for the buffer tells the length it needs.
        if (replyLength) *replyLength = answer.result == BCE_ERR_REPLY_TOO_LONG ? declared : copied;
        return answer.result;
      });
}
}  // namespace

int32_t BceSendBidi(uint32_t appId, uint32_t handle, uint32_t netMask, uint32_t code, void* reply,
                    uint32_t* replyLength, const void* request, uint32_t requestLength) {
  // Entry, exit and any failure are traced with the code and the handle's low 16 bits; every check
  // runs inside sendBidiChecked, so each path is traced.
  bceTrace("\nEntering BceSendBidi(0x%02x), printer=%d\n", code, static_cast<int>(handle & 0xFFFF));
  const std::int32_t rc =
      sendBidiChecked(appId, handle, netMask, code, reply, replyLength, request, requestLength);
  bceTrace("\nLeaving BceSendBidi(0x%02x), printer=%d, rc = %d\n", code, static_cast<int>(handle & 0xFFFF),
           rc);
  if (rc != BCE_OK)
    bceTrace("\n**FAILING** BceSendBidi(0x%02x), printer=%d, rc = %d\n", code,
             static_cast<int>(handle & 0xFFFF), rc);
  return rc;
}

int32_t BceGetPrtInfo(uint32_t handle, PRTINFO* info, uint32_t refresh) {
  // Taken once, so the check and the request use the same id.
  const std::uint32_t id = ownId();
  return clientCall(
      id, [&] { return workers().getPrtInfo(id, handle, info, refresh); },
      [&] {
        // A null info fails with its own code before any mail is sent.
        if (!info) return BCE_ERR_PRTINFO_NOT_WRITABLE;
        Reply reply = ask(BCE_REQ_PRTINFO, packRequest(BCEREQ_PRTINFO{low16(id), low16(handle), refresh}));
        // On success a full PRTINFO must follow the result; a reply too short for one becomes a
        // failure.
        if (reply.result == BCE_OK && !readRecord(reply.rest, *info)) return BCE_FAIL;
        return reply.result;
      });
}

int32_t BceGetPrinterName(uint32_t handle, uint32_t netBit, char* name, char* secondName) {
  return clientCall(
      ownId(), [&] { return workers().getPrinterName(handle, netBit, name, secondName); },
      [&] {
        Reply reply = ask(BCE_REQ_PRINTER_NAME, packRequest(BCEREQ_HANDLE_NET{low16(handle), netBit}));
        // Both names are read in order from the reply, each as a 32-bit length followed by its
        // bytes.
        for (char* out : {name, secondName}) {
          char text[BCE_NAME_LENGTH] = {};
          std::uint32_t n = 0;
          // At most BCE_NAME_LENGTH - 1 bytes land in the zeroed text, so its last byte keeps each
          // name terminated.
          if (reply.rest.le32(n)) reply.copyOut(n, text, BCE_NAME_LENGTH - 1);
          // Without a reply the caller's buffers stay as they were. With one, all BCE_NAME_LENGTH
          // bytes are written, zero-padded, even when a name was missing.
          if (out && reply.mail) std::memcpy(out, text, BCE_NAME_LENGTH);
        }
        return reply.result;
      });
}

int32_t BceQueryAlerts(uint32_t appId, uint32_t alertKey, uint32_t handle, uint32_t flag, void* buffer,
                       uint16_t* length) {
  return clientCall(
      appId, [&] { return workers().queryAlerts(appId, alertKey, handle, flag, buffer, length); },
      [&] {
        // Capacity is 16-bit here, and 0 when buffer or length is null.
        const std::uint16_t capacity = buffer && length ? *length : 0;
        const BCEREQ_QUERYALERT req{low16(appId), low16(alertKey), low16(handle), flag, capacity};
        Reply reply = ask(BCE_REQ_QUERY_ALERTS, packRequest(req));
        std::uint16_t declared = 0;
        // Here the declared length is 16-bit, unlike the 32-bit lengths of the bidi and
        // device-control replies.
        if (!reply.rest.le16(declared)) declared = 0;
        const std::uint32_t copied = reply.copyOut(declared, buffer, capacity);
        // length always receives the copied count, which is 0 when no reply came.
        if (length) *length = static_cast<std::uint16_t>(copied);
        return reply.result;
      });
}

int32_t BceIsUserAdmin(uint32_t unused) {
  return clientCall(
      ownId(), [&] { return workers().isUserAdmin(unused); },
      [&] { return ask(BCE_REQ_IS_ADMIN, {}).result; });
}

int32_t BceIsUserQueueAdmin(uint32_t, uint32_t) {
  return 0;
}

int32_t BceGetPrinterAddr(uint32_t handle, uint32_t netMask, NETADDRESS* address) {
  return clientCall(
      ownId(), [&] { return workers().getPrinterAddr(handle, netMask, address); },
      [&] {
        Reply reply = ask(BCE_REQ_PRINTER_ADDR, packRequest(BCEREQ_HANDLE_NET{low16(handle), netMask}));
        NETADDRESS got{};
        // address is written only when a full NETADDRESS follows the result; the result is
        // returned either way.
        if (readRecord(reply.rest, got) && address) *address = got;
        return reply.result;
      });
}

int32_t BceGetNets(uint32_t* netMask) {
  return clientCall(
      ownId(), [&] { return workers().getNets(netMask); },
      [&] {
        Reply reply = ask(BCE_REQ_NETS, {});
        std::uint32_t mask = 0;
        // The mask is written only when the reply holds one; otherwise netMask is untouched.
        if (reply.rest.le32(mask) && netMask) *netMask = mask;
        return reply.result;
      });
}

int32_t BceGetNetInfo(uint32_t handle, uint32_t netMask, uint32_t infoCode, void* buffer, uint16_t* length,
                      BCENETITEMPROC itemProc) {
  return clientCall(
      ownId(), [&] { return workers().getNetInfo(handle, netMask, infoCode, buffer, length, itemProc); },
      [&] {
        // With an item callback, the information streams as separate items instead of filling
        // buffer.
        if (itemProc) {
          auto final = requestStream(
              BCE_REQ_NET_INFO_ITEMS,
              asBytes(packRequest(BCEREQ_NETINFOITEMS{low16(handle), netMask, low16(infoCode)})),
              [&](const Mail& item) {
                // Items are cut to 65535 bytes, and an empty item reaches itemProc as a null
                // pointer with length 0.
                const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(item.data.size(), 0xFFFF));
                itemProc(n ? item.data.data() : nullptr, n);
              });
          return Reply(std::move(final)).result;
        }
        const std::uint16_t capacity = buffer && length ? *length : 0;
        const BCEREQ_NETINFO req{low16(handle), netMask, low16(infoCode), capacity, capacity};
        // The buffer's current capacity bytes go along with the request, so whatever it holds
        // travels as input.
        Reply reply = ask(BCE_REQ_NET_INFO, packRequest(req, {static_cast<const char*>(buffer), capacity}));
        std::uint16_t declared = 0;
        if (!reply.rest.le16(declared)) declared = 0;
        const std::uint32_t copied = reply.copyOut(declared, buffer, capacity);
        // Unlike the alert query, length is left untouched when no reply came.
        if (length && reply.mail) *length = static_cast<std::uint16_t>(copied);
        return reply.result;
      });
}

int32_t BceSetNetInfo(uint32_t handle, uint32_t netMask, uint32_t infoCode, const void* buffer,
                      uint16_t length) {
  return clientCall(
      ownId(), [&] { return workers().setNetInfo(handle, netMask, infoCode, buffer, length); },
      [&] {
        // A null buffer sends no payload, whatever length says.
        const std::uint16_t n = buffer ? length : 0;
        const BCEREQ_SETNETINFO req{low16(handle), netMask, low16(infoCode), n};
        return ask(BCE_REQ_SET_NET_INFO, packRequest(req, {static_cast<const char*>(buffer), n})).result;
      });
}

int32_t BceStartTrace(const char* fileName, uint32_t level) {
  return clientCall(
      ownId(), [&] { return workers().startTrace(fileName, level); },
      [&] {
        // A longer name is cut to its field: the call always answers 0.
        char field[BCE_NAME_LENGTH];
        // The field is read back as a C string, so the name's own length, not the field's size,
        // goes into the request.
        copyName(field, fileName);
        const std::string_view name = field;
        const BCEREQ_STARTTRACE req{level, static_cast<std::uint16_t>(name.size())};
        // sendMail's outcome is not looked at and no reply is awaited.
        sendMail(BCE_REQ_START_TRACE, asBytes(packRequest(req, name)));
        return BCE_OK;
      });
}

int32_t BceStopTrace(void) {
  return clientCall(
      ownId(), [&] { return workers().stopTrace(); },
      [&] {
        // As with starting, no reply is awaited and sendMail's outcome is ignored.
        sendMail(BCE_REQ_STOP_TRACE, {});
        return BCE_OK;
      });
}

int32_t BceStartDoc(uint32_t handle, uint32_t netMask, uint32_t jobArgument) {
  return clientCall(
      ownId(), [&] { return workers().startDoc(handle, netMask, jobArgument); },
      [&] {
        const BCEREQ_STARTDOC req{low16(handle), netMask, low16(jobArgument)};
        // No reply is awaited, so BCE_OK only means the mail was sent, not that the document
        // started.
        return sendMail(BCE_REQ_START_DOC, asBytes(packRequest(req))) ? BCE_OK : BCE_FAIL;
      });
}

int32_t BceEndDoc(uint32_t handle, uint32_t netMask) {
  return clientCall(
      ownId(), [&] { return workers().endDoc(handle, netMask); },
      [&] {
        return sendMail(BCE_REQ_END_DOC, asBytes(packRequest(BCEREQ_HANDLE_NET{low16(handle), netMask})))
                   ? BCE_OK
                   : BCE_FAIL;
      });
}

namespace wf::bce {

std::int32_t requestHoldPort(std::string_view portName, std::string_view printerName) {
  return clientCall(
      ownId(), [&] { return workers().holdPort(portName, printerName); },
      [&] {
        // Names of BCE_NAME_LENGTH characters or more are refused before any mail is sent.
        if (portName.size() >= BCE_NAME_LENGTH || printerName.size() >= BCE_NAME_LENGTH)
          return BCE_ERR_BAD_REQUEST;
        return ask(BCE_REQ_HOLD_PORT, packNames(portName, printerName)).result;
      });
}

std::int32_t requestPortDeviceControl(std::uint32_t appId, std::uint32_t handle, std::uint32_t controlCode,
                                      const void* in, std::uint32_t inSize, void* out, std::uint32_t outSize,
                                      std::uint32_t* returned) {
  return clientCall(
      appId,
      [&] {
        return workers().portDeviceControl(appId, handle, controlCode, in, inSize, out, outSize, returned);
      },
      [&] {
        // A nonzero inSize with a null in is refused; otherwise inSize bytes of in go with the
        // request.
        if (inSize && !in) return BCE_ERR_BAD_REQUEST;
        // A null out makes capacity 0, so nothing is copied and returned gets 0.
        const std::uint32_t capacity = out ? outSize : 0;
        const BCEREQ_DEVICECONTROL req{low16(appId), low16(handle), controlCode, inSize, capacity};
        Reply reply = ask(BCE_REQ_DEVICE_CONTROL, packRequest(req, {static_cast<const char*>(in), inSize}));
        std::uint32_t declared = 0;
        if (!reply.rest.le32(declared)) declared = 0;
        const std::uint32_t copied = reply.copyOut(declared, out, capacity);
        // returned gets the bytes actually copied, bounded by outSize even when the reply declared
        // more.
        if (returned) *returned = copied;
        return reply.result;
      });
}

}  // namespace wf::bce
