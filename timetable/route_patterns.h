// timetable/route_patterns.h
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CTimetable;

// The runs of a timetable grouped into route patterns: runs that call at the same stations in the
// same order, with the same stops timed and the same stops boardable, ordered so that no run of a
// pattern overtakes another, not even across midnight. Built once, at load, from the store; only
// read afterwards, without locks.
//
// Times are reckoned the way a ride reckons them: from a run's first boardable stop, a time lower
// than the one before it means that midnight has passed, so every time of a run is a minute count
// on one time line (its "normalised" time). Boarding run r at position i on its day D (D may be
// any whole number) gives the absolute time D * 1440 + the normalised time at every later stop.
// Within a pattern, the runs in order 0 .. n-1 followed by run 0 one day later are ordered at every
// position: departures at boardable stops and arrivals at timed stops never decrease. So the first
// run that can be caught at a stop arrives no later than any other at every later stop.
class CRoutePatterns {
 public:
  // Flags of a pattern position.
  static constexpr uint8_t kTimed = 1;      // has an arrival or a departure: a ride labels it
  static constexpr uint8_t kBoardable = 2;  // a departure of the station's list boards here

  struct Pattern {
    uint32_t firstPosition;  // into stops
    uint32_t positionCount;
    uint32_t firstRun;       // into runLines; the pattern's runs in their order
    uint32_t runCount;
    uint64_t firstTime;      // into runStops and departures: runCount * positionCount of each
    int32_t base;            // the pattern's times are kept in minutes after this normalised time
  };

  // One run's times at one position, in minutes after the pattern's base, kept together since a
  // ride reads them stop after stop: `arrival` is the time a ride reaching the stop counts (its
  // arrival, else its departure); `departure` the time the run leaves; `previousDeparture` the
  // time the run before it in the pattern leaves (for the first run, the last one a day earlier).
  struct RunStop {
    uint16_t arrival;
    uint16_t departure;
    uint16_t previousDeparture;
  };

  // A place in a pattern: pattern index and position.
  struct Place {
    uint32_t pattern;
    uint32_t position;
  };

  // Builds the patterns of `timetable`, whose lines and stations must be final.
  void Build(const CTimetable& timetable);

  // Run `run`'s times at each position.
  const RunStop* RunStops(const Pattern& pattern, uint32_t run) const {
    return runStops.data() + pattern.firstTime + static_cast<uint64_t>(run) * pattern.positionCount;
  }
  // Every run's departure at `position` (after the base), in the runs' order, as boarding looks
  // them up.
  const uint16_t* PositionDepartures(const Pattern& pattern, uint32_t position) const {
    return departures.data() + pattern.firstTime + static_cast<uint64_t>(position) * pattern.runCount;
  }

  std::vector<Pattern> patterns;
  // Per pattern position: the station index shifted left by kFlagBits, or-ed with the flags.
  static constexpr int kFlagBits = 2;
  std::vector<uint32_t> stops;
  std::vector<int32_t> runLines;  // line index of each run of each pattern
  std::vector<RunStop> runStops;     // per pattern: run by run, position by position
  std::vector<uint16_t> departures;  // per pattern: position by position, run by run

  // Per station: the places where it can be boarded, and the timed places where a ride reaches it
  // (boardPlaces[boardStart[s] .. boardStart[s + 1]), likewise for reachPlaces).
  std::vector<uint32_t> boardStart;
  std::vector<Place> boardPlaces;
  std::vector<uint32_t> reachStart;
  std::vector<Place> reachPlaces;

  // The shortest time any run takes between two stations, for bounds on what a journey can still
  // reach: per station s, the stations a run reaches s from directly (its previous timed stop) with
  // the fewest minutes any run of any pattern takes from there (hops[hopStart[s] ..
  // hopStart[s + 1])). Minutes spent at stops count as nothing.
  struct Hop {
    int32_t from;
    int32_t minutes;
  };
  std::vector<uint32_t> hopStart;
  std::vector<Hop> hops;
  // For timetables of at most kMostTabledStations stations, the fewest minutes over the hops from
  // every station to every other: fewest[to * station count + from], kNoWay where no hop leads
  // there. Empty for larger ones.
  static constexpr size_t kMostTabledStations = 2048;
  static constexpr uint16_t kNoWay = UINT16_MAX;
  std::vector<uint16_t> fewest;
  // Per station: its network, the stations joined to it by hops either way. No ride leads from
  // one network to another.
  std::vector<int32_t> network;

  // True when the normalised times of every run never go back from stop to stop, so that no ride
  // arrives anywhere before it left, and the times of each pattern span less than 45 days. Times
  // in a file can break this (a stop written at 30:00 followed by one at 0:10 counts as 24:10);
  // searches that rely on it check it.
  bool monotone = true;

 private:
  // Appends `other`'s patterns and their places in its arrays.
  void Append(const CRoutePatterns& other);
  void BuildHops(size_t stationCount);
  void BuildFewest(size_t stationCount);
};
