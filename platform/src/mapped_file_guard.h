#pragma once
// Another process of the user may cut a mapped file at any moment, and a
// page past the file's end ends the process with SIGBUS however promptly
// the size was looked at. A guarded mapping is listed here instead: a
// fault in it puts private zero pages over the whole mapping and the touch
// is done again there. The mapping counts as cut for good, and its holder,
// told by mappedFileCut(), stops using it or maps the file afresh.
#include <cstddef>

#include "platform/platform_export.h"

namespace wf::detail {

constexpr std::size_t kGuardedMappings = 64;

// The entry guarding [base, base + size), or -1 when every one is taken.
// Exported for its own cases, which place mappings beside a guarded one.
WF_PLATFORM_EXPORT int guardMappedFile(void* base, std::size_t size);
// Before the mapping goes.
WF_PLATFORM_EXPORT void unguardMappedFile(int entry);
bool mappedFileCut(int entry);
// The holder found the file short itself: what the cut took is gone.
void noteMappedFileCut(int entry);

}  // namespace wf::detail
