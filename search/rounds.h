// search/rounds.h
//
// The rounds of the step-by-step search of timetable files (exact_search.cpp): their slots, the
// tables a thread keeps for them, the loop that runs them and the walk that rebuilds the legs.
// The search brings its own expansion of a slot; the driver is a template over it, so the inner
// loops call the search's code directly.
//
// Round k labels every station that a k-th ride reaches with its earliest arrival; each ride is
// boarded at a station labelled in round k-1. Labels live in slots 0 .. 2R-1,
// R = min(transfers, kMaxTransfers) + 2: slot p*R + k holds the arrivals reached with exactly k
// rides in phase p (0 before the via station, 1 after it). Without a via station only phase 1
// exists and slot R is the start slot; with one, slot 0 is. A ride boarded before the via station
// that passes it labels the stops after it in the after-via slot of its round, R further on.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "search/find_connection.h"
#include "search/leg.h"
#include "search/query.h"
#include "search/ride_passages.h"
#include "timetable/timetable.h"

constexpr int kMaxRounds = kMaxTransfers + 2;
constexpr int kMaxSlots = 2 * kMaxRounds;
// An unreached label compares later than every arrival, so "unreached or later" is one test.
constexpr int32_t kUnreached = INT32_MAX;

// The slots of one query (transfers not negative).
struct RoundSlots {
  explicit RoundSlots(const ConnectionQuery& query)
      : roundLimit(std::min(query.transfers, kMaxTransfers) + 2), withVia(query.via >= 0) {}

  int Phase(int slot) const { return slot < roundLimit ? 0 : 1; }
  int FirstPhase() const { return withVia ? 0 : 1; }
  int StartSlot() const { return withVia ? 0 : roundLimit; }
  int EndSlot() const { return 2 * roundLimit; }
  // The rides of a connection that ends in after-via slot `slot`.
  int Rides(int slot) const { return slot - roundLimit; }

  int roundLimit;  // R
  bool withVia;
};

// The label tables of one thread's searches, reused by all of them. Between calls every label is
// kNone, every phase minute is kUnreached and no station is listed as reached; a call restores
// this by undoing only what it touched. It grows when a larger timetable is searched and is never
// allocated inside the rounds.
template <typename Label, Label kNone>
class CRoundTables {
 public:
  // Makes room for the slots and phases of `slots` in a timetable of `stationCount` stations. Only
  // what such a search touches is taken, so that a thread that never searches through a via
  // station does not pay for it.
  void Fit(size_t stationCount, const RoundSlots& slots) {
    for (int slot = slots.StartSlot(); slot < slots.EndSlot(); ++slot) {
      if (m_tables[slot].size() < stationCount) {
        // The table last: its size tells that the slot is fitted whole.
        reached[slot].reserve(stationCount);
        m_tables[slot].assign(stationCount, kNone);
      }
    }
    for (int phase = slots.FirstPhase(); phase < 2; ++phase) {
      if (phaseMinutes[phase].size() < stationCount) phaseMinutes[phase].assign(stationCount, kUnreached);
    }
  }

  // Labels `from` with `start` in the start slot.
  void Start(const RoundSlots& slots, int32_t from, Label start) {
    Table(slots.StartSlot())[from] = start;
    reached[slots.StartSlot()].push_back(from);
  }

  Label* Table(int slot) { return m_tables[slot].data(); }
  const Label* Table(int slot) const { return m_tables[slot].data(); }

  // Back to the state between calls, for a search of `slots` that set phase minutes only at the
  // stations it reached in the phase.
  void Clear(const RoundSlots& slots) {
    for (int slot = 0; slot < kMaxSlots; ++slot) {
      Label* table = Table(slot);
      int32_t* minutes = phaseMinutes[slots.Phase(slot)].data();
      for (int32_t station : reached[slot]) {
        table[station] = kNone;
        minutes[station] = kUnreached;
      }
      reached[slot].clear();
    }
  }

  // Stations whose label in a slot went from kNone to reached, in the order they did.
  std::vector<int32_t> reached[kMaxSlots];
  // Per phase and station: a minute of the search's own (see its memory). A search that sets one
  // at a station it did not reach in the phase resets them all before Clear.
  std::vector<int32_t> phaseMinutes[2];

 private:
  std::vector<Label> m_tables[kMaxSlots];  // one label per station in each slot
};

// What the rounds found.
struct RoundsResult {
  int bestSlot = -1;          // the after-via slot of the answer's arrival; -1: none
  int32_t best = kUnreached;  // the answer's arrival at the destination
  int lastRound = 0;          // the last round run
  int32_t arrivals[kMaxRounds];  // rounds 1 .. lastRound: the destination's label in the after-via slot
};

// Runs the rounds of one query. `search` has
//   void StartRound();               before each round's expansions
//   void Expand(int slot);           labels slot `slot` from slot `slot` - 1
//   int32_t Arrival(int slot);       the destination's label in after-via slot `slot`
//   void Improve(int32_t arrival);   the destination is reached earlier than before, at `arrival`
// A round expands its before-via slot when there is a via station, then its after-via slot. Only
// a strictly earlier arrival wins, so on a tie the connection with fewer rides stays; once the
// destination is reached, two rounds without a better arrival end the search.
template <typename Search>
RoundsResult RunRounds(const RoundSlots& slots, Search& search) {
  RoundsResult result;
  int staleRounds = 0;
  for (int round = 1; round < slots.roundLimit; ++round) {
    search.StartRound();
    if (slots.withVia) search.Expand(round);
    search.Expand(slots.roundLimit + round);
    result.lastRound = round;
    const int32_t arrival = search.Arrival(slots.roundLimit + round);
    result.arrivals[round] = arrival;
    if (arrival < result.best) {
      result.best = arrival;
      search.Improve(arrival);
      result.bestSlot = slots.roundLimit + round;
      staleRounds = 0;
    } else {
      ++staleRounds;
    }
    if (result.bestSlot >= 0 && staleRounds >= 2) break;
  }
  return result;
}

// The ride that gave a label: boarded on `line` at `boardStation` in slot s - 1 - backStep, where
// s is the label's slot (backStep R: boarded before the via station and passed it, else 0), at
// `boardStop` of the line.
struct LabelRide {
  int32_t line = -1;
  int32_t boardStation = -1;
  int backStep = 0;
  int32_t boardStop = -1;
};

// Writes the legs of the connection that reaches `to` in after-via slot `bestSlot`, walking its
// labels back from the last, each ride with the passages it is listed with (ride_passages.h).
// `findRide(slot, station, ride)` tells which ride gave `station` its label in `slot`, or returns
// false when it cannot; then so does this, with some legs written.
template <typename FindRide>
bool RebuildLegs(const RoundSlots& slots, const CTimetable& timetable, int32_t via, int bestSlot, int32_t to,
                 Leg* legs, FindRide&& findRide) {
  int slot = bestSlot;
  int32_t station = to;
  for (int k = slots.Rides(bestSlot) - 1; k >= 0; --k) {
    LabelRide ride;
    if (!findRide(slot, station, ride)) return false;
    const RidePassages passages =
        SettleRide(timetable.m_lines[static_cast<size_t>(ride.line)].stops, ride.boardStop, station,
                   ride.backStep != 0 ? via : -1, LeaveAt::kAnyTime);
    legs[k] = {ride.line, ride.boardStation, station};
    legs[k].boardStop = passages.board;
    legs[k].alightStop = passages.alight;
    slot -= ride.backStep + 1;
    station = ride.boardStation;
  }
  return true;
}
