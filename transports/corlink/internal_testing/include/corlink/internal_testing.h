#pragma once
// The transport's internals that programs outside it may reach: its
// end-to-end test and benchmarks, which carry the core itself
// (wfcorlinkcore). Nothing of the product uses it; the transport's own tests
// compile against its src/.
#include "../../../src/cl_servers.h"
#include "../../../src/corlink_transport.h"
