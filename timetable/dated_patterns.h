// timetable/dated_patterns.h
#pragma once

#include <cstdint>
#include <vector>

#include "timetable/calendar.h"

class CTimetable;

// The lines of a dated timetable grouped into route patterns for the search: lines of one time
// zone that call at the same stations in the same order, boardable and leavable at the same stops,
// ordered so that no run of a pattern overtakes another, on any day. Built once, at load; only read
// afterwards, without locks.
//
// A run is a line on one of its service days d: its times are the zone's reference[d] plus the
// line's stop times. Within a pattern the runs are ordered at every position, and the times at any
// position differ by less than the shortest day of the zone (m_shortestDay: 1380 minutes where the
// clocks change by an hour), so a run on day d leaves and arrives everywhere before every run of
// the pattern on day d + 1. Ordered by (day, run), the runs never overtake: the first that can be
// caught at a stop arrives no later than any other at every later stop.
class CDatedPatterns {
 public:
  // Flags of a pattern position.
  static constexpr uint32_t kBoardable = 1;  // the line's departure there is not -1
  static constexpr uint32_t kLeavable = 2;   // its arrival there is not -1
  static constexpr int kFlagBits = 2;

  struct Pattern {
    uint32_t firstPosition;  // into m_stops
    uint32_t positionCount;
    uint32_t firstRun;       // into m_runLines and m_runServices: the pattern's lines in order
    uint32_t runCount;
    uint64_t firstTime;      // into m_departures and m_arrivals: positionCount * runCount each
    int32_t zone;
  };

  struct Place {
    uint32_t pattern;
    uint32_t position;
  };

  // Builds the patterns of a dated `timetable`, whose lines, stations and calendar are final.
  void Build(const CTimetable& timetable);

  // Every run's departure at `position` (its arrival where it cannot be boarded), position by
  // position, run by run: minutes after its day's reference.
  const int16_t* Departures(const Pattern& pattern, uint32_t position) const {
    return m_departures.data() + pattern.firstTime + static_cast<uint64_t>(position) * pattern.runCount;
  }
  // Every run's arrival at `position` (its departure where it cannot be left).
  const int16_t* Arrivals(const Pattern& pattern, uint32_t position) const {
    return m_arrivals.data() + pattern.firstTime + static_cast<uint64_t>(position) * pattern.runCount;
  }
  int32_t Station(const Pattern& pattern, uint32_t position) const {
    return static_cast<int32_t>(m_stops[pattern.firstPosition + position] >> kFlagBits);
  }
  uint32_t Flags(const Pattern& pattern, uint32_t position) const {
    return m_stops[pattern.firstPosition + position] & ((1u << kFlagBits) - 1);
  }

  std::vector<Pattern> m_patterns;
  std::vector<uint32_t> m_stops;         // per position: station << kFlagBits | flags
  std::vector<int32_t> m_runLines;       // per run: its line
  std::vector<int32_t> m_runServices;    // per run: its line's service
  std::vector<int16_t> m_departures;
  std::vector<int16_t> m_arrivals;
  // Per station: where it can be boarded, and where a ride can be left there
  // (m_boardPlaces[m_boardStart[s] .. m_boardStart[s + 1]), likewise m_leavePlaces).
  std::vector<uint32_t> m_boardStart;
  std::vector<Place> m_boardPlaces;
  std::vector<uint32_t> m_leaveStart;
  std::vector<Place> m_leavePlaces;
  // Per station: the walks that end there, each with the station it comes from in `to`
  // (m_walksIn[m_walkInStart[s] .. m_walkInStart[s + 1])).
  std::vector<uint32_t> m_walkInStart;
  std::vector<Walk> m_walksIn;
  // The shortest day of any zone: the least difference between the references of two following
  // days (1440 without a change of the clocks).
  int32_t m_shortestDay = 1440;
  // The largest time of any line: rides of a day end before its reference plus this.
  int32_t m_latestTime = 0;
};
