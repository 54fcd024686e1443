// bench/dated_search_bench.cpp
//
// Times the search of a dated timetable (a GTFS feed, or a folder of feeds, served directly)
// beside a yardstick of its own: a connection scan over the actual dated connections of the days
// around the query (every ride between two following stops of a line on a day it runs, sorted by
// departure), with the same walks and change times and at most as many rides. Per day (a weekday
// and a Saturday) 1000 queries drawn with a fixed seed among the stations that have departures,
// at random minutes, 3 transfers, no via station. Every query is timed in three passes over the
// list, and its least time is kept. Reports the median and the 99th percentile per query in
// microseconds of the thread's CPU time (other work on the machine moves them little), answered
// and unanswered queries apart, the ratio of the medians, and
// the queries where the scan's earliest arrival or ride count differs from the search's (must
// be 0).
//
//   KAVOLSEK_FEED=../shared/data/gtfs-nyc-subway.zip build/bench/dated_search_bench
// KAVOLSEK_DAYS=2026-10-14,2026-10-17 chooses the days; KAVOLSEK_QUERY_LIMIT fewer queries;
// KAVOLSEK_PASSES the passes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/dated_workload.h"
#include "search/find_connection.h"
#include "timetable/time_zone.h"
#include "timetable/timetable.h"

namespace {

constexpr int kTransfers = 3;
constexpr int kRides = kTransfers + 1;
constexpr int32_t kNever = INT32_MAX;

struct Workload {
  std::unique_ptr<CTimetable> timetable;
  std::vector<int32_t> days;
  std::vector<ConnectionQuery> queries;  // per day, the same stations and minutes
  std::string error;
  double loadSeconds = 0;
  int passes = 3;
};

const Workload& LoadWorkload() {
  static const Workload workload = [] {
    Workload loaded;
    loaded.timetable = std::make_unique<CTimetable>();
    loaded.error = LoadDatedFeed(*loaded.timetable, loaded.loadSeconds);
    if (!loaded.error.empty()) return loaded;
    std::string days = std::getenv("KAVOLSEK_DAYS") != nullptr ? std::getenv("KAVOLSEK_DAYS") : "2026-10-14,2026-10-17";
    for (size_t at = 0; at < days.size();) {
      int year = 0, month = 0, day = 0;
      if (std::sscanf(days.c_str() + at, "%d-%d-%d", &year, &month, &day) == 3) {
        loaded.days.push_back(DaysFromCivil(year, month, day));
      }
      const size_t comma = days.find(',', at);
      at = comma == std::string::npos ? days.size() : comma + 1;
    }
    int count = 1000;
    if (const char* limit = std::getenv("KAVOLSEK_QUERY_LIMIT")) count = std::max(1, std::atoi(limit));
    if (const char* passes = std::getenv("KAVOLSEK_PASSES")) loaded.passes = std::max(1, std::atoi(passes));
    loaded.queries = DrawDatedQueries(*loaded.timetable, count, 0, kTransfers);
    return loaded;
  }();
  return workload;
}

// The yardstick: a connection scan over one day's window of dated connections.
class CConnectionScan {
 public:
  CConnectionScan(const CTimetable& timetable, int32_t date) : m_timetable(timetable) {
    const CCalendar& calendar = timetable.m_calendar;
    // Service days from two before the date to two after it: rides of any of them can be met.
    for (int32_t day = date - 2; day <= date + 2; ++day) {
      const int32_t d = day - calendar.firstDay;
      if (d < 0 || d >= calendar.dayCount) continue;
      for (size_t line = 0; line < timetable.m_lines.size(); ++line) {
        const ServiceDays& service = calendar.services[static_cast<size_t>(calendar.lineService[line])];
        if (!service.RunsOn(d)) continue;
        const int32_t base = calendar.zones[static_cast<size_t>(service.zone)].reference[static_cast<size_t>(d)];
        const std::vector<Stop>& stops = timetable.m_lines[line].stops;
        const auto trip = static_cast<int32_t>(m_tripCount++);
        for (size_t i = 0; i + 1 < stops.size(); ++i) {
          const Stop& from = stops[i];
          const Stop& to = stops[i + 1];
          const int32_t leaves = base + (from.departure >= 0 ? from.departure : from.arrival);
          const int32_t arrives = base + (to.arrival >= 0 ? to.arrival : to.departure);
          m_connections.push_back({leaves, arrives, from.station, to.station, trip,
                                   static_cast<uint8_t>(from.departure >= 0), static_cast<uint8_t>(to.arrival >= 0)});
        }
      }
    }
    std::sort(m_connections.begin(), m_connections.end(), [](const Connection& a, const Connection& b) {
      return a.leaves != b.leaves ? a.leaves < b.leaves : a.arrives < b.arrives;
    });
    const size_t stationCount = timetable.m_stations.size();
    for (auto& round : m_ready) round.assign(stationCount, kNever);
    m_tripRides.assign(m_tripCount, INT8_MAX);
  }

  size_t ConnectionCount() const { return m_connections.size(); }

  // The earliest arrival with at most kRides rides and the fewest rides for it; -1 rides: none.
  std::pair<int32_t, int> Find(int32_t from, int32_t to, int32_t start) {
    const Transfers& transfers = m_timetable.m_transfers;
    const bool walks = transfers.walkStart.size() == m_timetable.m_stations.size() + 1;
    std::vector<int32_t> touched;
    std::vector<int32_t> touchedTrips;
    int32_t best = kNever;
    int bestRides = -1;
    const auto ready = [&](int k, int32_t station, int32_t minute) {
      if (minute < m_ready[k][static_cast<size_t>(station)]) {
        if (m_ready[k][static_cast<size_t>(station)] == kNever) touched.push_back(k * 1000000 + station);
        m_ready[k][static_cast<size_t>(station)] = minute;
      }
    };
    ready(0, from, start);
    if (walks) {
      for (uint32_t w = transfers.walkStart[from]; w < transfers.walkStart[from + 1]; ++w) {
        ready(0, transfers.walks[w].to, start + transfers.walks[w].minutes);
      }
    }
    auto c = std::lower_bound(m_connections.begin(), m_connections.end(), start,
                              [](const Connection& connection, int32_t minute) { return connection.leaves < minute; });
    for (; c != m_connections.end() && c->leaves <= best; ++c) {
      int rides = m_tripRides[static_cast<size_t>(c->trip)];
      if (c->boardable) {
        for (int k = 0; k < kRides && k + 1 < rides; ++k) {
          if (m_ready[k][static_cast<size_t>(c->from)] <= c->leaves) {
            rides = k + 1;
            break;
          }
        }
      }
      if (rides > kRides) continue;
      if (m_tripRides[static_cast<size_t>(c->trip)] == INT8_MAX) touchedTrips.push_back(c->trip);
      m_tripRides[static_cast<size_t>(c->trip)] = static_cast<int8_t>(rides);
      if (!c->leavable) continue;
      const auto arrive = [&](int32_t station, int32_t minute) {
        if (station == to && (minute < best || (minute == best && rides < bestRides))) {
          best = minute;
          bestRides = rides;
        }
      };
      arrive(c->to, c->arrives);
      const int32_t change = transfers.changeMinutes.empty() ? 0 : transfers.changeMinutes[static_cast<size_t>(c->to)];
      ready(rides, c->to, c->arrives + change);
      if (walks) {
        for (uint32_t w = transfers.walkStart[c->to]; w < transfers.walkStart[c->to + 1]; ++w) {
          const Walk& walk = transfers.walks[w];
          arrive(walk.to, c->arrives + walk.minutes);
          ready(rides, walk.to, c->arrives + walk.minutes);
        }
      }
    }
    for (const int32_t entry : touched) m_ready[entry / 1000000][static_cast<size_t>(entry % 1000000)] = kNever;
    for (const int32_t trip : touchedTrips) m_tripRides[static_cast<size_t>(trip)] = INT8_MAX;
    return {best, bestRides};
  }

 private:
  struct Connection {
    int32_t leaves;
    int32_t arrives;
    int32_t from;
    int32_t to;
    int32_t trip;
    uint8_t boardable;
    uint8_t leavable;
  };
  const CTimetable& m_timetable;
  std::vector<Connection> m_connections;
  size_t m_tripCount = 0;
  std::vector<int32_t> m_ready[kRides + 1];  // by the rides taken before
  std::vector<int8_t> m_tripRides;
};

// The product's arrival and rides for a query.
std::pair<int32_t, int> Product(const CTimetable& timetable, const ConnectionQuery& query, int64_t start) {
  Leg legs[kMaxLegs];
  const int count = FindDatedConnection(query, start, timetable, legs);
  if (count < 0) return {kNever, -1};
  int rides = 0;
  for (int k = 0; k < count; ++k) rides += legs[k].line != kWalkLine;
  // The arrival: the last part's end.
  const Leg& last = legs[count - 1];
  if (last.line == kWalkLine) return {static_cast<int32_t>(last.start + last.minutes), rides};
  const CCalendar& calendar = timetable.m_calendar;
  const ServiceDays& service = calendar.services[static_cast<size_t>(calendar.lineService[static_cast<size_t>(last.line)])];
  const int32_t base = calendar.zones[static_cast<size_t>(service.zone)].reference[static_cast<size_t>(last.day - calendar.firstDay)];
  const std::vector<Stop>& stops = timetable.m_lines[static_cast<size_t>(last.line)].stops;
  size_t board = 0;
  while (board < stops.size() && !(stops[board].station == last.boardStation && stops[board].departure >= 0)) ++board;
  for (size_t i = board + 1; i < stops.size(); ++i) {
    if (stops[i].station == last.alightStation && stops[i].arrival >= 0) return {base + stops[i].arrival, rides};
  }
  return {kNever, rides};
}

void BM_DatedSearchBesideTheScan(benchmark::State& state) {
  const Workload& workload = LoadWorkload();
  if (!workload.error.empty()) {
    state.SkipWithError(workload.error.c_str());
    return;
  }
  const CTimetable& timetable = *workload.timetable;
  const CTimeZone& zone = timetable.m_calendar.zones[static_cast<size_t>(timetable.m_calendar.queryZone)].zone;
  const CDatedPatterns& patterns = timetable.m_datedPatterns;
  std::printf("\nloaded in %.2f s: %zu stations, %zu runs, %zu patterns of %zu positions, %zu walks, %zu steps\n",
              workload.loadSeconds, timetable.m_stations.size(), timetable.m_lines.size(), patterns.patterns.size(),
              patterns.stops.size(), timetable.m_transfers.walks.size(), patterns.steps.size());
  for (auto _ : state) {
    for (const int32_t date : workload.days) {
      CConnectionScan scan(timetable, date);
      std::vector<double> search[2], scanned[2];  // [answered]
      int differences = 0;
      std::string example;
      // Each query's least time over the passes: what other work on the machine adds is left out.
      const size_t count = workload.queries.size();
      std::vector<double> searchMicros(count, 1e300), scanMicros(count, 1e300);
      std::vector<std::pair<int32_t, int>> founds(count), expecteds(count);
      for (int pass = 0; pass < workload.passes; ++pass) {
        for (size_t q = 0; q < count; ++q) {
          ConnectionQuery query = workload.queries[q];
          query.date = date;
          const int64_t start = zone.UtcMinute(date, query.minute);
          double began = ThreadMicros();
          founds[q] = Product(timetable, query, start);
          searchMicros[q] = std::min(searchMicros[q], ThreadMicros() - began);
          began = ThreadMicros();
          expecteds[q] = scan.Find(query.from, query.to, static_cast<int32_t>(start));
          scanMicros[q] = std::min(scanMicros[q], ThreadMicros() - began);
        }
      }
      for (size_t q = 0; q < count; ++q) {
        const ConnectionQuery& query = workload.queries[q];
        const auto& found = founds[q];
        const auto& expected = expecteds[q];
        const bool answered = found.second >= 0;
        search[answered].push_back(searchMicros[q]);
        scanned[answered].push_back(scanMicros[q]);
        if (found != expected && differences++ == 0) {
          example = timetable.m_stationNames[static_cast<size_t>(query.from)] + " to " +
                    timetable.m_stationNames[static_cast<size_t>(query.to)] + " at " + std::to_string(query.minute) +
                    ": search " + std::to_string(found.first) + "/" + std::to_string(found.second) + ", scan " +
                    std::to_string(expected.first) + "/" + std::to_string(expected.second);
        }
      }
      std::printf("%s (%zu connections): %zu answered, %zu unanswered; scan differs on %d%s%s\n",
                  FormatDay(date).c_str(), scan.ConnectionCount(), search[1].size(), search[0].size(), differences,
                  differences > 0 ? ", e.g. " : "", example.c_str());
      for (int answered = 1; answered >= 0; --answered) {
        const double searchMedian = Percentile(search[answered], 0.5);
        const double scanMedian = Percentile(scanned[answered], 0.5);
        std::printf("  %-10s search median %8.0f us  p99 %8.0f us | scan median %8.0f us  p99 %8.0f us | ratio %.2f\n",
                    answered ? "answered" : "unanswered", searchMedian, Percentile(search[answered], 0.99), scanMedian,
                    Percentile(scanned[answered], 0.99), scanMedian > 0 ? searchMedian / scanMedian : 0.0);
        state.counters[FormatDay(date) + (answered ? " answered ratio" : " unanswered ratio")] =
            scanMedian > 0 ? searchMedian / scanMedian : 0.0;
      }
      state.counters[FormatDay(date) + " differences"] = differences;
    }
  }
}

BENCHMARK(BM_DatedSearchBesideTheScan)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
