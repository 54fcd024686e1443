// search/dated_search.cpp
//
// The search of a dated timetable: rounds over route patterns (timetable/dated_patterns.h), each
// ride checked against the days its line runs, and walks relaxed after each round.
//
// Labels are UTC minutes, per phase (0 before the via station, 1 after it; without a via station
// only phase 1) and per round k, the number of rides:
//   ride[p][k][s]   the earliest arrival at s by a k-th ride, written only where it improves on
//                   every earlier round, so the least of rounds 1..k is the earliest arrival at s
//                   with at most k rides;
//   ready[p][k][s]  likewise, the earliest time one can board at s after at most k rides: the
//                   start (round 0), a walk from the origin (round 0), a ride's arrival there plus
//                   the station's change time, or a walk after a ride.
// Round k boards at the stations whose readiness improved in round k - 1. A ride of phase 0 that
// stops at the via station goes on in phase 1 from that stop; a walk to the via station too.
//
// The answer is the earliest arrival at the destination (by a ride or a walk after one), with the
// fewest rides among equal arrivals. Its parts are rebuilt backwards from the labels alone, by one
// rule, so that any search that gets the same labels gets the same parts: the ride that reaches a
// label is, among all that do, the one that leaves its boarding stop latest, then the lowest line,
// then one boarded in the label's own phase, then the lowest boarding position; a label is readied
// by the ride's arrival at the same station where it can be, else by the walk that arrives first
// (then from the lowest station, then of the same phase).
#include <algorithm>
#include <climits>
#include <cstdint>
#include <tuple>
#include <vector>

#include "search/find_connection.h"
#include "timetable/dated_patterns.h"
#include "timetable/timetable.h"

namespace {

constexpr int32_t kNever = INT32_MAX;
// A lower bound that prunes every label: added to any arrival it passes every best arrival.
constexpr int32_t kFar = 1 << 30;
constexpr int kRounds = kMaxRides + 1;  // round 0 and the rounds of rides

using Pattern = CDatedPatterns::Pattern;

// One run of a pattern on one day; rides of a pattern are ordered by (day, run).
struct Ride {
  int32_t day = -1;  // -1: none
  int32_t run = 0;
  const CDatedPatterns::RunTime* times = nullptr;  // the run's times at each position

  bool Before(const Ride& other) const {
    return day >= 0 && (other.day < 0 || day < other.day || (day == other.day && run < other.run));
  }
};

// Per-thread working memory. Between calls every label is kNever, nothing is marked and every
// list is empty; a call restores this by undoing what it touched.
class CDatedMemory {
 public:
  void Fit(size_t stationCount, size_t patternCount) {
    if (m_stationCount < stationCount) {
      for (auto& phase : ride) {
        for (auto& round : phase) round.assign(stationCount, kNever);
      }
      for (auto& phase : ready) {
        for (auto& round : phase) round.assign(stationCount, kNever);
      }
      for (int p = 0; p < 2; ++p) {
        bestRide[p].assign(stationCount, kNever);
        bestReady[p].assign(stationCount, kNever);
        marked[p].assign(stationCount, 0);
      }
      m_stationCount = stationCount;
    }
    if (queued.size() < patternCount) queued.assign(patternCount, UINT32_MAX);
    if (lowerBound.size() < stationCount) lowerBound.assign(stationCount, 0);
  }

  // Labels. Every written (phase, round, station) is remembered for the reset.
  void SetRide(int p, int k, int32_t s, int32_t minute) {
    if (ride[p][k][s] == kNever) touched.push_back(Touch{p, k, s});
    ride[p][k][s] = minute;
    bestRide[p][s] = minute;
  }
  void SetReady(int p, int k, int32_t s, int32_t minute) {
    if (ready[p][k][s] == kNever) touched.push_back(Touch{p, k, s});
    ready[p][k][s] = minute;
    bestReady[p][s] = minute;
  }
  int32_t RideAtMost(int p, int k, int32_t s) const {
    int32_t best = kNever;
    for (int j = 1; j <= k; ++j) best = std::min(best, ride[p][j][s]);
    return best;
  }
  int32_t ReadyAtMost(int p, int k, int32_t s) const {
    int32_t best = kNever;
    for (int j = 0; j <= k; ++j) best = std::min(best, ready[p][j][s]);
    return best;
  }

  void Reset() {
    for (const Touch& touch : touched) {
      ride[touch.p][touch.k][touch.s] = kNever;
      ready[touch.p][touch.k][touch.s] = kNever;
      bestRide[touch.p][touch.s] = kNever;
      bestReady[touch.p][touch.s] = kNever;
    }
    touched.clear();
  }

  struct Touch {
    int p;
    int k;
    int32_t s;
  };
  struct Mark {
    int p;
    int32_t s;
  };

  std::vector<int32_t> ride[2][kRounds];
  std::vector<int32_t> ready[2][kRounds];
  std::vector<int32_t> bestRide[2];
  std::vector<int32_t> bestReady[2];
  std::vector<char> marked[2];     // readiness improved in the round before
  std::vector<Mark> markList;      // those stations
  std::vector<Mark> nextMarks;     // readiness improved in this round
  std::vector<Mark> improved;      // ride labels written in this round
  std::vector<uint32_t> queued;    // per pattern: the first position to sweep from
  std::vector<uint32_t> queue;     // the patterns queued
  std::vector<Touch> touched;
  // Per station: the fewest minutes from there to the destination (over the fastest hops and
  // walks, with stops and changes taking no time), once the destination has been reached; 0
  // before. kFar where it cannot be reached before the arrival known then.
  std::vector<int32_t> lowerBound;
  bool bounded = false;
  std::vector<std::pair<int32_t, int32_t>> heap;  // (minutes, station)

 private:
  size_t m_stationCount = 0;
};

class CDatedSearch {
 public:
  CDatedSearch(const CTimetable& timetable, const ConnectionQuery& query, int64_t start, CDatedMemory& memory)
      : m_timetable(timetable),
        m_calendar(timetable.m_calendar),
        m_patterns(timetable.m_datedPatterns),
        m_memory(memory),
        m_from(query.from),
        m_to(query.to),
        m_via(query.via),
        m_rides(std::min(query.transfers, kMaxTransfers) + 1),
        m_startPhase(query.via >= 0 ? 0 : 1),
        m_start(static_cast<int32_t>(std::clamp<int64_t>(start, 0, kNever - 1))) {}

  int Run(Leg* legs);

 private:
  int32_t Reference(int32_t zone, int32_t day) const {
    return m_calendar.zones[static_cast<size_t>(zone)].reference[static_cast<size_t>(day)];
  }
  bool Runs(const Pattern& pattern, uint32_t run, int32_t day) const {
    return m_calendar.services[static_cast<size_t>(m_patterns.runServices[pattern.firstRun + run])].RunsOn(day);
  }
  int PhaseAt(int phase, int32_t station) const { return station == m_via ? 1 : phase; }

  Ride Catch(const Pattern& pattern, uint32_t position, int32_t time, int32_t limit) const;
  void MarkReady(int p, int k, int32_t s, int32_t minute);
  void Sweep(uint32_t patternIndex, uint32_t firstPosition, int k);
  void Relax(int k);
  void BoundBy(int32_t best);
  int32_t LowerBound(int32_t station) const { return m_memory.lowerBound[static_cast<size_t>(station)]; }
  int Rebuild(int k, int32_t arrival, Leg* legs) const;
  bool RebuildRide(int p, int k, int32_t s, int32_t arrival, std::vector<Leg>& out, int& boardPhase,
                   int32_t& boardStation, int32_t& departure) const;

  const CTimetable& m_timetable;
  const CCalendar& m_calendar;
  const CDatedPatterns& m_patterns;
  CDatedMemory& m_memory;
  int32_t m_from, m_to, m_via;
  int m_rides;
  int m_startPhase;
  int32_t m_start;
  int32_t m_bound = kNever;  // the earliest arrival at the destination in an earlier round
};

// The first ride of the pattern that leaves `position` at `time` or later on a day its line runs,
// if it leaves before `limit`.
Ride CDatedSearch::Catch(const Pattern& pattern, uint32_t position, int32_t time, int32_t limit) const {
  if (time >= limit) return {};  // the ride taken already leaves no later
  const uint32_t runs = pattern.runCount;
  const auto departureOf = [&](uint32_t run) { return int32_t{m_patterns.Departure(pattern, position, run)}; };
  const std::vector<int32_t>& reference = m_calendar.zones[static_cast<size_t>(pattern.zone)].reference;
  // The first day whose last run leaves at `time` or later: days are 1380 to 1500 minutes long,
  // so a guess from the first day's reference is off by a day at most.
  const int32_t least = time - departureOf(runs - 1);
  auto day = static_cast<int32_t>(std::clamp<int64_t>((int64_t{least} - reference[0]) / 1440, 0, m_calendar.dayCount - 1));
  while (day > 0 && reference[static_cast<size_t>(day - 1)] >= least) --day;
  while (day < m_calendar.dayCount && reference[static_cast<size_t>(day)] < least) ++day;
  const auto patternIndex = static_cast<uint32_t>(&pattern - m_patterns.patterns.data());
  const int32_t first = departureOf(0);
  for (; day < m_calendar.dayCount; ++day) {
    const int32_t base = reference[static_cast<size_t>(day)];
    if (base + first >= limit) break;
    if (!m_patterns.AnyRunsOn(patternIndex, day)) continue;
    // The first run that leaves at `time` or later.
    uint32_t run = 0, count = runs;
    while (count > 0) {
      const uint32_t half = count / 2;
      if (base + departureOf(run + half) < time) {
        run += half + 1;
        count -= half + 1;
      } else {
        count = half;
      }
    }
    for (; run < runs && base + departureOf(run) < limit; ++run) {
      if (Runs(pattern, run, day)) return {day, static_cast<int32_t>(run)};
    }
  }
  return {};
}

void CDatedSearch::MarkReady(int p, int k, int32_t s, int32_t minute) {
  if (minute >= m_memory.bestReady[p][s] || minute + LowerBound(s) >= m_bound) return;
  m_memory.SetReady(p, k, s, minute);
  m_memory.nextMarks.push_back({p, s});
}

void CDatedSearch::Sweep(uint32_t patternIndex, uint32_t firstPosition, int k) {
  const Pattern& pattern = m_patterns.patterns[patternIndex];
  Ride ride[2];
  for (uint32_t position = firstPosition; position < pattern.positionCount; ++position) {
    const int32_t station = m_patterns.Station(pattern, position);
    const uint32_t flags = m_patterns.Flags(pattern, position);
    if (station == m_via) {
      if (ride[0].Before(ride[1])) ride[1] = ride[0];
      ride[0] = Ride();
    }
    if (flags & CDatedPatterns::kLeavable) {
      for (int p = 0; p < 2; ++p) {
        if (ride[p].day < 0) continue;
        const int32_t arrival = Reference(pattern.zone, ride[p].day) + ride[p].times[position].arrival;
        if (arrival + LowerBound(station) >= m_bound || arrival >= m_memory.bestRide[p][station]) continue;
        m_memory.SetRide(p, k, station, arrival);
        m_memory.improved.push_back({p, station});
      }
    }
    if (flags & CDatedPatterns::kBoardable) {
      for (int p = 0; p < 2; ++p) {
        if (!m_memory.marked[p][station]) continue;
        int32_t limit = m_bound == kNever ? kNever : m_bound - LowerBound(station);
        if (ride[p].day >= 0) {
          limit = std::min(limit, Reference(pattern.zone, ride[p].day) + ride[p].times[position].departure);
        }
        Ride caught = Catch(pattern, position, m_memory.bestReady[p][station], limit);
        if (caught.day >= 0) {
          caught.times = m_patterns.RunTimes(pattern, static_cast<uint32_t>(caught.run));
          ride[p] = caught;
        }
      }
    }
  }
}

// After the rides of round k: readiness at the stations they reached, and the walks from there.
void CDatedSearch::Relax(int k) {
  const std::vector<int32_t>& change = m_calendar.changeMinutes;
  const bool walks = m_calendar.walkStart.size() == m_timetable.m_stations.size() + 1;
  for (const CDatedMemory::Mark& mark : m_memory.improved) {
    const int32_t arrival = m_memory.ride[mark.p][k][mark.s];
    if (arrival != m_memory.bestRide[mark.p][mark.s]) continue;  // written twice: the later is the best
    const int32_t changeMinutes = change.empty() ? 0 : change[static_cast<size_t>(mark.s)];
    MarkReady(mark.p, k, mark.s, arrival + changeMinutes);
  }
  if (walks) {
    for (const CDatedMemory::Mark& mark : m_memory.improved) {
      const int32_t arrival = m_memory.ride[mark.p][k][mark.s];
      for (uint32_t w = m_calendar.walkStart[mark.s]; w < m_calendar.walkStart[mark.s + 1]; ++w) {
        const Walk& walk = m_calendar.walks[w];
        MarkReady(PhaseAt(mark.p, walk.to), k, walk.to, arrival + walk.minutes);
      }
    }
  }
}

// Once the destination is reached at `best`, the fewest minutes from each station to it (backwards
// from it over the fastest hops and the walks): a label that cannot reach it before `best` any
// more is not worth writing. Stations farther than best - start get kFar.
void CDatedSearch::BoundBy(int32_t best) {
  std::vector<int32_t>& bound = m_memory.lowerBound;
  std::fill(bound.begin(), bound.end(), kFar);
  m_memory.bounded = true;
  const int64_t radius = int64_t{best} - m_start;
  std::vector<std::pair<int32_t, int32_t>>& heap = m_memory.heap;
  heap.clear();
  const auto reach = [&](int32_t station, int64_t minutes) {
    if (minutes > radius || minutes >= bound[static_cast<size_t>(station)]) return;
    bound[static_cast<size_t>(station)] = static_cast<int32_t>(minutes);
    heap.push_back({-static_cast<int32_t>(minutes), station});
    std::push_heap(heap.begin(), heap.end());
  };
  reach(m_to, 0);
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end());
    const auto [negative, station] = heap.back();
    heap.pop_back();
    const int32_t minutes = -negative;
    if (bound[static_cast<size_t>(station)] != minutes) continue;  // reached sooner since
    for (uint32_t h = m_patterns.hopStart[station]; h < m_patterns.hopStart[station + 1]; ++h) {
      reach(m_patterns.hops[h].to, int64_t{minutes} + m_patterns.hops[h].minutes);
    }
    for (uint32_t w = m_patterns.walkInStart[station]; w < m_patterns.walkInStart[station + 1]; ++w) {
      reach(m_patterns.walksIn[w].to, int64_t{minutes} + m_patterns.walksIn[w].minutes);
    }
  }
}

int CDatedSearch::Run(Leg* legs) {
  const size_t stationCount = m_timetable.m_stations.size();
  m_memory.Fit(stationCount, m_patterns.patterns.size());
  const bool walks = m_calendar.walkStart.size() == stationCount + 1;

  // Round 0: the origin, and the walks from it.
  m_memory.nextMarks.clear();
  MarkReady(m_startPhase, 0, m_from, m_start);
  if (walks) {
    for (uint32_t w = m_calendar.walkStart[m_from]; w < m_calendar.walkStart[m_from + 1]; ++w) {
      const Walk& walk = m_calendar.walks[w];
      MarkReady(PhaseAt(m_startPhase, walk.to), 0, walk.to, m_start + walk.minutes);
    }
  }

  int32_t bestArrival = kNever;
  int bestRound = -1;
  for (int k = 1; k <= m_rides && !m_memory.nextMarks.empty(); ++k) {
    // The stations readied in the round before are the boarding stations of this one.
    m_memory.markList.swap(m_memory.nextMarks);
    m_memory.nextMarks.clear();
    m_memory.queue.clear();
    for (const CDatedMemory::Mark& mark : m_memory.markList) {
      m_memory.marked[mark.p][mark.s] = 1;
      for (uint32_t b = m_patterns.boardStart[mark.s]; b < m_patterns.boardStart[mark.s + 1]; ++b) {
        const CDatedPatterns::Place& place = m_patterns.boardPlaces[b];
        uint32_t& queued = m_memory.queued[place.pattern];
        if (queued == UINT32_MAX) m_memory.queue.push_back(place.pattern);
        queued = std::min(queued, place.position);
      }
    }
    m_memory.improved.clear();
    for (const uint32_t pattern : m_memory.queue) {
      Sweep(pattern, m_memory.queued[pattern], k);
      m_memory.queued[pattern] = UINT32_MAX;
    }
    for (const CDatedMemory::Mark& mark : m_memory.markList) m_memory.marked[mark.p][mark.s] = 0;

    // The destination: by a ride of this round, or by a walk after one.
    int32_t arrival = m_memory.ride[1][k][m_to];
    if (walks) {
      for (uint32_t w = m_patterns.walkInStart[m_to]; w < m_patterns.walkInStart[m_to + 1]; ++w) {
        const Walk& walk = m_patterns.walksIn[w];
        for (int p = m_to == m_via ? 0 : 1; p < 2; ++p) {
          const int32_t from = m_memory.ride[p][k][walk.to];
          if (from != kNever) arrival = std::min(arrival, from + walk.minutes);
        }
      }
    }
    Relax(k);
    if (arrival < bestArrival) {
      bestArrival = arrival;
      bestRound = k;
      if (!m_memory.bounded) BoundBy(bestArrival);
    }
    m_bound = std::min(m_bound, bestArrival);
  }
  int legCount = -1;
  if (bestRound > 0) legCount = Rebuild(bestRound, bestArrival, legs);
  m_memory.Reset();
  if (m_memory.bounded) {
    std::fill(m_memory.lowerBound.begin(), m_memory.lowerBound.end(), 0);
    m_memory.bounded = false;
  }
  return legCount;
}

// The ride that gives `arrival` at `s` in phase p with at most k rides (see the rule at the top),
// appended to `out` (which is built backwards). Tells where and when it was boarded, and in which
// phase.
bool CDatedSearch::RebuildRide(int p, int k, int32_t s, int32_t arrival, std::vector<Leg>& out, int& boardPhase,
                               int32_t& boardStation, int32_t& departure) const {
  bool found = false;
  std::tuple<int32_t, int32_t, int, uint32_t> bestKey;
  int32_t bestDeparture = 0, bestLine = 0, bestPhase = 0, bestDay = 0;
  for (uint32_t l = m_patterns.leaveStart[s]; l < m_patterns.leaveStart[s + 1]; ++l) {
    const CDatedPatterns::Place& place = m_patterns.leavePlaces[l];
    const Pattern& pattern = m_patterns.patterns[place.pattern];
    const uint32_t at = place.position;
    const std::vector<int32_t>& reference = m_calendar.zones[static_cast<size_t>(pattern.zone)].reference;
    const uint32_t runs = pattern.runCount;
    const auto arrivalOf = [&](uint32_t run) { return int32_t{m_patterns.Arrival(pattern, at, run)}; };
    auto day = static_cast<int32_t>(std::lower_bound(reference.begin(), reference.end(), arrival - arrivalOf(runs - 1)) -
                                    reference.begin());
    for (; day < m_calendar.dayCount && reference[static_cast<size_t>(day)] + arrivalOf(0) <= arrival; ++day) {
      const int32_t need = arrival - reference[static_cast<size_t>(day)];
      // The runs arriving at `need`: arrivals never decrease from run to run.
      uint32_t first = 0, count = runs;
      while (count > 0) {
        const uint32_t half = count / 2;
        if (arrivalOf(first + half) < need) {
          first += half + 1;
          count -= half + 1;
        } else {
          count = half;
        }
      }
      for (uint32_t run = first; run < runs && arrivalOf(run) == need; ++run) {
        if (!Runs(pattern, run, day)) continue;
        const int32_t line = m_patterns.runLines[pattern.firstRun + run];
        bool passed = false;  // the via station lies after the boarding position, up to here
        for (uint32_t i = place.position; i-- > 0;) {
          passed = passed || m_patterns.Station(pattern, i + 1) == m_via;
          if (!(m_patterns.Flags(pattern, i) & CDatedPatterns::kBoardable)) continue;
          const int32_t station = m_patterns.Station(pattern, i);
          const int32_t leaves = reference[static_cast<size_t>(day)] + m_patterns.Departure(pattern, i, run);
          for (int q = 0; q < 2; ++q) {
            // A ride boarded in phase q labels phase 1 once it has passed the via station.
            const int labelled = (q == 0 && passed) ? 1 : q;
            if (labelled != p) continue;
            if (m_memory.ReadyAtMost(q, k - 1, station) > leaves) continue;
            // Latest departure, then lowest line, then boarded in the label's own phase, then the
            // lowest position.
            const auto key = std::make_tuple(-leaves, line, q == p ? 0 : 1, i);
            if (found && !(key < bestKey)) continue;
            found = true;
            bestKey = key;
            bestDeparture = leaves;
            bestLine = line;
            bestPhase = q;
            bestDay = day;
            boardStation = station;
          }
        }
      }
    }
  }
  if (!found) return false;
  out.push_back(Leg{bestLine, boardStation, s, m_calendar.firstDay + bestDay, 0, 0});
  boardPhase = bestPhase;
  departure = bestDeparture;
  return true;
}

int CDatedSearch::Rebuild(int k, int32_t arrival, Leg* legs) const {
  std::vector<Leg> parts;  // backwards
  int p = 1;
  int32_t station = m_to;
  int32_t minute = arrival;
  // The end: a ride to the destination, else the walk that reaches it.
  if (m_memory.ride[1][k][m_to] != arrival) {
    bool found = false;
    int32_t bestFrom = 0;
    int bestPhase = 1;
    Walk bestWalk{};
    for (uint32_t w = m_patterns.walkInStart[m_to]; w < m_patterns.walkInStart[m_to + 1]; ++w) {
      const Walk& walk = m_patterns.walksIn[w];
      for (int q = 1; q >= (m_to == m_via ? 0 : 1); --q) {
        const int32_t from = m_memory.ride[q][k][walk.to];
        if (from == kNever || from + walk.minutes != arrival) continue;
        if (!found || walk.to < bestFrom) {
          found = true;
          bestFrom = walk.to;
          bestPhase = q;
          bestWalk = walk;
        }
      }
    }
    if (!found) return -1;
    minute = arrival - bestWalk.minutes;
    parts.push_back(Leg{kWalkLine, bestFrom, m_to, 0, bestWalk.minutes, minute});
    p = bestPhase;
    station = bestFrom;
  }
  const std::vector<int32_t>& change = m_calendar.changeMinutes;
  for (;;) {
    int boardPhase = 0;
    int32_t boardStation = 0, departure = 0;
    if (!RebuildRide(p, k, station, minute, parts, boardPhase, boardStation, departure)) return -1;
    --k;
    if (k == 0) {
      if (boardStation == m_from && boardPhase == m_startPhase && m_start <= departure) break;
      const CCalendar& calendar = m_calendar;
      bool walked = false;
      for (uint32_t w = calendar.walkStart.empty() ? 0 : calendar.walkStart[m_from];
           !calendar.walkStart.empty() && w < calendar.walkStart[m_from + 1]; ++w) {
        const Walk& walk = calendar.walks[w];
        if (walk.to != boardStation || PhaseAt(m_startPhase, walk.to) != boardPhase) continue;
        if (m_start + walk.minutes > departure) continue;
        parts.push_back(Leg{kWalkLine, m_from, boardStation, 0, walk.minutes, departure - walk.minutes});
        walked = true;
        break;
      }
      if (!walked) return -1;
      break;
    }
    // Readied by a ride's arrival at the boarding station itself, else by a walk after a ride.
    const int32_t rideArrival = m_memory.RideAtMost(boardPhase, k, boardStation);
    const int32_t changeMinutes = change.empty() ? 0 : change[static_cast<size_t>(boardStation)];
    if (rideArrival != kNever && rideArrival + changeMinutes <= departure) {
      p = boardPhase;
      station = boardStation;
      minute = rideArrival;
      continue;
    }
    bool found = false;
    int32_t bestReach = 0, bestFrom = 0, bestFromArrival = 0;
    int bestPhase = 0;
    Walk bestWalk{};
    for (uint32_t w = m_patterns.walkInStart[boardStation]; w < m_patterns.walkInStart[boardStation + 1]; ++w) {
      const Walk& walk = m_patterns.walksIn[w];
      for (int q = 0; q < 2; ++q) {
        if (PhaseAt(q, boardStation) != boardPhase) continue;
        const int32_t from = m_memory.RideAtMost(q, k, walk.to);
        if (from == kNever || from + walk.minutes > departure) continue;
        const int32_t reach = from + walk.minutes;
        const int rank = q == boardPhase ? 0 : 1;
        const int bestRank = bestPhase == boardPhase ? 0 : 1;
        if (!found || reach < bestReach || (reach == bestReach && (walk.to < bestFrom || (walk.to == bestFrom && rank < bestRank)))) {
          found = true;
          bestReach = reach;
          bestFrom = walk.to;
          bestFromArrival = from;
          bestPhase = q;
          bestWalk = walk;
        }
      }
    }
    if (!found) return -1;
    parts.push_back(Leg{kWalkLine, bestFrom, boardStation, 0, bestWalk.minutes, bestFromArrival});
    p = bestPhase;
    station = bestFrom;
    minute = bestFromArrival;
  }
  std::reverse(parts.begin(), parts.end());
  std::copy(parts.begin(), parts.end(), legs);
  return static_cast<int>(parts.size());
}

}  // namespace

int FindDatedConnection(const ConnectionQuery& query, int64_t start, const CTimetable& timetable, Leg* legs) {
  if (query.transfers < 0 || !timetable.m_calendar.Dated()) return -1;
  thread_local CDatedMemory memory;
  return CDatedSearch(timetable, query, start, memory).Run(legs);
}
