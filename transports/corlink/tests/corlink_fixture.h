/*
 * Shared support for the transport's tests. Free helpers read and write the start-up values under
 * `kStartUpKey` in HKEY_LOCAL_MACHINE, read the transport's log file, and build a device-status
 * capture request. `CorLinkWorld` first points the environment at the scenario and loads it into a
 * simulator. Only then does `start` write the wanted logging level and start a transport, so a
 * test must call `start` after `SetUp` and after any registry values it wants read at start.
 * `FakeServer` listens on a server's request and alert pipe names and runs a script on every
 * request pipe it accepts, for replies the simulator does not produce.
 */
#pragma once
// The CorLink world for the transport's tests: the scenario the network
// neighbourhood reads, its servers played in process, a fake server for the
// bytes no well-behaved server sends, and the transport's log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "corlink_transport.h"
#include "platform/named_pipe.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/thread.h"
#include "sim/corlink/simulator.h"
#include "sim/printer/alerts.h"
#include "test_dirs.h"

namespace wf::corlink::testing {

// Creates the key when it is missing. A failure there stops the calling test; the result of the
// set itself is not checked.
inline void setStartUpDword(const char* name, std::uint32_t value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kStartUpKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The DWORD is written as explicit little-endian bytes; for example 0x01020304 is stored as 04
  // 03 02 01.
  const BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                         static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
  RegSetValueExA(key, name, 0, REG_DWORD, bytes, 4);
  RegCloseKey(key);
}

inline void setStartUpText(const char* name, const std::string& text) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kStartUpKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The size counts the terminating NUL, so "SRV9" is stored as 5 bytes.
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>(text.size() + 1));
  RegCloseKey(key);
}

// The value as stored: type and bytes; type 0 when missing.
inline std::pair<DWORD, std::string> startUpValue(const char* name) {
  HKEY key = nullptr;
  // A missing key and a missing value both answer type 0 with no bytes.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kStartUpKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {0, ""};
  // The 4096-byte buffer is the most that can be read. A larger value makes the query fail with
  // ERROR_MORE_DATA, and it then also reads as missing.
  DWORD type = 0, size = 4096;
  std::string bytes(size, '\0');
  const LONG r = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()), &size);
  RegCloseKey(key);
  if (r != ERROR_SUCCESS) return {0, ""};
  // On success `size` holds the stored byte count, so the string keeps exactly what is stored,
  // terminator included. For example, "SRV9" comes back as 5 bytes.
  bytes.resize(size);
  return {type, bytes};
}

// The list's text as stored, up to its terminator.
inline std::string startUpList(const char* name) {
  const std::string bytes = startUpValue(name).second;
  // If there is no NUL, `find` gives npos and the whole value comes back; a missing value gives
  // "".
  return bytes.substr(0, bytes.find('\0'));
}

// Answers "" when the path does not map. A missing file gives a failed stream whose iterator
// starts at its end, so it also reads as "".
inline std::string corcl32Log() {
  auto path = mapSystemPath("C:\\CORCL32.LOG");
  if (!path) return {};
  std::ifstream in(*path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A capture request for the device-status class, in the printer's own encoding.
inline std::vector<std::uint8_t> deviceStatusCapture() {
  // Each of the 24 bits is probed alone through the simulator's own decoder. Every bit whose
  // decoded mask includes 0x4 is kept, so the capture follows the simulator's encoding rather than
  // fixed bit positions.
  std::uint8_t classes[3] = {};
  for (int byte = 0; byte < 3; ++byte)
    for (int bit = 0; bit < 8; ++bit) {
      std::uint8_t probe[3] = {};
      probe[byte] = static_cast<std::uint8_t>(1 << bit);
      if (::wf::sim::alerts::maskFromCapture(probe[0], probe[1], probe[2]) & 0x4)
        classes[byte] |= probe[byte];
    }
  // The three class bytes found above go last, after the fixed leading bytes.
  return {0xA5, 0x00, 0x06, 0x50, 0x03, 0x03, classes[0], classes[1], classes[2]};
}

class CorLinkWorld : public ::testing::Test {
 protected:
  // The variable is set before the simulator is built and the scenario loaded, so everything
  // started later sees the same scenario. A test can still override it before calling `start`.
  void SetUp() override {
    ::setenv("WRENFIELD_SCENARIO", WF_CORLINK_WORLD, 1);
    sim_.emplace();
    std::string error;
    ASSERT_TRUE(sim_->loadScenario(WF_CORLINK_WORLD, &error)) << error;
    // Points the scenario's "jobs" setting at the test data directory. A failed line stops `SetUp`
    // and so the test.
    ASSERT_TRUE(line("jobs = " + (::wf::testing::testDataRoot() / "jobs").string()));
  }
  void TearDown() override {
    // The transport is destroyed first, while the simulated servers it talks to still exist.
    transport_.reset();
    sim_.reset();
  }

  // A transport started with "Logging Level" `level`.
  CorLinkTransport& start(std::uint32_t level = 0xFF) {
    // The level has to be in the registry before the transport starts. A failed start throws,
    // which gtest reports as a failure of the test. Any earlier transport is replaced by the
    // assignment.
    setStartUpDword(kValueLoggingLevel, level);
    std::string error;
    transport_ = CorLinkTransport::start(&error);
    if (!transport_) throw std::runtime_error("start: " + error);
    return *transport_;
  }

  bool line(const std::string& text) {
    std::string error;
    // A rejected line records a non-fatal failure and answers false, so callers wrap it in
    // ASSERT_TRUE to stop.
    const bool ok = sim_->apply(text, ::wf::testing::testDataRoot(), &error);
    if (!ok) ADD_FAILURE() << text << ": " << error;
    return ok;
  }

  // The simulator's frames of one server and pipe, hex, in order.
  std::vector<std::string> frames(const std::string& server, const std::string& pipe = "request") {
    std::vector<std::string> out;
    // A log line belongs to the server and pipe when it starts with "SERVER in PIPE " or "SERVER
    // out PIPE " (`rfind` at 0 is a prefix test). For example, "SRV1 in request 0A0B" becomes "in
    // 0A0B".
    for (const auto& l : sim_->log()) {
      for (const char* direction : {" in ", " out "}) {
        const std::string prefix = server + direction + pipe + " ";
        if (l.rfind(prefix, 0) == 0)
          out.push_back(std::string(direction == std::string(" in ") ? "in " : "out ") +
                        l.substr(prefix.size()));
      }
    }
    return out;
  }

  std::optional<sim::corlink::CorLinkSimulator> sim_;
  std::unique_ptr<CorLinkTransport> transport_;
};

// A server that answers by script: each accepted request pipe runs `script`.
class FakeServer {
 public:
  using Script = std::function<void(NamedPipe&)>;
  FakeServer(const std::string& name, Script script) {
    // Both listeners exist before either thread starts accepting.
    request_.emplace(*PipeListener::listen("\\\\" + name + "\\PIPE\\Corvane\\Wrenfi.eld", PipeMode::Byte));
    alert_.emplace(*PipeListener::listen("\\\\" + name + "\\PIPE\\Corvane\\DSAs", PipeMode::Byte));
    // Scripts run one at a time on this single thread, so a script that blocks holds up the next
    // connection. The loop ends when `accept` answers nothing.
    requestThread_ = Thread("fake-request", [this, script](std::stop_token stop) {
      while (auto pipe = request_->accept(nullptr, kInfinite, stop)) script(*pipe);
    });
    alertThread_ = Thread("fake-alert", [this](std::stop_token stop) {
      while (auto pipe = alert_->accept(nullptr, kInfinite, stop)) alerts_.push_back(std::move(*pipe));
    });
  }
  ~FakeServer() {
    // Cancelling makes pending accepts return. This body runs before the members are destroyed,
    // and the `Thread` members, declared last, are torn down first, after their accepts were
    // cancelled.
    request_->cancel();
    alert_->cancel();
  }

  // Reads one frame as sent; empty when none came in `ms`.
  static std::vector<std::uint8_t> readFrame(NamedPipe& pipe, std::uint32_t ms = 10'000) {
    // The 9-byte header comes first; its bytes 0 and 1 are the big-endian frame length.
    std::vector<std::uint8_t> f(9);
    if (!readAll(pipe, f.data(), 9, ms)) return {};
    // A length below 9 is taken as 9, so only the header is read. For example, 00 14 makes a
    // 20-byte frame, with 11 more bytes to read.
    f.resize(std::max<std::size_t>(9, (std::size_t{f[0]} << 8) | f[1]));
    if (!readAll(pipe, f.data() + 9, f.size() - 9, ms)) return {};
    return f;
  }
  // Loops because one pipe read may return fewer bytes than asked. Any non-success, a timeout
  // included, fails the whole read, and each read gets the full `ms`.
  static bool readAll(NamedPipe& pipe, std::uint8_t* out, std::size_t size, std::uint32_t ms) {
    std::size_t done = 0;
    while (done < size) {
      std::size_t got = 0;
      if (pipe.read(out + done, size - done, &got, ms) != ERROR_SUCCESS) return false;
      done += got;
    }
    return true;
  }
  // Acknowledges a request frame as a well-behaved server does.
  static void acknowledge(NamedPipe& pipe, std::vector<std::uint8_t> frame) {
    // Bytes 7 and 8 hold the big-endian block length. The acknowledgement keeps the header and
    // block, drops any data, writes its own length into byte 1 alone with byte 0 zero, and sets
    // two command bits. For example, block 10 gives a 19-byte frame that starts 00 13.
    const std::size_t block = (std::size_t{frame[7]} << 8) | frame[8];
    frame.resize(9 + block);
    frame[0] = 0;
    frame[1] = static_cast<std::uint8_t>(9 + block);
    frame[5] |= 0x20;
    frame[6] |= 0x80;
    pipe.write(frame.data(), frame.size());
  }

 private:
  std::optional<PipeListener> request_, alert_;
  // Holds accepted alert pipes for the life of the fake server.
  std::vector<NamedPipe> alerts_;
  Thread requestThread_, alertThread_;
};

}  // namespace wf::corlink::testing
