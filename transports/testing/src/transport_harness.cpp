/*
 * Loads one transport library, binds its Net entry points, and drives them from tests while
 * recording what the transport reports back. The transport calls plain function pointers that
 * carry no context, so the HarnessCallbacks statics find the harness through the file-scope `live`
 * pointer. `load` sets that pointer and the destructor clears it, both under liveMutex, so at most
 * one harness can be live at a time. Reports, packets and events are stored under the harness's
 * own mutex_. Each store signals changed_, which the waitFor methods block on until a count is
 * reached or the deadline passes.
 */
#include "transports/testing/transport_harness.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>

#include "platform/clock.h"

namespace wf::transports::testing {

namespace {
// Guards `live`. Callbacks hold it while the harness handles them, so the destructor's reset of
// `live` waits for any callback still running.
std::mutex liveMutex;
TransportHarness* live = nullptr;  // the one harness the plain callbacks reach

// Indexed by transportIndex. A network bit's position here picks which dataProc instantiation
// NetOpen receives, for example BCE_NET_IPX gives index 2.
constexpr std::uint32_t kNetworkBits[] = {BCE_NET_NETWARE, BCE_NET_IP, BCE_NET_IPX, BCE_NET_CORLINK,
                                          BCE_NET_PEER};
}  // namespace

struct HarnessCallbacks {
  // Runs f only while a harness is live, so a callback that arrives before load or after
  // destruction is dropped.
  template <typename F>
  static void with(F f) {
    std::lock_guard g(liveMutex);
    if (live) f(*live);
  }
  static std::uint16_t enumProc(const NETPORTINFO* port) {
    // When no harness is live, enumeration still gets 1, the same answer onEnumerate gives when
    // nothing is scripted.
    std::uint16_t answer = 1;
    with([&](TransportHarness& h) { answer = h.onEnumerate(port); });
    return answer;
  }
  // Each Index is a separate function, so each transport's open registers a distinct data proc,
  // and the packet records which one was called.
  template <int Index>
  static std::int32_t dataProc(std::uint16_t portId, const std::uint8_t* data, std::uint32_t length) {
    with([&](TransportHarness& h) { h.onData(Index, portId, data, length); });
    return 0;
  }
  static std::int32_t eventProc(std::uint32_t kind, std::uint32_t portId, std::uint32_t code, void* data) {
    with([&](TransportHarness& h) { h.onEvent(false, kind, portId, code, data); });
    return 0;
  }
  // Registered instead of eventProc when registerEvents(true) is used. Events it delivers are
  // stored with alternate set.
  static std::int32_t alternateEventProc(std::uint32_t kind, std::uint32_t portId, std::uint32_t code,
                                         void* data) {
    with([&](TransportHarness& h) { h.onEvent(true, kind, portId, code, data); });
    return 0;
  }
  static constexpr NETDATAPROC kDataProcs[] = {&dataProc<0>, &dataProc<1>, &dataProc<2>, &dataProc<3>,
                                               &dataProc<4>};
};

// Checks and sets `live` under a single lock, so two concurrent loads cannot both succeed. A
// second load fails until the first harness is destroyed.
std::unique_ptr<TransportHarness> TransportHarness::load(std::string_view fileName, std::uint32_t networkBit,
                                                         std::string* error) {
  std::lock_guard g(liveMutex);
  if (live) {
    if (error) *error = "another transport harness is live";
    return nullptr;
  }
  ModuleHandle module = loadModule(fileName);
  if (!module) {
    if (error) *error = "cannot load " + std::string(fileName);
    return nullptr;
  }
  std::unique_ptr<TransportHarness> h(new TransportHarness(module, networkBit));
  live = h.get();
  return h;
}

TransportHarness::TransportHarness(ModuleHandle module, std::uint32_t networkBit)
    : module_(module), networkBit_(networkBit), entries_(bindNetEntryPoints(module)) {}

// Clears `live` before unloading, so no callback can reach this object once its module is gone.
TransportHarness::~TransportHarness() {
  {
    std::lock_guard g(liveMutex);
    live = nullptr;
  }
  if (pinned_)
    dlclose(pinned_);
  else
    freeModule(module_);
}

// Takes a dynamic-linker reference to the module by path with RTLD_NOLOAD, then releases the
// loader's handle, so the code stays mapped. Nothing happens if it is already pinned or the link
// map cannot be found. If the dlopen fails, the loader's handle is kept. From then on, the
// destructor closes pinned_ instead of calling freeModule.
void TransportHarness::detachKeepingCode() {
  if (pinned_) return;
  // A reference of the dynamic linker's own, which the loader does not count.
  link_map* map = nullptr;
  if (dlinfo(reinterpret_cast<void*>(module_), RTLD_DI_LINKMAP, &map) != 0 || !map) return;
  pinned_ = dlopen(map->l_name, RTLD_NOW | RTLD_NOLOAD);
  if (pinned_) freeModule(module_);
}

// Returns -1 for a bit not in kNetworkBits. open then refuses with NET_FAIL.
int TransportHarness::transportIndex() const {
  for (int i = 0; i < 5; ++i)
    if (kNetworkBits[i] == networkBit_) return i;
  return -1;
}

// Replaces any answers still queued. Each enumeration report takes one answer from the front.
void TransportHarness::scriptEnumAnswers(std::vector<std::uint16_t> answers) {
  std::lock_guard g(mutex_);
  enumAnswers_.assign(answers.begin(), answers.end());
}

// Each enumeration entry below reports NET_FAIL when the transport does not export it, rather than
// calling through a null pointer.
std::int32_t TransportHarness::enumerate() {
  return entries_.NetEnumerate ? entries_.NetEnumerate(&HarnessCallbacks::enumProc) : NET_FAIL;
}

std::int32_t TransportHarness::enumSpecific(const NETADDRESS& address) {
  return entries_.NetEnumSpecific ? entries_.NetEnumSpecific(&address, &HarnessCallbacks::enumProc)
                                  : NET_FAIL;
}

std::int32_t TransportHarness::enumSpecificPort(const void* descriptor) {
  return entries_.NetEnumSpecificPort ? entries_.NetEnumSpecificPort(descriptor, &HarnessCallbacks::enumProc)
                                      : NET_FAIL;
}

// Null reports are counted but not stored. Neither they nor reports past the end of the script
// consume a scripted answer, and both get 1.
std::uint16_t TransportHarness::onEnumerate(const NETPORTINFO* port) {
  std::lock_guard g(mutex_);
  if (!port) {
    ++nullReports_;
    return 1;
  }
  reports_.push_back(*port);
  // A port keeps the handle from its first report. New ports are numbered in order of first
  // report, so ports 7 then 9 get kFirstHandle and kFirstHandle + 1.
  if (!handles_.count(port->portId))
    handles_[port->portId] = static_cast<std::uint16_t>(kFirstHandle + handles_.size());
  changed_.notify_all();
  if (enumAnswers_.empty()) return 1;
  const std::uint16_t answer = enumAnswers_.front();
  enumAnswers_.pop_front();
  return answer;
}

std::vector<NETPORTINFO> TransportHarness::reports() const {
  std::lock_guard g(mutex_);
  return reports_;
}

std::size_t TransportHarness::nullReports() const {
  std::lock_guard g(mutex_);
  return nullReports_;
}

void TransportHarness::clearReports() {
  std::lock_guard g(mutex_);
  reports_.clear();
  nullReports_ = 0;
}

std::uint16_t TransportHarness::handleOf(std::uint16_t portId) const {
  std::lock_guard g(mutex_);
  auto it = handles_.find(portId);
  return it == handles_.end() ? 0 : it->second;
}

std::int32_t TransportHarness::open(std::uint16_t portId) {
  const int index = transportIndex();
  if (!entries_.NetOpen || index < 0) return NET_FAIL;
  return entries_.NetOpen(portId, HarnessCallbacks::kDataProcs[index]);
}

std::int32_t TransportHarness::close(std::uint16_t portId) {
  return entries_.NetClose ? entries_.NetClose(portId) : NET_FAIL;
}

// Holds the transport's thread inside the callback while holdData_ is set. dataRunning_ counts the
// callbacks parked this way, so a test can observe a callback still in progress. Data is stored
// before the wait, so waitForPackets can see it while the callback is held.
void TransportHarness::onData(int index, std::uint16_t portId, const std::uint8_t* data,
                              std::uint32_t length) {
  std::unique_lock g(mutex_);
  DataPacket p{index, portId, {}};
  if (data) p.bytes.assign(data, data + length);
  packets_.push_back(std::move(p));
  ++dataRunning_;
  changed_.notify_all();
  // Waits on the same condition variable that the stores signal, so holdData(false) releases every
  // parked callback at once.
  changed_.wait(g, [&] { return !holdData_; });
  --dataRunning_;
  changed_.notify_all();
}

void TransportHarness::holdData(bool hold) {
  std::lock_guard g(mutex_);
  holdData_ = hold;
  changed_.notify_all();
}

std::size_t TransportHarness::dataCallbacksRunning() const {
  std::lock_guard g(mutex_);
  return dataRunning_;
}

std::vector<DataPacket> TransportHarness::packets() const {
  std::lock_guard g(mutex_);
  return packets_;
}

// Returns false if fewer than count packets exist when the deadline from deadlineAfter(ms) passes.
bool TransportHarness::waitForPackets(std::size_t count, std::uint32_t ms) const {
  std::unique_lock g(mutex_);
  return changed_.wait_until(g, deadlineAfter(ms), [&] { return packets_.size() >= count; });
}

std::int32_t TransportHarness::registerEvents(bool alternate) {
  if (!entries_.NetRegisterCallback) return NET_FAIL;
  return entries_.NetRegisterCallback(alternate ? &HarnessCallbacks::alternateEventProc
                                                : &HarnessCallbacks::eventProc);
}

void TransportHarness::unregisterEvents() {
  if (entries_.NetUnregisterCallback) entries_.NetUnregisterCallback();
}

// The payload is decoded before mutex_ is taken. A renamed name is read up to BCE_NAME_LENGTH
// bytes, so an unterminated name stops there. An address change copies node.size() bytes. Any
// other code keeps only the numbers.
void TransportHarness::onEvent(bool alternate, std::uint32_t kind, std::uint32_t portId, std::uint32_t code,
                               void* data) {
  TransportEvent e{kind, portId, code, {}, {}, alternate};
  if (data && code == NETEVENT_RENAMED) {
    const char* name = static_cast<const char*>(data);
    e.name.assign(name, ::strnlen(name, BCE_NAME_LENGTH));
  }
  if (data && code == NETEVENT_ADDRESS_CHANGED) std::memcpy(e.node.data(), data, e.node.size());
  std::lock_guard g(mutex_);
  events_.push_back(std::move(e));
  changed_.notify_all();
}

std::vector<TransportEvent> TransportHarness::events() const {
  std::lock_guard g(mutex_);
  return events_;
}

bool TransportHarness::waitForEvents(std::size_t count, std::uint32_t ms) const {
  std::unique_lock g(mutex_);
  return changed_.wait_until(g, deadlineAfter(ms), [&] { return events_.size() >= count; });
}

WriteOutcome TransportHarness::write(std::uint16_t portId, const std::vector<std::uint8_t>& data,
                                     std::uint32_t replyCapacity, std::uint16_t command) {
  WriteOutcome out;
  if (!entries_.NetWrite) {
    out.result = NET_FAIL;
    return out;
  }
  // Status is an in/out value preset by network: 128 for IP, the request length for PEER, 0
  // otherwise.
  out.status = networkBit_ == BCE_NET_IP     ? 128
               : networkBit_ == BCE_NET_PEER ? static_cast<std::uint16_t>(data.size())
                                             : 0;
  std::vector<std::uint8_t> reply(replyCapacity);
  // replyLength goes in as the buffer capacity and comes back as the length the transport reports,
  // which may exceed the capacity. With capacity 4 and a reported 7, reply keeps 4 bytes while
  // replyLength stays 7. With capacity 0, both reply pointers are null and reply comes back empty.
  out.replyLength = replyCapacity;
  out.result = entries_.NetWrite(portId, data.data(), static_cast<std::uint32_t>(data.size()),
                                 replyCapacity ? reply.data() : nullptr,
                                 replyCapacity ? &out.replyLength : nullptr, command, &out.status);
  reply.resize(std::min(out.replyLength, replyCapacity));
  out.reply = std::move(reply);
  return out;
}

// The workstation handle maps to NET_NO_PORT without using the table. Other handles are found by a
// linear search of the values in handles_.
bool TransportHarness::portFor(std::uint16_t handle, std::uint16_t& port) const {
  if (handle == BCE_WORKSTATION_HANDLE) {
    port = NET_NO_PORT;
    return true;
  }
  std::lock_guard g(mutex_);
  for (const auto& [id, h] : handles_)
    if (h == handle) {
      port = id;
      return true;
    }
  return false;
}

std::int32_t TransportHarness::getInfo(std::uint16_t handle, std::uint16_t item, void* buffer,
                                       std::uint16_t* length, NETITEMPROC itemProc) {
  if (!entries_.NetGetInfo) return NET_FAIL;
  std::uint16_t port;
  // An unmapped handle returns 0xFFF8 without calling the transport.
  if (!portFor(handle, port)) return 0xFFF8;
  // The cast zero-extends a negative result, so -9 comes back as 0xFFF7.
  return static_cast<std::uint16_t>(entries_.NetGetInfo(port, item, buffer, length, itemProc));
}

std::int32_t TransportHarness::setInfo(std::uint16_t handle, std::uint16_t item, const void* buffer,
                                       std::uint16_t length) {
  if (!entries_.NetSetInfo) return NET_FAIL;
  std::uint16_t port;
  if (!portFor(handle, port)) return 0xFFF8;
  return static_cast<std::uint16_t>(entries_.NetSetInfo(port, item, buffer, length));
}

bool TransportHarness::shutDown() {
  // False only when NetShutDown is not bound. The transport's own outcome is not reported.
  if (!entries_.NetShutDown) return false;
  entries_.NetShutDown();
  return true;
}

}  // namespace wf::transports::testing
