// search/exact_search.cpp
//
// The search step by step, every departure of every reached station: the path for the searches
// that the every-day search cannot answer alone (see search_paths.h). A round-based earliest-arrival
// search in the slots and rounds of rounds.h; each ride is ridden from its boarding stop to every
// later stop of its line. Times are absolute minutes from midnight of the start day, so a
// connection may run past midnight into later days although the timetable holds times of day.
#include "search/find_connection.h"
#include "search/search_paths.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "search/rounds.h"
#include "search/search_probe.h"
#include "timetable/minutes.h"
#include "timetable/timetable.h"

namespace {

struct ArrivalLabel {
  int32_t minute;        // absolute arrival minute, kUnreached when the station is not reached
  int32_t line;          // the ride that reached the station; -1 in the start label
  int32_t boardStation;  // where that ride was boarded; -1 in the start label
  int16_t backStep;      // R when the ride was boarded before the via station and passed it, else 0
  uint16_t boardStop;    // the stop of the line where that ride was boarded (kMaxStopsPerLine)
};
static_assert(sizeof(ArrivalLabel) == 16, "four labels to a cache line");
constexpr ArrivalLabel kUnreachedLabel{kUnreached, -1, -1, -1, 0};

// What one expansion already did with a line. Two rides of the same line that stand in the same
// state after some stop (the same day offset, not yet past the via station) label every later
// stop alike; labels only ever get earlier within an expansion, so the second ride changes
// nothing from that stop on and need not be walked. In a memo, every stop after `from` has been
// labelled by a ride boarded at `from` on day `rideDay` which, from stop `from` up to, not
// including, stop `until`, kept the day offset it was boarded with, had not passed the via station
// and met only departures of the boarding stop's day count (24:00 and later counts as one day
// more). A ride boarded in that range on the same day is in the same state as that ride.
struct RideMemo {
  int32_t from;
  int32_t until;
  int32_t rideDay;
};
constexpr RideMemo kNoRide{-1, -1, 0};  // matches no boarding stop and no stop of a ride

// What one phase of a call knows about a line, kept together so that a departure costs one
// cache line. Rides on the arrival's day and on the next one alternate, so there is a memo for
// each parity of the ride's day; both belong to expansion `expansion` and are stale otherwise.
struct alignas(32) LineState {
  int32_t rideMark = 0;  // 0 when not ridden in this phase of the call, else 1 + its latest ride's day
  int32_t expansion = 0;
  RideMemo rides[2] = {kNoRide, kNoRide};
};

// The working memory of one thread, reused by all of its searches: the label tables, and per
// phase and line the ride marks and memos. Between calls every ride mark is 0 and every list is
// empty, as in the tables.
class CSearchMemory : public CRoundTables<ArrivalLabel, kUnreachedLabel> {
 public:
  // Makes room for a search of `slots` in a timetable of this size.
  void Fit(size_t stationCount, size_t lineCount, const RoundSlots& slots) {
    CRoundTables::Fit(stationCount, slots);
    for (int phase = slots.FirstPhase(); phase < 2; ++phase) {
      if (lines[phase].size() < lineCount) {
        ridden[phase].reserve(lineCount);
        lines[phase].assign(lineCount, LineState{});
      }
    }
  }

  // Per phase and station: the earliest arrival over the phase's slots that are already expanded.
  int32_t* Earliest(int phase) { return phaseMinutes[phase].data(); }

  // A new expansion: every ride memo of an earlier one becomes stale.
  int32_t NextExpansion() {
    if (m_expansion == INT32_MAX) {
      for (std::vector<LineState>& phaseLines : lines) {
        for (LineState& line : phaseLines) line.expansion = 0;
      }
      m_expansion = 0;
    }
    return ++m_expansion;
  }

  void Clear(const RoundSlots& slots) {
    CRoundTables::Clear(slots);
    for (int phase = 0; phase < 2; ++phase) {
      for (int32_t line : ridden[phase]) lines[phase][line].rideMark = 0;
      ridden[phase].clear();
    }
  }

  std::vector<LineState> lines[2];  // per phase and line
  std::vector<int32_t> ridden[2];   // per phase: lines whose ride mark is not 0

 private:
  int32_t m_expansion = 0;
};

thread_local CSearchMemory t_memory;

// Clears the memory when the search that holds it ends, by a return or by an exception.
class CSearchMemoryHold {
 public:
  CSearchMemoryHold(CSearchMemory& memory, const RoundSlots& slots) : m_memory(memory), m_slots(slots) {}
  CSearchMemoryHold(const CSearchMemoryHold&) = delete;
  CSearchMemoryHold& operator=(const CSearchMemoryHold&) = delete;
  ~CSearchMemoryHold() { m_memory.Clear(m_slots); }

 private:
  CSearchMemory& m_memory;
  const RoundSlots& m_slots;
};

// Floor division for minute counts: only equal to `/` for counts that are not negative.
int32_t DayOf(int32_t minute) {
  return minute >= 0 ? minute / kMinutesPerDay : -((-minute + kMinutesPerDay - 1) / kMinutesPerDay);
}

class CSearch {
 public:
  CSearch(const CTimetable& timetable, CSearchMemory& memory, const RoundSlots& slots, const ConnectionQuery& query)
      : m_timetable(timetable), m_memory(memory), m_slots(slots), m_via(query.via), m_to(query.to) {}

  // The steps of RunRounds: the rounds need nothing else of this search.
  void StartRound() {}
  int32_t Arrival(int slot) const { return m_memory.Table(slot)[m_to].minute; }
  void Improve(int32_t) {}

  // Expands slot `t` from slot t-1.
  void Expand(int t) {
    const int phase = m_slots.Phase(t);
    const ArrivalLabel* from = m_memory.Table(t - 1);
    int32_t* earliest = m_memory.Earliest(phase);
    std::vector<int32_t>& boardable = m_memory.reached[t - 1];
    // Boarding stations in ascending index order: this order decides ties.
    std::sort(boardable.begin(), boardable.end());
    m_expansion = m_memory.NextExpansion();
    for (int32_t station : boardable) {
      const int32_t minute = from[station].minute;
      // Already expanded in this phase from an arrival that was no later.
      if (earliest[station] <= minute) continue;
      ExpandStation(t, phase, station, minute);
    }
    PassSearchProbe();
    // Slot t-1 is finished: the next expansion compares against it.
    for (int32_t station : boardable) earliest[station] = std::min(earliest[station], from[station].minute);
  }

 private:
  void ExpandStation(int t, int phase, int32_t station, int32_t minute) {
    const int32_t day = DayOf(minute);
    const int32_t minuteOfDay = minute - day * kMinutesPerDay;
    const std::vector<Departure>& departures = m_timetable.m_stations[station].departures;
    LineState* lines = m_memory.lines[phase].data();
    // Latest minute of day first; each departure is taken at its first occurrence at or after
    // the arrival, on the arrival's day or the next.
    for (size_t k = departures.size(); k-- > 0;) {
      const Departure& departure = departures[k];
      const int32_t rideDay = departure.minute >= minuteOfDay ? day : day + 1;
      LineState& line = lines[departure.line];
      // Ridden in this phase two or more days before: that earlier ride reached no less.
      if (line.rideMark != 0 && line.rideMark < rideDay) continue;
      if (line.rideMark == 0) m_memory.ridden[phase].push_back(departure.line);
      line.rideMark = rideDay + 1;
      if (line.expansion != m_expansion) {
        line.expansion = m_expansion;
        line.rides[0] = kNoRide;
        line.rides[1] = kNoRide;
      }
      const RideMemo& memo = line.rides[rideDay & 1];
      if (departure.stop >= memo.from && departure.stop < memo.until && rideDay == memo.rideDay) {
        continue;  // the same ride, already made from an earlier stop
      }
      Ride(t, station, departure.line, departure.stop, rideDay, memo.rideDay == rideDay ? memo : kNoRide,
           line.rides[rideDay & 1]);
    }
  }

  // Rides `lineIndex` from its stop `boarding`, on day `rideDay`, labelling every later stop.
  // Written times of 24:00 and later are boardable: the day offset takes the whole days out of the
  // boarding stop's departure.
  // `earlier` is this expansion's memo of a ride of the line on the same day, or kNoRide; `memo`
  // receives this ride's.
  void Ride(int t, int32_t station, int32_t lineIndex, int32_t boarding, int32_t rideDay, RideMemo earlier,
            RideMemo& memo) {
    const std::vector<Stop>& stops = m_timetable.m_lines[lineIndex].stops;
    const Stop* const first = stops.data();
    const Stop* const end = first + stops.size();
    const Stop* stop = first + boarding;

    // The reference time is the latest stop time of the ride; a smaller time means midnight passed.
    int32_t reference = stop->departure;
    const int32_t boardingDays = DayOf(reference);
    const int32_t boardingOffset = (rideDay - boardingDays) * kMinutesPerDay;

    int32_t dayOffset = boardingOffset;
    int32_t until = -1;  // the first stop after which this ride's state no longer fits its memo
    int slot = t;
    int16_t backStep = 0;
    int32_t switchStation = m_slots.Phase(t) == 0 ? m_via : -1;
    ArrivalLabel* table = m_memory.Table(slot);
    for (++stop; stop < end; ++stop) {
      if (stop->station == switchStation) {
        // The ride passes the via station: this stop and all later ones are after it.
        backStep = static_cast<int16_t>(m_slots.roundLimit);
        slot = t + m_slots.roundLimit;
        table = m_memory.Table(slot);
        switchStation = -1;
        if (until < 0) until = static_cast<int32_t>(stop - first);
      }
      const int32_t stopDeparture = stop->departure;
      const int32_t time = stop->arrival >= 0 ? stop->arrival : stopDeparture;
      if (time < 0) continue;  // listed without times: passed, not labelled, no time to compare
      if (time < reference) {
        reference = time;
        dayOffset += kMinutesPerDay;
      }
      const int32_t arrival = time + dayOffset;
      ArrivalLabel& label = table[stop->station];
      if (label.minute > arrival) {
        if (label.minute == kUnreached) m_memory.reached[slot].push_back(stop->station);
        label = {arrival, lineIndex, station, backStep, static_cast<uint16_t>(boarding)};
      }
      if (stopDeparture >= 0) {
        if (stopDeparture < reference) dayOffset += kMinutesPerDay;
        reference = stopDeparture;
        if (until < 0 && (dayOffset != boardingOffset || DayOf(stopDeparture) != boardingDays)) {
          until = static_cast<int32_t>(stop - first);
        }
      } else {
        reference = time;
        if (until < 0 && dayOffset != boardingOffset) until = static_cast<int32_t>(stop - first);
      }
      // From the memo's boarding stop on, a ride in the same state has labelled the rest.
      if (stop - first == earlier.from && until < 0) {
        until = earlier.until;
        break;
      }
    }
    memo = {boarding, until < 0 ? static_cast<int32_t>(stops.size()) : until, rideDay};
  }

  const CTimetable& m_timetable;
  CSearchMemory& m_memory;
  const RoundSlots m_slots;
  const int m_via;
  const int m_to;
  int32_t m_expansion = 0;
};

}  // namespace

int FindConnectionExact(const ConnectionQuery& query, const CTimetable& timetable, Leg* legs) {
  if (query.transfers < 0) return -1;
  const RoundSlots slots(query);
  CSearchMemory& memory = t_memory;
  const CSearchMemoryHold hold(memory, slots);
  memory.Fit(timetable.m_stations.size(), timetable.m_lines.size(), slots);
  memory.Start(slots, query.from, {query.minute, -1, -1, -1, 0});

  CSearch search(timetable, memory, slots, query);
  const RoundsResult result = RunRounds(slots, search);
  int legCount = -1;
  if (result.bestSlot >= 0) {
    legCount = slots.Rides(result.bestSlot);
    const auto labelRide = [&](int slot, int32_t station, LabelRide& ride) {
      const ArrivalLabel& label = memory.Table(slot)[station];
      ride = {label.line, label.boardStation, label.backStep, label.boardStop};
      return true;
    };
    RebuildLegs(slots, timetable, query.via, result.bestSlot, query.to, legs, labelRide);
  }
  return legCount;
}
