// A transport library for tests: reports the ports it is given, answers every
// entry point from that configuration and logs each call. Built under each
// transport's file name (WF_MOCK_NAME, WF_MOCK_BIT, WF_MOCK_VERSION, and the
// name its shutdown is exported under, WF_MOCK_SHUTDOWN).
#include "mock_transport.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/module.h"

namespace {

// Guards every piece of shared state below, and the condition variables wait on it. Callbacks are
// always made after it is released (reportPorts, NetGetInfo, RaiseEvent, InjectData), so a
// callback that calls back into this library does not block on this non-recursive mutex.
std::mutex lock;
// Kept in the order of adding. Ids may repeat; firstPortById then points at the earliest entry
// with that id.
std::vector<NETPORTINFO> ports;
// Each id's first place in `ports`: the window benchmarks ask by id once per
// printer of ten thousand.
std::unordered_map<std::uint16_t, std::size_t> firstPortById;
// Reply bytes NetWrite copies out; empty means a reply length of 0.
std::vector<std::uint8_t> writeReply;
// 0 leaves NetWrite's own status in place; anything else overrides it.
std::uint16_t writeStatus = 0;
// Negative makes NetWrite return the length it was given.
std::int32_t writeResult = -1;
std::vector<std::string> writes;
std::vector<std::string> calls;
// One event callback only: each registration replaces the one before.
NETEVENTPROC eventProc = nullptr;
// One entry per NetOpen, so a port opened twice has two entries; NetClose drops every entry for
// its id.
std::vector<std::pair<std::uint16_t, NETDATAPROC>> dataProcs;
std::uint32_t reportPause = 0;
bool enumerationHeld = false;
std::condition_variable enumerationLetGo;
bool writesHeld = false;
std::condition_variable writesLetGo;
bool closesHeld = false;
std::condition_variable closesLetGo;

// Waits without holding the lock until closes are let go or five minutes pass, then returns either
// way. The caller must not hold the lock.
void awaitClosesLetGo() {
  std::unique_lock g(lock);
  closesLetGo.wait_for(g, std::chrono::minutes(5), [] { return !closesHeld; });
}

// A scripted NetGetInfo answer; block 0 means all bytes in one block.
struct ScriptedGet {
  std::int32_t result = NET_OKAY;
  std::vector<std::uint8_t> bytes;
  std::uint32_t block = 0;
};
using ItemKey = std::pair<std::uint16_t, std::uint16_t>;  // port id, item
std::map<ItemKey, ScriptedGet> scriptedGets;
// Per port and item, the results the coming NetSetInfo calls return, first in first out.
std::map<ItemKey, std::deque<std::int32_t>> setResults;
std::vector<std::string> sets;

// Two uppercase hex digits per byte, e.g. {0x1B, 0x45} gives "1B45". Null data gives an empty
// string whatever the length.
std::string hex(const void* data, std::uint32_t length) {
  std::string out;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  for (std::uint32_t i = 0; bytes && i < length; ++i) {
    char b[3];
    std::snprintf(b, sizeof b, "%02X", bytes[i]);
    out += b;
  }
  return out;
}

// The "|"-joined lines into `out` (cut to `size`); their full length.
std::uint32_t joined(const std::vector<std::string>& lines, char* out, std::uint32_t size) {
  std::string all;
  for (const std::string& line : lines) all += (all.empty() ? "" : "|") + line;
  if (out && size) {
    // size - 1 leaves room for the terminator. For example, lines "a" and "bc" join to "a|bc";
    // with size 3 this copies "a|" and returns 4, so the caller can ask again with room for 5.
    const std::size_t n = std::min<std::size_t>(all.size(), size - 1);
    std::memcpy(out, all.data(), n);
    out[n] = '\0';
  }
  return static_cast<std::uint32_t>(all.size());
}

// Takes the lock itself, so every entry point logs before taking it.
void log(std::string line) {
  std::lock_guard g(lock);
  calls.push_back(std::move(line));
}

// Where this transport's node sits in a NETADDRESS.
std::size_t nodeOffset() {
  // A fixed offset for each transport bit; any bit other than the four listed falls to the
  // default.
  switch (WF_MOCK_BIT) {
    case 0x1:
      return 4;
    case 0x2:
      return 120;
    case 0x4:
      return 136;
    case 0x8:
      return 246;
    default:
      return 258;  // peer: the computer name's first bytes
  }
}

// The caller must hold the lock. The pointer stays valid only until `ports` changes.
const NETPORTINFO* portById(std::uint16_t id) {
  const auto found = firstPortById.find(id);
  return found == firstPortById.end() ? nullptr : &ports[found->second];
}

// Needed after an erase, because the entries behind it shift down. try_emplace keeps the first
// index when an id repeats.
void indexPorts() {
  firstPortById.clear();
  for (std::size_t i = 0; i < ports.size(); ++i) firstPortById.try_emplace(ports[i].portId, i);
}

// Reports the ports `pick` accepts; stops when the callback says so.
template <typename Pick>
int reportPorts(NETENUMPROC proc, Pick pick) {
  // Matching ports are copied under the lock and reported without it, so a callback may call any
  // entry point. The pause is read once, so a later change affects only later calls.
  std::vector<NETPORTINFO> chosen;
  std::uint32_t pause;
  {
    std::lock_guard g(lock);
    for (const NETPORTINFO& p : ports)
      if (pick(p)) chosen.push_back(p);
    pause = reportPause;
  }
  for (const NETPORTINFO& p : chosen) {
    // The pause comes before every report, the first included.
    if (pause) std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    // Any answer other than 1 stops the reports.
    if (proc(&p) != 1) break;
  }
  // Counts the matches, not the reports: three matches stopped after the first still give 3.
  return static_cast<int>(chosen.size());
}

// Appends `line` to the file named by the environment variable `variable`,
// which outlives the process that writes it.
void appendTo(const char* variable, const std::string& line) {
  // Nothing is written when the variable is unset. The file is opened and closed for each line, so
  // every line is on disk even if the process ends right after.
  const char* path = std::getenv(variable);
  if (!path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s %s\n", WF_MOCK_NAME, line.c_str());
    std::fclose(f);
  }
}

// Callback (un)registrations under way. With WF_MOCK_CALLBACK_LOG each is
// written there as it begins and lasts WF_MOCK_CALLBACK_PAUSE_MS, so a
// process can end while one runs; exit destroying this library meanwhile is
// written there too: the broker let a thread call into a transport past its end.
std::atomic<int> callbacksUnderWay{0};
// Its destructor runs when this library's statics are destroyed; a nonzero count means a
// callbackCall had not finished.
struct Lifetime {
  ~Lifetime() {
    if (callbacksUnderWay > 0) appendTo("WF_MOCK_CALLBACK_LOG", "destroyed during a callback call");
  }
} lifetime;

// The count rises before the log line and the pause and falls after both. A pause value that atoi
// cannot read gives 0, which means no pause.
void callbackCall(const char* name) {
  ++callbacksUnderWay;
  appendTo("WF_MOCK_CALLBACK_LOG", name);
  if (const char* pause = std::getenv("WF_MOCK_CALLBACK_PAUSE_MS"))
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(pause)));
  --callbacksUnderWay;
}

bool attach() {
  // A substring match: any listed text that contains this library's name refuses the load.
  const char* refused = std::getenv("WF_MOCK_TRANSPORT_REFUSE");
  return !(refused && std::strstr(refused, WF_MOCK_NAME));
}
void detach() {}

}  // namespace

WF_MODULE_ENTRY(attach, detach)

#define NET_API extern "C" __attribute__((visibility("default")))

NET_API int32_t NetEnumerate(NETENUMPROC proc) {
  // Reports every port, then stays in while enumeration is held. Returns NET_OKAY even with no
  // ports.
  log("NetEnumerate");
  reportPorts(proc, [](const NETPORTINFO&) { return true; });
  std::unique_lock g(lock);
  enumerationLetGo.wait_for(g, std::chrono::minutes(5), [] { return !enumerationHeld; });
  return NET_OKAY;
}

NET_API int32_t NetGetSpecificAddr(uint16_t portId, NETADDRESS* address) {
  log("NetGetSpecificAddr " + std::to_string(portId));
  std::lock_guard g(lock);
  const NETPORTINFO* p = portById(portId);
  if (!p) return NET_BADID;
  // Only the six node bytes at this transport's offset are written; the rest of the address is
  // left as it was.
  std::memcpy(reinterpret_cast<std::uint8_t*>(address) + nodeOffset(), p->node, 6);
  return NET_OKAY;
}

NET_API int32_t NetEnumSpecific(const NETADDRESS* address, NETENUMPROC proc) {
  log("NetEnumSpecific");
  // The answer follows the match count, so a callback that stops early still gets NET_OKAY;
  // NET_FAIL comes only when no port matches.
  const auto* node = reinterpret_cast<const std::uint8_t*>(address) + nodeOffset();
  return reportPorts(proc, [&](const NETPORTINFO& p) { return std::memcmp(p.node, node, 6) == 0; })
             ? NET_OKAY
             : NET_FAIL;
}

NET_API int32_t NetEnumSpecificPort(const void* descriptor, NETENUMPROC proc) {
  log("NetEnumSpecificPort");
  // Reads at most BCE_PORT_DESCRIPTOR_SIZE bytes and stops at a NUL, so the descriptor need not be
  // terminated.
  const std::string text(static_cast<const char*>(descriptor),
                         ::strnlen(static_cast<const char*>(descriptor), BCE_PORT_DESCRIPTOR_SIZE));
  return reportPorts(proc, [&](const NETPORTINFO& p) { return text == p.secondName; }) ? NET_OKAY : NET_FAIL;
}

// Answers 1 without logging.
NET_API int32_t NetEnumQueues(uint32_t, uint32_t, uint32_t) {
  return 1;
}

NET_API int32_t NetOpen(uint16_t portId, NETDATAPROC proc) {
  log("NetOpen " + std::to_string(portId));
  std::lock_guard g(lock);
  // An unknown id is refused before anything is recorded.
  if (!portById(portId)) return NET_BADID;
  dataProcs.emplace_back(portId, proc);
  return NET_OKAY;
}

NET_API int32_t NetClose(uint16_t portId) {
  log("NetClose " + std::to_string(portId));
  // Logged before the hold, so a test sees the close arrive while it is held. An unknown id still
  // gets NET_OKAY.
  awaitClosesLetGo();
  std::lock_guard g(lock);
  std::erase_if(dataProcs, [&](auto& d) { return d.first == portId; });
  return NET_OKAY;
}

NET_API int32_t NetWrite(uint16_t portId, const uint8_t* bytes, uint32_t length, uint8_t* reply,
                         uint32_t* replyLength, uint16_t command, uint16_t* status) {
  // Records the status as it was on entry (0 when no pointer is given), before it is overwritten
  // below.
  log("NetWrite " + std::to_string(portId) + " " + std::to_string(command) + " status " +
      std::to_string(status ? *status : 0));
  std::unique_lock g(lock);
  // Waits with the lock released while writes are held, then checks the port, so a port removed
  // during the hold gives NET_BADID.
  writesLetGo.wait_for(g, std::chrono::minutes(5), [] { return !writesHeld; });
  if (!portById(portId)) return NET_BADID;
  writes.push_back(hex(bytes, length));
  // With a 5-byte reply and *replyLength 3, this copies 3 bytes, sets the truncated status and
  // sets *replyLength to 5, the full size.
  if (reply && replyLength) {
    const auto full = static_cast<std::uint32_t>(writeReply.size());
    if (full) std::memcpy(reply, writeReply.data(), std::min(full, *replyLength));
    if (status) *status = full > *replyLength ? NET_STATUS_TRUNCATED : NET_STATUS_COMPLETE;
    *replyLength = full;
  } else if (status) {
    *status = NET_STATUS_COMPLETE;
  }
  // A set write status overrides both the complete and the truncated status.
  if (status && writeStatus) *status = writeStatus;
  return writeResult >= 0 ? writeResult : static_cast<int32_t>(length);
}

// CORCL32 exports its shutdown under another spelling.
// Also into WF_MOCK_SHUTDOWN_LOG, which outlives the process that called it.
extern "C" __attribute__((visibility("default"))) void WF_MOCK_SHUTDOWN(void) {
  // Logged to both places before waiting on the close hold, so the call is on record even if the
  // process ends during the wait.
  log(WF_MOCK_SHUTDOWN_TEXT);
  appendTo("WF_MOCK_SHUTDOWN_LOG", WF_MOCK_SHUTDOWN_TEXT);
  awaitClosesLetGo();
}

NET_API int32_t NetIsAdmin(void) {
  return 1;
}
NET_API int32_t NetIsQueueAdmin(uint32_t) {
  return 1;
}

NET_API uint16_t NetGetVersion(void) {
  log("NetGetVersion");
  return WF_MOCK_VERSION;
}

// Items and buffers name the port and code they answer, so a test sees both arrive.
NET_API int32_t NetGetInfo(uint16_t portId, uint16_t code, void* buffer, uint16_t* length,
                           NETITEMPROC itemProc) {
  log("NetGetInfo " + std::to_string(portId) + " " + std::to_string(code));
  ScriptedGet scripted;
  bool isScripted = false;
  {
    std::lock_guard g(lock);
    // NET_NO_PORT skips the port check. The script is copied under the lock and replayed without
    // it.
    if (portId != NET_NO_PORT && !portById(portId)) return NET_BADID;
    if (auto it = scriptedGets.find({portId, code}); it != scriptedGets.end()) {
      scripted = it->second;
      isScripted = true;
    }
  }
  if (isScripted) {
    if (itemProc) {
      // For 10 bytes with block 4, the callback gets 4, 4 and 2 bytes. With no bytes it is never
      // called, yet the scripted result is still returned.
      const std::size_t block =
          scripted.block ? scripted.block : std::max<std::size_t>(scripted.bytes.size(), 1);
      for (std::size_t at = 0; at < scripted.bytes.size(); at += block)
        itemProc(scripted.bytes.data() + at,
                 static_cast<uint16_t>(std::min(block, scripted.bytes.size() - at)));
      return scripted.result;
    }
    // Without a callback the bytes go into the buffer. With neither buffer nor length, only the
    // result comes back.
    if (buffer && length) {
      const auto n = static_cast<uint16_t>(std::min<std::size_t>(scripted.bytes.size(), *length));
      if (n) std::memcpy(buffer, scripted.bytes.data(), n);
      *length = n;
    }
    return scripted.result;
  }
  // For port 7 and code 3 the answer is "info-7-3". Items get "-1", "-2" and "-3" appended, and a
  // 4-byte buffer receives "info" with no terminator.
  const std::string answer = "info-" + std::to_string(portId) + "-" + std::to_string(code);
  if (itemProc) {
    for (int n = 1; n <= 3; ++n) {
      const std::string item = answer + "-" + std::to_string(n);
      itemProc(item.data(), static_cast<uint16_t>(item.size()));
    }
    return NET_OKAY;
  }
  if (!buffer || !length) return NET_NULL_BUFFER;
  const auto n = static_cast<uint16_t>(std::min<std::size_t>(answer.size(), *length));
  std::memcpy(buffer, answer.data(), n);
  *length = n;
  return NET_OKAY;
}

NET_API int32_t NetSetInfo(uint16_t portId, uint16_t code, const void* buffer, uint32_t length) {
  log("NetSetInfo " + std::to_string(portId) + " " + std::to_string(code) + " " +
      std::string(static_cast<const char*>(buffer), buffer ? length : 0));
  std::lock_guard g(lock);
  if (portId != NET_NO_PORT && !portById(portId)) return NET_BADID;
  sets.push_back(std::to_string(portId) + " " + std::to_string(code) + " " + hex(buffer, length));
  auto queued = setResults.find({portId, code});
  // Once a queue is empty, or none was ever set, the result is NET_OKAY.
  if (queued == setResults.end() || queued->second.empty()) return NET_OKAY;
  const std::int32_t result = queued->second.front();
  queued->second.pop_front();
  return result;
}

NET_API int32_t NetRegisterCallback(NETEVENTPROC proc) {
  // The pause runs before the lock is taken, so other entry points keep working while a
  // registration is under way.
  callbackCall("NetRegisterCallback");
  log("NetRegisterCallback");
  std::lock_guard g(lock);
  eventProc = proc;
  return NET_OKAY;
}

NET_API void NetUnregisterCallback(void) {
  callbackCall("NetUnregisterCallback");
  log("NetUnregisterCallback");
  std::lock_guard g(lock);
  eventProc = nullptr;
}

// These two only log; they keep no state.
NET_API void NetStartDoc(uint16_t portId, uint32_t job) {
  log("NetStartDoc " + std::to_string(portId) + " " + std::to_string(job));
}
NET_API void NetEndDoc(uint16_t portId) {
  log("NetEndDoc " + std::to_string(portId));
}

NET_CHECK_ENTRY(NetEnumerate);
NET_CHECK_ENTRY(NetGetSpecificAddr);
NET_CHECK_ENTRY(NetEnumSpecific);
NET_CHECK_ENTRY(NetEnumSpecificPort);
NET_CHECK_ENTRY(NetEnumQueues);
NET_CHECK_ENTRY(NetOpen);
NET_CHECK_ENTRY(NetClose);
NET_CHECK_ENTRY(NetWrite);
NET_CHECK_ENTRY(NetIsAdmin);
NET_CHECK_ENTRY(NetIsQueueAdmin);
NET_CHECK_ENTRY(NetGetVersion);
NET_CHECK_ENTRY(NetGetInfo);
NET_CHECK_ENTRY(NetSetInfo);
NET_CHECK_ENTRY(NetRegisterCallback);
NET_CHECK_ENTRY(NetUnregisterCallback);
NET_CHECK_ENTRY(NetStartDoc);
NET_CHECK_ENTRY(NetEndDoc);
// Checks at compile time that the shutdown export has the shutdown function type.
static_assert(std::is_same_v<decltype(&WF_MOCK_SHUTDOWN), NetShutDownFn>, "shutdown takes no arguments");

// ---- Control ---------------------------------------------------------------

MOCK_API void MockTransportReset(void) {
  // Clears every flag and wakes every waiter, so calls held in NetEnumerate, NetWrite, NetClose or
  // the shutdown return. callbacksUnderWay is not touched.
  std::lock_guard g(lock);
  ports.clear();
  firstPortById.clear();
  writeReply.clear();
  writeStatus = 0;
  writeResult = -1;
  writes.clear();
  calls.clear();
  eventProc = nullptr;
  dataProcs.clear();
  reportPause = 0;
  enumerationHeld = false;
  enumerationLetGo.notify_all();
  writesHeld = false;
  writesLetGo.notify_all();
  closesHeld = false;
  closesLetGo.notify_all();
  scriptedGets.clear();
  setResults.clear();
  sets.clear();
}

MOCK_API void MockTransportAddPort(const NETPORTINFO* port) {
  std::lock_guard g(lock);
  ports.push_back(*port);
  // The transport's own bit is ORed into the stored copy only; the caller's struct is unchanged.
  ports.back().connections |= WF_MOCK_BIT;
  // For a repeated id the earlier index stays, so lookups by id find the first port added.
  firstPortById.try_emplace(port->portId, ports.size() - 1);
}

MOCK_API void MockTransportRemovePort(uint16_t portId) {
  std::lock_guard g(lock);
  // Removes every port with this id, then rebuilds the index because positions have shifted.
  std::erase_if(ports, [&](const NETPORTINFO& p) { return p.portId == portId; });
  indexPorts();
}

MOCK_API void MockTransportSetReportPause(uint32_t ms) {
  std::lock_guard g(lock);
  reportPause = ms;
}

// Set under the lock and notified after it is released; each waiter checks the flag again, so a
// hold set back before it wakes keeps it waiting.
MOCK_API void MockTransportHoldEnumeration(int hold) {
  {
    std::lock_guard g(lock);
    enumerationHeld = hold != 0;
  }
  enumerationLetGo.notify_all();
}

MOCK_API void MockTransportHoldWrites(int hold) {
  {
    std::lock_guard g(lock);
    writesHeld = hold != 0;
  }
  writesLetGo.notify_all();
}

MOCK_API void MockTransportHoldCloses(int hold) {
  {
    std::lock_guard g(lock);
    closesHeld = hold != 0;
  }
  closesLetGo.notify_all();
}

MOCK_API void MockTransportSetWriteReply(const uint8_t* data, uint32_t length) {
  std::lock_guard g(lock);
  // Copied, so the caller's buffer may go away afterwards.
  writeReply.assign(data, data + length);
}

MOCK_API void MockTransportSetWriteStatus(uint16_t status) {
  std::lock_guard g(lock);
  writeStatus = status;
}

MOCK_API void MockTransportSetWriteResult(int32_t result) {
  std::lock_guard g(lock);
  writeResult = result;
}

MOCK_API uint32_t MockTransportWrites(char* out, uint32_t size) {
  std::lock_guard g(lock);
  return joined(writes, out, size);
}

// The callback is read under the lock and called on a new thread that is joined before returning,
// so the captured references stay valid. The transport bit is passed as the first argument.
MOCK_API int32_t MockTransportRaiseEvent(uint16_t portId, uint32_t code, const void* data) {
  NETEVENTPROC proc;
  {
    std::lock_guard g(lock);
    proc = eventProc;
  }
  if (!proc) return 0;
  std::thread([&] { proc(WF_MOCK_BIT, portId, code, const_cast<void*>(data)); }).join();
  return 1;
}

MOCK_API int32_t MockTransportInjectData(uint16_t portId, const uint8_t* data, uint32_t length) {
  NETDATAPROC proc = nullptr;
  {
    std::lock_guard g(lock);
    // When a port was opened twice, the entry added last wins.
    for (auto& d : dataProcs)
      if (d.first == portId) proc = d.second;
  }
  if (!proc) return 0;
  std::thread([&] { proc(portId, data, length); }).join();
  return 1;
}

MOCK_API uint32_t MockTransportCallLog(char* out, uint32_t size) {
  std::lock_guard g(lock);
  return joined(calls, out, size);
}

MOCK_API void MockTransportScriptGet(uint16_t portId, uint16_t item, int32_t result, const uint8_t* bytes,
                                     uint32_t length, uint32_t block) {
  std::lock_guard g(lock);
  ScriptedGet& scripted = scriptedGets[{portId, item}];
  scripted.result = result;
  // A null pointer stores no bytes whatever the length. Scripting the same port and item again
  // replaces the earlier script.
  scripted.bytes.assign(bytes, bytes ? bytes + length : bytes);
  scripted.block = block;
}

MOCK_API void MockTransportQueueSetResult(uint16_t portId, uint16_t item, int32_t result) {
  std::lock_guard g(lock);
  // Appends to that port and item's queue, so results are used in the order they were queued.
  setResults[{portId, item}].push_back(result);
}

MOCK_API uint32_t MockTransportSets(char* out, uint32_t size) {
  std::lock_guard g(lock);
  return joined(sets, out, size);
}
