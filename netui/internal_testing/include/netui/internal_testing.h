#pragma once
// The library's internals that programs outside it may reach: its end-to-end
// test, that test's helper commands and its benchmark, which carry the
// library's objects (wfnetui_objects). Nothing of the product uses it; the
// library's own tests compile against its src/.
#include "../../../src/broker_binding.h"
#include "../../../src/factories.h"
#include "../../../src/ip_conf.h"
#include "../../../src/ip_list.h"
#include "../../../src/ip_page.h"
#include "../../../src/ip_trap_list.h"
#include "../../../src/module.h"
#include "../../../src/nw_blocks.h"
#include "../../../src/nw_conf.h"
#include "../../../src/nw_queues.h"
#include "../../../src/p2p_conf.h"
#include "../../../src/port_pages.h"
