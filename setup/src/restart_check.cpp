/*
 * Reads and clears the RebootFlag value under the installation key, and asks every other top-level
 * window whether the session may end before it asks for a reboot. takeRebootFlag writes "0" back
 * after a successful read, so a set flag is reported once. restartWhenEveryoneAgrees gathers the
 * windows first, then queries them in turn and stops at the first refusal or failed send.
 */
#include "setup/restart_check.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/wnd.h"
#include "platform/registry_key.h"
#include "platform/restart.h"
#include "platform/window_messages.h"
#include "setup/checks.h"

namespace wf::setup {

namespace {

// EnumWindows callback: the LParam is the address of the caller's vector, and returning TRUE keeps
// the enumeration going.
BOOL collectTopLevel(Hwnd window, LParam windows) {
  reinterpret_cast<std::vector<Hwnd>*>(windows)->push_back(window);
  return TRUE;
}

}  // namespace

bool takeRebootFlag() {
  RegistryKey key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kInstallationKey, 0, KEY_ALL_ACCESS, key.out()) != ERROR_SUCCESS)
    return false;
  DWORD type = REG_NONE, size = 0;
  std::string flag;
  if (RegQueryValueExA(key.get(), "RebootFlag", nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    std::vector<BYTE> data(size);
    if (RegQueryValueExA(key.get(), "RebootFlag", nullptr, &type, data.data(), &size) == ERROR_SUCCESS) {
      // Read as text, up to its terminator or its end when it has none.
      flag.assign(data.begin(), data.begin() + size);
      flag.resize(std::min(flag.find('\0'), flag.size()));
      RegSetValueExA(key.get(), "RebootFlag", 0, type, reinterpret_cast<const BYTE*>("0"), 2);
    }
  }
  // An absent or unreadable value leaves flag empty, which strtol reads as 0, giving false.
  return std::strtol(flag.c_str(), nullptr, 10) != 0;
}

bool restartWhenEveryoneAgrees() {
  std::vector<Hwnd> windows;
  EnumWindows(collectTopLevel, reinterpret_cast<LParam>(&windows));
  for (Hwnd window : windows) {
    if (isWindowOfThisProcess(window)) continue;
    auto answer = sendMessage(window, WM_QUERYENDSESSION, 0, 0);
    if (!answer || *answer == 0) return false;
  }
  return ExitWindowsEx(EWX_REBOOT, 0) != FALSE;
}

}  // namespace wf::setup
