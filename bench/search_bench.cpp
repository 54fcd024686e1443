// bench/search_bench.cpp
//
// Times FindConnection and a whole WriteConnections (5 connections, 3 transfers) per query over a
// real timetable and its query list, and the same for the plain model of the tests, so that the
// ratio shows. Reports the median and the 99th percentile per query in microseconds, answered and
// unanswered queries apart (an unanswered query runs every round). The model's runs also count
// the queries where the product answers otherwise (must be 0). Give the unpacked timetable and
// its queries (from<TAB>to<TAB>HH:MM per line) with environment variables; KAVOLSEK_QUERY_LIMIT
// takes only the first queries of the list. For example:
//   gunzip -c nyc-subway.xml.gz > nyc-subway.xml
//   KAVOLSEK_TIMETABLE=nyc-subway.xml KAVOLSEK_QUERIES=queries-subway.txt build/bench/search_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "search/find_connection.h"
#include "search/write_connections.h"
#include "server/channel.h"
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

class CDiscardChannel : public CChannel {
 public:
  void Send(std::string_view text) override { m_bytes.assign(text.substr(0, text.find('\0'))); }
  std::string m_bytes;
};

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5)];
}

using AnswerFunction = bool (*)(const CTimetable&, const Query&, std::string&);

// Runs `answer` once per query; it returns whether the query was answered and an answer text that
// is compared with `reference` (the product's answer), when given, outside the timed part.
void TimeQueries(benchmark::State& state, AnswerFunction answer, AnswerFunction reference) {
  const Workload& workload = LoadWorkload();
  if (!workload.error.empty()) {
    state.SkipWithError(workload.error.c_str());
    return;
  }
  std::vector<double> answered;
  std::vector<double> unanswered;
  int mismatches = 0;
  for (auto _ : state) {
    for (const Query& query : workload.queries) {
      std::string text;
      auto start = std::chrono::steady_clock::now();
      bool found = answer(*workload.timetable, query, text);
      auto stop = std::chrono::steady_clock::now();
      double micros = std::chrono::duration<double, std::micro>(stop - start).count();
      (found ? answered : unanswered).push_back(micros);
      if (reference != nullptr) {
        std::string expected;
        reference(*workload.timetable, query, expected);
        mismatches += text != expected;
      }
    }
  }
  state.counters["answered"] = static_cast<double>(answered.size());
  state.counters["answered_median_us"] = Percentile(answered, 0.5);
  state.counters["answered_p99_us"] = Percentile(answered, 0.99);
  state.counters["unanswered"] = static_cast<double>(unanswered.size());
  state.counters["unanswered_median_us"] = Percentile(unanswered, 0.5);
  state.counters["unanswered_p99_us"] = Percentile(unanswered, 0.99);
  if (reference != nullptr) state.counters["mismatches"] = mismatches;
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
  CDiscardChannel channel;
  WriteConnections(channel, timetable, query.from, query.to, -1, query.departure, kTransfers, kConnections);
  text = channel.m_bytes + "\r\n";
  return text.find("<Spoj>") != std::string::npos;
}

bool AnswerModelList(const CTimetable& timetable, const Query& query, std::string& text) {
  text = OracleConnectionList(timetable, query.from, query.to, -1, query.departure, kTransfers, kConnections);
  return text.find("<Spoj>") != std::string::npos;
}

void BM_FindConnection(benchmark::State& state) { TimeQueries(state, AnswerFind<FindConnection>, nullptr); }
void BM_FindConnectionModel(benchmark::State& state) {
  TimeQueries(state, AnswerFind<OracleFindConnection>, AnswerFind<FindConnection>);
}
void BM_WriteConnections(benchmark::State& state) { TimeQueries(state, AnswerList, nullptr); }
void BM_WriteConnectionsModel(benchmark::State& state) { TimeQueries(state, AnswerModelList, AnswerList); }

BENCHMARK(BM_FindConnection)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FindConnectionModel)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WriteConnections)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WriteConnectionsModel)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
