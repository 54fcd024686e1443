// tests/timetable/timetable_invariants.h
#pragma once

#include <map>
#include <string>
#include <tuple>

#include "timetable/timetable.h"

// What every reader of a loaded store relies on, checked in full. Returns "" when the store
// holds, else the first broken rule. An empty store holds. Shared by the tests and the fuzzer.
inline std::string CheckTimetableInvariants(const CTimetable& t) {
  const auto stations = static_cast<int32_t>(t.m_stationNames.size());
  const auto lines = static_cast<int32_t>(t.m_lineNames.size());
  if (t.m_stations.size() != t.m_stationNames.size() || t.m_stationIndex.size() != t.m_stationNames.size()) {
    return "station arrays differ in length";
  }
  if (t.m_lines.size() != t.m_lineNames.size() || t.m_lineIndex.size() != t.m_lineNames.size()) {
    return "line arrays differ in length";
  }
  auto checkNames = [](const std::vector<std::string>& names, const CNameIndex& index, char stop) -> std::string {
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string& name = names[i];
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
  if (std::string e = checkNames(t.m_lineNames, t.m_lineIndex, '"'); !e.empty()) return "line " + e;

  // (station, line, minute) -> departures the stops call for, less the departures stored.
  std::map<std::tuple<int32_t, int32_t, int32_t>, long> pending;
  for (int32_t line = 0; line < lines; ++line) {
    for (const Stop& stop : t.m_lines[line].stops) {
      if (stop.station < 0 || stop.station >= stations) return "stop with a station index out of range";
      if (stop.arrival < -1 || stop.departure < -1) return "stop time out of range";
      if (stop.departure >= 0) ++pending[{stop.station, line, stop.departure % 1440}];
    }
    for (const std::string& note : t.m_lines[line].notes) {
      if (note.empty() || note.find_first_of(std::string{'<', '\n', '\0'}) != std::string::npos) return "bad note";
    }
  }
  for (int32_t station = 0; station < stations; ++station) {
    const std::vector<Departure>& departures = t.m_stations[station].departures;
    for (size_t i = 0; i < departures.size(); ++i) {
      const Departure& d = departures[i];
      if (d.minute < 0 || d.minute >= 1440 || d.line < 0 || d.line >= lines) return "departure out of range";
      if (i > 0 && departures[i - 1].minute > d.minute) return "departures not sorted";
      // Equal minutes: by line, then by boarding stop (the search's ties depend on it).
      if (i > 0 && departures[i - 1].minute == d.minute &&
          std::tie(departures[i - 1].line, departures[i - 1].stop) > std::tie(d.line, d.stop)) {
        return "departures of one minute not in line and stop order";
      }
      if (--pending[{station, d.line, d.minute}] < 0) return "departure without a stop";
      // The boarding stop: the line's first stop here that leaves at this minute of day.
      const std::vector<Stop>& stops = t.m_lines[d.line].stops;
      size_t first = 0;
      while (first < stops.size() &&
             (stops[first].station != station || stops[first].departure < 0 || stops[first].departure % 1440 != d.minute)) {
        ++first;
      }
      if (d.stop != first) return "departure with a wrong boarding stop";
    }
  }
  for (const auto& entry : pending) {
    if (entry.second != 0) return "stop without its departure";
  }
  return "";
}
