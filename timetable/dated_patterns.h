// timetable/dated_patterns.h
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "timetable/transfers.h"

class CTimetable;
struct Stop;

// The lines of a timetable grouped into route patterns for the search (a timetable file's lines
// as one service running every day, their times unwrapped past midnight): lines of one service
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
  static constexpr uint32_t kNoDwell = 4;    // every run leaves there when it arrives
  static constexpr int kFlagBits = 3;

  struct Pattern {
    uint32_t firstPosition;  // into stops
    uint32_t positionCount;
    uint32_t firstRun;       // into runLines: the pattern's lines in order
    uint32_t runCount;
    uint64_t firstTime;      // into arrivals and departures: positionCount * runCount each
    int32_t zone;
    int32_t service;         // into CCalendar::services (calendar.h): the days every run of it runs on
    int32_t earliest;        // the earliest departure of any run, from the day's reference
    int32_t latest;          // the latest arrival of any run
  };

  struct Place {
    uint32_t pattern;
    uint32_t position;
  };
  // A station's board places of one service, so that those of a service that does not run when
  // asked are passed over together: they end before `end` and begin where the group before ends
  // (the first at the station's boardStart).
  struct PlaceGroup {
    int32_t service;
    uint32_t end;
  };

  // Builds the patterns of `timetable`, whose lines, stations and calendar are final. A dated
  // timetable's runs keep its lines' times. An every-day one's keep `unwrapped`: per line, its
  // stops with times that never go back (see UnwrapEveryDayTimes in store_builder.cpp).
  void Build(const CTimetable& timetable, const std::vector<std::vector<Stop>>* unwrapped = nullptr);

  // A run's arrival at a position (its departure where it cannot be left there) and its departure
  // (its arrival where it cannot be boarded). Arrivals are kept run by run, since a ride reads them
  // stop after stop; departures position by position, since boarding looks for the first run that
  // leaves late enough among the runs at one stop, by bisection: they never decrease from run to
  // run.
  const int16_t* RunArrivals(const Pattern& pattern, uint32_t run) const {
    return arrivals.data() + pattern.firstTime + static_cast<uint64_t>(run) * pattern.positionCount;
  }
  const int16_t* PositionDepartures(const Pattern& pattern, uint32_t position) const {
    return departures.data() + pattern.firstTime + static_cast<uint64_t>(position) * pattern.runCount;
  }
  int16_t Arrival(const Pattern& pattern, uint32_t position, uint32_t run) const {
    return RunArrivals(pattern, run)[position];
  }
  int16_t Departure(const Pattern& pattern, uint32_t position, uint32_t run) const {
    return PositionDepartures(pattern, position)[run];
  }
  int32_t Station(const Pattern& pattern, uint32_t position) const {
    return static_cast<int32_t>(stops[pattern.firstPosition + position] >> kFlagBits);
  }
  uint32_t Flags(const Pattern& pattern, uint32_t position) const {
    return stops[pattern.firstPosition + position] & ((1u << kFlagBits) - 1);
  }

  // Per position: the departures there of the pattern's first run and of its last, at hand for
  // the search as it goes along a pattern, without reading the runs.
  struct DepartureSpan {
    int16_t first;
    int16_t last;
  };

  std::vector<Pattern> patterns;
  std::vector<uint32_t> stops;         // per position: station << kFlagBits | flags
  std::vector<DepartureSpan> spans;    // per position
  std::vector<int32_t> runLines;       // per run: its line
  std::vector<int16_t> arrivals;
  std::vector<int16_t> departures;
  // Per station: where it can be boarded, and where a ride can be left there
  // (boardPlaces[boardStart[s] .. boardStart[s + 1]), likewise leavePlaces).
  std::vector<uint32_t> boardStart;
  std::vector<Place> boardPlaces;
  std::vector<uint32_t> boardGroupStart;  // per station, likewise into boardGroups
  std::vector<PlaceGroup> boardGroups;
  std::vector<uint32_t> leaveStart;
  std::vector<Place> leavePlaces;
  // Per station: the walks that end there, each with the station it comes from in `to`
  // (walksIn[walkInStart[s] .. walkInStart[s + 1])).
  std::vector<uint32_t> walkInStart;
  std::vector<Walk> walksIn;
  // Per station s: the steps that reach s, for the search's lower bounds: a hop of a ride (from
  // the stop before on a pattern, in the fewest minutes any run takes) or a walk, from the station
  // in `to`, the fewer minutes where both lead there (steps[stepStart[s] .. stepStart[s + 1])).
  // A step that two others of at least a minute each match or beat is left out: the fewest
  // minutes between any two stations over the steps are those over every hop and walk.
  std::vector<uint32_t> stepStart;
  std::vector<Walk> steps;
  // Per station: its network, a number shared by every station that rides and walks join to it
  // (either way); no connection leads from one network into another.
  std::vector<int32_t> network;
  // The shortest day of any zone: the least difference between the references of two following
  // days (1440 without a change of the clocks).
  int32_t shortestDay = 1440;
  // The largest time of any line: rides of a day end before its reference plus this.
  int32_t latestTime = 0;

 private:
  void BuildSteps(size_t stationCount, const Transfers& transfers);
  void BuildNetworks(size_t stationCount);
};
