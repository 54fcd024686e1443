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
// Only labels that can still lead to the destination in time are written: a label plus the fewest
// minutes from its station to the destination (over the fastest hops and walks) must come before
// a bound, the end of a horizon after the start until the destination is reached, its earliest
// arrival after that. The horizon is narrow first and is widened, in a new search, only when
// nothing arrives within it; patterns with no run within it are not swept at all. Every label
// that leads to an arrival within the horizon is the one the search without it would write.
//
// The answer is the earliest arrival at the destination (by a ride or a walk after one), with the
// fewest rides among equal arrivals. Its parts are rebuilt backwards from the labels alone, by one
// rule, so that any search that gets the same labels gets the same parts: the ride that reaches a
// label is, among all that do, the one that leaves its boarding stop latest (the first ride: the
// one that leaves the origin latest, then the one walked to least, then as the others), then the
// lowest line, then one boarded in the label's own phase, then the lowest boarding position (the
// passages the ride is listed with follow from that position, see ride_passages.h); a label is readied
// by the ride's arrival at the same station where it can be, else by the walk that arrives first
// (then from the lowest station, then of the same phase).
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <exception>
#include <tuple>
#include <vector>

#include "search/find_connection.h"
#include "search/ride_passages.h"
#include "search/search_paths.h"
#include "search/search_probe.h"
#include "timetable/dated_patterns.h"
#include "timetable/minutes.h"
#include "timetable/timetable.h"

namespace {

constexpr int32_t kNever = INT32_MAX;
// A lower bound that prunes every label: added to any arrival it passes every best arrival.
constexpr int32_t kFar = 1 << 30;
constexpr int kRounds = kMaxRides + 1;  // round 0 and the rounds of rides
// The typical journey, as CDatedMemory::stretch keeps it: kStretchMinutes plus stretch /
// kStretchUnit times the fewest minutes, one and a half to start with, between one and four.
constexpr int64_t kStretchUnit = 64;
constexpr int64_t kStretchMinutes = 15;
constexpr int64_t kDefaultStretch = kStretchUnit * 3 / 2;
constexpr int64_t kStretchStep = kStretchUnit / 32;

using Pattern = CDatedPatterns::Pattern;

// One run of a pattern on one day; rides of a pattern are ordered by (day, run).
struct Ride {
  int32_t day = -1;  // -1: none
  int32_t run = 0;
  int32_t base = 0;  // the day's reference: add a time of the run to get a UTC minute
  const int16_t* arrivals = nullptr;  // the run's arrivals at each position

  bool Before(const Ride& other) const {
    return day >= 0 && (other.day < 0 || day < other.day || (day == other.day && run < other.run));
  }
};

// How a search treats the lower bounds: works them out for itself; works them out and keeps them
// for the searches after it in a list; or goes on from those kept for it (the list's next search).
enum class Bounds { kOwn, kKeep, kKept };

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
        boarding[p].assign(stationCount, 0);
      }
      m_stationCount = stationCount;
    }
    if (queued.size() < patternCount) queued.assign(patternCount, Queued{UINT32_MAX, 0});
    if (live.size() < patternCount) live.assign(patternCount, 0);
    if (lowerBound.size() < stationCount) lowerBound.assign(stationCount, kFar);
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

  // Back to the state between calls, from wherever a search ended: a round cut short leaves
  // stations marked, patterns queued and bound buckets filled; kept lower bounds are dropped, as
  // their frontier goes with the buckets.
  void Clear() {
    Reset();
    for (const Mark& mark : markList) marked[mark.p][mark.s] = boarding[mark.p][mark.s] = 0;
    for (const Mark& mark : improved) marked[mark.p][mark.s] = 0;
    markList.clear();
    nextMarks.clear();
    improved.clear();
    for (const uint32_t pattern : queue) queued[pattern].first = UINT32_MAX;
    queue.clear();
    for (size_t minute = boundMinute; minute < buckets.size(); ++minute) buckets[minute] = -1;
    boundMinute = buckets.size();
    boundsTimetable = nullptr;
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
  std::vector<char> boarding[2];   // ReachedWithin: boarded from in this round
  std::vector<Mark> markList;      // those stations
  std::vector<Mark> nextMarks;     // readiness improved in this round
  std::vector<Mark> improved;      // ride labels written in this round
  // Per pattern: the first position to sweep from (UINT32_MAX: not queued) and the last one
  // where it can be boarded in this round.
  struct Queued {
    uint32_t first;
    uint32_t last;
  };
  std::vector<Queued> queued;
  // Per pattern: attempt << 1 | whether a run of it can leave after the start and before the
  // horizon's end, for the attempt that found it out (attempt counts every attempt made).
  std::vector<uint32_t> live;
  uint32_t attempt = 0;
  std::vector<uint32_t> queue;     // the patterns queued
  std::vector<Touch> touched;
  // Per station: the fewest minutes from there to the destination (over the fastest hops and
  // walks, with stops and changes taking no time); kFar beyond the attempt's horizon. Filled
  // anew by each attempt.
  std::vector<int32_t> lowerBound;
  // The bucket queue that works the lower bounds out: per minute, the first of a list of entries.
  struct Entry {
    int32_t station;
    int32_t next;
  };
  std::vector<int32_t> buckets;  // all -1 between searches, unless the bounds are kept
  std::vector<Entry> entries;
  size_t boundMinute = 0;        // the first bucket not gone through yet
  // The lower bounds of the last search are kept, frontier and all, for the next searches of its
  // list (same timetable, same destination) to go on from: those of this timetable and station.
  const CTimetable* boundsTimetable = nullptr;
  int32_t boundsTo = -1;
  // What a journey typically takes on the timetable last searched (tunedFor), in kStretchUnit
  // parts of a minute per minute of the fewest beyond kStretchMinutes: a running median, moved a
  // step toward each answer's own, that sets the first horizon. It changes how much is searched,
  // never what is found.
  const CTimetable* tunedFor = nullptr;
  int64_t stretch = kDefaultStretch;
  // Per service: whether it runs on a day whose rides can fall within the attempt's horizon.
  std::vector<char> inHorizon;
  std::vector<std::pair<int32_t, int32_t>> zoneDays;

 private:
  size_t m_stationCount = 0;
};

// Clears the memory when the search that holds it ends by an exception. A search that returns
// has undone what it touched itself, and may have kept its lower bounds for the next search of
// its list.
class CDatedMemoryHold {
 public:
  explicit CDatedMemoryHold(CDatedMemory& memory) : m_memory(memory), m_exceptions(std::uncaught_exceptions()) {}
  CDatedMemoryHold(const CDatedMemoryHold&) = delete;
  CDatedMemoryHold& operator=(const CDatedMemoryHold&) = delete;
  ~CDatedMemoryHold() {
    if (std::uncaught_exceptions() > m_exceptions) m_memory.Clear();
  }

 private:
  CDatedMemory& m_memory;
  int m_exceptions;  // those under way when the search began
};

class CDatedSearch {
 public:
  // `notBefore`: nothing arrives at the destination before it (a list's connection arrives no
  // earlier than the one before it), so a horizon that ends by then is not tried.
  CDatedSearch(const CTimetable& timetable, const ConnectionQuery& query, int64_t start, CDatedMemory& memory,
               Bounds bounds = Bounds::kOwn, int32_t notBefore = 0)
      : m_timetable(timetable),
        m_calendar(timetable.m_calendar),
        m_patterns(timetable.m_datedPatterns),
        m_memory(memory),
        m_everyDay(timetable.m_calendar.everyDay),
        m_from(query.from),
        m_to(query.to),
        m_via(query.via),
        m_rides(std::min(query.transfers, kMaxTransfers) + 1),
        m_startPhase(query.via >= 0 ? 0 : 1),
        m_start(static_cast<int32_t>(std::clamp<int64_t>(start, 0, kNever - 1))),
        m_bounds(bounds),
        m_notBefore(notBefore) {}

  // Before Run: `legs` are a connection of this query from an earlier start (a list's connection
  // before), which the search takes again from its own start, as a horizon that surely holds the
  // answer.
  void TakeAgain(const Leg* legs, int legCount) {
    const int32_t arrival = m_via < 0 && legCount > 0 ? Replay(legs, legCount) : kNever;
    if (arrival != kNever && (m_known < 0 || arrival - m_start < m_known)) m_known = arrival - m_start;
  }
  int Run(Leg* legs);
  // The answer's arrival at the destination, after Run has found one.
  int32_t Arrival() const { return m_arrival; }

 private:

  int32_t Reference(int32_t zone, int32_t day) const {
    return m_calendar.zones[static_cast<size_t>(zone)].reference[static_cast<size_t>(day)];
  }
  bool Runs(const Pattern& pattern, int32_t day) const {
    return m_calendar.services[static_cast<size_t>(pattern.service)].RunsOn(day);
  }
  int PhaseAt(int phase, int32_t station) const { return station == m_via ? 1 : phase; }

  Ride Catch(const Pattern& pattern, uint32_t position, int32_t time, int32_t limit, const Ride& ride) const;
  void MarkReady(int p, int k, int32_t s, int32_t minute);
  template <bool kTwoPhases>
  void Sweep(uint32_t patternIndex, CDatedMemory::Queued queued, int k);
  void Relax(int k);
  int64_t Horizon(int attempt) const;
  int64_t BoundBy(int attempt);
  template <typename OriginFound>
  void SettleBounds(int64_t& settle, OriginFound&& originFound);
  void FindServicesInHorizon();
  bool Live(uint32_t patternIndex);
  int Attempt(Leg* legs);
  // How far the lower bounds are worked out for a horizon of `radius` minutes.
  // A list's searches share them, so they are worked out the whole way.
  int64_t Settle(int64_t radius) const {
    return m_fewest < 0 || radius == INT64_MAX || m_bounds != Bounds::kOwn ? radius : m_fewest + (radius - m_fewest) / 2;
  }
  int32_t LowerBound(int32_t station) const { return std::min(m_memory.lowerBound[static_cast<size_t>(station)], m_beyond); }
  int Rebuild(int k, int32_t arrival, Leg* legs) const;
  enum class EveryDayAnswer { kSure, kWider, kUnsure };
  EveryDayAnswer SureOfEveryDay(int32_t best, int lastRound, const int32_t* roundArrivals, bool withinHorizon);
  int RebuildEveryDay(int k, int32_t arrival, Leg* legs) const;
  bool ReachedWithin(int rides);
  template <typename Visit>
  void ForRunsArrivingAt(const Pattern& pattern, uint32_t at, int32_t arrival, Visit&& visit) const;
  struct EveryDayChoice;
  void ChooseEveryDayRide(int p, int q, int k, int32_t s, int32_t arrival, EveryDayChoice& choice) const;
  int32_t Replay(const Leg* legs, int legCount) const;
  bool RebuildRide(int p, int k, int32_t s, int32_t arrival, std::vector<Leg>& out, int& boardPhase,
                   int32_t& boardStation, int32_t& departure) const;
  static constexpr int32_t kFromOrigin = -1;
  static constexpr int32_t kNoWalk = -2;
  int32_t FirstRideWalk(int q, int32_t station, int32_t leaves) const;

  const CTimetable& m_timetable;
  const CCalendar& m_calendar;
  const CDatedPatterns& m_patterns;
  CDatedMemory& m_memory;
  const bool m_everyDay;  // the timetable runs every day alike: the file format's rules (see Attempt)
  int32_t m_from, m_to, m_via;
  int m_rides;
  int m_startPhase;
  int32_t m_start;
  Bounds m_bounds;
  int32_t m_notBefore;
  int64_t m_known = -1;  // a connection from the start arrives within this many minutes; -1: none known
  // Labels at or after it cannot matter: the end of the attempt's horizon, then the earliest
  // arrival at the destination in an earlier round.
  int32_t m_bound = kNever;
  int64_t m_fewest = -1;  // the origin's lower bound, once worked out
  int32_t m_arrival = kNever;  // the attempt's earliest arrival at the destination
  int32_t m_beyond = kFar;  // no station not yet worked out is nearer the destination than this
};

// The first ride of the pattern that leaves `position` at `time` or later, if it leaves before
// `limit`. `ride` is the ride taken so far, or none; it leaves there at `limit` or later.
Ride CDatedSearch::Catch(const Pattern& pattern, uint32_t position, int32_t time, int32_t limit,
                         const Ride& ride) const {
  if (time >= limit) return {};  // the ride taken already leaves no later
  const uint32_t runs = pattern.runCount;
  const int16_t* departures = m_patterns.PositionDepartures(pattern, position);
  const auto departureOf = [&](uint32_t run) { return int32_t{departures[run]}; };
  const ServiceDays& service = m_calendar.services[static_cast<size_t>(pattern.service)];
  const int32_t* reference = m_calendar.zones[static_cast<size_t>(pattern.zone)].reference.data();
  const auto caught = [&](int32_t day, uint32_t run) {
    return Ride{day, static_cast<int32_t>(run), reference[day], m_patterns.RunArrivals(pattern, run)};
  };
  const CDatedPatterns::DepartureSpan span = m_patterns.spans[pattern.firstPosition + position];
  if (ride.day >= 0) {
    // Usually a few runs before the ride so far, on its day.
    const int32_t base = ride.base;
    auto run = static_cast<uint32_t>(ride.run);
    for (int step = 0; step < 4 && run > 0 && base + departureOf(run - 1) >= time; ++step) --run;
    bool first = run > 0 && base + departureOf(run - 1) < time;
    if (run == 0) {
      const int32_t before = service.PreviousDay(ride.day - 1);
      first = before < 0 || reference[before] + span.last < time;
    }
    if (first) return base + departureOf(run) < limit ? caught(ride.day, run) : Ride();
  }
  // The first day whose last run leaves at `time` or later: days are 1380 to 1500 minutes long,
  // so a guess from the first day's reference is off by a day at most.
  const int32_t least = time - span.last;
  auto day = static_cast<int32_t>(std::clamp<int64_t>((int64_t{least} - reference[0]) / 1440, 0, m_calendar.dayCount - 1));
  while (day > 0 && reference[day - 1] >= least) --day;
  while (day < m_calendar.dayCount && reference[day] < least) ++day;
  day = service.NextDay(day);
  if (day < 0 || day >= m_calendar.dayCount) return {};
  const int32_t base = reference[day];
  if (base + span.first >= limit) return {};
  // The first run that leaves at `time` or later: there is one, the last.
  const auto low = static_cast<uint32_t>(std::lower_bound(departures, departures + runs - 1, time - base) - departures);
  if (base + departureOf(low) >= limit) return {};
  return caught(day, low);
}

void CDatedSearch::MarkReady(int p, int k, int32_t s, int32_t minute) {
  if (minute >= m_memory.bestReady[p][s] || minute + LowerBound(s) >= m_bound) return;
  m_memory.SetReady(p, k, s, minute);
  m_memory.nextMarks.push_back({p, s});
}

template <bool kTwoPhases>
void CDatedSearch::Sweep(uint32_t patternIndex, CDatedMemory::Queued queued, int k) {
  const Pattern& pattern = m_patterns.patterns[patternIndex];
  constexpr int kFirstPhase = kTwoPhases ? 0 : 1;
  Ride ride[2];
  for (uint32_t position = queued.first; position < pattern.positionCount; ++position) {
    const int32_t station = m_patterns.Station(pattern, position);
    const uint32_t flags = m_patterns.Flags(pattern, position);
    if (kTwoPhases && station == m_via) {
      if (ride[0].Before(ride[1])) ride[1] = ride[0];
      ride[0] = Ride();
    }
    if (flags & CDatedPatterns::kLeavable) {
      bool useful = false;  // whether a ride can still label anything from here on
      for (int p = kFirstPhase; p < 2; ++p) {
        if (ride[p].day < 0) continue;
        const int32_t arrival = ride[p].base + ride[p].arrivals[position];
        if (arrival >= m_bound) continue;  // and so at every later position
        useful = true;
        if (arrival + LowerBound(station) >= m_bound || arrival >= m_memory.bestRide[p][station]) continue;
        m_memory.SetRide(p, k, station, arrival);
        m_memory.improved.push_back({p, station});
      }
      if (!useful && position > queued.last) return;  // nothing more to label, nowhere to board
    }
    if (flags & CDatedPatterns::kBoardable) {
      for (int p = kFirstPhase; p < 2; ++p) {
        if (!m_memory.marked[p][station]) continue;
        const int32_t ready = m_memory.bestReady[p][station];
        int32_t limit = m_bound == kNever ? kNever : m_bound - LowerBound(station);
        if (ready >= limit) continue;
        if (ride[p].day >= 0) {
          // Read beside the arrival where the runs do not wait there.
          const int32_t leaves = (flags & CDatedPatterns::kNoDwell) != 0
                                     ? ride[p].arrivals[position]
                                     : m_patterns.Departure(pattern, position, static_cast<uint32_t>(ride[p].run));
          limit = std::min(limit, ride[p].base + leaves);
        }
        const Ride caught = Catch(pattern, position, ready, limit, ride[p]);
        if (caught.day >= 0) ride[p] = caught;
      }
    }
  }
}

// After the rides of round k: readiness at the stations they reached, and the walks from there.
void CDatedSearch::Relax(int k) {
  const std::vector<int32_t>& change = m_timetable.m_transfers.changeMinutes;
  const bool walks = m_timetable.m_transfers.walkStart.size() == m_timetable.m_stations.size() + 1;
  for (const CDatedMemory::Mark& mark : m_memory.improved) {
    const int32_t arrival = m_memory.ride[mark.p][k][mark.s];
    if (arrival != m_memory.bestRide[mark.p][mark.s]) continue;  // written twice: the later is the best
    const int32_t changeMinutes = change.empty() ? 0 : change[static_cast<size_t>(mark.s)];
    MarkReady(mark.p, k, mark.s, arrival + changeMinutes);
  }
  if (walks) {
    for (const CDatedMemory::Mark& mark : m_memory.improved) {
      const int32_t arrival = m_memory.ride[mark.p][k][mark.s];
      for (uint32_t w = m_timetable.m_transfers.walkStart[mark.s]; w < m_timetable.m_transfers.walkStart[mark.s + 1]; ++w) {
        const Walk& walk = m_timetable.m_transfers.walks[w];
        MarkReady(PhaseAt(mark.p, walk.to), k, walk.to, arrival + walk.minutes);
      }
    }
  }
}

// The search is made in up to kAttempts attempts, each for connections that arrive within a
// horizon after the start, then once more without a horizon. The first horizon is what a journey
// of the origin's fewest minutes typically takes on this timetable (CDatedMemory::stretch); each
// next one leaves twice the slack beyond the fewest minutes, then four times the fewest plus a
// day. A connection found within one is the answer, as the search without a horizon would find
// it: labels that could lead to an arrival within the horizon are never pruned, and the others
// are later than the answer anyway. Where a connection is known (a list's connection before, taken
// again from this start), no horizon goes past its arrival.
constexpr int kAttempts = 5;
int64_t CDatedSearch::Horizon(int attempt) const {
  const int64_t fewest = m_fewest;
  const int64_t slack = std::max<int64_t>(fewest * m_memory.stretch / kStretchUnit + kStretchMinutes - fewest, kStretchMinutes);
  if (attempt == kAttempts - 1) return INT64_MAX;
  const auto typical = [&](int a) { return a < 3 ? fewest + (slack << a) : std::max(4 * fewest + 1440, fewest + (slack << 3)); };
  if (m_known < 0) return typical(attempt);
  // A horizon that holds a known connection finds the answer: none wider is needed, and the
  // first attempt takes it where it is no wider than the second would be.
  if (attempt == 0 && m_known <= typical(1)) return m_known;
  return std::min(typical(attempt), m_known);
}

// The fewest minutes from each station to the destination (backwards from it over the fastest hops
// and walks, with stops and changes taking no time): a label that cannot reach the destination
// within the horizon is not worth writing. They are worked out in order of minutes, for the
// stations up to halfway from the origin's to the horizon; a station not reached by then is
// farther, and is bounded by where the work stopped (m_beyond). Each attempt goes on from where
// the one before stopped. Returns the horizon, or -1 when nothing leads from the origin to the
// destination at all.
int64_t CDatedSearch::BoundBy(int attempt) {
  std::vector<int32_t>& bound = m_memory.lowerBound;
  // A bucket per minute, each a list of the stations reached in that many minutes.
  std::vector<int32_t>& buckets = m_memory.buckets;
  std::vector<CDatedMemory::Entry>& entries = m_memory.entries;
  const auto reach = [&](int32_t station, int64_t minutes) {
    if (minutes >= bound[static_cast<size_t>(station)]) return;
    bound[static_cast<size_t>(station)] = static_cast<int32_t>(minutes);
    if (buckets.size() <= static_cast<size_t>(minutes)) buckets.resize(static_cast<size_t>(minutes) + 1, -1);
    entries.push_back({station, buckets[static_cast<size_t>(minutes)]});
    buckets[static_cast<size_t>(minutes)] = static_cast<int32_t>(entries.size() - 1);
  };
  if (attempt == 0) {
    const bool kept = m_memory.boundsTimetable != nullptr;
    if (kept && m_bounds == Bounds::kKept && m_memory.boundsTimetable == &m_timetable && m_memory.boundsTo == m_to) {
      // Every station below the first bucket not gone through is worked out.
      const size_t fewest = static_cast<size_t>(bound[static_cast<size_t>(m_from)]);
      m_fewest = fewest < m_memory.boundMinute ? static_cast<int64_t>(fewest) : -1;
    } else {
      if (kept) std::fill(buckets.begin() + static_cast<std::ptrdiff_t>(std::min(m_memory.boundMinute, buckets.size())), buckets.end(), -1);
      m_memory.boundsTimetable = nullptr;
      std::fill(bound.begin(), bound.end(), kFar);
      entries.clear();
      m_memory.boundMinute = 0;
      m_fewest = -1;
      reach(m_to, 0);
    }
  }
  int64_t radius = m_fewest < 0 ? INT64_MAX : Horizon(attempt);
  int64_t settle = Settle(radius);
  SettleBounds(settle, [&] {
    radius = Horizon(attempt);
    settle = Settle(radius);
  });
  return m_fewest < 0 ? -1 : radius;
}

// Works the lower bounds out up to `settle` minutes (which `originFound` may change when the origin
// is reached), going on from where the work stopped.
template <typename OriginFound>
void CDatedSearch::SettleBounds(int64_t& settle, OriginFound&& originFound) {
  std::vector<int32_t>& bound = m_memory.lowerBound;
  std::vector<int32_t>& buckets = m_memory.buckets;
  std::vector<CDatedMemory::Entry>& entries = m_memory.entries;
  size_t& minutes = m_memory.boundMinute;  // the first bucket not gone through
  for (; minutes < buckets.size() && static_cast<int64_t>(minutes) <= settle; ++minutes) {
    while (buckets[minutes] >= 0) {
      const CDatedMemory::Entry entry = entries[static_cast<size_t>(buckets[minutes])];
      buckets[minutes] = entry.next;
      const int32_t station = entry.station;
      if (static_cast<size_t>(bound[static_cast<size_t>(station)]) != minutes) continue;  // reached sooner since
      if (station == m_from && m_fewest < 0) {
        m_fewest = static_cast<int64_t>(minutes);
        originFound();
      }
      for (uint32_t k = m_patterns.stepStart[station]; k < m_patterns.stepStart[station + 1]; ++k) {
        const int64_t reached = static_cast<int64_t>(minutes) + m_patterns.steps[k].minutes;
        const int32_t to = m_patterns.steps[k].to;
        if (reached >= bound[static_cast<size_t>(to)]) continue;
        bound[static_cast<size_t>(to)] = static_cast<int32_t>(reached);
        if (buckets.size() <= static_cast<size_t>(reached)) buckets.resize(static_cast<size_t>(reached) + 1, -1);
        entries.push_back({to, buckets[static_cast<size_t>(reached)]});
        buckets[static_cast<size_t>(reached)] = static_cast<int32_t>(entries.size() - 1);
      }
    }
  }
  // Every station still to be worked out is at least `minutes` away; when none is left, those never
  // reached lead nowhere.
  m_beyond = minutes < buckets.size() ? static_cast<int32_t>(std::min<size_t>(kFar, minutes)) : kFar;
}


void CDatedSearch::FindServicesInHorizon() {
  std::vector<char>& inHorizon = m_memory.inHorizon;
  inHorizon.assign(m_calendar.services.size(), 1);
  // A new round of liveness; on wrapping around, no pattern keeps an old one.
  if (++m_memory.attempt == (1u << 31)) {
    m_memory.attempt = 1;
    std::fill(m_memory.live.begin(), m_memory.live.end(), 0);
  }
  // Per zone, the days whose rides can end after the start and begin before the horizon's end.
  std::vector<std::pair<int32_t, int32_t>>& zoneDays = m_memory.zoneDays;
  zoneDays.clear();
  for (const ZoneDays& zone : m_calendar.zones) {
    const std::vector<int32_t>& reference = zone.reference;
    const auto first = std::lower_bound(reference.begin(), reference.end(), m_start - m_patterns.latestTime);
    const auto end = std::lower_bound(reference.begin(), reference.end(), m_bound);
    zoneDays.push_back({static_cast<int32_t>(first - reference.begin()), static_cast<int32_t>(end - reference.begin())});
  }
  if (m_bound == kNever) return;
  for (size_t service = 0; service < inHorizon.size(); ++service) {
    const ServiceDays& days = m_calendar.services[service];
    const auto [first, end] = zoneDays[static_cast<size_t>(days.zone)];
    const int32_t next = days.NextDay(first);
    inHorizon[service] = next >= 0 && next < end;
  }
}

// Whether a run of the pattern can be ridden between the start and the horizon's end: on one of
// its days within the horizon, it leaves before the end and arrives after the start.
bool CDatedSearch::Live(uint32_t patternIndex) {
  uint32_t& known = m_memory.live[patternIndex];
  if (known >> 1 == m_memory.attempt) return (known & 1) != 0;
  const Pattern& pattern = m_patterns.patterns[patternIndex];
  const ServiceDays& days = m_calendar.services[static_cast<size_t>(pattern.service)];
  const std::vector<int32_t>& reference = m_calendar.zones[static_cast<size_t>(pattern.zone)].reference;
  const auto [first, end] = m_memory.zoneDays[static_cast<size_t>(pattern.zone)];
  bool live = false;
  for (int32_t day = days.NextDay(first); day >= 0 && day < end && !live; day = days.NextDay(day + 1)) {
    const int32_t base = reference[static_cast<size_t>(day)];
    if (base + pattern.earliest >= m_bound) break;
    live = base + pattern.latest >= m_start;
  }
  known = m_memory.attempt << 1 | (live ? 1u : 0u);
  return live;
}

int CDatedSearch::Run(Leg* legs) {
  if (m_patterns.network[static_cast<size_t>(m_from)] != m_patterns.network[static_cast<size_t>(m_to)]) return -1;
  // An every-day timetable's connection exists at some time when it exists at all: one that no
  // rides lead to is known without the timed rounds.
  if (m_everyDay && !ReachedWithin(m_rides)) return -1;
  m_memory.Fit(m_timetable.m_stations.size(), m_patterns.patterns.size());
  if (m_memory.tunedFor != &m_timetable) {
    m_memory.tunedFor = &m_timetable;
    m_memory.stretch = kDefaultStretch;
  }
  int legCount = -1;
  for (int attempt = 0; attempt < kAttempts && legCount < 0; ++attempt) {
    const int64_t horizon = BoundBy(attempt);
    if (horizon < 0) break;  // no connection on any day
    m_bound = static_cast<int32_t>(std::min<int64_t>(kNever, int64_t{m_start} + std::min<int64_t>(horizon, kNever) + 1));
    if (m_bound <= m_notBefore && m_bound != kNever) continue;  // nothing can arrive within it
    FindServicesInHorizon();
    legCount = Attempt(legs);
    m_memory.Reset();
    if (m_bound == kNever) break;  // searched without a horizon
  }
  if (m_bounds == Bounds::kOwn) {
    for (size_t minute = m_memory.boundMinute; minute < m_memory.buckets.size(); ++minute) m_memory.buckets[minute] = -1;
    m_memory.boundsTimetable = nullptr;
  } else {
    m_memory.boundsTimetable = &m_timetable;
    m_memory.boundsTo = m_to;
  }
  if (legCount >= 0 && m_fewest > 0) {
    const int64_t stretch = (int64_t{m_arrival} - m_start - kStretchMinutes) * kStretchUnit / m_fewest;
    m_memory.stretch = std::clamp(m_memory.stretch + (stretch > m_memory.stretch ? kStretchStep : -kStretchStep),
                                  kStretchUnit, 4 * kStretchUnit);
  }
  return legCount;
}

// One attempt: rounds of rides, pruned by the lower bounds and by m_bound, which is the end of the
// horizon until the destination is reached, then the earliest arrival there.
int CDatedSearch::Attempt(Leg* legs) {
  const bool walks = m_timetable.m_transfers.walkStart.size() == m_timetable.m_stations.size() + 1;

  // Round 0: the origin, and the walks from it.
  m_memory.nextMarks.clear();
  MarkReady(m_startPhase, 0, m_from, m_start);
  if (walks) {
    for (uint32_t w = m_timetable.m_transfers.walkStart[m_from]; w < m_timetable.m_transfers.walkStart[m_from + 1]; ++w) {
      const Walk& walk = m_timetable.m_transfers.walks[w];
      MarkReady(PhaseAt(m_startPhase, walk.to), 0, walk.to, m_start + walk.minutes);
    }
  }

  const int32_t horizonEnd = m_bound;
  int32_t bestArrival = kNever;
  int bestRound = -1;
  // Per round: the destination's arrival where it came earlier than before, else kNever.
  int32_t roundArrivals[kRounds];
  int lastRound = 0;
  for (int k = 1; k <= m_rides && !m_memory.nextMarks.empty(); ++k) {
    // The stations readied in the round before are the boarding stations of this one.
    m_memory.markList.swap(m_memory.nextMarks);
    m_memory.nextMarks.clear();
    m_memory.queue.clear();
    for (const CDatedMemory::Mark& mark : m_memory.markList) {
      // Nothing boarded there can arrive in time any more, since the destination was reached.
      if (m_memory.bestReady[mark.p][mark.s] + LowerBound(mark.s) >= m_bound) continue;
      m_memory.marked[mark.p][mark.s] = 1;
      uint32_t b = m_patterns.boardStart[mark.s];
      for (uint32_t g = m_patterns.boardGroupStart[mark.s]; g < m_patterns.boardGroupStart[mark.s + 1]; ++g) {
        const CDatedPatterns::PlaceGroup group = m_patterns.boardGroups[g];
        if (!m_memory.inHorizon[static_cast<size_t>(group.service)]) {
          b = group.end;
          continue;
        }
        for (; b < group.end; ++b) {
          const CDatedPatterns::Place place = m_patterns.boardPlaces[b];
          CDatedMemory::Queued& queued = m_memory.queued[place.pattern];
          if (queued.first == UINT32_MAX) {
            if (!Live(place.pattern)) continue;
            m_memory.queue.push_back(place.pattern);
            queued = {place.position, place.position};
          } else {
            queued.first = std::min(queued.first, place.position);
            queued.last = std::max(queued.last, place.position);
          }
        }
      }
    }
    PassSearchProbe();
    m_memory.improved.clear();
    for (const uint32_t pattern : m_memory.queue) {
      if (m_via >= 0) {
        Sweep<true>(pattern, m_memory.queued[pattern], k);
      } else {
        Sweep<false>(pattern, m_memory.queued[pattern], k);
      }
      m_memory.queued[pattern].first = UINT32_MAX;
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
    lastRound = k;
    roundArrivals[k] = kNever;
    if (arrival < bestArrival && arrival < m_bound) {
      bestArrival = arrival;
      bestRound = k;
      roundArrivals[k] = arrival;
    }
    m_bound = std::min(m_bound, bestArrival);
    // An every-day timetable's search ends once two rounds after reaching the destination have
    // not reached it earlier, though more rides might.
    if (m_everyDay && bestRound > 0 && k - bestRound >= 2) {
      m_memory.nextMarks.clear();
      break;
    }
  }
  m_arrival = bestArrival;
  if (bestRound <= 0) return -1;
  if (!m_everyDay) return Rebuild(bestRound, bestArrival, legs);
  switch (SureOfEveryDay(bestArrival, lastRound, roundArrivals, horizonEnd != kNever)) {
    case EveryDayAnswer::kSure:
      return RebuildEveryDay(bestRound, bestArrival, legs);
    case EveryDayAnswer::kWider:
      return -1;
    case EveryDayAnswer::kUnsure:
      break;
  }
  return kUndecided;
}

// Whether the answer of an every-day timetable is the one of riding every departure with the ride
// marks (search_paths.h): it arrives before two days after the query's day, and no round reached
// the destination so early that the rounds with the marks could have ended before it was found.
// Within a horizon, a round that reached the destination only after the horizon's end has not
// been seen: the answer stands only when it was found by the third round, else a wider horizon
// is tried.
CDatedSearch::EveryDayAnswer CDatedSearch::SureOfEveryDay(int32_t best, int lastRound, const int32_t* roundArrivals,
                                                          bool withinHorizon) {
  const int64_t startDay = int64_t{m_start} / kMinutesPerDay;
  const int64_t horizon = (startDay + 2) * kMinutesPerDay;
  if (best >= horizon) return withinHorizon ? EveryDayAnswer::kWider : EveryDayAnswer::kUnsure;
  int firstEarly = 1;
  while (firstEarly <= lastRound && roundArrivals[firstEarly] >= horizon) ++firstEarly;
  // Before the first round seen, the destination can have been reached after the horizon's end
  // only if some ride reaches it at all with that few rides.
  if (withinHorizon && firstEarly > 3 && ReachedWithin(firstEarly - 3)) return EveryDayAnswer::kWider;
  for (int round = 1; round <= firstEarly - 3; ++round) {
    if (roundArrivals[round] != kNever) return EveryDayAnswer::kUnsure;
  }
  return EveryDayAnswer::kSure;
}

// Whether some rides, at most `rides` of them, lead from the origin through the via station to the
// destination at all, whatever the time: an every-day timetable's lines run every day, and the
// window of days holds every connection of the most rides.
bool CDatedSearch::ReachedWithin(int rides) {
  // The memory's marks, queue and markings of queued patterns, all clear between calls, serve
  // here: `marked` tells the stations reached so far, each listed in `touched`, and the patterns'
  // first positions are kept where the rounds keep theirs.
  CDatedMemory& memory = m_memory;
  memory.Fit(m_timetable.m_stations.size(), m_patterns.patterns.size());
  std::vector<char>* seen = memory.marked;
  std::vector<char>* boarding = memory.boarding;
  std::vector<CDatedMemory::Mark>& frontier = memory.markList;
  std::vector<CDatedMemory::Mark>& next = memory.nextMarks;
  std::vector<CDatedMemory::Mark>& reached = memory.improved;
  std::vector<uint32_t>& queue = memory.queue;
  // Leaves the memory as it was found, however this ends.
  struct Restore {
    CDatedMemory& memory;
    ~Restore() {
      for (const CDatedMemory::Mark& mark : memory.improved) memory.marked[mark.p][static_cast<size_t>(mark.s)] = 0;
      for (const CDatedMemory::Mark& mark : memory.markList) memory.boarding[mark.p][static_cast<size_t>(mark.s)] = 0;
      for (const uint32_t pattern : memory.queue) memory.queued[pattern].first = UINT32_MAX;
      memory.improved.clear();
      memory.markList.clear();
      memory.nextMarks.clear();
      memory.queue.clear();
    }
  } restore{memory};
  queue.clear();
  next.clear();
  frontier.assign(1, {m_startPhase, m_from});
  reached.assign(1, {m_startPhase, m_from});
  seen[m_startPhase][static_cast<size_t>(m_from)] = 1;
  const auto first = [&](uint32_t pattern) -> uint32_t& { return memory.queued[pattern].first; };
  for (int ride = 1; ride <= rides && !frontier.empty(); ++ride) {
    for (const CDatedMemory::Mark& mark : frontier) {
      boarding[mark.p][static_cast<size_t>(mark.s)] = 1;
      for (uint32_t b = m_patterns.boardStart[mark.s]; b < m_patterns.boardStart[mark.s + 1]; ++b) {
        const CDatedPatterns::Place place = m_patterns.boardPlaces[b];
        if (first(place.pattern) == UINT32_MAX) queue.push_back(place.pattern);
        first(place.pattern) = std::min(first(place.pattern), place.position);
      }
    }
    next.clear();
    for (const uint32_t patternIndex : queue) {
      const Pattern& pattern = m_patterns.patterns[patternIndex];
      bool riding[2] = {false, false};
      for (uint32_t position = first(patternIndex); position < pattern.positionCount; ++position) {
        const int32_t station = m_patterns.Station(pattern, position);
        const uint32_t flags = m_patterns.Flags(pattern, position);
        if (station == m_via) {
          riding[1] = riding[1] || riding[0];
          riding[0] = false;
        }
        for (int p = 0; p < 2; ++p) {
          if (riding[p] && (flags & CDatedPatterns::kLeavable) && p == 1 && station == m_to) return true;
          if (riding[p] && (flags & CDatedPatterns::kLeavable) && !seen[p][static_cast<size_t>(station)]) {
            seen[p][static_cast<size_t>(station)] = 1;
            next.push_back({p, station});
            reached.push_back({p, station});
          }
          riding[p] = riding[p] || ((flags & CDatedPatterns::kBoardable) && boarding[p][static_cast<size_t>(station)]);
        }
      }
      first(patternIndex) = UINT32_MAX;
    }
    queue.clear();
    for (const CDatedMemory::Mark& mark : frontier) boarding[mark.p][static_cast<size_t>(mark.s)] = 0;
    frontier.swap(next);
    next.clear();
  }
  return false;
}

// Calls visit(day, run) for each run of `pattern` on a day of the calendar (whether its service runs
// then or not) that arrives at position `at` at `arrival`: a pattern's runs arrive there in the
// order of the runs, and within less than a day of one another.
template <typename Visit>
void CDatedSearch::ForRunsArrivingAt(const Pattern& pattern, uint32_t at, int32_t arrival, Visit&& visit) const {
  const std::vector<int32_t>& reference = m_calendar.zones[static_cast<size_t>(pattern.zone)].reference;
  const uint32_t runs = pattern.runCount;
  const auto arrivalOf = [&](uint32_t run) { return int32_t{m_patterns.Arrival(pattern, at, run)}; };
  auto day = static_cast<int32_t>(std::lower_bound(reference.begin(), reference.end(), arrival - arrivalOf(runs - 1)) -
                                  reference.begin());
  for (; day < m_calendar.dayCount && reference[static_cast<size_t>(day)] + arrivalOf(0) <= arrival; ++day) {
    const int32_t need = arrival - reference[static_cast<size_t>(day)];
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
    for (uint32_t run = first; run < runs && arrivalOf(run) == need; ++run) visit(day, run);
  }
}

// The ride an every-day timetable's answer lists for a label: of the rides that reach it, the
// first that riding every departure meets. A round's expansion before the via station runs before
// the one after it; within one, boarding stations go by ascending index, and a station's
// departures from the latest minute of day (equal minutes: the higher line first).
struct CDatedSearch::EveryDayChoice {
  int32_t line = -1;
  int32_t boardStation = -1;
  int32_t departureMinute = -1;  // the minute of day the line leaves there, as the line has it
  int32_t boardStop = -1;
  int32_t ready = 0;  // the label it is boarded from
};

// Considers the rides boarded in phase q, after k - 1 rides, that reach `s` in phase p at `arrival`
// with the k-th ride: each the first run of its line that leaves its boarding stop once the
// boarding station is reached.
void CDatedSearch::ChooseEveryDayRide(int p, int q, int k, int32_t s, int32_t arrival, EveryDayChoice& choice) const {
  for (uint32_t l = m_patterns.leaveStart[s]; l < m_patterns.leaveStart[s + 1]; ++l) {
    const CDatedPatterns::Place& place = m_patterns.leavePlaces[l];
    const Pattern& pattern = m_patterns.patterns[place.pattern];
    const uint32_t at = place.position;
    ForRunsArrivingAt(pattern, at, arrival, [&](int32_t day, uint32_t run) {
      const int32_t line = m_patterns.runLines[pattern.firstRun + run];
      const std::vector<Stop>& lineStops = m_timetable.m_lines[static_cast<size_t>(line)].stops;
      bool passed = false;  // the via station lies after the boarding position, up to here
      for (uint32_t i = at; i-- > 0;) {
        passed = passed || m_patterns.Station(pattern, i + 1) == m_via;
        if (!(m_patterns.Flags(pattern, i) & CDatedPatterns::kBoardable)) continue;
        // Boarded before the via station, a ride labels after it exactly when it has passed it.
        if (q == 0 && m_via >= 0 && passed != (p == 1)) continue;
        const int32_t station = m_patterns.Station(pattern, i);
        const int32_t ready = m_memory.ready[q][k - 1][station];
        if (ready == kNever) continue;
        const int32_t leaves = day * kMinutesPerDay + m_patterns.Departure(pattern, i, run);
        if (leaves < ready || leaves - kMinutesPerDay >= ready) continue;
        const int32_t departureMinute = lineStops[i].departure % kMinutesPerDay;
        const bool better = choice.line < 0 || station < choice.boardStation ||
                            (station == choice.boardStation &&
                             (departureMinute > choice.departureMinute ||
                              (departureMinute == choice.departureMinute && line > choice.line)));
        if (better) choice = {line, station, departureMinute, static_cast<int32_t>(i), ready};
      }
    });
  }
}

int CDatedSearch::RebuildEveryDay(int k, int32_t arrival, Leg* legs) const {
  int p = 1;
  int32_t station = m_to;
  int32_t minute = arrival;
  for (int round = k; round >= 1; --round) {
    EveryDayChoice choice;
    int q = p == 1 && m_via >= 0 ? 0 : p;
    for (; q <= p; ++q) {
      ChooseEveryDayRide(p, q, round, station, minute, choice);
      if (choice.line >= 0) break;
    }
    if (choice.line < 0) return -1;
    const RidePassages passages = SettleRide(m_timetable.m_lines[static_cast<size_t>(choice.line)].stops, choice.boardStop,
                                             station, q == 0 && p == 1 ? m_via : -1, LeaveAt::kAnyTime);
    legs[round - 1] = Leg{choice.line, choice.boardStation, station};
    legs[round - 1].boardStop = passages.board;
    legs[round - 1].alightStop = passages.alight;
    p = q;
    station = choice.boardStation;
    minute = choice.ready;
  }
  return k;
}

// The ride that gives `arrival` at `s` in phase p with at most k rides (see the rule at the top),
// appended to `out` (which is built backwards). Tells where and when it was boarded, and in which
// phase.
bool CDatedSearch::RebuildRide(int p, int k, int32_t s, int32_t arrival, std::vector<Leg>& out, int& boardPhase,
                               int32_t& boardStation, int32_t& departure) const {
  bool found = false;
  std::tuple<int32_t, int32_t, int32_t, int32_t, int, uint32_t> bestKey;
  int32_t bestDeparture = 0, bestLine = 0, bestPhase = 0, bestDay = 0, bestStop = 0;
  for (uint32_t l = m_patterns.leaveStart[s]; l < m_patterns.leaveStart[s + 1]; ++l) {
    const CDatedPatterns::Place& place = m_patterns.leavePlaces[l];
    const Pattern& pattern = m_patterns.patterns[place.pattern];
    const uint32_t at = place.position;
    const std::vector<int32_t>& reference = m_calendar.zones[static_cast<size_t>(pattern.zone)].reference;
    ForRunsArrivingAt(pattern, at, arrival, [&](int32_t day, uint32_t run) {
      if (!Runs(pattern, day)) return;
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
          // The first ride: the one that leaves the origin latest, then the one walked to
          // least. Then the latest departure, the lowest line, boarded in the label's own
          // phase, the lowest position.
          int32_t leavesOrigin = 0, walked = 0;
          if (k == 1) {
            walked = std::max(FirstRideWalk(q, station, leaves), 0);
            leavesOrigin = leaves - walked;
          }
          const auto key = std::make_tuple(-leavesOrigin, walked, -leaves, line, q == p ? 0 : 1, i);
          if (found && !(key < bestKey)) continue;
          found = true;
          bestKey = key;
          bestDeparture = leaves;
          bestLine = line;
          bestPhase = q;
          bestDay = day;
          bestStop = static_cast<int32_t>(i);
          boardStation = station;
        }
      }
    });
  }
  if (!found) return false;
  // A ride boarded before the via station that labels phase 1 has passed it.
  const RidePassages passages = SettleRide(m_timetable.m_lines[static_cast<size_t>(bestLine)].stops, bestStop, s,
                                           bestPhase == 0 && p == 1 ? m_via : -1, LeaveAt::kArrival);
  out.push_back(Leg{bestLine, boardStation, s, m_calendar.firstDay + bestDay, 0, 0, passages.board, passages.alight});
  boardPhase = bestPhase;
  departure = bestDeparture;
  return true;
}

// How the traveller gets to a first ride boarded at `station` in phase q that leaves there at
// `leaves`: kFromOrigin when it is boarded at the origin itself, else the minutes of the walk from
// the origin that the connection lists, or kNoWalk when there is none in time.
int32_t CDatedSearch::FirstRideWalk(int q, int32_t station, int32_t leaves) const {
  if (station == m_from && q == m_startPhase && m_start <= leaves) return kFromOrigin;
  const Transfers& transfers = m_timetable.m_transfers;
  if (transfers.walkStart.empty()) return kNoWalk;
  for (uint32_t w = transfers.walkStart[m_from]; w < transfers.walkStart[m_from + 1]; ++w) {
    const Walk& walk = transfers.walks[w];
    if (walk.to != station || PhaseAt(m_startPhase, walk.to) != q || m_start + walk.minutes > leaves) continue;
    return walk.minutes;
  }
  return kNoWalk;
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
  const std::vector<int32_t>& change = m_timetable.m_transfers.changeMinutes;
  for (;;) {
    int boardPhase = 0;
    int32_t boardStation = 0, departure = 0;
    if (!RebuildRide(p, k, station, minute, parts, boardPhase, boardStation, departure)) return -1;
    --k;
    if (k == 0) {
      const int32_t walk = FirstRideWalk(boardPhase, boardStation, departure);
      if (walk == kNoWalk) return -1;
      if (walk != kFromOrigin) parts.push_back(Leg{kWalkLine, m_from, boardStation, 0, walk, departure - walk});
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

// When the connection's rides and walks, taken again from the start in the same order (each ride
// on the first run of its line's pattern that leaves once one can board), reach the destination
// (UTC), or kNever when a ride has no run left.
int32_t CDatedSearch::Replay(const Leg* legs, int legCount) const {
  const std::vector<int32_t>& change = m_timetable.m_transfers.changeMinutes;
  int64_t time = m_start;
  bool afterRide = false;
  for (int i = 0; i < legCount; ++i) {
    const Leg& leg = legs[i];
    if (leg.line == kWalkLine) {
      time += leg.minutes;
      afterRide = false;
      continue;
    }
    if (afterRide && !change.empty()) time += change[static_cast<size_t>(leg.boardStation)];
    // The pattern of the line (of its service, with a position per stop), boarded where it first
    // can be at the boarding station.
    const int32_t service = m_calendar.lineService[static_cast<size_t>(leg.line)];
    const size_t stopCount = m_timetable.m_lines[static_cast<size_t>(leg.line)].stops.size();
    const CDatedPatterns::Place* board = nullptr;
    for (uint32_t b = m_patterns.boardStart[leg.boardStation]; b < m_patterns.boardStart[leg.boardStation + 1]; ++b) {
      const CDatedPatterns::Place& place = m_patterns.boardPlaces[b];
      const Pattern& pattern = m_patterns.patterns[place.pattern];
      if (pattern.service != service || pattern.positionCount != stopCount) continue;
      const int32_t* runs = m_patterns.runLines.data() + pattern.firstRun;
      if (std::find(runs, runs + pattern.runCount, leg.line) == runs + pattern.runCount) continue;
      if (board == nullptr || place.position < board->position) board = &place;
    }
    if (board == nullptr || time >= kNever) return kNever;
    const Pattern& pattern = m_patterns.patterns[board->pattern];
    uint32_t alight = board->position + 1;
    while (alight < pattern.positionCount && !(m_patterns.Station(pattern, alight) == leg.alightStation &&
                                               (m_patterns.Flags(pattern, alight) & CDatedPatterns::kLeavable))) {
      ++alight;
    }
    if (alight == pattern.positionCount) return kNever;
    const Ride ride = Catch(pattern, board->position, static_cast<int32_t>(time), kNever, Ride());
    if (ride.day < 0) return kNever;
    time = int64_t{ride.base} + ride.arrivals[alight];
    afterRide = true;
  }
  return time < kNever ? static_cast<int32_t>(time) : kNever;
}


CDatedMemory& SearchMemory() {
  thread_local CDatedMemory memory;
  return memory;
}

}  // namespace

int FindEveryDayConnection(const ConnectionQuery& query, const CTimetable& timetable, Leg* legs) {
  const CCalendar& calendar = timetable.m_calendar;
  if (query.transfers < 0 || !calendar.everyDay) return -1;
  CDatedMemory& memory = SearchMemory();
  const CDatedMemoryHold hold(memory);
  const int64_t start = int64_t{calendar.queryDay} * kMinutesPerDay + query.minute;
  return CDatedSearch(timetable, query, start, memory).Run(legs);
}

int FindDatedConnection(const ConnectionQuery& query, int64_t start, const CTimetable& timetable, Leg* legs) {
  if (query.transfers < 0 || !timetable.m_calendar.Dated()) return -1;
  CDatedMemory& memory = SearchMemory();
  const CDatedMemoryHold hold(memory);
  return CDatedSearch(timetable, query, start, memory).Run(legs);
}

// A list's search takes the last answers again from its start, for a horizon that holds its own.
constexpr int kRecentAnswers = 3;

// A list's searches: the first works the lower bounds out and keeps them, the next ones go on from
// them; none tries a horizon that ends before the last answer's arrival, nor one wider than what
// the last answers, taken again from its start, arrive by.
class CDatedListSearch::CState {
 public:
  CState(const ConnectionQuery& query, const CTimetable& timetable) : m_query(query), m_timetable(timetable) {}

  int Find(int64_t start, Leg* legs) {
    if (m_query.transfers < 0 || !m_timetable.m_calendar.Dated()) return -1;
    // A later start arrives no earlier (a start can come before the one searched last where the
    // list's connection passed its origin twice).
    CDatedMemory& memory = SearchMemory();
    const CDatedMemoryHold hold(memory);
    CDatedSearch search(m_timetable, m_query, start, memory, m_searched ? Bounds::kKept : Bounds::kKeep,
                        m_searched && start >= m_lastStart ? m_arrival : 0);
    m_searched = true;
    m_lastStart = start;
    for (const std::vector<Leg>& recent : m_recent) search.TakeAgain(recent.data(), static_cast<int>(recent.size()));
    const int legCount = search.Run(legs);
    if (legCount >= 0) {
      m_arrival = search.Arrival();
      std::rotate(m_recent.rbegin(), m_recent.rbegin() + 1, m_recent.rend());
      m_recent[0].assign(legs, legs + legCount);
    }
    return legCount;
  }

 private:
  ConnectionQuery m_query;
  const CTimetable& m_timetable;
  bool m_searched = false;
  int64_t m_lastStart = 0;  // the start searched last
  int32_t m_arrival = 0;    // its answer's arrival
  // The parts of the last answers, the latest first.
  std::array<std::vector<Leg>, kRecentAnswers> m_recent;
};

CDatedListSearch::CDatedListSearch(const ConnectionQuery& query, const CTimetable& timetable)
    : m_state(std::make_unique<CState>(query, timetable)) {}

CDatedListSearch::~CDatedListSearch() = default;

int CDatedListSearch::Find(int64_t start, Leg* legs) { return m_state->Find(start, legs); }
