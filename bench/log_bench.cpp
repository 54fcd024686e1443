// bench/log_bench.cpp
//
// The cost of one activity-log line, with a short log and with a full one (kMaxLogLines): in
// the shown status window (the line goes in, the view lays itself out and paints) and in the
// model alone. The two sizes should cost about the same: a line costs time in proportion to
// itself, not to the log. Runs offscreen:
//   build/bench/log_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <QApplication>

#include <string>

#include "shell/qt/status_dlg.h"

namespace {

void BM_AddLogLine(benchmark::State& state) {
  CStatusDlg window(true, [](QWidget*, const QString&, const QString&, QMessageBox::Icon) {});
  window.show();
  const std::string text = "123 - Hled\xE1n\xED spojen\xED z Kavolsek, n\xE1" "dra\x9E\xED do B\xEC" "l\xE1.";
  for (int line = 0; line < state.range(0); ++line) window.AddLogLine(text);
  QCoreApplication::processEvents();
  for (auto _ : state) {
    window.AddLogLine(text);
    window.repaint();  // lays the view out and paints it now, as the next event loop pass would
  }
  state.counters["lines"] = window.LogModel().rowCount();
}
// A fixed count, so that the short log stays short (at most 1,010 lines).
BENCHMARK(BM_AddLogLine)->Arg(10)->Arg(kMaxLogLines)->Iterations(1000)->Unit(benchmark::kMicrosecond);

// The window hidden in the tray, as it is while the server serves: nothing is laid out.
void BM_AddLogLineHidden(benchmark::State& state) {
  CStatusDlg window(true, [](QWidget*, const QString&, const QString&, QMessageBox::Icon) {});
  const std::string text(60, 'x');
  for (int line = 0; line < state.range(0); ++line) window.AddLogLine(text);
  for (auto _ : state) {
    window.AddLogLine(text);
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_AddLogLineHidden)->Arg(10)->Arg(kMaxLogLines)->Iterations(1000)->Unit(benchmark::kMicrosecond);

// The model alone: a line in, and at the bound the oldest out (the short log stays short).
void BM_LogModelAddLine(benchmark::State& state) {
  CLogModel log;
  const std::string line(80, 'x');
  for (int row = 0; row < state.range(0); ++row) log.AddLine(line);
  for (auto _ : state) log.AddLine(line);
  state.counters["lines"] = log.rowCount();
}
BENCHMARK(BM_LogModelAddLine)->Arg(10)->Arg(kMaxLogLines)->Iterations(5000);

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
