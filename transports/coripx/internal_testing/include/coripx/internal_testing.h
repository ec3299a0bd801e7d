#pragma once
// The transport's internals that programs outside it may reach: its
// benchmarks, which carry the core itself (wfcoripxcore). Nothing of the
// product uses it; the transport's own tests compile against its src/.
#include "../../../src/coripx_transport.h"
#include "../../../src/npa_packets.h"
