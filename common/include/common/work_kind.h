#pragma once
// What a queued work item is to the program's end. Every queueing says
// which: a write the user asked for and left unsent is a change lost.

namespace wf {

enum class WorkKind {
  UserAsked,   // a write to a printer the user asked for: still started while the queue drains
  Background,  // alert arming and releases, refreshes, reads: dropped once the program ends
};

}  // namespace wf
