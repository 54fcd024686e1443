// timetable/gtfs_loader.cpp
//
// GTFS feeds into the store, with the reader that the importer kavolsek-gtfs uses. In order: each
// feed is read whole on its own (two at once when there are several): its services' days, its
// stops, routes and trips, and stop_times.txt, of which every trip with a day of service becomes
// one line per run (frequencies.txt expanded), at the stations it serves; transfers.txt gives its
// walks and change times. Then the feeds come together: stations named and sorted, lines moved to
// the builder, day sets and zones made, and nearby stops of different stations joined by walks.
// The builder makes the rest (store_builder.h).
#include "timetable/gtfs_loader.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "gtfs/csv_reader.h"
#include "gtfs/feed_error.h"
#include "gtfs/feed_fields.h"
#include "gtfs/feed_files.h"
#include "gtfs/feed_info.h"
#include "gtfs/routes_trips.h"
#include "gtfs/say.h"
#include "gtfs/service_calendar.h"
#include "gtfs/stations.h"
#include "gtfs/stop_times.h"
#include "gtfs/text_converter.h"
#include "gtfs/texts.h"
#include "text/cp1250.h"
#include "timetable/helper_thread.h"
#include "timetable/store_builder.h"
#include "timetable/texts.h"
#include "timetable/timetable.h"

namespace {

constexpr double kEarthRadiusMeters = 6371000.0;
constexpr double kPi = 3.14159265358979323846;
// Stop times are kept in 16 bits (Stop): a run whose minutes leave this range is left out.
constexpr int32_t kLatestMinute = INT16_MAX;

// A walk between two stations of one feed (local station indexes), or a pair that may not walk.
struct LocalWalk {
  int32_t from;
  int32_t to;
  int32_t minutes;
};

// A stop with coordinates, of a station that some line serves.
struct PlacedStop {
  double latitude;
  double longitude;
  int32_t station;  // local to its feed while the feed is read; global once the feeds come together
};

// A stop_id (Windows-1250) and the local station of its stop; `own` for the station's own stop.
struct LocalStopId {
  std::string id;
  int32_t station;
  bool own;
};

// A stop where runs call, of a local station: the station's own stop or one below it.
struct LocalPlatform {
  int32_t station;
  std::string id;  // Windows-1250
  std::string platformCode;
  double latitude;
  double longitude;
};

// A colour of routes.txt, six hex digits, as 0xRRGGBB; -1 for anything else.
int32_t ParseColor(std::string_view text) {
  if (text.size() != 6) return -1;
  int32_t color = 0;
  for (const char digit : text) {
    const int value = digit >= '0' && digit <= '9'   ? digit - '0'
                      : digit >= 'a' && digit <= 'f' ? digit - 'a' + 10
                      : digit >= 'A' && digit <= 'F' ? digit - 'A' + 10
                                                     : -1;
    if (value < 0) return -1;
    color = color * 16 + value;
  }
  return color;
}

// What one feed gives the store, with station indexes local to the feed.
struct FeedRecords {
  FeedSummary summary;
  std::string zoneWhere;                  // where agency_timezone stands, for an unknown zone
  std::vector<std::string> stationNames;  // per local station: Windows-1250
  std::vector<std::string> stationIds;    // its stop_id, Windows-1250, to make names unique
  std::vector<LocalStopId> stopIds;       // every stop of a local station, the station's own included
  std::vector<StationPlace> stationPlaces;       // per local station
  std::vector<LocalPlatform> platforms;          // in the order each station's were met
  std::vector<uint8_t> linePlatforms;            // per stop of each line in turn: its platform
  std::vector<std::string> agencyNames;   // in agency.txt's order
  std::vector<RouteRecord> routes;        // every route; its agency local to the feed
  // The trips of the lines, their routes local to the feed, their texts (Windows-1250) in one
  // table that the store takes over: not a heap block per text, which would stay resident among
  // the store's records once freed.
  std::vector<TripRecord> trips;
  CTextTable tripTexts;
  std::vector<int32_t> lineTrip;          // per line: into trips
  std::vector<PlacedStop> placedStops;
  std::vector<LineRecord> lines;
  std::vector<std::string> lineNames;
  std::vector<int32_t> lineService;          // per line: into serviceDays
  std::vector<std::vector<int32_t>> serviceDays;  // per service: day numbers, ascending
  std::vector<LocalWalk> walks;              // transfers.txt between different stations
  std::vector<LocalWalk> forbidden;          // transfer_type 3 (minutes unused)
  std::vector<int32_t> changeMinutes;        // per local station
};

// The feed's file or folder name, without the path ("gtfs-lirr.zip"; "feed" of "data/feed/").
std::string FeedName(const std::string& path) {
  std::filesystem::path name(path);
  if (name.filename().empty()) name = name.parent_path();
  return name.filename().string();
}

int32_t FloorDiv(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

double DistanceMeters(double latitude1, double longitude1, double latitude2, double longitude2) {
  const double toRadians = kPi / 180;
  const double dLatitude = (latitude2 - latitude1) * toRadians;
  const double dLongitude = (longitude2 - longitude1) * toRadians;
  const double a = std::sin(dLatitude / 2) * std::sin(dLatitude / 2) +
                   std::cos(latitude1 * toRadians) * std::cos(latitude2 * toRadians) *
                       std::sin(dLongitude / 2) * std::sin(dLongitude / 2);
  return 2 * kEarthRadiusMeters * std::asin(std::min(1.0, std::sqrt(a)));
}

int32_t WalkMinutes(double meters, double metersPerSecond) {
  return static_cast<int32_t>(std::ceil(meters / metersPerSecond / 60 - 1e-9));
}

// A stop on its way into a line: local station, times in seconds (-1: cannot alight, board).
struct TripStop {
  int32_t station;
  int32_t arrival;
  int32_t departure;
  uint8_t platform;  // its order among the platforms of its station, or kUnknownPlatform
};

// The largest memory of reading a feed, kept by a reading thread from feed to feed: fresh memory
// costs a page fault per page on first use, which is much of the time of reading.
struct FeedBuffers {
  std::string stopTimes;
  std::vector<gtfs::StopTimeRow> rows;
};

// Reads the feed at `path` whole. Throws gtfs::CFeedError for a broken feed, std::bad_alloc.
std::unique_ptr<FeedRecords> ReadFeed(const std::string& path, const GtfsOptions& options, FeedBuffers& buffers) {
  auto feed = std::make_unique<FeedRecords>();
  FeedSummary& summary = feed->summary;
  summary.name = FeedName(path);
  const gtfs::CFeedFiles files(path, options.unpackMegabytes);
  const gtfs::FeedInfo info = gtfs::ReadFeedInfo(files);
  summary.zoneName = info.zoneName;
  feed->zoneWhere = info.zoneWhere;

  // A trip is read when its service has a day at all.
  gtfs::Calendar calendar;
  std::vector<std::vector<int32_t>> serviceDays;
  {
    gtfs::Services services = gtfs::ReadServices(files);
    // Days are kept for a window of the feed's real service only, so that memory does not follow
    // the length of the ranges its rows claim.
    const gtfs::ServiceWindow window = gtfs::WindowOf(services);
    std::vector<std::string_view> ids(services.records.size());
    for (const auto& [id, service] : services.index) ids[static_cast<size_t>(service)] = id;
    constexpr size_t kNamedCuts = 5;
    std::vector<size_t> cut;
    for (size_t service = 0; service < services.records.size(); ++service) {
      bool outside = false;
      serviceDays.push_back(gtfs::DaysOf(services.records[service], window, outside));
      calendar.active.push_back(serviceDays.back().empty() ? 0 : 1);
      if (outside) cut.push_back(service);
    }
    if (!cut.empty()) {
      summary.windowFirstDay = window.firstDay;
      summary.windowLastDay = window.lastDay;
      summary.cutServiceCount = static_cast<int64_t>(cut.size());
      for (size_t k = 0; k < std::min(cut.size(), kNamedCuts); ++k) {
        summary.cutServices.push_back(gtfs::CTextConverter().Convert(ids[cut[k]]));
      }
    }
    calendar.serviceIndex = std::move(services.index);
  }
  const gtfs::Stops stops = gtfs::ReadStops(files);
  summary.stops = static_cast<int64_t>(stops.records.size());
  gtfs::ConvertReport ignored;  // unknown route types matter to the importer's operator only
  const gtfs::Routes routes = gtfs::ReadRoutes(files, ignored);
  const gtfs::Trips trips = gtfs::ReadTrips(files, routes, calendar);
  const std::vector<std::vector<int32_t>> frequencyStarts = gtfs::ReadFrequencies(files, trips);

  gtfs::CTextConverter converter;
  std::vector<int32_t> localStation(stops.records.size(), -1);  // per station stop
  // Per stop: its order among the platforms of its station that runs call at, numbered as met.
  std::vector<uint8_t> platformOf(stops.records.size(), kUnknownPlatform);
  std::vector<uint8_t> platformCount;  // per local station
  auto stationOf = [&](int32_t stop) {
    const int32_t station = stops.records[stop].station;
    int32_t& local = localStation[station];
    if (local < 0) {
      local = static_cast<int32_t>(feed->stationNames.size());
      const gtfs::StopRecord& record = stops.records[station];
      std::string name = converter.Convert(record.name);
      if (name.empty()) name = converter.Convert(record.id);
      if (name.empty()) name = "?";  // an id of blanks: a station still needs a name
      feed->stationNames.push_back(std::move(name));
      feed->stationIds.push_back(converter.Convert(record.id));
      feed->stationPlaces.push_back({record.latitude, record.longitude});
      platformCount.push_back(0);
    }
    return local;
  };
  std::vector<std::string> routeNames(routes.records.size());
  std::vector<int32_t> usedService(serviceDays.size(), -1);
  // Headsigns and short names, which many trips share, once in the trips' texts.
  std::unordered_map<std::string, uint32_t> sharedTexts;
  const auto sharedText = [&](const std::string& text) {
    const auto [entry, added] = sharedTexts.try_emplace(text, 0);
    if (added) entry->second = feed->tripTexts.Add(text);
    return entry->second;
  };
  for (const gtfs::FeedInfo::Agency& agency : info.agencies) feed->agencyNames.push_back(converter.Convert(agency.name));
  for (const gtfs::RouteRecord& route : routes.records) {
    int32_t agency = route.agencyId.empty() && !info.agencies.empty() ? 0 : -1;
    for (size_t k = 0; k < info.agencies.size() && agency < 0; ++k) {
      if (info.agencies[k].id == route.agencyId) agency = static_cast<int32_t>(k);
    }
    feed->routes.push_back({converter.Convert(route.id), converter.Convert(route.shortName),
                            converter.Convert(route.longName), agency, route.type, ParseColor(route.color),
                            ParseColor(route.textColor)});
  }

  {
    if (!files.ReadInto("stop_times.txt", buffers.stopTimes)) {
      throw gtfs::CFeedError("stop_times.txt: " + gtfs::Say(gtfs_texts::kMissingFile));
    }
    gtfs::CCsvReader reader("stop_times.txt", buffers.stopTimes);
    std::vector<gtfs::TripRows> rowsOfTrip;
    std::vector<gtfs::StopTimeRow>& rows = buffers.rows;
    gtfs::ReadStopTimes(reader, trips, stops, rowsOfTrip, rows);
    feed->lines.reserve(trips.records.size());
    std::vector<TripStop> tripStops;
    for (size_t trip = 0; trip < trips.records.size(); ++trip) {
      const gtfs::TripRecord& record = trips.records[trip];
      if (!record.active) continue;
      const std::vector<int32_t>& starts = frequencyStarts[trip];
      const int64_t runCount = starts.empty() ? 1 : static_cast<int64_t>(starts.size());
      const size_t count = rowsOfTrip[trip].count;
      if (count == 0) {
        summary.leftOutRuns += runCount;
        continue;
      }
      gtfs::StopTimeRow* tripRows = rows.data() + rowsOfTrip[trip].begin;
      gtfs::FillTimes(tripRows, count, reader);
      bool backward = false;
      for (size_t i = 0; i < count && !backward; ++i) {
        backward = tripRows[i].departure < tripRows[i].arrival ||
                   (i > 0 && tripRows[i].arrival < tripRows[i - 1].departure);
      }
      if (backward) {
        summary.leftOutRuns += runCount;
        continue;
      }
      // Stops where the vehicle neither picks up nor drops off are left out; consecutive stops at
      // one station are one stop (its first arrival, its last departure), as the importer does.
      tripStops.clear();
      for (size_t i = 0; i < count; ++i) {
        const gtfs::StopTimeRow& row = tripRows[i];
        if (row.Passing()) continue;
        const int32_t station = stationOf(row.stop);
        uint8_t& platform = platformOf[static_cast<size_t>(row.stop)];
        if (platform == kUnknownPlatform && platformCount[static_cast<size_t>(station)] < kUnknownPlatform) {
          platform = platformCount[static_cast<size_t>(station)]++;
          const gtfs::StopRecord& stopRecord = stops.records[static_cast<size_t>(row.stop)];
          feed->platforms.push_back({station, converter.Convert(stopRecord.id), converter.Convert(stopRecord.platformCode),
                                     stopRecord.latitude, stopRecord.longitude});
        }
        const int32_t arrival = row.noDropOff ? -1 : row.arrival;
        const int32_t departure = row.noPickup ? -1 : row.departure;
        if (!tripStops.empty() && tripStops.back().station == station) {
          if (tripStops.back().arrival < 0) tripStops.back().arrival = arrival;
          if (departure >= 0) tripStops.back().departure = departure;
        } else {
          tripStops.push_back({station, arrival, departure, platform});
        }
      }
      if (tripStops.size() < 2) {
        summary.leftOutRuns += runCount;
        continue;
      }
      tripStops.front().arrival = -1;
      tripStops.back().departure = -1;

      if (routeNames[record.route].empty()) {
        const gtfs::RouteRecord& route = routes.records[record.route];
        std::string name = converter.Convert(route.shortName);
        if (name.empty()) name = converter.Convert(route.longName);
        if (name.empty()) name = converter.Convert(route.id);
        if (name.empty()) name = "?";
        routeNames[record.route] = name;
      }
      std::string lineName = routeNames[record.route];
      const std::string number = converter.Convert(record.shortName);
      if (!number.empty()) lineName += " " + number;
      const std::string headsign = converter.Convert(record.headsign);
      const auto localTrip = static_cast<int32_t>(feed->trips.size());
      feed->trips.push_back({record.route, 0, feed->tripTexts.Add(converter.Convert(record.id)), sharedText(number),
                             sharedText(headsign)});
      std::vector<std::string> notes;
      if (!headsign.empty()) notes.push_back(timetable_texts::kTowards + headsign);
      if (usedService[record.service] < 0) {
        usedService[record.service] = static_cast<int32_t>(feed->serviceDays.size());
        feed->serviceDays.push_back(serviceDays[record.service]);
      }
      const int32_t base = tripRows[0].departure;  // frequencies count from the first departure
      for (int64_t run = 0; run < runCount; ++run) {
        const int32_t offset = starts.empty() ? 0 : starts[run] - base;
        LineRecord line;
        line.stops.reserve(tripStops.size());
        bool inRange = true;
        for (const TripStop& stop : tripStops) {
          auto minute = [&](int32_t seconds) { return seconds < 0 ? -1 : FloorDiv(seconds + offset, 60); };
          const int32_t arrival = minute(stop.arrival), departure = minute(stop.departure);
          inRange = inRange && arrival >= -1 && departure >= -1 && arrival <= kLatestMinute &&
                    departure <= kLatestMinute && (stop.arrival < 0 || arrival >= 0) &&
                    (stop.departure < 0 || departure >= 0);
          line.stops.push_back({stop.station, static_cast<int16_t>(arrival), static_cast<int16_t>(departure)});
        }
        if (!inRange || line.stops.size() > kMaxStopsPerLine) {
          ++summary.leftOutRuns;
          continue;
        }
        line.notes = notes;
        summary.stopTimes += static_cast<int64_t>(line.stops.size());
        for (const TripStop& stop : tripStops) feed->linePlatforms.push_back(stop.platform);
        feed->lines.push_back(std::move(line));
        feed->lineNames.push_back(lineName);
        feed->lineService.push_back(usedService[record.service]);
        feed->lineTrip.push_back(localTrip);
      }
    }
  }
  summary.runs = static_cast<int64_t>(feed->lines.size());
  feed->lines.shrink_to_fit();
  const auto stationCount = feed->stationNames.size();
  // The feed's range: the days of the services its lines run on (every one has a day).
  summary.firstDay = INT32_MAX;
  summary.lastDay = INT32_MIN;
  for (const std::vector<int32_t>& days : feed->serviceDays) {
    summary.firstDay = std::min(summary.firstDay, days.front());
    summary.lastDay = std::max(summary.lastDay, days.back());
  }
  if (feed->serviceDays.empty()) summary.firstDay = summary.lastDay = 0;

  for (size_t stop = 0; stop < stops.records.size(); ++stop) {
    const gtfs::StopRecord& record = stops.records[stop];
    const int32_t station = localStation[record.station];
    if (station >= 0 && !std::isnan(record.latitude) && !std::isnan(record.longitude)) {
      feed->placedStops.push_back({record.latitude, record.longitude, station});
    }
    if (station >= 0) {
      feed->stopIds.push_back({converter.Convert(record.id), station, record.station == static_cast<int32_t>(stop)});
    }
  }

  // transfers.txt. Without min_transfer_time a row gives the walk the straight-line time at the
  // walking pace (0 when a stop has no coordinates): the feed says the transfer is possible and no
  // more, so a rider needs only the time to get from the one stop to the other.
  feed->changeMinutes.assign(stationCount, 0);
  for (const gtfs::TransferRow& row : gtfs::ReadTransfers(files, stops)) {
    // Transfers between given trips or routes (and the in-seat kinds 4 and 5) are not walks any
    // rider may take; rows that name no stop or an unknown one place nothing.
    if (row.boundToRuns || !row.stopsGiven || row.from < 0 || row.to < 0 || row.type > 3) {
      ++summary.skippedTransfers;
      continue;
    }
    const int32_t from = localStation[stops.records[row.from].station];
    const int32_t to = localStation[stops.records[row.to].station];
    if (from < 0 || to < 0) continue;  // a station no line serves
    const int32_t givenMinutes = row.minSeconds < 0 ? -1 : (row.minSeconds + 59) / 60;
    if (from == to) {
      if (row.type <= 2 && givenMinutes > 0) {
        feed->changeMinutes[from] = std::max(feed->changeMinutes[from], givenMinutes);
      }
      continue;
    }
    if (row.type == 3) {
      feed->forbidden.push_back({from, to, 0});
      continue;
    }
    int32_t minutes = givenMinutes;
    if (minutes < 0) {
      const gtfs::StopRecord& a = stops.records[row.from];
      const gtfs::StopRecord& b = stops.records[row.to];
      const double meters = DistanceMeters(a.latitude, a.longitude, b.latitude, b.longitude);
      minutes = std::isnan(meters) ? 0 : WalkMinutes(meters, options.walkMetersPerSecond);
    }
    feed->walks.push_back({from, to, minutes});
  }
  return feed;
}

// Reads every feed, two at once when there are several. Each feed's outcome (records or the text
// of its fault) is kept in its place; memory exhaustion on any thread is thrown here.
std::vector<std::unique_ptr<FeedRecords>> ReadFeeds(const std::vector<std::string>& paths,
                                                    const GtfsOptions& options, std::string& error) {
  std::vector<std::unique_ptr<FeedRecords>> feeds(paths.size());
  std::vector<std::string> errors(paths.size());
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    FeedBuffers buffers;
    for (size_t feed = next++; feed < paths.size() && !failed; feed = next++) {
      try {
        feeds[feed] = ReadFeed(paths[feed], options, buffers);
      } catch (const std::bad_alloc&) {
        failed = true;
        throw;
      } catch (const std::exception& fault) {  // a broken feed (CFeedError), or a file system's fault
        std::string text;
        Utf8ToCp1250(fault.what(), text);
        errors[feed] = FeedName(paths[feed]) + ": " + text;
        failed = true;
      }
    }
  };
  if (paths.size() > 1) {
    CHelperThread helper(work);
    try {
      work();
    } catch (...) {
      failed = true;
      helper.Join();
      throw;
    }
    helper.Join();
  } else {
    work();
  }
  for (const std::string& text : errors) {
    if (!text.empty()) {
      error = text;
      break;
    }
  }
  return feeds;
}

uint64_t PairKey(int32_t from, int32_t to) { return uint64_t(uint32_t(from)) << 32 | uint32_t(to); }

// Walks between stops of different stations closer than `options.walkMeters`, both ways, at the
// fewest minutes of any two of their stops, into `walks` where no pair of `spoken` is concerned.
// The stops are hashed into square cells as wide as the distance, so only stops of neighbouring
// cells are compared.
void AddNearbyWalks(const std::vector<PlacedStop>& placed, const GtfsOptions& options,
                    const std::unordered_set<uint64_t>& spoken, std::unordered_map<uint64_t, int32_t>& walks) {
  if (!(options.walkMeters > 0) || placed.empty()) return;
  const double metersPerDegree = kEarthRadiusMeters * kPi / 180;
  // A degree of longitude is shortest at the stop farthest from the equator (the walking distance
  // further still, where the shortest way between two stops bends toward the pole): counted there,
  // east-west cells are at least as wide as the distance at every latitude of the feed.
  double farthest = 0;
  for (const PlacedStop& stop : placed) farthest = std::max(farthest, std::fabs(stop.latitude));
  const double edge = std::min(90.0, farthest + options.walkMeters / metersPerDegree);
  const double longitudeScale = std::cos(edge * kPi / 180);
  // Cells a little wider than the distance: on the sphere a parallel's arc is a little longer than
  // the way between its ends, and every pair is measured exactly in the end.
  const double cellMeters = options.walkMeters * 1.01;
  auto cellOf = [&](const PlacedStop& stop) {
    const auto x = static_cast<int64_t>(std::floor(stop.longitude * metersPerDegree * longitudeScale / cellMeters));
    const auto y = static_cast<int64_t>(std::floor(stop.latitude * metersPerDegree / cellMeters));
    return std::pair<int64_t, int64_t>(x, y);
  };
  struct Cell {
    int64_t x, y;
    uint32_t stop;
  };
  std::vector<Cell> cells;
  cells.reserve(placed.size());
  for (size_t stop = 0; stop < placed.size(); ++stop) {
    const auto [x, y] = cellOf(placed[stop]);
    cells.push_back({x, y, static_cast<uint32_t>(stop)});
  }
  auto before = [](const Cell& a, const Cell& b) { return a.x != b.x ? a.x < b.x : a.y != b.y ? a.y < b.y : a.stop < b.stop; };
  std::sort(cells.begin(), cells.end(), before);
  for (const Cell& cell : cells) {
    const PlacedStop& a = placed[cell.stop];
    for (int64_t dx = -1; dx <= 1; ++dx) {
      for (int64_t dy = -1; dy <= 1; ++dy) {
        const Cell first{cell.x + dx, cell.y + dy, 0};
        for (auto at = std::lower_bound(cells.begin(), cells.end(), first, before);
             at != cells.end() && at->x == first.x && at->y == first.y; ++at) {
          const PlacedStop& b = placed[at->stop];
          if (at->stop <= cell.stop || a.station == b.station) continue;  // each pair once
          const double meters = DistanceMeters(a.latitude, a.longitude, b.latitude, b.longitude);
          if (!(meters < options.walkMeters)) continue;
          const int32_t minutes = WalkMinutes(meters, options.walkMetersPerSecond);
          for (const auto& [from, to] : {std::pair(a.station, b.station), std::pair(b.station, a.station)}) {
            const uint64_t key = PairKey(from, to);
            if (spoken.count(key) != 0) continue;
            auto [entry, added] = walks.try_emplace(key, minutes);
            if (!added) entry->second = std::min(entry->second, minutes);
          }
        }
      }
    }
  }
}

}  // namespace

std::vector<std::string> GtfsFeedsAt(const std::string& path) {
  std::error_code error;
  const std::filesystem::path at(path);
  const std::filesystem::file_status status = std::filesystem::status(at, error);
  if (error) return {};
  if (std::filesystem::is_regular_file(status)) {
    const std::string extension = at.extension().string();
    if (extension.size() == 4 && extension[0] == '.' && (extension[1] | 0x20) == 'z' &&
        (extension[2] | 0x20) == 'i' && (extension[3] | 0x20) == 'p') {
      return {path};
    }
    return {};
  }
  if (!std::filesystem::is_directory(status)) return {};
  if (std::filesystem::is_regular_file(at / "stops.txt", error)) return {path};
  std::vector<std::string> feeds;
  for (std::filesystem::directory_iterator entry(at, error), end; !error && entry != end; entry.increment(error)) {
    const std::string extension = entry->path().extension().string();
    if (extension == ".zip" && entry->is_regular_file(error)) feeds.push_back(entry->path().string());
  }
  std::sort(feeds.begin(), feeds.end());
  return feeds;
}

std::string LoadGtfsFeeds(const std::vector<std::string>& paths, const GtfsOptions& given, CTimetable& timetable) {
  GtfsOptions options = given;
  if (!(options.walkMetersPerSecond > 0)) options.walkMetersPerSecond = GtfsOptions().walkMetersPerSecond;
  std::string error;
  std::vector<std::unique_ptr<FeedRecords>> feeds = ReadFeeds(paths, options, error);
  if (!error.empty()) return error;
  CStoreBuilder builder;

  // Stations: each feed's in turn; names that several share (in one feed or across feeds) made
  // unique as the importer makes them.
  std::vector<int32_t> stationBase;
  std::vector<std::string> names, ids;
  for (const auto& feed : feeds) {
    stationBase.push_back(static_cast<int32_t>(names.size()));
    std::move(feed->stationNames.begin(), feed->stationNames.end(), std::back_inserter(names));
    std::move(feed->stationIds.begin(), feed->stationIds.end(), std::back_inserter(ids));
    feed->stationNames = std::vector<std::string>();
    feed->stationIds = std::vector<std::string>();
  }
  gtfs::MakeNamesUnique(names, std::vector<char>(names.size(), 1), [&](size_t station) { return ids[station]; });
  ids = std::vector<std::string>();
  const std::vector<int32_t> position = builder.AddStations(std::move(names));
  auto global = [&](size_t feed, int32_t local) { return position[stationBase[feed] + local]; };

  // Stop ids: plain where one feed has the id, else qualified by the feed's name.
  {
    std::unordered_map<std::string_view, int32_t> feedsWith;
    for (const auto& feed : feeds) {
      for (const LocalStopId& stop : feed->stopIds) ++feedsWith[stop.id];
    }
    for (size_t feedIndex = 0; feedIndex < feeds.size(); ++feedIndex) {
      std::string qualifier = feeds[feedIndex]->summary.name;
      if (qualifier.size() > 4 && qualifier.compare(qualifier.size() - 4, 4, ".zip") == 0) {
        qualifier.resize(qualifier.size() - 4);
      }
      qualifier += ':';
      // Copied, not moved: the counts' keys view these strings.
      for (const LocalStopId& stop : feeds[feedIndex]->stopIds) {
        const bool shared = feedsWith.find(stop.id)->second > 1;
        builder.AddStopId(shared ? qualifier + stop.id : stop.id, global(feedIndex, stop.station), stop.own);
      }
    }
    // The platforms, their ids in the same form, in station order.
    struct GlobalPlatform {
      int32_t station;
      const LocalPlatform* platform;
      std::string key;
    };
    std::vector<GlobalPlatform> platforms;
    for (size_t feedIndex = 0; feedIndex < feeds.size(); ++feedIndex) {
      std::string qualifier = feeds[feedIndex]->summary.name;
      if (qualifier.size() > 4 && qualifier.compare(qualifier.size() - 4, 4, ".zip") == 0) {
        qualifier.resize(qualifier.size() - 4);
      }
      for (const LocalPlatform& platform : feeds[feedIndex]->platforms) {
        const auto shared = feedsWith.find(platform.id);
        const bool qualified = shared != feedsWith.end() && shared->second > 1;
        platforms.push_back({global(feedIndex, platform.station), &platform,
                             qualified ? qualifier + ":" + platform.id : platform.id});
      }
    }
    std::stable_sort(platforms.begin(), platforms.end(),
                     [](const GlobalPlatform& a, const GlobalPlatform& b) { return a.station < b.station; });
    for (const GlobalPlatform& platform : platforms) {
      builder.AddPlatform(platform.station, platform.key, platform.platform->platformCode, platform.platform->latitude,
                          platform.platform->longitude);
    }
    platforms = {};
    feedsWith.clear();
    for (const auto& feed : feeds) {
      feed->stopIds = std::vector<LocalStopId>();
      feed->platforms = std::vector<LocalPlatform>();
    }
  }

  // Where the stations are; the feeds' agencies, routes and trips.
  std::vector<int32_t> tripBase;
  {
    size_t trips = 0;
    for (const auto& feed : feeds) trips += feed->trips.size();
    builder.ReserveTrips(trips);
  }
  for (size_t feedIndex = 0; feedIndex < feeds.size(); ++feedIndex) {
    FeedRecords& feed = *feeds[feedIndex];
    for (size_t station = 0; station < feed.stationPlaces.size(); ++station) {
      builder.SetPlace(global(feedIndex, static_cast<int32_t>(station)), feed.stationPlaces[station]);
    }
    std::vector<int32_t> agencyIndex;
    for (std::string& name : feed.agencyNames) agencyIndex.push_back(builder.AddAgency(std::move(name)));
    std::vector<int32_t> routeIndex;
    for (RouteRecord& route : feed.routes) {
      if (route.agency >= 0) route.agency = agencyIndex[static_cast<size_t>(route.agency)];
      routeIndex.push_back(builder.AddRoute(std::move(route)));
    }
    for (TripRecord& trip : feed.trips) trip.route = routeIndex[static_cast<size_t>(trip.route)];
    tripBase.push_back(builder.AddTrips(feed.trips, std::move(feed.tripTexts)));
    feed.stationPlaces = {};
    feed.agencyNames = {};
    feed.routes = {};
    feed.trips = {};
  }

  // Zones, one per distinct name; the days of all lines; then every line in feed order.
  std::map<std::string, int32_t> zoneOf;
  std::vector<int32_t> feedZone;
  for (const auto& feed : feeds) {
    const auto [entry, added] = zoneOf.try_emplace(feed->summary.zoneName, static_cast<int32_t>(zoneOf.size()));
    if (added) {
      CTimeZone zone;
      if (!zone.Load(feed->summary.zoneName)) {
        std::string text;
        Utf8ToCp1250(feed->zoneWhere + ": " + gtfs::Say(gtfs_texts::kUnknownZone, {feed->summary.zoneName}), text);
        return feed->summary.name + ": " + text;
      }
      builder.AddZone(zone);
    }
    feedZone.push_back(entry->second);
  }
  size_t lineCount = 0;
  int32_t firstDay = INT32_MAX, lastDay = INT32_MIN;
  for (const auto& feed : feeds) {
    lineCount += feed->lines.size();
    if (feed->lines.empty()) continue;
    firstDay = std::min(firstDay, feed->summary.firstDay);
    lastDay = std::max(lastDay, feed->summary.lastDay);
  }
  if (lineCount == 0) {
    std::string text;
    Utf8ToCp1250(gtfs::Say(gtfs_texts::kNoRunsAtAll), text);
    return feeds.front()->summary.name + ": " + text;
  }
  builder.SetDays(firstDay, lastDay - firstDay + 1);
  builder.ReserveRuns(lineCount);
  for (size_t feedIndex = 0; feedIndex < feeds.size(); ++feedIndex) {
    FeedRecords& feed = *feeds[feedIndex];
    std::vector<int32_t> serviceIndex;
    for (const std::vector<int32_t>& days : feed.serviceDays) serviceIndex.push_back(builder.AddService(feedZone[feedIndex], days));
    size_t platformAt = 0;
    std::vector<uint8_t> platforms;
    for (size_t line = 0; line < feed.lines.size(); ++line) {
      for (Stop& stop : feed.lines[line].stops) stop.station = global(feedIndex, stop.station);
      const size_t stopCount = feed.lines[line].stops.size();
      platforms.assign(feed.linePlatforms.begin() + static_cast<std::ptrdiff_t>(platformAt),
                       feed.linePlatforms.begin() + static_cast<std::ptrdiff_t>(platformAt + stopCount));
      platformAt += stopCount;
      builder.AddRun(std::move(feed.lineNames[line]), std::move(feed.lines[line]), serviceIndex[feed.lineService[line]],
                     tripBase[feedIndex] + feed.lineTrip[line], platforms);
    }
    feed.linePlatforms = std::vector<uint8_t>();
    feed.lines = std::vector<LineRecord>();
    feed.lineNames = std::vector<std::string>();
  }

  // Walks: transfers.txt first (the fewest minutes of a pair's rows; a forbidden pair none), then
  // nearby stops where transfers.txt says nothing of the two stations.
  std::unordered_set<uint64_t> spoken, forbidden;
  std::unordered_map<uint64_t, int32_t> walks;
  std::vector<PlacedStop> placed;
  for (size_t feedIndex = 0; feedIndex < feeds.size(); ++feedIndex) {
    const FeedRecords& feed = *feeds[feedIndex];
    for (const LocalWalk& pair : feed.forbidden) {
      forbidden.insert(PairKey(global(feedIndex, pair.from), global(feedIndex, pair.to)));
    }
    for (const LocalWalk& walk : feed.walks) {
      const uint64_t key = PairKey(global(feedIndex, walk.from), global(feedIndex, walk.to));
      auto [entry, added] = walks.try_emplace(key, walk.minutes);
      if (!added) entry->second = std::min(entry->second, walk.minutes);
      spoken.insert(key);
    }
    for (size_t station = 0; station < feed.changeMinutes.size(); ++station) {
      if (feed.changeMinutes[station] > 0) {
        builder.AddChangeTime(global(feedIndex, static_cast<int32_t>(station)), feed.changeMinutes[station]);
      }
    }
    for (PlacedStop stop : feed.placedStops) {
      stop.station = global(feedIndex, stop.station);
      placed.push_back(stop);
    }
  }
  for (const uint64_t key : forbidden) {
    walks.erase(key);
    spoken.insert(key);
  }
  AddNearbyWalks(placed, options, spoken, walks);
  for (const auto& [key, minutes] : walks) {
    builder.AddWalk(static_cast<int32_t>(key >> 32), static_cast<int32_t>(key & 0xFFFFFFFFu), minutes);
  }
  walks = {};
  for (const auto& feed : feeds) builder.AddFeed(feed->summary);
  feeds.clear();
  timetable = builder.Finish();
  return "";
}
