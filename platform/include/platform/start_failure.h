#pragma once
// A part of the system that cannot start (a transport, the NetDDE agent)
// says why where every program of the user can read it: one short text per
// part below the runtime directory ("failed/<part>"), kept until the part
// starts. A program that asked the part for something tells its user; the
// part itself may run in another process (the broker's primary).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform_export.h"

namespace wf {

// The longest reason kept; a longer one is cut there.
constexpr std::size_t kMaxStartFailure = 512;

// False when it cannot be kept (a full or refused runtime directory); the
// trace says why.
WF_PLATFORM_EXPORT bool tellStartFailure(std::string_view part, std::string_view reason);
// The part has started: its earlier reason no longer holds.
WF_PLATFORM_EXPORT void clearStartFailure(std::string_view part);
// The reason `part` gave when it last could not start; none when it started
// since, never failed, or the text is not one it wrote (not a regular file,
// longer than kMaxStartFailure).
WF_PLATFORM_EXPORT std::optional<std::string> startFailure(std::string_view part);

}  // namespace wf
