// tests/search/real_queries_test.cpp
//
// The product's search against the plain model in oracle_search.cpp on the real timetables of
// the shared data folder and their query lists, with 0, 3 and 10 transfers, each once without a
// via station and once with one: every query, but for nyc-all with 10 transfers, where the model
// takes about half a second per query, every fourth. The timetables come gzip-compressed; each
// test unpacks and loads its own once. Skipped where the data folder is missing.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "search/find_connection.h"
#include "tests/search/oracle_search.h"
#include "tests/search/search_fixture.h"
#include "tests/test_files.h"
#include "timetable/timetable.h"

namespace {

constexpr int kTransferCounts[] = {0, 3, 10};
constexpr size_t kTransferCountNumber = std::size(kTransferCounts);
constexpr int kThreads = 2;
constexpr size_t kDescribedDifferences = 5;

const std::filesystem::path kDataDir = KAVOLSEK_DATA_DIR;

struct Query {
  int from;
  int to;
  int departure;
};

// Unpacks the gzip file `packed` into `unpacked` a piece at a time. Returns "" or what failed.
std::string Gunzip(const std::filesystem::path& packed, const std::filesystem::path& unpacked) {
  gzFile in = gzopen(packed.c_str(), "rb");
  if (in == nullptr) return "cannot open " + packed.string();
  std::ofstream out(unpacked, std::ios::binary);
  std::vector<char> piece(1 << 20);
  int pieceBytes = 0;
  while ((pieceBytes = gzread(in, piece.data(), static_cast<unsigned>(piece.size()))) > 0) {
    out.write(piece.data(), pieceBytes);
  }
  int error = Z_OK;
  std::string message = pieceBytes < 0 ? gzerror(in, &error) : "";
  gzclose(in);
  if (!out) message = "cannot write " + unpacked.string();
  return message.empty() ? "" : packed.string() + ": " + message;
}

// "from<TAB>to<TAB>H:MM" per line; every name must be a station of `timetable`.
std::vector<Query> ReadQueries(const std::filesystem::path& path, const CTimetable& timetable) {
  std::vector<Query> queries;
  std::ifstream file(path);
  std::string line;
  int lineNumber = 0;
  while (std::getline(file, line)) {
    ++lineNumber;
    const size_t firstTab = line.find('\t');
    const size_t secondTab = firstTab == std::string::npos ? firstTab : line.find('\t', firstTab + 1);
    int hours = -1;
    int minutes = -1;
    if (secondTab == std::string::npos || std::sscanf(line.c_str() + secondTab + 1, "%d:%d", &hours, &minutes) != 2) {
      ADD_FAILURE() << path << ":" << lineNumber << " is not from<TAB>to<TAB>H:MM";
      continue;
    }
    const int from = timetable.FindStation(line.substr(0, firstTab));
    const int to = timetable.FindStation(line.substr(firstTab + 1, secondTab - firstTab - 1));
    if (from < 0 || to < 0) {
      ADD_FAILURE() << path << ":" << lineNumber << " names a station that the timetable does not have";
      continue;
    }
    queries.push_back({from, to, hours * 60 + minutes});
  }
  return queries;
}

// The via station for a query, from the model's answer without one: where its best connection
// first changes rides; for a one-ride connection the middle stop strictly between boarding and
// alighting (or the destination when the ride goes straight there); with no connection, the
// origin itself (then only a ride that comes back through the origin counts as passing it).
int ChooseVia(const CTimetable& timetable, const Query& query, const Leg* legs, int legCount) {
  if (legCount < 0) return query.from;
  if (legCount >= 2) return legs[0].alightStation;
  const std::vector<Stop>& stops = timetable.m_lines[legs[0].line].stops;
  size_t board = 0;
  while (board < stops.size() && stops[board].station != legs[0].boardStation) ++board;
  size_t alight = board + 1;
  while (alight < stops.size() && stops[alight].station != legs[0].alightStation) ++alight;
  if (alight >= stops.size() || alight - board < 2) return query.to;
  return stops[board + (alight - board) / 2].station;
}

bool SameAnswer(const Leg* a, int aCount, const Leg* b, int bCount) {
  if (aCount != bCount) return false;
  for (int k = 0; k < aCount; ++k) {
    if (a[k].line != b[k].line || a[k].boardStation != b[k].boardStation || a[k].alightStation != b[k].alightStation ||
        a[k].boardStop != b[k].boardStop || a[k].alightStop != b[k].alightStop) {
      return false;
    }
  }
  return true;
}

// One query with one of kTransferCounts.
struct Job {
  size_t query;
  size_t transferIndex;
};

struct Tally {
  long searches = 0;   // product and model each asked once
  long answered = 0;   // of them, where the model found a connection
  long answeredWithVia = 0;
  long differences = 0;
  double cpuSeconds[kTransferCountNumber] = {};  // of this thread, by transfer count
  std::vector<std::pair<size_t, std::string>> described;  // (job, text), the first ones of this thread
};

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One job: its query with its transfer count, without a via station, then with one.
void CompareJob(const CTimetable& timetable, const std::vector<Query>& queries, const std::vector<Job>& jobs,
                size_t job, Tally& tally) {
  const Query& query = queries[jobs[job].query];
  const int transfers = kTransferCounts[jobs[job].transferIndex];
  const double started = ThreadCpuSeconds();
  Leg modelLegs[kMaxLegs];
  const int modelCount = OracleFindConnection(query.from, -1, query.to, query.departure, transfers, timetable, modelLegs);
  const int via = ChooseVia(timetable, query, modelLegs, modelCount);
  for (int withVia = 0; withVia < 2; ++withVia) {
    const int viaStation = withVia ? via : -1;
    Leg expected[kMaxLegs];
    const int expectedCount =
        withVia ? OracleFindConnection(query.from, viaStation, query.to, query.departure, transfers, timetable, expected)
                : modelCount;
    const Leg* expectedLegs = withVia ? expected : modelLegs;
    Leg legs[kMaxLegs];
    const int legCount = FindConnection({query.from, query.to, viaStation, 0, query.departure, transfers}, timetable, legs);
    ++tally.searches;
    tally.answered += expectedCount > 0;
    tally.answeredWithVia += withVia && expectedCount > 0;
    if (SameAnswer(legs, legCount, expectedLegs, expectedCount)) continue;
    ++tally.differences;
    if (tally.described.size() < kDescribedDifferences) {
      char departure[16];
      std::snprintf(departure, sizeof departure, "%d:%02d", query.departure / 60, query.departure % 60);
      tally.described.emplace_back(
          job, "query " + std::to_string(jobs[job].query + 1) + ": " +
                   timetable.m_stationNames[query.from] + " -> " + timetable.m_stationNames[query.to] + " at " +
                   departure + ", transfers " + std::to_string(transfers) + ", via " +
                   (withVia ? timetable.m_stationNames[via] : std::string("none")) +
                   "\n  product: " + DescribeLegs(timetable, legs, legCount, true) +
                   "\n  model:   " + DescribeLegs(timetable, expectedLegs, expectedCount, true));
    }
  }
  tally.cpuSeconds[jobs[job].transferIndex] += ThreadCpuSeconds() - started;
}

// Unpacks and loads `timetableFile`, runs the queries of `queryFile` on both threads, with transfer
// count kTransferCounts[k] every strides[k]-th query, and reports the number of differences
// between the product and the model, describing the first few.
void CompareOnRealTimetable(const std::string& timetableFile, const std::string& queryFile,
                            const size_t (&strides)[kTransferCountNumber]) {
  const std::filesystem::path packed = kDataDir / timetableFile;
  if (!std::filesystem::exists(packed) || !std::filesystem::exists(kDataDir / queryFile)) {
    GTEST_SKIP() << "no " << packed << " or " << (kDataDir / queryFile);
  }
  const auto started = std::chrono::steady_clock::now();
  CTimetable timetable;
  {
    CTempDir dir;
    const std::filesystem::path unpacked = dir.path() / "timetable.xml";
    const std::string unpackError = Gunzip(packed, unpacked);
    ASSERT_EQ("", unpackError);
    ASSERT_EQ("", timetable.Load(unpacked.string()));
  }
  const std::vector<Query> queries = ReadQueries(kDataDir / queryFile, timetable);
  ASSERT_FALSE(queries.empty());
  const auto loaded = std::chrono::steady_clock::now();

  std::vector<Job> jobs;
  for (size_t query = 0; query < queries.size(); ++query) {
    for (size_t transferIndex = 0; transferIndex < kTransferCountNumber; ++transferIndex) {
      if (query % strides[transferIndex] == 0) jobs.push_back({query, transferIndex});
    }
  }
  const size_t jobCount = jobs.size();
  std::atomic<size_t> nextJob{0};
  std::vector<Tally> tallies(kThreads);
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kThreads; ++thread) {
    threads.emplace_back([&, thread] {
      for (size_t job = nextJob++; job < jobCount; job = nextJob++) CompareJob(timetable, queries, jobs, job, tallies[thread]);
    });
  }
  for (std::thread& thread : threads) thread.join();
  const auto compared = std::chrono::steady_clock::now();

  Tally total;
  for (const Tally& tally : tallies) {
    total.searches += tally.searches;
    total.answered += tally.answered;
    total.answeredWithVia += tally.answeredWithVia;
    total.differences += tally.differences;
    for (size_t k = 0; k < kTransferCountNumber; ++k) total.cpuSeconds[k] += tally.cpuSeconds[k];
    total.described.insert(total.described.end(), tally.described.begin(), tally.described.end());
  }
  std::stable_sort(total.described.begin(), total.described.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  auto seconds = [](auto from, auto to) { return std::chrono::duration<double>(to - from).count(); };
  std::printf("%s: %zu queries; %ld searches compared (query and transfer count, without and with via), "
              "%ld answered (%ld with via), %ld differences; load %.1f s, compare %.1f s; CPU seconds by transfers:",
              timetableFile.c_str(), queries.size(), total.searches, total.answered, total.answeredWithVia,
              total.differences, seconds(started, loaded), seconds(loaded, compared));
  for (size_t k = 0; k < kTransferCountNumber; ++k) {
    std::printf(" %d: %.1f (1 query in %zu)", kTransferCounts[k], total.cpuSeconds[k], strides[k]);
  }
  std::printf("\n");

  std::string first;
  for (size_t k = 0; k < total.described.size() && k < kDescribedDifferences; ++k) {
    first += total.described[k].second + "\n";
  }
  EXPECT_EQ(0, total.differences) << "the first differences:\n" << first;
  // Every query was compared, and the lists hold connections, through via stations too.
  EXPECT_EQ(static_cast<long>(jobCount * 2), total.searches);
  EXPECT_GT(total.answered, total.searches / 10);
  EXPECT_GT(total.answeredWithVia, total.searches / 20);
}

TEST(SearchOnRealTimetables, SubwayQueriesGiveTheModelsAnswers) {
  CompareOnRealTimetable("nyc-subway.xml.gz", "queries-subway.txt", {1, 1, 1});
}

TEST(SearchOnRealTimetables, AllNetworksQueriesGiveTheModelsAnswers) {
  CompareOnRealTimetable("nyc-all.xml.gz", "queries-all.txt", {1, 1, 4});
}

}  // namespace
