// search/pattern_search.cpp
//
// The round-based earliest-arrival search over route patterns, in the slots and rounds of
// rounds.h that the exact search (exact_search.cpp) uses too.
//
// A round expands slot t from slot t-1: every station reached in t-1 that no earlier slot of the
// phase reached as early is a boarding station, and each pattern that can be boarded at one is
// swept once, from its first such stop, riding at each stop the earliest run caught so far. Runs
// of a pattern never overtake one another, so that run arrives no later than any other at every
// later stop, and every label gets the earliest arrival that riding every departure would give.
//
// Labels that cannot matter are not written: arrivals later than the best arrival at the
// destination so far, and arrivals no earlier than the station's label in an earlier slot of the
// phase (such a label is never expanded and changes no earliest value), except at the destination,
// which is tested in every round. So every station but the destination that is reached in a slot
// is expanded from it. Only label minutes are kept: which ride made a label is decided when the
// legs are rebuilt, by the order in which riding every departure meets the rides that tie for it.
#include <algorithm>
#include <climits>
#include <functional>
#include <cstdint>
#include <vector>

#include "search/find_connection.h"
#include "search/rounds.h"
#include "search/search_paths.h"
#include "search/search_probe.h"
#include "timetable/minutes.h"
#include "timetable/route_patterns.h"
#include "timetable/timetable.h"

namespace {

constexpr uint32_t kNotQueued = UINT32_MAX;
// A bound that prunes every label: added to any arrival it passes every best arrival.
constexpr int32_t kFar = 1 << 30;
// Bounds are worked out for journeys of up to this many minutes; longer ones go without.
constexpr int64_t kLongestBoundedJourney = 4 * kMinutesPerDay;

using Pattern = CRoutePatterns::Pattern;

int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

using RunStop = CRoutePatterns::RunStop;

// One run of a pattern on one day. Rides of a pattern are ordered by day, then by run.
struct Ride {
  int64_t offset;  // add a kept time of the run to get an absolute one: its day's minute 0 + base
  int32_t run;     // -1: no ride
  const RunStop* stops;  // the run's times at each position

  bool Before(const Ride& other) const {
    return run >= 0 && (other.run < 0 || offset < other.offset || (offset == other.offset && run < other.run));
  }
};
constexpr Ride kNoRide{0, -1, nullptr};

// The working memory of one thread, reused by all of its searches: the label tables, which keep
// only each label's arrival minute, and what the sweeps and bounds need. Between calls, as in the
// tables, no station is marked for boarding, no pattern is queued, every bound is 0 and every list
// is empty.
class CPatternMemory : public CRoundTables<int32_t, kUnreached> {
 public:
  // The vector whose size is tested is sized last, so that a Fit cut short by an exception is
  // done whole by the next one.
  void Fit(size_t stationCount, size_t patternCount, const RoundSlots& slots) {
    CRoundTables::Fit(stationCount, slots);
    if (boardMinute.size() < stationCount) {
      marked.reserve(stationCount);
      bound.assign(stationCount, 0);
      boardMinute.assign(stationCount, kUnreached);
    }
    if (queue.size() < patternCount) {
      queued.reserve(patternCount);
      queue.assign(patternCount, {kNotQueued, 0});
    }
  }

  // Bounds what a journey can still reach once the destination has been reached at `best`,
  // having left at `departure`: a station that no journey reaches the destination from within
  // best - departure minutes (over the fastest hops, stops taking no time) gets a bound that
  // prunes every label there; every other one gets those fewest minutes.
  void Bound(const CRoutePatterns& patterns, int32_t to, int64_t departure, int64_t best) {
    const int64_t radius = best - departure;
    if (radius < 0 || radius > kLongestBoundedJourney) return;
    bounded = true;
    if (!patterns.fewest.empty()) {  // worked out at load
      const size_t stationCount = patterns.network.size();
      const uint16_t* fewest = patterns.fewest.data() + static_cast<size_t>(to) * stationCount;
      for (size_t station = 0; station < stationCount; ++station) {
        bound[station] = fewest[station] <= radius ? fewest[station] : kFar;
      }
      return;
    }
    std::fill(bound.begin(), bound.end(), kFar);
    buckets.assign(static_cast<size_t>(radius) + 1, -1);
    entries.clear();
    auto reach = [&](int32_t station, int32_t distance) {
      if (distance >= bound[station] || distance > radius) return;
      bound[station] = distance;
      entries.push_back({station, buckets[distance]});
      buckets[distance] = static_cast<int32_t>(entries.size() - 1);
    };
    reach(to, 0);
    for (int32_t distance = 0; distance <= radius; ++distance) {
      while (buckets[distance] >= 0) {
        const Entry entry = entries[buckets[distance]];
        buckets[distance] = entry.next;
        if (bound[entry.station] != distance) continue;  // reached sooner since
        for (uint32_t k = patterns.hopStart[entry.station]; k < patterns.hopStart[entry.station + 1]; ++k) {
          reach(patterns.hops[k].from, distance + patterns.hops[k].minutes);
        }
      }
    }
  }

  // Per phase and station: labels at or after this minute cannot matter. It is the earliest label
  // of the phase's slots so far, the one being written included (for the destination after the
  // via station, only in the slot being written), or, once the destination has been reached, the
  // minute after the latest arrival there that can still reach it by then, if earlier.
  int32_t* Useful(int phase) { return phaseMinutes[phase].data(); }

  // Lowers every station's useful limit to what still reaches the destination by `arrival`.
  void Limit(int32_t arrival, size_t stationCount, const RoundSlots& slots) {
    for (int phase = slots.FirstPhase(); phase < 2; ++phase) {
      int32_t* phaseUseful = Useful(phase);
      for (size_t station = 0; station < stationCount; ++station) {
        phaseUseful[station] = std::min(phaseUseful[station], arrival + 1 - bound[station]);
      }
    }
    limited = true;
  }

  // Back to the state between calls, from wherever a search ended: an expansion cut short leaves
  // stations marked and patterns queued.
  void Clear(const RoundSlots& slots) {
    for (uint32_t pattern : queued) queue[pattern].first = kNotQueued;
    queued.clear();
    for (int32_t station : marked) boardMinute[station] = kUnreached;
    marked.clear();
    if (bounded) std::fill(bound.begin(), bound.end(), 0);
    bounded = false;
    if (limited) {
      for (std::vector<int32_t>& phaseUseful : phaseMinutes) {
        std::fill(phaseUseful.begin(), phaseUseful.end(), kUnreached);
      }
    }
    CRoundTables::Clear(slots);
    limited = false;
  }

  bool limited = false;  // whether any useful limit was lowered for the destination
  // Per station: fewest minutes from there to the destination, 0 until they are worked out,
  // kFar where they are too many; with the bucket queue that works them out.
  struct Entry {
    int32_t station;
    int32_t next;
  };
  std::vector<int32_t> bound;
  bool bounded = false;
  std::vector<int32_t> buckets;
  std::vector<Entry> entries;
  std::vector<int32_t> boardMinute;  // per station: boarded from this arrival in this round
  std::vector<int32_t> marked;       // stations whose boardMinute is set
  // Per pattern: the first position to sweep in this round (kNotQueued: none) and the last one
  // where it is boarded.
  struct Queued {
    uint32_t first;
    uint32_t last;
  };
  std::vector<Queued> queue;
  std::vector<uint32_t> queued;      // patterns whose queue is set
};

thread_local CPatternMemory t_memory;

// Clears the memory when the search that holds it ends, by a return or by an exception.
class CPatternMemoryHold {
 public:
  CPatternMemoryHold(CPatternMemory& memory, const RoundSlots& slots) : m_memory(memory), m_slots(slots) {}
  CPatternMemoryHold(const CPatternMemoryHold&) = delete;
  CPatternMemoryHold& operator=(const CPatternMemoryHold&) = delete;
  ~CPatternMemoryHold() { m_memory.Clear(m_slots); }

 private:
  CPatternMemory& m_memory;
  const RoundSlots& m_slots;
};

class CPatternSearch {
 public:
  CPatternSearch(const CTimetable& timetable, CPatternMemory& memory, const RoundSlots& slots,
                 const ConnectionQuery& query)
      : m_timetable(timetable), m_patterns(timetable.m_patterns), m_memory(memory), m_slots(slots), m_via(query.via),
        m_to(query.to), m_departure(query.minute) {}

  // Expands slot `t` from slot t-1.
  void Expand(int t) {
    const int phase = m_slots.Phase(t);
    const int32_t* from = m_memory.Table(t - 1);
    int32_t* boardMinute = m_memory.boardMinute.data();
    CPatternMemory::Queued* queue = m_memory.queue.data();
    const int32_t* bound = m_memory.bound.data();
    for (int32_t station : m_memory.reached[t - 1]) {
      const int32_t minute = from[station];
      // Too late to matter; or the destination, already expanded in this phase from an arrival
      // that was no later (any other station was labelled only when earlier than before).
      if (int64_t{minute} + bound[station] > m_limit ||
          (station == m_to && phase == 1 && !Expanded(t - 1, station))) {
        continue;
      }
      boardMinute[station] = minute;
      m_memory.marked.push_back(station);
      for (uint32_t k = m_patterns.boardStart[station]; k < m_patterns.boardStart[station + 1]; ++k) {
        const CRoutePatterns::Place& place = m_patterns.boardPlaces[k];
        CPatternMemory::Queued& queued = queue[place.pattern];
        if (queued.first == kNotQueued) {
          m_memory.queued.push_back(place.pattern);
          queued = {place.position, place.position};
        } else {
          queued.first = std::min(queued.first, place.position);
          queued.last = std::max(queued.last, place.position);
        }
      }
    }
    PassSearchProbe();

    // After the via station, the patterns that lead to the destination go first: its arrival in
    // this round bounds what the others can still matter for.
    if (phase == 1) {
      for (uint32_t k = m_patterns.reachStart[m_to]; k < m_patterns.reachStart[m_to + 1]; ++k) {
        const CRoutePatterns::Place& place = m_patterns.reachPlaces[k];
        CPatternMemory::Queued& queued = queue[place.pattern];
        if (queued.first >= place.position) continue;  // not queued, or reached before boarding
        Sweep<false>(m_patterns.patterns[place.pattern], queued.first, queued.last, t, phase);
        queued.first = kNotQueued;
      }
      Tighten(m_memory.Table(t)[m_to]);
    }
    const bool switching = phase == 0 && m_via >= 0;
    for (uint32_t pattern : m_memory.queued) {
      CPatternMemory::Queued& queued = queue[pattern];
      if (queued.first == kNotQueued) continue;
      if (switching) {
        Sweep<true>(m_patterns.patterns[pattern], queued.first, queued.last, t, phase);
      } else {
        Sweep<false>(m_patterns.patterns[pattern], queued.first, queued.last, t, phase);
      }
      queued.first = kNotQueued;
    }
    m_memory.queued.clear();
    for (int32_t station : m_memory.marked) boardMinute[station] = kUnreached;
    m_memory.marked.clear();
  }

  // A new round: the destination's earliest value in the after-via phase counts only its label in
  // this round's slot, since the destination is tested in every round.
  void StartRound() { m_memory.Useful(1)[m_to] = m_limit == kUnreached ? kUnreached : m_limit + 1; }

  int32_t Arrival(int slot) const { return m_memory.Table(slot)[m_to]; }

  // A better arrival at the destination after a round.
  void Improve(int32_t arrival) { Tighten(arrival); }

  // The legs of the connection that arrives at the destination in `bestSlot`, chosen among equal
  // arrivals as riding every departure chooses. False if some label has no ride that makes it.
  bool Rebuild(int bestSlot, Leg* legs) const {
    const auto chosenRide = [&](int slot, int32_t station, LabelRide& ride) {
      Choice choice;
      if (!Choose(slot, station, m_memory.Table(slot)[station], choice)) return false;
      ride = {choice.line, choice.boardStation, choice.backStep, choice.boardStop};
      return true;
    };
    return RebuildLegs(m_slots, m_timetable, m_via, bestSlot, m_to, legs, chosenRide);
  }

 private:
  // An arrival at the destination that the answer will be no later than: labels later than it
  // cannot matter. The first one also bounds every station by the fewest minutes left.
  void Tighten(int32_t arrival) {
    if (arrival >= m_limit) return;
    if (m_limit == kUnreached) m_memory.Bound(m_patterns, m_to, m_departure, arrival);
    m_limit = arrival;
    m_memory.Limit(arrival, m_timetable.m_stations.size(), m_slots);
  }

  struct Choice {
    int32_t line = -1;
    int32_t boardStation = -1;
    int32_t departureMinute = -1;  // the minute of day of the departure boarded
    int backStep = 0;
    int32_t boardStop = -1;  // where it is boarded: a position of the pattern, a stop of the line
  };

  // The earliest ride of `pattern` that leaves position `position` at `minute` or later. `ride`
  // is the ride taken so far, which leaves there in time if there is one.
  Ride Catch(const Pattern& pattern, uint32_t position, int32_t minute, const Ride& ride) const {
    const uint16_t* departures = m_patterns.PositionDepartures(pattern, position);
    if (ride.run >= 0) {
      // Usually the ride so far or one a few runs before it: step back while the one before leaves
      // in time.
      int64_t offset = ride.offset;
      uint32_t run = static_cast<uint32_t>(ride.run);
      for (int step = 0; step < 4; ++step) {
        int64_t previousOffset = offset;
        uint32_t previous = run;
        if (previous-- == 0) {
          previous = pattern.runCount - 1;
          previousOffset -= kMinutesPerDay;
        }
        if (previousOffset + departures[previous] < minute) {
          return {offset, static_cast<int32_t>(run), m_patterns.RunStops(pattern, run)};
        }
        offset = previousOffset;
        run = previous;
      }
    }
    const int64_t day = CeilDiv(int64_t{minute} - pattern.base - departures[pattern.runCount - 1], kMinutesPerDay);
    const int64_t offset = day * kMinutesPerDay + pattern.base;
    const uint32_t run = static_cast<uint32_t>(
        std::partition_point(departures, departures + pattern.runCount - 1,
                             [&](uint16_t departure) { return offset + departure < minute; }) -
        departures);
    return {offset, static_cast<int32_t>(run), m_patterns.RunStops(pattern, run)};
  }

  // Sweeps `pattern` from position `start` in the expansion of slot `t`; `end` is the last
  // position where a ride can be boarded in this round. While `kSwitching` (before the via
  // station), rides that pass the via station label their later stops after it.
  template <bool kSwitching>
  void Sweep(const Pattern& pattern, uint32_t start, uint32_t end, int t, int phase) {
    const uint32_t* stops = m_patterns.stops.data() + pattern.firstPosition;
    const int32_t* boardMinute = m_memory.boardMinute.data();
    int32_t* labels = m_memory.Table(t);
    int32_t* useful = m_memory.Useful(phase);
    int32_t* switchedLabels = kSwitching ? m_memory.Table(t + m_slots.roundLimit) : nullptr;
    int32_t* switchedUseful = kSwitching ? m_memory.Useful(1) : nullptr;
    const uint32_t via = static_cast<uint32_t>(m_via);
    const int64_t best = m_limit;
    const int32_t* bound = m_memory.bound.data();
    Ride ride = kNoRide;      // the earliest ride boarded since the last passage of the via station
    Ride switched = kNoRide;  // the earliest ride boarded before it: its stops count after the via station
    auto pass = [&](uint32_t position, uint32_t station, uint32_t stop) {
      if (kSwitching && station == via) {
        if (ride.Before(switched)) switched = ride;
        ride = kNoRide;
      }
      if (stop & CRoutePatterns::kTimed) {
        if (ride.run >= 0) Label(labels, useful, t, station, ride.offset + ride.stops[position].arrival);
        if (kSwitching && switched.run >= 0) {
          Label(switchedLabels, switchedUseful, t + m_slots.roundLimit, station,
                switched.offset + switched.stops[position].arrival);
        }
      }
    };
    uint32_t position = start;
    for (; position <= end; ++position) {
      const uint32_t stop = stops[position];
      const uint32_t station = stop >> CRoutePatterns::kFlagBits;
      pass(position, station, stop);
      if (!(stop & CRoutePatterns::kBoardable)) continue;
      const int32_t minute = boardMinute[station];
      // A ride already leaving here earlier than the arrival, or the first that does, cannot be
      // bettered; from an arrival that leaves too few minutes, no ride matters.
      if (minute != kUnreached && int64_t{minute} + bound[station] <= best &&
          (ride.run < 0 || (ride.offset + ride.stops[position].departure >= minute &&
                            ride.offset + ride.stops[position].previousDeparture >= minute))) {
        ride = Catch(pattern, position, minute, ride);
      }
    }
    // Past the last boarding, rides whose times have passed the best arrival label nothing more:
    // a run's times never go back.
    for (; position < pattern.positionCount; ++position) {
      const uint32_t stop = stops[position];
      const uint32_t station = stop >> CRoutePatterns::kFlagBits;
      pass(position, station, stop);
      if ((ride.run < 0 || ride.offset + ride.stops[position].arrival > best) &&
          (!kSwitching || switched.run < 0 || switched.offset + switched.stops[position].arrival > best)) {
        break;
      }
    }
  }

  void Label(int32_t* labels, int32_t* useful, int slot, uint32_t station, int64_t arrival) {
    if (arrival >= useful[station]) return;
    useful[station] = static_cast<int32_t>(arrival);
    if (labels[station] == kUnreached) m_memory.reached[slot].push_back(static_cast<int32_t>(station));
    labels[station] = static_cast<int32_t>(arrival);
  }

  // Whether riding every departure expands `station` from slot `slot`.
  bool Expanded(int slot, int32_t station) const {
    const int32_t minute = m_memory.Table(slot)[station];
    if (minute == kUnreached) return false;
    for (int earlier = m_slots.Phase(slot) * m_slots.roundLimit; earlier < slot; ++earlier) {
      if (m_memory.Table(earlier)[station] <= minute) return false;
    }
    return true;
  }

  // Which ride gives `station` its label `arrival` in slot `slot`: of the rides that arrive there
  // at that minute, the first that riding every departure meets. The before-via expansion of a
  // round writes into an after-via slot before that slot's own expansion does; within an
  // expansion, boarding stations go by ascending index, a station's departures from the latest
  // minute of day (equal minutes: the higher line index first).
  bool Choose(int slot, int32_t station, int32_t arrival, Choice& choice) const {
    const bool withVia = m_via >= 0 && slot >= m_slots.roundLimit;
    for (int pass = withVia ? 0 : 1; pass < 2; ++pass) {
      const int backStep = pass == 0 ? m_slots.roundLimit : 0;
      const int t = slot - backStep;  // the expansion that writes the rides of this pass
      const bool beforeVia = m_slots.Phase(t) == 0 && m_via >= 0;
      Choice best;
      for (uint32_t k = m_patterns.reachStart[station]; k < m_patterns.reachStart[station + 1]; ++k) {
        const CRoutePatterns::Place& place = m_patterns.reachPlaces[k];
        const Pattern& pattern = m_patterns.patterns[place.pattern];
        ConsiderPlace(pattern, place.position, t, arrival, beforeVia, backStep != 0, best);
      }
      if (best.line >= 0) {
        choice = best;
        choice.backStep = backStep;
        return true;
      }
    }
    return false;
  }

  // The rides of `pattern` that reach its position `position` at `arrival`, boarded in the
  // expansion of slot `t` (passing the via station on the way exactly when `passesVia`).
  void ConsiderPlace(const Pattern& pattern, uint32_t position, int t, int32_t arrival, bool beforeVia,
                     bool passesVia, Choice& best) const {
    const uint32_t* stops = m_patterns.stops.data() + pattern.firstPosition;
    auto arrivalOf = [&](uint32_t run) { return pattern.base + m_patterns.RunStops(pattern, run)[position].arrival; };
    // The first ride in the pattern's order that arrives at `arrival` or later, then all that
    // arrive at `arrival` exactly (at most one per run).
    int64_t day = CeilDiv(int64_t{arrival} - arrivalOf(pattern.runCount - 1), kMinutesPerDay);
    uint32_t run = 0;
    {
      const int64_t target = arrival - day * kMinutesPerDay;
      uint32_t high = pattern.runCount - 1;
      while (run < high) {
        const uint32_t middle = run + (high - run) / 2;
        if (arrivalOf(middle) >= target) {
          high = middle;
        } else {
          run = middle + 1;
        }
      }
    }
    for (uint32_t seen = 0; seen < pattern.runCount; ++seen) {
      if (day * kMinutesPerDay + arrivalOf(run) != arrival) break;
      const int32_t line = m_patterns.runLines[pattern.firstRun + run];
      bool via = false;  // the via station among the stops after the boarding stop, up to `position`
      for (uint32_t board = position; board-- > 0;) {
        via = via || static_cast<int32_t>(stops[board + 1] >> CRoutePatterns::kFlagBits) == m_via;
        if (!(stops[board] & CRoutePatterns::kBoardable)) continue;
        if (beforeVia && via != passesVia) continue;
        const int32_t boardStation = static_cast<int32_t>(stops[board] >> CRoutePatterns::kFlagBits);
        if (!Expanded(t - 1, boardStation)) continue;
        const int32_t minute = m_memory.Table(t - 1)[boardStation];
        const int32_t boardDeparture = pattern.base + m_patterns.RunStops(pattern, run)[board].departure;
        if (CeilDiv(int64_t{minute} - boardDeparture, kMinutesPerDay) != day) continue;
        const int32_t departureMinute = m_timetable.m_lines[line].stops[board].departure % kMinutesPerDay;
        const bool better = best.line < 0 || boardStation < best.boardStation ||
                            (boardStation == best.boardStation &&
                             (departureMinute > best.departureMinute ||
                              (departureMinute == best.departureMinute && line > best.line)));
        if (better) best = {line, boardStation, departureMinute, 0, static_cast<int32_t>(board)};
      }
      if (++run == pattern.runCount) {
        run = 0;
        ++day;
      }
    }
  }

  const CTimetable& m_timetable;
  const CRoutePatterns& m_patterns;
  CPatternMemory& m_memory;
  const RoundSlots m_slots;
  const int m_via;
  const int m_to;
  const int m_departure;
  int32_t m_limit = kUnreached;
};

}  // namespace

int FindConnectionByPatterns(const ConnectionQuery& query, const CTimetable& timetable, Leg* legs) {
  const CRoutePatterns& patterns = timetable.m_patterns;
  if (!patterns.monotone) return kUndecided;
  const RoundSlots slots(query);
  CPatternMemory& memory = t_memory;
  const CPatternMemoryHold hold(memory, slots);
  memory.Fit(timetable.m_stations.size(), patterns.patterns.size(), slots);
  // A destination that no ride leads to from the origin has no connection.
  if (patterns.network[query.from] != patterns.network[query.to]) return -1;
  memory.Start(slots, query.from, query.minute);
  memory.Useful(slots.FirstPhase())[query.from] = query.minute;

  CPatternSearch search(timetable, memory, slots, query);
  const RoundsResult result = RunRounds(slots, search);

  // Labels before two days after the requested departure are those of riding every departure
  // with the ride marks; later ones may differ. A connection found by then is the answer, unless
  // some later label reached the destination so early in the rounds that the other search could
  // have ended before finding it; no connection at all is no connection there either.
  int legCount = -1;
  if (result.bestSlot >= 0) {
    const int64_t horizon = (FloorDiv(query.minute, kMinutesPerDay) + 2) * kMinutesPerDay;
    int firstEarly = 1;
    while (firstEarly <= result.lastRound && result.arrivals[firstEarly] >= horizon) ++firstEarly;
    bool sure = result.best < horizon;
    for (int round = 1; round <= firstEarly - 3 && sure; ++round) sure = result.arrivals[round] == kUnreached;
    legCount = sure && search.Rebuild(result.bestSlot, legs) ? slots.Rides(result.bestSlot) : kUndecided;
  }
  return legCount;
}
