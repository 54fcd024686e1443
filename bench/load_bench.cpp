// bench/load_bench.cpp
//
// Loads a large timetable and reports the wall time, the throughput of file bytes (MB_per_s, in
// wall time: the load reads large files on helper threads) and the resident memory after loading.
// BM_LoadFromBytes reads the same bytes from memory, so it shows the reading of lines alone.
// Give the (unpacked) timetable with KAVOLSEK_TIMETABLE, e.g.
//   gunzip -c nyc-all.xml.gz > "$TMPDIR/nyc-all.xml"
//   KAVOLSEK_TIMETABLE="$TMPDIR/nyc-all.xml" build/bench/load_bench --benchmark_repetitions=5
// The figure the operator sees is the server's own log line; bench/load_console.sh reads that.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/test_files.h"
#include "timetable/timetable.h"

namespace {

long ResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kilobytes = 0;
      status >> kilobytes;
      return kilobytes;
    }
  }
  return -1;
}

void BM_Load(benchmark::State& state) {
  const char* path = std::getenv("KAVOLSEK_TIMETABLE");
  if (path == nullptr) {
    state.SkipWithError("set KAVOLSEK_TIMETABLE to an unpacked timetable file");
    return;
  }
  const auto fileBytes = static_cast<int64_t>(std::filesystem::file_size(path));
  long residentAfterLoad = 0;
  long residentBefore = ResidentKilobytes();
  for (auto _ : state) {
    CTimetable timetable;
    std::string error = timetable.Load(path);
    if (!error.empty()) {
      state.SkipWithError("load failed");
      return;
    }
    residentAfterLoad = ResidentKilobytes();
    benchmark::DoNotOptimize(timetable.m_lines.data());
  }
  state.SetBytesProcessed(state.iterations() * fileBytes);
  state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(fileBytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["file_MB"] = static_cast<double>(fileBytes) / 1e6;
  state.counters["rss_MB"] = static_cast<double>(residentAfterLoad) / 1024.0;
  state.counters["rss_growth_MB"] = static_cast<double>(residentAfterLoad - residentBefore) / 1024.0;
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_LoadFromBytes(benchmark::State& state) {
  const char* path = std::getenv("KAVOLSEK_TIMETABLE");
  if (path == nullptr) {
    state.SkipWithError("set KAVOLSEK_TIMETABLE to an unpacked timetable file");
    return;
  }
  const std::string bytes = ReadWholeFile(path);
  for (auto _ : state) {
    CTimetable timetable;
    if (!timetable.LoadFromBytes(bytes.data(), bytes.size()).empty()) {
      state.SkipWithError("load failed");
      return;
    }
    benchmark::DoNotOptimize(timetable.m_lines.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
  state.counters["MB_per_s"] =
      benchmark::Counter(static_cast<double>(bytes.size()) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LoadFromBytes)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
