#pragma once
// The broker's own waits, in system milliseconds (scaled by the clock).
#include <cstdint>

#include "platform/timeouts.h"

namespace wf::bce::timeouts {

using wf::timeouts::kDefaultReply;               // 120,000: most requests
using wf::timeouts::kDispatcherIdle;             // 30,000: a dispatcher's wait for mail
using wf::timeouts::kEnumerationReply;           // 1,200,000: enumeration and print data, per message
using wf::timeouts::kLongReply;                  // 600,000: registration, captures, network information
constexpr std::uint32_t kMediumReply = 300'000;  // alert release and bidirectional requests

constexpr int kMailWriteAttempts = 30;
constexpr std::uint32_t kMailWriteRetry = 1'000;
// How long replies to an application wait for room in its queue once it has
// none (a live program behind on its mail, or a stopped one); later
// replies are dropped at once until one goes through.
constexpr std::uint32_t kReplyRoomWait = 10'000;
constexpr std::uint32_t kPurgeShort = 10'000;  // a stale reply nobody waits for
constexpr std::uint32_t kPurgeLong = 30'000;   // ... of an enumeration or network information
constexpr std::uint32_t kOutstandingPoll = 500;
constexpr std::uint32_t kOutstandingGiveUp = 1'200'000;
constexpr std::uint32_t kPrimaryWatchPoll = 1'000;  // a secondary looks for its primary's reader
constexpr std::uint32_t kPrimaryRegistrationWait = 5'000;  // a secondary's wait for the primary's window (real time)
constexpr std::uint32_t kShutdownJoin = 5'000;      // a broker thread's end, at process end
constexpr std::uint32_t kClosingReplyWait = 3'000;  // a closing application's wait for its primary's reply
// A closing primary's telling of its printers, all together: half a second
// under one network time-out, which leaves the work after it room to end
// the closing within that time-out over idle.
constexpr std::uint32_t kClosingReleaseWait = 6'500;

}  // namespace wf::bce::timeouts
