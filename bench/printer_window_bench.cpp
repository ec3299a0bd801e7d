// The printer window, offscreen: 1,000 and 10,000 printers of the broker's
// mock transport enumerated into the program's first window (from the
// request to every printer shown), alone and with 1,000 ghosts already
// listed, a sort of that window by each column and
// its full Details repaint, beside the bare list control with as many
// callback items, an integer-key sort and a full Details repaint; and
// 1,000 and 10,000 remembered printers restored as ghosts.
//
// Started plainly the program moves into a fresh runtime and data directory
// and becomes the broker's primary; the application starts as the program
// does and keeps its window for the window benchmarks.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <optional>
#include <vector>

#include "app/main_frame.h"
#include "app/wf_app.h"
#include "bench_roles.h"
#include "broker/corbce.h"
#include "common/printer_icon.h"
#include "common/printer_list.h"
#include "framework/frame_wnd.h"
#include "framework/list_ctrl.h"
#include "mock_transport.h"
#include "platform/message_queue.h"
#include "platform/module.h"

namespace {

constexpr int kColumns = 9;

// A frame that answers every cell from a number, as the view answers from its icon.
class BenchFrame : public CFrameWnd {
 public:
  LRESULT OnNotifyMessage(WPARAM, LPARAM lParam) {
    auto* info = reinterpret_cast<NMLVDISPINFO*>(lParam);
    if (info->hdr.code == LVN_GETDISPINFO && (info->item.mask & LVIF_TEXT) && info->item.cchTextMax > 0) {
      std::snprintf(info->item.pszText, info->item.cchTextMax, "printer %ld col %d",
                    static_cast<long>(info->item.lParam), info->item.iSubItem);
    }
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(BenchFrame, CFrameWnd)
ON_MESSAGE(WM_NOTIFY, OnNotifyMessage)
END_MESSAGE_MAP()

struct Window {
  BenchFrame* frame = new BenchFrame;
  CListCtrl list;
  explicit Window(int items) {
    frame->Create(nullptr, "bench", WS_OVERLAPPEDWINDOW, CRect(0, 0, 1200, 800));
    list.Create(0x50800349, CRect(0, 0, 1200, 800), frame, 100);
    for (int c = 0; c < kColumns; ++c) list.InsertColumn(c, "Column", LVCFMT_LEFT, 120, c);
    for (int i = 0; i < items; ++i) {
      const int item =
          list.InsertItem(LVIF_TEXT | LVIF_PARAM, i, LPSTR_TEXTCALLBACK, 0, 0, 0, (items - i) % 977);
      for (int c = 1; c < kColumns; ++c) list.SetItemText(item, c, LPSTR_TEXTCALLBACK);
    }
  }
  // Destroyed controls are deleted by the event loop: done here, so that
  // the next benchmark's first event pass does not pay for them.
  ~Window() {
    list.DestroyWindow();
    frame->DestroyWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

void BM_BareListFill(benchmark::State& state) {
  for (auto _ : state) {
    std::optional<Window> window(std::in_place, static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(window->list.GetItemCount());
    state.PauseTiming();
    window.reset();  // untimed, as the program's own removal is
    state.ResumeTiming();
  }
}

void BM_BareListIntegerSort(benchmark::State& state) {
  Window window(static_cast<int>(state.range(0)));
  bool ascending = true;
  for (auto _ : state) {
    window.list.SortItems(
        [](LPARAM a, LPARAM b, LPARAM up) {
          const int order = a < b ? -1 : a > b ? 1 : 0;
          return up ? order : -order;
        },
        ascending);
    ascending = !ascending;
  }
}

void BM_BareListDetailsRepaint(benchmark::State& state) {
  Window window(static_cast<int>(state.range(0)));
  window.frame->ShowWindow(SW_SHOW);
  for (auto _ : state) {
    window.list.Invalidate();
    benchmark::DoNotOptimize(window.frame->GetSafeHwnd());
    QApplication::processEvents();
  }
}

// ---- the program's own window ----------------------------------------

CWFApp* app = nullptr;
int mockPrinters = -1;

void pump(QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents) {
  QCoreApplication::processEvents(flags);
  wf::Message m;
  while (wf::peekMessage(m, wf::PeekMode::Remove)) wf::dispatchMessage(m);
}

// Waits as the program's event loop does, asleep until something arrives,
// instead of spinning against the threads it waits for; the timer bounds
// the sleep where the awaited state changes without a message.
template <class Done>
void waitUntil(Done done) {
  QTimer tick;
  tick.start(1);
  while (!done()) pump(QEventLoop::WaitForMoreEvents);
}

CWFListView* view() {
  auto* frame = dynamic_cast<CMainFrame*>(app->m_pMainWnd);
  return frame ? frame->GetView() : nullptr;
}

void setMockPrinters(int n) {
  if (n == mockPrinters) return;
  auto module = wf::loadModule("coripx32");
  wf::moduleEntryAs<decltype(&MockTransportReset)>(module, "MockTransportReset")();
  auto add = wf::moduleEntryAs<decltype(&MockTransportAddPort)>(module, "MockTransportAddPort");
  for (int k = 0; k < n; ++k) {
    NETPORTINFO p{};
    p.portId = static_cast<std::uint16_t>(k);
    std::memcpy(p.node + 2, &k, 4);
    p.adapterClass = 1;
    std::snprintf(p.portName, sizeof p.portName, "P%d", k);
    add(&p);
  }
  wf::freeModule(module);
  mockPrinters = n;
}

void emptyWindow() {
  while (app->GetGlobalEnumState() || app->GetEnumSpecCount() > 0) pump();
  view()->RemoveAllPrinters();
  app->GetPrinterList()->DeleteAllPrinters();
  pump();
}

// One whole-system enumeration, until the window lists every printer.
void enumerateIntoWindow(int printers) {
  app->GlobalReEnum();
  waitUntil([&] { return view()->GetItemCount() >= printers && !app->GetGlobalEnumState(); });
}

// Remembered printers at no node, restored as ghosts into the printer list.
void addGhosts(int ghosts) {
  CWFPrinterList* list = app->GetPrinterList();
  ENUMBINARYDATA record{};
  record.portType = WFPrtObj::PORT_OTHER_LOCAL;
  record.familyKey = 0;
  record.storedAlerts = 0x3FFFFF;
  for (int k = 0; k < ghosts; ++k) {
    NETADDRESS address{};
    std::snprintf(address.local, sizeof address.local, "REMEMBERED%d", k);
    std::snprintf(record.name, sizeof record.name, "Printer %d", k);
    benchmark::DoNotOptimize(list->CreateGhostPrinter(&address, &record, 0));
  }
}

// With ghosts present (remembered printers not found), every printer the
// enumeration brings is first looked for among them.
void BM_WindowEnumerationToAllShown(benchmark::State& state) {
  const int printers = static_cast<int>(state.range(0));
  const int ghosts = static_cast<int>(state.range(1));
  setMockPrinters(printers);
  for (auto _ : state) {
    state.PauseTiming();
    emptyWindow();
    addGhosts(ghosts);
    state.ResumeTiming();
    enumerateIntoWindow(printers);
  }
  state.counters["shown"] = view()->GetItemCount();
  emptyWindow();
}

void BM_WindowSortByColumn(benchmark::State& state) {
  const int printers = static_cast<int>(state.range(0));
  const int column = static_cast<int>(state.range(1));
  setMockPrinters(printers);
  if (view()->GetItemCount() != printers) {
    emptyWindow();
    enumerateIntoWindow(printers);
  }
  for (auto _ : state) {
    view()->SetSortColumn(column == 0 ? 1 : 0, FALSE);  // a change of column, not sorted
    view()->SetSortColumn(column, TRUE);
  }
  state.counters["shown"] = view()->GetItemCount();
}

// A full repaint of the program's window in Details view, every row's
// cells asked of its icon.
void BM_WindowDetailsRepaint(benchmark::State& state) {
  const int printers = static_cast<int>(state.range(0));
  setMockPrinters(printers);
  if (view()->GetItemCount() != printers) {
    emptyWindow();
    enumerateIntoWindow(printers);
  }
  view()->SetViewMode(1);
  for (auto _ : state) {
    view()->Invalidate();
    benchmark::DoNotOptimize(view()->GetSafeHwnd());
    QApplication::processEvents();
  }
  state.counters["shown"] = view()->GetItemCount();
}

// Remembered printers at no node, each restored as a ghost into the
// printer list; every one is first looked for among those before it.
void BM_GhostsIntoList(benchmark::State& state) {
  const int ghosts = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    emptyWindow();
    state.ResumeTiming();
    addGhosts(ghosts);
  }
  state.counters["listed"] = static_cast<double>(app->GetPrinterList()->GetIcons().size());
  emptyWindow();
}

void sortArguments(benchmark::internal::Benchmark* b) {
  for (int printers : {1000, 10000})
    for (int column = 0; column < WF_COLUMNS; ++column) b->Args({printers, column});
}

BENCHMARK(BM_WindowEnumerationToAllShown)
    ->ArgNames({"printers", "ghosts"})
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({1000, 1000})
    ->Args({10000, 1000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_WindowSortByColumn)->Apply(sortArguments)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowDetailsRepaint)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
// As many ghosts timed at each count, so that the smaller is not a few
// milliseconds at the mercy of one interruption.
BENCHMARK(BM_GhostsIntoList)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_GhostsIntoList)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareListFill)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareListIntegerSort)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareListDetailsRepaint)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!wf::bench::benchRole()) {
    char root[] = "/tmp/wfbench-root-XXXXXX";
    if (!::mkdtemp(root)) return 1;
    ::setenv("WRENFIELD_ROOT", root, 1);
    ::setenv("WRENFIELD_TIME_SCALE", "0.2", 1);  // the shutdown's pauses
    ::setenv("WRENFIELD_MODULE_PATH", (wf::moduleDirectory() / "mock-transports").c_str(), 1);
    const int status = wf::bench::restartAsPrimary(argv);
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return status;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qt(argc, argv);
  CWFApp theApp;
  app = &theApp;
  if (!theApp.InitInstance() || !view()) {
    std::fprintf(stderr, "the application did not start\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  emptyWindow();
  theApp.ExitInstance();
  return 0;
}
