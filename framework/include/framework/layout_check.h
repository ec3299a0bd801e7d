#pragma once
// The layout checker's findings on a live window, for the tests of the
// modules that fill one.
#include <string>
#include <vector>

#include "framework/framework_export.h"

class CWnd;

namespace wf::fw {

// Text too faint against what lies behind it in the live dialog or page
// `dialog` as it draws now, greyed text included: one line per control
// whose darkest ink reads below 3:1, or its strokes below 3.5:1 on average.
WF_FRAMEWORK_EXPORT std::vector<std::string> textContrastFaults(CWnd& dialog);

}  // namespace wf::fw
