#pragma once
// Whether another process of the user could make its windows now: each
// process's windows take a slot file below the runtime directory, which a
// nearly full directory has no room for. A program whose partner process
// never came up names the directory with it.
#include <optional>
#include <string>

#include "platform/platform_export.h"

namespace wf {

// "runtime directory full: <dir>: <n> KiB free, a process's windows need <m>
// KiB" when the runtime directory has less room than a window slot takes;
// none when it has room or cannot be looked at.
WF_PLATFORM_EXPORT std::optional<std::string> windowRoomShortage();

}  // namespace wf
