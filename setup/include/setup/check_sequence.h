#pragma once
// The checks setup runs before copying, in their order; the first that fails
// shows its box and ends them. What the window shows is asked of a CheckUi,
// so the same sequence runs on the program's splash and in tests.
#include <functional>
#include <string>

#include "platform/win_types.h"
#include "setup/setup_export.h"

namespace wf::setup {

// Shown when "dllres.dll" has no text for another running Setup.
constexpr char kAnotherSetupDefault[] =
    "Another setup program is currently running.\nPlease complete that process and try here again later.";

class WF_SETUP_EXPORT CheckUi {
 public:
  virtual ~CheckUi() = default;
  // A message box; answers the button chosen (IDOK, IDYES, ...).
  virtual int showBox(const std::string& text, const std::string& caption, UINT style) = 0;
  virtual void showSplash(bool shown) = 0;
  // Why something failed, where the box shown after it does not say (the
  // file and what is wrong with it): by default a line on standard error.
  virtual void tellWhy(const std::string& reason);
};

struct WF_SETUP_EXPORT CheckOutcome {
  bool passed = false;
  bool productsIniFound = false;
  bool normalMode = true;       // cleared when the user chose the server installation
  std::string serverDirectory;  // set when not in normal mode
  std::string sourceDirectory;  // with its separator
  std::string installLocation;
};

// The platform, another setup, the room the list needs, the registry, the
// source directory made current, and the server question when
// "products.ini" is there. `text` gives a text of the resource library
// (empty when it has none).
WF_SETUP_EXPORT CheckOutcome runChecks(const std::string& modulePath,
                                       const std::function<std::string(UINT)>& text, CheckUi& ui);

}  // namespace wf::setup
