#pragma once
// Keyboard access to a window's system menu: Alt+Space anywhere in a
// top-level window is WM_SYSCOMMAND SC_KEYMENU with ' ' to that window,
// whose default handling pops up the menu at the window's corner and sends
// the chosen entry as WM_SYSCOMMAND.
#include "framework/wnd.h"

namespace wf::fw {

// Starts the key's translation for the process's windows (once; GUI thread).
void translateSystemMenuKey();
// Pops up `window`'s system menu; the chosen entry reaches it as WM_SYSCOMMAND.
void trackSystemMenu(CWnd& window);

}  // namespace wf::fw
