#pragma once
// Loading the resource strings the icon shows: WFGUIDLL's own
// (wfguidll_ids.h) and the main program's (wfresdll_ids.h), which the
// resource chain searches first.
#include "framework/cstring.h"

namespace wf::prtgui {

inline CString loadString(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

}  // namespace wf::prtgui
