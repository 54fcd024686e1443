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

// A stop of a dated line can be left where it has an arrival; one of an every-day line where it
// has any time (a departure stands in for a missing arrival).
uint32_t PositionCode(const Stop& stop, bool everyDay) {
  uint32_t flags = 0;
  if (stop.departure >= 0) flags |= CDatedPatterns::kBoardable;
  if (stop.arrival >= 0 || (everyDay && stop.departure >= 0)) flags |= CDatedPatterns::kLeavable;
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

// A place found, with its station and its pattern's service.
struct FoundPlace {
  int32_t station;
  int32_t service;
  CDatedPatterns::Place place;
};

// Fills a station index and its places, by station, then by service; with `groups`, also the
// groups of each station's places of one service.
void FillPlaces(size_t stationCount, std::vector<FoundPlace>& places, std::vector<uint32_t>& start,
                std::vector<CDatedPatterns::Place>& out, std::vector<uint32_t>* groupStart = nullptr,
                std::vector<CDatedPatterns::PlaceGroup>* groups = nullptr) {
  std::stable_sort(places.begin(), places.end(), [](const FoundPlace& a, const FoundPlace& b) {
    return a.station != b.station ? a.station < b.station : a.service < b.service;
  });
  start.assign(stationCount + 1, 0);
  for (const FoundPlace& found : places) ++start[static_cast<size_t>(found.station) + 1];
  std::partial_sum(start.begin(), start.end(), start.begin());
  out.clear();
  out.reserve(places.size());
  for (const FoundPlace& found : places) out.push_back(found.place);
  if (groups == nullptr) return;
  groupStart->assign(stationCount + 1, 0);
  groups->clear();
  for (size_t k = 0; k < places.size(); ++k) {
    if (k + 1 < places.size() && places[k + 1].station == places[k].station && places[k + 1].service == places[k].service) {
      continue;
    }
    groups->push_back({places[k].service, static_cast<uint32_t>(k + 1)});
    ++(*groupStart)[static_cast<size_t>(places[k].station) + 1];
  }
  std::partial_sum(groupStart->begin(), groupStart->end(), groupStart->begin());
}

}  // namespace

void CDatedPatterns::Build(const CTimetable& timetable, const std::vector<std::vector<Stop>>* unwrapped) {
  *this = CDatedPatterns();
  const CCalendar& calendar = timetable.m_calendar;
  const bool everyDay = unwrapped != nullptr;
  // The times a run keeps; where it can be boarded and left is read from the line itself.
  const auto stopsOf = [&](int32_t line) -> const std::vector<Stop>& {
    return everyDay ? (*unwrapped)[static_cast<size_t>(line)] : timetable.m_lines[static_cast<size_t>(line)].stops;
  };
  const auto codeOf = [&](int32_t line, uint32_t position) {
    return PositionCode(timetable.m_lines[static_cast<size_t>(line)].stops[position], everyDay);
  };
  for (const ZoneDays& zone : calendar.zones) {
    for (size_t d = 1; d < zone.reference.size(); ++d) {
      shortestDay = std::min(shortestDay, zone.reference[d] - zone.reference[d - 1]);
    }
  }

  // Lines of one service with the same stations and flags in the same order form a group.
  std::unordered_map<std::string, std::vector<int32_t>> groups;
  std::vector<std::string> order;  // the groups in the order of their first line, for a stable build
  for (size_t line = 0; line < timetable.m_lines.size(); ++line) {
    const std::vector<Stop>& lineStops = stopsOf(static_cast<int32_t>(line));
    if (lineStops.size() < 2) continue;
    const int32_t service = calendar.lineService[line];
    std::string key(reinterpret_cast<const char*>(&service), sizeof service);
    for (uint32_t position = 0; position < lineStops.size(); ++position) {
      const uint32_t code = codeOf(static_cast<int32_t>(line), position);
      key.append(reinterpret_cast<const char*>(&code), sizeof code);
      const Stop& stop = lineStops[position];
      latestTime = std::max(latestTime, std::max(DepartureOf(stop), ArrivalOf(stop)));
    }
    auto [found, added] = groups.try_emplace(std::move(key));
    if (added) order.push_back(found->first);
    found->second.push_back(static_cast<int32_t>(line));
  }

  std::vector<FoundPlace> boardPlacesFound;
  std::vector<FoundPlace> leavePlacesFound;
  for (const std::string& key : order) {
    std::vector<int32_t>& lines = groups[key];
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
      pattern.firstTime = arrivals.size();
      pattern.service = calendar.lineService[static_cast<size_t>(runs.front())];
      pattern.zone = calendar.services[static_cast<size_t>(pattern.service)].zone;
      const auto index = static_cast<uint32_t>(patterns.size());
      for (uint32_t i = 0; i < pattern.positionCount; ++i) {
        const uint32_t code = codeOf(runs.front(), i);
        stops.push_back(code);
        if (code & kBoardable) boardPlacesFound.push_back({first[i].station, pattern.service, {index, i}});
        if (code & kLeavable) leavePlacesFound.push_back({first[i].station, pattern.service, {index, i}});
      }
      runLines.insert(runLines.end(), runs.begin(), runs.end());
      const size_t timeCount = static_cast<size_t>(pattern.positionCount) * runs.size();
      arrivals.resize(arrivals.size() + timeCount);
      departures.resize(departures.size() + timeCount);
      for (uint32_t i = 0; i < pattern.positionCount; ++i) {
        for (size_t r = 0; r < runs.size(); ++r) {
          const Stop& stop = stopsOf(runs[r])[i];
          arrivals[pattern.firstTime + r * pattern.positionCount + i] = static_cast<int16_t>(ArrivalOf(stop));
          departures[pattern.firstTime + i * runs.size() + r] = static_cast<int16_t>(DepartureOf(stop));
        }
      }
      for (uint32_t i = 0; i < pattern.positionCount; ++i) {
        bool noDwell = true;
        for (uint32_t r = 0; r < pattern.runCount && noDwell; ++r) noDwell = Arrival(pattern, i, r) == Departure(pattern, i, r);
        if (noDwell) stops[pattern.firstPosition + i] |= kNoDwell;
      }
      pattern.earliest = INT32_MAX;
      pattern.latest = INT32_MIN;
      for (uint32_t i = 0; i < pattern.positionCount; ++i) {
        spans.push_back({Departure(pattern, i, 0), Departure(pattern, i, pattern.runCount - 1)});
        pattern.earliest = std::min<int32_t>(pattern.earliest, Departure(pattern, i, 0));
        pattern.latest = std::max<int32_t>(pattern.latest, Arrival(pattern, i, pattern.runCount - 1));
      }
      patterns.push_back(pattern);
    }
  }
  FillPlaces(timetable.m_stations.size(), boardPlacesFound, boardStart, boardPlaces, &boardGroupStart, &boardGroups);
  FillPlaces(timetable.m_stations.size(), leavePlacesFound, leaveStart, leavePlaces);

  const size_t stationCount = timetable.m_stations.size();
  const Transfers& transfers = timetable.m_transfers;
  BuildSteps(stationCount, transfers);
  BuildNetworks(stationCount);
  walkInStart.assign(stationCount + 1, 0);
  if (transfers.walkStart.size() == stationCount + 1) {
    for (const Walk& walk : transfers.walks) ++walkInStart[static_cast<size_t>(walk.to) + 1];
    std::partial_sum(walkInStart.begin(), walkInStart.end(), walkInStart.begin());
    walksIn.resize(transfers.walks.size());
    std::vector<uint32_t> next(walkInStart.begin(), walkInStart.end() - 1);
    for (size_t from = 0; from < stationCount; ++from) {
      for (uint32_t w = transfers.walkStart[from]; w < transfers.walkStart[from + 1]; ++w) {
        const Walk& walk = transfers.walks[w];
        walksIn[next[static_cast<size_t>(walk.to)]++] = {static_cast<int32_t>(from), walk.minutes};
      }
    }
  }
}

void CDatedPatterns::BuildSteps(size_t stationCount, const Transfers& transfers) {
  // (from, to) -> fewest minutes, over every pair of following positions of every pattern, and
  // every walk.
  std::unordered_map<uint64_t, int32_t> fewest;
  const auto offer = [&](int32_t from, int32_t to, int32_t minutes) {
    const uint64_t key = static_cast<uint64_t>(from) << 32 | static_cast<uint32_t>(to);
    auto [found, added] = fewest.try_emplace(key, minutes);
    if (!added) found->second = std::min(found->second, minutes);
  };
  for (const Pattern& pattern : patterns) {
    for (uint32_t i = 0; i + 1 < pattern.positionCount; ++i) {
      int32_t least = INT32_MAX;
      for (uint32_t r = 0; r < pattern.runCount; ++r) {
        least = std::min<int32_t>(least, Arrival(pattern, i + 1, r) - Departure(pattern, i, r));
      }
      offer(Station(pattern, i), Station(pattern, i + 1), std::max(least, 0));
    }
  }
  if (transfers.walkStart.size() == stationCount + 1) {
    for (size_t from = 0; from < stationCount; ++from) {
      for (uint32_t w = transfers.walkStart[from]; w < transfers.walkStart[from + 1]; ++w) {
        offer(static_cast<int32_t>(from), transfers.walks[w].to, transfers.walks[w].minutes);
      }
    }
  }
  std::vector<std::pair<uint64_t, int32_t>> sorted(fewest.begin(), fewest.end());
  fewest = {};
  std::sort(sorted.begin(), sorted.end());  // by the station they leave, then the one they reach
  std::vector<uint32_t> outStart(stationCount + 1, 0);
  for (const auto& [key, minutes] : sorted) ++outStart[(key >> 32) + 1];
  std::partial_sum(outStart.begin(), outStart.end(), outStart.begin());
  const auto reached = [&](size_t k) { return static_cast<size_t>(sorted[k].first & 0xFFFFFFFFu); };

  // Leave out a -> b where some a -> c -> b, both of at least a minute, takes no longer: each of
  // those is shorter than a -> b, so what leaves out a step never depends on that step itself.
  std::vector<int32_t> twoSteps(stationCount, INT32_MAX);
  std::vector<char> kept(sorted.size(), 1);
  for (size_t a = 0; a < stationCount; ++a) {
    for (uint32_t k = outStart[a]; k < outStart[a + 1]; ++k) {
      if (sorted[k].second < 1) continue;
      const size_t c = reached(k);
      for (uint32_t j = outStart[c]; j < outStart[c + 1]; ++j) {
        if (sorted[j].second < 1 || reached(j) == a) continue;
        int32_t& least = twoSteps[reached(j)];
        least = std::min(least, sorted[k].second + sorted[j].second);
      }
    }
    for (uint32_t k = outStart[a]; k < outStart[a + 1]; ++k) kept[k] = twoSteps[reached(k)] > sorted[k].second;
    for (uint32_t k = outStart[a]; k < outStart[a + 1]; ++k) {
      const size_t c = reached(k);
      for (uint32_t j = outStart[c]; j < outStart[c + 1]; ++j) twoSteps[reached(j)] = INT32_MAX;
    }
  }

  // Gathered by the station they reach.
  stepStart.assign(stationCount + 1, 0);
  for (size_t k = 0; k < sorted.size(); ++k) {
    if (kept[k]) ++stepStart[reached(k) + 1];
  }
  std::partial_sum(stepStart.begin(), stepStart.end(), stepStart.begin());
  steps.assign(stepStart.back(), Walk{});
  std::vector<uint32_t> next(stepStart.begin(), stepStart.end() - 1);
  for (size_t k = 0; k < sorted.size(); ++k) {
    if (kept[k]) steps[next[reached(k)]++] = {static_cast<int32_t>(sorted[k].first >> 32), sorted[k].second};
  }
}

void CDatedPatterns::BuildNetworks(size_t stationCount) {
  // Union by the lower root; every step (a hop of a ride or a walk) joins its two stations.
  network.resize(stationCount);
  std::iota(network.begin(), network.end(), 0);
  const auto root = [&](int32_t station) {
    while (network[static_cast<size_t>(station)] != station) {
      station = network[static_cast<size_t>(station)] = network[static_cast<size_t>(network[static_cast<size_t>(station)])];
    }
    return station;
  };
  for (size_t station = 0; station < stationCount; ++station) {
    for (uint32_t k = stepStart[station]; k < stepStart[station + 1]; ++k) {
      const int32_t a = root(static_cast<int32_t>(station));
      const int32_t b = root(steps[k].to);
      if (a != b) network[static_cast<size_t>(std::max(a, b))] = std::min(a, b);
    }
  }
  for (size_t station = 0; station < stationCount; ++station) network[station] = root(static_cast<int32_t>(station));
}
