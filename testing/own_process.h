#pragma once
// A case that needs a process of its own started with its directories (the
// broker keeps the directory of its first use for the process): the death-test
// machinery runs this program again for the case, and the body runs there.
#include <functional>

namespace wf::testing {

// Runs `body` in that process with this case's runtime and data directories
// and the time scale set; passes when the body passed there, and the
// parent shows the failures it had.
void inOwnProcess(const std::function<void()>& body, double timeScale);

// Whether this is such a process: it runs the program's environments again
// but shares its parent's files, which its parent cleans up.
bool isCaseProcess();

}  // namespace wf::testing
