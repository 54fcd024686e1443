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
#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <new>
#include <numeric>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "gtfs/cp1250.h"
#include "gtfs/csv_reader.h"
#include "gtfs/dates_times.h"
#include "gtfs/feed_error.h"
#include "gtfs/feed_files.h"
#include "gtfs/say.h"
#include "gtfs/texts.h"

namespace gtfs {

namespace {

// The server reads names of up to 4095 bytes; a name is cut well before, so that " [stop_id]"
// still fits behind it.
constexpr size_t kMaxNameBytes = 2000;
constexpr int32_t kNoTime = -1;
constexpr int kNoPickupOrDropOff = 1;  // pickup_type / drop_off_type: "not available"

struct CIdHash {
  using is_transparent = void;
  size_t operator()(std::string_view id) const noexcept { return std::hash<std::string_view>{}(id); }
};
using CIdIndex = std::unordered_map<std::string, int32_t, CIdHash, std::equal_to<>>;

int32_t FindId(const CIdIndex& index, std::string_view id) {
  const auto found = index.find(id);
  return found == index.end() ? -1 : found->second;
}

std::string ReadRequiredFile(const CFeedFiles& files, const std::string& name) {
  std::optional<std::string> content = files.Read(name);
  if (!content) throw CFeedError(name + ": " + Say(gtfs_texts::kMissingFile));
  return std::move(*content);
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A non-negative whole number of at most nine digits.
bool ParseCount(std::string_view text, int32_t& value) {
  text = TrimBlanks(text);
  if (text.empty() || text.size() > 9) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

int32_t RequireCount(const CCsvReader& reader, int column) {
  const std::string_view text = reader.RequireField(column);
  int32_t value = 0;
  if (!ParseCount(text, value)) reader.Fail(column, Say(gtfs_texts::kBadNumber, {text}));
  return value;
}

// An optional whole number: `fallback` when the field is empty or the column absent.
int32_t OptionalCount(const CCsvReader& reader, int column, int32_t fallback) {
  const std::string_view text = TrimBlanks(reader.Field(column));
  if (text.empty()) return fallback;
  int32_t value = 0;
  if (!ParseCount(text, value)) reader.Fail(column, Say(gtfs_texts::kBadNumber, {text}));
  return value;
}

int32_t OptionalTime(const CCsvReader& reader, int column) {
  const std::string_view text = reader.Field(column);
  if (TrimBlanks(text).empty()) return kNoTime;
  int32_t seconds = 0;
  if (!ParseTime(text, seconds)) reader.Fail(column, Say(gtfs_texts::kBadTime, {text}));
  return seconds;
}

int32_t RequireTime(const CCsvReader& reader, int column) {
  const std::string_view text = reader.RequireField(column);
  int32_t seconds = 0;
  if (!ParseTime(text, seconds)) reader.Fail(column, Say(gtfs_texts::kBadTime, {text}));
  return seconds;
}

int32_t RequireDate(const CCsvReader& reader, int column) {
  const std::string_view text = reader.RequireField(column);
  int32_t date = 0;
  if (!ParseDate(text, date)) reader.Fail(column, Say(gtfs_texts::kBadDate, {text}));
  return date;
}

// Route types of the GTFS reference: the basic ones and the ranges of the extended ones.
bool IsKnownRouteType(int32_t type) {
  if ((type >= 0 && type <= 7) || type == 11 || type == 12) return true;
  const int32_t hundreds = type / 100;
  return type >= 100 && type < 1800 && hundreds != 3 && hundreds != 5 && hundreds != 6 &&
         hundreds != 16;
}

// Texts of the feed as the timetable file holds them: Windows-1250, with the bytes that would
// end a name, a line name or a note early (<, >, ") and control bytes replaced, without blanks
// at either end. Remembers which texts lost characters.
class CTextConverter {
 public:
  std::string Convert(std::string_view utf8) {
    std::string text;
    if (!Utf8ToCp1250(utf8, text) && m_lossy.insert(std::string(utf8)).second) {
      if (m_example.empty()) m_example = utf8;
    }
    for (char& c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if (c == '<') {
        c = '(';
      } else if (c == '>') {
        c = ')';
      } else if (c == '"') {
        c = '\'';
      } else if (byte < 0x20 || byte == 0x7F) {
        c = ' ';
      }
    }
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    if (text.size() > kMaxNameBytes) text.resize(kMaxNameBytes);
    return text;
  }

  int64_t LossyCount() const { return static_cast<int64_t>(m_lossy.size()); }
  const std::string& Example() const { return m_example; }

 private:
  std::unordered_set<std::string> m_lossy;
  std::string m_example;
};

// ---------------------------------------------------------------------------------------------
// Calendar

struct Calendar {
  CIdIndex serviceIndex;
  std::vector<char> active;  // per service: runs on the day
};

Calendar ReadCalendar(const CFeedFiles& files, int32_t date) {
  Calendar calendar;
  const std::optional<std::string> weekly = files.Read("calendar.txt");
  const std::optional<std::string> dated = files.Read("calendar_dates.txt");
  if (!weekly && !dated) throw CFeedError(Say(gtfs_texts::kNoCalendar));
  int32_t firstDate = 99999999, lastDate = 0;
  auto enter = [&](std::string_view id) {
    const auto [entry, added] =
        calendar.serviceIndex.try_emplace(std::string(id), static_cast<int32_t>(calendar.active.size()));
    if (added) calendar.active.push_back(0);
    return entry->second;
  };

  if (weekly) {
    CCsvReader reader("calendar.txt", *weekly);
    const int idColumn = reader.RequireColumn("service_id");
    static const char* const kDayNames[] = {"monday", "tuesday", "wednesday", "thursday",
                                            "friday", "saturday", "sunday"};
    int dayColumns[7];
    for (int day = 0; day < 7; ++day) dayColumns[day] = reader.RequireColumn(kDayNames[day]);
    const int startColumn = reader.RequireColumn("start_date");
    const int endColumn = reader.RequireColumn("end_date");
    const int weekday = Weekday(date);
    std::unordered_set<std::string> seen;
    while (reader.Next()) {
      const std::string_view id = reader.RequireField(idColumn);
      if (!seen.emplace(id).second) reader.Fail(idColumn, Say(gtfs_texts::kDuplicateId, {id}));
      bool runsOn[7];
      for (int day = 0; day < 7; ++day) {
        const std::string_view flag = TrimBlanks(reader.Field(dayColumns[day]));
        if (flag != "0" && flag != "1") reader.Fail(dayColumns[day], Say(gtfs_texts::kBadFlag, {flag}));
        runsOn[day] = flag == "1";
      }
      const int32_t start = RequireDate(reader, startColumn);
      const int32_t end = RequireDate(reader, endColumn);
      firstDate = std::min(firstDate, start);
      lastDate = std::max(lastDate, end);
      const int32_t service = enter(id);
      calendar.active[service] = runsOn[weekday] && start <= date && date <= end;
    }
  }

  if (dated) {
    CCsvReader reader("calendar_dates.txt", *dated);
    const int idColumn = reader.RequireColumn("service_id");
    const int dateColumn = reader.RequireColumn("date");
    const int typeColumn = reader.RequireColumn("exception_type");
    // Exceptions apply after the weekly pattern, whatever their order in the file.
    std::vector<std::pair<int32_t, bool>> exceptions;
    while (reader.Next()) {
      const int32_t service = enter(reader.RequireField(idColumn));
      const int32_t day = RequireDate(reader, dateColumn);
      const std::string_view type = TrimBlanks(reader.RequireField(typeColumn));
      if (type != "1" && type != "2") {
        reader.Fail(typeColumn, Say(gtfs_texts::kBadExceptionType, {type}));
      }
      if (type == "1") {
        firstDate = std::min(firstDate, day);
        lastDate = std::max(lastDate, day);
      }
      if (day == date) exceptions.emplace_back(service, type == "1");
    }
    for (const auto& [service, added] : exceptions) calendar.active[service] = added;
  }

  if (std::find(calendar.active.begin(), calendar.active.end(), 1) == calendar.active.end()) {
    const std::string files = weekly && dated ? "calendar.txt, calendar_dates.txt"
                              : weekly        ? "calendar.txt"
                                              : "calendar_dates.txt";
    if (firstDate > lastDate) {
      throw CFeedError(files + ": " + Say(gtfs_texts::kNoServiceAtAll, {FormatDate(date)}));
    }
    throw CFeedError(files + ": " + Say(gtfs_texts::kNoServiceOnDate, {FormatDate(date),
                                                                       FormatDate(firstDate),
                                                                       FormatDate(lastDate)}));
  }
  return calendar;
}

// ---------------------------------------------------------------------------------------------
// Stops and stations

struct StopRecord {
  std::string id;
  std::string name;  // UTF-8, as the feed has it
  int32_t parent = -1;
  int32_t station = -1;  // the topmost stop above it (itself when it has no parent)
};

struct Stops {
  CIdIndex index;
  std::vector<StopRecord> records;
};

Stops ReadStops(const CFeedFiles& files) {
  Stops stops;
  const std::string content = ReadRequiredFile(files, "stops.txt");
  CCsvReader reader("stops.txt", content);
  const int idColumn = reader.RequireColumn("stop_id");
  const int nameColumn = reader.RequireColumn("stop_name");
  const int parentColumn = reader.Column("parent_station");
  struct ParentReference {
    int32_t stop;
    std::string parentId;
    std::string where;
  };
  std::vector<ParentReference> references;
  while (reader.Next()) {
    const std::string_view id = reader.RequireField(idColumn);
    const auto stopIndex = static_cast<int32_t>(stops.records.size());
    if (!stops.index.try_emplace(std::string(id), stopIndex).second) {
      reader.Fail(idColumn, Say(gtfs_texts::kDuplicateId, {id}));
    }
    stops.records.push_back({std::string(id), std::string(reader.Field(nameColumn)), -1, -1});
    const std::string_view parentId = TrimBlanks(reader.Field(parentColumn));
    if (!parentId.empty()) {
      references.push_back({stopIndex, std::string(parentId),
                            reader.Where(reader.FieldLine(parentColumn), parentColumn)});
    }
  }
  for (const ParentReference& reference : references) {
    const int32_t parent = FindId(stops.index, reference.parentId);
    if (parent < 0) {
      throw CFeedError(reference.where + ": " + Say(gtfs_texts::kUnknownParent, {reference.parentId}));
    }
    stops.records[reference.stop].parent = parent;
  }
  // Boarding areas hang below platforms, platforms below stations: climb to the top.
  const auto stopCount = static_cast<int32_t>(stops.records.size());
  for (int32_t stopIndex = 0; stopIndex < stopCount; ++stopIndex) {
    int32_t top = stopIndex;
    for (int32_t steps = 0; stops.records[top].parent >= 0; ++steps) {
      if (steps > stopCount) {
        const auto cycle = std::find_if(references.begin(), references.end(),
                                        [&](const ParentReference& r) { return r.stop == stopIndex; });
        throw CFeedError(cycle->where + ": " +
                         Say(gtfs_texts::kParentCycle, {stops.records[stopIndex].id}));
      }
      top = stops.records[top].parent;
    }
    stops.records[stopIndex].station = top;
  }
  return stops;
}

// Union of stations that transfers.txt links (types 0 to 2 between different stations). Each
// group is named by its first station in the order of stops.txt.
std::vector<int32_t> JoinStations(const CFeedFiles& files, const Stops& stops) {
  std::vector<int32_t> group(stops.records.size());
  std::iota(group.begin(), group.end(), 0);
  std::function<int32_t(int32_t)> root = [&](int32_t stop) {
    while (group[stop] != stop) {
      group[stop] = group[group[stop]];
      stop = group[stop];
    }
    return stop;
  };
  const std::optional<std::string> content = files.Read("transfers.txt");
  if (content) {
    CCsvReader reader("transfers.txt", *content);
    const int fromColumn = reader.RequireColumn("from_stop_id");
    const int toColumn = reader.RequireColumn("to_stop_id");
    const int typeColumn = reader.Column("transfer_type");
    while (reader.Next()) {
      const std::string_view fromId = TrimBlanks(reader.Field(fromColumn));
      const std::string_view toId = TrimBlanks(reader.Field(toColumn));
      const int32_t type = OptionalCount(reader, typeColumn, 0);
      // Trip-to-trip and route-to-route rows may leave the stops out; they link no stations.
      if (fromId.empty() || toId.empty() || type > 2) continue;
      const int32_t from = FindId(stops.index, fromId);
      if (from < 0) reader.Fail(fromColumn, Say(gtfs_texts::kUnknownStop, {fromId}));
      const int32_t to = FindId(stops.index, toId);
      if (to < 0) reader.Fail(toColumn, Say(gtfs_texts::kUnknownStop, {toId}));
      const int32_t a = root(stops.records[from].station);
      const int32_t b = root(stops.records[to].station);
      if (a != b) group[std::max(a, b)] = std::min(a, b);  // the earlier stop stays the root
    }
  }
  for (size_t stop = 0; stop < group.size(); ++stop) group[stop] = root(static_cast<int32_t>(stop));
  return group;
}

// ---------------------------------------------------------------------------------------------
// Routes and trips

struct RouteRecord {
  std::string id;
  std::string shortName;
  std::string longName;
};

struct TripRecord {
  std::string id;
  int32_t route;
  std::string headsign;
  bool active;
};

struct Routes {
  CIdIndex index;
  std::vector<RouteRecord> records;
};

Routes ReadRoutes(const CFeedFiles& files, ConvertReport& report) {
  Routes routes;
  const std::string content = ReadRequiredFile(files, "routes.txt");
  CCsvReader reader("routes.txt", content);
  const int idColumn = reader.RequireColumn("route_id");
  const int shortColumn = reader.Column("route_short_name");
  const int longColumn = reader.Column("route_long_name");
  const int typeColumn = reader.Column("route_type");
  while (reader.Next()) {
    const std::string_view id = reader.RequireField(idColumn);
    if (!routes.index.try_emplace(std::string(id), static_cast<int32_t>(routes.records.size())).second) {
      reader.Fail(idColumn, Say(gtfs_texts::kDuplicateId, {id}));
    }
    routes.records.push_back({std::string(id), std::string(reader.Field(shortColumn)),
                              std::string(reader.Field(longColumn))});
    const std::string_view typeText = TrimBlanks(reader.Field(typeColumn));
    int32_t type = 0;
    if (!ParseCount(typeText, type) || !IsKnownRouteType(type)) {
      if (report.unknownRouteTypes++ == 0) report.routeTypeExample = typeText;
    }
  }
  return routes;
}

struct Trips {
  CIdIndex index;
  std::vector<TripRecord> records;
};

Trips ReadTrips(const CFeedFiles& files, const Routes& routes, const Calendar& calendar) {
  Trips trips;
  const std::string content = ReadRequiredFile(files, "trips.txt");
  CCsvReader reader("trips.txt", content);
  const int routeColumn = reader.RequireColumn("route_id");
  const int serviceColumn = reader.RequireColumn("service_id");
  const int idColumn = reader.RequireColumn("trip_id");
  const int headsignColumn = reader.Column("trip_headsign");
  while (reader.Next()) {
    const std::string_view routeId = reader.RequireField(routeColumn);
    const int32_t route = FindId(routes.index, routeId);
    if (route < 0) reader.Fail(routeColumn, Say(gtfs_texts::kUnknownRoute, {routeId}));
    const std::string_view serviceId = reader.RequireField(serviceColumn);
    const int32_t service = FindId(calendar.serviceIndex, serviceId);
    if (service < 0) reader.Fail(serviceColumn, Say(gtfs_texts::kUnknownService, {serviceId}));
    const std::string_view id = reader.RequireField(idColumn);
    if (!trips.index.try_emplace(std::string(id), static_cast<int32_t>(trips.records.size())).second) {
      reader.Fail(idColumn, Say(gtfs_texts::kDuplicateId, {id}));
    }
    trips.records.push_back({std::string(id), route, std::string(reader.Field(headsignColumn)),
                             calendar.active[service] != 0});
  }
  return trips;
}

// ---------------------------------------------------------------------------------------------
// Stop times

struct StopTimeRow {
  int32_t trip;
  int32_t sequence;
  int32_t stop;
  int32_t arrival;    // seconds, kNoTime when empty
  int32_t departure;  // seconds, kNoTime when empty
  bool passing;       // neither pickup nor drop-off
  double distance;    // shape_dist_traveled, NaN when empty
  int64_t line;
};

// Every row is checked; the rows of running trips are kept, grouped by trip and ordered by
// stop_sequence. `tripStart` gets, per trip, where its rows begin (one more entry at the end).
std::vector<StopTimeRow> ReadStopTimes(CCsvReader& reader, const Trips& trips, const Stops& stops,
                                       std::vector<size_t>& tripStart) {
  const int tripColumn = reader.RequireColumn("trip_id");
  const int stopColumn = reader.RequireColumn("stop_id");
  const int sequenceColumn = reader.RequireColumn("stop_sequence");
  const int arrivalColumn = reader.RequireColumn("arrival_time");
  const int departureColumn = reader.RequireColumn("departure_time");
  const int pickupColumn = reader.Column("pickup_type");
  const int dropOffColumn = reader.Column("drop_off_type");
  const int distanceColumn = reader.Column("shape_dist_traveled");

  std::vector<StopTimeRow> rows;
  std::vector<size_t> counts(trips.records.size() + 1, 0);
  // Rows of one trip mostly follow each other: the last trip looked up is tried first.
  std::string lastTripId;
  int32_t lastTrip = -1;
  while (reader.Next()) {
    const std::string_view tripId = reader.RequireField(tripColumn);
    if (lastTrip < 0 || tripId != lastTripId) {
      lastTrip = FindId(trips.index, tripId);
      if (lastTrip < 0) reader.Fail(tripColumn, Say(gtfs_texts::kUnknownTrip, {tripId}));
      lastTripId = tripId;
    }
    const std::string_view stopId = reader.RequireField(stopColumn);
    const int32_t stop = FindId(stops.index, stopId);
    if (stop < 0) reader.Fail(stopColumn, Say(gtfs_texts::kUnknownStop, {stopId}));
    const int32_t sequence = RequireCount(reader, sequenceColumn);
    const int32_t arrival = OptionalTime(reader, arrivalColumn);
    const int32_t departure = OptionalTime(reader, departureColumn);
    const int32_t pickup = OptionalCount(reader, pickupColumn, 0);
    const int32_t dropOff = OptionalCount(reader, dropOffColumn, 0);
    double distance = std::nan("");
    const std::string_view distanceText = TrimBlanks(reader.Field(distanceColumn));
    if (!distanceText.empty()) {
      const auto [end, error] =
          std::from_chars(distanceText.data(), distanceText.data() + distanceText.size(), distance);
      if (error != std::errc() || end != distanceText.data() + distanceText.size()) {
        reader.Fail(distanceColumn, Say(gtfs_texts::kBadNumber, {distanceText}));
      }
    }
    if (!trips.records[lastTrip].active) continue;
    rows.push_back({lastTrip, sequence, stop, arrival, departure,
                    pickup == kNoPickupOrDropOff && dropOff == kNoPickupOrDropOff, distance,
                    reader.Line()});
    ++counts[lastTrip];
  }

  // Group by trip (counting sort, stable), then order each trip's rows by stop_sequence.
  tripStart.assign(trips.records.size() + 1, 0);
  for (size_t trip = 0; trip < trips.records.size(); ++trip) tripStart[trip + 1] = tripStart[trip] + counts[trip];
  std::vector<StopTimeRow> grouped(rows.size());
  std::vector<size_t> next(tripStart.begin(), tripStart.end() - 1);
  for (const StopTimeRow& row : rows) grouped[next[row.trip]++] = row;
  rows.clear();
  rows.shrink_to_fit();
  const auto bySequence = [](const StopTimeRow& a, const StopTimeRow& b) { return a.sequence < b.sequence; };
  for (size_t trip = 0; trip < trips.records.size(); ++trip) {
    const auto begin = grouped.begin() + static_cast<ptrdiff_t>(tripStart[trip]);
    const auto end = grouped.begin() + static_cast<ptrdiff_t>(tripStart[trip + 1]);
    if (!std::is_sorted(begin, end, bySequence)) std::stable_sort(begin, end, bySequence);
    const auto twin = std::adjacent_find(
        begin, end, [](const StopTimeRow& a, const StopTimeRow& b) { return a.sequence == b.sequence; });
    if (twin != end) {
      const StopTimeRow& later = twin[0].line > twin[1].line ? twin[0] : twin[1];
      throw CFeedError(reader.Where(later.line, sequenceColumn) + ": " +
                       Say(gtfs_texts::kDuplicateSequence,
                           {std::to_string(later.sequence), trips.records[trip].id}));
    }
  }
  return grouped;
}

// Gives every row of one trip both times: a row with one time gets it for the other too, rows
// without any are interpolated between their timed neighbours (by shape_dist_traveled where
// the three rows have it, else by their count). The first and last rows must have a time.
void FillTimes(StopTimeRow* rows, size_t count, const CCsvReader& reader) {
  const int arrivalColumn = reader.Column("arrival_time");
  for (size_t i = 0; i < count; ++i) {
    StopTimeRow& row = rows[i];
    if (row.arrival == kNoTime) row.arrival = row.departure;
    if (row.departure == kNoTime) row.departure = row.arrival;
  }
  for (const size_t end : {size_t{0}, count - 1}) {
    if (rows[end].arrival == kNoTime) {
      throw CFeedError(reader.Where(rows[end].line, arrivalColumn) + ": " + Say(gtfs_texts::kNoTimeAtEnd));
    }
  }
  size_t previous = 0;
  for (size_t i = 1; i < count; ++i) {
    if (rows[i].arrival == kNoTime) continue;
    if (i > previous + 1) {
      const StopTimeRow& from = rows[previous];
      const StopTimeRow& to = rows[i];
      const double span = to.distance - from.distance;
      const bool byDistance = span > 0;  // false as well when either is NaN
      for (size_t between = previous + 1; between < i; ++between) {
        double share = static_cast<double>(between - previous) / static_cast<double>(i - previous);
        const double distance = rows[between].distance;
        if (byDistance && distance >= from.distance && distance <= to.distance) {
          share = (distance - from.distance) / span;
        }
        const auto time = static_cast<int32_t>(
            std::floor(from.departure + share * static_cast<double>(to.arrival - from.departure)));
        rows[between].arrival = rows[between].departure = time;
      }
    }
    previous = i;
  }
}

// ---------------------------------------------------------------------------------------------
// Patterns, runs, names and the file

struct PatternStop {
  int32_t station;  // the stop that stands for its station (group)
  int32_t arrival;  // seconds
  int32_t departure;
};

struct Pattern {
  size_t begin = 0;
  size_t end = 0;
  int32_t base = 0;  // departure of the trip's first row: frequencies count from it
  bool backward = false;  // left out: a time lower than the one before it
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

std::string Convert(const ConvertOptions& options, ConvertReport& report) {
  const CFeedFiles files(options.feedPath);
  const Calendar calendar = ReadCalendar(files, options.serviceDate);
  const Stops stops = ReadStops(files);
  const Routes routes = ReadRoutes(files, report);
  const Trips trips = ReadTrips(files, routes, calendar);

  std::vector<int32_t> stationOf(stops.records.size());
  if (options.joinTransfers) {
    const std::vector<int32_t> group = JoinStations(files, stops);
    for (size_t stop = 0; stop < stops.records.size(); ++stop) {
      stationOf[stop] = group[stops.records[stop].station];
    }
  } else {
    for (size_t stop = 0; stop < stops.records.size(); ++stop) stationOf[stop] = stops.records[stop].station;
  }

  // Patterns of the running trips.
  std::vector<Pattern> patterns(trips.records.size());
  std::vector<PatternStop> patternStops;
  {
    const std::string content = ReadRequiredFile(files, "stop_times.txt");
    CCsvReader reader("stop_times.txt", content);
    std::vector<size_t> tripStart;
    std::vector<StopTimeRow> rows = ReadStopTimes(reader, trips, stops, tripStart);
    patternStops.reserve(rows.size());
    for (size_t trip = 0; trip < trips.records.size(); ++trip) {
      const size_t count = tripStart[trip + 1] - tripStart[trip];
      if (count == 0) continue;
      StopTimeRow* tripRows = rows.data() + tripStart[trip];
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
        if (row.passing && !options.keepPassing) continue;
        const int32_t station = stationOf[row.stop];
        if (patternStops.size() > pattern.begin && patternStops.back().station == station) {
          patternStops.back().departure = row.departure;  // one stop: first arrival, last departure
        } else {
          patternStops.push_back({station, row.arrival, row.departure});
        }
      }
      pattern.end = patternStops.size();
    }
  }

  // Runs: one per running trip, or one per departure of its frequencies.
  std::vector<std::vector<int32_t>> frequencyStarts(trips.records.size());
  if (const std::optional<std::string> content = files.Read("frequencies.txt")) {
    CCsvReader reader("frequencies.txt", *content);
    const int tripColumn = reader.RequireColumn("trip_id");
    const int startColumn = reader.RequireColumn("start_time");
    const int endColumn = reader.RequireColumn("end_time");
    const int headwayColumn = reader.RequireColumn("headway_secs");
    while (reader.Next()) {
      const std::string_view tripId = reader.RequireField(tripColumn);
      const int32_t trip = FindId(trips.index, tripId);
      if (trip < 0) reader.Fail(tripColumn, Say(gtfs_texts::kUnknownTrip, {tripId}));
      const int32_t start = RequireTime(reader, startColumn);
      const int32_t end = RequireTime(reader, endColumn);
      const int32_t headway = RequireCount(reader, headwayColumn);
      if (headway <= 0) reader.Fail(headwayColumn, Say(gtfs_texts::kBadHeadway, {reader.Field(headwayColumn)}));
      if (!trips.records[trip].active) continue;
      for (int32_t departure = start; departure < end; departure += headway) {
        frequencyStarts[trip].push_back(departure);
      }
    }
  }

  std::vector<Run> runs;
  std::vector<char> routeHasRuns(routes.records.size(), 0);
  for (size_t trip = 0; trip < trips.records.size(); ++trip) {
    if (!trips.records[trip].active) continue;
    const Pattern& pattern = patterns[trip];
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
      runs.push_back({static_cast<int32_t>(trip), offset, patternStops[pattern.begin].departure + offset, 0});
    }
    routeHasRuns[trips.records[trip].route] = 1;
  }
  if (runs.empty()) throw CFeedError("trips.txt: " + Say(gtfs_texts::kNoRunsOnDate, {FormatDate(options.serviceDate)}));

  CTextConverter converter;

  // Route names: the short name, else the long name, else the id. Routes of one name are
  // numbered together, so every line name stays unique.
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

  // Station names: the names of a station's stops (several when transfers joined stations),
  // each once, in the order of stops.txt; names shared by stations get " [stop_id]".
  std::vector<char> used(stops.records.size(), 0);
  for (const Run& run : runs) {
    const Pattern& pattern = patterns[run.trip];
    for (size_t i = pattern.begin; i < pattern.end; ++i) used[patternStops[i].station] = 1;
  }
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
  std::unordered_map<std::string, std::vector<int32_t>> byName;
  for (size_t station = 0; station < stops.records.size(); ++station) {
    if (used[station]) byName[stationNames[station]].push_back(static_cast<int32_t>(station));
  }
  std::unordered_set<std::string> taken;
  for (const auto& [name, stations] : byName) taken.insert(name);
  for (const auto& [name, stations] : byName) {
    if (stations.size() < 2) continue;
    for (const int32_t station : stations) {
      std::string unique = name + " [" + converter.Convert(stops.records[station].id) + "]";
      for (int extra = 2; taken.count(unique) != 0; ++extra) {
        unique = name + " [" + converter.Convert(stops.records[station].id) + "] (" + std::to_string(extra) + ")";
      }
      taken.insert(unique);
      stationNames[station] = unique;
    }
  }

  // The file.
  std::string out;
  out.reserve(patternStops.size() * 64 + runs.size() * 64 + 128);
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
    const Pattern& pattern = patterns[run.trip];
    for (size_t i = pattern.begin; i < pattern.end; ++i) {
      const PatternStop& stop = patternStops[i];
      out += "    <Stanice";
      if (i != pattern.begin) {
        out += ' ';
        AppendTime(out, "prijezd", stop.arrival + run.offset);
      }
      if (i + 1 != pattern.end) {
        out += ' ';
        AppendTime(out, "odjezd", stop.departure + run.offset);
      }
      out += '>';
      out += stationNames[stop.station];
      out += "</Stanice>\n";
    }
    out += "  </Linka>\n";
    report.stopLines += static_cast<int64_t>(pattern.end - pattern.begin);
  }
  out += "</JizdniRady>\n";

  report.runs = static_cast<int64_t>(runs.size());
  report.stations = static_cast<int64_t>(std::count(used.begin(), used.end(), 1));
  report.lossyTexts = converter.LossyCount();
  report.lossyExample = converter.Example();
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
