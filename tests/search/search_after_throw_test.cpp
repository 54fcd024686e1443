// tests/search/search_after_throw_test.cpp
//
// A search that ends by an exception midway (memory exhaustion, say) leaves its thread's working
// memory as it found it: every later search on that thread answers as on a fresh thread. The
// searches are thrown out at the probe each passes once per round (search/search_probe.h).
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "search/find_connection.h"
#include "search/search_paths.h"
#include "search/search_probe.h"
#include "tests/search/dated_fixture.h"
#include "tests/search/search_fixture.h"
#include "tests/test_files.h"

namespace {

// The probe throws when it is passed for the t_probesLeft-th time; never while that is negative.
thread_local int t_probesLeft = -1;
void ThrowAtCountedProbe() {
  if (t_probesLeft > 0 && --t_probesLeft == 0) throw std::runtime_error("cut short");
}

template <typename Work>
void OnFreshThread(Work&& work) {
  std::thread thread(std::forward<Work>(work));
  thread.join();
}

// `answer(q)` describes what the search gives for query q. On one thread, each query's search is
// thrown out at its first probe, then at its second, and so on until it passes them all; after
// every throw, every query must be answered as on a fresh thread.
void ExpectFreshAnswersAfterThrows(const std::function<std::string(int)>& answer, int queryCount) {
  std::vector<std::string> fresh;
  OnFreshThread([&] {
    for (int q = 0; q < queryCount; ++q) fresh.push_back(answer(q));
  });
  int found = 0;
  for (const std::string& text : fresh) found += text != "none";
  EXPECT_GT(found, queryCount / 3) << "the queries must find connections";

  int throws = 0;
  OnFreshThread([&] {
    t_searchProbe = ThrowAtCountedProbe;
    for (int q = 0; q < queryCount; ++q) {
      for (int probe = 1; probe <= 4 * kMaxRides; ++probe) {
        bool thrown = false;
        t_probesLeft = probe;
        try {
          answer(q);
        } catch (const std::runtime_error&) {
          thrown = true;
        }
        t_probesLeft = -1;
        if (!thrown) break;
        ++throws;
        for (int k = 0; k < queryCount; ++k) {
          const std::string got = answer(k);
          if (got != fresh[k]) {
            ADD_FAILURE() << "after query " << q << " was thrown out at probe " << probe << ", query " << k
                          << " gives\n  " << got << "\ninstead of\n  " << fresh[k];
            t_searchProbe = nullptr;
            return;
          }
        }
      }
    }
    t_searchProbe = nullptr;
  });
  EXPECT_GT(throws, queryCount) << "the searches must be thrown out midway";
}

struct FileQuery {
  int from, to, via, minute, transfers;
};

// Queries over every station of `timetable`, some through a via station, some late in the day.
std::vector<FileQuery> FileQueries(const CTimetable& timetable, int count) {
  std::mt19937 random(20261214);
  const int stations = static_cast<int>(timetable.m_stationNames.size());
  auto uniform = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  std::vector<FileQuery> queries;
  while (static_cast<int>(queries.size()) < count) {
    const int from = uniform(0, stations - 1);
    const int to = uniform(0, stations - 1);
    if (from == to) continue;
    queries.push_back({from, to, uniform(0, 3) == 0 ? uniform(0, stations - 1) : -1, uniform(0, 1440), uniform(0, 4)});
  }
  return queries;
}

TEST(SearchAfterThrow, FileSearchesAnswerAsOnAFreshThread) {
  const std::string text = ReadWholeFile(std::string(KAVOLSEK_SOURCE_DIR) + "/sample/Kavolsek.xml");
  const auto timetable = LoadTimetable(text);
  ASSERT_GT(timetable->m_stationNames.size(), 5u);
  const std::vector<FileQuery> queries = FileQueries(*timetable, 30);
  using Search = int (*)(const ConnectionQuery&, const CTimetable&, Leg*);
  const struct {
    const char* name;
    Search search;
  } searches[] = {{"every day", FindEveryDayConnection}, {"step by step", FindConnectionExact}};
  for (const auto& s : searches) {
    SCOPED_TRACE(s.name);
    ExpectFreshAnswersAfterThrows(
        [&](int q) {
          const FileQuery& f = queries[static_cast<size_t>(q)];
          Leg legs[kMaxLegs];
          const int legCount = s.search({f.from, f.to, f.via, 0, f.minute, f.transfers}, *timetable, legs);
          return legCount == kUndecided ? std::string("undecided") : DescribeLegs(*timetable, legs, legCount);
        },
        static_cast<int>(queries.size()));
  }
}

TEST(SearchAfterThrow, DatedSearchAnswersAsOnAFreshThread) {
  // A week from Monday 2026-10-12: a line on weekdays, two every day, and walks between them.
  CDatedBuilder builder;
  builder.dayCount = 7;
  builder.services = {{0, {0, 1, 2, 3, 4}}, {0, {0, 1, 2, 3, 4, 5, 6}}};
  for (int hour = 6; hour < 22; hour += 2) {
    const int m = hour * 60;
    auto name = [&](char route) {
      std::string text(1, route);
      text += std::to_string(hour);
      return text;
    };
    builder.lines.push_back({name('A'), 1,
                             {{"Alfa", -1, m}, {"Beta", m + 10, m + 11}, {"Gama", m + 25, m + 26}, {"Delta", m + 40, -1}},
                             {}});
    builder.lines.push_back({name('B'), 0,
                             {{"Epsilon", -1, m + 15}, {"Gama", m + 35, m + 36}, {"Zeta", m + 50, m + 51}, {"Eta", m + 70, -1}},
                             {}});
    builder.lines.push_back({name('C'), 1,
                             {{"Delta", -1, m + 45}, {"Theta", m + 60, m + 61}, {"Epsilon", m + 80, -1}}, {}});
  }
  builder.walks = {{"Beta", "Epsilon", 6}, {"Epsilon", "Beta", 6}, {"Zeta", "Theta", 9}, {"Theta", "Zeta", 9}};
  builder.changeMinutes["Gama"] = 3;
  const auto timetable = builder.Build();
  const int stations = static_cast<int>(timetable->m_stationNames.size());
  std::vector<ConnectionQuery> queries;
  std::mt19937 random(20261215);
  auto uniform = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  while (queries.size() < 30) {
    const int from = uniform(0, stations - 1);
    const int to = uniform(0, stations - 1);
    if (from == to) continue;
    queries.push_back({from, to, uniform(0, 3) == 0 ? uniform(0, stations - 1) : -1, builder.firstDay + uniform(0, 5),
                       uniform(0, 1439), uniform(0, 4)});
  }
  ExpectFreshAnswersAfterThrows(
      [&](int q) {
        Leg legs[kMaxLegs];
        const int legCount = FindConnection(queries[static_cast<size_t>(q)], *timetable, legs);
        return DescribeDatedLegs(*timetable, legs, legCount);
      },
      static_cast<int>(queries.size()));
}

}  // namespace
