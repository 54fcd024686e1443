// bench/dated_list_bench.cpp
//
// Times lists of connections of a dated timetable (a GTFS feed, or a folder of feeds, served
// directly) as the server makes them: per query one search, the list of 5 connections (spojeni=5)
// with the same transfers, and the list of 1441 with 10 transfers (spojeni=1441&prestupy=10).
// Queries are drawn with a fixed seed among the stations that have departures, at random minutes
// of one day; each is timed once, in microseconds of the thread's CPU time (other work on the
// machine moves them little). Reports the medians and the 90th percentiles, the median ratio of
// the five-list to the one search, and the longest list. With KAVOLSEK_ONE_BY_ONE=1 the lists are
// also made by searches that share nothing, timed beside them, and the lists where the two differ
// are counted (must be 0).
//
//   mkdir -p /tmp/nine && ln -sf "$PWD"/../shared/data/gtfs-*.zip /tmp/nine/
//   KAVOLSEK_FEED=/tmp/nine build/bench/dated_list_bench
// KAVOLSEK_DAY=2026-10-14 chooses the day; KAVOLSEK_QUERY_LIMIT the queries (20); KAVOLSEK_TRANSFERS
// the transfers of the one search and the five-list (0, the server's default); KAVOLSEK_VERBOSE=1
// a line per query; KAVOLSEK_LONG_LISTS=0 leaves the lists of 1441 out; KAVOLSEK_PASSES=n times the
// one search and the five-lists n times each and keeps each query's least time (1).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/dated_workload.h"
#include "search/connection_list.h"
#include "search/find_connection.h"
#include "timetable/time_zone.h"
#include "timetable/timetable.h"

namespace {

struct Workload {
  std::unique_ptr<CTimetable> timetable;
  std::vector<ConnectionQuery> queries;
  std::string error;
  double loadSeconds = 0;
  bool oneByOne = false;
  bool verbose = false;
  bool longLists = true;
  int passes = 1;
};

const Workload& LoadWorkload() {
  static const Workload workload = [] {
    Workload loaded;
    loaded.timetable = std::make_unique<CTimetable>();
    loaded.error = LoadDatedFeed(*loaded.timetable, loaded.loadSeconds);
    if (!loaded.error.empty()) return loaded;
    int year = 2026, month = 10, day = 14;
    if (const char* text = std::getenv("KAVOLSEK_DAY")) std::sscanf(text, "%d-%d-%d", &year, &month, &day);
    int count = 20;
    if (const char* limit = std::getenv("KAVOLSEK_QUERY_LIMIT")) count = std::max(1, std::atoi(limit));
    int transfers = 0;
    if (const char* text = std::getenv("KAVOLSEK_TRANSFERS")) transfers = std::max(0, std::atoi(text));
    loaded.oneByOne = std::getenv("KAVOLSEK_ONE_BY_ONE") != nullptr && std::atoi(std::getenv("KAVOLSEK_ONE_BY_ONE")) != 0;
    loaded.verbose = std::getenv("KAVOLSEK_VERBOSE") != nullptr;
    if (const char* text = std::getenv("KAVOLSEK_PASSES")) loaded.passes = std::max(1, std::atoi(text));
    loaded.longLists = std::getenv("KAVOLSEK_LONG_LISTS") == nullptr || std::atoi(std::getenv("KAVOLSEK_LONG_LISTS")) != 0;
    loaded.queries = DrawDatedQueries(*loaded.timetable, count, DaysFromCivil(year, month, day), transfers);
    return loaded;
  }();
  return workload;
}

// The list as compared: per connection its date, per part its line, walk minutes and stops.
std::vector<int64_t> Flatten(const std::vector<ListedConnection>& list) {
  std::vector<int64_t> flat;
  for (const ListedConnection& connection : list) {
    flat.push_back(connection.date);
    for (const ListedPart& part : connection.parts) {
      flat.insert(flat.end(), {-1, part.line, part.minutes});
      for (const ListedStop& stop : part.stops) flat.insert(flat.end(), {stop.station, stop.arrival, stop.departure});
    }
  }
  return flat;
}

// The least time of `passes` calls of make(), and the last call's list.
template <typename Make>
std::vector<ListedConnection> Timed(std::vector<double>& times, Make&& make, int passes = 1) {
  std::vector<ListedConnection> list;
  double least = 0;
  for (int pass = 0; pass < passes; ++pass) {
    const double started = ThreadMicros();
    list = make();
    const double took = ThreadMicros() - started;
    least = pass == 0 ? took : std::min(least, took);
  }
  times.push_back(least);
  return list;
}

void BM_DatedLists(benchmark::State& state) {
  const Workload& workload = LoadWorkload();
  if (!workload.error.empty()) {
    state.SkipWithError(workload.error.c_str());
    return;
  }
  const CTimetable& timetable = *workload.timetable;
  for (auto _ : state) {
    std::printf("loaded in %.1f s: %zu stations, %zu lines; %zu queries\n", workload.loadSeconds,
                timetable.m_stations.size(), timetable.m_lines.size(), workload.queries.size());
    std::vector<double> one, five, long_, fiveByOne, longByOne, ratios;
    size_t longest = 0;
    int differences = 0;
    for (const ConnectionQuery& query : workload.queries) {
      Leg legs[kMaxLegs];
      Timed(
          one,
          [&] {
            benchmark::DoNotOptimize(FindConnection(query, timetable, legs));
            return std::vector<ListedConnection>();
          },
          workload.passes);
      const auto fiveList = Timed(five, [&] { return ListConnections(timetable, query, 5); }, workload.passes);
      ratios.push_back(five.back() / std::max(one.back(), 1.0));
      ConnectionQuery wide = query;
      wide.transfers = 10;
      std::vector<ListedConnection> longList;
      if (workload.longLists) longList = Timed(long_, [&] { return ListConnections(timetable, wide, 1441); });
      longest = std::max(longest, longList.size());
      if (workload.oneByOne) {
        const auto fiveAgain =
            Timed(fiveByOne, [&] { return ListConnectionsOneByOne(timetable, query, 5); }, workload.passes);
        differences += Flatten(fiveAgain) != Flatten(fiveList);
        if (workload.longLists) {
          const auto longAgain = Timed(longByOne, [&] { return ListConnectionsOneByOne(timetable, wide, 1441); });
          differences += Flatten(longAgain) != Flatten(longList);
        }
      }
      if (workload.verbose) {
        std::printf("  %s > %s at %d: one %.0f us, five %.0f us, 1441: %zu in %.0f us", timetable.m_stationNames[static_cast<size_t>(query.from)].c_str(),
                    timetable.m_stationNames[static_cast<size_t>(query.to)].c_str(), query.minute, one.back(), five.back(),
                    longList.size(), long_.empty() ? 0.0 : long_.back());
        if (workload.oneByOne) {
          std::printf(" (one by one: five %.0f us, 1441 %.0f us)", fiveByOne.back(), longByOne.empty() ? 0.0 : longByOne.back());
        }
        std::printf("\n");
      }
    }
    const auto report = [&](const char* name, const std::vector<double>& times) {
      if (times.empty()) return;
      std::printf("  %-32s median %9.0f us  p90 %9.0f us\n", name, Percentile(times, 0.5), Percentile(times, 0.9));
      state.counters[std::string(name) + " median us"] = Percentile(times, 0.5);
    };
    report("one search", one);
    report("spojeni=5", five);
    report("spojeni=1441&prestupy=10", long_);
    report("spojeni=5 one by one", fiveByOne);
    report("spojeni=1441&prestupy=10 one by one", longByOne);
    std::printf("  spojeni=5 / one search: median ratio %.2f; longest list %zu\n", Percentile(ratios, 0.5), longest);
    state.counters["five to one ratio"] = Percentile(ratios, 0.5);
    if (workload.oneByOne) {
      std::printf("  lists that differ from one by one: %d\n", differences);
      state.counters["differences"] = differences;
    }
  }
}

BENCHMARK(BM_DatedLists)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
