#pragma once
// Idle-time updates of every frame of a thread, not only its main window.
#include <string>
#include <vector>

#include "framework/wnd.h"

namespace wf::fw {

// Sends WM_IDLEUPDATECMDUI to `mainWindow` and to the calling thread's other
// visible frames, which pass it on to their bars.
void idleUpdateFrames(CWnd* mainWindow);

// Sends WM_QUERYENDSESSION to every frame of the calling thread.
void queryEndSessionFrames();

// The calling thread's frames in the order they were made.
const std::vector<HWND>& threadFrames();
// The child windows of `parent` in the order they were made.
std::vector<CWnd*> childWindows(const CWnd* parent);

// With WRENFIELD_UI_SNAPSHOT set: the calling thread's frames as text (see
// README), written through a temporary file and a rename when it changed.
// With WRENFIELD_UI_PICTURES set too, each frame's picture as
// <dir>/frame<n>.png, taken once the windows have repainted (and after every
// later repaint that changed a picture), then the text that tells it.
void writeUiSnapshot();

// A message box that was answered: kept for the snapshot, which lists every
// box of the run in order as "box<TAB>caption<TAB>text<TAB>answer", and
// written at once (on the GUI thread).
void recordShownBox(const std::string& caption, const std::string& text, int answer);

}  // namespace wf::fw
