// A library the program links that attaches on its first use and lets the
// program run on when its attach refuses.
#include "module_events.h"
#include "platform/module.h"

namespace {

bool attach() {
  if (wf::testmodules::attachRefused("testlenient")) {
    wf::testmodules::noteEvent("testlenient refused");
    wf::setAttachRefusal("told to refuse");
    return false;
  }
  wf::testmodules::noteEvent("testlenient attach");
  return true;
}

void detach() {
  wf::testmodules::noteEvent("testlenient detach");
}

}  // namespace

WF_MODULE_ENTRY_WHEN_LINKED_OR_REFUSED(attach, detach)

WF_MODULE_EXPORT int LenientQuery() {
  return wfAttachOnFirstUse() ? 9 : 0;
}
