// timetable/dated_patterns.h
#pragma once

#include <cstdint>
#include <vector>

#include "timetable/calendar.h"

class CTimetable;

// The lines of a dated timetable grouped into route patterns for the search: lines of one service
// (so one time zone, and the same days) that call at the same stations in the same order,
// boardable and leavable at the same stops, ordered so that no run of a pattern overtakes another,
// on any day. A pattern runs on its service's days, every run of it alike. Built once, at load;
// only read afterwards, without locks.
//
// A run is a line on one of its service days d: its times are the zone's reference[d] plus the
// line's stop times. Within a pattern the runs are ordered at every position, and the times at any
// position differ by less than the shortest day of the zone (shortestDay: 1380 minutes where the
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
    uint32_t firstPosition;  // into stops
    uint32_t positionCount;
    uint32_t firstRun;       // into runLines: the pattern's lines in order
    uint32_t runCount;
    uint64_t firstTime;      // into runTimes: positionCount * runCount
    int32_t zone;
    int32_t service;         // into CCalendar::services: the days every run of it runs on
  };

  struct Place {
    uint32_t pattern;
    uint32_t position;
    int32_t service;  // the pattern's, at hand where places are gone through
  };

  // Builds the patterns of a dated `timetable`, whose lines, stations and calendar are final.
  void Build(const CTimetable& timetable);

  // One run's times at one position, kept run by run, since a ride reads them stop after stop:
  // its arrival (its departure where it cannot be left) and its departure (its arrival where it
  // cannot be boarded).
  struct RunTime {
    int16_t arrival;
    int16_t departure;
  };
  const RunTime* RunTimes(const Pattern& pattern, uint32_t run) const {
    return runTimes.data() + pattern.firstTime + static_cast<uint64_t>(run) * pattern.positionCount;
  }
  int16_t Arrival(const Pattern& pattern, uint32_t position, uint32_t run) const {
    return RunTimes(pattern, run)[position].arrival;
  }
  // The runs' departures at a position never decrease from run to run: boarding finds the first
  // that leaves late enough by bisection.
  int16_t Departure(const Pattern& pattern, uint32_t position, uint32_t run) const {
    return RunTimes(pattern, run)[position].departure;
  }
  int32_t Station(const Pattern& pattern, uint32_t position) const {
    return static_cast<int32_t>(stops[pattern.firstPosition + position] >> kFlagBits);
  }
  uint32_t Flags(const Pattern& pattern, uint32_t position) const {
    return stops[pattern.firstPosition + position] & ((1u << kFlagBits) - 1);
  }

  std::vector<Pattern> patterns;
  std::vector<uint32_t> stops;         // per position: station << kFlagBits | flags
  std::vector<int32_t> runLines;       // per run: its line
  std::vector<RunTime> runTimes;
  // Per station: where it can be boarded, and where a ride can be left there
  // (boardPlaces[boardStart[s] .. boardStart[s + 1]), likewise leavePlaces).
  std::vector<uint32_t> boardStart;
  std::vector<Place> boardPlaces;
  std::vector<uint32_t> leaveStart;
  std::vector<Place> leavePlaces;
  // Per station: the walks that end there, each with the station it comes from in `to`
  // (walksIn[walkInStart[s] .. walkInStart[s + 1])).
  std::vector<uint32_t> walkInStart;
  std::vector<Walk> walksIn;
  // Per station s: the stations a ride reaches s from directly (the stop before on a pattern),
  // each with the fewest minutes any run takes from leaving there to arriving at s
  // (hops[hopStart[s] .. hopStart[s + 1])). A ride takes at least the sum of its hops.
  std::vector<uint32_t> hopStart;
  std::vector<Walk> hops;  // `to` holds the station the hop comes from
  // The shortest day of any zone: the least difference between the references of two following
  // days (1440 without a change of the clocks).
  int32_t shortestDay = 1440;
  // The largest time of any line: rides of a day end before its reference plus this.
  int32_t latestTime = 0;

 private:
  void BuildHops(size_t stationCount);
};
