/*
 * Stands in for the broker's exported Bce* functions. Tests script answers through the fakebce
 * setters, and each export logs a Call, then answers from one shared State. That State is a single
 * function-local static guarded by one mutex, which every setter and export locks for each access.
 * Callbacks from tests (the responders, duringCapture, afterEachEnumerated) and the enumeration
 * procs are copied out and run with the lock released, so they can call back into the fake, for
 * example callsOf, and several threads can be answered at once. reset clears every script and the
 * log between tests. Built with WF_SCRIPTED_CORBCE_MODULE, the same code is also a loadable module
 * whose attach an environment variable can refuse.
 */
#include "fake_broker.h"

#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>

namespace fakebce {
namespace {

// One scripted BceGetPrinterName answer. Both names are copied out only when rc is 0.
// setPrinterName always sets rc, so the default here is never what an unscripted bit answers.
struct Names {
  std::int32_t rc = -14;
  std::string name, second;
};

// Every script plus the call log. It is only read or written under mutex.
struct State {
  std::mutex mutex;
  std::deque<Reply> replies;
  // Consulted by BceSendBidi only once replies is empty, and only when handleResponder is unset.
  std::function<Reply(std::uint32_t, const std::string&)> responder;
  std::function<Reply(std::uint16_t, std::uint32_t, const std::string&)> handleResponder;
  PRTINFO info{};
  std::int32_t infoRc = 0;
  std::int32_t captureRc = 0;
  std::function<void()> duringCapture;
  // Keyed by the net bit alone, so one name answers for every handle.
  std::map<std::uint32_t, Names> names;
  // Keyed by the 16-bit alert key that BceQueryAlerts truncates its argument to.
  std::map<std::uint16_t, std::string> alerts;
  std::vector<Call> calls;
  // Several handles, print data and enumerations.
  std::map<std::uint16_t, std::pair<PRTINFO, std::int32_t>> infoByHandle;
  std::map<std::uint16_t, NETADDRESS> addresses;
  std::int32_t startDocRc = 0, writeRc = 0;
  std::vector<PRTINFO> enumerated;
  std::int32_t enumRc = 0;
  std::function<void(std::uint16_t)> afterEachEnumerated;
  std::map<std::string, PRTINFO> specific;
  // Network information, by (set?, handle, bit, item).
  std::map<std::tuple<bool, std::uint16_t, std::uint32_t, std::uint16_t>, std::deque<NetAnswer>> netAnswers;
  std::uint32_t nets = 0;
  std::int32_t netsRc = 0;
};

// Built on first use and shared by every test in the process, so scripts persist until reset.
State& state() {
  static State s;
  return s;
}

// Copies at most BCE_NAME_LENGTH - 1 bytes and always terminates, so out must hold BCE_NAME_LENGTH
// bytes. A null out is skipped, letting a caller ask for only one of the two names.
void copyName(char* out, const std::string& in) {
  if (!out) return;
  const std::size_t n = std::min<std::size_t>(in.size(), BCE_NAME_LENGTH - 1);
  std::memcpy(out, in.data(), n);
  out[n] = '\0';
}

}  // namespace

void setCaptureResult(std::int32_t rc) {
  std::lock_guard lock(state().mutex);
  state().captureRc = rc;
}

void setDuringCapture(std::function<void()> during) {
  std::lock_guard lock(state().mutex);
  state().duringCapture = std::move(during);
}

// Leaves State as it was first built: no scripts, an empty log, zeroed PRTINFO answered with rc 0.
void reset() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.replies.clear();
  s.responder = nullptr;
  s.handleResponder = nullptr;
  s.info = PRTINFO{};
  s.infoRc = 0;
  s.captureRc = 0;
  s.duringCapture = nullptr;
  s.names.clear();
  s.alerts.clear();
  s.calls.clear();
  s.infoByHandle.clear();
  s.addresses.clear();
  s.startDocRc = s.writeRc = 0;
  s.enumerated.clear();
  s.enumRc = 0;
  s.afterEachEnumerated = nullptr;
  s.specific.clear();
  s.netAnswers.clear();
  s.nets = 0;
  s.netsRc = 0;
}

// Queued FIFO; each BceSendBidi consumes exactly one before any responder is asked.
void pushReply(std::int32_t rc, std::string bytes) {
  std::lock_guard lock(state().mutex);
  state().replies.push_back({rc, std::move(bytes)});
}

void setResponder(std::function<Reply(std::uint32_t, const std::string&)> responder) {
  std::lock_guard lock(state().mutex);
  state().responder = std::move(responder);
}

void setHandleResponder(std::function<Reply(std::uint16_t, std::uint32_t, const std::string&)> responder) {
  std::lock_guard lock(state().mutex);
  state().handleResponder = std::move(responder);
}

void setPrtInfo(const PRTINFO& info, std::int32_t rc) {
  std::lock_guard lock(state().mutex);
  state().info = info;
  state().infoRc = rc;
}

void setPrinterName(std::uint32_t netBit, std::string name, std::string secondName, std::int32_t rc) {
  std::lock_guard lock(state().mutex);
  state().names[netBit] = {rc, std::move(name), std::move(secondName)};
}

void setAlert(std::uint16_t key, std::string data) {
  std::lock_guard lock(state().mutex);
  state().alerts[key] = std::move(data);
}

// Returns a copy taken under the lock, so a test can inspect it while worker threads keep logging.
std::vector<Call> calls() {
  std::lock_guard lock(state().mutex);
  return state().calls;
}

// Filters the copy from calls(). It takes the lock itself, so it works inside responders, which
// BceSendBidi runs unlocked.
std::vector<Call> callsOf(const std::string& function) {
  std::vector<Call> out;
  for (auto& c : calls())
    if (c.function == function) out.push_back(c);
  return out;
}

}  // namespace fakebce

using fakebce::state;

BCEAPI int32_t BceSendBidi(uint32_t appId, uint32_t handle, uint32_t netMask, uint32_t code, void* reply,
                           uint32_t* replyLength, const void* request, uint32_t requestLength) {
  std::unique_lock lock(state().mutex);
  // A null request is logged as an empty string rather than read.
  const std::string data(static_cast<const char*>(request), request ? requestLength : 0);
  state().calls.push_back({"BceSendBidi", appId, handle, netMask, code, data});
  fakebce::Reply answer;
  // Precedence: queued replies first, then handleResponder, then responder, else
  // BCE_ERR_BAD_REQUEST.
  if (!state().replies.empty()) {
    answer = state().replies.front();
    state().replies.pop_front();
  } else if (state().handleResponder) {
    // The function is copied before unlocking, so a concurrent setHandleResponder or reset cannot
    // destroy it mid-call. Unlocking lets the responder use callsOf and lets several printers'
    // requests overlap.
    auto responder = state().handleResponder;
    lock.unlock();
    answer = responder(static_cast<std::uint16_t>(handle), code, data);
  } else if (state().responder) {
    auto responder = state().responder;
    lock.unlock();
    answer = responder(code, data);
  } else {
    answer = {BCE_ERR_BAD_REQUEST, {}};
  }
  if (!reply) {
    *replyLength = 0;
    return answer.rc;
  }
  // The copy is clipped to the caller's capacity, but success reports the full reply size.
  // Example: a 10-byte reply into 4 bytes copies 4 and sets *replyLength to 10. A failing rc
  // reports 0.
  const std::size_t n = std::min<std::size_t>(answer.bytes.size(), *replyLength);
  std::memcpy(reply, answer.bytes.data(), n);
  *replyLength = static_cast<uint32_t>(answer.rc == 0 ? answer.bytes.size() : 0);
  return answer.rc;
}

BCEAPI int32_t BceQueryAlerts(uint32_t appId, uint32_t alertKey, uint32_t handle, uint32_t flag, void* buffer,
                              uint16_t* length) {
  std::lock_guard lock(state().mutex);
  // The key is logged as its high byte, then its low byte: 0x4142 is logged as "AB".
  const std::string key{static_cast<char>(alertKey >> 8), static_cast<char>(alertKey & 0xFF)};
  state().calls.push_back({"BceQueryAlerts", appId, handle, flag, 0, key});
  auto it = state().alerts.find(static_cast<std::uint16_t>(alertKey));
  // An unscripted key answers 1 and leaves buffer and length untouched.
  if (it == state().alerts.end()) return 1;
  // Clipped to *length, which is then set to the count actually copied.
  const std::size_t n = std::min<std::size_t>(it->second.size(), *length);
  std::memcpy(buffer, it->second.data(), n);
  *length = static_cast<uint16_t>(n);
  return 0;
}

#ifndef WF_SCRIPTED_CORBCE_NO_PRTINFO
// A per-handle script wins over the global one. In both cases *info is written only when the
// scripted rc is 0.
BCEAPI int32_t BceGetPrtInfo(uint32_t handle, PRTINFO* info, uint32_t refresh) {
  std::lock_guard lock(state().mutex);
  state().calls.push_back({"BceGetPrtInfo", 0, handle, 0, refresh, {}});
  // Handles are truncated to 16 bits, so two handles differing only above bit 15 share an entry.
  if (auto it = state().infoByHandle.find(static_cast<std::uint16_t>(handle));
      it != state().infoByHandle.end()) {
    if (it->second.second == 0) *info = it->second.first;
    return it->second.second;
  }
  if (state().infoRc == 0) *info = state().info;
  return state().infoRc;
}
#endif

BCEAPI int32_t BceGetPrinterName(uint32_t handle, uint32_t netBit, char* name, char* secondName) {
  std::lock_guard lock(state().mutex);
  state().calls.push_back({"BceGetPrinterName", 0, handle, netBit, 0, {}});
  auto it = state().names.find(netBit);
  // A bit with no script answers BCE_ERR_NOT_ON_NETWORK.
  if (it == state().names.end()) return BCE_ERR_NOT_ON_NETWORK;
  if (it->second.rc == 0) {
    fakebce::copyName(name, it->second.name);
    fakebce::copyName(secondName, it->second.second);
  }
  return it->second.rc;
}

BCEAPI int32_t BceGetPrinterAddr(uint32_t handle, uint32_t netMask, NETADDRESS* address) {
  std::lock_guard lock(state().mutex);
  state().calls.push_back({"BceGetPrinterAddr", 0, handle, netMask, 0, {}});
  // An unscripted handle gets a zeroed address. The call succeeds either way.
  auto it = state().addresses.find(static_cast<std::uint16_t>(handle));
  *address = it == state().addresses.end() ? NETADDRESS{} : it->second;
  return 0;
}

// Every caller is reported as an administrator.
BCEAPI int32_t BceIsUserAdmin(uint32_t) {
  return 1;
}

// ---- Printers of several handles, print data and enumerations ----

namespace fakebce {

// Checked by BceGetPrtInfo before the global setPrtInfo answer.
void setPrtInfoFor(std::uint16_t handle, const PRTINFO& info, std::int32_t rc) {
  std::lock_guard lock(state().mutex);
  state().infoByHandle[handle] = {info, rc};
}

void setPrinterAddr(std::uint16_t handle, const NETADDRESS& address) {
  std::lock_guard lock(state().mutex);
  state().addresses[handle] = address;
}

void setDocResults(std::int32_t startDoc, std::int32_t write) {
  std::lock_guard lock(state().mutex);
  state().startDocRc = startDoc;
  state().writeRc = write;
}

// Replaces the whole list; printers are reported in vector order.
void setEnumPrinters(std::vector<PRTINFO> printers, std::int32_t rc) {
  std::lock_guard lock(state().mutex);
  state().enumerated = std::move(printers);
  state().enumRc = rc;
}

// Receives the handle field of the printer just reported.
void setAfterEachEnumerated(std::function<void(std::uint16_t handle)> after) {
  std::lock_guard lock(state().mutex);
  state().afterEachEnumerated = std::move(after);
}

// Keyed by the exact local port string, compared after truncation at the first NUL.
void setSpecificPrinter(const std::string& localPort, const PRTINFO& info) {
  std::lock_guard lock(state().mutex);
  state().specific[localPort] = info;
}

}  // namespace fakebce

// The alert mask is logged in the netMask slot and flag in the code slot; a null alerts logs mask
// 0.
BCEAPI int32_t BceCaptureAlerts(uint32_t appId, uint32_t handle, const ALERTS* alerts, uint32_t,
                                uint32_t flag) {
  std::function<void()> during;
  {
    std::lock_guard lock(state().mutex);
    state().calls.push_back({"BceCaptureAlerts", appId, handle, alerts ? alerts->mask : 0, flag, {}});
    // Copied under the lock, then run without it, so a blocking hook stalls only this caller.
    during = state().duringCapture;
  }
  if (during) during();
  // captureRc is read after the hook returns, so the hook can change the result with
  // setCaptureResult.
  std::lock_guard lock(state().mutex);
  return state().captureRc;
}

BCEAPI int32_t BceReleaseAlerts(uint32_t appId, uint32_t handle, uint32_t flag) {
  std::lock_guard lock(state().mutex);
  state().calls.push_back({"BceReleaseAlerts", appId, handle, 0, flag, {}});
  return 0;
}

BCEAPI int32_t BceStartDoc(uint32_t handle, uint32_t netMask, uint32_t jobArgument) {
  std::lock_guard lock(state().mutex);
  state().calls.push_back({"BceStartDoc", 0, handle, netMask, jobArgument, {}});
  return state().startDocRc;
}

BCEAPI int32_t BceWrite(uint32_t appId, uint32_t handle, uint32_t netMask, void* data, uint32_t* length,
                        uint32_t raw) {
  std::lock_guard lock(state().mutex);
  // The written bytes are logged as request; a null data or length logs an empty string.
  std::string bytes(static_cast<const char*>(data), data && length ? *length : 0);
  state().calls.push_back({"BceWrite", appId, handle, netMask, raw, std::move(bytes)});
  return state().writeRc;
}

BCEAPI int32_t BceEndDoc(uint32_t handle, uint32_t netMask) {
  std::lock_guard lock(state().mutex);
  state().calls.push_back({"BceEndDoc", 0, handle, netMask, 0, {}});
  return 0;
}

// The list, rc and hook are copied under the lock, so proc and the hook run unlocked and may
// rescript the fake.
BCEAPI int32_t BceEnumPrinters(uint32_t appId, uint32_t netMask, BCEENUMPROC proc) {
  std::vector<PRTINFO> printers;
  std::int32_t rc = 0;
  std::function<void(std::uint16_t)> after;
  {
    std::lock_guard lock(state().mutex);
    state().calls.push_back({"BceEnumPrinters", appId, 0, netMask, 0, {}});
    printers = state().enumerated;
    rc = state().enumRc;
    after = state().afterEachEnumerated;
  }
  for (const PRTINFO& info : printers) {
    // A proc returning 0 stops the walk before that printer's hook runs. With no proc, every
    // printer is walked and hooked. rc is returned however many printers were reported.
    if (proc && proc(&info) == 0) break;
    if (after) after(info.handle);
  }
  return rc;
}

BCEAPI int32_t BceEnumSpecific(uint32_t appId, const NETADDRESS* address, BCEENUMPROC proc, uint32_t tryAll) {
  PRTINFO found{};
  bool known = false;
  {
    std::lock_guard lock(state().mutex);
    // The port name is read up to the field's size without needing a terminator; a null address
    // looks up the empty string.
    const std::string port =
        address ? std::string(address->local, strnlen(address->local, sizeof address->local)) : "";
    state().calls.push_back({"BceEnumSpecific", appId, 0, 0, tryAll, port});
    auto it = state().specific.find(port);
    if (it != state().specific.end()) {
      found = it->second;
      known = true;
    }
  }
  if (known && proc) proc(&found);
  // An unknown port answers 1 and never calls proc.
  return known ? 0 : 1;
}

// ---- Network information ----

namespace fakebce {
namespace {

// Appends to the queue for (set, handle, bit, item). A get and a set of the same item have
// separate queues.
void pushNetAnswer(bool set, std::uint16_t handle, std::uint32_t bit, std::uint16_t item, NetAnswer answer) {
  std::lock_guard lock(state().mutex);
  state().netAnswers[{set, handle, bit, item}].push_back(std::move(answer));
}

// Logs and takes in one lock, so the log order matches the order answers were taken.
NetAnswer takeNetAnswer(bool set, const Call& call) {
  std::lock_guard lock(state().mutex);
  state().calls.push_back(call);
  auto it = state().netAnswers.find(
      {set, static_cast<std::uint16_t>(call.handle), call.netMask, static_cast<std::uint16_t>(call.code)});
  if (it == state().netAnswers.end() || it->second.empty()) return NetAnswer{BCE_FAIL, {}, {}, 0, 0};
  NetAnswer answer = it->second.front();
  // The last answer is never popped and repeats. Example: after pushing A then B, calls get A, B,
  // B, and so on.
  if (it->second.size() > 1) it->second.pop_front();
  return answer;
}

// Runs after takeNetAnswer has released the lock, so a delay holds no other caller.
void waitOut(const NetAnswer& answer) {
  if (answer.delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(answer.delayMs));
}

}  // namespace

void pushGetNetInfo(std::uint16_t handle, std::uint32_t bit, std::uint16_t item, NetAnswer answer) {
  pushNetAnswer(false, handle, bit, item, std::move(answer));
}

void pushSetNetInfo(std::uint16_t handle, std::uint32_t bit, std::uint16_t item, NetAnswer answer) {
  pushNetAnswer(true, handle, bit, item, std::move(answer));
}

void setNets(std::uint32_t mask, std::int32_t rc) {
  std::lock_guard lock(state().mutex);
  state().nets = mask;
  state().netsRc = rc;
}

}  // namespace fakebce

BCEAPI int32_t BceGetNets(uint32_t* netMask) {
  std::lock_guard lock(state().mutex);
  state().calls.push_back({"BceGetNets", 0, 0, 0, 0, {}});
  // The mask is written only on rc 0 and only to a non-null pointer.
  if (state().netsRc == 0 && netMask) *netMask = state().nets;
  return state().netsRc;
}

BCEAPI int32_t BceGetNetInfo(uint32_t handle, uint32_t netMask, uint32_t infoCode, void* buffer,
                             uint16_t* length, BCENETITEMPROC itemProc) {
  // With a null buffer or length the capacity is 0, so nothing is logged or copied.
  const std::size_t capacity = buffer && length ? *length : 0;
  const fakebce::NetAnswer answer =
      fakebce::takeNetAnswer(false, {"BceGetNetInfo", 0, handle & 0xFFFF, netMask, infoCode & 0xFFFF,
                                     std::string(static_cast<const char*>(buffer), capacity)});
  fakebce::waitOut(answer);
  // Items are delivered before rc is checked, so a failing answer still hands over its items.
  if (itemProc)
    for (const std::string& item : answer.items) itemProc(item.data(), static_cast<uint16_t>(item.size()));
  if (answer.rc != 0) {
    // On failure the buffer is untouched and only the length word is set.
    if (length) *length = answer.lengthOnFailure;
    return answer.rc;
  }
  // Unlike BceSendBidi, the length reports what was copied. Example: capacity 8 and 12 scripted
  // bytes copy 8 and set *length to 8.
  const std::size_t n = std::min(capacity, answer.bytes.size());
  if (n) std::memcpy(buffer, answer.bytes.data(), n);
  if (length) *length = static_cast<uint16_t>(n);
  return 0;
}

BCEAPI int32_t BceSetNetInfo(uint32_t handle, uint32_t netMask, uint32_t infoCode, const void* buffer,
                             uint16_t length) {
  const fakebce::NetAnswer answer =
      fakebce::takeNetAnswer(true, {"BceSetNetInfo", 0, handle & 0xFFFF, netMask, infoCode & 0xFFFF,
                                    std::string(static_cast<const char*>(buffer), buffer ? length : 0)});
  fakebce::waitOut(answer);
  return answer.rc;
}

#ifdef WF_SCRIPTED_CORBCE_MODULE
// Loaded by name as "CORBCE.DLL": the environment can make its attach refuse.
#include <cstdlib>

#include "platform/module.h"

namespace {
bool attachScriptedBroker() {
  // Refuses only when the variable's first character is '1', recording a reason through
  // setAttachRefusal.
  if (const char* refuse = std::getenv("WF_SCRIPTED_CORBCE_REFUSE"); refuse && *refuse == '1') {
    wf::setAttachRefusal("scripted broker: told to refuse");
    return false;
  }
  return true;
}
// Attach acquires nothing, so there is nothing to release.
void detachScriptedBroker() {}
}  // namespace

WF_MODULE_ENTRY(attachScriptedBroker, detachScriptedBroker)
#endif
