// The adapter configuration library's requests against the simulated NetWare
// world, item 129 of the printer behind PB's first port through the real
// broker and Cornw32:
//  - bare BceGetNetInfo beside LoadBceFunctions + BceGetNetInfoRetry + free
//    with the 500 ms floor slept short, below the bare figure (the ratio is
//    the cost of binding per operation and of the please-wait box);
//  - NetUIQueryPIPPage beside its four bare broker calls;
//  - at time scale 1, one wrapped request (at least 500 ms);
//  - in the adapter pages' world, the Flash Network Card command with a
//    256 KB file beside the same items 132-134 and blocks sent bare, and the
//    parallel page's Apply beside a bare item-129 set;
//  - Configure TCP/IP opening with 1,000 and 10,000 listed adapters (item 1
//    through the broker and the IP transport's stand-in into the sorted
//    tab-stop list) beside the bare item-1 walk with a counting callback;
//  - Configure Peer To Peer removing 255 selected computers beside 255 bare
//    item-3 sets, both to the peer transport's mock.
//  - the NetWare Settings page opening on PB beside its five bare calls;
//  - in that world with 1,000 and then 10,000 queues on FS1 (each in a run
//    of its own), Manage Queues opening beside the bare item-7 walk with a
//    counting callback, and the 10,000 / 1,000 ratios of both.
//
// Started plainly it moves into a fresh runtime directory and becomes the
// broker's primary; the library's internals run in this process, offscreen.
#include <unistd.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_roles.h"
#ifdef WF_NETUI_BENCH_PEER_MOCK
#include "mock_transport.h"
#endif
#include "broker/corbce.h"
#include "broker_bench_world.h"
#include "framework/controls.h"
#include "framework/property_sheet.h"
#include "framework/scripted_shell.h"
#include "framework/win_app.h"
#include "netui/internal_testing.h"
#include "platform/clock.h"
#include "platform/window_messages.h"
#include "sim/adapter/simulator.h"

namespace {

using Clock = std::chrono::steady_clock;
using wf::bench::timed;
// The adapter pages' world: the NetWare world with PB's ports filled in.
const std::filesystem::path kWorld = std::filesystem::path(WF_SIM_SCENARIO_DIR) / "netui-adapters.scenario";
constexpr std::size_t kFlashFileSize = 256 * 1024;
// The time scale of every request figure but one. The transport's reply
// time-outs (7 s and more) shrink with it, and so do the simulated adapter's
// waits: at 0.05 a time-out is 350 ms of real time, far above what a loaded
// machine keeps a thread waiting for its turn. At 1e-4 (0.7 ms) and 1e-3
// (7 ms) one such wait failed the call it fell in.
constexpr double kRequestScale = 0.05;
// The wrappers' 500 ms floor is slept through the library's request clock at
// this fraction instead (50 us of real time, below a bare request), so the
// wrapped figures keep measuring the binding and the please-wait box.
constexpr double kFloorFraction = 0.0001;
constexpr int kQueueCounts[] = {1000, 10000};

void shortFloor() {
  wf::netui::setRequestClockForTest({nullptr, [](std::uint32_t ms) {
                                       std::this_thread::sleep_for(
                                           std::chrono::duration<double, std::milli>(ms * kFloorFraction));
                                     }});
}

std::uint32_t& countedQueues() {
  static std::uint32_t n = 0;
  return n;
}

int32_t countQueueBlock(const void* block, uint16_t length) {
  if (length == wf::netui::kNWQueueBlock) {
    wf::net::NWQUEUELIST list;
    std::memcpy(&list, block, sizeof list);
    countedQueues() += list.Count;
  }
  return 1;
}

// The adapter pages' world with `queues` more queues on FS1.
std::filesystem::path writeQueueWorld(int queues) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("netui-bench-queues-" + std::to_string(::getpid()) + ".scenario");
  std::ofstream out(path);
  out << "include " << kWorld.string() << "\n[netware.bindery.FS1]\n";
  for (int i = 0; i < queues; ++i) out << "queue = QB" << 100000 + i << "\n";
  return path;
}

bool bareRecord(std::uint16_t printer) {
  wf::net::NETADAPTERPARMS record{};
  std::uint16_t length = sizeof record;
  return BceGetNetInfo(printer, BCE_NET_NETWARE, wf::net::kItemAdapterParms, &record, &length, nullptr) == 0;
}

bool wrappedRecord(std::uint16_t printer) {
  if (!wf::netui::LoadBceFunctions()) return false;
  wf::net::NETADAPTERPARMS record{};
  USHORT length = sizeof record;
  const BOOL ok = wf::netui::BceGetNetInfoRetry(printer, BCE_NET_NETWARE, wf::net::kItemAdapterParms, &record,
                                                &length, nullptr, nullptr);
  wf::netui::FreeBceFunctions();
  return ok != FALSE;
}

bool fourBareCalls(std::uint16_t printer) {
  PRTINFO info{};
  std::uint32_t nets = 0;
  wf::net::NETADAPTERINFO adapter{};
  std::uint16_t infoLength = sizeof adapter;
  return BceGetPrtInfo(printer, &info, 1) == 0 && BceGetNets(&nets) == 0 &&
         BceGetNetInfo(printer, BCE_NET_NETWARE, wf::net::kItemAdapterInfo, &adapter, &infoLength, nullptr) ==
             0 &&
         bareRecord(printer);
}

bool pipPage(std::uint16_t printer) {
  NetUIFactoryProc factory = nullptr;
  CString caption;
  return NetUIQueryPIPPage(printer, &factory, &caption) &&
         wf::netui::moduleState().protocol == BCE_NET_NETWARE;
}

// A flash file for PB's class: banner, true length, data from offset 214.
std::string writeFlashFile() {
  std::string bytes(kFlashFileSize, '\0');
  const char banner[] = "~|Corvane~| Portbay XLe Flash ROM Preprocessor File (compressed)";
  std::memcpy(bytes.data() + 100, banner, sizeof banner - 1);
  for (int i = 0; i < 4; ++i) bytes[204 + i] = static_cast<char>(kFlashFileSize >> (8 * i));
  for (std::size_t i = 214; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31);
  bytes[214] = 3, bytes[215] = 1, bytes[216] = 7;  // the version PB has already
  const auto path =
      std::filesystem::temp_directory_path() / ("netui-bench-" + std::to_string(::getpid()) + ".prp");
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}

// Items 132, 133 in 3,072-byte blocks (the first one's data from 214) and 134.
bool bareFlash(std::uint16_t printer, const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto set = [&](std::uint16_t item, const void* data, std::size_t n) {
    return BceSetNetInfo(printer, BCE_NET_NETWARE, item, data, static_cast<std::uint16_t>(n)) == 0;
  };
  std::uint16_t begin[3];
  std::memcpy(begin, all.data() + 208, 6);
  if (!set(wf::net::kItemFlashBegin, begin, 6)) return false;
  std::vector<std::uint8_t> block(3074);
  for (std::size_t at = 214, end = 3072; at < all.size(); at = end, end += 3072) {
    const std::size_t n = std::min(end, all.size()) - at;
    const auto length = static_cast<std::uint16_t>(n);
    std::memcpy(block.data(), &length, 2);
    std::memcpy(block.data() + 2, all.data() + at, n);
    if (!set(wf::net::kItemFlashBlock, block.data(), n + 2)) return false;
  }
  return set(wf::net::kItemFlashEnd, nullptr, 0);
}

// Bytes per second of each of `runs` calls, median.
double medianRate(const char* what, int runs, std::size_t bytes, const std::function<bool()>& call) {
  std::vector<double> rates;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    if (!call()) {
      std::fprintf(stderr, "%s: run %d failed\n", what, i);
      return 0;
    }
    rates.push_back(bytes / std::chrono::duration<double>(Clock::now() - t0).count());
  }
  std::sort(rates.begin(), rates.end());
  std::printf("  %-56s %10.0f bytes/s (median of %d)\n", what, rates[rates.size() / 2], runs);
  return rates[rates.size() / 2];
}

// The page's commands against PB: Flash Network Card and Apply.
int pageFigures(std::uint16_t printer) {
  wf::fw::ScriptedShell shell;
  wf::fw::ScriptedDialogs dialogs;
  const auto ok = [](CDialog& box) { box.SendMessage(WM_COMMAND, MAKELONG(IDOK, BN_CLICKED), 0); };
  dialogs.on(2163, [](CDialog& box) {
    box.SetDlgItemText(1076, "PBPASS");
    box.SendMessage(WM_COMMAND, MAKELONG(IDOK, BN_CLICKED), 0);
  });
  for (UINT id : {2191u, 2153u, 2154u, 2155u, 2156u}) dialogs.on(id, ok);
  NetUIFactoryProc factory = nullptr;
  CString caption;
  if (!NetUIQueryPIPPage(printer, &factory, &caption)) return 1;
  const wf::netui::ModuleState state = wf::netui::moduleState();
  CWnd owner;
  owner.CreateEx(0, "AfxWnd", "owner", WS_POPUP, 0, 0, 600, 400, 0);
  wf::netui::PConAdPR page;
  page.SetAdapterValues(state.record, state.printer, state.protocol);
  CPropertySheet sheet("Printer", &owner);
  sheet.AddPage(&page);
  if (!sheet.Create(&owner)) return 1;

  const std::string file = writeFlashFile();
  const double command = medianRate("FlashNetworkCard, 256 KB", 5, kFlashFileSize, [&] {
    shell.fileDialog.script({IDOK, file});
    const int sent = dialogs.runs(2153);
    static_cast<CButton*>(page.GetDlgItem(1038))->Click();
    return dialogs.runs(2153) == sent + 1;
  });
  const double bare = medianRate("items 132-134 bare, same blocks", 5, kFlashFileSize,
                                 [&] { return bareFlash(printer, file); });
  std::filesystem::remove(file);
  if (command && bare) std::printf("ratio: flash command / bare items %.2f (bytes/s)\n", command / bare);

  int timeout = 60;
  const auto apply = timed("the page's Apply of item 129", 100, [&] {
    page.SetDlgItemText(1058, std::to_string(timeout = timeout == 60 ? 61 : 60).c_str());
    static_cast<CButton*>(page.GetDlgItem(IDOK))->Click();
    return !page.GetDlgItem(IDOK)->IsWindowEnabled();
  });
  wf::net::NETADAPTERPARMS record = page.m_record;
  record.Control = 0x40;
  const auto bareSet = timed("bare BceSetNetInfo 129", 100, [&] {
    return BceSetNetInfo(printer, BCE_NET_NETWARE, wf::net::kItemAdapterParms, &record, sizeof record) == 0;
  });
  sheet.DestroyWindow();
  owner.DestroyWindow();
  if (apply && bareSet)
    std::printf("ratio: Apply / bare set %.2f (median)\n", apply->medianUs / bareSet->medianUs);
  return command && bare && apply && bareSet ? 0 : 1;
}

std::size_t walked = 0;
int32_t countAdapter(const void*, uint16_t) {
  ++walked;
  return 0;
}

bool bareAdapterWalk(std::size_t expected) {
  walked = 0;
  return BceGetNetInfo(0xFFFF, BCE_NET_IP, wf::net::kItemIpAdapterList, nullptr, nullptr, &countAdapter) ==
             0 &&
         walked == expected;
}

// Lists adapters 20.0.x.y on the stand-in until it holds `total`.
bool listAdapters(std::size_t from, std::size_t total) {
  for (std::size_t i = from; i < total; ++i) {
    const wf::net::IpAdapterEntry entry{
        {20, static_cast<std::uint8_t>(i / 250 / 250), static_cast<std::uint8_t>(i / 250 % 250),
         static_cast<std::uint8_t>(i % 250 + 1)},
        "",
        "host" + std::to_string(i),
        "public"};
    const auto record = wf::net::buildIpAdapterEntry(entry);
    const auto rc = static_cast<std::uint16_t>(BceSetNetInfo(
        0xFFFF, BCE_NET_IP, wf::net::kItemIpAddAdapter, record.data(), wf::net::ipAddRequestLength(entry)));
    if (rc != 0 && rc != wf::net::kIpAdapterNotFound) return false;
  }
  return true;
}

// Configure TCP/IP's opening (and its close, item 5) beside the bare walk.
int ipConfFigures() {
  wf::fw::ScriptedDialogs dialogs;
  int shown = 0;
  dialogs.on(2102, [&](CDialog& box) {
    shown = static_cast<CListBox*>(box.GetDlgItem(1004))->GetCount();
    box.EndDialog(IDCANCEL);
  });
  std::size_t listed = 0;
  bareAdapterWalk(0);
  listed = walked;
  std::optional<wf::bench::Figures> opened[2], bare[2];
  const std::size_t sizes[2] = {1000, 10000};
  for (int k = 0; k < 2; ++k) {
    if (!listAdapters(listed, sizes[k])) return 1;
    listed = sizes[k];
    const int runs = k == 0 ? 20 : 5;
    const std::string size = std::to_string(sizes[k]);
    bare[k] =
        timed(("bare item-1 walk, counting, " + size).c_str(), runs, [&] { return bareAdapterWalk(listed); });
    opened[k] = timed(("IPConf opening, " + size + " adapters").c_str(), runs, [&] {
      wf::netui::IPConf dialog;
      return dialog.DoModal() == IDCANCEL && shown == static_cast<int>(listed);
    });
    if (!bare[k] || !opened[k]) return 1;
  }
  std::printf(
      "ratios (median): opening / bare walk %.1f at 1,000, %.1f at 10,000; opening 10,000 / 1,000 %.1f\n",
      opened[0]->medianUs / bare[0]->medianUs, opened[1]->medianUs / bare[1]->medianUs,
      opened[1]->medianUs / opened[0]->medianUs);
  return 0;
}

#ifdef WF_NETUI_BENCH_PEER_MOCK
constexpr int kPeerRemovals = 255;

std::string peerEntry(int i) {
  std::string entry(wf::netui::kWsEntryBytes, '\0');
  entry[0] = 2;
  const std::string name = "PC" + std::to_string(1000 + i);
  entry.replace(1, name.size(), name);
  return entry;
}

// Remove Current over 255 selected computers beside the same 255 sets bare.
int peerRemovalFigures() {
  const wf::ModuleHandle mock = wf::loadModule("CORP2P32.DLL");
  auto scriptGet =
      mock ? wf::moduleEntryAs<decltype(&MockTransportScriptGet)>(mock, "MockTransportScriptGet") : nullptr;
  if (!scriptGet) {
    std::fprintf(stderr, "no peer transport mock\n");
    return 1;
  }
  std::string listed;
  for (int i = 0; i < kPeerRemovals; ++i) listed += peerEntry(i);
  scriptGet(0xFFFF, 1, 0, reinterpret_cast<const std::uint8_t*>(listed.data()),
            static_cast<std::uint32_t>(listed.size()), wf::netui::kWsEntryBytes);
  const std::uint8_t flags = 0;
  scriptGet(0xFFFF, 4, 0, &flags, 1, 0);

  wf::fw::ScriptedDialogs dialogs;
  std::vector<double> removals;
  bool allRemoved = true;
  dialogs.on(2157, [&](CDialog& box) {
    auto* computers = static_cast<CListBox*>(box.GetDlgItem(1066));
    computers->SetSel(-1, TRUE);
    const auto t0 = Clock::now();
    box.SendMessage(WM_COMMAND, MAKELONG(1070, BN_CLICKED), 0);
    removals.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    allRemoved = allRemoved && computers->GetCount() == 0;
    box.EndDialog(IDCANCEL);
  });
  for (int run = 0; run < 5; ++run) {
    wf::netui::P2PConf dialog;
    dialog.DoModal();
  }
  const auto bare = timed("255 bare item-3 sets to the mock", 5, [&] {
    for (int i = 0; i < kPeerRemovals; ++i) {
      const std::string entry = peerEntry(i);
      if (BceSetNetInfo(0xFFFF, BCE_NET_PEER, 3, entry.data(), static_cast<std::uint16_t>(entry.size())) != 0)
        return false;
    }
    return true;
  });
  wf::freeModule(mock);
  if (!allRemoved || removals.size() != 5 || !bare) return 1;
  std::sort(removals.begin(), removals.end());
  const double median = removals[removals.size() / 2];
  std::printf("  %-56s %8s     median %9.1f us\n", "P2PConf Remove Current, 255 selected", "", median);
  std::printf("ratio (median): Remove Current / bare sets %.2f\n", median / bare->medianUs);
  return 0;
}
#endif
// The NetWare Settings page opening on PB in a notebook, beside its five bare
// calls (items 1, 135, 3, 4 and 135 again).
int settingsPageFigures(std::uint16_t printer) {
  wf::fw::ScriptedShell shell;
  CWnd owner;
  owner.CreateEx(0, "AfxWnd", "owner", WS_POPUP, 0, 0, 600, 400, 0);
  const auto page = timed("NetWare Settings page opening", 50, [&] {
    wf::netui::NWConf conf;
    conf.m_nPrinter = printer;
    CPropertySheet sheet("Printer", &owner);
    sheet.AddPage(&conf);
    const bool made = sheet.Create(&owner) && conf.GetSafeHwnd();
    const bool read = made && conf.m_info.AdapterClass != 0 && conf.GetDlgItem(1078)->IsWindowEnabled();
    sheet.DestroyWindow();
    return read;
  });
  const auto bare = timed("its five bare calls (1, 135, 3, 4, 135)", 50, [&] {
    wf::net::NWSETTINGS settings{};
    wf::net::NETADAPTERINFO info{};
    wf::net::NWSERVERLIST serviced{};
    std::uint16_t n1 = sizeof settings, n2 = sizeof info, n3 = sizeof serviced, n5 = sizeof info;
    const bool ok =
        BceGetNetInfo(printer, BCE_NET_NETWARE, wf::net::kItemNwSettings, &settings, &n1, nullptr) == 0 &&
        BceGetNetInfo(printer, BCE_NET_NETWARE, wf::net::kItemAdapterInfo, &info, &n2, nullptr) == 0 &&
        BceGetNetInfo(printer, BCE_NET_NETWARE, wf::net::kItemNwServersServiced, &serviced, &n3, nullptr) ==
            0 &&
        BceGetNetInfo(printer, BCE_NET_NETWARE, wf::net::kItemNwKnownServers, nullptr, nullptr,
                      &wf::netui::collectServerBlock) == 0 &&
        BceGetNetInfo(printer, BCE_NET_NETWARE, wf::net::kItemAdapterInfo, &info, &n5, nullptr) == 0;
    wf::netui::takeServerBlocks();
    return ok;
  });
  owner.DestroyWindow();
  if (!page || !bare) return 1;
  std::printf("ratio: page opening / five bare calls %.2f (median)\n", page->medianUs / bare->medianUs);
  return 0;
}

struct QueueMedians {
  double walkUs = 0, openingUs = 0;  // 0: failed
};

// Manage Queues opening (its lists filled from item 7, then Cancel) beside
// the bare item-7 walk.
QueueMedians queueFigures(std::uint16_t printer, int queues) {
  wf::fw::ScriptedShell shell;
  wf::fw::ScriptedDialogs dialogs;
  std::size_t listed = 0;
  dialogs.on(2171, [&](CDialog& box) {
    auto& d = static_cast<wf::netui::NWQueues&>(box);
    listed = static_cast<std::size_t>(d.m_serviced.GetCount() + d.m_available.GetCount());
    box.SendMessage(WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED), 0);
  });
  const std::size_t expected = static_cast<std::size_t>(queues) + 3;  // the world's own three
  const int runs = queues > 5000 ? 5 : 21;
  std::printf("Manage Queues with %d more queues on FS1\n", queues);
  const auto bare = timed("bare item-7 walk, counting callback", runs, [&] {
    countedQueues() = 0;
    return BceGetNetInfo(printer, BCE_NET_NETWARE, wf::net::kItemNwQueues, nullptr, nullptr,
                         &countQueueBlock) == 0 &&
           countedQueues() == expected;
  });
  const auto opening = timed("NWQueues opening into its sorted lists", runs, [&] {
    listed = 0;
    wf::netui::NWQueues d;
    d.m_nPrinter = printer;
    return d.DoModal() == IDCANCEL && listed == expected;
  });
  if (!bare || !opening) return {};
  std::printf("ratio: opening / bare walk %.2f (median)\n", opening->medianUs / bare->medianUs);
  return {bare->medianUs, opening->medianUs};
}

int runPrimary(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qt(argc, argv);
  CWinApp app("netui_bench");
  // A request that fails ends at Cancel instead of waiting on its Retry box,
  // and a notice or question the figures do not script (a failure's, such as
  // the adapter page's reset question) is named and cancelled: nobody is
  // there to answer it. The run then fails with the call it came in.
  int unanswered = 0;
  wf::fw::ScriptedDialogs unscripted;
  for (UINT id : {2132u, 2133u, 2135u, 2143u, 2144u, 2150u, 2151u, 2152u, 2162u, 2176u, 2177u, 2179u, 2180u,
                  2181u, 2182u, 2190u, 2195u, 2198u, 2199u, 2200u, 2201u, 2202u, 2203u, 2204u, 2205u, 2206u,
                  2207u, 2208u, 2212u})
    unscripted.on(id, [id, &unanswered](CDialog& box) {
      std::fprintf(stderr, "dialog %u shown unasked: cancelled\n", id);
      ++unanswered;
      box.SendMessage(WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED), 0);
    });
  wf::sim::adapter::AdapterSimulator sim;
  std::string error;
  if (!sim.loadScenario(kWorld, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const wf::bench::BrokerPrimary primary("WfNetUIBench");
  if (!primary.registered()) return 1;
  const auto found = wf::bench::enumeratePrinters(BCE_NET_NETWARE);
  const auto printer = wf::bench::findPrinter(found, BCE_NET_NETWARE, "PORTBAY_1_P1");
  const HINSTANCE resources = wf::loadModule("CORNETUIRES.DLL");
  if (!printer || !resources || !wf::netui::attachLibrary(resources)) {
    std::fprintf(stderr, "no printer behind PORTBAY_1_P1 among %zu, or no library resources\n", found.size());
    return 1;
  }
  wf::setTimeScaleForTest(kRequestScale);
  shortFloor();
  if (const char* queues = ::getenv("WF_BENCH_QUEUES")) {
    const QueueMedians medians = queueFigures(*printer, std::atoi(queues));
    if (const char* result = ::getenv("WF_BENCH_RESULT"))
      std::ofstream(result) << medians.walkUs << ' ' << medians.openingUs;
    wf::netui::detachLibrary();
    wf::freeModule(resources);
    return medians.openingUs > 0 ? 0 : 1;
  }
  std::printf("item 129 of printer %u through the broker and Cornw32 (%u cores; time scale %g, floor %g)\n",
              *printer, std::thread::hardware_concurrency(), kRequestScale, kFloorFraction);

  const auto bare = timed("bare BceGetNetInfo 129", 300, [&] { return bareRecord(*printer); });
  const auto wrapped = timed("LoadBceFunctions + BceGetNetInfoRetry + free (floor 50 us)", 300,
                             [&] { return wrappedRecord(*printer); });
  const auto four =
      timed("its four bare calls (PRTINFO, nets, 135, 129)", 200, [&] { return fourBareCalls(*printer); });
  const auto query = timed("NetUIQueryPIPPage", 200, [&] { return pipPage(*printer); });
  wf::setTimeScaleForTest(1.0);
  wf::netui::setRequestClockForTest({});
  const auto floor = timed("wrapped request at scale 1", 3, [&] { return wrappedRecord(*printer); });
  wf::setTimeScaleForTest(kRequestScale);
  shortFloor();
  const bool requestsOk = bare && wrapped && four && query && floor;
  if (requestsOk)
    std::printf("ratios (median): wrapped / bare %.2f, query / four calls %.2f; scale 1 wrapped %.1f ms\n",
                wrapped->medianUs / bare->medianUs, query->medianUs / four->medianUs,
                floor->medianUs / 1000.0);
  const int ipRc = ipConfFigures();
#ifdef WF_NETUI_BENCH_PEER_MOCK
  const int peerRc = peerRemovalFigures();
#else
  const int peerRc = 0;
#endif
  // Each group of figures stands on its own; a failed one does not hide the next.
  const int pageRc = pageFigures(*printer);
  const int settingsRc = settingsPageFigures(*printer);

  wf::netui::detachLibrary();
  wf::freeModule(resources);
  for (const int rc : {pageRc, settingsRc, ipRc, peerRc})
    if (rc) return rc;
  if (unanswered) std::fprintf(stderr, "%d dialogs shown unasked\n", unanswered);
  return requestsOk && !unanswered ? 0 : 1;
}

}  // namespace

// Each queue count needs a world of its own, so a primary of its own.
int queueRuns(char** argv) {
  std::vector<double> walks, openings;
  for (int queues : kQueueCounts) {
    const auto world = writeQueueWorld(queues);
    const auto result = world.string() + ".result";
    ::setenv("WRENFIELD_SCENARIO", world.c_str(), 1);
    ::setenv("WF_BENCH_QUEUES", std::to_string(queues).c_str(), 1);
    ::setenv("WF_BENCH_RESULT", result.c_str(), 1);
    const int rc = wf::bench::restartAsPrimary(argv);
    double walk = 0, opening = 0;
    std::ifstream(result) >> walk >> opening;
    std::filesystem::remove(world);
    std::filesystem::remove(result);
    if (rc != 0 || walk <= 0 || opening <= 0) return rc ? rc : 1;
    walks.push_back(walk);
    openings.push_back(opening);
  }
  std::printf(
      "10,000 queues / 1,000 queues (median; linear: near 10): bare walk %.2f, Manage Queues opening %.2f\n",
      walks[1] / walks[0], openings[1] / openings[0]);
  return 0;
}

int main(int argc, char** argv) {
#ifdef WF_NETUI_BENCH_PEER_MOCK
  // The IPX, CorLink and peer mocks in place of those transports; NetWare and IP stay real.
  if (!wf::bench::benchRole())
    ::setenv("WRENFIELD_MODULE_PATH", (wf::moduleDirectory() / "mock-transports-corlink").c_str(), 1);
#endif
  if (wf::bench::benchRole()) return runPrimary(argc, argv);
  const int rc = wf::bench::mainAsPrimary(argv, kWorld.c_str(), [&] { return runPrimary(argc, argv); });
  const int queuesRc = queueRuns(argv);
  return rc ? rc : queuesRc;
}
