// gtfs/convert_feed.cpp
//
// The conversion, in order: the calendar decides which services run on the day; stops, routes
// and trips are read whole; stop_times.txt is checked row by row and the rows of running trips
// are kept; each running trip becomes a pattern of stations with times (stops where the vehicle
// neither picks up nor drops off left out, consecutive stops at one station merged);
// frequencies.txt turns a pattern into several runs; runs are numbered per route by first
// departure; the file is written.
#include "gtfs/convert_feed.h"

#include <algorithm>
#include <map>
#include <new>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "gtfs/csv_reader.h"
#include "gtfs/dates_times.h"
#include "gtfs/feed_error.h"
#include "gtfs/feed_fields.h"
#include "gtfs/feed_files.h"
#include "gtfs/routes_trips.h"
#include "gtfs/say.h"
#include "gtfs/service_calendar.h"
#include "gtfs/stations.h"
#include "gtfs/stop_times.h"
#include "gtfs/text_converter.h"
#include "gtfs/texts.h"

namespace gtfs {

namespace {

struct PatternStop {
  int32_t station;  // the stop that stands for its station (group)
  int32_t arrival;  // seconds
  int32_t departure;
  bool noPickup;    // of the stop's last row: no boarding at its departure
  bool noDropOff;   // of the stop's first row: no alighting at its arrival
};

struct Pattern {
  size_t begin = 0;
  size_t end = 0;
  int32_t base = 0;  // departure of the trip's first row: frequencies count from it
  bool backward = false;  // left out: a time lower than the one before it
};

// The running trips' stations and times; a trip's pattern is a range of `stops`.
struct Patterns {
  std::vector<Pattern> ofTrip;
  std::vector<PatternStop> stops;
};

struct Run {
  int32_t trip;
  int32_t offset;  // seconds added to the pattern's times
  int32_t firstDeparture;
  int32_t nameRank;  // position of the route's name among the names of the file
};

void AppendTime(std::string& out, const char* attribute, int32_t seconds) {
  const int32_t minutes = seconds / 60;  // seconds are never negative: floor
  const int32_t hour = minutes / 60 % 24;
  const int32_t minute = minutes % 60;
  out += attribute;
  out += "=\"";
  if (hour >= 10) out += static_cast<char>('0' + hour / 10);
  out += static_cast<char>('0' + hour % 10);
  out += ':';
  out += static_cast<char>('0' + minute / 10);
  out += static_cast<char>('0' + minute % 10);
  out += '"';
}

// The station of every stop: its topmost parent, or the group of stations that transfers join.
std::vector<int32_t> StationOfEachStop(const CFeedFiles& files, const Stops& stops, bool joinTransfers) {
  std::vector<int32_t> stationOf(stops.records.size());
  const std::vector<int32_t> group = joinTransfers ? JoinStations(files, stops) : std::vector<int32_t>();
  for (size_t stop = 0; stop < stops.records.size(); ++stop) {
    const int32_t station = stops.records[stop].station;
    stationOf[stop] = joinTransfers ? group[station] : station;
  }
  return stationOf;
}

// Reads stop_times.txt and makes the pattern of every running trip: its stops at stations,
// passing stops left out unless kept, consecutive stops at one station merged.
Patterns BuildPatterns(const CFeedFiles& files, const Trips& trips, const Stops& stops,
                       const std::vector<int32_t>& stationOf, bool keepPassing) {
  Patterns result;
  std::vector<Pattern>& patterns = result.ofTrip;
  std::vector<PatternStop>& patternStops = result.stops;
  patterns.resize(trips.records.size());
  {
    const std::string content = ReadRequiredFile(files, "stop_times.txt");
    CCsvReader reader("stop_times.txt", content);
    std::vector<TripRows> rowsOfTrip;
    std::vector<StopTimeRow> rows = ReadStopTimes(reader, trips, stops, rowsOfTrip);
    patternStops.reserve(rows.size());
    for (size_t trip = 0; trip < trips.records.size(); ++trip) {
      const size_t count = rowsOfTrip[trip].count;
      if (count == 0) continue;
      StopTimeRow* tripRows = rows.data() + rowsOfTrip[trip].begin;
      FillTimes(tripRows, count, reader);
      bool backward = false;
      for (size_t i = 0; i < count && !backward; ++i) {
        backward = tripRows[i].departure < tripRows[i].arrival ||
                   (i > 0 && tripRows[i].arrival < tripRows[i - 1].departure);
      }
      Pattern& pattern = patterns[trip];
      if (backward) {
        pattern.backward = true;
        continue;
      }
      pattern.base = tripRows[0].departure;
      pattern.begin = patternStops.size();
      for (size_t i = 0; i < count; ++i) {
        const StopTimeRow& row = tripRows[i];
        if (row.Passing() && !keepPassing) continue;
        const int32_t station = stationOf[row.stop];
        if (patternStops.size() > pattern.begin && patternStops.back().station == station) {
          patternStops.back().departure = row.departure;  // one stop: first arrival, last departure
          patternStops.back().noPickup = row.noPickup;
        } else {
          patternStops.push_back({station, row.arrival, row.departure, row.noPickup, row.noDropOff});
        }
      }
      pattern.end = patternStops.size();
    }
  }
  return result;
}

// One run per running trip, or one per departure of its frequencies; runs left out are counted.
std::vector<Run> CollectRuns(const Trips& trips, const Patterns& patterns,
                             const std::vector<std::vector<int32_t>>& frequencyStarts, ConvertReport& report) {
  std::vector<Run> runs;
  for (size_t trip = 0; trip < trips.records.size(); ++trip) {
    if (!trips.records[trip].active) continue;
    const Pattern& pattern = patterns.ofTrip[trip];
    const size_t runCount = frequencyStarts[trip].empty() ? 1 : frequencyStarts[trip].size();
    if (pattern.backward) {
      if (report.backwardRuns == 0) report.backwardExample = trips.records[trip].id;
      report.backwardRuns += static_cast<int64_t>(runCount);
      continue;
    }
    if (pattern.end - pattern.begin < 2) {  // no stop times, or one station left
      report.shortRuns += static_cast<int64_t>(runCount);
      continue;
    }
    const auto offsets = frequencyStarts[trip].empty() ? std::vector<int32_t>{0} : frequencyStarts[trip];
    for (const int32_t start : offsets) {
      const int32_t offset = frequencyStarts[trip].empty() ? 0 : start - pattern.base;
      runs.push_back({static_cast<int32_t>(trip), offset, patterns.stops[pattern.begin].departure + offset, 0});
    }
  }
  return runs;
}

// Route names: the short name, else the long name, else the id. Routes of one name are
// numbered together, so every line name stays unique. Sorts `runs` by route name and first
// departure (then trip_id) and returns the names in that order; each run's nameRank points in.
std::vector<std::string> NameRoutes(const Routes& routes, const Trips& trips, std::vector<Run>& runs,
                                    CTextConverter& converter) {
  std::vector<char> routeHasRuns(routes.records.size(), 0);
  for (const Run& run : runs) routeHasRuns[trips.records[run.trip].route] = 1;
  std::vector<std::string> routeNames(routes.records.size());
  std::map<std::string, int32_t> nameRanks;
  for (size_t route = 0; route < routes.records.size(); ++route) {
    if (!routeHasRuns[route]) continue;
    const RouteRecord& record = routes.records[route];
    std::string name = converter.Convert(record.shortName);
    if (name.empty()) name = converter.Convert(record.longName);
    if (name.empty()) name = converter.Convert(record.id);
    routeNames[route] = name;
    nameRanks.emplace(name, 0);
  }
  std::vector<std::string> rankedNames;
  for (auto& [name, rank] : nameRanks) {
    rank = static_cast<int32_t>(rankedNames.size());
    rankedNames.push_back(name);
  }
  for (Run& run : runs) run.nameRank = nameRanks[routeNames[trips.records[run.trip].route]];
  std::sort(runs.begin(), runs.end(), [&](const Run& a, const Run& b) {
    if (a.nameRank != b.nameRank) return a.nameRank < b.nameRank;
    if (a.firstDeparture != b.firstDeparture) return a.firstDeparture < b.firstDeparture;
    if (a.trip != b.trip) return trips.records[a.trip].id < trips.records[b.trip].id;
    return a.offset < b.offset;
  });
  return rankedNames;
}

// Station names: the names of a station's stops (several when transfers joined stations), each
// once, in the order of stops.txt; names shared by stations get " [stop_id]". Only stations
// marked `used` get a name.
std::vector<std::string> NameStations(const Stops& stops, const std::vector<int32_t>& stationOf,
                                      const std::vector<char>& used, CTextConverter& converter) {
  std::vector<std::vector<std::string>> stationParts(stops.records.size());
  for (size_t stop = 0; stop < stops.records.size(); ++stop) {
    if (stops.records[stop].station != static_cast<int32_t>(stop)) continue;  // not a station
    const auto station = static_cast<size_t>(stationOf[stop]);
    if (!used[station]) continue;
    std::string name = converter.Convert(stops.records[stop].name);
    if (name.empty()) name = converter.Convert(stops.records[stop].id);
    std::vector<std::string>& parts = stationParts[station];
    if (std::find(parts.begin(), parts.end(), name) == parts.end()) parts.push_back(std::move(name));
  }
  std::vector<std::string> stationNames(stops.records.size());
  for (size_t station = 0; station < stops.records.size(); ++station) {
    for (const std::string& part : stationParts[station]) {
      if (stationNames[station].empty()) {
        stationNames[station] = part;
      } else if (stationNames[station].size() + part.size() < kMaxNameBytes) {
        stationNames[station] += " / " + part;
      }
    }
  }
  MakeNamesUnique(stationNames, used, [&](size_t station) { return converter.Convert(stops.records[station].id); });
  return stationNames;
}

// The timetable file: the runs in their order, each "<route name>/<number>" with the number as
// wide as the route's count needs (three digits at least).
std::string WriteTimetable(const std::vector<Run>& runs, const std::vector<std::string>& rankedNames,
                           const Trips& trips, const Patterns& patterns,
                           const std::vector<std::string>& stationNames, CTextConverter& converter,
                           ConvertReport& report) {
  std::string out;
  out.reserve(patterns.stops.size() * 64 + runs.size() * 64 + 128);
  out += "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n<JizdniRady>\n";
  std::vector<std::string> headsigns(trips.records.size());
  std::vector<char> headsignDone(trips.records.size(), 0);
  int32_t rank = -1;
  int32_t number = 0;
  int width = 3;
  for (size_t runIndex = 0; runIndex < runs.size(); ++runIndex) {
    const Run& run = runs[runIndex];
    if (run.nameRank != rank) {
      rank = run.nameRank;
      number = 0;
      size_t count = runIndex;
      while (count < runs.size() && runs[count].nameRank == rank) ++count;
      width = std::max<int>(3, static_cast<int>(std::to_string(count - runIndex).size()));
    }
    const std::string numberText = std::to_string(++number);
    out += "  <Linka cislo=\"";
    out += rankedNames[rank];
    out += '/';
    out.append(static_cast<size_t>(width) - std::min<size_t>(width, numberText.size()), '0');
    out += numberText;
    out += "\">\n";
    if (!headsignDone[run.trip]) {
      headsigns[run.trip] = converter.Convert(trips.records[run.trip].headsign);
      headsignDone[run.trip] = 1;
    }
    if (!headsigns[run.trip].empty()) {
      out += "    <Poznamka>";
      out += headsigns[run.trip];
      out += "</Poznamka>\n";
    }
    const Pattern& pattern = patterns.ofTrip[run.trip];
    for (size_t i = pattern.begin; i < pattern.end; ++i) {
      const PatternStop& stop = patterns.stops[i];
      out += "    <Stanice";
      if (i != pattern.begin) {
        out += ' ';
        AppendTime(out, "prijezd", stop.arrival + run.offset);
      }
      // A stop on the way where no one may board has its arrival only: the file offers no
      // departure there. No alighting cannot be said in the file: it is counted for a warning.
      if (i + 1 != pattern.end && !(stop.noPickup && i != pattern.begin)) {
        out += ' ';
        AppendTime(out, "odjezd", stop.departure + run.offset);
      }
      if (i != pattern.begin && stop.noDropOff) ++report.noDropOffStops;
      out += '>';
      out += stationNames[stop.station];
      out += "</Stanice>\n";
    }
    out += "  </Linka>\n";
    report.stopLines += static_cast<int64_t>(pattern.end - pattern.begin);
  }
  out += "</JizdniRady>\n";
  return out;
}

std::string Convert(const ConvertOptions& options, ConvertReport& report) {
  const CFeedFiles files(options.feedPath);
  const Calendar calendar = ReadCalendar(files, options.serviceDate);
  const Stops stops = ReadStops(files);
  const Routes routes = ReadRoutes(files, report);
  const Trips trips = ReadTrips(files, routes, calendar);
  const std::vector<int32_t> stationOf = StationOfEachStop(files, stops, options.joinTransfers);
  const Patterns patterns = BuildPatterns(files, trips, stops, stationOf, options.keepPassing);
  std::vector<Run> runs = CollectRuns(trips, patterns, ReadFrequencies(files, trips), report);
  // Nothing runs on a day within the feed's dates (a holiday when all services are removed): an
  // empty timetable is the truth of the day, and a nightly import goes on.
  report.nothingRuns = runs.empty();

  CTextConverter converter;
  const std::vector<std::string> routeNames = NameRoutes(routes, trips, runs, converter);
  std::vector<char> used(stops.records.size(), 0);
  for (const Run& run : runs) {
    const Pattern& pattern = patterns.ofTrip[run.trip];
    for (size_t i = pattern.begin; i < pattern.end; ++i) used[patterns.stops[i].station] = 1;
  }
  const std::vector<std::string> stationNames = NameStations(stops, stationOf, used, converter);
  std::string out = WriteTimetable(runs, routeNames, trips, patterns, stationNames, converter, report);

  report.runs = static_cast<int64_t>(runs.size());
  report.stations = static_cast<int64_t>(std::count(used.begin(), used.end(), 1));
  report.lossyTexts = converter.LossyCount();
  report.lossyExample = converter.Example();
  report.cutTexts = converter.CutCount();
  report.cutExample = converter.CutExample();
  return out;
}

}  // namespace

std::string ConvertFeed(const ConvertOptions& options, std::string& timetable, ConvertReport& report) {
  timetable.clear();
  report = ConvertReport();
  try {
    timetable = Convert(options, report);
    return {};
  } catch (const CFeedError& error) {
    return error.what();
  } catch (const std::bad_alloc&) {
    return Say(gtfs_texts::kOutOfMemory);
  }
}

}  // namespace gtfs

