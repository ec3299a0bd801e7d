// A print job on an adapter port: the port captured, the job opened and
// described, data in packets of the largest size with one outstanding, then
// ended and released. Every wait on the adapter gives up after two minutes,
// so a silent adapter cannot hold later jobs.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "coripx_transport.h"
#include "platform/byte_codec.h"
#include "platform/clock.h"
#include "platform/sync_guard.h"
#include "protocol/adapter_layout.h"

namespace wf::coripx {
namespace {

namespace jobwire = ::wf::adapter::coripx;
// Passed through scaled() before it meets the steady clock, so a test's time scale shortens this
// bound like every other wait.
constexpr std::uint32_t kJobGiveUpMs = 120'000;
constexpr std::uint32_t kStartDocPollMs = 500, kCaptureRetryMs = 100;
// settleDataPacket doubles the resend wait from 1500: 3000, 6000 ... 96000, and the next, 192000,
// reaches the bound and ends it.
constexpr std::uint32_t kWriteAckWaitMs = 1000, kEndAckWaitMs = 1500, kFirstResendWaitMs = 1500;
constexpr std::uint32_t kJobReplyRoom = 256, kEndReplyRoom = 512;
// Each job text is kept to this many characters: the four with their
// "XX:" and ";" stay within the texts' one-byte length.
constexpr std::size_t kJobTextLimit = 59;

// Bodies sent as job data under fresh data numbers for a kind-form (NpaJob) job: the first by
// openJob, the second by endDoc, and endDoc sends it only when the adapter is not an LpaAdapter.
const std::uint8_t kNpaJobStart1[] = {0xA5, 0x00, 0x07, 0x40, 0xE0, 0xEB, 0x01, 0x00, 0xC9, 0x00};
const std::uint8_t kNpaJobEnd[] = {0xA5, 0x00, 0x06, 0x40, 0x05, 0x01, 0x00, 0x00, 0x00};
constexpr char kJobStart2Text[] = "UR:DBC;";

bool pastGiveUp(std::chrono::steady_clock::time_point started) {
  return std::chrono::steady_clock::now() - started >= scaled(kJobGiveUpMs);
}

// System milliseconds left of the two minutes from `started` (0 when past).
std::uint32_t giveUpLeft(std::chrono::steady_clock::time_point started) {
  const auto left = started + scaled(kJobGiveUpMs) - std::chrono::steady_clock::now();
  // Dividing by scaled(1) gives the unscaled milliseconds the waits take; the one-nanosecond floor
  // keeps the divisor nonzero when time is scaled far down.
  const auto unit = std::max<std::chrono::steady_clock::duration>(scaled(1), std::chrono::nanoseconds(1));
  return left.count() > 0 ? static_cast<std::uint32_t>(left / unit) : 0;
}

// The NUL-terminated text at `offset` of an IPXJOBINFO block, within its
// Size; empty when it is outside the block or not terminated there.
std::string jobText(const std::uint8_t* block, std::uint16_t size, std::size_t field) {
  // Size and the offsets at 2, 6, 10 and 14 need 18 bytes.
  if (size < 18) return {};
  const std::uint32_t offset = loadLe32(block + field);
  if (offset >= size) return {};
  const auto* start = reinterpret_cast<const char*>(block + offset);
  // The search covers only the Size - offset bytes left: Size 40 and offset 30 allow ten.
  const void* end = std::memchr(start, 0, size - offset);
  if (!end) return {};
  std::string text(start, static_cast<const char*>(end));
  if (text.size() > kJobTextLimit) text.resize(kJobTextLimit);
  return text;
}

std::uint8_t dataFormByte(const IPXPORT& port, bool kindForm) {
  return kindForm ? dataForm(kindFormByte(port)) : portFormByte(port);
}

Bytes jobPacket(std::uint8_t function, std::uint8_t portByte, std::uint8_t number, const std::uint8_t* body,
                std::size_t size) {
  Bytes p = headerWith(function, portByte, number);
  p.insert(p.end(), body, body + size);
  return p;
}

}  // namespace

// Returns 0 when the adapter accepts, 1 when the request goes unacknowledged or unanswered
// (clearing Captured), and 5 for any other reply, which jobWrite and endDoc retry every 100 ms
// within the bound.
int CorIpx::CapturePort(IPXPORT& port, bool capture) {
  const std::uint8_t number = nextPacketNumber(port.RequestNumber);
  Bytes p = headerWith(jobwire::kFnControl, portFormByte(port), number);
  p.resize(jobwire::kControlPacket, 0);
  putTag(p.data() + jobwire::kTag, jobwire::kTagControl);
  p[31] = jobwire::kControlCommand0;
  p[32] = jobwire::kControlCapture;
  // A family base plus the port number: 0x10 for an LpaAdapter, 0x20 for PortKind 0x0101, else
  // 0x30, so port 2 on any other port gives 0x32.
  const std::uint8_t form = port.LpaAdapter ? 0x10 : port.PortKind == 0x0101 ? 0x20 : 0x30;
  p[33] = static_cast<std::uint8_t>(port.PortNumber + form);
  p[34] = capture ? 1 : 0;
  if (SendAcknowledged(port, p.data(), p.size(), false) != 0) {
    log_.write("CaptureorReleasePort no ack");
    port.Captured = 0;
    return 1;
  }
  std::uint8_t answer[255];
  std::uint32_t length = sizeof answer, tag = 0;
  if (WaitTaggedReply(port, answer, length, jobwire::kTagControlAccept, jobwire::kTagControlReject, tag,
                      number) == kReplySilent) {
    port.Captured = 0;
    log_.write("CaptureorRelease - no response");
    return 1;
  }
  // Status 1, the accept tag, is the only case where Captured follows the request; any other
  // status leaves it as it was.
  if (tag == 1) {
    port.Captured = capture ? 1 : 0;
    return 0;
  }
  return 5;
}

// Serialized by startDocMutex_, this polls every 500 ms until the port is neither captured nor in
// a job, then keeps the job texts for openJob. After two minutes it returns without marking a job.
void CorIpx::startDoc(std::uint16_t id, const std::uint8_t* jobInfo) {
  std::lock_guard g(startDocMutex_);
  log_.write("Start Doc");
  IPXPORT* port = FindPortById(id);
  if (!port) return;
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    {
      // JobLock is let go before the sleep so endDoc can finish in the meantime.
      const HeldSyncUnit held(port->JobLock, SyncKind::Semaphore);
      if (!port->Captured && !port->InJob) {
        // Without a block the texts stay as they are; endDoc empties them at each job's end.
        if (jobInfo) {
          const std::uint16_t size = loadLe16(jobInfo);
          port->HostText = jobText(jobInfo, size, 2);
          port->UserText = jobText(jobInfo, size, 6);
          port->QueueText = jobText(jobInfo, size, 10);
          port->JobText = jobText(jobInfo, size, 14);
        }
        // FirstWrite makes the first jobWrite capture the port and open the job.
        port->FirstWrite = 1;
        port->InJob = 1;
        log_.write("StartDoc finished");
        return;
      }
    }
    if (pastGiveUp(started)) {
      log_.write("Start Doc: port %d stayed busy; job not started", id);
      return;
    }
    sleepFor(kStartDocPollMs);
  }
}

// Returns false only when the open goes unacknowledged; the later sends and replies are not
// checked. `data` and `length` are the first write's and supply one byte of the second start body.
bool CorIpx::openJob(IPXPORT& port, bool kindForm, const std::uint8_t* data, std::uint32_t length) {
  // Only the back-channel reader moves pieces into port.BackChannel, so it must be running before
  // TakeBackChannelData below.
  startBackChannel(port);
  // The open and the job-info packet share this number, and the job-info reply is matched by it.
  const std::uint8_t number = nextPacketNumber(port.DataNumber);
  port.NpaJob = kindForm ? 1 : 0;
  Bytes open = headerWith(jobwire::kFnOpenJob, dataFormByte(port, kindForm), number);
  if (SendAcknowledged(port, open.data(), open.size(), true) != 0) {
    log_.write("CorLink Open Failed");
    return false;
  }
  port.FirstWrite = 0;

  Bytes info = headerWith(jobwire::kFnJobInfo, portFormByte(port), number);
  info.resize(jobwire::kData, 0);
  putTag(info.data() + jobwire::kTag, jobwire::kTagJobInfo);
  // Host, a fixed system name, job, user and queue, each NUL-terminated; an empty text goes as one
  // space.
  const std::string* const described[] = {&port.HostText, nullptr, &port.JobText, &port.UserText,
                                          &port.QueueText};
  for (const std::string* text : described) {
    const std::string field = !text ? "Windows 95" : text->empty() ? " " : *text;
    info.insert(info.end(), field.begin(), field.end());
    info.push_back(0);
  }
  storeLe16(info.data() + jobwire::kLength, static_cast<std::uint16_t>(info.size() - jobwire::kData));
  SendAcknowledged(port, info.data(), info.size(), true);
  std::uint8_t answer[kJobReplyRoom];
  std::uint32_t room = sizeof answer, tag = 0;
  WaitTaggedReply(port, answer, room, jobwire::kTagJobInfoAccept, jobwire::kTagJobInfoReject, tag, number);

  if (!port.NpaJob) return true;
  const std::uint8_t npaForm = dataForm(kindFormByte(port));
  Bytes start1 = jobPacket(jobwire::kFnJobData, npaForm, nextPacketNumber(port.DataNumber), kNpaJobStart1,
                           sizeof kNpaJobStart1);
  SendAcknowledged(port, start1.data(), start1.size(), true);
  if (port.LpaAdapter) return true;

  // Byte 6 copies byte 4 of the first write if it has more than four bytes, else 0.
  const std::uint8_t start2Body[] = {
      0xA5, 0x00, 0x0E, 0x50, 0xE0, 0x30, length > 4 ? data[4] : std::uint8_t{0}, 0x00, 0x00, 0x07};
  Bytes start2 = jobPacket(jobwire::kFnJobData, npaForm, nextPacketNumber(port.DataNumber), start2Body,
                           sizeof start2Body);
  start2.insert(start2.end(), kJobStart2Text, kJobStart2Text + std::strlen(kJobStart2Text));
  SendAcknowledged(port, start2.data(), start2.size(), true);
  std::uint8_t back[64] = {};
  std::uint32_t backLength = sizeof back;
  // Whatever has already arrived is used, without waiting; at least 9 bytes are needed for back[7]
  // and back[8], and zeros go in otherwise.
  const bool answered =
      TakeBackChannelData(port, jobwire::kBackChannelKey, backLength, back) == 0 && backLength >= 9;

  // Empty texts are skipped: host PC1 and job report give "HT:PC1;JN:report;", 17 bytes, a count
  // that goes in the last header byte.
  std::string texts;
  const std::pair<const char*, const std::string*> fields[] = {
      {"HT:", &port.HostText}, {"UR:", &port.UserText}, {"JN:", &port.JobText}, {"QU:", &port.QueueText}};
  for (const auto& [label, text] : fields)
    if (!text->empty()) texts += label + *text + ";";
  Bytes packet = headerWith(jobwire::kFnJobData, npaForm, nextPacketNumber(port.DataNumber));
  packet.insert(packet.end(),
                {0xA5, 0, 0, 0x40, 0xE0, 0x02, answered ? back[7] : std::uint8_t{0},
                 answered ? back[8] : std::uint8_t{0}, static_cast<std::uint8_t>(texts.size())});
  packet.insert(packet.end(), texts.begin(), texts.end());
  // The big-endian length after the 0xA5 counts what follows it: the 13 are the 10-byte header,
  // that byte and the field's two.
  storeBe16(packet.data() + jobwire::kHeader + 1, static_cast<std::uint16_t>(packet.size() - 13));
  SendAcknowledged(port, packet.data(), packet.size(), true);
  return true;
}

// Waits for the acknowledgement of the data packet outstanding, resending it
// on loss or silence with doubling time-outs; false when it never came.
bool CorIpx::settleDataPacket(IPXPORT& port, std::uint32_t firstWait, bool atEnd,
                              std::chrono::steady_clock::time_point started) {
  std::uint8_t* bytes = port.DataBuffer.data();
  // A signal with DataLost set is handled like silence and leads to a resend.
  const std::uint32_t first = waitForObject(port.JobAckSem, firstWait);
  if (first == kWaitObject0 && !port.DataLost) return true;
  if (first != kWaitObject0 && first != kWaitTimeout) return false;
  if (atEnd)
    log_.write("Data loss in enddoc");
  else
    log_.write("Data lost flag detected; resending data for %d.", bytes[jobwire::kNumber]);
  bytes[jobwire::kKind] |= jobwire::kResent;
  std::uint32_t timeout = kFirstResendWaitMs;
  for (;;) {
    if (sendJobPacket(port, bytes, port.DataLength) != port.DataLength) log_.write("Error in resending data");
    const std::uint32_t r = waitForObject(port.JobAckSem, std::min(timeout, giveUpLeft(started)));
    if (r == kWaitObject0 && !port.DataLost) return true;
    if (r != kWaitObject0 && r != kWaitTimeout) return false;
    // Silence, or a loss in mid-job, doubles the wait; a loss at the end sleeps 1.5 s and keeps
    // the wait as it is.
    if (r == kWaitTimeout || !atEnd)
      timeout *= 2;
    else
      sleepFor(kEndAckWaitMs);
    if (timeout >= kJobGiveUpMs || pastGiveUp(started)) {
      if (!atEnd) log_.write("Timeout while sending data");
      return false;
    }
  }
}

// Packets of maxPacket() bytes, header included, are filled from the caller's bytes and sent when
// full. Each is settled before the next is filled, so at most one is outstanding, and a partial
// packet waits for the next call or endDoc. Returns `length`, or 0 on failure; `status` must not
// be null.
std::int32_t CorIpx::jobWrite(std::uint16_t id, const std::uint8_t* data, std::uint32_t length,
                              std::uint16_t* status) {
  IPXPORT* port = FindPortById(id);
  if (!port) return 0;
  {
    const HeldSyncUnit held(port->JobLock, SyncKind::Semaphore);
    if (!port->InJob) {
      log_.write("Job Flag not set");
      return 0;
    }
  }
  if (!data && length) return 0;
  const bool kindForm = (*status & 0xFF) >= 0x80;
  // A rejected capture is asked again every 100 ms for up to two minutes; no ack or no reply fails
  // at once.
  if (port->FirstWrite && !port->Captured) {
    log_.write("Received First NetWrite for new job");
    const auto started = std::chrono::steady_clock::now();
    int captured = CapturePort(*port, true);
    while (captured == 5 && !pastGiveUp(started)) {
      sleepFor(kCaptureRetryMs);
      captured = CapturePort(*port, true);
    }
    if (captured != 0) {
      log_.write("Couldn't capture port");
      return 0;
    }
    if (!openJob(*port, kindForm, data, length)) return 0;
  }

  const std::uint32_t packetSize = maxPacket();
  std::uint32_t taken = 0;
  while (taken < length) {
    // The packet is dropped whatever the outcome, so a failure loses its bytes.
    if (!port->DataBuffer.empty() && port->DataSent) {
      const bool acknowledged =
          settleDataPacket(*port, kWriteAckWaitMs, false, std::chrono::steady_clock::now());
      port->DataBuffer.clear();
      port->DataLength = 0;
      port->DataSent = 0;
      if (!acknowledged) {
        *status = NET_STATUS_UNREADABLE;
        log_.write("I'm gonna return a failure now....");
        // Bytes of this call may be in the packet that was lost: none count as taken.
        return 0;
      }
    }
    if (port->DataBuffer.empty()) {
      port->DataBuffer.assign(packetSize, 0);
      const Bytes header =
          headerWith(jobwire::kFnJobData, dataFormByte(*port, kindForm), nextPacketNumber(port->DataNumber));
      std::copy(header.begin(), header.end(), port->DataBuffer.begin());
      port->DataLength = jobwire::kHeader;
    }
    // With packetSize 446 and 1000 bytes: 436 fill and send the first packet, 436 fill the second
    // once the first settles, and 128 stay buffered.
    const std::uint32_t n = std::min(packetSize - port->DataLength, length - taken);
    std::memcpy(port->DataBuffer.data() + port->DataLength, data + taken, n);
    port->DataLength = static_cast<std::uint16_t>(port->DataLength + n);
    taken += n;
    if (port->DataLength == packetSize) {
      bool sliced = false;
      if (!sendJobPacket(*port, port->DataBuffer.data(), port->DataLength, &sliced)) {
        port->DataBuffer.clear();
        port->DataLength = 0;
        log_.write("Failure to send a real data packet");
        return 0;
      }
      port->DataSent = 1;
      if (sliced) {  // every slice was acknowledged on the way
        port->DataBuffer.clear();
        port->DataLength = 0;
        port->DataSent = 0;
      }
    }
  }
  *status = NET_STATUS_COMPLETE;
  return static_cast<std::int32_t>(length);
}

// Serialized by endDocMutex_; a port that is not in a job only has its texts cleared.
void CorIpx::endDoc(std::uint16_t id) {
  std::lock_guard g(endDocMutex_);
  IPXPORT* port = FindPortById(id);
  if (!port) return;
  port->HostText.clear();
  port->UserText.clear();
  port->QueueText.clear();
  port->JobText.clear();
  log_.write("End Doc");
  // One bound for the leftover, the last packet and the end of the job.
  const auto started = std::chrono::steady_clock::now();
  if (port->InJob) {
    // Retried every 100 ms until the packet goes whole or in acknowledged slices, or the bound
    // passes.
    if (!port->DataBuffer.empty() && !port->DataSent) {
      log_.write("Sending leftover Data");
      bool sliced = false;
      while (sendJobPacket(*port, port->DataBuffer.data(), port->DataLength, &sliced) != port->DataLength &&
             !sliced && !pastGiveUp(started))
        sleepFor(kCaptureRetryMs);
      port->DataSent = sliced ? 0 : 1;
      if (sliced) port->DataBuffer.clear();
    }
    // Settled as the end packet, with losses answered by 1.5 s pauses; the outcome does not stop
    // the job from ending.
    if (!port->DataBuffer.empty()) {
      settleDataPacket(*port, kEndAckWaitMs, true, started);
      log_.write("EndDoc - last packet sent okay, packet # = %d", port->DataNumber.load());
      port->DataBuffer.clear();
      port->DataLength = 0;
      port->DataSent = 0;
    }
    if (port->Captured) {
      const bool npa = port->NpaJob;
      // Sent only for a kind-form job on an adapter that is not an LpaAdapter, the same rule as
      // openJob's second start body.
      if (npa && !port->LpaAdapter) {
        Bytes end = jobPacket(jobwire::kFnJobData, dataForm(kindFormByte(*port)),
                              nextPacketNumber(port->DataNumber), kNpaJobEnd, sizeof kNpaJobEnd);
        SendAcknowledged(*port, end.data(), end.size(), true);
      }
      const std::uint8_t number = nextPacketNumber(port->DataNumber);
      Bytes end = headerWith(jobwire::kFnEndJob, dataFormByte(*port, npa), number);
      bool ended = false;
      // Each try is a full acknowledged send with its own resends.
      do {
        ended = SendAcknowledged(*port, end.data(), end.size(), true) == 0;
      } while (!ended && !pastGiveUp(started));
      port->NpaJob = 0;
      if (ended) {
        std::uint8_t answer[kEndReplyRoom];
        std::uint32_t room = sizeof answer, tag = 0;
        WaitTaggedReply(*port, answer, room, jobwire::kTagNpa, jobwire::kTagNpa, tag, number);
      }
      // The release gets two minutes of its own, counted from here, even when the job's bound has
      // run out.
      const auto releasing = std::chrono::steady_clock::now();
      int released = CapturePort(*port, false);
      while (released == 5 && !pastGiveUp(releasing)) {
        sleepFor(kCaptureRetryMs);
        released = CapturePort(*port, false);
      }
      if (released == 1) log_.write("Failure to release port in enddoc");
      port->Captured = 0;  // given up or released: the next job must not wait for it
    }
    // InJob clears last and under JobLock, so startDoc sees the port free only after the release,
    // and the back-channel reader, which loops while InJob holds, stops.
    const HeldSyncUnit held(port->JobLock, SyncKind::Semaphore);
    port->FirstWrite = 0;
    port->InJob = 0;
  }
  log_.write("End Doc complete");
}

}  // namespace wf::coripx
