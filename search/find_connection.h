// search/find_connection.h
#pragma once

#include <cstdint>
#include <memory>

#include "search/leg.h"
#include "search/query.h"

class CTimetable;  // a declaration is enough here; callers need not see the store

// The most rides a connection can have: transfers above kMaxTransfers count as kMaxTransfers.
constexpr int kMaxTransfers = 10;
constexpr int kMaxRides = kMaxTransfers + 1;
// The most parts a connection can have: its rides and, in a dated timetable, a walk before each
// ride and one after the last.
constexpr int kMaxLegs = 2 * kMaxRides + 1;

// Earliest arrival at `query.to` from `query.from`, leaving at `query.minute` or later, through
// `query.via` unless -1, with at most `query.transfers` transfers (above kMaxTransfers count as
// kMaxTransfers). Of two connections that arrive at the same minute the one with fewer rides wins.
// Writes the parts to `legs` in travel order and returns their number, or -1 when there is none or
// `transfers` is negative. `legs` must have room for kMaxLegs elements. Each ride's Leg names the
// stops of its line where it is boarded and left (boardStop, alightStop), chosen among the line's
// calls at those stations as search/ride_passages.h says.
//
// A timetable of the file format: `query.minute` is a minute count from midnight of the start day
// (0 to 1440; 1440 is midnight of the next day); arrivals are reckoned in 32-bit minutes from the
// same midnight, so a connection may run over many days; the date is not looked at. Only rides.
//
// A dated timetable: `query.minute` of the local `query.date`. A ride counts only on the days its
// line runs; a connection may begin with a walk, walk after any ride and end with a walk, and
// has at least one ride. Each ride's Leg carries its service day, each walk its minutes.
//
// Station indexes are taken as valid. Reads `timetable` only; safe on any number of threads.
// Each thread keeps its own working memory, sized by the largest timetable it has searched and
// reused by every later call.
int FindConnection(const ConnectionQuery& query, const CTimetable& timetable, Leg* legs);

// A dated timetable only: as FindConnection, leaving at the UTC minute `start` (the query's date
// and minute are not looked at).
int FindDatedConnection(const ConnectionQuery& query, int64_t start, const CTimetable& timetable, Leg* legs);

// A dated timetable only: the answers of FindDatedConnection for one query at starts that never
// decrease, as a list of connections asks for them, part for part the same (a start before the one
// asked before is answered too, only without what the earlier answers tell). Each search goes on
// from the lower bounds the first one worked out, and bounds its horizons by the earlier answers:
// by when the last one arrived, and by when each of the last few, taken again from the new start,
// arrives.
//
// Keeps the lower bounds in the calling thread's search memory between calls; a search of another
// query on the thread in between drops them, and the next call works them out again.
class CDatedListSearch {
 public:
  CDatedListSearch(const ConnectionQuery& query, const CTimetable& timetable);
  ~CDatedListSearch();
  CDatedListSearch(const CDatedListSearch&) = delete;
  CDatedListSearch& operator=(const CDatedListSearch&) = delete;

  // As FindDatedConnection(query, start, timetable, legs).
  int Find(int64_t start, Leg* legs);

 private:
  class CState;
  std::unique_ptr<CState> m_state;
};
