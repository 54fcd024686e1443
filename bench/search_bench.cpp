// bench/search_bench.cpp
//
// Times FindConnection and a whole WriteConnections (5 connections, 3 transfers) per query over a
// real timetable and its query list, the same for the plain model of the tests, and a yardstick:
// an earliest-arrival connection scan, one linear pass over the day's connections sorted by
// departure, with unlimited transfers. Reports the median and the 99th percentile per query in
// microseconds, answered and unanswered queries apart: answered means that the product's
// FindConnection finds a connection with 3 transfers (an unanswered query runs every round).
// The model's runs also count the queries where the product answers otherwise (must be 0). At
// the end a table puts every timed search beside the scan, with the ratio.
//
// Give the unpacked timetable and its queries (from<TAB>to<TAB>HH:MM per line) with environment
// variables; KAVOLSEK_QUERY_LIMIT takes only the first queries of the list. For example:
//   gunzip -c nyc-subway.xml.gz > nyc-subway.xml
//   KAVOLSEK_TIMETABLE=nyc-subway.xml KAVOLSEK_QUERIES=queries-subway.txt build/bench/search_bench
// --benchmark_filter='BM_FindConnection/|ConnectionScan' leaves out the slow model and the lists.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "search/find_connection.h"
#include "search/write_connections.h"
#include "tests/search/oracle_search.h"
#include "timetable/timetable.h"

namespace {

constexpr int kTransfers = 3;
constexpr int kConnections = 5;

struct Query {
  int from;
  int to;
  int departure;
};

struct Workload {
  std::unique_ptr<CTimetable> timetable;
  std::vector<Query> queries;
  std::string error;
};

const Workload& LoadWorkload() {
  static const Workload workload = [] {
    Workload loaded;
    const char* timetablePath = std::getenv("KAVOLSEK_TIMETABLE");
    const char* queriesPath = std::getenv("KAVOLSEK_QUERIES");
    if (timetablePath == nullptr || queriesPath == nullptr) {
      loaded.error = "set KAVOLSEK_TIMETABLE and KAVOLSEK_QUERIES";
      return loaded;
    }
    loaded.timetable = std::make_unique<CTimetable>();
    loaded.error = loaded.timetable->Load(timetablePath);
    std::ifstream file(queriesPath);
    std::string line;
    while (std::getline(file, line)) {
      size_t firstTab = line.find('\t');
      size_t secondTab = line.find('\t', firstTab + 1);
      if (firstTab == std::string::npos || secondTab == std::string::npos) continue;
      int hours = 0;
      int minutes = 0;
      if (std::sscanf(line.c_str() + secondTab + 1, "%d:%d", &hours, &minutes) != 2) continue;
      int from = loaded.timetable->FindStation(line.substr(0, firstTab));
      int to = loaded.timetable->FindStation(line.substr(firstTab + 1, secondTab - firstTab - 1));
      if (from >= 0 && to >= 0) loaded.queries.push_back({from, to, hours * 60 + minutes});
    }
    if (const char* limit = std::getenv("KAVOLSEK_QUERY_LIMIT")) {
      loaded.queries.resize(std::min(loaded.queries.size(), static_cast<size_t>(std::max(0, std::atoi(limit)))));
    }
    if (loaded.error.empty() && loaded.queries.empty()) loaded.error = "no query names a station of the timetable";
    return loaded;
  }();
  return workload;
}

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5)];
}

// Whether the product's FindConnection finds a connection for each query with kTransfers: what
// "answered" means in every figure of this bench, whichever search is timed. Worked out once,
// untimed.
const std::vector<bool>& ProductAnswers() {
  static const std::vector<bool> answers = [] {
    const Workload& workload = LoadWorkload();
    std::vector<bool> found;
    for (const Query& query : workload.queries) {
      Leg legs[kMaxLegs];
      found.push_back(
          FindConnection({.from = query.from, .to = query.to, .minute = query.departure, .transfers = kTransfers}, *workload.timetable, legs) > 0);
    }
    return found;
  }();
  return answers;
}

// The time of every query, in query order, of each search that ran, for the table at the end.
struct Timing {
  std::string name;
  std::vector<double> micros;
};
std::vector<Timing> g_timings;

// Times of the queries that the product answers (or does not), in microseconds.
std::vector<double> Split(const std::vector<double>& micros, bool answered) {
  const std::vector<bool>& answers = ProductAnswers();
  std::vector<double> part;
  for (size_t k = 0; k < micros.size(); ++k) {
    if (answers[k] == answered) part.push_back(micros[k]);
  }
  return part;
}

using AnswerFunction = bool (*)(const CTimetable&, const Query&, std::string&);

// Runs `answer` once per query; it returns whether the query was answered and an answer text that
// is compared with `reference` (the product's answer), when given, outside the timed part.
void TimeQueries(benchmark::State& state, const char* name, AnswerFunction answer, AnswerFunction reference) {
  const Workload& workload = LoadWorkload();
  if (!workload.error.empty()) {
    state.SkipWithError(workload.error.c_str());
    return;
  }
  ProductAnswers();
  std::vector<double> micros(workload.queries.size());
  int mismatches = 0;
  int found = 0;
  for (auto _ : state) {
    found = 0;
    for (size_t k = 0; k < workload.queries.size(); ++k) {
      const Query& query = workload.queries[k];
      std::string text;
      auto start = std::chrono::steady_clock::now();
      found += answer(*workload.timetable, query, text);
      auto stop = std::chrono::steady_clock::now();
      micros[k] = std::chrono::duration<double, std::micro>(stop - start).count();
      if (reference != nullptr) {
        std::string expected;
        reference(*workload.timetable, query, expected);
        mismatches += text != expected;
      }
    }
  }
  const std::vector<double> answered = Split(micros, true);
  const std::vector<double> unanswered = Split(micros, false);
  state.counters["answered"] = static_cast<double>(answered.size());
  state.counters["answered_median_us"] = Percentile(answered, 0.5);
  state.counters["answered_p99_us"] = Percentile(answered, 0.99);
  state.counters["unanswered"] = static_cast<double>(unanswered.size());
  state.counters["unanswered_median_us"] = Percentile(unanswered, 0.5);
  state.counters["unanswered_p99_us"] = Percentile(unanswered, 0.99);
  state.counters["found"] = found;  // by the search timed here
  if (reference != nullptr) state.counters["mismatches"] = mismatches;
  g_timings.push_back({name, std::move(micros)});
}

// The product's search in the model's argument order.
int FindByQuery(int from, int via, int to, int departure, int transfers, const CTimetable& timetable, Leg* legs) {
  return FindConnection({.from = from, .to = to, .via = via, .minute = departure, .transfers = transfers}, timetable, legs);
}

template <int (*Find)(int, int, int, int, int, const CTimetable&, Leg*)>
bool AnswerFind(const CTimetable& timetable, const Query& query, std::string& text) {
  Leg legs[kMaxLegs];
  int legCount = Find(query.from, -1, query.to, query.departure, kTransfers, timetable, legs);
  text = std::to_string(legCount);
  for (int k = 0; k < legCount; ++k) {
    text += ' ' + std::to_string(legs[k].line) + ':' + std::to_string(legs[k].boardStation) + '>' +
            std::to_string(legs[k].alightStation);
  }
  return legCount > 0;
}

bool AnswerList(const CTimetable& timetable, const Query& query, std::string& text) {
  text = WriteConnections(timetable, {.from = query.from, .to = query.to, .minute = query.departure, .transfers = kTransfers}, kConnections) + "\r\n";
  return text.find("<Spoj>") != std::string::npos;
}

bool AnswerModelList(const CTimetable& timetable, const Query& query, std::string& text) {
  text = OracleConnectionList(timetable, query.from, query.to, -1, query.departure, kTransfers, kConnections);
  return text.find("<Spoj>") != std::string::npos;
}

// The yardstick: an earliest-arrival connection scan. A connection is one hop of a run between
// two consecutive stops with times, in absolute minutes of the start day reckoned as the search
// reckons a ride boarded at the run's first departure on the start day (a time lower than the one
// before it has passed midnight). Only the start day's runs are there, once each, and no
// footpaths. One query is one pass over the connections sorted by departure: a connection is
// taken where its run was already taken or its station is reached by its departure; the pass
// ends once the next connection leaves after the best arrival found at the destination.
struct ScanConnection {
  int32_t departure;
  int32_t arrival;
  int32_t fromStation;  // the station count where the run cannot be boarded (a stop without departure)
  int32_t toStation;
  int32_t run;          // line index
};

class CConnectionScan {
 public:
  explicit CConnectionScan(const CTimetable& timetable) {
    const int32_t stationCount = static_cast<int32_t>(timetable.m_stations.size());
    for (size_t run = 0; run < timetable.m_lines.size(); ++run) {
      bool started = false;
      int32_t reference = 0;  // the last time read along the run, as the file gives it
      int32_t offset = 0;     // what turns a time of the file into an absolute minute
      ScanConnection hop{};
      for (const Stop& stop : timetable.m_lines[run].stops) {
        if (stop.arrival == -1 && stop.departure == -1) continue;
        if (!started) {
          if (stop.departure == -1) continue;  // a run is boarded first at a departure
          started = true;
          reference = stop.departure;
          offset = -(stop.departure / kMinutesPerDay) * kMinutesPerDay;
        } else {
          const int32_t time = stop.arrival != -1 ? stop.arrival : stop.departure;
          if (time < reference) offset += kMinutesPerDay;
          reference = time;
          hop.arrival = time + offset;
          hop.toStation = stop.station;
          m_connections.push_back(hop);
          if (stop.departure != -1 && stop.departure < reference) offset += kMinutesPerDay;
        }
        if (stop.departure != -1) reference = stop.departure;
        hop = {reference + offset, 0, stop.departure != -1 ? stop.station : stationCount, 0,
               static_cast<int32_t>(run)};
      }
    }
    std::stable_sort(m_connections.begin(), m_connections.end(), [](const ScanConnection& a, const ScanConnection& b) {
      return a.departure != b.departure ? a.departure < b.departure : a.arrival < b.arrival;
    });
    m_earliest.assign(stationCount + 1, kUnreached);
    m_taken.assign(timetable.m_lines.size(), 0);
  }

  // Earliest arrival at `to` from `from` leaving at `departure` or later, or -1.
  int32_t EarliestArrival(int from, int to, int departure) {
    std::fill(m_earliest.begin(), m_earliest.end(), kUnreached);
    std::fill(m_taken.begin(), m_taken.end(), 0);
    m_earliest[from] = departure;
    auto connection = std::lower_bound(m_connections.begin(), m_connections.end(), departure,
                                       [](const ScanConnection& a, int minute) { return a.departure < minute; });
    for (; connection != m_connections.end() && connection->departure <= m_earliest[to]; ++connection) {
      if (m_taken[connection->run] == 0 && m_earliest[connection->fromStation] > connection->departure) continue;
      m_taken[connection->run] = 1;
      if (connection->arrival < m_earliest[connection->toStation]) m_earliest[connection->toStation] = connection->arrival;
    }
    return m_earliest[to] == kUnreached ? -1 : m_earliest[to];
  }

  size_t ConnectionCount() const { return m_connections.size(); }

 private:
  static constexpr int32_t kMinutesPerDay = 1440;
  static constexpr int32_t kUnreached = INT32_MAX;
  std::vector<ScanConnection> m_connections;  // by departure, then arrival; a run's hops in order
  std::vector<int32_t> m_earliest;            // per station, and one more that is never reached
  std::vector<char> m_taken;                  // per run
};

CConnectionScan& Scan() {
  static CConnectionScan scan(*LoadWorkload().timetable);
  return scan;
}

bool AnswerScan(const CTimetable&, const Query& query, std::string& text) {
  const int32_t arrival = Scan().EarliestArrival(query.from, query.to, query.departure);
  text = std::to_string(arrival);
  return arrival >= 0;
}

void BM_FindConnection(benchmark::State& state) {
  TimeQueries(state, "FindConnection", AnswerFind<FindByQuery>, nullptr);
}
void BM_ConnectionScan(benchmark::State& state) {
  if (LoadWorkload().error.empty()) state.counters["connections"] = static_cast<double>(Scan().ConnectionCount());
  TimeQueries(state, "connection scan", AnswerScan, nullptr);
}
void BM_FindConnectionModel(benchmark::State& state) {
  TimeQueries(state, "FindConnection, model", AnswerFind<OracleFindConnection>, AnswerFind<FindByQuery>);
}
void BM_WriteConnections(benchmark::State& state) {
  TimeQueries(state, "WriteConnections", AnswerList, nullptr);
}
void BM_WriteConnectionsModel(benchmark::State& state) {
  TimeQueries(state, "WriteConnections, model", AnswerModelList, AnswerList);
}

BENCHMARK(BM_FindConnection)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ConnectionScan)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FindConnectionModel)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WriteConnections)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WriteConnectionsModel)->Unit(benchmark::kMillisecond)->Iterations(1);

// Every search that ran: median and p99 per query in milliseconds, answered and unanswered apart;
// then each one's ratio to the scan (of the medians, of the p99s).
void PrintSummary() {
  const Workload& workload = LoadWorkload();
  if (!workload.error.empty() || g_timings.empty()) return;
  const size_t answeredCount = std::count(ProductAnswers().begin(), ProductAnswers().end(), true);
  std::printf("\n%s: %zu queries, %d transfers; answered = FindConnection finds a connection: %zu answered, "
              "%zu unanswered\n",
              std::getenv("KAVOLSEK_TIMETABLE"), workload.queries.size(), kTransfers, answeredCount,
              workload.queries.size() - answeredCount);
  constexpr int kWidths[] = {17, 10, 19, 10};
  auto printRow = [&](const char* name, const std::vector<std::string>& cells) {
    std::printf("%-24s", name);
    for (size_t k = 0; k < cells.size(); ++k) std::printf("%*s", kWidths[k], cells[k].c_str());
    std::printf("\n");
  };
  auto format = [](const char* pattern, double value) {
    char text[32];
    std::snprintf(text, sizeof text, pattern, value);
    return std::string(text);
  };
  printRow("per query, ms", {"answered median", "p99", "unanswered median", "p99"});
  const Timing* scan = nullptr;
  for (const Timing& timing : g_timings) {
    if (timing.name == "connection scan") scan = &timing;
  }
  auto figures = [](const Timing& timing) {
    const std::vector<double> answered = Split(timing.micros, true);
    const std::vector<double> unanswered = Split(timing.micros, false);
    return std::vector<double>{Percentile(answered, 0.5) / 1000, Percentile(answered, 0.99) / 1000,
                               Percentile(unanswered, 0.5) / 1000, Percentile(unanswered, 0.99) / 1000};
  };
  for (const Timing& timing : g_timings) {
    std::vector<std::string> cells;
    for (double value : figures(timing)) cells.push_back(format("%.3f", value));
    printRow(timing.name.c_str(), cells);
  }
  if (scan == nullptr) return;
  const std::vector<double> yardstick = figures(*scan);
  for (const Timing& timing : g_timings) {
    if (&timing == scan) continue;
    const std::vector<double> own = figures(timing);
    std::vector<std::string> cells;
    for (size_t k = 0; k < own.size(); ++k) {
      cells.push_back(yardstick[k] > 0 ? format("%.1fx", own[k] / yardstick[k]) : "-");
    }
    printRow((timing.name + " / scan").c_str(), cells);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary();
  return 0;
}
