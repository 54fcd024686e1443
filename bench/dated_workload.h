// bench/dated_workload.h
//
// What the benchmarks of dated timetables share: the feed named by KAVOLSEK_FEED, loaded and
// timed; queries drawn with a fixed seed among the stations that have departures; the thread's
// CPU time and percentiles.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "search/query.h"
#include "timetable/timetable.h"

// Loads the feed or folder of feeds that KAVOLSEK_FEED names into `timetable`; "" when loaded and
// dated, else why not. `loadSeconds` is the wall time of the load.
inline std::string LoadDatedFeed(CTimetable& timetable, double& loadSeconds) {
  const char* feed = std::getenv("KAVOLSEK_FEED");
  if (feed == nullptr) return "set KAVOLSEK_FEED to a GTFS zip or folder";
  const auto started = std::chrono::steady_clock::now();
  std::string error = timetable.Load(feed);
  loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (error.empty() && !timetable.m_calendar.Dated()) error = "not a dated timetable";
  return error;
}

// `count` queries between two different stations that have departures, at random minutes of
// `date`, with `transfers`; the same ones for the same timetable and count.
inline std::vector<ConnectionQuery> DrawDatedQueries(const CTimetable& timetable, int count, int32_t date,
                                                     int transfers) {
  std::vector<int32_t> boarded;
  const CDatedPatterns& patterns = timetable.m_datedPatterns;
  for (size_t s = 0; s < timetable.m_stations.size(); ++s) {
    if (patterns.boardStart[s + 1] > patterns.boardStart[s]) boarded.push_back(static_cast<int32_t>(s));
  }
  std::vector<ConnectionQuery> queries;
  std::mt19937 random(20261014);
  for (int q = 0; q < count && boarded.size() > 1; ++q) {
    ConnectionQuery query;
    query.from = boarded[std::uniform_int_distribution<size_t>(0, boarded.size() - 1)(random)];
    do {
      query.to = boarded[std::uniform_int_distribution<size_t>(0, boarded.size() - 1)(random)];
    } while (query.to == query.from);
    query.date = date;
    query.minute = std::uniform_int_distribution<int>(0, 1439)(random);
    query.transfers = transfers;
    queries.push_back(query);
  }
  return queries;
}

// The CPU time of this thread: what a query costs, whatever else the machine is busy with.
inline double ThreadMicros() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

inline double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5)];
}
