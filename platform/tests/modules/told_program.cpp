// A program that links testtold and asks, before its first use, whether it
// refused: it then says why on standard error and ends 1, as a program tells
// any start failure; otherwise it uses it and ends 0.
#include <cstdio>

#include "platform/module.h"

extern "C" int ToldQuery();

int main() {
  if (const auto refused = wf::linkedAttachRefusal("TESTTOLD.DLL")) {
    wf::setModuleSearchPath({wf::moduleDirectory()});
    const bool loads = wf::loadModule("TESTTOLD.DLL") != nullptr;
    std::fprintf(stderr, "told: %s; load by name %s\n", refused->c_str(), loads ? "taken" : "failed");
    return 1;
  }
  return ToldQuery() == 11 ? 0 : 2;
}
