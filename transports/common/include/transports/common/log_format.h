#pragma once
// The transports' logs take printf-style messages; this formats one whole.
#include <cstdarg>
#include <string>
#include "transports/common/transports_export.h"

namespace wf::adapter {

WF_TRANSPORTS_EXPORT std::string formatLogText(const char* format, va_list args);

}  // namespace wf::adapter
