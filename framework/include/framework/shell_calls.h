#pragma once
// The calls the user-interface code makes, in the form it makes them,
// each carried out by the installed shell service (shell_services.h).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/framework_export.h"
#include "framework/shell_services.h"

// Caption: the application's name. A text id that names no string shows nothing and answers 0.
WF_FRAMEWORK_EXPORT int AfxMessageBox(LPCSTR text, UINT type = MB_OK, UINT helpId = 0);
WF_FRAMEWORK_EXPORT int AfxMessageBox(UINT textId, UINT type = MB_OK, UINT helpId = static_cast<UINT>(-1));
// A null caption gives the system's default caption, "Error".
WF_FRAMEWORK_EXPORT int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

WF_FRAMEWORK_EXPORT LPCSTR AfxGetAppName();

// `data`: the context id, or for HELP_WM_HELP and HELP_CONTEXTMENU the
// address of a DWORD table of (control id, context id) pairs ended by a 0 id.
WF_FRAMEWORK_EXPORT BOOL WinHelp(HWND window, LPCSTR helpFile, UINT command, std::uintptr_t data);

// Only sounds from files: SND_FILENAME, or a name taken as a file.
WF_FRAMEWORK_EXPORT BOOL PlaySound(LPCSTR sound, void* module, DWORD flags);
WF_FRAMEWORK_EXPORT BOOL sndPlaySound(LPCSTR sound, UINT flags);
WF_FRAMEWORK_EXPORT UINT waveOutGetNumDevs();
// The system sound of a message-box type (MB_ICON*), through the sound
// service as an alias ("SystemExclamation", ...).
WF_FRAMEWORK_EXPORT BOOL MessageBeep(UINT type);
// A tone through the sound service.
WF_FRAMEWORK_EXPORT BOOL Beep(DWORD frequency, DWORD durationMs);

// Above 31 when the program started; 2 (file not found) otherwise.
WF_FRAMEWORK_EXPORT UINT WinExec(LPCSTR commandLine, UINT show);

// Shows the wait cursor while it lives.
class WF_FRAMEWORK_EXPORT CWaitCursor {
 public:
  CWaitCursor();
  ~CWaitCursor();
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
};

namespace wf::fw {

// Where a message box runs depends on the asking thread. The GUI thread and
// a worker that needs the answer wait for it. A framework thread with its own
// message loop has the box shown on the GUI thread and goes on handling its
// messages until the answer comes. A worker's OK-only box is shown on the GUI
// thread while the worker goes on at once with IDOK.
WF_FRAMEWORK_EXPORT int showMessageBox(MessageBoxRequest request);

// The name message boxes carry as their default caption; the application
// object sets it.
WF_FRAMEWORK_EXPORT void setAppName(std::string name);

// Starts `program` with the arguments of a command line (split at blanks,
// double quotes group); FALSE when it cannot start.
WF_FRAMEWORK_EXPORT BOOL startProgram(LPCSTR program, LPCSTR commandLine, int show);
WF_FRAMEWORK_EXPORT std::vector<std::string> splitCommandLine(std::string_view commandLine);

// A module's help file lies in the directory of the application's help
// file (CWinApp::m_pszHelpFilePath): that path cut after its last '/' or
// '\\', then `fileName`; `fileName` alone without an application or path.
WF_FRAMEWORK_EXPORT std::string helpFileBesideApp(std::string_view fileName);

WF_FRAMEWORK_EXPORT void beginWaitCursor();
WF_FRAMEWORK_EXPORT void endWaitCursor();

}  // namespace wf::fw
