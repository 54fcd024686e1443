// timetable/store_builder.cpp
#include "timetable/store_builder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "timetable/helper_thread.h"
#include "timetable/minutes.h"

namespace {

// The most rides of a connection the search makes (search/find_connection.h: kMaxRides).
constexpr int32_t kEveryDayRides = 11;
// From this many departures on, half the stations get theirs on a helper thread.
constexpr size_t kParallelDeparturesFrom = 100000;
// Stations with this many departures or more are sorted by radix, fewer by insertion.
constexpr size_t kRadixSortFrom = 32;

// The first eight bytes of a name as a number that orders as the bytes do. Names hold no NUL,
// so the zeros after a short name order it before every longer name it begins.
uint64_t OrderPrefix(const std::string& name) {
  unsigned char bytes[8] = {};
  std::memcpy(bytes, name.data(), std::min<size_t>(name.size(), 8));
  uint64_t prefix = 0;
  for (unsigned char byte : bytes) prefix = prefix << 8 | byte;
  return prefix;
}

// Sorts `names` (strcmp order), fills `index` to match and returns the new position of each
// provisional one.
std::vector<int32_t> SortNames(std::vector<std::string>& names, CNameIndex& index) {
  std::vector<std::pair<uint64_t, int32_t>> order(names.size());
  for (size_t i = 0; i < names.size(); ++i) order[i] = {OrderPrefix(names[i]), static_cast<int32_t>(i)};
  std::sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return names[a.second] < names[b.second];
  });
  std::vector<int32_t> newPosition(names.size());
  std::vector<std::string> sorted(names.size());
  for (size_t i = 0; i < order.size(); ++i) {
    newPosition[order[i].second] = static_cast<int32_t>(i);
    sorted[i] = names[order[i].second];  // a copy: the piece readers' heaps are left empty
  }
  names = std::move(sorted);
  index.reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i) index.emplace(names[i], static_cast<int32_t>(i));
  return newPosition;
}

// Sorts one station's departures by minute, keeping the order of equal minutes (line order,
// then stop order, as they were made): by insertion when they are few, else by the low and then
// the high six bits of the minute, each pass stable.
// `scratch` holds at least as many departures.
void SortByMinute(std::vector<Departure>& departures, std::vector<Departure>& scratch) {
  if (departures.size() < kRadixSortFrom) {
    for (size_t i = 1; i < departures.size(); ++i) {
      const Departure moving = departures[i];
      size_t at = i;
      for (; at > 0 && departures[at - 1].minute > moving.minute; --at) departures[at] = departures[at - 1];
      departures[at] = moving;
    }
    return;
  }
  // Both digits' counts in one look at the departures.
  uint32_t low[65] = {}, high[65] = {};
  for (const Departure& departure : departures) {
    ++low[(departure.minute & 63) + 1];
    ++high[(departure.minute >> 6) + 1];
  }
  for (int digit = 0; digit < 64; ++digit) {
    low[digit + 1] += low[digit];
    high[digit + 1] += high[digit];
  }
  static_assert(kMinutesPerDay <= 64 * 64);
  for (const Departure& departure : departures) scratch[low[departure.minute & 63]++] = departure;
  for (size_t k = 0; k < departures.size(); ++k) departures[high[scratch[k].minute >> 6]++] = scratch[k];
}

// Makes the departures of the lines from `firstLine` to before `lastLine` in line order and stop
// order, writing each station's at `next[station]` onward in its (already sized) record.
// `seenInLine` and `firstStopInLine` are the caller's, sized by station, so that a helper thread
// allocates next to nothing.
void MakeDepartures(CTimetable& timetable, size_t firstLine, size_t lastLine, std::vector<uint32_t>& next,
                    std::vector<uint32_t>& seenInLine, std::vector<uint32_t>& firstStopInLine) {
  // The boarding stop is the first stop of the line at the same station leaving at the same
  // minute of day. A station met for the first time in a line is its own boarding stop; only a
  // station that a line calls at again needs the map of (station, minute) to first stop.
  std::unordered_map<uint64_t, uint32_t> firstStopAtMinute;
  for (size_t lineIndex = firstLine; lineIndex < lastLine; ++lineIndex) {
    const std::vector<Stop>& stops = timetable.m_lines[lineIndex].stops;
    if (!firstStopAtMinute.empty()) firstStopAtMinute.clear();
    for (size_t position = 0; position < stops.size(); ++position) {
      const Stop& stop = stops[position];
      if (stop.departure < 0) continue;
      const auto minute = static_cast<int16_t>(stop.departure % kMinutesPerDay);
      auto boarding = static_cast<uint32_t>(position);
      if (seenInLine[stop.station] != lineIndex) {
        seenInLine[stop.station] = static_cast<uint32_t>(lineIndex);
        firstStopInLine[stop.station] = boarding;
      } else {
        auto key = [&](uint32_t at) { return uint64_t(stop.station) << 16 | uint64_t(stops[at].departure % kMinutesPerDay); };
        const uint32_t firstStop = firstStopInLine[stop.station];
        firstStopAtMinute.emplace(key(firstStop), firstStop);
        boarding = firstStopAtMinute.emplace(key(boarding), boarding).first->second;
      }
      timetable.m_stations[stop.station].departures[next[stop.station]++] = {static_cast<int32_t>(lineIndex), minute,
                                                                               static_cast<uint16_t>(boarding)};
    }
  }
}

// One departure per stop that has a departure time, in the record of its station, sorted by
// minute. Every record gets its exact size first; the departures of the first half of the lines
// are made here and those of the second half on a helper, each at its own place in the records;
// then the stations are sorted, half of them on a helper (all of it here unless `mayUseHelper`).
void BuildDepartures(CTimetable& timetable, bool mayUseHelper) {
  const size_t stationCount = timetable.m_stationNames.size();
  const size_t lineCount = timetable.m_lines.size();
  size_t totalStops = 0;
  for (const LineRecord& line : timetable.m_lines) totalStops += line.stops.size();
  const size_t lineSplit = HalfWay(lineCount, totalStops, [&](size_t line) { return timetable.m_lines[line].stops.size(); });
  // Departures of each station from the first half of the lines, then from all of them.
  std::vector<uint32_t> firstHalf(stationCount), departureCount(stationCount);
  for (size_t line = 0; line < lineCount; ++line) {
    if (line == lineSplit) firstHalf = departureCount;
    for (const Stop& stop : timetable.m_lines[line].stops) departureCount[stop.station] += stop.departure >= 0;
  }
  if (lineSplit == lineCount) firstHalf = departureCount;
  timetable.m_stations.resize(stationCount);
  size_t total = 0;
  uint32_t most = 0;
  for (size_t station = 0; station < stationCount; ++station) {
    timetable.m_stations[station].departures.resize(departureCount[station]);
    total += departureCount[station];
    most = std::max(most, departureCount[station]);
  }
  const bool parallel = mayUseHelper && total >= kParallelDeparturesFrom;
  {
    std::vector<uint32_t> next(stationCount);  // the first half writes from the start
    std::vector<uint32_t> seen(stationCount, UINT32_MAX), helperSeen(stationCount, UINT32_MAX);
    std::vector<uint32_t> firstStop(stationCount), helperFirstStop(stationCount);
    RunInTwo(parallel, lineSplit, lineCount, [&](size_t first, size_t last) {
      if (first == 0) {
        MakeDepartures(timetable, first, last, next, seen, firstStop);
      } else {
        MakeDepartures(timetable, first, last, firstHalf, helperSeen, helperFirstStop);
      }
    });
  }
  const size_t stationSplit = HalfWay(stationCount, total, [&](size_t station) { return departureCount[station]; });
  std::vector<Departure> scratch(most), helperScratch(most);
  RunInTwo(parallel, stationSplit, stationCount, [&](size_t first, size_t last) {
    std::vector<Departure>& mine = first == 0 ? scratch : helperScratch;
    for (size_t station = first; station < last; ++station) SortByMinute(timetable.m_stations[station].departures, mine);
  });
}

// The times of an every-day timetable's lines as the search rides them: a time earlier than the
// one before it (an arrival earlier than the departure before, a departure earlier than that) is
// taken as a day later. A stop with no time keeps no time in the line, but here carries the time
// before it (the first ones, the first time), so that the times of every stop order the runs.
// Returns false when the times still go back somewhere (a line whose time falls by more than a
// day, or leaves a stop before it arrives there), or would pass what a stop can hold.
bool UnwrapEveryDayTimes(const std::vector<LineRecord>& lines, std::vector<std::vector<Stop>>& unwrapped) {
  unwrapped.resize(lines.size());
  for (size_t line = 0; line < lines.size(); ++line) {
    const std::vector<Stop>& stops = lines[line].stops;
    std::vector<Stop>& out = unwrapped[line];
    out.assign(stops.begin(), stops.end());
    int32_t shift = 0;    // the days added so far, in minutes
    int32_t last = -1;    // the raw time a later one is compared with; -1 before the first
    int32_t carried = -1;  // the latest unwrapped time so far
    for (Stop& stop : out) {
      if (stop.arrival < 0 && stop.departure < 0) continue;
      const int32_t arrival = stop.arrival >= 0 ? stop.arrival : stop.departure;
      if (last >= 0 && arrival < last) {
        shift += kMinutesPerDay;
        last = arrival;
      }
      const int32_t arrivalTime = arrival + shift;
      if (stop.departure >= 0 && last >= 0 && stop.departure < last) shift += kMinutesPerDay;
      const int32_t departureTime = stop.departure >= 0 ? stop.departure + shift : arrivalTime;
      last = stop.departure >= 0 ? stop.departure : arrival;
      // A time more than a day before the one before it still goes back: no run can keep it.
      if (departureTime > INT16_MAX || arrivalTime < carried || departureTime < arrivalTime) return false;
      if (stop.arrival >= 0) stop.arrival = static_cast<int16_t>(arrivalTime);
      if (stop.departure >= 0) stop.departure = static_cast<int16_t>(departureTime);
      if (carried < 0) {
        for (Stop& before : out) {
          if (&before == &stop) break;
          before.arrival = before.departure = static_cast<int16_t>(arrivalTime);
        }
      }
      carried = departureTime;
    }
    for (size_t k = 0; k < out.size(); ++k) {
      if (stops[k].arrival < 0 && stops[k].departure < 0 && carried >= 0 && k > 0) {
        const int32_t before = std::max(out[k - 1].arrival, out[k - 1].departure);
        out[k].arrival = out[k].departure = static_cast<int16_t>(before);
      }
    }
    if (carried < 0) {
      for (Stop& stop : out) stop.arrival = stop.departure = 0;
    }
  }
  return true;
}

// Makes an every-day timetable searchable by its days (calendar.h): one service on every day of
// the window, in UTC, and the route patterns of its unwrapped lines. The window starts as many
// days before the query's day as the longest line runs and ends after as many days as a
// connection of the most rides can take, each ride waiting up to a day and running as long as
// the longest line. A timetable whose times do not fit is left without days.
void BuildEveryDaySearch(CTimetable& store) {
  std::vector<std::vector<Stop>> unwrapped;
  if (!UnwrapEveryDayTimes(store.m_lines, unwrapped)) return;
  int32_t latest = 0;
  for (const std::vector<Stop>& stops : unwrapped) {
    for (const Stop& stop : stops) latest = std::max<int32_t>(latest, std::max(stop.arrival, stop.departure));
  }
  const int32_t lineDays = latest / kMinutesPerDay + 1;
  CCalendar& calendar = store.m_calendar;
  calendar.everyDay = true;
  calendar.firstDay = 0;
  calendar.queryDay = lineDays + 1;
  calendar.dayCount = calendar.queryDay + kEveryDayRides * (lineDays + 1) + 3;
  calendar.queryZone = 0;
  ZoneDays zone;
  for (int32_t day = 0; day < calendar.dayCount; ++day) zone.reference.push_back(day * kMinutesPerDay);
  calendar.zones = {std::move(zone)};
  ServiceDays everyDay{0, std::vector<uint64_t>((static_cast<size_t>(calendar.dayCount) + 63) / 64, ~uint64_t{0})};
  if (calendar.dayCount % 64 != 0) everyDay.days.back() = (uint64_t{1} << (calendar.dayCount % 64)) - 1;
  calendar.services = {std::move(everyDay)};
  calendar.lineService.assign(store.m_lines.size(), 0);
  store.m_datedPatterns.Build(store, &unwrapped);
}

}  // namespace

std::vector<int32_t> CStoreBuilder::AddStations(std::vector<std::string> names) {
  std::vector<int32_t> position = SortNames(names, m_store.m_stationIndex);
  m_store.m_stationNames = std::move(names);
  return position;
}

std::vector<int32_t> CStoreBuilder::AddLines(std::vector<std::string> names) {
  std::vector<int32_t> position = SortNames(names, m_store.m_lineIndex);
  m_store.m_lineNames = std::move(names);
  m_store.m_lines.resize(m_store.m_lineNames.size());
  return position;
}

void CStoreBuilder::SetDays(int32_t firstDay, int32_t dayCount) {
  m_store.m_calendar.firstDay = firstDay;
  m_store.m_calendar.dayCount = dayCount;
}

int32_t CStoreBuilder::AddZone(const CTimeZone& zone) {
  m_store.m_calendar.zones.push_back({zone, {}});
  return static_cast<int32_t>(m_store.m_calendar.zones.size() - 1);
}

int32_t CStoreBuilder::AddService(int32_t zone, const std::vector<int32_t>& days) {
  CCalendar& calendar = m_store.m_calendar;
  std::vector<uint64_t> bits((static_cast<size_t>(calendar.dayCount) + 63) / 64);
  for (const int32_t day : days) {
    if (day < calendar.firstDay || day > calendar.LastDay()) continue;
    const auto bit = static_cast<size_t>(day - calendar.firstDay);
    bits[bit / 64] |= uint64_t{1} << (bit % 64);
  }
  const auto [entry, added] = m_serviceOf.try_emplace({zone, bits}, static_cast<int32_t>(calendar.services.size()));
  if (added) calendar.services.push_back({zone, std::move(bits)});
  return entry->second;
}

void CStoreBuilder::ReserveRuns(size_t count) {
  m_store.m_lines.reserve(count);
  m_store.m_lineNames.reserve(count);
  m_store.m_calendar.lineService.reserve(count);
}

void CStoreBuilder::AddRun(std::string name, LineRecord run, int32_t service, int32_t trip,
                           const std::vector<uint8_t>& platforms) {
  std::vector<uint8_t>& runPlatforms = m_store.m_runStopPlatforms;
  m_store.m_runStopStart.push_back(static_cast<uint32_t>(runPlatforms.size()));
  if (platforms.size() == run.stops.size()) {
    runPlatforms.insert(runPlatforms.end(), platforms.begin(), platforms.end());
  } else {
    runPlatforms.insert(runPlatforms.end(), run.stops.size(), kUnknownPlatform);
  }
  m_store.m_lines.push_back(std::move(run));
  m_store.m_lineNames.push_back(std::move(name));
  m_store.m_calendar.lineService.push_back(service);
  m_store.m_runTrip.push_back(trip);
}

int32_t CStoreBuilder::AddAgency(std::string name) {
  m_store.m_agencyNames.push_back(std::move(name));
  return static_cast<int32_t>(m_store.m_agencyNames.size() - 1);
}

int32_t CStoreBuilder::AddRoute(RouteRecord route) {
  m_store.m_routes.push_back(std::move(route));
  return static_cast<int32_t>(m_store.m_routes.size() - 1);
}

int32_t CStoreBuilder::AddTrips(const std::vector<TripRecord>& trips, CTextTable texts) {
  const auto first = static_cast<int32_t>(m_store.m_trips.size());
  const auto table = static_cast<int32_t>(m_store.m_tripTexts.size());
  texts.ShrinkToFit();
  m_store.m_tripTexts.push_back(std::move(texts));
  for (TripRecord trip : trips) {
    trip.texts = table;
    m_store.m_trips.push_back(trip);
  }
  return first;
}

void CStoreBuilder::AddPlatform(int32_t station, std::string_view id, std::string_view platformCode,
                                double latitude, double longitude) {
  std::vector<uint32_t>& starts = m_store.m_stationPlatforms;
  const auto count = static_cast<uint32_t>(m_store.m_platforms.size());
  // Stations before this one without platforms start where this one does.
  while (starts.size() <= static_cast<size_t>(station)) starts.push_back(count);
  CTextTable& texts = m_store.m_stopTexts;
  m_store.m_platforms.push_back({texts.Add(id), texts.Add(platformCode), latitude, longitude});
}

void CStoreBuilder::SetPlace(int32_t station, StationPlace place) {
  std::vector<StationPlace>& places = m_store.m_stationPlaces;
  if (places.empty()) places.assign(m_store.m_stationNames.size(), StationPlace{NAN, NAN});
  places[static_cast<size_t>(station)] = place;
}

void CStoreBuilder::AddWalk(int32_t from, int32_t to, int32_t minutes) {
  m_walks.emplace_back(uint64_t(uint32_t(from)) << 32 | uint32_t(to), minutes);
}

void CStoreBuilder::AddChangeTime(int32_t station, int32_t minutes) {
  std::vector<int32_t>& changeMinutes = m_store.m_transfers.changeMinutes;
  if (changeMinutes.empty()) changeMinutes.assign(m_store.m_stationNames.size(), 0);
  int32_t& most = changeMinutes[static_cast<size_t>(station)];
  most = std::max(most, minutes);
}

void CStoreBuilder::AddStopId(std::string key, int32_t station, bool own) {
  if (own) {
    std::vector<std::string>& ids = m_store.m_stationIds;
    if (ids.empty()) ids.resize(m_store.m_stationNames.size());
    ids[static_cast<size_t>(station)] = key;
  }
  m_store.m_stopIdIndex.emplace(std::move(key), station);
}

CTimetable CStoreBuilder::Finish() {
  CTimetable& store = m_store;
  const size_t stationCount = store.m_stationNames.size();
  CCalendar& calendar = store.m_calendar;
  if (!calendar.Dated()) {
    // The departures and the search's view are made at once, the latter on a helper when the
    // timetable is large (the departures then make do without one of their own).
    store.m_stations.resize(stationCount);
    size_t totalStops = 0;
    for (const LineRecord& line : store.m_lines) totalStops += line.stops.size();
    if (totalStops < kParallelDeparturesFrom) {
      BuildDepartures(store, true);
      BuildEveryDaySearch(store);
    } else {
      CHelperThread helper([&store] { BuildEveryDaySearch(store); });
      BuildDepartures(store, false);
      helper.Join();
    }
    return std::move(store);
  }
  for (ZoneDays& zone : calendar.zones) {
    zone.reference.resize(static_cast<size_t>(calendar.dayCount));
    for (int32_t day = 0; day < calendar.dayCount; ++day) {
      zone.reference[day] = static_cast<int32_t>(zone.zone.UtcMinute(calendar.firstDay + day, 12 * 60) - 12 * 60);
    }
  }
  store.m_trips.shrink_to_fit();
  if (!store.m_platforms.empty()) {
    store.m_stationPlatforms.resize(stationCount + 1, static_cast<uint32_t>(store.m_platforms.size()));
  }
  store.m_stopTexts.ShrinkToFit();
  store.m_runStopPlatforms.shrink_to_fit();
  store.m_runStopStart.shrink_to_fit();
  Transfers& transfers = store.m_transfers;
  // Sorted by (from, to) and then minutes: the first of a pair is its fewest.
  std::sort(m_walks.begin(), m_walks.end());
  transfers.walkStart.assign(stationCount + 1, 0);
  transfers.walks.reserve(m_walks.size());
  for (size_t at = 0; at < m_walks.size(); ++at) {
    const auto [key, minutes] = m_walks[at];
    if (at > 0 && m_walks[at - 1].first == key) continue;
    ++transfers.walkStart[(key >> 32) + 1];
    transfers.walks.push_back({static_cast<int32_t>(key & 0xFFFFFFFFu), minutes});
  }
  m_walks = {};
  for (size_t station = 0; station < stationCount; ++station) transfers.walkStart[station + 1] += transfers.walkStart[station];
  if (transfers.changeMinutes.empty()) transfers.changeMinutes.assign(stationCount, 0);
  // A record per station but no departure lists: the search boards a dated timetable through its
  // route patterns, which hold every departure once already.
  store.m_stations.resize(stationCount);
  store.m_datedPatterns.Build(store);
  return std::move(store);
}
