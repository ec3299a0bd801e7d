// wrenfld: the printer utility. The one static application object runs it.
#include <QApplication>
#include <cstdlib>

#include "app/wf_app.h"
#include "framework/qt_shell.h"
#include "platform/module.h"
#include "platform/runtime_dir.h"

namespace {
CWFApp gApp;

// Qt warns when XDG_RUNTIME_DIR is unset and makes a directory of its own:
// it gets ours. Ours is named first, so that it stays where it is and the
// programs we start find it too.
void giveQtOurRuntimeDir() {
  if (std::getenv("XDG_RUNTIME_DIR")) return;
  const auto dir = wf::runtimeDir();
  if (!dir) return;
  setenv("WRENFIELD_RUNTIME_DIR", dir->c_str(), 0);
  setenv("XDG_RUNTIME_DIR", dir->c_str(), 1);
}
}  // namespace

int main(int argc, char** argv) {
  giveQtOurRuntimeDir();
  QApplication qt(argc, argv);
  // The download tool kit is built into a directory of its own beside ours.
  wf::setModuleSearchPath({wf::moduleDirectory().parent_path() / "toolkit"});
  // Message boxes, sounds and program starts go through Qt from here on.
  wf::fw::QtShell shell;
  const int code = AfxWinMain(argc, argv);
  return gApp.StartFailed() ? 1 : code;
}
