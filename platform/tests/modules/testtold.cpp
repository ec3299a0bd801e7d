// A library the program links and cannot do without: refused at the
// program's start, it leaves the telling to the program.
#include "module_events.h"
#include "platform/module.h"

namespace {

bool attach() {
  if (wf::testmodules::attachRefused("testtold")) {
    wf::testmodules::noteEvent("testtold refused");
    wf::setAttachRefusal("told to refuse");
    return false;
  }
  wf::testmodules::noteEvent("testtold attach");
  return true;
}

void detach() {
  wf::testmodules::noteEvent("testtold detach");
}

}  // namespace

WF_MODULE_ENTRY_WHEN_LINKED_PROGRAM_TELLS(attach, detach)

WF_MODULE_EXPORT int ToldQuery() {
  return 11;
}
