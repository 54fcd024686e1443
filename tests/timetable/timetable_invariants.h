// tests/timetable/timetable_invariants.h
#pragma once

#include <map>
#include <set>
#include <utility>
#include <vector>
#include <string>
#include <tuple>

#include "timetable/timetable.h"

// What a dated timetable's calendar promises (see timetable/calendar.h). "" when it holds.
inline std::string CheckCalendarInvariants(const CTimetable& t) {
  // Each check returns the first broken rule as a short message, so the order of checks decides
  // which message a store with several faults gets. The line, zone and walk indexes are all
  // range-checked before any of them is used to index an array.
  const CCalendar& c = t.m_calendar;
  const size_t stations = t.m_stationNames.size();
  // One bit per day packed into 64-bit words, rounded up: a dayCount of 65 needs (65 + 63) / 64 =
  // 2 words, and a dayCount of 0 needs none.
  const size_t words = (static_cast<size_t>(c.dayCount) + 63) / 64;
  if (c.lineService.size() != t.m_lines.size()) return "line services differ in length";
  for (const int32_t service : c.lineService) {
    if (service < 0 || static_cast<size_t>(service) >= c.services.size()) return "line service out of range";
  }
  // Keyed by zone and day bits together, so two services with the same days pass when their zones
  // differ; a repeated pair makes emplace report no insertion.
  std::set<std::pair<int32_t, std::vector<uint64_t>>> distinct;
  for (const ServiceDays& service : c.services) {
    if (service.zone < 0 || static_cast<size_t>(service.zone) >= c.zones.size()) return "service zone out of range";
    if (service.days.size() != words) return "service days of the wrong size";
    if (!distinct.emplace(service.zone, service.days).second) return "two services with the same days";
  }
  if (c.queryZone < 0 || static_cast<size_t>(c.queryZone) >= c.zones.size()) return "query zone out of range";
  for (const ZoneDays& zone : c.zones) {
    if (zone.reference.size() != static_cast<size_t>(c.dayCount)) return "zone references of the wrong size";
  }
  const Transfers& transfers = t.m_transfers;
  // walkStart frames each station's walks as walks[walkStart[s], walkStart[s + 1]). The size test
  // comes first and short-circuits, so front() and back() are only read once there are stations +
  // 1 ≥ 1 entries.
  if (transfers.walkStart.size() != stations + 1 || transfers.walkStart.front() != 0 || transfers.walkStart.back() != transfers.walks.size()) {
    return "walk starts do not frame the walks";
  }
  for (size_t station = 0; station < stations; ++station) {
    // Checked before the inner loop: with a backward step that loop would run zero times and the
    // fault would go unseen.
    if (transfers.walkStart[station] > transfers.walkStart[station + 1]) return "walk starts go back";
    for (uint32_t at = transfers.walkStart[station]; at < transfers.walkStart[station + 1]; ++at) {
      const Walk& walk = transfers.walks[at];
      if (walk.to < 0 || static_cast<size_t>(walk.to) >= stations || static_cast<size_t>(walk.to) == station) {
        return "walk to a station out of range or to itself";
      }
      if (walk.minutes < 0) return "walk of negative minutes";
      // Requiring each target to be strictly greater than the one before rejects both disorder and
      // repeats: targets 3, 3 fail just as 4, 3 do.
      if (at > transfers.walkStart[station] && transfers.walks[at - 1].to >= walk.to) return "walks of a station not sorted, or twice";
    }
  }
  if (transfers.changeMinutes.size() != stations) return "change minutes differ in length";
  // A run's times never go back; a stop without a departure is last or not boardable.
  for (const LineRecord& line : t.m_lines) {
    // Starting at -1 lets any first time pass. Missing times (-1) are skipped rather than stored,
    // so arrival 370, departure 372, then arrival 371 fails even with a gap between them.
    int32_t last = -1;
    for (const Stop& stop : line.stops) {
      for (const int32_t time : {static_cast<int32_t>(stop.arrival), static_cast<int32_t>(stop.departure)}) {
        if (time < 0) continue;
        if (time < last) return "a run's times go back";
        last = time;
      }
    }
    // Checked after the time walk, so a run that both goes back and lacks a first or last stop
    // reports the going back.
    if (line.stops.size() < 2 || line.stops.front().arrival != -1 || line.stops.back().departure != -1) {
      return "a run without two stops, or with an arrival at its first or a departure at its last";
    }
  }
  return "";
}

// What every reader of a loaded store relies on, checked in full. Returns "" when the store
// holds, else the first broken rule. An empty store holds. Shared by the tests and the fuzzer.
inline std::string CheckTimetableInvariants(const CTimetable& t) {
  const auto stations = static_cast<int32_t>(t.m_stationNames.size());
  const auto lines = static_cast<int32_t>(t.m_lineNames.size());
  if (t.m_stations.size() != t.m_stationNames.size() || t.m_stationIndex.size() != t.m_stationNames.size()) {
    return "station arrays differ in length";
  }
  // Whether the calendar is dated switches the line-name rules, the calendar checks and whether
  // departure lists may exist at all.
  const bool dated = t.m_calendar.Dated();
  // A dated timetable's line names are the names riders see, neither unique nor sorted, unindexed.
  if (t.m_lines.size() != t.m_lineNames.size() || t.m_lineIndex.size() != (dated ? 0 : t.m_lineNames.size())) {
    return "line arrays differ in length";
  }
  // Names must be non-empty, free of the stop byte, newline and NUL, and strictly ascending by
  // std::string's <, which also rules out duplicates; the index must map each name back to its own
  // position.
  auto checkNames = [](const std::vector<std::string>& names, const CNameIndex& index, char stop) -> std::string {
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string& name = names[i];
      // The initializer list builds a three-byte string that holds the NUL itself, so
      // find_first_of searches for all three bytes.
      if (name.empty() || name.find_first_of(std::string{stop, '\n', '\0'}) != std::string::npos) {
        return "name " + std::to_string(i) + " is empty or holds a byte that ends names";
      }
      if (i > 0 && !(names[i - 1] < name)) return "names not strictly ascending at " + std::to_string(i);
      auto found = index.find(name);
      if (found == index.end() || found->second != static_cast<int32_t>(i)) return "index disagrees at " + std::to_string(i);
    }
    return "";
  };
  if (std::string e = checkNames(t.m_stationNames, t.m_stationIndex, '<'); !e.empty()) return "station " + e;
  if (dated) {
    for (const std::string& name : t.m_lineNames) {
      if (name.empty() || name.find_first_of(std::string{'"', '\n', '\0'}) != std::string::npos) return "bad line name";
    }
    if (std::string e = CheckCalendarInvariants(t); !e.empty()) return e;
  } else if (std::string e = checkNames(t.m_lineNames, t.m_lineIndex, '"'); !e.empty()) {
    return "line " + e;
  }

  // (station, line, minute) -> departures the stops call for, less the departures stored.
  std::map<std::tuple<int32_t, int32_t, int32_t>, long> pending;
  for (int32_t line = 0; line < lines; ++line) {
    for (const Stop& stop : t.m_lines[line].stops) {
      if (stop.station < 0 || stop.station >= stations) return "stop with a station index out of range";
      if (stop.arrival < -1 || stop.departure < -1) return "stop time out of range";
      if (stop.departure >= 0 && !dated) ++pending[{stop.station, line, stop.departure % 1440}];
    }
    for (const std::string& note : t.m_lines[line].notes) {
      if (note.empty() || note.find_first_of(std::string{'<', '\n', '\0'}) != std::string::npos) return "bad note";
    }
  }
  for (int32_t station = 0; station < stations; ++station) {
    const std::vector<Departure>& departures = t.m_stations[station].departures;
    // A dated timetable is boarded through its route patterns: it keeps no departure lists.
    if (dated && !departures.empty()) return "departures listed in a dated timetable";
    for (size_t i = 0; i < departures.size(); ++i) {
      const Departure& d = departures[i];
      if (d.minute < 0 || d.minute >= 1440 || d.line < 0 || d.line >= lines) return "departure out of range";
      if (i > 0 && departures[i - 1].minute > d.minute) return "departures not sorted";
      // Equal minutes: by line, then by boarding stop (the search's ties depend on it).
      if (i > 0 && departures[i - 1].minute == d.minute &&
          std::tie(departures[i - 1].line, departures[i - 1].stop) > std::tie(d.line, d.stop)) {
        return "departures of one minute not in line and stop order";
      }
      // Going below zero means more stored departures for this station, line and minute than stops
      // that leave then.
      if (--pending[{station, d.line, d.minute}] < 0) return "departure without a stop";
      // The boarding stop: the line's first stop here that leaves at this minute of day.
      const std::vector<Stop>& stops = t.m_lines[d.line].stops;
      // The linear scan picks the earliest stop of the line at this station whose departure falls
      // on this minute of day; the pending check above has already shown that some stop matches.
      size_t first = 0;
      while (first < stops.size() &&
             (stops[first].station != station || stops[first].departure < 0 || stops[first].departure % 1440 != d.minute)) {
        ++first;
      }
      if (d.stop != first) return "departure with a wrong boarding stop";
    }
  }
  // A count left above zero is a stop departure that no station list carries.
  for (const auto& entry : pending) {
    if (entry.second != 0) return "stop without its departure";
  }
  return "";
}
