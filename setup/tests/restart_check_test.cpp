/*
 * Checks how setup reads and resets the reboot flag under the current user's installation key, and
 * when it restarts. The first test writes the flag in several types and shapes, and expects
 * takeRebootFlag to report it and leave "0" plus a NUL in the same type. The second test opens
 * windows in child processes and expects a restart only while none of them refuses. Each restart
 * is recorded as one line in the data root's shutdown.log.
 */
#include "setup/restart_check.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "platform/registry.h"
#include "platform/runtime_dir.h"
#include "platform/window_messages.h"
#include "setup/checks.h"
#include "window_client.h"

namespace wf::setup {
namespace {

void setFlag(DWORD type, const std::string& data) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kInstallationKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                            nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(k, "RebootFlag", 0, type, reinterpret_cast<const BYTE*>(data.data()),
                 static_cast<DWORD>(data.size()));
  RegCloseKey(k);
}

// Reads at most 16 bytes, and the string keeps the size the registry reports, so a stored
// terminating NUL stays in it. "<no key>" and "<no value>" tell the two misses apart.
std::string flagAfter(DWORD* type) {
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kInstallationKey, 0, KEY_READ, &k) != ERROR_SUCCESS) return "<no key>";
  char data[16] = {};
  DWORD size = sizeof data;
  LONG result = RegQueryValueExA(k, "RebootFlag", nullptr, type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(k);
  return result == ERROR_SUCCESS ? std::string(data, size) : "<no value>";
}

TEST(SetupRestart, TheFlagIsReadAndResetInItsType) {
  struct Case {
    const char* what;
    DWORD type;
    std::string value;
    bool restart;
  };
  // std::string("1", 2) keeps the NUL so the value is stored terminated, while "unterminated"
  // writes only the digit. Every case must come back reset to the same two bytes in its own type.
  const Case cases[] = {
      {"one", REG_SZ, std::string("1", 2), true},
      {"zero", REG_SZ, std::string("0", 2), false},
      {"not a number", REG_SZ, std::string("abc", 4), false},
      {"unterminated", REG_SZ, "1", true},
      {"binary", REG_BINARY, "12", true},
      {"empty", REG_SZ, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setFlag(c.type, c.value);
    EXPECT_EQ(takeRebootFlag(), c.restart);
    DWORD type = 0;
    EXPECT_EQ(flagAfter(&type), std::string("0", 2));
    EXPECT_EQ(type, c.type);
  }
  // No key: nothing, and none made.
  RegDeleteKeyA(HKEY_CURRENT_USER, kInstallationKey);
  EXPECT_FALSE(takeRebootFlag());
  DWORD type = 0;
  EXPECT_EQ(flagAfter(&type), "<no key>");
}

// An absent log file yields an empty list, not a failure.
std::vector<std::string> shutdownLog() {
  std::ifstream in(*dataRoot() / "shutdown.log");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(SetupRestart, AskedOnlyWhenEveryOtherWindowAgrees) {
  testing::ChildProcess agreeing, refusing;
  testing::WindowClient agree(agreeing), refuse(refusing);
  ASSERT_NE(agree.create("Corvane", "agree"), 0u);
  ASSERT_NE(agree.create("WrenfieldMainFrame", "agree"), 0u);
  // Setup's own windows are never asked.
  Hwnd own = createWindow("Setup", [](Hwnd, std::uint32_t, WParam, LParam) -> LResult { return 0; });
  ASSERT_NE(own, 0u);

  EXPECT_TRUE(restartWhenEveryoneAgrees());
  const std::string request = "restart requested by setup_tests";
  EXPECT_EQ(shutdownLog(), std::vector<std::string>{request});

  ASSERT_NE(refuse.create("BusyEditor"), 0u);  // answers 0
  EXPECT_FALSE(restartWhenEveryoneAgrees());
  EXPECT_EQ(shutdownLog(), std::vector<std::string>{request});

  // With the refusing process killed, the next round is expected to restart again and append a
  // second, identical line.
  refusing.kill(SIGKILL);
  EXPECT_TRUE(restartWhenEveryoneAgrees());
  EXPECT_EQ(shutdownLog(), (std::vector<std::string>{request, request}));
  destroyWindow(own);
}

}  // namespace
}  // namespace wf::setup
