// A program that loads the module `name` from `directory` by name, as the
// programs load theirs, and says on standard output why it could not
// ("loaded" when it could). With "unprivileged" first, a root user's power
// to read any file is dropped: files it may not read are then refused to it.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/module.h"

namespace {

bool dropReadingAnyFile() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
  return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "unprivileged") == 0) {
    if (!dropReadingAnyFile()) return 3;
    --argc;
    ++argv;
  }
  if (argc != 3) return 2;
  wf::setModuleSearchPath({argv[2]});
  const wf::ModuleHandle module = wf::loadModule(argv[1]);
  std::printf("%s\n", module ? "loaded" : wf::moduleLoadFailure().c_str());
  if (module) wf::freeModule(module);
  return 0;
}
