// bench/gtfs_load_bench.cpp
//
// Loads GTFS feeds into the store as the server does (CTimetable::Load on a .zip or a folder of
// zips) and reports the wall time, the resident memory with the store loaded (rss_MB), the peak
// resident memory of the process (peak_MB) and the feeds' unpacked size (unpacked_MB), with their
// ratios. Targets: gtfs-nyc-subway.zip in about 1 s at most 2x its unpacked size resident; the
// nine New York feeds of one folder in about 10 s at most 1/3 of theirs.
//   build/bench/gtfs_load_bench --benchmark_repetitions=5             (the shared subway feed)
//   KAVOLSEK_GTFS="$TMPDIR/nyc" build/bench/gtfs_load_bench --benchmark_repetitions=3
// where $TMPDIR/nyc holds (links to) the nine gtfs-*.zip of the shared data.
#include <benchmark/benchmark.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "timetable/gtfs_loader.h"
#include "timetable/timetable.h"

namespace {

long StatusKilobytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == field) {
      long kilobytes = 0;
      status >> kilobytes;
      return kilobytes;
    }
  }
  return -1;
}

// The size of every file of the feeds, unpacked.
double UnpackedBytes(const std::string& path) {
  double bytes = 0;
  for (const std::string& feed : GtfsFeedsAt(path)) {
    if (std::filesystem::is_directory(feed)) {
      for (const auto& entry : std::filesystem::directory_iterator(feed)) bytes += static_cast<double>(entry.file_size());
      continue;
    }
    int error = 0;
    zip_t* archive = zip_open(feed.c_str(), ZIP_RDONLY, &error);
    if (archive == nullptr) continue;
    for (zip_int64_t entry = 0; entry < zip_get_num_entries(archive, 0); ++entry) {
      zip_stat_t stat;
      if (zip_stat_index(archive, static_cast<zip_uint64_t>(entry), 0, &stat) == 0) bytes += static_cast<double>(stat.size);
    }
    zip_discard(archive);
  }
  return bytes;
}

void BM_LoadGtfs(benchmark::State& state) {
  const char* given = std::getenv("KAVOLSEK_GTFS");
  const std::string path = given != nullptr ? given : KAVOLSEK_SHARED_DATA "/gtfs-nyc-subway.zip";
  if (GtfsFeedsAt(path).empty()) {
    state.SkipWithError("no GTFS feed at KAVOLSEK_GTFS (default: the shared subway feed)");
    return;
  }
  const double unpacked = UnpackedBytes(path);
  long resident = 0;
  size_t lines = 0;
  for (auto _ : state) {
    CTimetable timetable;
    if (!timetable.Load(path).empty()) {
      state.SkipWithError("load failed");
      return;
    }
    resident = StatusKilobytes("VmRSS:");
    lines = timetable.m_lines.size();
    benchmark::DoNotOptimize(timetable.m_lines.data());
  }
  const double peak = static_cast<double>(StatusKilobytes("VmHWM:")) * 1024;
  state.counters["unpacked_MB"] = unpacked / 1e6;
  state.counters["rss_MB"] = static_cast<double>(resident) * 1024 / 1e6;
  state.counters["peak_MB"] = peak / 1e6;
  state.counters["rss_per_unpacked"] = static_cast<double>(resident) * 1024 / unpacked;
  state.counters["peak_per_unpacked"] = peak / unpacked;
  state.counters["runs"] = static_cast<double>(lines);
}
BENCHMARK(BM_LoadGtfs)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
