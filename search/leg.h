// search/leg.h
#pragma once

#include <cstdint>

// `line` of a walk.
constexpr int32_t kWalkLine = -1;

// One part of a found connection in travel order: a ride, board `line` at `boardStation` and leave
// it at `alightStation`; or, in a dated timetable, a walk (line kWalkLine) from `boardStation` to
// `alightStation`. Indexes are 32-bit: a large timetable has more lines than 16 bits can number.
// A ride also tells which passages of a line that calls at a station more than once it uses:
// `boardStop` and `alightStop`, positions in the line's stops (see search/ride_passages.h).
struct Leg {
  int32_t line;
  int32_t boardStation;
  int32_t alightStation;
  // Dated timetables only. A ride: its service day (days since 1970-01-01), which its times count
  // from. A walk: its minutes, and the UTC minute it begins.
  int32_t day = 0;
  int32_t minutes = 0;
  int64_t start = 0;
  // A ride: where it is boarded and left, as positions in m_lines[line].stops. -1 for a walk.
  int32_t boardStop = -1;
  int32_t alightStop = -1;
};
