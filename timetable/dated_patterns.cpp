// timetable/dated_patterns.cpp
#include "timetable/dated_patterns.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>

#include "timetable/timetable.h"

namespace {

// A line's time at a stop for ordering: where it has no departure its arrival stands in, and the
// other way round; a dated line has at least one of the two at every stop.
int32_t DepartureOf(const Stop& stop) { return stop.departure >= 0 ? stop.departure : stop.arrival; }
int32_t ArrivalOf(const Stop& stop) { return stop.arrival >= 0 ? stop.arrival : stop.departure; }

uint32_t PositionCode(const Stop& stop) {
  uint32_t flags = 0;
  if (stop.departure >= 0) flags |= CDatedPatterns::kBoardable;
  if (stop.arrival >= 0) flags |= CDatedPatterns::kLeavable;
  return static_cast<uint32_t>(stop.station) << CDatedPatterns::kFlagBits | flags;
}

// True when `later` neither leaves nor arrives anywhere before `earlier`, and stays within
// `spread` minutes of `first` everywhere.
bool FitsAfter(const std::vector<Stop>& earlier, const std::vector<Stop>& later, const std::vector<Stop>& first,
               int32_t spread) {
  for (size_t i = 0; i < later.size(); ++i) {
    if (DepartureOf(later[i]) < DepartureOf(earlier[i]) || ArrivalOf(later[i]) < ArrivalOf(earlier[i])) return false;
    if (DepartureOf(later[i]) - DepartureOf(first[i]) >= spread || ArrivalOf(later[i]) - ArrivalOf(first[i]) >= spread) {
      return false;
    }
  }
  return true;
}

void FillPlaces(size_t stationCount, std::vector<std::pair<int32_t, CDatedPatterns::Place>>& places,
                std::vector<uint32_t>& start, std::vector<CDatedPatterns::Place>& out) {
  std::stable_sort(places.begin(), places.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  start.assign(stationCount + 1, 0);
  for (const auto& [station, place] : places) ++start[static_cast<size_t>(station) + 1];
  std::partial_sum(start.begin(), start.end(), start.begin());
  out.clear();
  out.reserve(places.size());
  for (const auto& entry : places) out.push_back(entry.second);
}

}  // namespace

void CDatedPatterns::Build(const CTimetable& timetable) {
  *this = CDatedPatterns();
  const CCalendar& calendar = timetable.m_calendar;
  for (const ZoneDays& zone : calendar.zones) {
    for (size_t d = 1; d < zone.reference.size(); ++d) {
      shortestDay = std::min(shortestDay, zone.reference[d] - zone.reference[d - 1]);
    }
  }

  // Lines of one service with the same stations and flags in the same order form a group.
  std::unordered_map<std::string, std::vector<int32_t>> groups;
  std::vector<std::string> order;  // the groups in the order of their first line, for a stable build
  for (size_t line = 0; line < timetable.m_lines.size(); ++line) {
    const std::vector<Stop>& lineStops = timetable.m_lines[line].stops;
    if (lineStops.size() < 2) continue;
    const int32_t service = calendar.lineService[line];
    std::string key(reinterpret_cast<const char*>(&service), sizeof service);
    for (const Stop& stop : lineStops) {
      const uint32_t code = PositionCode(stop);
      key.append(reinterpret_cast<const char*>(&code), sizeof code);
      latestTime = std::max(latestTime, std::max(DepartureOf(stop), ArrivalOf(stop)));
    }
    auto [found, added] = groups.try_emplace(std::move(key));
    if (added) order.push_back(found->first);
    found->second.push_back(static_cast<int32_t>(line));
  }

  std::vector<std::pair<int32_t, Place>> boardPlacesFound;
  std::vector<std::pair<int32_t, Place>> leavePlacesFound;
  for (const std::string& key : order) {
    std::vector<int32_t>& lines = groups[key];
    const auto stopsOf = [&](int32_t line) -> const std::vector<Stop>& {
      return timetable.m_lines[static_cast<size_t>(line)].stops;
    };
    std::sort(lines.begin(), lines.end(), [&](int32_t a, int32_t b) {
      const std::vector<Stop>& x = stopsOf(a);
      const std::vector<Stop>& y = stopsOf(b);
      for (size_t i = 0; i < x.size(); ++i) {
        if (DepartureOf(x[i]) != DepartureOf(y[i])) return DepartureOf(x[i]) < DepartureOf(y[i]);
        if (ArrivalOf(x[i]) != ArrivalOf(y[i])) return ArrivalOf(x[i]) < ArrivalOf(y[i]);
      }
      return a < b;
    });
    // Each line joins the first pattern of the group it neither overtakes nor spreads too far.
    std::vector<std::vector<int32_t>> parts;
    for (const int32_t line : lines) {
      auto part = std::find_if(parts.begin(), parts.end(), [&](const std::vector<int32_t>& runs) {
        return FitsAfter(stopsOf(runs.back()), stopsOf(line), stopsOf(runs.front()), shortestDay);
      });
      if (part == parts.end()) {
        parts.emplace_back();
        part = parts.end() - 1;
      }
      part->push_back(line);
    }
    for (const std::vector<int32_t>& runs : parts) {
      const std::vector<Stop>& first = stopsOf(runs.front());
      Pattern pattern{};
      pattern.firstPosition = static_cast<uint32_t>(stops.size());
      pattern.positionCount = static_cast<uint32_t>(first.size());
      pattern.firstRun = static_cast<uint32_t>(runLines.size());
      pattern.runCount = static_cast<uint32_t>(runs.size());
      pattern.firstTime = runTimes.size();
      pattern.service = calendar.lineService[static_cast<size_t>(runs.front())];
      pattern.zone = calendar.services[static_cast<size_t>(pattern.service)].zone;
      const auto index = static_cast<uint32_t>(patterns.size());
      for (uint32_t i = 0; i < pattern.positionCount; ++i) {
        stops.push_back(PositionCode(first[i]));
        if (first[i].departure >= 0) boardPlacesFound.push_back({first[i].station, {index, i, pattern.service}});
        if (first[i].arrival >= 0) leavePlacesFound.push_back({first[i].station, {index, i, pattern.service}});
      }
      runLines.insert(runLines.end(), runs.begin(), runs.end());
      runTimes.resize(runTimes.size() + static_cast<size_t>(pattern.positionCount) * runs.size());
      for (uint32_t i = 0; i < pattern.positionCount; ++i) {
        for (size_t r = 0; r < runs.size(); ++r) {
          const Stop& stop = stopsOf(runs[r])[i];
          runTimes[pattern.firstTime + r * pattern.positionCount + i] = {static_cast<int16_t>(ArrivalOf(stop)),
                                                                          static_cast<int16_t>(DepartureOf(stop))};
        }
      }
      patterns.push_back(pattern);
    }
  }
  FillPlaces(timetable.m_stations.size(), boardPlacesFound, boardStart, boardPlaces);
  FillPlaces(timetable.m_stations.size(), leavePlacesFound, leaveStart, leavePlaces);

  const size_t stationCount = timetable.m_stations.size();
  BuildHops(stationCount);
  walkInStart.assign(stationCount + 1, 0);
  if (calendar.walkStart.size() == stationCount + 1) {
    for (const Walk& walk : calendar.walks) ++walkInStart[static_cast<size_t>(walk.to) + 1];
    std::partial_sum(walkInStart.begin(), walkInStart.end(), walkInStart.begin());
    walksIn.resize(calendar.walks.size());
    std::vector<uint32_t> next(walkInStart.begin(), walkInStart.end() - 1);
    for (size_t from = 0; from < stationCount; ++from) {
      for (uint32_t w = calendar.walkStart[from]; w < calendar.walkStart[from + 1]; ++w) {
        const Walk& walk = calendar.walks[w];
        walksIn[next[static_cast<size_t>(walk.to)]++] = {static_cast<int32_t>(from), walk.minutes};
      }
    }
  }
}

void CDatedPatterns::BuildHops(size_t stationCount) {
  // (to, from) -> fewest minutes, over every pair of following positions of every pattern.
  std::unordered_map<uint64_t, int32_t> fewest;
  for (const Pattern& pattern : patterns) {
    for (uint32_t i = 0; i + 1 < pattern.positionCount; ++i) {
      int32_t least = INT32_MAX;
      for (uint32_t r = 0; r < pattern.runCount; ++r) {
        const RunTime* times = RunTimes(pattern, r);
        least = std::min<int32_t>(least, times[i + 1].arrival - times[i].departure);
      }
      least = std::max(least, 0);
      const uint64_t key = static_cast<uint64_t>(Station(pattern, i + 1)) << 32 | static_cast<uint32_t>(Station(pattern, i));
      auto [found, added] = fewest.try_emplace(key, least);
      if (!added) found->second = std::min(found->second, least);
    }
  }
  std::vector<std::pair<uint64_t, int32_t>> sorted(fewest.begin(), fewest.end());
  std::sort(sorted.begin(), sorted.end());
  hopStart.assign(stationCount + 1, 0);
  hops.clear();
  hops.reserve(sorted.size());
  for (const auto& [key, minutes] : sorted) {
    ++hopStart[(key >> 32) + 1];
    hops.push_back({static_cast<int32_t>(key & 0xFFFFFFFFu), minutes});
  }
  std::partial_sum(hopStart.begin(), hopStart.end(), hopStart.begin());
}
