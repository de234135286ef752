// Painting cost of the bar: the main window's list, and a long caption cut one prefix at a time.
#include "statusbar/MainWindowPanels.h"
#include "statusbar/StatusBarControl.h"
#include "tests/statusbar/FakeStatusBarHost.h"

#include <benchmark/benchmark.h>

// The panel list is read once before the loop, so the timing covers Refresh alone.
static void PaintMainWindowBar(benchmark::State& state) {
    FakeStatusBarHost host;
    StatusBarControl bar(host);
    bar.ReadProperties(mainWindowStatusBarProperties());
    for (auto _ : state)
        bar.Refresh();
}
BENCHMARK(PaintMainWindowBar);

static void CutLongCaption(benchmark::State& state) {
    FakeStatusBarHost host;
    StatusBarControl bar(host);
    bar.AddPanel(std::nullopt, QString(int(state.range(0)), QChar(u'x')), "", 0, 600);
    // Each iteration times a repaint and a timer tick together, on a bar that keeps its state
    // between iterations.
    for (auto _ : state) {
        bar.Refresh();
        bar.OnTimerTick();
    }
}
// The second caption is ten times longer, so cost growing linearly with length would show roughly
// ten times the time.
BENCHMARK(CutLongCaption)->Arg(100)->Arg(1000);

static void ParseMainWindowList(benchmark::State& state) {
    FakeStatusBarHost host;
    StatusBarControl bar(host);
    // Built outside the loop to leave only the parsing in the measurement.
    const QString text = mainWindowPanelString();
    for (auto _ : state)
        bar.ParsePanelString(text);
}
BENCHMARK(ParseMainWindowList);

BENCHMARK_MAIN();
