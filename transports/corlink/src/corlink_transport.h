#pragma once
// CORCL32's state between load and shutdown: its log, its options, the
// server table with its discovery, and the port table. Calls are
// serialised per server (ServerEntry's locks), not per transport.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "broker/net_transport.h"
#include "cl_discovery.h"
#include "cl_log.h"
#include "cl_ports.h"
#include "cl_servers.h"
#include "transports/common/deliveries.h"

namespace wf::corlink {

class CorLinkTransport {
 public:
  // Load steps: options, log, the first line. Empty when the load must fail.
  static std::unique_ptr<CorLinkTransport> start(std::string* error = nullptr);
  ~CorLinkTransport();  // shuts down when NetShutdown has not

  // NetShutdown: every server, then the log; a second call does nothing.
  // Calls in flight end on their cancelled pipes and waits; every call
  // afterwards answers failure.
  void shutdown();
  bool shutDown() const { return shutDown_; }

  // The entry points of the contract, by their meaning.
  std::int32_t enumerate(NETENUMPROC proc);
  std::int32_t specificAddress(std::uint16_t portId, NETADDRESS* address);
  std::int32_t enumSpecific(const NETADDRESS* address, NETENUMPROC proc);
  std::int32_t open(std::uint16_t portId, NETDATAPROC proc);
  // Returns once no delivery to the port runs or can start (but one the
  // calling thread is making: a callback may close its own port).
  std::int32_t close(std::uint16_t portId);
  std::int32_t write(std::uint16_t portId, const std::uint8_t* data, std::uint32_t length,
                     std::uint8_t* reply, std::uint32_t* replyLength, std::uint16_t* status);
  bool isAdmin();
  // 1 when a callback is already registered (it is kept).
  std::int32_t registerCallback(NETEVENTPROC proc);
  void unregisterCallback() {
    if (!shutDown_) eventProc_ = nullptr;
  }

  // The port items and the workstation's (port id NET_NO_PORT: get 2, 5 and 135, set 3, 4 and 5).
  std::int32_t getInfo(std::uint16_t portId, std::uint16_t item, void* buffer, std::uint16_t* length,
                       NETITEMPROC proc);
  std::int32_t setInfo(std::uint16_t portId, std::uint16_t item, const void* buffer, std::uint32_t length);

  // Discovery as enumeration runs it: the options read, the servers found
  // and connected. False, logged, when options or servers are missing.
  bool discover();

  ClLog& log() { return log_; }
  ServerTable& servers() { return servers_; }
  PortTable& ports() { return ports_; }

 private:
  CorLinkTransport();

  // The server a port was found through, connected or not; nullptr when it has none.
  std::shared_ptr<ServerEntry> serverOf(const PortContext& port);
  // The options as the last enumeration read them.
  EnumerationOptions enumerationOptions();
  // Command `command` with `data` (and the port's block), its reply read.
  // 0, or the failed step's result.
  std::uint32_t exchange(ServerEntry& server, const PortBlock* block, const Bytes& data, std::uint8_t command,
                         Bytes* reply);
  // The bits of LPT1..LPT9 connected to `share` of `server`.
  std::uint32_t lptBitsFor(const std::string& server, const std::string& share,
                           const std::vector<PrinterConnection>& connections);
  // One walk's report: false when the callback stopped the walk.
  bool report(std::uint16_t id, NETENUMPROC proc);
  void raise(std::uint16_t id, std::uint32_t code, void* data);
  void deliver(ServerEntry& server, const std::optional<PortBlock>& block, const Bytes& data);
  void notice(std::uint32_t code, const std::optional<PortBlock>& block, const Bytes& data);
  // Event 102 for each port of a dropped server, which then has none.
  void dropPorts(const std::string& server);
  // Every port on node `from` takes node `to`, each with event 104.
  void moveAdapter(const std::uint8_t* from, const std::uint8_t* to);
  std::int32_t portGetInfo(std::uint16_t portId, std::uint16_t item, void* buffer, std::uint16_t* length);
  std::int32_t portSetInfo(std::uint16_t portId, std::uint16_t item, const void* buffer,
                           std::uint32_t length);
  // Adapter administration (cl_port_admin.cpp): items 1, 129-134 and 136
  // of a port whose server's administration pipe is open.
  std::int32_t administer(const PortContext& port, std::uint16_t item, const std::uint8_t* record,
                          std::uint32_t length);
  // The packet to the port's server and its whole answer; false when none came.
  bool npuExchange(const PortContext& port, const Bytes& packet, Bytes* answer);
  // SendNPUCommand: 3 without an answer, the code of an error answer, else 0.
  std::uint16_t sendNpuCommand(const PortContext& port, const Bytes& packet, Bytes* answer = nullptr);
  // Printing to the queues of every port on the port's node (only the port
  // itself when `onePort`) stopped or started; false at the first refusal.
  bool switchPrinting(const PortContext& port, bool start, bool onePort);
  // True once the adapter answers a status query with more than the header.
  bool waitForAdapter(const PortContext& port);
  std::int32_t setAddressAndParameters(const PortContext& port, const std::uint8_t* record);
  std::int32_t setAdvanced(const PortContext& port, const std::uint8_t* record);
  std::int32_t setPassword(const PortContext& port, const std::uint8_t* record);
  std::int32_t setNickname(const PortContext& port, const std::string& name);
  std::int32_t startFlash(const PortContext& port, const std::uint8_t* record);
  std::int32_t writeFlash(const PortContext& port, const std::uint8_t* record, std::uint32_t length);
  std::int32_t stopFlash(const PortContext& port);
  std::int32_t resetAdapter(const PortContext& port);
  std::int32_t workstationAccess(void* buffer, std::uint16_t* length);  // get 135 of NET_NO_PORT
  std::int32_t knownAddress(const void* buffer, std::uint32_t length);  // set 137

  ClLog log_;
  ServerTable servers_;
  Discovery discovery_;
  PortTable ports_;
  transports::Deliveries deliveries_;  // the data callbacks running
  std::atomic<NETEVENTPROC> eventProc_{nullptr};
  std::mutex optionsLock_;
  EnumerationOptions options_;  // as the last enumeration read them
  // A flash update begun by item 132: its port and the six bytes its first block carries.
  struct Flash {
    std::uint16_t port = 0;
    std::uint8_t kept[6] = {};
    bool firstBlock = true;
  };
  std::mutex flashLock_;  // after a server's administration lock
  std::optional<Flash> flash_;
  std::atomic<bool> shutDown_{false};
  std::stop_source stopping_;  // ends the waits for a restarting adapter
};

// The log name of a notice code (128 and above).
const char* noticeName(std::uint32_t code);

}  // namespace wf::corlink
