// Posts a menu command to the running wrenfld's main window, as the menu
// does: bench/startup.sh presses Refresh with it.
//
//   post_command <command id>    (e.g. 32819, Refresh All Printers)
#include <cstdio>
#include <cstdlib>

#include "platform/window_messages.h"

namespace {
constexpr std::uint32_t kCommand = 0x0111;  // WM_COMMAND
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: post_command <command id>\n");
    return 2;
  }
  const wf::Hwnd frame = wf::findWindow("WrenfieldMainFrame");
  if (!frame) {
    std::fprintf(stderr, "post_command: no wrenfld window\n");
    return 1;
  }
  const auto id = static_cast<wf::WParam>(std::strtoul(argv[1], nullptr, 10));
  return wf::postMessage(frame, kCommand, id, 0) ? 0 : 1;
}
