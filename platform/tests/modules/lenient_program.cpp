// A program that links testlenient: it says on standard output why the
// library refused (or "attached"), then whether a load by name succeeds.
// With "idle" it ends without using the library.
#include <cstdio>
#include <cstring>

#include "platform/module.h"

extern "C" int LenientQuery();

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "idle") == 0) return 0;
  if (LenientQuery() != 9) return 1;
  const auto refusal = wf::linkedAttachRefusal("TestLenient.dll");
  std::printf("%s\n", refusal ? ("refused: " + *refusal).c_str() : "attached");
  wf::setModuleSearchPath({wf::moduleDirectory()});
  wf::ModuleHandle self = wf::loadModule("TESTLENIENT.DLL");
  std::printf("load by name %s\n", self ? "taken" : "failed");
  if (self) wf::freeModule(self);
  return 0;
}
